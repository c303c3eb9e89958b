#include "fetcher/fetcher.hpp"

#include "common/quote.hpp"
#include "common/utf8.hpp"
#include "fetcher/http.hpp"
#include "fetcher/url.hpp"

namespace stacksew::fetcher {
namespace {

// True when a source named in a comment has to be quoted to stay readable and on its line.
bool needsQuotes(std::string_view text) {
    if (text.find_first_of("\"#") != std::string_view::npos || text.find(", ") != std::string_view::npos) return true;
    // Controls (C0, DEL, C1), the separators a reader takes for line breaks, and the two non-characters.
    return !EveryCodePoint(text, [](char32_t c) {
        return !(c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFFFE || c == 0xFFFF);
    });
}

}  // namespace

const Error ErrPathIsDirectory("Path is a directory");

Result<std::unique_ptr<ByteSource>> Open(const std::string& source) {
    auto reference = url::Parse(source);
    if (!reference) return std::unexpected(reference.error());
    // Only these two schemes go over the network; any other names a local path.
    if (reference->scheme == "http" || reference->scheme == "https") return getDockerComposeViaHTTP(reference->String());
    return readDockerComposeFromFile(reference->path);
}

std::string DescribeSource(std::string_view source) {
    std::string shown = url::MaskUserInfo(source);
    return needsQuotes(shown) ? Quote(shown) : shown;
}

}  // namespace stacksew::fetcher
