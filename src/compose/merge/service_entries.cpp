#include "compose/merge/service_entries.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compose/model/key_set.hpp"

namespace stacksew::compose {

namespace {

constexpr std::string_view kKeyValueSeparator = "=";

// The first ":" of the text outside a ${...} expression, or npos: the colon
// of ${DATA:-./data} belongs to the expression, not to the entry. Expressions
// nest (${A:-${B}} ends at its second "}"), one that is never closed runs to
// the end of the text, and "$$" is a literal dollar sign, which opens none.
std::size_t volumeSeparator(std::string_view text) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '$' && i + 1 < text.size() && (text[i + 1] == '$' || text[i + 1] == '{')) {
            if (text[++i] == '{') ++depth;
        } else if (depth > 0) {
            if (c == '}') --depth;
        } else if (c == ':') {
            return i;
        }
    }
    return std::string_view::npos;
}

std::string_view keyValueKey(std::string_view entry) { return splitStringInKeyValue(entry, kKeyValueSeparator).key; }
std::string_view volumeKey(std::string_view entry) { return splitStringInVolume(entry).destination; }

std::string_view asWritten(std::string_view entry) { return entry; }

// Rebuilds every entry of the list, which only copies it when some entry changes.
void rebuildVolumes(PackedTexts& list) {
    const bool same = std::all_of(list.begin(), list.end(),
                                  [](std::string_view e) { return RebuiltVolume(e).size() == e.size(); });
    if (same) return;
    std::vector<std::string_view> rebuilt;
    rebuilt.reserve(list.size());
    for (std::string_view entry : list) rebuilt.push_back(RebuiltVolume(entry));
    list.assign_range(rebuilt);
}

std::string joinKeyValue(std::string_view name, std::string_view value) {
    std::string out;
    out.reserve(name.size() + 1 + value.size());
    out.append(name).append(kKeyValueSeparator).append(value);
    return out;
}

// --- single operations -----------------------------------------------------

bool existsKey(const TextList& list, std::string_view key, std::string_view (*keyOf)(std::string_view)) {
    if (!list) return false;
    return std::any_of(list->begin(), list->end(), [&](std::string_view entry) { return keyOf(entry) == key; });
}

// Keeps every entry whose key differs, in order; the list is present afterwards.
// Environment and labels entries rebuild to themselves, so they are kept as they are.
void removeKeyValue(TextList& list, std::string_view key) {
    if (!list) {
        list.emplace();
        return;
    }
    erase_if(*list, [&](std::string_view entry) { return keyValueKey(entry) == key; });
}

void removeVolume(TextList& list, std::string_view destination) {
    if (!list) {
        list.emplace();
        return;
    }
    erase_if(*list, [&](std::string_view entry) { return volumeKey(entry) == destination; });
    rebuildVolumes(*list);
}

// The entry is rebuilt from its parts, which gives it back as written.
void setKeyValueEntry(TextList& list, std::string_view entry) {
    const KeyValue parts = splitStringInKeyValue(entry, kKeyValueSeparator);
    const std::string rebuilt = parts.rebuild(kKeyValueSeparator);
    removeKeyValue(list, parts.key);
    list->push_back(rebuilt);
}

// The result of a batch, built from views into both lists, replaces the list.
template <class List>
void assignEntries(OptionalTexts<List>& list, std::span<const std::string_view> entries) {
    if (!list) list.emplace();
    list->assign_range(entries);
}

// --- batch operations ------------------------------------------------------

// The batch rules on text lists, whose entries are views: `keyOf` gives an
// entry's key (a Key hashed by Hash), `form` the text that a kept or appended
// entry takes. Last wins walks both lists once; existing wins appends an
// incoming entry only when neither the target nor an earlier incoming entry
// has its key, changes nothing when nothing is appended, and otherwise gives
// kept entries their form, as Set rebuilds them.
using Form = std::string_view (*)(std::string_view);

template <class Key, class Hash, class List, class KeyOf>
void setTextBatch(OptionalTexts<List>& list, const PackedTexts& entries, KeyOf keyOf, Form form) {
    std::vector<Key> keys;
    std::vector<std::string_view> texts;
    keys.reserve(entries.size());
    texts.reserve(entries.size());
    for (std::string_view entry : entries) {
        if (entry.empty()) continue;
        keys.push_back(keyOf(entry));
        texts.push_back(entry);
    }
    if (keys.empty()) return;
    // Walking back, an incoming entry is kept when no later one has its key;
    // `incoming` then holds every incoming key.
    KeySet<Key, Hash> incoming;
    incoming.reserve(keys.size());
    std::vector<bool> kept(keys.size());
    for (std::size_t j = keys.size(); j-- > 0;) kept[j] = incoming.insert(keys[j]);

    // Views into both lists, which stay as they are until the result replaces the target.
    std::vector<std::string_view> result;
    result.reserve((list ? list->size() : 0) + keys.size());
    if (list) {
        for (std::string_view entry : *list) {
            if (!incoming.contains(keyOf(entry))) result.push_back(form(entry));
        }
    }
    for (std::size_t j = 0; j < keys.size(); ++j) {
        if (kept[j]) result.push_back(form(texts[j]));
    }
    assignEntries(list, result);
}

template <class Key, class Hash, class List, class KeyOf>
void addTextBatch(OptionalTexts<List>& list, const PackedTexts& entries, KeyOf keyOf, Form form) {
    // Views into both lists, which stay as they are until the result replaces the target.
    KeySet<Key, Hash> seen;
    seen.reserve((list ? list->size() : 0) + entries.size());
    if (list) {
        for (std::string_view entry : *list) seen.insert(keyOf(entry));
    }
    std::vector<std::string_view> added;
    for (std::string_view entry : entries) {
        if (entry.empty()) continue;
        if (seen.insert(keyOf(entry))) added.push_back(entry);
    }
    if (added.empty()) return;
    std::vector<std::string_view> result;
    result.reserve((list ? list->size() : 0) + added.size());
    if (list) {
        for (std::string_view entry : *list) result.push_back(form(entry));
    }
    for (std::string_view entry : added) result.push_back(form(entry));
    assignEntries(list, result);
}

using ViewHash = std::hash<std::string_view>;

}  // namespace

// --- splitting ---------------------------------------------------------------

std::string KeyValue::rebuild(std::string_view separator) const {
    if (!hasSeparator) return std::string(key);
    std::string out;
    out.reserve(key.size() + separator.size() + value.size());
    out.append(key).append(separator).append(value);
    return out;
}

KeyValue splitStringInKeyValue(std::string_view text, std::string_view separator) {
    // Without a separator there is nothing to split at: the whole text is the key.
    const std::size_t at = separator.empty() ? std::string_view::npos : text.find(separator);
    if (at == std::string_view::npos) return KeyValue{text, {}, false};
    return KeyValue{text.substr(0, at), text.substr(at + separator.size()), true};
}

std::string VolumeParts::rebuild() const {
    if (!hasSource) return std::string(destination);
    std::string out;
    out.reserve(source.size() + destination.size() + mode.size() + 2);
    out.append(source).append(":").append(destination);
    if (!mode.empty()) out.append(":").append(mode);
    return out;
}

VolumeParts splitStringInVolume(std::string_view text) {
    const std::size_t first = volumeSeparator(text);
    if (first == std::string_view::npos) return VolumeParts{{}, text, {}, false};
    VolumeParts parts;
    parts.hasSource = true;
    parts.source = text.substr(0, first);
    const std::string_view rest = text.substr(first + 1);
    const std::size_t second = volumeSeparator(rest);
    if (second == std::string_view::npos) {
        parts.destination = rest;
        return parts;
    }
    parts.destination = rest.substr(0, second);
    const std::string_view third = rest.substr(second + 1);
    // A mode only when there are exactly three pieces; a fourth piece voids it.
    if (volumeSeparator(third) == std::string_view::npos) parts.mode = third;
    return parts;
}

// The rebuilt form of a volume entry is always a prefix of it ("a:b:c:d" gives
// "a:b"), so rebuilding an entry is a truncation, mostly a no-op.
std::string_view RebuiltVolume(std::string_view entry) {
    const VolumeParts parts = splitStringInVolume(entry);
    const std::size_t length =
        parts.hasSource ? parts.source.size() + 1 + parts.destination.size() + (parts.mode.empty() ? 0 : 1 + parts.mode.size())
                        : parts.destination.size();
    return entry.substr(0, length);
}

// --- Service: single operations ------------------------------------------

bool Service::ExistsEnvironment(std::string_view name) const { return Environments.Contains(name); }
bool Service::ExistsLabel(std::string_view name) const { return Labels.Contains(name); }
bool Service::ExistsDestinationVolume(std::string_view destination) const {
    return existsKey(Volumes.list(), destination, volumeKey);
}

void Service::RemoveEnvironment(std::string_view name) { removeKeyValue(Environments.list(), name); }
void Service::RemoveLabel(std::string_view name) { removeKeyValue(Labels.list(), name); }
void Service::RemoveVolume(std::string_view destination) { removeVolume(Volumes.list(), destination); }

void Service::RemovePortBySrc(std::string_view src) {
    PortList& ports = Ports.list();
    if (!ports) {
        ports.emplace();
        return;
    }
    // Matching entries by their published source, the others by their whole text.
    erase_if(*ports, [&](std::string_view entry) { return portKeyView(entry).text == src; });
}

void Service::SetEnvironment(std::string_view name, std::string_view value) {
    const std::string entry = joinKeyValue(name, value);
    removeKeyValue(Environments.list(), name);
    Environments.list()->push_back(entry);
}

void Service::SetLabel(std::string_view name, std::string_view value) {
    const std::string entry = joinKeyValue(name, value);
    removeKeyValue(Labels.list(), name);
    Labels.list()->push_back(entry);
}

void Service::SetPort(const Port& port) {
    RemovePort(*this, portKeyView(port.value));
    Ports.list()->push_back(port.value);
}

void Service::SetVolume(std::string_view source, std::string_view destination, std::string_view mode) {
    // With neither source nor mode this is an anonymous volume: written as its
    // destination alone, never as ":/data".
    const std::string entry = VolumeParts{source, destination, mode, !source.empty() || !mode.empty()}.rebuild();
    removeVolume(Volumes.list(), destination);
    Volumes.list()->push_back(entry);
}

void SetEnvironmentEntry(Service& service, std::string_view entry) {
    setKeyValueEntry(service.Environments.list(), entry);
}
void SetLabelEntry(Service& service, std::string_view entry) { setKeyValueEntry(service.Labels.list(), entry); }

void SetVolumeEntry(Service& service, std::string_view entry) {
    const VolumeParts parts = splitStringInVolume(entry);
    const std::string rebuilt = parts.rebuild();
    removeVolume(service.Volumes.list(), parts.destination);
    service.Volumes.list()->push_back(rebuilt);
}

void RemovePort(Service& service, const PortKeyView& key) {
    PortList& ports = service.Ports.list();
    if (!ports) {
        ports.emplace();
        return;
    }
    erase_if(*ports, [&](std::string_view entry) { return portKeyView(entry) == key; });
}

// --- Service: batch operations -------------------------------------------

void SetNamedTexts(TextList& list, const PackedTexts& entries) {
    setTextBatch<std::string_view, ViewHash>(list, entries, keyValueKey, asWritten);
}
void AddNamedTexts(TextList& list, const PackedTexts& entries) {
    addTextBatch<std::string_view, ViewHash>(list, entries, keyValueKey, asWritten);
}
void SetEnvironments(Service& service, const PackedTexts& entries) { SetNamedTexts(service.Environments.list(), entries); }
void SetLabels(Service& service, const PackedTexts& entries) { SetNamedTexts(service.Labels.list(), entries); }
void SetVolumeTexts(TextList& list, const PackedTexts& entries) {
    setTextBatch<std::string_view, ViewHash>(list, entries, volumeKey, RebuiltVolume);
}
void SetVolumes(Service& service, const PackedTexts& entries) { SetVolumeTexts(service.Volumes.list(), entries); }
void AddEnvironments(Service& service, const PackedTexts& entries) { AddNamedTexts(service.Environments.list(), entries); }
void AddLabels(Service& service, const PackedTexts& entries) { AddNamedTexts(service.Labels.list(), entries); }
void AddVolumeTexts(TextList& list, const PackedTexts& entries) {
    addTextBatch<std::string_view, ViewHash>(list, entries, volumeKey, RebuiltVolume);
}
void AddVolumes(Service& service, const PackedTexts& entries) { AddVolumeTexts(service.Volumes.list(), entries); }

void SetPortTexts(PortList& list, const PackedTexts& entries) {
    const auto keyOf = [](std::string_view entry) { return portKeyView(entry); };
    setTextBatch<PortKeyView, PortKeyHash>(list, entries, keyOf, asWritten);
}

void AddPortTexts(PortList& list, const PackedTexts& entries) {
    // Every entry is parsed once. The keys are views into the target's and the
    // incoming entries, so the target is left untouched until the end.
    PortCollisions collisions;
    if (list) {
        for (std::string_view port : *list) collisions.record(portKeyView(port));
    }
    std::vector<std::string_view> added;
    for (std::string_view port : entries) {
        if (port.empty()) continue;
        if (collisions.add(portKeyView(port))) added.push_back(port);
    }
    if (added.empty()) return;
    std::vector<std::string_view> result;
    result.reserve((list ? list->size() : 0) + added.size());
    if (list) result.assign(list->begin(), list->end());
    result.insert(result.end(), added.begin(), added.end());
    assignEntries(list, result);
}

void SetPorts(Service& service, const PackedTexts& entries) { SetPortTexts(service.Ports.list(), entries); }
void AddPorts(Service& service, const PackedTexts& entries) { AddPortTexts(service.Ports.list(), entries); }

}  // namespace stacksew::compose
