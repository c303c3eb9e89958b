/*
 * Prepares a URL's host and port for a connection: a host beyond ASCII is converted to its IDNA
 * form through libidn2, and a URL without a port gets its scheme's default port.
 */
#include "fetcher/host.hpp"

#include "common/text.hpp"
#include "fetcher/curl_library.hpp"

namespace stacksew::fetcher {

Result<std::string> AsciiHost(const std::string& host) {
    if (IsAscii(host)) return host;
    auto idn = Idn2();
    if (!idn) return std::unexpected(idn.error());
    const Idn2Library& idn2 = **idn;
    char* converted = nullptr;
    int code = idn2.toAscii8z(host.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (code == IDN2_DISALLOWED) {
        // Names registered under the older rules still resolve.
        code = idn2.toAscii8z(host.c_str(), &converted, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
    }
    if (code != IDN2_OK) return Fail("invalid host name " + url::Quote(host) + ": " + idn2.strerror(code));
    std::string ascii(converted);
    // The converted name is copied into the string before libidn2's buffer is freed.
    idn2.free(converted);
    return ascii;
}

std::string ConnectPort(const url::URL& u) {
    if (!u.Port().empty()) return u.Port();
    return u.scheme == "https" ? "443" : "80";
}

}  // namespace stacksew::fetcher
