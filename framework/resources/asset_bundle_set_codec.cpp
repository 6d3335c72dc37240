// The byte codecs of the index files. They touch neither the file system nor the manager's
// switches, so the build tools and the fuzz targets link them without the rest of the layer.
//
// Readers never trust a count: every loop is bounded by the bytes left, and a record that the
// data ends inside (or that is malformed) ends the read with everything complete before it kept.
#include <bit>
#include <charconv>
#include <cstring>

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
bool IsAscii(const char* p, size_t n) {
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
    explicit Reader(std::string_view data) : data_(data) {}

    size_t pos() const { return pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }

    bool Int32(int32_t& v) {
        if (data_.size() - pos_ < 4) return false;
        v = AssetBundleSet::LoadInt32(data_.data() + pos_);
        pos_ += 4;
        return true;
    }

    // int32 count of UTF-16 units, then exactly that many units of UTF-8. A negative count, a
    // code point that would split across the count, or the end of the data fails. An ASCII run
    // (the names in practice: n units are n bytes) becomes a view into the data; anything else
    // is decoded into an owned text.
    bool Text(IndexText& out) {
        int32_t n = 0;
        if (!Int32(n) || n < 0) return false;
        const auto bytes = static_cast<size_t>(n);
        if (bytes <= data_.size() - pos_ && IsAscii(data_.data() + pos_, bytes)) {
            out.SetView(std::string_view(data_.data() + pos_, bytes));
            pos_ += bytes;
            return true;
        }
        std::string decoded;
        int64_t units = 0;
        while (units < n) {
            if (AtEnd()) return false;
            const CodePoint cp = NextCodePoint(data_, pos_);
            units += Units(cp.value);
            if (units > n) return false;
            if (cp.value == 0xFFFD || cp.length > 1)
                OvraEngine::AppendUtf8(decoded, cp.value);
            else
                decoded.push_back(data_[pos_]);
            pos_ += cp.length;
        }
        out = std::move(decoded);
        return true;
    }

    size_t Left() const { return data_.size() - pos_; }

private:
    std::string_view data_;
    size_t pos_ = 0;
};

// Lines as a text reader sees them: ended by "\n", "\r\n" or "\r"; a last line without an end
// counts, an empty rest does not.
class LineReader {
public:
    explicit LineReader(std::string_view data) : data_(data) {}
    bool Next(std::string_view& line) {
        if (pos_ >= data_.size()) return false;
        const size_t end = LineEnd(pos_);
        line = data_.substr(pos_, end - pos_);
        pos_ = end;
        if (pos_ < data_.size()) {
            if (data_[pos_] == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n') ++pos_;
            ++pos_;
        }
        return true;
    }

private:
    // The first "\n" or "\r" from `from` on, or the end of the data: sixteen bytes at a time,
    // then eight (a byte is one of them when its exclusive-or with it is zero), then single bytes.
    size_t LineEnd(size_t from) const {
        static_assert(std::endian::native == std::endian::little, "the first match is the lowest byte");
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        const char* p = data_.data();
        size_t i = from;
#if defined(__SSE2__)
        const __m128i nl = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
        for (; i + 16 <= data_.size(); i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const int hit = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, nl), _mm_cmpeq_epi8(v, cr)));
            if (hit) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hit)));
        }
#endif
        for (; i + 8 <= data_.size(); i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            const uint64_t a = w ^ (kOnes * '\n'), b = w ^ (kOnes * '\r');
            const uint64_t hit = ((a - kOnes) & ~a & kHigh) | ((b - kOnes) & ~b & kHigh);
            if (hit) return i + static_cast<size_t>(__builtin_ctzll(hit) / 8);
        }
        while (i < data_.size() && p[i] != '\n' && p[i] != '\r') ++i;
        return i;
    }

    std::string_view data_;
    size_t pos_ = 0;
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

BundleList AssetBundleSet::DecodeSet(IndexBytes bytes, bool use_hash_name) {
    const std::string_view data = bytes.view();
    BundleList list;
    // A record is at least 12 bytes (16 with a hash name) beside its texts, and its md5 is 32;
    // reserved room that no record fills is never touched.
    list.Reserve(data.size() / 40 + 1);
    Reader r(data);
    bool ascending = true;
    std::string_view last;
    while (!r.AtEnd()) {
        auto& [key, info] = list.NewRecord();
        bool whole = r.Text(info.name_) && r.Text(info.md5_);
        if (whole && use_hash_name) whole = r.Text(info.hash_name_.emplace());
        if (!whole || !r.Int32(info.size_)) {
            list.DropRecord();
            break;
        }
        SetKey(key, info.name_);
        if (ascending && list.size() > 1 && !(last < key.sv())) ascending = false;
        last = key.sv();
    }
    list.KeepBuffer(std::move(bytes));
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
// only a list in another order (or with a repeat) is sorted afterwards.
class NameListFiller {
public:
    explicit NameListFiller(NameSet& names) : names_(names) {}
    void Add(IndexText name) {
        if (ascending_ && !names_.empty() && !(last_ < name.sv())) ascending_ = false;
        last_ = name.sv();
        names_.Append(std::move(name));
    }
    void Done() {
        if (!ascending_) names_.Settle();
    }

private:
    NameSet& names_;
    std::string_view last_;
    bool ascending_ = true;
};

}  // namespace

SubsetMap AssetBundleSet::DecodeSubset(IndexBytes bytes, bool masked_form) {
    const std::string_view data = bytes.view();
    SubsetMap map;
    map.KeepBuffer(std::move(bytes));
    auto enter = [&map](SubsetInfo&& info) {
        const std::string name = info.name_.str();
        map.try_emplace(name, std::move(info));
    };
    if (masked_form) {
        Reader r(data);
        int32_t n = 0;
        if (!r.Int32(n)) return map;
        for (int32_t i = 0; i < n && !r.AtEnd(); ++i) {
            SubsetInfo info;
            int32_t d = 0, a = 0;
            if (!r.Text(info.name_) || map.count(info.name_.sv()) || !r.Int32(d) || d < 0) return map;
            IndexText s;
            info.depends_.reserve(std::min<size_t>(static_cast<size_t>(d), r.Left() / 4));
            NameListFiller depends(info.depends_);
            for (int32_t k = 0; k < d; ++k) {
                if (!r.Text(s)) return map;
                depends.Add(std::move(s));
            }
            depends.Done();
            if (!r.Int32(a) || a < 0) return map;
            info.ab_names_.reserve(std::min<size_t>(static_cast<size_t>(a), r.Left() / 4));
            NameListFiller names(info.ab_names_);
            for (int32_t k = 0; k < a; ++k) {
                if (!r.Text(s)) return map;
                names.Add(std::move(s));
            }
            names.Done();
            enter(std::move(info));
        }
        return map;
    }
    LineReader lines(data);
    std::string_view line;
    if (!lines.Next(line)) return map;
    const auto n = ParseCount(line);
    if (!n) return map;
    for (int32_t i = 0; i < *n; ++i) {
        SubsetInfo info;
        if (!lines.Next(line)) return map;
        info.name_ = IndexText::View(line);
        if (map.count(line)) return map;
        for (auto* target : {&info.depends_, &info.ab_names_}) {
            if (!lines.Next(line)) return map;
            const auto count = ParseCount(line);
            if (!count) return map;
            // Each name takes at least its line end.
            target->reserve(std::min<size_t>(static_cast<size_t>(*count), data.size()));
            NameListFiller names(*target);
            for (int32_t k = 0; k < *count; ++k) {
                if (!lines.Next(line)) return map;
                names.Add(IndexText::View(line));
            }
            names.Done();
        }
        enter(std::move(info));
    }
    return map;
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
