#pragma once
// Standard padded base64 encoding, used for !!binary texts and Basic credentials.
#include <string>
#include <string_view>

namespace stacksew {

std::string EncodeBase64(std::string_view bytes);

}  // namespace stacksew
