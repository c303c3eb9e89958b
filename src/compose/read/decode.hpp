#pragma once
// Reading a compose document: the first YAML document of a byte stream,
// mapped onto the records by their field tables.
#include <memory>

#include "common/error.hpp"
#include "common/io.hpp"
#include "compose/model/config.hpp"

namespace stacksew::compose {

struct ReadOptions {
    // -k: every key is kept (in the records' Kept members) and every form of
    // the compose format accepted; only the root, a section or a definition
    // that is neither a mapping nor null is still a type error. Tags other
    // than the reader's own and !reset/!override on mapping values stop reading.
    bool keepAll = false;
    // --explain: the source's position on the command line (from 1); every
    // value read notes its origin. 0: none are noted.
    std::uint32_t originSource = 0;
};

// Reads the first document of `source` into a fresh document made by NewConfig.
// Gives nullptr for an empty or null document ("---", "~", "null"), and the
// reader's error text ("EOF", "yaml: ...") on failure.
Result<std::unique_ptr<Config>> ReadConfig(ByteSource& source, const ReadOptions& options = {});

}  // namespace stacksew::compose
