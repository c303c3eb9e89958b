/*
 * Holds the steps of the kept-key record merges that need no record type, defines MergeKeptKeys
 * for every record except a service and its parts, and implements the first-wins top-level merge.
 * The kept_records templates call these steps in order: under last wins, marks are gathered and
 * applied first, then each field's kept key is settled, then the remaining kept keys merge. An
 * open field is recorded as a key-level Reset mark in the target's own kept keys.
 * MergeKeptFirstWins walks the incoming top-level entries once and then empties them; when both
 * sides hold a key and neither rule applies, the target's value stays.
 */
#include "compose/merge/kept_merge.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "compose/merge/kept_records.hpp"
#include "compose/merge/kept_values.hpp"

namespace stacksew::compose {

// The steps of the record merges that need no record's type
// (kept_records.hpp), compiled once for every record.
namespace kept_records {

bool targetWinsWhole(KeptKeys& target, KeptKeys& incoming, std::string_view key, bool mineEmpty, bool theirsEmpty,
                     Strategy strategy) {
    const KeptValue* keptMine = target.Find(key);
    const KeptValue* keptTheirs = incoming.Find(key);
    if (!IncomingWinsWhole(keptMine, mineEmpty, keptTheirs, theirsEmpty, strategy)) {
        incoming.Erase(key);
        return true;
    }
    target.Erase(key);
    // Only a kept incoming value moves here; a value in the incoming field is left for the field
    // merge.
    if (keptTheirs) target.Set(key, incoming.Take(key));
    return false;
}

namespace {
// Only a key-level reset counts, so an entry reset (atEntry) neither opens nor closes a field.
bool isReset(const KeptMark& m, std::string_view key) {
    return !m.atEntry && m.mark == Mark::Reset && m.key == key;
}
}  // namespace

bool isOpen(const KeptKeys& kept, std::string_view key) {
    const auto& marks = kept.marks();
    return std::any_of(marks.begin(), marks.end(), [&](const KeptMark& m) { return isReset(m, key); });
}

// Opening adds no second mark if one is already there, and closing removes every matching mark;
// the erase is skipped when `kept` tests false.
void setOpen(KeptKeys& kept, std::string_view key, bool open) {
    if (open) {
        if (!isOpen(kept, key)) kept.AddMark(Mark::Reset, key);
    } else if (kept) {
        std::erase_if(kept.MutableMarks(), [&](const KeptMark& m) { return isReset(m, key); });
    }
}

// One pass sorts the incoming marks into key resets, key overrides and entry names per map key.
// For a field that keeps its first value, a reset opens the target's field and any other key mark
// closes it.
MarkSets gatherMarks(KeptKeys& target, const KeptKeys& incoming, format::Scope scope) {
    MarkSets marks;
    auto& [resets, overrides, entries] = marks;
    for (const KeptMark& mark : incoming.marks()) {
        if (!mark.atEntry && format::KeepsFirstValue(scope, mark.key.view())) {
            setOpen(target, mark.key.view(), mark.mark == Mark::Reset);
        }
        if (mark.atEntry) {
            entries[mark.key.str()].insert(mark.name.str());
        } else {
            (mark.mark == Mark::Reset ? resets : overrides).insert(mark.key.str());
        }
    }
    return marks;
}

// An override also clears, so resets {"x"} and overrides {"y"} give x {true, false} and y {true,
// true}; `names` points into `marks` and is valid only while it lives.
FieldMarks fieldMarks(const MarkSets& marks, std::string_view field) {
    const std::string key(field);
    const bool override = marks.overrides.contains(key);
    const auto names = marks.entries.find(key);
    return {override || marks.resets.contains(key), override, names != marks.entries.end() ? &names->second : nullptr};
}

void applyKeptMarks(KeptKeys& target, KeptKeys& incoming, const MarkSets& marks) {
    // With no kept entries on either side, there is nothing for entry marks to act on.
    if (!target.HasEntries() && !incoming.HasEntries()) return;
    ApplyEntryMarks(target.MutableEntries(), incoming.MutableEntries(), marks);
}

// The first value is replaced only under last wins, when the incoming side gives something
// non-empty (its kept value, else its field) and a reset has opened the target's field; the
// replacement closes the field again.
bool takesFirstValue(KeptKeys& target, KeptKeys& incoming, std::string_view key, bool theirsEmpty, Strategy strategy) {
    const KeptValue* keptTheirs = incoming.Find(key);
    const bool given = keptTheirs ? !keptTheirs->Empty() : !theirsEmpty;
    const bool takes = strategy == Strategy::LastWins && given && isOpen(target, key);
    if (takes) {
        target.Erase(key);
        if (keptTheirs) target.Set(key, incoming.Take(key));
        setOpen(target, key, false);
    }
    // The incoming kept value is dropped in every case, so it never reaches the other-keys merge.
    incoming.Erase(key);
    return takes;
}

void mergeOtherKeys(KeptKeys& target, KeptKeys& incoming, Context context, bool (*isField)(std::string_view),
                    Strategy strategy) {
    if (incoming.HasEntries()) {
        MergeOtherKeys(target.MutableEntries(), incoming.MutableEntries(), context, isField, strategy);
    }
    // The target is shrunk even when nothing was merged.
    target.Shrink();
}

}  // namespace kept_records

using namespace kept;  // the value rules of the top level's other keys

// Each expansion returns no settled fields under first wins, and otherwise runs
// kept_records::mergeKept for that record.
STACKSEW_KEPT_MERGE(Config)
STACKSEW_KEPT_MERGE(Network)
STACKSEW_KEPT_MERGE(NetworkIPAM)
STACKSEW_KEPT_MERGE(NetworkIPAMConfig)
STACKSEW_KEPT_MERGE(Secret)
STACKSEW_KEPT_MERGE(Volume)
STACKSEW_KEPT_MERGE(ServiceDeploy)
STACKSEW_KEPT_MERGE(ServiceDeployResources)
STACKSEW_KEPT_MERGE(ServiceDeployResourcesLimits)

#undef STACKSEW_KEPT_MERGE

void MergeKeptFirstWins(Config& target, Config& incoming) {
    if (!incoming.Kept.HasEntries()) return;
    EntryIndex index(target.Kept.MutableEntries());
    for (KeptEntry& entry : incoming.Kept.MutableEntries()) {
        const std::string_view key = entry.key.view();
        // Keys that name a Config field are skipped here and are dropped with the rest at the end.
        if (IsFieldKey<Config>(key)) continue;
        KeptEntry* found = index.find(key);
        KeptValue* mine = found != nullptr ? &found->value : nullptr;
        if (mine == nullptr) {
            target.Kept.MutableEntries().push_back(KeptEntry{std::move(entry.key), std::move(entry.value)});
        } else if (mine->IsNull()) {
            // A null counts as absent: the first value given decides how the key gathers.
            *mine = std::move(entry.value);
        } else if (ruleOf({format::Scope::Top, false}, key).rule == Rule::Includes) {
            // The two `include` lists gather as a set keyed by includeKey, so an entry the target
            // already holds is not added again.
            mergeSetLike(*mine, entry.value, includeKey);
        } else if (mine->IsMapping() && entry.value.IsMapping()) {
            // Entries gathered by name; the first definition of each wins whole.
            EntryIndex names(mine->entries());
            for (KeptEntry& named : entry.value.entries()) {
                // An incoming entry marked reset is skipped, and a target entry is replaced only
                // if it carries a reset; for example, target {a, b reset} and incoming {b, c} give
                // a, the incoming b, and c.
                if (named.mark == Mark::Reset) continue;
                KeptEntry* same = names.find(named.key.view());
                if (same != nullptr && same->mark != Mark::Reset) continue;
                // Clearing the mark lets a later file's merge treat the moved entry as a settled
                // first definition.
                named.mark = Mark::None;
                if (same != nullptr) {
                    *same = std::move(named);
                } else {
                    mine->entries().push_back(std::move(named));
                }
            }
        }
    }
    // Every incoming entry, whether it was taken or not, is dropped here.
    incoming.Kept.MutableEntries().clear();
}

}  // namespace stacksew::compose
