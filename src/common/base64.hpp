#pragma once
// Standard padded base64, used for !!binary texts and Basic credentials.
#include <optional>
#include <string>
#include <string_view>

namespace stacksew {

std::string EncodeBase64(std::string_view bytes);

// The bytes of `text`, whose line breaks (CR, LF) are skipped, as a wrapped
// block of base64 has them; nothing when it is no padded base64.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace stacksew
