/*
 * Checks that PackedTexts behaves as a plain list of texts: every pushed text comes back whole and
 * in order, and equality compares the texts one by one. erase_if and assign_range must also work
 * when their inputs are views into the same list, and appending an element of the list to itself
 * must read the right bytes. Copies and moves must stay independent. OptionalTexts must keep
 * absent apart from present-but-empty through every copy, move and assignment, while staying the
 * size of one pointer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compose/model/packed_texts.hpp"

namespace stacksew::compose {
namespace {

// Copies each element into a std::string, so a whole list can be compared with an expected vector
// and printed readably when an expectation fails.
std::vector<std::string> texts(const PackedTexts& list) { return {list.begin(), list.end()}; }

TEST(PackedTexts, KeepsEveryTextWhateverItsLengthOrBytes) {
    // Lengths around each step of the length encoding, and bytes that look like lengths.
    const std::vector<std::string> written{"",
                                           "a",
                                           std::string(127, 'x'),
                                           std::string(128, 'y'),
                                           std::string(16384, 'z'),
                                           std::string("\x80\x00\xff", 3),
                                           "last"};
    PackedTexts list;
    for (const std::string& text : written) list.push_back(text);
    EXPECT_EQ(list.size(), written.size());
    EXPECT_EQ(texts(list), written);
    // The list compares directly with a vector of strings, and building a list from that vector
    // gives an equal list.
    EXPECT_EQ(list, written);
    EXPECT_EQ(PackedTexts(written), list);
    // The first element is the empty text, so front() must return it and not skip it.
    EXPECT_EQ(list.front(), "");
}

TEST(PackedTexts, EqualityIsListEquality) {
    EXPECT_EQ(PackedTexts{}, PackedTexts({}));
    EXPECT_EQ((PackedTexts{"ab", "c"}), (PackedTexts{"ab", "c"}));
    // Both sides join to the same bytes "abc" but split them differently, so equality must see the
    // borders between texts.
    EXPECT_NE((PackedTexts{"ab", "c"}), (PackedTexts{"a", "bc"}));
    // A trailing empty text is an element of its own: one element against two.
    EXPECT_NE((PackedTexts{"a"}), (PackedTexts{"a", ""}));
    PackedTexts cleared{"a", "b"};
    cleared.clear();
    EXPECT_EQ(cleared, PackedTexts{});
    EXPECT_TRUE(cleared.empty());
    // A cleared list takes new texts like a new one.
    cleared.push_back("c");
    EXPECT_EQ(cleared, PackedTexts{"c"});
}

TEST(PackedTexts, EraseIfKeepsTheOthersInOrder) {
    PackedTexts list{"keep1", "drop", std::string(300, 'k'), "drop", "", "keep3"};
    // erase_if returns how many texts it removed, here 2, and the 300-byte text must come through
    // whole in its old place.
    EXPECT_EQ(erase_if(list, [](std::string_view t) { return t == "drop"; }), 2u);
    EXPECT_EQ(list, (std::vector<std::string>{"keep1", std::string(300, 'k'), "", "keep3"}));
    EXPECT_EQ(erase_if(list, [](std::string_view) { return true; }), 4u);
    EXPECT_TRUE(list.empty());
    PackedTexts none;
    // An empty list removes nothing and returns 0.
    EXPECT_EQ(erase_if(none, [](std::string_view) { return true; }), 0u);
}

TEST(PackedTexts, ChangesTakeViewsIntoTheListItself) {
    // Erasing "key" slides the long text over it: the predicate must still
    // see the key as it was, so the second "key" goes too.
    PackedTexts list{"key", "a-long-kept-text", "key"};
    const std::string_view key = list.front();
    EXPECT_EQ(erase_if(list, [&](std::string_view t) { return t == key; }), 2u);
    EXPECT_EQ(list, PackedTexts{"a-long-kept-text"});

    PackedTexts reversed{"a", "bc", std::string(200, 'd')};
    // These views point into the list's own storage.
    std::vector<std::string_view> views(reversed.begin(), reversed.end());
    std::reverse(views.begin(), views.end());
    // After the reverse the last view is "a", so four views go in and "a" appears twice.
    views.push_back(views.back());
    // assign_range gets views into the very list it overwrites, yet every text must come out as it
    // was before the call.
    reversed.assign_range(views);
    EXPECT_EQ(reversed, (std::vector<std::string>{std::string(200, 'd'), "bc", "a", "a"}));
}

TEST(PackedTexts, AppendingATextOfTheListItself) {
    // Each append may move the block; the text must be read from where it is then.
    PackedTexts list{"first"};
    for (int i = 0; i < 12; ++i) list.push_back(list.front());
    // One text plus twelve appends gives 13.
    EXPECT_EQ(list.size(), 13u);
    for (std::string_view text : list) EXPECT_EQ(text, "first");
}

TEST(PackedTexts, CopiesAndMovesAreIndependent) {
    PackedTexts a{"x", "y"};
    PackedTexts b = a;
    b.push_back("z");
    EXPECT_EQ(a, (PackedTexts{"x", "y"}));
    PackedTexts c = std::move(b);
    EXPECT_EQ(c, (PackedTexts{"x", "y", "z"}));
    // a gets a copy of c's three texts, so clearing c afterwards leaves a unchanged.
    a = c;
    c.clear();
    EXPECT_EQ(a.size(), 3u);
    // same names a, so the next line moves a into itself, and a must keep its three texts.
    PackedTexts& same = a;
    a = std::move(same);
    EXPECT_EQ(a.size(), 3u);
}

// Absent and present-but-empty are different states, and every way of
// copying, moving or assigning keeps the state it is given.
TEST(OptionalTexts, AbsentAndEmptyStayApart) {
    using Optional = OptionalTexts<PackedTexts>;
    // Optional is no bigger than one pointer, so absence cannot be held in a separate flag beside
    // it.
    static_assert(sizeof(Optional) == sizeof(void*));
    Optional absent;
    Optional empty = PackedTexts{};
    Optional full = PackedTexts{"a", "bc"};
    EXPECT_FALSE(absent.has_value());
    EXPECT_EQ(absent, std::nullopt);
    EXPECT_TRUE(empty.has_value());
    // An empty list is present, so it differs from absent and from a list with texts.
    EXPECT_NE(empty, absent);
    EXPECT_NE(empty, full);
    EXPECT_EQ(full, (std::vector<std::string>{"a", "bc"}));

    // Copy construction of each of the three states.
    Optional copies[] = {absent, empty, full};
    EXPECT_EQ(copies[0], absent);
    EXPECT_EQ(copies[1], empty);
    EXPECT_EQ(copies[2], full);
    // A moved-from list keeps its presence, like std::optional.
    Optional movedAbsent = std::move(copies[0]);
    Optional movedFull = std::move(copies[2]);
    EXPECT_EQ(movedAbsent, std::nullopt);
    // Moving out of an absent value leaves the source absent.
    EXPECT_EQ(copies[0], std::nullopt);
    EXPECT_EQ(movedFull, full);
    EXPECT_TRUE(copies[2].has_value());

    Optional target = full;
    // Assigning absent over a present list makes the target absent.
    target = absent;
    EXPECT_EQ(target, std::nullopt);
    target = full;
    EXPECT_EQ(target, full);
    target = std::nullopt;
    EXPECT_FALSE(target.has_value());
    // emplace makes the target present with an empty list and returns that list, so push_back adds
    // to it in place.
    target.emplace().push_back("x");
    EXPECT_EQ(target, (std::vector<std::string>{"x"}));
    // A list built from views into the list it replaces.
    target->push_back("yz");
    std::vector<std::string_view> views(target->begin(), target->end());
    // The new list is built from views into target's current list before the assignment replaces
    // that list.
    target = PackedTexts(std::span<const std::string_view>(views));
    EXPECT_EQ(target, (std::vector<std::string>{"x", "yz"}));
    // reset gives the absent state, equal to a default-built one.
    target.reset();
    EXPECT_EQ(target, absent);
}

}  // namespace
}  // namespace stacksew::compose
