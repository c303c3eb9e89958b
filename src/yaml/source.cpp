/*
 * Hands out the bytes of an in-memory view in successive chunks, moving an offset until none
 * remain.
 */
#include "yaml/source.hpp"

#include <algorithm>
#include <cstring>

namespace stacksew::yaml {

Result<std::size_t> StringSource::Read(char* buffer, std::size_t size) {
    // Clamping to the unread remainder keeps offset_ within bytes_, so each call after the end
    // returns 0.
    const std::size_t n = std::min(size, bytes_.size() - offset_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
}

}  // namespace stacksew::yaml
