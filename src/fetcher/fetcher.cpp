#include "fetcher/fetcher.hpp"

#include "fetcher/http.hpp"
#include "fetcher/url.hpp"

namespace stacksew::fetcher {

const Error ErrPathIsDirectory("Path is a directory");

Result<std::unique_ptr<ByteSource>> Open(const std::string& source) {
    auto reference = url::Parse(source);
    if (!reference) return std::unexpected(reference.error());
    // Only these two schemes go over the network; any other names a local path.
    if (reference->scheme == "http" || reference->scheme == "https") return getDockerComposeViaHTTP(reference->String());
    return readDockerComposeFromFile(reference->path);
}

}  // namespace stacksew::fetcher
