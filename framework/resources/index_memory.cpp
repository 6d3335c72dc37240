#include "framework/resources/index_memory.h"

#include <atomic>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define OVRA_INDEX_MEMORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVRA_INDEX_MEMORY_ASAN 1
#endif
#endif
#if defined(OVRA_INDEX_MEMORY_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace ovra::AssetBundles {

namespace {

#if defined(__linux__)
void* SystemMap(size_t length) {
    void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return at == MAP_FAILED ? nullptr : at;
}
void SystemUnmap(void* at, size_t length) { ::munmap(at, length); }
bool SystemAdvise(void* at, size_t length) {
#if defined(MADV_HUGEPAGE)
    return ::madvise(at, length, MADV_HUGEPAGE) == 0;
#else
    (void)at;
    (void)length;
    return false;
#endif
}
// Refused by kernels before 5.14; then the pages come on first touch as they would anyway.
void SystemPopulate(void* at, size_t length) {
#if defined(MADV_POPULATE_WRITE)
    ::madvise(at, length, MADV_POPULATE_WRITE);
#else
    (void)at;
    (void)length;
#endif
}
// MADV_FREE (Linux 4.5 on): the pages stay mapped and keep their bytes until the kernel is short
// of memory and drops them (they read as zero then); a write takes a page back from that.
bool SystemRelease(void* at, size_t length) {
#if defined(MADV_FREE)
    return ::madvise(at, length, MADV_FREE) == 0;
#else
    (void)at;
    (void)length;
    return false;
#endif
}
size_t SystemPageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096;
}
#else
void* SystemMap(size_t) { return nullptr; }
void SystemUnmap(void*, size_t) {}
bool SystemAdvise(void*, size_t) { return false; }
void SystemPopulate(void*, size_t) {}
bool SystemRelease(void*, size_t) { return false; }
size_t SystemPageSize() { return 4096; }
#endif

std::mutex& MapperLock() {
    static std::mutex lock;
    return lock;
}
IndexMemory::Mapper& CurrentMapper() {
    static IndexMemory::Mapper mapper = IndexMemory::SystemMapper();
    return mapper;
}
IndexMemory::Mapper GetMapper() {
    std::lock_guard<std::mutex> hold(MapperLock());
    return CurrentMapper();
}

std::atomic<size_t> g_mapped_bytes{0};
// Set once the mapper has refused the huge-page advice: a kernel without them refuses it every
// time, and each large block would pay a mapping and its undoing before falling back.
std::atomic<bool> g_advice_refused{false};

constexpr size_t RegionLength(size_t bytes) {
    return (bytes + IndexMemory::kRegion - 1) & ~(IndexMemory::kRegion - 1);
}
bool RegionAligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & (IndexMemory::kRegion - 1)) == 0; }

// The address sanitizer does not watch mapped memory: the rest of a region past its block is
// marked unaddressable, so that a view running past an index's bytes is still reported, and
// marked addressable again before the region goes (its addresses may be mapped anew).
void HideSlack([[maybe_unused]] char* region, [[maybe_unused]] size_t bytes, [[maybe_unused]] size_t length) {
#if defined(OVRA_INDEX_MEMORY_ASAN)
    ASAN_POISON_MEMORY_REGION(region + bytes, length - bytes);
#endif
}
void ShowRegion([[maybe_unused]] void* region, [[maybe_unused]] size_t length) {
#if defined(OVRA_INDEX_MEMORY_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(region, length);
#endif
}
// A parked region is nobody's: all of it unaddressable until a block is made from it again.
void HideRegion([[maybe_unused]] void* region, [[maybe_unused]] size_t length) {
#if defined(OVRA_INDEX_MEMORY_ASAN)
    ASAN_POISON_MEMORY_REGION(region, length);
#endif
}

// The freed regions kept for reuse, newest last. Every region is at least kRegion long, so the
// byte bound also bounds their number.
struct Park {
    static constexpr size_t kMost = IndexMemory::kParkedBytes / IndexMemory::kRegion;
    struct Region {
        void* at;
        size_t length;
    };
    std::mutex lock;
    Region regions[kMost]{};
    size_t count = 0;
    size_t bytes = 0;
};
// Never destroyed: a block may be freed by a static destructor that runs after this one's would.
Park& GetPark() {
    static Park* park = new Park();
    return *park;
}

// A parked region of exactly `length` bytes, the newest (its pages are the likeliest to be
// present still), or null.
void* TakeParked(size_t length) {
    Park& park = GetPark();
    std::lock_guard<std::mutex> hold(park.lock);
    for (size_t i = park.count; i-- > 0;) {
        if (park.regions[i].length != length) continue;
        void* at = park.regions[i].at;
        for (size_t j = i + 1; j < park.count; ++j) park.regions[j - 1] = park.regions[j];
        --park.count;
        park.bytes -= length;
        return at;
    }
    return nullptr;
}

// Parks a freed region when it fits under the bound; false leaves it to the caller to unmap.
// A refused release advice still parks it (see the header).
bool ParkRegion(const IndexMemory::Mapper& mapper, void* region, size_t length) {
    Park& park = GetPark();
    std::lock_guard<std::mutex> hold(park.lock);
    if (park.count == Park::kMost || park.bytes + length > IndexMemory::kParkedBytes) return false;
    if (mapper.release) mapper.release(region, length);
    HideRegion(region, length);
    park.regions[park.count++] = {region, length};
    park.bytes += length;
    return true;
}

// Empties the park into `out`; answers how many regions it held.
size_t DrainPark(Park::Region (&out)[Park::kMost]) {
    Park& park = GetPark();
    std::lock_guard<std::mutex> hold(park.lock);
    const size_t n = park.count;
    for (size_t i = 0; i < n; ++i) out[i] = park.regions[i];
    park.count = 0;
    park.bytes = 0;
    return n;
}
void UnmapDrained(const IndexMemory::Mapper& mapper, const Park::Region* regions, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        ShowRegion(regions[i].at, regions[i].length);
        mapper.unmap(regions[i].at, regions[i].length);
    }
}

// A region of `length` bytes (a multiple of kRegion) at a kRegion boundary, advised for huge
// pages; null when the mapping or the advice fails. The mapping asks for one region more and
// gives back what lies outside the aligned part.
void* MapRegion(const IndexMemory::Mapper& mapper, size_t length) {
    char* raw = static_cast<char*>(mapper.map(length + IndexMemory::kRegion));
    if (!raw) return nullptr;
    const auto address = reinterpret_cast<uintptr_t>(raw);
    const size_t head = (IndexMemory::kRegion - (address & (IndexMemory::kRegion - 1))) & (IndexMemory::kRegion - 1);
    char* region = raw + head;
    if (head) mapper.unmap(raw, head);
    mapper.unmap(region + length, IndexMemory::kRegion - head);
    if (!mapper.advise(region, length)) {
        mapper.unmap(region, length);
        g_advice_refused.store(true, std::memory_order_relaxed);
        return nullptr;
    }
    return region;
}

// A large block that could not be mapped: operator new's, moved 16 or 32 bytes in so that it never
// starts at a region boundary (which tells Free that it is not a region); the byte before the
// block says by how much.
void* AllocateUnmapped(size_t bytes) {
    char* raw = static_cast<char*>(::operator new(bytes + 32));
    char* block = raw + 16;
    if (RegionAligned(block)) block += 16;
    block[-1] = static_cast<char>(block - raw);
    return block;
}

}  // namespace

IndexMemory::Mapper IndexMemory::SystemMapper() noexcept {
    return Mapper{&SystemMap, &SystemUnmap, &SystemAdvise, &SystemPopulate, &SystemRelease};
}

size_t IndexMemory::PageSize() noexcept {
    static const size_t page = SystemPageSize();
    return page;
}

IndexMemory::Mapper IndexMemory::SetMapper(Mapper mapper) noexcept {
    Mapper before;
    {
        std::lock_guard<std::mutex> hold(MapperLock());
        before = CurrentMapper();
        CurrentMapper() = mapper;
        g_advice_refused.store(false, std::memory_order_relaxed);
    }
    // The parked regions were made by the calls replaced, and go back through them.
    Park::Region drained[Park::kMost];
    UnmapDrained(before, drained, DrainPark(drained));
    return before;
}

size_t IndexMemory::MappedBytes() noexcept { return g_mapped_bytes.load(std::memory_order_relaxed); }

size_t IndexMemory::ParkedBytes() noexcept {
    Park& park = GetPark();
    std::lock_guard<std::mutex> hold(park.lock);
    return park.bytes;
}

void IndexMemory::Trim() noexcept {
    Park::Region drained[Park::kMost];
    const size_t n = DrainPark(drained);
    if (n) UnmapDrained(GetMapper(), drained, n);
}

void* IndexMemory::Allocate(size_t bytes, bool written_whole) {
    if (bytes < kLargeBlock) return ::operator new(bytes);
    if (bytes > static_cast<size_t>(-1) - 2 * kRegion) throw std::bad_alloc();
    const size_t length = RegionLength(bytes);
    const Mapper mapper = GetMapper();
    // A parked region was advised for huge pages when it was made: it serves even once a later
    // advice has been refused.
    void* region = TakeParked(length);
    if (region) {
        // Not populated: its pages are present unless the kernel took them back, which it does
        // only when short of memory (and then they come on first touch, a huge page at a time).
        // Asking costs a few microseconds a block even when there is nothing to do.
        ShowRegion(region, bytes);
    } else {
        if (g_advice_refused.load(std::memory_order_relaxed)) return AllocateUnmapped(bytes);
        region = MapRegion(mapper, length);
        if (!region) return AllocateUnmapped(bytes);
        // Only the pages the block covers: the rest of the region may never be touched.
        if (written_whole) mapper.populate(region, (bytes + PageSize() - 1) / PageSize() * PageSize());
    }
    g_mapped_bytes.fetch_add(length, std::memory_order_relaxed);
    HideSlack(static_cast<char*>(region), bytes, length);
    return region;
}

void IndexMemory::Free(void* block, size_t bytes) noexcept {
    if (!block) return;
    if (bytes < kLargeBlock) {
        ::operator delete(block);
        return;
    }
    if (RegionAligned(block)) {
        const size_t length = RegionLength(bytes);
        g_mapped_bytes.fetch_sub(length, std::memory_order_relaxed);
        const Mapper mapper = GetMapper();
        if (ParkRegion(mapper, block, length)) return;
        ShowRegion(block, length);
        mapper.unmap(block, length);
        return;
    }
    char* at = static_cast<char*>(block);
    ::operator delete(at - static_cast<unsigned char>(at[-1]));
}

}  // namespace ovra::AssetBundles
