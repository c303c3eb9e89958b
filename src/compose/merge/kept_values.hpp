#pragma once
// The merge rules of kept values, one per family of the format table: whole
// values, mappings key by key, name-keyed entries in either form, set-like
// and keyed lists. The record merges of kept keys (kept_merge.cpp) call them;
// nothing here knows the records.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "compose/merge/merge.hpp"
#include "compose/model/format.hpp"
#include "compose/model/kept.hpp"

namespace stacksew::compose::kept {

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
RuleFor ruleOf(Context context, std::string_view key);

// The context of a record's own kept keys.
template <class R>
constexpr Context contextOf() {
    return {R::scope, false};
}

// A null or empty-text entry of a list, which the merges skip as the modelled ones do.
bool blank(const KeptValue& v);

// What identifies an entry: as text, by source, by path (or paths).
std::string setLikeKey(const KeptValue& v);
std::string sourceKey(const KeptValue& v);
std::string includeKey(const KeptValue& v);
// The name of a `KEY=value` entry.
std::string_view entryName(std::string_view entry);

using KeyOf = std::string (*)(const KeptValue&);

// Last wins: target entries whose key no incoming entry has, then each
// incoming key once, at its last occurrence.
void setByKey(std::vector<KeptValue>& target, std::vector<KeptValue>& incoming, KeyOf keyOf);
// Existing wins: an incoming entry is appended when neither the target nor an
// earlier incoming entry has its key; true when one was.
bool addByKey(std::vector<KeptValue>& target, std::vector<KeptValue>& incoming, KeyOf keyOf);
using ListMerge = bool (*)(std::vector<KeptValue>&, std::vector<KeptValue>&, KeyOf);

// How the entries of two lists by source or path meet under `strategy`.
ListMerge bySourceUnder(Strategy strategy);
// What a record without the key takes of an incoming list by source: the
// first entry of each source, as a list of short names is taken.
void firstOfEachSource(KeptValue& incoming);

// Merges two values of one key by `rule`.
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

enum class NameForm { None, Map, List };

// A mapping of scalar (or null) values, or a list of scalars.
NameForm nameForm(const KeptValue& v);
// The list form of a name mapping; the names of its reset entries go to `resets`.
std::vector<KeptValue> nameList(KeptValue& map, std::vector<std::string>* resets);
// Two name mappings: existing wins adds the names the target lacks; last
// wins replaces the target's entry of each incoming name, which moves to the
// end, and a reset incoming name removes the target's entry. Reset entries
// of either side are gone afterwards, and the incoming marks are cleared.
void mergeNameMappings(std::vector<KeptEntry>& target, std::vector<KeptEntry>& incoming, Strategy strategy);
// Existing wins adds names the target lacks; last wins replaces the target's
// entry of each incoming name, which moves to the end. Two mappings stay a
// mapping; otherwise both become `KEY=value` lists.
void mergeNames(KeptValue& target, KeptValue& incoming, Strategy strategy);
// A single value counts as a one-entry list and stays single unless entries are added.
void mergeSetLike(KeptValue& target, KeptValue& incoming, KeyOf keyOf, ListMerge merge = addByKey);

// The marks of an incoming record, gathered: its reset keys, its override
// keys, and per key the names of its marked map entries.
struct MarkSets {
    std::unordered_set<std::string> resets;
    std::unordered_set<std::string> overrides;
    std::unordered_map<std::string, std::unordered_set<std::string>> entries;
};

// Last wins on a record's kept keys: reset and override keys leave the
// target, marked names leave the target's maps and lists, and the incoming
// override values come in whole.
void ApplyEntryMarks(std::vector<KeptEntry>& mine, std::vector<KeptEntry>& theirs, const MarkSets& marks);

// Merges the incoming kept keys that are no field of the record (`isField`)
// into the target's by their rules under `context`; a key the target lacks
// comes in whole. Leaves `theirs` empty.
void MergeOtherKeys(std::vector<KeptEntry>& mine, std::vector<KeptEntry>& theirs, Context context,
                    bool (*isField)(std::string_view), Strategy strategy);

// The whole-value rule of a field's key, whatever holds each side (a kept
// value, or the field itself, when `kept` is null): existing wins keeps the
// target's value unless it is absent, null, empty, false or 0; last wins
// takes the incoming one unless it is absent, null or empty.
inline bool IncomingWinsWhole(const KeptValue* keptMine, bool mineEmpty, const KeptValue* keptTheirs, bool theirsEmpty,
                              Strategy strategy) {
    if (strategy == Strategy::ExistingWins) return keptMine ? keptMine->Empty() || keptMine->FalseOrZero() : mineEmpty;
    return keptTheirs ? !keptTheirs->Empty() : !theirsEmpty;
}

}  // namespace stacksew::compose::kept
