#include "fetcher/fetcher.hpp"

#include "fetcher/http.hpp"
#include "fetcher/url.hpp"

namespace stacksew::fetcher {

const Error ErrPathIsDirectory("Path is a directory");

Result<void> Fetch(const std::vector<std::string>& sources, const DocumentReceiver& receive) {
    for (const std::string& source : sources) {
        auto reference = url::Parse(source);
        if (!reference) return std::unexpected(reference.error());
        // Only these two schemes go over the network; any other names a local path.
        auto document = reference->scheme == "http" || reference->scheme == "https"
                            ? getDockerComposeViaHTTP(reference->String())
                            : readDockerComposeFromFile(reference->path);
        if (!document) return std::unexpected(document.error());
        if (auto taken = receive(std::move(*document)); !taken) return taken;
    }
    return {};
}

Result<Documents> Fetch(const std::vector<std::string>& sources) {
    Documents documents;
    documents.reserve(sources.size());
    auto fetched = Fetch(sources, [&](std::unique_ptr<compose::Config> document) -> Result<void> {
        documents.push_back(std::move(document));
        return {};
    });
    if (!fetched) return std::unexpected(fetched.error());
    return documents;
}

}  // namespace stacksew::fetcher
