/*
 * Tests the natural ordering of keys: NaturalLess compares two keys, NaturalOrder returns the
 * indices that sort a list of keys, and IsUnicodeLetter and IsUnicodeDigit supply the character
 * classes both depend on. Each listed pair is checked in both directions, so a case fails if the
 * comparison is wrong or if it is not strict. Whole lists are also sorted from reversed input, and
 * equal keys must keep their input order.
 */
#include "yaml/natural_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stacksew::yaml {
namespace {

// One ordered pair. The reason in `why` is printed only when one of its checks fails.
struct OrderCase {
    const char* first;
    const char* second;
    const char* why;
};

// GoogleTest calls this to name a failing parameter, so the report shows "first < second" instead
// of the struct's raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.first << " < " << c.second; }

// Each pair is in written order: first < second and not second < first.
class NaturalPairTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NaturalPairTest, FirstComesFirst) {
    const OrderCase& c = GetParam();
    // The pair is checked both ways. A comparator that answered true in both directions would pass
    // the first check alone; the second check makes the order strict.
    EXPECT_TRUE(NaturalLess(c.first, c.second)) << c.why;
    EXPECT_FALSE(NaturalLess(c.second, c.first)) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    NaturalOrder, NaturalPairTest,
    ::testing::Values(
        OrderCase{"web2", "web10", "numbers by value"},
        OrderCase{"web1", "web2", "numbers by value"},
        OrderCase{"a1", "a01", "equal numbers: shorter run first"},
        OrderCase{"a19", "a100", "zero after a non-zero digit keeps its leading zeros"},
        OrderCase{"Db", "db", "letters by code"},
        OrderCase{"app-1", "app_1", "non-letters with equal (empty) numbers by code"},
        OrderCase{"a", "a-b", "a prefix first"},
        OrderCase{"a1", "ab", "after a non-digit, the non-letter first"},
        OrderCase{"1a", "12", "after a digit, the letter first"},
        OrderCase{"service-b", "service_a", "non-letters by code"},
        OrderCase{"service_a", "service1", "empty run reads as 0"},
        OrderCase{"service1", "serviceA", "non-letter first after a letter"},
        OrderCase{"", "a", "empty key first"},
        OrderCase{"x9", "x10", "multi-digit runs"},
        OrderCase{"v1.9", "v1.10", "each run on its own"},
        OrderCase{"a00", "a000", "a prefix first, also among digits"},
        OrderCase{"a10", "a010", "a zero without a non-zero digit before it: leading zeros dropped"},
        OrderCase{"n99999999999999999999", "n100000000000000000000", "runs longer than any machine integer"},
        OrderCase{"Ωmega", "ωmega", "Greek letters by code"},
        // A digit against a letter puts the digit first; against a non-letter
        // the empty run (0) would come first instead.
        OrderCase{"a1", "aЯ", "Cyrillic counts as a letter"},
        OrderCase{"a1", "a名", "CJK counts as a letter"},
        OrderCase{"a1", "aé", "Latin beyond ASCII counts as a letter"},
        OrderCase{"a1", "aλ", "Greek counts as a letter"},
        OrderCase{"é", "ü", "letters beyond ASCII by code"},
        OrderCase{"x٢", "x١٠", "Arabic-Indic digits read by value"},
        OrderCase{"a-", "a\xC3\xA9", "a non-letter before a letter outside ASCII"}));

TEST(NaturalOrderTest, SortsTheDocumentedExamples) {
    const std::vector<std::vector<std::string>> lists = {
        {"web1", "web2", "web10"}, {"a1", "a01"}, {"a19", "a100"},   {"Db", "db"},
        {"app-1", "app_1"},        {"a", "a-b"},  {"a1", "ab"},      {"1a", "12"},
        {"service-b", "service_a", "service1", "serviceA"},
    };
    for (const auto& expected : lists) {
        // Feed each list reversed so that the sort has to move every key.
        std::vector<std::string_view> keys(expected.rbegin(), expected.rend());
        std::vector<std::string> sorted;
        // NaturalOrder gives indices into `keys`, not strings, so the sorted list is rebuilt
        // through `keys[i]`. The views point into `expected`, which outlives this loop body.
        for (std::size_t i : NaturalOrder(keys)) sorted.emplace_back(keys[i]);
        EXPECT_EQ(sorted, expected);
    }
}

TEST(NaturalOrderTest, EqualKeysKeepInputOrderAndEmptyInputIsFine) {
    EXPECT_TRUE(NaturalOrder({}).empty());
    const std::vector<std::string_view> keys = {"b", "a", "b", "a"};
    // The two "a" keys at indices 1 and 3 come first, in input order, and then the two "b" keys at
    // 0 and 2. That gives {1, 3, 0, 2} and shows that equal keys keep their input order.
    EXPECT_EQ(NaturalOrder(keys), (std::vector<std::size_t>{1, 3, 0, 2}));
    // Equal keys are not less than each other, as a strict ordering requires.
    EXPECT_FALSE(NaturalLess("same", "same"));
}

TEST(NaturalOrderTest, CharacterClasses) {
    for (char32_t c : {U'a', U'Z', U'é', U'ß', U'Ω', U'ж', U'中', U'ｶ', U'ª'}) {
        EXPECT_TRUE(IsUnicodeLetter(c)) << static_cast<unsigned>(c);
    }
    // 0x110000 lies above the Unicode range, so both classifiers must count it as neither a letter
    // nor a digit.
    for (char32_t c : {U'0', U'_', U'-', U' ', U'·', U'€', U'٣', char32_t{0x1F600}, char32_t{0x110000}}) {
        EXPECT_FALSE(IsUnicodeLetter(c)) << static_cast<unsigned>(c);
    }
    for (char32_t c : {U'0', U'9', U'٣', U'०', U'９', char32_t{0x1D7CE}}) {
        EXPECT_TRUE(IsUnicodeDigit(c)) << static_cast<unsigned>(c);
    }
    // Only decimal digits count: superscripts and number forms are rejected even though they are
    // numeric.
    for (char32_t c : {U'a', U'/', U':', U'²', U'Ⅻ', char32_t{0x110000}}) {
        EXPECT_FALSE(IsUnicodeDigit(c)) << static_cast<unsigned>(c);
    }
}

// Invalid keys still compare without trouble.
TEST(NaturalOrderTest, InvalidUtf8KeysCompare) { EXPECT_TRUE(NaturalLess("a\xFF", "a\xFF" "1")); }

}  // namespace
}  // namespace stacksew::yaml
