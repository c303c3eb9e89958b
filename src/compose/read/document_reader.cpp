// The YAML rules of reading: aliases and their limits, duplicate keys,
// merge keys, scalar resolution, the walk over a mapping and the texts of
// type errors.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/quote.hpp"
#include "compose/read/decoder.hpp"

namespace stacksew::compose::read {

namespace {

// The share of alias-read values allowed once a document has read this many values.
double allowedAliasRatio(std::uint64_t decodeCount) {
    constexpr double low = 400000;
    constexpr double high = 4000000;
    const auto n = static_cast<double>(decodeCount);
    if (n <= low) return 0.99;
    if (n >= high) return 0.10;
    return 0.99 - 0.89 * ((n - low) / (high - low));
}

// Recording stops at this many messages or bytes; a pathological document
// could otherwise produce quadratically many duplicate-key messages.
constexpr std::size_t kMaxMessages = 10000;
constexpr std::size_t kMaxMessageBytes = 16u << 20;

// Texts are copied where an alias repeats them; past this many bytes read
// through aliases a document counts as excessive aliasing, so that a large
// anchored text repeated many times cannot exhaust memory.
constexpr std::uint64_t kMaxAliasedBytes = 128u << 20;

}  // namespace

void Decoder::fail(std::string text) {
    if (!stop) stop = Error("yaml: " + std::move(text));
}

void Decoder::record(std::string message) {
    if (errors.size() >= kMaxMessages || errorBytes_ >= kMaxMessageBytes) return;
    errorBytes_ += message.size();
    errors.push_back(std::move(message));
}

bool Decoder::count() {
    ++decodeCount_;
    if (aliasDepth_ > 0) ++aliasCount_;
    if (aliasCount_ > 100 && decodeCount_ > 1000 &&
        static_cast<double>(aliasCount_) / static_cast<double>(decodeCount_) > allowedAliasRatio(decodeCount_)) {
        fail("document contains excessive aliasing");
        return false;
    }
    return true;
}

bool Decoder::enterAlias(NodeId id) {
    if (activeAliases_.contains(id)) {
        fail("anchor '" + std::string(doc_.at(id).value()) + "' value contains itself");
        return false;
    }
    activeAliases_.insert(id);
    ++aliasDepth_;
    return true;
}

void Decoder::leaveAlias(NodeId id) {
    --aliasDepth_;
    activeAliases_.erase(id);
}

// "line %d: cannot unmarshal %s%s into %s". With -k a field's value that
// does not fit is kept before it is bound (fits), so what reaches here is a
// shape the compose format refuses.
void Decoder::typeError(NodeId id, std::string_view into) {
    const Node& n = doc_.at(id);
    std::string text = "line " + std::to_string(n.line()) + ": cannot unmarshal ";
    text += n.tag();
    // A scalar shows its value, whatever its tag; a collection shows nothing.
    if (n.kind() == NodeKind::Scalar) {
        text += " `";
        if (n.value().size() > 10) {
            text.append(n.value(), 0, 7);
            text += "...";
        } else {
            text += n.value();
        }
        text += '`';
    }
    text += " into ";
    text += into;
    record(std::move(text));
}

std::optional<ScalarValue> Decoder::scalar(NodeId id) {
    const Node& n = doc_.at(id);
    if (aliasDepth_ > 0) {
        aliasedBytes_ += n.value().size();
        if (aliasedBytes_ > kMaxAliasedBytes) {
            fail("document contains excessive aliasing");
            return std::nullopt;
        }
    }
    auto s = resolveScalar(n);
    if (!s) {
        fail(std::move(s.error().text));
        return std::nullopt;
    }
    return std::move(*s);
}

Result<ScalarValue> Decoder::resolveScalar(const Node& n) const {
    ScalarValue s;
    if (n.QuotedOrStr()) {
        s.tag = std::string(yaml::kStrTag);
        s.resolved.kind = ScalarKind::Str;
        s.text = n.value();
        return s;
    }
    auto r = yaml::Resolve(typeTag(n), n.value());
    if (!r) return std::unexpected(std::move(r.error()));
    s.resolved = std::move(*r);
    s.tag = s.resolved.tag;
    s.null = s.resolved.kind == ScalarKind::Null;
    if (s.tag == yaml::kBinaryTag) {
        auto data = yaml::DecodeBinary(n.value());
        if (!data) return std::unexpected(std::move(data.error()));
        s.text = std::move(*data);
    } else {
        s.text = n.value();
    }
    return s;
}

// Keys of one mapping that share kind and text: one message per pair, and
// the mapping is not read at all.
bool Decoder::uniqueKeys(NodeId id) {
    if (keysUnique(id)) return true;
    for (const auto& message : dupState_.messages[id]) {
        if (errors.size() >= kMaxMessages || errorBytes_ >= kMaxMessageBytes) break;
        record(message);
    }
    return false;
}

// Finds the duplicate keys of a mapping once and caches their messages.
bool Decoder::keysUnique(NodeId id) {
    if (dupState_.state[id] != 0) return dupState_.state[id] == 1;
    std::vector<std::string> found;
    std::size_t foundBytes = 0;
    const auto foundFull = [&] { return found.size() >= kMaxMessages || foundBytes >= kMaxMessageBytes; };
    const auto entries = doc_.at(id).children();
    const std::size_t keys = entries.size() / 2;
    // An alias key stands for its anchored value, as if written in its place.
    const auto keyNode = [&](std::size_t i) -> const Node& { return doc_.at(doc_.Deref(entries[2 * i])); };
    const auto same = [&](std::size_t i, std::size_t j) {
        const Node& a = keyNode(i);
        const Node& b = keyNode(j);
        return a.kind() == b.kind() && a.value() == b.value();
    };
    const auto report = [&](std::size_t i, std::size_t j) {
        // Lines are where the keys stand, also for an alias.
        const std::uint32_t firstLine = doc_.at(entries[2 * i]).line();
        const std::uint32_t laterLine = doc_.at(entries[2 * j]).line();
        if (foundFull()) return;
        found.push_back("line " + std::to_string(laterLine) + ": mapping key " + Quote(keyNode(j).value()) +
                        " already defined at line " + std::to_string(firstLine));
        foundBytes += found.back().size();
    };
    bool clean = true;
    if (keys <= 16) {
        for (std::size_t i = 0; i < keys; ++i) {
            for (std::size_t j = i + 1; j < keys; ++j) {
                if (same(i, j)) {
                    clean = false;
                    report(i, j);
                }
            }
        }
    } else {
        // Sort key positions by (kind, text); equal keys form runs whose
        // positions stay ascending, so pairs can be reported in key order.
        std::vector<std::uint32_t> order(keys);
        for (std::size_t i = 0; i < keys; ++i) order[i] = static_cast<std::uint32_t>(i);
        const auto keyOf = [&](std::uint32_t i) {
            const Node& k = keyNode(i);
            return std::pair<NodeKind, std::string_view>(k.kind(), k.value());
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keyOf(a) < keyOf(b); });
        // For each key: the rest of its run, as [next, end) in `order`.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> later(keys);
        for (std::size_t r = 0; r < keys;) {
            std::size_t e = r + 1;
            while (e < keys && keyOf(order[e]) == keyOf(order[r])) ++e;
            for (std::size_t p = r; p < e; ++p) {
                later[order[p]] = {static_cast<std::uint32_t>(p + 1), static_cast<std::uint32_t>(e)};
            }
            if (e - r > 1) clean = false;
            r = e;
        }
        for (std::size_t i = 0; i < keys && !clean && !foundFull(); ++i) {
            for (std::uint32_t p = later[i].first; p < later[i].second && !foundFull(); ++p) {
                report(i, order[p]);
            }
        }
    }
    dupState_.state[id] = clean ? 1 : 2;
    if (!clean) dupState_.messages[id] = std::move(found);
    return clean;
}

void Decoder::wrongMapping(NodeId id, std::string_view into) {
    if (uniqueKeys(id)) typeError(id, into);
}

bool Decoder::isMergeKey(const Node& k) {
    return k.kind() == NodeKind::Scalar && k.value() == "<<" && k.HasTag(yaml::kMergeTag);
}

// The text a key of the mapping itself stands for, to hold it against
// the keys that a merge brings in; `isText` is false for null and
// collection keys, which name nothing.
bool Decoder::keyText(NodeId id, std::string& out, bool& isText) {
    isText = false;
    if (stop || !count()) return false;
    NodeId target = id;
    bool aliased = false;
    if (doc_.at(id).kind() == NodeKind::Alias) {
        if (!enterAlias(id)) return false;
        aliased = true;
        target = doc_.at(id).target();
        if (!count()) {
            leaveAlias(id);
            return false;
        }
    }
    const Node& k = doc_.at(target);
    if (k.kind() == NodeKind::Scalar) {
        // Keys are read as texts, so a plain 1, true or 1.0 is the key
        // "1", "true" or "1.0" here too.
        if (auto s = scalar(target); s && (!s->null || keep_)) {
            out = std::move(s->text);
            isText = true;
        }
    }
    if (aliased) leaveAlias(id);
    return !stop;
}

// Reads the entries of one mapping into `sink` (only the keys that `seen`
// does not hold yet, when given, adding them), and sets `mergeValue` to
// the value of its "<<" key if it has one; false once reading stops.
// `key` is the buffer every key is read into.
bool Decoder::readEntries(std::span<const NodeId> entries, SinkRef sink, std::string& key, NodeId& mergeValue,
                          std::unordered_set<std::string>* seen) {
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (isMergeKey(doc_.at(entries[i]))) {
            mergeValue = entries[i + 1];
            continue;
        }
        if (!readKey(entries[i], key)) {
            if (stop) return false;
            continue;
        }
        if (seen != nullptr && !seen->insert(key).second) continue;
        if (source_) keyLine_ = lineAt(entries[i]);
        sink.set(*this, key, entries[i + 1]);
        if (stop) return false;
    }
    return true;
}

// Reads the keys of mapping `id` into `sink`, then what its "<<" key
// merges in: own keys win, and among merged mappings the first one that
// has a key wins. Merged mappings (and the merges inside them) are walked
// with an explicit stack, so a long merge chain costs no native stack.
bool Decoder::mapping(NodeId id, SinkRef sink) {
    if (!uniqueKeys(id)) return false;
    const auto entries = doc_.at(id).children();
    NodeId mergeValue = yaml::kNoNode;
    std::string key;
    if (!readEntries(entries, sink, key, mergeValue, nullptr)) return false;
    if (mergeValue == yaml::kNoNode) return true;

    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i + 1 < entries.size(); i += 2) {
        bool isText = false;
        if (!keyText(entries[i], key, isText)) return false;
        if (isText) seen.insert(key);
    }

    struct Step {
        NodeId id;
        bool leave;  // close the alias `id` once everything it merged is read
    };
    std::vector<Step> steps;
    const auto push = [&](NodeId value) {
        if (doc_.at(value).kind() == NodeKind::Sequence) {
            const auto items = doc_.at(value).children();
            for (auto it = items.rbegin(); it != items.rend(); ++it) steps.push_back({*it, false});
        } else {
            steps.push_back({value, false});
        }
    };
    push(mergeValue);
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        if (step.leave) {
            leaveAlias(step.id);
            continue;
        }
        const Node& item = doc_.at(step.id);
        const bool isMap = item.kind() == NodeKind::Mapping ||
                           (item.kind() == NodeKind::Alias && doc_.at(item.target()).kind() == NodeKind::Mapping);
        if (!isMap) {
            fail("map merge requires map or sequence of maps as the value");
            return false;
        }
        if (!count()) return false;
        NodeId merged = step.id;
        if (item.kind() == NodeKind::Alias) {
            if (!enterAlias(step.id)) return false;
            steps.push_back({step.id, true});
            if (!count()) return false;
            merged = item.target();
        }
        if (!uniqueKeys(merged)) continue;
        NodeId nested = yaml::kNoNode;
        if (!readEntries(doc_.at(merged).children(), sink, key, nested, &seen)) return false;
        if (nested != yaml::kNoNode) push(nested);
    }
    return true;
}

// The scalar that a text, boolean or integer field reads: a collection is a
// type error, and null (no value) leaves the field as it is.
std::optional<ScalarValue> Decoder::scalarOf(NodeId id, std::string_view into) {
    const Node& n = doc_.at(id);
    if (n.kind() == NodeKind::Sequence) {
        typeError(id, into);
        return std::nullopt;
    }
    if (n.kind() == NodeKind::Mapping) {
        wrongMapping(id, into);
        return std::nullopt;
    }
    auto s = scalar(id);
    if (!s || s->null) return std::nullopt;
    return s;
}

// Keys are texts; with -k a null key is the text it is written as, and a
// collection key stays an error (the compose format has none).
bool Decoder::readKey(NodeId id, std::string& key) {
    if (!keep_) return unmarshal(id, key);
    const NodeId target = doc_.Deref(id);
    const Node& k = doc_.at(target);
    if (k.kind() != NodeKind::Scalar) {
        if (stop || !count()) return false;
        if (k.kind() == NodeKind::Sequence || uniqueKeys(target)) typeError(target, "string");
        return false;
    }
    if (doc_.IsNull(target)) {
        if (stop || !count()) return false;
        if (checkTags_ && k.tagged() && !tagAllowed(target)) return false;
        key.assign(k.value());
        return true;
    }
    return unmarshal(id, key);
}

}  // namespace stacksew::compose::read
