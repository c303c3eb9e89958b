// Parses published-port entries against the one port pattern, which is compiled once into a shared
// object at start-up and matched with match data kept per thread. `parsePort` returns views into
// the entry. `portKeyView` builds a key from those views for a short entry, or from a mapping's
// `published` and `host_ip` scalars, spelling the text into a caller's buffer when the entry does
// not hold it in one stretch. The `Port` getters reparse the value on every call, and
// `PortEntries` packs `Port` values into one block sized in advance.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "compose/model/port.hpp"

#include <pcre2.h>

#include <algorithm>
#include <memory>

namespace stacksew::compose {

namespace {

// Breaks the build whenever the pattern text changes length, so an edit to the pattern cannot go
// unnoticed here.
static_assert(PortPattern.size() == 147);

// The compiled pattern and the numbers of its named groups, built once and only
// read afterwards, so any number of threads may match against it.
class CompiledPattern {
public:
    CompiledPattern() {
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        // DOLLAR_ENDONLY: "80:80\n" must not match. No UTF flag: entries are
        // matched as bytes, so any input is safe, and \d stays ASCII.
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(PortPattern.data()), PortPattern.size(),
                              PCRE2_DOLLAR_ENDONLY, &errorCode, &errorOffset, nullptr);
        // On a compile failure `code_` stays null and every group number stays 0, so `match`
        // returns nullopt for any entry.
        if (code_ == nullptr) return;
        // JIT is an optimisation only; without it the interpreter gives the same matches.
        (void)pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
        srcIP_ = group("srcIP");
        srcPort_ = group("srcPort");
        dstIP_ = group("dstIP");
        dstPort_ = group("dstPort");
        protocol_ = group("protocol");
    }
    ~CompiledPattern() { pcre2_code_free(code_); }
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    std::optional<PortParts> match(std::string_view entry) const {
        if (code_ == nullptr) return std::nullopt;
        pcre2_match_data* data = matchData();
        if (data == nullptr) return std::nullopt;
        const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(entry.data()), entry.size(), 0, 0, data,
                                   nullptr);
        if (rc < 0) return std::nullopt;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        const auto count = static_cast<int>(pcre2_get_ovector_count(data));
        auto captured = [&](int number) -> std::optional<std::string_view> {
            // Group 0 is the whole match, and `group` maps a missing name to 0, so both read as
            // absent here.
            if (number <= 0 || number >= count) return std::nullopt;
            const PCRE2_SIZE start = ovector[2 * number];
            const PCRE2_SIZE end = ovector[2 * number + 1];
            // A group that took no part in the match reports PCRE2_UNSET in its pair.
            if (start == PCRE2_UNSET || end == PCRE2_UNSET || end < start) return std::nullopt;
            return entry.substr(start, end - start);
        };
        PortParts parts;
        parts.srcIP = captured(srcIP_).value_or(std::string_view{});
        parts.srcPort = captured(srcPort_).value_or(std::string_view{});
        // The host address and port stand side by side, joined by their ":".
        parts.source = parts.srcIP.empty()
                           ? parts.srcPort
                           : std::string_view(parts.srcIP.data(),
                                              static_cast<std::size_t>(parts.srcPort.data() + parts.srcPort.size() -
                                                                       parts.srcIP.data()));
        parts.dstIP = captured(dstIP_).value_or(std::string_view{});
        parts.dstPort = captured(dstPort_).value_or(std::string_view{});
        const auto protocol = captured(protocol_);
        parts.hasProtocol = protocol.has_value();
        parts.protocol = protocol.value_or(std::string_view{});
        return parts;
    }

private:
    // The first group that bears the name; 0 (never captured) if none does.
    int group(const char* name) const {
        const int number = pcre2_substring_number_from_name(code_, reinterpret_cast<PCRE2_SPTR>(name));
        return number > 0 ? number : 0;
    }

    // One block of match data per thread, reused for every match on it and
    // released when the thread ends.
    pcre2_match_data* matchData() const {
        struct Free {
            void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
        };
        // Made on a thread's first match and sized from `code_`, which never changes once built;
        // if creation fails the pointer stays null and every match on that thread returns nullopt.
        thread_local std::unique_ptr<pcre2_match_data, Free> data(pcre2_match_data_create_from_pattern(code_, nullptr));
        return data.get();
    }

    pcre2_code* code_ = nullptr;
    int srcIP_ = 0;
    int srcPort_ = 0;
    int dstIP_ = 0;
    int dstPort_ = 0;
    int protocol_ = 0;
};

// A function-local static is initialised exactly once, even when several threads race to the first
// call.
const CompiledPattern& pattern() {
    static const CompiledPattern compiled;
    return compiled;
}

// Compiled while the program starts, before any thread of ours exists.
[[maybe_unused]] const bool compiledAtStartUp = (initPortPattern(), true);

}  // namespace

void initPortPattern() { (void)pattern(); }

std::optional<PortParts> parsePort(std::string_view entry) { return pattern().match(entry); }

PortKeyView portKeyView(std::string_view entry) {
    // The key's ipSize is the host address length, so `ip()` and `port()` can split the text
    // again; an entry that does not match is keyed by its whole text, unmatched.
    if (auto parts = parsePort(entry)) return publishedPortKey(parts->source, parts->srcIP.size());
    return PortKeyView{false, 0, entry};
}

PortKeyView portKeyView(const KeptValue& entry, std::string& spelled) {
    if (entry.IsScalar()) return portKeyView(entry.text());
    const auto scalarAt = [&](std::string_view key) -> const KeptValue* {
        const KeptValue* found = entry.IsMapping() ? entry.Find(key) : nullptr;
        return found != nullptr && found->IsScalar() ? found : nullptr;
    };
    // Only a mapping whose `published` is a scalar gets a matched key; any other value falls
    // through to its whole content.
    if (const KeptValue* published = scalarAt("published")) {
        const KeptValue* ip = scalarAt("host_ip");
        // Without a host address the key views the `published` text itself, so no copy is made.
        if (ip == nullptr || ip->text().empty()) return publishedPortKey(published->text(), 0);
        // Spelled as "address:port", exactly as the short form holds it, so both forms share one
        // key; the caller must keep `spelled` unchanged while the key is used.
        spelled.assign(ip->text()).append(":").append(published->text());
        return publishedPortKey(spelled, ip->text().size());
    }
    spelled = Identity(entry);
    return PortKeyView{false, 0, spelled};
}

// Copies the text so the key outlives the entry it came from.
PortKey portKey(std::string_view entry) {
    const PortKeyView key = portKeyView(entry);
    return PortKey{key.matched, std::string(key.text)};
}

// Each getter parses `value` afresh; code that needs several parts should call `parsePort` once
// instead.
std::string Port::getSrcIP() const {
    auto parts = parsePort(value);
    return parts ? std::string(parts->srcIP) : std::string();
}

std::string Port::getSrcPort() const {
    auto parts = parsePort(value);
    return parts ? std::string(parts->srcPort) : std::string();
}

bool Port::existsSrcIP() const {
    auto parts = parsePort(value);
    return parts && parts->existsSrcIP();
}

std::string Port::getSrc() const {
    auto parts = parsePort(value);
    return parts ? parts->src() : std::string();
}

// The first pass sums the bytes, so the single reserve lets the pushes below fill the block
// without growing it.
PortEntries::PortEntries(const std::vector<Port>& ports) {
    std::size_t bytes = 0;
    for (const Port& port : ports) bytes += port.value.size();
    reserve(ports.size(), bytes);
    for (const Port& port : ports) push_back(port.value);
}

bool operator==(const PortEntries& list, const std::vector<Port>& ports) {
    // The sizes are compared first because `std::equal` reads one port for each list entry.
    return list.size() == ports.size() &&
           std::equal(list.begin(), list.end(), ports.begin(), [](std::string_view a, const Port& b) { return a == b.value; });
}

}  // namespace stacksew::compose
