#pragma once
// The comment that --explain writes after a value: "SOURCE:LINE" for a
// scalar, every contributor "a.yml:3, b.yml:12" for a collection.
#include <string>

#include "compose/model/origin.hpp"
#include "yaml/emitter.hpp"

namespace stacksew::compose {

// The comment of `ref` into `out` (emptied first); empty for none.
void DescribeOrigin(const OriginLists& lists, OriginRef ref, bool scalar, std::string& out);

// Notes the comment of the value whose event comes next; nothing without
// origins (`lists` null) or for a value that no file gave. `scratch` holds
// the text between calls, so that a note costs no allocation.
inline void NoteOrigin(yaml::Emitter& e, const OriginLists* lists, OriginRef ref, bool scalar, std::string& scratch) {
    if (lists == nullptr || !ref) return;
    DescribeOrigin(*lists, ref, scalar, scratch);
    // Made of the sources' names, digits, ":" and ", ".
    if (!scratch.empty()) e.Note(scratch, lists->PrintableAsciiNames());
}

}  // namespace stacksew::compose
