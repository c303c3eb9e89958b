// The origins that --explain writes: single origins and the run's chained
// lists, a record's origins packed into one array of words, and where a
// record's kept keys and a kept value hold them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "compose/model/kept.hpp"
#include "compose/model/origin.hpp"

namespace stacksew::compose {

// Shown by the failure texts below.
void PrintTo(const Origin& o, std::ostream* out) { *out << o.source << ':' << o.line; }

namespace {

using Origins = std::vector<Origin>;

// The largest line that fits in 27 bits, 2^27−1 = 134217727. The cases pair it with sources below
// 32 and use full 32-bit lines from source 32 on.
constexpr std::uint32_t kMaxLine = (std::uint32_t{1} << 27) - 1;

// A run with `sources` files on its command line, its lists active.
struct ExplainRun {
    // Names the sources first, then opens the scope on them. The optional lets the scope be built
    // after lists is filled, and as the later member it is destroyed before lists.
    explicit ExplainRun(std::size_t sources) {
        lists.names.assign(sources, "f.yml");
        scope.emplace(lists);
    }
    // Holds one name per source number. Its size is what the tests vary to cross the 32- and
    // 65536-source boundaries.
    OriginLists lists;
    std::optional<OriginScope> scope;
};

// Gives the reference for a single origin. The tests below show it holding source and line in the
// word up to source 65535.
OriginRef one(std::uint32_t source, std::uint32_t line) { return OriginRef::Single(source, line); }

// Make goes through the active lists, so it is called only while an ExplainRun is alive.
OriginRef listOf(const Origins& origins) { return ActiveOrigins()->Make(origins); }

// ---- OriginRef, Join and the lists ----

TEST(OriginRef, SingleHoldsItsOriginInTheWord) {
    // Covers sources up to 31 with 27-bit lines and sources from 32 to 65535 with full 32-bit
    // lines, all held in the reference's word.
    const struct {
        std::uint32_t source;
        std::uint32_t line;
    } cases[] = {{1, 1}, {3, 17}, {31, kMaxLine}, {32, 5}, {4096, 9}, {65535, 0xffffffffu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source) + ":" + std::to_string(c.line));
        // No lists are active: a single origin needs none.
        ASSERT_EQ(ActiveOrigins(), nullptr);
        const OriginRef ref = one(c.source, c.line);
        EXPECT_TRUE(ref);
        EXPECT_FALSE(ref.IsList());
        EXPECT_EQ(ref.Last(), (Origin{c.source, c.line}));
        EXPECT_EQ(ref.Origins(), (Origins{{c.source, c.line}}));
        // The word round-trips: FromWord rebuilds a reference equal to the original.
        EXPECT_EQ(OriginRef::FromWord(ref.word()), ref);
    }
    // Source 0 means no origin, so the reference is false whatever the line.
    EXPECT_FALSE(one(0, 12)) << "source 0 is none";
    // An empty reference expands to nothing, and its Last is a default Origin.
    EXPECT_EQ(OriginRef().Origins(), Origins{});
    EXPECT_EQ(OriginRef().Last(), Origin{});
}

TEST(OriginRef, JoinGivesTheFirstsOriginsThenTheSeconds) {
    ExplainRun run(3);
    const OriginRef a = one(1, 4);
    const OriginRef b = one(2, 7);
    const OriginRef ab = Join(a, b);
    // listOf builds a list even from two origins, so cd is a list, while Join keeps two single
    // origins as a pair.
    const OriginRef cd = listOf({{3, 1}, {3, 9}});
    const struct {
        const char* name;
        OriginRef joined;
        Origins expected;
    } cases[] = {
        {"none, single", Join(OriginRef(), a), {{1, 4}}},
        {"single, none", Join(a, OriginRef()), {{1, 4}}},
        {"single, single", ab, {{1, 4}, {2, 7}}},
        {"single, list", Join(b, cd), {{2, 7}, {3, 1}, {3, 9}}},
        {"list, single", Join(cd, a), {{3, 1}, {3, 9}, {1, 4}}},
        {"list, list", Join(ab, cd), {{1, 4}, {2, 7}, {3, 1}, {3, 9}}},
        {"list, a list made anew", Join(cd, Join(a, b)), {{3, 1}, {3, 9}, {1, 4}, {2, 7}}},
    };
    // Each case checks the expansion order, that Last is the final origin, and how the result is
    // stored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.joined.Origins(), c.expected);
        EXPECT_EQ(c.joined.Last(), c.expected.back());
        // Two origins sit in the reference itself; more take a list.
        EXPECT_EQ(c.joined.IsList() || c.joined.IsPair(), c.expected.size() > 1);
        // Three or more origins need a list. For example, single joined with list gives three
        // origins, so IsList is true.
        EXPECT_EQ(c.joined.IsList(), c.expected.size() > 2);
    }
}

TEST(OriginRef, AListSharedByTwoJoinsStaysAsItWas) {
    // Joins that extend, follow or precede the same shared reference must leave it and each other
    // unchanged. The test runs with 3 and 40 sources to cover both node widths.
    for (std::size_t sources : {3u, 40u}) {
        SCOPED_TRACE(std::to_string(sources) + " sources");
        ExplainRun run(sources);
        // shared holds two origins from two files, which per the Join test is a pair in the
        // reference rather than a list.
        const OriginRef shared = Join(one(1, 2), one(2, 3));
        const OriginRef left = Join(shared, one(3, 4));
        const OriginRef right = Join(shared, listOf({{2, 8}, {3, 9}}));
        const OriginRef before = Join(one(3, 1), shared);
        // further extends left, which is already a list, so appending to it must keep left's three
        // origins as checked below.
        const OriginRef further = Join(left, one(1, 30));
        EXPECT_EQ(shared.Origins(), (Origins{{1, 2}, {2, 3}}));
        EXPECT_EQ(shared.Last(), (Origin{2, 3}));
        EXPECT_EQ(left.Origins(), (Origins{{1, 2}, {2, 3}, {3, 4}}));
        EXPECT_EQ(right.Origins(), (Origins{{1, 2}, {2, 3}, {2, 8}, {3, 9}}));
        EXPECT_EQ(before.Origins(), (Origins{{3, 1}, {1, 2}, {2, 3}}));
        EXPECT_EQ(further.Origins(), (Origins{{1, 2}, {2, 3}, {3, 4}, {1, 30}}));
        EXPECT_EQ(left.Last(), (Origin{3, 4}));
        EXPECT_EQ(right.Last(), (Origin{3, 9}));
    }
}

// Below 32 sources a node holds source and line in one word; from 32 on, whole.
TEST(OriginLists, NarrowAndWideNodesHoldEveryOrigin) {
    // Covers source counts on each side of 32 and past 65535. Lines go up to the 27-bit limit, and
    // from 32 sources on up to the full 32 bits.
    const struct {
        std::size_t sources;
        Origins origins;
    } cases[] = {
        {1, {{1, 1}, {1, kMaxLine}}},
        {31, {{31, kMaxLine}, {1, 1}, {17, 65536}}},
        {32, {{32, 1}, {1, kMaxLine}, {32, 0xffffffffu}}},
        {40, {{33, 7}, {40, kMaxLine}, {2, 3}, {39, 0x80000000u}}},
        {70000, {{65535, 1}, {65536, 2}, {70000, kMaxLine}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.sources) + " sources");
        ExplainRun run(c.sources);
        // listOf builds the list at once. The loop below builds the same origins by repeated Join,
        // and the two must agree.
        const OriginRef list = listOf(c.origins);
        ASSERT_TRUE(list.IsList());
        EXPECT_EQ(list.Origins(), c.origins);
        EXPECT_EQ(list.Last(), c.origins.back());
        // One at a time, each Join appending a node.
        OriginRef joined;
        for (const Origin& o : c.origins) joined = Join(joined, OriginRef::Single(o));
        EXPECT_EQ(joined.Origins(), c.origins);
    }
}

TEST(OriginLists, ListsLongerThanAChunkKeepTheirOrder) {
    ExplainRun run(2);
    Origins origins;
    // The source alternates between 1 and 2 and the line is i+1, so i=0 gives {1,1} and i=1 gives
    // {2,2}. The 40000 joins must keep both order and Last.
    for (std::uint32_t i = 0; i < 40000; ++i) origins.push_back(Origin{1 + i % 2, i + 1});
    OriginRef joined;
    for (const Origin& o : origins) joined = Join(joined, OriginRef::Single(o));
    EXPECT_EQ(joined.Origins(), origins);
    EXPECT_EQ(joined.Last(), origins.back());
}

TEST(OriginRef, ASourceBeyondAWordIsAListOfOne) {
    ExplainRun run(70000);
    // Source 65535 still fits the word, but 65536 does not, so one() falls back to a list of one
    // origin. That list joins like any other reference, from either side.
    const OriginRef ref = one(65536, 12);
    ASSERT_TRUE(ref);
    EXPECT_TRUE(ref.IsList());
    EXPECT_EQ(ref.Last(), (Origin{65536, 12}));
    EXPECT_EQ(ref.Origins(), (Origins{{65536, 12}}));
    EXPECT_EQ(Join(one(3, 4), ref).Origins(), (Origins{{3, 4}, {65536, 12}}));
    EXPECT_EQ(Join(ref, one(69999, 1)).Origins(), (Origins{{65536, 12}, {69999, 1}}));
    EXPECT_EQ(one(65535, 12).IsList(), false);
}

// ---- a record's origins in one array of words ----

bool narrow(const std::uint32_t* slots) { return (slots[0] >> 31) != 0; }

// A plain view of RecordOrigins (self, each field, each list's entries, and null entries with
// their field index) compared with the defaulted ==.
struct Expanded {
    Origins self;
    std::vector<Origins> fields;
    std::vector<std::vector<Origins>> entries;
    std::vector<std::pair<std::uint32_t, Origins>> nulls;  // by field, in order

    bool operator==(const Expanded&) const = default;
};

// What the origins say, lists expanded, trailing empty fields and lists left out.
Expanded expand(const RecordOrigins& o) {
    Expanded e;
    e.self = o.self.Origins();
    for (OriginRef f : o.fields) e.fields.push_back(f.Origins());
    while (!e.fields.empty() && e.fields.back().empty()) e.fields.pop_back();
    // An empty list inside the entries stays as an empty element, keeping later lists at their
    // index. Lists {a},{},{b} expand to three elements.
    for (const auto& list : o.entries) {
        e.entries.emplace_back();
        for (OriginRef r : list) e.entries.back().push_back(r.Origins());
    }
    while (!e.entries.empty() && e.entries.back().empty()) e.entries.pop_back();
    // Null entries keep the order the record stores them in, and their names are dropped.
    for (const auto& n : o.nulls) e.nulls.emplace_back(n.field, n.origin.Origins());
    return e;
}

// Renders an Expanded on one line for failure output. Self 1:10 and one field 1:11 give "self
// [1:10 ] fields [1:11 ] entries nulls".
std::string describe(const Expanded& e) {
    const auto list = [](const Origins& os) {
        std::string s = "[";
        for (const Origin& o : os) s += std::to_string(o.source) + ":" + std::to_string(o.line) + " ";
        return s + "]";
    };
    std::string s = "self " + list(e.self) + " fields";
    for (const auto& f : e.fields) s += " " + list(f);
    s += " entries";
    for (const auto& l : e.entries) {
        s += " {";
        for (const auto& r : l) s += list(r);
        s += "}";
    }
    s += " nulls";
    for (const auto& [field, os] : e.nulls) s += " " + std::to_string(field) + list(os);
    return s;
}

// narrow is the form the encoder must pick, read from the top bit of the first word by narrow().
struct SlotsCase {
    const char* name;
    bool narrow;
    RecordOrigins origins;
};

// Gives count single origins in one source at consecutive lines. lines(2,105,3) gives 2:105, 2:106
// and 2:107.
std::vector<OriginRef> lines(std::uint32_t source, std::uint32_t from, std::size_t count) {
    std::vector<OriginRef> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(one(source, from + static_cast<std::uint32_t>(i)));
    return out;
}

// Builds a record with no null entries. entries defaults to no lists.
RecordOrigins record(OriginRef self, std::vector<OriginRef> fields, std::vector<std::vector<OriginRef>> entries = {}) {
    RecordOrigins o;
    o.self = self;
    o.fields = std::move(fields);
    o.entries = std::move(entries);
    return o;
}

// Names the null entries name0, name1 and so on in order, so no two share a field and name and
// none replaces another.
RecordOrigins withNulls(RecordOrigins o, std::vector<std::pair<std::uint32_t, OriginRef>> nulls) {
    std::uint32_t n = 0;
    for (const auto& [field, origin] : nulls) o.SetNullEntry(field, "name" + std::to_string(n++), origin);
    return o;
}

std::vector<SlotsCase> slotsCases() {
    // list is a two-file Join, used where a case needs a field or self that is not a single
    // origin.
    const OriginRef list = Join(one(1, 3), one(2, 5));
    // The step limit sits between 10+0x7ffe and 10+0x7fff, yet both stay narrow, the farther one
    // held whole. The run limit sits between 1023 and 1024 entries, and the 1024-entry case turns
    // wide.
    return {
        // Narrow: steps from the first line of the file that gives most of the origins,
        // another origin whole behind an escape; wide: null entries, a run of more
        // than 1023 entries, or no single origin to step from.
        {"self alone", false, record(one(1, 10), {})},
        {"one file, below the record", true, record(one(1, 10), {one(1, 10), {}, one(1, 12), one(1, 11)})},
        {"fields and the entries of several lists", true,
         record(one(2, 100), {{}, one(2, 101), {}, one(2, 104)},
                {lines(2, 102, 2), {}, {}, lines(2, 105, 3), {}, {}, {}, {}, {}, {}, {}, {}, {}, lines(2, 109, 1)})},
        {"an entry without origin", true, record(one(2, 1), {one(2, 2)}, {{one(2, 3), {}, one(2, 5)}})},
        {"trailing empty fields and lists", true,
         record(one(1, 5), {one(1, 6), {}, {}, {}}, {{one(1, 7)}, {}, {}})},
        {"a field in another file", true, record(one(1, 10), {one(1, 11), one(2, 3)})},
        {"a field above the record's line", true, record(one(1, 10), {one(1, 9)})},
        {"an entry in another file", true, record(one(1, 10), {one(1, 11)}, {{one(1, 12), one(3, 12)}})},
        {"the farthest step", true, record(one(1, 10), {one(1, 10 + 0x7ffe)})},
        {"beyond the farthest step", true, record(one(1, 10), {one(1, 10 + 0x7fff)})},
        {"a list field", true, record(one(1, 10), {one(1, 11), list})},
        {"a list as the record's own", true, record(list, {one(1, 11)})},
        {"no origin of its own", true, record({}, {one(1, 11), {}, one(3, 2)}, {{}, lines(1, 2, 2)})},
        {"nulls", false, withNulls(record(one(1, 10), {one(1, 11)}), {{0, one(1, 12)}, {3, one(2, 4)}, {13, list}})},
        {"nulls without fields", false, withNulls(record(one(1, 10), {}), {{9, one(1, 10)}})},
        {"lines near the last one", true, record(one(2, kMaxLine - 3), {one(2, kMaxLine), one(2, kMaxLine - 1)})},
        {"lines near the last one, other files", true,
         record(one(2, kMaxLine), {one(3, kMaxLine), {}, one(31, kMaxLine - 1)}, {{one(1, kMaxLine)}})},
        {"1023 entries in one list", true, record(one(1, 1), {one(1, 1)}, {{}, lines(1, 2, 1023)})},
        {"1024 entries in one list", false, record(one(1, 1), {one(1, 1)}, {{}, lines(1, 2, 1024)})},
        {"many entries, other files", false, record(one(1, 1), {one(1, 1)}, {{}, {}, lines(3, 2, 70000)})},
    };
}

TEST(OriginSlots, EncodeAndDecodeGiveBackEveryOrigin) {
    ExplainRun run(3);
    for (const SlotsCase& c : slotsCases()) {
        SCOPED_TRACE(c.name);
        // Encode returns an owned array of words. Decode must give back what went in, Self reads
        // only the record's own origin, and Copy gives a second array that decodes the same. Each
        // array is released with its own Free.
        std::uint32_t* slots = OriginSlots::Encode(c.origins);
        EXPECT_EQ(narrow(slots), c.narrow);
        const Expanded want = expand(c.origins);
        const Expanded got = expand(OriginSlots::Decode(slots));
        EXPECT_EQ(got, want) << "want " << describe(want) << "\n got " << describe(got);
        EXPECT_EQ(OriginSlots::Self(slots).Origins(), want.self);
        std::uint32_t* copy = OriginSlots::Copy(slots);
        EXPECT_EQ(expand(OriginSlots::Decode(copy)), want);
        OriginSlots::Free(copy);
        OriginSlots::Free(slots);
    }
}

// From 32 sources on, an origin that a word does not hold goes to a list of one.
TEST(OriginSlots, SourcesBeyondAWordGoThroughTheLists) {
    // With 70000 sources, sources 65536 and up take lists of one, so the words must hold
    // references to them.
    ExplainRun run(70000);
    const std::vector<SlotsCase> cases = {
        {"the record in a late file", true, record(one(40, 7), {one(40, 8), {}, one(40, 20)}, {{one(40, 9)}})},
        // The narrow form holds an origin of another file whole, behind an escape step.
        {"a field in a late file", true, record(one(1, 7), {one(40, 8), one(1, 9)}, {{one(65536, 3)}})},
        {"beyond 65535: the record's own is a list", false, record(one(65536, 7), {one(65536, 8)}, {{}, {one(65536, 9)}})},
        {"beyond 65535, other files", false,
         withNulls(record(one(70000, kMaxLine), {one(2, 1), one(69999, 3)}), {{2, one(65537, 4)}})},
    };
    for (const SlotsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t* slots = OriginSlots::Encode(c.origins);
        EXPECT_EQ(narrow(slots), c.narrow);
        const Expanded want = expand(c.origins);
        const Expanded got = expand(OriginSlots::Decode(slots));
        EXPECT_EQ(got, want) << "want " << describe(want) << "\n got " << describe(got);
        OriginSlots::Free(slots);
    }
}

// Null entries are keyed by field and name together. front under fields 9 and 0 are separate, and
// a second set of (9, front) replaces the first, giving 2:6.
TEST(OriginSlots, NullEntriesAreFoundByFieldAndName) {
    ExplainRun run(2);
    RecordOrigins o = record(one(1, 1), {one(1, 2)});
    o.SetNullEntry(9, "front", one(1, 3));
    o.SetNullEntry(9, "back", one(2, 4));
    o.SetNullEntry(0, "front", one(1, 5));
    o.SetNullEntry(9, "front", one(2, 6));  // replaces the first
    std::uint32_t* slots = OriginSlots::Encode(o);
    const RecordOrigins got = OriginSlots::Decode(slots);
    // The decoded record is read after the words are freed, and the test expects this to work.
    OriginSlots::Free(slots);
    EXPECT_EQ(got.NullEntry(9, "front").Origins(), (Origins{{2, 6}}));
    EXPECT_EQ(got.NullEntry(9, "back").Origins(), (Origins{{2, 4}}));
    EXPECT_EQ(got.NullEntry(0, "front").Origins(), (Origins{{1, 5}}));
    // A name or field that was never set converts to false.
    EXPECT_FALSE(got.NullEntry(0, "back"));
    EXPECT_FALSE(got.NullEntry(8, "front"));
}

// ---- a record's kept keys ----

enum class State { Empty, OriginsOnly, BlockOnly, BlockWithOrigins };
// The four states KeptKeys can be in, by whether it has a block of entries and marks and whether
// it has origins.
constexpr State kStates[] = {State::Empty, State::OriginsOnly, State::BlockOnly, State::BlockWithOrigins};

const char* nameOf(State s) {
    switch (s) {
        case State::Empty: return "empty";
        case State::OriginsOnly: return "origins only";
        case State::BlockOnly: return "block only";
        case State::BlockWithOrigins: return "block with origins";
    }
    // Reached only for a value outside the enum.
    return "";
}

bool hasBlock(State s) { return s == State::BlockOnly || s == State::BlockWithOrigins; }
bool hasOrigins(State s) { return s == State::OriginsOnly || s == State::BlockWithOrigins; }

// Origins in the wide form (a field in another file), so that a copy that
// only copied the array's first words would lose them.
RecordOrigins originsOf(std::uint32_t tag) {
    // For tag 10, self is 1:10, the fields are 1:11 and 2:10, entry list 0 is empty, and list 1
    // holds 1:12, 1:13 and 1:14.
    return record(one(1, tag), {one(1, tag + 1), one(2, tag)}, {{}, lines(1, tag + 2, 3)});
}

// A block holds one kept entry x-tag and a Reset mark on image. Origins come from originsOf(tag),
// so tags 10 and 20 give distinguishable contents.
KeptKeys make(State s, std::uint32_t tag) {
    KeptKeys k;
    if (hasBlock(s)) {
        k.Add("x-" + std::to_string(tag), KeptValue::Text("v"));
        k.AddMark(Mark::Reset, "image");
    }
    if (hasOrigins(s)) k.SetOrigins(originsOf(tag));
    return k;
}

void expectState(const KeptKeys& k, State s, std::uint32_t tag) {
    // The bool conversion follows the block alone, so OriginsOnly is false yet reports HasOrigins.
    EXPECT_EQ(static_cast<bool>(k), hasBlock(s));
    EXPECT_EQ(k.HasEntries(), hasBlock(s));
    EXPECT_EQ(k.HasMarks(), hasBlock(s));
    if (hasBlock(s)) {
        ASSERT_EQ(k.entries().size(), 1u);
        EXPECT_EQ(k.entries()[0].key, "x-" + std::to_string(tag));
        ASSERT_NE(k.Find("x-" + std::to_string(tag)), nullptr);
    } else {
        EXPECT_TRUE(k.entries().empty());
        EXPECT_TRUE(k.marks().empty());
    }
    EXPECT_EQ(k.HasOrigins(), hasOrigins(s));
    if (hasOrigins(s)) {
        EXPECT_EQ(expand(k.Origins()), expand(originsOf(tag)));
        // The own origin is the self of originsOf(tag), which is 1:tag.
        EXPECT_EQ(k.OriginOfSelf(), one(1, tag));
    } else {
        // Without origins, Origins() is an empty record and OriginOfSelf is false.
        EXPECT_TRUE(k.Origins().empty());
        EXPECT_FALSE(k.OriginOfSelf());
    }
}

// Copy and move construction, copy and move assignment between every pair of states, and
// self-assignment must each keep or transfer the state exactly.
TEST(KeptKeysOrigins, EveryStateSurvivesCopiesMovesAndAssignments) {
    ExplainRun run(2);
    for (State from : kStates) {
        SCOPED_TRACE(std::string("from ") + nameOf(from));
        {
            const KeptKeys source = make(from, 10);
            KeptKeys copy(source);
            expectState(copy, from, 10);
            expectState(source, from, 10);
            KeptKeys moved(std::move(copy));
            expectState(moved, from, 10);
            // A moved-from KeptKeys must be empty, with no block and no origins.
            expectState(copy, State::Empty, 0);
        }
        for (State into : kStates) {
            SCOPED_TRACE(std::string("into ") + nameOf(into));
            const KeptKeys source = make(from, 10);
            KeptKeys copied = make(into, 20);
            copied = source;
            expectState(copied, from, 10);
            expectState(source, from, 10);

            KeptKeys donor = make(from, 10);
            KeptKeys moved = make(into, 20);
            moved = std::move(donor);
            expectState(moved, from, 10);
            expectState(donor, State::Empty, 0);

            // The copy is deep: changing it leaves the source as it was.
            copied.SetOrigins(originsOf(30));
            copied.Add("x-more", KeptValue());
            expectState(source, from, 10);
        }
        KeptKeys self = make(from, 10);
        KeptKeys& alias = self;
        // Self copy-assignment and self move-assignment through a reference must leave the state
        // as it was.
        self = alias;
        expectState(self, from, 10);
        self = std::move(alias);
        expectState(self, from, 10);
    }
}

// == compares blocks only. Two states are equal exactly when both have a block or both lack one,
// whatever their origins, so Empty equals OriginsOnly.
TEST(KeptKeysOrigins, EqualityIgnoresOrigins) {
    ExplainRun run(2);
    for (State a : kStates) {
        for (State b : kStates) {
            SCOPED_TRACE(std::string(nameOf(a)) + " against " + nameOf(b));
            EXPECT_EQ(make(a, 10) == make(b, 10), hasBlock(a) == hasBlock(b));
        }
    }
    EXPECT_TRUE(make(State::OriginsOnly, 10) == make(State::OriginsOnly, 20));
    EXPECT_TRUE(make(State::BlockWithOrigins, 10) == make(State::BlockOnly, 10));
}

TEST(KeptKeysOrigins, TheBlockComesAndGoesAroundTheOrigins) {
    ExplainRun run(2);
    // Pins KeptKeys at one pointer's size, which the origins-only and block states both live
    // within.
    static_assert(sizeof(KeptKeys) == sizeof(void*));

    // Add on origins alone makes a block that holds them.
    KeptKeys k = make(State::OriginsOnly, 10);
    EXPECT_FALSE(k);
    k.Add("x-10", KeptValue::Text("v"));
    k.AddMark(Mark::Reset, "image");
    expectState(k, State::BlockWithOrigins, 10);

    // A block that holds only origins shrinks back to them.
    (void)k.Take("x-10");
    k.MutableMarks().clear();
    // With its entries and marks emptied, the block still exists and converts to true until Shrink
    // turns it back into origins alone.
    EXPECT_TRUE(k);
    k.Shrink();
    expectState(k, State::OriginsOnly, 10);

    // A mark alone makes a block as well.
    k.AddEntryMark(Mark::Override, "networks", "front");
    EXPECT_TRUE(k);
    // Making the block for the mark keeps the origins that were there.
    EXPECT_EQ(expand(k.Origins()), expand(originsOf(10)));
    k.MutableMarks().clear();
    k.Shrink();
    EXPECT_FALSE(k);
    EXPECT_TRUE(k.HasOrigins());

    // Setting no origins empties origins alone; a block keeps its entries.
    k.SetOrigins(RecordOrigins());
    expectState(k, State::Empty, 0);
    KeptKeys b = make(State::BlockWithOrigins, 10);
    b.SetOrigins(RecordOrigins());
    expectState(b, State::BlockOnly, 10);
    // Origins can be set again on a block, and a block emptied afterwards shrinks back to them.
    b.SetOrigins(originsOf(10));
    expectState(b, State::BlockWithOrigins, 10);
    (void)b.Take("x-10");
    b.MutableMarks().clear();
    b.Shrink();
    expectState(b, State::OriginsOnly, 10);
    KeptKeys e = make(State::BlockOnly, 10);
    (void)e.Take("x-10");
    e.MutableMarks().clear();
    e.Shrink();
    // A block without origins shrinks all the way to empty.
    expectState(e, State::Empty, 0);
}

// The narrow form keeps the other origins as steps from the record's own:
// a new own origin leaves them where they were.
TEST(KeptKeysOrigins, ANewOriginOfSelfKeepsTheOthers) {
    ExplainRun run(3);
    const RecordOrigins narrowOnes = record(one(1, 10), {one(1, 11), {}, one(1, 15)}, {{one(1, 12), one(1, 13)}});
    for (State s : kStates) {
        SCOPED_TRACE(nameOf(s));
        for (OriginRef self : {one(1, 2), one(1, 40), one(2, 11), Join(one(1, 10), one(3, 1)), OriginRef()}) {
            KeptKeys k = make(s, 10);
            if (hasOrigins(s)) k.SetOrigins(narrowOnes);
            k.SetOriginOfSelf(self);
            // SetOriginOfSelf must change only self, so want is the earlier origins with self
            // replaced, or a fresh record when there were none.
            RecordOrigins want = hasOrigins(s) ? narrowOnes : RecordOrigins();
            want.self = self;
            EXPECT_EQ(expand(k.Origins()), expand(want));
            EXPECT_EQ(k.OriginOfSelf().Origins(), self.Origins());
            // Setting the own origin never creates a block.
            EXPECT_EQ(static_cast<bool>(k), hasBlock(s));
        }
    }
}

// ---- a kept value's origin ----

KeptValue withOrigin(KeptValue v, OriginRef origin) {
    // Takes v by value, sets its origin and returns it, so calls can nest inside Sequence and
    // Mapping.
    v.SetOrigin(origin);
    return v;
}

TEST(KeptValueOrigin, HeldInTheValuesPadding) {
    // 5000 sources, with origins below and from source 4096 on, a two-file list, and none.
    ExplainRun run(5000);
    const OriginRef list = Join(one(1, 2), one(4999, 3));
    const OriginRef origins[] = {one(1, 1),         one(4095, kMaxLine), one(4096, 1), one(4999, 17),
                                 one(2, kMaxLine), list,               OriginRef()};
    for (OriginRef origin : origins) {
        SCOPED_TRACE(origin.Origins().empty() ? std::string("none") : std::to_string(origin.Last().source));
        const Origins want = origin.Origins();
        const KeptValue text = withOrigin(KeptValue::Text("nginx"), origin);
        EXPECT_EQ(text.origin().Origins(), want);
        const KeptValue null = withOrigin(KeptValue::SpelledNull(""), origin);
        EXPECT_EQ(null.origin().Origins(), want);
        // A SpelledNull with an empty spelling is written as nothing, yet it still carries the
        // origin.
        EXPECT_TRUE(null.WrittenAsNothing());

        // Copies and moves carry it, of each kind.
        for (const KeptValue& v : {text, null, withOrigin(KeptValue::Sequence({text}), origin),
                                   withOrigin(KeptValue::Mapping({KeptEntry{CompactText("a"), text}}), origin)}) {
            KeptValue copy(v);
            EXPECT_EQ(copy.origin().Origins(), want);
            KeptValue moved(std::move(copy));
            EXPECT_EQ(moved.origin().Origins(), want);
            KeptValue assigned = withOrigin(KeptValue::Text("other"), one(3, 3));
            assigned = v;
            EXPECT_EQ(assigned.origin().Origins(), want);
            KeptValue moveAssigned = withOrigin(KeptValue::Mapping({}), one(3, 3));
            moveAssigned = std::move(assigned);
            EXPECT_EQ(moveAssigned.origin().Origins(), want);
            // After the copies and moves, the value still equals v.
            EXPECT_EQ(moveAssigned, v);
        }
    }
}

TEST(KeptValueOrigin, NestedValuesKeepTheirOwn) {
    ExplainRun run(3);
    KeptValue item = withOrigin(KeptValue::Text("80:80"), one(2, 5));
    KeptValue inner = withOrigin(KeptValue::Mapping({KeptEntry{CompactText("context"),
                                                                withOrigin(KeptValue::Text("."), one(1, 4))},
                                                     KeptEntry{CompactText("x"), KeptValue(), Mark::Reset}}),
                                 one(1, 3));
    // outer's own origin is a two-file Join. build carries an Override mark, and ports holds two
    // copies of item.
    KeptValue outer = withOrigin(
        KeptValue::Mapping({KeptEntry{CompactText("build"), inner, Mark::Override},
                            KeptEntry{CompactText("ports"), withOrigin(KeptValue::Sequence({item, item}), one(2, 4))}}),
        Join(one(1, 2), one(2, 2)));

    const auto check = [](const KeptValue& v) {
        EXPECT_EQ(v.origin().Origins(), (Origins{{1, 2}, {2, 2}}));
        ASSERT_EQ(v.entries().size(), 2u);
        const KeptEntry& build = v.entries()[0];
        // The failure text names the mark sharing the padding's last byte, so a corrupted origin
        // would show here as a changed mark.
        EXPECT_EQ(build.mark, Mark::Override) << "the mark shares the padding's last byte";
        EXPECT_EQ(build.value.origin(), one(1, 3));
        ASSERT_EQ(build.value.entries().size(), 2u);
        EXPECT_EQ(build.value.entries()[0].value.origin(), one(1, 4));
        EXPECT_EQ(build.value.entries()[1].mark, Mark::Reset);
        EXPECT_FALSE(build.value.entries()[1].value.origin());
        const KeptValue* ports = v.Find("ports");
        ASSERT_NE(ports, nullptr);
        EXPECT_EQ(ports->origin(), one(2, 4));
        ASSERT_EQ(ports->items().size(), 2u);
        EXPECT_EQ(ports->items()[1].origin(), one(2, 5));
    };
    check(outer);
    KeptValue copy(outer);
    check(copy);
    KeptValue assigned;
    assigned = outer;
    check(assigned);
    // Assigned from a value inside itself.
    KeptValue whole = outer;
    // Assigns from the value of its own first entry, and must end up as inner, with origin 1:3 and
    // context at 1:4.
    whole = whole.entries()[0].value;
    EXPECT_EQ(whole.origin(), one(1, 3));
    EXPECT_EQ(whole.entries()[0].value.origin(), one(1, 4));

    // An entry's mark and its value's origin are set apart.
    KeptEntry entry{CompactText("k"), KeptValue::Text("v"), Mark::Override};
    // Setting the value's origin leaves the mark, and later setting the mark or replacing the
    // value leaves the other untouched.
    entry.value.SetOrigin(Join(one(1, 1), one(3, 9)));
    EXPECT_EQ(entry.mark, Mark::Override);
    entry.mark = Mark::Reset;
    EXPECT_EQ(entry.value.origin().Origins(), (Origins{{1, 1}, {3, 9}}));
    entry.value = withOrigin(KeptValue::Text("w"), one(2, 2));
    EXPECT_EQ(entry.mark, Mark::Reset);
    EXPECT_EQ(entry.value.origin(), one(2, 2));
}

TEST(KeptValueOrigin, EqualityAndIdentityIgnoreIt) {
    ExplainRun run(3);
    // Builds the mapping k → a sequence of one Int 80, with origin a on the mapping and sequence
    // and b on the scalar. Each pair below differs only in origins.
    const auto tree = [](OriginRef a, OriginRef b) {
        return withOrigin(KeptValue::Mapping({KeptEntry{CompactText("k"),
                                                        withOrigin(KeptValue::Sequence({withOrigin(
                                                                       KeptValue::Scalar(KeptValue::Kind::Int, "80"), b)}),
                                                                   a)}}),
                          a);
    };
    const KeptValue pairs[][2] = {
        {withOrigin(KeptValue::Text("x"), one(1, 1)), withOrigin(KeptValue::Text("x"), one(2, 9))},
        {withOrigin(KeptValue::SpelledNull("~"), one(1, 1)), KeptValue::SpelledNull("~")},
        {tree(one(1, 1), one(1, 2)), tree(Join(one(1, 1), one(2, 1)), OriginRef())},
    };
    for (const auto& [a, b] : pairs) {
        EXPECT_EQ(a, b);
        // Identity of the two values agrees as well.
        EXPECT_EQ(Identity(a), Identity(b));
    }
    // A different text still compares unequal, so == does compare content.
    EXPECT_NE(withOrigin(KeptValue::Text("x"), one(1, 1)), withOrigin(KeptValue::Text("y"), one(1, 1)));
    // Pins KeptValue at 32 bytes and KeptEntry at 48 with origins held in place.
    static_assert(sizeof(KeptValue) == 32 && sizeof(KeptEntry) == 48);
}

}  // namespace
}  // namespace stacksew::compose
