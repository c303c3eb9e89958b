#pragma once
// The walk from a command down to the subcommand that a command line names,
// shared by a run and by the completion request so that both choose alike.
#include <cstddef>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace stacksew::cli {

// From `from` (a Command or a const Command), while the command reached
// parses its flags and has subcommands, the first positional word (before
// any "--") names the next command and is taken out of `words`. Stops at a
// word that names no subcommand, or a hidden one unless `intoHidden`.
// `calledAs` receives the word that named the command reached and is left
// alone when that command is `from` itself.
template <class C>
C& Descend(C& from, std::vector<std::string>& words, bool intoHidden, std::string& calledAs) {
    C* command = &from;
    while (!command->disableFlagParsing && !command->Commands().empty()) {
        const auto scanned = command->Flags().Scan(words, /*stopAtFirstPositional=*/true);
        if (!scanned || scanned->beforeDash == 0) break;
        C* child = command->FindChild(scanned->positionals.front());
        if (child == nullptr || (child->hidden && !intoHidden)) break;
        calledAs = scanned->positionals.front();
        words.erase(words.begin() + static_cast<std::ptrdiff_t>(scanned->positionalIndex.front()));
        command = child;
    }
    return *command;
}

}  // namespace stacksew::cli
