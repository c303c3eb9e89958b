/*
 * Gives each entry of a merged text list the origin of the entry it was made from. Before the
 * merge, Capture records one side's entries as texts and origins. After it, Settle walks the
 * merged list with a Finder, which takes on each side the first untaken entry with the same text,
 * and failing that the first with the same EntryKey. Taken flags let an original entry lend its
 * origin only once. MarkOf and PreferIncoming decide which side a field favours, and NoteFirstWins
 * joins whole-record origins under first wins.
 */
#include "compose/merge/origin_fold.hpp"

#include "compose/model/field_set.hpp"

#include "compose/merge/kept_values.hpp"
#include "compose/model/port.hpp"

namespace stacksew::compose::origins {

namespace {

bool byName(format::Id id) {
    return id == Id::ServiceEnvironment || id == Id::ServiceLabels || id == Id::ServiceExtraHosts;
}

std::string hostName(std::string_view entry) {
    const std::size_t at = entry.find_first_of(":=");
    return std::string(entry.substr(0, at));
}

// A collection entry carries its own origin and is never looked up by its text.
std::string scalarText(const KeptValue& v) { return v.IsScalar() || v.IsNull() ? std::string(v.text()) : std::string(); }

}  // namespace

// An empty key means "no key": TakeByKey never matches it, so other fields, and ports whose key
// does not parse, are found by text only.
std::string EntryKey(format::Id id, std::string_view text) {
    if (id == Id::ServiceExtraHosts) return hostName(text);
    if (byName(id)) return std::string(kept::entryName(text));
    if (id == Id::ServicePorts) {
        const PortKeyView key = portKeyView(text);
        return key.matched ? std::string(key.text) : std::string();
    }
    return {};
}

// `spelled` is the buffer handed to portKeyView, and it lives until the key text has been copied
// out.
std::string EntryKey(format::Id id, const KeptValue& value) {
    if (value.IsScalar()) return EntryKey(id, value.text());
    if (id == Id::ServicePorts && value.IsMapping()) {
        std::string spelled;
        const PortKeyView key = portKeyView(value, spelled);
        return key.matched ? std::string(key.text) : std::string();
    }
    return {};
}

// The search is circular from `next`, so equal texts are taken in list order. With texts [a, b,
// a], two takes of `a` return entries 0 and then 2, and a third take returns none. With no texts
// the loop never runs, so the modulo never divides by zero.
OriginRef Entries::Take(std::string_view text, std::vector<bool>& taken, std::size_t& next) const {
    taken.resize(texts.size(), false);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::size_t i = (next + k) % texts.size();
        if (!taken[i] && texts[i] == text) {
            taken[i] = true;
            next = i + 1;
            return i < origins.size() ? origins[i] : OriginRef();
        }
    }
    return {};
}

// Keys are computed on the first call into the caller's `keys` and reused after that; the search
// always starts at entry 0.
OriginRef Entries::TakeByKey(std::string_view key, std::vector<bool>& taken, std::vector<std::string>& keys) const {
    if (key.empty()) return {};
    taken.resize(texts.size(), false);
    if (keys.empty()) {
        keys.reserve(texts.size());
        for (std::string_view text : texts) keys.push_back(EntryKey(id, text));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!taken[i] && keys[i] == key) {
            taken[i] = true;
            return i < origins.size() ? origins[i] : OriginRef();
        }
    }
    return {};
}

// Neither form gives an Entries with no texts. The list form is copied, so the views outlive the
// merge rewriting the target's list.
Entries Capture(format::Id id, const KeptValue* kept, const PackedTexts* list, std::span<const OriginRef> origins) {
    Entries out;
    out.id = id;
    if (kept != nullptr) {
        if (kept->IsSequence()) {
            for (const KeptValue& item : kept->items()) {
                // A nested collection item enters with empty text, which keeps texts and origins
                // aligned by index.
                out.made.push_back(scalarText(item));
                out.made_origins.push_back(item.origin());
            }
        } else if (kept->IsMapping()) {
            // A mapping's entry stands for the `KEY=value` text a merge may write of it.
            for (const KeptEntry& entry : kept->entries()) {
                std::string text = entry.key.str();
                if (!entry.value.IsNull()) {
                    text += '=';
                    text += scalarText(entry.value);
                }
                out.made.push_back(std::move(text));
                out.made_origins.push_back(entry.value.origin());
            }
        }
        // Views are taken only once `made` is complete, because growing it could move its strings
        // away from earlier views.
        for (const std::string& text : out.made) out.texts.push_back(text);
        out.origins = out.made_origins;
        return out;
    }
    if (list == nullptr) return out;
    out.copy = *list;
    out.texts.reserve(out.copy.size());
    for (std::string_view text : out.copy) out.texts.push_back(text);
    // An entry past the origins noted (none were, for a list made by hand) has none.
    out.origins = origins.subspan(0, std::min(origins.size(), out.texts.size()));
    return out;
}

namespace {

// The origin of one merged entry: of the side that has its text (both: the
// preferred one), else of the side that has its key.
struct Finder {
    struct Side {
        const Entries& entries;
        std::vector<bool> taken{};
        std::size_t next = 0;
        std::vector<std::string> keys{};
    };
    Side mine;
    Side theirs;
    bool preferTheirs;

    template <class Key>
    OriginRef find(std::string_view text, Key key) {
        Side& first = preferTheirs ? theirs : mine;
        Side& second = preferTheirs ? mine : theirs;
        if (OriginRef o = first.entries.Take(text, first.taken, first.next)) return o;
        if (OriginRef o = second.entries.Take(text, second.taken, second.next)) return o;
        const std::string k = key();
        if (OriginRef o = theirs.entries.TakeByKey(k, theirs.taken, theirs.keys)) return o;
        return mine.entries.TakeByKey(k, mine.taken, mine.keys);
    }
};

}  // namespace

std::vector<OriginRef> Settle(format::Id id, const PackedTexts& list, const Entries& mine, const Entries& theirs,
                              bool preferTheirs) {
    Finder finder{{mine}, {theirs}, preferTheirs};
    std::vector<OriginRef> out;
    out.reserve(list.size());
    for (std::string_view text : list) out.push_back(finder.find(text, [&] { return EntryKey(id, text); }));
    return out;
}

// Entries that already carry an origin keep it and take nothing from either side. A mapping entry
// is matched by its `KEY=value` text, then by its key alone.
void Settle(format::Id id, KeptValue& kept, const Entries& mine, const Entries& theirs, bool preferTheirs) {
    Finder finder{{mine}, {theirs}, preferTheirs};
    if (kept.IsSequence()) {
        for (KeptValue& item : kept.items()) {
            if (!item.origin() && item.IsScalar()) {
                item.SetOrigin(finder.find(scalarText(item), [&] { return EntryKey(id, item); }));
            }
        }
    } else if (kept.IsMapping()) {
        for (KeptEntry& entry : kept.entries()) {
            if (entry.value.origin()) continue;
            std::string text = entry.key.str();
            if (!entry.value.IsNull()) {
                text += '=';
                text += scalarText(entry.value);
            }
            entry.value.SetOrigin(finder.find(text, [&] { return entry.key.str(); }));
        }
    }
}

// Entry-level marks are skipped, and under existing wins no mark applies.
Mark MarkOf(const std::vector<KeptMark>& marks, std::string_view key, Strategy strategy) {
    if (strategy != Strategy::LastWins) return Mark::None;
    for (const KeptMark& mark : marks) {
        if (!mark.atEntry && mark.key == key) return mark.mark;
    }
    return Mark::None;
}

bool PreferIncoming(Strategy strategy, format::Family family, bool keepsFirst) {
    if (strategy != Strategy::LastWins || keepsFirst) return false;
    return family != format::Family::SetLike && family != format::Family::Fixed;
}

// Every field except the top version joins the incoming origin. An incoming null is added only if
// the same field and name hash is not already noted.
void NoteFirstWins(Config& target, const Config& incoming) {
    if (!incoming.Kept.HasOrigins()) return;
    const RecordOrigins theirs = incoming.Kept.Origins();
    RecordOrigins out = target.Kept.Origins();
    ForEachField<Config>([&](const auto& field, std::size_t i) {
        if (field.id != Id::TopVersion && theirs.Field(i)) out.SetField(i, Join(out.Field(i), theirs.Field(i)));
    });
    for (const RecordOrigins::Null& n : theirs.nulls) {
        bool known = false;
        for (const RecordOrigins::Null& m : out.nulls) known = known || (m.field == n.field && m.nameHash == n.nameHash);
        if (!known) out.nulls.push_back(n);
    }
    target.Kept.SetOrigins(out);
}

}  // namespace stacksew::compose::origins
