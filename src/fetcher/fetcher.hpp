#pragma once
// Turns a source argument (a local path, an http or https URL) into the bytes
// of its compose file. What the bytes mean is the caller's business.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/io.hpp"

namespace stacksew::fetcher {

// The most bytes that one source may hold (for a compressed HTTP body, once
// decompressed). No compose document comes near it; a bound on every source
// bounds the memory that a run can take, whatever it is given.
inline constexpr std::size_t kMaxSourceBytes = std::size_t{64} << 20;
inline constexpr const char* kMaxSourceText = "64 MiB";

// The error that a source naming a directory wraps: "Path is a directory".
extern const Error ErrPathIsDirectory;

// Opens `source`: parsed as a URL reference, an http or https URL is fetched,
// anything else names a local file by the reference's path. The bytes are
// read from the source as they are asked for; the file or the connection is
// closed when the source is dropped. Errors: the URL parser's, or those of
// the two openers below.
Result<std::unique_ptr<ByteSource>> Open(const std::string& source);

// Opens a local file, following symbolic links. Errors: "stat <path>: <reason>",
// "Path is a directory: <path>" (wrapping ErrPathIsDirectory), "open <path>: <reason>";
// reading fails with "read <path>: <reason>" or once the file is larger than kMaxSourceBytes.
Result<std::unique_ptr<ByteSource>> readDockerComposeFromFile(const std::string& path);

// How a source is named in the merged document's comments: as given, not
// re-encoded, with the user information of an http or https URL shown as
// "***" (a lone user name may be a token). A text that holds a control
// character, invalid UTF-8, '"', '#' or ", " is quoted as error texts quote
// user input; so is one with a line or paragraph separator or U+FFFE/U+FFFF,
// which a YAML reader would take for a line break or refuse in a comment.
std::string DescribeSource(std::string_view source);

}  // namespace stacksew::fetcher
