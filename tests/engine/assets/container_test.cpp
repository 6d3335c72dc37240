// The container reader and writer: round trips, offsets, keys, and hostile bytes.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "engine/assets/bundle_format.h"
#include "engine/assets/stream.h"
#include "tests/engine/assets/assets_test_util.h"

namespace OvraEngine::testing {
namespace {

using bundle::BundleReader;
using bundle::Compression;

std::vector<bundle::EntrySource> SampleEntries(Compression c) {
    std::vector<bundle::EntrySource> v;
    v.push_back(Text("alpha", "first text", c));
    v.push_back(Text("empty", "", c));
    v.push_back(Text("long", std::string(5000, 'z') + "tail", c));
    v.push_back(Entry("sub", "OvraEngine.Sprite", "{}", 2, c));
    return v;
}

std::unique_ptr<BundleReader> OpenBytes(const std::vector<uint8_t>& bytes, std::string_view key, std::string* error,
                                        uint64_t base = 0) {
    return BundleReader::Open(bundle::MemorySource(bytes), base, key, error);
}

struct RoundTripCase {
    const char* label;
    Compression compression;
    const char* key;
};

class ContainerRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ContainerRoundTrip, EveryEntryReadsBackExactly) {
    const auto& c = GetParam();
    const auto entries = SampleEntries(c.compression);
    const auto bytes = Build("sample.abd", entries, c.key);
    std::string error;
    auto r = OpenBytes(bytes, c.key, &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->name(), "sample.abd");
    EXPECT_EQ(r->encrypted(), std::string(c.key).size() > 0);
    ASSERT_EQ(r->entryCount(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        std::vector<uint8_t> out;
        ASSERT_TRUE(r->ReadEntry(i, out, &error)) << entries[i].name << ": " << error;
        EXPECT_EQ(out, entries[i].data) << entries[i].name;
        EXPECT_EQ(r->entry(i).type, entries[i].type);
        EXPECT_EQ(r->entry(i).parent, entries[i].parent);
    }
    EXPECT_EQ(r->Find("long"), 2);
    EXPECT_EQ(r->Find("nothing"), -1);
}

INSTANTIATE_TEST_SUITE_P(Forms, ContainerRoundTrip,
                         ::testing::Values(RoundTripCase{"plain", Compression::None, ""},
                                           RoundTripCase{"lz4", Compression::Lz4, ""},
                                           RoundTripCase{"encrypted", Compression::None, "Ovra!secret"},
                                           RoundTripCase{"lz4_encrypted", Compression::Lz4, "Ovra!secret"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Container, Lz4ShrinksRepetitiveEntries) {
    const auto plain = Build("b", {Text("t", std::string(10000, 'a'))});
    const auto packed = Build("b", {Text("t", std::string(10000, 'a'), Compression::Lz4)});
    EXPECT_LT(packed.size() * 10, plain.size());
}

TEST(Container, OpensAtAByteOffsetBehindAnArbitraryPrefix) {
    auto bytes = Build("off", {Text("a", "hello")});
    std::vector<uint8_t> prefixed(37 + bytes.size(), 0xAB);
    std::copy(bytes.begin(), bytes.end(), prefixed.begin() + 37);
    std::string error;
    EXPECT_FALSE(OpenBytes(prefixed, "", &error, 0));
    auto r = OpenBytes(prefixed, "", &error, 37);
    ASSERT_TRUE(r) << error;
    std::string text;
    ASSERT_TRUE(r->ReadEntry(0, text, &error));
    EXPECT_EQ(text, "hello");
}

TEST(Container, KeysMustMatch) {
    const auto bytes = Build("k", {Text("a", "secret")}, "right");
    std::string error;
    EXPECT_FALSE(OpenBytes(bytes, "", &error));
    EXPECT_NE(error.find("no decryption key"), std::string::npos) << error;
    EXPECT_FALSE(OpenBytes(bytes, "wrong", &error));
    EXPECT_NE(error.find("key is wrong"), std::string::npos) << error;
    // Names are not readable without the key.
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("secret"), std::end("secret") - 1), bytes.end());
    EXPECT_TRUE(OpenBytes(bytes, "right", &error));
    // An unencrypted bundle ignores a configured key.
    EXPECT_TRUE(OpenBytes(Build("p", {Text("a", "x")}), "right", &error));
}

TEST(Container, EveryTruncationIsRefused) {
    const auto bytes = Build("t", SampleEntries(Compression::Lz4));
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        std::string error;
        EXPECT_FALSE(OpenBytes(cut, "", &error)) << "length " << n;
        EXPECT_FALSE(error.empty());
    }
}

// Every single-byte corruption is either refused or harmless: nothing reads back wrong bytes.
class ContainerCorruption : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ContainerCorruption, EveryFlippedByteIsCaught) {
    const auto& c = GetParam();
    const auto entries = SampleEntries(c.compression);
    // Small entries keep the loop short.
    std::vector<bundle::EntrySource> small = {entries[0], entries[1], Text("mid", "0123456789abcdef", c.compression)};
    const auto bytes = Build("c", small, c.key);
    for (size_t at = 0; at < bytes.size(); ++at) {
        auto bad = bytes;
        bad[at] ^= 0x5A;
        std::string error;
        auto r = OpenBytes(bad, c.key, &error);
        if (!r) continue;
        for (size_t i = 0; i < r->entryCount() && i < small.size(); ++i) {
            std::vector<uint8_t> out;
            if (r->ReadEntry(i, out, &error)) {
                EXPECT_EQ(out, small[i].data) << "byte " << at << " entry " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ContainerCorruption,
                         ::testing::Values(RoundTripCase{"plain", Compression::None, ""},
                                           RoundTripCase{"lz4", Compression::Lz4, ""},
                                           RoundTripCase{"encrypted", Compression::Lz4, "k3y"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Container, ForeignDataIsNotABundle) {
    std::string error;
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    png.resize(200, 0);
    EXPECT_FALSE(OpenBytes(png, "", &error));
    EXPECT_NE(error.find("signature"), std::string::npos);
    EXPECT_FALSE(OpenBytes({}, "", &error));
}

TEST(Container, OtherFormatVersionsAreRefusedByName) {
    auto bytes = Build("v", {Text("a", "x")});
    std::string error;
    ASSERT_TRUE(OpenBytes(bytes, "", &error)) << error;
    // 1: CRC-32 checksums; 2: no checksum of the whole data area; 3: variable-length records.
    for (uint8_t old : {uint8_t(1), uint8_t(2), uint8_t(3)}) {
        bytes[4] = old;
        EXPECT_FALSE(OpenBytes(bytes, "", &error));
        EXPECT_NE(error.find("unsupported bundle version " + std::to_string(old)), std::string::npos) << error;
    }
}

TEST(Container, AFlippedBitInOneEntryFailsThatReadOnly) {
    const auto bytes = Build("e", {Text("a", "first entry"), Text("b", "second entry")});
    std::string error;
    auto good = OpenBytes(bytes, "", &error);
    ASSERT_TRUE(good) << error;
    auto bad = bytes;
    bad[bad.size() - 1] ^= 0x01;  // last byte of the data area: inside "b"
    auto r = OpenBytes(bad, "", &error);
    ASSERT_TRUE(r) << "the table is intact, so the bundle opens: " << error;
    std::string text;
    EXPECT_TRUE(r->ReadEntry(0, text, &error)) << error;
    EXPECT_EQ(text, "first entry");
    EXPECT_FALSE(r->ReadEntry(1, text, &error));
    EXPECT_NE(error.find("'b' is corrupt"), std::string::npos) << error;
}

// Memory that a reader may view but that is not resident (like a file mapping): its entries are
// checked on each read rather than once at open.
class ViewOnlySource final : public bundle::ByteSource {
public:
    explicit ViewOnlySource(std::vector<uint8_t> b) : b_(std::move(b)) {}
    uint64_t size() const override { return b_.size(); }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override {
        if (offset > b_.size() || n > b_.size() - offset) return false;
        if (n) std::memcpy(dst, b_.data() + offset, n);
        return true;
    }
    const uint8_t* View(uint64_t offset, size_t n) override {
        if (offset > b_.size() || n > b_.size() - offset) return nullptr;
        return b_.data() + offset;
    }
    std::vector<uint8_t> b_;
};

struct SourceCase {
    const char* label;
    std::shared_ptr<bundle::ByteSource> (*make)(std::vector<uint8_t>);
};

class CorruptEntryBySource : public ::testing::TestWithParam<SourceCase> {};

// Whether entries are checked at open (resident memory), per view (mapped-like memory) or per
// read (streams), a damaged entry is refused on every way of reading it, each time, and its
// neighbours read back intact.
TEST_P(CorruptEntryBySource, OnlyTheDamagedEntryIsRefusedEveryTime) {
    const std::string second(3000, 's');
    auto bytes = Build("e", {Text("a", "first entry"), Text("b", second), Text("c", "third entry")});
    const auto at = std::search(bytes.begin(), bytes.end(), second.begin(), second.end());
    ASSERT_NE(at, bytes.end());
    *(at + 1500) ^= 0x01;  // inside "b"
    std::string error;
    auto r = BundleReader::Open(GetParam().make(bytes), 0, "", &error);
    ASSERT_TRUE(r) << "the table is intact, so the bundle opens: " << error;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string text;
        EXPECT_TRUE(r->ReadEntry(0, text, &error)) << error;
        EXPECT_EQ(text, "first entry");
        EXPECT_FALSE(r->ReadEntry(1, text, &error)) << attempt;
        EXPECT_NE(error.find("'b' is corrupt"), std::string::npos) << error;
        std::vector<uint8_t> raw;
        EXPECT_FALSE(r->ReadEntry(1, raw, &error)) << attempt;
        std::string_view view;
        error.clear();
        const bool viewed = r->ViewEntry(1, view, &error);
        EXPECT_FALSE(viewed) << attempt;
        if (r->source()->View(0, 1)) {
            EXPECT_NE(error.find("'b' is corrupt"), std::string::npos) << error;
        }
        EXPECT_TRUE(r->ReadEntry(2, text, &error)) << error;
        EXPECT_EQ(text, "third entry");
        if (r->ViewEntry(2, view, &error)) {
            EXPECT_EQ(view, "third entry");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, CorruptEntryBySource,
    ::testing::Values(SourceCase{"resident_memory", [](std::vector<uint8_t> b) { return bundle::MemorySource(std::move(b)); }},
                      SourceCase{"viewed_memory",
                                 [](std::vector<uint8_t> b) -> std::shared_ptr<bundle::ByteSource> {
                                     return std::make_shared<ViewOnlySource>(std::move(b));
                                 }},
                      SourceCase{"stream",
                                 [](std::vector<uint8_t> b) {
                                     return bundle::StreamSource(std::make_unique<MemoryStream>(std::move(b)));
                                 }}),
    [](const auto& info) { return std::string(info.param.label); });

// A memory bundle with more data than is checked at open: entries check as they are read, so a
// damaged one is still refused alone.
TEST(Container, LargeMemoryBundlesCheckEachEntryAsItIsRead) {
    const std::string big(size_t(9) << 20, 'b');
    auto bytes = Build("big", {Text("a", "first entry"), Text("pad", big), Text("c", "third entry")});
    const std::string third = "third entry";
    const auto at = std::search(bytes.begin(), bytes.end(), third.begin(), third.end());
    ASSERT_NE(at, bytes.end());
    *at ^= 0x01;
    std::string error;
    auto r = OpenBytes(bytes, "", &error);
    ASSERT_TRUE(r) << error;
    std::string_view view;
    EXPECT_TRUE(r->ViewEntry(0, view, &error)) << error;
    EXPECT_EQ(view, "first entry");
    EXPECT_FALSE(r->ViewEntry(2, view, &error));
    EXPECT_NE(error.find("'c' is corrupt"), std::string::npos) << error;
    std::string text;
    EXPECT_FALSE(r->ReadEntry(2, text, &error));
    EXPECT_TRUE(r->ViewEntry(1, view, &error)) << error;
    EXPECT_EQ(view.size(), big.size());
}

TEST(Container, WriterRefusesBrokenSubAssetLinks) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(bundle::WriteBundle("b", {Text("a", "x"), Entry("s", "T", "y", 5)}, "", out, &error));
    EXPECT_FALSE(bundle::WriteBundle("b", {Text("a", "x"), Entry("s", "T", "y", 0), Entry("t", "T", "z", 1)}, "", out,
                                     &error));
    EXPECT_NE(error.find("main asset"), std::string::npos);
}

TEST(Container, StreamSourceReadsThroughTheStream) {
    const auto bytes = Build("s", SampleEntries(Compression::None));
    auto source = bundle::StreamSource(std::make_unique<MemoryStream>(bytes));
    std::string error;
    auto r = BundleReader::Open(source, 0, "", &error);
    ASSERT_TRUE(r) << error;
    std::string text;
    ASSERT_TRUE(r->ReadEntry(2, text, &error)) << error;
    EXPECT_EQ(text.size(), 5004u);
    uint32_t crc = 0;
    ASSERT_TRUE(r->ComputeCrc(crc, &error));
    EXPECT_EQ(crc, bundle::Crc32(bytes.data(), bytes.size()));
}

// A file read whole is placed by its bundle's header: the data area on a 32-byte boundary and the
// file 32 to 63 bytes past a 64-byte one. The header is only a hint there, so a file that is no
// bundle, a cut header or a header claiming a huge table still reads back byte for byte.
TEST(Container, AFileReadWholeKeepsItsExactBytesWhereverItsBundleSits) {
    ScratchDir dir;
    struct Case {
        std::string label;
        std::vector<uint8_t> bytes;
        size_t prefix;
        bool bundle;
        uint64_t told_at;  // where the source is told the bundle starts
    };
    std::vector<Case> cases;
    for (size_t name_length : {1, 7, 20, 33}) {
        const auto bytes = Build("placed", {Text(std::string(name_length, 'n'), "some text"), Text("b", "more")});
        for (size_t prefix : {0, 1, 13, 31, 32, 33, 100})
            cases.push_back({"name " + std::to_string(name_length) + " prefix " + std::to_string(prefix), bytes,
                             prefix, true, prefix});
    }
    std::vector<uint8_t> huge_table = Build("h", {Text("a", "x")});
    for (int i = 16; i < 20; ++i) huge_table[static_cast<size_t>(i)] = 0xFF;
    cases.push_back({"huge table", huge_table, 5, false, 5});
    cases.push_back({"cut header", std::vector<uint8_t>(huge_table.begin(), huge_table.begin() + 40), 0, false, 0});
    cases.push_back({"past the end", std::vector<uint8_t>(10, 7), 0, false, 50});
    cases.push_back({"foreign", std::vector<uint8_t>(300, 0x5A), 3, false, 3});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.Write("f.abd", c.bytes, c.prefix);
        std::string error;
        auto source = bundle::OpenFileSource(path, &error, c.told_at);
        ASSERT_TRUE(source) << error;
        ASSERT_EQ(source->size(), c.prefix + c.bytes.size());
        const uint8_t* all = source->View(0, source->size());
        ASSERT_NE(all, nullptr);
        EXPECT_GE(reinterpret_cast<uintptr_t>(all) % 64, 32u);
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), all + c.prefix));
        if (!c.bundle) continue;
        uint32_t toc_size = 0;
        std::memcpy(&toc_size, c.bytes.data() + 16, 4);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(all + c.prefix + bundle::kHeaderSize + toc_size) % 32, 0u);
        auto r = BundleReader::Open(source, c.prefix, "", &error);
        ASSERT_TRUE(r) << error;
        std::string text;
        ASSERT_TRUE(r->ReadEntry(1, text, &error)) << error;
        EXPECT_EQ(text, "more");
    }
}

// Files read whole are placed by where their bundle starts alone, trusting the writer to start
// the data area on a 32-byte boundary: a table of any size, plain or sealed, must come out so,
// and the padding must not disturb the names or the bytes.
TEST(Container, WriterStartsTheDataAreaOnA32ByteBoundary) {
    for (const char* key : {"", "k3y"}) {
        for (size_t name_length = 1; name_length <= 40; ++name_length) {
            SCOPED_TRACE(std::string("key '") + key + "' name length " + std::to_string(name_length));
            const std::string name(name_length, 'q');
            const auto bytes = Build(std::string(name_length % 7 + 1, 'b'), {Text(name, "payload"), Text("x", "")}, key);
            uint32_t toc_size = 0;
            std::memcpy(&toc_size, bytes.data() + 16, 4);
            EXPECT_EQ((bundle::kHeaderSize + toc_size) % bundle::kDataAlign, 0u);
            std::string error;
            auto r = OpenBytes(bytes, key, &error);
            ASSERT_TRUE(r) << error;
            ASSERT_EQ(r->Find(name), 0);
            std::string text;
            ASSERT_TRUE(r->ReadEntry(0, text, &error)) << error;
            EXPECT_EQ(text, "payload");
        }
    }
}

TEST(Container, FileStreamWritesAndReadsAtOffsets) {
    ScratchDir dir;
    const std::string path = (dir.path() / "f.bin").string();
    {
        FileStream w(path, FileMode::Create, FileAccess::Write);
        ASSERT_TRUE(w.IsOpen());
        const uint8_t data[] = {1, 2, 3, 4, 5, 6};
        EXPECT_TRUE(w.Write(data, 2, 3));
    }
    FileStream r(path, FileMode::Open, FileAccess::Read);
    EXPECT_EQ(r.Length(), 3);
    uint8_t buf[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(r.Read(buf, 1, 6), 3);
    EXPECT_EQ(buf[0], 9);
    EXPECT_EQ(buf[1], 3);
    EXPECT_EQ(buf[3], 5);
    EXPECT_EQ(buf[4], 9);
    FileStream missing((dir.path() / "none").string(), FileMode::Open);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.Read(buf, 0, 1), 0);
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

TEST(Container, NameLookupPrefersMainAssetsThenTheFirstEntry) {
    const auto bytes = Build("n", {Text("tex", "main"), Entry("icon", "OvraEngine.Sprite", "{}", 0),
                                   Text("icon", "main icon"), Text("dup", "first"), Text("dup", "second"),
                                   SceneEntry("tex", "{}")});
    std::string error;
    auto r = bundle::BundleReader::Open(bundle::MemorySource(bytes), 0, "", &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->Find("icon"), 2);
    EXPECT_EQ(r->Find("dup"), 3);
    EXPECT_EQ(r->Find("tex"), 0);
    EXPECT_EQ(r->Find("tex", bundle::EntryKind::Scene), 5);
    EXPECT_EQ(r->Find("icon", bundle::EntryKind::Scene), -1);
}

// Names of every length around the word sizes the table's hashing and comparing work in, many
// sharing long prefixes or differing only in their last byte, each found at its own index; near
// misses of each are not found.
TEST(Container, NameLookupFindsNamesOfEveryLengthAndNoNearMiss) {
    std::vector<bundle::EntrySource> entries;
    std::vector<std::string> names;
    for (size_t len = 1; len <= 40; ++len) {
        for (char last : {'a', 'b'}) {
            std::string name(len - 1, 'x');
            for (size_t k = 0; k + 1 < len; ++k) name[k] = static_cast<char>('a' + (k * 7) % 26);
            name += last;
            names.push_back(name);
            entries.push_back(Text(name, name));
        }
    }
    entries.push_back(Text("", "unnamed"));
    const auto bytes = Build("names", entries);
    std::string error;
    auto r = bundle::BundleReader::Open(bundle::MemorySource(bytes), 0, "", &error);
    ASSERT_TRUE(r) << error;
    // A near miss may itself be one of the names (the pattern's prefixes are): then its own index.
    auto expected = [&names](const std::string& probe) {
        const auto it = std::find(names.begin(), names.end(), probe);
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    };
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(r->Find(names[i]), static_cast<int>(i)) << names[i];
        std::vector<std::string> misses = {names[i] + "a", names[i].substr(0, names[i].size() - 1)};
        std::string changed = names[i];
        changed.back() = 'c';
        misses.push_back(changed);
        changed = names[i];
        changed.front() = 'Z';
        misses.push_back(changed);
        for (const auto& probe : misses)
            EXPECT_EQ(r->Find(probe), probe.empty() ? static_cast<int>(names.size()) : expected(probe)) << probe;
    }
    EXPECT_EQ(r->Find(""), static_cast<int>(names.size()));
}

struct SameTextCase {
    std::string a, b;
    bool same;
};

TEST(Container, SameTextComparesEveryByte) {
    std::vector<SameTextCase> cases = {{"", "", true}, {"a", "", false}, {"a", "b", false}, {"abc", "abc", true}};
    // Every length up to a few words, differing at each position in turn.
    for (size_t len = 1; len <= 33; ++len) {
        std::string base(len, 'q');
        for (size_t k = 0; k < len; ++k) base[k] = static_cast<char>('A' + k % 50);
        cases.push_back({base, base, true});
        for (size_t at = 0; at < len; ++at) {
            std::string other = base;
            other[at] = '#';
            cases.push_back({base, other, false});
        }
        cases.push_back({base, base + "!", false});
    }
    for (const auto& c : cases) EXPECT_EQ(bundle::SameText(c.a, c.b), c.same) << "'" << c.a << "' vs '" << c.b << "'";
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

// The name index is keyed by a hash the file format fixes, so the writer and every reader must
// agree on it at every length, across the lengths where XXH3 changes its method.
TEST(NameIndex, KeysAreTheXxh3OfTheNameAtEveryLength) {
    std::string name;
    for (size_t len = 0; len <= 300; ++len) {
        EXPECT_EQ(bundle::NameHash(name), XXH3_64bits(name.data(), name.size())) << "length " << len;
        name.push_back(static_cast<char>('a' + (len * 11) % 26));
    }
}

// A plain bundle whose table is changed by hand, with its checksums made to match again: what a
// crafted file can hold. Offsets follow the table layout of docs/bundle-format.md.
class CraftedTable : public ::testing::Test {
public:
    static constexpr size_t kToc = bundle::kHeaderSize;

    void SetUp() override {
        bytes_ = Build("crafted", {Text("alpha", "first"), Text("beta", "second"), SceneEntry("gamma", "{}")});
    }
    uint32_t Get32(size_t toc_at) const {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[kToc + toc_at + static_cast<size_t>(i)];
        return v;
    }
    void Put32(size_t toc_at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[kToc + toc_at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    size_t TocSize() const {
        return bytes_[16] | size_t(bytes_[17]) << 8 | size_t(bytes_[18]) << 16 | size_t(bytes_[19]) << 24;
    }
    size_t Record(uint32_t entry) const { return bundle::kTocHeadSize + entry * bundle::kRecordSize; }
    size_t IndexStart(int kind) const {
        size_t at = bundle::kTocHeadSize + Get32(0) * bundle::kRecordSize + Get32(4) * bundle::kTypeRefSize;
        return kind == 0 ? at : at + Get32(8) * bundle::kSlotSize;
    }
    // Where a lookup of `name` starts in its kind's index.
    size_t HomeSlot(int kind, std::string_view name) const {
        const uint32_t slots = Get32(8 + 4 * static_cast<size_t>(kind));
        return IndexStart(kind) + (bundle::NameHash(name) & (slots - 1)) * bundle::kSlotSize;
    }
    // The slot holding `entry` in its kind's index.
    size_t SlotOf(int kind, uint32_t entry) const {
        const size_t start = IndexStart(kind);
        const uint32_t slots = Get32(8 + 4 * static_cast<size_t>(kind));
        for (uint32_t s = 0; s < slots; ++s)
            if (Get32(start + s * bundle::kSlotSize) == entry) return start + s * bundle::kSlotSize;
        ADD_FAILURE() << "entry " << entry << " is not indexed";
        return start;
    }
    void Reseal() {
        const uint64_t toc_hash = bundle::Hash64(bytes_.data() + kToc, TocSize());
        for (int i = 0; i < 8; ++i) bytes_[24 + static_cast<size_t>(i)] = static_cast<uint8_t>(toc_hash >> (8 * i));
        const uint64_t header_hash = bundle::Hash64(bytes_.data(), 56);
        for (int i = 0; i < 8; ++i) bytes_[56 + static_cast<size_t>(i)] = static_cast<uint8_t>(header_hash >> (8 * i));
    }
    std::unique_ptr<bundle::BundleReader> Open(std::string* error) {
        Reseal();
        return bundle::BundleReader::Open(bundle::MemorySource(bytes_), 0, "", error);
    }
    std::vector<uint8_t> bytes_;
};

TEST_F(CraftedTable, UntouchedItReadsAsWritten) {
    std::string error;
    auto r = Open(&error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->Find("alpha"), 0);
    EXPECT_EQ(r->Find("beta"), 1);
    EXPECT_EQ(r->Find("gamma", bundle::EntryKind::Scene), 2);
    EXPECT_EQ(r->typeCount(), 2u);
}

// Damage to the records, the type table or the parts' sizes is refused at open, by what it is.
TEST_F(CraftedTable, RecordsAndPartsOutsideTheTableAreRefusedAtOpen) {
    const std::vector<uint8_t> good = bytes_;
    struct Case {
        const char* label;
        std::function<void(CraftedTable&)> damage;
        const char* expect;
    };
    const Case cases[] = {
        {"name past the pool", [](CraftedTable& t) { t.Put32(t.Record(1) + 0, t.Get32(16)); }, "outside the table"},
        {"name size past the pool", [](CraftedTable& t) { t.Put32(t.Record(1) + 4, 0xFFFFFFF0u); }, "outside the table"},
        {"settings past the pool", [](CraftedTable& t) { t.Put32(t.Record(0) + 12, t.Get32(16) + 1); }, "outside the table"},
        {"type index past the types", [](CraftedTable& t) { t.Put32(t.Record(0) + 16, 7); }, "outside the table"},
        {"type name past the pool",
         [](CraftedTable& t) { t.Put32(bundle::kTocHeadSize + 3 * bundle::kRecordSize, 0x7FFFFFFF); }, "type 0"},
        {"more entries than the table holds", [](CraftedTable& t) { t.Put32(0, 4); }, "claims more"},
        {"fewer entries than the table holds", [](CraftedTable& t) { t.Put32(0, 2); }, "trailing bytes"},
        {"slot count no power of two",
         [](CraftedTable& t) {
             // Six slots instead of four, the pool two slots shorter: the parts still fill the table.
             t.Put32(8, 6);
             t.Put32(16, t.Get32(16) - 16);
         },
         "name index"},
        {"bundle name past the pool", [](CraftedTable& t) { t.Put32(20, t.Get32(16) + 1); }, "bundle name"},
        {"stored bytes past the data", [](CraftedTable& t) { t.Put32(t.Record(1) + 24, 1000); }, "outside the bundle"},
        {"unknown kind", [](CraftedTable& t) { t.bytes_[kToc + t.Record(0) + 18] = 2; }, "unknown kind"},
        {"parent is itself", [](CraftedTable& t) { t.Put32(t.Record(1) + 20, 1); }, "invalid main asset"},
        {"parent past the entries", [](CraftedTable& t) { t.Put32(t.Record(1) + 20, 3); }, "invalid main asset"},
        {"parent is a sub-asset",
         [](CraftedTable& t) {
             t.Put32(t.Record(0) + 20, 1);
             t.Put32(t.Record(1) + 20, 2);
         },
         "sub-asset as its main asset"},
    };
    for (const auto& c : cases) {
        bytes_ = good;
        c.damage(*this);
        std::string error;
        EXPECT_FALSE(Open(&error)) << c.label;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.label << ": " << error;
    }
}

// An lz4 entry's output is sized by the size its record claims: a few stored bytes claiming
// gigabytes are refused at open instead of being given that much memory at the read. The
// largest size real lz4 data can decode to still opens.
TEST_F(CraftedTable, AnLz4EntryClaimingMoreThanItsDataCanHoldIsRefused) {
    bytes_ = Build("crafted", {Text("zeros", std::string(64 * 1024, '\0'), Compression::Lz4)});
    const std::vector<uint8_t> good = bytes_;
    const uint32_t stored = Get32(Record(0) + 32);
    ASSERT_EQ(Get32(Record(0) + 36), 64u * 1024);
    std::string error;
    {
        auto r = Open(&error);
        ASSERT_TRUE(r) << error;
        std::vector<uint8_t> out;
        ASSERT_TRUE(r->ReadEntry(0, out, &error)) << error;
        EXPECT_EQ(out.size(), 64u * 1024);
    }
    for (const uint32_t claimed : {stored * 255 + 65, 0x7FFFFFFFu}) {
        bytes_ = good;
        Put32(Record(0) + 36, claimed);
        EXPECT_FALSE(Open(&error)) << claimed;
        EXPECT_NE(error.find("claims more bytes than its data can hold"), std::string::npos) << error;
    }
}

TEST(Container, WriterRefusesUnknownKindsAndCompressions) {
    for (const bool bad_kind : {true, false}) {
        bundle::EntrySource e = Text("alpha", "first");
        if (bad_kind)
            e.kind = static_cast<bundle::EntryKind>(2);
        else
            e.compression = static_cast<Compression>(2);
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(bundle::WriteBundle("b", {e}, "", out, &error)) << bad_kind;
        EXPECT_NE(error.find("unknown kind or compression"), std::string::npos) << error;
    }
}

// The name index is read as it is used: slots that name no entry, an entry of the other kind,
// or another name with the asked name's tag never answer, and a probe ends even when no slot
// is empty.
TEST_F(CraftedTable, ADamagedNameIndexHidesNamesAndNeverAnswersWrongly) {
    const std::vector<uint8_t> good = bytes_;
    std::string error;

    // A slot naming an entry past the records.
    Put32(SlotOf(0, 1), 77);
    auto r = Open(&error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->Find("beta"), -1);
    EXPECT_EQ(r->Find("alpha"), 0);

    // The scene entry placed in the asset index where a lookup of its name starts: not an asset.
    bytes_ = good;
    Put32(HomeSlot(0, "gamma"), 2);
    Put32(HomeSlot(0, "gamma") + 4, static_cast<uint32_t>(bundle::NameHash("gamma") >> 32));
    r = Open(&error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->Find("gamma"), -1);
    EXPECT_EQ(r->Find("gamma", bundle::EntryKind::Scene), 2);

    // "alpha"'s slot (the first written, so at its home) naming "beta" under "alpha"'s tag: the
    // tag matches, the name does not.
    bytes_ = good;
    ASSERT_EQ(Get32(HomeSlot(0, "alpha")), 0u);
    Put32(HomeSlot(0, "alpha"), 1);
    r = Open(&error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->Find("alpha"), -1);
    EXPECT_EQ(r->Find("beta"), 1);

    // Every slot full: lookups of missing names stop after one round.
    bytes_ = good;
    const size_t start = IndexStart(0);
    for (uint32_t s = 0; s < Get32(8); ++s) {
        Put32(start + s * bundle::kSlotSize, s % 2);
        Put32(start + s * bundle::kSlotSize + 4, s);
    }
    r = Open(&error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->Find("missing"), -1);
    EXPECT_EQ(r->Find(""), -1);
}

// The writer's index answers what the lookup rule asks at every size where the slot count
// grows: each name at its own index, each kind apart.
TEST(NameIndex, EveryNameIsFoundAcrossIndexSizes) {
    for (size_t n : {size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(31), size_t(64), size_t(257)}) {
        std::vector<bundle::EntrySource> entries;
        for (size_t i = 0; i < n; ++i) entries.push_back(Text("t" + std::to_string(i), "x"));
        entries.push_back(SceneEntry("t0", "{}"));
        const auto bytes = Build("sizes", entries);
        std::string error;
        auto r = bundle::BundleReader::Open(bundle::MemorySource(bytes), 0, "", &error);
        ASSERT_TRUE(r) << error;
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(r->Find("t" + std::to_string(i)), static_cast<int>(i)) << n;
        EXPECT_EQ(r->Find("t" + std::to_string(n)), -1) << n;
        EXPECT_EQ(r->Find("t0", bundle::EntryKind::Scene), static_cast<int>(n)) << n;
        EXPECT_EQ(r->Find("t1", bundle::EntryKind::Scene), -1) << n;
    }
    // A bundle without scenes has no scene index at all.
    std::string error;
    auto r = bundle::BundleReader::Open(bundle::MemorySource(Build("none", {Text("a", "x")})), 0, "", &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->Find("a", bundle::EntryKind::Scene), -1);
}

}  // namespace
}  // namespace OvraEngine::testing
