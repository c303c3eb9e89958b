#pragma once
// Where the merged document goes: standard output or a file whose directory
// is created when missing.
#include <functional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "compose/model/config.hpp"
#include "compose/write/encode.hpp"
#include "common/io.hpp"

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

// Writes a whole document into a stream, or fails with the stream's error.
using DocumentWriter = std::function<Result<void>(OutputStream&)>;

// Creates the directory of `path`, opens it (creating a missing file) and
// lets `write` fill it. A regular file is replaced whole, only once the
// document is written and on disk; after a failure it holds what it held
// before, and a file the run created is gone again. What cannot be replaced
// (a device, a pipe, a file with several links, one in a directory that
// takes no new files) is emptied and written in place.
Result<void> WriteFile(const std::string& path, const DocumentWriter& write);

// Writes `config` to standard output when `outputFile` is empty, else into
// that file as WriteFile does.
Result<void> WriteOutput(const compose::Config& config, const std::string& outputFile,
                         const compose::WriteOptions& options = {});

}  // namespace stacksew::cmd
