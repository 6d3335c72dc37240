// The large-block storage of the bundle indexes: which blocks are mapped, the alignment and
// release of the regions, the fallback to operator new when the mapping or the huge-page advice is
// refused, the parking of freed regions for reuse and its bound, and index texts that keep viewing
// mapped bytes while the lists that own them come and go (a view into an unmapped region is a
// crash here, with or without the sanitizer).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/resources/asset_bundle_set.h"
#include "framework/resources/index_memory.h"

namespace ovra::AssetBundles {
namespace {

constexpr size_t kLarge = IndexMemory::kLargeBlock;
constexpr size_t kRegion = IndexMemory::kRegion;

size_t RegionLength(size_t bytes) { return (bytes + kRegion - 1) / kRegion * kRegion; }

// The system's calls with every call recorded, and each one refusable.
struct Recorded {
    static inline bool refuse_map = false;
    static inline bool refuse_advise = false;
    static inline bool refuse_release = false;
    static inline std::vector<size_t> maps, advised;
    static inline std::vector<std::pair<void*, size_t>> populated, released;
    static inline size_t unmapped = 0;  // bytes given back
    static inline IndexMemory::Mapper system{};

    static void* Map(size_t length) {
        maps.push_back(length);
        return refuse_map ? nullptr : system.map(length);
    }
    static void Unmap(void* at, size_t length) {
        unmapped += length;
        system.unmap(at, length);
    }
    static bool Advise(void* at, size_t length) {
        advised.push_back(length);
        if (refuse_advise) return false;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % kRegion, 0u);
        return system.advise(at, length);
    }
    static void Populate(void* at, size_t length) {
        populated.emplace_back(at, length);
        system.populate(at, length);
    }
    static bool Release(void* at, size_t length) {
        released.emplace_back(at, length);
        return !refuse_release && system.release(at, length);
    }
    static IndexMemory::Mapper Calls() { return {&Map, &Unmap, &Advise, &Populate, &Release}; }
    static void Clear() {
        maps.clear();
        advised.clear();
        populated.clear();
        released.clear();
        unmapped = 0;
    }
};

class IndexMemoryTest : public ::testing::Test {
protected:
    // Setting the calls gives back whatever an earlier test left parked: every test starts with
    // an empty park.
    void SetUp() override {
        Recorded::refuse_map = Recorded::refuse_advise = Recorded::refuse_release = false;
        Recorded::system = IndexMemory::SystemMapper();
        before_ = IndexMemory::SetMapper(Recorded::Calls());
        Recorded::Clear();
        mapped_at_start_ = IndexMemory::MappedBytes();
    }
    void TearDown() override { IndexMemory::SetMapper(before_); }
    size_t Mapped() const { return IndexMemory::MappedBytes() - mapped_at_start_; }

    IndexMemory::Mapper before_{};
    size_t mapped_at_start_ = 0;
};

// Every byte of a block is the caller's: the first and the last are written and read back.
void Touch(void* block, size_t bytes) {
    if (!bytes) return;
    auto* p = static_cast<unsigned char*>(block);
    p[bytes - 1] = 0xA5;
    p[0] = 0x5A;
    EXPECT_EQ(p[0], 0x5A);
    if (bytes > 1) {
        EXPECT_EQ(p[bytes - 1], 0xA5);
    }
}

TEST_F(IndexMemoryTest, BlocksFromTheThresholdOnAreWholeAlignedRegionsGivenBackOnFree) {
    const size_t sizes[] = {0, 1, 4096, kLarge - 1, kLarge, kLarge + 1, kRegion - 1, kRegion, kRegion + 1, 5 * kRegion / 2};
    for (size_t bytes : sizes) for (bool written_whole : {false, true}) {
        SCOPED_TRACE(std::to_string(bytes) + (written_whole ? " written whole" : ""));
        Recorded::Clear();
        void* block = IndexMemory::Allocate(bytes, written_whole);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        Touch(block, bytes);
        const bool large = bytes >= kLarge;
        EXPECT_EQ(Mapped(), large ? RegionLength(bytes) : 0u);
        EXPECT_EQ(Recorded::maps.size(), large ? 1u : 0u);
        if (large) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kRegion, 0u);
            // One region more was asked for; all of it but the aligned part went back at once.
            EXPECT_EQ(Recorded::maps[0], RegionLength(bytes) + kRegion);
            EXPECT_EQ(Recorded::unmapped, kRegion);
            ASSERT_EQ(Recorded::advised.size(), 1u);
            EXPECT_EQ(Recorded::advised.back(), RegionLength(bytes));
            Recorded::advised.clear();
        }
        // Only the pages the block covers are made present, and only for a block written whole.
        const size_t page = IndexMemory::PageSize();
        if (large && written_whole) {
            ASSERT_EQ(Recorded::populated.size(), 1u);
            EXPECT_EQ(Recorded::populated[0].first, block);
            EXPECT_EQ(Recorded::populated[0].second, (bytes + page - 1) / page * page);
        } else {
            EXPECT_TRUE(Recorded::populated.empty());
        }
        IndexMemory::Free(block, bytes);
        EXPECT_EQ(Mapped(), 0u);
        // A freed region is parked (all of these fit under the bound) and goes on Trim.
        EXPECT_EQ(IndexMemory::ParkedBytes(), large ? RegionLength(bytes) : 0u);
        EXPECT_EQ(Recorded::unmapped, large ? kRegion : 0u);
        IndexMemory::Trim();
        EXPECT_EQ(IndexMemory::ParkedBytes(), 0u);
        EXPECT_EQ(Recorded::unmapped, large ? RegionLength(bytes) + kRegion : 0u);
    }
    IndexMemory::Free(nullptr, kLarge);
    IndexMemory::Free(nullptr, 1);
}

// A refused mapping or advice leaves a plain heap block of the same use; nothing stays mapped.
TEST_F(IndexMemoryTest, ARefusedMappingOrAdviceFallsBackToTheHeap) {
    struct Case {
        const char* what;
        bool refuse_map, refuse_advise;
    };
    const Case cases[] = {{"mapping refused", true, false}, {"advice refused", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorded::refuse_map = c.refuse_map;
        Recorded::refuse_advise = c.refuse_advise;
        IndexMemory::SetMapper(Recorded::Calls());
        Recorded::Clear();
        std::vector<std::pair<void*, size_t>> blocks;
        for (size_t bytes : {kLarge, kRegion, 3 * kRegion + 5}) {
            void* block = IndexMemory::Allocate(bytes);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
            EXPECT_NE(reinterpret_cast<uintptr_t>(block) % kRegion, 0u) << "a heap block must not pass for a region";
            std::memset(block, 0x33, bytes);
            blocks.emplace_back(block, bytes);
        }
        EXPECT_EQ(Mapped(), 0u);
        // An advice refused gives the whole mapping back before the heap block is made, and is
        // not asked for again: the later blocks go to the heap straight away.
        const size_t given_back = Recorded::unmapped;
        if (c.refuse_advise) {
            EXPECT_EQ(given_back, RegionLength(kLarge) + kRegion);
            EXPECT_EQ(Recorded::advised.size(), 1u);
        }
        for (auto [block, bytes] : blocks) IndexMemory::Free(block, bytes);
        EXPECT_EQ(Recorded::unmapped, given_back) << "heap blocks are not unmapped";
        EXPECT_EQ(IndexMemory::ParkedBytes(), 0u) << "nor parked";
    }
}

TEST_F(IndexMemoryTest, AVectorGrowingPastTheThresholdKeepsItsElementsAndGivesEverythingBack) {
    {
        std::vector<uint64_t, IndexAllocator<uint64_t>> v;
        const size_t n = 3 * kRegion / sizeof(uint64_t);
        for (size_t i = 0; i < n; ++i) v.push_back(i * 2654435761u);
        EXPECT_GE(Mapped(), n * sizeof(uint64_t));
        for (size_t i = 0; i < n; i += 4099) ASSERT_EQ(v[i], i * 2654435761u);
        v.shrink_to_fit();
        EXPECT_EQ(Mapped(), RegionLength(n * sizeof(uint64_t)));
        EXPECT_TRUE(Recorded::populated.empty()) << "a vector's room is not all written at once";
    }
    EXPECT_EQ(Mapped(), 0u);
    std::vector<uint64_t, IndexAllocator<uint64_t>> big(kLarge), copy;
    copy = big;  // a copy maps a region of its own
    EXPECT_EQ(Mapped(), 2 * RegionLength(kLarge * sizeof(uint64_t)));
}

// ---- freed regions parked for reuse ------------------------------------------------------------

// Fills a block with a pattern of its own and answers whether the pattern is still whole.
void Fill(void* block, size_t bytes, unsigned char seed) {
    auto* p = static_cast<unsigned char*>(block);
    for (size_t i = 0; i < bytes; i += 4096) p[i] = static_cast<unsigned char>(seed + i / 4096);
    p[bytes - 1] = seed;
}
bool Filled(const void* block, size_t bytes, unsigned char seed) {
    const auto* p = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < bytes; i += 4096)
        if (p[i] != static_cast<unsigned char>(seed + i / 4096)) return false;
    return p[bytes - 1] == seed;
}

// A freed region is kept mapped, advised so that the kernel may take its pages, and the next
// block of the same rounded size gets it back: same address, no mapping and no huge-page advice
// asked for again. A block written whole is made present as a fresh one is.
TEST_F(IndexMemoryTest, AFreedRegionIsParkedAndTheNextBlockOfItsSizeTakesIt) {
    for (bool written_whole : {false, true}) {
        SCOPED_TRACE(written_whole ? "written whole" : "filled later");
        void* first = IndexMemory::Allocate(kLarge + 5);
        Fill(first, kLarge + 5, 7);
        IndexMemory::Free(first, kLarge + 5);
        EXPECT_EQ(Mapped(), 0u);
        EXPECT_EQ(IndexMemory::ParkedBytes(), kRegion);
        ASSERT_EQ(Recorded::released.size(), 1u);
        EXPECT_EQ(Recorded::released[0], std::make_pair(first, kRegion)) << "the whole region, so huge pages stay whole";
        EXPECT_EQ(Recorded::unmapped, kRegion) << "only the alignment slack of the first mapping";

        Recorded::Clear();
        void* again = IndexMemory::Allocate(kRegion, written_whole);  // rounds to the same region
        EXPECT_EQ(again, first);
        EXPECT_TRUE(Recorded::maps.empty());
        EXPECT_TRUE(Recorded::advised.empty());
        EXPECT_EQ(Mapped(), kRegion);
        EXPECT_EQ(IndexMemory::ParkedBytes(), 0u);
        EXPECT_TRUE(Recorded::populated.empty()) << "its pages are present already";
        std::memset(again, 0x41, kRegion);  // every byte is the caller's again
        EXPECT_TRUE(std::all_of(static_cast<char*>(again), static_cast<char*>(again) + kRegion, [](char c) { return c == 0x41; }));
        IndexMemory::Free(again, kRegion);
        EXPECT_EQ(Recorded::unmapped, 0u);
        IndexMemory::Trim();
        EXPECT_EQ(Recorded::unmapped, kRegion);
        Recorded::Clear();
    }
}

// The park holds at most kParkedBytes; a freed region that would go past it is unmapped at once,
// and what was parked stays parked.
TEST_F(IndexMemoryTest, FreedRegionsBeyondTheBoundAreUnmapped) {
    struct Case {
        const char* what;
        std::vector<size_t> sizes;  // allocated, then freed in this order
        size_t parked;              // bytes parked after the frees
    };
    constexpr size_t kBound = IndexMemory::kParkedBytes, kMost = kBound / kRegion;
    static_assert(kBound % kRegion == 0 && kMost >= 2);
    std::vector<size_t> one_past;  // 2 MiB regions, one more than fit
    for (size_t i = 0; i <= kMost; ++i) one_past.push_back(i % 2 ? kLarge + i : kRegion);
    const Case cases[] = {
        {"2 MiB regions fill it, the next goes", one_past, kBound},
        {"one region as large as the bound, then a small one", {kBound - kRegion + 1, kLarge}, kBound},
        {"a region larger than the bound is never parked", {kBound + 1}, 0},
        {"a large one that does not fit after a small one", {kLarge, kBound - kRegion + 1, kRegion}, 2 * kRegion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<void*> blocks;
        for (size_t bytes : c.sizes) blocks.push_back(IndexMemory::Allocate(bytes));
        size_t mapped = 0;
        for (size_t bytes : c.sizes) mapped += RegionLength(bytes);
        ASSERT_EQ(Mapped(), mapped);
        Recorded::Clear();
        for (size_t i = 0; i < blocks.size(); ++i) IndexMemory::Free(blocks[i], c.sizes[i]);
        EXPECT_EQ(Mapped(), 0u);
        EXPECT_EQ(IndexMemory::ParkedBytes(), c.parked);
        EXPECT_EQ(Recorded::unmapped, mapped - c.parked);
        size_t released = 0;
        for (const auto& region : Recorded::released) released += region.second;
        EXPECT_EQ(released, c.parked) << "only parked regions are advised";
        IndexMemory::Trim();
        EXPECT_EQ(Recorded::unmapped, mapped);
    }
}

// A parked region serves only a block that rounds to its own size: neither a larger block nor a
// smaller one is given it (nor a block that comes from the heap).
TEST_F(IndexMemoryTest, AParkedRegionIsNotGivenToABlockOfAnotherRoundedSize) {
    void* two = IndexMemory::Allocate(kRegion);
    void* four = IndexMemory::Allocate(2 * kRegion);
    IndexMemory::Free(two, kRegion);
    IndexMemory::Free(four, 2 * kRegion);
    ASSERT_EQ(IndexMemory::ParkedBytes(), 3 * kRegion);
    Recorded::Clear();

    struct Ask {
        size_t bytes;
        void* expected;  // null: a region of its own is mapped (or the heap's block)
    };
    // The 4 MiB region is the newest, so a 2 MiB block would get it first if a larger one served.
    const Ask asks[] = {{kLarge - 1, nullptr}, {3 * kRegion, nullptr}, {kLarge, two}, {kRegion + 1, four}, {kRegion, nullptr}};
    std::vector<std::pair<void*, size_t>> live;
    for (const Ask& ask : asks) {
        SCOPED_TRACE(ask.bytes);
        const size_t maps_before = Recorded::maps.size();
        void* block = IndexMemory::Allocate(ask.bytes);
        live.emplace_back(block, ask.bytes);
        if (ask.expected) {
            EXPECT_EQ(block, ask.expected);
            EXPECT_EQ(Recorded::maps.size(), maps_before);
        } else {
            EXPECT_NE(block, two);
            EXPECT_NE(block, four);
            EXPECT_EQ(Recorded::maps.size(), maps_before + (ask.bytes >= kLarge ? 1u : 0u));
        }
        Fill(block, ask.bytes, 3);
    }
    EXPECT_EQ(IndexMemory::ParkedBytes(), 0u);
    for (auto [block, bytes] : live) {
        EXPECT_TRUE(Filled(block, bytes, 3)) << "blocks given out do not overlap";
        IndexMemory::Free(block, bytes);
    }
}

// Where the kernel refuses to take a parked region's pages, the region is still parked (the bound
// holds) and reused as it would be otherwise.
TEST_F(IndexMemoryTest, ARefusedReleaseAdviceStillParksTheRegion) {
    struct Case {
        const char* what;
        bool refuse;
        bool null_call;
    };
    const Case cases[] = {{"advice refused", true, false}, {"no such call", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorded::refuse_release = c.refuse;
        IndexMemory::Mapper calls = Recorded::Calls();
        if (c.null_call) calls.release = nullptr;
        IndexMemory::SetMapper(calls);
        Recorded::Clear();
        constexpr size_t kMost = IndexMemory::kParkedBytes / kRegion;
        std::vector<void*> blocks;
        for (size_t i = 0; i <= kMost; ++i) blocks.push_back(IndexMemory::Allocate(kRegion));
        for (void* block : blocks) IndexMemory::Free(block, kRegion);
        EXPECT_EQ(Recorded::released.size(), c.null_call ? 0u : kMost);
        EXPECT_EQ(IndexMemory::ParkedBytes(), IndexMemory::kParkedBytes) << "bounded as ever";
        EXPECT_EQ(Recorded::unmapped, (kMost + 1) * kRegion + kRegion) << "each mapping's alignment slack and the region past the bound";
        Recorded::Clear();
        void* again = IndexMemory::Allocate(kRegion);
        EXPECT_NE(std::find(blocks.begin(), blocks.begin() + kMost, again), blocks.begin() + kMost);
        EXPECT_TRUE(Recorded::maps.empty());
        IndexMemory::Free(again, kRegion);
    }
}

// Trim gives every parked region back through the calls that mapped it, and so does replacing
// the calls; the next block maps afresh.
TEST_F(IndexMemoryTest, TrimAndReplacingTheCallsGiveParkedRegionsBack) {
    for (bool by_trim : {true, false}) {
        SCOPED_TRACE(by_trim ? "Trim" : "SetMapper");
        void* a = IndexMemory::Allocate(kRegion);
        void* b = IndexMemory::Allocate(2 * kRegion + 9);
        IndexMemory::Free(a, kRegion);
        IndexMemory::Free(b, 2 * kRegion + 9);
        ASSERT_EQ(IndexMemory::ParkedBytes(), 4 * kRegion);
        Recorded::Clear();
        if (by_trim) {
            IndexMemory::Trim();
        } else {
            IndexMemory::SetMapper(Recorded::Calls());
        }
        EXPECT_EQ(Recorded::unmapped, 4 * kRegion);
        EXPECT_EQ(IndexMemory::ParkedBytes(), 0u);
        IndexMemory::Trim();  // nothing left: nothing more given back
        EXPECT_EQ(Recorded::unmapped, 4 * kRegion);
        void* fresh = IndexMemory::Allocate(kRegion);
        EXPECT_EQ(Recorded::maps.size(), 1u);
        IndexMemory::Free(fresh, kRegion);
        IndexMemory::Trim();
        Recorded::Clear();
    }
}

// Threads that allocate, fill, check and free blocks at once never share a region: a region
// parked and taken twice would show in another thread's pattern.
TEST_F(IndexMemoryTest, ThreadsNeverGetTheSameRegionAtOnce) {
    IndexMemory::SetMapper(IndexMemory::SystemMapper());  // the recorder's vectors are not locked
    constexpr int kThreads = 6, kRounds = 40;
    std::vector<int> broken(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &broken] {
            for (int round = 0; round < kRounds; ++round) {
                const size_t bytes = (round + t) % 3 == 0 ? 2 * kRegion : kLarge + static_cast<size_t>(round);
                const auto seed = static_cast<unsigned char>(t * 41 + round);
                void* block = IndexMemory::Allocate(bytes, round % 2 == 0);
                Fill(block, bytes, seed);
                std::this_thread::yield();
                if (!Filled(block, bytes, seed)) ++broken[t];
                IndexMemory::Free(block, bytes);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(broken[t], 0) << "thread " << t;
    EXPECT_EQ(Mapped(), 0u);
    EXPECT_LE(IndexMemory::ParkedBytes(), IndexMemory::kParkedBytes);
    IndexMemory::Trim();
}

// ---- the index containers over large files ----------------------------------------------------

std::string Int32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}
std::string Counted(const std::string& ascii) { return Int32(static_cast<int32_t>(ascii.size())) + ascii; }

constexpr int kRecords = 30000;  // a list file of ~1.9 MB and ~1.7 MB of entries
std::string Name(int i) { return "unit.body.item" + std::to_string(100000 + i) + ".abd"; }
std::string Md5(int i, int version) { return std::to_string(i * 7919 + version) + "0123456789abcdef0123456789"; }

// A list file whose records every `changed_every`-th differ from version 0 (0: none differ).
std::string ListFile(int changed_every) {
    std::string out;
    for (int i = 0; i < kRecords; ++i) {
        const bool changed = changed_every && i % changed_every == 0;
        out += Counted(Name(i)) + Counted(Md5(i, changed ? 1 : 0)) + Int32(i);
    }
    return out;
}

void ExpectList(const BundleList& list, int changed_every) {
    ASSERT_EQ(list.size(), static_cast<size_t>(kRecords));
    int i = 0;
    for (const auto& [key, info] : list) {
        const bool changed = changed_every && i % changed_every == 0;
        if (key != Name(i) || info.name_ != Name(i) || info.md5_ != Md5(i, changed ? 1 : 0) || info.size_ != i) {
            ADD_FAILURE() << "record " << i << " reads " << key << " " << info.md5_ << " " << info.size_;
            return;
        }
        ++i;
    }
}

// The start-up's chain over lists large enough to be mapped: the persistent list read like the
// shipped one, the download list like the persistent one, the subset map against the download
// list; the earlier lists are destroyed first (their own regions go) and every later one still
// reads whole, whether it viewed the shared bytes, copied its few own records out of its file or
// kept its file.
TEST_F(IndexMemoryTest, ListsReadLikeLargeListsOutliveThemAndTheirRegionsGoWithTheLast) {
    struct Case {
        const char* what;
        int persistent_changed, download_changed;
    };
    const Case cases[] = {
        {"all equal: the later files' bytes go at once", 0, 0},
        {"few differ: their texts are copied out of the file", 0, 97},
        {"many differ: the file is kept", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            SubsetMap subsets;
            std::unique_ptr<BundleList> download;
            {
                const std::string shipped_file = ListFile(0);
                ASSERT_GE(shipped_file.size(), kLarge);
                auto shipped = std::make_unique<BundleList>(AssetBundleSet::DecodeSet(IndexBytes(std::string_view(shipped_file)), false));
                EXPECT_GT(Mapped(), 0u) << "the file and the entries are mapped";
                auto persistent = std::make_unique<BundleList>(
                    AssetBundleSet::DecodeSet(IndexBytes(std::string_view(ListFile(c.persistent_changed))), false, shipped.get()));
                shipped.reset();
                ExpectList(*persistent, c.persistent_changed);
                download = std::make_unique<BundleList>(
                    AssetBundleSet::DecodeSet(IndexBytes(std::string_view(ListFile(c.download_changed))), false, persistent.get()));
                persistent.reset();
            }
            ExpectList(*download, c.download_changed);
            std::string subset_file = "1\n10_app\n0\n" + std::to_string(kRecords) + "\n";
            for (int i = 0; i < kRecords; ++i) subset_file += Name(i) + "\n";
            subsets = AssetBundleSet::DecodeSubset(IndexBytes(std::string_view(subset_file)), false, download.get());
            download.reset();
            const NameSet& names = subsets.at("10_app").ab_names_;
            ASSERT_EQ(names.size(), static_cast<size_t>(kRecords));
            int i = 0;
            for (const IndexText& name : names) {
                if (name != Name(i)) {
                    ADD_FAILURE() << "subset name " << i << " reads " << name;
                    break;
                }
                ++i;
            }
        }
        EXPECT_EQ(Mapped(), 0u) << "every region goes with the last list or map that views it";
    }
}

// A file read from disk lands in a mapped block; a file smaller than the threshold does not.
TEST_F(IndexMemoryTest, LargeIndexFilesAreReadIntoMappedBlocks) {
    const std::string path = ::testing::TempDir() + "ovra_index_memory_" + std::to_string(::getpid());
    for (size_t bytes : {kLarge - 1, kLarge, kRegion + 3}) {
        SCOPED_TRACE(bytes);
        std::string content(bytes, '\0');
        for (size_t i = 0; i < bytes; ++i) content[i] = static_cast<char>(i * 31 + (i >> 12));
        {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
            std::fclose(f);
        }
        {
            auto read = AssetBundleSet::ReadIndexBytes(path);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(read->view(), content);
            EXPECT_EQ(Mapped(), bytes >= kLarge ? RegionLength(bytes) : 0u);
            // The read fills it whole: made present in one call.
            EXPECT_EQ(Recorded::populated.size(), bytes >= kLarge ? 1u : 0u);
            Recorded::populated.clear();
        }
        EXPECT_EQ(Mapped(), 0u);
    }
    std::remove(path.c_str());
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer does not watch mapped memory by itself: a view past the end of a large index's
// bytes (inside its region's slack) must still be reported.
TEST(IndexMemoryDeathTest, ReadingPastTheBytesOfAMappedBlockIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IndexBytes bytes(kLarge + 3);
    std::memset(bytes.data(), 1, bytes.size());
    const volatile char* past = bytes.data() + bytes.size();
    EXPECT_DEATH((void)*past, "AddressSanitizer");
    // A block freed and mapped anew reads whole again.
    bytes = IndexBytes(kRegion);
    std::memset(bytes.data(), 2, bytes.size());
    EXPECT_EQ(bytes.data()[kRegion - 1], 2);
}

// A parked region is unaddressable as a whole: a view kept into a freed block is reported as it
// would fault in an unmapped region. Taken again, the new block is addressable up to its end and
// no further.
TEST(IndexMemoryDeathTest, ReadingAFreedBlockInAParkedRegionIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IndexMemory::Trim();
    char* block = static_cast<char*>(IndexMemory::Allocate(kLarge + 100));
    std::memset(block, 1, kLarge + 100);
    IndexMemory::Free(block, kLarge + 100);
    ASSERT_GE(IndexMemory::ParkedBytes(), kRegion);
    const volatile char* freed = block + 10;
    EXPECT_DEATH((void)*freed, "AddressSanitizer");
    char* again = static_cast<char*>(IndexMemory::Allocate(kLarge + 50));
    ASSERT_EQ(again, block);
    std::memset(again, 2, kLarge + 50);
    const volatile char* past = again + kLarge + 50;
    EXPECT_DEATH((void)*past, "AddressSanitizer");
    IndexMemory::Free(again, kLarge + 50);
    IndexMemory::Trim();
}
#endif

}  // namespace
}  // namespace ovra::AssetBundles
