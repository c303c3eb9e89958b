#pragma once
// The writing hook of depends_on: which of the two YAML forms a container is
// written in.
#include <string_view>
#include <vector>

#include "compose/model/config.hpp"

namespace stacksew::compose {

struct DependsOnYaml {
    enum class Form {
        Nothing,  // no entries: written as null
        List,     // every entry has condition "service_started": the names only
        Map,      // the entries with their fields
    };
    Form form = Form::Nothing;
    // The names in the natural key order, for both forms.
    std::vector<std::string_view> names;
    // Map form: the entry of each name, null for a name without a record.
    std::vector<const ServiceDependsOn*> entries;
};

// No entries (`[]`, `{}`): the layout writes the container as null.
inline bool HasNoEntries(const DependsOnContainer& container) {
    return !container.DependsOn.has_value() || container.DependsOn->empty();
}

// The writing hook of a container: the form follows the conditions only;
// restart texts play no part. An entry whose reference is null cannot be
// written as a name alone, so it calls for the map form, where it is written
// as null. With `keepAll` (-k) an entry that holds kept keys or a restart
// text calls for the map form too, so that nothing of it is lost. The views
// point into `container`.
DependsOnYaml MarshalYAML(const DependsOnContainer& container, bool keepAll = false);

}  // namespace stacksew::compose
