/*
 * Creates compose documents with all four sections present and merges one document into another,
 * section by section. A name already in the target keeps its whole definition, and only names new
 * to the target move in from `incoming`, whose moved records are left moved-from. Top-level kept
 * keys are merged last, by the first-wins rule.
 */
#include "compose/config.hpp"

#include "compose/equalable.hpp"
#include "compose/kept_merge.hpp"

namespace stacksew::compose {

namespace {

template <class T>
bool hasName(const RefMap<T>& section, const std::string& name) {
    return ExistsInMap(section, name);
}

template <class T>
void mergeSection(RefMap<T>& target, RefMap<T>& incoming) {
    // An absent incoming section adds nothing, and the target section is created only when there
    // is an entry to put in it.
    if (!incoming.has_value()) return;
    for (auto& [name, record] : *incoming) {
        if (!target.has_value()) target.emplace();
        // try_emplace moves only when the name is new: the first definition wins whole.
        target->try_emplace(name, std::move(record));
    }
}

}  // namespace

// Each section starts as an empty map rather than absent.
std::unique_ptr<Config> NewConfig() {
    auto config = std::make_unique<Config>();
    config->Networks.emplace();
    config->Secrets.emplace();
    config->Services.emplace();
    config->Volumes.emplace();
    return config;
}

std::unique_ptr<ServiceNetwork> NewServiceNetwork() {
    auto network = std::make_unique<ServiceNetwork>();
    network->Aliases.emplace();
    return network;
}

bool Config::ExistsNetwork(const std::string& name) const { return hasName(Networks, name); }
bool Config::ExistsSecret(const std::string& name) const { return hasName(Secrets, name); }
bool Config::ExistsService(const std::string& name) const { return hasName(Services, name); }
bool Config::ExistsVolume(const std::string& name) const { return hasName(Volumes, name); }

void Config::Merge(Config& incoming) {
    mergeSection(Networks, incoming.Networks);
    mergeSection(Secrets, incoming.Secrets);
    mergeSection(Services, incoming.Services);
    mergeSection(Volumes, incoming.Volumes);
    // Kept keys merge after the sections, and only when the incoming document holds any.
    if (incoming.Kept) MergeKeptFirstWins(*this, incoming);
}

}  // namespace stacksew::compose
