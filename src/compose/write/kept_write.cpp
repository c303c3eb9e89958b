#include "compose/write/kept_write.hpp"

#include <string_view>
#include <vector>

#include "yaml/natural_order.hpp"

namespace stacksew::compose {

void WriteKept(yaml::Emitter& e, const KeptValue& value) {
    using Kind = KeptValue::Kind;
    switch (value.kind()) {
        case Kind::Null: e.Null(); return;
        case Kind::Text: e.Text(value.text(), yaml::TextRule::Strict); return;
        case Kind::Sequence:
            e.BeginSequence();
            for (const KeptValue& item : value.items()) WriteKept(e, item);
            e.EndSequence();
            return;
        case Kind::Mapping: {
            std::vector<std::string_view> keys;
            std::vector<const KeptValue*> values;
            keys.reserve(value.entries().size());
            values.reserve(value.entries().size());
            for (const KeptEntry& entry : value.entries()) {
                if (entry.mark == Mark::Reset) continue;
                keys.push_back(entry.key.view());
                values.push_back(&entry.value);
            }
            e.BeginMapping();
            for (std::size_t i : yaml::NaturalOrder(keys)) {
                e.Key(keys[i]);
                WriteKept(e, *values[i]);
            }
            e.EndMapping();
            return;
        }
        default: e.Scalar(value.text()); return;
    }
}

void WriteKeptNames(yaml::Emitter& e, const KeptValue& list) {
    std::vector<std::string_view> names;
    names.reserve(list.items().size());
    for (const KeptValue& item : list.items()) names.push_back(item.text());
    e.BeginSequence();
    for (std::size_t i : yaml::NaturalOrder(names)) WriteKept(e, list.items()[i]);
    e.EndSequence();
}

}  // namespace stacksew::compose
