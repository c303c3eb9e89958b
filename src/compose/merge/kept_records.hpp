#pragma once
// The record merges of kept keys, as templates over the records: the steps
// that settle a key held kept under a field's name, the marks, and the walk
// over a record's table (mergeKept). Internal to merge/: the record merges
// are compiled in two units of about the same cost, kept_merge_service.cpp
// (a service, its ulimits and attachments) and kept_merge.cpp (the others),
// which also holds, once for every record, the steps that touch only the
// kept keys (declared here without a template).
#include "compose/merge/kept_merge.hpp"
#include "compose/model/format.hpp"

#include <algorithm>
#include <initializer_list>
#include <map>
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
// otherwise the field merge takes what the incoming field holds. What does
// not depend on the field's type works on the two records' kept keys alone
// and is compiled once, in kept_merge.cpp; the templates over a member type
// only test, clear and move the fields, and are kept out of line so that
// each member type's is compiled once per unit, not once per field.

// The whole-value rule of a field's key (kept::IncomingWinsWhole), over the
// kept keys and whether each side's field is empty. True when the target's
// value wins (the incoming kept value is dropped); otherwise the target's
// kept value is dropped, the incoming one moves to the target, and the caller
// clears the target's field.
bool targetWinsWhole(KeptKeys& target, KeptKeys& incoming, std::string_view key, bool mineEmpty, bool theirsEmpty,
                     Strategy strategy);

// The same over the fields themselves. A value in the incoming field is left
// to the field merge, which takes it into the cleared field.
template <class M>
[[gnu::noinline]] bool mergeFieldWhole(KeptKeys& target, KeptKeys& incoming, std::string_view key, M& mine,
                                       const M& theirs, Strategy strategy) {
    if (targetWinsWhole(target, incoming, key, FieldEmpty(mine), FieldEmpty(theirs), strategy)) return true;
    clearField(mine);
    return false;
}

// A service's networks. A kept side that is no list of names merges as one
// whole value; nothing incoming leaves the target as it is; a target without
// the key takes the incoming kept list. Two lists of names gather as a set; a
// list that meets the mapping form becomes attachments without settings,
// which the field merge then merges.
template <class F>
bool mergeFieldNetworks(Service& target, Service& incoming, const F& field, Strategy strategy) {
    const std::string_view key = field.key;
    RefMap<ServiceNetwork>& mine = target.*(field.member);
    RefMap<ServiceNetwork>& theirs = incoming.*(field.member);
    KeptValue* keptMine = target.Kept.Find(key);
    KeptValue* keptTheirs = incoming.Kept.Find(key);
    const auto names = [](const KeptValue* v) { return nameForm(*v) == NameForm::List; };
    if ((keptMine && !names(keptMine)) || (keptTheirs && !names(keptTheirs))) {
        return mergeFieldWhole(target.Kept, incoming.Kept, key, mine, theirs, strategy);
    }
    if (!keptTheirs && !theirs) return false;
    if (!keptMine && !mine) {
        // A map in the incoming field is left to the field merge.
        if (!keptTheirs) return false;
        target.Kept.Set(key, incoming.Kept.Take(key));
        return true;
    }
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
    return false;
}

// A field that holds its other forms itself (environment, labels,
// extra_hosts, ports, volumes and secrets) is left to the field merge, which
// merges them (named_merge.hpp, keyed_merge.hpp); mergeKept skips it.
template <class R, class F>
bool mergeField(R& target, R& incoming, const F& field, Strategy strategy) {
    // The other forms of a service's fields, by the family of the field's row.
    using Member = std::remove_cvref_t<decltype(target.*(field.member))>;
    if constexpr (std::is_same_v<R, Service> && std::is_same_v<Member, RefMap<ServiceNetwork>>) {
        if (field.family == format::Family::Definitions) return mergeFieldNetworks(target, incoming, field, strategy);
    }
    return mergeFieldWhole(target.Kept, incoming.Kept, field.key, target.*(field.member), incoming.*(field.member),
                           strategy);
}

// --- marks -----------------------------------------------------------------------

// A field that keeps its first value is open while a reset under last wins
// has removed it: the next file that gives it defines it, and it keeps that
// value again. The record holds the reset's mark while the field is open
// (marks are never written); a record that came with its field reset is open
// from the start.
bool isOpen(const KeptKeys& kept, std::string_view key);
void setOpen(KeptKeys& kept, std::string_view key, bool open);

// Last wins acts on the incoming record's marks before anything merges: a
// reset key is removed from the target, an override value replaces the
// target's whole, a reset or override entry of a map leaves the target's map
// without that entry (an override entry then comes in whole). Entry marks
// inside an overridden map have nothing left to act on: the incoming map
// replaced the target's with those entries. The marks are gathered first, so
// that many of them cost one pass over the kept keys. A field that keeps its
// first value is no exception; a reset leaves it open. An overridden field is
// settled: it holds the incoming value.
//
// gatherMarks gathers the incoming marks and opens or closes the target's
// fields of `scope` that keep their first value; applyKeptMarks acts on the
// kept keys once the fields have been acted on.
MarkSets gatherMarks(KeptKeys& target, const KeptKeys& incoming, format::Scope scope);
void applyKeptMarks(KeptKeys& target, KeptKeys& incoming, const MarkSets& marks);

// What the marks ask of the field `key`: whether it is cleared, whether it
// takes the incoming value whole, and the names of the entries that leave it
// (null for none).
struct FieldMarks {
    bool clear;
    bool override;
    const std::unordered_set<std::string>* names;
};
FieldMarks fieldMarks(const MarkSets& marks, std::string_view key);

// Acts on one field; true when it took the incoming value (it is settled).
template <class M>
[[gnu::noinline]] bool applyFieldMarks(const MarkSets& marks, std::string_view key, M& mine, M& theirs) {
    const FieldMarks asked = fieldMarks(marks, key);
    if (asked.clear) clearField(mine);
    if (asked.override) {
        mine = std::move(theirs);
        return true;
    }
    if (asked.names) {
        for (const std::string& name : *asked.names) eraseName(mine, name);
    }
    return false;
}

template <class R>
void applyMarks(R& target, R& incoming, FieldSet<R>& settled) {
    const MarkSets marks = gatherMarks(target.Kept, incoming.Kept, R::scope);
    ForEachField<R>([&](const auto& field, std::size_t index) {
        if (applyFieldMarks(marks, field.key, target.*(field.member), incoming.*(field.member))) settled.insert(index);
    });
    applyKeptMarks(target.Kept, incoming.Kept, marks);
}

// A field that keeps its first value takes the incoming one (field or kept)
// while it is open under last wins; otherwise the incoming kept value is
// dropped, and the field merge leaves the field as it is. takesFirstValue
// settles the kept keys and tells whether the target's field takes the
// incoming one.
bool takesFirstValue(KeptKeys& target, KeptKeys& incoming, std::string_view key, bool theirsEmpty, Strategy strategy);

template <class M>
[[gnu::noinline]] void settleFirstValue(KeptKeys& target, KeptKeys& incoming, std::string_view key, M& mine,
                                        M& theirs, Strategy strategy) {
    if (takesFirstValue(target, incoming, key, FieldEmpty(theirs), strategy)) mine = std::move(theirs);
}

// Merges the incoming kept keys that no field of the record holds (by
// kept::MergeOtherKeys), then gives the target's spare room back.
void mergeOtherKeys(KeptKeys& target, KeptKeys& incoming, Context context, bool (*isField)(std::string_view),
                    Strategy strategy);

template <class R>
FieldSet<R> mergeKept(R& target, R& incoming, Strategy strategy) {
    FieldSet<R> settled;
    if (strategy == Strategy::LastWins && incoming.Kept.HasMarks()) applyMarks(target, incoming, settled);
    // Keys kept under a field's name, on either side; an overridden field has
    // nothing left to merge.
    ForEachField<R>([&](const auto& field, std::size_t index) {
        using Member = std::remove_cvref_t<decltype(target.*(field.member))>;
        if constexpr (!kHoldsOtherForms<Member>) {
            if (settled.contains(index)) return;
            if (KeepsFirstValue(field)) {
                return settleFirstValue(target.Kept, incoming.Kept, field.key, target.*(field.member),
                                        incoming.*(field.member), strategy);
            }
            if (!target.Kept.Find(field.key) && !incoming.Kept.Find(field.key)) return;
            if (mergeField(target, incoming, field, strategy)) settled.insert(index);
        }
    });
    // The other kept keys.
    mergeOtherKeys(target.Kept, incoming.Kept, contextOf<R>(), IsFieldKey<R>, strategy);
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
