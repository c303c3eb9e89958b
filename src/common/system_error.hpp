#pragma once
// Texts of operating-system failures in the form "<op> <path>: <reason>",
// the reason being the lower-case system description ("no such file or directory").
#include <string>
#include <string_view>

namespace stacksew {

std::string SystemReason(int errnum);
std::string PathError(std::string_view op, std::string_view path, int errnum);

}  // namespace stacksew
