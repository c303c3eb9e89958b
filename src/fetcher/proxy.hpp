#pragma once
// The proxy of a request, chosen from the environment: HTTP_PROXY or
// HTTPS_PROXY by scheme, upper case first, minus the hosts that NO_PROXY
// names; loopback hosts always go direct.
#include <string>

#include "common/error.hpp"
#include "fetcher/url.hpp"

namespace stacksew::fetcher {

// The proxy that a request for `url` goes through under the current
// environment ("" for a direct connection). Fails with
// "invalid proxy address in <VARIABLE> \"<value>\": <reason>" (any password
// shown as "***") when the variable holds no proxy address.
Result<std::string> ProxyFor(const std::string& url);

// The same for a parsed URL whose host is `asciiName` in ASCII form.
Result<std::string> ProxyFor(const url::URL& u, const std::string& asciiName);

}  // namespace stacksew::fetcher
