#pragma once
// Published-port entries read with the one port pattern. `Port` itself (in
// config.hpp) keeps the entry as written; this header adds the parse-once
// forms that the keyed list edits and the merges use, so that a comparison
// never matches the same entry more than once.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "compose/model/config.hpp"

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
    // The published source, "address:port" or the port alone: one stretch of
    // the entry, so it needs no allocation.
    std::string_view source;

    bool existsSrcIP() const { return !srcIP.empty(); }
    std::string src() const { return std::string(source); }
};

// Matches the whole entry once; nullopt when it does not match the pattern.
std::optional<PortParts> parsePort(std::string_view entry);

// Compiles the pattern now rather than at the first match. Safe to call more
// than once and from any thread; matching calls it implicitly.
void initPortPattern();

// The key by which keyed port edits (SetPort and the merges) identify an entry.
// An entry that matches the pattern is keyed by its published source; one that
// does not (a container port alone, a range, an IPv6 host) by its whole text.
// The two kinds never share a key: "80" (container port only) and "80:8080"
// (host port 80) publish different endpoints.
struct PortKey {
    bool matched = false;
    std::string text;

    bool operator==(const PortKey&) const = default;
};

PortKey portKey(std::string_view entry);
inline PortKey portKey(const Port& port) { return portKey(port.value); }

// The same key as a view into the entry it was taken from, for keys that do
// not outlive their entries.
struct PortKeyView {
    bool matched = false;
    std::string_view text;

    bool operator==(const PortKeyView&) const = default;
};

PortKeyView portKeyView(std::string_view entry);

struct PortKeyHash {
    std::size_t operator()(const PortKeyView& key) const noexcept {
        const std::size_t h = std::hash<std::string_view>{}(key.text);
        // A matched and an unmatched key of the same text hash apart.
        return key.matched ? h ^ 0x9e3779b97f4a7c15ULL : h;
    }
    std::size_t operator()(const PortKey& key) const noexcept { return (*this)(PortKeyView{key.matched, key.text}); }
};

}  // namespace stacksew::compose
