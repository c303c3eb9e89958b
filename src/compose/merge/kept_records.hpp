#pragma once
// The record merges of kept keys, as templates over the records: the steps
// that settle a key held kept under a field's name, the marks, and the walk
// over a record's table (mergeKept). Internal to merge/: the record merges
// are compiled in two units of about the same cost, kept_merge_service.cpp
// (a service, its ulimits and attachments) and kept_merge.cpp (the others).
#include "compose/merge/kept_merge.hpp"
#include "compose/model/format.hpp"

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
#include "compose/merge/kept_values.hpp"
#include "compose/merge/service_entries.hpp"

namespace stacksew::compose::kept_records {

using namespace kept;  // the value rules this file applies to records

// --- fields: a key held kept on one side, in the field on the other -------------

template <class T>
void clearField(T& v) {
    v = T{};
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

// The steps below settle a field that one side holds kept. Each returns
// whether it settled the field, so that the field merge leaves it as it is;
// otherwise the field merge takes what the incoming field holds.

// The whole-value rule of a field's key (kept::IncomingWinsWhole), over the
// field and its kept value.
template <class R, class F>
bool mergeFieldWhole(R& target, R& incoming, const F& field, Strategy strategy) {
    const std::string_view key = field.key;
    auto& mine = target.*(field.member);
    auto& theirs = incoming.*(field.member);
    const KeptValue* keptMine = target.Kept.Find(key);
    const KeptValue* keptTheirs = incoming.Kept.Find(key);
    if (!kept::IncomingWinsWhole(keptMine, FieldEmpty(mine), keptTheirs, FieldEmpty(theirs), strategy)) {
        incoming.Kept.Erase(key);
        return true;
    }
    target.Kept.Erase(key);
    clearField(mine);
    // A value in the incoming field is left to the field merge, which takes it
    // into the cleared field.
    if (keptTheirs) target.Kept.Set(key, incoming.Kept.Take(key));
    return false;
}

// What the merges of a field that may be kept in another form share. A side
// whose kept value is in a form that `fits` refuses merges as one whole value;
// nothing incoming leaves the target as it is; a target without the key takes
// the incoming kept value. Those end the field's step, and `settled` tells
// whether they settled it. Otherwise the two kept values (either may be null)
// are left to the caller.
inline bool inListForm(const KeptValue& v) { return nameForm(v) == NameForm::List; }

struct KeptSides {
    KeptValue* mine;
    KeptValue* theirs;
};
template <class F, class Fits>
std::optional<KeptSides> keptSides(Service& target, Service& incoming, const F& field, Strategy strategy, Fits fits,
                                   bool& settled) {
    const std::string_view key = field.key;
    KeptValue* keptMine = target.Kept.Find(key);
    KeptValue* keptTheirs = incoming.Kept.Find(key);
    settled = false;
    if ((keptMine && !fits(*keptMine)) || (keptTheirs && !fits(*keptTheirs))) {
        settled = mergeFieldWhole(target, incoming, field, strategy);
        return std::nullopt;
    }
    if (!keptTheirs && !(incoming.*(field.member))) return std::nullopt;
    if (!keptMine && !(target.*(field.member))) {
        // The target takes the incoming kept value; a value in the incoming
        // field is left to the field merge.
        if (keptTheirs) {
            target.Kept.Set(key, incoming.Kept.Take(key));
            settled = true;
        }
        return std::nullopt;
    }
    return KeptSides{keptMine, keptTheirs};
}

// A service's networks: two lists of names gather as a set; a list that
// meets the mapping form becomes attachments without settings.
template <class F>
bool mergeFieldNetworks(Service& target, Service& incoming, const F& field, Strategy strategy) {
    const std::string_view key = field.key;
    RefMap<ServiceNetwork>& mine = target.*(field.member);
    RefMap<ServiceNetwork>& theirs = incoming.*(field.member);
    bool settled = false;
    const auto sides = keptSides(target, incoming, field, strategy, inListForm, settled);
    if (!sides) return settled;
    auto [keptMine, keptTheirs] = *sides;
    if (keptMine && keptTheirs) {
        addByKey(keptMine->items(), keptTheirs->items(), setLikeKey);
        incoming.Kept.Erase(key);
        return true;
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
    // The names are attachments now; the field merge merges them.
    return false;
}

template <class R, class F>
bool mergeField(R& target, R& incoming, const F& field, Strategy strategy) {
    // The other forms of a service's fields, by the family of the field's row.
    using Member = std::remove_cvref_t<decltype(target.*(field.member))>;
    if constexpr (kHoldsOtherForms<Member>) {
        // environment, labels, extra_hosts, ports, volumes and secrets hold
        // every form in the field, which merges them (named_merge.hpp,
        // keyed_merge.hpp).
        return false;
    } else {
        if constexpr (std::is_same_v<R, Service> && std::is_same_v<Member, RefMap<ServiceNetwork>>) {
            if (field.family == format::Family::Definitions) return mergeFieldNetworks(target, incoming, field, strategy);
        }
        return mergeFieldWhole(target, incoming, field, strategy);
    }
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
        std::erase_if(record.Kept.MutableMarks(),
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
// first value is no exception; a reset leaves it open. An overridden field is
// settled: it holds the incoming value.
template <class R>
void applyMarks(R& target, R& incoming, FieldSet<R>& settled) {
    MarkSets marks;
    auto& [resets, overrides, entries] = marks;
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
    ForEachField<R>([&](const auto& field, std::size_t index) {
        const std::string key(field.key);
        auto& mine = target.*(field.member);
        auto& theirs = incoming.*(field.member);
        if (resets.contains(key) || overrides.contains(key)) clearField(mine);
        if (overrides.contains(key)) {
            mine = std::move(theirs);
            settled.insert(index);
            return;
        }
        if (auto names = entries.find(key); names != entries.end()) {
            for (const std::string& name : names->second) eraseName(mine, name);
        }
    });
    if (!target.Kept.HasEntries() && !incoming.Kept.HasEntries()) return;
    ApplyEntryMarks(target.Kept.MutableEntries(), incoming.Kept.MutableEntries(), marks);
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
FieldSet<R> mergeKept(R& target, R& incoming, Strategy strategy) {
    FieldSet<R> settled;
    if (strategy == Strategy::LastWins && incoming.Kept.HasMarks()) applyMarks(target, incoming, settled);
    // Keys kept under a field's name, on either side; an overridden field has
    // nothing left to merge.
    ForEachField<R>([&](const auto& field, std::size_t index) {
        if (settled.contains(index)) return;
        if (KeepsFirstValue(field)) return settleFirstValue(target, incoming, field, strategy);
        if (!target.Kept.Find(field.key) && !incoming.Kept.Find(field.key)) return;
        if (mergeField(target, incoming, field, strategy)) settled.insert(index);
    });
    // The other kept keys.
    if (incoming.Kept.HasEntries()) {
        MergeOtherKeys(target.Kept.MutableEntries(), incoming.Kept.MutableEntries(), contextOf<R>(), IsFieldKey<R>,
                       strategy);
    }
    target.Kept.Shrink();
    return settled;
}

}  // namespace stacksew::compose::kept_records

// Defines MergeKeptKeys (kept_merge.hpp) of one record: the units that
// compile the record merges use it, each for its records.
#define STACKSEW_KEPT_MERGE(Record)                                                      \
    FieldSet<Record> MergeKeptKeys(Record& target, Record& incoming, Strategy strategy) { \
        if (strategy == Strategy::FirstWins) return {};                                  \
        return kept_records::mergeKept(target, incoming, strategy);                      \
    }
