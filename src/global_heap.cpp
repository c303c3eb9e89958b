// The program's operator new and delete: small blocks come from a BlockHeap,
// larger ones and everything of other threads from malloc. Building the
// records of a large merge makes millions of small allocations; served this
// way they cost a fraction of the time and the page faults. Sanitizer builds
// leave this file out, so that their own allocator watches every block.
#include <pthread.h>

#include <cstdlib>
#include <new>

#include "common/block_heap.hpp"

namespace {

// Address space only; the pages used are what counts.
constexpr std::size_t kReservedBytes = std::size_t{64} << 30;

struct GlobalHeap {
    stacksew::BlockHeap heap;
    pthread_t owner{};
    bool ready = false;

    GlobalHeap() {
        owner = pthread_self();
        ready = heap.Reserve(kReservedBytes);
    }
    // The heap serves the thread that made it; blocks of it freed elsewhere are left alone.
    bool serves() const { return ready && pthread_equal(owner, pthread_self()); }
};

// Made on first use (static objects of other files may allocate before this
// file's are built) and never destroyed, since blocks may be freed at exit.
GlobalHeap& globalHeap() {
    alignas(GlobalHeap) static unsigned char storage[sizeof(GlobalHeap)];
    static GlobalHeap* heap = new (storage) GlobalHeap();
    return *heap;
}

void* allocate(std::size_t size) {
    if (size <= stacksew::BlockHeap::kMaxBlock) {
        GlobalHeap& g = globalHeap();
        if (g.serves()) {
            if (void* block = g.heap.Allocate(size)) return block;
        }
    }
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

void release(void* block) noexcept {
    if (block == nullptr) return;
    GlobalHeap& g = globalHeap();
    if (g.heap.Owns(block)) {
        if (g.serves()) g.heap.Free(block);
        return;
    }
    std::free(block);
}

// An array of `size` bytes may hold an array of fewer bytes that needs 16-byte
// alignment, which a block of 8 past a multiple of 16 would not give.
std::size_t arrayBytes(std::size_t size) {
    return size <= stacksew::BlockHeap::kMaxBlock ? (size + 15) & ~std::size_t{15} : size;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(arrayBytes(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(arrayBytes(size));
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
