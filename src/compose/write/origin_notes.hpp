#pragma once
// The comment that --explain writes after a value: "SOURCE:LINE" for a
// scalar, every contributor "a.yml:3, b.yml:12" for a collection.
#include <string>

#include "compose/model/origin.hpp"
#include "yaml/emitter.hpp"

namespace stacksew::compose {

// The comment of `ref`; empty for none.
std::string DescribeOrigin(const OriginLists& lists, OriginRef ref, bool scalar);

// Notes the comment of the value whose event comes next; nothing without
// origins (`lists` null) or for a value that no file gave.
inline void NoteOrigin(yaml::Emitter& e, const OriginLists* lists, OriginRef ref, bool scalar) {
    if (lists == nullptr || !ref) return;
    const std::string text = DescribeOrigin(*lists, ref, scalar);
    if (!text.empty()) e.Note(text);
}

}  // namespace stacksew::compose
