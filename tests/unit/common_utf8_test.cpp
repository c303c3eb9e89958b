#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace stacksew {
namespace {

TEST(Utf8, DecodesAndReplacesInvalidBytes) {
    EXPECT_EQ(DecodeUtf8("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"), (std::u32string{U'a', U'é', U'中', 0x1F600}));
    // Lone continuation, overlong form, surrogate, truncated sequence, beyond U+10FFFF.
    EXPECT_EQ(DecodeUtf8("\x80"), U"\uFFFD");
    EXPECT_EQ(DecodeUtf8("\xC0\xAF"), U"\uFFFD\uFFFD");
    EXPECT_EQ(DecodeUtf8("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(DecodeUtf8("\xE4\xB8"), U"\uFFFD\uFFFD");
    EXPECT_EQ(DecodeUtf8("\xF4\x90\x80\x80"), U"\uFFFD\uFFFD\uFFFD\uFFFD");
}

// Every edge of the valid ranges: the first and last code point of each
// length, the code points around the surrogates, and the first byte values
// that only an overlong or out-of-range form could start.
TEST(Utf8, DecodesTheEdgesOfEachLength) {
    const struct {
        std::string bytes;
        char32_t code;  // 0xFFFD with length 0: invalid
        std::size_t length;
    } cases[] = {
        {std::string("\0", 1), 0, 1},     {"\x7F", 0x7F, 1},          {"\xC2\x80", 0x80, 2},
        {"\xDF\xBF", 0x7FF, 2},           {"\xE0\xA0\x80", 0x800, 3}, {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},      {"\xEF\xBF\xBF", 0xFFFF, 3}, {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4}, {"\xC1\xBF", 0xFFFD, 0},    {"\xE0\x9F\xBF", 0xFFFD, 0},
        {"\xF0\x8F\xBF\xBF", 0xFFFD, 0},  {"\xF5\x80\x80\x80", 0xFFFD, 0}, {"\xC3", 0xFFFD, 0},
        {"\xC3\xC3", 0xFFFD, 0},          {"", 0xFFFD, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        char32_t code = 0;
        EXPECT_EQ(DecodeUtf8Char(c.bytes, code), c.length);
        EXPECT_EQ(code, c.code);
    }
    // Only the first sequence is read.
    char32_t code = 0;
    EXPECT_EQ(DecodeUtf8Char("\xC3\xA9x", code), 2u);
    EXPECT_EQ(code, U'é');
}

}  // namespace
}  // namespace stacksew
