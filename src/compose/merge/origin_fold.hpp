#pragma once
// --explain: the origins of a record's values through one fold. The merge
// rules stay as they are and know nothing of origins; the fold notes what
// each field of both records held before the merge, and afterwards gives
// every value of the target the origin of the side it now holds:
// - a scalar names the side whose value it holds; where both held that value,
//   last wins names the later file (it put its value in last), existing wins
//   and the keys that keep their first value the earlier one;
// - a collection names every file that gave it, in fold order, unless last
//   wins met `!override` there (the incoming file alone) or `!reset` (none);
// - a text list's entries are found by their text, and where a merge wrote
//   an entry anew (`KEY=value` from a mapping) by their name or port key;
// - nested records and kept values carry their own origins.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compose/merge/merge.hpp"
#include "compose/model/config.hpp"
#include "compose/model/origin.hpp"
#include "compose/model/packed_texts.hpp"

namespace stacksew::compose::origins {

// What a text list held, entry by entry: views into a copy of the list (or
// into texts made of a kept value's entries), with their origins.
struct Entries {
    format::Id id = format::Id::None;
    PackedTexts copy;
    std::vector<std::string> made;
    std::vector<std::string_view> texts;
    std::vector<OriginRef> made_origins;  // of a kept value's entries
    std::span<const OriginRef> origins;    // by entry: made_origins, or the record's own (which outlive the fold)

    // The origin of the first entry not yet taken whose text is `text`, or
    // whose key is `key`. The entries of a merged list mostly follow in the
    // order of each side, so the search starts after the last one taken.
    OriginRef Take(std::string_view text, std::vector<bool>& taken, std::size_t& next) const;
    OriginRef TakeByKey(std::string_view key, std::vector<bool>& taken, std::vector<std::string>& keys) const;
};

// How an entry of field `id` is identified when a merge rewrote its text.
std::string EntryKey(format::Id id, std::string_view text);
std::string EntryKey(format::Id id, const KeptValue& value);

// The entries of a list field in either form (a kept value, or a short
// list and its entries' origins), with their origins.
Entries Capture(format::Id id, const KeptValue* kept, const PackedTexts* list, std::span<const OriginRef> origins);

// Gives the entries of the merged list the origins of what they were made from.
std::vector<OriginRef> Settle(format::Id id, const PackedTexts& list, const Entries& mine, const Entries& theirs,
                              bool preferTheirs);
void Settle(format::Id id, KeptValue& kept, const Entries& mine, const Entries& theirs, bool preferTheirs);

// The mark that the incoming record set on key `key`, if last wins acts on it.
Mark MarkOf(const std::vector<KeptMark>& marks, std::string_view key, Strategy strategy);

// First wins: a section names every file that gave it; a name taken with a
// null definition names the file that gave it.
void NoteFirstWins(Config& target, const Config& incoming);

// Whether, of two equal values, the incoming one is the one the merge put in last.
bool PreferIncoming(Strategy strategy, format::Family family, bool keepsFirst);

}  // namespace stacksew::compose::origins
