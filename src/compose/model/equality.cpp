/*
 * Compares pairs of model records that may be null, tests whether a text or a text list holds an
 * item, and appends to a text list the entries it lacks. Every record equality goes through
 * equalRefs, which settles the null cases before the record's own field test runs.
 */
#include "compose/model/equality.hpp"

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "compose/model/key_set.hpp"

namespace stacksew::compose {

namespace {

// The common null rule; `fields` compares two present records.
template <class T, class Fields>
bool equalRefs(const T* a, const T* b, Fields fields) {
    // Two nulls are equal; a null against a record is not.
    if (a == nullptr || b == nullptr) return a == b;
    return fields(*a, *b);
}

}  // namespace

bool Equal(const NetworkIPAMConfig* a, const NetworkIPAMConfig* b) {
    return equalRefs(a, b, [](const NetworkIPAMConfig& x, const NetworkIPAMConfig& y) { return x.Subnet == y.Subnet; });
}

bool Equal(const NetworkIPAM* a, const NetworkIPAM* b) {
    return equalRefs(a, b, [](const NetworkIPAM& x, const NetworkIPAM& y) { return Equal(x.Configs, y.Configs); });
}

bool Equal(const Secret* a, const Secret* b) {
    return equalRefs(a, b, [](const Secret& x, const Secret& y) { return x.File == y.File; });
}

bool Equal(const ServiceULimitsNoFile* a, const ServiceULimitsNoFile* b) {
    return equalRefs(a, b, [](const ServiceULimitsNoFile& x, const ServiceULimitsNoFile& y) {
        return x.Hard == y.Hard && x.Soft == y.Soft;
    });
}

bool existsInSlice(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool existsInSlice(const TextList& list, std::string_view item) {
    // An absent list holds nothing.
    return list && std::find(list->begin(), list->end(), item) != list->end();
}

void AppendMissing(TextList& target, const TextList& incoming) {
    if (!incoming || incoming->empty()) return;
    // Views into both lists: neither changes until the new entries are appended at the end.
    KeySet<std::string_view, std::hash<std::string_view>> seen;
    if (target) {
        seen.reserve(target->size() + incoming->size());
        for (std::string_view entry : *target) seen.insert(entry);
    }
    std::vector<std::string_view> added;
    for (std::string_view entry : *incoming) {
        // Empty entries are skipped, and an entry already in the target or seen earlier in
        // incoming goes in once: target [a] with incoming [b, a, b] appends only b.
        if (!entry.empty() && seen.insert(entry)) added.push_back(entry);
    }
    // With nothing new, an absent target stays absent.
    if (added.empty()) return;
    if (!target) target.emplace();
    for (std::string_view entry : added) target->push_back(entry);
}

}  // namespace stacksew::compose
