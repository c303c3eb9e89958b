#pragma once
// Host names and ports as a request uses them.
#include <string>

#include "common/error.hpp"
#include "fetcher/url.hpp"

namespace stacksew::fetcher {

// The host name as DNS and the Host header know it: a name beyond ASCII in
// its IDNA form ("é.test" -> "xn--9ca.test"); an ASCII name unchanged. Fails
// with "invalid host name \"<host>\": <reason>" for a name that has no such
// form, or with the loader's error when libidn2 cannot be opened.
Result<std::string> AsciiHost(const std::string& host);

// The port a request to `u` connects to: the URL's own, else 443 for https and 80 for http.
std::string ConnectPort(const url::URL& u);

}  // namespace stacksew::fetcher
