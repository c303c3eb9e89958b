/*
 * Builds documents and network attachments whose lists start present and empty, and answers
 * whether a top-level section has an entry under a name.
 */
#include "compose/model/config.hpp"

#include "compose/model/equalable.hpp"
#include "compose/merge/kept_merge.hpp"

namespace stacksew::compose {

namespace {

template <class T>
bool hasName(const RefMap<T>& section, const std::string& name) {
    // An absent section has no names, while a name mapped to a null reference still counts as
    // present.
    return ExistsInMap(section, name);
}

}  // namespace

std::unique_ptr<Config> NewConfig() {
    auto config = std::make_unique<Config>();
    // A present empty section is a state apart from an absent one, so a new document starts with
    // all four sections present rather than missing.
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

}  // namespace stacksew::compose
