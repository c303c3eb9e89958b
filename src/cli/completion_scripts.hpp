#pragma once
// Shell completion scripts. Every script asks the program itself for candidates
// through the hidden completion-request command:
//   <program> __complete WORD... CUR
// which answers "files" (complete file names) or "words" followed by one
// "candidate<TAB>description" line per candidate (__completeNoDesc: no tab, no
// description).
#include <string>
#include <string_view>

namespace stacksew::cli {

// The completion script of `shell` ("bash", "zsh", "fish" or "powershell") for
// the command named `program`; the empty string for any other shell name.
std::string CompletionScript(std::string_view shell, std::string_view program);

}  // namespace stacksew::cli
