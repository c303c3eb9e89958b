/*
 * Checks that KeptKeys, which holds KeptValue entries and marks in a block that reads never
 * create, behaves as a value. Four sample states come from fresh factories and are paired every
 * way, so each copy and move lands on a target in each prior state. Expected values are rebuilt
 * rather than saved. The tests also require that a moved-from record is empty, without a block and
 * reusable, that Shrink drops only an empty block, and that Set keeps a key's place.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "compose/model/kept.hpp"

namespace stacksew::compose {
namespace {

// A trace label with a factory, so every test builds fresh objects and can rebuild an expected
// value.
struct Sample {
    std::string name;
    KeptKeys (*make)();
};

// A nested value, so that a shallow copy would share the inner entries.
KeptValue nested() {
    std::vector<KeptEntry> options;
    options.push_back(KeptEntry{"max-size", KeptValue::Text("10m")});
    std::vector<KeptEntry> logging;
    logging.push_back(KeptEntry{"driver", KeptValue::Text("json-file")});
    logging.push_back(KeptEntry{"options", KeptValue::Mapping(std::move(options))});
    return KeptValue::Mapping(std::move(logging));
}

// The states a record's kept keys take: nothing kept, keys, marks, both.
const std::vector<Sample>& samples() {
    // Built once and never changed; its factories return a new KeptKeys on each call, so tests
    // share no state through it.
    static const std::vector<Sample> all{
        {"Empty", [] { return KeptKeys(); }},
        {"Entries",
         [] {
             KeptKeys k;
             k.Add("logging", nested());
             k.Add("restart", KeptValue::Text("always"));
             return k;
         }},
        {"Marks",
         [] {
             KeptKeys k;
             k.AddMark(Mark::Reset, "image");
             k.AddEntryMark(Mark::Override, "networks", "front");
             return k;
         }},
        {"Both",
         [] {
             KeptKeys k;
             k.Add("logging", nested());
             k.AddMark(Mark::Override, "logging");
             return k;
         }},
    };
    return all;
}

// Reads KeptKeys' conversion to bool, which these tests take as whether the block exists; a
// default-built record gives false.
bool holdsBlock(const KeptKeys& k) { return static_cast<bool>(k); }

// Sixteen pairs: each source is copied by construction and by assignment over a target in each of
// the four states.
TEST(KeptKeys, CopiesDeeplyOverEveryState) {
    for (const Sample& from : samples()) {
        for (const Sample& to : samples()) {
            SCOPED_TRACE(from.name + " over " + to.name);
            const KeptKeys source = from.make();
            const KeptKeys built(source);
            KeptKeys assigned = to.make();
            assigned = source;
            // The cast gives the braced list one element type: &built is already a pointer to
            // const and &assigned is not, and initializer_list deduction needs them to match.
            for (const KeptKeys* copy : {&built, static_cast<const KeptKeys*>(&assigned)}) {
                EXPECT_EQ(*copy, source);
                EXPECT_EQ(holdsBlock(*copy), holdsBlock(source));
            }
            // Changes to a copy, down to the nested entries, leave the source as it was.
            KeptKeys changed(source);
            // Find gives null where logging is absent (Empty, Marks), so the clear runs only where
            // the nested mapping exists.
            if (KeptValue* logging = changed.Find("logging")) logging->entries().clear();
            changed.Set("added", KeptValue::Text("x"));
            changed.AddMark(Mark::Reset, "added");
            // A fresh build, not a saved copy, which would change along with source if storage
            // were shared.
            EXPECT_EQ(source, from.make());
        }
    }
}

TEST(KeptKeys, SelfCopyKeepsTheKeys) {
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        KeptKeys k = sample.make();
        const KeptKeys& same = k;
        // Source and target are the same object here.
        k = same;
        EXPECT_EQ(k, sample.make());
    }
}

TEST(KeptKeys, MovesWithoutThrowingAndLeavesTheSourceEmpty) {
    static_assert(std::is_nothrow_move_constructible_v<KeptKeys>);
    static_assert(std::is_nothrow_move_assignable_v<KeptKeys>);
    for (const Sample& from : samples()) {
        for (const Sample& to : samples()) {
            SCOPED_TRACE(from.name + " over " + to.name);
            KeptKeys source = from.make();
            const KeptKeys built(std::move(source));
            EXPECT_EQ(built, from.make());
            // Moving must leave the source with no block, entries or marks, whatever state it
            // held.
            EXPECT_FALSE(holdsBlock(source));
            EXPECT_TRUE(source.entries().empty());
            EXPECT_TRUE(source.marks().empty());

            KeptKeys again = from.make();
            KeptKeys assigned = to.make();
            assigned = std::move(again);
            EXPECT_EQ(assigned, from.make());
            EXPECT_FALSE(holdsBlock(again));
            // The emptied source takes keys again.
            again.Add("restart", KeptValue::Text("no"));
            EXPECT_EQ(again.entries().size(), 1u);
        }
    }
}

// A record that keeps nothing stays without a block whatever reads it, through
// a const or a non-const path; only the changes make one.
TEST(KeptKeys, ReadsMakeNoBlock) {
    KeptKeys k;
    const KeptKeys& view = k;
    EXPECT_TRUE(k.entries().empty());
    EXPECT_TRUE(k.marks().empty());
    EXPECT_TRUE(view.entries().empty());
    EXPECT_TRUE(view.marks().empty());
    EXPECT_EQ(k.Find("logging"), nullptr);
    EXPECT_EQ(view.Find("logging"), nullptr);
    EXPECT_FALSE(k.HasEntries());
    EXPECT_FALSE(k.HasMarks());
    EXPECT_TRUE(k.Take("logging").IsNull());
    k.Erase("logging");
    k.Shrink();
    EXPECT_TRUE(k == KeptKeys());
    EXPECT_FALSE(holdsBlock(k));

    // Asking for writable marks makes the block even though nothing is added.
    k.MutableMarks();
    EXPECT_TRUE(holdsBlock(k));
}

TEST(KeptKeys, ShrinkDropsOnlyABlockThatHoldsNothing) {
    KeptKeys k;
    k.Add("restart", KeptValue::Text("always"));
    k.AddMark(Mark::Reset, "image");
    k.Shrink();
    EXPECT_TRUE(holdsBlock(k));
    EXPECT_EQ(k.Take("restart"), KeptValue::Text("always"));
    k.Shrink();
    EXPECT_TRUE(holdsBlock(k)) << "the mark is still held";
    // Clearing the marks leaves an empty block, which only the next Shrink drops.
    k.MutableMarks().clear();
    k.Shrink();
    EXPECT_FALSE(holdsBlock(k));
}

// Set on build keeps index 0 and changes its value; logging, a new key, goes after restart, giving
// three entries.
TEST(KeptKeys, SetReplacesAValueInPlaceAndAppendsANewKey) {
    KeptKeys k;
    k.Add("build", KeptValue::Text("."));
    k.Add("restart", KeptValue::Text("no"));
    k.Set("build", KeptValue::Text("./app"));
    k.Set("logging", nested());
    ASSERT_EQ(k.entries().size(), 3u);
    EXPECT_EQ(k.entries()[0].key, "build");
    EXPECT_EQ(k.entries()[0].value, KeptValue::Text("./app"));
    EXPECT_EQ(k.entries()[1].key, "restart");
    EXPECT_EQ(k.entries()[2].key, "logging");
}

}  // namespace
}  // namespace stacksew::compose
