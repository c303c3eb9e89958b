#include "compose/write/origin_notes.hpp"

namespace stacksew::compose {

namespace {

void append(std::string& out, const OriginLists& lists, Origin origin) {
    if (!origin || origin.source > lists.names.size()) return;
    if (!out.empty()) out += ", ";
    out += lists.names[origin.source - 1];
    out += ':';
    out += std::to_string(origin.line);
}

}  // namespace

std::string DescribeOrigin(const OriginLists& lists, OriginRef ref, bool scalar) {
    std::string out;
    if (scalar) {
        append(out, lists, ref.Last());
        return out;
    }
    for (const Origin& origin : ref.Origins()) append(out, lists, origin);
    return out;
}

}  // namespace stacksew::compose
