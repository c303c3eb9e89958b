/*
 * Writes kept values back out as YAML. WriteKept branches on the value's kind and recurses through
 * sequences and mappings, writing mapping keys in natural order and skipping reset entries. Typed
 * scalars keep their spelling and get an explicit tag only when that spelling alone would read as
 * another type. WriteKeptNames writes a list sorted by its items' texts. When origins are given
 * and noteRoot is set, an origin note comes before the value.
 */
#include "compose/write/kept_write.hpp"

#include "compose/write/origin_notes.hpp"

#include <string_view>
#include <vector>

#include "yaml/natural_order.hpp"
#include "yaml/resolve.hpp"

namespace stacksew::compose {

namespace {

using Kind = KeptValue::Kind;

// Kinds not listed here map to the string tag.
std::string_view tagOf(Kind kind) {
    switch (kind) {
        case Kind::Null: return yaml::kNullTag;
        case Kind::Bool: return yaml::kBoolTag;
        case Kind::Int: return yaml::kIntTag;
        case Kind::Float: return yaml::kFloatTag;
        case Kind::Timestamp: return yaml::kTimestampTag;
        default: return yaml::kStrTag;
    }
}

// A null as its file spelled it; one made by a merge, which has no
// spelling, as "null".
void writeNull(yaml::Emitter& e, const KeptValue& value) {
    if (value.WrittenAsNothing()) return e.NullAsNothing();
    const std::string_view spelling = value.spelling();
    // A null with no spelling, or with one that does not read as null plainly, falls back to the
    // emitter's default null.
    if (spelling.empty() || yaml::PlainTag(spelling) != yaml::kNullTag) return e.Null();
    e.Scalar(spelling);
}

// A number, boolean or date as spelled, with its tag where the spelling
// alone would read as another type ("!!float 1").
void writeTyped(yaml::Emitter& e, const KeptValue& value) {
    const std::string_view tag = tagOf(value.kind());
    // A Float spelled "1.5" reads plainly as a float and is written bare. One spelled "1" would
    // read as an int, so it gets an explicit float tag.
    if (yaml::PlainTag(value.text()) == tag) return e.Scalar(value.text());
    e.Tagged(tag, value.text());
}

}  // namespace

void WriteKept(yaml::Emitter& e, const KeptValue& value, const OriginLists* origins, bool noteRoot) {
    if (origins && noteRoot) {
        // Each thread reuses one buffer as the scratch space that NoteOrigin takes.
        thread_local std::string scratch;
        NoteOrigin(e, origins, value.origin(), !value.IsSequence() && !value.IsMapping(), scratch);
    }
    switch (value.kind()) {
        case Kind::Null: return writeNull(e, value);
        case Kind::Text:
            if (value.IsBinary()) return e.Binary(value.text());
            e.Text(value.text(), yaml::TextRule::Strict);
            return;
        case Kind::Sequence:
            e.BeginSequence();
            for (const KeptValue& item : value.items()) WriteKept(e, item, origins);
            e.EndSequence();
            return;
        case Kind::Mapping: {
            std::vector<std::string_view> keys;
            std::vector<const KeptValue*> values;
            keys.reserve(value.entries().size());
            values.reserve(value.entries().size());
            for (const KeptEntry& entry : value.entries()) {
                // A key marked Reset is left out of the output entirely.
                if (entry.mark == Mark::Reset) continue;
                keys.push_back(entry.key.view());
                values.push_back(&entry.value);
            }
            e.BeginMapping();
            for (std::size_t i : yaml::NaturalOrder(keys)) {
                e.Key(keys[i]);
                WriteKept(e, *values[i], origins);
            }
            e.EndMapping();
            return;
        }
        default: return writeTyped(e, value);
    }
}

void WriteKeptNames(yaml::Emitter& e, const KeptValue& list, const OriginLists* origins) {
    std::vector<std::string_view> names;
    names.reserve(list.items().size());
    // Each item's text is only its sort key; the items are then written whole through WriteKept in
    // that order.
    for (const KeptValue& item : list.items()) names.push_back(item.text());
    e.BeginSequence();
    for (std::size_t i : yaml::NaturalOrder(names)) WriteKept(e, list.items()[i], origins);
    e.EndSequence();
}

}  // namespace stacksew::compose
