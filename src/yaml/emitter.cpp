#include "yaml/emitter.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/base64.hpp"
#include "common/quote.hpp"
#include "common/utf8.hpp"
#include "yaml/resolve.hpp"

namespace stacksew::yaml {

namespace {

constexpr std::size_t kIndent = 2;
constexpr std::size_t kMaxSimpleKey = 128;

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isPrintable(char32_t c) {
    return c == 0x0A || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF);
}

bool isBreak(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Characters that a plain, single-quoted or literal scalar cannot carry. The
// line and paragraph separators are printable, but a reader takes them for
// line breaks, so they travel escaped as \L and \P.
bool needsEscape(char32_t c) { return !isPrintable(c) || c == 0x2028 || c == 0x2029; }

// ^[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\.[0-9_]*)?$
bool isSexagesimal(std::string_view s) {
    std::size_t pos = 0;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
    if (pos >= s.size() || !isAsciiDigit(s[pos])) return false;
    ++pos;
    while (pos < s.size() && (isAsciiDigit(s[pos]) || s[pos] == '_')) ++pos;
    std::size_t groups = 0;
    while (pos < s.size() && s[pos] == ':') {
        ++pos;
        std::size_t n = 0;
        while (pos + n < s.size() && isAsciiDigit(s[pos + n])) ++n;
        if (n == 0 || n > 2 || (n == 2 && s[pos] > '5')) return false;
        pos += n;
        ++groups;
    }
    if (groups == 0) return false;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        while (pos < s.size() && (isAsciiDigit(s[pos]) || s[pos] == '_')) ++pos;
    }
    return pos == s.size();
}

constexpr char kHex[] = "0123456789ABCDEF";

// Comments: the "#" stands after this many code points, or two blanks after a longer line.
constexpr std::size_t kCommentColumn = 40;

// The blanks between a line of `column` code points and its comment.
std::size_t commentPadding(std::size_t column) { return column < kCommentColumn ? kCommentColumn - column : 2; }

// Code points in UTF-8 bytes: the bytes that are no continuation bytes
// (10xxxxxx), eight at a time: every commented line is counted.
std::size_t codePoints(std::string_view bytes) {
    std::size_t continuation = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + i, sizeof w);
        continuation += static_cast<std::size_t>(std::popcount(w & ~(w << 1) & 0x8080808080808080u));
    }
    for (; i < bytes.size(); ++i) continuation += (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
    return bytes.size() - continuation;
}

// True when `comment` can stand after "# " as it is: printable UTF-8 without a line break.
bool fitsComment(std::string_view comment) {
    // Most comments are printable ASCII, told at once.
    bool ascii = true;
    for (const char ch : comment) ascii &= static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7f;
    return ascii || EveryCodePoint(comment, [](char32_t c) { return !needsEscape(c) && !isBreak(c); });
}

}  // namespace

bool ResolvesAsNonText(std::string_view text, TextRule rule) {
    // What this reader makes of the text; the record layout leaves the rarer
    // timestamp forms plain.
    const TimestampForms forms = rule == TextRule::Strict ? TimestampForms::Reader : TimestampForms::Layout;
    if (PlainKind(text, forms) != ScalarKind::Str) return true;
    // What other readers take for something else: the YAML 1.1 boolean words,
    // integers beyond 64 bits and base-60 numbers. Each begins with a digit,
    // a sign or one of the letters below (the empty text is null above).
    switch (text.front()) {
        case 'y': case 'Y': case 'n': case 'N': case 'o': case 'O': {
            bool word = false;
            return BooleanWord(text, word);
        }
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        case '+': case '-': return OversizedInteger(text) || isSexagesimal(text);
        default: return false;
    }
}

bool NeedsExplicitKey(std::string_view key) {
    if (key.size() > kMaxSimpleKey) return true;
    // The line breaks as bytes: LF, CR, U+0085 (C2 85), U+2028 and U+2029 (E2 80 A8/A9).
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto byte = [&](std::size_t at) { return at < key.size() ? static_cast<unsigned char>(key[at]) : 0; };
        const unsigned char b = byte(i);
        if (b == '\n' || b == '\r') return true;
        if (b == 0xC2 && byte(i + 1) == 0x85) return true;
        if (b == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) return true;
    }
    return false;
}

TextStyle ChooseTextStyle(std::string_view text, TextRule rule) {
    bool lineFeed = false;
    bool tab = false;
    bool special = false;  // needs an escape, the tab aside
    bool spaceBeforeLineFeed = false;
    bool colonBeforeBlank = false;
    bool hashAfterBlank = false;
    // Printable ASCII, the common case, is judged without decoding: only
    // ": " and " #" matter then. Anything else takes the full look below.
    bool ascii = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c < 0x20 || c > 0x7E) {
            ascii = false;
            colonBeforeBlank = false;
            hashAfterBlank = false;
            break;
        }
        if (c == ':' && (i + 1 == text.size() || text[i + 1] == ' ')) colonBeforeBlank = true;
        if (c == '#' && i > 0 && text[i - 1] == ' ') hashAfterBlank = true;
    }
    char32_t previous = 0;
    for (std::string_view rest = ascii ? std::string_view() : text; !rest.empty();) {
        char32_t c = static_cast<unsigned char>(rest.front());
        std::size_t n = 1;
        if (c >= 0x80) {
            n = DecodeUtf8Char(rest, c);
            if (n == 0) return TextStyle::Binary;
        }
        const std::string_view after = rest.substr(n);
        if (c == U'\n') {
            lineFeed = true;
            if (previous == U' ') spaceBeforeLineFeed = true;
        } else if (c == U'\t') {
            tab = true;
        } else if (needsEscape(c)) {
            special = true;
        }
        if (c == U':' && (after.empty() || after.front() == ' ' || after.front() == '\t')) colonBeforeBlank = true;
        if (c == U'#' && (previous == U' ' || previous == U'\t')) hashAfterBlank = true;
        previous = c;
        rest = after;
    }

    if (lineFeed) {
        if (text.back() == ' ' || spaceBeforeLineFeed || special) return TextStyle::DoubleQuoted;
        return TextStyle::Literal;
    }
    if (ResolvesAsNonText(text, rule)) return TextStyle::DoubleQuoted;
    // Plain, the text would read back as a merge key.
    if (text == "<<") return TextStyle::DoubleQuoted;

    const bool quotable = !tab && !special;
    bool plain = quotable && text.front() != ' ' && text.back() != ' ' && !colonBeforeBlank && !hashAfterBlank;
    if (plain) {
        static constexpr std::string_view indicators = "!\"#%&'*,>@[]`{}|";
        const char first = text.front();
        if (indicators.find(first) != std::string_view::npos) plain = false;
        if ((first == '-' || first == '?' || first == ':') &&
            (text.size() == 1 || text[1] == ' ' || text[1] == '\t')) {
            plain = false;
        }
        if (text.starts_with("---") || text.starts_with("...")) plain = false;
    }
    if (plain) return TextStyle::Plain;
    return quotable ? TextStyle::SingleQuoted : TextStyle::DoubleQuoted;
}

Emitter::Emitter(OutputStream& out) : out_(out) { buffer_.reserve(kBufferSize); }

void Emitter::put(std::string_view bytes) {
    if (error_) return;
    buffer_.append(bytes);
    lineStart_ = false;
    if (buffer_.size() >= kBufferSize) flush();
}

void Emitter::put(char c) { put(std::string_view(&c, 1)); }

void Emitter::spaces(std::size_t n) {
    static constexpr std::string_view blanks = "                                ";
    while (n > 0) {
        const std::size_t k = std::min(n, blanks.size());
        put(blanks.substr(0, k));
        n -= k;
    }
}

void Emitter::flush() {
    if (held_) return;
    // What of the current line leaves now, so that its comment is still placed by code points.
    const std::size_t lineFeed = buffer_.rfind('\n');
    if (lineFeed == std::string::npos) {
        flushedColumn_ += codePoints(buffer_);
    } else {
        flushedColumn_ = codePoints(std::string_view(buffer_).substr(lineFeed + 1));
    }
    if (!error_ && !buffer_.empty()) {
        if (auto written = out_.Write(buffer_); !written) error_ = written.error();
    }
    buffer_.clear();
}

void Emitter::endLine() {
    if (notes_ != 0) [[unlikely]] noteLine();
    put('\n');
    lineStart_ = true;
}

void Emitter::newLineAt(std::size_t column, bool sameLine) {
    if (sameLine) return;
    if (!lineStart_) {
        if (notes_ != 0) [[unlikely]] noteLine();
        put('\n');
    }
    spaces(column);
}

std::size_t Emitter::columnAt(std::size_t end) const {
    const void* found = end == 0 ? nullptr : memrchr(buffer_.data(), '\n', end);
    if (found == nullptr) return flushedColumn_ + codePoints(std::string_view(buffer_).substr(0, end));
    const std::size_t lineFeed = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
    return codePoints(std::string_view(buffer_).substr(lineFeed + 1, end - lineFeed - 1));
}

std::string Emitter::commentFor(std::size_t column, std::string_view note) const {
    std::string comment(commentPadding(column), ' ');
    comment += "# ";
    comment += note;
    return comment;
}

void Emitter::noteLine() {
    if ((notes_ & kNoteHere) != 0) {
        spaces(commentPadding(columnAt(buffer_.size())));
        put("# ");
        put(lineNote_);
    }
    if ((notes_ & kNoteNext) != 0) {
        std::swap(lineNote_, nextNote_);
        notes_ = kNoteHere;
    } else {
        notes_ = 0;
    }
}

void Emitter::Note(std::string_view comment, bool printableAscii) {
    // The value opens on the current line unless its event begins a new one:
    // an item of a sequence (or a key of a mapping) that does not share the
    // line the collection began on.
    bool later = false;
    if (!lineStart_ && !stack_.empty()) {
        const Frame& frame = stack_.back();
        const bool sameLine = frame.count == 0 && frame.opener == Slot::AfterDash;
        later = !sameLine && (frame.kind == Kind::Sequence || !frame.keyPending);
    }
    std::string& note = later ? nextNote_ : lineNote_;
    if (printableAscii || fitsComment(comment)) {
        note.assign(comment);
    } else {
        note = Quote(comment);
    }
    notes_ |= later ? kNoteNext : kNoteHere;
}

void Emitter::settleKeyLine(bool collection) {
    held_ = false;
    if (collection && (notes_ & kNoteHere) != 0) {
        std::swap(keyNote_, lineNote_);
        keyNoted_ = true;
        notes_ &= static_cast<unsigned char>(~kNoteHere);
    }
    if (std::exchange(keyNoted_, false) && !error_ && keyLineEnd_ < buffer_.size()) {
        buffer_.insert(keyLineEnd_, commentFor(columnAt(keyLineEnd_), keyNote_));
    }
}

Emitter::Slot Emitter::openValue(std::size_t& column, bool collection) {
    if (stack_.empty()) {
        column = 0;
        return Slot::Document;
    }
    Frame& frame = stack_.back();
    if (frame.kind == Kind::Mapping) {
        // A value without its key: give it the empty key rather than lose the layout.
        if (!frame.keyPending) Key("");
        Frame& current = stack_.back();
        current.keyPending = false;
        if (std::exchange(current.blankOwed, false)) {
            settleKeyLine(collection);
            put(' ');
        }
        column = current.valueColumn;
        return current.valueSlot;
    }
    newLineAt(frame.indent, frame.count == 0 && frame.opener == Slot::AfterDash);
    put("- ");
    ++frame.count;
    column = frame.indent;
    return Slot::AfterDash;
}

Emitter::Frame* Emitter::startKey() {
    if (stack_.empty() || stack_.back().kind != Kind::Mapping) return nullptr;
    Frame& frame = stack_.back();
    if (frame.keyPending) Null();  // the previous key got no value
    newLineAt(frame.indent, frame.count == 0 && frame.opener == Slot::AfterDash);
    ++frame.count;
    return &frame;
}

void Emitter::PlainKey(std::string_view key) {
    Frame* frame = startKey();
    if (frame == nullptr) return;
    put(key);
    put(':');
    frame->valueSlot = Slot::AfterKey;
    frame->valueColumn = frame->indent;
    frame->keyPending = true;
}

void Emitter::Key(std::string_view key, TextRule rule) {
    Frame* found = startKey();
    if (found == nullptr) return;
    Frame& frame = *found;
    if (NeedsExplicitKey(key)) {
        // A comment for this line (of a mapping that opens on it) waits with
        // the line for the value, whose own may take its place.
        keyNoted_ = (notes_ & kNoteHere) != 0;
        if (keyNoted_) {
            std::swap(keyNote_, lineNote_);
            notes_ &= static_cast<unsigned char>(~kNoteHere);
        }
        held_ = true;
        const std::size_t start = buffer_.size();
        put("? ");
        writeText(key, rule, Slot::AfterDash, frame.indent);
        keyLineEnd_ = buffer_.find('\n', start);
        spaces(frame.indent);
        // The blank comes with the value, so that a value of nothing leaves none.
        put(':');
        frame.blankOwed = true;
        frame.valueSlot = Slot::AfterDash;
    } else {
        switch (ChooseTextStyle(key, rule)) {
            case TextStyle::SingleQuoted: writeSingleQuoted(key); break;
            case TextStyle::DoubleQuoted: writeDoubleQuoted(key); break;
            case TextStyle::Binary: writeBinary(key); break;
            default: put(key); break;
        }
        put(':');
        frame.valueSlot = Slot::AfterKey;
    }
    frame.valueColumn = frame.indent;
    frame.keyPending = true;
}

void Emitter::beginCollection(Kind kind) {
    std::size_t column = 0;
    const Slot slot = openValue(column, true);
    stack_.push_back(Frame{kind, slot, slot == Slot::Document ? 0 : column + kIndent});
}

void Emitter::endCollection() {
    if (stack_.empty()) return;
    if (stack_.back().kind == Kind::Mapping && stack_.back().keyPending) Null();
    const Frame frame = stack_.back();
    stack_.pop_back();
    if (frame.count == 0) {
        if (frame.opener == Slot::AfterKey) put(' ');
        put(frame.kind == Kind::Mapping ? "{}" : "[]");
        endLine();
    }
}

void Emitter::BeginMapping() { beginCollection(Kind::Mapping); }
void Emitter::EndMapping() { endCollection(); }
void Emitter::BeginSequence() { beginCollection(Kind::Sequence); }
void Emitter::EndSequence() { endCollection(); }

void Emitter::scalarWord(std::string_view word) {
    std::size_t column = 0;
    if (openValue(column) == Slot::AfterKey) put(' ');
    put(word);
    endLine();
}

void Emitter::Null() { scalarWord("null"); }

void Emitter::Bool(bool value) { scalarWord(value ? "true" : "false"); }

void Emitter::Uint(std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    scalarWord(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void Emitter::Scalar(std::string_view spelling) { scalarWord(spelling); }

void Emitter::Tagged(std::string_view tag, std::string_view spelling) {
    std::size_t column = 0;
    if (openValue(column) == Slot::AfterKey) put(' ');
    put(tag);
    put(' ');
    put(spelling);
    endLine();
}

void Emitter::NullAsNothing() {
    if (stack_.empty()) return Null();
    Frame& frame = stack_.back();
    if (frame.kind == Kind::Mapping) {
        if (!frame.keyPending) Key("");
        Frame& current = stack_.back();
        current.keyPending = false;
        if (std::exchange(current.blankOwed, false)) settleKeyLine(false);
    } else {
        newLineAt(frame.indent, frame.count == 0 && frame.opener == Slot::AfterDash);
        put('-');
        ++frame.count;
    }
    endLine();
}

void Emitter::Binary(std::string_view bytes) {
    std::size_t column = 0;
    if (openValue(column) == Slot::AfterKey) put(' ');
    // No bytes are quoted, so that no blank ends the line.
    if (bytes.empty()) {
        put("!!binary \"\"");
    } else {
        writeBinary(bytes);
    }
    endLine();
}

void Emitter::Text(std::string_view text, TextRule rule) {
    std::size_t column = 0;
    const Slot slot = openValue(column);
    if (slot == Slot::AfterKey) put(' ');
    writeText(text, rule, slot, column);
}

// Writes a text value and ends its line; block lines go one step right of `column`.
void Emitter::writeText(std::string_view text, TextRule rule, Slot slot, std::size_t column) {
    switch (ChooseTextStyle(text, rule)) {
        case TextStyle::Plain: put(text); break;
        case TextStyle::SingleQuoted: writeSingleQuoted(text); break;
        case TextStyle::DoubleQuoted: writeDoubleQuoted(text); break;
        case TextStyle::Binary: writeBinary(text); break;
        case TextStyle::Literal:
            writeLiteral(text, slot == Slot::Document ? kIndent : column + kIndent);
            return;
    }
    endLine();
}

void Emitter::writeLiteral(std::string_view text, std::size_t indent) {
    put('|');
    // A reader takes the indentation from the first line; a leading blank,
    // tab or empty line would mislead it, so the step is stated.
    if (text.front() == ' ' || text.front() == '\t' || text.front() == '\n') put('2');
    if (text.back() != '\n') {
        put('-');
    } else if (text.size() == 1 || text[text.size() - 2] == '\n') {
        put('+');
    }
    // The header line carries the comment; the lines of the text never do.
    if (notes_ != 0) [[unlikely]] noteLine();
    put('\n');
    bool atLineStart = true;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > pos) {
            if (atLineStart) spaces(indent);
            put(text.substr(pos, stop - pos));
            atLineStart = false;
        }
        if (end == std::string_view::npos) break;
        put('\n');
        atLineStart = true;
        pos = end + 1;
    }
    if (!atLineStart) put('\n');
    lineStart_ = true;
}

void Emitter::writeSingleQuoted(std::string_view text) {
    put('\'');
    for (std::size_t pos = 0;;) {
        const std::size_t quote = text.find('\'', pos);
        if (quote == std::string_view::npos) {
            put(text.substr(pos));
            break;
        }
        put(text.substr(pos, quote + 1 - pos));
        put('\'');
        pos = quote + 1;
    }
    put('\'');
}

void Emitter::writeDoubleQuoted(std::string_view text) {
    put('"');
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t n = DecodeUtf8Char(text, c);
        if (n == 0) n = 1;  // only valid UTF-8 reaches here
        if (c != U'"' && c != U'\\' && !isBreak(c) && !needsEscape(c)) {
            put(text.substr(0, n));
            text.remove_prefix(n);
            continue;
        }
        text.remove_prefix(n);
        put('\\');
        switch (c) {
            case 0x00: put('0'); continue;
            case 0x07: put('a'); continue;
            case 0x08: put('b'); continue;
            case 0x09: put('t'); continue;
            case 0x0A: put('n'); continue;
            case 0x0B: put('v'); continue;
            case 0x0C: put('f'); continue;
            case 0x0D: put('r'); continue;
            case 0x1B: put('e'); continue;
            case U'"': put('"'); continue;
            case U'\\': put('\\'); continue;
            case 0x85: put('N'); continue;
            case 0xA0: put('_'); continue;
            case 0x2028: put('L'); continue;
            case 0x2029: put('P'); continue;
            default: break;
        }
        std::size_t width = 8;
        if (c <= 0xFF) {
            put('x');
            width = 2;
        } else if (c <= 0xFFFF) {
            put('u');
            width = 4;
        } else {
            put('U');
        }
        for (std::size_t i = width; i-- > 0;) put(kHex[(c >> (4 * i)) & 0xF]);
    }
    put('"');
}

void Emitter::writeBinary(std::string_view bytes) {
    put("!!binary ");
    put(EncodeBase64(bytes));
}

Result<void> Emitter::Finish() {
    while (!stack_.empty()) endCollection();
    held_ = false;
    flush();
    if (error_) return Fail("yaml: write error: " + error_->text);
    return {};
}

}  // namespace stacksew::yaml
