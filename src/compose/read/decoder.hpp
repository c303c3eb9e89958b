#pragma once
// The reader's inside: one Decoder reads a node tree onto the records. Only
// the reading units include this header.
//
// Contract: `unmarshal(id, out)` reads the node `id` (aliases followed) into
// `out` and says whether it stored anything. Type errors and duplicate keys
// are appended to `errors` and reading goes on; a failure that ends reading
// (a tag the reader refuses, excessive aliasing, a bad scalar) is set once in
// `stop`, after which every call returns false at once.
//
// Its members are defined by job:
// - document_reader.cpp: the YAML rules (alias counting and limits,
//   duplicate keys, merge keys, scalar resolution, the walk over a mapping,
//   the type-error texts);
// - shape.cpp: the judgement of a value's form before it is bound (with -k,
//   whether a field holds it; the form of depends_on), which records nothing;
// - decode.cpp: binding onto the records, driven by their field tables (the
//   only unit that instantiates the member templates declared here);
// - kept_read.cpp: keep-all (tags and marks, kept values, the checks on
//   values that !reset discards).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/error.hpp"
#include "compose/model/config.hpp"
#include "compose/model/kept.hpp"
#include "yaml/node.hpp"
#include "yaml/resolve.hpp"

namespace stacksew::compose::read {

using yaml::Document;
using yaml::Node;
using yaml::NodeId;
using yaml::NodeKind;
using yaml::ScalarKind;

struct ScalarValue {
    std::string tag;
    yaml::Resolved resolved;
    std::string text;  // the value text; base64-decoded for "!!binary"
    bool null = false;
};

// What the reading of one document caches beside its decoder.
struct DupCache {
    std::vector<std::uint8_t> state;  // per node: 0 unknown, 1 unique keys, 2 duplicates
    std::unordered_map<NodeId, std::vector<std::string>> messages;
    // -k: the nodes of discarded values whose tags have been checked; sized
    // on the first discarded value.
    std::vector<bool> tagsChecked;
};

// The forms a record field holds, by the type of its member: a text, a flag,
// a number, a list of texts, a list, map or single of records, depends_on
// (a list of names or a map of entries), or a definition of a section, whose
// form the compose format fixes (any other is a type error, also with -k).
enum class Shape : std::uint8_t { Text, Bool, Number, Texts, RecordList, RecordMap, Record, Dependencies, Any };

class Decoder {
public:
    // `dupState` caches, per mapping node, whether its keys are unique and the
    // messages when they are not (a mapping may be read many times through
    // aliases). With `keepAll` (-k), what the fields cannot hold is kept and
    // tags are checked.
    // With `originSource` (the source's position on the command line, from
    // 1), every value read notes its origin for --explain.
    Decoder(const Document& doc, DupCache& dupState, bool keepAll = false, std::uint32_t originSource = 0)
        : doc_(doc), dupState_(dupState), keep_(keepAll), checkTags_(keepAll), source_(originSource) {}

    std::vector<std::string> errors;
    std::optional<Error> stop;  // a failure that ends reading at once

    void CountDocument() { ++decodeCount_; }

    // Reads `id` into `out`; false when nothing was stored (null into a
    // scalar field, a type error, or a stop).
    template <class T>
    bool unmarshal(NodeId id, T& out);

private:
    const Document& doc_;
    DupCache& dupState_;
    std::uint64_t decodeCount_ = 0;
    std::uint64_t aliasCount_ = 0;
    std::uint64_t aliasedBytes_ = 0;
    std::size_t errorBytes_ = 0;
    int aliasDepth_ = 0;
    std::unordered_set<NodeId> activeAliases_;

    // -k: the mode, the marks met on entries of a map being read (taken up
    // by the record key that holds the map), and the one value whose !reset
    // or !override tag is a merge instruction.
    const bool keep_;
    const bool checkTags_;
    struct PendingMark {
        Mark mark;
        std::string name;
    };
    std::vector<PendingMark> pendingMarks_;
    NodeId markAllowed_ = yaml::kNoNode;

    // --explain: the source's number (0 without origins), the line of the
    // key whose value a sink is handed, and what a text list or a map read
    // last leaves for the record field that holds it: the origins of its
    // entries, and the names of its null entries with their key lines.
    const std::uint32_t source_;
    std::uint32_t keyLine_ = 0;
    OriginRef nextSelf_;  // the origin of the record that the next value(Ref<T>) reads
    std::vector<OriginRef> entryOrigins_;
    std::vector<std::pair<std::string, std::uint32_t>> nullEntries_;
    OriginRef here(std::uint32_t line) const { return OriginRef::Single(source_, line); }
    // The line where the value `id` starts, aliases followed.
    std::uint32_t lineAt(NodeId id) const { return doc_.at(doc_.Deref(id)).line(); }
    template <class R, class Member>
    void noteField(R& rec, RecordOrigins& origins, std::size_t index, const std::string& key, NodeId value,
                   Member& member, std::uint32_t keyLine, std::size_t nullsFrom);

    // ---- the YAML rules (document_reader.cpp) ----

    void fail(std::string text);
    void record(std::string message);
    // Counts one value read; false (and a stop) on excessive aliasing.
    bool count();
    bool enterAlias(NodeId id);
    void leaveAlias(NodeId id);
    void typeError(NodeId id, std::string_view into);
    // A scalar resolved by its tag; a failure ends reading.
    std::optional<ScalarValue> scalar(NodeId id);
    // The same without counting or recording anything.
    Result<ScalarValue> resolveScalar(const Node& n) const;
    // Whether a mapping's keys are unique; the messages of duplicates are
    // recorded by uniqueKeys, cached by keysUnique alone.
    bool uniqueKeys(NodeId id);
    bool keysUnique(NodeId id);
    void wrongMapping(NodeId id, std::string_view into);
    static bool isMergeKey(const Node& k);
    bool keyText(NodeId id, std::string& out, bool& isText);
    bool readKey(NodeId id, std::string& key);

    // Where the entries of a mapping go: a record, a map of records, a kept
    // mapping. Seen through one function pointer, so that the walk over a
    // mapping and its merge keys is compiled once, not once per sink.
    class SinkRef {
    public:
        template <class Sink>
        SinkRef(Sink& sink) : sink_(&sink), set_(&forward<Sink>) {}  // NOLINT: every sink converts
        void set(Decoder& d, const std::string& key, NodeId value) const { set_(sink_, d, key, value); }

    private:
        template <class Sink>
        static void forward(void* sink, Decoder& d, const std::string& key, NodeId value) {
            static_cast<Sink*>(sink)->set(d, key, value);
        }
        void* sink_;
        void (*set_)(void*, Decoder&, const std::string&, NodeId);
    };

    bool readEntries(std::span<const NodeId> entries, SinkRef sink, std::string& key, NodeId& mergeValue,
                     std::unordered_set<std::string>* seen);
    bool mapping(NodeId id, SinkRef sink);
    std::optional<ScalarValue> scalarOf(NodeId id, std::string_view into);

    // ---- binding onto the records (decode.cpp) ----

    template <class Text>
    bool text(NodeId id, Text& out, std::string_view into);
    bool value(NodeId id, std::string& out);
    bool value(NodeId id, CompactText& out);
    bool value(NodeId id, Port& out);
    bool value(NodeId id, bool& out);
    bool value(NodeId id, std::uint32_t& out);
    // What a flag or a number field takes from a scalar; false when it
    // reads as neither.
    static bool boolean(const ScalarValue& s, bool& out);
    static bool number(const ScalarValue& s, std::uint32_t& out);

    bool nullCollection(NodeId id, std::string_view into);
    enum class ListStep : std::uint8_t { Empty, Entries, Fail };
    ListStep listStep(NodeId id, std::string_view into);
    bool recordMisfit(NodeId id, std::string_view into);
    template <class E>
    bool list(NodeId id, std::optional<std::vector<E>>& out, std::string_view into);
    template <class Item, class List>
    bool texts(NodeId id, OptionalTexts<List>& out, std::string_view into);

    bool value(NodeId id, TextList& out);
    bool value(NodeId id, KeyedPorts& out);
    bool value(NodeId id, KeyedTexts& out);
    bool value(NodeId id, NamedEntries& out);
    template <class T>
    bool value(NodeId id, RefList<T>& out);
    template <class T>
    struct MapSink;
    template <class T>
    bool value(NodeId id, RefMap<T>& out);
    template <class T>
    struct RecordSink;
    template <class T>
    bool value(NodeId id, Ref<T>& out);

    template <class Member>
    void readField(KeptKeys& kept, const std::string& key, NodeId value, Member& member, format::Scope scope);

    bool UnmarshalYAML(NodeId id, DependsOnContainer& c);

    // ---- keep-all: tags, marks and kept values (kept_read.cpp) ----

    static bool isMarkTag(std::string_view tag);
    std::string_view typeTag(const Node& n) const;
    std::string lineOf(NodeId id) const;
    bool tagAllowed(NodeId id);
    bool listEntriesUntagged(const Node& list);
    void checkDiscarded(NodeId value);
    Mark markOf(NodeId id) const;
    bool markedNull(NodeId id) const;
    bool readsAsBoolean(NodeId id) const;
    // What an entry of a map of records asks for, its marks noted.
    enum class EntryStep : std::uint8_t { Skip, Null, Read };
    EntryStep markedEntry(const std::string& key, NodeId value);
    // A record field's marks, noted; false when the field is not read (reset,
    // or overridden with null).
    bool fieldMarks(KeptKeys& kept, const std::string& key, NodeId value, Mark& mark);
    void keepWhole(KeptKeys& kept, const std::string& key, NodeId value);
    // Hands the marks met on the entries of a map, from `from` on, to the
    // field that holds the map.
    void takeEntryMarks(KeptKeys& kept, const std::string& key, std::size_t from);
    void keepKey(KeptKeys& kept, const std::string& key, NodeId value);
    struct KeptSink;
    bool readKept(NodeId id, KeptValue& out, std::size_t depth);

    // ---- keep-all: the form of a field's value, judged before binding (shape.cpp) ----

    // Whether binding `value` to a field of `shape` meets no misfit. A value
    // on which reading stops (a refused tag, a scalar that does not resolve,
    // a bad merge) fits: bound or kept, reading stops at the same node.
    bool fits(NodeId value, Shape shape);
    bool scalarFits(NodeId target, Shape shape);
    bool textsFit(NodeId target, bool records);
    bool entryFits(NodeId value);
    bool recordsFit(NodeId target);
    bool namesFit(NodeId target);
};

}  // namespace stacksew::compose::read
