#pragma once
// Equality of records held by nullable references, the order-insensitive
// equality of lists of them, and the membership test for maps.
//
// A record kind T is Equalable when `Equal(const T*, const T*)` is declared for
// it (found by argument-dependent lookup, see equality.hpp). Both references
// may be null: two nulls are equal, a null and a record are not.
#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace stacksew::compose {

template <class T>
concept Equalable = requires(const T* a, const T* b) {
    { Equal(a, b) } -> std::same_as<bool>;
};

namespace detail {

// The record that a list element refers to: owning and plain references alike.
template <class T>
const T* referent(const std::unique_ptr<T>& ref) {
    return ref.get();
}
template <class T>
const T* referent(const std::shared_ptr<T>& ref) {
    return ref.get();
}
template <class T>
const T* referent(const T* ref) {
    return ref;
}

template <class Element>
using ReferentOf = std::remove_cvref_t<decltype(*referent(std::declval<const Element&>()))>;

}  // namespace detail

// Whether every element of `a` has an equal element in `b`. Absent lists are
// contained only in each other; a present empty list is contained in every
// present list. Costs up to |a|·|b| element comparisons: the lists compared
// here (subnet configurations of one network) hold a handful of entries.
template <class Element>
    requires Equalable<detail::ReferentOf<Element>>
bool Contains(const std::optional<std::vector<Element>>& a, const std::optional<std::vector<Element>>& b) {
    if (!a.has_value() || !b.has_value()) return a.has_value() == b.has_value();
    for (const Element& x : *a) {
        bool found = false;
        for (const Element& y : *b) {
            if (Equal(detail::referent(x), detail::referent(y))) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

// Order-insensitive list equality: each list contained in the other and the
// same length. How often an element repeats does not matter beyond that:
// [x, x, y] equals [x, y, y].
template <class Element>
    requires Equalable<detail::ReferentOf<Element>>
bool Equal(const std::optional<std::vector<Element>>& a, const std::optional<std::vector<Element>>& b) {
    if (!Contains(a, b) || !Contains(b, a)) return false;
    const std::size_t sizeA = a ? a->size() : 0;
    const std::size_t sizeB = b ? b->size() : 0;
    return sizeA == sizeB;
}

// Whether the map has an entry under `name`, whatever its value (a null
// reference counts). An absent map has no entries.
template <class Map>
    requires requires(const Map& m, const std::string& n) { m.contains(n); }
bool ExistsInMap(const Map& map, const std::string& name) {
    return map.contains(name);
}
template <class Map>
bool ExistsInMap(const std::optional<Map>& map, const std::string& name) {
    return map.has_value() && map->contains(name);
}

}  // namespace stacksew::compose
