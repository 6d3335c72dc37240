// Memory for tweens made through the manager: each tween is one block (its count is its own).
// Blocks are cut in creation order from large chunks, so the tweens of a pass lie side by side
// (a pass over 100k tweens walks a few dozen large pages instead of thousands of small ones),
// and blocks of tweens that have gone are kept on a per-thread list for the next tween of the
// same kind. Games kill and create tweens by the hundred every frame; a recycled block is still
// warm in the cache and costs no trip through the general allocator.
//
// Only memory is recycled: a new tween is always a new object with its own identity, and
// handles to a dead tween never see the new one.
//
// Chunks are kept while any of their blocks can still be in use: the memory of the peak number
// of live tweens stays reserved for the thread until its last tween is gone, when all but the
// newest chunk go back (and that one too once the thread has ended). A tween is freed on the
// thread that made it (tweens are main-thread only).
//
// When the tween library is built under AddressSanitizer every tween is one plain heap block
// instead, so a use after free stays visible to it (a recycled block would hide one). That is
// decided once, in the library: the inline part below only takes blocks the library's own refill
// has put on the list or cut, and the refill and every release are the library's. A file built
// with the sanitizer against the plain library (or the other way round) therefore shares the
// library's one way of taking and giving back memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// Defined in a file built under AddressSanitizer (tests read it to reach the sanitizer's own
// checks); the library's mode is TweenBlocksRecycled().
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVRA_TWEEN_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(OVRA_TWEEN_SANITIZED_HEAP)
#define OVRA_TWEEN_SANITIZED_HEAP 1
#endif

namespace ovra::Tweening {

// True when the tween library recycles blocks; false when it gives every tween its own heap
// block (a library built under AddressSanitizer).
bool TweenBlocksRecycled() noexcept;

namespace detail {

struct TweenBlockNode {
    TweenBlockNode* next;
};

// One kind's blocks on one thread. Trivially destructible, so it stays usable while the program
// winds down: tweens still registered when the thread ends are freed after it, and the last one
// gives the chunks back.
struct TweenBlockPool {
    TweenBlockNode* free_head = nullptr;
    std::byte* cursor = nullptr;  // the next block to cut (cursor == end: none left)
    std::byte* end = nullptr;
    void* chunks = nullptr;       // the newest chunk; each links to the one before
    std::size_t next_chunk = 0;   // bytes of the next chunk (0: the first)
    std::size_t live = 0;         // blocks handed out and not yet given back
    TweenBlockPool* next_pool = nullptr;  // the thread's pools, closed when it ends
    bool registered = false;
    bool closed = false;  // the thread has ended
};

// The library's part (see the top of this file). `size` is the kind's size, `block` its block's
// (a multiple of `align`).
void* TakeTweenBlock(TweenBlockPool& pool, std::size_t n, std::size_t size, std::size_t block,
                     std::size_t align);
void GiveTweenBlock(TweenBlockPool& pool, void* p, std::size_t n, std::size_t align) noexcept;

}  // namespace detail

template <class T>
class TweenBlockAllocator {
public:
    using value_type = T;

    TweenBlockAllocator() = default;
    template <class U>
    TweenBlockAllocator(const TweenBlockAllocator<U>&) noexcept {}

    // The common creation without a call: a recycled block, or the next one of the current
    // chunk. Both exist only where the library recycles.
    T* allocate(std::size_t n) {
        detail::TweenBlockPool& pool = ThreadPool();
        if (n == 1) [[likely]] {
            if (detail::TweenBlockNode* node = pool.free_head) {
                ++pool.live;
                pool.free_head = node->next;
                // The next creation's block is requested now, for writing: its construction then
                // stores into lines already on their way rather than waiting for each in turn.
                if (pool.free_head) PrefetchForWrite(pool.free_head);
                return reinterpret_cast<T*>(node);
            }
            if (pool.cursor != pool.end) {
                ++pool.live;
                std::byte* block = pool.cursor;
                pool.cursor += kBlockSize;
                return reinterpret_cast<T*>(block);
            }
        }
        return static_cast<T*>(detail::TakeTweenBlock(pool, n, sizeof(T), kBlockSize, kBlockAlign));
    }

    void deallocate(T* p, std::size_t n) noexcept {
        detail::GiveTweenBlock(ThreadPool(), p, n, kBlockAlign);
    }

    // This thread's blocks of the kind.
    static detail::TweenBlockPool& ThreadPool() noexcept {
        thread_local constinit detail::TweenBlockPool pool;
        return pool;
    }

    // Blocks start on a cache line: the tween at the block's start then has its hot fields on
    // whole lines (see Tween::target_).
    static constexpr std::size_t kBlockAlign = alignof(T) > 64 ? alignof(T) : 64;
    static constexpr std::size_t kBlockSize = (sizeof(T) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;

    template <class U>
    bool operator==(const TweenBlockAllocator<U>&) const noexcept {
        return true;
    }

private:
    static_assert(sizeof(T) >= sizeof(void*));

    static void PrefetchForWrite(const void* block) {
        const char* p = static_cast<const char*>(block);
        for (std::size_t line = 0; line < kBlockSize; line += 64) __builtin_prefetch(p + line, 1);
    }
};

}  // namespace ovra::Tweening
