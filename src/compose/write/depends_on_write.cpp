/*
 * Decides which YAML form a depends_on container is written in and collects its names in natural
 * key order. The returned views point into the container. Any single entry that needs its fields
 * written switches the whole container to the map form.
 */
#include "compose/write/depends_on_write.hpp"

#include "yaml/natural_order.hpp"

namespace stacksew::compose {

DependsOnYaml MarshalYAML(const DependsOnContainer& container, bool keepAll) {
    DependsOnYaml result;
    if (HasNoEntries(container)) return result;

    std::vector<std::string_view> names;
    std::vector<const ServiceDependsOn*> entries;
    bool mapForm = false;
    for (const auto& [name, entry] : *container.DependsOn) {
        names.push_back(name);
        entries.push_back(entry.get());
        // One entry is enough: for {a: service_started, b: null}, b alone sets the Map form, so a
        // is written with its fields too.
        if (entry == nullptr || entry->Condition != "service_started") mapForm = true;
        if (keepAll && entry != nullptr && (!entry->Restart.empty() || entry->Kept.HasEntries())) mapForm = true;
    }
    // Sorting the names keeps the output independent of how the map is visited.
    for (std::size_t i : yaml::NaturalOrder(names)) {
        result.names.push_back(names[i]);
        if (mapForm) result.entries.push_back(entries[i]);
    }
    result.form = mapForm ? DependsOnYaml::Form::Map : DependsOnYaml::Form::List;
    return result;
}

}  // namespace stacksew::compose
