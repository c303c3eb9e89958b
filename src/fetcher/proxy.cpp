/*
 * Decides from environment variables alone whether a request goes through a proxy. ProxyFor picks
 * the variable by scheme, sends empty, localhost and loopback hosts direct, and lets
 * excludedByNoProxy test the host and port against NO_PROXY. Only after that does it check the
 * value by parsing it as a URL. parseIP maps every address into one 16-byte form, so IPv4 and IPv6
 * hosts, entries and prefixes share one comparison.
 */
#include "fetcher/proxy.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/text.hpp"
#include "fetcher/host.hpp"

namespace stacksew::fetcher {
namespace {

// A variable's value, and the name it was found under.
struct Setting {
    std::string name;
    std::string value;
};

// Upper case wins. An empty value counts as unset, so an empty HTTPS_PROXY falls through to
// https_proxy. With neither set, the empty Setting makes ProxyFor go direct.
Setting getenvAny(const char* upper, const char* lower) {
    for (const char* name : {upper, lower}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return {name, value};
    }
    return {};
}

// An IP address in 16-byte form, IPv4 as IPv4-mapped IPv6.
using Address = std::array<unsigned char, 16>;

std::optional<Address> parseIP(const std::string& text) {
    Address address{};
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        address[10] = address[11] = 0xff;
        std::memcpy(address.data() + 12, &v4, 4);
        return address;
    }
    if (inet_pton(AF_INET6, text.c_str(), address.data()) == 1) return address;
    return std::nullopt;
}

bool isV4(const Address& a) {
    static constexpr unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.data(), prefix, 12) == 0;
}

bool isLoopback(const Address& a) {
    if (isV4(a)) return a[12] == 127;
    static constexpr Address loopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return a == loopback6;
}

// Compares whole bytes while 8 or more bits remain, then the leading bits of one more byte. For
// example, 20 bits checks bytes 0 and 1 fully and byte 2 under mask 0xf0.
bool inPrefix(const Address& a, const Address& network, int bits) {
    for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const unsigned char mask = bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
        if ((a[i] & mask) != (network[i] & mask)) return false;
    }
    return true;
}

// Splits "host:port" and "[v6]:port"; false when the entry has no port part.
bool splitHostPort(std::string_view entry, std::string& host, std::string& port) {
    if (!entry.empty() && entry[0] == '[') {
        const std::size_t close = entry.find(']');
        if (close == std::string_view::npos || close + 1 >= entry.size() || entry[close + 1] != ':') return false;
        host = entry.substr(1, close - 1);
        port = entry.substr(close + 2);
        return true;
    }
    const std::size_t colon = entry.find(':');
    // Two or more colons outside brackets mean a bare IPv6 address without a port.
    if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos) return false;
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
    return true;
}

// NO_PROXY: comma-separated entries of "*", IP addresses, CIDR prefixes and
// domain names, each optionally with a port. "example.com" matches the name
// and its subdomains, ".example.com" and "*.example.com" only the subdomains.
bool excludedByNoProxy(const std::string& noProxy, const std::string& host, const std::string& port) {
    const std::optional<Address> ip = parseIP(host);
    std::string_view rest = noProxy;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string entry = AsciiLower(TrimSpace(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (entry.empty()) continue;
        if (entry == "*") return true;

        if (const std::size_t slash = entry.find('/'); slash != std::string::npos) {
            const std::optional<Address> network = parseIP(entry.substr(0, slash));
            const std::string bitsText = entry.substr(slash + 1);
            if (!network || bitsText.empty() || bitsText.size() > 3 ||
                bitsText.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            int bits = std::atoi(bitsText.c_str());
            const bool v4Network = entry.substr(0, slash).find(':') == std::string::npos;
            if (bits > (v4Network ? 32 : 128)) continue;
            if (v4Network) bits += 96;
            if (ip && inPrefix(*ip, *network, bits)) return true;
            continue;
        }

        std::string entryHost = entry;
        std::string entryPort;
        if (splitHostPort(entry, entryHost, entryPort)) {
            if (entryHost.empty()) continue;
        } else {
            entryHost = entry;
            if (entryHost.size() >= 2 && entryHost.front() == '[' && entryHost.back() == ']') {
                entryHost = entryHost.substr(1, entryHost.size() - 2);
            }
        }
        // An entry without a port matches every port.
        const bool portMatches = entryPort.empty() || entryPort == port;
        if (const std::optional<Address> entryIP = parseIP(entryHost)) {
            if (ip && *ip == *entryIP && portMatches) return true;
            continue;
        }
        if (ip) continue;  // names never match an address
        if (entryHost.starts_with("*.")) entryHost.erase(0, 1);
        if (!IsAscii(entryHost)) {
            // An entry written beyond ASCII matches the host's ASCII form.
            const bool dot = entryHost[0] == '.';
            auto converted = AsciiHost(entryHost.substr(dot ? 1 : 0));
            if (!converted) continue;
            entryHost = (dot ? "." : "") + AsciiLower(*converted);
        }
        // The leading dot stops "example.com" matching "badexample.com": the host must end with
        // ".example.com" or equal the bare entry. The bare form counts only for entries written
        // without a dot.
        const bool matchHost = entryHost[0] != '.';
        if (matchHost) entryHost = std::string(".").append(entryHost);
        if ((host.ends_with(entryHost) || (matchHost && host == entryHost.substr(1))) && portMatches) return true;
    }
    return false;
}

}  // namespace

// Schemes other than https and http get no proxy. Exclusions come before validation, so a bad
// value is never reported for a host that goes direct.
Result<std::string> ProxyFor(const url::URL& u, const std::string& asciiName) {
    Setting proxy;
    if (u.scheme == "https") {
        proxy = getenvAny("HTTPS_PROXY", "https_proxy");
    } else if (u.scheme == "http") {
        // Under CGI, HTTP_PROXY comes from a request header that a client chose, so only the lower-case form counts.
        const char* cgi = std::getenv("REQUEST_METHOD");
        if (cgi != nullptr && *cgi != '\0') {
            const char* value = std::getenv("http_proxy");
            proxy = {"http_proxy", value != nullptr ? value : ""};
        } else {
            proxy = getenvAny("HTTP_PROXY", "http_proxy");
        }
    }
    if (proxy.value.empty()) return std::string();
    const std::string host = AsciiLower(asciiName);
    if (host.empty() || host == "localhost") return std::string();
    if (const std::optional<Address> ip = parseIP(host); ip && isLoopback(*ip)) return std::string();
    const std::string port = ConnectPort(u);
    if (excludedByNoProxy(getenvAny("NO_PROXY", "no_proxy").value, host, port)) return std::string();
    // A proxy written without a scheme ("proxy:3128") is an HTTP proxy.
    const std::string& value = proxy.value;
    const bool hasScheme = value.find("://") != std::string::npos;
    const std::string scheme = AsciiLower(value.substr(0, value.find("://")));
    const bool known = hasScheme && (scheme == "http" || scheme == "https" || scheme == "socks5" || scheme == "socks5h");
    // An unrecognised scheme is prefixed too, so the value is parsed as an HTTP address.
    std::string address = known ? value : "http://" + value;
    const auto invalid = [&](const std::string& reason) {
        const std::string shown = hasScheme ? url::MaskPassword(value) : url::MaskPassword("http://" + value).substr(7);
        return Fail("invalid proxy address in " + proxy.name + " " + url::Quote(shown) + ": " + reason);
    };
    auto parsed = url::ParseReference(address);
    if (!parsed) return invalid(parsed.error().text);
    if (parsed->Hostname().empty()) return invalid("no host");
    return address;
}

// A URL that fails to parse, or whose host has no ASCII form, goes direct.
Result<std::string> ProxyFor(const std::string& text) {
    auto u = url::Parse(text);
    if (!u) return std::string();
    auto name = AsciiHost(u->Hostname());
    if (!name) return std::string();
    return ProxyFor(*u, *name);
}

}  // namespace stacksew::fetcher
