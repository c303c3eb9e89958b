#pragma once
// Quoting of user text inside error messages, so that blanks, control
// characters and broken UTF-8 stay visible: "a b", "\x00", '\''.
#include <string>
#include <string_view>

namespace stacksew {

// A double-quoted text; printable UTF-8 is kept, everything else is escaped.
std::string Quote(std::string_view text);

// One byte in single quotes, the byte read as the character of that number
// ('o', '\'', '\x00', 'é' for 0xE9).
std::string QuoteChar(unsigned char c);

}  // namespace stacksew
