/*
 * Builds the quoted forms of text for error messages. Quote walks the text one UTF-8 character at
 * a time and hands each to AppendEscaped. AppendEscaped puts a backslash before the delimiter and
 * before a backslash, and keeps printable characters as UTF-8. It writes every other character as
 * a C-style escape or as hex. A byte that does not start a valid character becomes \xNN, and the
 * walk moves on by one byte.
 */
#include "common/quote.hpp"

#include <cstdint>
#include <cstdio>

#include "common/utf8.hpp"

namespace stacksew {
namespace {

// Characters that are shown as escapes: controls, format characters,
// separators other than the plain space, surrogates, private use and non-characters.
bool IsPrintable(char32_t r) {
    if (r < 0x20 || r == 0x7F) return false;
    if (r < 0x7F) return true;
    // Here 0x80 to 0xA0 (C1 controls and no-break space) and the soft hyphen become escapes.
    if (r <= 0xA0 || r == 0xAD) return false;
    if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
        (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB)) {
        return false;
    }
    if ((r >= 0xD800 && r <= 0xDFFF) || (r >= 0xE000 && r <= 0xF8FF) || r >= 0xF0000) return false;
    // Masking with 0xFFFE catches the last two code points of every plane, such as 0x1FFFE and
    // 0x1FFFF.
    if ((r & 0xFFFE) == 0xFFFE || (r >= 0xFDD0 && r <= 0xFDEF)) return false;
    return true;
}

void AppendUtf8(std::string& out, char32_t r) {
    // For example, U+00E9 is below 0x800, so it becomes 0xC3 0xA9.
    if (r < 0x80) {
        out += static_cast<char>(r);
    } else if (r < 0x800) {
        out += static_cast<char>(0xC0 | (r >> 6));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else if (r < 0x10000) {
        out += static_cast<char>(0xE0 | (r >> 12));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (r >> 18));
        out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (r & 0x3F));
    }
}

void AppendHex(std::string& out, const char* format, unsigned value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

// Appends `r` as it stands inside quotes delimited by `quote`.
void AppendEscaped(std::string& out, char32_t r, char quote) {
    if (r == static_cast<char32_t>(quote) || r == '\\') {
        out += '\\';
        out += static_cast<char>(r);
        return;
    }
    if (IsPrintable(r)) {
        AppendUtf8(out, r);
        return;
    }
    switch (r) {
        case '\a': out += "\\a"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        case '\v': out += "\\v"; return;
        default: break;
    }
    if (r < 0x20 || r == 0x7F) {
        AppendHex(out, "\\x%02x", static_cast<unsigned>(r));
    } else if (r < 0x10000) {
        AppendHex(out, "\\u%04x", static_cast<unsigned>(r));
    } else {
        AppendHex(out, "\\U%08x", static_cast<unsigned>(r));
    }
}

}  // namespace

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        char32_t r = 0;
        const std::size_t length = DecodeUtf8Char(text.substr(i), r);
        if (length == 0) {
            AppendHex(out, "\\x%02x", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        AppendEscaped(out, r, '"');
        i += length;
    }
    out += '"';
    return out;
}

// Nothing is decoded here: a byte of 0x80 or more is read as a code point below 0x100. So only
// controls, 0x7F to 0xA0 and 0xAD are escaped.
std::string QuoteChar(unsigned char c) {
    std::string out = "'";
    AppendEscaped(out, c, '\'');
    out += '\'';
    return out;
}

}  // namespace stacksew
