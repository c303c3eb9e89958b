#pragma once
// A heap made for one thread that allocates millions of blocks: strings,
// list buffers, map nodes and records of a large merge, and the node chunks
// of each document it reads.
//
// Blocks of up to kMaxBlock bytes come in size classes: 8-byte steps up to
// 128, 16-byte steps up to 256, then four steps per doubling up to a page,
// then whole pages. The 8-byte steps are for the records and map nodes that
// hold a pointer beyond a multiple of 16 bytes: such a block costs its size,
// not the next 16 bytes as well. Each
// class has its own free list and carves its blocks from pages of kPageBytes
// that hold that class only (a block larger than a page takes pages of its
// own), so a block carries no header and finding its size takes one table
// lookup. Pages come from one range of address space reserved at the start,
// which the kernel may back with huge pages: fewer page faults and TLB misses
// than the general-purpose allocator, which spends much of a large merge on
// exactly those. Freed blocks are kept for reuse, never returned to the
// system: by their class, and freed whole pages also by the smaller classes.
// When the range is used up, Allocate says so and the caller goes elsewhere.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace stacksew {

class BlockHeap {
public:
    static constexpr std::size_t kPageBytes = 64 * 1024;
    static constexpr std::size_t kMaxBlock = 16 * kPageBytes;

    // Reserves `bytes` of address space (rounded down to whole pages, less
    // the page table); false when the system refuses, and the heap stays empty.
    bool Reserve(std::size_t bytes);

    // A block of at least `size` bytes (at most kMaxBlock), aligned for any
    // object of that size: 16-byte aligned, but 8-byte aligned where the size
    // is at most 8 past a multiple of 16, which no object of 16-byte alignment
    // has; page-aligned from a page up. nullptr when the range is used up or
    // nothing was reserved.
    void* Allocate(std::size_t size) {
        const std::size_t c = sizeClass(size);
        if (void* block = free_[c]) {
            free_[c] = *static_cast<void**>(block);
            return block;
        }
        if (static_cast<std::size_t>(carveEnd_[c] - carve_[c]) >= blockBytes(c)) {
            void* block = carve_[c];
            carve_[c] += blockBytes(c);
            return block;
        }
        return allocateFromNewPage(c);
    }

    // Whether `block` lies in the reserved range, and so came from Allocate.
    bool Owns(const void* block) const {
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        return at >= reinterpret_cast<std::uintptr_t>(pages_) && at < reinterpret_cast<std::uintptr_t>(limit_);
    }

    // Takes back a block that Owns.
    void Free(void* block) {
        const std::size_t c = pageClass_[pageOf(block)];
        *static_cast<void**>(block) = free_[c];
        free_[c] = block;
    }

    // The usable size of a block that Owns.
    std::size_t BlockSize(const void* block) const { return blockBytes(pageClass_[pageOf(block)]); }

private:
    // 16 classes of 8-byte steps, 8 of 16-byte steps, 32 of quarter doublings
    // (320 bytes to a page), 15 of whole pages.
    static constexpr std::size_t kFineClasses = 16;
    static constexpr std::size_t kSmallClasses = kFineClasses + 8;
    static constexpr std::size_t kPageClass = kSmallClasses + 32 - 1;  // the class of one page
    static constexpr std::size_t kClasses = kPageClass + kMaxBlock / kPageBytes;

    static std::size_t sizeClass(std::size_t size) {
        if (size <= 128) return size == 0 ? 0 : (size - 1) / 8;
        if (size <= 256) return kFineClasses + (size - 129) / 16;
        if (size > kPageBytes) return kPageClass + (size - 1) / kPageBytes;
        // In (2^k, 2^(k+1)]: four steps of 2^(k-2).
        const std::size_t s = size - 1;
        const int k = static_cast<int>(std::bit_width(s)) - 1;
        return kSmallClasses + static_cast<std::size_t>(k - 8) * 4 + ((s >> (k - 2)) & 3);
    }
    static std::size_t blockBytes(std::size_t c) {
        if (c < kFineClasses) return (c + 1) * 8;
        if (c < kSmallClasses) return 128 + (c - kFineClasses + 1) * 16;
        if (c >= kPageClass) return (c - kPageClass + 1) * kPageBytes;
        const std::size_t j = c - kSmallClasses;
        const std::size_t k = 8 + j / 4;
        return (std::size_t{1} << k) + (j % 4 + 1) * (std::size_t{1} << (k - 2));
    }
    std::size_t pageOf(const void* block) const {
        return static_cast<std::size_t>(static_cast<const char*>(block) - pages_) / kPageBytes;
    }
    void* allocateFromNewPage(std::size_t c);
    // A page of a freed block of whole pages, or nullptr when there is none.
    char* takeFreedPage();

    void* free_[kClasses] = {};
    char* carve_[kClasses] = {};     // the next block not handed out yet, per size
    char* carveEnd_[kClasses] = {};  // the end of the page being carved
    std::uint8_t* pageClass_ = nullptr;  // the size class of every page, at the range's start
    char* pages_ = nullptr;              // the first page
    char* next_ = nullptr;               // the first page not given to a size yet
    char* limit_ = nullptr;              // the end of the range
};

}  // namespace stacksew
