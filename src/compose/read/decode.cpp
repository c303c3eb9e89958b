#include "compose/read/decode.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/quote.hpp"
#include "compose/model/kept.hpp"
#include "yaml/node.hpp"
#include "yaml/reader.hpp"
#include "yaml/resolve.hpp"

namespace stacksew::compose {

namespace {

using yaml::Document;
using yaml::Node;
using yaml::NodeId;
using yaml::NodeKind;
using yaml::ScalarKind;

// ---- type names used in type-error messages ----

template <class T>
struct RecordName;
#define STACKSEW_RECORD_NAME(T) \
    template <>                 \
    struct RecordName<T> {      \
        static constexpr std::string_view name() { return #T; } \
    }
STACKSEW_RECORD_NAME(Config);
STACKSEW_RECORD_NAME(Service);
STACKSEW_RECORD_NAME(Network);
STACKSEW_RECORD_NAME(NetworkIPAM);
STACKSEW_RECORD_NAME(NetworkIPAMConfig);
STACKSEW_RECORD_NAME(Secret);
STACKSEW_RECORD_NAME(Volume);
STACKSEW_RECORD_NAME(ServiceDeploy);
STACKSEW_RECORD_NAME(ServiceDeployResources);
STACKSEW_RECORD_NAME(ServiceDeployResourcesLimits);
STACKSEW_RECORD_NAME(ServiceULimits);
STACKSEW_RECORD_NAME(ServiceULimitsNoFile);
STACKSEW_RECORD_NAME(ServiceNetwork);
STACKSEW_RECORD_NAME(ServiceDependsOn);
STACKSEW_RECORD_NAME(DependsOnContainer);
#undef STACKSEW_RECORD_NAME

template <class T>
std::string recordName() {
    return std::string(RecordName<T>::name());
}

// The records whose shape the compose format itself fixes: the root and the
// definitions in the sections. Given anything but a mapping or null they stay
// type errors with -k.
template <class T>
constexpr bool kDefinition = std::is_same_v<T, Config> || std::is_same_v<T, Service> || std::is_same_v<T, Network> ||
                             std::is_same_v<T, Secret> || std::is_same_v<T, Volume>;

// Kept values nested deeper than this are refused: they are read, merged and
// written by recursion.
constexpr std::size_t kMaxKeptDepth = 1000;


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

struct ScalarValue {
    std::string tag;
    yaml::Resolved resolved;
    std::string text;  // the value text; base64-decoded for "!!binary"
    bool null = false;
};

struct DupCache {
    std::vector<std::uint8_t> state;  // 0 unknown, 1 unique keys, 2 duplicates
    std::unordered_map<NodeId, std::vector<std::string>> messages;
    // -k: the nodes of discarded values whose tags have been checked; sized
    // on the first discarded value.
    std::vector<bool> tagsChecked;
};

class Decoder {
public:
    // `dupState` caches, per mapping node, whether its keys are unique and the
    // messages when they are not (a mapping may be read many times through
    // aliases); it is shared with the decoders that the depends_on hook starts.
    // With `keepAll` (-k), what the fields cannot hold is kept and tags are
    // checked; `checkTags` alone checks tags without keeping.
    Decoder(const Document& doc, DupCache& dupState, bool keepAll = false, bool checkTags = false)
        : doc_(doc), dupState_(dupState), keep_(keepAll), checkTags_(keepAll || checkTags) {}

    std::vector<std::string> errors;
    std::optional<Error> stop;  // a failure that ends reading at once

    void CountDocument() { ++decodeCount_; }

    // Reads `id` into `out`; false when nothing was stored (null into a
    // scalar field, a type error, or a stop).
    template <class T>
    bool unmarshal(NodeId id, T& out) {
        if (stop || !count()) return false;
        const Node& n = doc_.at(id);
        if (n.kind() == NodeKind::Alias) {
            if (!enterAlias(id)) return false;
            const bool good = unmarshal(n.target(), out);
            leaveAlias(id);
            return good;
        }
        if (checkTags_ && n.tagged() && !tagAllowed(id)) return false;
        return value(id, out);
    }

private:
    const Document& doc_;
    DupCache& dupState_;
    std::uint64_t decodeCount_ = 0;
    std::uint64_t aliasCount_ = 0;
    std::uint64_t aliasedBytes_ = 0;
    std::size_t errorBytes_ = 0;
    int aliasDepth_ = 0;
    std::unordered_set<NodeId> activeAliases_;

    // -k: the mode, whether the value just read did not fit its field (it is
    // then kept whole at the nearest record key), the marks met on entries of
    // a map being read (taken up by the record key that holds the map), and
    // the one value whose !reset or !override tag is a merge instruction.
    const bool keep_;
    const bool checkTags_;
    bool typeFault_ = false;
    struct PendingMark {
        Mark mark;
        std::string name;
    };
    std::vector<PendingMark> pendingMarks_;
    NodeId markAllowed_ = yaml::kNoNode;

    void fail(std::string text) {
        if (!stop) stop = Error("yaml: " + std::move(text));
    }

    void record(std::string message) {
        if (errors.size() >= kMaxMessages || errorBytes_ >= kMaxMessageBytes) return;
        errorBytes_ += message.size();
        errors.push_back(std::move(message));
    }

    bool count() {
        ++decodeCount_;
        if (aliasDepth_ > 0) ++aliasCount_;
        if (aliasCount_ > 100 && decodeCount_ > 1000 &&
            static_cast<double>(aliasCount_) / static_cast<double>(decodeCount_) > allowedAliasRatio(decodeCount_)) {
            fail("document contains excessive aliasing");
            return false;
        }
        return true;
    }

    bool enterAlias(NodeId id) {
        if (activeAliases_.contains(id)) {
            fail("anchor '" + std::string(doc_.at(id).value()) + "' value contains itself");
            return false;
        }
        activeAliases_.insert(id);
        ++aliasDepth_;
        return true;
    }

    void leaveAlias(NodeId id) {
        --aliasDepth_;
        activeAliases_.erase(id);
    }

    // "line %d: cannot unmarshal %s%s into %s". With -k only a shape that the
    // compose format refuses is an error; any other misfit is noted and the
    // value kept.
    void typeError(NodeId id, const std::string& into, bool composeRefuses = false) {
        if (keep_ && !composeRefuses) {
            typeFault_ = true;
            return;
        }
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
        text += " into " + into;
        record(std::move(text));
    }

    std::optional<ScalarValue> scalar(NodeId id) {
        const Node& n = doc_.at(id);
        if (aliasDepth_ > 0) {
            aliasedBytes_ += n.value().size();
            if (aliasedBytes_ > kMaxAliasedBytes) {
                fail("document contains excessive aliasing");
                return std::nullopt;
            }
        }
        ScalarValue s;
        if (n.QuotedOrStr()) {
            s.tag = std::string(yaml::kStrTag);
            s.resolved.kind = ScalarKind::Str;
            s.text = n.value();
            return s;
        }
        auto r = yaml::Resolve(typeTag(n), n.value());
        if (!r) {
            fail(r.error().text);
            return std::nullopt;
        }
        s.resolved = std::move(*r);
        s.tag = s.resolved.tag;
        s.null = s.resolved.kind == ScalarKind::Null;
        if (s.tag == yaml::kBinaryTag) {
            auto data = yaml::DecodeBinary(n.value());
            if (!data) {
                fail(data.error().text);
                return std::nullopt;
            }
            s.text = std::move(*data);
        } else {
            s.text = n.value();
        }
        return s;
    }

    // Keys of one mapping that share kind and text: one message per pair, and
    // the mapping is not read at all.
    bool uniqueKeys(NodeId id) {
        if (dupState_.state[id] == 1) return true;
        if (dupState_.state[id] == 2) {
            for (const auto& message : dupState_.messages[id]) {
                if (errors.size() >= kMaxMessages || errorBytes_ >= kMaxMessageBytes) break;
                record(message);
            }
            return false;
        }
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
        if (clean) return true;
        for (const auto& message : found) record(message);
        dupState_.messages[id] = std::move(found);
        return false;
    }

    void wrongMapping(NodeId id, const std::string& into) {
        if (uniqueKeys(id)) typeError(id, into);
    }

    static bool isMergeKey(const Node& k) {
        return k.kind() == NodeKind::Scalar && k.value() == "<<" && k.HasTag(yaml::kMergeTag);
    }

    // The text a key of the mapping itself stands for, to hold it against
    // the keys that a merge brings in; `isText` is false for null and
    // collection keys, which name nothing.
    bool keyText(NodeId id, std::string& out, bool& isText) {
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

    // Where the entries of a mapping go: a record, a map of records, a kept
    // mapping. Seen through one function pointer, so that the walk over a
    // mapping and its merge keys below is compiled once, not once per sink.
    class SinkRef {
    public:
        template <class Sink>
        SinkRef(Sink& sink)  // NOLINT: every sink converts
            : sink_(&sink), set_([](void* s, Decoder& d, const std::string& key, NodeId value) {
                  static_cast<Sink*>(s)->set(d, key, value);
              }) {}
        void set(Decoder& d, const std::string& key, NodeId value) const { set_(sink_, d, key, value); }

    private:
        void* sink_;
        void (*set_)(void*, Decoder&, const std::string&, NodeId);
    };

    // Reads the entries of one mapping into `sink` (only the keys that `seen`
    // does not hold yet, when given, adding them), and sets `mergeValue` to
    // the value of its "<<" key if it has one; false once reading stops.
    // `key` is the buffer every key is read into.
    bool readEntries(std::span<const NodeId> entries, SinkRef sink, std::string& key, NodeId& mergeValue,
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
            sink.set(*this, key, entries[i + 1]);
            if (stop) return false;
        }
        return true;
    }

    // Reads the keys of mapping `id` into `sink`, then what its "<<" key
    // merges in: own keys win, and among merged mappings the first one that
    // has a key wins. Merged mappings (and the merges inside them) are walked
    // with an explicit stack, so a long merge chain costs no native stack.
    bool mapping(NodeId id, SinkRef sink) {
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

    // ---- scalars ----

    // The scalar that a text, boolean or integer field reads: a collection is a
    // type error, and null (no value) leaves the field as it is.
    std::optional<ScalarValue> scalarOf(NodeId id, const char* into) {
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

    // `out` is a std::string or a CompactText.
    template <class Text>
    bool text(NodeId id, Text& out, const char* into) {
        // A text by style or tag, the common case, goes straight into the
        // field; read through an alias it still counts toward the aliased bytes.
        if (const Node& n = doc_.at(id); n.QuotedOrStr() && aliasDepth_ == 0) {
            out.assign(n.value());
            return true;
        }
        auto s = scalarOf(id, into);
        if (!s) return false;
        out = std::move(s->text);
        return true;
    }

    bool value(NodeId id, std::string& out) { return text(id, out, "string"); }
    bool value(NodeId id, CompactText& out) { return text(id, out, "string"); }
    bool value(NodeId id, Port& out) { return text(id, out.value, "Port"); }

    bool value(NodeId id, bool& out) {
        auto s = scalarOf(id, "bool");
        if (!s) return false;
        const auto kind = s->resolved.kind;
        if (kind == ScalarKind::Bool) {
            out = s->resolved.boolean;
            return true;
        }
        if (kind == ScalarKind::Str || kind == ScalarKind::Other) {
            bool word = false;
            if (yaml::BooleanWord(s->text, word)) {
                out = word;
                return true;
            }
        }
        typeError(id, "bool");
        return false;
    }

    bool value(NodeId id, std::uint32_t& out) {
        auto s = scalarOf(id, "uint32");
        if (!s) return false;
        constexpr std::uint64_t max = 4294967295u;
        const auto& r = s->resolved;
        if (r.kind == ScalarKind::Int && r.integer >= 0 && static_cast<std::uint64_t>(r.integer) <= max) {
            out = static_cast<std::uint32_t>(r.integer);
            return true;
        }
        if (r.kind == ScalarKind::Float && !std::isnan(r.number)) {
            // Numbers with a fraction are cut toward zero.
            const double cut = std::trunc(r.number);
            if (cut >= 0 && cut <= static_cast<double>(max)) {
                out = static_cast<std::uint32_t>(cut);
                return true;
            }
        }
        typeError(id, "uint32");
        return false;
    }

    // ---- collections ----

    // A scalar where a collection belongs: null empties the field, anything else is a type error.
    template <class Collection>
    bool scalarForCollection(NodeId id, Collection& out, const std::string& into, bool composeRefuses = false) {
        auto s = scalar(id);
        if (!s) return false;
        if (s->null) {
            out.reset();
            return true;
        }
        typeError(id, into, composeRefuses);
        return false;
    }

    template <class E>
    bool list(NodeId id, std::optional<std::vector<E>>& out, const std::string& into) {
        const Node& n = doc_.at(id);
        if (n.kind() == NodeKind::Scalar) {
            return scalarForCollection(id, out, into);
        }
        if (n.kind() == NodeKind::Mapping) {
            wrongMapping(id, into);
            return false;
        }
        if (checkTags_ && !listEntriesUntagged(n)) return false;
        out.emplace();
        out->reserve(n.children().size());
        for (NodeId item : n.children()) {
            E e{};
            if (unmarshal(item, e)) out->push_back(std::move(e));
            if (stop) return false;
        }
        return true;
    }

    // A list of texts goes into one packed block, each item read as an
    // `Item` (a string, or a Port for its error texts).
    template <class Item, class List>
    bool texts(NodeId id, OptionalTexts<List>& out, const char* into) {
        const Node& n = doc_.at(id);
        if (n.kind() == NodeKind::Scalar) return scalarForCollection(id, out, into);
        if (n.kind() == NodeKind::Mapping) {
            wrongMapping(id, into);
            return false;
        }
        if (checkTags_ && !listEntriesUntagged(n)) return false;
        std::size_t bytes = 0;
        for (NodeId item : n.children()) bytes += doc_.at(item).value().size();
        out.emplace();
        out->reserve(n.children().size(), bytes);
        Item item{};  // one buffer for every item
        for (NodeId child : n.children()) {
            if (unmarshal(child, item)) out->push_back(textOf(item));
            if (stop) return false;
        }
        return true;
    }
    static std::string_view textOf(const std::string& item) { return item; }
    static std::string_view textOf(const Port& item) { return item.value; }

    bool value(NodeId id, TextList& out) { return texts<std::string>(id, out, "list of string"); }
    bool value(NodeId id, PortList& out) { return texts<Port>(id, out, "list of Port"); }
    template <class T>
    bool value(NodeId id, RefList<T>& out) {
        return list(id, out, "list of " + recordName<T>());
    }

    template <class T>
    struct MapSink {
        std::map<std::string, Ref<T>>& entries;
        void set(Decoder& d, const std::string& key, NodeId value) {
            if (d.checkTags_) {
                // A marked entry is noted for the record key that holds the map.
                const Mark mark = d.markOf(value);
                if (mark == Mark::Reset) {
                    d.pendingMarks_.push_back({mark, key});
                    d.checkDiscarded(value);
                    return;
                }
                if (mark == Mark::Override) {
                    d.pendingMarks_.push_back({mark, key});
                    if (d.markedNull(value)) {
                        entries.insert_or_assign(key, nullptr);
                        return;
                    }
                }
                d.markAllowed_ = d.doc_.Deref(value);
            }
            Ref<T> e;
            if (d.unmarshal(value, e)) entries.insert_or_assign(key, std::move(e));
        }
    };

    template <class T>
    bool value(NodeId id, RefMap<T>& out) {
        const std::string into = "map of " + recordName<T>();
        const Node& n = doc_.at(id);
        if (n.kind() == NodeKind::Scalar) {
            return scalarForCollection(id, out, into, kDefinition<T>);
        }
        if (n.kind() == NodeKind::Sequence) {
            typeError(id, into, kDefinition<T>);
            return false;
        }
        if (!uniqueKeys(id)) return false;
        if (!out) out.emplace();
        MapSink<T> sink{*out};
        return mapping(id, sink);
    }

    template <class T>
    struct RecordSink {
        T& rec;
        void set(Decoder& d, const std::string& key, NodeId value) {
            // The field whose key matches takes the value; a failure is recorded by the decoder itself.
            const auto take = [&](const auto& f) {
                if (f.key != key) return false;
                if (d.keep_) {
                    d.readField(rec.Kept, key, value, rec.*(f.member), T::scope);
                } else {
                    d.unmarshal(value, rec.*(f.member));
                }
                return true;
            };
            const bool matched = std::apply([&](const auto&... f) { return (take(f) || ...); }, T::fields());
            if (!matched && d.keep_) d.keepKey(rec.Kept, key, value);
        }
    };

    template <class T>
    bool value(NodeId id, Ref<T>& out) {
        if (doc_.IsNull(id)) {
            // Scalars still pass resolution, so an explicit tag that does not fit fails.
            if (!scalar(id)) return false;
            out.reset();
            return true;
        }
        if (!out) out = std::make_unique<T>();
        if constexpr (std::is_same_v<T, DependsOnContainer>) {
            return UnmarshalYAML(id, *out);
        } else {
            const Node& n = doc_.at(id);
            if (n.kind() == NodeKind::Scalar) {
                if (scalar(id)) typeError(id, recordName<T>(), kDefinition<T>);
                return false;
            }
            if (n.kind() == NodeKind::Sequence) {
                typeError(id, recordName<T>(), kDefinition<T>);
                return false;
            }
            RecordSink<T> sink{*out};
            return mapping(id, sink);
        }
    }

    // ---- -k: tags, marks and kept values ----

    static bool isMarkTag(std::string_view tag) {
        const TagUse use = ClassifyTag(tag);
        return use == TagUse::Reset || use == TagUse::Override;
    }

    // The tag that a scalar resolves by. A merge instruction says nothing of
    // the value's type: the scalar resolves as if it were untagged.
    std::string_view typeTag(const Node& n) const {
        if (checkTags_ && n.tagged() && isMarkTag(n.tag())) {
            return n.style() == yaml::ScalarStyle::Plain ? std::string_view() : yaml::kStrTag;
        }
        return n.tag();
    }

    std::string lineOf(NodeId id) const { return "line " + std::to_string(doc_.at(id).line()) + ": "; }

    // A written tag must be one the reader knows, or a merge instruction on
    // the mapping value being read.
    bool tagAllowed(NodeId id) {
        const std::string_view tag = doc_.at(id).tag();
        const TagUse use = ClassifyTag(tag);
        if (use == TagUse::Type || ((use == TagUse::Reset || use == TagUse::Override) && id == markAllowed_)) return true;
        fail(lineOf(id) + "tag " + std::string(tag) + " is not supported");
        return false;
    }

    // Merge instructions belong to mapping values only.
    bool listEntriesUntagged(const Node& list) {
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
    void checkDiscarded(NodeId value) {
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
            if (stop) {
                // A failed reading may be tried again (depends_on): nothing counts as checked.
                checked.assign(checked.size(), false);
                return;
            }
        }
    }

    // The merge instruction that a mapping value carries, if any.
    Mark markOf(NodeId id) const {
        const Node& n = doc_.at(doc_.Deref(id));
        if (!n.tagged()) return Mark::None;
        switch (ClassifyTag(n.tag())) {
            case TagUse::Reset: return Mark::Reset;
            case TagUse::Override: return Mark::Override;
            default: return Mark::None;
        }
    }

    // A marked value that stands for null ("!override" alone, "!override ~").
    bool markedNull(NodeId id) const {
        const Node& n = doc_.at(doc_.Deref(id));
        return n.kind() == NodeKind::Scalar && n.style() == yaml::ScalarStyle::Plain &&
               yaml::ResolvePlain(n.value()).kind == ScalarKind::Null;
    }

    // Keys are texts; with -k a null key is the text it is written as, and a
    // collection key stays an error (the compose format has none).
    bool readKey(NodeId id, std::string& key) {
        if (!keep_) return unmarshal(id, key);
        const NodeId target = doc_.Deref(id);
        const Node& k = doc_.at(target);
        if (k.kind() != NodeKind::Scalar) {
            if (stop || !count()) return false;
            if (k.kind() == NodeKind::Sequence || uniqueKeys(target)) typeError(target, "string", true);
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

    // A record field with -k: its marks are noted, and a value that does not
    // fit the field is kept whole under the field's key instead.
    template <class Kept, class Member>
    void readField(Kept& kept, const std::string& key, NodeId value, Member& member, format::Scope scope) {
        const Mark mark = markOf(value);
        if (mark == Mark::Reset) {
            kept.AddMark(mark, key);
            checkDiscarded(value);
            return;
        }
        if (mark == Mark::Override) {
            kept.AddMark(mark, key);
            if (markedNull(value)) return;
        }
        const std::size_t errorsBefore = errors.size();
        const std::size_t bytesBefore = errorBytes_;
        const std::size_t marksBefore = pendingMarks_.size();
        const bool faultBefore = std::exchange(typeFault_, false);
        markAllowed_ = doc_.Deref(value);
        const bool read = unmarshal(value, member);
        bool fault = std::exchange(typeFault_, faultBefore);
        if (stop) return;
        // A text field reads a boolean as its text; kept, it stays the boolean
        // it is (a dependency's `restart: true`).
        if constexpr (std::is_same_v<Member, CompactText>) fault = fault || readsAsBoolean(value);
        if (fault) {
            // What the attempt recorded is read again with the kept value.
            member = Member{};
            errors.resize(errorsBefore);
            errorBytes_ = bytesBefore;
            pendingMarks_.resize(marksBefore);
            markAllowed_ = doc_.Deref(value);
            KeptValue whole;
            if (readKept(value, whole, 0)) kept.entries().push_back(KeptEntry{CompactText(key), std::move(whole)});
            return;
        }
        for (std::size_t i = marksBefore; i < pendingMarks_.size(); ++i) {
            kept.AddEntryMark(pendingMarks_[i].mark, key, pendingMarks_[i].name);
        }
        pendingMarks_.resize(marksBefore);
        if (read && mark == Mark::None && !format::KeepsFirstValue(scope, key)) markGivenFalseOrZero(kept, key, member);
    }

    // A flag or number field holds an absent key as false or 0, so one given
    // as false or 0 (unless the field keeps its first value) is noted as an override: under last wins it then replaces
    // the result's value, also one kept in another form (`external: {name: x}`).
    template <class Kept, class Member>
    static void markGivenFalseOrZero(Kept& kept, const std::string& key, const Member& member) {
        if constexpr (std::is_same_v<Member, bool> || std::is_same_v<Member, std::uint32_t>) {
            if (member == Member{}) kept.AddMark(Mark::Override, key);
        }
    }

    // A plain or !!bool-tagged scalar that resolves as a boolean.
    bool readsAsBoolean(NodeId id) const {
        const Node& n = doc_.at(doc_.Deref(id));
        if (n.kind() != NodeKind::Scalar || n.QuotedOrStr()) return false;
        const auto r = yaml::Resolve(typeTag(n), n.value());
        return r && r->kind == ScalarKind::Bool;
    }

    // A key that no field of the record has.
    template <class Kept>
    void keepKey(Kept& kept, const std::string& key, NodeId value) {
        const Mark mark = markOf(value);
        if (mark != Mark::None) kept.AddMark(mark, key);
        if (mark == Mark::Reset) return checkDiscarded(value);
        markAllowed_ = doc_.Deref(value);
        KeptValue v;
        if (readKept(value, v, 0)) kept.entries().push_back(KeptEntry{CompactText(key), std::move(v)});
    }

    struct KeptSink {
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
            KeptValue v;
            if (d.readKept(value, v, depth)) entries.push_back(KeptEntry{CompactText(key), std::move(v), mark});
        }
    };

    // A scalar keeps the source's spelling, also where a tag gave it a type
    // that the spelling alone would not (!!float 1), and a null its own
    // ("~", nothing at all); a "!!binary" text keeps that it was one.
    static KeptValue keptScalar(const ScalarValue& s, std::string_view spelling) {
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

    // Any value, as read: aliases and merge keys resolved, each scalar with its type.
    bool readKept(NodeId id, KeptValue& out, std::size_t depth) {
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
            return true;
        }
        std::vector<KeptEntry> entries;
        entries.reserve(n.children().size() / 2);
        KeptSink sink{entries, depth + 1};
        if (!mapping(id, sink)) return false;
        out = KeptValue::Mapping(std::move(entries));
        return true;
    }

    // depends_on: first as a list of names, then as a map of entries; only
    // the second attempt's errors count. Each attempt is a reading of its own.
    bool UnmarshalYAML(NodeId id, DependsOnContainer& c) {
        if (!c.DependsOn) c.DependsOn.emplace();
        if (!c.Slice) c.Slice.emplace();
        {
            // The list attempt keeps nothing: a misfit there means the map form.
            Decoder first(doc_, dupState_, false, checkTags_);
            first.markAllowed_ = markAllowed_;
            first.unmarshal(id, c.Slice);
            if (!first.stop && first.errors.empty()) {
                if (c.Slice) {
                    for (const auto& name : *c.Slice) {
                        auto entry = std::make_unique<ServiceDependsOn>();
                        entry->Condition = "service_started";
                        c.DependsOn->insert_or_assign(std::string(name), std::move(entry));
                    }
                }
                return true;
            }
        }
        Decoder second(doc_, dupState_, keep_, checkTags_);
        second.markAllowed_ = markAllowed_;
        second.unmarshal(id, c.DependsOn);
        if (second.stop) {
            stop = std::move(second.stop);
            return false;
        }
        typeFault_ = typeFault_ || second.typeFault_;
        for (auto& mark : second.pendingMarks_) pendingMarks_.push_back(std::move(mark));
        if (!second.errors.empty()) {
            for (auto& e : second.errors) record(std::move(e));
            return false;
        }
        return true;
    }
};

}  // namespace

Result<std::unique_ptr<Config>> ReadConfig(ByteSource& source, const ReadOptions& options) {
    auto doc = yaml::ReadDocument(source);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (doc->IsNull(doc->root)) return std::unique_ptr<Config>();

    DupCache dupState;
    dupState.state.assign(doc->size(), 0);
    Decoder decoder(*doc, dupState, options.keepAll);
    decoder.CountDocument();
    std::unique_ptr<Config> config = NewConfig();
    decoder.unmarshal(doc->root, config);
    if (decoder.stop) return std::unexpected(std::move(*decoder.stop));
    if (!decoder.errors.empty()) {
        std::string text = "yaml: unmarshal errors:";
        for (const auto& e : decoder.errors) text += "\n  " + e;
        return Fail(std::move(text));
    }
    return config;
}

}  // namespace stacksew::compose
