#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "common/block_heap.hpp"

namespace stacksew {
namespace {

// Every size up to a few small classes, and the sizes around each doubling up to the largest block.
std::vector<std::size_t> sizes() {
    std::vector<std::size_t> out;
    for (std::size_t size = 0; size <= 520; ++size) out.push_back(size);
    for (std::size_t power = 1024; power <= BlockHeap::kMaxBlock; power *= 2) {
        for (std::size_t size : {power / 4 * 3, power - 1, power, power + 1}) {
            if (size <= BlockHeap::kMaxBlock) out.push_back(size);
        }
    }
    return out;
}

// What an object of `size` bytes may need: 16 bytes unless the size is at
// most 8 past a multiple of 16 (an object of 16-byte alignment has a multiple
// of 16 as its size); a page from a page up.
std::size_t alignmentFor(std::size_t size) {
    if (size >= BlockHeap::kPageBytes) return BlockHeap::kPageBytes;
    return size == 0 || (size - 1) % 16 < 8 ? 8 : 16;
}

TEST(BlockHeap, BlocksAreAlignedLargeEnoughAndApart) {
    BlockHeap heap;
    ASSERT_TRUE(heap.Reserve(std::size_t{256} << 20));
    std::set<std::uintptr_t> starts;
    std::vector<std::pair<char*, std::size_t>> blocks;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t size : sizes()) {
            auto* block = static_cast<char*>(heap.Allocate(size));
            ASSERT_NE(block, nullptr) << size;
            const auto at = reinterpret_cast<std::uintptr_t>(block);
            EXPECT_TRUE(heap.Owns(block));
            EXPECT_EQ(at % alignmentFor(size), 0u) << size;
            const std::size_t usable = heap.BlockSize(block);
            EXPECT_GE(usable, size);
            // Rounding costs less than 8 bytes up to 128, 16 up to 256, at most a
            // quarter beyond, and less than a page beyond a page.
            EXPECT_LE(usable, size <= 128   ? std::max<std::size_t>(size, 1) + 7
                              : size <= 256 ? size + 15
                              : size > BlockHeap::kPageBytes ? size + BlockHeap::kPageBytes
                                                             : size + size / 4 + 16)
                << size;
            EXPECT_TRUE(starts.insert(at).second);
            std::memset(block, static_cast<int>(size & 0xff), usable);
            blocks.emplace_back(block, size);
        }
    }
    // Every block still holds what was written into it: none overlaps another.
    for (const auto& [block, size] : blocks) {
        const std::size_t usable = heap.BlockSize(block);
        for (std::size_t i = 0; i < usable; ++i) ASSERT_EQ(static_cast<unsigned char>(block[i]), size & 0xff);
    }
    int local = 0;
    EXPECT_FALSE(heap.Owns(&local));
    EXPECT_FALSE(BlockHeap().Owns(&local));
}

TEST(BlockHeap, FreedBlocksAreReusedBySizeOnly) {
    BlockHeap heap;
    ASSERT_TRUE(heap.Reserve(std::size_t{4} << 20));
    void* small = heap.Allocate(24);
    void* large = heap.Allocate(200);
    heap.Free(small);
    heap.Free(large);
    EXPECT_EQ(heap.Allocate(20), small);
    EXPECT_EQ(heap.Allocate(193), large);
    EXPECT_NE(heap.Allocate(24), small);
    void* pages = heap.Allocate(3 * BlockHeap::kPageBytes);
    heap.Free(pages);
    EXPECT_EQ(heap.Allocate(2 * BlockHeap::kPageBytes + 1), pages);
}

TEST(BlockHeap, FreedPagesServeSmallerSizes) {
    BlockHeap heap;
    // Room for the three-page block and nothing else.
    ASSERT_TRUE(heap.Reserve(3 * (BlockHeap::kPageBytes + 1)));
    auto* pages = static_cast<char*>(heap.Allocate(3 * BlockHeap::kPageBytes));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(heap.Allocate(16), nullptr);
    heap.Free(pages);
    // Each of three sizes gets one page of the freed block; a fourth finds none.
    std::set<char*> starts;
    for (std::size_t size : {std::size_t{16}, std::size_t{1000}, BlockHeap::kPageBytes}) {
        auto* block = static_cast<char*>(heap.Allocate(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_GE(block, pages);
        EXPECT_LT(block, pages + 3 * BlockHeap::kPageBytes);
        EXPECT_GE(heap.BlockSize(block), size);
        EXPECT_TRUE(starts.insert(block).second);
        std::memset(block, 0xab, size);
    }
    EXPECT_EQ(heap.Allocate(48), nullptr);
    // The first size carves on in its page; a block freed there is its own again.
    void* second = heap.Allocate(16);
    EXPECT_NE(second, nullptr);
    heap.Free(second);
    EXPECT_EQ(heap.Allocate(16), second);
}

TEST(BlockHeap, SaysWhenTheRangeIsUsedUp) {
    BlockHeap heap;
    // Two pages: one size class each, then nothing more for a third size.
    ASSERT_TRUE(heap.Reserve(2 * (BlockHeap::kPageBytes + 1)));
    EXPECT_NE(heap.Allocate(16), nullptr);
    EXPECT_NE(heap.Allocate(32), nullptr);
    EXPECT_EQ(heap.Allocate(48), nullptr);
    // A size that has a page goes on until that page is full.
    std::size_t served = 1;
    while (heap.Allocate(16) != nullptr) ++served;
    EXPECT_EQ(served, BlockHeap::kPageBytes / 16);
    EXPECT_EQ(heap.Allocate(BlockHeap::kPageBytes + 1), nullptr);
    EXPECT_FALSE(BlockHeap().Reserve(0));
}

}  // namespace
}  // namespace stacksew
