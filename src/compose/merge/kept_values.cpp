// The merge rules of kept values; see kept_values.hpp.
#include "compose/merge/kept_values.hpp"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compose/model/field_empty.hpp"
#include "compose/merge/first_value.hpp"
#include "compose/merge/service_entries.hpp"

namespace stacksew::compose::kept {

using Kind = KeptValue::Kind;

// --- the table -----------------------------------------------------------------

RuleFor ruleOf(Context context, std::string_view key) {
    using format::EntryKey;
    using format::Family;
    if (context.definitions) return {Rule::Plain, {context.scope, false}};
    const format::Key* row = format::Find(context.scope, key);
    if (row == nullptr) return {};
    const Context child{row->child, row->family == Family::Definitions};
    switch (row->family) {
        case Family::Whole: return {Rule::Whole, child};
        case Family::NameKeyed: return {Rule::NameKeyed, child};
        case Family::SetLike: return {row->entry == EntryKey::Path ? Rule::Includes : Rule::SetLike, child};
        case Family::KeyedList:
            switch (row->entry) {
                case EntryKey::Path: return {Rule::EnvFiles, child};
                case EntryKey::Source: return {Rule::BySource, child};
                case EntryKey::ContainerPath: return {Rule::Devices, child};
                default: return {Rule::Plain, child};
            }
        case Family::Logging: return {Rule::Logging, child};
        case Family::Build: return {Rule::Build, child};
        default: return {Rule::Plain, child};
    }
}


// --- entries and their keys ----------------------------------------------------

// A null or empty-text entry of a list, which the merges skip as the modelled ones do.
bool blank(const KeptValue& v) { return v.IsNull() || (v.kind() == Kind::Text && v.text().empty()); }

// The text of a mapping's scalar entry, or nothing.
const KeptValue* scalarAt(const KeptValue& v, std::string_view key) {
    if (!v.IsMapping()) return nullptr;
    const KeptValue* found = v.Find(key);
    return found != nullptr && found->IsScalar() ? found : nullptr;
}

std::string textOr(const KeptValue& v, std::string_view key) {
    if (const KeptValue* found = scalarAt(v, key)) return std::string(found->text());
    return Identity(v);
}

std::string setLikeKey(const KeptValue& v) { return Identity(v); }
std::string envFileKey(const KeptValue& v) { return v.IsMapping() ? textOr(v, "path") : Identity(v); }
std::string sourceKey(const KeptValue& v) { return v.IsMapping() ? textOr(v, "source") : Identity(v); }

// An included file by its path: a text, or a mapping's `path`, which may
// also be a list of paths (that list as a whole); a mapping without one by
// its whole content.
std::string includeKey(const KeptValue& v) {
    if (const KeptValue* path = v.Find("path"); path != nullptr && !path->IsNull()) return Identity(*path);
    return Identity(v);
}

// Devices by container path: the second part of host:container[:permissions]
// (the whole text without a colon), the long form's target, else its source.
std::string deviceKey(const KeptValue& v) {
    if (v.IsMapping()) {
        if (const KeptValue* target = scalarAt(v, "target")) return std::string(target->text());
        return textOr(v, "source");
    }
    if (!v.IsScalar()) return Identity(v);
    const std::string_view text = v.text();
    const std::size_t first = text.find(':');
    if (first == std::string_view::npos) return std::string(text);
    const std::string_view rest = text.substr(first + 1);
    return std::string(rest.substr(0, rest.find(':')));
}

// The name of a `KEY=value` entry.
std::string_view entryName(std::string_view entry) { return splitStringInKeyValue(entry, "=").key; }

// --- list merges over kept entries ---------------------------------------------


// Last wins: target entries whose key no incoming entry has, then each
// incoming key once, at its last occurrence.
void setByKey(std::vector<KeptValue>& target, std::vector<KeptValue>& incoming, KeyOf keyOf) {
    std::vector<std::string> keys(incoming.size());
    std::unordered_set<std::string> incomingKeys;
    std::vector<bool> last(incoming.size(), false);
    for (std::size_t j = incoming.size(); j-- > 0;) {
        if (blank(incoming[j])) continue;
        keys[j] = keyOf(incoming[j]);
        last[j] = incomingKeys.insert(keys[j]).second;
    }
    if (incomingKeys.empty()) return;
    std::vector<KeptValue> result;
    result.reserve(target.size() + incomingKeys.size());
    for (KeptValue& entry : target) {
        if (!incomingKeys.contains(keyOf(entry))) result.push_back(std::move(entry));
    }
    for (std::size_t j = 0; j < incoming.size(); ++j) {
        if (last[j]) result.push_back(std::move(incoming[j]));
    }
    target = std::move(result);
}

// Existing wins: an incoming entry is appended when neither the target nor
// an earlier incoming entry has its key. Set-like lists are the same with the
// entry's identity as its key.
bool addByKey(std::vector<KeptValue>& target, std::vector<KeptValue>& incoming, KeyOf keyOf) {
    std::unordered_set<std::string> seen;
    for (const KeptValue& entry : target) seen.insert(keyOf(entry));
    bool added = false;
    for (KeptValue& entry : incoming) {
        if (blank(entry) || !seen.insert(keyOf(entry)).second) continue;
        target.push_back(std::move(entry));
        added = true;
    }
    return added;
}

// Last wins for entries by source or path: an incoming long entry (a
// mapping) replaces the target's entries of its key and goes to the end; an
// incoming short entry of a key the target has changes nothing, so that a
// short name never undoes the settings of a long entry. Of one incoming list
// only the first entry of each key counts: its entries never replace each other.
bool setLongByKey(std::vector<KeptValue>& target, std::vector<KeptValue>& incoming, KeyOf keyOf) {
    std::unordered_set<std::string> targetKeys;
    for (const KeptValue& entry : target) targetKeys.insert(keyOf(entry));
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> replaced;
    std::vector<KeptValue> appended;
    for (KeptValue& entry : incoming) {
        if (blank(entry)) continue;
        std::string key = keyOf(entry);
        if (!seen.insert(key).second) continue;
        if (targetKeys.contains(key)) {
            if (!entry.IsMapping()) continue;
            replaced.insert(std::move(key));
        }
        appended.push_back(std::move(entry));
    }
    if (appended.empty()) return false;
    if (!replaced.empty()) std::erase_if(target, [&](const KeptValue& e) { return replaced.contains(keyOf(e)); });
    for (KeptValue& entry : appended) target.push_back(std::move(entry));
    return true;
}

// How the entries of two lists by source or path meet under `strategy`.
ListMerge bySourceUnder(Strategy strategy) { return strategy == Strategy::LastWins ? setLongByKey : addByKey; }

// What a record without the key takes of an incoming list by source: the
// first entry of each source, as a list of short names is taken.
void firstOfEachSource(KeptValue& incoming) {
    if (!incoming.IsSequence()) return;
    std::vector<KeptValue> items;
    addByKey(items, incoming.items(), sourceKey);
    incoming.items() = std::move(items);
}

// --- whole values --------------------------------------------------------------

// Anything without a rule of its own: existing wins fills only an absent or
// null value (false and 0 are values); last wins replaces unless the incoming
// value is null.
void mergeWhole(KeptValue& target, KeptValue& incoming, Strategy strategy) {
    if (strategy == Strategy::LastWins ? !incoming.IsNull() : target.IsNull()) target = std::move(incoming);
}

// --- mappings ------------------------------------------------------------------



// Merges key by key. A reset incoming entry removes the target's entry under
// last wins and is absent otherwise; an override entry replaces the target's
// value whole under last wins and is a plain value otherwise.
void mergeMappings(KeptValue& target, KeptValue& incoming, Context context, Strategy strategy) {
    auto& entries = target.entries();
    EntryIndex index(entries);
    std::vector<KeptEntry> added;
    for (KeptEntry& entry : incoming.entries()) {
        KeptEntry* found = index.find(entry.key.view());
        if (entry.mark == Mark::Reset) {
            if (strategy == Strategy::LastWins && found != nullptr) found->mark = Mark::Reset;
            continue;
        }
        const bool replace = strategy == Strategy::LastWins && entry.mark == Mark::Override;
        entry.mark = Mark::None;
        if (found == nullptr) {
            added.push_back(std::move(entry));
        } else if (found->mark == Mark::Reset || replace) {
            found->value = std::move(entry.value);
            found->mark = Mark::None;
        } else {
            mergeValue(found->value, entry.value, ruleOf(context, entry.key.view()), strategy);
        }
    }
    for (KeptEntry& entry : added) entries.push_back(std::move(entry));
    // Entries that a reset removed go now, so the index stayed valid while it was used.
    std::erase_if(entries, [](const KeptEntry& e) { return e.mark == Mark::Reset; });
}

// --- name-keyed values ---------------------------------------------------------


// A mapping of scalar (or null) values, or a list of scalars.
NameForm nameForm(const KeptValue& v) {
    if (v.IsMapping()) {
        for (const KeptEntry& entry : v.entries()) {
            if (entry.mark != Mark::Reset && !entry.value.IsScalar() && !entry.value.IsNull()) return NameForm::None;
        }
        return NameForm::Map;
    }
    if (v.IsSequence()) {
        for (const KeptValue& item : v.items()) {
            if (!item.IsScalar() && !item.IsNull()) return NameForm::None;
        }
        return NameForm::List;
    }
    return NameForm::None;
}

// `KEY=value` as the source spelled the value; `KEY` alone for null.
std::string keyValueEntry(const KeptEntry& entry) {
    std::string text(entry.key.view());
    if (!entry.value.IsNull()) {
        text += '=';
        text += entry.value.text();
    }
    return text;
}

// The list form of a name mapping; the names of its reset entries go to `resets`.
std::vector<KeptValue> nameList(KeptValue& map, std::vector<std::string>* resets) {
    std::vector<KeptValue> items;
    items.reserve(map.entries().size());
    for (const KeptEntry& entry : map.entries()) {
        if (entry.mark == Mark::Reset) {
            if (resets != nullptr) resets->push_back(std::string(entry.key.view()));
            continue;
        }
        items.push_back(KeptValue::Text(keyValueEntry(entry)));
        // A `KEY=value` text made from a mapping's entry names that entry.
        items.back().SetOrigin(entry.value.origin());
    }
    return items;
}

std::string nameKey(const KeptValue& v) { return std::string(entryName(v.text())); }

// Existing wins adds names the target lacks; last wins replaces the target's
// entry of each incoming name, which moves to the end. Two mappings stay a
// mapping; otherwise both become `KEY=value` lists.
void mergeNameMappings(std::vector<KeptEntry>& entries, std::vector<KeptEntry>& incoming, Strategy strategy) {
    EntryIndex index(entries);
    for (KeptEntry& entry : incoming) {
        KeptEntry* found = index.find(entry.key.view());
        const bool present = found != nullptr && found->mark != Mark::Reset;
        if (entry.mark == Mark::Reset) {
            if (strategy == Strategy::LastWins && present) found->mark = Mark::Reset;
            continue;
        }
        if (strategy == Strategy::ExistingWins && present) continue;
        if (found != nullptr) found->mark = Mark::Reset;
        entry.mark = Mark::None;
        entries.push_back(std::move(entry));
    }
    std::erase_if(entries, [](const KeptEntry& e) { return e.mark == Mark::Reset; });
}

void mergeNames(KeptValue& target, KeptValue& incoming, Strategy strategy) {
    const NameForm targetForm = nameForm(target);
    const NameForm incomingForm = nameForm(incoming);
    if (targetForm == NameForm::Map && incomingForm == NameForm::Map) {
        return mergeNameMappings(target.entries(), incoming.entries(), strategy);
    }
    std::vector<std::string> resets;
    std::vector<KeptValue> targetItems =
        targetForm == NameForm::Map ? nameList(target, nullptr) : std::move(target.items());
    std::vector<KeptValue> incomingItems =
        incomingForm == NameForm::Map ? nameList(incoming, &resets) : std::move(incoming.items());
    if (strategy == Strategy::LastWins && !resets.empty()) {
        std::erase_if(targetItems, [&](const KeptValue& v) {
            return std::find(resets.begin(), resets.end(), nameKey(v)) != resets.end();
        });
    }
    if (strategy == Strategy::LastWins) {
        setByKey(targetItems, incomingItems, nameKey);
    } else {
        addByKey(targetItems, incomingItems, nameKey);
    }
    target = KeptValue::Sequence(std::move(targetItems));
}

// --- set-like and keyed lists --------------------------------------------------

// A single value counts as a one-entry list and stays single unless the
// entries change. `merge` gathers the entries (set-like: new ones appended).
void mergeSetLike(KeptValue& target, KeptValue& incoming, KeyOf keyOf, ListMerge merge) {
    if (incoming.IsNull()) return;
    if (target.IsNull()) {
        target = std::move(incoming);
        return;
    }
    std::vector<KeptValue> single;
    std::vector<KeptValue>& incomingItems = incoming.IsSequence() ? incoming.items() : single;
    if (!incoming.IsSequence()) single.push_back(std::move(incoming));
    if (target.IsSequence()) {
        merge(target.items(), incomingItems, keyOf);
        return;
    }
    std::vector<KeptValue> items;
    items.push_back(std::move(target));
    if (merge(items, incomingItems, keyOf)) {
        target = KeptValue::Sequence(std::move(items));
    } else {
        target = std::move(items.front());
    }
}

void mergeKeyed(KeptValue& target, KeptValue& incoming, KeyOf keyOf, Strategy strategy) {
    if (!target.IsSequence() || !incoming.IsSequence()) return mergeWhole(target, incoming, strategy);
    if (strategy == Strategy::LastWins) {
        setByKey(target.items(), incoming.items(), keyOf);
    } else {
        addByKey(target.items(), incoming.items(), keyOf);
    }
}

// --- the rules -----------------------------------------------------------------

namespace {
void mergeByRule(KeptValue& target, KeptValue& incoming, RuleFor rule, Strategy strategy);
}  // namespace

// --explain: a collection that a non-null incoming value was folded into
// names both files; one that the incoming value replaced keeps its own.
void mergeValue(KeptValue& target, KeptValue& incoming, RuleFor rule, Strategy strategy) {
    if (!ActiveOrigins()) [[likely]] return mergeByRule(target, incoming, rule, strategy);
    const OriginRef mine = target.origin();
    const OriginRef theirs = incoming.IsNull() ? OriginRef() : incoming.origin();
    mergeByRule(target, incoming, rule, strategy);
    if (target.IsScalar() || target.IsNull() || !theirs) return;
    const OriginRef now = target.origin();
    if (!now || now == mine) target.SetOrigin(Join(mine, theirs));
}

namespace {
void mergeByRule(KeptValue& target, KeptValue& incoming, RuleFor rule, Strategy strategy) {
    switch (rule.rule) {
        case Rule::Whole: return mergeWhole(target, incoming, strategy);
        case Rule::SetLike: return mergeSetLike(target, incoming, setLikeKey);
        case Rule::EnvFiles: return mergeSetLike(target, incoming, envFileKey, bySourceUnder(strategy));
        case Rule::Includes: return mergeSetLike(target, incoming, includeKey);
        case Rule::BySource:
            if (target.IsNull()) firstOfEachSource(incoming);
            return mergeSetLike(target, incoming, sourceKey, bySourceUnder(strategy));
        case Rule::Devices: return mergeKeyed(target, incoming, deviceKey, strategy);
        case Rule::NameKeyed:
            if (nameForm(target) != NameForm::None && nameForm(incoming) != NameForm::None) {
                return mergeNames(target, incoming, strategy);
            }
            break;
        case Rule::Logging:
            if (target.IsMapping() && incoming.IsMapping()) {
                const KeptValue* mine = scalarAt(target, "driver");
                const KeptValue* theirs = scalarAt(incoming, "driver");
                if (mine != nullptr && theirs != nullptr && mine->text() != theirs->text()) {
                    if (strategy == Strategy::LastWins) target = std::move(incoming);
                    return;
                }
            }
            break;
        case Rule::Build: {
            const auto asContext = [](KeptValue& v) {
                if (!v.IsScalar()) return;
                // The mapping made of a text, and its context, name that text.
                const OriginRef origin = v.origin();
                std::vector<KeptEntry> entries;
                entries.push_back(KeptEntry{CompactText("context"), std::move(v)});
                v = KeptValue::Mapping(std::move(entries));
                v.SetOrigin(origin);
            };
            if (target.IsMapping() || incoming.IsMapping()) {
                if (target.IsScalar() && incoming.IsMapping()) asContext(target);
                if (incoming.IsScalar() && target.IsMapping()) asContext(incoming);
            }
            break;
        }
        case Rule::Plain: break;
    }
    if (target.IsMapping() && incoming.IsMapping()) return mergeMappings(target, incoming, rule.child, strategy);
    mergeWhole(target, incoming, strategy);
}
}  // namespace

// --- records' kept keys ----------------------------------------------------------

void ApplyEntryMarks(std::vector<KeptEntry>& mine, std::vector<KeptEntry>& theirs, const MarkSets& marks) {
    const auto& [resets, overrides, entries] = marks;
    std::erase_if(mine, [&](const KeptEntry& e) { return resets.contains(e.key.str()) || overrides.contains(e.key.str()); });
    for (KeptEntry& entry : mine) {
        if (auto names = entries.find(entry.key.str()); names != entries.end()) {
            KeptValue& value = entry.value;
            if (value.IsMapping()) {
                std::erase_if(value.entries(), [&](const KeptEntry& e) { return names->second.contains(e.key.str()); });
            } else if (value.IsSequence()) {
                std::erase_if(value.items(),
                              [&](const KeptValue& v) { return v.IsScalar() && names->second.contains(std::string(v.text())); });
            }
        }
    }
    const auto taken = std::stable_partition(theirs.begin(), theirs.end(),
                                             [&](const KeptEntry& e) { return !overrides.contains(e.key.str()); });
    for (auto it = taken; it != theirs.end(); ++it) mine.push_back(std::move(*it));
    theirs.erase(taken, theirs.end());
}

void MergeOtherKeys(std::vector<KeptEntry>& mine, std::vector<KeptEntry>& theirs, Context context,
                    bool (*isField)(std::string_view), Strategy strategy) {
    EntryIndex index(mine);
    for (KeptEntry& entry : theirs) {
        if (isField(entry.key.view())) continue;
        if (KeptEntry* found = index.find(entry.key.view())) {
            mergeValue(found->value, entry.value, ruleOf(context, entry.key.view()), strategy);
        } else {
            if (ruleOf(context, entry.key.view()).rule == Rule::BySource) firstOfEachSource(entry.value);
            mine.push_back(KeptEntry{std::move(entry.key), std::move(entry.value)});
        }
    }
    theirs.clear();
}

}  // namespace stacksew::compose::kept
