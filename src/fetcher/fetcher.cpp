#include "fetcher/fetcher.hpp"

#include "fetcher/http.hpp"
#include "fetcher/url.hpp"

namespace stacksew::fetcher {

const Error ErrPathIsDirectory("Path is a directory");

Result<Documents> Fetch(const std::vector<std::string>& sources) {
    Documents documents;
    documents.reserve(sources.size());
    for (const std::string& source : sources) {
        auto reference = url::Parse(source);
        if (!reference) return std::unexpected(reference.error());
        // Only these two schemes go over the network; any other names a local path.
        auto document = reference->scheme == "http" || reference->scheme == "https"
                            ? getDockerComposeViaHTTP(reference->String())
                            : readDockerComposeFromFile(reference->path);
        if (!document) return std::unexpected(document.error());
        documents.push_back(std::move(*document));
    }
    return documents;
}

}  // namespace stacksew::fetcher
