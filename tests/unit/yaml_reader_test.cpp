/*
 * Tests ReadDocument, which pulls bytes from a ByteSource and builds a Document from the first
 * YAML document only. The tests cover the exact error texts, the nesting depth limit and its line
 * numbers, documents that read as null, reading that stops once the first document ends, byte
 * order marks, scalar tags, styles and lines, and alias targets. ChunkSource hands out its input
 * in pieces of a chosen size and can fail at the end, so each behaviour is checked wherever the
 * piece boundaries fall.
 */
#include "yaml/reader.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include "yaml/resolve.hpp"

namespace stacksew::yaml {
namespace {

// Builds a StringSource over `text` for one call and returns the reader's result unchanged.
Result<Document> parse(std::string_view text) {
    StringSource source(text);
    return ReadDocument(source);
}

// Hands out its text in pieces of `step` bytes, then fails if asked again.
class ChunkSource final : public ByteSource {
public:
    // `step` caps each Read. `failAtEnd` turns the end of the text into a failure instead of a
    // zero-byte read.
    ChunkSource(std::string text, std::size_t step, bool failAtEnd)
        : text_(std::move(text)), step_(step), failAtEnd_(failAtEnd) {}
    Result<std::size_t> Read(char* buffer, std::size_t size) override {
        // Counts every call, including the last one at the end of the text.
        ++reads;
        // A zero-byte read marks the end of input. With `failAtEnd`, the Fail text comes back as
        // "yaml: input error: connection reset" instead.
        if (offset_ == text_.size()) {
            if (failAtEnd_) return Fail("connection reset");
            return 0;
        }
        // Takes the smallest of the buffer size, the step and the bytes left. For example, with a
        // step of 7 and 10 bytes left, reads return 7 and then 3.
        const std::size_t n = std::min({size, step_, text_.size() - offset_});
        text_.copy(buffer, n, offset_);
        offset_ += n;
        return n;
    }
    int reads = 0;

private:
    std::string text_;
    std::size_t step_;
    bool failAtEnd_;
    std::size_t offset_ = 0;
};

TEST(ReadDocument, Failures) {
    const std::string deepFlow = "a: " + std::string(10001, '[') + std::string(10001, ']');
    std::string deepBlock = "a:\n";
    for (int i = 1; i <= 10001; ++i) deepBlock += std::string(static_cast<std::size_t>(i), ' ') + "b:\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "EOF"},
        {"   \n# only a comment\n\n", "EOF"},
        {"a: b: c", "yaml: mapping values are not allowed in this context"},
        {"a: 1\nb: c: d\n", "yaml: line 2: mapping values are not allowed in this context"},
        {"a: 1\n b: 2\n", "yaml: line 2: mapping values are not allowed in this context"},
        {"a: [1, 2\nb: 3\n", "yaml: line 1: did not find expected ',' or ']'"},
        {"a: 'open\n", "yaml: line 2: found unexpected end of stream"},
        {"a: *nowhere\n", "yaml: unknown anchor 'nowhere' referenced"},
        {"a: *x\nb: &x 1\n", "yaml: unknown anchor 'x' referenced"},
        {"a: 1\n\xff\n", "yaml: invalid leading UTF-8 octet"},
        {deepFlow, "yaml: exceeded max depth of 10000"},
        {deepBlock, "yaml: line 10001: exceeded max depth of 10000"},
        // Like the parser's errors, the depth error names a line from the second one on.
        {"a: 1\nb: " + std::string(10001, '[') + std::string(10001, ']'), "yaml: line 2: exceeded max depth of 10000"},
        {"- " + [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "- ";
             return s;
         }() + "x\n",
         "yaml: exceeded max depth of 10000"},
    };
    // ASSERT_FALSE ends the whole test at the first case that parses. This stops error() from
    // being read on a result that holds a value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const auto doc = parse(c.text);
        ASSERT_FALSE(doc.has_value());
        EXPECT_EQ(doc.error().text, c.error);
    }
}

TEST(ReadDocument, NestingUpToTheLimitIsRead) {
    // Exactly 10000 nested sequences are accepted. Each bracket pair is one node, so the document
    // holds 10000 nodes.
    const std::string text = std::string(10000, '[') + std::string(10000, ']');
    const auto doc = parse(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().text;
    EXPECT_EQ(doc->size(), 10000u);
}

TEST(ReadDocument, ManyValuesInsideDeepFlowNestingEndWithAnError) {
    // Each value costs the scanner time in proportion to the flow depth: at the
    // depth limit, a few megabytes of values would take hours.
    std::string text = "a: 1\nb: " + std::string(9000, '[');
    for (int i = 0; i < 20000; ++i) text += "x,";
    text += std::string(9000, ']');
    const auto doc = parse(text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().text, "yaml: line 2: too much content inside deeply nested flow collections");

    // Block nesting costs nothing of the kind, and shallow flow nesting little.
    std::string wide = "a: [";
    // 200000 small sequences at depth 2 must be read without hitting the content guard.
    for (int i = 0; i < 200000; ++i) wide += "[x, y], ";
    wide += "]\n";
    const auto read = parse(wide);
    ASSERT_TRUE(read.has_value()) << read.error().text;
}

TEST(ReadDocument, HugeNestingEndsWithAnError) {
    // 100000 levels on one line end with the depth error and no line number.
    const std::string text = std::string(100000, '[') + std::string(100000, ']');
    const auto doc = parse(text);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().text, "yaml: exceeded max depth of 10000");
}

TEST(ReadDocument, NullDocuments) {
    // These cover empty documents with markers, the null words, an explicit null tag over an empty
    // quoted string, and an empty first document whose following mapping is never read.
    for (const char* text : {"---", "--- \n", "~", "null", "NULL", "--- # comment\n...\n", "!!null ''", "---\n---\na: 1"}) {
        SCOPED_TRACE(text);
        const auto doc = parse(text);
        ASSERT_TRUE(doc.has_value()) << doc.error().text;
        EXPECT_TRUE(doc->IsNull(doc->root));
    }
    // Quoted '~' and "" are strings, `0` is a number, and an empty mapping or sequence is still a
    // node, so none of these is null.
    for (const char* text : {"'~'", "\"\"", "a: 1", "[]", "0"}) {
        SCOPED_TRACE(text);
        const auto doc = parse(text);
        ASSERT_TRUE(doc.has_value()) << doc.error().text;
        EXPECT_FALSE(doc->IsNull(doc->root));
    }
}

TEST(ReadDocument, OnlyTheFirstDocumentIsRead) {
    // The second document holds an unclosed flow sequence. The read succeeds only because that
    // document is never parsed.
    ChunkSource source("a: 1\n---\nb: [\n", 4096, false);
    const auto doc = ReadDocument(source);
    ASSERT_TRUE(doc.has_value()) << doc.error().text;
    const Node& root = doc->at(doc->root);
    ASSERT_EQ(root.kind(), NodeKind::Mapping);
    ASSERT_EQ(root.children().size(), 2u);
    EXPECT_EQ(doc->at(root.children()[0]).value(), "a");
}

TEST(ReadDocument, StopsPullingAfterTheFirstDocument) {
    // The source fails once its bytes are used up; the first document ends
    // before that, so the failure is never seen.
    ChunkSource source("a: 1\n---\nb: 2\n", 64, true);
    const auto doc = ReadDocument(source);
    ASSERT_TRUE(doc.has_value()) << doc.error().text;
}

// What follows the first document is never decoded, so a fault there is not
// reported, however the source hands out its bytes and wherever the marker
// falls; a fault in the first document still is.
TEST(ReadDocument, FaultsAfterTheFirstDocumentAreNeverSeen) {
    // Each ASCII byte is widened with a zero byte in little-endian order. The same two bytes
    // appended after the marker below are reported as a fault in the bad cases, when they appear
    // inside the first document.
    const auto utf16le = [](std::string_view ascii) {
        std::string out = "\xFF\xFE";
        for (char c : ascii) out += std::string{c, '\0'};
        return out;
    };
    const auto utf16be = [](std::string_view ascii) {
        std::string out = "\xFE\xFF";
        for (char c : ascii) out += std::string{'\0', c};
        return out;
    };
    const std::string first = "services: {a: {image: x}}\n";
    // A 70000-byte comment line pushes the marker far from the start of the input and across any
    // read piece.
    const std::string filler(70000, '#');  // a comment line longer than any buffer
    const struct {
        std::string name;
        std::string text;
    } good[] = {
        {"bad byte after ---", first + "---\n\xFF\n"},
        {"bad byte 16 KB on", first + "---\n" + std::string(16 * 1024, ' ') + "\xFF\n"},
        {"bad byte on the marker line", first + "--- \xFF\n"},
        {"bad byte after ...", first + "...\n\xFF"},
        {"carriage returns", "a: 1\r---\r\xFF"},
        {"carriage returns and line feeds", "a: 1\r\n---\r\n\xFF"},
        {"next-line characters", "a: 1\xC2\x85---\xC2\x85\xFF"},
        {"line separators", "a: 1\xE2\x80\xA8...\xE2\x80\xA8\xFF"},
        {"syntax error after ---", first + "---\nb: [\n"},
        {"after a long line", "a: 1\n" + filler + "\n---\n\xFF"},
        {"the first document with its own marker", "--- {a: 1}\n---\n\xFF"},
        {"utf-16le", utf16le("a: 1\n---\n") + std::string("\x00\xDC", 2)},
        {"utf-16be", utf16be("a: 1\n---\n") + std::string("\xDC\x00", 2)},
    };
    for (const auto& c : good) {
        // Steps of 1, 2, 3 and 5 split markers and multi-byte line breaks at every offset. 4096
        // and 1 << 20 deliver whole stretches at once.
        for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5}, std::size_t{4096},
                                       std::size_t{1} << 20}) {
            SCOPED_TRACE(c.name + ", pieces of " + std::to_string(step));
            ChunkSource source(c.text, step, false);
            const auto doc = ReadDocument(source);
            ASSERT_TRUE(doc.has_value()) << doc.error().text;
            EXPECT_EQ(doc->at(doc->root).kind(), NodeKind::Mapping);
        }
    }
    // Here the fault lies inside the first document: before the marker, in content on the opening
    // marker line, after a "---" in the middle of a line, or after a "---" with no separator
    // following it. The last two are not document markers.
    const struct {
        std::string name;
        std::string text;
        std::string error;
    } bad[] = {
        {"bad byte before the marker", "a: 1\n\xFF\n---\n", "yaml: invalid leading UTF-8 octet"},
        {"bad byte in content on the first marker line", "--- a\xFF\n---\n", "yaml: invalid leading UTF-8 octet"},
        {"bad byte after a mid-line ---", "a: x---\xFF\n", "yaml: invalid leading UTF-8 octet"},
        {"bad byte right after --- (no marker)", "a: 1\n---\xFF", "yaml: invalid leading UTF-8 octet"},
        {"utf-16 fault in the first document", utf16le("a: 1\n") + std::string("\x00\xDC", 2) + utf16le("\n---\n").substr(2),
         "yaml: unexpected low surrogate area"},
    };
    for (const auto& c : bad) {
        for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            SCOPED_TRACE(c.name + ", pieces of " + std::to_string(step));
            ChunkSource source(c.text, step, false);
            const auto doc = ReadDocument(source);
            ASSERT_FALSE(doc.has_value());
            EXPECT_EQ(doc.error().text, c.error);
        }
    }
}

// The feed holds its input in buffers; a marker that falls across the end of
// one is still found.
TEST(ReadDocument, MarkerAcrossTheFeedBufferIsFound) {
    for (std::size_t length = 32755; length <= 32780; ++length) {
        SCOPED_TRACE(length);
        std::string text = "a: 1\n#";
        // "a: 1\n#" is 6 bytes. Adding `length - 7` filler bytes and a newline makes the text
        // `length` bytes long, so "---" starts at offset `length`. Across the sweep, the marker
        // moves one byte at a time.
        text += std::string(length - text.size() - 1, 'x') + "\n---\n\xFF\n";
        // The second lead shifts the same text by 32768 newline bytes, which moves the marker to
        // different buffer positions.
        for (const std::string& lead : {std::string(), std::string(32768, '\n')}) {
            ChunkSource source(lead + text, 1 << 20, false);
            const auto doc = ReadDocument(source);
            ASSERT_TRUE(doc.has_value()) << doc.error().text;
        }
    }
}

TEST(ReadDocument, PullsTheSourceInPieces) {
    std::string text = "services:\n";
    // Each of the 200 services adds a key and a mapping value, so the services mapping ends up
    // with 400 children.
    for (int i = 0; i < 200; ++i) text += "  s" + std::to_string(i) + ": {image: nginx}\n";
    ChunkSource source(text, 7, false);
    const auto doc = ReadDocument(source);
    ASSERT_TRUE(doc.has_value()) << doc.error().text;
    // Pieces of 7 bytes force well over 100 reads.
    EXPECT_GT(source.reads, 100);
    EXPECT_EQ(doc->at(doc->at(doc->root).children()[1]).children().size(), 400u);
}

TEST(ReadDocument, SourceFailureIsReported) {
    // "a: 1\nb:" is 7 bytes, served as 3, 3 and 1. The next read fails before the document is
    // complete, so the source's error is reported.
    ChunkSource source("a: 1\nb:", 3, true);
    const auto doc = ReadDocument(source);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error().text, "yaml: input error: connection reset");
}

TEST(ReadDocument, AnExceptionOfTheSourceCrossesTheParserAndComesOutWhole) {
    // A source that runs out of memory half way: the failure reaches the
    // caller as it was thrown, not as a parser error.
    class Exhausted final : public ByteSource {
    public:
        Result<std::size_t> Read(char* buffer, std::size_t size) override {
            // The first read hands out an unclosed flow sequence, so the parser must ask again,
            // and that second call throws.
            if (served_) throw std::bad_alloc();
            served_ = true;
            const std::string_view text = "a: 1\nb: [";
            const std::size_t n = std::min(size, text.size());
            text.copy(buffer, n);
            return n;
        }

    private:
        bool served_ = false;
    } source;
    EXPECT_THROW((void)ReadDocument(source), std::bad_alloc);
}

TEST(ReadDocument, ByteOrderMarks) {
    const auto utf16 = [](std::string_view ascii, bool little) {
        std::string out = little ? std::string("\xff\xfe") : std::string("\xfe\xff");
        for (char c : ascii) {
            if (little) {
                out += c;
                out += '\0';
            } else {
                out += '\0';
                out += c;
            }
        }
        return out;
    };
    // The inputs are a UTF-8 mark with a non-ASCII value and UTF-16 text in both byte orders. The
    // value is checked only by its first letter, since its bytes differ between inputs.
    for (const std::string& text : {std::string("\xef\xbb\xbf" "key: v\xc3\xa9"), utf16("key: v", true), utf16("key: v", false)}) {
        const auto doc = parse(text);
        ASSERT_TRUE(doc.has_value()) << doc.error().text;
        const Node& root = doc->at(doc->root);
        ASSERT_EQ(root.kind(), NodeKind::Mapping);
        EXPECT_EQ(doc->at(root.children()[0]).value(), "key");
        EXPECT_TRUE(doc->at(root.children()[1]).value().starts_with("v"));
    }
}

TEST(ReadDocument, ScalarTagsStylesAndLines) {
    const auto doc = parse(
        "a: 1\n"
        "b: '1'\n"
        "c: !!str 1\n"
        "d: !custom x\n"
        "e: |\n  text\n"
        "<<: {}\n"
        "'<<': x\n"
        "f: !<tag:yaml.org,2002:int> 7\n"
        "g: ! 12\n"
        "h: \"a\\tb\"\n");
    ASSERT_TRUE(doc.has_value()) << doc.error().text;
    const Node& root = doc->at(doc->root);
    const struct {
        const char* tag;
        ScalarStyle style;
        bool tagged;
        std::uint32_t line;
        const char* value;
    } expected[] = {
        {"!!int", ScalarStyle::Plain, false, 1, "1"},
        {"!!str", ScalarStyle::SingleQuoted, false, 2, "1"},
        {"!!str", ScalarStyle::Plain, true, 3, "1"},
        {"!custom", ScalarStyle::Plain, true, 4, "x"},
        {"!!str", ScalarStyle::Literal, false, 5, "text\n"},
        {"!!map", ScalarStyle::Plain, false, 7, ""},
        {"!!str", ScalarStyle::Plain, false, 8, "x"},
        {"!!int", ScalarStyle::Plain, true, 9, "7"},
        {"!!int", ScalarStyle::Plain, false, 10, "12"},
        {"!!str", ScalarStyle::DoubleQuoted, false, 11, "a\tb"},
    };
    ASSERT_EQ(root.children().size(), 2 * std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const Node& v = doc->at(root.children()[2 * i + 1]);
        EXPECT_EQ(v.tag(), expected[i].tag);
        EXPECT_EQ(v.style(), expected[i].style);
        EXPECT_EQ(v.tagged(), expected[i].tagged);
        EXPECT_EQ(v.line(), expected[i].line);
        EXPECT_EQ(v.value(), expected[i].value);
    }
    // Index 10 is the key of the sixth entry. A plain `<<` takes the merge tag, while the quoted
    // one at index 12 stays a string.
    EXPECT_EQ(doc->at(root.children()[10]).tag(), kMergeTag);   // plain <<
    EXPECT_EQ(doc->at(root.children()[12]).tag(), kStrTag);     // quoted '<<'
}

TEST(ReadDocument, AliasesPointAtTheirAnchors) {
    // Keys and values alternate, so the values of a, b, c, d and e sit at indices 1, 3, 5, 7 and
    // 9.
    const auto doc = parse("a: &x [1]\nb: *x\nc: &x 2\nd: *x\ne: &self [*self]\n");
    ASSERT_TRUE(doc.has_value()) << doc.error().text;
    const Node& root = doc->at(doc->root);
    const Node& b = doc->at(root.children()[3]);
    ASSERT_EQ(b.kind(), NodeKind::Alias);
    EXPECT_EQ(b.value(), "x");
    EXPECT_EQ(b.target(), root.children()[1]);
    // A later anchor of the same name wins for later aliases.
    EXPECT_EQ(doc->at(root.children()[7]).target(), root.children()[5]);
    // An alias inside its own anchored node refers back to it.
    const NodeId self = root.children()[9];
    EXPECT_EQ(doc->at(doc->at(self).children()[0]).target(), self);
    // The alias `b` reports the short tag of its target's kind, the sequence at `a`.
    EXPECT_EQ(doc->ShortTag(root.children()[3]), kSeqTag);
}

}  // namespace
}  // namespace stacksew::yaml
