#pragma once
// Turns source arguments (local paths, http and https URLs) into documents.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "compose/config.hpp"

namespace stacksew::fetcher {

// The most bytes that one source may hold (for a compressed HTTP body, once
// decompressed). No compose document comes near it; a bound on every source
// bounds the memory that a run can take, whatever it is given.
inline constexpr std::size_t kMaxSourceBytes = std::size_t{64} << 20;
inline constexpr const char* kMaxSourceText = "64 MiB";

// The error that a source naming a directory wraps: "Path is a directory".
extern const Error ErrPathIsDirectory;

// One entry per source, in order; an entry is null for a source whose first
// document is empty or null. Stops at the first failing source.
using Documents = std::vector<std::unique_ptr<compose::Config>>;
Result<Documents> Fetch(const std::vector<std::string>& sources);

// Reads the compose document of a local file (null for an empty or null
// first document), decoding while it reads.
Result<std::unique_ptr<compose::Config>> readDockerComposeFromFile(const std::string& path);

}  // namespace stacksew::fetcher
