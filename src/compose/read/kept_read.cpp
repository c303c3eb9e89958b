// Keep-all (-k): tags and merge instructions, kept values, and the checks
// on values that !reset discards.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compose/read/decoder.hpp"

namespace stacksew::compose::read {

namespace {

// Kept values nested deeper than this are refused: they are read, merged and
// written by recursion.
constexpr std::size_t kMaxKeptDepth = 1000;

// A scalar keeps the source's spelling, also where a tag gave it a type
// that the spelling alone would not (!!float 1), and a null its own
// ("~", nothing at all); a "!!binary" text keeps that it was one.
KeptValue keptScalar(const ScalarValue& s, std::string_view spelling) {
    using Kind = KeptValue::Kind;
    if (s.null) return KeptValue::SpelledNull(spelling);
    switch (s.resolved.kind) {
        case ScalarKind::Bool: return KeptValue::Scalar(Kind::Bool, spelling);
        case ScalarKind::Int:
        case ScalarKind::Uint: return KeptValue::Scalar(Kind::Int, spelling);
        case ScalarKind::Timestamp: return KeptValue::Scalar(Kind::Timestamp, spelling);
        case ScalarKind::Float: return KeptValue::Scalar(Kind::Float, spelling);
        default: return s.tag == yaml::kBinaryTag ? KeptValue::Binary(s.text) : KeptValue::Text(s.text);
    }
}

}  // namespace

bool Decoder::isMarkTag(std::string_view tag) {
    const TagUse use = ClassifyTag(tag);
    return use == TagUse::Reset || use == TagUse::Override;
}

// The tag that a scalar resolves by. A merge instruction says nothing of
// the value's type: the scalar resolves as if it were untagged.
std::string_view Decoder::typeTag(const Node& n) const {
    if (checkTags_ && n.tagged() && isMarkTag(n.tag())) {
        return n.style() == yaml::ScalarStyle::Plain ? std::string_view() : yaml::kStrTag;
    }
    return n.tag();
}

std::string Decoder::lineOf(NodeId id) const { return "line " + std::to_string(doc_.at(id).line()) + ": "; }

// A written tag must be one the reader knows, or a merge instruction on
// the mapping value being read.
bool Decoder::tagAllowed(NodeId id) {
    const std::string_view tag = doc_.at(id).tag();
    const TagUse use = ClassifyTag(tag);
    if (use == TagUse::Type || ((use == TagUse::Reset || use == TagUse::Override) && id == markAllowed_)) return true;
    fail(lineOf(id) + "tag " + std::string(tag) + " is not supported");
    return false;
}

// Merge instructions belong to mapping values only.
bool Decoder::listEntriesUntagged(const Node& list) {
    for (NodeId item : list.children()) {
        const Node& n = doc_.at(doc_.Deref(item));
        if (n.tagged() && isMarkTag(n.tag())) {
            fail(lineOf(item) + std::string(n.tag()) + " is not allowed on a list entry");
            return false;
        }
    }
    return true;
}

// A value that !reset discards is not read, but its tags are checked as
// if it were: a merge instruction only on a mapping value, and no tag
// that the reader does not know. Aliases in it are not followed (their
// anchors are checked where they stand); each node is looked at once,
// however many discarded values share it, and without recursion.
void Decoder::checkDiscarded(NodeId value) {
    if (!checkTags_ || stop) return;
    std::vector<bool>& checked = dupState_.tagsChecked;
    if (checked.empty()) checked.assign(doc_.size(), false);
    enum class Place : std::uint8_t { Root, Item, Key, Value };
    std::vector<std::pair<NodeId, Place>> pending{{doc_.Deref(value), Place::Root}};
    while (!pending.empty()) {
        const auto [id, place] = pending.back();
        pending.pop_back();
        const Node& n = doc_.at(id);
        if (n.kind() == NodeKind::Alias || checked[id]) continue;
        checked[id] = true;
        if (place != Place::Root && n.tagged()) {
            const TagUse use = ClassifyTag(n.tag());
            // A list entry's merge instruction is refused below, with its list.
            const bool mark = use == TagUse::Reset || use == TagUse::Override;
            if (use == TagUse::Unsupported || (mark && place == Place::Key)) {
                fail(lineOf(id) + "tag " + std::string(n.tag()) + " is not supported");
            }
        }
        if (!stop && n.kind() == NodeKind::Sequence && listEntriesUntagged(n)) {
            const auto items = n.children();
            for (auto it = items.rbegin(); it != items.rend(); ++it) pending.emplace_back(*it, Place::Item);
        } else if (!stop && n.kind() == NodeKind::Mapping) {
            const auto entries = n.children();
            for (std::size_t i = entries.size(); i >= 2; i -= 2) {
                pending.emplace_back(entries[i - 1], Place::Value);
                pending.emplace_back(entries[i - 2], Place::Key);
            }
        }
        if (stop) return;
    }
}

// The merge instruction that a mapping value carries, if any.
Mark Decoder::markOf(NodeId id) const {
    const Node& n = doc_.at(doc_.Deref(id));
    if (!n.tagged()) return Mark::None;
    switch (ClassifyTag(n.tag())) {
        case TagUse::Reset: return Mark::Reset;
        case TagUse::Override: return Mark::Override;
        default: return Mark::None;
    }
}

// A marked value that stands for null ("!override" alone, "!override ~").
bool Decoder::markedNull(NodeId id) const {
    const Node& n = doc_.at(doc_.Deref(id));
    return n.kind() == NodeKind::Scalar && n.style() == yaml::ScalarStyle::Plain &&
           yaml::ResolvePlain(n.value()).kind == ScalarKind::Null;
}

// A plain or !!bool-tagged scalar that resolves as a boolean.
bool Decoder::readsAsBoolean(NodeId id) const {
    const Node& n = doc_.at(doc_.Deref(id));
    if (n.kind() != NodeKind::Scalar || n.QuotedOrStr()) return false;
    const auto r = yaml::Resolve(typeTag(n), n.value());
    return r && r->kind == ScalarKind::Bool;
}

// An entry of a map of records: a marked one is noted for the record key
// that holds the map.
Decoder::EntryStep Decoder::markedEntry(const std::string& key, NodeId value) {
    if (!checkTags_) return EntryStep::Read;
    const Mark mark = markOf(value);
    if (mark == Mark::Reset) {
        pendingMarks_.push_back({mark, key});
        checkDiscarded(value);
        return EntryStep::Skip;
    }
    if (mark == Mark::Override) {
        pendingMarks_.push_back({mark, key});
        if (markedNull(value)) return EntryStep::Null;
    }
    markAllowed_ = doc_.Deref(value);
    return EntryStep::Read;
}

bool Decoder::fieldMarks(KeptKeys& kept, const std::string& key, NodeId value, Mark& mark) {
    mark = markOf(value);
    if (mark == Mark::Reset) {
        kept.AddMark(mark, key);
        checkDiscarded(value);
        return false;
    }
    if (mark == Mark::Override) {
        kept.AddMark(mark, key);
        if (markedNull(value)) return false;
    }
    return true;
}

// A field's value whose form the field does not hold, kept as read.
void Decoder::keepWhole(KeptKeys& kept, const std::string& key, NodeId value) {
    const std::uint32_t keyLine = keyLine_;
    KeptValue whole;
    if (!readKept(value, whole, 0)) return;
    if (source_ && (whole.IsNull() || !whole.IsScalar())) whole.SetOrigin(here(keyLine));
    kept.Add(key, std::move(whole));
}

// The marks met on the entries of a map that the field read.
void Decoder::takeEntryMarks(KeptKeys& kept, const std::string& key, std::size_t from) {
    for (std::size_t i = from; i < pendingMarks_.size(); ++i) {
        kept.AddEntryMark(pendingMarks_[i].mark, key, pendingMarks_[i].name);
    }
    pendingMarks_.resize(from);
}

// A key that no field of the record has.
void Decoder::keepKey(KeptKeys& kept, const std::string& key, NodeId value) {
    const Mark mark = markOf(value);
    if (mark != Mark::None) kept.AddMark(mark, key);
    if (mark == Mark::Reset) return checkDiscarded(value);
    markAllowed_ = doc_.Deref(value);
    keepWhole(kept, key, value);
}

struct Decoder::KeptSink {
    std::vector<KeptEntry>& entries;
    std::size_t depth;
    void set(Decoder& d, const std::string& key, NodeId value) {
        const Mark mark = d.markOf(value);
        if (mark == Mark::Reset) {
            entries.push_back(KeptEntry{CompactText(key), KeptValue(), mark});
            d.checkDiscarded(value);
            return;
        }
        d.markAllowed_ = d.doc_.Deref(value);
        const std::uint32_t keyLine = d.keyLine_;
        KeptValue v;
        if (!d.readKept(value, v, depth)) return;
        // A collection or an empty value is noted at its key's line.
        if (d.source_ && !v.IsScalar()) v.SetOrigin(d.here(keyLine));
        entries.push_back(KeptEntry{CompactText(key), std::move(v), mark});
    }
};

// Any value, as read: aliases and merge keys resolved, each scalar with its type.
bool Decoder::readKept(NodeId id, KeptValue& out, std::size_t depth) {
    if (stop || !count()) return false;
    const Node& n = doc_.at(id);
    if (n.kind() == NodeKind::Alias) {
        if (!enterAlias(id)) return false;
        const bool good = readKept(n.target(), out, depth);
        leaveAlias(id);
        return good;
    }
    if (checkTags_ && n.tagged() && !tagAllowed(id)) return false;
    if (n.kind() == NodeKind::Scalar) {
        auto s = scalar(id);
        if (!s) return false;
        out = keptScalar(*s, n.value());
        if (source_) out.SetOrigin(here(n.line()));
        return true;
    }
    if (depth >= kMaxKeptDepth) {
        fail(lineOf(id) + "kept value nested deeper than " + std::to_string(kMaxKeptDepth) + " levels");
        return false;
    }
    if (n.kind() == NodeKind::Sequence) {
        if (!listEntriesUntagged(n)) return false;
        std::vector<KeptValue> items;
        items.reserve(n.children().size());
        for (NodeId item : n.children()) {
            KeptValue v;
            if (readKept(item, v, depth + 1)) items.push_back(std::move(v));
            if (stop) return false;
        }
        out = KeptValue::Sequence(std::move(items));
        if (source_) out.SetOrigin(here(n.line()));
        return true;
    }
    std::vector<KeptEntry> entries;
    entries.reserve(n.children().size() / 2);
    KeptSink sink{entries, depth + 1};
    if (!mapping(id, sink)) return false;
    out = KeptValue::Mapping(std::move(entries));
    if (source_) out.SetOrigin(here(n.line()));
    return true;
}

}  // namespace stacksew::compose::read
