#pragma once
// UTF-8 decoding. Only shortest forms of scalar values are valid: overlong
// forms, surrogates and anything beyond U+10FFFF are not.
#include <cstddef>
#include <string>
#include <string_view>

namespace stacksew {

// Decodes the sequence at the start of `bytes` into `c` and gives its length;
// gives 0, with `c` set to U+FFFD, when the bytes there are no valid sequence
// or `bytes` is empty.
std::size_t DecodeUtf8Char(std::string_view bytes, char32_t& c);

// Whether `text` is valid UTF-8 whose every code point `allowed(c)` accepts.
template <class Allowed>
bool EveryCodePoint(std::string_view text, Allowed allowed) {
    for (std::string_view rest = text; !rest.empty();) {
        char32_t c = static_cast<unsigned char>(rest.front());
        std::size_t n = 1;
        if (c >= 0x80) {
            n = DecodeUtf8Char(rest, c);
            if (n == 0) return false;
        }
        if (!allowed(c)) return false;
        rest.remove_prefix(n);
    }
    return true;
}

// UTF-8 to code points; every byte that does not start a valid sequence reads
// as U+FFFD on its own.
std::u32string DecodeUtf8(std::string_view text);
// The same, appended to `out`.
void AppendUtf8(std::string_view text, std::u32string& out);

}  // namespace stacksew
