#pragma once
// ASCII text helpers for protocol texts (schemes, header names, host names),
// which compare without regard to case and never by locale.
#include <string>
#include <string_view>

namespace stacksew {

// `text` with A-Z turned into a-z; every other byte is kept.
std::string AsciiLower(std::string_view text);

// True when every byte of `text` is below 0x80.
bool IsAscii(std::string_view text);

// `text` without leading and trailing blanks, tabs, carriage returns and line feeds.
std::string TrimSpace(std::string_view text);

}  // namespace stacksew
