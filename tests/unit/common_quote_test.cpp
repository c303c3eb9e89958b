#include "common/quote.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace stacksew {
namespace {

struct QuoteCase {
    std::string text;
    std::string quoted;
};

// Overlong forms, encoded surrogates and cut-off sequences are each escaped byte by byte.
TEST(Quote, EscapesWhatWouldNotShow) {
    const std::vector<QuoteCase> cases = {
        {"", "\"\""},
        {"tcsh", "\"tcsh\""},
        {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
        {"\t\n\r\a\b\f\v", "\"\\t\\n\\r\\a\\b\\f\\v\""},
        {std::string("\0\x1f\x7f", 3), "\"\\x00\\x1f\\x7f\""},
        {"gr\xc3\xbc\xc3\x9f", "\"gr\xc3\xbc\xc3\x9f\""},  // printable UTF-8 stays
        {"\xc2\x85", "\"\\u0085\""},                        // C1 control
        {"\xff\xc3", "\"\\xff\\xc3\""},                     // broken UTF-8, byte by byte
        {"\xc0\xaf", "\"\\xc0\\xaf\""},                     // overlong form
        {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},            // surrogate
        {"\xe2\x80\xa8", "\"\\u2028\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Quote(c.text), c.quoted) << c.quoted;
}

TEST(Quote, OneByteAsACharacter) {
    EXPECT_EQ(QuoteChar('o'), "'o'");
    EXPECT_EQ(QuoteChar('\''), "'\\''");
    EXPECT_EQ(QuoteChar('"'), "'\"'");
    EXPECT_EQ(QuoteChar('\\'), "'\\\\'");
    EXPECT_EQ(QuoteChar('\n'), "'\\n'");
    EXPECT_EQ(QuoteChar(0), "'\\x00'");
    EXPECT_EQ(QuoteChar(0xE9), "'\xc3\xa9'");
    EXPECT_EQ(QuoteChar(0x85), "'\\u0085'");
}

// No-break space and zero-width space are escaped, while an emoji stays. U+F0000 needs \U with
// eight hex digits.
TEST(Quote, EscapesFormatCharactersAndPrivateUse) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {R"(a"b\c)", R"("a\"b\\c")"},
        {"\t\n\r\a\b\f\v", R"("\t\n\r\a\b\f\v")"},
        {std::string("\x01\x7f", 2), R"("\x01\x7f")"},
        {"\xff", R"("\xff")"},
        {"\xc3", R"("\xc3")"},  // a sequence cut short
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\xc2\xa0", R"("\u00a0")"},
        {"\xe2\x80\x8b", R"("\u200b")"},
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(Quote(text), quoted) << text;
}

}  // namespace
}  // namespace stacksew
