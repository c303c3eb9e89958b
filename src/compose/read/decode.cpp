// Binding onto the records: the generic reading of each field type, driven
// by the records' field tables, the depends_on hook, and ReadConfig.
#include "compose/read/decode.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "compose/read/decoder.hpp"
#include "yaml/reader.hpp"

namespace stacksew::compose {

namespace read {

namespace {

// ---- type names used in type-error messages ----

template <class T>
struct RecordName;
#define STACKSEW_RECORD_NAME(T)                                            \
    template <>                                                            \
    struct RecordName<T> {                                                 \
        static constexpr std::string_view name() { return #T; }            \
        static constexpr std::string_view list() { return "list of " #T; } \
        static constexpr std::string_view map() { return "map of " #T; }   \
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

// The records whose shape the compose format itself fixes: the root and the
// definitions in the sections.
template <class T>
constexpr bool kDefinition = std::is_same_v<T, Config> || std::is_same_v<T, Service> || std::is_same_v<T, Network> ||
                             std::is_same_v<T, Secret> || std::is_same_v<T, Volume>;

std::string_view textOf(const std::string& item) { return item; }
std::string_view textOf(const Port& item) { return item.value; }

// The form each member type holds.
constexpr Shape shapeOf(const CompactText*) { return Shape::Text; }
constexpr Shape shapeOf(const bool*) { return Shape::Bool; }
constexpr Shape shapeOf(const std::uint32_t*) { return Shape::Number; }
constexpr Shape shapeOf(const TextList*) { return Shape::Texts; }
// The list form; with -k the other forms are kept in the field.
constexpr Shape shapeOf(const NamedEntries*) { return Shape::Texts; }
template <class Texts>
constexpr Shape shapeOf(const KeyedEntries<Texts>*) {
    return Shape::Texts;
}
constexpr Shape shapeOf(const Ref<DependsOnContainer>*) { return Shape::Dependencies; }
template <class T>
constexpr Shape shapeOf(const RefList<T>*) {
    return Shape::RecordList;
}
// The definitions of the sections take the shape the compose format fixes:
// a misfit there stays a type error.
template <class T>
constexpr Shape shapeOf(const RefMap<T>*) {
    return kDefinition<T> ? Shape::Any : Shape::RecordMap;
}
template <class T>
constexpr Shape shapeOf(const Ref<T>*) {
    return kDefinition<T> ? Shape::Any : Shape::Record;
}

}  // namespace

// Reads `id` into `out`; false when nothing was stored (null into a
// scalar field, a type error, or a stop).
template <class T>
bool Decoder::unmarshal(NodeId id, T& out) {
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

// `out` is a std::string or a CompactText.
template <class Text>
bool Decoder::text(NodeId id, Text& out, std::string_view into) {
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

bool Decoder::value(NodeId id, std::string& out) { return text(id, out, "string"); }
bool Decoder::value(NodeId id, CompactText& out) { return text(id, out, "string"); }
bool Decoder::value(NodeId id, Port& out) { return text(id, out.value, "Port"); }

bool Decoder::boolean(const ScalarValue& s, bool& out) {
    const auto kind = s.resolved.kind;
    if (kind == ScalarKind::Bool) {
        out = s.resolved.boolean;
        return true;
    }
    return (kind == ScalarKind::Str || kind == ScalarKind::Other) && yaml::BooleanWord(s.text, out);
}

bool Decoder::number(const ScalarValue& s, std::uint32_t& out) {
    constexpr std::uint64_t max = 4294967295u;
    const auto& r = s.resolved;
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
    return false;
}

bool Decoder::value(NodeId id, bool& out) {
    auto s = scalarOf(id, "bool");
    if (!s) return false;
    if (boolean(*s, out)) return true;
    typeError(id, "bool");
    return false;
}

bool Decoder::value(NodeId id, std::uint32_t& out) {
    auto s = scalarOf(id, "uint32");
    if (!s) return false;
    if (number(*s, out)) return true;
    typeError(id, "uint32");
    return false;
}

// ---- collections ----

// A scalar where a collection belongs: true for null, which empties the
// field; anything else is a type error.
bool Decoder::nullCollection(NodeId id, std::string_view into) {
    auto s = scalar(id);
    if (!s) return false;
    if (s->null) return true;
    typeError(id, into);
    return false;
}

// What a list field does with `id` before its entries: a scalar empties it
// when null (an error otherwise), a mapping is an error, and a list's
// entries carry no merge instruction.
Decoder::ListStep Decoder::listStep(NodeId id, std::string_view into) {
    const Node& n = doc_.at(id);
    if (n.kind() == NodeKind::Scalar) return nullCollection(id, into) ? ListStep::Empty : ListStep::Fail;
    if (n.kind() == NodeKind::Mapping) {
        wrongMapping(id, into);
        return ListStep::Fail;
    }
    return checkTags_ && !listEntriesUntagged(n) ? ListStep::Fail : ListStep::Entries;
}

template <class E>
bool Decoder::list(NodeId id, std::optional<std::vector<E>>& out, std::string_view into) {
    const ListStep step = listStep(id, into);
    if (step != ListStep::Entries) {
        if (step == ListStep::Empty) out.reset();
        return step == ListStep::Empty;
    }
    const Node& n = doc_.at(id);
    out.emplace();
    out->reserve(n.children().size());
    for (NodeId item : n.children()) {
        E e{};
        if constexpr (requires { e->Kept; }) {
            if (source_) nextSelf_ = here(lineAt(item));
        }
        if (unmarshal(item, e)) out->push_back(std::move(e));
        if (stop) return false;
    }
    return true;
}

// A list of texts goes into one packed block, each item read as an
// `Item` (a string, or a Port for its error texts).
template <class Item, class List>
bool Decoder::texts(NodeId id, OptionalTexts<List>& out, std::string_view into) {
    const ListStep step = listStep(id, into);
    if (step != ListStep::Entries) {
        if (step == ListStep::Empty) out.reset();
        return step == ListStep::Empty;
    }
    const Node& n = doc_.at(id);
    std::size_t bytes = 0;
    for (NodeId item : n.children()) bytes += doc_.at(item).value().size();
    out.emplace();
    out->reserve(n.children().size(), bytes);
    Item item{};  // one buffer for every item
    if (source_) entryOrigins_.clear();
    for (NodeId child : n.children()) {
        if (unmarshal(child, item)) {
            out->push_back(textOf(item));
            if (source_) entryOrigins_.push_back(here(lineAt(child)));
        }
        if (stop) return false;
    }
    return true;
}

bool Decoder::value(NodeId id, TextList& out) { return texts<std::string>(id, out, "list of string"); }
// Bound, a keyed list reads its short form.
bool Decoder::value(NodeId id, KeyedPorts& out) { return texts<Port>(id, out.list(), "list of Port"); }
bool Decoder::value(NodeId id, KeyedTexts& out) { return texts<std::string>(id, out.list(), "list of string"); }
// Bound, a name-keyed field reads its list form; a mapping is the list's type error.
bool Decoder::value(NodeId id, NamedEntries& out) { return texts<std::string>(id, out.list(), "list of string"); }

template <class T>
bool Decoder::value(NodeId id, RefList<T>& out) {
    return list(id, out, RecordName<T>::list());
}

template <class T>
struct Decoder::MapSink {
    std::map<std::string, Ref<T>>& entries;
    void set(Decoder& d, const std::string& key, NodeId value) {
        const EntryStep step = d.markedEntry(key, value);
        if (step == EntryStep::Skip) return;
        const std::uint32_t keyLine = d.keyLine_;
        Ref<T> e;
        if (d.source_) d.nextSelf_ = d.here(keyLine);
        if (step != EntryStep::Null && !d.unmarshal(value, e)) return;
        if (d.source_ && !e) d.nullEntries_.emplace_back(key, keyLine);
        entries.insert_or_assign(key, std::move(e));
    }
};

template <class T>
bool Decoder::value(NodeId id, RefMap<T>& out) {
    const Node& n = doc_.at(id);
    if (n.kind() == NodeKind::Scalar) {
        if (!nullCollection(id, RecordName<T>::map())) return false;
        out.reset();
        return true;
    }
    if (n.kind() == NodeKind::Sequence) {
        typeError(id, RecordName<T>::map());
        return false;
    }
    if (!uniqueKeys(id)) return false;
    if (!out) out.emplace();
    MapSink<T> sink{*out};
    return mapping(id, sink);
}

template <class T>
struct Decoder::RecordSink {
    T& rec;
    std::optional<RecordOrigins> origins{};  // --explain: what the fields read note, kept by the record once read
    void set(Decoder& d, const std::string& key, NodeId value) {
        // The field whose key matches takes the value; a failure is recorded by the decoder itself.
        const auto take = [&](const auto& f, std::size_t index) {
            if (f.key != key) return false;
            const auto read = [&] {
                if (d.keep_) {
                    d.readField(rec.Kept, key, value, rec.*(f.member), T::scope);
                } else {
                    d.unmarshal(value, rec.*(f.member));
                }
            };
            if (!d.source_) [[likely]] {
                read();
                return true;
            }
            const std::uint32_t keyLine = d.keyLine_;
            const std::size_t nullsFrom = d.nullEntries_.size();
            d.entryOrigins_.clear();
            d.nextSelf_ = d.here(keyLine);
            read();
            d.noteField(rec, *origins, index, key, value, rec.*(f.member), keyLine, nullsFrom);
            return true;
        };
        static constexpr auto fields = T::fields();
        const bool matched = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (take(std::get<I>(fields), I) || ...);
        }(std::make_index_sequence<std::tuple_size_v<decltype(fields)>>());
        if (!matched && d.keep_) d.keepKey(rec.Kept, key, value);
    }
};

// A record given something other than a mapping: a scalar or a list is a
// type error (true); false for a mapping.
bool Decoder::recordMisfit(NodeId id, std::string_view into) {
    const Node& n = doc_.at(id);
    if (n.kind() == NodeKind::Scalar) {
        if (scalar(id)) typeError(id, into);
        return true;
    }
    if (n.kind() == NodeKind::Sequence) {
        typeError(id, into);
        return true;
    }
    return false;
}

template <class T>
bool Decoder::value(NodeId id, Ref<T>& out) {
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
        if (recordMisfit(id, RecordName<T>::name())) return false;
        RecordSink<T> sink{*out};
        if (!source_) return mapping(id, sink);
        sink.origins.emplace().self = std::exchange(nextSelf_, OriginRef());
        const bool read = mapping(id, sink);
        out->Kept.SetOrigins(*sink.origins);
        return read;
    }
}

// A record field with -k: its marks are noted, and a value whose form the
// field does not hold is kept whole under the field's key instead of bound
// (a field that holds its other forms keeps it itself).
template <class Member>
void Decoder::readField(KeptKeys& kept, const std::string& key, NodeId value, Member& member, format::Scope scope) {
    Mark mark = Mark::None;
    if (!fieldMarks(kept, key, value, mark)) return;
    markAllowed_ = doc_.Deref(value);
    if (!fits(value, shapeOf(static_cast<const Member*>(nullptr)))) {
        member = Member{};
        if constexpr (kHoldsOtherForms<Member>) {
            KeptValue whole;
            if (readKept(value, whole, 0)) member = Member::Kept(std::move(whole));
        } else {
            keepWhole(kept, key, value);
        }
        return;
    }
    const std::size_t marksBefore = pendingMarks_.size();
    const bool read = unmarshal(value, member);
    if (stop) return;
    takeEntryMarks(kept, key, marksBefore);
    // A flag or number field holds an absent key as false or 0, so one given
    // as false or 0 is noted as an override: under last wins it then replaces
    // the result's value, also one kept in another form (`external: {name: x}`).
    // A field that keeps its first value is not replaced so.
    if constexpr (std::is_same_v<Member, bool> || std::is_same_v<Member, std::uint32_t>) {
        if (read && mark == Mark::None && member == Member{} && !format::KeepsFirstValue(scope, key)) {
            kept.AddMark(Mark::Override, key);
        }
    }
}

// depends_on: a list of names when it reads as one without an error,
// otherwise a map of entries.
bool Decoder::UnmarshalYAML(NodeId id, DependsOnContainer& c) {
    if (!c.DependsOn) c.DependsOn.emplace();
    if (!c.Slice) c.Slice.emplace();
    if (!namesFit(id)) return value(id, c.DependsOn);
    value(id, c.Slice);
    if (c.Slice) {
        std::size_t i = 0;
        for (const auto& name : *c.Slice) {
            auto entry = std::make_unique<ServiceDependsOn>();
            entry->Condition = "service_started";
            // The entry and its condition are made from the name, and name it.
            if (source_ && i < entryOrigins_.size()) {
                RecordOrigins origins;
                origins.self = entryOrigins_[i];
                origins.SetField(0, entryOrigins_[i]);
                entry->Kept.SetOrigins(origins);
            }
            ++i;
            c.DependsOn->insert_or_assign(std::string(name), std::move(entry));
        }
    }
    return true;
}

// --explain: what a field read from `value` holds notes its origin. A value
// kept under the field's key carries its own.
template <class R, class Member>
void Decoder::noteField(R& rec, RecordOrigins& origins, std::size_t index, const std::string& key, NodeId value,
                        Member& member, std::uint32_t keyLine, std::size_t nullsFrom) {
    // The null entries of a map the field read.
    for (std::size_t i = nullsFrom; i < nullEntries_.size(); ++i) {
        origins.SetNullEntry(index, nullEntries_[i].first, here(nullEntries_[i].second));
    }
    nullEntries_.resize(nullsFrom);
    if (rec.Kept.Find(key) != nullptr || doc_.IsNull(value)) return;
    // A reset key holds nothing of this file.
    for (const KeptMark& mark : rec.Kept.marks()) {
        if (mark.mark == Mark::Reset && !mark.atEntry && mark.key == key) return;
    }
    // A nested record holds its own origins (its value(Ref<T>) took them).
    if constexpr (kScalarField<Member>) {
        origins.SetField(index, here(lineAt(value)));
    } else if constexpr (!requires { member->Kept; }) {
        origins.SetField(index, here(keyLine));
        if constexpr (std::is_same_v<Member, TextList> || kHoldsOtherForms<Member>) {
            // A text list in its short form: its entries' origins (a kept form carries its own).
            bool shortForm = true;
            if constexpr (kHoldsOtherForms<Member>) shortForm = member.kept() == nullptr;
            if (shortForm) origins.MutableEntries(index) = std::move(entryOrigins_);
        }
        entryOrigins_.clear();
    }
}

// The walk over a mapping reads keys as texts.
template bool Decoder::unmarshal<std::string>(NodeId, std::string&);

}  // namespace read

Result<std::unique_ptr<Config>> ReadConfig(ByteSource& source, const ReadOptions& options) {
    auto doc = yaml::ReadDocument(source);
    if (!doc) return std::unexpected(std::move(doc.error()));
    if (doc->IsNull(doc->root)) return std::unique_ptr<Config>();

    read::DupCache dupState;
    dupState.state.assign(doc->size(), 0);
    read::Decoder decoder(*doc, dupState, options.keepAll, options.originSource);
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
