#pragma once
// Published-port entries read with the one port pattern. `Port` itself (in
// config.hpp) keeps the entry as written; this header adds the parse-once
// forms that the keyed list edits and the merges use, so that a comparison
// never matches the same entry more than once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "compose/model/config.hpp"
#include "compose/model/kept.hpp"

namespace stacksew::compose {

// The port pattern as written: optional host address, host port, optional
// container address, container port, optional "/" and protocol.
inline constexpr std::string_view PortPattern =
    R"re(^((?<srcIP>([\d]{1,3}\.){3}[\d]{1,3}):)?(?<srcPort>[\d]{1,5}):((?<dstIP>([\d]{1,3}\.){3}[\d]{1,3}):)?(?<dstPort>[\d]{1,5})(\/(?<protocol>[a-z]*))?$)re";

// The groups of an entry that matches the pattern. The views point into the
// entry that was parsed and live as long as it does. A group that took no part
// in the match is empty; `hasProtocol` tells "80:80/" (empty protocol) from "80:80".
struct PortParts {
    std::string_view srcIP;
    std::string_view srcPort;
    std::string_view dstIP;
    std::string_view dstPort;
    std::string_view protocol;
    bool hasProtocol = false;
    // The published source, "address:port" or the port alone: the stretch of
    // the entry that spells its key (below), so it needs no allocation.
    std::string_view source;

    bool existsSrcIP() const { return !srcIP.empty(); }
    std::string src() const { return std::string(source); }
};

// Matches the whole entry once; nullopt when it does not match the pattern.
std::optional<PortParts> parsePort(std::string_view entry);

// Compiles the pattern now rather than at the first match. Safe to call more
// than once and from any thread; matching calls it implicitly.
void initPortPattern();

// The key by which the keyed port rules (SetPort, and both merges of ports in
// either form) identify an entry. An entry that publishes a host port is keyed
// by its host address (when it names one) and that port, whichever form it is
// written in: "127.0.0.1:8080:80" (read with the port pattern) and
// {host_ip: 127.0.0.1, published: 8080, target: 80} have one key, and the
// container side never counts. Any other entry (a container port alone, a
// range, an IPv6 host, a long entry without `published`) is keyed by its
// whole content. The two kinds never share a key: "80" (container port only)
// and "80:8080" (host port 80) publish different endpoints.
//
// The key's text is the published source as the short form spells it,
// "address:port" or the port alone, or the whole content; the two kinds and
// the text make the key. It is a view: into a short entry, which holds its
// source in one stretch, or into the text that a long entry's key was spelled into.
struct PortKeyView {
    bool matched = false;      // the entry publishes a host port
    std::uint32_t ipSize = 0;  // the length of the host address that `text` begins with; 0 for none
    std::string_view text;

    bool operator==(const PortKeyView& other) const { return matched == other.matched && text == other.text; }

    std::string_view ip() const { return text.substr(0, ipSize); }
    std::string_view port() const { return ipSize == 0 ? text : text.substr(ipSize + 1); }
};

// The key of an entry that publishes a host port: `source` is "address:port"
// with an address of `ipSize` bytes, or the port alone (`ipSize` 0). Both
// forms of an entry take their key from here. An address is a scalar, which
// the reader keeps below 2 GiB.
inline PortKeyView publishedPortKey(std::string_view source, std::size_t ipSize) {
    return PortKeyView{true, static_cast<std::uint32_t>(ipSize), source};
}

// A short entry: by the port pattern.
PortKeyView portKeyView(std::string_view entry);
// An entry of either form, as read with -k: a scalar as a short entry, a
// mapping with a scalar `published` by it and its `host_ip`, any other by its
// whole content. The text of a key that the entry does not hold in one
// stretch is spelled into `spelled`, which the key then points into.
PortKeyView portKeyView(const KeptValue& entry, std::string& spelled);

// The key with its text owned, for keys that outlive their entries.
struct PortKey {
    bool matched = false;
    std::string text;

    bool operator==(const PortKey&) const = default;
};

PortKey portKey(std::string_view entry);
inline PortKey portKey(const Port& port) { return portKey(port.value); }

struct PortKeyHash {
    std::size_t operator()(const PortKeyView& key) const noexcept {
        const std::size_t h = std::hash<std::string_view>{}(key.text);
        // A matched and an unmatched key of the same text hash apart.
        return key.matched ? h ^ 0x9e3779b97f4a7c15ULL : h;
    }
    std::size_t operator()(const PortKey& key) const noexcept { return (*this)(PortKeyView{key.matched, 0, key.text}); }
};

}  // namespace stacksew::compose
