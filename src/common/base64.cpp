/*
 * Converts between bytes and base64 text using the '+' and '/' alphabet with '=' padding. Encoding
 * turns each group of up to three bytes into four symbols. Decoding first drops line breaks and
 * then requires whole groups of four. It rejects misplaced padding and any symbol outside the
 * alphabet by returning nullopt.
 */
#include "common/base64.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace stacksew {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
    std::string out;
    // Reserves four symbols per started group of three bytes; for example, 4 bytes need 8 symbols.
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t chunk = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            chunk <<= 8;
            if (j < n) chunk |= static_cast<unsigned char>(bytes[i + j]);
        }
        // A group of n bytes yields n+1 real symbols followed by padding. A single byte "M"
        // encodes as "TQ==", and two bytes give three symbols and one "=".
        for (std::size_t j = 0; j < 4; ++j) out += j <= n ? kAlphabet[(chunk >> (18 - 6 * j)) & 0x3F] : '=';
    }
    return out;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c != '\n' && c != '\r') clean.push_back(c);
    }
    // Only CR and LF are removed; spaces remain and fail later in sextet.
    if (clean.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(clean.size() / 4 * 3);
    for (std::size_t i = 0; i < clean.size(); i += 4) {
        const bool last = i + 4 == clean.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = clean[i + static_cast<std::size_t>(k)];
            if (c == '=') {
                // Padding only closes the final group, after at least two symbols.
                if (!last || k < 2) return std::nullopt;
                ++pad;
                v[k] = 0;
                continue;
            }
            // A symbol after "=" in the same group, as in "QQ=A", is refused.
            if (pad > 0) return std::nullopt;
            v[k] = sextet(c);
            if (v[k] < 0) return std::nullopt;
        }
        const unsigned bits = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                              (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
        out.push_back(static_cast<char>((bits >> 16) & 0xff));
        // Two padding symbols leave one byte and one padding symbol leaves two, so "QQ==" decodes
        // to the single byte "A".
        if (pad < 2) out.push_back(static_cast<char>((bits >> 8) & 0xff));
        if (pad < 1) out.push_back(static_cast<char>(bits & 0xff));
    }
    return out;
}

}  // namespace stacksew
