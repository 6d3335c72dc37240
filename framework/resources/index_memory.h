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
// Freed regions are parked: up to kParkedBytes of them stay mapped, and the next block that
// rounds to the same region size takes one, so a start-up after a ClearAll (a restart) writes
// pages that are present already instead of faulting in and zeroing fresh huge pages, and the
// ClearAll pays no unmapping; the heap does the same with what it is given back. The bound is
// what one start-up over three 20k-bundle folders maps at its peak: five 2 MiB regions (the
// shipped list's file, three entry arrays, and the persistent list's file, whose region the
// download list's file takes over once it is dropped). With four, every restart mapped and
// zeroed one huge page afresh and unmapped another. A freed region beyond the bound is unmapped
// at once, and only a block of exactly a parked region's size is given it.
//
// A parked region is advised MADV_FREE: the kernel may take its pages whenever it is short of
// memory, without writing them anywhere (they read as zero then), and a write to a page it has
// not taken keeps the page without a fault. Every caller writes a block before it reads it, so
// neither old bytes nor zeros are seen. Where the advice is refused (kernels before 4.5) the
// region is parked all the same: the bound is no more than the start-up held while it ran, as
// the heap holds its own freed memory. Trim() gives every parked region back (a forked child
// that is to start cold, or a caller done with the indexes for good).
//
// Memory cost: a mapped block is backed in whole 2 MiB pages as soon as it is touched, so a block
// of kLargeBlock to 2 MiB holds up to twice its size (a 1.1 MiB list array holds 2 MiB). A
// start-up over three 20k-bundle folders keeps four such regions (the shipped list's file, three
// entry arrays): ~3 MiB more than the bytes they use, ~2 MiB more resident than with operator new
// alone, and one more region parked (the download list's file, dropped once read). After ClearAll
// the five regions, 10 MiB, stay parked, resident until the next start-up takes them, the kernel
// reclaims their pages under memory pressure, or Trim() is called. Below kLargeBlock a whole page
// does not pay: the half-megabyte subset and state files, mapped as well, saved ~140 faults at a
// first start and cost as much in every later one (the heap hands their memory back warm).
//
// Under the address sanitizer a parked region is unaddressable as a whole, so a view into a freed
// block is still reported as it would fault if the region were unmapped.
//
// Thread-safe; the mapping seam is for tests and is set while no block is live (setting it gives
// the parked regions back through the calls that made them).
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

    // At most this many bytes of freed regions are kept for reuse (five regions of kRegion).
    static constexpr size_t kParkedBytes = size_t{10} << 20;

    // Bytes of the regions Allocate has given out and Free has not taken back (their rounded
    // size); parked regions are not counted.
    static size_t MappedBytes() noexcept;
    // Bytes of the freed regions kept for reuse.
    static size_t ParkedBytes() noexcept;
    // Unmaps every parked region.
    static void Trim() noexcept;

    // The operating system calls a mapped block goes through. `map` answers a readable and
    // writable private region of `length` bytes (null when it cannot), `unmap` gives a region or
    // a part of one back, `advise` asks for huge pages over a region (false when refused),
    // `populate` makes the pages of a part of a region present for writing (a hint: it may do
    // nothing), `release` lets the kernel take a parked region's pages back when it needs them,
    // keeping the mapping (false when refused; null counts as refused).
    struct Mapper {
        void* (*map)(size_t length);
        void (*unmap)(void* at, size_t length);
        bool (*advise)(void* at, size_t length);
        void (*populate)(void* at, size_t length);
        bool (*release)(void* at, size_t length);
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
