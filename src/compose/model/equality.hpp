#pragma once
// The record equalities that the deep merges use, and list membership.
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

#include "compose/model/config.hpp"
#include "compose/model/equalable.hpp"

namespace stacksew::compose {

// Each takes two references, either of which may be null: two nulls are
// equal, a null and a record are not, two records compare their fields.
bool Equal(const NetworkIPAMConfig* a, const NetworkIPAMConfig* b);  // same Subnet
bool Equal(const NetworkIPAM* a, const NetworkIPAM* b);              // Configs equal as lists
bool Equal(const Secret* a, const Secret* b);                        // same File
bool Equal(const ServiceULimitsNoFile* a, const ServiceULimitsNoFile* b);  // same Hard and Soft

// Records of two different kinds are never equal, null or not.
template <class A, class B>
    requires(!std::same_as<A, B> && Equalable<A> && Equalable<B>)
bool Equal(const A*, const B*) {
    return false;
}

// The same equalities on owning references.
template <Equalable A, Equalable B>
bool Equal(const Ref<A>& a, const Ref<B>& b) {
    return Equal(a.get(), b.get());
}

// Whether the list holds an element equal to `item`: exact, case-sensitive
// text equality for texts. An absent list holds nothing.
bool existsInSlice(const TextList& list, std::string_view item);
bool existsInSlice(const std::vector<std::string>& list, std::string_view item);

// For record references the test is identity: a distinct record with the same
// fields is another element, and null matches only a null element.
template <class T>
bool existsInSlice(const RefList<T>& list, const T* item) {
    if (!list) return false;
    for (const Ref<T>& element : *list) {
        if (element.get() == item) return true;
    }
    return false;
}

// Appends every non-empty entry of `incoming` that `target` does not hold yet
// (earlier appends count), in incoming order; the same result as testing each
// entry with existsInSlice before appending it, in time linear in both lists.
// An absent target becomes present with the first append.
void AppendMissing(TextList& target, const TextList& incoming);

}  // namespace stacksew::compose
