#pragma once
// The stacksew command tree: root command, run driver, completion subcommand.
#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "common/error.hpp"

namespace stacksew::cmd {

// The root command `stacksew` with its flags and the `completion` subcommand.
std::unique_ptr<cli::Command> NewRootCommand(const std::string& version);

// Builds the command tree and runs it on `args` (the process arguments without
// the program name). Errors have been printed already when they come back.
Result<void> Execute(const std::string& version, const std::vector<std::string>& args);

}  // namespace stacksew::cmd
