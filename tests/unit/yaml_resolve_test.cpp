/*
 * Table-driven tests pin down how plain scalar text resolves to a tag and kind and decodes to a
 * value, and how explicit tags override or reject that resolution. They also cover the helpers for
 * 64-bit range checks, tag shortening, boolean words and base64. Each table pairs input text with
 * the expected result, and SCOPED_TRACE labels every row so a failure names its input. Several
 * tests check two entry points against each other, so the lighter tag or kind queries cannot drift
 * from the full ResolvePlain.
 */
#include "yaml/resolve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace stacksew::yaml {
namespace {

TEST(ResolvePlain, TagsOfPlainScalars) {
    // Case matching is all-or-nothing: null and true match in lower, capitalised or upper case,
    // while mixed forms such as nULL fall to str, and words like yes or on stay plain strings. 08
    // is a float because 8 is not an octal digit, yet the text still parses as a number. 1e400
    // overflows a double and so stays a string. A timestamp needs a real calendar day, so the leap
    // day passes only in a leap year, and a T form without a zone is a string.
    const struct {
        const char* text;
        std::string_view tag;
    } cases[] = {
        {"", kNullTag},           {"~", kNullTag},          {"null", kNullTag},       {"Null", kNullTag},
        {"NULL", kNullTag},       {"nULL", kStrTag},        {"true", kBoolTag},       {"True", kBoolTag},
        {"TRUE", kBoolTag},       {"false", kBoolTag},      {"tRUE", kStrTag},        {"yes", kStrTag},
        {"on", kStrTag},          {"y", kStrTag},           {"0", kIntTag},           {"12", kIntTag},
        {"-3", kIntTag},          {"+5", kIntTag},          {"0x1F", kIntTag},        {"0X1f", kIntTag},
        {"0o17", kIntTag},        {"017", kIntTag},         {"0b101", kIntTag},       {"-0b101", kIntTag},
        {"1_000", kIntTag},       {"9223372036854775808", kIntTag},
        {"08", kFloatTag},  // not octal, but still a number
        {"1.5", kFloatTag},       {".5", kFloatTag},        {"-.5", kFloatTag},       {"1e3", kFloatTag},
        {"1.", kFloatTag},        {"3.8", kFloatTag},       {"0.50", kFloatTag},      {".inf", kFloatTag},
        {"-.Inf", kFloatTag},     {"+.INF", kFloatTag},     {".nan", kFloatTag},      {".NaN", kFloatTag},
        {"18446744073709551616", kFloatTag},
        {"1e400", kStrTag},  // out of range: not a number
        {".e5", kStrTag},         {"0x", kStrTag},          {"-", kStrTag},           {"+", kStrTag},
        {"1.2.3", kStrTag},       {"12abc", kStrTag},       {"abc", kStrTag},         {"<<", kStrTag},
        {"2001-12-14", kTimestampTag},
        {"2001-1-2", kTimestampTag},
        {"2001-12-14T21:59:43.10Z", kTimestampTag},
        {"2001-12-14t21:59:43+05:00", kTimestampTag},
        {"2001-12-14 21:59:43.10", kTimestampTag},
        {"2001-12-14T21:59:43", kStrTag},  // a T form needs its zone
        {"2001-13-01", kStrTag},           {"2001-02-29", kStrTag},           {"2000-02-29", kTimestampTag},
        {"2001-12-14 25:00:00", kStrTag},  {"20011-12-14", kStrTag},
        {"80:8080", kStrTag},              {"127.0.0.1:80:80", kStrTag},
    };
    // Both the tag-only query and the full resolution must give the same tag for every row, so a
    // change made to one path but not the other fails here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PlainTag(c.text), c.tag);
        EXPECT_EQ(ResolvePlain(c.text).tag, c.tag);
    }
}

// The kind alone, as the writer asks for it, is the kind of the full
// resolution, also for numbers whose value it does not read; only the
// record layout's timestamp forms are narrower.
TEST(PlainKind, AgreesWithTheFullResolution) {
    // 308 nines is about 1e308, just under the largest double (about 1.8e308), while 309 nines
    // exceeds it; the pair pins where decimal text stops being a float, also with a fraction
    // appended.
    const std::string digits308(308, '9');
    const std::string digits309(309, '9');
    const std::string texts[] = {
        "", "~", "null", "true", "FALSE", "yes", "0", "-3", "0x1F", "1_000", "9223372036854775808",
        "18446744073709551616", "-9223372036854775809", "0x10000000000000000", "08", "1.5", ".5", "1e3", "1e400",
        "1e-400", ".inf", "-.Inf", ".nan", "1.2.3", "12abc", "256M", "8080:80", "22:22", digits308, digits309,
        digits308 + ".5", digits309 + ".5", "0." + digits309, "2001-12-14", "2001-12-14 21:59:43.10",
        "2001-12-14  21:59:43.10", "2001-12-14 21:59:43,10", "2001-12-14T21:59:43,10Z",
    };
    for (const std::string& text : texts) {
        // Only the first 40 characters go into the trace, so the long runs of nines stay readable
        // in failure output.
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(PlainKind(text), ResolvePlain(text).kind);
    }
    // Reader forms also accept a doubled space or a comma before the fraction, while layout forms
    // accept only a single space or T and a dot; a trailing comma with no digits fails both.
    const struct {
        const char* text;
        ScalarKind reader;
        ScalarKind layout;
    } forms[] = {
        {"2001-12-14 21:59:43.10", ScalarKind::Timestamp, ScalarKind::Timestamp},
        {"2001-12-14T21:59:43.10Z", ScalarKind::Timestamp, ScalarKind::Timestamp},
        {"2001-12-14  21:59:43.10", ScalarKind::Timestamp, ScalarKind::Str},
        {"2001-12-14 21:59:43,10", ScalarKind::Timestamp, ScalarKind::Str},
        {"2001-12-14T21:59:43,10Z", ScalarKind::Timestamp, ScalarKind::Str},
        {"2001-12-14 21:59:43,", ScalarKind::Str, ScalarKind::Str},
    };
    for (const auto& c : forms) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PlainKind(c.text, TimestampForms::Reader), c.reader);
        EXPECT_EQ(PlainKind(c.text, TimestampForms::Layout), c.layout);
    }
}

// Integers that the reader cannot hold in 64 bits, at the edges of the
// signed and unsigned ranges.
TEST(OversizedInteger, EdgesOfTheRanges) {
    // Unsigned text may use the unsigned range, so 2^63 (9223372036854775808) fits, but an
    // explicit plus makes it signed and caps it at 2^63−1. Negative values reach −2^63 in both
    // decimal and hex. 0o2 followed by 21 zeros is 2·8^21 = 2^64, one past the unsigned maximum.
    // Rows that are not integers at all, with a trailing letter, a leading underscore or a dot,
    // report false however long they are.
    const struct {
        const char* text;
        bool oversized;
    } cases[] = {
        {"9223372036854775807", false},  {"9223372036854775808", false},   // unsigned
        {"+9223372036854775807", false}, {"+9223372036854775808", true},   // signed
        {"-9223372036854775808", false}, {"-9223372036854775809", true},
        {"18446744073709551615", false}, {"18446744073709551616", true},
        {"0xFFFFFFFFFFFFFFFF", false},   {"0x1_0000_0000_0000_0000", true},
        {"-0x8000000000000000", false},  {"-0x8000000000000001", true},
        {"0o2000000000000000000000", true}, {"0b" "11111111111111111111111111111111111111111111111111111111111111111", true},
        {"123456789012345678901x", false}, {"_18446744073709551616", false}, {"1844674407370955161.6", false},
        {"1844674407370955161", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OversizedInteger(c.text), c.oversized);
    }
}

// Each row must resolve to the signed kind: 0x1F is 1·16+15 = 31, 017 and 0o17 are both 1·8+7 =
// 15, and underscores between digits are dropped, so 1_000 is 1000.
TEST(ResolvePlain, IntegerValues) {
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"0x1F", 31}, {"017", 15}, {"0o17", 15}, {"0b101", 5}, {"-0b101", -5}, {"1_000", 1000},
        {"+7", 7},    {"-0", 0},   {"00", 0},    {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Resolved r = ResolvePlain(c.text);
        ASSERT_EQ(r.kind, ScalarKind::Int);
        EXPECT_EQ(r.integer, c.value);
    }
    // 2^64−1 does not fit int64, so it comes back with the Uint kind and its value in uinteger
    // rather than integer.
    const Resolved big = ResolvePlain("18446744073709551615");
    ASSERT_EQ(big.kind, ScalarKind::Uint);
    EXPECT_EQ(big.uinteger, UINT64_MAX);
}

TEST(ResolvePlain, FloatAndBoolValues) {
    EXPECT_DOUBLE_EQ(ResolvePlain("1.9").number, 1.9);
    // Underscores are dropped in floats too, so 1_0.5 reads as 10.5.
    EXPECT_DOUBLE_EQ(ResolvePlain("1_0.5").number, 10.5);
    // 08 is not read as octal; it resolves as a float with the value 8.0.
    EXPECT_DOUBLE_EQ(ResolvePlain("08").number, 8.0);
    EXPECT_TRUE(std::isnan(ResolvePlain(".nan").number));
    // Plain equality works here because negative infinity compares equal to itself, unlike NaN,
    // which needs isnan.
    EXPECT_EQ(ResolvePlain("-.inf").number, -INFINITY);
    EXPECT_TRUE(ResolvePlain("True").boolean);
    EXPECT_FALSE(ResolvePlain("FALSE").boolean);
}

// An explicit tag is accepted in long or !! short form, and the resolved tag is reported in short
// form. Core tags set their matching kind, while binary, local and other long tags give kind Other
// and pass the tag through.
TEST(Resolve, ExplicitTags) {
    const struct {
        const char* tag;
        const char* text;
        std::string_view resolved;
        ScalarKind kind;
    } cases[] = {
        {"tag:yaml.org,2002:str", "5", kStrTag, ScalarKind::Str},
        {"!!str", "true", kStrTag, ScalarKind::Str},
        {"!!int", "0x10", kIntTag, ScalarKind::Int},
        {"!!float", "5", kFloatTag, ScalarKind::Float},  // an integer is a float too
        {"!!bool", "TRUE", kBoolTag, ScalarKind::Bool},
        {"!!null", "~", kNullTag, ScalarKind::Null},
        {"!!timestamp", "2001-12-14", kTimestampTag, ScalarKind::Timestamp},
        {"!!binary", "aGk=", kBinaryTag, ScalarKind::Other},
        {"!custom", "x", "!custom", ScalarKind::Other},
        {"tag:yaml.org,2002:set", "x", "!!set", ScalarKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.text);
        const auto r = Resolve(c.tag, c.text);
        ASSERT_TRUE(r.has_value()) << r.error().text;
        EXPECT_EQ(r->tag, c.resolved);
        EXPECT_EQ(r->kind, c.kind);
    }
    // Under !!float an integer text is converted, so 5 yields 5.0 in number.
    EXPECT_DOUBLE_EQ(Resolve("!!float", "5")->number, 5.0);
}

// The message names a tag for the text as written, then the requested tag: 1 is named !!int and
// 1.5 !!float, while a date under !!int is named !!str rather than !!timestamp.
TEST(Resolve, ValueThatDoesNotFitItsTagFails) {
    const struct {
        const char* tag;
        const char* text;
        const char* error;
    } cases[] = {
        {"!!int", "abc", "cannot decode !!str `abc` as a !!int"},
        {"!!int", "1.5", "cannot decode !!float `1.5` as a !!int"},
        {"!!bool", "yes", "cannot decode !!str `yes` as a !!bool"},
        {"!!bool", "1", "cannot decode !!int `1` as a !!bool"},
        {"!!null", "x", "cannot decode !!str `x` as a !!null"},
        {"!!int", "2001-12-14", "cannot decode !!str `2001-12-14` as a !!int"},
        {"!!timestamp", "x", "cannot decode !!str `x` as a !!timestamp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.text);
        const auto r = Resolve(c.tag, c.text);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().text, c.error);
    }
}

TEST(ShortTag, LongFormsShortened) {
    // Only the core long prefix is replaced by !!, whatever name follows it; local tags and other
    // long tags come back unchanged.
    EXPECT_EQ(ShortTag("tag:yaml.org,2002:str"), "!!str");
    EXPECT_EQ(ShortTag("tag:yaml.org,2002:anything"), "!!anything");
    EXPECT_EQ(ShortTag("!local"), "!local");
    EXPECT_EQ(ShortTag("tag:example.com,2000:x"), "tag:example.com,2000:x");
}

// BooleanWord returns whether the word was recognised and gives its value through the
// out-parameter. v starts opposite the expected value so the test proves it was written. Each word
// counts in lower, capitalised or upper case only.
TEST(BooleanWord, AcceptedWords) {
    for (const char* w : {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"}) {
        bool v = false;
        EXPECT_TRUE(BooleanWord(w, v)) << w;
        EXPECT_TRUE(v) << w;
    }
    for (const char* w : {"n", "N", "no", "No", "NO", "off", "Off", "OFF"}) {
        bool v = true;
        EXPECT_TRUE(BooleanWord(w, v)) << w;
        EXPECT_FALSE(v) << w;
    }
    // Mixed casing, the word true, digits and empty text are not boolean words here.
    for (const char* w : {"true", "yES", "oN", "1", "", "nO"}) {
        bool v = false;
        EXPECT_FALSE(BooleanWord(w, v)) << w;
    }
}

// Line breaks between groups, LF or CRLF, are skipped. A space, a missing pad, padding mid-text or
// data after padding makes the whole input invalid with one fixed message. Empty input decodes to
// empty output.
TEST(DecodeBinary, Table) {
    const struct {
        const char* in;
        const char* out;  // nullptr: invalid
    } cases[] = {
        {"", ""},
        {"aGVsbG8=", "hello"},
        {"aGVsbA==", "hell"},
        {"aGVs", "hel"},
        {"aGVs\nbG8=\n", "hello"},
        {"aGVs\r\nbG8=", "hello"},
        {"YR==", "a"},  // stray low bits are ignored
        {"aGVsbG8", nullptr},
        {"aGVs bG8=", nullptr},
        {"a=GV", nullptr},
        {"aGVsbG8=aGVs", nullptr},
        {"aGV=bG8=", nullptr},
        {"====", nullptr},
        {"aGVs*G8=", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto r = DecodeBinary(c.in);
        if (c.out == nullptr) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().text, "!!binary value contains invalid base64 data");
        } else {
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(*r, c.out);
        }
    }
}

}  // namespace
}  // namespace stacksew::yaml
