// The large-block storage of the bundle indexes: which blocks are mapped, the alignment and
// release of the regions, the fallback to operator new when the mapping or the huge-page advice
// is refused, and index texts that keep viewing mapped bytes while the lists that own them come
// and go (a view into an unmapped region is a crash here, with or without the sanitizer).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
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
    static inline std::vector<size_t> maps, advised;
    static inline std::vector<std::pair<void*, size_t>> populated;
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
};

class IndexMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Recorded::refuse_map = Recorded::refuse_advise = false;
        Recorded::maps.clear();
        Recorded::advised.clear();
        Recorded::populated.clear();
        Recorded::unmapped = 0;
        Recorded::system = IndexMemory::SystemMapper();
        before_ = IndexMemory::SetMapper({&Recorded::Map, &Recorded::Unmap, &Recorded::Advise, &Recorded::Populate});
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
        Recorded::maps.clear();
        Recorded::populated.clear();
        Recorded::unmapped = 0;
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
        Recorded::unmapped = 0;
        Recorded::advised.clear();
        IndexMemory::SetMapper({&Recorded::Map, &Recorded::Unmap, &Recorded::Advise, &Recorded::Populate});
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
#endif

}  // namespace
}  // namespace ovra::AssetBundles
