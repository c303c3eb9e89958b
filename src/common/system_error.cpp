/*
 * Builds operating-system failure texts from an errno value, lowering the first letter of the
 * system description.
 */
#include "common/system_error.hpp"

#include <cctype>
#include <cstring>

namespace stacksew {

std::string SystemReason(int errnum) {
    std::string reason = std::strerror(errnum);
    // For example, "No such file or directory" becomes "no such file or directory"; the unsigned
    // char cast keeps tolower defined for bytes above 0x7F.
    if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}

std::string PathError(std::string_view op, std::string_view path, int errnum) {
    std::string text(op);
    text += ' ';
    text += path;
    text += ": ";
    text += SystemReason(errnum);
    return text;
}

}  // namespace stacksew
