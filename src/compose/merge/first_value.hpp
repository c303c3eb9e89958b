#pragma once
// The fields that no merge changes once their record is in the result: a
// network's driver and external stay as its first definition set them,
// whatever later files say, under every strategy.
#include <string_view>

#include "compose/model/config.hpp"

namespace stacksew::compose {

template <class R>
constexpr bool KeepsFirstValue(std::string_view key) {
    return format::KeepsFirstValue(R::scope, key);
}

// The same for a field of R's table, without a look-up.
template <class F>
constexpr bool KeepsFirstValue(const F& field) {
    return field.family == format::Family::Fixed;
}

}  // namespace stacksew::compose
