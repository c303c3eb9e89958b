// The form of a value, judged before it is bound: with -k, a field's value
// whose form the field does not hold is kept whole instead, so nothing that
// binding records is ever undone; depends_on is read in the form it has. Judging counts, records and stops
// nothing; it only fills the cache of which mappings have duplicate keys.
#include <string>
#include <unordered_set>
#include <vector>

#include "compose/read/decoder.hpp"

namespace stacksew::compose::read {

bool Decoder::fits(NodeId value, Shape shape) {
    const NodeId target = doc_.Deref(value);
    const Node& n = doc_.at(target);
    // A mapping where a scalar or a list belongs is a misfit unless its keys
    // repeat: that is then the error binding records.
    const auto repeatedKeys = [&] { return n.kind() == NodeKind::Mapping && !keysUnique(target); };
    switch (shape) {
        case Shape::Any: return true;
        case Shape::Text:
            // A text field reads a boolean as its text; kept, it stays the
            // boolean it is (a dependency's `restart: true`).
            return n.kind() == NodeKind::Scalar ? !readsAsBoolean(target) : repeatedKeys();
        case Shape::Bool:
        case Shape::Number: return n.kind() == NodeKind::Scalar ? scalarFits(target, shape) : repeatedKeys();
        case Shape::Texts:
        case Shape::RecordList:
            if (n.kind() == NodeKind::Mapping) return repeatedKeys();
            return textsFit(target, shape == Shape::RecordList);
        case Shape::RecordMap:
            if (n.kind() == NodeKind::Scalar) return scalarFits(target, shape);
            return n.kind() == NodeKind::Mapping && (repeatedKeys() || recordsFit(target));
        case Shape::Record: return entryFits(value);
        case Shape::Dependencies:
            return doc_.IsNull(target) || namesFit(target) || fits(value, Shape::RecordMap);
    }
    return true;
}

// A scalar: null leaves any field as it is; a flag or a number must read as
// one; a collection field takes no other scalar.
bool Decoder::scalarFits(NodeId target, Shape shape) {
    const auto s = resolveScalar(doc_.at(target));
    if (!s || s->null) return true;
    bool flag = false;
    std::uint32_t count = 0;
    if (shape == Shape::Bool) return boolean(*s, flag);
    if (shape == Shape::Number) return number(*s, count);
    return false;
}

// A list (or a scalar) given to a list of texts, or of records.
bool Decoder::textsFit(NodeId target, bool records) {
    const Node& list = doc_.at(target);
    if (list.kind() == NodeKind::Scalar) return scalarFits(target, Shape::Texts);
    // A merge instruction on an entry stops reading before any entry is read.
    for (NodeId item : list.children()) {
        const Node& e = doc_.at(doc_.Deref(item));
        if (e.tagged() && isMarkTag(e.tag())) return true;
    }
    for (NodeId item : list.children()) {
        const NodeId t = doc_.Deref(item);
        const Node& e = doc_.at(t);
        if (records && (doc_.IsNull(t) || e.kind() == NodeKind::Mapping)) continue;
        if (e.kind() == NodeKind::Scalar) {
            // A scalar that does not resolve stops reading; a record takes no other.
            if (!resolveScalar(e)) return true;
            if (records) return false;
            continue;
        }
        if (records || e.kind() == NodeKind::Sequence || keysUnique(t)) return false;
    }
    return true;
}

// A record where an entry of a list or map of records, or a single record,
// belongs: a mapping or null.
bool Decoder::entryFits(NodeId value) {
    if (doc_.IsNull(value)) return true;
    const Node& n = doc_.at(doc_.Deref(value));
    if (n.kind() == NodeKind::Mapping) return true;
    // A scalar that does not resolve stops reading wherever it is.
    return n.kind() == NodeKind::Scalar && !resolveScalar(n);
}

// The entries of a map of records, its own and those that its "<<" keys
// merge in, each entry that reading takes judged as a record.
bool Decoder::recordsFit(NodeId target) {
    enum class Key : std::uint8_t { Skipped, Text, Stops };
    const auto keyText = [&](NodeId key, std::string& text) {
        const Node& k = doc_.at(doc_.Deref(key));
        if (k.kind() != NodeKind::Scalar) return Key::Skipped;  // an error, and the entry is not read
        const auto s = resolveScalar(k);
        if (!s) return Key::Stops;
        text = s->null ? std::string(k.value()) : s->text;
        return Key::Text;
    };
    // False when the entry misfits; `stops` when reading stops at it.
    const auto entry = [&](NodeId value, bool& stops) {
        const Mark mark = markOf(value);
        if (mark == Mark::Reset || (mark == Mark::Override && markedNull(value))) return true;
        const NodeId t = doc_.Deref(value);
        stops = doc_.at(t).kind() == NodeKind::Scalar && !doc_.IsNull(t) && !resolveScalar(doc_.at(t));
        return entryFits(value);
    };

    const auto own = doc_.at(target).children();
    NodeId mergeValue = yaml::kNoNode;
    std::unordered_set<std::string> seen;
    std::string key;
    for (std::size_t i = 0; i + 1 < own.size(); i += 2) {
        const Key k = keyText(own[i], key);
        if (k == Key::Stops) return true;
        if (k == Key::Text) seen.insert(key);
        if (isMergeKey(doc_.at(own[i]))) {
            mergeValue = own[i + 1];
            continue;
        }
        bool stops = false;
        if (k == Key::Skipped) continue;
        if (!entry(own[i + 1], stops)) return false;
        if (stops) return true;
    }
    // Own keys win, then the first merged mapping that has a key. A mapping
    // merged a second time brings no key that is not seen yet.
    std::vector<NodeId> steps;
    std::unordered_set<NodeId> merged;
    const auto push = [&](NodeId value) {
        const Node& v = doc_.at(value);
        if (v.kind() != NodeKind::Sequence) return steps.push_back(value);
        const auto items = v.children();
        for (auto it = items.rbegin(); it != items.rend(); ++it) steps.push_back(*it);
    };
    if (mergeValue != yaml::kNoNode) push(mergeValue);
    while (!steps.empty()) {
        const NodeId map = doc_.Deref(steps.back());
        steps.pop_back();
        if (doc_.at(map).kind() != NodeKind::Mapping) return true;  // a merge of anything else stops reading
        if (!merged.insert(map).second || !keysUnique(map)) continue;
        const auto entries = doc_.at(map).children();
        NodeId nested = yaml::kNoNode;
        for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
            if (isMergeKey(doc_.at(entries[i]))) {
                nested = entries[i + 1];
                continue;
            }
            const Key k = keyText(entries[i], key);
            if (k == Key::Stops) return true;
            if (k == Key::Skipped || !seen.insert(key).second) continue;
            bool stops = false;
            if (!entry(entries[i + 1], stops)) return false;
            if (stops) return true;
        }
        if (nested != yaml::kNoNode) push(nested);
    }
    return true;
}

// depends_on is read as a list of names when it reads as one without an
// error: a list of scalars that resolve, with -k none tagged but with a type.
bool Decoder::namesFit(NodeId target) {
    const Node& list = doc_.at(target);
    if (list.kind() != NodeKind::Sequence) return false;
    for (NodeId item : list.children()) {
        const Node& e = doc_.at(doc_.Deref(item));
        if (e.kind() != NodeKind::Scalar) return false;
        if (checkTags_ && e.tagged() && ClassifyTag(e.tag()) != TagUse::Type) return false;
        if (!resolveScalar(e)) return false;
    }
    return true;
}

}  // namespace stacksew::compose::read
