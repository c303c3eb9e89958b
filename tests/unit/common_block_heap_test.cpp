#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "common/block_heap.hpp"

namespace stacksew {
namespace {

TEST(BlockHeap, BlocksAreAlignedLargeEnoughAndApart) {
    BlockHeap heap;
    ASSERT_TRUE(heap.Reserve(std::size_t{64} << 20));
    std::set<std::uintptr_t> starts;
    std::vector<std::pair<char*, std::size_t>> blocks;
    for (int round = 0; round < 3; ++round) {
        for (std::size_t size = 0; size <= BlockHeap::kMaxBlock; ++size) {
            auto* block = static_cast<char*>(heap.Allocate(size));
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(heap.Owns(block));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
            EXPECT_GE(heap.BlockSize(block), size);
            EXPECT_TRUE(starts.insert(reinterpret_cast<std::uintptr_t>(block)).second);
            std::memset(block, static_cast<int>(size & 0xff), heap.BlockSize(block));
            blocks.emplace_back(block, size);
        }
    }
    // Every block still holds what was written into it: none overlaps another.
    for (const auto& [block, size] : blocks) {
        for (std::size_t i = 0; i < heap.BlockSize(block); ++i) {
            ASSERT_EQ(static_cast<unsigned char>(block[i]), size & 0xff);
        }
    }
    int local = 0;
    EXPECT_FALSE(heap.Owns(&local));
    EXPECT_FALSE(BlockHeap().Owns(&local));
}

TEST(BlockHeap, FreedBlocksAreReusedBySizeOnly) {
    BlockHeap heap;
    ASSERT_TRUE(heap.Reserve(std::size_t{1} << 20));
    void* small = heap.Allocate(24);
    void* large = heap.Allocate(200);
    heap.Free(small);
    heap.Free(large);
    EXPECT_EQ(heap.Allocate(20), small);
    EXPECT_EQ(heap.Allocate(193), large);
    EXPECT_NE(heap.Allocate(24), small);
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
    EXPECT_FALSE(BlockHeap().Reserve(0));
}

}  // namespace
}  // namespace stacksew
