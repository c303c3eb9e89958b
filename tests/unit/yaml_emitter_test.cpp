#include "yaml/emitter.hpp"

#include <gtest/gtest.h>

#include "common/io.hpp"
#include "yaml/reader.hpp"

#include <functional>
#include <string>
#include <vector>

namespace stacksew::yaml {
namespace {

std::string emit(const std::function<void(Emitter&)>& events) {
    StringOutput out;
    Emitter emitter(out);
    events(emitter);
    EXPECT_TRUE(emitter.Finish().has_value());
    return out.text;
}

// The document {k: text}.
std::string emitValue(std::string_view text) {
    return emit([&](Emitter& e) {
        e.BeginMapping();
        e.Key("k");
        e.Text(text);
        e.EndMapping();
    });
}

struct ScalarCase {
    std::string text;
    std::string written;  // what follows "k: " (the rest of the document for block scalars)
};

void PrintTo(const ScalarCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class TextStyleTest : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(TextStyleTest, WrittenAs) {
    const ScalarCase& c = GetParam();
    std::string expected = "k: " + c.written;
    if (expected.back() != '\n') expected += '\n';
    EXPECT_EQ(emitValue(c.text), expected);
}

// Whatever the style, the text reads back unchanged, as a value and as a key,
// and never as null (which would leave a text field empty).
TEST_P(TextStyleTest, ReadsBackAsTheSameText) {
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
    ASSERT_TRUE(document.has_value()) << written << "\n" << document.error().text;
    const Node& root = document->at(document->root);
    ASSERT_EQ(root.children().size(), 4u) << written;
    for (NodeId id : {root.children()[1], root.children()[2]}) {
        const Node& node = document->at(id);
        if (ChooseTextStyle(text) == TextStyle::Binary) {
            EXPECT_EQ(node.tag(), "!!binary");
            continue;
        }
        EXPECT_EQ(node.value(), text) << written;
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

TEST(EmitterTest, ExplicitKeyLengthCountsBytes) {
    // 64 two-byte letters are 128 bytes; one more makes the key explicit.
    std::string key;
    for (int i = 0; i < 64; ++i) key += "é";
    EXPECT_FALSE(NeedsExplicitKey(key));
    EXPECT_TRUE(NeedsExplicitKey(key + "é"));
    EXPECT_TRUE(NeedsExplicitKey("a\u0085b"));
    EXPECT_FALSE(NeedsExplicitKey("a\tb"));
}

// A stream that records every piece it is handed and can refuse from a given call on.
class RecordingOutput final : public OutputStream {
public:
    explicit RecordingOutput(int failFrom = -1) : failFrom_(failFrom) {}
    Result<void> Write(std::string_view bytes) override {
        if (failFrom_ >= 0 && static_cast<int>(pieces.size()) >= failFrom_) {
            ++refused;
            return Fail("write /out/file.yml: no space left on device");
        }
        pieces.emplace_back(bytes);
        return {};
    }
    std::vector<std::string> pieces;
    int refused = 0;

private:
    int failFrom_;
};

void emitLongSequence(Emitter& e, int items) {
    e.BeginSequence();
    for (int i = 0; i < items; ++i) e.Text("item-" + std::to_string(i));
    e.EndSequence();
}

TEST(EmitterTest, BuffersInPiecesOfAtLeast64KiB) {
    RecordingOutput out;
    Emitter emitter(out);
    emitLongSequence(emitter, 30000);
    EXPECT_GE(out.pieces.size(), 2u) << "pieces reach the stream before the end";
    ASSERT_TRUE(emitter.Finish().has_value());
    std::string joined;
    for (std::size_t i = 0; i < out.pieces.size(); ++i) {
        if (i + 1 < out.pieces.size()) {
            EXPECT_GE(out.pieces[i].size(), Emitter::kBufferSize);
        }
        joined += out.pieces[i];
    }
    StringOutput whole;
    Emitter reference(whole);
    emitLongSequence(reference, 30000);
    ASSERT_TRUE(reference.Finish().has_value());
    EXPECT_EQ(joined, whole.text);
    EXPECT_EQ(joined.substr(0, 16), "- item-0\n- item-");
}

TEST(EmitterTest, WriteErrorCarriesTheStreamText) {
    {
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
        Emitter emitter(out);
        emitLongSequence(emitter, 30000);
        const auto result = emitter.Finish();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text, "yaml: write error: write /out/file.yml: no space left on device");
        ASSERT_EQ(out.pieces.size(), 1u);
        EXPECT_GE(out.pieces[0].size(), Emitter::kBufferSize);
        EXPECT_EQ(out.refused, 1);
    }
}

}  // namespace
}  // namespace stacksew::yaml
