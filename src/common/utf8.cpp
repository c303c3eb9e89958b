/*
 * Decodes UTF-8 one sequence at a time. DecodeUtf8Char reads the length from the lead byte, checks
 * a narrowed range for the second byte and 80..BF for the rest, and builds the value six bits per
 * byte. AppendUtf8 turns each byte that starts no valid sequence into U+FFFD and moves on by one
 * byte.
 */
#include "common/utf8.hpp"

namespace stacksew {

std::size_t DecodeUtf8Char(std::string_view bytes, char32_t& c) {
    c = 0xFFFD;
    if (bytes.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    std::size_t length = 0;
    char32_t value = 0;
    // The second byte's range rules out overlong forms, surrogates and values
    // beyond U+10FFFF at once.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
        // E0 followed by 80..9F would encode a value below U+0800, which two bytes already cover.
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is rejected as a whole.
    if (bytes.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(i);
        // For E2 82 AC the value runs 0x2, then (0x2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C =
        // 0x20AC, giving U+20AC.
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
        value = (value << 6) | (b & 0x3F);
    }
    c = value;
    return length;
}

std::u32string DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    AppendUtf8(text, out);
    return out;
}

void AppendUtf8(std::string_view text, std::u32string& out) {
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t n = DecodeUtf8Char(text, c);
        out.push_back(c);
        // Stepping one byte on failure means a broken sequence never swallows the valid bytes
        // after its lead byte.
        text.remove_prefix(n == 0 ? 1 : n);
    }
}

}  // namespace stacksew
