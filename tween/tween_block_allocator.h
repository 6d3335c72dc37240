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
// newest chunk go back (and that one too once the thread has ended). A tween is freed on the thread that made it (tweens are
// main-thread only).
//
// Under AddressSanitizer every tween is one plain heap block instead, so a use after free stays
// visible to it (a recycled block would hide one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVRA_TWEEN_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(OVRA_TWEEN_SANITIZED_HEAP)
#define OVRA_TWEEN_SANITIZED_HEAP 1
#endif

namespace ovra::Tweening {

// True when tweens come from the general heap one by one (sanitizer builds).
#if defined(OVRA_TWEEN_SANITIZED_HEAP)
inline constexpr bool kTweenBlocksRecycled = false;
#else
inline constexpr bool kTweenBlocksRecycled = true;
#endif

template <class T>
class TweenBlockAllocator {
public:
    using value_type = T;

    TweenBlockAllocator() = default;
    template <class U>
    TweenBlockAllocator(const TweenBlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n != 1 || !kTweenBlocksRecycled) return static_cast<T*>(::operator new(n * sizeof(T), kAlign));
        Pool& pool = Blocks();
        if (pool.free_head) {
            ++pool.live;
            FreeNode* node = pool.free_head;
            pool.free_head = node->next;
            // The next creation's block is requested now, for writing: its construction then
            // stores into lines already on their way rather than waiting for each in turn.
            if (pool.free_head) PrefetchForWrite(pool.free_head);
            return reinterpret_cast<T*>(node);
        }
        // Counted once the memory is there: a failed chunk must not keep the rest reserved.
        if (pool.cursor == pool.end) AddChunk(pool);
        ++pool.live;
        std::byte* block = pool.cursor;
        pool.cursor += kBlockSize;
        return reinterpret_cast<T*>(block);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        if (n != 1 || !kTweenBlocksRecycled) {
            ::operator delete(static_cast<void*>(p), kAlign);
            return;
        }
        Pool& pool = List();
        pool.free_head = ::new (static_cast<void*>(p)) FreeNode{pool.free_head};
        if (--pool.live == 0) {
            if (pool.closed) {
                ReleaseChunks(pool);
            } else {
                StartOver(pool);
            }
        }
    }

    template <class U>
    bool operator==(const TweenBlockAllocator<U>&) const noexcept {
        return true;
    }

private:
    static_assert(sizeof(T) >= sizeof(void*));
    // Blocks start on a cache line: the tween at the block's start then has its hot fields on
    // whole lines (see Tween::target_).
    static constexpr std::size_t kBlockAlign = alignof(T) > 64 ? alignof(T) : 64;
    static constexpr std::align_val_t kAlign{kBlockAlign};
    static constexpr std::size_t kBlockSize = (sizeof(T) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    // A chunk's header (the link to the previous chunk) takes the first block-aligned slot.
    static constexpr std::size_t kHeaderSize = (sizeof(void*) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    // The first chunk is small, each next one twice as large up to one large page, so a program
    // with a handful of tweens reserves little.
    static constexpr std::size_t kFirstChunk = 64 * 1024;
    static constexpr std::size_t kLargePage = 2 * 1024 * 1024;

    struct FreeNode {
        FreeNode* next;
    };
    struct ChunkHeader {
        ChunkHeader* previous;
        std::size_t bytes;
    };
    // Trivially destructible, so it stays usable while the program winds down: tweens still
    // registered when the thread ends are freed after it, and the last one gives the chunks back.
    struct Pool {
        FreeNode* free_head = nullptr;
        std::byte* cursor = nullptr;
        std::byte* end = nullptr;
        ChunkHeader* chunks = nullptr;
        std::size_t next_chunk = kFirstChunk;
        std::size_t live = 0;
        bool closed = false;  // the thread has ended
    };
    // Marks the pool closed when the thread ends; the chunks go when their last block does.
    struct Releaser {
        ~Releaser() {
            Pool& pool = List();
            pool.closed = true;
            if (pool.live == 0) ReleaseChunks(pool);
        }
    };

    static void PrefetchForWrite(const void* block) {
        const char* p = static_cast<const char*>(block);
        for (std::size_t line = 0; line < kBlockSize; line += 64) __builtin_prefetch(p + line, 1);
    }

    static Pool& List() {
        thread_local Pool pool;
        return pool;
    }
    static Pool& Blocks() {
        thread_local Releaser releaser;
        (void)releaser;
        return List();
    }

    static void AddChunk(Pool& pool) {
        const std::size_t bytes = pool.next_chunk < kHeaderSize + kBlockSize ? kHeaderSize + kBlockSize
                                                                             : pool.next_chunk;
        const std::size_t align = bytes >= kLargePage ? kLargePage : kBlockAlign;
        void* memory = ::operator new(bytes, std::align_val_t{align});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // Advice only: without large pages the chunk works the same.
        if (bytes >= kLargePage) (void)madvise(memory, bytes, MADV_HUGEPAGE);
#endif
        auto* header = ::new (memory) ChunkHeader{pool.chunks, bytes};
        pool.chunks = header;
        pool.cursor = static_cast<std::byte*>(memory) + kHeaderSize;
        const std::size_t blocks = (bytes - kHeaderSize) / kBlockSize;
        pool.end = pool.cursor + blocks * kBlockSize;
        if (pool.next_chunk < kLargePage) pool.next_chunk *= 2;
    }

    // Every block is free once the last tween has gone (a scene change, a cleared manager): the
    // next tweens are cut afresh from the newest, largest chunk, front to back, so the world made
    // next lies in the order it is walked instead of in the order the last one was freed; the
    // older chunks go back to the heap.
    static void StartOver(Pool& pool) {
        ChunkHeader* newest = pool.chunks;
        std::byte* const end = pool.end;
        pool.chunks = newest->previous;
        ReleaseChunks(pool);
        newest->previous = nullptr;
        pool.chunks = newest;
        pool.cursor = reinterpret_cast<std::byte*>(newest) + kHeaderSize;
        pool.end = end;
    }

    static void ReleaseChunks(Pool& pool) {
        while (pool.chunks) {
            ChunkHeader* previous = pool.chunks->previous;
            const std::size_t bytes = pool.chunks->bytes;
            const std::size_t align = bytes >= kLargePage ? kLargePage : kBlockAlign;
            ::operator delete(static_cast<void*>(pool.chunks), std::align_val_t{align});
            pool.chunks = previous;
        }
        pool.free_head = nullptr;
        pool.cursor = pool.end = nullptr;
    }
};

}  // namespace ovra::Tweening
