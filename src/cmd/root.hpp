#pragma once
// The stacksew command tree: root command, run driver, completion subcommand.
#include <string>
#include <vector>

#include "common/error.hpp"

namespace stacksew::cmd {

// Builds the command tree and runs it on `args` (the process arguments without
// the program name). Errors have been printed already when they come back.
Result<void> Execute(const std::string& version, const std::vector<std::string>& args);

}  // namespace stacksew::cmd
