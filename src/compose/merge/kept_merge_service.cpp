// The record merges of kept keys of a service (the one record with rules of
// its own for keys held in another form), its ulimits and its network
// attachments; the other records' are in kept_merge.cpp.
#include "compose/merge/kept_merge.hpp"
#include "compose/merge/kept_records.hpp"

namespace stacksew::compose {

STACKSEW_KEPT_MERGE(Service)
STACKSEW_KEPT_MERGE(ServiceULimits)
STACKSEW_KEPT_MERGE(ServiceULimitsNoFile)
STACKSEW_KEPT_MERGE(ServiceNetwork)

#undef STACKSEW_KEPT_MERGE

}  // namespace stacksew::compose
