#pragma once
// Writing a compose document as one block-style YAML document.
#include "common/error.hpp"
#include "common/io.hpp"
#include "compose/config.hpp"

namespace stacksew::compose {

// Writes `config` with an indentation step of two spaces; fails with
// "yaml: write error: " and the stream's error text.
Result<void> WriteConfig(const Config& config, OutputStream& out);

}  // namespace stacksew::compose
