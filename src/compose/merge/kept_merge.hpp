#pragma once
// The merge rules of kept keys, one table beside the modelled rules.
//
// A record merge calls MergeKept on the two records before it merges their
// fields. It does nothing unless one of them holds kept keys or marks; else it
// - acts on the incoming record's !reset and !override marks (last wins only);
// - settles every key that one side holds kept under a field's name against
//   the other side's field: the forms are brought together (a list of
//   network names becomes attachments) or one side's value wins whole, so
//   that each key ends up in one place only (environment, labels and
//   extra_hosts hold every form in the field, which merges them:
//   named_merge.hpp; ports, volumes and secrets too: keyed_merge.hpp);
// - merges the other kept keys by the table in kept_merge.cpp.
//
// It returns the fields that it settled: the field merge that follows must
// leave each of them as it is, whatever the incoming field holds (an
// overridden field took the incoming value already, a field whose target
// value won keeps it, a field merged in its kept form holds the result in the
// target's kept keys). Every other field is merged as usual; in some of them
// the incoming record holds a value that MergeKept left there for the field
// merge to take, such as kept entries brought into the field's form, or the
// incoming value of a field that MergeKept cleared in the target.
#include "compose/model/config.hpp"
#include "compose/model/field_set.hpp"
#include "compose/merge/merge.hpp"

namespace stacksew::compose {

FieldSet<Config> MergeKeptKeys(Config& target, Config& incoming, Strategy strategy);
FieldSet<Service> MergeKeptKeys(Service& target, Service& incoming, Strategy strategy);
FieldSet<Network> MergeKeptKeys(Network& target, Network& incoming, Strategy strategy);
FieldSet<NetworkIPAM> MergeKeptKeys(NetworkIPAM& target, NetworkIPAM& incoming, Strategy strategy);
FieldSet<NetworkIPAMConfig> MergeKeptKeys(NetworkIPAMConfig& target, NetworkIPAMConfig& incoming, Strategy strategy);
FieldSet<Secret> MergeKeptKeys(Secret& target, Secret& incoming, Strategy strategy);
FieldSet<Volume> MergeKeptKeys(Volume& target, Volume& incoming, Strategy strategy);
FieldSet<ServiceDeploy> MergeKeptKeys(ServiceDeploy& target, ServiceDeploy& incoming, Strategy strategy);
FieldSet<ServiceDeployResources> MergeKeptKeys(ServiceDeployResources& target, ServiceDeployResources& incoming,
                                               Strategy strategy);
FieldSet<ServiceDeployResourcesLimits> MergeKeptKeys(ServiceDeployResourcesLimits& target,
                                                     ServiceDeployResourcesLimits& incoming, Strategy strategy);
FieldSet<ServiceULimits> MergeKeptKeys(ServiceULimits& target, ServiceULimits& incoming, Strategy strategy);
FieldSet<ServiceULimitsNoFile> MergeKeptKeys(ServiceULimitsNoFile& target, ServiceULimitsNoFile& incoming,
                                             Strategy strategy);
FieldSet<ServiceNetwork> MergeKeptKeys(ServiceNetwork& target, ServiceNetwork& incoming, Strategy strategy);

// Before `target` and `incoming` merge their fields under a deep strategy
// (nothing happens under FirstWins, which never merges two records); the
// fields that the field merge must leave as they are.
template <class R>
[[nodiscard]] inline FieldSet<R> MergeKept(R& target, R& incoming, Strategy strategy) {
    if (target.Kept || incoming.Kept) return MergeKeptKeys(target, incoming, strategy);
    return {};
}

// The default strategy's top level: a key that the target lacks or holds as
// null is taken, `include` gathers its entries by path, a key whose first
// value is a mapping gathers its entries by name (the first definition of each
// wins whole), and any other key keeps its first value. The version is never
// taken.
void MergeKeptFirstWins(Config& target, Config& incoming);

}  // namespace stacksew::compose
