#pragma once
// Writing a compose document as one block-style YAML document.
#include "common/error.hpp"
#include "compose/config.hpp"
#include "yaml/output.hpp"

namespace stacksew::compose {

// Writes `config` with an indentation step of two spaces; fails with
// "yaml: write error: " and the stream's error text.
Result<void> WriteConfig(const Config& config, yaml::OutputStream& out);

}  // namespace stacksew::compose
