// Bundle sets: one folder of bundle files with its index files (version, bundle list, subset
// map, state file, dependency manifest), and the constants, folders and masking they use.
//
// File formats (all integers little-endian; docs/bundle-index-files.md has the byte layout):
//   "_AssetBundleSetVersion.txt"  text, three lines: version, MD5 of the stored set file, time
//   "_AssetBundleSet.txt"         records: name, md5, [hash name], int32 size (masked by use_mask)
//   "_AssetBundleSubset.txt"      binary when masked, text lines otherwise
//   "_AssetBundleState.txt"       int32 count, then (varint-length name, int32 state) records;
//                                 updated in place by SetState
//   "_AssetBundleInnerMD5.txt"    the shipped set's md5 at the last refresh (external folder)
//
// Names and hash names read from index files become file paths: a name with "..", a leading
// "/" or a backslash is refused with an error when it would reach the file system, so no read,
// delete or move leaves the set's folder.
//
// Main thread only. Missing index files are logged and leave the set as it was; other I/O
// failures throw std::runtime_error to the caller.
#pragma once

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <bit>
#include <compare>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/assets/stream.h"
#include "engine/core/object.h"
#include "framework/resources/index_memory.h"

namespace OvraEngine {
class AssetBundle;
class AssetBundleManifest;
}  // namespace OvraEngine

namespace ovra::AssetBundles {

// Folders, file names and script-settable lists of the bundle layer. The folder properties
// end with a slash.
class AssetBundleConst {
public:
    static constexpr const char* build_path = "AssetBundles";
    static constexpr const char* export_path = "AssetBundlesExport";
    static constexpr const char* set_filename = "_AssetBundleSet.txt";
    static constexpr const char* state_filename = "_AssetBundleState.txt";
    static constexpr const char* subset_filename = "_AssetBundleSubset.txt";
    static constexpr const char* set_version_filename = "_AssetBundleSetVersion.txt";
    static constexpr const char* inner_md5_filename = "_AssetBundleInnerMD5.txt";
    static constexpr const char* app_version_filename = "_AppVersion.txt";
    static constexpr const char* subset_rule_path = "Assets/EditorData/AssetBundleSubset/";
    static constexpr const char* subset_app_name = "10_app";
    static constexpr const char* subset_all_name = "99_all";
    static constexpr const char* asset_delivery_path = "AssetBundles/AssetDelivery";
    static constexpr const char* asset_delivery_pack_name = "asset_pack";
    static constexpr const char* asset_delivery_pack_folder = "Android";
    static constexpr bool encrypt = false;

    // Settable by the scripts.
    static std::string lang_abname;                                         // "language."
    static std::vector<std::pair<std::string, std::string>> depend_lang_dict;  // in order
    static std::vector<std::string> builtin_white_list;
    static std::vector<std::string> builtin_black_list;

    // Editor-only modes; no effect in the player.
    static int32_t simulation_mode;      // -1
    static int32_t async_map_mode;       // -1
    static constexpr const char* simulation_mode_key = "AssetBundleSimulationMode";
    static constexpr const char* async_map_mode_key = "AssetBundleAsyncMapMode";

    // The shipped folder: on this platform the plain streaming-assets folder + "/" + platform
    // name + "/" (no package URL).
    static std::string inner_path();
    static std::string external_path();  // persistent data path + "/" + platform + "/"
    static std::string download_path();  // persistent data path + "/download/"
    // "Linux" here; "OSX", "Windows", "iOS", "Android", "WebGL" elsewhere; none otherwise.
    static std::optional<std::string> GetPlatformName();
    // Back to the defaults above (tests; a restart does not reset them).
    static void ResetSettable();
};

// Name order and equality as std::string_view has them (bytes compared unsigned), eight bytes at
// a time: the readers compare every name with the one before it, and the names of a build share
// long prefixes. The readers' per-record helpers here are always inlined: the compiler's own
// choice left them as calls in the read loops, at a third of the start-up's instructions.
struct IndexNames {
    [[gnu::always_inline]] static bool Less(std::string_view a, std::string_view b) {
        const size_t n = std::min(a.size(), b.size());
        const char* p = a.data();
        const char* q = b.data();
#if defined(__SSE2__)
        // The names of a build are 16 to 32 bytes: the first block, then the last (overlapping
        // bytes already found equal), no loop.
        if (n >= 16 && n <= 32) {
            size_t at = 0;
            unsigned differ = Differ16(p, q);
            if (!differ) {
                at = n - 16;
                differ = Differ16(p + at, q + at);
                if (!differ) return a.size() < b.size();
            }
            const size_t k = at + static_cast<size_t>(__builtin_ctz(differ));
            return static_cast<unsigned char>(p[k]) < static_cast<unsigned char>(q[k]);
        }
        // Sixteen bytes at a time, the last block overlapping bytes already found equal (so its
        // first difference is the names' first difference).
        if (n >= 16) {
            for (size_t i = 0;; i += 16) {
                if (i + 16 > n) i = n - 16;
                const unsigned differ = Differ16(p + i, q + i);
                if (differ) {
                    const size_t k = i + static_cast<size_t>(__builtin_ctz(differ));
                    return static_cast<unsigned char>(p[k]) < static_cast<unsigned char>(q[k]);
                }
                if (i + 16 == n) return a.size() < b.size();
            }
        }
#endif
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
            if (Word(p + i) != Word(q + i)) return Order(p + i) < Order(q + i);
        if (i < n) {
            if (n >= 8) {
                if (Word(p + n - 8) != Word(q + n - 8)) return Order(p + n - 8) < Order(q + n - 8);
            } else {
                for (; i < n; ++i)
                    if (p[i] != q[i]) return static_cast<unsigned char>(p[i]) < static_cast<unsigned char>(q[i]);
            }
        }
        return a.size() < b.size();
    }
    [[gnu::always_inline]] static bool Equal(std::string_view a, std::string_view b) {
        const size_t n = a.size();
        if (n != b.size()) return false;
        const char* p = a.data();
        const char* q = b.data();
#if defined(__SSE2__)
        if (n >= 16) {
            // The names and checksums of a build are 16 to 32 bytes: two blocks, no loop.
            if (n <= 32) return (Differ16(p, q) | Differ16(p + n - 16, q + n - 16)) == 0;
            unsigned differ = Differ16(p + n - 16, q + n - 16);
            for (size_t i = 0; i + 16 < n && !differ; i += 16) differ = Differ16(p + i, q + i);
            return differ == 0;
        }
#endif
        if (n < 8) return n == 0 || std::memcmp(p, q, n) == 0;
        uint64_t differ = Word(p + n - 8) ^ Word(q + n - 8);
        for (size_t i = 0; i + 8 <= n; i += 8) differ |= Word(p + i) ^ Word(q + i);
        return differ == 0;
    }

private:
#if defined(__SSE2__)
    // One bit per byte of the two 16-byte blocks that differ.
    [[gnu::always_inline]] static unsigned Differ16(const char* p, const char* q) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) ^ 0xFFFFu;
    }
#endif
    [[gnu::always_inline]] static uint64_t Word(const char* p) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    // The word with its first byte most significant.
    [[gnu::always_inline]] static uint64_t Order(const char* p) {
        const uint64_t w = Word(p);
        if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(w);
        return w;
    }
};

// The bytes of one index file as read: one sized read into an array that is not zeroed first.
// Shared, so that the container holding the texts that view into it keeps it alive with them
// (and a copy of the container may share it).
class IndexBytes {
public:
    IndexBytes() = default;
    // `size` bytes for the caller to fill (not zeroed).
    // Large files go to IndexMemory's mapped regions, made present at once (they are filled whole).
    explicit IndexBytes(size_t size) : size_(size) {
        if (size) bytes_ = std::shared_ptr<char[]>(static_cast<char*>(IndexMemory::Allocate(size, true)), FreeBlock{size});
    }
    explicit IndexBytes(std::string_view copy) : IndexBytes(copy.size()) {
        if (!copy.empty()) std::memcpy(bytes_.get(), copy.data(), copy.size());
    }
    IndexBytes(const IndexBytes&) = default;
    IndexBytes& operator=(const IndexBytes&) = default;
    // A moved-from value is empty: its size went with its bytes (a container moved from must not
    // offer a read like it bytes it no longer has).
    IndexBytes(IndexBytes&& o) noexcept : bytes_(std::move(o.bytes_)), size_(std::exchange(o.size_, 0)) {}
    IndexBytes& operator=(IndexBytes&& o) noexcept {
        bytes_ = std::move(o.bytes_);
        size_ = std::exchange(o.size_, 0);
        return *this;
    }

    char* data() { return bytes_ ? bytes_.get() : const_cast<char*>(""); }
    const char* data() const { return bytes_ ? bytes_.get() : ""; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return std::string_view(data(), size_); }
    // After a read that delivered fewer bytes than sized for.
    void Shrink(size_t size) { size_ = std::min(size, size_); }
    // Whether a text's bytes lie inside these.
    bool Holds(std::string_view text) const {
        if (!bytes_ || text.empty()) return false;
        const auto at = reinterpret_cast<uintptr_t>(text.data()), begin = reinterpret_cast<uintptr_t>(bytes_.get());
        return at >= begin && at - begin < size_;
    }

private:
    struct FreeBlock {
        size_t size;
        void operator()(char* block) const noexcept { IndexMemory::Free(block, size); }
    };
    std::shared_ptr<char[]> bytes_;
    size_t size_ = 0;
};

// A text of an index in eight bytes: a view into the bytes of the index file it was read from
// (which the set's container keeps alive), or an owned array once something assigns it. Copies
// are owned, so a copy taken out of a set outlives it; moves keep the view (the container moves
// its buffers with its entries).
//
// The word holds the address in its low 48 bits (every user-space address of the 64-bit
// platforms this runs on fits), the length in the next 15 and the owned flag in the top bit.
// A length of kLongLength or more is owned and stored in a size_t in front of its bytes.
class IndexText {
public:
    IndexText() noexcept = default;
    IndexText(const std::string& s) { Own(s); }
    IndexText(std::string_view s) { Own(s); }
    IndexText(const char* s) { Own(std::string_view(s)); }
    // The caller guarantees that the bytes outlive every view taken this way.
    static IndexText View(std::string_view v) {
        IndexText t;
        t.SetView(v);
        return t;
    }
    // The same in place, over whatever the text held. A text too long to say in the word is
    // copied instead.
    [[gnu::always_inline]] void SetView(std::string_view v) {
        Release();
        if (v.size() >= kLongLength) {
            Own(v);
            return;
        }
        bits_ = Pack(v.data(), v.size(), false);
    }
    // The same view as `view` (which does not own its bytes): its word as it stands.
    [[gnu::always_inline]] void ShareView(const IndexText& view) {
        Release();
        bits_ = view.bits_;
    }
    // The same two for a text that holds nothing yet (an entry just made), which has nothing to
    // release: the readers fill tens of thousands of entries this way.
    [[gnu::always_inline]] void SetEmptyToView(std::string_view v) {
        if (v.size() >= kLongLength) {
            Own(v);
            return;
        }
        bits_ = Pack(v.data(), v.size(), false);
    }
    [[gnu::always_inline]] void ShareEmptyView(const IndexText& view) { bits_ = view.bits_; }
    // The same as SetEmptyToView for a view of fewer than kShortLimit bytes lying below
    // ViewLimit(): a reader that checked its buffer's end once skips the per-text checks.
    static constexpr size_t kShortLimit = 0x7FFF;
    static constexpr uintptr_t ViewLimit() { return static_cast<uintptr_t>((uint64_t{1} << kLengthShift) - 1); }
    [[gnu::always_inline]] void SetEmptyToShortView(const char* p, size_t n) {
        bits_ = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) | (static_cast<uint64_t>(n) << kLengthShift);
    }
    // The same text as `o`: the same view for a view (whose bytes the caller keeps alive), a copy
    // of its own for a text that owns its bytes.
    [[gnu::always_inline]] static IndexText SharedCopy(const IndexText& o) {
        if (o.bits_ & kOwnedBit) return IndexText(o);
        IndexText t;
        t.bits_ = o.bits_;
        return t;
    }
    // A view's bytes without the checks data() and size() make for owned and long texts; false
    // for a text that owns its bytes. The empty text is a view of no bytes (its address null).
    [[gnu::always_inline]] bool ViewBytes(const char*& p, size_t& n) const {
        if (bits_ & kOwnedBit) return false;
        p = Address();
        n = static_cast<size_t>(bits_ >> kLengthShift);
        return true;
    }
    // False for a view (and for the empty text).
    [[gnu::always_inline]] bool owns() const { return (bits_ & kOwnedBit) != 0 && Address() != nullptr; }
    IndexText(const IndexText& o) { Own(o.sv()); }
    IndexText(IndexText&& o) noexcept : bits_(o.bits_) { o.bits_ = 0; }
    ~IndexText() { Release(); }
    IndexText& operator=(const IndexText& o) {
        if (this != &o) *this = IndexText(o);
        return *this;
    }
    IndexText& operator=(IndexText&& o) noexcept {
        if (this != &o) {
            Release();
            bits_ = o.bits_;
            o.bits_ = 0;
        }
        return *this;
    }
    IndexText& operator=(const std::string& s) { return *this = IndexText(s); }
    IndexText& operator=(std::string_view s) { return *this = IndexText(s); }
    IndexText& operator=(const char* s) { return *this = IndexText(s); }

    [[gnu::always_inline]] std::string_view sv() const { return std::string_view(data(), size()); }
    std::string str() const { return std::string(sv()); }
    operator std::string_view() const { return sv(); }
    operator std::string() const { return str(); }
    [[gnu::always_inline]] const char* data() const {
        const char* p = Address();
        return p ? p : "";
    }
    [[gnu::always_inline]] size_t size() const {
        const size_t n = static_cast<size_t>(bits_ >> kLengthShift) & kLongLength;
        if (n != kLongLength) return n;
        size_t long_length;
        std::memcpy(&long_length, Address() - sizeof(size_t), sizeof(size_t));
        return long_length;
    }
    size_t length() const { return size(); }
    bool empty() const { return size() == 0; }
    std::string substr(size_t pos, size_t n = std::string::npos) const { return std::string(sv().substr(pos, n)); }

    friend bool operator==(const IndexText& a, const IndexText& b) { return a.sv() == b.sv(); }
    friend bool operator==(const IndexText& a, std::string_view b) { return a.sv() == b; }
    friend bool operator==(const IndexText& a, const std::string& b) { return a.sv() == b; }
    friend bool operator==(const IndexText& a, const char* b) { return a.sv() == b; }
    friend auto operator<=>(const IndexText& a, const IndexText& b) { return a.sv() <=> b.sv(); }
    friend auto operator<=>(const IndexText& a, std::string_view b) { return a.sv() <=> b; }
    friend std::string operator+(const std::string& a, const IndexText& b) { return a + std::string(b.sv()); }
    friend std::string operator+(const IndexText& a, const std::string& b) { return std::string(a.sv()) + b; }
    friend std::string operator+(const char* a, const IndexText& b) { return a + std::string(b.sv()); }
    friend std::string operator+(const IndexText& a, const char* b) { return std::string(a.sv()) + b; }
    friend std::ostream& operator<<(std::ostream& os, const IndexText& t) { return os << t.sv(); }

private:
    friend class OptionalIndexText;
    friend class NameSet;
    friend struct IndexTextWords;
    static constexpr int kLengthShift = 48;
    static constexpr size_t kLongLength = 0x7FFF;
    static constexpr uint64_t kAddressMask = (uint64_t{1} << kLengthShift) - 1;
    static constexpr uint64_t kOwnedBit = uint64_t{1} << 63;
    // No address with the owned flag: "no text" for OptionalIndexText; reads as the empty text.
    static constexpr uint64_t kNoText = kOwnedBit;

    [[gnu::always_inline]] const char* Address() const { return reinterpret_cast<const char*>(static_cast<uintptr_t>(bits_ & kAddressMask)); }
    [[gnu::always_inline]] static uint64_t Pack(const char* p, size_t n, bool owned) {
        const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
        if (address > kAddressMask) throw std::length_error("index text at an address beyond 48 bits");
        return address | (static_cast<uint64_t>(n) << kLengthShift) | (owned ? kOwnedBit : 0);
    }
    void Own(std::string_view v) {
        bits_ = 0;
        if (v.empty()) return;
        if (v.size() < kLongLength) {
            char* copy = new char[v.size()];
            std::memcpy(copy, v.data(), v.size());
            bits_ = Pack(copy, v.size(), true);
            return;
        }
        char* block = new char[sizeof(size_t) + v.size()];
        const size_t n = v.size();
        std::memcpy(block, &n, sizeof n);
        std::memcpy(block + sizeof n, v.data(), n);
        bits_ = Pack(block + sizeof n, kLongLength, true);
    }
    [[gnu::always_inline]] void Release() {
        if (bits_ & kOwnedBit) ReleaseOwned();
        bits_ = 0;
    }
    void ReleaseOwned() {
        const char* p = Address();
        if (!p) return;
        if ((static_cast<size_t>(bits_ >> kLengthShift) & kLongLength) == kLongLength) p -= sizeof(size_t);
        delete[] p;
    }
    uint64_t bits_ = 0;
};
static_assert(sizeof(IndexText) == 8);

// A text or none (a hash name that a list without hash names does not carry), in the same eight
// bytes: none is a word IndexText never holds.
class OptionalIndexText {
public:
    OptionalIndexText() noexcept { text_.bits_ = IndexText::kNoText; }
    OptionalIndexText(std::nullopt_t) noexcept : OptionalIndexText() {}
    OptionalIndexText(IndexText t) noexcept : text_(std::move(t)) {}
    OptionalIndexText(const std::string& s) : text_(s) {}
    OptionalIndexText(std::string_view s) : text_(s) {}
    OptionalIndexText(const char* s) : text_(s) {}
    OptionalIndexText(const std::optional<std::string>& s) : OptionalIndexText() {
        if (s) text_ = IndexText(*s);
    }
    OptionalIndexText(const OptionalIndexText& o) : OptionalIndexText() {
        if (o) text_ = o.text_;
    }
    OptionalIndexText(OptionalIndexText&& o) noexcept : OptionalIndexText() { Swap(o); }
    OptionalIndexText& operator=(const OptionalIndexText& o) {
        if (this != &o) {
            OptionalIndexText copy(o);
            Swap(copy);
        }
        return *this;
    }
    OptionalIndexText& operator=(OptionalIndexText&& o) noexcept {
        if (this != &o) {
            reset();
            Swap(o);
        }
        return *this;
    }
    OptionalIndexText& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }

    bool has_value() const { return text_.bits_ != IndexText::kNoText; }
    explicit operator bool() const { return has_value(); }
    // None reads as the empty text.
    const IndexText& operator*() const { return text_; }
    const IndexText* operator->() const { return &text_; }
    const IndexText& value() const {
        if (!has_value()) throw std::bad_optional_access();
        return text_;
    }
    std::string value_or(std::string_view fallback) const { return std::string(has_value() ? text_.sv() : fallback); }
    // Present and empty; answers the text to fill.
    IndexText& emplace() {
        reset();
        text_.bits_ = 0;
        return text_;
    }
    void reset() noexcept {
        if (has_value()) text_.Release();
        text_.bits_ = IndexText::kNoText;
    }

    friend bool operator==(const OptionalIndexText& a, const OptionalIndexText& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.text_ == b.text_);
    }
    friend bool operator==(const OptionalIndexText& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const OptionalIndexText& a, const std::optional<std::string>& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.text_.sv() == *b);
    }
    friend bool operator==(const OptionalIndexText& a, std::string_view b) { return a.has_value() && a.text_.sv() == b; }
    friend bool operator==(const OptionalIndexText& a, const std::string& b) { return a.has_value() && a.text_.sv() == b; }
    friend bool operator==(const OptionalIndexText& a, const char* b) { return a.has_value() && a.text_.sv() == b; }
    friend std::ostream& operator<<(std::ostream& os, const OptionalIndexText& t) {
        return t.has_value() ? os << t.text_ : os << "(none)";
    }

private:
    void Swap(OptionalIndexText& o) noexcept { std::swap(text_.bits_, o.text_.bits_); }
    friend struct IndexTextWords;
    IndexText text_;
};
static_assert(sizeof(OptionalIndexText) == 8);

// IndexAllocator for the arrays the readers fill in place: an element asked for with no arguments
// is left unmade, so that a reader writes each one whole once instead of zeroing the room first;
// every other way of adding one makes it whole.
template <class T>
struct UnmadeAllocator : IndexAllocator<T> {
    template <class U>
    struct rebind {
        using other = std::conditional_t<std::is_same_v<U, T>, UnmadeAllocator, IndexAllocator<U>>;
    };
    UnmadeAllocator() noexcept = default;
    template <class U>
    UnmadeAllocator(const IndexAllocator<U>&) noexcept {}
    void construct(T*) noexcept {}
    template <class... Args>
        requires(sizeof...(Args) > 0)
    void construct(T* p, Args&&... args) {
        ::new (static_cast<void*>(p)) T(std::forward<Args>(args)...);
    }
};

// A set of names as a sorted flat array (the subset map's lists).
class NameSet {
public:
    using value_type = IndexText;
    // A text asked for with no arguments is left unmade (see Extend and ShareAll).
    using NameAllocator = UnmadeAllocator<IndexText>;
    using Items = std::vector<IndexText, NameAllocator>;
    using const_iterator = Items::const_iterator;
    using iterator = const_iterator;

    NameSet() = default;
    template <class Range>
        requires(!std::is_same_v<std::remove_cvref_t<Range>, NameSet> &&
                 requires(const Range& r) { std::string_view(*std::begin(r)); })
    NameSet(const Range& names) {
        for (const auto& n : names) insert(IndexText(std::string_view(n)));
    }
    template <class Range>
        requires(!std::is_same_v<std::remove_cvref_t<Range>, NameSet> &&
                 requires(const Range& r) { std::string_view(*std::begin(r)); })
    NameSet& operator=(const Range& names) {
        items_.clear();
        for (const auto& n : names) insert(IndexText(std::string_view(n)));
        return *this;
    }
    NameSet(std::initializer_list<const char*> names) {
        for (const char* n : names) insert(IndexText(n));
    }

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    const_iterator find(std::string_view name) const {
        auto it = LowerBound(name);
        return it != items_.end() && it->sv() == name ? it : items_.end();
    }
    size_t count(std::string_view name) const { return find(name) != items_.end() ? 1 : 0; }
    bool contains(std::string_view name) const { return count(name) != 0; }
    std::pair<const_iterator, bool> insert(IndexText name) {
        if (items_.empty() || items_.back().sv() < name.sv()) {
            items_.push_back(std::move(name));
            return {items_.end() - 1, true};
        }
        auto it = LowerBound(name.sv());
        if (it != items_.end() && it->sv() == name.sv()) return {it, false};
        return {items_.insert(it, std::move(name)), true};
    }
    // The writers' order makes the end the usual place.
    const_iterator insert(const_iterator, IndexText name) { return insert(std::move(name)).first; }
    template <class It>
    void insert(It first, It last) {
        for (; first != last; ++first) insert(IndexText(std::string_view(*first)));
    }
    size_t erase(std::string_view name) {
        auto it = find(name);
        if (it == items_.end()) return 0;
        items_.erase(it);
        return 1;
    }
    void reserve(size_t n) { items_.reserve(n); }
    // The names of `other`, its views shared (the caller keeps their bytes alive with this set)
    // and its owned texts copied.
    void ShareAll(const NameSet& other) {
        const size_t n = other.size();
        items_.clear();
        items_.resize(n);  // unmade: each is made in the loop below, which cannot fail
        // Every view's word as it stands in one plain loop (an owned text made empty, so that a
        // copy failing below leaves only whole texts), then the few owned texts copied.
        IndexText* const out = items_.data();
        const IndexText* const in = other.items_.data();
        uint64_t any = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t bits = in[i].bits_;
            ::new (static_cast<void*>(out + i)) IndexText();
            out[i].bits_ = bits & IndexText::kOwnedBit ? 0 : bits;
            any |= bits;
        }
        if (!(any & IndexText::kOwnedBit)) return;
        for (size_t i = 0; i < n; ++i)
            if (in[i].bits_ & IndexText::kOwnedBit) out[i] = in[i];
    }

    // ---- the readers' bulk path ------------------------------------------------------------
    // Appends without ordering; Settle must follow unless every name came in strictly
    // ascending order (the writers' order, which the readers check as they go).
    void Append(IndexText name) { items_.push_back(std::move(name)); }
    // A view; the caller keeps the bytes alive with the set.
    [[gnu::always_inline]] void AppendView(std::string_view name) { items_.push_back(IndexText::View(name)); }
    // The same view as `view`, a text that does not own its bytes.
    [[gnu::always_inline]] void AppendShared(const IndexText& view) {
        IndexText shared;
        shared.ShareEmptyView(view);
        items_.push_back(std::move(shared));
    }
    // Room for `n` texts at the end to fill in place (a list whose count is known), and the end
    // cut back to `n` texts afterwards; Settle must follow as for Append. The room is not made
    // into texts: the caller constructs every one at its address before anything reads, ends or
    // cuts it.
    IndexText* Extend(size_t n) {
        const size_t at = items_.size();
        items_.resize(at + n);
        return items_.data() + at;
    }
    void Truncate(size_t n) {
        if (n < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(n), items_.end());
    }
    // Each text in place, for a change that keeps it the same text (a view made a copy).
    template <class F>
    void ForEachText(F&& f) {
        for (IndexText& t : items_) f(t);
    }
    // Sorts by name; of repeated names the first appended stays.
    void Settle() {
        std::stable_sort(items_.begin(), items_.end(),
                         [](const IndexText& a, const IndexText& b) { return a.sv() < b.sv(); });
        items_.erase(std::unique(items_.begin(), items_.end(),
                                 [](const IndexText& a, const IndexText& b) { return a.sv() == b.sv(); }),
                     items_.end());
    }

    friend bool operator==(const NameSet& a, const NameSet& b) { return a.items_ == b.items_; }
    template <class Range>
        requires(!std::is_same_v<std::remove_cvref_t<Range>, NameSet> &&
                 requires(const Range& r) { std::string_view(*std::begin(r)); })
    friend bool operator==(const NameSet& a, const Range& b) {
        auto i = a.begin();
        for (const auto& n : b) {
            if (i == a.end() || i->sv() != std::string_view(n)) return false;
            ++i;
        }
        return i == a.end();
    }

private:
    const_iterator LowerBound(std::string_view name) const {
        return std::lower_bound(items_.begin(), items_.end(), name,
                                [](const IndexText& a, std::string_view b) { return IndexNames::Less(a.sv(), b); });
    }
    Items items_;
};

// Name -> entry in ascending name order over one sorted contiguous array, with the map
// operations the layer uses. Entries read from an index file hold views into that file's bytes,
// or into the bytes of a list it was read like, which the map keeps (and moves with itself);
// entries added later own their texts.
template <class V>
class IndexMap {
public:
    using key_type = IndexText;
    using mapped_type = V;
    using value_type = std::pair<IndexText, V>;
    // A list of 20k bundles is a megabyte of entries: IndexMemory maps such arrays. An entry
    // asked for with no arguments is left unmade (see Extend).
    using EntryAllocator = UnmadeAllocator<value_type>;
    using Items = std::vector<value_type, EntryAllocator>;
    using iterator = typename Items::iterator;
    using const_iterator = typename Items::const_iterator;

    IndexMap() = default;
    IndexMap(std::initializer_list<value_type> entries) {
        for (const auto& [k, v] : entries) try_emplace(k.sv()).first->second = v;
    }
    // From any map of names (the build tools keep std::map).
    template <class Map>
        requires(!std::is_same_v<std::remove_cvref_t<Map>, IndexMap> &&
                 requires(const Map& m) { std::string_view(m.begin()->first); V(m.begin()->second); })
    IndexMap(const Map& m) {
        for (const auto& [k, v] : m) try_emplace(std::string_view(k)).first->second = v;
    }

    // Every way to an entry that could change it lets go of the source (see Source).
    iterator begin() {
        Touch();
        return items_.begin();
    }
    iterator end() {
        Touch();
        return items_.end();
    }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() {
        Touch();
        items_.clear();
        buffers_.clear();
    }

    iterator find(std::string_view k) {
        Touch();
        return Find(k);
    }
    const_iterator find(std::string_view k) const { return const_iterator(const_cast<IndexMap*>(this)->Find(k)); }
    size_t count(std::string_view k) const { return find(k) != end() ? 1 : 0; }
    bool contains(std::string_view k) const { return count(k) != 0; }
    V& at(std::string_view k) {
        Touch();
        return const_cast<V&>(std::as_const(*this).at(k));
    }
    const V& at(std::string_view k) const {
        auto it = find(k);
        if (it == end()) throw std::out_of_range("no entry " + std::string(k));
        return it->second;
    }
    V& operator[](std::string_view k) { return try_emplace(k).first->second; }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(std::string_view k, Args&&... args) {
        Touch();
        if (items_.empty() || items_.back().first.sv() < k) {
            items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::string(k)),
                                std::forward_as_tuple(std::forward<Args>(args)...));
            return {items_.end() - 1, true};
        }
        auto it = LowerBound(k);
        if (it != items_.end() && it->first.sv() == k) return {it, false};
        it = items_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::string(k)),
                            std::forward_as_tuple(std::forward<Args>(args)...));
        return {it, true};
    }
    std::pair<iterator, bool> emplace(std::string_view k, V v) { return try_emplace(k, std::move(v)); }
    iterator erase(const_iterator it) {
        Touch();
        return items_.erase(it);
    }
    size_t erase(std::string_view k) {
        auto it = find(k);
        if (it == end()) return 0;
        items_.erase(it);
        return 1;
    }

    // ---- the readers' bulk path ------------------------------------------------------------
    // Keeps the bytes that entries' views point into for as long as the map lives.
    void KeepBuffer(IndexBytes bytes) { buffers_.push_back(std::move(bytes)); }
    // The buffers that this map's views point into: a text of an entry that does not own its
    // bytes views one of them.
    const std::vector<IndexBytes>& Buffers() const { return buffers_; }
    void Reserve(size_t n) { items_.reserve(n); }
    // Appends without ordering; SortRecords must follow unless every key came in ascending order.
    void AppendRecord(IndexText key, V value) {
        Touch();
        items_.emplace_back(std::move(key), std::move(value));
    }
    // The same, filled in place: a new last entry, and its removal when the record was not whole.
    value_type& NewRecord() {
        Touch();
        return items_.emplace_back(value_type());
    }
    void DropRecord() {
        Touch();
        items_.pop_back();
    }
    // The same for a block of records at once: room for `n` entries at the end, and the end cut
    // back to `n` entries afterwards (one call per block instead of per record); SortRecords as
    // for AppendRecord. The room is not made into entries (the readers write each entry whole
    // once, instead of making it empty first and overwriting it): the caller constructs every
    // one at its address before anything reads or ends it.
    value_type* Extend(size_t n) {
        Touch();
        const size_t at = items_.size();
        items_.resize(at + n);
        return items_.data() + at;
    }
    void Truncate(size_t n) {
        Touch();
        if (n < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(n), items_.end());
    }
    // Sorts by name; of repeated names the one appended last stays.
    void SortRecords() {
        Touch();
        std::stable_sort(items_.begin(), items_.end(),
                         [](const value_type& a, const value_type& b) { return a.first.sv() < b.first.sv(); });
        size_t out = 0;
        for (size_t i = 0; i < items_.size(); ++i) {
            if (i + 1 < items_.size() && items_[i + 1].first.sv() == items_[i].first.sv()) continue;
            if (out != i) items_[out] = std::move(items_[i]);
            ++out;
        }
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(out), items_.end());
    }

    // The decoded bytes of the index file this map was read from, of the reader's `form`, while
    // every entry is still exactly what reading them made: a later read of equal bytes may then
    // take the entries instead of reading them again. Null once anything could have changed an
    // entry (any non-const way to one) or when the reader set none.
    const IndexBytes* Source(unsigned form) const {
        return !source_.empty() && source_form_ == form ? &source_ : nullptr;
    }
    // Set last by a reader, once the entries are final.
    void SetSource(IndexBytes bytes, unsigned form) {
        source_ = std::move(bytes);
        source_form_ = form;
    }
    // Whether both maps stand for the same bytes read the same way (the same entries in the same
    // order, as read).
    bool SameSource(const IndexMap& other) const {
        return !source_.empty() && source_form_ == other.source_form_ && source_.data() == other.source_.data() &&
               source_.size() == other.source_.size() && items_.size() == other.items_.size();
    }
    // For changes only to fields that a read leaves at their defaults and that a read from the
    // source resets again (AssetBundleInfo's offset_, state_point_ and state_: the state file's
    // reader): begin(), end() and find() that keep the source.
    iterator UntrackedBegin() { return items_.begin(); }
    iterator UntrackedEnd() { return items_.end(); }
    iterator UntrackedFind(std::string_view k) { return Find(k); }

private:
    [[gnu::always_inline]] void Touch() {
        if (!source_.empty()) source_ = IndexBytes();
    }
    iterator Find(std::string_view k) {
        auto it = LowerBound(k);
        return it != items_.end() && IndexNames::Equal(it->first.sv(), k) ? it : items_.end();
    }
    iterator LowerBound(std::string_view k) {
        return std::lower_bound(items_.begin(), items_.end(), k,
                                [](const value_type& a, std::string_view b) { return IndexNames::Less(a.first.sv(), b); });
    }
    Items items_;
    std::vector<IndexBytes> buffers_;
    IndexBytes source_;
    unsigned source_form_ = 0;
};

// One bundle of a set.
// 48 bytes: three eight-byte texts (the hash name's absence is a word of its own), then the
// numbers; the list's key is one more text viewing the same bytes as name_.
struct AssetBundleInfo {
    IndexText name_;
    IndexText md5_;
    OptionalIndexText hash_name_;
    int64_t offset_ = 0;
    int64_t state_point_ = -1;  // offset of this bundle's int32 state in the state file, or -1
    int32_t size_ = 0;
    int32_t state_ = -1;
};
static_assert(sizeof(AssetBundleInfo) == 48);

struct SubsetInfo {
    IndexText name_;
    NameSet depends_;
    NameSet ab_names_;
};

using BundleList = IndexMap<AssetBundleInfo>;
using SubsetMap = IndexMap<SubsetInfo>;

// The file stream that masks what it writes and unmasks what it reads: a one-byte mask combined
// by exclusive-or, so masking and unmasking are the same operation. The mask byte is a setting
// (default kDefaultMask) that must match the one the build tools used.
class ABFileStream : public OvraEngine::FileStream {
public:
    static constexpr uint8_t kDefaultMask = 0xA7;

    using OvraEngine::FileStream::FileStream;
    // Unmasks exactly the bytes delivered, buffer[offset, offset + result).
    int Read(uint8_t* buffer, int offset, int count) override;
    // Masks a copy of buffer[offset, offset + count); the caller's array is untouched.
    bool Write(const uint8_t* buffer, int offset, int count) override;

    // In place; answer the same array.
    static std::string& Encrypt(std::string& bytes);
    static std::string& Decrypt(std::string& bytes);
    static IndexBytes& Decrypt(IndexBytes& bytes);

    static uint8_t Mask();
    static void SetMask(uint8_t mask);
    // A mask setting as given in the environment: decimal ("167") or hex ("0xA7"), 0-255.
    static std::optional<uint8_t> ParseMask(std::string_view text);
};

// An engine Object so that script userdata can hold it by weak handle: a set dropped by the
// manager reads as destroyed to the scripts instead of dangling.
class AssetBundleSet : public OvraEngine::Object {
public:
    explicit AssetBundleSet(std::string path, bool use_hash_name = false);
    ~AssetBundleSet();
    AssetBundleSet(const AssetBundleSet&) = delete;
    AssetBundleSet& operator=(const AssetBundleSet&) = delete;

    std::string path_;
    int32_t svn_version_ = 0;
    std::optional<std::string> md5_;
    std::optional<std::string> time_;
    // Loaded manifest of this folder (kept when its bundle is unloaded), or null.
    std::shared_ptr<OvraEngine::AssetBundleManifest> manifest_;
    BundleList list_;
    SubsetMap subset_map_;
    std::unique_ptr<OvraEngine::FileStream> state_writer_;
    bool use_hash_name_ = false;
    bool use_ab_name_ = false;
    bool is_zip_ = false;
    std::string zip_path_;

    // ---- index files -------------------------------------------------------------------
    bool ReadVersion();
    // An empty override_path means path_. Writes the MD5 of the set file of path_; throws
    // std::runtime_error (and writes nothing) when that file cannot be read.
    void WriteVersion(const std::string& override_path = {});
    // Both answer whether the file was read: a missing one leaves the data as it was, and the
    // start-up copies only an index whose every file was read.
    // `like`: a set whose list was read before and most likely holds the same records (the
    // start-up reads the persistent copy like the shipped one); see DecodeSet.
    bool ReadSet(const AssetBundleSet* like = nullptr);
    void WriteSet(const std::string& override_path = {});
    // `like`: a set whose subset map was read before (the start-up reads the persistent map like
    // the shipped one); see DecodeSubset.
    bool ReadSubset(const AssetBundleSet* like = nullptr);
    void WriteSubset(const std::string& override_path = {});
    // `like`: a set whose state file was read before (the start-up reads the download states like
    // the persistent ones); equal bytes over the same list give like's states at once.
    void ReadState(const AssetBundleSet* like = nullptr);
    // Writing the own file (override_path empty or path_) renews every bundle's state point;
    // writing into another folder leaves them pointing into the own file.
    void WriteState(const std::string& override_path = {});
    void SetState(const std::string& ab_name, int32_t state, bool save_to_file);
    void CloseStateWriter();

    // ---- bundles -----------------------------------------------------------------------
    // Platform none: the current platform name.
    void ReadManifest(const std::optional<std::string>& platform = std::nullopt);
    void ReadZipHead() { is_zip_ = false; }
    // Opens one bundle file of this folder; null (with an error) when it cannot. A masked
    // bundle owns its ABFileStream.
    OvraEngine::AssetBundle* LoadAssetBundle(const std::string& ab_name);
    // The file a bundle is opened from (path rule of the folder); none for an unsafe name.
    std::optional<std::string> GetBundlePath(const std::string& ab_name) const;

    void Add(const std::string& ab_name, const std::string& md5, int32_t size, const std::optional<std::string>& hash_name);
    void Add(const std::string& ab_name, const std::string& md5, int32_t size, int32_t status);
    std::string GetMD5(const std::string& ab_name) const;  // "" when not listed
    int32_t GetSize(const std::string& ab_name) const;     // 0 when not listed
    int32_t GetState(const std::string& ab_name) const;    // 0 when not listed

    // The reader of every index file: "://" locations through the web fetcher, plain files
    // otherwise; none (with "_ReadFile fail:..." logged) on failure.
    static std::optional<std::string> ReadFileBytes(const std::string& path);
    // The same reader for the index files the set keeps views into: the same locations and
    // messages, the bytes in an IndexBytes (one sized read, nothing zeroed first).
    static std::optional<IndexBytes> ReadIndexBytes(const std::string& path);

    // Pure codecs of the index files, shared with the build tools and the fuzz targets. The
    // readers stop quietly at the end of the data, keeping every complete record.
    // The decoders keep the bytes their texts view (a file's own, or another list's).
    static std::string EncodeSet(const BundleList& list, bool use_hash_name);
    // With `like` (a list read before that most likely holds the same records, such as the
    // shipped list for its persistent copy), a record equal to one of its entries views that
    // entry's bytes, and the new list keeps like's buffers instead of its own where few records
    // differ. Bytes equal to those `like` was read from, with the same hash-name choice, while its
    // entries are as read (see IndexMap::Source; states aside), give like's entries at once, with
    // the numbers a read leaves (no state). A list that keeps its own bytes keeps them as its
    // source for such later reads.
    static BundleList DecodeSet(IndexBytes bytes, bool use_hash_name, const BundleList* like = nullptr);
    // From bytes the caller keeps: the list copies them.
    static BundleList DecodeSet(std::string_view bytes, bool use_hash_name) {
        return DecodeSet(IndexBytes(bytes), use_hash_name);
    }
    static std::string EncodeSubset(const SubsetMap& map, bool masked_form);
    // With `names_from` (the set's own list), a bundle name it lists views the list's bytes, and
    // the map keeps the list's buffers instead of its own where few names are not listed.
    // With `like` (a map read before, such as the shipped map for its persistent copy), bytes
    // equal to those `like` was read from, in the same form, while its entries are as read (see
    // IndexMap::Source), give like's entries: the texts share its views, and the map keeps its
    // buffers. The map keeps its own bytes as its source for such later reads.
    static SubsetMap DecodeSubset(IndexBytes bytes, bool masked_form, const BundleList* names_from = nullptr,
                                  const SubsetMap* like = nullptr);
    static SubsetMap DecodeSubset(std::string_view bytes, bool masked_form) {
        return DecodeSubset(IndexBytes(bytes), masked_form);
    }
    // The bytes a list or map was read from, for the given form, while its entries are as read
    // (IndexMap::Source); null otherwise. Bytes equal to these read like it give the copies
    // below, as DecodeSet and DecodeSubset would from them.
    static const IndexBytes* ListSource(const BundleList& list, bool use_hash_name);
    static const IndexBytes* SubsetSource(const SubsetMap& map, bool masked_form);
    // Precondition: the source above is not null.
    static BundleList CopySet(const BundleList& like, bool use_hash_name);
    static SubsetMap CopySubset(const SubsetMap& like, bool masked_form);
    // Encoded state file, and each bundle's state offset in it.
    static std::string EncodeState(const BundleList& list, std::map<std::string, int64_t>* offsets = nullptr);
    // The same offsets in the list's order (one per entry), without a name per offset.
    static std::string EncodeState(const BundleList& list, std::vector<int64_t>* offsets);
    // Appends one state record (varint-length name, then the int32 state) to `out`; answers the
    // offset of the state within `out`.
    static size_t AppendStateRecord(std::string& out, std::string_view name, int32_t state);
    // (name, state, offset of the state) records, in file order.
    struct StateRecord {
        std::string name;
        int32_t state = 0;
        int64_t offset = 0;
    };
    static std::vector<StateRecord> DecodeState(std::string_view bytes);
    // The same records without copying them: the name views point into `bytes`.
    static void VisitState(std::string_view bytes,
                           const std::function<void(std::string_view name, int32_t state, int64_t offset)>& visit);
    template <class Visit>
    static void ForEachStateRecord(std::string_view bytes, Visit&& visit) {
        if (bytes.size() < 4) return;
        const int32_t count = LoadInt32(bytes.data());
        size_t pos = 4;
        std::string_view name;
        int32_t state = 0;
        int64_t offset = 0;
        for (int32_t i = 0; i < count && pos < bytes.size(); ++i) {
            if (!NextStateRecord(bytes, pos, name, state, offset)) return;
            visit(name, state, offset);
        }
    }
    // The state record at `pos` (not at the end of the data): its name (a view into `bytes`),
    // state and the offset of the state, with `pos` moved past it; false for a record the data
    // ends inside or whose length is malformed.
    [[gnu::always_inline]] static bool NextStateRecord(std::string_view bytes, size_t& pos, std::string_view& name,
                                                       int32_t& state, int64_t& offset) {
        // Byte length as 7-bit groups, lowest first; at most five groups (an int32).
        uint64_t len = static_cast<unsigned char>(bytes[pos]);
        bool ended = len < 0x80;
        if (ended) {
            ++pos;  // one byte: the names of a build are shorter than 128 bytes
        } else {
            len = 0;
        }
        for (int shift = 0; !ended && shift <= 28 && pos < bytes.size(); shift += 7) {
            const auto b = static_cast<unsigned char>(bytes[pos++]);
            len |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) {
                ended = true;
                break;
            }
        }
        if (!ended || len > 0x7FFFFFFF || len > bytes.size() - pos) return false;
        name = std::string_view(bytes.data() + pos, static_cast<size_t>(len));
        pos += static_cast<size_t>(len);
        if (bytes.size() - pos < 4) return false;
        offset = static_cast<int64_t>(pos);
        state = LoadInt32(bytes.data() + pos);
        pos += 4;
        return true;
    }
    // A little-endian int32 of the index files.
    static int32_t LoadInt32(const char* p) {
        uint32_t u;
        std::memcpy(&u, p, 4);
        if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap32(u);
        return static_cast<int32_t>(u);
    }
    // Version, md5, time; none when the first line is not a decimal int32.
    struct Version {
        int32_t version = 0;
        std::optional<std::string> md5;
        std::optional<std::string> time;
    };
    static std::optional<Version> DecodeVersion(std::string_view bytes);
    static std::string EncodeVersion(int32_t version, const std::string& md5_upper_hex, const std::string& time);

    // True for a name that may become part of a path inside the set's folder.
    static bool IsSafeName(std::string_view name);

    // Writes a whole file so that readers see the old or the new bytes, never a part: through
    // TempPathFor(path) in the same folder, every write, flush and close checked, then renamed
    // over path. Masked: the bytes as ABFileStream would write them. Throws std::runtime_error
    // (and leaves path as it was) on any failure.
    static void WriteFileAtomically(const std::string& path, std::string_view bytes, bool masked);
    static std::string TempPathFor(const std::string& path);

private:
    // End of the last counted record of the state file and the number of such records, where
    // SetState appends; state_end_ < 0 until first needed.
    void FindStateEnd(const std::string& file);
    int64_t state_end_ = -1;
    int32_t state_count_ = 0;
    // The state file's bytes as last read, while the states are exactly what that read made of
    // them over the list as read (the first read after ReadSet, which logged nothing), for a set
    // whose states are read like these; empty otherwise. The list's own changes let go of its
    // source (IndexMap::SameSource), which ends this too.
    IndexBytes state_source_;
    bool states_fresh_ = true;  // no state read since the list's
    // The file state_writer_ was opened on (device and inode). A state file replaced by rename
    // since then (a WriteState of this or another set into the folder) is another file: the
    // writer is reopened on it and the state points re-read from it.
    bool StateWriterOnCurrentFile(const std::string& file) const;
    void ReopenStateWriter(const std::string& file);
    uint64_t state_writer_dev_ = 0;
    uint64_t state_writer_ino_ = 0;
};

}  // namespace ovra::AssetBundles
