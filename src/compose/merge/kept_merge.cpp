#include "compose/merge/kept_merge.hpp"
#include "compose/model/format.hpp"

#include <algorithm>
#include <deque>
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
#include "compose/model/port.hpp"
#include "compose/merge/first_value.hpp"
#include "compose/merge/service_entries.hpp"

namespace stacksew::compose {

namespace {

using Kind = KeptValue::Kind;

// --- the table -----------------------------------------------------------------

// How two values of one key merge.
enum class Rule : std::uint8_t {
    Plain,      // two mappings merge key by key; anything else by the whole-value rule
    Whole,      // one whole value, never merged key by key (extends)
    NameKeyed,  // entries by name, in either form: `KEY=value` list or mapping
    SetLike,    // entries gathered once, compared as text; a single value is a one-entry list
    EnvFiles,   // by path: set-like; under last wins a long entry replaces the one of its path
    Includes,   // set-like, an entry identified by its path (or paths)
    BySource,   // by source: set-like; under last wins a long entry replaces the one of its source
    Devices,    // keyed by container path
    Logging,    // kept whole when both name different drivers
    Build,      // a text counts as {context: text}
};

// Where a mapping's keys stand, for the rules of their values: the keys of
// a scope, or the names of a scope's definitions (the top-level configs).
struct Context {
    format::Scope scope = format::Scope::Plain;
    bool definitions = false;
};

struct RuleFor {
    Rule rule = Rule::Plain;
    Context child{};
};

// The kept merge rule of a key, from its row of the format table.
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

// The context of a record's own kept keys.
template <class R>
constexpr Context contextOf() {
    return {R::scope, false};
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

// Volumes by destination: the short form's second part, the long form's target.
std::string volumeKey(const KeptValue& v) {
    if (v.IsMapping()) return textOr(v, "target");
    if (v.IsScalar()) return std::string(splitStringInVolume(v.text()).destination);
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

// A port entry's key as one text, the two kinds apart.
std::string portKey(const KeptValue& v) {
    std::string spelled;
    const PortKeyView key = portKeyView(v, spelled);
    return (key.matched ? "m" : "u") + std::string(key.text);
}

// The name of a `KEY=value` entry.
std::string_view entryName(std::string_view entry) { return splitStringInKeyValue(entry, "=").key; }

// --- list merges over kept entries ---------------------------------------------

using KeyOf = std::string (*)(const KeptValue&);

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
using ListMerge = bool (*)(std::vector<KeptValue>&, std::vector<KeptValue>&, KeyOf);
ListMerge bySourceUnder(Strategy strategy) { return strategy == Strategy::LastWins ? setLongByKey : addByKey; }

// What a record without the key takes of an incoming list by source: the
// first entry of each source, as a list of short names is taken.
void firstOfEachSource(KeptValue& incoming) {
    if (!incoming.IsSequence()) return;
    std::vector<KeptValue> items;
    addByKey(items, incoming.items(), sourceKey);
    incoming.items() = std::move(items);
}

// Existing wins for ports, by the rule of the short entries. The keys point
// into the entries, which stay where they are until the appended ones move.
void addPorts(std::vector<KeptValue>& target, std::vector<KeptValue>& incoming) {
    std::deque<std::string> spelled;  // the texts of keys that their entries do not hold in one stretch
    const auto keyOf = [&](const KeptValue& entry) { return portKeyView(entry, spelled.emplace_back()); };
    PortCollisions collisions;
    for (const KeptValue& entry : target) collisions.record(keyOf(entry));
    std::vector<std::size_t> added;
    for (std::size_t j = 0; j < incoming.size(); ++j) {
        if (!blank(incoming[j]) && collisions.add(keyOf(incoming[j]))) added.push_back(j);
    }
    target.reserve(target.size() + added.size());
    for (std::size_t j : added) target.push_back(std::move(incoming[j]));
}

// --- whole values --------------------------------------------------------------

// Anything without a rule of its own: existing wins fills only an absent or
// null value (false and 0 are values); last wins replaces unless the incoming
// value is null.
void mergeWhole(KeptValue& target, KeptValue& incoming, Strategy strategy) {
    if (strategy == Strategy::LastWins ? !incoming.IsNull() : target.IsNull()) target = std::move(incoming);
}

// --- mappings ------------------------------------------------------------------

void mergeValue(KeptValue& target, KeptValue& incoming, RuleFor rule, Strategy strategy);

// Finds the entries that a list of entries held when the index was made, by
// key, a reset entry included (it stands for an absent key). Entries appended
// later are not found, and the list must not lose entries meanwhile. Large
// lists are hashed, so that merging two large mappings stays linear.
class EntryIndex {
public:
    explicit EntryIndex(std::vector<KeptEntry>& entries) : entries_(entries), count_(entries.size()) {
        if (count_ <= kLinear) return;
        positions_.reserve(count_);
        for (std::size_t i = 0; i < count_; ++i) positions_.emplace(std::string(entries[i].key.view()), i);
    }
    KeptEntry* find(std::string_view key) {
        if (count_ <= kLinear) {
            for (std::size_t i = 0; i < count_; ++i) {
                if (entries_[i].key == key) return &entries_[i];
            }
            return nullptr;
        }
        const auto it = positions_.find(std::string(key));
        return it == positions_.end() ? nullptr : &entries_[it->second];
    }

private:
    static constexpr std::size_t kLinear = 16;
    std::vector<KeptEntry>& entries_;
    std::size_t count_;
    std::unordered_map<std::string, std::size_t> positions_;
};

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

enum class NameForm { None, Map, List };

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
    }
    return items;
}

std::string nameKey(const KeptValue& v) { return std::string(entryName(v.text())); }

// Existing wins adds names the target lacks; last wins replaces the target's
// entry of each incoming name, which moves to the end. Two mappings stay a
// mapping; otherwise both become `KEY=value` lists.
void mergeNames(KeptValue& target, KeptValue& incoming, Strategy strategy) {
    const NameForm targetForm = nameForm(target);
    const NameForm incomingForm = nameForm(incoming);
    if (targetForm == NameForm::Map && incomingForm == NameForm::Map) {
        auto& entries = target.entries();
        EntryIndex index(entries);
        for (KeptEntry& entry : incoming.entries()) {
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
        return;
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
void mergeSetLike(KeptValue& target, KeptValue& incoming, KeyOf keyOf, ListMerge merge = addByKey) {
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

// Volumes of a list that holds long entries, by destination. The short
// entries take the form that the Set operations of the field give them
// ("logs:/log:" becomes "logs:/log"), at the same moments: under last wins
// when an incoming entry is set, under existing wins when one is added.
void mergeVolumes(KeptValue& target, KeptValue& incoming, Strategy strategy) {
    if (!target.IsSequence() || !incoming.IsSequence()) return mergeWhole(target, incoming, strategy);
    std::vector<KeptValue>& mine = target.items();
    std::vector<KeptValue>& theirs = incoming.items();
    bool stored;
    if (strategy == Strategy::LastWins) {
        stored = std::any_of(theirs.begin(), theirs.end(), [](const KeptValue& v) { return !blank(v); });
        setByKey(mine, theirs, volumeKey);
    } else {
        stored = addByKey(mine, theirs, volumeKey);
    }
    if (!stored) return;
    for (KeptValue& entry : mine) {
        if (!entry.IsScalar()) continue;
        const std::string_view rebuilt = RebuiltVolume(entry.text());
        if (rebuilt.size() != entry.text().size()) entry = KeptValue::Text(rebuilt);
    }
}

// --- the rules -----------------------------------------------------------------

void mergeValue(KeptValue& target, KeptValue& incoming, RuleFor rule, Strategy strategy) {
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
                std::vector<KeptEntry> entries;
                entries.push_back(KeptEntry{CompactText("context"), std::move(v)});
                v = KeptValue::Mapping(std::move(entries));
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

// --- fields: a key held kept on one side, in the field on the other -------------

template <class T>
void clearField(T& v) {
    v = T{};
}

// Leaves the incoming field such that the field merge keeps the target's
// value: scalars take the target's value (last wins assigns them), the
// others become absent.
template <class T>
void neutralize(T& incoming, const T& target) {
    if constexpr (std::is_same_v<T, CompactText> || std::is_same_v<T, bool> || std::is_same_v<T, std::uint32_t>) {
        incoming = target;
    } else {
        incoming = T{};
    }
}

// Removes the entry `name` from a map field.
template <class T>
void eraseName(T& field, std::string_view name) {
    if constexpr (std::is_same_v<T, Ref<DependsOnContainer>>) {
        if (field && field->DependsOn) field->DependsOn->erase(std::string(name));
    } else if constexpr (requires { field->erase(std::string(name)); }) {
        if (field) field->erase(std::string(name));
    }
}

// The whole-value rule of a field's key: existing wins keeps the target's
// value unless it is absent, null, empty, false or 0; last wins takes the
// incoming one unless it is absent, null or empty.
template <class R, class F>
void mergeFieldWhole(R& target, R& incoming, const F& field, Strategy strategy) {
    const std::string_view key = field.key;
    auto& mine = target.*(field.member);
    auto& theirs = incoming.*(field.member);
    const KeptValue* keptMine = target.Kept.Find(key);
    const KeptValue* keptTheirs = incoming.Kept.Find(key);
    bool incomingWins;
    if (strategy == Strategy::ExistingWins) {
        incomingWins = keptMine ? keptMine->Empty() || keptMine->FalseOrZero() : FieldEmpty(mine);
    } else {
        incomingWins = keptTheirs ? !keptTheirs->Empty() : !FieldEmpty(theirs);
    }
    if (!incomingWins) {
        incoming.Kept.Erase(key);
        neutralize(theirs, mine);
        return;
    }
    target.Kept.Erase(key);
    clearField(mine);
    // A value in the incoming field is left to the field merge, which takes it
    // into the cleared field.
    if (keptTheirs) target.Kept.Set(key, incoming.Kept.Take(key));
}

// What the merges of a field that may be kept in another form share. A side
// whose kept value is in a form that `fits` refuses merges as one whole value;
// nothing incoming leaves the target as it is; a target without the key takes
// the incoming kept value. Otherwise the two kept values (either may be null)
// are left to the caller.
bool inMapForm(const KeptValue& v) { return nameForm(v) == NameForm::Map; }
bool inListForm(const KeptValue& v) { return nameForm(v) == NameForm::List; }
bool isSequence(const KeptValue& v) { return v.IsSequence(); }

struct KeptSides {
    KeptValue* mine;
    KeptValue* theirs;
};
template <class F, class Fits>
std::optional<KeptSides> keptSides(Service& target, Service& incoming, const F& field, Strategy strategy, Fits fits) {
    const std::string_view key = field.key;
    KeptValue* keptMine = target.Kept.Find(key);
    KeptValue* keptTheirs = incoming.Kept.Find(key);
    if ((keptMine && !fits(*keptMine)) || (keptTheirs && !fits(*keptTheirs))) {
        mergeFieldWhole(target, incoming, field, strategy);
        return std::nullopt;
    }
    if (!keptTheirs && !(incoming.*(field.member))) return std::nullopt;
    if (!keptMine && !(target.*(field.member))) {
        if (keptTheirs) target.Kept.Set(key, incoming.Kept.Take(key));
        return std::nullopt;
    }
    return KeptSides{keptMine, keptTheirs};
}

// environment and labels: two mappings merge as mappings; a mapping that
// meets the list form becomes `KEY=value` entries of the field.
template <class F>
void mergeFieldNames(Service& target, Service& incoming, const F& field, Strategy strategy) {
    const std::string_view key = field.key;
    TextList& mine = target.*(field.member);
    TextList& theirs = incoming.*(field.member);
    const auto sides = keptSides(target, incoming, field, strategy, inMapForm);
    if (!sides) return;
    auto [keptMine, keptTheirs] = *sides;
    if (keptMine && keptTheirs) {
        mergeNames(*keptMine, *keptTheirs, strategy);
        incoming.Kept.Erase(key);
        return;
    }
    const auto toField = [](KeptValue& map, std::vector<std::string>* resets) {
        std::vector<std::string> texts;
        for (KeptValue& item : nameList(map, resets)) texts.emplace_back(item.text());
        return PackedTexts(texts);
    };
    if (keptMine) {
        mine = toField(*keptMine, nullptr);
        target.Kept.Erase(key);
    } else {
        std::vector<std::string> resets;
        theirs = toField(*keptTheirs, &resets);
        incoming.Kept.Erase(key);
        if (strategy == Strategy::LastWins && mine) {
            erase_if(*mine, [&](std::string_view e) {
                return std::find(resets.begin(), resets.end(), entryName(e)) != resets.end();
            });
        }
    }
}

// The host of a `host:address` or `host=address` entry of extra_hosts.
std::string_view hostOf(std::string_view entry) { return entry.substr(0, entry.find_first_of(":=")); }

// Last wins, for an incoming extra_hosts mapping: a host that it resets or
// overrides loses the target's entries first, in the target's mapping or in
// its list, so that a reset host is gone and an override replaces it.
void dropMarkedHosts(KeptValue* keptMine, TextList& mine, const KeptValue& theirs) {
    std::unordered_set<std::string_view> marked;
    for (const KeptEntry& e : theirs.entries()) {
        if (e.mark != Mark::None) marked.insert(e.key.view());
    }
    if (marked.empty()) return;
    if (keptMine != nullptr) {
        std::erase_if(keptMine->entries(), [&](const KeptEntry& e) { return marked.contains(e.key.view()); });
    } else if (mine) {
        erase_if(*mine, [&](std::string_view e) { return marked.contains(hostOf(e)); });
    }
}

// extra_hosts: two mappings gather their host:address entries as a set and
// stay a mapping unless a host repeats; a mapping that meets the list form
// becomes host:address entries of the field.
template <class F>
void mergeFieldHosts(Service& target, Service& incoming, const F& field, Strategy strategy) {
    const std::string_view key = field.key;
    TextList& mine = target.*(field.member);
    TextList& theirs = incoming.*(field.member);
    const auto sides = keptSides(target, incoming, field, strategy, inMapForm);
    if (!sides) return;
    auto [keptMine, keptTheirs] = *sides;
    if (strategy == Strategy::LastWins && keptTheirs) dropMarkedHosts(keptMine, mine, *keptTheirs);
    const auto hostEntry = [](const KeptEntry& e) { return std::string(e.key.view()) + ":" + std::string(e.value.text()); };
    const auto toTexts = [&](const KeptValue& map) {
        std::vector<std::string> texts;
        for (const KeptEntry& e : map.entries()) {
            if (e.mark != Mark::Reset) texts.push_back(hostEntry(e));
        }
        return texts;
    };
    if (keptMine && keptTheirs) {
        std::unordered_set<std::string> entries;
        std::unordered_set<std::string> hosts;
        for (const KeptEntry& e : keptMine->entries()) {
            if (e.mark == Mark::Reset) continue;
            entries.insert(hostEntry(e));
            hosts.insert(std::string(e.key.view()));
        }
        bool repeated = false;
        std::vector<KeptEntry> added;
        for (KeptEntry& e : keptTheirs->entries()) {
            if (e.mark == Mark::Reset || blank(e.value) || !entries.insert(hostEntry(e)).second) continue;
            repeated = repeated || !hosts.insert(std::string(e.key.view())).second;
            e.mark = Mark::None;
            added.push_back(std::move(e));
        }
        incoming.Kept.Erase(key);
        if (!repeated) {
            for (KeptEntry& e : added) keptMine->entries().push_back(std::move(e));
            return;
        }
        std::vector<std::string> texts = toTexts(*keptMine);
        for (const KeptEntry& e : added) texts.push_back(hostEntry(e));
        mine = PackedTexts(texts);
        target.Kept.Erase(key);
        return;
    }
    if (keptMine) {
        mine = PackedTexts(toTexts(*keptMine));
        target.Kept.Erase(key);
    } else {
        theirs = PackedTexts(toTexts(*keptTheirs));
        incoming.Kept.Erase(key);
    }
}

// A service's networks: two lists of names gather as a set; a list that
// meets the mapping form becomes attachments without settings.
template <class F>
void mergeFieldNetworks(Service& target, Service& incoming, const F& field, Strategy strategy) {
    const std::string_view key = field.key;
    RefMap<ServiceNetwork>& mine = target.*(field.member);
    RefMap<ServiceNetwork>& theirs = incoming.*(field.member);
    const auto sides = keptSides(target, incoming, field, strategy, inListForm);
    if (!sides) return;
    auto [keptMine, keptTheirs] = *sides;
    if (keptMine && keptTheirs) {
        addByKey(keptMine->items(), keptTheirs->items(), setLikeKey);
        incoming.Kept.Erase(key);
        return;
    }
    const auto toMap = [](const KeptValue& names) {
        std::map<std::string, Ref<ServiceNetwork>> map;
        for (const KeptValue& name : names.items()) {
            if (!blank(name)) map.try_emplace(std::string(name.text()));
        }
        return map;
    };
    if (keptMine) {
        mine = toMap(*keptMine);
        target.Kept.Erase(key);
    } else {
        theirs = toMap(*keptTheirs);
        incoming.Kept.Erase(key);
    }
}

// ports, volumes and secrets holding long-syntax entries: the short entries
// of the other side join the kept list, which merges by the field's keys.
template <class F>
void mergeFieldLongList(Service& target, Service& incoming, const F& field, Strategy strategy) {
    const std::string_view key = field.key;
    auto& mine = target.*(field.member);
    auto& theirs = incoming.*(field.member);
    if (key == "secrets" && !mine && !target.Kept.Find(key)) {
        if (KeptValue* taken = incoming.Kept.Find(key)) firstOfEachSource(*taken);
    }
    const auto sides = keptSides(target, incoming, field, strategy, isSequence);
    if (!sides) return;
    auto [keptMine, keptTheirs] = *sides;
    const auto asKept = [](const auto& list) {
        std::vector<KeptValue> items;
        for (std::string_view entry : *list) items.push_back(KeptValue::Text(entry));
        return KeptValue::Sequence(std::move(items));
    };
    KeptValue left = keptMine ? target.Kept.Take(key) : asKept(mine);
    KeptValue right = keptTheirs ? incoming.Kept.Take(key) : asKept(theirs);
    clearField(mine);
    clearField(theirs);
    if (key == "ports") {
        if (strategy == Strategy::LastWins) {
            setByKey(left.items(), right.items(), portKey);
        } else {
            addPorts(left.items(), right.items());
        }
    } else if (key == "volumes") {
        mergeVolumes(left, right, strategy);
    } else {
        bySourceUnder(strategy)(left.items(), right.items(), sourceKey);
    }
    target.Kept.Set(key, std::move(left));
}

template <class R, class F>
void mergeField(R& target, R& incoming, const F& field, Strategy strategy) {
    using Member = std::remove_cvref_t<decltype(target.*(field.member))>;
    const std::string_view key = field.key;
    if constexpr (std::is_same_v<R, Service> && std::is_same_v<Member, TextList>) {
        if (key == "environment" || key == "labels") return mergeFieldNames(target, incoming, field, strategy);
        if (key == "extra_hosts") return mergeFieldHosts(target, incoming, field, strategy);
    }
    if constexpr (std::is_same_v<R, Service> && std::is_same_v<Member, RefMap<ServiceNetwork>>) {
        if (key == "networks") return mergeFieldNetworks(target, incoming, field, strategy);
    }
    if constexpr (std::is_same_v<R, Service> && (std::is_same_v<Member, TextList> || std::is_same_v<Member, PortList>)) {
        if (key == "ports" || key == "volumes" || key == "secrets") {
            return mergeFieldLongList(target, incoming, field, strategy);
        }
    }
    mergeFieldWhole(target, incoming, field, strategy);
}

// --- marks -----------------------------------------------------------------------

// A field that keeps its first value is open while a reset under last wins
// has removed it: the next file that gives it defines it, and it keeps that
// value again. The record holds the reset's mark while the field is open
// (marks are never written); a record that came with its field reset is open
// from the start.
template <class R>
bool isOpen(const R& record, std::string_view key) {
    const auto& marks = record.Kept.marks();
    return std::any_of(marks.begin(), marks.end(),
                       [&](const KeptMark& m) { return !m.atEntry && m.mark == Mark::Reset && m.key == key; });
}

template <class R>
void setOpen(R& record, std::string_view key, bool open) {
    if (open) {
        if (!isOpen(record, key)) record.Kept.AddMark(Mark::Reset, key);
    } else if (record.Kept) {
        std::erase_if(record.Kept.marks(),
                      [&](const KeptMark& m) { return !m.atEntry && m.mark == Mark::Reset && m.key == key; });
    }
}

// Last wins acts on the incoming record's marks before anything merges: a
// reset key is removed from the target, an override value replaces the
// target's whole, a reset or override entry of a map leaves the target's map
// without that entry (an override entry then comes in whole). Entry marks
// inside an overridden map have nothing left to act on: the incoming map
// replaced the target's with those entries. The marks are gathered first, so
// that many of them cost one pass over the kept keys. A field that keeps its
// first value is no exception; a reset leaves it open.
template <class R>
void applyMarks(R& target, R& incoming) {
    std::unordered_set<std::string> resets, overrides;
    std::unordered_map<std::string, std::unordered_set<std::string>> entries;
    for (const KeptMark& mark : incoming.Kept.marks()) {
        if (!mark.atEntry && KeepsFirstValue<R>(mark.key.view())) {
            setOpen(target, mark.key.view(), mark.mark == Mark::Reset);
        }
        if (mark.atEntry) {
            entries[mark.key.str()].insert(mark.name.str());
        } else {
            (mark.mark == Mark::Reset ? resets : overrides).insert(mark.key.str());
        }
    }
    std::apply(
        [&](const auto&... f) {
            const auto apply = [&](const auto& field) {
                const std::string key(field.key);
                auto& mine = target.*(field.member);
                auto& theirs = incoming.*(field.member);
                if (resets.contains(key) || overrides.contains(key)) clearField(mine);
                if (overrides.contains(key)) {
                    mine = std::move(theirs);
                    neutralize(theirs, mine);
                    return;
                }
                if (auto names = entries.find(key); names != entries.end()) {
                    for (const std::string& name : names->second) eraseName(mine, name);
                }
            };
            (apply(f), ...);
        },
        R::fields());
    if (!target.Kept.HasEntries() && !incoming.Kept.HasEntries()) return;
    auto& mine = target.Kept.entries();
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
    auto& theirs = incoming.Kept.entries();
    const auto taken = std::stable_partition(theirs.begin(), theirs.end(),
                                             [&](const KeptEntry& e) { return !overrides.contains(e.key.str()); });
    for (auto it = taken; it != theirs.end(); ++it) mine.push_back(std::move(*it));
    theirs.erase(taken, theirs.end());
}

// A field that keeps its first value takes the incoming one (field or kept)
// while it is open under last wins; otherwise the incoming kept value is
// dropped, and the field merge leaves the field as it is.
template <class R, class F>
void settleFirstValue(R& target, R& incoming, const F& field, Strategy strategy) {
    const std::string_view key = field.key;
    auto& theirs = incoming.*(field.member);
    const KeptValue* keptTheirs = incoming.Kept.Find(key);
    const bool given = keptTheirs ? !keptTheirs->Empty() : !FieldEmpty(theirs);
    if (strategy == Strategy::LastWins && given && isOpen(target, key)) {
        target.*(field.member) = std::move(theirs);
        target.Kept.Erase(key);
        if (keptTheirs) target.Kept.Set(key, incoming.Kept.Take(key));
        setOpen(target, key, false);
    }
    incoming.Kept.Erase(key);
}

template <class R>
void mergeKept(R& target, R& incoming, Strategy strategy) {
    if (strategy == Strategy::LastWins && incoming.Kept.HasMarks()) applyMarks(target, incoming);
    // Keys kept under a field's name, on either side.
    std::apply(
        [&](const auto&... f) {
            const auto settle = [&](const auto& field) {
                if (KeepsFirstValue(field)) return settleFirstValue(target, incoming, field, strategy);
                if (!target.Kept.Find(field.key) && !incoming.Kept.Find(field.key)) return;
                mergeField(target, incoming, field, strategy);
            };
            (settle(f), ...);
        },
        R::fields());
    // The other kept keys.
    if (incoming.Kept.HasEntries()) {
        constexpr Context context = contextOf<R>();
        EntryIndex index(target.Kept.entries());
        for (KeptEntry& entry : incoming.Kept.entries()) {
            if (IsFieldKey<R>(entry.key.view())) continue;
            if (KeptEntry* mine = index.find(entry.key.view())) {
                mergeValue(mine->value, entry.value, ruleOf(context, entry.key.view()), strategy);
            } else {
                if (ruleOf(context, entry.key.view()).rule == Rule::BySource) firstOfEachSource(entry.value);
                target.Kept.entries().push_back(KeptEntry{std::move(entry.key), std::move(entry.value)});
            }
        }
        incoming.Kept.entries().clear();
    }
    target.Kept.Shrink();
}

}  // namespace

#define STACKSEW_KEPT_MERGE(Record)                                                                      \
    void MergeKeptKeys(Record& target, Record& incoming, Strategy strategy) {                      \
        if (strategy != Strategy::FirstWins) mergeKept(target, incoming, strategy);                \
    }

STACKSEW_KEPT_MERGE(Config)
STACKSEW_KEPT_MERGE(Service)
STACKSEW_KEPT_MERGE(Network)
STACKSEW_KEPT_MERGE(NetworkIPAM)
STACKSEW_KEPT_MERGE(NetworkIPAMConfig)
STACKSEW_KEPT_MERGE(Secret)
STACKSEW_KEPT_MERGE(Volume)
STACKSEW_KEPT_MERGE(ServiceDeploy)
STACKSEW_KEPT_MERGE(ServiceDeployResources)
STACKSEW_KEPT_MERGE(ServiceDeployResourcesLimits)
STACKSEW_KEPT_MERGE(ServiceULimits)
STACKSEW_KEPT_MERGE(ServiceULimitsNoFile)
STACKSEW_KEPT_MERGE(ServiceNetwork)

#undef STACKSEW_KEPT_MERGE

void MergeKeptFirstWins(Config& target, Config& incoming) {
    if (!incoming.Kept.HasEntries()) return;
    EntryIndex index(target.Kept.entries());
    for (KeptEntry& entry : incoming.Kept.entries()) {
        const std::string_view key = entry.key.view();
        if (IsFieldKey<Config>(key)) continue;
        KeptEntry* found = index.find(key);
        KeptValue* mine = found != nullptr ? &found->value : nullptr;
        if (mine == nullptr) {
            target.Kept.entries().push_back(KeptEntry{std::move(entry.key), std::move(entry.value)});
        } else if (mine->IsNull()) {
            // A null counts as absent: the first value given decides how the key gathers.
            *mine = std::move(entry.value);
        } else if (key == "include") {
            mergeSetLike(*mine, entry.value, includeKey);
        } else if (mine->IsMapping() && entry.value.IsMapping()) {
            // Entries gathered by name; the first definition of each wins whole.
            EntryIndex names(mine->entries());
            for (KeptEntry& named : entry.value.entries()) {
                if (named.mark == Mark::Reset) continue;
                KeptEntry* same = names.find(named.key.view());
                if (same != nullptr && same->mark != Mark::Reset) continue;
                named.mark = Mark::None;
                if (same != nullptr) {
                    *same = std::move(named);
                } else {
                    mine->entries().push_back(std::move(named));
                }
            }
        }
    }
    incoming.Kept.entries().clear();
}

}  // namespace stacksew::compose
