#pragma once
// Writing kept values: mappings in natural key order, lists in their order,
// texts quoted whenever the reader would take them for anything but a text,
// other scalars and nulls as the source spelled them (a type's tag kept where
// the spelling alone reads as another type, a "!!binary" text as base64).
// Merge instructions are never written: a reset entry is left out, an
// override value written plainly.
#include "compose/model/kept.hpp"
#include "yaml/emitter.hpp"

namespace stacksew::compose {

// With `origins` (--explain), every value notes where it came from; the
// root's note is left to the caller when `noteRoot` is false.
void WriteKept(yaml::Emitter& e, const KeptValue& value, const OriginLists* origins = nullptr, bool noteRoot = true);

// A list of names (a service's networks in the list form), in natural order.
void WriteKeptNames(yaml::Emitter& e, const KeptValue& list, const OriginLists* origins = nullptr);

}  // namespace stacksew::compose
