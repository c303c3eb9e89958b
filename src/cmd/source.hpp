#pragma once
// One source of a run, from its argument text to its compose document.
#include <memory>
#include <string>

#include "common/error.hpp"
#include "compose/model/config.hpp"
#include "compose/read/decode.hpp"

namespace stacksew::cmd {

// Opens `source` (a path or an http/https URL) and reads its first document
// while the bytes arrive: null for an empty or null document ("---", "~").
// The file or connection is closed when this returns. Errors come back as the
// opener or the reader gave them ("EOF" for a source with no document).
Result<std::unique_ptr<compose::Config>> ReadSource(const std::string& source,
                                                    const compose::ReadOptions& options = {});

}  // namespace stacksew::cmd
