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
void PutStr(std::vector<uint8_t>& o, std::string_view s) {
    PutU32(o, static_cast<uint32_t>(s.size()));
    o.insert(o.end(), s.begin(), s.end());
}
uint64_t GetLE(const uint8_t* p, int n) {
    if constexpr (std::endian::native == std::endian::little) {
        // One unaligned load where the host order is the file's (the table is read per field).
        switch (n) {
            case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
            case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
            case 8: { uint64_t v; std::memcpy(&v, p, 8); return v; }
            default: break;
        }
    }
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Reads the table's opening fields; every read checks what is left.
class Cursor {
public:
    Cursor(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool U32(uint32_t& v) {
        if (left() < 4) return false;
        v = static_cast<uint32_t>(GetLE(p_ + at_, 4));
        at_ += 4;
        return true;
    }
    bool Str(std::string_view& s) {
        uint32_t len = 0;
        if (!U32(len) || len > n_ - at_) return false;
        s = std::string_view(reinterpret_cast<const char*>(p_ + at_), len);
        at_ += len;
        return true;
    }
    size_t left() const { return n_ - at_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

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

// A whole file read into memory, without zero-filling the buffer first.
class FileBytes final : public ByteSource {
public:
    FileBytes(std::unique_ptr<uint8_t[]> b, size_t n) : b_(std::move(b)), n_(n) {}
    uint64_t size() const override { return n_; }
    bool ReadAt(uint64_t offset, void* dst, size_t n) override {
        if (offset > n_ || n > n_ - offset) return false;
        if (n) std::memcpy(dst, b_.get() + offset, n);
        return true;
    }
    const uint8_t* View(uint64_t offset, size_t n) override {
        if (offset > n_ || n > n_ - offset) return nullptr;
        return b_.get() + offset;
    }
    bool Resident() const override { return true; }

private:
    std::unique_ptr<uint8_t[]> b_;
    size_t n_;
};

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

// ---- the name tables ------------------------------------------------------------------------
// Names are short and hashed twice per load (once at open, once per look-up): a few inlined
// multiplies over 8-byte words beat the library's call and dispatch. The hash never leaves the
// process, so it is free to differ from the file's checksums.
uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t Mix(uint64_t a, uint64_t b) {
    const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}
constexpr uint64_t kMixA = 0xa0761d6478bd642full, kMixB = 0xe7037ed1a0b428dbull, kMixC = 0x8ebc6af09c88c6e3ull;

inline uint64_t NameHash(std::string_view name) {
    const auto* p = reinterpret_cast<const uint8_t*>(name.data());
    const size_t n = name.size();
    uint64_t h = kMixA ^ n, a = 0, b = 0;
    if (n <= 16) {
        if (n >= 8) {
            a = Load64(p);
            b = Load64(p + n - 8);
        } else if (n >= 4) {
            a = Load32(p);
            b = Load32(p + n - 4);
        } else if (n > 0) {
            a = uint64_t(p[0]) << 16 | uint64_t(p[n >> 1]) << 8 | p[n - 1];
        }
    } else {
        // 16 bytes a step, then the last 16 (overlapping what came before).
        const uint8_t* const stop = p + n - 16;
        for (const uint8_t* q = p; q < stop; q += 16) h = Mix(Load64(q) ^ kMixB, Load64(q + 8) ^ h);
        a = Load64(stop);
        b = Load64(stop + 8);
    }
    return Mix(kMixC ^ n, Mix(a ^ kMixB, b ^ h));
}

void SetError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

std::shared_ptr<ByteSource> OpenFileSource(const std::string& path, std::string* error) {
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
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[n]);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::read(fd, bytes.get() + got, n - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        ::close(fd);
        if (got != n) {
            SetError(error, "cannot read file '" + path + "'");
            return nullptr;
        }
        return std::make_shared<FileBytes>(std::move(bytes), n);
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

// ---- writer -----------------------------------------------------------------------------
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
        EntryInfo info;
        info.name = e.name;
        info.type = e.type;
        info.meta = e.meta;
        info.kind = e.kind;
        info.compression = e.compression;
        info.parent = e.parent;
        info.raw_size = e.data.size();
        info.hash = Hash64(e.data.data(), e.data.size());

        std::vector<uint8_t> stored;
        if (e.compression == Compression::Lz4) {
            const int bound = LZ4_compressBound(static_cast<int>(e.data.size()));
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
        info.offset = data.size();
        info.stored_size = stored.size();
        data.insert(data.end(), stored.begin(), stored.end());
        infos.push_back(std::move(info));
    }

    std::vector<uint8_t> toc;
    PutStr(toc, bundleName);
    PutU32(toc, static_cast<uint32_t>(infos.size()));
    for (const EntryInfo& e : infos) {
        PutStr(toc, e.name);
        PutStr(toc, e.type);
        PutStr(toc, e.meta);
        toc.push_back(static_cast<uint8_t>(e.kind));
        toc.push_back(static_cast<uint8_t>(e.compression));
        PutU16(toc, 0);
        PutU32(toc, static_cast<uint32_t>(e.parent));
        PutU64(toc, e.offset);
        PutU64(toc, e.stored_size);
        PutU64(toc, e.raw_size);
        PutU64(toc, e.hash);
    }
    if (encrypt) {
        std::vector<uint8_t> sealed;
        if (!Seal(derived, kTocAad, toc.data(), toc.size(), sealed)) {
            SetError(error, "table encryption failed");
            return false;
        }
        toc = std::move(sealed);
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
    const auto version = static_cast<uint16_t>(GetLE(h + 4, 2));
    const auto flags = static_cast<uint16_t>(GetLE(h + 6, 2));
    const uint64_t bundle_size = GetLE(h + 8, 8);
    const auto toc_size = static_cast<uint32_t>(GetLE(h + 16, 4));
    const auto reserved = static_cast<uint32_t>(GetLE(h + 20, 4));
    const uint64_t toc_hash = GetLE(h + 24, 8);
    const uint8_t* salt = h + 32;
    const uint64_t data_hash = GetLE(h + 48, 8);
    const uint64_t header_hash = GetLE(h + 56, 8);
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
    // one pass, before the table is hashed and read, so that the table, the entry records, the
    // name tables and the assets made from them stay in cache rather than being pushed out by
    // it. When it matches, no entry needs its own check again. Larger data areas (bundles handed
    // over in memory) are checked entry by entry as they are read, like mapped files, so that
    // opening one does not read all of it.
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

    r->toc_ = std::move(toc);
    Cursor c(toc_bytes, plain_size);
    uint32_t count = 0;
    std::string_view bundle_name;
    if (!c.Str(bundle_name) || !c.U32(count)) {
        SetError(error, "the table is truncated");
        return nullptr;
    }
    // Each entry takes at least 52 bytes of the table; a larger count cannot be honest.
    if (count > c.left() / 52) {
        SetError(error, "the table claims more entries than it holds");
        return nullptr;
    }
    r->name_ = bundle_name;
    r->entries_.reserve(count);
    // The entry records, read with one bounds check per string and one for the fixed fields
    // (this loop runs once per entry of every bundle opened).
    constexpr size_t kFixed = 40;  // kind, compression, reserved, parent, offset, sizes, hash
    const uint8_t* at = toc_bytes + (plain_size - c.left());
    const uint8_t* const end = toc_bytes + plain_size;
    // Inlined by force: as a call it cost more than the few checks inside.
    auto str = [&at, end](std::string_view& out) __attribute__((always_inline)) {
        if (end - at < 4) return false;
        const auto len = static_cast<size_t>(GetLE(at, 4));
        at += 4;
        if (len > static_cast<size_t>(end - at)) return false;
        out = std::string_view(reinterpret_cast<const char*>(at), len);
        at += len;
        return true;
    };
    size_t per_kind[2] = {0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view name, type, meta;
        if (!str(name) || !str(type) || !str(meta) || static_cast<size_t>(end - at) < kFixed) {
            SetError(error, "the table is truncated");
            return nullptr;
        }
        const uint8_t kind = at[0], comp = at[1];
        const auto parent = static_cast<int32_t>(static_cast<uint32_t>(GetLE(at + 4, 4)));
        const uint64_t offset = GetLE(at + 8, 8);
        const uint64_t stored_size = GetLE(at + 16, 8);
        const uint64_t raw_size = GetLE(at + 24, 8);
        const uint64_t hash = GetLE(at + 32, 8);
        at += kFixed;
        if (kind > 1 || comp > 1) {
            SetError(error, "entry '" + std::string(name) + "' has an unknown kind or compression");
            return nullptr;
        }
        ++per_kind[kind];
        if (offset > data_size || stored_size > data_size - offset || raw_size > kMaxEntryBytes ||
            (comp == static_cast<uint8_t>(Compression::None) && !r->encrypted_ && stored_size != raw_size)) {
            SetError(error, "entry '" + std::string(name) + "' lies outside the bundle");
            return nullptr;
        }
        if (parent < -1 || parent >= static_cast<int32_t>(count) || parent == static_cast<int32_t>(i)) {
            SetError(error, "entry '" + std::string(name) + "' names an invalid main asset");
            return nullptr;
        }
        // Built in place field by field: a whole-record local and its copy compile to string
        // instructions (rep stos/movs) whose start-up costs more than the record.
        r->entries_.emplace_back(name, type, meta, static_cast<EntryKind>(kind), static_cast<Compression>(comp), parent,
                                 offset, stored_size, raw_size, hash);
    }
    if (at != end) {
        SetError(error, "the table has trailing bytes");
        return nullptr;
    }
    // Main assets win over sub-assets of the same name; the first of equals wins. One pass over
    // the entries fills the table of each kind and checks that no entry hangs off a sub-asset.
    size_t caps[2];
    for (int kind = 0; kind < 2; ++kind) {
        size_t cap = 8;
        while (cap < per_kind[kind] * 2) cap <<= 1;
        caps[kind] = cap;
        r->by_name_[kind].assign(cap, NameSlot{});
    }
    for (size_t i = 0; i < r->entries_.size(); ++i) {
        const EntryInfo& e = r->entries_[i];
        if (e.parent >= 0 && r->entries_[static_cast<size_t>(e.parent)].parent != -1) {
            SetError(error, "entry '" + std::string(e.name) + "' names a sub-asset as its main asset");
            return nullptr;
        }
        const int kind = static_cast<int>(e.kind);
        const size_t mask = caps[kind] - 1;
        NameSlot* const slots = r->by_name_[kind].data();
        const uint64_t h = NameHash(e.name);
        const auto tag = static_cast<uint32_t>(h >> 32);
        for (size_t at = h & mask;; at = (at + 1) & mask) {
            NameSlot& slot = slots[at];
            if (slot.index < 0) {
                slot = NameSlot{static_cast<int32_t>(i), tag};
                break;
            }
            const EntryInfo& held = r->entries_[static_cast<size_t>(slot.index)];
            if (slot.tag == tag && SameText(held.name, e.name)) {
                if (held.parent >= 0 && e.parent < 0) slot.index = static_cast<int32_t>(i);
                break;
            }
        }
    }
    r->source_ = std::move(source);
    r->base_ = base;
    r->data_start_ = base + kHeaderSize + toc_size;
    r->bundle_size_ = bundle_size;
    if (whole_checked) {
        if (whole_intact) {
            r->checked_.assign(r->entries_.size(), Checked::Intact);
            r->checked_data_ = r->source_->View(r->data_start_, static_cast<size_t>(data_size));
        } else {
            // The plain entries are checked one by one, so a corrupt one is refused when asked
            // for while the others read as usual (the compressed ones check as they are read).
            r->checked_.assign(r->entries_.size(), Checked::NotYet);
            for (size_t i = 0; i < r->entries_.size(); ++i) {
                const EntryInfo& e = r->entries_[i];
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

int BundleReader::Find(std::string_view name, EntryKind kind) const {
    const auto& slots = by_name_[static_cast<int>(kind)];
    if (slots.empty()) return -1;
    const size_t mask = slots.size() - 1;
    const uint64_t h = NameHash(name);
    const auto tag = static_cast<uint32_t>(h >> 32);
    for (size_t at = h & mask;; at = (at + 1) & mask) {
        const NameSlot& slot = slots[at];
        if (slot.index < 0) return -1;
        if (slot.tag == tag && SameText(entries_[static_cast<size_t>(slot.index)].name, name)) return slot.index;
    }
}

template <class Buffer>
bool BundleReader::ReadInto(size_t index, Buffer& out, std::string* error) const {
    if (index >= entries_.size()) {
        SetError(error, "no such entry");
        return false;
    }
    const EntryInfo& e = entries_[index];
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
    const Checked checked = !encrypted_ && index < checked_.size() ? checked_[index] : Checked::NotYet;
    if (checked == Checked::Corrupt || (checked == Checked::NotYet && Hash64(out.data() + start, raw_n) != e.hash)) {
        out.resize(start);
        SetError(error, "entry '" + std::string(e.name) + "' is corrupt (checksum mismatch)");
        return false;
    }
    return true;
}

bool BundleReader::ViewEntry(size_t index, std::string_view& out, std::string* error) const {
    if (error) error->clear();
    if (index >= entries_.size()) {
        SetError(error, "no such entry");
        return false;
    }
    const EntryInfo& e = entries_[index];
    if (encrypted_ || e.compression != Compression::None || e.stored_size != e.raw_size) return false;
    const size_t n = static_cast<size_t>(e.raw_size);
    const uint8_t* p = source_->View(data_start_ + e.offset, n);
    if (!p) return false;
    const Checked checked = index < checked_.size() ? checked_[index] : Checked::NotYet;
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
