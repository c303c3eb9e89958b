// The three merge strategies behind Merge. First wins only adds names that
// the target lacks. The two deep merges, existing wins (-f) and last wins
// (-l), share one skeleton: every record is walked field by field in table
// order, nested records follow the same null rule at every level, and lists
// and maps are either taken whole or merged entry by entry by the same
// absent-or-present test. Only the rules at the leaves differ; each deep
// strategy is a small policy (ExistingWin, LastWin) that names them.
#include "compose/merge/merge.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compose/model/config.hpp"
#include "compose/model/equality.hpp"
#include "compose/merge/first_value.hpp"
#include "compose/merge/keyed_merge.hpp"
#include "compose/merge/kept_merge.hpp"
#include "compose/merge/named_merge.hpp"
#include "compose/merge/record_fold.hpp"
#include "compose/merge/service_entries.hpp"

namespace stacksew::compose {

namespace {


// --- first wins --------------------------------------------------------------

// A name that the target lacks takes the incoming record whole; a name it has
// stays as it is.
template <class T>
void addNewNames(RefMap<T>& target, RefMap<T>& incoming) {
    if (!incoming) return;
    for (auto& [name, record] : *incoming) {
        if (!target) target.emplace();
        // try_emplace moves only when the name is new.
        target->try_emplace(name, std::move(record));
    }
}

// The version is never carried over.
void mergeFirstWins(Config& target, Config& incoming) {
    if (ActiveOrigins()) [[unlikely]] origins::NoteFirstWins(target, incoming);
    addNewNames(target.Networks, incoming.Networks);
    addNewNames(target.Secrets, incoming.Secrets);
    addNewNames(target.Services, incoming.Services);
    addNewNames(target.Volumes, incoming.Volumes);
    if (!incoming.Kept) return;
    if (!ActiveOrigins()) [[likely]] return MergeKeptFirstWins(target, incoming);
    // A kept collection that the document's value was folded into names both files.
    std::vector<std::pair<std::string, OriginRef>> given;
    for (const KeptEntry& entry : incoming.Kept.entries()) {
        if (!entry.value.IsNull()) given.emplace_back(entry.key.str(), entry.value.origin());
    }
    MergeKeptFirstWins(target, incoming);
    for (const auto& [key, origin] : given) {
        KeptValue* mine = target.Kept.Find(key);
        if (mine == nullptr || mine->IsScalar() || mine->IsNull() || mine->origin() == origin) continue;
        mine->SetOrigin(Join(mine->origin(), origin));
    }
}

// --- the rules in which the deep strategies differ ---------------------------

// What exists wins: the incoming document only fills what the target lacks and
// adds list entries whose keys are new.
struct ExistingWin {
    static constexpr Strategy kept = Strategy::ExistingWins;
    // Texts (cpus, memory, secret file, version): filled only when empty.
    static void text(CompactText& target, CompactText& incoming) {
        if (target.empty()) target = std::move(incoming);
    }
    // Numbers (nproc, hard, soft): filled only when 0, which means not given.
    static void number(std::uint32_t& target, std::uint32_t incoming) {
        if (target == 0) target = incoming;
    }
    // Flags (volume external): once true, true.
    static void flag(bool& target, bool incoming) { target = target || incoming; }

    // image: a text whose empty incoming value never clears.
    static void image(CompactText& target, CompactText& incoming) { text(target, incoming); }

    // command: a whole list, taken only when the target's has no entries.
    static void command(TextList& target, TextList& incoming) {
        if (!target || target->empty()) target = std::move(incoming);
    }

    // depends_on: a name the target has keeps its entry (also a null one); a
    // name given without an entry is not added.
    static void dependencies(RefMap<ServiceDependsOn>& target, RefMap<ServiceDependsOn>& incoming) {
        for (auto& [name, entry] : *incoming) {
            if (!entry) continue;
            if (!target) target.emplace();
            target->try_emplace(name, std::move(entry));
        }
    }

    // Keyed lists: only keys that the target lacks are added (environment
    // and labels: named_merge.hpp; ports, volumes and secrets: keyed_merge.hpp).
};

// The last file wins: what a later document sets replaces what the target has,
// key by key; what it leaves out stays.
struct LastWin {
    static constexpr Strategy kept = Strategy::LastWins;
    // Texts: replaced, also by an empty text, so an incoming limits record
    // without cpus clears cpus and a document without a version clears it.
    static void text(CompactText& target, CompactText& incoming) { target = std::move(incoming); }
    static void number(std::uint32_t& target, std::uint32_t incoming) { target = incoming; }
    static void flag(bool& target, bool incoming) { target = incoming; }

    // image: replaced only by a non-empty image.
    static void image(CompactText& target, CompactText& incoming) {
        if (!incoming.empty()) target = std::move(incoming);
    }

    // command: a whole list, replaced only by one that has entries.
    static void command(TextList& target, TextList& incoming) {
        if (incoming && !incoming->empty()) target = std::move(incoming);
    }

    // depends_on: every incoming name replaces the target's entry, a name
    // given without an entry included.
    static void dependencies(RefMap<ServiceDependsOn>& target, RefMap<ServiceDependsOn>& incoming) {
        if (!target) target.emplace();
        for (auto& [name, entry] : *incoming) target->insert_or_assign(name, std::move(entry));
    }

    // Keyed lists: every incoming key replaces the target's entries of that
    // key (environment and labels: named_merge.hpp; ports, volumes and
    // secrets: keyed_merge.hpp).
};

// --- the shared skeleton -----------------------------------------------------

// Declared ahead so that the field steps below can recurse into any record;
// defined last, where every mergeFields overload is visible.
template <class Policy, class T>
void merge(T& target, T& incoming);

// A nested record: a null incoming record changes nothing, a null target
// record takes the incoming one whole, and two records merge one level down.
template <class Policy, class T>
void mergeRecord(Ref<T>& target, Ref<T>& incoming) {
    if (!incoming) return;
    if (!target) {
        target = std::move(incoming);
        return;
    }
    merge<Policy>(*target, *incoming);
}

// Set-like lists (cap_add, cap_drop, aliases), the same
// under both strategies: new non-empty entries are appended once, nothing is
// removed.
void mergeSetLike(TextList& target, const TextList& incoming) { AppendMissing(target, incoming); }

// A service's network attachments, the same under both strategies apart from
// the attachment merge itself. A name the target lacks is added as it comes,
// null or not; a null target attachment becomes a new one before the incoming
// aliases are merged into it.
template <class Policy>
void mergeServiceNetworks(RefMap<ServiceNetwork>& target, RefMap<ServiceNetwork>& incoming) {
    if (!incoming) return;
    if (!target) {
        target = std::move(incoming);
        return;
    }
    for (auto& [name, attachment] : *incoming) {
        auto [it, added] = target->try_emplace(name);
        if (added) {
            it->second = std::move(attachment);
            continue;
        }
        if (!attachment) continue;
        if (!it->second) it->second = NewServiceNetwork();
        merge<Policy>(*it->second, *attachment);
    }
}

// Merges the kept keys of `incoming` into the target's pool of the same subnet.
// The subnet, the pool's only field, is the same on both sides.
template <class Policy>
void mergeKeptIntoSubnet(std::vector<Ref<NetworkIPAMConfig>>& target, NetworkIPAMConfig& incoming) {
    for (auto& config : target) {
        if (config && config->Subnet == incoming.Subnet) {
            if (!ActiveOrigins()) [[likely]] {
                (void)MergeKept(*config, incoming, Policy::kept);
                return;
            }
            origins::RecordFold<NetworkIPAMConfig> fold(*config, incoming, Policy::kept);
            (void)MergeKept(*config, incoming, Policy::kept);
            return fold.Finish(*config);
        }
    }
}

// Appends the incoming address pools whose subnet the target lists nowhere
// (earlier appends count): the engine refuses a network with the same pool twice.
// The kept keys of a pool that is not appended merge into the target's pool
// of that subnet.
template <class Policy>
void appendNewSubnets(RefList<NetworkIPAMConfig>& target, std::vector<Ref<NetworkIPAMConfig>>& incoming) {
    // Views into the configuration records, which stay where they are when
    // their references move between lists.
    std::unordered_set<std::string_view> subnets;
    bool hasNull = false;
    if (target) {
        for (const auto& config : *target) {
            if (config) {
                subnets.insert(config->Subnet);
            } else {
                hasNull = true;
            }
        }
    }
    for (auto& config : incoming) {
        const bool isNew = config ? subnets.insert(config->Subnet).second : !std::exchange(hasNull, true);
        if (!isNew) {
            if (config && config->Kept) mergeKeptIntoSubnet<Policy>(*target, *config);
            continue;
        }
        if (!target) target.emplace();
        target->push_back(std::move(config));
    }
}

// A network's address management, the same under both strategies: a block
// without configurations or kept keys changes nothing (its marks aside); a
// target without a block takes the incoming one whole; otherwise their kept
// keys merge and new address pools are appended.
template <class Policy>
void mergeIPAM(Ref<NetworkIPAM>& target, Ref<NetworkIPAM>& incoming) {
    if (!incoming) return;
    const bool configs = incoming->Configs && !incoming->Configs->empty();
    if (!configs && !incoming->Kept) return;
    if (!target) {
        if (configs || incoming->Kept.HasEntries()) target = std::move(incoming);
        return;
    }
    const auto mergeBlocks = [&] {
        const FieldSet<NetworkIPAM> settled = MergeKept(*target, *incoming, Policy::kept);
        if (configs && !settled.contains<Id::IpamConfig>()) appendNewSubnets<Policy>(target->Configs, *incoming->Configs);
    };
    if (!ActiveOrigins()) [[likely]] return mergeBlocks();
    origins::RecordFold<NetworkIPAM> fold(*target, *incoming, Policy::kept);
    mergeBlocks();
    fold.Finish(*target);
}

// A top-level section. A name written without a body is kept: the target adds
// a name it lacks whatever its reference, and a name it holds with a null
// reference takes a later record whole. Two records merge.
template <class Policy, class T>
void mergeSection(RefMap<T>& target, RefMap<T>& incoming) {
    if (!incoming) return;
    if (!target) target.emplace();
    for (auto& [name, record] : *incoming) {
        auto [it, added] = target->try_emplace(name);
        if (added || !it->second) {
            it->second = std::move(record);
        } else if (record) {
            merge<Policy>(*it->second, *record);
        }
    }
}

// --- record merges, in field order -------------------------------------------

// A field whose type alone tells its rule: texts, numbers and flags by the
// strategy's leaf rules, nested records by the null rule, set-like lists by
// union, sections name by name.
template <class S>
void mergeField(CompactText& target, CompactText& incoming) {
    S::text(target, incoming);
}
template <class S>
void mergeField(std::uint32_t& target, std::uint32_t& incoming) {
    S::number(target, incoming);
}
template <class S>
void mergeField(bool& target, bool& incoming) {
    S::flag(target, incoming);
}
template <class S, class T>
void mergeField(Ref<T>& target, Ref<T>& incoming) {
    mergeRecord<S>(target, incoming);
}
template <class S>
void mergeField(TextList& target, TextList& incoming) {
    mergeSetLike(target, incoming);
}
template <class S, class T>
void mergeField(RefMap<T>& target, RefMap<T>& incoming) {
    mergeSection<S>(target, incoming);
}
template <class S>
void mergeField(Ref<NetworkIPAM>& target, Ref<NetworkIPAM>& incoming) {
    mergeIPAM<S>(target, incoming);
}

// A record without rules of its own (deploy resources and their limits,
// ulimits, a network attachment, a network, a secret, a volume, the document)
// merges field by field along its table; a field that keeps its first value,
// or that the kept keys' merge settled, is left as it is.
template <class S, class R>
void mergeFields(R& target, R& incoming, FieldSet<R> settled) {
    ForEachField<R>([&](const auto& field, std::size_t index) {
        if (KeepsFirstValue(field) || settled.contains(index)) return;
        mergeField<S>(target.*field.member, incoming.*field.member);
    });
}

template <class S>
void mergeFields(DependsOnContainer& target, DependsOnContainer& incoming) {
    // Both forms are held in the map, so a list and a map form mix freely.
    if (incoming.DependsOn) S::dependencies(target.DependsOn, incoming.DependsOn);
}

template <class S>
void mergeFields(Service& target, Service& incoming, FieldSet<Service> settled) {
    if (!settled.contains<Id::ServiceCommand>()) S::command(target.Command, incoming.Command);
    if (!settled.contains<Id::ServiceCapAdd>()) mergeSetLike(target.CapabilitiesAdd, incoming.CapabilitiesAdd);
    if (!settled.contains<Id::ServiceCapDrop>()) mergeSetLike(target.CapabilitiesDrop, incoming.CapabilitiesDrop);
    if (!settled.contains<Id::ServiceDependsOn>()) {
        mergeRecord<S>(target.DependsOnContainer, incoming.DependsOnContainer);
    }
    if (!settled.contains<Id::ServiceDeploy>()) mergeRecord<S>(target.Deploy, incoming.Deploy);
    if (!settled.contains<Id::ServiceEnvironment>()) {
        MergeNamedEntries(target.Environments, incoming.Environments, S::kept);
    }
    if (!settled.contains<Id::ServiceExtraHosts>()) MergeHostEntries(target.ExtraHosts, incoming.ExtraHosts, S::kept);
    if (!settled.contains<Id::ServiceImage>()) S::image(target.Image, incoming.Image);
    if (!settled.contains<Id::ServiceLabels>()) MergeNamedEntries(target.Labels, incoming.Labels, S::kept);
    if (!settled.contains<Id::ServiceNetworks>()) mergeServiceNetworks<S>(target.Networks, incoming.Networks);
    if (!settled.contains<Id::ServicePorts>()) MergePorts(target.Ports, incoming.Ports, S::kept);
    if (!settled.contains<Id::ServiceSecrets>()) MergeSecrets(target.Secrets, incoming.Secrets, S::kept);
    if (!settled.contains<Id::ServiceULimits>()) mergeRecord<S>(target.ULimits, incoming.ULimits);
    if (!settled.contains<Id::ServiceVolumes>()) MergeVolumes(target.Volumes, incoming.Volumes, S::kept);
}

template <class S>
void mergeFields(NetworkIPAM& target, NetworkIPAM& incoming, FieldSet<NetworkIPAM> settled) {
    if (incoming.Configs && !settled.contains<Id::IpamConfig>()) appendNewSubnets<S>(target.Configs, *incoming.Configs);
}

// The kept keys merge first; the fields that they settled are left as they are.
template <class Policy, class T>
void merge(T& target, T& incoming) {
    if constexpr (requires { target.Kept; }) {
        if (ActiveOrigins()) [[unlikely]] {
            origins::RecordFold<T> fold(target, incoming, Policy::kept);
            mergeFields<Policy>(target, incoming, MergeKept(target, incoming, Policy::kept));
            return fold.Finish(target);
        }
        mergeFields<Policy>(target, incoming, MergeKept(target, incoming, Policy::kept));
    } else {
        mergeFields<Policy>(target, incoming);
    }
}

}  // namespace

void Merge(Config& target, Config& document, Strategy strategy) {
    switch (strategy) {
        case Strategy::FirstWins:
            return mergeFirstWins(target, document);
        case Strategy::ExistingWins:
            return merge<ExistingWin>(target, document);
        case Strategy::LastWins:
            return merge<LastWin>(target, document);
    }
}

}  // namespace stacksew::compose
