#include "compose/write/encode.hpp"

#include <optional>
#include <span>
#include <tuple>
#include <type_traits>

#include "compose/model/field_empty.hpp"
#include "compose/model/field_set.hpp"
#include "compose/write/depends_on_write.hpp"
#include "compose/write/kept_write.hpp"
#include "compose/write/origin_notes.hpp"
#include "yaml/emitter.hpp"
#include "yaml/natural_order.hpp"

namespace stacksew::compose {

namespace {

// The emitter with the writing options at hand.
class Emitter : public yaml::Emitter {
public:
    Emitter(OutputStream& out, const WriteOptions& options)
        : yaml::Emitter(out), keepAll(options.keepAll), origins(options.explain ? ActiveOrigins() : nullptr) {}
    const bool keepAll;
    const OriginLists* const origins;  // --explain: every value notes where it came from

    void note(OriginRef ref, bool scalar) { NoteOrigin(*this, origins, ref, scalar, scratch_); }

private:
    std::string scratch_;
};

template <class R>
OriginRef selfOf(const R* record) {
    return record ? record->Kept.OriginOfSelf() : OriginRef();
}

// With -k, the values that the layout writes as null where the compose format
// refuses a null are left out: `resources` under `deploy` (null for
// `deploy: {}`) and a `depends_on` without entries (null for `[]` and `{}`).
template <class T>
bool refusedAsNull(const T&) {
    return false;
}
bool refusedAsNull(const Ref<ServiceDeployResources>& value) { return value == nullptr; }
bool refusedAsNull(const Ref<DependsOnContainer>& value) { return value == nullptr || HasNoEntries(*value); }

// The writers call each other along the record types, so the recursion is as
// deep as the record model and no deeper, whatever the document holds.
template <class R>
void writeRecord(Emitter& e, const R& record);
template <class T>
void writeValue(Emitter& e, const Ref<T>& value);
template <class T>
void writeValue(Emitter& e, const RefList<T>& value);
template <class T>
void writeValue(Emitter& e, const RefMap<T>& value, const RecordOrigins* parent = nullptr, std::size_t index = 0);
void writeValue(Emitter& e, const Ref<DependsOnContainer>& value);

void writeValue(Emitter& e, const CompactText& value) { e.Text(value); }
void writeValue(Emitter& e, bool value) { e.Bool(value); }
void writeValue(Emitter& e, std::uint32_t value) { e.Uint(value); }

// Text and port lists alike.
template <class List>
void writeValue(Emitter& e, const OptionalTexts<List>& value, std::span<const OriginRef> entries = {}) {
    if (!value.has_value()) return e.Null();
    e.BeginSequence();
    std::size_t i = 0;
    for (std::string_view item : *value) {
        if (i < entries.size()) e.note(entries[i], true);
        ++i;
        e.Text(item);
    }
    e.EndSequence();
}

// A name-keyed field or a keyed list, in the form it was read or merged into.
template <class F>
    requires kHoldsOtherForms<F>
void writeValue(Emitter& e, const F& value, std::span<const OriginRef> entries = {}) {
    // The field's note stands for the kept value's own.
    if (const KeptValue* kept = value.kept()) return WriteKept(e, *kept, e.origins, false);
    writeValue(e, value.list(), entries);
}

template <class T>
void writeValue(Emitter& e, const Ref<T>& value) {
    if (value == nullptr) return e.Null();
    writeRecord(e, *value);
}

template <class T>
void writeValue(Emitter& e, const RefList<T>& value) {
    if (!value.has_value()) return e.Null();
    e.BeginSequence();
    for (const Ref<T>& item : *value) {
        if (e.origins) e.note(selfOf(item.get()), false);
        writeValue(e, item);
    }
    e.EndSequence();
}

// Map keys are put in the natural key order here, at write time; the map's
// own order is plain byte order.
template <class T>
void writeValue(Emitter& e, const RefMap<T>& value, const RecordOrigins* parent, std::size_t index) {
    if (!value.has_value()) return e.Null();
    std::vector<std::string_view> names;
    std::vector<const Ref<T>*> records;
    names.reserve(value->size());
    records.reserve(value->size());
    for (const auto& [name, record] : *value) {
        names.push_back(name);
        records.push_back(&record);
    }
    e.BeginMapping();
    for (std::size_t i : yaml::NaturalOrder(names)) {
        e.Key(names[i]);
        if (e.origins) {
            const T* record = records[i]->get();
            e.note(record ? selfOf(record) : parent ? parent->NullEntry(index, names[i]) : OriginRef(), record == nullptr);
        }
        writeValue(e, *records[i]);
    }
    e.EndMapping();
}

void writeValue(Emitter& e, const Ref<DependsOnContainer>& value) {
    if (value == nullptr) return e.Null();
    const DependsOnYaml form = MarshalYAML(*value, e.keepAll);
    switch (form.form) {
        case DependsOnYaml::Form::Nothing:
            e.Null();
            return;
        case DependsOnYaml::Form::List:
            e.BeginSequence();
            for (std::string_view name : form.names) {
                // A name written for an entry made from it names that entry's origin.
                if (e.origins) {
                    const auto it = value->DependsOn->find(std::string(name));
                    if (it != value->DependsOn->end()) e.note(selfOf(it->second.get()), true);
                }
                e.Text(name);
            }
            e.EndSequence();
            return;
        case DependsOnYaml::Form::Map:
            e.BeginMapping();
            for (std::size_t i = 0; i < form.names.size(); ++i) {
                e.Key(form.names[i]);
                if (e.origins) e.note(selfOf(form.entries[i]), false);
                if (form.entries[i] == nullptr) {
                    e.Null();
                } else {
                    writeRecord(e, *form.entries[i]);
                }
            }
            e.EndMapping();
            return;
    }
}

// --explain: a field's note, before its value. A nested record notes its own
// origins, a scalar its value's, a collection its contributors.
template <class T>
void noteField(Emitter& e, const T& value, const RecordOrigins* origins, std::size_t index) {
    if constexpr (kScalarField<T>) {
        e.note(origins ? origins->Field(index) : OriginRef(), true);
    } else if constexpr (requires { value->Kept; }) {
        e.note(selfOf(value.get()), false);
    } else {
        e.note(origins ? origins->Field(index) : OriginRef(), false);
    }
}

template <class R, class F>
void writeField(Emitter& e, const R& record, const F& field, std::size_t index, const RecordOrigins* origins) {
    const auto& value = record.*(field.member);
    if (field.omitEmpty && FieldEmpty(value)) return;
    if (e.keepAll && refusedAsNull(value)) return;
    e.PlainKey(field.key);
    if (!e.origins) return writeValue(e, value);
    noteField(e, value, origins, index);
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_same_v<T, TextList> || kHoldsOtherForms<T>) {
        writeValue(e, value, origins ? origins->Entries(index) : std::span<const OriginRef>());
    } else if constexpr (requires { value->begin()->second; }) {
        writeValue(e, value, origins, index);
    } else {
        writeValue(e, value);
    }
}

// Writes the kept keys that are no field of the record (`isField`), in
// natural key order: with kept keys, they follow the fields.
void writeOtherKept(Emitter& e, const KeptKeys& kept, bool (*isField)(std::string_view)) {
    std::vector<std::string_view> keys;
    std::vector<const KeptValue*> values;
    for (const KeptEntry& entry : kept.entries()) {
        if (isField(entry.key)) continue;
        keys.push_back(entry.key.view());
        values.push_back(&entry.value);
    }
    for (std::size_t i : yaml::NaturalOrder(keys)) {
        e.Key(keys[i]);
        WriteKept(e, *values[i], e.origins);
    }
}

// A key kept under a field's name takes that field's slot. One walk over the
// fields serves records with and without kept keys, so that each field's
// writer is compiled once.
template <class R>
void writeRecord(Emitter& e, const R& record) {
    const bool withKept = record.Kept.HasEntries();
    std::optional<RecordOrigins> origins;
    if (e.origins) origins = record.Kept.Origins();
    const auto writeSlot = [&](const auto& field, std::size_t index) {
        if (const KeptValue* kept = withKept ? record.Kept.Find(field.key) : nullptr) {
            e.PlainKey(field.key);
            // A collection kept under a field's key names the field's contributors,
            // which the folds settle; a scalar names its own origin.
            const bool collection = kept->IsSequence() || kept->IsMapping();
            if (e.origins) {
                const OriginRef settled = collection ? origins->Field(index) : OriginRef();
                e.note(settled ? settled : kept->origin(), !collection);
            }
            if constexpr (std::is_same_v<R, Service>) {
                if (field.id == Id::ServiceNetworks && kept->IsSequence()) return WriteKeptNames(e, *kept, e.origins);
            }
            WriteKept(e, *kept, e.origins, false);
        } else {
            writeField(e, record, field, index, origins ? &*origins : nullptr);
        }
    };
    e.BeginMapping();
    ForEachField<R>(writeSlot);
    if (withKept) writeOtherKept(e, record.Kept, IsFieldKey<R>);
    e.EndMapping();
}

}  // namespace

Result<void> WriteConfig(const Config& config, OutputStream& out, const WriteOptions& options) {
    Emitter emitter(out, options);
    writeRecord(emitter, config);
    return emitter.Finish();
}

}  // namespace stacksew::compose
