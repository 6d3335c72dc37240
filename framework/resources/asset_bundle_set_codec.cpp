// The byte codecs of the index files. They touch neither the file system nor the manager's
// switches, so the build tools and the fuzz targets link them without the rest of the layer.
//
// Readers never trust a count: every loop is bounded by the bytes left, and a record that the
// data ends inside (or that is malformed) ends the read with everything complete before it kept.
#include <bit>
#include <charconv>
#include <cstring>
#include <set>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/utf8.h"
#include "framework/resources/asset_bundle_set.h"

namespace ovra::AssetBundles {

namespace {

// ---- UTF-8 in UTF-16 units ----------------------------------------------------------------
// One code point from s[i..]: its value (U+FFFD for a malformed byte, which then counts as one
// byte) and its length in bytes. The same rules as OvraEngine::Utf8ToUtf16, one step at a time.
struct CodePoint {
    char32_t value;
    size_t length;
};

CodePoint NextCodePoint(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    if (c < 0x80) return {c, 1};
    if ((c >> 5) == 6 && cont(1)) {
        const char32_t v = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
        return {v, 2};
    }
    if ((c >> 4) == 14 && cont(1) && cont(2)) {
        const char32_t v = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
        return {v, 3};
    }
    if ((c >> 3) == 30 && cont(1) && cont(2) && cont(3)) {
        char32_t v = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
        if (v > 0x10FFFF) v = 0xFFFD;
        return {v, 4};
    }
    return {0xFFFD, 1};
}

int Units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

// Text as the writer stores it: well-formed UTF-8 and its UTF-16 unit count. Malformed bytes
// become U+FFFD on both sides, so a written name reads back as the same text.
std::pair<std::string, int64_t> Normalise(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    int64_t units = 0;
    for (size_t i = 0; i < text.size();) {
        const CodePoint cp = NextCodePoint(text, i);
        if (cp.value == 0xFFFD || cp.length > 1)
            OvraEngine::AppendUtf8(out, cp.value);
        else
            out.push_back(text[i]);
        units += Units(cp.value);
        i += cp.length;
    }
    return {std::move(out), units};
}

// ---- little-endian writer / bounded reader ------------------------------------------------
void PutInt32(std::string& out, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    const char b[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
    out.append(b, 4);
}

void PutCounted(std::string& out, std::string_view text) {
    auto [utf8, units] = Normalise(text);
    PutInt32(out, static_cast<int32_t>(units));
    out += utf8;
}

void PutVarintString(std::string& out, std::string_view text) {
    auto v = static_cast<uint32_t>(text.size());
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
    out += text;
}

// Whether n bytes are all ASCII, 16 at a time: a name or checksum is one or two blocks, the last
// one overlapping the one before instead of a byte-wise tail.
[[gnu::always_inline]] inline bool IsAscii(const char* p, size_t n) {
    auto word = [p](size_t at) {
        uint64_t w;
        std::memcpy(&w, p + at, 8);
        return w;
    };
    constexpr uint64_t kHigh = 0x8080808080808080ull;
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        if (n <= 32) return _mm_movemask_epi8(_mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)))) == 0;
        for (size_t k = 0; k + 16 < n; k += 16)
            any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)));
        return _mm_movemask_epi8(any) == 0;
    }
#else
    if (n >= 16) {
        uint64_t any = word(n - 8);
        for (size_t k = 0; k + 8 < n; k += 8) any |= word(k);
        return (any & kHigh) == 0;
    }
#endif
    if (n >= 8) return ((word(0) | word(n - 8)) & kHigh) == 0;
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        return ((a | b) & 0x80808080u) == 0;
    }
    unsigned any = 0;
    for (size_t k = 0; k < n; ++k) any |= static_cast<unsigned char>(p[k]);
    return any < 0x80;
}

class Reader {
public:
    explicit Reader(std::string_view data) : at_(data.data()), end_(data.data() + data.size()) {}

    bool AtEnd() const { return at_ >= end_; }
    size_t Left() const { return static_cast<size_t>(end_ - at_); }
    const char* at() const { return at_; }
    const char* end() const { return end_; }
    void Skip(size_t n) { at_ += n; }
    void SeekTo(const char* at) { at_ = at; }

    bool Int32(int32_t& v) {
        if (Left() < 4) return false;
        v = AssetBundleSet::LoadInt32(at_);
        at_ += 4;
        return true;
    }

    // int32 count of UTF-16 units, then exactly that many units of UTF-8. A negative count, a
    // code point that would split across the count, or the end of the data fails. An ASCII run
    // (the names in practice: n units are n bytes) becomes a view into the data; anything else
    // is decoded into an owned text.
    [[gnu::always_inline]] bool Text(IndexText& out) {
        if (Left() < 4) return false;
        const int32_t n = AssetBundleSet::LoadInt32(at_);
        const auto bytes = static_cast<size_t>(n);
        if (n >= 0 && bytes <= Left() - 4 && IsAscii(at_ + 4, bytes)) {
            out.SetView(std::string_view(at_ + 4, bytes));
            at_ += 4 + bytes;
            return true;
        }
        return DecodedText(out);
    }
    // The same into a text that holds nothing yet.
    [[gnu::always_inline]] bool TextIntoEmpty(IndexText& out) {
        if (Left() < 4) return false;
        const auto bytes = static_cast<uint32_t>(AssetBundleSet::LoadInt32(at_));
        // A negative count goes the general way, which refuses it, also in a file of more than
        // 2 GiB where it would not read as more than is left.
        if (bytes <= 0x7FFFFFFFu && bytes <= Left() - 4 && IsAscii(at_ + 4, bytes)) {
            out.SetEmptyToView(std::string_view(at_ + 4, bytes));
            at_ += 4 + bytes;
            return true;
        }
        return DecodedText(out);
    }

private:
    // The rest of Text, away from the path every ASCII name takes.
    [[gnu::noinline]] bool DecodedText(IndexText& out) {
        int32_t n = 0;
        if (!Int32(n) || n < 0) return false;
        const std::string_view data(at_, Left());
        size_t pos = 0;
        std::string decoded;
        int64_t units = 0;
        while (units < n) {
            if (pos >= data.size()) return false;
            const CodePoint cp = NextCodePoint(data, pos);
            units += Units(cp.value);
            if (units > n) return false;
            if (cp.value == 0xFFFD || cp.length > 1)
                OvraEngine::AppendUtf8(decoded, cp.value);
            else
                decoded.push_back(data[pos]);
            pos += cp.length;
        }
        at_ += pos;
        out = std::move(decoded);
        return true;
    }

    const char* at_;
    const char* end_;
};

// Lines as a text reader sees them: ended by "\n", "\r\n" or "\r"; a last line without an end
// counts, an empty rest does not.
class LineReader {
public:
    explicit LineReader(std::string_view data) : at_(data.data()), end_(data.data() + data.size()) {}
    const char* at() const { return at_; }
    const char* end() const { return end_; }
    // Past lines found by the caller: `at` is the start of the next one (or the end).
    void SkipTo(const char* at) { at_ = at; }
    [[gnu::always_inline]] bool Next(std::string_view& line) {
        if (at_ >= end_) return false;
        const char* end = LineEnd(at_);
        line = std::string_view(at_, static_cast<size_t>(end - at_));
        at_ = end;
        if (at_ < end_) {
            if (*at_ == '\r' && at_ + 1 < end_ && at_[1] == '\n') ++at_;
            ++at_;
        }
        return true;
    }

private:
    // The first "\n" or "\r" from `from` on, or the end of the data: sixteen bytes at a time,
    // then eight (a byte is one of them when its exclusive-or with it is zero), then single bytes.
    [[gnu::always_inline]] const char* LineEnd(const char* p) const {
        static_assert(std::endian::native == std::endian::little, "the first match is the lowest byte");
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
#if defined(__SSE2__)
        const __m128i nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
        for (; end_ - p >= 16; p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const int hit = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, nl), _mm_cmpeq_epi8(v, cr)));
            if (hit) return p + __builtin_ctz(static_cast<unsigned>(hit));
        }
#endif
        for (; end_ - p >= 8; p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            const uint64_t a = w ^ (kOnes * '\n'), b = w ^ (kOnes * '\r');
            const uint64_t hit = ((a - kOnes) & ~a & kHigh) | ((b - kOnes) & ~b & kHigh);
            if (hit) return p + __builtin_ctzll(hit) / 8;
        }
        while (p < end_ && *p != '\n' && *p != '\r') ++p;
        return p;
    }

    const char* at_;
    const char* end_;
};

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A decimal int32 with an optional sign and surrounding blanks; nothing else.
std::optional<int32_t> ParseInt32(std::string_view s) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    int32_t v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<int32_t> ParseCount(std::string_view s) {
    auto v = ParseInt32(s);
    if (!v || *v < 0) return std::nullopt;
    return v;
}

}  // namespace

// ---- bundle list ----------------------------------------------------------------------------

std::string AssetBundleSet::EncodeSet(const BundleList& list, bool use_hash_name) {
    std::string out;
    for (const auto& [name, info] : list) {
        PutCounted(out, info.name_);
        PutCounted(out, info.md5_);
        if (use_hash_name) PutCounted(out, info.hash_name_ ? info.hash_name_->sv() : std::string_view());
        PutInt32(out, info.size_);
    }
    return out;
}

namespace {

// Whether n bytes at p and q are equal. The names and checksums of a build are 16 to 32 bytes:
// two overlapping blocks, no loop.
[[gnu::always_inline]] inline bool SameBytes(const char* p, const char* q, size_t n) {
#if defined(__SSE2__)
    if (n >= 16 && n <= 32) {
        auto block = [](const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
        const __m128i head = _mm_cmpeq_epi8(block(p), block(q));
        const __m128i tail = _mm_cmpeq_epi8(block(p + n - 16), block(q + n - 16));
        return _mm_movemask_epi8(_mm_and_si128(head, tail)) == 0xFFFF;
    }
#endif
    return IndexNames::Equal(std::string_view(p, n), std::string_view(q, n));
}

// One counted text at `at` (the data ending at `end`) that is `text`, which views bytes (an
// ASCII text, whose count is its byte count): `at` advanced past it.
[[gnu::always_inline]] inline bool SameText(const char*& at, const char* end, const IndexText& text) {
    const char* bytes;
    size_t n;
    if (!text.ViewBytes(bytes, n) || static_cast<size_t>(end - at) < 4 + n) return false;
    if (static_cast<uint32_t>(AssetBundleSet::LoadInt32(at)) != n || !SameBytes(at + 4, bytes, n)) return false;
    at += 4 + n;
    return true;
}

// The end of the record at `at` (name, md5, [hash name], size) when its texts are those of
// `entry`, each a view; null otherwise.
[[gnu::always_inline]] inline const char* SameRecord(const char* at, const char* end, const AssetBundleInfo& entry,
                                                     bool use_hash_name) {
    if (use_hash_name) {
        if (!SameText(at, end, entry.name_) || !SameText(at, end, entry.md5_)) return nullptr;
        if (!(entry.hash_name_ && SameText(at, end, *entry.hash_name_))) return nullptr;
        return end - at >= 4 ? at + 4 : nullptr;
    }
    // Name and md5 at once: one bound, both counts, then their bytes.
    const char *name, *md5;
    size_t n, m;
    if (!entry.name_.ViewBytes(name, n) || !entry.md5_.ViewBytes(md5, m)) return nullptr;
    const size_t length = 12 + n + m;
    if (static_cast<size_t>(end - at) < length) return nullptr;
    if (static_cast<uint32_t>(AssetBundleSet::LoadInt32(at)) != n ||
        static_cast<uint32_t>(AssetBundleSet::LoadInt32(at + 4 + n)) != m)
        return nullptr;
    const char* name_at = at + 4;
    const char* md5_at = at + 8 + n;
#if defined(__SSE2__)
    if (n - 16 <= 16 && m - 16 <= 16) {
        auto same = [](const char* p, const char* q) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
        };
        const __m128i all = _mm_and_si128(_mm_and_si128(same(name_at, name), same(name_at + n - 16, name + n - 16)),
                                          _mm_and_si128(same(md5_at, md5), same(md5_at + m - 16, md5 + m - 16)));
        return _mm_movemask_epi8(all) == 0xFFFF ? at + length : nullptr;
    }
#endif
    return SameBytes(name_at, name, n) && SameBytes(md5_at, md5, m) ? at + length : nullptr;
}

// The first entry from `from` on whose name is not below `name`: a few steps forward first
// (the next records of a list read like another are mostly its next entries), then a binary
// search; from the beginning when `name` lies before `from`.
BundleList::const_iterator SeekName(const BundleList& list, BundleList::const_iterator from, std::string_view name) {
    auto below = [](const BundleList::value_type& e, std::string_view n) { return IndexNames::Less(e.first.sv(), n); };
    if (from != list.begin() && !below(*(from - 1), name)) from = list.begin();
    auto step = from;
    for (std::ptrdiff_t jump = 1; step != list.end() && below(*step, name); jump *= 2) {
        from = step + 1;
        step = list.end() - step > jump ? step + jump : list.end();
    }
    return std::lower_bound(from, step, name, below);
}

// Whether most texts viewing `own` can be copied instead of keeping it: few records differed.
bool FewDiffer(size_t differing, size_t total) { return differing * 16 <= total; }

// The entries of a list being read, filled in place block by block: a list of 20k bundles would
// otherwise pay an out-of-line append per record. A block's room is not made into entries; the
// loops construct each entry at its slot as they fill it (a slot given back unfilled is unmade
// again). The unmade rest of the last block is made empty and cut off at Done, or when the read
// ends by an exception, so the list never ends an entry that was not made.
class RecordFiller {
public:
    using Entry = BundleList::value_type;
    explicit RecordFiller(BundleList& list) : list_(list) {}
    RecordFiller(const RecordFiller&) = delete;
    RecordFiller& operator=(const RecordFiller&) = delete;
    ~RecordFiller() {
        if (at_ != end_) Done();
    }
    // The entries to fill next, [Slots(), BlockEnd()); CommitTo keeps those before `end`.
    [[gnu::always_inline]] Entry* Slots() {
        if (at_ == end_) Grow();
        return at_;
    }
    Entry* BlockEnd() const { return end_; }
    [[gnu::always_inline]] void CommitTo(Entry* end) {
        count_ += static_cast<size_t>(end - at_);
        at_ = end;
    }
    size_t count() const { return count_; }
    const Entry& operator[](size_t i) const { return *(list_.begin() + static_cast<std::ptrdiff_t>(i)); }
    void Done() {
        std::uninitialized_value_construct(at_, end_);
        at_ = end_;
        list_.Truncate(count_);
    }

private:
    static constexpr size_t kBlock = 256;
    // Every entry of the list is committed when the block is used up.
    [[gnu::noinline]] void Grow() {
        at_ = list_.Extend(kBlock);
        end_ = at_ + kBlock;
    }
    BundleList& list_;
    Entry* at_ = nullptr;
    Entry* end_ = nullptr;
    size_t count_ = 0;
};

// The records from `at` on that equal like's entries from `next` on, one after the other, as
// entries sharing those entries' views; `at` and `next` end after the last. Its own function, so
// that the loop's few values stay in registers.
template <bool kHashNames>
[[gnu::noinline]] void ShareRun(RecordFiller& records, const char*& at_ref, const char* end,
                                BundleList::const_iterator& next_ref, BundleList::const_iterator like_end) {
    const char* at = at_ref;
    BundleList::const_iterator next = next_ref;
    while (next != like_end) {
        RecordFiller::Entry* slot = records.Slots();
        RecordFiller::Entry* const block_end = records.BlockEnd();
        for (; slot != block_end && next != like_end; ++slot, ++next) {
            const AssetBundleInfo& same = next->second;
            const char* record_end = SameRecord(at, end, same, kHashNames);
            if (!record_end) {
                records.CommitTo(slot);
                at_ref = at;
                next_ref = next;
                return;
            }
            // SameRecord found every text a view; the slot is made empty here and filled at once.
            ::new (static_cast<void*>(slot)) RecordFiller::Entry();
            slot->first.ShareEmptyView(same.name_);
            slot->second.name_.ShareEmptyView(same.name_);
            slot->second.md5_.ShareEmptyView(same.md5_);
            if constexpr (kHashNames) slot->second.hash_name_.emplace().ShareEmptyView(*same.hash_name_);
            slot->second.size_ = AssetBundleSet::LoadInt32(record_end - 4);
            at = record_end;
        }
        records.CommitTo(slot);
    }
    at_ref = at;
    next_ref = next;
}

// A counted text at `at` that is plain ASCII of a name's length (its count is its byte count), as
// a view into the text that holds nothing yet; `at` moved past it. False (nothing moved, the
// text perhaps holding a view) for anything else, which the Reader then reads.
[[gnu::always_inline]] inline bool AsciiView(const char*& at, const char* end, IndexText& out) {
    if (end - at < 4) return false;
    const auto n = static_cast<uint32_t>(AssetBundleSet::LoadInt32(at));
    // A negative count reads as more than is left; a text this long is no name and goes the
    // Reader's way (a view is never owned, so a retry over it leaks nothing).
    if (n > 4096 || n > static_cast<size_t>(end - at) - 4 || !IsAscii(at + 4, n)) return false;
    out.SetEmptyToView(std::string_view(at + 4, n));
    at += 4 + n;
    return true;
}

#if defined(__SSE2__)
// Records shaped as a build writes them (no hash names; a name and an md5 of 16 to 32 plain ASCII
// bytes each, so that their counts are their byte counts) from `at` on, into the slots from
// `slot` up to `block_end`: one bound for both counts, one test of all their bytes, each entry
// written whole at once, the name order checked against the one before (from the first record
// on when `check_first`). Answers the slot after the last filled; `at`, `last` and `ascending`
// end after the last record taken, which is before the first one of another shape. The caller
// has checked that views of the data fit a text's address bits. Its own function, so that the
// loop's few values stay in registers.
[[gnu::noinline]] RecordFiller::Entry* TakeBuildRecords(RecordFiller::Entry* slot, RecordFiller::Entry* const block_end,
                                                       const char*& at_ref, const char* const end,
                                                       std::string_view& last_ref, bool& ascending_ref,
                                                       bool check_first) {
    const char* at = at_ref;
    std::string_view last = last_ref;
    bool ascending = ascending_ref;
    bool check = check_first;
    auto block = [](const char* b) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)); };
    while (slot != block_end) {
        const auto left = static_cast<size_t>(end - at);
        if (left < 44) break;
        const auto n = static_cast<uint32_t>(AssetBundleSet::LoadInt32(at));
        if (n - 16 > 16 || n + 44 > left) break;
        const char* const name_at = at + 4;
        const char* const md5_at = at + 8 + n;
        const auto m = static_cast<uint32_t>(AssetBundleSet::LoadInt32(md5_at - 4));
        if (m - 16 > 16 || 12 + n + m > left) break;
        const __m128i any = _mm_or_si128(_mm_or_si128(block(name_at), block(name_at + n - 16)),
                                         _mm_or_si128(block(md5_at), block(md5_at + m - 16)));
        if (_mm_movemask_epi8(any) != 0) break;
        auto& [key, info] = *::new (static_cast<void*>(slot)) RecordFiller::Entry();
        key.SetEmptyToShortView(name_at, n);
        info.name_.SetEmptyToShortView(name_at, n);
        info.md5_.SetEmptyToShortView(md5_at, m);
        info.size_ = AssetBundleSet::LoadInt32(md5_at + m);
        const std::string_view name(name_at, n);
        if (check && ascending && !IndexNames::Less(last, name)) ascending = false;
        check = true;
        last = name;
        at = md5_at + m + 4;
        ++slot;
    }
    at_ref = at;
    last_ref = last;
    ascending_ref = ascending;
    return slot;
}
#endif

// Records read on their own from `r` on: every one up to the end of the data, or only one with
// `one`; ASCII texts view the data, others are decoded. Keeps the order check (`last`, the name
// of the record before, and `ascending`) up to date. False when a record was not whole (the read
// ends there). Its own function for the same reason as ShareRun.
template <bool kHashNames>
[[gnu::noinline]] bool ReadOwn(RecordFiller& records, Reader& r, bool one, std::string_view& last_ref,
                               bool& ascending_ref, size_t& own_records) {
    const char* at = r.at();
    const char* const end = r.end();
    std::string_view last = last_ref;
    bool ascending = ascending_ref;
    bool whole = true;
    size_t read = 0;
    // Every view into the data fits a text's address bits when its end does.
    const bool short_views = reinterpret_cast<uintptr_t>(end) <= IndexText::ViewLimit();
    while (at < end && whole) {
        RecordFiller::Entry* slot = records.Slots();
        RecordFiller::Entry* const block_end = records.BlockEnd();
        const bool first_of_list = records.count() == 0;
        for (; slot != block_end && at < end; ++slot) {
#if defined(__SSE2__)
            // A run of a build's records at once (or the one asked for); the record after it, of
            // another shape, below.
            if constexpr (!kHashNames) {
                if (short_views) {
                    RecordFiller::Entry* const from = slot;
                    slot = TakeBuildRecords(slot, one ? slot + 1 : block_end, at, end, last, ascending,
                                            !(first_of_list && read == 0));
                    read += static_cast<size_t>(slot - from);
                    if (slot == block_end || at >= end || (one && slot != from)) break;
                }
            }
#endif
            ::new (static_cast<void*>(slot)) RecordFiller::Entry();
            auto& [key, info] = *slot;
            const char* p = at;
            if (AsciiView(p, end, info.name_) && AsciiView(p, end, info.md5_) &&
                (!kHashNames || AsciiView(p, end, info.hash_name_.emplace())) && end - p >= 4) {
                info.size_ = AssetBundleSet::LoadInt32(p);
                at = p + 4;
                key.ShareEmptyView(info.name_);
            } else {
                // Not every text plain: the record once more, through the Reader.
                r.SeekTo(at);
                try {
                    whole = r.TextIntoEmpty(info.name_) && r.TextIntoEmpty(info.md5_);
                    if constexpr (kHashNames) whole = whole && r.TextIntoEmpty(info.hash_name_.emplace());
                } catch (...) {
                    // The entries before it are whole; the list goes with the read.
                    records.CommitTo(slot);
                    std::destroy_at(slot);
                    throw;
                }
                // An entry left part-filled is ended here and cut off with the block's rest.
                if (!whole || !r.Int32(info.size_)) {
                    std::destroy_at(slot);
                    whole = false;
                    break;
                }
                at = r.at();
                // The key views the same bytes as the name, or owns a copy of a decoded one.
                if (info.name_.owns())
                    key = info.name_;
                else
                    key.ShareEmptyView(info.name_);
            }
            const std::string_view name = key.sv();
            if (ascending && !(first_of_list && read == 0) && !IndexNames::Less(last, name)) ascending = false;
            last = name;
            ++read;
            if (one) {
                ++slot;
                break;
            }
        }
        records.CommitTo(slot);
        if (one && read) break;
    }
    r.SeekTo(at);
    last_ref = last;
    ascending_ref = ascending;
    own_records += read;
    return whole;
}

// The source forms of a list (IndexMap::Source): the same bytes read differently in each.
constexpr unsigned kListPlainForm = 1, kListHashForm = 2;

}  // namespace

// The words of texts, for copying a whole list's views in one plain loop.
struct IndexTextWords {
    static constexpr uint64_t kOwned = IndexText::kOwnedBit;
    static constexpr uint64_t kNone = IndexText::kNoText;
    static uint64_t Of(const IndexText& t) { return t.bits_; }
    static uint64_t Of(const OptionalIndexText& t) { return t.text_.bits_; }
    static void Set(IndexText& t, uint64_t bits) { t.bits_ = bits; }
    static void Set(OptionalIndexText& t, uint64_t bits) { t.text_.bits_ = bits; }
};

namespace {

// A list of like's entries (names, md5s, hash names and sizes; every other number as a read
// leaves it), sharing its views and keeping its buffers; `source` are the bytes both were read
// from.
BundleList SharedCopyOf(const BundleList& like, const IndexBytes& source, unsigned form) {
    using Entry = BundleList::value_type;
    using W = IndexTextWords;
    BundleList list;
    const size_t n = like.size();
    Entry* const out = list.Extend(n);  // unmade: each is made in the first loop, which cannot fail
    const Entry* const in = &*like.begin();
    // Entries whose texts are all views in one plain loop, their words copied as they stand (an
    // entry holding an owned text made empty, so that a copy failing below leaves only whole
    // entries), then those copied. An owned text is a word with the owned bit and an address;
    // the hash name's none is the owned bit alone.
    bool any_owned = false;
    for (size_t i = 0; i < n; ++i) {
        const auto& [key, info] = in[i];
        const uint64_t k = W::Of(key), name = W::Of(info.name_), md5 = W::Of(info.md5_), hash = W::Of(info.hash_name_);
        const bool owned = ((k | name | md5 | (hash == W::kNone ? 0 : hash)) & W::kOwned) != 0;
        auto& [out_key, out_info] = *::new (static_cast<void*>(out + i)) Entry();
        if (owned) {
            any_owned = true;
            continue;
        }
        W::Set(out_key, k);
        W::Set(out_info.name_, name);
        W::Set(out_info.md5_, md5);
        W::Set(out_info.hash_name_, hash);
        out_info.size_ = info.size_;
    }
    if (any_owned)
        for (size_t i = 0; i < n; ++i) {
            const auto& [key, info] = in[i];
            auto& [out_key, out_info] = out[i];
            if (!(key.owns() || info.name_.owns() || info.md5_.owns() || (info.hash_name_ && info.hash_name_->owns())))
                continue;
            out_key = IndexText::SharedCopy(key);
            out_info.name_ = IndexText::SharedCopy(info.name_);
            out_info.md5_ = IndexText::SharedCopy(info.md5_);
            if (info.hash_name_) out_info.hash_name_ = OptionalIndexText(IndexText::SharedCopy(*info.hash_name_));
            out_info.size_ = info.size_;
        }
    for (const IndexBytes& shared : like.Buffers()) list.KeepBuffer(shared);
    list.SetSource(source, form);
    return list;
}

}  // namespace

const IndexBytes* AssetBundleSet::ListSource(const BundleList& list, bool use_hash_name) {
    return list.Source(use_hash_name ? kListHashForm : kListPlainForm);
}

BundleList AssetBundleSet::CopySet(const BundleList& like, bool use_hash_name) {
    const IndexBytes* source = ListSource(like, use_hash_name);
    if (!source) throw std::logic_error("CopySet: the list stands for no bytes");
    if (like.empty()) return DecodeSet(*source, use_hash_name);
    return SharedCopyOf(like, *source, use_hash_name ? kListHashForm : kListPlainForm);
}

BundleList AssetBundleSet::DecodeSet(IndexBytes bytes, bool use_hash_name, const BundleList* like) {
    const std::string_view data = bytes.view();
    const unsigned form = use_hash_name ? kListHashForm : kListPlainForm;
    // The persistent and download lists are mostly copies of the shipped one: one comparison of
    // the bytes instead of comparing every record.
    if (like && !like->empty())
        if (const IndexBytes* source = like->Source(form); source && source->view() == data)
            return SharedCopyOf(*like, *source, form);
    BundleList list;
    // A record is at least 12 bytes (16 with a hash name) beside its texts, and its md5 is 32;
    // reserved room that no record fills is never touched.
    list.Reserve(data.size() / 40 + 1);
    RecordFiller records(list);
    Reader r(data);
    const char* const end = data.data() + data.size();
    bool ascending = true;
    std::string_view last;  // the name of the record before
    // The entry of `like` the next record is compared with.
    BundleList::const_iterator next, like_end;
    size_t own_records = 0;
    if (like) {
        next = like->begin();
        like_end = like->end();
    }
    while (!r.AtEnd()) {
        if (like && next != like_end) {
            // A run of records equal to like's next entries. Like is in strict name order, so
            // only the first of a run is compared with the record before it.
            const size_t run_start = records.count();
            const char* at = r.at();
            if (use_hash_name)
                ShareRun<true>(records, at, end, next, like_end);
            else
                ShareRun<false>(records, at, end, next, like_end);
            if (records.count() > run_start) {
                r.Skip(static_cast<size_t>(at - r.at()));
                if (ascending && run_start > 0 && !IndexNames::Less(last, records[run_start].first.sv())) ascending = false;
                last = records[records.count() - 1].first.sv();
                if (r.AtEnd()) break;
            }
        }
        const bool whole = use_hash_name ? ReadOwn<true>(records, r, like != nullptr, last, ascending, own_records)
                                         : ReadOwn<false>(records, r, like != nullptr, last, ascending, own_records);
        if (!whole) break;
        if (like) {
            next = SeekName(*like, next, last);
            if (next != like_end && IndexNames::Equal(next->first.sv(), last)) ++next;
        }
    }
    records.Done();
    if (like) {
        // Only records shared with like view its bytes: a list sharing none lets them go with like.
        if (records.count() > own_records)
            for (const IndexBytes& shared : like->Buffers()) list.KeepBuffer(shared);
        if (own_records == 0) {
            bytes = IndexBytes();
        } else if (FewDiffer(own_records, list.size())) {
            // The few records of its own copy their texts; the file's bytes go.
            for (auto& [key, info] : list) {
                for (IndexText* text : {&key, &info.name_, &info.md5_})
                    if (bytes.Holds(text->sv())) *text = IndexText(text->sv());
                if (info.hash_name_ && bytes.Holds(info.hash_name_->sv()))
                    info.hash_name_ = OptionalIndexText(info.hash_name_->sv());
            }
            bytes = IndexBytes();
        }
    }
    if (!bytes.empty()) list.KeepBuffer(bytes);
    // The writer's order needs nothing more; any other order (or a repeated name, of which the
    // later record wins) is sorted out once.
    if (!ascending) list.SortRecords();
    // Bytes kept anyway stand for the entries (no memory of their own).
    if (!bytes.empty()) list.SetSource(std::move(bytes), form);
    return list;
}

// ---- subset map -----------------------------------------------------------------------------

std::string AssetBundleSet::EncodeSubset(const SubsetMap& map, bool masked_form) {
    std::string out;
    if (masked_form) {
        PutInt32(out, static_cast<int32_t>(map.size()));
        for (const auto& [name, info] : map) {
            PutCounted(out, info.name_);
            PutInt32(out, static_cast<int32_t>(info.depends_.size()));
            for (const auto& d : info.depends_) PutCounted(out, d);
            PutInt32(out, static_cast<int32_t>(info.ab_names_.size()));
            for (const auto& a : info.ab_names_) PutCounted(out, a);
        }
        return out;
    }
    auto line = [&out](std::string_view text) {
        out += text;
        out += '\n';
    };
    line(std::to_string(map.size()));
    for (const auto& [name, info] : map) {
        line(info.name_);
        line(std::to_string(info.depends_.size()));
        for (const auto& d : info.depends_) line(d);
        line(std::to_string(info.ab_names_.size()));
        for (const auto& a : info.ab_names_) line(a);
    }
    return out;
}

namespace {

// True only when the n bytes at `at` are the n bytes of `name` and none of them ends a line (it
// may be false for a few other such lines, which the caller then reads the general way).
[[gnu::always_inline]] inline bool IsLine(const char* at, const char* name, size_t n) {
#if defined(__SSE2__)
    if (n - 16 <= 16) {
        auto block = [](const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        const __m128i head = block(at), tail = block(at + n - 16);
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(head, block(name)), _mm_cmpeq_epi8(tail, block(name + n - 16)));
        // Every byte below 14 (the line ends among them) or above 127 counts as one here: such a
        // line goes the general way, which is only slower.
        const __m128i low = _mm_set1_epi8(14);
        const __m128i odd = _mm_or_si128(_mm_cmplt_epi8(head, low), _mm_cmplt_epi8(tail, low));
        return _mm_movemask_epi8(_mm_andnot_si128(odd, same)) == 0xFFFF;
    }
#endif
    const std::string_view line(at, n);
    return line.find_first_of("\r\n") == std::string_view::npos && (n == 0 || std::memcmp(at, name, n) == 0);
}

// One list of a subset, filled as read: the writer's ascending order is checked on the way and
// only a list in another order (or with a repeat) is sorted afterwards. With the set's own list,
// a listed bundle name views the list's bytes (where the list's name does), found from the
// entry after the one found before: a subset lists its bundles in the list's order.
class NameListFiller {
public:
    // Room for `room` names: no more can come (the data ends first), and a list that ends early is
    // dropped with its subset. The room is not made into texts: each slot is made as it is
    // filled, and the unfilled rest is made empty at Done, or when the read ends without it (an
    // early end or an exception), so the set never ends a text that was not made.
    NameListFiller(NameSet& names, size_t room, const BundleList* listed)
        : names_(names), slot_(names.Extend(room)), room_(room), listed_(listed) {
        if (listed_) next_ = listed_->begin();
    }
    NameListFiller(const NameListFiller&) = delete;
    NameListFiller& operator=(const NameListFiller&) = delete;
    ~NameListFiller() {
        if (!done_) MakeRest();
    }
    // False when there is no room left.
    bool Add(IndexText name) {
        if (filled_ == room_) return false;
        if (listed_ && !name.owns() && Listed(name.sv())) return true;
        Check(name.sv(), -1);
        ::new (static_cast<void*>(slot_ + filled_)) IndexText(std::move(name));
        ++filled_;
        ++unlisted_;
        return true;
    }
    [[gnu::always_inline]] bool AddView(std::string_view name) {
        if (filled_ == room_) return false;
        if (listed_ && Listed(name)) return true;
        Check(name, -1);
        IndexText* const slot = ::new (static_cast<void*>(slot_ + filled_)) IndexText();
        slot->SetEmptyToView(name);
        ++filled_;
        ++unlisted_;
        return true;
    }
    // Lines that are the listed names from the one after the last found on, up to `count` of
    // them: each taken as a view of the list's name, compared with its line in one pass that also
    // finds no line end inside it. Answers how many were taken; the next line is not such a name
    // (or the room, the list or the data ended). Its own function, so that the loop's few values
    // stay in registers; the names taken follow each other in the list, so only the first is
    // compared with the name before.
    [[gnu::noinline]] int32_t TakeListedLines(LineReader& lines, int32_t count) {
        const char* at = lines.at();
        auto next_line = [](const char* p, const char* end, const char* name, size_t n) -> const char* {
            // A last line without its end goes the general way.
            if (static_cast<size_t>(end - p) <= n) return nullptr;
            const char* const line_end = p + n;
            if ((*line_end != '\n' && *line_end != '\r') || !IsLine(p, name, n)) return nullptr;
            return line_end + (*line_end == '\r' && line_end + 1 < end && line_end[1] == '\n' ? 2 : 1);
        };
        const int32_t taken = TakeListed(at, lines.end(), count, next_line);
        if (taken) lines.SkipTo(at);
        return taken;
    }
    // The same for counted names (the binary form): a counted text that is the next listed name,
    // in plain ASCII (so that its count is its byte count, as the Reader would take it).
    [[gnu::noinline]] int32_t TakeListedCounted(Reader& r, int32_t count) {
        const char* at = r.at();
        auto next_counted = [](const char* p, const char* end, const char* name, size_t n) -> const char* {
            if (static_cast<size_t>(end - p) < 4 + n || static_cast<uint32_t>(AssetBundleSet::LoadInt32(p)) != n ||
                !SameBytes(p + 4, name, n) || !IsAscii(p + 4, n))
                return nullptr;
            return p + 4 + n;
        };
        const int32_t taken = TakeListed(at, r.end(), count, next_counted);
        if (taken) r.SeekTo(at);
        return taken;
    }
    void Done() {
        MakeRest();
        done_ = true;
        names_.Truncate(names_.size() - (room_ - filled_));
        if (!ascending_) names_.Settle();
    }
    size_t unlisted() const { return unlisted_; }

private:
    // The loop both forms share: `next_record(at, end, name, n)` answers where the record after
    // `at` starts when the record at `at` is the listed name (name, n), or null.
    template <class NextRecord>
    [[gnu::always_inline]] int32_t TakeListed(const char*& at_ref, const char* const end, int32_t count,
                                              NextRecord next_record) {
        const auto listed_end = listed_->end();
        const auto first = next_;
        auto next = next_;
        const char* at = at_ref;
        IndexText* const slot = slot_ + filled_;
        const size_t room = std::min(room_ - filled_, static_cast<size_t>(count));
        size_t taken = 0;
        while (taken < room && next != listed_end) {
            const char* name;
            size_t n;
            if (!next->first.ViewBytes(name, n)) break;
            const char* const after = next_record(at, end, name, n);
            if (!after) break;
            ::new (static_cast<void*>(slot + taken)) IndexText();
            slot[taken++].ShareEmptyView(next->first);
            ++next;
            at = after;
        }
        if (taken) {
            Check(first->first.sv(), first - listed_->begin());
            last_ = (next - 1)->first.sv();
            last_at_ = next - 1 - listed_->begin();
            filled_ += taken;
            next_ = next;
            at_ref = at;
        }
        return static_cast<int32_t>(taken);
    }
    [[gnu::always_inline]] bool Listed(std::string_view name) {
        if (next_ == listed_->end() || !IndexNames::Equal(next_->first.sv(), name)) {
            next_ = SeekName(*listed_, next_, name);
            if (next_ == listed_->end() || !IndexNames::Equal(next_->first.sv(), name)) return false;
        }
        // The key views the same bytes as the entry's name wherever a reader made it.
        const IndexText& text = next_->first;
        if (text.owns()) return false;
        const std::ptrdiff_t at = next_ - listed_->begin();
        Check(text.sv(), at);
        ::new (static_cast<void*>(slot_ + filled_)) IndexText();
        slot_[filled_++].ShareEmptyView(text);
        ++next_;
        return true;
    }
    // `at`: the name's position in the list, whose order then needs no comparison.
    [[gnu::always_inline]] void Check(std::string_view name, std::ptrdiff_t at) {
        if (ascending_ && filled_ > 0 && !(at >= 0 && last_at_ >= 0 && last_at_ < at) && !IndexNames::Less(last_, name))
            ascending_ = false;
        last_ = name;
        last_at_ = at;
    }
    void MakeRest() { std::uninitialized_value_construct(slot_ + filled_, slot_ + room_); }
    NameSet& names_;
    IndexText* slot_;
    size_t room_;
    size_t filled_ = 0;
    bool done_ = false;
    const BundleList* listed_;
    BundleList::const_iterator next_;
    std::string_view last_;
    std::ptrdiff_t last_at_ = -1;
    bool ascending_ = true;
    size_t unlisted_ = 0;
};

// Texts of `map` that view `own` become copies of their own, so that the map can let it go. Only
// the bundle lists named in `with_own` hold such texts.
void CopyTextsOutOf(SubsetMap& map, const IndexBytes& own, const std::set<std::string, std::less<>>& with_own) {
    auto copy = [&own](IndexText& text) {
        if (own.Holds(text.sv())) text = IndexText(text.sv());
    };
    for (auto& [key, info] : map) {
        copy(key);
        copy(info.name_);
        info.depends_.ForEachText(copy);
        if (with_own.count(key.sv())) info.ab_names_.ForEachText(copy);
    }
}

// The source forms of a subset map (IndexMap::Source): the same bytes read differently in each.
constexpr unsigned kSubsetTextForm = 1, kSubsetMaskedForm = 2;

// A map of like's entries, sharing its views and keeping its buffers; `source` are the bytes
// both were read from.
SubsetMap SharedCopyOf(const SubsetMap& like, const IndexBytes& source, unsigned form) {
    SubsetMap map;
    map.Reserve(like.size());
    for (const auto& [key, info] : like) {
        SubsetInfo copy;
        copy.name_ = IndexText::SharedCopy(info.name_);
        copy.depends_.ShareAll(info.depends_);
        copy.ab_names_.ShareAll(info.ab_names_);
        // In like's order, which is the map's.
        map.AppendRecord(IndexText::SharedCopy(key), std::move(copy));
    }
    for (const IndexBytes& shared : like.Buffers()) map.KeepBuffer(shared);
    map.SetSource(source, form);
    return map;
}

}  // namespace

const IndexBytes* AssetBundleSet::SubsetSource(const SubsetMap& map, bool masked_form) {
    return map.Source(masked_form ? kSubsetMaskedForm : kSubsetTextForm);
}

SubsetMap AssetBundleSet::CopySubset(const SubsetMap& like, bool masked_form) {
    const IndexBytes* source = SubsetSource(like, masked_form);
    if (!source) throw std::logic_error("CopySubset: the map stands for no bytes");
    return SharedCopyOf(like, *source, masked_form ? kSubsetMaskedForm : kSubsetTextForm);
}

SubsetMap AssetBundleSet::DecodeSubset(IndexBytes bytes, bool masked_form, const BundleList* names_from,
                                       const SubsetMap* like) {
    const std::string_view data = bytes.view();
    const unsigned form = masked_form ? kSubsetMaskedForm : kSubsetTextForm;
    // The persistent and download maps are mostly copies of the shipped one: one comparison of
    // the bytes instead of reading every name again.
    if (like)
        if (const IndexBytes* source = like->Source(form); source && source->view() == data)
            return SharedCopyOf(*like, *source, form);
    SubsetMap map;
    size_t names = 0, unlisted = 0;
    std::set<std::string, std::less<>> with_own;  // subsets whose bundle list views these bytes
    // Whatever the read kept, the texts of the map view either these bytes or the list's.
    auto finish = [&]() -> SubsetMap {
        if (names_from) {
            // Only the listed names view the list's bytes.
            if (names > unlisted)
                for (const IndexBytes& shared : names_from->Buffers()) map.KeepBuffer(shared);
            if (FewDiffer(unlisted, names)) {
                CopyTextsOutOf(map, bytes, with_own);
                map.SetSource(std::move(bytes), form);
                return std::move(map);
            }
        }
        map.KeepBuffer(bytes);
        map.SetSource(std::move(bytes), form);
        return std::move(map);
    };
    auto enter = [&](SubsetInfo&& info, size_t info_names, size_t info_unlisted, bool bundles_unlisted) {
        names += info_names;
        unlisted += info_unlisted;
        std::string name = info.name_.str();
        if (map.try_emplace(name, std::move(info)).second && bundles_unlisted) with_own.insert(std::move(name));
    };
    if (masked_form) {
        Reader r(data);
        int32_t n = 0;
        if (!r.Int32(n)) return finish();
        for (int32_t i = 0; i < n && !r.AtEnd(); ++i) {
            SubsetInfo info;
            int32_t d = 0, a = 0;
            if (!r.Text(info.name_) || map.count(info.name_.sv()) || !r.Int32(d) || d < 0) return finish();
            IndexText s;
            // Each name takes at least its count.
            NameListFiller depends(info.depends_, std::min<size_t>(static_cast<size_t>(d), r.Left() / 4), nullptr);
            for (int32_t k = 0; k < d; ++k)
                if (!r.Text(s) || !depends.Add(std::move(s))) return finish();
            depends.Done();
            if (!r.Int32(a) || a < 0) return finish();
            NameListFiller bundles(info.ab_names_, std::min<size_t>(static_cast<size_t>(a), r.Left() / 4), names_from);
            for (int32_t k = 0; k < a; ++k) {
                if (names_from) {
                    k += bundles.TakeListedCounted(r, a - k);
                    if (k == a) break;
                }
                if (!r.Text(s) || !bundles.Add(std::move(s))) return finish();
            }
            bundles.Done();
            enter(std::move(info), static_cast<size_t>(d) + static_cast<size_t>(a) + 1,
                  depends.unlisted() + bundles.unlisted() + 1, bundles.unlisted() > 0);
        }
        return finish();
    }
    LineReader lines(data);
    std::string_view line;
    if (!lines.Next(line)) return finish();
    const auto n = ParseCount(line);
    if (!n) return finish();
    for (int32_t i = 0; i < *n; ++i) {
        SubsetInfo info;
        if (!lines.Next(line)) return finish();
        info.name_ = IndexText::View(line);
        if (map.count(line)) return finish();
        size_t info_names = 1, info_unlisted = 1;
        bool bundles_unlisted = false;
        for (auto* target : {&info.depends_, &info.ab_names_}) {
            if (!lines.Next(line)) return finish();
            const auto count = ParseCount(line);
            if (!count) return finish();
            // Each name takes at least one byte, its line end or its last character.
            NameListFiller filler(*target, std::min<size_t>(static_cast<size_t>(*count), data.size()),
                                  target == &info.ab_names_ ? names_from : nullptr);
            const bool listed = target == &info.ab_names_ && names_from;
            for (int32_t k = 0; k < *count; ++k) {
                if (listed) {
                    k += filler.TakeListedLines(lines, *count - k);
                    if (k == *count) break;
                }
                if (!lines.Next(line) || !filler.AddView(line)) return finish();
            }
            filler.Done();
            info_names += static_cast<size_t>(*count);
            info_unlisted += filler.unlisted();
            bundles_unlisted = target == &info.ab_names_ && filler.unlisted() > 0;
        }
        enter(std::move(info), info_names, info_unlisted, bundles_unlisted);
    }
    return finish();
}

// ---- state file -----------------------------------------------------------------------------

std::string AssetBundleSet::EncodeState(const BundleList& list, std::map<std::string, int64_t>* offsets) {
    std::vector<int64_t> at;
    std::string out = EncodeState(list, offsets ? &at : static_cast<std::vector<int64_t>*>(nullptr));
    if (offsets) {
        size_t i = 0;
        for (const auto& [name, info] : list) (*offsets)[name.str()] = at[i++];
    }
    return out;
}

std::string AssetBundleSet::EncodeState(const BundleList& list, std::vector<int64_t>* offsets) {
    std::string out;
    size_t bytes = 4;
    for (const auto& [name, info] : list) bytes += info.name_.size() + 9;
    out.reserve(bytes);
    if (offsets) offsets->reserve(list.size());
    PutInt32(out, static_cast<int32_t>(list.size()));
    for (const auto& [name, info] : list) {
        const size_t at = AppendStateRecord(out, info.name_, info.state_);
        if (offsets) offsets->push_back(static_cast<int64_t>(at));
    }
    return out;
}

size_t AssetBundleSet::AppendStateRecord(std::string& out, std::string_view name, int32_t state) {
    PutVarintString(out, name);
    const size_t at = out.size();
    PutInt32(out, state);
    return at;
}

void AssetBundleSet::VisitState(std::string_view bytes,
                                const std::function<void(std::string_view, int32_t, int64_t)>& visit) {
    ForEachStateRecord(bytes, visit);
}

std::vector<AssetBundleSet::StateRecord> AssetBundleSet::DecodeState(std::string_view bytes) {
    std::vector<StateRecord> records;
    VisitState(bytes, [&records](std::string_view name, int32_t state, int64_t offset) {
        records.push_back(StateRecord{std::string(name), state, offset});
    });
    return records;
}

// ---- version file ---------------------------------------------------------------------------

std::optional<AssetBundleSet::Version> AssetBundleSet::DecodeVersion(std::string_view bytes) {
    LineReader lines(bytes);
    std::string_view line;
    if (!lines.Next(line)) return std::nullopt;
    const auto version = ParseInt32(line);
    if (!version) return std::nullopt;
    Version v;
    v.version = *version;
    if (lines.Next(line)) v.md5 = std::string(line);
    if (lines.Next(line)) v.time = std::string(line);
    return v;
}

std::string AssetBundleSet::EncodeVersion(int32_t version, const std::string& md5_upper_hex, const std::string& time) {
    return std::to_string(version) + "\n" + md5_upper_hex + "\n" + time + "\n";
}

// ---- names ----------------------------------------------------------------------------------

bool AssetBundleSet::IsSafeName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find("..") != std::string_view::npos) return false;
    if (name.find('\\') != std::string_view::npos) return false;
    // A NUL would cut the path short at the C library and name another file.
    return name.find('\0') == std::string_view::npos;
}

}  // namespace ovra::AssetBundles
