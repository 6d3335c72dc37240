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
    void Skip(size_t n) { at_ += n; }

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

// A key for an entry whose name was just read: the same view when the name is one, else a copy
// (an owned name's bytes move with the entry).
void SetKey(IndexText& key, const IndexText& name) {
    if (name.owns())
        key = name;
    else
        key.SetView(name.sv());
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

// The length of the record at r (name, md5, [hash name], size) when its texts are those of
// `entry`, each viewing bytes (an ASCII text, whose count is its byte count); 0 otherwise.
// One counted text at `at` (with `left` bytes) that is `text`, which views bytes: both advanced.
[[gnu::always_inline]] inline bool SameText(const char*& at, size_t& left, const IndexText& text) {
    if (text.owns() || left < 4) return false;
    const size_t n = text.size();
    if (static_cast<uint32_t>(AssetBundleSet::LoadInt32(at)) != n || n > left - 4) return false;
    if (!IndexNames::Equal(std::string_view(at + 4, n), text.sv())) return false;
    at += 4 + n;
    left -= 4 + n;
    return true;
}

size_t SameRecord(const Reader& r, const AssetBundleInfo& entry, bool use_hash_name) {
    const char* at = r.at();
    size_t left = r.Left();
    if (!SameText(at, left, entry.name_) || !SameText(at, left, entry.md5_)) return 0;
    if (use_hash_name && !(entry.hash_name_ && SameText(at, left, *entry.hash_name_))) return 0;
    if (left < 4) return 0;
    return static_cast<size_t>(at + 4 - r.at());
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

}  // namespace

BundleList AssetBundleSet::DecodeSet(IndexBytes bytes, bool use_hash_name, const BundleList* like) {
    const std::string_view data = bytes.view();
    BundleList list;
    // A record is at least 12 bytes (16 with a hash name) beside its texts, and its md5 is 32;
    // reserved room that no record fills is never touched.
    list.Reserve(data.size() / 40 + 1);
    Reader r(data);
    bool ascending = true;
    std::string_view last;
    // The entry of `like` a record is compared with, and the position of the one the record
    // before was equal to (-1: none), whose order then needs no comparison.
    BundleList::const_iterator next;
    std::ptrdiff_t last_shared = -1;
    size_t own_records = 0;
    if (like) next = like->begin();
    while (!r.AtEnd()) {
        auto& [key, info] = list.NewRecord();
        if (like && next != like->end()) {
            if (const size_t length = SameRecord(r, next->second, use_hash_name)) {
                const AssetBundleInfo& same = next->second;
                // SameRecord found every text a view.
                info.name_.ShareView(same.name_);
                info.md5_.ShareView(same.md5_);
                if (use_hash_name) info.hash_name_.emplace().ShareView(*same.hash_name_);
                info.size_ = LoadInt32(r.at() + length - 4);
                r.Skip(length);
                key.ShareView(same.name_);
                const std::ptrdiff_t at = next - like->begin();
                if (ascending && list.size() > 1 && !(last_shared >= 0 && last_shared < at) &&
                    !IndexNames::Less(last, key.sv()))
                    ascending = false;
                last = key.sv();
                last_shared = at;
                ++next;
                continue;
            }
        }
        bool whole = r.Text(info.name_) && r.Text(info.md5_);
        if (whole && use_hash_name) whole = r.Text(info.hash_name_.emplace());
        if (!whole || !r.Int32(info.size_)) {
            list.DropRecord();
            break;
        }
        SetKey(key, info.name_);
        ++own_records;
        if (ascending && list.size() > 1 && !IndexNames::Less(last, key.sv())) ascending = false;
        last = key.sv();
        last_shared = -1;
        if (like) {
            next = SeekName(*like, next, key.sv());
            if (next != like->end() && IndexNames::Equal(next->first.sv(), key.sv())) ++next;
        }
    }
    if (like) {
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
    if (!bytes.empty()) list.KeepBuffer(std::move(bytes));
    // The writer's order needs nothing more; any other order (or a repeated name, of which the
    // later record wins) is sorted out once.
    if (!ascending) list.SortRecords();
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

// One list of a subset, filled as read: the writer's ascending order is checked on the way and
// only a list in another order (or with a repeat) is sorted afterwards. With the set's own list,
// a listed bundle name views the list's bytes (where the list's name does), found from the
// entry after the one found before: a subset lists its bundles in the list's order.
class NameListFiller {
public:
    // Room for `room` names: no more can come (the data ends first), and a list that ends early is
    // dropped with its subset.
    NameListFiller(NameSet& names, size_t room, const BundleList* listed)
        : names_(names), slot_(names.Extend(room)), room_(room), listed_(listed) {
        if (listed_) next_ = listed_->begin();
    }
    // False when there is no room left.
    bool Add(IndexText name) {
        if (filled_ == room_) return false;
        if (listed_ && !name.owns() && Listed(name.sv())) return true;
        Check(name.sv(), -1);
        slot_[filled_++] = std::move(name);
        ++unlisted_;
        return true;
    }
    [[gnu::always_inline]] bool AddView(std::string_view name) {
        if (filled_ == room_) return false;
        if (listed_ && Listed(name)) return true;
        Check(name, -1);
        slot_[filled_++].SetView(name);
        ++unlisted_;
        return true;
    }
    void Done() {
        names_.Truncate(names_.size() - (room_ - filled_));
        if (!ascending_) names_.Settle();
    }
    size_t unlisted() const { return unlisted_; }

private:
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
        slot_[filled_++].ShareView(text);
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
    NameSet& names_;
    IndexText* slot_;
    size_t room_;
    size_t filled_ = 0;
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

}  // namespace

SubsetMap AssetBundleSet::DecodeSubset(IndexBytes bytes, bool masked_form, const BundleList* names_from) {
    const std::string_view data = bytes.view();
    SubsetMap map;
    size_t names = 0, unlisted = 0;
    std::set<std::string, std::less<>> with_own;  // subsets whose bundle list views these bytes
    // Whatever the read kept, the texts of the map view either these bytes or the list's.
    auto finish = [&]() -> SubsetMap {
        if (names_from) {
            for (const IndexBytes& shared : names_from->Buffers()) map.KeepBuffer(shared);
            if (FewDiffer(unlisted, names)) {
                CopyTextsOutOf(map, bytes, with_own);
                return std::move(map);
            }
        }
        map.KeepBuffer(std::move(bytes));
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
            for (int32_t k = 0; k < a; ++k)
                if (!r.Text(s) || !bundles.Add(std::move(s))) return finish();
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
            for (int32_t k = 0; k < *count; ++k)
                if (!lines.Next(line) || !filler.AddView(line)) return finish();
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
