#pragma once
// Sources over HTTP and HTTPS: one GET, redirects, proxies from the
// environment, verified certificates, the body handed over as it arrives.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "common/error.hpp"
#include "common/io.hpp"
#include "fetcher/fetcher.hpp"

namespace stacksew::fetcher {

// What a server may cost a run. Users get the defaults; tests shorten them.
struct HttpLimits {
    // Name resolution, TCP and TLS set-up together.
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    // Once connected, the longest time without a byte from the server.
    std::chrono::milliseconds idle{std::chrono::seconds(60)};
    // Once connected, at least this many bytes (headers and body) must arrive
    // in every `idle` period until the response is complete, so that a server
    // dripping bytes cannot hold a run either.
    std::size_t minBytesPerIdle = 1024;
    // The largest body, counted after decompression.
    std::size_t maxBody = kMaxSourceBytes;
};

// Fetches `url` (scheme http or https) up to its final response and gives
// its body, which arrives while it is read. Errors: the URL parser's,
// "Get \"<url>\": <reason>" with any password shown as "***", or
// "Received unexpected HTTP-Statuscode <code>" for any final status other
// than 200 (whose body is never read). Reading fails with "Get \"<url>\": <reason>"
// when the transfer does, a body over the size limit or too slow included.
Result<std::unique_ptr<ByteSource>> getDockerComposeViaHTTP(const std::string& url);
Result<std::unique_ptr<ByteSource>> getDockerComposeViaHTTP(const std::string& url, const HttpLimits& limits);

}  // namespace stacksew::fetcher
