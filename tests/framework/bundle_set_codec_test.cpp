// The index file codecs on their own: round trips, the byte layout where other tools depend on
// it, and tables of truncated and malformed input (every reader keeps what was complete).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/resources/asset_bundle_set.h"

namespace {

using ovra::AssetBundles::ABFileStream;
using ovra::AssetBundles::AssetBundleInfo;
using ovra::AssetBundles::AssetBundleSet;
using ovra::AssetBundles::SubsetInfo;
using Set = AssetBundleSet;

// Four bytes, lowest first, so 300 becomes 2C 01 00 00 and -1 becomes four FF bytes. The cast to
// unsigned keeps the shifts independent of the sign, and the braced list keeps zero bytes that a C
// string would end at.
std::string Int32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}
// The caller gives the count by hand because it is in UTF-16 units, not bytes. The two agree for
// ASCII and differ for other text. A wrong count on purpose makes a malformed record.
std::string Counted(int32_t units, const std::string& utf8) { return Int32(units) + utf8; }

// State and state point keep their defaults, since the list file does not hold them.
AssetBundleInfo Info(std::string name, std::string md5, int32_t size, std::optional<std::string> hash = std::nullopt) {
    AssetBundleInfo i;
    i.name_ = std::move(name);
    i.md5_ = std::move(md5);
    i.size_ = size;
    i.hash_name_ = std::move(hash);
    return i;
}

// The key is taken from name_, so key and record agree. The map orders the records by name, and of
// two infos with one name the later stays.
std::map<std::string, AssetBundleInfo> List(std::initializer_list<AssetBundleInfo> infos) {
    std::map<std::string, AssetBundleInfo> m;
    for (const auto& i : infos) m[i.name_] = i;
    return m;
}

// ---- counted strings and the bundle list ---------------------------------------------------

TEST(BundleSetCodec, SetLayoutIsCountedStringsAndSizeInNameOrder) {
    // "b.abd" is given first on purpose: the expected bytes start with "a.abd", because the order
    // comes from the map. The size of -1 shows that negative values are written as they stand.
    const auto list = List({Info("b.abd", "M2", 7, "h2"), Info("a.abd", "M1", -1, "h1")});
    EXPECT_EQ(Set::EncodeSet(list, false),
              Counted(5, "a.abd") + Counted(2, "M1") + Int32(-1) + Counted(5, "b.abd") + Counted(2, "M2") + Int32(7));
    // With hash names on, the hash goes between the md5 and the size. With them off it leaves no
    // trace, not even an empty string.
    EXPECT_EQ(Set::EncodeSet(list, true), Counted(5, "a.abd") + Counted(2, "M1") + Counted(2, "h1") + Int32(-1) +
                                              Counted(5, "b.abd") + Counted(2, "M2") + Counted(2, "h2") + Int32(7));
}

TEST(BundleSetCodec, SetRoundTripsWithAndWithoutHashNames) {
    const auto list = List({Info("ui.main.abd", "0123", 10, "9f8e"), Info("Linux", "aa", 3, "77")});
    for (bool hash : {false, true}) {
        auto back = Set::DecodeSet(Set::EncodeSet(list, hash), hash);
        ASSERT_EQ(back.size(), 2u);
        for (const auto& [name, info] : list) {
            const auto& b = back.at(name);
            EXPECT_EQ(b.md5_, info.md5_);
            EXPECT_EQ(b.size_, info.size_);
            // Reading without hash names leaves the field unset, which is not the same as an empty
            // hash name.
            EXPECT_EQ(b.hash_name_, hash ? info.hash_name_ : std::nullopt);
            // Both fields belong to the state file. After the list alone has been read they hold
            // -1, meaning no state given yet.
            EXPECT_EQ(b.state_, -1);
            EXPECT_EQ(b.state_point_, -1);
        }
    }
    // The same bytes read with the other setting give other records.
    const std::string plain = Set::EncodeSet(list, false);
    // The "Linux" record comes first. Its size 3 is taken for the count of a hash name, which
    // swallows three bytes of the next record's count. The size is then read from the bytes 00 'u'
    // 'i' '.', and "main" serves as the next count, far past the end. One record is left instead
    // of two.
    auto misread = Set::DecodeSet(plain, true);
    EXPECT_NE(misread.size(), 2u);
}

TEST(BundleSetCodec, NonAsciiNamesCountUtf16UnitsAndKeepTheirBytes) {
    // 语 and 言 are one UTF-16 unit each (3 UTF-8 bytes); 😀 is a surrogate pair (4 bytes).
    const std::string name = "language.\xE8\xAF\xAD\xE8\xA8\x80\xF0\x9F\x98\x80.abd";
    const auto bytes = Set::EncodeSet(List({Info(name, "m", 1)}), false);
    // Nine units for "language.", two for the pair of characters, two for the surrogate pair and
    // four for ".abd" make 17, while the name takes 9 + 6 + 4 + 4 = 23 bytes. A reader that took
    // the count for bytes would stop inside the name.
    EXPECT_EQ(bytes.substr(0, 4), Int32(9 + 2 + 2 + 4));
    EXPECT_EQ(bytes.substr(4, name.size()), name);
    auto back = Set::DecodeSet(bytes, false);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.begin()->first, name);
    EXPECT_EQ(back.begin()->second.name_, name);
}

TEST(BundleSetCodec, MalformedUtf8IsWrittenAsReplacementAndReadsBackTheSame) {
    // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
    // one. The expected text below is split for the same reason.
    const std::string bad = std::string("a\xFF") + "b";
    const auto back = Set::DecodeSet(Set::EncodeSet(List({Info(bad, "m", 1)}), false), false);
    ASSERT_EQ(back.size(), 1u);
    // The stray byte FF comes back as U+FFFD, which is EF BF BD in UTF-8. The name read back
    // therefore differs from the one put in, but writing it again changes nothing more.
    EXPECT_EQ(back.begin()->first, "a\xEF\xBF\xBD"
                                   "b");
}

TEST(BundleSetCodec, LaterRecordOfTheSameNameReplacesTheEarlier) {
    // The bytes are put together by hand because EncodeSet takes a map, which cannot hold one name
    // twice.
    const std::string bytes = Counted(1, "a") + Counted(1, "x") + Int32(1) + Counted(1, "a") + Counted(1, "y") + Int32(2);
    auto list = Set::DecodeSet(bytes, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list["a"].md5_, "y");
    EXPECT_EQ(list["a"].size_, 2);
}

TEST(BundleSetCodec, TruncatedSetKeepsEveryCompleteRecord) {
    // The third record has an empty md5 and an empty hash name, so zero-length strings are cut at
    // their borders too.
    const auto list = List({Info("a.abd", "m1", 1, "h1"), Info("b.abd", "m22", 2, "h22"), Info("c", "", 3, "")});
    for (bool hash : {false, true}) {
        const std::string bytes = Set::EncodeSet(list, hash);
        // Record ends, in order.
        std::vector<size_t> ends;
        size_t at = 0;
        for (const auto& [name, info] : list) {
            // A count of 4 bytes stands before each string and the size takes 4 more. Without hash
            // names the records take 19, 20 and 13 bytes, so they end at 19, 39 and 52. Byte
            // lengths can stand for unit counts here because the texts are ASCII.
            at += 4 + name.size() + 4 + info.md5_.size() + (hash ? 4 + info.hash_name_->size() : 0) + 4;
            ends.push_back(at);
        }
        ASSERT_EQ(ends.back(), bytes.size());
        // Cutting at every length covers a cut inside each field. At 38 bytes the second record
        // lacks one byte of its size and one record is kept; at 39 there are two.
        for (size_t len = 0; len <= bytes.size(); ++len) {
            size_t complete = 0;
            while (complete < ends.size() && ends[complete] <= len) ++complete;
            EXPECT_EQ(Set::DecodeSet(std::string_view(bytes).substr(0, len), hash).size(), complete)
                << "hash " << hash << " length " << len;
        }
    }
}

TEST(BundleSetCodec, MalformedSetRecordsEndTheRead) {
    const std::string good = Counted(1, "a") + Counted(1, "m") + Int32(1);
    struct Case {
        const char* what;
        std::string tail;
    };
    // Each tail follows one good record, and that record has to survive. The surrogate case counts
    // one unit for a character of two, so the count would end in the middle of the character. The
    // last case has two of the four size bytes.
    const Case cases[] = {
        {"negative count", Int32(-1) + "abcd"},
        {"count past the end", Int32(0x7FFFFFFF) + "abc"},
        {"count splits a surrogate pair", Counted(1, "\xF0\x9F\x98\x80") + Counted(1, "m") + Int32(2)},
        {"size cut short", Counted(1, "b") + Counted(1, "m") + "\x01\x02"},
    };
    for (const auto& c : cases) {
        auto list = Set::DecodeSet(good + c.tail, false);
        EXPECT_EQ(list.size(), 1u) << c.what;
        EXPECT_TRUE(list.count("a")) << c.what;
    }
}

// ---- subset map -----------------------------------------------------------------------------

std::map<std::string, SubsetInfo> Subsets() {
    std::map<std::string, SubsetInfo> m;
    // The bundle names are given out of order; the set sorts them, so the files list map.a.abd
    // before map.b.abd.
    m["20_map"] = SubsetInfo{"20_map", {"10_app"}, {"map.b.abd", "map.a.abd"}};
    m["10_app"] = SubsetInfo{"10_app", {}, {"ui.\xE7\x95\x8C.abd", "Linux"}};
    return m;
}

TEST(BundleSetCodec, SubsetRoundTripsInBothForms) {
    for (bool masked : {false, true}) {
        auto back = Set::DecodeSubset(Set::EncodeSubset(Subsets(), masked), masked);
        ASSERT_EQ(back.size(), 2u) << masked;
        for (const auto& [name, s] : Subsets()) {
            EXPECT_EQ(back.at(name).name_, name);
            EXPECT_EQ(back.at(name).depends_, s.depends_);
            EXPECT_EQ(back.at(name).ab_names_, s.ab_names_);
        }
    }
}

TEST(BundleSetCodec, SubsetTextFormIsOrderedLines) {
    // The first line counts the subsets. Each subset then gives its name, the number of
    // dependencies and their names, the number of bundles and their names. "Linux" comes before
    // "ui" because the order is by byte value.
    EXPECT_EQ(Set::EncodeSubset(Subsets(), false),
              "2\n10_app\n0\n2\nLinux\nui.\xE7\x95\x8C.abd\n20_map\n1\n10_app\n2\nmap.a.abd\nmap.b.abd\n");
    // The masked form has the same fields in binary. The first 18 bytes are the subset count, the
    // name with its count, and a dependency count of zero.
    EXPECT_EQ(Set::EncodeSubset(Subsets(), true).substr(0, 4 + 4 + 6 + 4), Int32(2) + Counted(6, "10_app") + Int32(0));
}

TEST(BundleSetCodec, TruncatedSubsetDropsOnlyTheIncompleteSubset) {
    for (bool masked : {false, true}) {
        const std::string bytes = Set::EncodeSubset(Subsets(), masked);
        const std::string first_only = Set::EncodeSubset({{"10_app", Subsets()["10_app"]}}, masked);
        // Both files start with a count of the same size, so the first subset ends where the
        // one-subset file ends. A text subset is whole once its last line has begun: a line cut
        // short cannot be told from a short line.
        size_t first = first_only.size(), second = bytes.size();
        if (!masked) {
            // The one-subset file has 30 bytes, and its last line takes 11 with the newline. From
            // length 30 - 11 + 1 = 20 on, the first letter of that line is there and the subset
            // counts as whole. The second subset counts from 68 - 10 + 1 = 59.
            first = first - std::string("ui.\xE7\x95\x8C.abd\n").size() + 1;
            second = second - std::string("map.b.abd\n").size() + 1;
        }
        for (size_t len = 0; len <= bytes.size(); ++len) {
            auto map = Set::DecodeSubset(std::string_view(bytes).substr(0, len), masked);
            const size_t expect = len >= second ? 2 : (len >= first ? 1 : 0);
            EXPECT_EQ(map.size(), expect) << "masked " << masked << " length " << len;
        }
    }
}

TEST(BundleSetCodec, MalformedTextSubsetEndsTheRead) {
    struct Case {
        const char* what;
        const char* text;
        size_t kept;
    };
    // A subset is kept when all of its lines are there and its numbers are readable; the first one
    // that fails ends the read. In the case of the missing bundle line, "b" announces two bundles
    // and has one, so "a" alone is kept. A count at the top that is too large costs nothing that
    // was complete.
    const Case cases[] = {
        {"empty", "", 0},
        {"count not decimal", "two\n", 0},
        {"negative count", "-1\n", 0},
        {"depends count not decimal", "2\na\n0\n1\nx.abd\nb\nnone\n", 1},
        {"missing bundle line", "2\na\n0\n1\nx.abd\nb\n0\n2\ny.abd\n", 1},
        {"repeated name", "3\na\n0\n0\nb\n0\n0\na\n0\n1\nz.abd\n", 2},
        {"count larger than the file", "9\na\n0\n0\n", 1},
        {"crlf lines", "1\r\na\r\n0\r\n1\r\nx.abd\r\n", 1},
        {"blanks around numbers", "1\na\n 0 \n1\nx.abd\n", 1},
    };
    for (const auto& c : cases) {
        auto map = Set::DecodeSubset(c.text, false);
        EXPECT_EQ(map.size(), c.kept) << c.what;
    }
    auto crlf = Set::DecodeSubset("1\r\na\r\n0\r\n1\r\nx.abd\r\n", false);
    // The carriage return is taken off the names as well as the numbers; otherwise the bundle
    // would be called "x.abd\r" and no lookup would find it.
    EXPECT_EQ(crlf["a"].ab_names_, std::set<std::string>{"x.abd"});
    // The repeated name does not overwrite the first one.
    auto rep = Set::DecodeSubset("3\na\n0\n0\nb\n0\n0\na\n0\n1\nz.abd\n", false);
    // The second "a" lists z.abd. It ends the read instead of replacing the first, unlike the
    // bundle list, where the later record wins.
    EXPECT_TRUE(rep["a"].ab_names_.empty());
}

TEST(BundleSetCodec, MalformedBinarySubsetEndsTheRead) {
    // A whole subset: the name "a", no dependencies and one bundle "x". It stands first in the
    // cases that check what was complete is kept.
    const std::string one = Counted(1, "a") + Int32(0) + Int32(1) + Counted(1, "x");
    struct Case {
        const char* what;
        std::string bytes;
        size_t kept;
    };
    // Negative counts end the read where they stand, so a negative subset count yields nothing
    // although a whole subset follows. The huge bundle count has a single name behind it, and "b"
    // is dropped together with that name.
    const Case cases[] = {
        {"no count", "\x01\x00", 0},
        {"negative depends", Int32(2) + one + Counted(1, "b") + Int32(-3), 1},
        {"negative bundles", Int32(2) + one + Counted(1, "b") + Int32(0) + Int32(-1), 1},
        {"huge bundle count", Int32(2) + one + Counted(1, "b") + Int32(0) + Int32(0x7FFFFFFF) + Counted(1, "y"), 1},
        {"repeated name", Int32(2) + one + one, 1},
        {"count larger than the data", Int32(1000) + one, 1},
        {"negative subset count", Int32(-5) + one, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Set::DecodeSubset(c.bytes, true).size(), c.kept) << c.what;
}

// ---- state file -----------------------------------------------------------------------------

TEST(BundleSetCodec, StateLayoutAndOffsets) {
    auto list = List({Info("b", "", 0), Info("a.abd", "", 0)});
    list["a.abd"].state_ = 2;
    list["b"].state_ = -1;
    std::map<std::string, int64_t> offsets;
    const std::string bytes = Set::EncodeState(list, &offsets);
    // After the record count each record has a length, the name and the state. The length is a
    // single byte here, unlike the 4-byte counts of the list file. A state of -1 is written like
    // any other.
    EXPECT_EQ(bytes, Int32(2) + "\x05" "a.abd" + Int32(2) + "\x01" "b" + Int32(-1));
    // An offset addresses the state value, not the start of its record, so that a later update can
    // overwrite those four bytes alone: 10 for "a.abd" and 16 for "b".
    EXPECT_EQ(offsets["a.abd"], 4 + 1 + 5);
    EXPECT_EQ(offsets["b"], 4 + 1 + 5 + 4 + 1 + 1);
    const auto records = Set::DecodeState(bytes);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "a.abd");
    EXPECT_EQ(records[0].state, 2);
    EXPECT_EQ(records[0].offset, offsets["a.abd"]);
    EXPECT_EQ(records[1].offset, offsets["b"]);
}

TEST(BundleSetCodec, StateNamesLongerThan127BytesTakeTwoLengthGroups) {
    const std::string name(300, 'n');
    auto list = List({Info(name, "", 0)});
    list[name].state_ = 5;
    const std::string bytes = Set::EncodeState(list);
    // 300 = 0b10_0101100: low group 0x2C with the high bit, then 0x02.
    EXPECT_EQ(bytes.substr(4, 2), "\xAC\x02");
    const auto records = Set::DecodeState(bytes);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, name);
    EXPECT_EQ(records[0].state, 5);
    // The longer length prefix moves the state: 4 bytes of count, 2 of length and 300 of name put
    // it at 306.
    EXPECT_EQ(records[0].offset, 4 + 2 + 300);
}

TEST(BundleSetCodec, TruncatedStateKeepsTheRecordsReadSoFar) {
    auto list = List({Info("a", "", 0), Info("bb", "", 0), Info("ccc", "", 0)});
    const std::string bytes = Set::EncodeState(list);
    // The records end at 10, 17 and 25 bytes: the count, then 6, 7 and 8 bytes for names of one,
    // two and three letters.
    const size_t ends[] = {4 + 1 + 1 + 4, 4 + 1 + 1 + 4 + 1 + 2 + 4, bytes.size()};
    for (size_t len = 0; len <= bytes.size(); ++len) {
        size_t complete = 0;
        while (complete < 3 && ends[complete] <= len) ++complete;
        EXPECT_EQ(Set::DecodeState(std::string_view(bytes).substr(0, len)).size(), complete) << len;
    }
}

TEST(BundleSetCodec, MalformedStateEndsTheRead) {
    const std::string one = std::string("\x01") + "a" + Int32(3);
    struct Case {
        const char* what;
        std::string bytes;
        size_t kept;
    };
    // The length comes in groups of seven bits, the low group first, and must fit an int32. FF FF
    // FF FF 0F makes 4294967295, which is too large. In the fifth-group case 10 is shifted by 28
    // bits and lands on bit 32. The last case has a readable second record, but the count says
    // one.
    const Case cases[] = {
        {"negative count", Int32(-1) + one, 0},
        {"count larger than the records", Int32(50) + one, 1},
        {"length past the end", Int32(2) + one + "\x7F" "abc", 1},
        {"six length groups", Int32(2) + one + "\x80\x80\x80\x80\x80\x01", 1},
        {"length above int32", Int32(2) + one + "\xFF\xFF\xFF\xFF\x0F", 1},
        {"fifth group past 32 bits", Int32(2) + one + "\x81\x80\x80\x80\x10" "a", 1},
        {"records beyond the count are not read", Int32(1) + one + one, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(Set::DecodeState(c.bytes).size(), c.kept) << c.what;
}

// ---- version file ---------------------------------------------------------------------------

TEST(BundleSetCodec, VersionLines) {
    struct Case {
        const char* text;
        bool ok;
        int32_t version;
        std::optional<std::string> md5, time;
    };
    // The first line must be a decimal int32, with blanks around it allowed. 2147483648 is one too
    // many. A missing md5 or time line leaves the field unset, while an empty line gives an empty
    // string: compare "7" with "7\n\n\n".
    const Case cases[] = {
        {"12\nABCDEF\n2026-12-27 10:00\n", true, 12, "ABCDEF", "2026-12-27 10:00"},
        {"7", true, 7, std::nullopt, std::nullopt},
        {"7\nAB", true, 7, "AB", std::nullopt},
        {"7\nAB\n", true, 7, "AB", std::nullopt},
        {"7\n\n\n", true, 7, "", ""},
        {" -3 \r\nAB\r\nt\r\n", true, -3, "AB", "t"},
        {"2147483647\n", true, 2147483647, std::nullopt, std::nullopt},
        {"", false, 0, {}, {}},
        {"\n5\n", false, 0, {}, {}},
        {"v5\nAB\n", false, 0, {}, {}},
        {"5x\n", false, 0, {}, {}},
        {"2147483648\n", false, 0, {}, {}},
        {"0x10\n", false, 0, {}, {}},
    };
    for (const auto& c : cases) {
        auto v = Set::DecodeVersion(c.text);
        ASSERT_EQ(v.has_value(), c.ok) << c.text;
        // There is no value to look into after a failed read, so the comparisons below are for the
        // good cases.
        if (!c.ok) continue;
        EXPECT_EQ(v->version, c.version) << c.text;
        EXPECT_EQ(v->md5, c.md5) << c.text;
        EXPECT_EQ(v->time, c.time) << c.text;
    }
    EXPECT_EQ(Set::EncodeVersion(3, "AB", "now"), "3\nAB\nnow\n");
    auto back = Set::DecodeVersion(Set::EncodeVersion(-8, "0A", "t t"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, -8);
    EXPECT_EQ(back->md5, "0A");
    EXPECT_EQ(back->time, "t t");
}

// ---- names and settings ---------------------------------------------------------------------

TEST(BundleSetCodec, SafeNames) {
    // Two dots in a row are refused anywhere, even inside "a.b..c", as are a leading slash, a
    // backslash, a zero byte and the empty name. A slash inside is allowed, as in "ab/ab12cd". The
    // name with the zero byte is built with its length, because the literal alone would end at the
    // zero.
    const std::pair<std::string, bool> cases[] = {
        {"ui.main.abd", true},     {"Linux", true},        {"ab/ab12cd", true},    {"a.b..c", false},
        {"..", false},             {"../x", false},        {"x/../../y", false},   {"/etc/passwd", false},
        {"a\\b", false},           {"", false},            {std::string("a\0b", 3), false},
        {"\xE8\xAF\xAD.abd", true},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(Set::IsSafeName(name), safe) << name;
}

TEST(BundleSetCodec, MaskSettingText) {
    // The mask is one byte, written in decimal or in hex after "0x". 256 and 0x1FF do not fit and
    // are refused, not cut down, and a trailing letter spoils the whole text.
    const std::pair<const char*, std::optional<uint8_t>> cases[] = {
        {"167", 0xA7}, {"0xA7", 0xA7}, {"0x0b", 0x0B}, {"0", 0},    {"255", 255},     {"256", std::nullopt},
        {"-1", std::nullopt}, {"0x", std::nullopt}, {"", std::nullopt}, {"12a", std::nullopt}, {"0x1FF", std::nullopt},
    };
    for (const auto& [text, mask] : cases) EXPECT_EQ(ABFileStream::ParseMask(text), mask) << text;
}

TEST(BundleSetCodec, EncryptAndDecryptMaskInPlaceWithTheSetting) {
    // The mask is one setting for the whole process, so it has to be put back for the tests that
    // run later. The checks in between do not abort the test, so the restoring line is reached
    // even when one fails.
    const uint8_t saved = ABFileStream::Mask();
    std::string bytes("\x00\x01\xA7", 3);
    std::string& same = ABFileStream::Encrypt(bytes);
    EXPECT_EQ(&same, &bytes);
    // Masking is an xor with the mask byte: 00 gives A7, 01 gives A6, and A7 cancels itself to 00.
    // The same step undoes it, which is why Decrypt restores the bytes at the end.
    EXPECT_EQ(bytes, std::string("\xA7\xA6\x00", 3));
    ABFileStream::SetMask(0x0F);
    std::string other("\x00\x01", 2);
    // The new mask counts from the next call on: 00 becomes 0F and 01 becomes 0E.
    EXPECT_EQ(ABFileStream::Decrypt(other), std::string("\x0F\x0E", 2));
    ABFileStream::SetMask(saved);
    EXPECT_EQ(ABFileStream::Decrypt(bytes), std::string("\x00\x01\xA7", 3));
}

}  // namespace
