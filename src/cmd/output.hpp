#pragma once
// Where the merged document goes: standard output or a file whose directory
// is created when missing.
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "compose/config.hpp"

namespace stacksew::cmd {

// Lexically cleaned path: repeated separators, "." and ".." elements resolved
// as text, no trailing separator; "." for an empty result.
std::string CleanPath(std::string_view path);

// The directory part of `path`: the path without its last element, cleaned;
// "." when it holds no separator, "/" when the only one is the leading one.
std::string DirectoryPart(std::string_view path);

// Creates `path` and every missing parent with the permission bits `mode`
// (reduced by the umask); an existing directory is accepted. Errors read
// "mkdir <path>: <reason>".
Result<void> MakeDirectories(const std::string& path, unsigned mode);

// Writes `config` to standard output when `outputFile` is empty, else creates
// the file's directory, creates or truncates the file and writes into it.
Result<void> WriteOutput(const compose::Config& config, const std::string& outputFile);

}  // namespace stacksew::cmd
