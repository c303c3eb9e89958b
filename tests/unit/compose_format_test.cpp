#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compose/model/config.hpp"
#include "compose/model/format.hpp"

namespace stacksew::compose {
namespace {

using format::EntryKey;
using format::Family;
using format::Key;
using format::Scope;

// Each key path has one row; each modelled key one row; the rows of a scope
// stand together, so that a reader of the table finds a scope in one place.
TEST(FormatTable, EachKeyPathOnceWithItsFamily) {
    std::set<std::pair<Scope, std::string_view>> paths;
    std::set<format::Id> ids;
    std::set<Scope> closed;
    Scope current = format::Keys().front().scope;
    for (const Key& key : format::Keys()) {
        EXPECT_TRUE(paths.emplace(key.scope, key.name).second) << key.name << " twice in one scope";
        if (key.modelled()) {
            EXPECT_TRUE(ids.insert(key.id).second) << key.name;
        }
        if (key.scope != current) {
            closed.insert(current);
            current = key.scope;
        }
        EXPECT_FALSE(closed.contains(key.scope)) << key.name << " stands apart from its scope";
        // A keyed list says what identifies an entry; a set-like list may
        // (include, by path); nothing else does.
        if (key.family == Family::KeyedList) {
            EXPECT_NE(key.entry, EntryKey::None) << key.name;
        } else if (key.family != Family::SetLike) {
            EXPECT_EQ(key.entry, EntryKey::None) << key.name;
        }
        // A record or a set of definitions opens a scope of its own.
        if (key.family == Family::Record || key.family == Family::Definitions) {
            EXPECT_NE(key.child, Scope::Plain) << key.name;
        }
    }
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(format::Id::VolumeExternal));
}

// A record's field table is its scope's modelled rows, in the table's order.
template <class R>
void expectFieldsAreTheModelledRows() {
    std::vector<std::string_view> fields;
    std::apply([&](const auto&... field) { (fields.push_back(field.key), ...); }, R::fields());
    std::vector<std::string_view> rows;
    for (const Key& key : format::Keys()) {
        if (key.scope == R::scope && key.modelled()) rows.push_back(key.name);
    }
    EXPECT_EQ(fields, rows);
    for (std::string_view name : fields) EXPECT_TRUE(IsFieldKey<R>(name));
}

TEST(FormatTable, RecordFieldsAreTheModelledRows) {
    expectFieldsAreTheModelledRows<Config>();
    expectFieldsAreTheModelledRows<Service>();
    expectFieldsAreTheModelledRows<ServiceDependsOn>();
    expectFieldsAreTheModelledRows<ServiceDeploy>();
    expectFieldsAreTheModelledRows<ServiceDeployResources>();
    expectFieldsAreTheModelledRows<ServiceDeployResourcesLimits>();
    expectFieldsAreTheModelledRows<ServiceULimits>();
    expectFieldsAreTheModelledRows<ServiceULimitsNoFile>();
    expectFieldsAreTheModelledRows<ServiceNetwork>();
    expectFieldsAreTheModelledRows<Network>();
    expectFieldsAreTheModelledRows<NetworkIPAM>();
    expectFieldsAreTheModelledRows<NetworkIPAMConfig>();
    expectFieldsAreTheModelledRows<Secret>();
    expectFieldsAreTheModelledRows<Volume>();
}

TEST(FormatTable, FindsRowsByScopeAndName) {
    struct Case {
        Scope scope;
        std::string_view name;
        Family family;
    };
    for (const Case& c : std::vector<Case>{{Scope::Service, "labels", Family::NameKeyed},
                                           {Scope::Build, "labels", Family::NameKeyed},
                                           {Scope::Service, "ports", Family::KeyedList},
                                           {Scope::Service, "sysctls", Family::NameKeyed},
                                           {Scope::Network, "driver", Family::Fixed},
                                           {Scope::Top, "include", Family::SetLike}}) {
        const Key* key = format::Find(c.scope, c.name);
        ASSERT_NE(key, nullptr) << c.name;
        EXPECT_EQ(key->family, c.family) << c.name;
    }
    EXPECT_EQ(format::Find(Scope::Top, "labels"), nullptr);
    EXPECT_EQ(format::Find(Scope::Service, "x-extension"), nullptr);
}

}  // namespace
}  // namespace stacksew::compose
