#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compose/model/compact_text.hpp"

namespace stacksew::compose {
namespace {

using namespace std::string_literals;

// Lengths on both sides of the inline limit, empty, long, and NUL bytes at
// the start, in the middle and in the last inline place.
const std::vector<std::string>& samples() {
    static const std::vector<std::string> texts{
        "",
        "a",
        std::string(14, 'b'),
        "service_started",  // 15: the longest inline text
        std::string(16, 'c'),
        std::string(17, 'd'),
        "\0"s,
        "a\0b"s,
        std::string(14, 'e') + '\0',
        std::string(15, 'f') + '\0',
        "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s,
        std::string(100000, 'g'),
    };
    return texts;
}

TEST(CompactText, KeepsEveryTextAndPlacesItByLength) {
    for (const std::string& sample : samples()) {
        SCOPED_TRACE(testing::PrintToString(sample));
        const CompactText text(sample);
        EXPECT_EQ(text.size(), sample.size());
        EXPECT_EQ(text.view(), sample);
        EXPECT_EQ(text.str(), sample);
        EXPECT_EQ(text.empty(), sample.empty());
        EXPECT_EQ(text.onHeap(), sample.size() > CompactText::kInlineCapacity);
        // The same from each source type.
        EXPECT_EQ(CompactText(std::string_view(sample)).view(), sample);
        CompactText assigned;
        assigned = sample;
        EXPECT_EQ(assigned.view(), sample);
        assigned = std::string_view(sample);
        EXPECT_EQ(assigned.view(), sample);
    }
    EXPECT_EQ(sizeof(CompactText), 16u);
}

TEST(CompactText, CopiesAndMovesBetweenEveryPairOfTexts) {
    for (const std::string& from : samples()) {
        for (const std::string& to : samples()) {
            SCOPED_TRACE(testing::PrintToString(from) + " over " + testing::PrintToString(to));
            const CompactText source(from);

            CompactText copied(to);
            copied = source;
            EXPECT_EQ(copied.view(), from);
            EXPECT_EQ(source.view(), from);
            if (source.onHeap()) {
                EXPECT_NE(copied.data(), source.data());
            }

            CompactText moving(from);
            CompactText moved(to);
            const char* block = moving.data();
            moved = std::move(moving);
            EXPECT_EQ(moved.view(), from);
            EXPECT_TRUE(moving.empty());  // NOLINT: a moved-from text is empty
            if (moved.onHeap()) {
                EXPECT_EQ(moved.data(), block);  // the block changes hands
            }
            moving = to;  // a moved-from text takes new values
            EXPECT_EQ(moving.view(), to);
        }
        CompactText original(from);
        const CompactText copy(original);
        EXPECT_EQ(copy, original);
        CompactText taken(std::move(original));
        EXPECT_EQ(taken.view(), from);
        EXPECT_TRUE(original.empty());  // NOLINT: a moved-from text is empty
    }
}

TEST(CompactText, AssignsFromItselfAndFromViewsIntoItself) {
    for (const std::string& sample : samples()) {
        SCOPED_TRACE(testing::PrintToString(sample));
        CompactText text(sample);
        CompactText& same = text;
        text = same;
        EXPECT_EQ(text.view(), sample);
        text = std::move(same);
        EXPECT_EQ(text.view(), sample);
        text = text.view();
        EXPECT_EQ(text.view(), sample);
        if (sample.size() < 2) continue;
        // A part of its own bytes: from the heap to inline and within the heap.
        text = text.view().substr(1);
        EXPECT_EQ(text.view(), sample.substr(1));
        text = std::string_view(text).substr(0, 1);
        EXPECT_EQ(text.view(), sample.substr(1, 1));
    }
}

TEST(CompactText, ComparesAsItsBytes) {
    const CompactText text("256M");
    EXPECT_TRUE(text == "256M");
    EXPECT_TRUE("256M" == text);
    EXPECT_TRUE(text == std::string("256M"));
    EXPECT_TRUE(text == std::string_view("256M"));
    EXPECT_TRUE(text != "256");
    EXPECT_TRUE(text != "256M\0"s);  // the NUL counts as a byte
    EXPECT_TRUE(CompactText("a\0b"s) != CompactText("a\0c"s));
    EXPECT_TRUE(CompactText("a\0b"s) == "a\0b"s);
    // Ordering is byte order, as for std::string, across inline and heap texts.
    for (const std::string& a : samples()) {
        for (const std::string& b : samples()) {
            EXPECT_EQ(CompactText(a) <=> CompactText(b), a <=> b) << testing::PrintToString(a) << " "
                                                                  << testing::PrintToString(b);
            EXPECT_EQ(CompactText(a) == CompactText(b), a == b);
            EXPECT_EQ(CompactText(a) <=> std::string_view(b), a <=> b);
        }
    }
}

TEST(CompactText, PrintsItsBytes) {
    std::ostringstream out;
    out << CompactText("x\0y"s) << '|' << CompactText(std::string(20, 'z'));
    EXPECT_EQ(out.str(), "x\0y|"s + std::string(20, 'z'));
}

}  // namespace
}  // namespace stacksew::compose
