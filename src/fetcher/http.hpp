#pragma once
// Compose documents over HTTP and HTTPS: one GET, redirects, proxies from the
// environment, verified certificates, the body decoded while it arrives.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "common/error.hpp"
#include "compose/config.hpp"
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

// Fetches `url` (scheme http or https) and decodes its body; null for an empty
// or null first document. Errors: the URL parser's, "Get \"<url>\": <reason>"
// with any password shown as "***", "Received unexpected HTTP-Statuscode <code>"
// for any final status other than 200, or the YAML reader's (which carries
// the transfer's own failures, a body over the size limit or too slow included).
Result<std::unique_ptr<compose::Config>> getDockerComposeViaHTTP(const std::string& url);
Result<std::unique_ptr<compose::Config>> getDockerComposeViaHTTP(const std::string& url, const HttpLimits& limits);

// The proxy that a request for `url` goes through under the current
// environment ("" for a direct connection): HTTP_PROXY or HTTPS_PROXY by scheme,
// upper case first, minus NO_PROXY; loopback hosts always go direct. Fails with
// "invalid proxy address in <VARIABLE> \"<value>\": <reason>" (any password
// shown as "***") when the variable holds no proxy address.
Result<std::string> ProxyFor(const std::string& url);

}  // namespace stacksew::fetcher
