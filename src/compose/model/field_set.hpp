#pragma once
// A record's fields by their position in its table, R::fields(): the
// position of a modelled row's field, found at compile time, a set of a
// record's fields that costs one word and no allocation, and a walk over the
// table that tells each field's position.
#include <cstddef>
#include <cstdint>
#include <tuple>

#include "compose/model/format.hpp"

namespace stacksew::compose {

// The position in R::fields() of the field of row `id`.
template <class R>
consteval std::size_t FieldIndex(format::Id id) {
    const format::Key& row = format::Row(id);
    if (row.scope != R::scope) throw "a row of another record";  // not a constant expression: stops the build
    constexpr std::size_t none = std::tuple_size_v<decltype(R::fields())>;
    std::size_t found = none;
    std::size_t index = 0;
    std::apply([&](const auto&... field) { ((found = field.key == row.name ? index : found, ++index), ...); },
               R::fields());
    if (found == none) throw "a row without a field of the record";
    return found;
}

// A set of R's fields.
template <class R>
class FieldSet {
public:
    static constexpr std::size_t kSize = std::tuple_size_v<decltype(R::fields())>;
    static_assert(kSize <= 32, "a field set holds up to 32 fields");

    constexpr bool contains(std::size_t index) const { return ((bits_ >> index) & 1U) != 0; }
    template <format::Id id>
    constexpr bool contains() const {
        return contains(FieldIndex<R>(id));
    }
    constexpr void insert(std::size_t index) { bits_ |= std::uint32_t{1} << index; }
    constexpr bool empty() const { return bits_ == 0; }

private:
    std::uint32_t bits_ = 0;
};

// Calls `fn(field, index)` for each field of R's table, in table order.
template <class R, class Fn>
constexpr void ForEachField(Fn&& fn) {
    std::size_t index = 0;
    std::apply([&](const auto&... field) { (fn(field, index++), ...); }, R::fields());
}

}  // namespace stacksew::compose
