#include "compose/merge/named_merge.hpp"

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compose/merge/kept_values.hpp"
#include "compose/merge/service_entries.hpp"
#include "compose/model/equality.hpp"
#include "compose/model/field_empty.hpp"

namespace stacksew::compose {

namespace {

using Form = NamedEntries::Form;

// The whole-value rule of a field's key, as every field with a value in
// another form merges.
void mergeWhole(NamedEntries& target, NamedEntries& incoming, Strategy strategy) {
    if (kept::IncomingWinsWhole(target.kept(), FieldEmpty(target), incoming.kept(), FieldEmpty(incoming), strategy)) {
        target = std::move(incoming);
    }
}

// Last wins: the target's list entries of the names that the incoming mapping reset go.
void dropResetNames(TextList& list, const std::vector<std::string>& resets) {
    if (resets.empty() || !list) return;
    const std::unordered_set<std::string_view> names(resets.begin(), resets.end());
    erase_if(*list, [&](std::string_view entry) { return names.contains(kept::entryName(entry)); });
}

// --- extra_hosts ---------------------------------------------------------------

// A mapping entry as the list spells it; a null address gives `host:`.
std::string hostEntry(const KeptEntry& e) { return std::string(e.key.view()) + ":" + std::string(e.value.text()); }

// The host of a `host:address` or `host=address` entry.
std::string_view hostOf(std::string_view entry) { return entry.substr(0, entry.find_first_of(":=")); }

std::vector<std::string> hostTexts(const KeptValue& map) {
    std::vector<std::string> texts;
    for (const KeptEntry& e : map.entries()) {
        if (e.mark != Mark::Reset) texts.push_back(hostEntry(e));
    }
    return texts;
}

// Last wins, for an incoming mapping: a host that it resets or overrides
// loses the target's entries first, so that a reset host is gone and an
// override replaces it.
void dropMarkedHosts(NamedEntries& target, const KeptValue& theirs) {
    std::unordered_set<std::string_view> marked;
    for (const KeptEntry& e : theirs.entries()) {
        if (e.mark != Mark::None) marked.insert(e.key.view());
    }
    if (marked.empty()) return;
    if (KeptValue* mine = target.kept()) {
        std::erase_if(mine->entries(), [&](const KeptEntry& e) { return marked.contains(e.key.view()); });
    } else if (TextList& list = target.list(); list) {
        erase_if(*list, [&](std::string_view e) { return marked.contains(hostOf(e)); });
    }
}

// Two mappings gather their entries as a set and stay a mapping unless a host repeats.
void mergeHostMappings(NamedEntries& target, KeptValue& theirs) {
    KeptValue& mine = *target.kept();
    std::unordered_set<std::string> entries;
    std::unordered_set<std::string> hosts;
    for (const KeptEntry& e : mine.entries()) {
        if (e.mark == Mark::Reset) continue;
        entries.insert(hostEntry(e));
        hosts.insert(std::string(e.key.view()));
    }
    bool repeated = false;
    std::vector<KeptEntry> added;
    for (KeptEntry& e : theirs.entries()) {
        if (e.mark == Mark::Reset || kept::blank(e.value) || !entries.insert(hostEntry(e)).second) continue;
        repeated = repeated || !hosts.insert(std::string(e.key.view())).second;
        e.mark = Mark::None;
        added.push_back(std::move(e));
    }
    if (!repeated) {
        for (KeptEntry& e : added) mine.entries().push_back(std::move(e));
        return;
    }
    std::vector<std::string> texts = hostTexts(mine);
    for (const KeptEntry& e : added) texts.push_back(hostEntry(e));
    target.list() = PackedTexts(texts);
}

}  // namespace

void MergeHostEntries(NamedEntries& target, NamedEntries& incoming, Strategy strategy) {
    const Form mine = target.form();
    const Form theirs = incoming.form();
    if (mine == Form::Other || theirs == Form::Other) return mergeWhole(target, incoming, strategy);
    if (theirs == Form::Absent) return;
    if (mine == Form::Absent && theirs == Form::Mapping) {
        target = std::move(incoming);
        return;
    }
    if (mine != Form::Absent && theirs == Form::Mapping && strategy == Strategy::LastWins) {
        dropMarkedHosts(target, *incoming.kept());
    }
    if (mine == Form::Mapping && theirs == Form::Mapping) return mergeHostMappings(target, *incoming.kept());
    if (mine == Form::Mapping) {
        PackedTexts texts(hostTexts(*target.kept()));
        target.list() = std::move(texts);
    }
    if (theirs == Form::Mapping) {
        PackedTexts texts(hostTexts(*incoming.kept()));
        incoming.list() = std::move(texts);
    }
    AppendMissing(target.list(), incoming.list());
}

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
