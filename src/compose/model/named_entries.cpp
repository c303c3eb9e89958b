/*
 * Implements NamedEntries on top of a KeyedEntries<PackedTexts>. It reads the kept value to tell
 * the mapping form apart from other kept values, and it turns a mapping into `KEY=value` texts.
 * form() returns Mapping only when every entry is reset, scalar or null. Contains relies on that,
 * so a kept value in any other form answers no for every name.
 */
#include "compose/model/named_entries.hpp"

#include <algorithm>
#include <utility>

namespace stacksew::compose {

namespace {

// The name of a `KEY=value` text: the whole text without "=".
std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

NamedEntries NamedEntries::Kept(KeptValue value) {
    NamedEntries entries;
    entries.value_ = KeyedEntries<PackedTexts>::Kept(std::move(value));
    return entries;
}

NamedEntries::Form NamedEntries::form() const {
    if (kept() == nullptr) return list() ? Form::List : Form::Absent;
    const KeptValue& v = *kept();
    if (!v.IsMapping()) return Form::Other;
    // An empty mapping passes all_of, so it counts as the Mapping form.
    const bool names = std::all_of(v.entries().begin(), v.entries().end(), [](const KeptEntry& e) {
        return e.mark == Mark::Reset || e.value.IsScalar() || e.value.IsNull();
    });
    return names ? Form::Mapping : Form::Other;
}

bool NamedEntries::Contains(std::string_view name) const {
    if (const KeptValue* v = kept()) {
        if (form() != Form::Mapping) return false;
        return std::any_of(v->entries().begin(), v->entries().end(),
                           [&](const KeptEntry& e) { return e.mark != Mark::Reset && e.key == name; });
    }
    const List& texts = list();
    if (!texts) return false;
    // With the texts {"A=1", "B"}, nameOf gives "A" and "B", so Contains("B") is true; for "A=b=c"
    // the name is "A".
    return std::any_of(texts->begin(), texts->end(), [&](std::string_view e) { return nameOf(e) == name; });
}

void NamedEntries::MappingToList(std::vector<std::string>* resets) {
    const KeptValue* map = kept();
    if (map == nullptr) return;
    std::vector<std::string> texts;
    texts.reserve(map->entries().size());
    for (const KeptEntry& entry : map->entries()) {
        if (entry.mark == Mark::Reset) {
            if (resets != nullptr) resets->emplace_back(entry.key.view());
            continue;
        }
        // A null value writes the key alone, for example `DEBUG`; any other value appends "=" and
        // the value's spelling.
        std::string& text = texts.emplace_back(entry.key.view());
        if (!entry.value.IsNull()) {
            text += '=';
            text += entry.value.text();
        }
    }
    // Assigning through the non-const list() drops the kept value that map points into, so every
    // text is built before this line and map is not read afterwards.
    list() = PackedTexts(texts);
}

}  // namespace stacksew::compose
