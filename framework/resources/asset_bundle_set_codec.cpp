// The byte codecs of the index files. They touch neither the file system nor the manager's
// switches, so the build tools and the fuzz targets link them without the rest of the layer.
//
// Readers never trust a count: every loop is bounded by the bytes left, and a record that the
// data ends inside (or that is malformed) ends the read with everything complete before it kept.
#include <bit>
#include <charconv>
#include <cstring>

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

// Eight bytes at a time: the names and checksums are a few dozen bytes each.
bool IsAscii(const char* p, size_t n) {
    uint64_t high = 0;
    size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        uint64_t w;
        std::memcpy(&w, p + k, 8);
        high |= w;
    }
    for (; k < n; ++k) high |= static_cast<unsigned char>(p[k]);
    return (high & 0x8080808080808080ull) == 0;
}

class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}

    size_t pos() const { return pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }

    bool Int32(int32_t& v) {
        if (data_.size() - pos_ < 4) return false;
        uint32_t u = 0;
        for (int k = 3; k >= 0; --k) u = (u << 8) | static_cast<unsigned char>(data_[pos_ + k]);
        v = static_cast<int32_t>(u);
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
        const size_t avail = data_.size() - pos_;
        if (static_cast<size_t>(n) <= avail) {
            if (IsAscii(data_.data() + pos_, static_cast<size_t>(n))) {
                out.SetView(data_.substr(pos_, static_cast<size_t>(n)));
                pos_ += static_cast<size_t>(n);
                return true;
            }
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
    // The first "\n" or "\r" from `from` on, eight bytes at a time (a byte is one of them when
    // its exclusive-or with it is zero), or the end of the data.
    size_t LineEnd(size_t from) const {
        static_assert(std::endian::native == std::endian::little, "the first match is the lowest byte");
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        const char* p = data_.data();
        size_t i = from;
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

BundleList AssetBundleSet::DecodeSet(std::string&& bytes, bool use_hash_name) {
    auto buffer = std::make_shared<const std::string>(std::move(bytes));
    const std::string_view data = *buffer;
    BundleList list;
    list.KeepBuffer(buffer);
    // A record is at least 12 bytes (16 with a hash name) beside its texts.
    list.Reserve(data.size() / 64);
    Reader r(data);
    bool ascending = true;
    while (!r.AtEnd()) {
        auto& [key, info] = list.NewRecord();
        bool whole = r.Text(info.name_) && r.Text(info.md5_);
        if (whole && use_hash_name) whole = r.Text(info.hash_name_.emplace());
        if (!whole || !r.Int32(info.size_)) {
            list.DropRecord();
            break;
        }
        SetKey(key, info.name_);
        if (ascending && list.size() > 1 && !((list.end() - 2)->first.sv() < key.sv())) ascending = false;
    }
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

SubsetMap AssetBundleSet::DecodeSubset(std::string&& bytes, bool masked_form) {
    auto buffer = std::make_shared<const std::string>(std::move(bytes));
    const std::string_view data = *buffer;
    SubsetMap map;
    map.KeepBuffer(buffer);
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
            for (int32_t k = 0; k < d; ++k) {
                if (!r.Text(s)) return map;
                info.depends_.insert(info.depends_.end(), std::move(s));
            }
            if (!r.Int32(a) || a < 0) return map;
            info.ab_names_.reserve(std::min<size_t>(static_cast<size_t>(a), r.Left() / 4));
            for (int32_t k = 0; k < a; ++k) {
                if (!r.Text(s)) return map;
                info.ab_names_.insert(info.ab_names_.end(), std::move(s));
            }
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
            for (int32_t k = 0; k < *count; ++k) {
                if (!lines.Next(line)) return map;
                target->insert(target->end(), IndexText::View(line));
            }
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
