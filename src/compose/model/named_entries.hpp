#pragma once
// A service's field of named entries (environment and labels by name,
// extra_hosts by host) in whichever form its file wrote it, in the room of
// one pointer:
// - absent (key missing or null);
// - the list form, `KEY=value` texts (`KEY` alone passes a name without a
//   value; extra_hosts writes `host:address`), packed as every text list is,
//   duplicates kept in order;
// - with -k, a kept value: the mapping form, each entry with its value's
//   spelling and its mark, or a value in a form that holds no names (a text,
//   a mapping with nested values), which merges as one whole value.
// The form is remembered, so the writer gives back what was read. Contains
// and MappingToList speak the `KEY=value` spelling: an entry's name is the
// text before the first "=" in the list form, its key in the mapping form.
//
// The field is held as a keyed list holds its forms (keyed_entries.hpp): the
// kept value sits behind the pointer that the list form uses for its block,
// told apart by the pointer's lowest bit, which a block's alignment leaves
// clear: a service pays nothing for the other form.
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "compose/model/keyed_entries.hpp"
#include "compose/model/kept.hpp"
#include "compose/model/packed_texts.hpp"

namespace stacksew::compose {

class NamedEntries {
public:
    using List = OptionalTexts<PackedTexts>;
    enum class Form : std::uint8_t {
        Absent,
        List,     // `KEY=value` texts
        Mapping,  // a mapping whose entries (reset ones aside) are scalars or null
        Other,    // any other kept value
    };

    NamedEntries() noexcept = default;
    NamedEntries(std::nullopt_t) noexcept {}  // NOLINT: implicit like std::optional
    // The list form (absent for an absent list); anything a text list is made of.
    template <class U>
        requires(!std::same_as<std::remove_cvref_t<U>, NamedEntries> &&
                 !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> && std::constructible_from<List, U &&>)
    NamedEntries(U&& list) : value_(List(std::forward<U>(list))) {}  // NOLINT: implicit, as the list it holds
    // A kept value: the mapping form, or a value in another form.
    static NamedEntries Kept(KeptValue value);

    Form form() const;
    // Present in any form.
    bool has_value() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }

    // The list form; an absent list for a kept value.
    const List& list() const noexcept { return value_.list(); }
    // The list form to change; a kept value is dropped first.
    List& list() noexcept { return value_.list(); }
    // The kept value, or null for the list form and an absent field.
    const KeptValue* kept() const noexcept { return value_.kept(); }
    KeptValue* kept() noexcept { return value_.kept(); }

    // Whether an entry has this name, in the list or the mapping form (a
    // reset mapping entry has none); a value in another form holds no names.
    bool Contains(std::string_view name) const;

    // Turns the mapping form into the list form: `KEY=value` with the value
    // as its file spelled it, `KEY` alone for a null value, in mapping order.
    // Reset entries are left out; their names go to `resets` when given.
    void MappingToList(std::vector<std::string>* resets);

    // The same form with the same entries (for a mapping, the same spellings
    // and marks).
    bool operator==(const NamedEntries& other) const { return value_ == other.value_; }
    // The list form with these texts.
    friend bool operator==(const NamedEntries& entries, const List& list) { return entries.value_ == list; }
    friend bool operator==(const NamedEntries& entries, const std::vector<std::string>& texts) {
        return entries.value_ == texts;
    }

private:
    KeyedEntries<PackedTexts> value_;
};
static_assert(sizeof(NamedEntries) == sizeof(void*));

}  // namespace stacksew::compose
