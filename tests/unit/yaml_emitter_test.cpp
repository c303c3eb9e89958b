/*
 * Tests for the YAML emitter, which checks that the same event calls always produce the same bytes
 * and that those bytes read back as the tree they describe. Each test drives an Emitter through
 * BeginMapping, Key, Text, EndSequence and similar calls, then ends with Finish, which reports any
 * write error. The output is either compared byte for byte with an expected layout or parsed again
 * with ReadDocument and inspected node by node. Parameterised suites fix the scalar style chosen
 * for each kind of text and the column and line each Note comment lands on. Generators with fixed
 * seeds build thousands of documents and texts to check the stripping and read-back properties at
 * scale.
 */
#include "yaml/emitter.hpp"

#include <gtest/gtest.h>

#include "common/io.hpp"
#include "yaml/reader.hpp"
#include "yaml/resolve.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stacksew::yaml {
namespace {

// Runs the event calls against a fresh emitter that writes into a StringOutput and returns
// everything written. The Finish check is an EXPECT rather than an ASSERT because the helper
// returns a value, so a failed Finish is reported and the text written so far is still returned.
std::string emit(const std::function<void(Emitter&)>& events) {
    StringOutput out;
    Emitter emitter(out);
    events(emitter);
    // The emitter hands its output on in buffered pieces, as BuffersInPiecesOfAtLeast64KiB shows,
    // so out.text is only complete once Finish has run.
    EXPECT_TRUE(emitter.Finish().has_value());
    return out.text;
}

// The document {k: text}.
std::string emitValue(std::string_view text, TextRule rule = TextRule::Record) {
    // The text goes through the one-entry mapping so that every style case is written as a block
    // mapping value after "k: ".
    return emit([&](Emitter& e) {
        e.BeginMapping();
        e.Key("k");
        e.Text(text, rule);
        e.EndMapping();
    });
}

// One style case: the input text and its expected written form.
struct ScalarCase {
    std::string text;
    std::string written;  // what follows "k: " (the rest of the document for block scalars)
};

// gtest calls this overload to name a failing parameter. PrintToString escapes control bytes and
// line feeds, so a case such as "a\n\x01" shows up readably in the report.
void PrintTo(const ScalarCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class TextStyleTest : public ::testing::TestWithParam<ScalarCase> {};

// Rebuilds the whole document from the written form. For "~" the written form is "\"~\"", so the
// expected document is "k: \"~\"\n". Block-scalar cases such as "|-\n  a\n  b\n" already end in a
// line feed and get nothing added.
TEST_P(TextStyleTest, WrittenAs) {
    const ScalarCase& c = GetParam();
    std::string expected = "k: " + c.written;
    if (expected.back() != '\n') expected += '\n';
    EXPECT_EQ(emitValue(c.text), expected);
}

// Whatever the style, the text reads back unchanged, as a value and as a key,
// and never as null (which would leave a text field empty).
TEST_P(TextStyleTest, ReadsBackAsTheSameText) {
    // The text is written twice, once as a value and once as a key. This covers both places where
    // the emitter's style choice matters.
    const std::string& text = GetParam().text;
    const std::string written = emit([&](Emitter& e) {
        e.BeginMapping();
        e.Key("k");
        e.Text(text);
        e.Key(text);
        e.Uint(1);
        e.EndMapping();
    });
    StringSource source(written);
    auto document = ReadDocument(source);
    // The written document is streamed into the failure message so that a case that cannot be
    // parsed shows exactly what was emitted.
    ASSERT_TRUE(document.has_value()) << written << "\n" << document.error().text;
    const Node& root = document->at(document->root);
    // The root mapping's children alternate key and value: "k", the text, the text as a key, and
    // 1. So there are four of them, and indices 1 and 2 are the two nodes under test.
    ASSERT_EQ(root.children().size(), 4u) << written;
    for (NodeId id : {root.children()[1], root.children()[2]}) {
        const Node& node = document->at(id);
        // Bytes that are not UTF-8 are written as base64, so only the tag can be compared. The
        // value text is the encoding, not the original bytes.
        if (ChooseTextStyle(text) == TextStyle::Binary) {
            EXPECT_EQ(node.tag(), "!!binary");
            continue;
        }
        EXPECT_EQ(node.value(), text) << written;
        // A plain empty string or "~" would parse as null. The check catches a style choice that
        // keeps the value text but changes its meaning.
        EXPECT_NE(node.tag(), "!!null") << written;
    }
}

// Texts with a line feed: a literal block, unless it could not read back.
INSTANTIATE_TEST_SUITE_P(Literal, TextStyleTest,
                         ::testing::Values(ScalarCase{"a\nb", "|-\n  a\n  b\n"},
                                           ScalarCase{"a\nb\n", "|\n  a\n  b\n"},
                                           ScalarCase{"a\nb\n\n", "|+\n  a\n  b\n\n"},
                                           ScalarCase{"\n", "|2+\n\n"},
                                           ScalarCase{" a\nb", "|2-\n   a\n  b\n"},
                                           ScalarCase{"\na", "|2-\n\n  a\n"},
                                           ScalarCase{"a\n\nb", "|-\n  a\n\n  b\n"},
                                           ScalarCase{"a\n  b", "|-\n  a\n    b\n"},
                                           ScalarCase{"a\n\tb", "|-\n  a\n  \tb\n"},
                                           ScalarCase{"\ta\nb", "|2-\n  \ta\n  b\n"},
                                           ScalarCase{"\t\n", "|2\n  \t\n"},
                                           ScalarCase{"a: b\n# c", "|-\n  a: b\n  # c\n"},
                                           ScalarCase{"a \nb", R"("a \nb")"},
                                           ScalarCase{"a\nb ", R"("a\nb ")"},
                                           ScalarCase{"a\n\x01", R"("a\n\x01")"},
                                           ScalarCase{"a\n\r", R"("a\n\r")"},
                                           ScalarCase{"a\n\u2028", R"("a\n\L")"}));

// Texts that would read back as something else: double-quoted.
INSTANTIATE_TEST_SUITE_P(
    ReadsAsNonText, TextStyleTest,
    ::testing::Values(
        ScalarCase{"", R"("")"}, ScalarCase{"~", R"("~")"}, ScalarCase{"null", R"("null")"},
        ScalarCase{"Null", R"("Null")"}, ScalarCase{"NULL", R"("NULL")"}, ScalarCase{"true", R"("true")"},
        ScalarCase{"True", R"("True")"}, ScalarCase{"FALSE", R"("FALSE")"}, ScalarCase{"y", R"("y")"},
        ScalarCase{"N", R"("N")"}, ScalarCase{"Yes", R"("Yes")"}, ScalarCase{"no", R"("no")"},
        ScalarCase{"ON", R"("ON")"}, ScalarCase{"Off", R"("Off")"}, ScalarCase{".nan", R"(".nan")"},
        ScalarCase{".NaN", R"(".NaN")"}, ScalarCase{".Inf", R"(".Inf")"}, ScalarCase{"+.inf", R"("+.inf")"},
        ScalarCase{"-.INF", R"("-.INF")"},
        // integers
        ScalarCase{"80", R"("80")"}, ScalarCase{"-1", R"("-1")"}, ScalarCase{"+1", R"("+1")"},
        ScalarCase{"0", R"("0")"}, ScalarCase{"0x1F", R"("0x1F")"}, ScalarCase{"0XfF", R"("0XfF")"},
        ScalarCase{"0o17", R"("0o17")"}, ScalarCase{"0O17", R"("0O17")"}, ScalarCase{"017", R"("017")"},
        ScalarCase{"0b101", R"("0b101")"}, ScalarCase{"-0B1", R"("-0B1")"}, ScalarCase{"1_000", R"("1_000")"},
        ScalarCase{"0x_1F", R"("0x_1F")"}, ScalarCase{"99999999999999999999999", R"("99999999999999999999999")"},
        ScalarCase{"0x10000000000000000", R"("0x10000000000000000")"},
        // decimal numbers
        ScalarCase{"3.8", R"("3.8")"}, ScalarCase{"0.50", R"("0.50")"}, ScalarCase{"09", R"("09")"},
        ScalarCase{"1.", R"("1.")"}, ScalarCase{"1e3", R"("1e3")"}, ScalarCase{"-1.5E-3", R"("-1.5E-3")"},
        ScalarCase{"1_0.5", R"("1_0.5")"}, ScalarCase{".5", R"(".5")"}, ScalarCase{".5e+2", R"(".5e+2")"},
        ScalarCase{"1e-400", R"("1e-400")"},
        // timestamps
        ScalarCase{"2001-12-14", R"("2001-12-14")"}, ScalarCase{"2001-1-2", R"("2001-1-2")"},
        ScalarCase{"2000-02-29", R"("2000-02-29")"},
        ScalarCase{"2001-12-14t21:59:43.10-05:00", R"("2001-12-14t21:59:43.10-05:00")"},
        ScalarCase{"2001-12-14T21:59:43Z", R"("2001-12-14T21:59:43Z")"},
        ScalarCase{"2001-12-14 21:59:43.10", R"("2001-12-14 21:59:43.10")"},
        ScalarCase{"2001-12-14 1:2:3", R"("2001-12-14 1:2:3")"},
        // sexagesimal
        ScalarCase{"22:22", R"("22:22")"}, ScalarCase{"1:30", R"("1:30")"}, ScalarCase{"-1:30:00", R"("-1:30:00")"},
        ScalarCase{"1_0:5.5", R"("1_0:5.5")"}, ScalarCase{"190:20:30", R"("190:20:30")"}));

// Texts that look close but read back as texts: plain.
INSTANTIATE_TEST_SUITE_P(
    StaysPlain, TextStyleTest,
    ::testing::Values(ScalarCase{"80:80", "80:80"}, ScalarCase{"8080:80", "8080:80"},
                      ScalarCase{"12:60", "12:60"}, ScalarCase{"512M", "512M"}, ScalarCase{"nginx", "nginx"},
                      ScalarCase{"10.1.0.0/24", "10.1.0.0/24"}, ScalarCase{"1.2.3", "1.2.3"},
                      ScalarCase{"nulls", "nulls"}, ScalarCase{"tRuE", "tRuE"}, ScalarCase{"yes!", "yes!"},
                      ScalarCase{"0x", "0x"}, ScalarCase{"0b102", "0b102"}, ScalarCase{"0x1G", "0x1G"},
                      ScalarCase{"1e", "1e"}, ScalarCase{"1e400", "1e400"}, ScalarCase{".5_0", ".5_0"},
                      ScalarCase{".", "."}, ScalarCase{"+", "+"}, ScalarCase{"2001-02-29", "2001-02-29"},
                      ScalarCase{"2001-13-01", "2001-13-01"}, ScalarCase{"20011-01-01", "20011-01-01"},
                      ScalarCase{"2001-12-14 21:59:43Z", "2001-12-14 21:59:43Z"},
                      ScalarCase{"2001-12-14T21:59:43", "2001-12-14T21:59:43"},
                      ScalarCase{"2001-12-14 24:00:00", "2001-12-14 24:00:00"}, ScalarCase{"a:b", "a:b"},
                      ScalarCase{"-a", "-a"}, ScalarCase{":x", ":x"}, ScalarCase{"?x", "?x"},
                      ScalarCase{"a#b", "a#b"}, ScalarCase{"it's", "it's"}, ScalarCase{"a \"b\"", "a \"b\""},
                      ScalarCase{"--x", "--x"}, ScalarCase{"café", "café"}, ScalarCase{"日本", "日本"},
                      ScalarCase{"\u00A0x", "\u00A0x"}, ScalarCase{"echo $HOME", "echo $HOME"},
                      ScalarCase{"<<<", "<<<"}, ScalarCase{"<", "<"}, ScalarCase{"=", "="}));

// Plain not allowed: single quotes, or double quotes where those cannot carry the text.
INSTANTIATE_TEST_SUITE_P(
    Quoted, TextStyleTest,
    ::testing::Values(
        ScalarCase{" a", "' a'"}, ScalarCase{"a ", "'a '"}, ScalarCase{" ", "' '"}, ScalarCase{"a: b", "'a: b'"},
        ScalarCase{"a:", "'a:'"}, ScalarCase{"a:\tb", R"("a:\tb")"}, ScalarCase{"- a", "'- a'"},
        ScalarCase{"-", "'-'"}, ScalarCase{"?", "'?'"}, ScalarCase{"? x", "'? x'"}, ScalarCase{":", "':'"},
        ScalarCase{"a #b", "'a #b'"}, ScalarCase{"#a", "'#a'"}, ScalarCase{"!x", "'!x'"},
        ScalarCase{"\"x", "'\"x'"}, ScalarCase{"%x", "'%x'"}, ScalarCase{"&x", "'&x'"},
        ScalarCase{"'x", "'''x'"}, ScalarCase{"*x", "'*x'"}, ScalarCase{",x", "',x'"}, ScalarCase{">x", "'>x'"},
        ScalarCase{"@x", "'@x'"}, ScalarCase{"[x", "'[x'"}, ScalarCase{"]x", "']x'"}, ScalarCase{"`x", "'`x'"},
        ScalarCase{"{x", "'{x'"}, ScalarCase{"}x", "'}x'"}, ScalarCase{"|x", "'|x'"}, ScalarCase{"---", "'---'"},
        ScalarCase{"---x", "'---x'"}, ScalarCase{"...x", "'...x'"}, ScalarCase{" it's", "' it''s'"},
        // a tab or a character outside the printable set rules out single quotes too
        ScalarCase{"a\tb", R"("a\tb")"}, ScalarCase{"\t", R"("\t")"}, ScalarCase{" a\"\\\t", R"(" a\"\\\t")"},
        // plain, it would read back as a merge key
        ScalarCase{"<<", R"("<<")"}));

// Escapes inside double quotes; printable characters beyond ASCII stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Escapes, TextStyleTest,
    ::testing::Values(ScalarCase{std::string("\0", 1), R"("\0")"}, ScalarCase{"\a", R"("\a")"},
                      ScalarCase{"\b", R"("\b")"}, ScalarCase{"\v", R"("\v")"}, ScalarCase{"\f", R"("\f")"},
                      ScalarCase{"\r", R"("\r")"}, ScalarCase{"\x1B", R"("\e")"}, ScalarCase{"\x01", R"("\x01")"},
                      ScalarCase{"\x7F", R"("\x7F")"}, ScalarCase{"\u0085", R"("\N")"},
                      ScalarCase{"\u009F", R"("\x9F")"}, ScalarCase{"\u2028", R"("\L")"},
                      ScalarCase{"\u2029", R"("\P")"}, ScalarCase{"\uFEFF", R"("\uFEFF")"},
                      ScalarCase{"\xEF\xBF\xBE", R"("\uFFFE")"}, ScalarCase{"\xEF\xBF\xBF", R"("\uFFFF")"},
                      ScalarCase{"\U0001F600", R"("\U0001F600")"}, ScalarCase{"é\U0010FFFF", R"("é\U0010FFFF")"},
                      ScalarCase{"\ud7ff\ue000\ufffd\t", "\"\ud7ff\ue000\ufffd\\t\""},
                      ScalarCase{"x\x01\"y", R"("x\x01\"y")"}));

// Bytes that are no UTF-8 at all keep their value through base64.
INSTANTIATE_TEST_SUITE_P(Binary, TextStyleTest,
                         ::testing::Values(ScalarCase{"\xFF", "!!binary /w=="},
                                           ScalarCase{"ab\xC0", "!!binary YWLA"},
                                           ScalarCase{"\xED\xA0\x80x", "!!binary 7aCAeA=="}));

// Non-text scalars are written bare. Keys are still texts, so the keys "null" and "yes" are
// double-quoted to stop them from resolving as null and bool. Uint carries the largest 32-bit
// value, 4294967295, through as plain decimal.
TEST(EmitterTest, ScalarsOtherThanText) {
    EXPECT_EQ(emit([](Emitter& e) {
                  e.BeginMapping();
                  e.Key("null");
                  e.Null();
                  e.Key("yes");
                  e.Bool(true);
                  e.Key("no");
                  e.Bool(false);
                  e.Key("zero");
                  e.Uint(0);
                  e.Key("max");
                  e.Uint(4294967295u);
                  e.EndMapping();
              }),
              "\"null\": null\n\"yes\": true\n\"no\": false\nzero: 0\nmax: 4294967295\n");
}

// Block style has no way to write an empty collection, so empty mappings and sequences appear in
// flow form as "{}" and "[]". This holds at the root, as a mapping value, and as a sequence item.
TEST(EmitterTest, EmptyCollections) {
    EXPECT_EQ(emit([](Emitter& e) {
                  e.BeginMapping();
                  e.EndMapping();
              }),
              "{}\n");
    EXPECT_EQ(emit([](Emitter& e) {
                  e.BeginMapping();
                  e.Key("m");
                  e.BeginMapping();
                  e.EndMapping();
                  e.Key("s");
                  e.BeginSequence();
                  e.EndSequence();
                  e.Key("items");
                  e.BeginSequence();
                  e.BeginMapping();
                  e.EndMapping();
                  e.BeginSequence();
                  e.EndSequence();
                  e.EndSequence();
                  e.EndMapping();
              }),
              "m: {}\ns: []\nitems:\n  - {}\n  - []\n");
}

// Each level indents by two spaces, and a sequence under a key is indented too. A mapping that is
// a sequence item starts on the dash line, and its later keys line up under the first key, six
// spaces in for a list at four. A sequence inside a sequence item starts as "- - ".
TEST(EmitterTest, NestedLayout) {
    const std::string expected =
        "a:\n"
        "  b:\n"
        "    c: x\n"
        "  list:\n"
        "    - one\n"
        "    - k1: v1\n"
        "      k2:\n"
        "        - deep\n"
        "      k3:\n"
        "        m: 1\n"
        "    - - inner1\n"
        "      - inner2\n"
        "    - null\n"
        "    - |-\n"
        "      line1\n"
        "      line2\n"
        "  text: |\n"
        "    x\n"
        "top: 1\n";
    // The events mirror the expected text from top to bottom. Each End call closes the most recent
    // Begin, so the sequence under "list" ends just before the "text" key.
    EXPECT_EQ(emit([](Emitter& e) {
                  e.BeginMapping();
                  e.Key("a");
                  e.BeginMapping();
                  e.Key("b");
                  e.BeginMapping();
                  e.Key("c");
                  e.Text("x");
                  e.EndMapping();
                  e.Key("list");
                  e.BeginSequence();
                  e.Text("one");
                  e.BeginMapping();
                  e.Key("k1");
                  e.Text("v1");
                  e.Key("k2");
                  e.BeginSequence();
                  e.Text("deep");
                  e.EndSequence();
                  e.Key("k3");
                  e.BeginMapping();
                  e.Key("m");
                  e.Uint(1);
                  e.EndMapping();
                  e.EndMapping();
                  e.BeginSequence();
                  e.Text("inner1");
                  e.Text("inner2");
                  e.EndSequence();
                  e.Null();
                  e.Text("line1\nline2");
                  e.EndSequence();
                  e.Key("text");
                  e.Text("x\n");
                  e.EndMapping();
                  e.Key("top");
                  e.Uint(1);
                  e.EndMapping();
              }),
              expected);
}

// A root sequence has no indentation. A root text follows the same style rules as a value: "true"
// is quoted, and "a\nb" becomes a literal block indented by two.
TEST(EmitterTest, RootSequenceAndRootScalar) {
    EXPECT_EQ(emit([](Emitter& e) {
                  e.BeginSequence();
                  e.Text("a");
                  e.BeginMapping();
                  e.Key("b");
                  e.Text("c");
                  e.EndMapping();
                  e.EndSequence();
              }),
              "- a\n- b: c\n");
    EXPECT_EQ(emit([](Emitter& e) { e.Text("true"); }), "\"true\"\n");
    EXPECT_EQ(emit([](Emitter& e) { e.Text("a\nb"); }), "|-\n  a\n  b\n");
}

// Keys get the same style choice as values. "80", "true" and "" are double-quoted because they
// would read as other types or as null. " a" and "a: b" are single-quoted. A tab forces double
// quotes with "\t". "café" stays plain.
TEST(EmitterTest, KeysFollowTheTextRules) {
    EXPECT_EQ(emit([](Emitter& e) {
                  e.BeginMapping();
                  for (const char* key : {"80", "true", "", " a", "a: b", "a\tb", "café"}) {
                      e.Key(key);
                      e.Uint(1);
                  }
                  e.EndMapping();
              }),
              "\"80\": 1\n\"true\": 1\n\"\": 1\n' a': 1\n'a: b': 1\n\"a\\tb\": 1\ncafé: 1\n");
}

// A 128-byte key is still written as "key: v". At 129 bytes the key becomes explicit, with "? key"
// on one line and ": v" on the next.
TEST(EmitterTest, ExplicitKeys) {
    const std::string key128(128, 'k');
    const std::string key129(129, 'k');
    EXPECT_EQ(emit([&](Emitter& e) {
                  e.BeginMapping();
                  e.Key(key128);
                  e.Text("v");
                  e.Key(key129);
                  e.Text("v");
                  e.EndMapping();
              }),
              key128 + ": v\n? " + key129 + "\n: v\n");

    // A key with a line break; values of every kind laid out as sequence items.
    EXPECT_EQ(emit([](Emitter& e) {
                  e.BeginMapping();
                  e.Key("outer");
                  e.BeginMapping();
                  e.Key("a\nb");
                  e.BeginMapping();
                  e.Key("x");
                  e.Uint(1);
                  e.Key("z");
                  e.Uint(2);
                  e.EndMapping();
                  e.Key("c\rd");
                  e.BeginSequence();
                  e.Text("i");
                  e.Text("j");
                  e.EndSequence();
                  e.Key("e\u2028f");
                  e.BeginMapping();
                  e.EndMapping();
                  e.Key("g\n");
                  e.Text("h\ni");
                  e.EndMapping();
                  e.EndMapping();
              }),
              "outer:\n"
              "  ? |-\n"
              "    a\n"
              "    b\n"
              "  : x: 1\n"
              "    z: 2\n"
              "  ? \"c\\rd\"\n"
              "  : - i\n"
              "    - j\n"
              "  ? \"e\\Lf\"\n"
              "  : {}\n"
              "  ? |\n"
              "    g\n"
              "  : |-\n"
              "    h\n"
              "    i\n");
}

// NeedsExplicitKey measures bytes, not characters. "é" is two UTF-8 bytes, so 64 of them make 128
// bytes and stay implicit, while 65 make 130 and go explicit.
TEST(EmitterTest, ExplicitKeyLengthCountsBytes) {
    // 64 two-byte letters are 128 bytes; one more makes the key explicit.
    std::string key;
    for (int i = 0; i < 64; ++i) key += "é";
    EXPECT_FALSE(NeedsExplicitKey(key));
    EXPECT_TRUE(NeedsExplicitKey(key + "é"));
    // U+0085 counts as a line break for the key decision. A tab does not, and only changes the
    // quoting.
    EXPECT_TRUE(NeedsExplicitKey("a\u0085b"));
    EXPECT_FALSE(NeedsExplicitKey("a\tb"));
}

// A null written as nothing ends its line right after the ":" or "-", in
// every place a value can stand; what is written reads back as nulls.
TEST(EmitterTest, NullAsNothingLeavesNoBlank) {
    const std::string key129(129, 'k');
    // NullAsNothing appears in each position a value can take. These are a mapping value, a
    // sequence item, items of a nested sequence, a value in a mapping item, and the value of an
    // explicit key.
    const std::string written = emit([&](Emitter& e) {
        e.BeginMapping();
        e.Key("a");
        e.NullAsNothing();
        e.Key("list");
        e.BeginSequence();
        e.NullAsNothing();
        e.BeginSequence();
        e.NullAsNothing();
        e.NullAsNothing();
        e.EndSequence();
        e.BeginMapping();
        e.Key("b");
        e.NullAsNothing();
        e.EndMapping();
        e.EndSequence();
        e.Key(key129);
        e.NullAsNothing();
        e.Key(key129 + "2");
        e.Text("v");
        e.EndMapping();
    });
    // Each null leaves its line ending right at ":" or "-" with no trailing blank. A nested
    // sequence item with a null shows as "- -". The explicit key's null shows as a lone ":" on its
    // own line.
    EXPECT_EQ(written, "a:\nlist:\n  -\n  - -\n    -\n  - b:\n? " + key129 + "\n:\n? " + key129 + "2\n: v\n");
    StringSource source(written);
    auto document = ReadDocument(source);
    ASSERT_TRUE(document.has_value()) << document.error().text;
    const Node& root = document->at(document->root);
    // The eight root children are a, null, list, its sequence, key129, null, key129 + "2" and "v".
    // So the nulls are at indices 1 and 5 and the text is at 7.
    ASSERT_EQ(root.children().size(), 8u);
    EXPECT_TRUE(document->IsNull(root.children()[1]));
    EXPECT_TRUE(document->IsNull(root.children()[5]));
    EXPECT_EQ(document->at(root.children()[7]).value(), "v");
    const Node& list = document->at(root.children()[3]);
    // The list holds an empty item, the inner two-item sequence, and the mapping {b: null}, in the
    // order they were emitted.
    ASSERT_EQ(list.children().size(), 3u);
    EXPECT_TRUE(document->IsNull(list.children()[0]));
    const Node& inner = document->at(list.children()[1]);
    ASSERT_EQ(inner.children().size(), 2u);
    EXPECT_TRUE(document->IsNull(inner.children()[0]));
    EXPECT_TRUE(document->IsNull(inner.children()[1]));

    // At the root, nothing would read as no document at all.
    EXPECT_EQ(emit([](Emitter& e) { e.NullAsNothing(); }), "null\n");
}

// Tagged writes the tag followed by the text exactly as given, so "0x1F" stays bare after
// "!!float". An empty Binary is written as a quoted "" so that the tag still has a value after it.
TEST(EmitterTest, TaggedAndBinaryScalars) {
    EXPECT_EQ(emit([](Emitter& e) {
                  e.BeginMapping();
                  e.Key("f");
                  e.Tagged("!!float", "1");
                  e.Key("b");
                  e.Binary("hello world");
                  e.Key("l");
                  e.BeginSequence();
                  e.Tagged("!!float", "0x1F");
                  e.Binary("");
                  e.EndSequence();
                  e.EndMapping();
              }),
              "f: !!float 1\nb: !!binary aGVsbG8gd29ybGQ=\nl:\n  - !!float 0x1F\n  - !!binary \"\"\n");
}

// A stream that records every piece it is handed and can refuse from a given call on.
class RecordingOutput final : public OutputStream {
public:
    // failFrom set to -1 never refuses. Otherwise each Write refuses once `pieces` already holds
    // failFrom entries. With 0 the very first write fails. With 1 one piece is accepted and every
    // later write is counted in `refused`.
    explicit RecordingOutput(int failFrom = -1) : failFrom_(failFrom) {}
    Result<void> Write(std::string_view bytes) override {
        if (failFrom_ >= 0 && static_cast<int>(pieces.size()) >= failFrom_) {
            ++refused;
            // The message is returned as an error Result. The emitter's Finish is expected to pass
            // it on after its own "yaml: write error: " prefix.
            return Fail("write /out/file.yml: no space left on device");
        }
        pieces.emplace_back(bytes);
        return {};
    }
    // Every accepted write is stored separately, so tests can check both the size of each piece
    // and where the pieces are cut.
    std::vector<std::string> pieces;
    int refused = 0;

private:
    int failFrom_;
};

// Writes lines from "- item-0\n" to "- item-29999\n", 9 to 13 bytes each. For 30000 items that is
// 10·9 + 90·10 + 900·11 + 9000·12 + 20000·13 = 378,890 bytes, several buffers' worth.
void emitLongSequence(Emitter& e, int items) {
    e.BeginSequence();
    for (int i = 0; i < items; ++i) e.Text("item-" + std::to_string(i));
    e.EndSequence();
}

// The emitter passes output on in pieces. Every piece except the last is at least kBufferSize
// bytes, and joining the pieces gives the same bytes as an unbuffered StringOutput run.
TEST(EmitterTest, BuffersInPiecesOfAtLeast64KiB) {
    RecordingOutput out;
    Emitter emitter(out);
    emitLongSequence(emitter, 30000);
    // The count is checked before Finish, so at least one piece must have been written while
    // events were still arriving.
    EXPECT_GE(out.pieces.size(), 2u) << "pieces reach the stream before the end";
    ASSERT_TRUE(emitter.Finish().has_value());
    std::string joined;
    for (std::size_t i = 0; i < out.pieces.size(); ++i) {
        if (i + 1 < out.pieces.size()) {
            // Only the last piece may be shorter, because it is what Finish flushes.
            EXPECT_GE(out.pieces[i].size(), Emitter::kBufferSize);
        }
        joined += out.pieces[i];
    }
    StringOutput whole;
    Emitter reference(whole);
    emitLongSequence(reference, 30000);
    ASSERT_TRUE(reference.Finish().has_value());
    EXPECT_EQ(joined, whole.text);
    // The first piece starts at the first byte of the document, so no content is held back or
    // reordered.
    EXPECT_EQ(joined.substr(0, 16), "- item-0\n- item-");
}

// Event calls return nothing, so a refused write only shows up in the Result of Finish. The
// stream's message is passed on with the emitter's prefix.
TEST(EmitterTest, WriteErrorCarriesTheStreamText) {
    {
        // With three short items everything fits in one buffer, so the first write, and its
        // failure, happens inside Finish.
        RecordingOutput out(0);
        Emitter emitter(out);
        emitLongSequence(emitter, 3);
        const auto result = emitter.Finish();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text, "yaml: write error: write /out/file.yml: no space left on device");
    }
    {
        // What was handed over before the failure stays; nothing is offered after it.
        RecordingOutput out(1);
        // The first full buffer is accepted and the second write is refused. After that the
        // emitter must stop writing even though most of the 30000 items are still unwritten.
        Emitter emitter(out);
        emitLongSequence(emitter, 30000);
        const auto result = emitter.Finish();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text, "yaml: write error: write /out/file.yml: no space left on device");
        ASSERT_EQ(out.pieces.size(), 1u);
        EXPECT_GE(out.pieces[0].size(), Emitter::kBufferSize);
        // Exactly one refused call shows that the emitter made no further write attempts after the
        // first failure.
        EXPECT_EQ(out.refused, 1);
    }
}


// ---- comments ----

// The events of a document, given with their notes or without them.
struct Script {
    // When notes is false, note does nothing. The same event function then gives the plain output
    // that the commented output is compared against.
    Emitter& e;
    bool notes;
    void note(std::string_view comment) const {
        if (notes) e.Note(comment);
    }
};
using ScriptEvents = std::function<void(const Script&)>;

// Wraps emit so that one script can be run with or without its notes.
std::string emitScript(const ScriptEvents& events, bool notes) {
    return emit([&](Emitter& e) { events(Script{e, notes}); });
}

// `content` with the comment of the tests' layout: "#" in column 41 for ASCII
// lines of up to 39 characters, two blanks after longer ones.
std::string noted(const std::string& content, const std::string& comment) {
    // Pads with spaces so the "#" sits at index 40 whenever the content is shorter than 40
    // characters. Otherwise it uses two blanks. "name: web" is 9 characters, giving 31 blanks, and
    // a 39-character content gets a single blank. The padding is counted in bytes, so it only fits
    // ASCII content.
    const std::size_t pad = content.size() < 40 ? 40 - content.size() : 2;
    return content + std::string(pad, ' ') + "# " + comment + "\n";
}

// The text with each comment of the tests (they begin "@", or '"@' when
// quoted) and the blanks before it taken off.
std::string stripComments(std::string_view text) {
    // Works line by line. It cuts each line at its last " # @" marker, or at " # \"@" for a quoted
    // comment, and also drops the blanks that pad up to it. A final line with no line feed is kept
    // without one.
    std::string out;
    while (!text.empty()) {
        const std::size_t lineFeed = text.find('\n');
        std::string_view line = text.substr(0, lineFeed);
        text.remove_prefix(lineFeed == std::string_view::npos ? text.size() : lineFeed + 1);
        // rfind takes the last match, so a "#" inside a quoted value earlier on the line is left
        // alone.
        std::size_t hash = line.rfind(" # @");
        if (hash == std::string_view::npos) hash = line.rfind(" # \"@");
        if (hash != std::string_view::npos) {
            std::size_t end = hash;
            while (end > 0 && line[end - 1] == ' ') --end;
            line = line.substr(0, end);
        }
        out += line;
        if (lineFeed != std::string_view::npos) out += '\n';
    }
    return out;
}

// The tree of a document with each node's kind, line, tag and value.
void dumpNode(const Document& doc, NodeId id, std::string& out) {
    // The dump records each node's kind number, line, tag, printed value and children in brackets.
    // Two documents with the same value text but different tags or line numbers therefore give
    // different strings.
    const Node& node = doc.at(id);
    out += std::to_string(static_cast<int>(node.kind())) + "@" + std::to_string(node.line()) + " " +
           std::string(node.tag()) + " " + ::testing::PrintToString(std::string(node.value())) + " [";
    for (NodeId child : node.children()) dumpNode(doc, child, out);
    out += "]";
}

std::string readTree(const std::string& text) {
    StringSource source(text);
    auto document = ReadDocument(source);
    // The error is folded into the string, so comparing an unreadable document with a readable one
    // fails and shows why.
    if (!document) return "unreadable: " + document.error().text;
    std::string out;
    dumpNode(*document, document->root, out);
    return out;
}

// The code points before the "# @" of each commented line, and whether the
// "#" stands where the layout puts it.
void expectCommentColumns(const std::string& text) {
    // Checks that the "#" of every commented line is at the same column that `noted` gives ASCII
    // lines, but counted in code points. Lines without " # @" are skipped.
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        const std::size_t lineFeed = text.find('\n', lineStart);
        const std::string_view line = std::string_view(text).substr(lineStart, lineFeed - lineStart);
        lineStart = lineFeed + 1;
        const std::size_t hash = line.rfind(" # @");
        if (hash == std::string_view::npos) continue;
        std::size_t end = hash;
        while (end > 0 && line[end - 1] == ' ') --end;
        const auto points = [](std::string_view bytes) {
            std::size_t n = 0;
            // A byte starts a new code point unless its top two bits are 10, which marks a UTF-8
            // continuation byte. So "é" counts as 1 and "日" as 1.
            for (char c : bytes) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            return n;
        };
        // `content` is the code points before the padding blanks, and `before` is the "#"'s
        // zero-based column. "x: " followed by 36 "é" is 39 points, so the "#" must be at 40 after
        // one blank. With 37 "日" it is 40 points, so the "#" goes at 42 after two blanks.
        const std::size_t content = points(line.substr(0, end));
        const std::size_t before = points(line.substr(0, hash + 1));
        EXPECT_EQ(before, content < 40 ? 40 : content + 2) << line;
    }
}

// A named script and the exact commented output it must produce. The name is reused as the gtest
// parameter name.
struct CommentCase {
    std::string name;
    ScriptEvents events;
    std::string expected;
};

void PrintTo(const CommentCase& c, std::ostream* os) { *os << c.name; }

class CommentLayoutTest : public ::testing::TestWithParam<CommentCase> {};

// The commented output must match exactly and must also pass the column check. That check catches
// layouts that only the expected string assumes.
TEST_P(CommentLayoutTest, EndsTheValuesOpeningLine) {
    const CommentCase& c = GetParam();
    const std::string commented = emitScript(c.events, true);
    EXPECT_EQ(commented, c.expected);
    expectCommentColumns(commented);
}

// Taking the comments off gives the output without notes byte for byte; the
// commented output reads back as the same tree, on the same lines.
TEST_P(CommentLayoutTest, StripsToThePlainOutputAndReadsBackTheSame) {
    // The plain output has to be readable itself. Otherwise two unreadable results would match and
    // the read-back check would prove nothing.
    const CommentCase& c = GetParam();
    const std::string commented = emitScript(c.events, true);
    const std::string plain = emitScript(c.events, false);
    EXPECT_EQ(stripComments(commented), plain);
    const std::string tree = readTree(plain);
    EXPECT_FALSE(tree.starts_with("unreadable")) << tree;
    EXPECT_EQ(readTree(commented), tree) << commented;
}

// 129 bytes is one past the length at which a key stays implicit, so every key built from this
// constant is written with "? ".
const std::string kKey129(129, 'k');

INSTANTIATE_TEST_SUITE_P(
    Notes, CommentLayoutTest,
    ::testing::Values(
        CommentCase{"KeyValueLines",
                    [](const Script& s) {
                        s.e.BeginMapping();
                        s.e.Key("name");
                        // A note given between Key and the value belongs to that value and ends
                        // the line "name: web".
                        s.note("@1");
                        s.e.Text("web");
                        s.e.Key("count");
                        s.note("@2");
                        s.e.Uint(3);
                        s.e.Key("on");
                        s.note("@3");
                        s.e.Bool(true);
                        s.e.Key("none");
                        s.note("@4");
                        s.e.Null();
                        s.e.Key("f");
                        s.note("@5");
                        s.e.Tagged("!!float", "1");
                        s.e.Key("bin");
                        s.note("@6");
                        s.e.Binary("hi");
                        s.e.Key("empty");
                        s.note("@7");
                        // A null written as nothing still gets its comment, right after the bare
                        // "empty:".
                        s.e.NullAsNothing();
                        s.e.Key("quoted");
                        s.note("@8");
                        // "a #b" is single-quoted, so its own "#" stays inside the quotes and is
                        // not mistaken for the start of a comment.
                        s.e.Text("a #b");
                        s.e.Key("bare");
                        s.e.Text("no note");
                        s.e.Key("ratio");
                        s.note("@9");
                        // Scalar writes its text unchanged and unquoted. The value is "1.5", not
                        // the double-quoted form that Text would give it.
                        s.e.Scalar("1.5");
                        s.e.EndMapping();
                    },
                    noted("name: web", "@1") + noted("count: 3", "@2") + noted("\"on\": true", "@3") +
                        noted("none: null", "@4") + noted("f: !!float 1", "@5") + noted("bin: !!binary aGk=", "@6") +
                        noted("empty:", "@7") + noted("quoted: 'a #b'", "@8") + "bare: no note\n" +
                        noted("ratio: 1.5", "@9")},
        CommentCase{"OpenerLines",
                    [](const Script& s) {
                        s.e.BeginMapping();
                        s.e.Key("services");
                        // A collection value opens on its key's line, so the note for the mapping
                        // goes on "services:" and not on any child line.
                        s.note("@1");
                        s.e.BeginMapping();
                        s.e.Key("web");
                        s.note("@2");
                        s.e.BeginMapping();
                        s.e.Key("ports");
                        s.note("@3");
                        s.e.BeginSequence();
                        // A note given right after BeginSequence belongs to the first item and
                        // ends the "- 80:80" line.
                        s.note("@4");
                        s.e.Text("80:80");
                        s.e.EndSequence();
                        s.e.Key("labels");
                        s.note("@5");
                        s.e.BeginMapping();
                        s.e.EndMapping();
                        s.e.Key("dns");
                        // Empty collections are written in flow form on the key line, so their
                        // note goes there too.
                        s.note("@6");
                        s.e.BeginSequence();
                        s.e.EndSequence();
                        s.e.Key("plain");
                        // With no note on any of these events, neither "plain:" nor its item line
                        // gets a comment.
                        s.e.BeginSequence();
                        s.e.Text("a");
                        s.e.EndSequence();
                        s.e.EndMapping();
                        s.e.EndMapping();
                        s.e.Key("volumes");
                        s.note("@7");
                        s.e.BeginMapping();
                        s.e.Key("data");
                        s.note("@8");
                        s.e.NullAsNothing();
                        s.e.EndMapping();
                        s.e.EndMapping();
                    },
                    noted("services:", "@1") + noted("  web:", "@2") + noted("    ports:", "@3") +
                        noted("      - 80:80", "@4") + noted("    labels: {}", "@5") + noted("    dns: []", "@6") +
                        "    plain:\n      - a\n" + noted("volumes:", "@7") + noted("  data:", "@8")},
        CommentCase{"DashLinesWithNestedStarts",
                    [](const Script& s) {
                        s.e.BeginSequence();
                        s.note("@1");
                        s.e.Text("one");
                        // the item mapping, then its first value: the value's note
                        s.note("@2");
                        // "@2" belongs to the item mapping and "@3" to its first value, and both
                        // open on the line "- name: x". The later note wins, so "@2" never
                        // appears.
                        s.e.BeginMapping();
                        s.e.Key("name");
                        s.note("@3");
                        s.e.Text("x");
                        s.e.Key("image");
                        s.note("@4");
                        s.e.Text("api");
                        s.e.EndMapping();
                        // the item mapping's note when its first value has none
                        s.note("@5");
                        s.e.BeginMapping();
                        s.e.Key("name");
                        s.e.Text("z");
                        s.e.EndMapping();
                        // The inner sequence and its first item share the line "- - a". The item's
                        // "@7" replaces the sequence's "@6".
                        s.note("@6");
                        s.e.BeginSequence();
                        s.note("@7");
                        s.e.Text("a");
                        s.note("@8");
                        s.e.Text("b");
                        s.e.EndSequence();
                        // "@9" to "@12" all open on the line "- - - deep:", so only "@12", the
                        // last one, is written.
                        s.note("@9");
                        s.e.BeginSequence();
                        s.note("@10");
                        s.e.BeginSequence();
                        s.note("@11");
                        s.e.BeginMapping();
                        s.e.Key("deep");
                        s.note("@12");
                        s.e.BeginSequence();
                        s.note("@13");
                        s.e.Uint(1);
                        s.e.EndSequence();
                        s.e.EndMapping();
                        s.e.EndSequence();
                        s.e.EndSequence();
                        // The note goes on "- {}". The empty sequence after it has none, so "- []"
                        // has no comment.
                        s.note("@14");
                        s.e.BeginMapping();
                        s.e.EndMapping();
                        s.e.BeginSequence();
                        s.e.EndSequence();
                        s.note("@15");
                        // A null written as nothing leaves the line as a bare "-", which then
                        // carries the note.
                        s.e.NullAsNothing();
                        s.e.Text("last");
                        s.e.EndSequence();
                    },
                    noted("- one", "@1") + noted("- name: x", "@3") + noted("  image: api", "@4") +
                        noted("- name: z", "@5") + noted("- - a", "@7") + noted("  - b", "@8") +
                        noted("- - - deep:", "@12") + noted("        - 1", "@13") + noted("- {}", "@14") + "- []\n" +
                        noted("-", "@15") + "- last\n"},
        CommentCase{"LiteralHeaders",
                    [](const Script& s) {
                        s.e.BeginMapping();
                        s.e.Key("run");
                        s.note("@1");
                        // The comment follows the block header "|-", not the content lines. This
                        // lets literal lines contain "#" that a reader keeps as part of the text.
                        s.e.Text("echo a\necho b");
                        s.e.Key("lines");
                        s.note("@2");
                        s.e.BeginSequence();
                        s.note("@3");
                        s.e.Text("x\n");
                        s.note("@4");
                        // The header "|2+" is needed here. The leading blank needs an explicit
                        // indentation indicator, and the two trailing line feeds need
                        // keep-chomping.
                        s.e.Text(" lead\n\n");
                        s.e.EndSequence();
                        s.e.Key("after");
                        s.note("@5");
                        // Lines starting with "#" or containing " # " inside the block are text.
                        // stripComments leaves them because they have no "@" marker.
                        s.e.Text("# not a comment\nkey: value # neither\n");
                        s.e.EndMapping();
                    },
                    noted("run: |-", "@1") + "  echo a\n  echo b\n" + noted("lines:", "@2") + noted("  - |", "@3") +
                        "    x\n" + noted("  - |2+", "@4") + "     lead\n\n" + noted("after: |", "@5") +
                        "  # not a comment\n  key: value # neither\n"},
        CommentCase{"ExplicitKeys",
                    [](const Script& s) {
                        s.e.BeginMapping();
                        // a scalar value: its ": value" line
                        s.e.Key(kKey129);
                        // After a "? key" line a scalar value opens on its own ": v" line, so "@1"
                        // goes there and the key line stays bare.
                        s.note("@1");
                        s.e.Text("v");
                        // a collection value: the "? key" line
                        s.e.Key(kKey129 + "m");
                        s.note("@2");
                        // For a collection value the note moves up to the "? key" line. The first
                        // inner value's note "@3" ends the ": x: 1" line.
                        s.e.BeginMapping();
                        s.e.Key("x");
                        s.note("@3");
                        s.e.Uint(1);
                        s.e.Key("z");
                        s.e.Uint(2);
                        s.e.EndMapping();
                        // a key written as a literal block, a sequence value
                        s.e.Key("a\nb");
                        // The literal-block key's header line "? |-" carries the sequence's note,
                        // and the first item's note ends ": - i".
                        s.note("@4");
                        s.e.BeginSequence();
                        s.note("@5");
                        s.e.Text("i");
                        s.e.EndSequence();
                        // a literal key and a literal value
                        s.e.Key("c\nd");
                        s.note("@6");
                        s.e.Text("e\nf");
                        s.e.Key(kKey129 + "n");
                        s.note("@7");
                        // The explicit key's null is written as a bare ":" line, which carries
                        // "@7".
                        s.e.NullAsNothing();
                        s.e.Key(kKey129 + "e");
                        s.note("@8");
                        // For empty collections the note goes on the "? key" line, and the ": {}"
                        // or ": []" line after it has no comment.
                        s.e.BeginMapping();
                        s.e.EndMapping();
                        s.e.Key(kKey129 + "s");
                        s.note("@9");
                        s.e.BeginSequence();
                        s.e.EndSequence();
                        // no note: no comment on either line
                        s.e.Key(kKey129 + "q");
                        s.e.BeginSequence();
                        s.e.Text("j");
                        s.e.EndSequence();
                        // an explicit key in an explicit key's value
                        s.e.Key(kKey129 + "o");
                        s.note("@10");
                        // The nested mapping opens on the outer ": " line, so "@10" goes on the
                        // outer "? key" line. The inner scalar's "@11" ends the indented "  : w"
                        // line.
                        s.e.BeginMapping();
                        s.e.Key(kKey129 + "i");
                        s.note("@11");
                        s.e.Text("w");
                        s.e.EndMapping();
                        s.e.EndMapping();
                    },
                    "? " + kKey129 + "\n" + noted(": v", "@1") + noted("? " + kKey129 + "m", "@2") +
                        noted(": x: 1", "@3") + "  z: 2\n" + noted("? |-", "@4") + "  a\n  b\n" + noted(": - i", "@5") +
                        "? |-\n  c\n  d\n" + noted(": |-", "@6") + "  e\n  f\n" + "? " + kKey129 + "n\n" +
                        noted(":", "@7") + noted("? " + kKey129 + "e", "@8") + ": {}\n" +
                        noted("? " + kKey129 + "s", "@9") + ": []\n" + "? " + kKey129 + "q\n: - j\n" +
                        noted("? " + kKey129 + "o", "@10") + ": ? " + kKey129 + "i\n" + noted("  : w", "@11")},
        CommentCase{"ExplicitKeyOnADashLine",
                    [](const Script& s) {
                        s.e.BeginSequence();
                        // the item mapping's note stays on the "? key" line when the value is a scalar
                        s.note("@1");
                        // The mapping item's note goes on "- ? key", and the scalar value's own
                        // "@2" goes on "  : v".
                        s.e.BeginMapping();
                        s.e.Key(kKey129);
                        s.note("@2");
                        s.e.Text("v");
                        s.e.EndMapping();
                        // and gives way to a collection value's note
                        s.note("@3");
                        // The sequence value opens on the "- ? key" line, so its "@4" replaces the
                        // item mapping's "@3" there.
                        s.e.BeginMapping();
                        s.e.Key(kKey129);
                        s.note("@4");
                        s.e.BeginSequence();
                        s.e.Text("i");
                        s.e.EndSequence();
                        s.e.EndMapping();
                        // which stays when the collection has none
                        s.note("@5");
                        // When the collection value has no note, the item mapping's "@5" stays on
                        // the "- ? key" line.
                        s.e.BeginMapping();
                        s.e.Key(kKey129);
                        s.e.BeginSequence();
                        s.e.Text("i");
                        s.e.EndSequence();
                        s.e.EndMapping();
                        s.e.EndSequence();
                    },
                    noted("- ? " + kKey129, "@1") + noted("  : v", "@2") + noted("- ? " + kKey129, "@4") +
                        "  : - i\n" + noted("- ? " + kKey129, "@5") + "  : - i\n"},
        CommentCase{"LaterNotesOnALineReplaceEarlierOnes",
                    [](const Script& s) {
                        s.e.BeginMapping();
                        s.e.Key("a");
                        // Two notes for the same value: the later one, "@second", replaces the
                        // earlier.
                        s.note("@first");
                        s.note("@second");
                        s.e.Text("x");
                        s.e.Key("b");
                        s.note("@1");
                        s.e.BeginSequence();
                        // Both notes belong to the item "c", so "@3" replaces "@2" on "  - c".
                        s.note("@2");
                        s.note("@3");
                        s.e.Text("c");
                        s.e.EndSequence();
                        s.e.EndMapping();
                    },
                    noted("a: x", "@second") + noted("b:", "@1") + noted("  - c", "@3")},
        CommentCase{"MultibyteColumns",
                    [](const Script& s) {
                        s.e.BeginMapping();
                        // "名前: café" is 8 code points, so 32 blanks bring the "#" to column 40.
                        // "k: €" is 4 code points and gets 36 blanks. A note with non-ASCII
                        // letters but no control characters stays unquoted.
                        s.e.Key("名前");
                        s.note("@1");
                        s.e.Text("café");
                        s.e.Key("k");
                        s.note("@ü.yml:2");
                        s.e.Text("€");
                        s.e.Key("x");
                        s.note("@3");
                        // "x: " plus 36 two-byte letters is 39 code points, one short of the
                        // boundary, so a single blank comes before the "#".
                        s.e.Text([] {
                            std::string t;
                            for (int i = 0; i < 36; ++i) t += "é";
                            return t;
                        }());
                        s.e.Key("w");
                        s.note("@4");
                        // 37 letters make 40 code points, past the boundary, so two blanks come
                        // before the "#".
                        s.e.Text([] {
                            std::string t;
                            for (int i = 0; i < 37; ++i) t += "日";
                            return t;
                        }());
                        s.e.EndMapping();
                    },
                    [] {
                        std::string e36, j37;
                        for (int i = 0; i < 36; ++i) e36 += "é";
                        for (int i = 0; i < 37; ++i) j37 += "日";
                        // 8, 4, 39 and 40 code points
                        return "名前: café" + std::string(32, ' ') + "# @1\n" + "k: €" + std::string(36, ' ') +
                               "# @ü.yml:2\n" + "x: " + e36 + " # @3\n" + "w: " + j37 + "  # @4\n";
                    }()},
        CommentCase{"TheColumnBoundary",
                    [](const Script& s) {
                        s.e.BeginSequence();
                        // Each note is named after its line length in code points, n + 2 for the
                        // dash and blank. 38 and 40 get two blanks, 39 gets one (reaching column
                        // 40), and 41 and 62 fall past the boundary and get two.
                        for (std::size_t n : {36, 37, 38, 39, 60}) {
                            s.note("@" + std::to_string(n + 2));
                            s.e.Text(std::string(n, 'v'));
                        }
                        s.e.EndSequence();
                    },
                    "- " + std::string(36, 'v') + "  # @38\n" + "- " + std::string(37, 'v') + " # @39\n" + "- " +
                        std::string(38, 'v') + "  # @40\n" + "- " + std::string(39, 'v') + "  # @41\n" + "- " +
                        std::string(60, 'v') + "  # @62\n"},
        CommentCase{"TheRootValue",
                    [](const Script& s) {
                        // A note given before the first event belongs to the root value, here the
                        // single "{}" line.
                        s.note("@1");
                        s.e.BeginMapping();
                        s.e.EndMapping();
                    },
                    noted("{}", "@1")},
        CommentCase{"ARootScalarAndQuotedComments",
                    [](const Script& s) {
                        // The note contains a line feed, a control byte and a byte that is not
                        // UTF-8. It cannot stand bare in a comment, so it is written in double
                        // quotes with escapes. stripComments recognises this form by its " # \"@"
                        // start.
                        s.note("@a\nb\x01\xFF");
                        s.e.Text("x");
                    },
                    noted("x", R"("@a\nb\x01\xff")")}),
    [](const ::testing::TestParamInfo<CommentCase>& info) { return info.param.name; });

// A key longer than the buffer holds the buffer back until its value has
// come, and the comment still lands on the "? key" line.
TEST(CommentTest, ExplicitKeyLongerThanTheBuffer) {
    // The key alone is 1000 bytes longer than the buffer. The "? key" line has to stay buffered
    // until the value's note arrives, because the note of a collection value goes on that line.
    const std::string key(Emitter::kBufferSize + 1000, 'k');
    const ScriptEvents events = [&](const Script& s) {
        s.e.BeginMapping();
        s.e.Key("before");
        s.note("@0");
        s.e.Text("x");
        s.e.Key(key);
        s.note("@1");
        s.e.BeginMapping();
        s.e.Key("a");
        s.note("@2");
        s.e.Uint(1);
        s.e.EndMapping();
        s.e.EndMapping();
    };
    // A recording stream is used so the output arrives in several pieces, the situation that
    // forces the buffer to hold the key back.
    RecordingOutput out;
    Emitter emitter(out);
    events(Script{emitter, true});
    ASSERT_TRUE(emitter.Finish().has_value());
    std::string joined;
    for (const std::string& piece : out.pieces) joined += piece;
    // The joined pieces must carry "@1" on the "? key" line, even though the key went past the
    // buffer size before the note was known.
    EXPECT_EQ(joined, noted("before: x", "@0") + noted("? " + key, "@1") + noted(": a: 1", "@2"));
    EXPECT_EQ(stripComments(joined), emitScript(events, false));
    EXPECT_EQ(readTree(joined), readTree(emitScript(events, false)));
}

// Lines that the 64 KiB buffer hands on in two pieces still get their "#" by
// code points: a long list of multibyte items, every one noted.
TEST(CommentTest, ColumnsSurviveTheBufferBoundary) {
    // Each item is "i" plus its number followed by i % 45 extra characters, cycling through "é",
    // "日" and "x". Line lengths and byte counts vary, so buffer cuts land at many different places
    // inside lines.
    const ScriptEvents events = [](const Script& s) {
        s.e.BeginMapping();
        s.e.Key("items");
        s.note("@top");
        s.e.BeginSequence();
        for (int i = 0; i < 12000; ++i) {
            std::string text = "i" + std::to_string(i);
            for (int k = 0; k < i % 45; ++k) text += (k % 3 == 0) ? "é" : (k % 3 == 1 ? "日" : "x");
            s.note("@" + std::to_string(i));
            s.e.Text(text);
        }
        s.e.EndSequence();
        s.e.EndMapping();
    };
    RecordingOutput out;
    Emitter emitter(out);
    events(Script{emitter, true});
    ASSERT_TRUE(emitter.Finish().has_value());
    // At least four pieces, so there are at least three cut points to exercise.
    ASSERT_GE(out.pieces.size(), 4u);
    std::string joined;
    std::size_t cutsInsideALine = 0;
    for (std::size_t i = 0; i < out.pieces.size(); ++i) {
        joined += out.pieces[i];
        // A piece that does not end in a line feed splits a line across two writes. At least one
        // such split is required, so column counting across a split is actually tested.
        if (i + 1 < out.pieces.size() && !out.pieces[i].ends_with('\n')) ++cutsInsideALine;
    }
    EXPECT_GT(cutsInsideALine, 0u);
    expectCommentColumns(joined);
    std::size_t commented = 0;
    // Counts " # @" markers, searching again from one past each hit. 12001 is one per item plus
    // "@top".
    for (std::size_t at = joined.find(" # @"); at != std::string::npos; at = joined.find(" # @", at + 1)) ++commented;
    EXPECT_EQ(commented, 12001u);
    const std::string plain = emitScript(events, false);
    EXPECT_EQ(stripComments(joined), plain);
    EXPECT_EQ(readTree(joined), readTree(plain));
}


// Generated documents of every layout, with notes on some of their values:
// each line carries the note of the last value noted among those that open on
// it (found through the lines the reader gives the nodes), no other line
// carries one, and the stripping and read-back properties hold.
class NotedDocument {
public:
    // The seed drives one generation pass, which builds the tree once. Emit and ExpectedNotes both
    // walk that tree in the same order with their own counters, so they number the notes the same
    // way.
    explicit NotedDocument(std::uint64_t seed) : state_(seed) { root_ = generate(0, true); }

    void Emit(const Script& s) const {
        // The counter numbers noted values in event order, which makes each comment text unique
        // within the document.
        int order = 0;
        emitValue(root_, s, order);
    }

    // The note each line of the written document should carry, by line.
    std::map<std::uint32_t, std::string> ExpectedNotes(const Document& doc) const {
        std::map<std::uint32_t, std::string> notes;
        int order = 0;
        // The walk starts from the line the reader gives the root node.
        expect(root_, doc, doc.root, doc.at(doc.root).line(), order, notes);
        return notes;
    }

private:
    // Nothing is a null emitted with NullAsNothing, so it leaves its line bare. Null is written as
    // "null".
    enum class Kind { Mapping, Sequence, Text, Number, Null, Nothing };
    // For a mapping, keys[i] is the key of children[i]. For a sequence, keys is empty.
    struct Value {
        Kind kind = Kind::Null;
        std::string text;
        bool noted = false;
        int order = 0;  // among the noted values, in event order
        std::vector<std::string> keys;
        std::vector<Value> children;
    };

    // Steps a 64-bit linear congruential state, which wraps modulo 2^64. It then reduces the bits
    // above bit 33 modulo `bound`, so a given seed always gives the same sequence.
    std::size_t pick(std::size_t bound) {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::size_t>(state_ >> 33) % bound;
    }

    Value generate(int depth, bool root = false) {
        Value v;
        // Collections more often near the root, scalars only at the bottom.
        const std::size_t r = depth >= 4 ? 5 + pick(4) : (root ? pick(5) : pick(9));
        // r - 3 relies on the enum order. 5 maps to Text, 6 to Number, 7 to Null and 8 to Nothing.
        v.kind = r < 3 ? Kind::Mapping : r < 5 ? Kind::Sequence : static_cast<Kind>(r - 3);
        // About two values in three are noted.
        v.noted = pick(3) != 0;
        static const std::vector<std::string> texts = {"a",       "x y",        "line1\nline2", "tail\n",
                                                       "é日x",    "",           "true",         " lead\n",
                                                       "a: b",    std::string(45, 't'), "a\n\nb\n\n", "-"};
        // The key pool covers the layouts that need a key decision: a 130-byte key, which is
        // always explicit, a key with a line break, a key that needs quotes, and plain keys.
        static const std::vector<std::string> keys = {"k", "ключ", std::string(130, 'L'), "two\nlines", "a: b",
                                                      std::string(30, 'm')};
        if (v.kind == Kind::Text) v.text = texts[pick(texts.size())];
        if (v.kind == Kind::Number) v.text = std::to_string(pick(100000));
        if (v.kind == Kind::Mapping || v.kind == Kind::Sequence) {
            // Zero to four children. Zero gives an empty collection, which is written in flow
            // form.
            for (std::size_t n = pick(5); n-- > 0;) {
                // The key's index is appended, so two picks of the same pool entry still give
                // distinct keys, such as "k0" and "k1".
                if (v.kind == Kind::Mapping) v.keys.push_back(keys[pick(keys.size())] + std::to_string(v.keys.size()));
                v.children.push_back(generate(depth + 1));
            }
        }
        return v;
    }

    void emitValue(const Value& v, const Script& s, int& order) const {
        // As in the hand-written scripts, the note comes before the value's first event and the
        // counter only moves for noted values.
        if (v.noted) s.note("@" + std::to_string(order++));
        switch (v.kind) {
            case Kind::Mapping:
                s.e.BeginMapping();
                for (std::size_t i = 0; i < v.children.size(); ++i) {
                    s.e.Key(v.keys[i]);
                    emitValue(v.children[i], s, order);
                }
                s.e.EndMapping();
                break;
            case Kind::Sequence:
                s.e.BeginSequence();
                for (const Value& child : v.children) emitValue(child, s, order);
                s.e.EndSequence();
                break;
            case Kind::Text: s.e.Text(v.text); break;
            // Numbers go through Scalar, so they are written bare and the reader resolves them as
            // integers.
            case Kind::Number: s.e.Scalar(v.text); break;
            case Kind::Null: s.e.Null(); break;
            case Kind::Nothing: s.e.NullAsNothing(); break;
        }
    }

    static bool scalar(const Value& v) { return v.kind != Kind::Mapping && v.kind != Kind::Sequence; }

    // `line`: the line `v` opens on. Values come in event order, so a later one noted on a line wins.
    void expect(const Value& v, const Document& doc, NodeId id, std::uint32_t line, int& order,
                std::map<std::uint32_t, std::string>& notes) const {
        // Map assignment overwrites. A later value noted on the same line replaces the earlier
        // one, just as the emitter does.
        if (v.noted) notes[line] = "@" + std::to_string(order++);
        const Node& node = doc.at(id);
        if (v.kind == Kind::Mapping) {
            for (std::size_t i = 0; i < v.children.size(); ++i) {
                // The reader's mapping node lists key and value alternately, so entry i is at 2i
                // and 2i + 1.
                const NodeId key = node.children()[2 * i];
                const NodeId value = node.children()[2 * i + 1];
                // After a "? key" a scalar opens on its own ": value" line, a collection on the key's.
                const bool ownLine = NeedsExplicitKey(v.keys[i]) && scalar(v.children[i]);
                expect(v.children[i], doc, value, ownLine ? doc.at(value).line() : doc.at(key).line(), order, notes);
            }
        } else if (v.kind == Kind::Sequence) {
            // An item opens on its dash line, where a reader starts it (a
            // collection item at its first entry, which shares that line); an
            // empty item's null starts right after the dash.
            for (std::size_t i = 0; i < v.children.size(); ++i) {
                expect(v.children[i], doc, node.children()[i], doc.at(node.children()[i]).line(), order, notes);
            }
        }
    }

    // Generator state, advanced by every pick during construction.
    std::uint64_t state_;
    // The generated tree, fixed once the constructor has run.
    Value root_;
};

// The "@N" comment at the end of each line, by line.
std::map<std::uint32_t, std::string> writtenNotes(const std::string& text) {
    // Lines are numbered from 1. Only lines with a " # @" comment get an entry, so comparing maps
    // also checks that no other line carries a note.
    std::map<std::uint32_t, std::string> notes;
    std::uint32_t line = 1;
    for (std::size_t start = 0; start < text.size(); ++line) {
        const std::size_t lineFeed = text.find('\n', start);
        const std::string_view content = std::string_view(text).substr(start, lineFeed - start);
        start = lineFeed + 1;
        if (const std::size_t hash = content.rfind(" # @"); hash != std::string_view::npos) {
            // hash + 3 skips " # " and keeps the "@N" text.
            notes[line] = std::string(content.substr(hash + 3));
        }
    }
    return notes;
}

TEST(CommentTest, GeneratedDocumentsCarryTheLastNoteOfEachLine) {
    std::size_t notedLines = 0;
    // 3000 seeds give 3000 different documents. SCOPED_TRACE reports the seed of any failure so it
    // can be reproduced.
    for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
        SCOPED_TRACE(seed);
        const NotedDocument generated(seed);
        const ScriptEvents events = [&](const Script& s) { generated.Emit(s); };
        const std::string commented = emitScript(events, true);
        const std::string plain = emitScript(events, false);
        // These are ASSERTs, so the first failing seed stops the loop instead of flooding the log.
        ASSERT_EQ(stripComments(commented), plain) << commented;
        ASSERT_EQ(readTree(commented), readTree(plain)) << commented;
        expectCommentColumns(commented);
        StringSource source(plain);
        auto document = ReadDocument(source);
        ASSERT_TRUE(document.has_value()) << plain;
        // The expected lines come from the plain document. They also apply to the commented one
        // because the line above showed both read back to the same tree, line numbers included.
        const auto expected = generated.ExpectedNotes(*document);
        ASSERT_EQ(writtenNotes(commented), expected) << commented;
        // The line counts are summed so the final check can make sure the generator produced many
        // noted lines and not mostly trivial documents.
        notedLines += expected.size();
    }
    // The documents are not all trivial.
    EXPECT_GT(notedLines, 15000u);
}


// ---- the record and the strict text rule ----

// What a text field of a record takes from a scalar: its value text, the
// bytes of a !!binary, nothing for null (the field would stay empty).
std::optional<std::string> textFieldReading(const Document& doc, NodeId id) {
    // A collection or a null gives nothing, just as the field would stay empty.
    const Node& node = doc.at(id);
    if (node.kind() != NodeKind::Scalar || doc.IsNull(id)) return std::nullopt;
    // A !!binary value gives its decoded bytes, or nothing if the base64 does not decode.
    if (node.HasTag(kBinaryTag)) {
        auto bytes = DecodeBinary(node.value());
        if (!bytes) return std::nullopt;
        return *bytes;
    }
    // A plain scalar that resolves to another type is still accepted, as its written text, if
    // Resolve succeeds for its tag and value. The tag is ignored for a text field.
    if (!node.QuotedOrStr() && !Resolve(node.tag(), node.value())) return std::nullopt;
    return std::string(node.value());
}

// The document {k: text, text: 1} under `rule`, read back: the value node
// and the key node.
struct ReadBack {
    // The emitted document, what the reader made of it, and the two scalars under test. The ids
    // stay kNoNode if reading fails.
    std::string written;
    std::optional<Document> document;
    NodeId value = kNoNode;
    NodeId key = kNoNode;
};

// Writes the text as the value of "k" and again as a key under the given rule, then reads the
// result back. Failures are reported with ADD_FAILURE and the partial result is returned, leaving
// callers to ASSERT on the document.
ReadBack writeAndRead(std::string_view text, TextRule rule) {
    ReadBack r;
    r.written = emit([&](Emitter& e) {
        e.BeginMapping();
        e.Key("k");
        e.Text(text, rule);
        e.Key(text, rule);
        e.Uint(1);
        e.EndMapping();
    });
    StringSource source(r.written);
    auto document = ReadDocument(source);
    if (!document) {
        ADD_FAILURE() << r.written << "\n" << document.error().text;
        return r;
    }
    r.document = std::move(*document);
    const Node& root = r.document->at(r.document->root);
    if (root.children().size() != 4) {
        ADD_FAILURE() << r.written;
        return r;
    }
    // As in ReadsBackAsTheSameText, the four root children alternate key and value. The text is at
    // index 1 as a value and at index 2 as a key.
    r.value = root.children()[1];
    r.key = root.children()[2];
    return r;
}

// Texts made of the pieces that the plain scalar grammar turns on, from one
// fixed seed: numbers, signs, dates and times with their separators, reserved
// words, indicators, blanks, line breaks, control and other Unicode
// characters, and now and then a byte that is no UTF-8.
class TextGenerator {
public:
    std::string Next() {
        // Half the texts are date-time shapes and half are random joins of grammar pieces.
        std::string text = pick(2) == 0 ? dateTime() : pieces();
        // About one text in 40 is doubled around 130 "x" characters, making it longer than 128
        // bytes so its key goes explicit.
        if (pick(40) == 0) text = text + std::string(130, 'x') + text;  // past the simple-key limit
        return text;
    }

private:
    // The same linear congruential step as in NotedDocument, with its own state.
    std::size_t pick(std::size_t bound) {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::size_t>(state_ >> 33) % bound;
    }
    template <class T, std::size_t N>
    const T& oneOf(const T (&choices)[N]) {
        return choices[pick(N)];
    }

    std::string pieces() {
        static constexpr std::string_view kPieces[] = {
            "0", "1", "2", "5", "7", "9", "00", "42", "+", "-", ".", ":", " ", "  ", ",", "_", "e", "E", "x",
            "X", "o", "b", "T", "t", "Z", "y", "Y", "n", "N", "true", "False", "null", "NULL", "~", "yes",
            "on", "Off", "inf", "nan", ".inf", ".NaN", "0x", "0o", "0b", "1_000", "1e3", "3.8", "08", "<",
            "<<", "=", "#", " #", ": ", "- ", "? ", "---", "...", "'", "\"", "\\", "!", "&", "*", "%", "@",
            "`", "|", ">", "[", "]", "{", "}", "\t", "\n", "\n\n", "\r", "\x01", std::string_view("\0", 1),
            "\x1b", "\x7f", "é", "日本", "\u0085", "\u00A0", "\u2028", "\u2029", "\uFEFF", "\uFFFE",
            "\U0001F600", "\xFF", "\xC3", "99999999999999999999", "0x10000000000000000", "22:22", "8080:80"};
        std::string text;
        // Zero to five pieces. Zero gives the empty text, which must be quoted so it does not read
        // as null.
        for (std::size_t n = pick(6); n-- > 0;) text += oneOf(kPieces);
        return text;
    }

    // A date with a time, each part in a form the reader takes or nearly so.
    std::string dateTime() {
        static constexpr const char* kDates[] = {"2001-12-14", "2001-1-2", "2000-02-29", "2001-02-29", "2001-13-01",
                                                 "20011-01-01", "2001-12-14x"};
        static constexpr const char* kSeparators[] = {"", " ", "  ", "   ", "T", "t", "\t", "T ", " T"};
        static constexpr const char* kTimes[] = {"21:59:43", "1:2:3", "21:59:43", "24:00:00", "21:59", "21:59:60", ""};
        static constexpr const char* kFractions[] = {"", "", ".10", ",10", ".", ",", ",5", ".1_0"};
        static constexpr const char* kZones[] = {"", "", "", "Z", "z", "+05:00", "-05:00", "+5:00", "+25:00", " Z"};
        // One time in four the date stands alone. Otherwise a separator, time, fraction and zone
        // are added, each of which may be empty.
        std::string text = oneOf(kDates);
        if (pick(4) == 0) return text;
        text += oneOf(kSeparators);
        text += oneOf(kTimes);
        text += oneOf(kFractions);
        text += oneOf(kZones);
        return text;
    }

    // A fixed seed, so every run tests the same 20000 texts.
    std::uint64_t state_ = 16;
};

// Under the strict rule every text reads back as a text, the same one (bytes
// that are no UTF-8 as a !!binary of the same bytes); under the record rule
// a record's text field reads back the same text. The two rules differ only
// where the strict one quotes a text that this reader takes for something
// else when plain.
TEST(TextRuleTest, GeneratedTextsReadBack) {
    // 20000 texts, each checked under both rules as a value and as a key.
    TextGenerator generator;
    int parted = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = generator.Next();
        SCOPED_TRACE(::testing::PrintToString(text));
        const TextStyle record = ChooseTextStyle(text, TextRule::Record);
        const TextStyle strict = ChooseTextStyle(text, TextRule::Strict);
        // Where the rules part, the only allowed difference is Record writing plain and Strict
        // writing double quotes, and only for a text the plain grammar reads as something other
        // than a str.
        if (record != strict) {
            EXPECT_EQ(record, TextStyle::Plain);
            EXPECT_EQ(strict, TextStyle::DoubleQuoted);
            EXPECT_NE(PlainKind(text), ScalarKind::Str);
            ++parted;
        }

        // Under the strict rule each node must read back as a quoted or str scalar with the same
        // text. Binary cases must carry the !!binary tag and decode to the original bytes.
        const ReadBack asStrict = writeAndRead(text, TextRule::Strict);
        ASSERT_TRUE(asStrict.document.has_value());
        for (NodeId id : {asStrict.value, asStrict.key}) {
            const Node& node = asStrict.document->at(id);
            if (strict == TextStyle::Binary) {
                EXPECT_TRUE(node.HasTag(kBinaryTag)) << asStrict.written;
                // value_or("") makes a base64 string that fails to decode compare unequal, unless
                // the original text was empty.
                EXPECT_EQ(DecodeBinary(node.value()).value_or(""), text) << asStrict.written;
            } else {
                EXPECT_TRUE(node.QuotedOrStr()) << asStrict.written << node.tag();
                EXPECT_EQ(node.value(), text) << asStrict.written;
            }
        }

        // Under the record rule only the text field's reading is checked. Plain timestamps may
        // come back with a timestamp tag and still give the same text.
        const ReadBack asRecord = writeAndRead(text, TextRule::Record);
        ASSERT_TRUE(asRecord.document.has_value());
        for (NodeId id : {asRecord.value, asRecord.key}) {
            EXPECT_EQ(textFieldReading(*asRecord.document, id), text) << asRecord.written;
        }
    }
    // The generator reaches the texts on which the two rules part.
    EXPECT_GT(parted, 40);
}

// The texts on which the record layout and the reader part: dates whose time
// follows several blanks or has a "," fraction. The record rule writes them
// plain (a text field reads them back as written), the strict rule quotes
// them. The forms on which both agree stay as they were.
TEST(TextRuleTest, TimestampFormsOnlyTheReaderTakes) {
    // Each case gives the text, its exact written form under each rule, and the tag the record
    // form reads back with.
    const struct {
        const char* text;
        const char* record;  // as written under each rule
        const char* strict;
        std::string_view recordTag;  // the record form, read back
    } cases[] = {
        {"2001-12-14  21:59:43.10", "2001-12-14  21:59:43.10", R"("2001-12-14  21:59:43.10")", kTimestampTag},
        {"2001-12-14   1:2:3", "2001-12-14   1:2:3", R"("2001-12-14   1:2:3")", kTimestampTag},
        {"2001-12-14 21:59:43,10", "2001-12-14 21:59:43,10", R"("2001-12-14 21:59:43,10")", kTimestampTag},
        {"2001-12-14  21:59:43,5", "2001-12-14  21:59:43,5", R"("2001-12-14  21:59:43,5")", kTimestampTag},
        {"2001-12-14T21:59:43,10Z", "2001-12-14T21:59:43,10Z", R"("2001-12-14T21:59:43,10Z")", kTimestampTag},
        {"2001-12-14t21:59:43,10-05:00", "2001-12-14t21:59:43,10-05:00", R"("2001-12-14t21:59:43,10-05:00")",
         kTimestampTag},
        // where both agree
        {"2001-12-14 21:59:43.10", R"("2001-12-14 21:59:43.10")", R"("2001-12-14 21:59:43.10")", kStrTag},
        {"2001-12-14T21:59:43.10Z", R"("2001-12-14T21:59:43.10Z")", R"("2001-12-14T21:59:43.10Z")", kStrTag},
        {"2001-12-14  21:59:43Z", "2001-12-14  21:59:43Z", "2001-12-14  21:59:43Z", kStrTag},
        {"2001-12-14 21:59:43,", "2001-12-14 21:59:43,", "2001-12-14 21:59:43,", kStrTag},
        {"2001-12-14\t21:59:43", R"("2001-12-14\t21:59:43")", R"("2001-12-14\t21:59:43")", kStrTag},
        // integers beyond 64 bits: a text to this reader, quoted under both
        {"0x10000000000000000", R"("0x10000000000000000")", R"("0x10000000000000000")", kStrTag},
    };
    // For each case the test checks both written forms, then reads both documents back as a value
    // and as a key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(emitValue(c.text, TextRule::Record), std::string("k: ") + c.record + "\n");
        EXPECT_EQ(emitValue(c.text, TextRule::Strict), std::string("k: ") + c.strict + "\n");
        const ReadBack asRecord = writeAndRead(c.text, TextRule::Record);
        const ReadBack asStrict = writeAndRead(c.text, TextRule::Strict);
        ASSERT_TRUE(asRecord.document.has_value() && asStrict.document.has_value());
        for (NodeId id : {asRecord.value, asRecord.key}) {
            // The record rule's plain form reads back with the listed tag, timestamp for the first
            // six cases, and still has the original text as its value.
            EXPECT_EQ(asRecord.document->at(id).tag(), c.recordTag);
            EXPECT_EQ(asRecord.document->at(id).value(), c.text);
        }
        for (NodeId id : {asStrict.value, asStrict.key}) {
            // The strict rule always reads back as a str with the original text.
            EXPECT_EQ(asStrict.document->at(id).tag(), kStrTag);
            EXPECT_EQ(asStrict.document->at(id).value(), c.text);
        }
    }
}

}  // namespace
}  // namespace stacksew::yaml
