// The form of a value, judged before it is bound: with -k, a field's value
// whose form the field does not hold is kept whole instead, so nothing that
// binding records is ever undone; depends_on is read in the form it has.
// Judging counts, records and stops nothing; it only fills the cache of which
// mappings have duplicate keys. A value on which reading stops (a refused
// tag, a tagged scalar that does not resolve) may be judged either way: bound
// or kept, reading stops at the same node. Only a tagged scalar can fail to
// resolve, and an untagged one carries the tag it resolves to, so judging
// resolves no untagged scalar.
#include <string>
#include <unordered_set>
#include <vector>

#include "compose/read/decoder.hpp"

namespace stacksew::compose::read {

namespace {

bool plainNull(const Node& n) { return n.kind() == NodeKind::Scalar && n.HasTag(yaml::kNullTag); }

}  // namespace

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
            if (n.kind() != NodeKind::Scalar) return repeatedKeys();
            return n.tagged() ? !readsAsBoolean(target) : !n.HasTag(yaml::kBoolTag);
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
    const Node& n = doc_.at(target);
    if (shape != Shape::Bool && shape != Shape::Number && !n.tagged()) return plainNull(n);
    const auto s = resolveScalar(n);
    if (!s || s->null) return true;
    bool flag = false;
    std::uint32_t count = 0;
    if (shape == Shape::Bool) return boolean(*s, flag);
    if (shape == Shape::Number) return number(*s, count);
    return false;
}

// A list (or a scalar) given to a list of texts, or of records: texts take
// scalars, records mappings and nulls.
bool Decoder::textsFit(NodeId target, bool records) {
    const Node& list = doc_.at(target);
    if (list.kind() == NodeKind::Scalar) return scalarFits(target, Shape::Texts);
    for (NodeId item : list.children()) {
        const NodeId t = doc_.Deref(item);
        const Node& e = doc_.at(t);
        if (records) {
            if (e.kind() != NodeKind::Mapping && !plainNull(e)) return false;
        } else if (e.kind() == NodeKind::Sequence || (e.kind() == NodeKind::Mapping && keysUnique(t))) {
            return false;
        }
    }
    return true;
}

// A record where an entry of a list or map of records, or a single record,
// belongs: a mapping or null.
bool Decoder::entryFits(NodeId value) {
    const Node& n = doc_.at(doc_.Deref(value));
    return n.kind() == NodeKind::Mapping || plainNull(n);
}

// The entries of a map of records, its own and those that its "<<" keys
// merge in, each entry that reading takes judged as a record.
bool Decoder::recordsFit(NodeId target) {
    const auto own = doc_.at(target).children();
    const auto entryFitsMarked = [&](NodeId value) {
        const Mark mark = markOf(value);
        return mark == Mark::Reset || (mark == Mark::Override && markedNull(value)) || entryFits(value);
    };
    NodeId mergeValue = yaml::kNoNode;
    for (std::size_t i = 0; i + 1 < own.size(); i += 2) {
        if (isMergeKey(doc_.at(own[i]))) {
            mergeValue = own[i + 1];
        } else if (doc_.at(doc_.Deref(own[i])).kind() == NodeKind::Scalar && !entryFitsMarked(own[i + 1])) {
            return false;  // a collection key is an error, and its entry is not read
        }
    }
    if (mergeValue == yaml::kNoNode) return true;

    // The text a key stands for, against which merged keys are held; false
    // for a collection key, which names nothing.
    std::string key;
    const auto keyText = [&](NodeId id) {
        const Node& k = doc_.at(doc_.Deref(id));
        if (k.kind() != NodeKind::Scalar) return false;
        if (!k.tagged()) {
            key.assign(k.value());
            return true;
        }
        auto s = resolveScalar(k);
        if (!s) return false;  // reading stops at it
        key = s->null ? std::string(k.value()) : std::move(s->text);
        return true;
    };
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i + 1 < own.size(); i += 2) {
        if (keyText(own[i])) seen.insert(key);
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
    push(mergeValue);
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
            } else if (keyText(entries[i]) && seen.insert(key).second && !entryFitsMarked(entries[i + 1])) {
                return false;
            }
        }
        if (nested != yaml::kNoNode) push(nested);
    }
    return true;
}

// depends_on is read as a list of names when it reads as one without an
// error: a list of scalars, a tagged one resolving by its tag, and with -k
// none tagged but with a type.
bool Decoder::namesFit(NodeId target) {
    const Node& list = doc_.at(target);
    if (list.kind() != NodeKind::Sequence) return false;
    for (NodeId item : list.children()) {
        const Node& e = doc_.at(doc_.Deref(item));
        if (e.kind() != NodeKind::Scalar) return false;
        if (!e.tagged()) continue;
        if (checkTags_ && ClassifyTag(e.tag()) != TagUse::Type) return false;
        if (!resolveScalar(e)) return false;
    }
    return true;
}

}  // namespace stacksew::compose::read
