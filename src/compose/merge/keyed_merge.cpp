#include "compose/merge/keyed_merge.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compose/merge/kept_values.hpp"
#include "compose/merge/service_entries.hpp"
#include "compose/model/equality.hpp"
#include "compose/model/field_empty.hpp"
#include "compose/model/port.hpp"

namespace stacksew::compose {

namespace {

using Form = KeyedForm;

// The entries of a kept list, or the short entries as texts.
template <class Texts>
std::vector<KeptValue> keptItems(KeyedEntries<Texts>& field) {
    if (KeptValue* kept = field.kept()) return std::move(kept->items());
    std::vector<KeptValue> items;
    if (const auto& list = field.list()) {
        items.reserve(list->size());
        for (std::string_view entry : *list) items.push_back(KeptValue::Text(entry));
    }
    return items;
}

// --- ports -----------------------------------------------------------------------

// A port entry's key as one text, the two kinds apart.
std::string portKey(const KeptValue& v) {
    std::string spelled;
    const PortKeyView key = portKeyView(v, spelled);
    return (key.matched ? "m" : "u") + std::string(key.text);
}

// Existing wins over entries of either form, by the rule of the short
// entries. The keys point into the entries, which stay where they are until
// the appended ones move.
void addPorts(std::vector<KeptValue>& target, std::vector<KeptValue>& incoming) {
    std::deque<std::string> spelled;  // the texts of keys that their entries do not hold in one stretch
    const auto keyOf = [&](const KeptValue& entry) { return portKeyView(entry, spelled.emplace_back()); };
    PortCollisions collisions;
    for (const KeptValue& entry : target) collisions.record(keyOf(entry));
    std::vector<std::size_t> added;
    for (std::size_t j = 0; j < incoming.size(); ++j) {
        if (!kept::blank(incoming[j]) && collisions.add(keyOf(incoming[j]))) added.push_back(j);
    }
    target.reserve(target.size() + added.size());
    for (std::size_t j : added) target.push_back(std::move(incoming[j]));
}

// --- volumes -----------------------------------------------------------------------

// The text of a mapping's scalar `target`, else the entry's identity.
std::string volumeKey(const KeptValue& v) {
    if (v.IsMapping()) {
        const KeptValue* target = v.Find("target");
        if (target != nullptr && target->IsScalar()) return std::string(target->text());
        return Identity(v);
    }
    if (v.IsScalar()) return std::string(splitStringInVolume(v.text()).destination);
    return Identity(v);
}

// The entries of two lists, one of them kept: the short entries take the
// form that the Set operations give them, at the same moments: under last
// wins when an incoming entry is set, under existing wins when one is added.
void mergeVolumeItems(std::vector<KeptValue>& mine, std::vector<KeptValue>& theirs, Strategy strategy) {
    bool stored;
    if (strategy == Strategy::LastWins) {
        stored = std::any_of(theirs.begin(), theirs.end(), [](const KeptValue& v) { return !kept::blank(v); });
        kept::setByKey(mine, theirs, volumeKey);
    } else {
        stored = kept::addByKey(mine, theirs, volumeKey);
    }
    if (!stored) return;
    for (KeptValue& entry : mine) {
        if (!entry.IsScalar()) continue;
        const std::string_view rebuilt = RebuiltVolume(entry.text());
        if (rebuilt.size() != entry.text().size()) entry = KeptValue::Text(rebuilt);
    }
}

// --- the rules -------------------------------------------------------------------

// What sets the families apart: how two short lists merge, how the entries
// merge where a kept list takes part, and what a target takes of an incoming
// field when it lacks the key or loses to a whole value (`whole`).

struct PortRule {
    using Field = KeyedPorts;
    static void shortLists(PortList& target, const PortList& incoming, Strategy strategy) {
        if (strategy == Strategy::LastWins) return SetPortTexts(target, *incoming);
        AddPortTexts(target, *incoming);
    }
    static void entries(std::vector<KeptValue>& target, std::vector<KeptValue>& incoming, Strategy strategy) {
        if (strategy == Strategy::LastWins) return kept::setByKey(target, incoming, portKey);
        addPorts(target, incoming);
    }
    static void take(Field& target, Field& incoming, bool) { target = std::move(incoming); }
};

struct VolumeRule {
    using Field = KeyedTexts;
    static void shortLists(TextList& target, const TextList& incoming, Strategy strategy) {
        if (strategy == Strategy::LastWins) return SetVolumeTexts(target, *incoming);
        AddVolumeTexts(target, *incoming);
    }
    static void entries(std::vector<KeptValue>& target, std::vector<KeptValue>& incoming, Strategy strategy) {
        mergeVolumeItems(target, incoming, strategy);
    }
    static void take(Field& target, Field& incoming, bool) { target = std::move(incoming); }
};

// Short secrets gather as a set, into an absent target too; a target without
// the key takes the first entry of each source of an incoming kept list.
struct SecretRule {
    using Field = KeyedTexts;
    static void shortLists(TextList& target, const TextList& incoming, Strategy) { AppendMissing(target, incoming); }
    static void entries(std::vector<KeptValue>& target, std::vector<KeptValue>& incoming, Strategy strategy) {
        kept::bySourceUnder(strategy)(target, incoming, kept::sourceKey);
    }
    static void take(Field& target, Field& incoming, bool whole) {
        target = std::nullopt;
        if (incoming.form() == Form::List) return AppendMissing(target.list(), incoming.list());
        if (!whole && incoming.form() == Form::Long) kept::firstOfEachSource(*incoming.kept());
        target = std::move(incoming);
    }
};

// The one skeleton of every family, for every pair of forms.
template <class Rule>
void mergeKeyed(typename Rule::Field& target, typename Rule::Field& incoming, Strategy strategy) {
    const Form mine = target.form();
    const Form theirs = incoming.form();
    if (mine == Form::Other || theirs == Form::Other) {
        if (kept::IncomingWinsWhole(target.kept(), FieldEmpty(target), incoming.kept(), FieldEmpty(incoming),
                                    strategy)) {
            Rule::take(target, incoming, true);
        }
        return;
    }
    if (theirs == Form::Absent) return;
    if (mine == Form::Absent) return Rule::take(target, incoming, false);
    if (mine == Form::List && theirs == Form::List) return Rule::shortLists(target.list(), incoming.list(), strategy);
    std::vector<KeptValue> left = keptItems(target);
    std::vector<KeptValue> right = keptItems(incoming);
    Rule::entries(left, right, strategy);
    target = Rule::Field::Kept(KeptValue::Sequence(std::move(left)));
}

}  // namespace

void MergePorts(KeyedPorts& target, KeyedPorts& incoming, Strategy strategy) {
    mergeKeyed<PortRule>(target, incoming, strategy);
}

void MergeVolumes(KeyedTexts& target, KeyedTexts& incoming, Strategy strategy) {
    mergeKeyed<VolumeRule>(target, incoming, strategy);
}

void MergeSecrets(KeyedTexts& target, KeyedTexts& incoming, Strategy strategy) {
    mergeKeyed<SecretRule>(target, incoming, strategy);
}

}  // namespace stacksew::compose
