#pragma once
// A service's keyed list (ports by published host endpoint, volumes by
// target, secrets by source) in whichever form its file wrote it, in the
// room of one pointer:
// - absent (key missing or null);
// - the list of short entries, packed as every text list is;
// - with -k, a kept value: a list that holds long (mapping) entries, its
//   short entries beside them as texts, or a value in another form (a text,
//   a mapping), which merges as one whole value.
// The form is remembered, so the writer gives back what was read. A list
// that held long entries stays a kept list through a merge, even when no
// long entry is left in it: its entries keep the spelling it gave them.
//
// The kept value sits behind the pointer that the short list uses for its
// block, told apart by the pointer's lowest bit, which a block's alignment
// leaves clear; NamedEntries holds its forms in one of these too. `Texts` is
// the packed list type of the short form (PortEntries for ports, so that
// reading speaks of ports); the members are compiled once, in
// keyed_entries.cpp, for the two list types.
#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "compose/model/kept.hpp"
#include "compose/model/packed_texts.hpp"

namespace stacksew::compose {

// The forms of a keyed list, one enumeration for every list type.
enum class KeyedForm : std::uint8_t {
    Absent,
    List,   // short entries
    Long,   // a kept list, long entries among its entries
    Other,  // any other kept value
};

template <class Texts>
class KeyedEntries {
public:
    using List = OptionalTexts<Texts>;
    using Form = KeyedForm;

    KeyedEntries() noexcept = default;
    KeyedEntries(std::nullopt_t) noexcept {}  // NOLINT: implicit like std::optional
    // The short form (absent for an absent list); anything its list is made of.
    template <class U>
        requires(!std::same_as<std::remove_cvref_t<U>, KeyedEntries> &&
                 !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> && std::constructible_from<List, U &&>)
    KeyedEntries(U&& list) : list_(std::forward<U>(list)) {}  // NOLINT: implicit, as the list it holds
    // A kept value: a list with long entries, or a value in another form.
    static KeyedEntries Kept(KeptValue value);

    KeyedEntries(const KeyedEntries& other);
    KeyedEntries(KeyedEntries&& other) noexcept;
    KeyedEntries& operator=(const KeyedEntries& other);
    KeyedEntries& operator=(KeyedEntries&& other) noexcept;
    ~KeyedEntries() { dropKept(); }

    Form form() const;
    // Present in any form.
    bool has_value() const noexcept { return holdsKept() || list_.has_value(); }
    explicit operator bool() const noexcept { return has_value(); }

    // The short form; an absent list for a kept value.
    const List& list() const noexcept { return holdsKept() ? noList() : list_; }
    // The short form to change; a kept value is dropped first.
    List& list() noexcept {
        dropKept();
        return list_;
    }
    // The kept value, or null for the short form and an absent field.
    const KeptValue* kept() const noexcept { return holdsKept() ? keptValue() : nullptr; }
    KeptValue* kept() noexcept { return holdsKept() ? keptValue() : nullptr; }

    // The same form with the same entries (a kept value with the same spellings).
    bool operator==(const KeyedEntries& other) const;
    // The short form with these entries (texts, or ports).
    friend bool operator==(const KeyedEntries& entries, const List& list) {
        return !entries.holdsKept() && entries.list_ == list;
    }
    template <class T>
    friend bool operator==(const KeyedEntries& entries, const std::vector<T>& items) {
        return !entries.holdsKept() && entries.list_ == items;
    }

private:
    static constexpr std::uintptr_t kKeptBit = 1;
    static const List& noList() noexcept;

    PackedTexts::Block*& word() noexcept { return list_.list_.block_; }
    PackedTexts::Block* word() const noexcept { return list_.list_.block_; }
    bool holdsKept() const noexcept { return (reinterpret_cast<std::uintptr_t>(word()) & kKeptBit) != 0; }
    KeptValue* keptValue() const noexcept {
        return reinterpret_cast<KeptValue*>(reinterpret_cast<std::uintptr_t>(word()) & ~kKeptBit);
    }
    // Leaves an absent list in place of a kept value.
    void dropKept() noexcept;
    void holdKept(KeptValue* value) noexcept;

    List list_;
};

}  // namespace stacksew::compose
