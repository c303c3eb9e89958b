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
#include "compose/model/config.hpp"
#include "compose/merge/merge.hpp"

namespace stacksew::compose {

void MergeKeptKeys(Config& target, Config& incoming, Strategy strategy);
void MergeKeptKeys(Service& target, Service& incoming, Strategy strategy);
void MergeKeptKeys(Network& target, Network& incoming, Strategy strategy);
void MergeKeptKeys(NetworkIPAM& target, NetworkIPAM& incoming, Strategy strategy);
void MergeKeptKeys(NetworkIPAMConfig& target, NetworkIPAMConfig& incoming, Strategy strategy);
void MergeKeptKeys(Secret& target, Secret& incoming, Strategy strategy);
void MergeKeptKeys(Volume& target, Volume& incoming, Strategy strategy);
void MergeKeptKeys(ServiceDeploy& target, ServiceDeploy& incoming, Strategy strategy);
void MergeKeptKeys(ServiceDeployResources& target, ServiceDeployResources& incoming, Strategy strategy);
void MergeKeptKeys(ServiceDeployResourcesLimits& target, ServiceDeployResourcesLimits& incoming,
                   Strategy strategy);
void MergeKeptKeys(ServiceULimits& target, ServiceULimits& incoming, Strategy strategy);
void MergeKeptKeys(ServiceULimitsNoFile& target, ServiceULimitsNoFile& incoming, Strategy strategy);
void MergeKeptKeys(ServiceNetwork& target, ServiceNetwork& incoming, Strategy strategy);

// Before `target` and `incoming` merge their fields under a deep strategy
// (nothing happens under FirstWins, which never merges two records).
template <class R>
inline void MergeKept(R& target, R& incoming, Strategy strategy) {
    if (target.Kept || incoming.Kept) MergeKeptKeys(target, incoming, strategy);
}

// The default strategy's top level: a key that the target lacks or holds as
// null is taken, `include` gathers its entries by path, a key whose first
// value is a mapping gathers its entries by name (the first definition of each
// wins whole), and any other key keeps its first value. The version is never
// taken.
void MergeKeptFirstWins(Config& target, Config& incoming);

}  // namespace stacksew::compose
