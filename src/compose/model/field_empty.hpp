#pragma once
// What counts as an empty field: the writer leaves such a field out where its
// table says so, and the whole-value merge of a field fills or keeps it by
// the same test.
#include <cstdint>
#include <optional>

#include "compose/model/config.hpp"

namespace stacksew::compose {

inline bool FieldEmpty(const CompactText& value) { return value.empty(); }
inline bool FieldEmpty(bool value) { return !value; }
inline bool FieldEmpty(std::uint32_t value) { return value == 0; }
// Absent, or present without entries.
template <class T>
bool FieldEmpty(const std::optional<T>& value) {
    return !value.has_value() || value->empty();
}
template <class List>
bool FieldEmpty(const OptionalTexts<List>& value) {
    return !value.has_value() || value->empty();
}
// Absent, or the list form without entries; a kept value, even an empty
// mapping, is a value of its own (written as "{}").
inline bool FieldEmpty(const NamedEntries& value) { return value.kept() == nullptr && FieldEmpty(value.list()); }
// The same for a keyed list.
template <class Texts>
bool FieldEmpty(const KeyedEntries<Texts>& value) {
    return value.kept() == nullptr && FieldEmpty(value.list());
}
// A record reference is empty only when null: a present record with nothing
// in it is still a value (written as "{}").
template <class T>
bool FieldEmpty(const Ref<T>& value) {
    return value == nullptr;
}

}  // namespace stacksew::compose
