#pragma once
// Reading a compose document: the first YAML document of a byte stream,
// mapped onto the records by their field tables.
#include <memory>

#include "common/error.hpp"
#include "common/io.hpp"
#include "compose/config.hpp"

namespace stacksew::compose {

// Reads the first document of `source` into a fresh document made by NewConfig.
// Gives nullptr for an empty or null document ("---", "~", "null"), and the
// reader's error text ("EOF", "yaml: ...") on failure.
Result<std::unique_ptr<Config>> ReadConfig(ByteSource& source);

}  // namespace stacksew::compose
