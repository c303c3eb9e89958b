#include "compose/merge/named_merge.hpp"

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compose/merge/kept_values.hpp"
#include "compose/merge/service_entries.hpp"

namespace stacksew::compose {

namespace {

using Form = NamedEntries::Form;

bool emptyList(const NamedEntries& v) { return !v.list() || v.list()->empty(); }

// The whole-value rule of a field's key, as every field with a value in
// another form merges.
void mergeWhole(NamedEntries& target, NamedEntries& incoming, Strategy strategy) {
    bool incomingWins;
    if (strategy == Strategy::ExistingWins) {
        const KeptValue* mine = target.kept();
        incomingWins = mine ? mine->Empty() || mine->FalseOrZero() : emptyList(target);
    } else {
        const KeptValue* theirs = incoming.kept();
        incomingWins = theirs ? !theirs->Empty() : !emptyList(incoming);
    }
    if (incomingWins) target = std::move(incoming);
}

// Last wins: the target's list entries of the names that the incoming mapping reset go.
void dropResetNames(TextList& list, const std::vector<std::string>& resets) {
    if (resets.empty() || !list) return;
    const std::unordered_set<std::string_view> names(resets.begin(), resets.end());
    erase_if(*list, [&](std::string_view entry) { return names.contains(kept::entryName(entry)); });
}

}  // namespace

void MergeNamedEntries(NamedEntries& target, NamedEntries& incoming, Strategy strategy) {
    const Form mine = target.form();
    const Form theirs = incoming.form();
    if (mine == Form::Other || theirs == Form::Other) return mergeWhole(target, incoming, strategy);
    if (theirs == Form::Absent) return;
    if (mine == Form::Absent) {
        target = std::move(incoming);
        return;
    }
    if (mine == Form::Mapping && theirs == Form::Mapping) {
        return kept::mergeNameMappings(target.kept()->entries(), incoming.kept()->entries(), strategy);
    }
    if (mine == Form::Mapping) target.MappingToList(nullptr);
    if (theirs == Form::Mapping) {
        std::vector<std::string> resets;
        incoming.MappingToList(&resets);
        if (strategy == Strategy::LastWins) dropResetNames(target.list(), resets);
    }
    if (strategy == Strategy::LastWins) {
        SetNamedTexts(target.list(), *incoming.list());
    } else {
        AddNamedTexts(target.list(), *incoming.list());
    }
}

}  // namespace stacksew::compose
