// Storage for the large arrays of the bundle indexes: the index files' bytes and the entry arrays
// of the bundle lists, a megabyte or more each for a build of 20k bundles.
//
// Why: a start-up writes several megabytes of memory it has never touched before, and on the
// virtual machines we run on each first touch of a 4 KiB page costs a few microseconds (more than
// decoding the bytes on it). A block of kLargeBlock bytes or more is therefore mapped on its own,
// in a region aligned to and rounded up to kRegion (2 MiB), with the kernel advised to back it by
// huge pages: one fault per 2 MiB instead of 512. A block its caller writes whole at once (a file
// read into it) is also made present in one call, which halves the cost where the kernel gives no
// huge pages. Smaller blocks, other platforms, and any block whose mapping or advice fails come
// from operator new as before; once the advice has been refused (a kernel without huge pages
// refuses it every time), later blocks go to operator new without asking again.
//
// Memory cost: a mapped block is backed in whole 2 MiB pages as soon as it is touched, so a block
// of kLargeBlock to 2 MiB holds up to twice its size (a 1.1 MiB list array holds 2 MiB). A start-up
// over three 20k-bundle folders keeps four such regions (the shipped list's file, three entry
// arrays): ~3 MiB more than the bytes they use, ~2 MiB more resident than with operator new alone,
// all of it given back with the index that owns it. Below kLargeBlock a whole page does not pay:
// the half-megabyte subset and state files, mapped as well, saved ~140 faults at a first start and
// cost as much in every later one (the heap hands their memory back warm). Nothing is kept or
// reused after a block is freed: a freed block is unmapped at once, so a first start gains as much
// as any later one.
//
// Thread-safe; the mapping seam is for tests and is set while no block is live.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace ovra::AssetBundles {

class IndexMemory {
public:
    // Blocks of at least this many bytes are mapped; smaller ones come from operator new.
    static constexpr size_t kLargeBlock = size_t{1} << 20;
    // Alignment and size granule of a mapped region: the size of a huge page on x86-64 and arm64.
    static constexpr size_t kRegion = size_t{2} << 20;

    // `bytes` bytes, 16-byte aligned, not zeroed; throws std::bad_alloc when there is no memory.
    // `written_whole`: the caller writes every byte right away.
    static void* Allocate(size_t bytes, bool written_whole = false);
    // A block from Allocate with the same `bytes`; null is ignored.
    static void Free(void* block, size_t bytes) noexcept;

    // Bytes of the regions currently mapped by Allocate (their rounded size).
    static size_t MappedBytes() noexcept;

    // The operating system calls a mapped block goes through. `map` answers a readable and
    // writable private region of `length` bytes (null when it cannot), `unmap` gives a region or
    // a part of one back, `advise` asks for huge pages over a region (false when refused),
    // `populate` makes the pages of a part of a region present for writing (a hint: it may do
    // nothing).
    struct Mapper {
        void* (*map)(size_t length);
        void (*unmap)(void* at, size_t length);
        bool (*advise)(void* at, size_t length);
        void (*populate)(void* at, size_t length);
    };
    // The unit `populate` is given lengths in.
    static size_t PageSize() noexcept;
    // The platform's calls; on a platform without them, `map` always fails.
    static Mapper SystemMapper() noexcept;
    // Replaces the calls (tests); answers the ones it replaced.
    static Mapper SetMapper(Mapper mapper) noexcept;
};

// The standard-library allocator over IndexMemory, for the vectors of the index containers.
template <class T>
struct IndexAllocator {
    static_assert(alignof(T) <= 16, "index storage is 16-byte aligned");
    using value_type = T;

    IndexAllocator() noexcept = default;
    template <class U>
    IndexAllocator(const IndexAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(IndexMemory::Allocate(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { IndexMemory::Free(p, n * sizeof(T)); }

    template <class U>
    friend bool operator==(const IndexAllocator&, const IndexAllocator<U>&) noexcept {
        return true;
    }
};

}  // namespace ovra::AssetBundles
