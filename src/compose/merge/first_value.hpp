#pragma once
// The fields that no merge changes once their record is in the result: a
// network's driver and external stay as its first definition set them,
// whatever later files say, under every strategy.
#include <string_view>
#include <type_traits>

#include "compose/model/config.hpp"

namespace stacksew::compose {

template <class R>
constexpr bool KeepsFirstValue(std::string_view key) {
    return std::is_same_v<R, Network> && (key == "driver" || key == "external");
}

}  // namespace stacksew::compose
