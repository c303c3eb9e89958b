#pragma once
// A small block-style YAML emitter: the caller hands it events (collections,
// keys and scalars) and it lays them out with an indentation step of two
// spaces, an unlimited line width and fixed scalar styles.
//
// Layout: the items of a sequence stand two columns right of their key; a
// mapping that is a sequence item starts on the dash line; empty collections
// are written "{}" and "[]"; a key over 128 bytes or with a line break is
// written in the explicit "? key" / ": value" form.
//
// Comments: a value given a Note gets "# " and the note at the end of the
// line it opens on, the "#" in column 41 (two blanks after a longer line);
// without notes the output is the same, byte for byte, as with their
// comments taken off again.
//
// Text goes through one 64 KiB buffer to the OutputStream (an explicit key
// stays in it, however long, until its value's event has come, since its
// "? key" line may take that value's comment). After the stream has failed
// every further event is ignored; Finish reports the failure.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/io.hpp"

namespace stacksew::yaml {

// How a text scalar is written.
enum class TextStyle { Plain, SingleQuoted, DoubleQuoted, Literal, Binary };

// Which texts are quoted because they would read back as something else.
// Record: the record layout, for texts that a record's text field reads back
// (it takes any scalar as its text); a date whose time follows several blanks
// or has a "," fraction stays plain there. Strict: besides those, whatever
// this reader would not resolve as a text, for values that must read back as
// texts wherever they go.
enum class TextRule { Record, Strict };

// The style in which `text` is written, as a value or as a key. Invalid UTF-8
// cannot be written as a text at all; it is written as a "!!binary" scalar
// holding its base64 form, which reads back as the same bytes.
TextStyle ChooseTextStyle(std::string_view text, TextRule rule = TextRule::Record);

// True when `text`, written plain, would read back as something other than a
// text under `rule`: null, a boolean word, a number, a timestamp or a
// sexagesimal number.
bool ResolvesAsNonText(std::string_view text, TextRule rule = TextRule::Record);

// True when the key must be written in the explicit "? " form.
bool NeedsExplicitKey(std::string_view key);

class Emitter {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    explicit Emitter(OutputStream& out);
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    // A mapping takes Key and value events in turns; a sequence takes values.
    void BeginMapping();
    void EndMapping();
    void BeginSequence();
    void EndSequence();
    // `rule` as for Text: a key that others than a record read back must stay a text too.
    void Key(std::string_view key, TextRule rule = TextRule::Record);
    // A key that the caller knows to be written plain (ChooseTextStyle gives
    // Plain and no explicit form is needed), such as a record's field names:
    // written without looking at it again.
    void PlainKey(std::string_view key);

    void Null();
    void Bool(bool value);
    void Uint(std::uint64_t value);
    // A text scalar, quoted as `rule` asks.
    void Text(std::string_view text, TextRule rule = TextRule::Record);
    // A scalar of another type (a number, a boolean, a timestamp), written
    // plain as given; the caller makes sure it reads back as that type.
    void Scalar(std::string_view spelling);
    // The same with its tag before it ("!!float 1").
    void Tagged(std::string_view tag, std::string_view spelling);
    // A null written as nothing: the key's or the dash's line ends there,
    // without a blank. At the document's root, where nothing would read as
    // no document, it is written "null".
    void NullAsNothing();
    // Bytes as a "!!binary" scalar, their base64 form on one line.
    void Binary(std::string_view bytes);

    // The comment of the value whose event comes next (a Begin* or a scalar
    // event). It ends the line the value opens on: the key's line after a
    // key, the dash line of a sequence item, the header line of a literal
    // block. After an explicit "? key" a collection's comment goes on the
    // "? key" line, a scalar's on its ": value" line. Where several values
    // open on one line ("- name: x"), the line carries the last note given
    // for it. A comment that holds a line break, a control character or
    // invalid UTF-8 is written quoted (as Quote does), so that it stays one
    // comment on its line.
    // `printableAscii`: the caller knows the comment to be printable ASCII,
    // which then is not looked at again.
    void Note(std::string_view comment, bool printableAscii = false);

    // Hands the rest of the buffer to the stream. Gives
    // "yaml: write error: " and the stream's text if any write failed.
    Result<void> Finish();

private:
    enum class Kind { Mapping, Sequence };
    // Where the next value goes: after nothing (document start), after
    // "key:", or after "- " / "? " / ": " (a value laid out as a sequence item).
    enum class Slot { Document, AfterKey, AfterDash };
    struct Frame {
        Kind kind;
        Slot opener;           // the slot in which the collection began
        std::size_t indent;    // column of its keys or dashes
        std::size_t count = 0;
        bool keyPending = false;          // mapping: a key waits for its value
        bool blankOwed = false;           // mapping: the ":" of an explicit key waits for its blank
        Slot valueSlot = Slot::AfterKey;  // mapping: the slot that value goes to
        std::size_t valueColumn = 0;      // mapping: the column of the key or "?"
    };

    // Positions the output for the next value and tells where it goes.
    Slot openValue(std::size_t& column, bool collection = false);
    void beginCollection(Kind kind);
    void endCollection();
    // Opens a key's line in the current mapping; null outside a mapping.
    Frame* startKey();
    void newLineAt(std::size_t column, bool sameLine);
    void scalarWord(std::string_view word);
    void writeText(std::string_view text, TextRule rule, Slot slot, std::size_t column);
    void writeDoubleQuoted(std::string_view text);
    void writeSingleQuoted(std::string_view text);
    void writeLiteral(std::string_view text, std::size_t indent);
    void writeBinary(std::string_view bytes);

    // Ends the current line, with its comment if it has one.
    void endLine();
    // Writes the comment of the line that ends now and takes up one that waits for the next line.
    void noteLine();
    // After an explicit key: puts the comment of the "? key" line in and lets the buffer go again.
    void settleKeyLine(bool collection);
    // The padding and the comment for a line of `column` code points.
    std::string commentFor(std::size_t column, std::string_view note) const;
    // Code points on the line that ends at buffer offset `end`.
    std::size_t columnAt(std::size_t end) const;

    void put(std::string_view bytes);
    void put(char c);
    void spaces(std::size_t n);
    void flush();

    OutputStream& out_;
    std::string buffer_;
    std::optional<Error> error_;
    std::vector<Frame> stack_;
    bool lineStart_ = true;

    // Notes: kNoteHere when the current line has a comment (lineNote_),
    // kNoteNext when one waits for the line that the next value opens
    // (nextNote_). Zero, the only test a line end makes, without notes.
    static constexpr unsigned char kNoteHere = 1;
    static constexpr unsigned char kNoteNext = 2;
    unsigned char notes_ = 0;
    std::string lineNote_;
    std::string nextNote_;
    // Code points of the current line that were handed to the stream already.
    std::size_t flushedColumn_ = 0;
    // An explicit key's "? key" line waits in the buffer (which is not handed
    // on meanwhile) for its value, whose comment it may carry.
    bool held_ = false;
    std::size_t keyLineEnd_ = 0;  // buffer offset of the line break ending "? key"
    bool keyNoted_ = false;
    std::string keyNote_;
};

}  // namespace stacksew::yaml
