#include "compose/merge/kept_merge.hpp"

#include <string_view>
#include <utility>

#include "compose/merge/kept_records.hpp"
#include "compose/merge/kept_values.hpp"

namespace stacksew::compose {

using namespace kept;  // the value rules of the top level's other keys

STACKSEW_KEPT_MERGE(Config)
STACKSEW_KEPT_MERGE(Network)
STACKSEW_KEPT_MERGE(NetworkIPAM)
STACKSEW_KEPT_MERGE(NetworkIPAMConfig)
STACKSEW_KEPT_MERGE(Secret)
STACKSEW_KEPT_MERGE(Volume)
STACKSEW_KEPT_MERGE(ServiceDeploy)
STACKSEW_KEPT_MERGE(ServiceDeployResources)
STACKSEW_KEPT_MERGE(ServiceDeployResourcesLimits)

#undef STACKSEW_KEPT_MERGE

void MergeKeptFirstWins(Config& target, Config& incoming) {
    if (!incoming.Kept.HasEntries()) return;
    EntryIndex index(target.Kept.MutableEntries());
    for (KeptEntry& entry : incoming.Kept.MutableEntries()) {
        const std::string_view key = entry.key.view();
        if (IsFieldKey<Config>(key)) continue;
        KeptEntry* found = index.find(key);
        KeptValue* mine = found != nullptr ? &found->value : nullptr;
        if (mine == nullptr) {
            target.Kept.MutableEntries().push_back(KeptEntry{std::move(entry.key), std::move(entry.value)});
        } else if (mine->IsNull()) {
            // A null counts as absent: the first value given decides how the key gathers.
            *mine = std::move(entry.value);
        } else if (ruleOf({format::Scope::Top, false}, key).rule == Rule::Includes) {
            mergeSetLike(*mine, entry.value, includeKey);
        } else if (mine->IsMapping() && entry.value.IsMapping()) {
            // Entries gathered by name; the first definition of each wins whole.
            EntryIndex names(mine->entries());
            for (KeptEntry& named : entry.value.entries()) {
                if (named.mark == Mark::Reset) continue;
                KeptEntry* same = names.find(named.key.view());
                if (same != nullptr && same->mark != Mark::Reset) continue;
                named.mark = Mark::None;
                if (same != nullptr) {
                    *same = std::move(named);
                } else {
                    mine->entries().push_back(std::move(named));
                }
            }
        }
    }
    incoming.Kept.MutableEntries().clear();
}

}  // namespace stacksew::compose
