// The bundle container: a fixed header, a table of contents and the entries' bytes (layout in
// docs/bundle-format.md). This layer knows nothing of assets; it answers names, types and bytes.
//
// Every read is bounds-checked against the source: a truncated, corrupt or foreign file, or a
// wrong key, is an error text, never a crash or an out-of-range read.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace OvraEngine {

class Stream;

namespace bundle {

inline constexpr char kMagic[4] = {'O', 'V', 'R', 'B'};
inline constexpr uint16_t kVersion = 4;
inline constexpr uint16_t kFlagEncrypted = 1;
inline constexpr size_t kHeaderSize = 64;
inline constexpr size_t kSaltSize = 16;
inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;
// No single entry decodes to more than this; a larger claim is a corrupt table.
inline constexpr uint64_t kMaxEntryBytes = uint64_t(1) << 31;
// The table's fixed parts (layout in docs/bundle-format.md).
inline constexpr size_t kTocHeadSize = 24;
inline constexpr size_t kRecordSize = 48;
inline constexpr size_t kTypeRefSize = 8;
inline constexpr size_t kSlotSize = 8;
inline constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
inline constexpr size_t kMaxTypes = 0xFFFF;
// The writer starts the data area on a boundary of this many bytes from the bundle's start.
inline constexpr size_t kDataAlign = 32;

enum class Compression : uint8_t { None = 0, Lz4 = 1 };
enum class EntryKind : uint8_t { Asset = 0, Scene = 1 };

// The texts are views into the table: valid while the reader lives.
struct EntryInfo {
    EntryInfo() = default;
    EntryInfo(std::string_view entry_name, std::string_view type_name, std::string_view settings, EntryKind entry_kind,
              Compression stored_as, int32_t main_index, uint64_t at, uint64_t stored, uint64_t raw, uint64_t raw_hash)
        : name(entry_name), type(type_name), meta(settings), kind(entry_kind), compression(stored_as),
          parent(main_index), offset(at), stored_size(stored), raw_size(raw), hash(raw_hash) {}

    std::string_view name;
    std::string_view type;  // registered type name, e.g. "OvraEngine.TextAsset"
    std::string_view meta;  // import settings as JSON text, may be empty
    EntryKind kind = EntryKind::Asset;
    Compression compression = Compression::None;
    int32_t parent = -1;  // index of the main asset for sub-assets, -1 for main assets
    uint64_t offset = 0;  // from the start of the data area
    uint64_t stored_size = 0;
    uint64_t raw_size = 0;
    uint64_t hash = 0;  // Hash64 of the raw bytes
};

// What a writer is given for one entry.
struct EntrySource {
    std::string name;
    std::string type;
    std::string meta;
    EntryKind kind = EntryKind::Asset;
    Compression compression = Compression::None;
    int32_t parent = -1;
    std::vector<uint8_t> data;
};

// The whole bundle image; an empty key writes it unencrypted. False with `error` set when an
// entry cannot be stored (bad parent index, compression or encryption failure).
bool WriteBundle(std::string_view bundleName, const std::vector<EntrySource>& entries, std::string_view key,
                 std::vector<uint8_t>& out, std::string* error);

// Random-access bytes of a bundle source.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Exactly n bytes at offset, or false.
    virtual bool ReadAt(uint64_t offset, void* dst, size_t n) = 0;
    // Direct view of the bytes when the source is memory-backed, else null.
    virtual const uint8_t* View(uint64_t offset, size_t n) {
        (void)offset, (void)n;
        return nullptr;
    }
    // Whether the bytes are this process's own copy, all in memory and never changing (not a
    // file mapping, whose pages are read on demand and could change under it).
    virtual bool Resident() const { return false; }
};

// The bytes of a file: read whole into memory when small, else a read-only mapping; null with
// `error` set when it cannot be opened. `bundle_at` (where the bundle starts in the file) only
// decides where the bytes are placed in memory, so that they are read and checked at full speed.
std::shared_ptr<ByteSource> OpenFileSource(const std::string& path, std::string* error, uint64_t bundle_at = 0);
std::shared_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes);
// Owns the stream; reads seek it.
std::shared_ptr<ByteSource> StreamSource(std::unique_ptr<Stream> stream);

class BundleReader {
public:
    // Reads and checks the header and the table of the bundle starting `base` bytes into the
    // source. `key` is used only when the bundle is encrypted.
    static std::unique_ptr<BundleReader> Open(std::shared_ptr<ByteSource> source, uint64_t base, std::string_view key,
                                              std::string* error);

    const std::string& name() const { return name_; }
    bool encrypted() const { return encrypted_; }
    uint64_t bundleSize() const { return bundle_size_; }

    // The entries, in the order they were written. Every record was checked at open, so these
    // read it without further checks; `index` must be below entryCount().
    size_t entryCount() const { return count_; }
    // The whole record; its texts are views valid while the reader lives.
    EntryInfo entry(size_t index) const;
    std::string_view entryName(size_t index) const {
        const uint8_t* r = Record(index);
        return Text(Field32(r, 0), Field32(r, 4));
    }
    EntryKind entryKind(size_t index) const { return static_cast<EntryKind>(Record(index)[18]); }
    int32_t entryParent(size_t index) const { return static_cast<int32_t>(Field32(Record(index), 20)); }
    // Index into the type table (below typeCount()).
    uint32_t entryType(size_t index) const { return Field16(Record(index), 16); }
    size_t typeCount() const { return type_count_; }
    std::string_view typeName(size_t type) const {
        const uint8_t* t = types_ + type * kTypeRefSize;
        return Text(Field32(t, 0), Field32(t, 4));
    }
    // How many entries are sub-assets of another.
    size_t subAssetCount() const { return sub_assets_; }

    // Index of the entry of that exact name and kind, or -1.
    int Find(std::string_view name, EntryKind kind = EntryKind::Asset) const;
    // The same, inlined where engine/assets/name_lookup.h is included.
    inline int FindInline(std::string_view name, EntryKind kind = EntryKind::Asset) const;

    // The entry's raw bytes in place, checksum verified, when the source is memory-backed and
    // the entry is stored plain (not compressed, not encrypted): valid while `source()` lives.
    // False without an error when the entry must be decoded instead (use ReadEntry).
    bool ViewEntry(size_t index, std::string_view& out, std::string* error) const;
    // The same, answered inline for what the open already checked (a plain entry of a resident,
    // unencrypted source whose whole data area matched): the entry's bytes and size, or null
    // when it must go through ViewEntry or ReadEntry. Like the other entry accessors, it takes
    // an index below entryCount() (what Find answers).
    const uint8_t* CheckedView(size_t index, size_t& size) const {
        if (!checked_data_) return nullptr;
        const uint8_t* r = Record(index);
        if (r[19] != static_cast<uint8_t>(Compression::None)) return nullptr;
        size = Field32(r, 36);
        return checked_data_ + Field64(r, 24);
    }
    const std::shared_ptr<ByteSource>& source() const { return source_; }
    // Whether the entries' texts view the source's own memory (so stay valid while `source()`
    // lives) rather than the reader's copy of the table.
    bool textsInSource() const { return texts_in_source_; }
    // The entry's raw bytes (decrypted, decompressed, checksum verified).
    bool ReadEntry(size_t index, std::vector<uint8_t>& out, std::string* error) const;
    // The same appended to a string (text assets).
    bool ReadEntry(size_t index, std::string& out, std::string* error) const;
    // CRC-32 of the whole bundle image (header to the end of the data).
    bool ComputeCrc(uint32_t& crc, std::string* error) const;

private:
    BundleReader() = default;
    template <class Buffer>
    bool ReadInto(size_t index, Buffer& out, std::string* error) const;
    // Open's checks of every entry record (sets sub_assets_); false with `error` set.
    bool CheckRecords(uint32_t pool_size, uint64_t data_size, std::string* error);
    void RecordError(uint32_t i, uint32_t pool_size, uint64_t data_size, std::string* error) const;

    std::shared_ptr<ByteSource> source_;
    uint64_t base_ = 0;
    uint64_t data_start_ = 0;  // absolute in the source
    uint64_t bundle_size_ = 0;
    bool encrypted_ = false;
    bool texts_in_source_ = false;
    std::vector<uint8_t> key_;  // derived entry key when encrypted
    std::string name_;
    std::vector<uint8_t> toc_;  // the plain table when it is not viewed in the source
    // Views of the plain table (in the source or in `toc_`).
    const uint8_t* records_ = nullptr;
    const uint8_t* types_ = nullptr;
    const uint8_t* slots_[2] = {nullptr, nullptr};  // name index per kind
    uint32_t slot_mask_[2] = {0, 0};                // slots - 1 (no slots: empty index)
    const char* pool_ = nullptr;
    size_t count_ = 0;
    size_t type_count_ = 0;
    size_t sub_assets_ = 0;
    // Per entry, for resident sources whose data area did not match as a whole: each plain
    // entry checked once at open rather than on each read (empty otherwise).
    enum class Checked : uint8_t { NotYet, Intact, Corrupt };
    std::vector<Checked> checked_;
    // The data area in the source when all of it matched its hash at open, else null.
    const uint8_t* checked_data_ = nullptr;

    const uint8_t* Record(size_t index) const { return records_ + index * kRecordSize; }
    std::string_view Text(uint32_t offset, uint32_t size) const { return std::string_view(pool_ + offset, size); }
    static uint16_t Field16(const uint8_t* p, size_t at) {
        if constexpr (std::endian::native == std::endian::little) {
            uint16_t v;
            std::memcpy(&v, p + at, 2);
            return v;
        }
        return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
    }
    static uint32_t Field32(const uint8_t* p, size_t at) {
        if constexpr (std::endian::native == std::endian::little) {
            uint32_t v;
            std::memcpy(&v, p + at, 4);
            return v;
        }
        return static_cast<uint32_t>(Field16(p, at)) | static_cast<uint32_t>(Field16(p, at + 2)) << 16;
    }
    static uint64_t Field64(const uint8_t* p, size_t at) {
        if constexpr (std::endian::native == std::endian::little) {
            uint64_t v;
            std::memcpy(&v, p + at, 8);
            return v;
        }
        return static_cast<uint64_t>(Field32(p, at)) | static_cast<uint64_t>(Field32(p, at + 4)) << 32;
    }
};

// Equal bytes, inlined: names and type names are short, and a library call for each of the
// comparisons a load makes costs more than the comparing.
inline bool SameText(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    auto word = [](const char* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    auto half = [](const char* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    };
    if (n >= 8) {
        const size_t last = n - 8;
        for (size_t i = 0; i < last; i += 8)
            if (word(x + i) != word(y + i)) return false;
        return word(x + last) == word(y + last);
    }
    if (n >= 4) return half(x) == half(y) && half(x + n - 4) == half(y + n - 4);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

uint32_t Crc32(const void* data, size_t n, uint32_t seed = 0);
// The hash the name index is keyed by: XXH3-64 (seed 0) of the name's bytes.
uint64_t NameHash(std::string_view name);
// XXH3-64 (the best vector form this CPU has): the checksum of the table, the header and every
// entry. It runs several times faster than CRC-32, which matters as every read is checked.
uint64_t Hash64(const void* data, size_t n);

}  // namespace bundle
}  // namespace OvraEngine
