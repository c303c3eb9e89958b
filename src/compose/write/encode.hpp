#pragma once
// Writing a compose document as one block-style YAML document.
#include "common/error.hpp"
#include "common/io.hpp"
#include "compose/model/config.hpp"

namespace stacksew::compose {

struct WriteOptions {
    // -k: kept keys are written, and the places where the layout would lose
    // or spoil what a compose file says change: a dependency that holds kept
    // keys or a restart text is written in the mapping form, and a null
    // `resources` under `deploy` and a `depends_on` without entries are left
    // out instead of written as null.
    bool keepAll = false;
    // --explain: every value notes where it came from, from the origins of
    // the active OriginLists (origin.hpp).
    bool explain = false;
};

// Writes `config` with an indentation step of two spaces; fails with
// "yaml: write error: " and the stream's error text.
Result<void> WriteConfig(const Config& config, OutputStream& out, const WriteOptions& options = {});

}  // namespace stacksew::compose
