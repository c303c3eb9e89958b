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

// UTF-8 to code points; every byte that does not start a valid sequence reads
// as U+FFFD on its own.
std::u32string DecodeUtf8(std::string_view text);
// The same, appended to `out`.
void AppendUtf8(std::string_view text, std::u32string& out);

}  // namespace stacksew
