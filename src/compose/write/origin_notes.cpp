/*
 * Turns an origin reference into the text of its --explain note: a scalar, or a value that is
 * neither a list nor a pair, gets its last origin only, and any other value gets every origin,
 * joined by ", ".
 */
#include "compose/write/origin_notes.hpp"

#include <charconv>

namespace stacksew::compose {

namespace {

void append(std::string& out, const OriginLists& lists, Origin origin) {
    // Sources are numbered from 1, so a null origin or a source number past the list of names adds
    // nothing.
    if (!origin || origin.source > lists.names.size()) return;
    if (!out.empty()) out += ", ";
    out += lists.names[origin.source - 1];
    out += ':';
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, origin.line);
    (void)error;
    out.append(digits, end);
}

}  // namespace

void DescribeOrigin(const OriginLists& lists, OriginRef ref, bool scalar, std::string& out) {
    out.clear();
    if (scalar || (!ref.IsList() && !ref.IsPair())) return append(out, lists, ref.Last());
    for (const Origin& origin : ref.Origins()) append(out, lists, origin);
}

}  // namespace stacksew::compose
