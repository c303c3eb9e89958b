#pragma once
// Turns source arguments (local paths, http and https URLs) into documents.
#include <cstddef>
#include <functional>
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

// Takes each source's document as soon as it is read, in order: null for a
// source whose first document is empty or null. The document is the
// receiver's to keep or drop, so a caller that folds documents together holds
// one source at a time. An error from the receiver stops the fetch.
using DocumentReceiver = std::function<Result<void>(std::unique_ptr<compose::Config>)>;

// Reads the sources one after the other and hands each document over before
// the next source is opened. Stops at the first failing source (or receiver).
Result<void> Fetch(const std::vector<std::string>& sources, const DocumentReceiver& receive);

// One entry per source, in order, as above; every document stays in memory.
using Documents = std::vector<std::unique_ptr<compose::Config>>;
Result<Documents> Fetch(const std::vector<std::string>& sources);

// Reads the compose document of a local file (null for an empty or null
// first document), decoding while it reads.
Result<std::unique_ptr<compose::Config>> readDockerComposeFromFile(const std::string& path);

}  // namespace stacksew::fetcher
