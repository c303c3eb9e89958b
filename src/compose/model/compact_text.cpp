/*
 * Texts of up to 15 bytes sit inline with their count in the last byte; a longer one gets a heap
 * block of exactly its length, whose address and length fill the buffer under the heap tag.
 */
#include "compose/model/compact_text.hpp"

#include <ostream>
#include <utility>

namespace stacksew::compose {

void CompactText::set(std::string_view text) {
    const std::size_t size = text.size();
    if (size <= kInlineCapacity) {
        // A zero-length view may carry a null pointer, which memcpy must not receive.
        if (size != 0) std::memcpy(bytes_, text.data(), size);
        bytes_[kTagAt] = static_cast<char>(size);
        return;
    }
    char* block = new char[size];
    std::memcpy(block, text.data(), size);
    std::memcpy(bytes_, &block, sizeof block);
    std::size_t rest = size;
    // The length is written lowest byte first: a length of 20 writes 20, then six zero bytes.
    for (std::size_t i = 0; i < kSizeBytes; ++i, rest >>= 8) bytes_[kSizeAt + i] = static_cast<char>(rest & 0xFF);
    bytes_[kTagAt] = static_cast<char>(kHeapTag);
}

void CompactText::release() noexcept {
    if (onHeap()) delete[] heapData();
    bytes_[kTagAt] = 0;
}

CompactText& CompactText::assign(std::string_view text) {
    // Built aside first: `text` may view the block that is released here.
    CompactText taken(text);
    *this = std::move(taken);
    return *this;
}

std::ostream& operator<<(std::ostream& out, const CompactText& text) {
    return out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace stacksew::compose
