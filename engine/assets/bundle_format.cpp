#include "engine/assets/bundle_format.h"

#include <fcntl.h>
#include <lz4.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xxh_x86dispatch.h>
#define OVRA_XXH3_64 XXH3_64bits_dispatch
#else
#include <xxhash.h>
#define OVRA_XXH3_64 XXH3_64bits
#endif
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/assets/name_lookup.h"
#include "engine/assets/stream.h"

namespace OvraEngine::bundle {

uint32_t Crc32(const void* data, size_t n, uint32_t seed) {
    uLong crc = seed;
    const auto* p = static_cast<const Bytef*>(data);
    while (n > 0) {
        const uInt chunk = static_cast<uInt>(std::min<size_t>(n, std::numeric_limits<uInt>::max()));
        crc = crc32(crc, p, chunk);
        p += chunk;
        n -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

uint64_t Hash64(const void* data, size_t n) { return static_cast<uint64_t>(OVRA_XXH3_64(data, n)); }

namespace {

// ---- little-endian helpers ---------------------------------------------------------------
void PutU16(std::vector<uint8_t>& o, uint16_t v) {
    for (int i = 0; i < 2; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& o, uint64_t v) {
    for (int i = 0; i < 8; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// ---- AES-256-GCM -----------------------------------------------------------------------
std::vector<uint8_t> DeriveKey(std::string_view key, const uint8_t* salt) {
    std::vector<uint8_t> material(salt, salt + kSaltSize);
    material.insert(material.end(), key.begin(), key.end());
    std::vector<uint8_t> out(32);
    unsigned int len = 0;
    EVP_Digest(material.data(), material.size(), out.data(), &len, EVP_sha256(), nullptr);
    return out;
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Output: nonce | ciphertext | tag. `aad` binds the piece to its place in the bundle.
bool Seal(const std::vector<uint8_t>& key, uint32_t aad, const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
    if (n > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    out.resize(kNonceSize + n + kTagSize);
    if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1) return false;
    CipherCtx c;
    int len = 0;
    uint8_t aad_bytes[4] = {static_cast<uint8_t>(aad), static_cast<uint8_t>(aad >> 8), static_cast<uint8_t>(aad >> 16),
                            static_cast<uint8_t>(aad >> 24)};
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.data(), out.data()) != 1 ||
        EVP_EncryptUpdate(c.ctx, nullptr, &len, aad_bytes, 4) != 1)
        return false;
    if (n > 0 && EVP_EncryptUpdate(c.ctx, out.data() + kNonceSize, &len, data, static_cast<int>(n)) != 1) return false;
    if (EVP_EncryptFinal_ex(c.ctx, out.data() + kNonceSize + n, &len) != 1) return false;
    return EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), out.data() + kNonceSize + n) == 1;
}

bool Open(const std::vector<uint8_t>& key, uint32_t aad, const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
    if (n < kNonceSize + kTagSize || n > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    const size_t body = n - kNonceSize - kTagSize;
    out.resize(body);
    CipherCtx c;
    int len = 0;
    uint8_t aad_bytes[4] = {static_cast<uint8_t>(aad), static_cast<uint8_t>(aad >> 8), static_cast<uint8_t>(aad >> 16),
                            static_cast<uint8_t>(aad >> 24)};
    std::vector<uint8_t> tag(data + kNonceSize + body, data + n);
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.data(), data) != 1 ||
        EVP_DecryptUpdate(c.ctx, nullptr, &len, aad_bytes, 4) != 1)
        return false;
    if (body > 0 && EVP_DecryptUpdate(c.ctx, out.data(), &len, data + kNonceSize, static_cast<int>(body)) != 1)
        return false;
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1) return false;
    uint8_t tail[16];
    return EVP_DecryptFinal_ex(c.ctx, tail, &len) == 1;
}

constexpr uint32_t kTocAad = 0xFFFFFFFFu;
constexpr size_t kReadWholeLimit = size_t(8) << 20;

// ---- sources -----------------------------------------------------------------------------
class MappedFile final : public ByteSource {
public:
    MappedFile(void* p, size_t n) : p_(static_cast<uint8_t*>(p)), n_(n) {}
    ~MappedFile() override {
        if (p_) munmap(p_, n_);
    }
    uint64_t size() const override { return n_; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override {
        if (offset > n_ || n > n_ - offset) return false;
        std::memcpy(dst, p_ + offset, n);
        return true;
    }
    const uint8_t* View(uint64_t offset, size_t n) override {
        if (offset > n_ || n > n_ - offset) return nullptr;
        return p_ + offset;
    }

private:
    uint8_t* p_;
    size_t n_;
};

class Memory final : public ByteSource {
public:
    explicit Memory(std::vector<uint8_t> b) : b_(std::move(b)) {}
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
    bool Resident() const override { return true; }

private:
    std::vector<uint8_t> b_;
};

// A whole file read into memory, without zero-filling the buffer first. The bytes start `shift`
// bytes past a 64-byte boundary of their block (see FilePlacement). The block is an ordinary heap
// block with room to align in: an aligned allocation of this size was mapped afresh by the heap
// on every open of a loop of opens and unloads (~270 page faults, ~0.9 ms for 1 MiB each time).
class FileBytes final : public ByteSource {
public:
    static constexpr size_t kAlign = 64;
    // A block for `n` bytes `shift` (below kAlign) past a boundary, and where they go in it.
    static std::unique_ptr<uint8_t[]> Block(size_t n, size_t shift, uint8_t*& bytes) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[n + 2 * kAlign]);
        const auto at = reinterpret_cast<uintptr_t>(block.get());
        bytes = block.get() + ((kAlign - at % kAlign) % kAlign) + shift;
        return block;
    }
    FileBytes(std::unique_ptr<uint8_t[]> block, const uint8_t* bytes, size_t n)
        : block_(std::move(block)), b_(bytes), n_(n) {}
    uint64_t size() const override { return n_; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override {
        if (offset > n_ || n > n_ - offset) return false;
        if (n) std::memcpy(dst, b_ + offset, n);
        return true;
    }
    const uint8_t* View(uint64_t offset, size_t n) override {
        if (offset > n_ || n > n_ - offset) return nullptr;
        return b_ + offset;
    }
    bool Resident() const override { return true; }

private:
    std::unique_ptr<uint8_t[]> block_;
    const uint8_t* b_;
    size_t n_;
};

// Where a file read whole goes in its block. The kernel's copy into user memory runs about ten
// times slower when the destination lies 1 to 31 bytes past the source's 64-byte phase (1 MiB:
// ~640 against ~55 us on the machines this was measured on), which a heap block 16 bytes into a
// page gets; and the one check of the data area runs ~18% faster over 32-byte aligned bytes. So
// the file starts 32 to 63 bytes past a 64-byte boundary, at the shift that puts the data area of
// the bundle at `bundle_at` on a 32-byte boundary: the writer pads the table so that the data area
// starts on a 32-byte boundary of the bundle, which spares reading the header first (a syscall)
// to find it. A bundle not padded so is read as fast and checked a little slower.
size_t FilePlacement(uint64_t bundle_at) { return 32 + static_cast<size_t>((32 - bundle_at % 32) % 32); }

class StreamBytes final : public ByteSource {
public:
    explicit StreamBytes(std::unique_ptr<Stream> s) : s_(std::move(s)) {
        const int64_t len = s_ ? s_->Length() : -1;
        size_ = len > 0 ? static_cast<uint64_t>(len) : 0;
    }
    uint64_t size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override {
        if (!s_ || offset > size_ || n > size_ - offset) return false;
        if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        if (s_->Seek(static_cast<int64_t>(offset), SeekOrigin::Begin) != static_cast<int64_t>(offset)) return false;
        auto* p = static_cast<uint8_t*>(dst);
        while (n > 0) {
            const int want = static_cast<int>(std::min<size_t>(n, 1 << 30));
            const int got = s_->Read(p, 0, want);
            if (got <= 0 || got > want) return false;
            p += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    std::unique_ptr<Stream> s_;
    uint64_t size_ = 0;
};

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

std::shared_ptr<ByteSource> OpenFileSource(const std::string& path, std::string* error, uint64_t bundle_at) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, "cannot open file '" + path + "': " + std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetError(error, "'" + path + "' is not a regular file");
        return nullptr;
    }
    const size_t n = static_cast<size_t>(st.st_size);
    if (n == 0) {
        ::close(fd);
        return std::make_shared<Memory>(std::vector<uint8_t>{});
    }
    // Small bundles are read whole in one call (cheaper than faulting in a mapping page by
    // page); large ones are mapped so that only what is loaded is read.
    if (n <= kReadWholeLimit) {
        uint8_t* bytes = nullptr;
        std::unique_ptr<uint8_t[]> block = FileBytes::Block(n, FilePlacement(bundle_at), bytes);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(fd, bytes + got, n - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        ::close(fd);
        if (got != n) {
            SetError(error, "cannot read file '" + path + "'");
            return nullptr;
        }
        return std::make_shared<FileBytes>(std::move(block), bytes, n);
    }
    void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) {
        SetError(error, "cannot map file '" + path + "'");
        return nullptr;
    }
    return std::make_shared<MappedFile>(p, n);
}

std::shared_ptr<ByteSource> MemorySource(std::vector<uint8_t> bytes) { return std::make_shared<Memory>(std::move(bytes)); }

std::shared_ptr<ByteSource> StreamSource(std::unique_ptr<Stream> stream) {
    return std::make_shared<StreamBytes>(std::move(stream));
}

uint64_t NameHash(std::string_view name) { return InlineNameHash(name); }

// ---- writer -----------------------------------------------------------------------------
namespace {

// Slots of one kind's name index: a power of two at least twice the names (at least 4), so
// that probes stay short; none for a kind without entries.
uint32_t IndexSlots(size_t names) {
    if (names == 0) return 0;
    uint32_t slots = 4;
    while (slots < names * 2) slots <<= 1;
    return slots;
}

void PutAt32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The plain table: fixed head, entry records, type table, name index per kind, string pool.
// Main assets win over sub-assets of the same name and the first of equals wins, so the index
// holds one entry per name.
std::vector<uint8_t> WriteToc(std::string_view bundleName, const std::vector<EntrySource>& entries,
                              const std::vector<EntryInfo>& infos, bool sealed, std::string* error) {
    std::string pool(bundleName);
    auto add_text = [&pool](std::string_view text) {
        const auto at = static_cast<uint32_t>(pool.size());
        pool.append(text);
        return at;
    };
    std::vector<std::string_view> type_names;
    std::vector<uint32_t> type_of(entries.size());
    size_t per_kind[2] = {0, 0};
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string_view type = entries[i].type;
        auto it = std::find(type_names.begin(), type_names.end(), type);
        if (it == type_names.end()) {
            if (type_names.size() == kMaxTypes) {
                SetError(error, "the bundle has more than " + std::to_string(kMaxTypes) + " types");
                return {};
            }
            it = type_names.insert(type_names.end(), type);
        }
        type_of[i] = static_cast<uint32_t>(it - type_names.begin());
        ++per_kind[static_cast<int>(entries[i].kind)];
    }
    const uint32_t slots[2] = {IndexSlots(per_kind[0]), IndexSlots(per_kind[1])};

    std::vector<uint8_t> toc;
    PutU32(toc, static_cast<uint32_t>(entries.size()));
    PutU32(toc, static_cast<uint32_t>(type_names.size()));
    PutU32(toc, slots[0]);
    PutU32(toc, slots[1]);
    const size_t pool_size_at = toc.size();
    PutU32(toc, 0);  // pool size, known at the end
    PutU32(toc, static_cast<uint32_t>(bundleName.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntryInfo& e = infos[i];
        PutU32(toc, add_text(entries[i].name));
        PutU32(toc, static_cast<uint32_t>(entries[i].name.size()));
        PutU32(toc, add_text(entries[i].meta));
        PutU32(toc, static_cast<uint32_t>(entries[i].meta.size()));
        PutU16(toc, static_cast<uint16_t>(type_of[i]));
        toc.push_back(static_cast<uint8_t>(e.kind));
        toc.push_back(static_cast<uint8_t>(e.compression));
        PutU32(toc, static_cast<uint32_t>(e.parent));
        PutU64(toc, e.offset);
        PutU32(toc, static_cast<uint32_t>(e.stored_size));
        PutU32(toc, static_cast<uint32_t>(e.raw_size));
        PutU64(toc, e.hash);
    }
    for (std::string_view type : type_names) {
        PutU32(toc, add_text(type));
        PutU32(toc, static_cast<uint32_t>(type.size()));
    }
    for (int kind = 0; kind < 2; ++kind) {
        std::vector<uint32_t> index(slots[kind], kEmptySlot);
        std::vector<uint32_t> tags(slots[kind], 0);
        const uint32_t mask = slots[kind] - 1;
        for (size_t i = 0; i < entries.size(); ++i) {
            if (static_cast<int>(entries[i].kind) != kind) continue;
            const std::string_view name = entries[i].name;
            const uint64_t h = NameHash(name);
            for (uint32_t at = static_cast<uint32_t>(h) & mask;; at = (at + 1) & mask) {
                if (index[at] == kEmptySlot) {
                    index[at] = static_cast<uint32_t>(i);
                    tags[at] = static_cast<uint32_t>(h >> 32);
                    break;
                }
                const EntrySource& held = entries[index[at]];
                if (held.name == name) {
                    if (held.parent >= 0 && entries[i].parent < 0) index[at] = static_cast<uint32_t>(i);
                    break;
                }
            }
        }
        for (uint32_t at = 0; at < slots[kind]; ++at) {
            PutU32(toc, index[at]);
            PutU32(toc, tags[at]);
        }
    }
    // The pool ends in zero bytes that no text uses, so that the data area starts on a 32-byte
    // boundary of the bundle: a file read whole is then placed without reading its header first
    // (see FilePlacement), and the data area's check runs over aligned bytes.
    const size_t stored = kHeaderSize + toc.size() + pool.size() + (sealed ? kNonceSize + kTagSize : 0);
    pool.append((kDataAlign - stored % kDataAlign) % kDataAlign, '\0');
    if (pool.size() > std::numeric_limits<uint32_t>::max() - toc.size()) {
        SetError(error, "the table is too large");
        return {};
    }
    PutAt32(toc, pool_size_at, static_cast<uint32_t>(pool.size()));
    toc.insert(toc.end(), pool.begin(), pool.end());
    return toc;
}

}  // namespace

bool WriteBundle(std::string_view bundleName, const std::vector<EntrySource>& entries, std::string_view key,
                 std::vector<uint8_t>& out, std::string* error) {
    const bool encrypt = !key.empty();
    uint8_t salt[kSaltSize] = {};
    std::vector<uint8_t> derived;
    if (encrypt) {
        if (RAND_bytes(salt, static_cast<int>(kSaltSize)) != 1) {
            SetError(error, "no random bytes for the salt");
            return false;
        }
        derived = DeriveKey(key, salt);
    }
    if (entries.size() >= kEmptySlot) {
        SetError(error, "the bundle has too many entries");
        return false;
    }

    std::vector<uint8_t> data;
    std::vector<EntryInfo> infos;
    infos.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntrySource& e = entries[i];
        if (e.parent >= static_cast<int32_t>(entries.size()) || e.parent == static_cast<int32_t>(i) || e.parent < -1 ||
            (e.parent >= 0 && entries[e.parent].parent != -1)) {
            SetError(error, "entry '" + std::string(e.name) + "': the main asset index is invalid");
            return false;
        }
        if (e.data.size() > kMaxEntryBytes) {
            SetError(error, "entry '" + std::string(e.name) + "' is too large");
            return false;
        }
        if (static_cast<unsigned>(e.kind) > static_cast<unsigned>(EntryKind::Scene) ||
            static_cast<unsigned>(e.compression) > static_cast<unsigned>(Compression::Lz4)) {
            SetError(error, "entry '" + std::string(e.name) + "' has an unknown kind or compression");
            return false;
        }
        EntryInfo info;
        info.kind = e.kind;
        info.compression = e.compression;
        info.parent = e.parent;
        info.raw_size = e.data.size();
        info.hash = Hash64(e.data.data(), e.data.size());

        std::vector<uint8_t> stored;
        if (e.compression == Compression::Lz4) {
            const int bound = LZ4_compressBound(static_cast<int>(e.data.size()));
            if (bound <= 0 && !e.data.empty()) {
                SetError(error, "entry '" + std::string(e.name) + "' is too large to compress");
                return false;
            }
            stored.resize(static_cast<size_t>(std::max(bound, 1)));
            const int n = LZ4_compress_default(reinterpret_cast<const char*>(e.data.data()),
                                               reinterpret_cast<char*>(stored.data()), static_cast<int>(e.data.size()),
                                               bound);
            if (n <= 0 && !e.data.empty()) {
                SetError(error, "entry '" + std::string(e.name) + "': lz4 compression failed");
                return false;
            }
            stored.resize(static_cast<size_t>(std::max(n, 0)));
        } else {
            stored = e.data;
        }
        if (encrypt) {
            std::vector<uint8_t> sealed;
            if (!Seal(derived, static_cast<uint32_t>(i), stored.data(), stored.size(), sealed)) {
                SetError(error, "entry '" + std::string(e.name) + "': encryption failed");
                return false;
            }
            stored = std::move(sealed);
        }
        if (stored.size() > std::numeric_limits<uint32_t>::max()) {
            SetError(error, "entry '" + std::string(e.name) + "' is too large");
            return false;
        }
        info.offset = data.size();
        info.stored_size = stored.size();
        data.insert(data.end(), stored.begin(), stored.end());
        infos.push_back(info);
    }

    std::vector<uint8_t> toc = WriteToc(bundleName, entries, infos, encrypt, error);
    if (toc.empty()) return false;
    if (encrypt) {
        std::vector<uint8_t> sealed;
        if (!Seal(derived, kTocAad, toc.data(), toc.size(), sealed)) {
            SetError(error, "table encryption failed");
            return false;
        }
        toc = std::move(sealed);
    }
    if (toc.size() > std::numeric_limits<uint32_t>::max()) {
        SetError(error, "the table is too large");
        return false;
    }

    out.clear();
    out.reserve(kHeaderSize + toc.size() + data.size());
    out.insert(out.end(), kMagic, kMagic + 4);
    PutU16(out, kVersion);
    PutU16(out, encrypt ? kFlagEncrypted : 0);
    PutU64(out, kHeaderSize + toc.size() + data.size());
    PutU32(out, static_cast<uint32_t>(toc.size()));
    PutU32(out, 0);
    PutU64(out, Hash64(toc.data(), toc.size()));
    out.insert(out.end(), salt, salt + kSaltSize);
    PutU64(out, Hash64(data.data(), data.size()));
    PutU64(out, Hash64(out.data(), out.size()));
    out.insert(out.end(), toc.begin(), toc.end());
    out.insert(out.end(), data.begin(), data.end());
    return true;
}

// ---- reader -----------------------------------------------------------------------------
std::unique_ptr<BundleReader> BundleReader::Open(std::shared_ptr<ByteSource> source, uint64_t base,
                                                 std::string_view key, std::string* error) {
    if (!source) {
        SetError(error, "no source");
        return nullptr;
    }
    const uint64_t total = source->size();
    if (base > total || total - base < kHeaderSize) {
        SetError(error, "the file is too short to hold a bundle header");
        return nullptr;
    }
    uint8_t h[kHeaderSize];
    if (!source->ReadAt(base, h, kHeaderSize)) {
        SetError(error, "the header cannot be read");
        return nullptr;
    }
    if (std::memcmp(h, kMagic, 4) != 0) {
        SetError(error, "not a bundle (bad signature)");
        return nullptr;
    }
    const auto version = Field16(h, 4);
    const auto flags = Field16(h, 6);
    const uint64_t bundle_size = Field64(h, 8);
    const auto toc_size = Field32(h, 16);
    const auto reserved = Field32(h, 20);
    const uint64_t toc_hash = Field64(h, 24);
    const uint8_t* salt = h + 32;
    const uint64_t data_hash = Field64(h, 48);
    const uint64_t header_hash = Field64(h, 56);
    if (version != kVersion) {
        SetError(error, "unsupported bundle version " + std::to_string(version));
        return nullptr;
    }
    if (Hash64(h, 56) != header_hash) {
        SetError(error, "the header is corrupt (checksum mismatch)");
        return nullptr;
    }
    if ((flags & ~kFlagEncrypted) != 0 || reserved != 0) {
        SetError(error, "unknown bundle flags");
        return nullptr;
    }
    if (bundle_size < kHeaderSize + toc_size || bundle_size > total - base) {
        SetError(error, "the bundle is truncated (" + std::to_string(total - base) + " of " +
                            std::to_string(bundle_size) + " bytes)");
        return nullptr;
    }
    const uint64_t data_size = bundle_size - kHeaderSize - toc_size;
    // A resident source was just read whole and cannot change: its data area is checked now, in
    // one pass, before the table is hashed and read, so that the table and the assets made from
    // it stay in cache rather than being pushed out by it. When it matches, no entry needs its
    // own check again. Larger data areas (bundles handed over in memory) are checked entry by
    // entry as they are read, like mapped files, so that opening one does not read all of it.
    bool whole_checked = false, whole_intact = false;
    if ((flags & kFlagEncrypted) == 0 && source->Resident() && data_size <= kReadWholeLimit) {
        const uint8_t* all = source->View(base + kHeaderSize + toc_size, static_cast<size_t>(data_size));
        whole_checked = true;
        whole_intact = all && Hash64(all, static_cast<size_t>(data_size)) == data_hash;
    }
    // A memory-backed source is read in place: the table's texts then view the source, which
    // in-place assets keep alive. Other sources (and sealed tables) are copied.
    std::vector<uint8_t> toc;
    const uint8_t* toc_bytes = source->View(base + kHeaderSize, toc_size);
    if (!toc_bytes) {
        toc.resize(toc_size);
        if (!source->ReadAt(base + kHeaderSize, toc.data(), toc_size)) {
            SetError(error, "the table cannot be read");
            return nullptr;
        }
        toc_bytes = toc.data();
    }
    if (Hash64(toc_bytes, toc_size) != toc_hash) {
        SetError(error, "the table is corrupt (checksum mismatch)");
        return nullptr;
    }

    std::unique_ptr<BundleReader> r(new BundleReader());
    r->encrypted_ = (flags & kFlagEncrypted) != 0;
    size_t plain_size = toc_size;
    if (r->encrypted_) {
        if (key.empty()) {
            SetError(error, "the bundle is encrypted and no decryption key is set");
            return nullptr;
        }
        r->key_ = DeriveKey(key, salt);
        std::vector<uint8_t> plain;
        if (!bundle::Open(r->key_, kTocAad, toc_bytes, toc_size, plain)) {
            SetError(error, "the decryption key is wrong");
            return nullptr;
        }
        toc = std::move(plain);
        toc_bytes = toc.data();
        plain_size = toc.size();
    }
    r->texts_in_source_ = toc.empty() && toc_size > 0;
    r->toc_ = std::move(toc);  // the buffer (and so toc_bytes) stays where it is

    // The fixed head gives every part's size; together they must be the table exactly. Each
    // size is 32 bits, so their sum cannot overflow 64.
    if (plain_size < kTocHeadSize) {
        SetError(error, "the table is truncated");
        return nullptr;
    }
    const uint32_t count = Field32(toc_bytes, 0);
    const uint32_t type_count = Field32(toc_bytes, 4);
    const uint32_t slots[2] = {Field32(toc_bytes, 8), Field32(toc_bytes, 12)};
    const uint32_t pool_size = Field32(toc_bytes, 16);
    const uint32_t name_size = Field32(toc_bytes, 20);
    const uint64_t expected = kTocHeadSize + uint64_t(count) * kRecordSize + uint64_t(type_count) * kTypeRefSize +
                              (uint64_t(slots[0]) + slots[1]) * kSlotSize + pool_size;
    if (expected > plain_size) {
        SetError(error, "the table claims more than it holds");
        return nullptr;
    }
    if (expected < plain_size) {
        SetError(error, "the table has trailing bytes");
        return nullptr;
    }
    if (type_count > kMaxTypes || (slots[0] & (slots[0] - 1)) != 0 ||
        (slots[1] & (slots[1] - 1)) != 0) {
        SetError(error, "the table's type list or name index is malformed");
        return nullptr;
    }
    r->count_ = count;
    r->type_count_ = type_count;
    r->records_ = toc_bytes + kTocHeadSize;
    r->types_ = r->records_ + size_t(count) * kRecordSize;
    const uint8_t* index = r->types_ + size_t(type_count) * kTypeRefSize;
    for (int kind = 0; kind < 2; ++kind) {
        if (slots[kind] > 0) {
            r->slots_[kind] = index;
            r->slot_mask_[kind] = slots[kind] - 1;
        }
        index += size_t(slots[kind]) * kSlotSize;
    }
    r->pool_ = reinterpret_cast<const char*>(index);
    if (name_size > pool_size) {
        SetError(error, "the bundle name lies outside the table");
        return nullptr;
    }
    r->name_.assign(r->pool_, name_size);
    auto in_pool = [pool_size](const uint8_t* ref) {
        return uint64_t(Field32(ref, 0)) + Field32(ref, 4) <= pool_size;
    };
    for (uint32_t t = 0; t < type_count; ++t) {
        if (!in_pool(r->types_ + size_t(t) * kTypeRefSize)) {
            SetError(error, "type " + std::to_string(t) + " lies outside the table");
            return nullptr;
        }
    }
    if (!r->CheckRecords(pool_size, data_size, error)) return nullptr;
    r->source_ = std::move(source);
    r->base_ = base;
    r->data_start_ = base + kHeaderSize + toc_size;
    r->bundle_size_ = bundle_size;
    if (whole_checked) {
        if (whole_intact) {
            r->checked_data_ = r->source_->View(r->data_start_, static_cast<size_t>(data_size));
        }
        if (!r->checked_data_) {
            // The plain entries are checked one by one, so a corrupt one is refused when asked
            // for while the others read as usual (the compressed ones check as they are read).
            r->checked_.assign(count, Checked::NotYet);
            for (uint32_t i = 0; i < count; ++i) {
                const EntryInfo e = r->entry(i);
                if (e.compression != Compression::None) continue;
                const size_t n = static_cast<size_t>(e.raw_size);
                const uint8_t* p = r->source_->View(r->data_start_ + e.offset, n);
                if (!p) continue;
                r->checked_[i] = Hash64(p, n) == e.hash ? Checked::Intact : Checked::Corrupt;
            }
        }
    }
    return r;
}

// The records are checked once at open, so that the loads read them without checks: one pass
// over fixed-size records, reading only (nothing is built per entry). A record that fails a test
// is gone through again, out of line, for the message. A call of its own, so that the loop keeps
// its values in registers rather than sharing them with the rest of the open.
[[gnu::noinline]] bool BundleReader::CheckRecords(uint32_t pool_size, uint64_t data_size, std::string* error) {
    const uint8_t* const records = records_;
    const auto count = static_cast<uint32_t>(count_);
    const auto type_count = static_cast<uint32_t>(type_count_);
    const bool plain_sizes_match = !encrypted_;
    size_t sub_assets = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* rec = records + size_t(i) * kRecordSize;
        const uint8_t kind = rec[18], comp = rec[19];
        const auto parent = static_cast<int32_t>(Field32(rec, 20));
        const uint64_t offset = Field64(rec, 24);
        const uint32_t stored_size = Field32(rec, 32);
        const uint32_t raw_size = Field32(rec, 36);
        const bool bad = uint64_t(Field32(rec, 0)) + Field32(rec, 4) > pool_size ||
                         uint64_t(Field32(rec, 8)) + Field32(rec, 12) > pool_size ||
                         Field16(rec, 16) >= type_count || (kind | comp) > 1 || offset > data_size ||
                         stored_size > data_size - offset || raw_size > kMaxEntryBytes ||
                         (comp == 0 && plain_sizes_match && stored_size != raw_size) ||
                         (comp == 1 && raw_size > uint64_t(stored_size) * 255 + 64) || parent < -1 ||
                         parent >= static_cast<int64_t>(count) || parent == static_cast<int64_t>(i);
        if (bad) [[unlikely]] {
            RecordError(i, pool_size, data_size, error);
            return false;
        }
        if (parent >= 0) {
            if (static_cast<int32_t>(Field32(records + size_t(parent) * kRecordSize, 20)) != -1) {
                SetError(error, "entry '" + std::string(entryName(i)) + "' names a sub-asset as its main asset");
                return false;
            }
            ++sub_assets;
        }
    }
    sub_assets_ = sub_assets;
    return true;
}

// What is wrong with record `i`, which failed a test of CheckRecords, in the order the tests are
// documented.
[[gnu::cold, gnu::noinline]] void BundleReader::RecordError(uint32_t i, uint32_t pool_size, uint64_t data_size,
                                                            std::string* error) const {
    const uint8_t* rec = Record(i);
    auto in_pool = [pool_size](const uint8_t* ref) {
        return uint64_t(Field32(ref, 0)) + Field32(ref, 4) <= pool_size;
    };
    if (!in_pool(rec) || !in_pool(rec + 8) || Field16(rec, 16) >= type_count_) {
        SetError(error, "entry " + std::to_string(i) + " has a name, type or settings outside the table");
        return;
    }
    const uint8_t kind = rec[18], comp = rec[19];
    const auto parent = static_cast<int32_t>(Field32(rec, 20));
    const uint64_t offset = Field64(rec, 24);
    const uint32_t stored_size = Field32(rec, 32);
    const uint32_t raw_size = Field32(rec, 36);
    const std::string name(entryName(i));
    if (kind > 1 || comp > 1) {
        SetError(error, "entry '" + name + "' has an unknown kind or compression");
    } else if (offset > data_size || stored_size > data_size - offset || raw_size > kMaxEntryBytes ||
               (comp == static_cast<uint8_t>(Compression::None) && !encrypted_ && stored_size != raw_size)) {
        SetError(error, "entry '" + name + "' lies outside the bundle");
    } else if (comp == static_cast<uint8_t>(Compression::Lz4) && raw_size > uint64_t(stored_size) * 255 + 64) {
        // The reader sizes its output by raw_size before decompressing: a few stored bytes must
        // not make it reserve gigabytes. lz4 expands a byte to at most 255.
        SetError(error, "entry '" + name + "' claims more bytes than its data can hold");
    } else if (parent < -1 || parent >= static_cast<int64_t>(count_) || parent == static_cast<int64_t>(i)) {
        SetError(error, "entry '" + name + "' names an invalid main asset");
    } else {
        SetError(error, "entry '" + name + "' is malformed");
    }
}

EntryInfo BundleReader::entry(size_t index) const {
    if (index >= count_) return {};
    const uint8_t* r = Record(index);
    return EntryInfo(Text(Field32(r, 0), Field32(r, 4)), typeName(Field16(r, 16)), Text(Field32(r, 8), Field32(r, 12)),
                     static_cast<EntryKind>(r[18]), static_cast<Compression>(r[19]),
                     static_cast<int32_t>(Field32(r, 20)), Field64(r, 24), Field32(r, 32), Field32(r, 36),
                     Field64(r, 40));
}

int BundleReader::Find(std::string_view name, EntryKind kind) const { return FindInline(name, kind); }

template <class Buffer>
bool BundleReader::ReadInto(size_t index, Buffer& out, std::string* error) const {
    if (index >= count_) {
        SetError(error, "no such entry");
        return false;
    }
    const EntryInfo e = entry(index);
    const uint64_t at = data_start_ + e.offset;
    const size_t stored_n = static_cast<size_t>(e.stored_size);
    const size_t raw_n = static_cast<size_t>(e.raw_size);
    const size_t start = out.size();

    // The stored bytes: a view into mapped memory, or a copy.
    std::vector<uint8_t> copy;
    const uint8_t* stored = source_->View(at, stored_n);
    if (!stored) {
        copy.resize(stored_n);
        if (!source_->ReadAt(at, copy.data(), stored_n)) {
            SetError(error, "entry '" + std::string(e.name) + "' cannot be read (truncated source)");
            return false;
        }
        stored = copy.data();
    }
    std::vector<uint8_t> plain;
    if (encrypted_) {
        if (!bundle::Open(key_, static_cast<uint32_t>(index), stored, stored_n, plain)) {
            SetError(error, "entry '" + std::string(e.name) + "' does not decrypt (corrupt data)");
            return false;
        }
        stored = plain.data();
    }
    const size_t body_n = encrypted_ ? plain.size() : stored_n;
    if (e.compression == Compression::Lz4) {
        if (body_n > static_cast<size_t>(std::numeric_limits<int>::max()) ||
            raw_n > static_cast<size_t>(std::numeric_limits<int>::max())) {
            SetError(error, "entry '" + std::string(e.name) + "' is too large to decompress");
            return false;
        }
        out.resize(start + raw_n);
        const int n = raw_n == 0 && body_n == 0
                          ? 0
                          : LZ4_decompress_safe(reinterpret_cast<const char*>(stored),
                                                reinterpret_cast<char*>(out.data() + start), static_cast<int>(body_n),
                                                static_cast<int>(raw_n));
        if (n < 0 || static_cast<size_t>(n) != raw_n) {
            out.resize(start);
            SetError(error, "entry '" + std::string(e.name) + "' does not decompress (corrupt data)");
            return false;
        }
    } else {
        if (body_n != raw_n) {
            SetError(error, "entry '" + std::string(e.name) + "' has the wrong size");
            return false;
        }
        const auto* first = reinterpret_cast<const typename Buffer::value_type*>(stored);
        out.insert(out.end(), first, first + raw_n);
    }
    // An entry of a resident source checked at open: intact stored bytes decode to the bytes
    // written, so their hash need not be taken again.
    const Checked checked = encrypted_       ? Checked::NotYet
                            : checked_data_ ? Checked::Intact
                            : index < checked_.size() ? checked_[index]
                                                      : Checked::NotYet;
    if (checked == Checked::Corrupt || (checked == Checked::NotYet && Hash64(out.data() + start, raw_n) != e.hash)) {
        out.resize(start);
        SetError(error, "entry '" + std::string(e.name) + "' is corrupt (checksum mismatch)");
        return false;
    }
    return true;
}

bool BundleReader::ViewEntry(size_t index, std::string_view& out, std::string* error) const {
    if (error) error->clear();
    if (index >= count_) {
        SetError(error, "no such entry");
        return false;
    }
    const EntryInfo e = entry(index);
    if (encrypted_ || e.compression != Compression::None || e.stored_size != e.raw_size) return false;
    const size_t n = static_cast<size_t>(e.raw_size);
    const uint8_t* p = source_->View(data_start_ + e.offset, n);
    if (!p) return false;
    const Checked checked = checked_data_ ? Checked::Intact : index < checked_.size() ? checked_[index] : Checked::NotYet;
    if (checked == Checked::Corrupt || (checked == Checked::NotYet && Hash64(p, n) != e.hash)) {
        SetError(error, "entry '" + std::string(e.name) + "' is corrupt (checksum mismatch)");
        return false;
    }
    out = std::string_view(reinterpret_cast<const char*>(p), n);
    return true;
}

bool BundleReader::ReadEntry(size_t index, std::vector<uint8_t>& out, std::string* error) const {
    out.clear();
    return ReadInto(index, out, error);
}

bool BundleReader::ReadEntry(size_t index, std::string& out, std::string* error) const {
    out.clear();
    return ReadInto(index, out, error);
}

bool BundleReader::ComputeCrc(uint32_t& crc, std::string* error) const {
    crc = 0;
    std::vector<uint8_t> chunk;
    for (uint64_t at = 0; at < bundle_size_;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bundle_size_ - at, 1 << 20));
        const uint8_t* p = source_->View(base_ + at, n);
        if (!p) {
            chunk.resize(n);
            if (!source_->ReadAt(base_ + at, chunk.data(), n)) {
                SetError(error, "the bundle cannot be read for its checksum");
                return false;
            }
            p = chunk.data();
        }
        crc = Crc32(p, n, crc);
        at += n;
    }
    return true;
}

}  // namespace OvraEngine::bundle
