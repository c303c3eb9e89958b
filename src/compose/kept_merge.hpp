#pragma once
// The merge rules of kept keys, one table beside the modelled rules.
//
// A record merge calls MergeKept on the two records before it merges their
// fields. It does nothing unless one of them holds kept keys or marks; else it
// - acts on the incoming record's !reset and !override marks (last wins only);
// - settles every key that one side holds kept under a field's name against
//   the other side's field: the forms are brought together (a mapping-form
//   environment meeting a list becomes `KEY=value` entries of the field, a
//   list of network names becomes attachments, short ports join a long-syntax
//   list, ...) or one side's value wins whole, so that the field merge that
//   follows finds each key in one place only;
// - merges the other kept keys by the table in kept_merge.cpp.
#include "compose/config.hpp"

namespace stacksew::compose {

enum class KeptStrategy { FirstWins, ExistingWins, LastWins };

void MergeKeptKeys(Config& target, Config& incoming, KeptStrategy strategy);
void MergeKeptKeys(Service& target, Service& incoming, KeptStrategy strategy);
void MergeKeptKeys(Network& target, Network& incoming, KeptStrategy strategy);
void MergeKeptKeys(NetworkIPAM& target, NetworkIPAM& incoming, KeptStrategy strategy);
void MergeKeptKeys(NetworkIPAMConfig& target, NetworkIPAMConfig& incoming, KeptStrategy strategy);
void MergeKeptKeys(Secret& target, Secret& incoming, KeptStrategy strategy);
void MergeKeptKeys(Volume& target, Volume& incoming, KeptStrategy strategy);
void MergeKeptKeys(ServiceDeploy& target, ServiceDeploy& incoming, KeptStrategy strategy);
void MergeKeptKeys(ServiceDeployResources& target, ServiceDeployResources& incoming, KeptStrategy strategy);
void MergeKeptKeys(ServiceDeployResourcesLimits& target, ServiceDeployResourcesLimits& incoming,
                   KeptStrategy strategy);
void MergeKeptKeys(ServiceULimits& target, ServiceULimits& incoming, KeptStrategy strategy);
void MergeKeptKeys(ServiceULimitsNoFile& target, ServiceULimitsNoFile& incoming, KeptStrategy strategy);
void MergeKeptKeys(ServiceNetwork& target, ServiceNetwork& incoming, KeptStrategy strategy);

// Before `target` and `incoming` merge their fields under a deep strategy.
template <class R>
inline void MergeKept(R& target, R& incoming, KeptStrategy strategy) {
    if (target.Kept || incoming.Kept) MergeKeptKeys(target, incoming, strategy);
}

// The default strategy's top level: a key that the target lacks is taken,
// `include` gathers its entries, a key whose first value is a mapping gathers
// its entries by name (the first definition of each wins whole), and any other
// key keeps its first value. The version is never taken.
void MergeKeptFirstWins(Config& target, Config& incoming);

}  // namespace stacksew::compose
