/*
 * Implements ASCII-only case folding, a range check and blank trimming that never consult the
 * locale.
 */
#include "common/text.hpp"

namespace stacksew {

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::string TrimSpace(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const std::size_t end = text.find_last_not_of(" \t\r\n");
    // For "  ab \n", begin is 2 and end is 3, giving "ab"; an all-blank text has already returned
    // empty above.
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace stacksew
