/*
 * Records what each field of the target and incoming record held before a merge, then sets every
 * field's origin in the merged target. A RecordFold must be built before the merge and Finish
 * called on the target after it. The constructor copies both records' origins, the incoming marks
 * and per-field snapshots: scalar texts, list entries and names kept under a field's key. Finish
 * compares the merged values with those snapshots and writes the result back through the target's
 * Kept.
 */
#pragma once
// --explain: the origins of one record through one fold (origin_fold.hpp
// says how each value is settled). Only the merges include it.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "compose/merge/first_value.hpp"
#include "compose/merge/origin_fold.hpp"
#include "compose/model/config.hpp"
#include "compose/model/field_set.hpp"

namespace stacksew::compose::origins {

// Both a plain text list and a field holding other forms get their entries settled.
template <class M>
constexpr bool kListMember = std::is_same_v<M, TextList> || kHoldsOtherForms<M>;
// A member reached through `->Kept` is a nested record, which Finish leaves to its own origins.
template <class M>
constexpr bool kRecordMember = requires(M m) { m->Kept; };

// These are the texts a scalar is compared by before and after the merge: `true`/`false` for a
// bool and decimal digits for a number.
inline std::string scalarText(const CompactText& v) { return v.str(); }
inline std::string scalarText(bool v) { return v ? "true" : "false"; }
inline std::string scalarText(std::uint32_t v) { return std::to_string(v); }

// A non-TextList form has a short list only while it holds no kept value.
template <class M>
const PackedTexts* shortList(const M& value) {
    if constexpr (std::is_same_v<M, TextList>) {
        return value.has_value() ? &*value : nullptr;
    } else {
        return value.kept() == nullptr && value.list().has_value() ? &*value.list() : nullptr;
    }
}
template <class M>
const KeptValue* keptForm(const M& value) {
    if constexpr (std::is_same_v<M, TextList>) {
        return nullptr;
    } else {
        return value.kept();
    }
}

// What one record's fields held before a fold, to settle the target's origins after it.
template <class T>
class RecordFold {
public:
    // A kept value under a field's key overrides that field's copied origin. A list the incoming
    // record gave no origin is not captured, so Finish leaves its entry origins untouched.
    RecordFold(const T& target, const T& incoming, Strategy strategy) : strategy_(strategy) {
        mine_ = target.Kept.Origins();
        theirs_ = incoming.Kept.Origins();
        marks_ = incoming.Kept.marks();
        ForEachField<T>([&](const auto& field, std::size_t i) {
            using M = std::remove_cvref_t<decltype(target.*field.member)>;
            Before& b = before_[i];
            // A value kept under the field's key stands for the field.
            keptUnder(target, field.key, mine_, i, b.mineNames);
            keptUnder(incoming, field.key, theirs_, i, b.theirsNames);
            if constexpr (kScalarField<M>) {
                b.mine = scalarText(target.*field.member);
                b.theirs = scalarText(incoming.*field.member);
            } else if constexpr (kListMember<M>) {
                // A list the incoming record does not give stays as it is.
                if (!theirs_.Field(i)) return;
                b.lists.emplace();
                b.lists->mine = Capture(field.id, keptForm(target.*field.member), shortList(target.*field.member),
                                        mine_.Entries(i));
                b.lists->theirs = Capture(field.id, keptForm(incoming.*field.member),
                                          shortList(incoming.*field.member), theirs_.Entries(i));
            }
        });
    }

    // Writing into mine_ in place works because each field's mine and theirs are read before its
    // own SetField.
    void Finish(T& target) {
        // The target's origins are settled in place: each field reads only its own before it is settled.
        RecordOrigins& out = mine_;
        out.self = Join(out.self, theirs_.self);
        ForEachField<T>([&](const auto& field, std::size_t i) {
            using M = std::remove_cvref_t<decltype(target.*field.member)>;
            auto& value = target.*field.member;
            const Before& b = before_[i];
            const Mark mark = MarkOf(marks_, field.key, strategy_);
            const bool prefer = PreferIncoming(strategy_, field.family, KeepsFirstValue(field));
            const OriginRef mine = mine_.Field(i);
            const OriginRef theirs = theirs_.Field(i);
            // Example: target `1`, incoming `2`, merged `2` names incoming. If both were `1` under
            // existing wins, the target is named. A value equal to neither names incoming if it
            // has an origin.
            if constexpr (kScalarField<M>) {
                const std::string after = scalarText(value);
                OriginRef result = mine;
                if (mark == Mark::Reset) {
                    result = {};
                } else if (after == b.theirs && (after != b.mine || prefer || mark == Mark::Override)) {
                    result = theirs;
                } else if (after != b.mine) {
                    result = theirs ? theirs : mine;
                }
                out.SetField(i, result);
            } else if constexpr (!kRecordMember<M>) {
                // Reset gives no origin and override gives the incoming alone. Otherwise, if the
                // incoming side gave the field, both are joined in fold order.
                OriginRef result = mine;
                if (mark == Mark::Reset) {
                    result = {};
                } else if (mark == Mark::Override) {
                    result = theirs;
                } else if (theirs) {
                    result = Join(mine, theirs);
                }
                out.SetField(i, result);
                if constexpr (kListMember<M>) {
                    if (b.lists) settleEntries(out, i, field.id, value, *b.lists, prefer);
                }
                if constexpr (requires { value->begin()->second; }) {
                    if (theirs) settleNulls(out, i, value, b, prefer);
                }
            }
        });
        target.Kept.SetOrigins(out);
    }

private:
    struct Before {
        std::string mine, theirs;
        struct Lists {
            Entries mine, theirs;
        };
        std::optional<Lists> lists;  // captured only for a list that the incoming record gives
        // A list of names kept where a map belongs (a service's networks): each name's origin.
        std::vector<std::pair<std::string, OriginRef>> mineNames, theirsNames;
    };

    // A list's entries take the origins of what they were made from, in its short or kept form.
    template <class M>
    static void settleEntries(RecordOrigins& out, std::size_t i, format::Id id, M& value,
                              const typename Before::Lists& lists, bool prefer) {
        // The short form replaces the entry origins wholesale. The kept form is settled on its
        // items in place, so const is cast off keptForm's view of the mutable member.
        if (const PackedTexts* list = shortList(value)) {
            out.MutableEntries(i) = Settle(id, *list, lists.mine, lists.theirs, prefer);
        } else if (KeptValue* kept = const_cast<KeptValue*>(keptForm(value))) {
            Settle(id, *kept, lists.mine, lists.theirs, prefer);
        }
    }

    static void keptUnder(const T& record, std::string_view key, RecordOrigins& origins, std::size_t i,
                          std::vector<std::pair<std::string, OriginRef>>& names) {
        const KeptValue* kept = record.Kept.HasEntries() ? record.Kept.Find(key) : nullptr;
        if (kept == nullptr) return;
        origins.SetField(i, kept->origin());
        for (const KeptValue& item : kept->items()) {
            if (item.IsScalar()) names.emplace_back(std::string(item.text()), item.origin());
        }
    }

    static OriginRef named(const std::vector<std::pair<std::string, OriginRef>>& names, std::string_view name) {
        for (const auto& [n, origin] : names) {
            if (n == name) return origin;
        }
        return {};
    }

    template <class Map>
    void settleNulls(RecordOrigins& out, std::size_t i, const Map& map, const Before& b, bool prefer) {
        // With no null origins and no kept names on either side there is nothing to attribute.
        if (!map) return;
        if (mine_.nulls.empty() && theirs_.nulls.empty() && b.mineNames.empty() && b.theirsNames.empty()) return;
        for (const auto& [name, record] : *map) {
            if (record) continue;
            OriginRef mine = mine_.NullEntry(i, name);
            OriginRef theirs = theirs_.NullEntry(i, name);
            if (!mine) mine = named(b.mineNames, name);
            if (!theirs) theirs = named(b.theirsNames, name);
            // Example: with both sides known and no preference, the target's origin stays.
            out.SetNullEntry(i, name, (prefer && theirs) || !mine ? theirs : mine);
        }
    }

    Strategy strategy_;
    RecordOrigins mine_, theirs_;
    std::vector<KeptMark> marks_;
    Before before_[std::tuple_size_v<decltype(T::fields())>];
};

}  // namespace stacksew::compose::origins
