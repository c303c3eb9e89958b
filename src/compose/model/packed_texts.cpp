/*
 * Implements PackedTexts, a list of texts stored end to end in one heap block: a Block header
 * followed by each text's length and bytes. Every change that needs room goes through grow, which
 * allocates a larger block, copies the used bytes and frees the old one, so views into the old
 * block go stale; push_back rebases a view into its own block before growing. Iterators decode
 * each length only when they reach it, and end() points just past the used data. The shared
 * absent_ marker is never freed by release.
 */
#include "compose/model/packed_texts.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace stacksew::compose {

// Lengths are written seven bits a byte, low bits first, the high bit set on
// every byte but the last: texts under 128 bytes, nearly all of them, spend
// one byte on their length.
std::size_t PackedTexts::lengthBytes(std::size_t length) {
    // One byte per started group of seven bits: 300 needs 300, then 2 after one shift, so two
    // bytes.
    std::size_t n = 1;
    while (length >= 0x80) {
        length >>= 7;
        ++n;
    }
    return n;
}

char* PackedTexts::putLength(char* at, std::size_t length) {
    while (length >= 0x80) {
        *at++ = static_cast<char>(0x80 | (length & 0x7f));
        length >>= 7;
    }
    *at++ = static_cast<char>(length);
    return at;
}

void PackedTexts::const_iterator::decode() {
    // An iterator at the end reads nothing, so decode never looks past the used bytes.
    if (at_ == end_) return;
    std::size_t length = 0;
    std::size_t n = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(at_[n++]);
        length |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) break;
    }
    length_ = length;
    lengthBytes_ = n;
}

PackedTexts::PackedTexts(std::initializer_list<std::string_view> texts) {
    std::size_t bytes = 0;
    for (std::string_view text : texts) bytes += text.size();
    // reserve counts one length byte per text; longer lengths grow the block during push_back.
    reserve(texts.size(), bytes);
    for (std::string_view text : texts) push_back(text);
}

PackedTexts::PackedTexts(const std::vector<std::string>& texts) {
    std::size_t bytes = 0;
    for (const std::string& text : texts) bytes += text.size();
    reserve(texts.size(), bytes);
    for (const std::string& text : texts) push_back(text);
}

PackedTexts::PackedTexts(std::span<const std::string_view> texts) {
    std::size_t bytes = 0;
    // Sums each text's exact encoded size, so the block holds no spare room.
    for (std::string_view text : texts) bytes += lengthBytes(text.size()) + text.size();
    grow(bytes);
    for (std::string_view text : texts) push_back(text);
}

PackedTexts::PackedTexts(const PackedTexts& other) {
    // An empty source leaves this list with no block at all.
    if (other.empty()) return;
    grow(other.block_->used);
    std::memcpy(block_->data(), other.block_->data(), other.block_->used);
    block_->used = other.block_->used;
    block_->count = other.block_->count;
}

PackedTexts& PackedTexts::operator=(const PackedTexts& other) {
    // Copies into a temporary first, then moves it in, so the old block is freed only after the
    // copy has succeeded.
    if (this != &other) *this = PackedTexts(other);
    return *this;
}

PackedTexts& PackedTexts::operator=(PackedTexts&& other) noexcept {
    if (this != &other) {
        release(block_);
        block_ = other.block_;
        other.block_ = nullptr;
    }
    return *this;
}

PackedTexts::~PackedTexts() { release(block_); }

PackedTexts::const_iterator PackedTexts::begin() const {
    if (block_ == nullptr) return {};
    return {block_->data(), block_->data() + block_->used};
}

PackedTexts::const_iterator PackedTexts::end() const {
    if (block_ == nullptr) return {};
    const char* last = block_->data() + block_->used;
    return {last, last};
}

void PackedTexts::grow(std::size_t needed) {
    const std::size_t used = block_ == nullptr ? 0 : block_->used;
    const std::size_t capacity = block_ == nullptr ? 0 : block_->capacity;
    // used never exceeds capacity, so this subtraction cannot wrap.
    if (needed <= capacity - used) return;
    // Past its 32-bit counts a list cannot grow: that is out of memory.
    constexpr std::size_t kMost = UINT32_MAX - sizeof(Block);
    // Keeps used plus needed within kMost, so used, capacity and the allocation size all fit the
    // header's 32-bit fields.
    if (needed > kMost - used) throw std::bad_alloc();
    // Growing by half keeps a run of appends linear.
    const std::size_t wanted = std::min(kMost, std::max(used + needed, capacity + capacity / 2));
    auto* grown = static_cast<Block*>(::operator new(sizeof(Block) + wanted));
    grown->count = 0;
    grown->used = 0;
    grown->capacity = static_cast<std::uint32_t>(wanted);
    if (Block* old = block_; old != nullptr) {
        std::memcpy(grown->data(), old->data(), old->used);
        grown->count = old->count;
        grown->used = old->used;
        // The old block is freed only after its bytes and counts are copied.
        release(old);
    }
    block_ = grown;
}

void PackedTexts::release(Block* block) {
    // The size given must match the one grow allocated: header plus capacity.
    if (block != nullptr && block != &absent_) ::operator delete(block, sizeof(Block) + block->capacity);
}

void PackedTexts::reserve(std::size_t count, std::size_t bytes) {
    // Most texts are short: one length byte each, longer ones grow the block later.
    grow(count + bytes);
}

void PackedTexts::push_back(std::string_view text) {
    const std::size_t need = lengthBytes(text.size()) + text.size();
    if (block_ == nullptr || need > block_->capacity - block_->used) {
        const char* base = block_ == nullptr ? nullptr : block_->data();
        // grow moves the block, so a text viewing this list is kept as an offset and rebuilt over
        // the new block.
        const bool inside = base != nullptr && text.data() >= base && text.data() < base + block_->used;
        const std::size_t offset = inside ? static_cast<std::size_t>(text.data() - base) : 0;
        grow(need);
        if (inside) text = std::string_view(block_->data() + offset, text.size());
    }
    char* at = putLength(block_->data() + block_->used, text.size());
    // memmove, since the text may lie in this same block; an empty view may carry a null pointer,
    // so it is skipped.
    if (!text.empty()) std::memmove(at, text.data(), text.size());
    block_->used += static_cast<std::uint32_t>(need);
    ++block_->count;
}

void PackedTexts::assign_range(std::span<const std::string_view> texts) {
    // Built aside first: the texts may view the block that is released here.
    *this = PackedTexts(texts);
}

PackedTexts::size_type PackedTexts::eraseMarked(const std::vector<bool>& removed) {
    if (block_ == nullptr) return 0;
    // Kept texts slide down over the removed ones; a text never moves up, so
    // the copy reads each byte before anything is written over it.
    char* out = block_->data();
    std::size_t kept = 0;
    std::size_t index = 0;
    const std::size_t before = block_->count;
    // removed must hold one flag per text, in list order.
    for (const_iterator it = begin(), last = end(); it != last;) {
        // This text's start and size are taken before the iterator moves on to decode the next
        // one.
        const char* from = it.at_;
        const std::size_t span = it.lengthBytes_ + it.length_;
        ++it;
        if (removed[index++]) continue;
        if (out != from) std::char_traits<char>::move(out, from, span);
        out += span;
        ++kept;
    }
    block_->used = static_cast<std::uint32_t>(out - block_->data());
    block_->count = static_cast<std::uint32_t>(kept);
    // The number removed, not the number kept.
    return before - kept;
}

void PackedTexts::clear() {
    if (block_ == nullptr) return;
    // Keeps the block and its capacity for later appends.
    block_->used = 0;
    block_->count = 0;
}

bool PackedTexts::operator==(const PackedTexts& other) const {
    if (size() != other.size()) return false;
    // Two empty lists may differ in whether they have a block, so they are equal before any block
    // is read.
    if (size() == 0) return true;
    return block_->used == other.block_->used && std::memcmp(block_->data(), other.block_->data(), block_->used) == 0;
}

bool operator==(const PackedTexts& list, const std::vector<std::string>& texts) {
    // Compares each decoded view with the matching string, in order.
    return list.size() == texts.size() && std::equal(list.begin(), list.end(), texts.begin());
}

}  // namespace stacksew::compose
