/*
 * Tests the equality and lookup helpers of the compose model: `Equal` on raw pointers and owning
 * references, `Contains`, `existsInSlice`, `ExistsInMap` and `AppendMissing`. Most tests are
 * tables of cases checked in a loop. The IPAM cases use two local builders, `configs` and `ipam`,
 * so that an absent list, a present empty list and a list with null elements can each be written
 * inline. The last test derives its expected value from a reference loop rather than from a
 * literal.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "compose/model/config.hpp"
#include "compose/model/equalable.hpp"
#include "compose/model/equality.hpp"

namespace stacksew::compose {
namespace {

// Compile-time checks of which model types satisfy `Equalable`; `std::string` must not.
static_assert(Equalable<NetworkIPAMConfig>);
static_assert(Equalable<NetworkIPAM>);
static_assert(Equalable<Secret>);
static_assert(Equalable<ServiceULimitsNoFile>);
static_assert(!Equalable<std::string>);

// A configuration list; `null` stands for a null element.
RefList<NetworkIPAMConfig> configs(std::vector<std::optional<std::string>> subnets) {
    std::vector<Ref<NetworkIPAMConfig>> out;
    for (const auto& subnet : subnets) {
        // Each `nullopt` becomes a null `Ref`, and each present text becomes a freshly owned
        // record built from that text.
        out.push_back(subnet ? std::make_unique<NetworkIPAMConfig>(NetworkIPAMConfig{*subnet}) : nullptr);
    }
    return out;
}
// A named empty optional, so that the tables can write null elements as `null` beside plain texts.
const std::optional<std::string> null = std::nullopt;

// Passing `std::nullopt` gives a block whose `Configs` is absent, which differs from
// `configs({})`, a present but empty list.
Ref<NetworkIPAM> ipam(RefList<NetworkIPAMConfig> list) {
    auto block = std::make_unique<NetworkIPAM>();
    block->Configs = std::move(list);
    return block;
}

TEST(EqualNetworkIPAMConfig, Table) {
    const NetworkIPAMConfig a{"10.0.0.0/24"}, b{"10.0.0.0/24"}, c{"10.0.0.0/16"}, empty{""}, empty2{""};
    struct Case {
        const NetworkIPAMConfig* x;
        const NetworkIPAMConfig* y;
        bool equal;
    };
    const Case cases[] = {
        {&a, &b, true},   {&a, &a, true},          {&a, &c, false},       {nullptr, nullptr, true},
        {nullptr, &empty, false}, {&empty, nullptr, false}, {&empty, &empty2, true},
    };
    // Two null pointers compare equal, but a null never equals a record, even one whose subnet is
    // empty.
    for (const Case& t : cases) EXPECT_EQ(Equal(t.x, t.y), t.equal);
}

TEST(EqualNetworkIPAM, Table) {
    struct Case {
        const char* name;
        Ref<NetworkIPAM> x, y;
        bool equal;
    };
    // The list comparison ignores order and is not a count of repeats: `{x, x, y}` equals `{x, y,
    // y}` because the lengths match (3 and 3) and each element has an equal in the other list. An
    // absent list never equals a present empty one.
    Case cases[] = {
        {"order does not matter", ipam(configs({"x", "y"})), ipam(configs({"y", "x"})), true},
        {"lengths differ", ipam(configs({"x"})), ipam(configs({"x", "x"})), false},
        {"repeats balance out", ipam(configs({"x", "x", "y"})), ipam(configs({"x", "y", "y"})), true},
        {"different subnets", ipam(configs({"x"})), ipam(configs({"y"})), false},
        {"absent and present empty", ipam(std::nullopt), ipam(configs({})), false},
        {"present empty and absent", ipam(configs({})), ipam(std::nullopt), false},
        {"both lack the list", ipam(std::nullopt), ipam(std::nullopt), true},
        {"both present empty", ipam(configs({})), ipam(configs({})), true},
        {"null block and empty block", nullptr, ipam(std::nullopt), false},
        {"present block and null", ipam(configs({"x"})), nullptr, false},
        {"two null blocks", nullptr, nullptr, true},
        {"null elements meet null elements", ipam(configs({null, "x"})), ipam(configs({"x", null})), true},
        {"null element against a record", ipam(configs({null})), ipam(configs({"x"})), false},
        {"null element against an empty subnet", ipam(configs({null})), ipam(configs({""})), false},
        {"null elements only", ipam(configs({null, null})), ipam(configs({null, null})), true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Equal(c.x.get(), c.y.get()), c.equal);
        // Swapping the arguments checks symmetry, and passing the `unique_ptr`s themselves
        // exercises the overload that takes owning references.
        EXPECT_EQ(Equal(c.y, c.x), c.equal);  // symmetric, and the owning-reference form
    }
}

TEST(ContainsConfigs, Table) {
    struct Case {
        const char* name;
        RefList<NetworkIPAMConfig> a, b;
        bool contained;
    };
    // `Contains(a, b)` holds when each element of `a` has an equal in `b`. Repeats in `a` need no
    // repeats in `b`, and a null in `a` matches only a null in `b`. An absent list is contained
    // only in an absent list.
    Case cases[] = {
        {"both absent", std::nullopt, std::nullopt, true},
        {"absent in present empty", std::nullopt, configs({}), false},
        {"present empty in absent", configs({}), std::nullopt, false},
        {"present empty in present", configs({}), configs({"x"}), true},
        {"subset", configs({"x"}), configs({"y", "x"}), true},
        {"superset", configs({"x", "y"}), configs({"x"}), false},
        {"repeats in a", configs({"x", "x"}), configs({"x"}), true},
        {"null in a needs null in b", configs({null}), configs({"x"}), false},
        {"null found", configs({null}), configs({"x", null}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Contains(c.a, c.b), c.contained);
    }
}

TEST(EqualSecret, Table) {
    // Two default-built secrets compare equal, just as two records with the same path do.
    const Secret file{"./secret.txt"}, same{"./secret.txt"}, other{"./other.txt"}, none{}, none2{};
    struct Case {
        const Secret* x;
        const Secret* y;
        bool equal;
    };
    const Case cases[] = {
        {&file, &same, true},  {&none, &none2, true},    {&file, &other, false},
        {nullptr, &none, false}, {&file, nullptr, false}, {nullptr, nullptr, true},
    };
    for (const Case& t : cases) EXPECT_EQ(Equal(t.x, t.y), t.equal);
}

TEST(EqualServiceULimitsNoFile, Table) {
    // The cases change each field alone, and the `max` pair uses the largest 32-bit unsigned value
    // on both fields.
    const ServiceULimitsNoFile a{10, 5}, b{10, 5}, softDiffers{10, 6}, hardDiffers{11, 5}, zero{0, 0},
        max{4294967295u, 4294967295u}, max2{4294967295u, 4294967295u};
    struct Case {
        const ServiceULimitsNoFile* x;
        const ServiceULimitsNoFile* y;
        bool equal;
    };
    const Case cases[] = {
        {&a, &b, true},          {&a, &softDiffers, false}, {&a, &hardDiffers, false}, {nullptr, &zero, false},
        {&zero, nullptr, false}, {nullptr, nullptr, true},  {&max, &max2, true},
    };
    for (const Case& t : cases) EXPECT_EQ(Equal(t.x, t.y), t.equal);
}

TEST(EqualAcrossKinds, IsAlwaysFalse) {
    const Secret secret{};
    const ServiceULimitsNoFile nofile{};
    const NetworkIPAMConfig config{};
    const NetworkIPAM block{};
    // Records of different types are never equal, even when both pointers are null, unlike two
    // nulls of the same type.
    EXPECT_FALSE(Equal(&secret, &nofile));
    EXPECT_FALSE(Equal(&nofile, &secret));
    EXPECT_FALSE(Equal(static_cast<const Secret*>(nullptr), static_cast<const ServiceULimitsNoFile*>(nullptr)));
    EXPECT_FALSE(Equal(&config, &block));
    EXPECT_FALSE(Equal(&block, &secret));
    EXPECT_FALSE(Equal(std::make_unique<Secret>(), std::make_unique<ServiceULimitsNoFile>()));
}

TEST(ExistsInSlice, Texts) {
    struct Case {
        TextList list;
        std::string item;
        bool exists;
    };
    // Text lookup is an exact match, so case and a trailing space both matter. An empty text can
    // be found in a list that holds one, and an absent list holds nothing.
    const Case cases[] = {
        {std::vector<std::string>{"NET_ADMIN"}, "net_admin", false},
        {std::vector<std::string>{"NET_ADMIN"}, "NET_ADMIN", true},
        {std::vector<std::string>{"a", "NET_ADMIN"}, "NET_ADMIN ", false},
        {std::vector<std::string>{"a", ""}, "", true},
        {std::vector<std::string>{}, "a", false},
        {std::nullopt, "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(existsInSlice(c.list, c.item), c.exists);
    }
}

TEST(ExistsInSlice, RecordsByIdentity) {
    // For records the lookup compares pointers, not contents. An equal but separate record is not
    // found, the stored pointer is, and a null is found only when the list holds a null element.
    RefList<NetworkIPAMConfig> list = configs({"10.0.0.0/24", null});
    const NetworkIPAMConfig sameSubnet{"10.0.0.0/24"};
    EXPECT_FALSE(existsInSlice(list, &sameSubnet));
    EXPECT_TRUE(existsInSlice(list, (*list)[0].get()));
    EXPECT_TRUE(existsInSlice(list, static_cast<const NetworkIPAMConfig*>(nullptr)));
    const RefList<NetworkIPAMConfig> withoutNull = configs({"10.0.0.0/24"});
    EXPECT_FALSE(existsInSlice(withoutNull, static_cast<const NetworkIPAMConfig*>(nullptr)));
    EXPECT_FALSE(existsInSlice(RefList<NetworkIPAMConfig>{}, static_cast<const NetworkIPAMConfig*>(nullptr)));
}

TEST(ExistsInMap, Table) {
    RefMap<ServiceNetwork> networks;
    // Only the presence of the key is tested. An absent map or a missing key gives false, a key
    // holding a null value counts, and plain `std` maps work the same way.
    EXPECT_FALSE(ExistsInMap(networks, "db"));  // absent map
    networks.emplace();
    EXPECT_FALSE(ExistsInMap(networks, "db"));
    (*networks)["db"] = nullptr;
    EXPECT_TRUE(ExistsInMap(networks, "db"));  // a null value counts
    EXPECT_FALSE(ExistsInMap(networks, "DB"));
    (*networks)[""] = std::make_unique<ServiceNetwork>();
    EXPECT_TRUE(ExistsInMap(networks, ""));

    const std::map<std::string, int> plain{{"a", 0}};
    EXPECT_TRUE(ExistsInMap(plain, "a"));
    const std::unordered_map<std::string, std::string> hashed{{"b", ""}};
    EXPECT_TRUE(ExistsInMap(hashed, "b"));
    EXPECT_FALSE(ExistsInMap(hashed, "a"));
}

TEST(AppendMissing, EqualsExistsInSliceThenAppend) {
    struct Case {
        TextList target, incoming;
    };
    using T = std::vector<std::string>;
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {std::nullopt, T{}},
        {std::nullopt, T{""}},
        {std::nullopt, T{"a", "a", "b"}},
        {T{}, T{"a"}},
        {T{"a", "a"}, T{"a", "b", "", "b", "c"}},  // the target's own duplicates remain
        {T{"NET_ADMIN"}, T{"net_admin"}},
    };
    for (const Case& c : cases) {
        // The reference loop skips empty texts and texts already in the growing list, and creates
        // the list only when it first adds something. So an absent target with incoming `{""}`
        // stays absent, and target `{"a", "a"}` with incoming `{"a", "b", "", "b", "c"}` becomes
        // `{"a", "a", "b", "c"}`.
        TextList expected = c.target;
        for (std::string_view e : c.incoming.value_or(T{})) {
            if (e.empty() || existsInSlice(expected, e)) continue;
            if (!expected) expected.emplace();
            expected->push_back(e);
        }
        TextList target = c.target;
        AppendMissing(target, c.incoming);
        EXPECT_EQ(target, expected);
    }
    TextList self = T{"a", "b"};
    // Target and incoming are the same object here; every incoming text is already present, so the
    // list must come out unchanged.
    AppendMissing(self, self);
    EXPECT_EQ(self, (T{"a", "b"}));
}

}  // namespace
}  // namespace stacksew::compose
