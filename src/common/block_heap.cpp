#include "common/block_heap.hpp"

#include <sys/mman.h>

namespace stacksew {

bool BlockHeap::Reserve(std::size_t bytes) {
    if (pages_ != nullptr) return false;
    const std::size_t pages = bytes / (kPageBytes + 1);
    if (pages == 0) return false;
    const std::size_t tableBytes = (pages + kPageBytes - 1) / kPageBytes * kPageBytes;
    const std::size_t total = tableBytes + pages * kPageBytes;
    // Address space only: the kernel backs a page when it is first touched.
    void* range = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return false;
    // Huge pages past the first few megabytes: a small run stays small, a
    // large one takes far fewer page faults. Only a hint; a kernel without
    // transparent huge pages keeps small ones.
    constexpr std::size_t kSmallStart = 4 << 20;
    if (total > kSmallStart) (void)::madvise(static_cast<char*>(range) + kSmallStart, total - kSmallStart, MADV_HUGEPAGE);
    pageClass_ = static_cast<std::uint8_t*>(range);
    pages_ = static_cast<char*>(range) + tableBytes;
    next_ = pages_;
    limit_ = pages_ + pages * kPageBytes;
    return true;
}

char* BlockHeap::takeFreedPage() {
    if (void* page = free_[kPageClass]) {
        free_[kPageClass] = *static_cast<void**>(page);
        return static_cast<char*>(page);
    }
    // A freed block of several pages gives its first page; the others join
    // the free single pages.
    for (std::size_t c = kPageClass + 1; c < kClasses; ++c) {
        auto* block = static_cast<char*>(free_[c]);
        if (block == nullptr) continue;
        free_[c] = *reinterpret_cast<void**>(block);
        for (std::size_t p = c - kPageClass; p > 0; --p) {
            char* page = block + p * kPageBytes;
            pageClass_[pageOf(page)] = static_cast<std::uint8_t>(kPageClass);
            *reinterpret_cast<void**>(page) = free_[kPageClass];
            free_[kPageClass] = page;
        }
        return block;
    }
    return nullptr;
}

void* BlockHeap::allocateFromNewPage(std::size_t c) {
    const std::size_t bytes = blockBytes(c);
    // Blocks of a page or less first take pages that larger blocks gave back,
    // so that memory freed by one document's tree serves the records after it.
    char* page = bytes <= kPageBytes ? takeFreedPage() : nullptr;
    if (page == nullptr) {
        const std::size_t span = bytes < kPageBytes ? kPageBytes : bytes;
        if (static_cast<std::size_t>(limit_ - next_) < span) return nullptr;
        page = next_;
        next_ += span;
    }
    // A block of several pages is found by its first one.
    pageClass_[pageOf(page)] = static_cast<std::uint8_t>(c);
    if (bytes < kPageBytes) {
        carve_[c] = page + bytes;
        carveEnd_[c] = page + kPageBytes;
    }
    return page;
}

}  // namespace stacksew
