// The flat index containers of the bundle sets: the order and repeats of the records a file may
// hold, and the lifetime of the texts that point into a file's bytes (run under the address
// sanitizer, a text that outlived its bytes is a failure here).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/resources/asset_bundle_set.h"

namespace ovra::AssetBundles {
namespace {

namespace fs = std::filesystem;

std::string Int32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}
std::string Counted(const std::string& ascii) { return Int32(static_cast<int32_t>(ascii.size())) + ascii; }
std::string Record(const std::string& name, const std::string& md5, int32_t size) {
    return Counted(name) + Counted(md5) + Int32(size);
}
std::string StateRecord(const std::string& name, int32_t state) {
    return std::string(1, static_cast<char>(name.size())) + name + Int32(state);
}

std::vector<std::string> Names(const BundleList& list) {
    std::vector<std::string> out;
    for (const auto& [name, info] : list) {
        EXPECT_EQ(name, info.name_);
        out.push_back(name.str());
    }
    return out;
}

// Records as a file may hold them: the writer's ascending order, any other order, repeats.
TEST(BundleSetIndex, RecordsInAnyOrderReadAsTheSortedListAndTheLaterRepeatWins) {
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, std::string, int32_t>> records;
        std::map<std::string, std::string> md5;  // what the list answers
    };
    const Case cases[] = {
        {"ascending", {{"a.abd", "1", 1}, {"b.abd", "2", 2}, {"c.abd", "3", 3}}, {{"a.abd", "1"}, {"b.abd", "2"}, {"c.abd", "3"}}},
        {"descending", {{"c.abd", "3", 3}, {"b.abd", "2", 2}, {"a.abd", "1", 1}}, {{"a.abd", "1"}, {"b.abd", "2"}, {"c.abd", "3"}}},
        {"repeat in order", {{"a.abd", "1", 1}, {"a.abd", "9", 9}, {"b.abd", "2", 2}}, {{"a.abd", "9"}, {"b.abd", "2"}}},
        {"repeat out of order",
         {{"b.abd", "2", 2}, {"a.abd", "1", 1}, {"b.abd", "8", 8}, {"a.abd", "7", 7}, {"b.abd", "6", 6}},
         {{"a.abd", "7"}, {"b.abd", "6"}}},
        {"one", {{"z.abd", "", 0}}, {{"z.abd", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes;
        for (const auto& [name, md5, size] : c.records) bytes += Record(name, md5, size);
        const BundleList list = AssetBundleSet::DecodeSet(bytes, false);
        std::vector<std::string> expected;
        for (const auto& [name, md5] : c.md5) expected.push_back(name);
        EXPECT_EQ(Names(list), expected);
        for (const auto& [name, md5] : c.md5) {
            ASSERT_TRUE(list.count(name));
            EXPECT_EQ(list.at(name).md5_, md5);
            EXPECT_EQ(list.find(name)->second.size_, std::stoi(md5.empty() ? "0" : md5));
        }
        EXPECT_EQ(list.find("missing.abd"), list.end());
    }
}

TEST(BundleSetIndex, EntriesAddedInAnyOrderIterateInNameOrder) {
    BundleList list;
    for (const char* name : {"m", "c", "x", "a", "c", "q"}) list[name].name_ = name;
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "c", "m", "q", "x"}));
    EXPECT_EQ(list.erase("m"), 1u);
    EXPECT_EQ(list.erase("m"), 0u);
    auto [it, fresh] = list.try_emplace("b");
    EXPECT_TRUE(fresh);
    it->second.name_ = "b";
    EXPECT_FALSE(list.emplace("b", AssetBundleInfo{}).second);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "c", "q", "x"}));

    NameSet names;
    for (const char* n : {"k", "b", "k", "z", "a"}) names.insert(names.end(), n);
    EXPECT_EQ(names, (std::set<std::string>{"a", "b", "k", "z"}));
    EXPECT_TRUE(names.count("k"));
    EXPECT_EQ(names.erase("k"), 1u);
    EXPECT_FALSE(names.count("k"));
}

// Texts read from a file point into its bytes; whatever is taken out of the list owns its own.
TEST(BundleSetIndex, CopiesTakenOutOfAListOutliveItAndItsBytes) {
    std::string bytes = Record("ui.main.abd", "0123456789abcdef0123456789abcdef", 5) + Record("ui.b.abd", "ff", 6);
    AssetBundleInfo info;
    IndexText name;
    BundleList copy;
    {
        BundleList list = AssetBundleSet::DecodeSet(std::string(bytes), false);
        info = list.at("ui.main.abd");
        name = list.begin()->first;
        copy = list;
        BundleList moved = std::move(list);  // the bytes move with the entries
        EXPECT_EQ(moved.at("ui.b.abd").md5_, "ff");
    }
    bytes.assign(bytes.size(), '\0');
    EXPECT_EQ(info.md5_, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(name, "ui.b.abd");
    EXPECT_EQ(copy.at("ui.main.abd").name_, "ui.main.abd");
    EXPECT_EQ(copy.size(), 2u);
}

// A name that is not ASCII is decoded into a text of its own, the others stay views; both kinds
// compare, sort and write back the same.
TEST(BundleSetIndex, DecodedAndViewedNamesMixInOneList) {
    const std::string wide = "ui.\xE7\x95\x8C.abd";  // 8 UTF-16 units, 10 bytes
    const std::string bytes = Int32(8) + wide + Counted("m") + Int32(1) + Record("a.abd", "n", 2);
    const BundleList list = AssetBundleSet::DecodeSet(bytes, false);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a.abd", wide}));
    EXPECT_EQ(AssetBundleSet::EncodeSet(list, false), Record("a.abd", "n", 2) + Int32(8) + wide + Counted("m") + Int32(1));
}

// The readers' name order and equality agree with std::string_view's at every length and every
// place of the first difference, bytes above 0x7F included (they order as unsigned).
TEST(BundleSetIndex, NameOrderAndEqualityAgreeWithStringView) {
    for (size_t n = 0; n <= 40; ++n) {
        const std::string base = [&] {
            std::string s;
            for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
            return s;
        }();
        std::vector<std::string> others = {base, base + "x", base.substr(0, n ? n - 1 : 0)};
        for (size_t at = 0; at < n; ++at)
            for (char c : {'\0', 'A', 'z', '\x7F', '\x80', '\xFF'}) {
                std::string o = base;
                o[at] = c;
                others.push_back(o);
            }
        for (const std::string& o : others) {
            SCOPED_TRACE(testing::Message() << "length " << n << " vs " << testing::PrintToString(o));
            EXPECT_EQ(IndexNames::Less(base, o), std::string_view(base) < std::string_view(o));
            EXPECT_EQ(IndexNames::Less(o, base), std::string_view(o) < std::string_view(base));
            EXPECT_EQ(IndexNames::Equal(base, o), base == o);
        }
    }
}

// A text is one word: views, owned copies, texts too long for the word's length field, and the
// hash name's none beside a present empty text.
TEST(BundleSetIndex, TextsOfEveryLengthAndTheHashNamesNone) {
    const std::string long_text(70000, 'q');
    for (const std::string* text : {&long_text}) {
        IndexText view = IndexText::View(*text);  // too long to view: copied
        EXPECT_TRUE(view.owns());
        EXPECT_EQ(view.size(), text->size());
        EXPECT_EQ(view, *text);
        IndexText copy = view;
        view = "short";
        EXPECT_EQ(copy, *text);
        EXPECT_EQ(view, "short");
    }
    const std::string bytes = "abc";
    const IndexText shortview = IndexText::View(bytes);
    EXPECT_FALSE(shortview.owns());
    EXPECT_EQ(shortview.data(), bytes.data());
    EXPECT_TRUE(IndexText().empty());
    EXPECT_STREQ(IndexText().data(), "");

    OptionalIndexText none, empty = std::string(), some = "h";
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(none, std::nullopt);
    EXPECT_TRUE(empty.has_value());
    EXPECT_EQ(empty, "");
    EXPECT_NE(none, empty);
    EXPECT_EQ(some, std::optional<std::string>("h"));
    EXPECT_EQ(none.value_or("fallback"), "fallback");
    OptionalIndexText moved = std::move(some);
    EXPECT_EQ(moved, "h");
    OptionalIndexText copied = none;
    EXPECT_FALSE(copied.has_value());
    copied = moved;
    EXPECT_EQ(copied, "h");
    copied = std::nullopt;
    EXPECT_FALSE(copied.has_value());
    copied.emplace() = "x";
    EXPECT_EQ(copied, "x");
    EXPECT_THROW(none.value(), std::bad_optional_access);
}

// A list read like another views the other's bytes for its equal records and keeps them alive
// itself: the other list may go first. Records that differ are its own; when many differ it
// keeps its own bytes, when few it copies them.
TEST(BundleSetIndex, AListReadLikeAnotherSharesTheEqualRecordsAndOutlivesIt) {
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, std::string, int32_t>> like, read;
        int shared = -1;  // records viewing like's bytes; -1: not checked
    };
    std::vector<std::tuple<std::string, std::string, int32_t>> many;
    for (int i = 0; i < 40; ++i) many.emplace_back("b" + std::to_string(100 + i) + ".abd", "m" + std::to_string(i), i);
    auto changed = many;
    std::get<1>(changed[7]) = "new7";
    std::get<1>(changed[30]) = "new30";
    auto mostly_new = many;
    for (size_t i = 0; i < mostly_new.size(); i += 2) std::get<1>(mostly_new[i]) += "x";
    auto reversed = many;
    std::reverse(reversed.begin(), reversed.end());
    auto added = many;
    added.insert(added.begin() + 5, {"b104a.abd", "ins", 99});
    added.emplace_back("c.abd", "end", 98);
    auto repeated = many;
    repeated.push_back(many[3]);
    std::get<1>(repeated.back()) = "later";
    const Case cases[] = {
        {"the same", many, many, 40},    {"two records differ", many, changed, 38}, {"half differ", many, mostly_new, 20},
        {"reversed", many, reversed},    {"records added", many, added, 40},        {"a later repeat", many, repeated},
        {"nothing like it", {}, many, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = [](const auto& records) {
            std::string bytes;
            for (const auto& [name, md5, size] : records) bytes += Record(name, md5, size);
            return bytes;
        };
        const BundleList plain = AssetBundleSet::DecodeSet(file(c.read), false);
        BundleList read;
        std::vector<std::string> shared;
        {
            auto like = std::make_unique<BundleList>(AssetBundleSet::DecodeSet(file(c.like), false));
            read = AssetBundleSet::DecodeSet(IndexBytes(std::string_view(file(c.read))), false, like.get());
            for (const auto& [name, info] : read) {
                auto it = like->find(name.sv());
                if (it != like->end() && it->second.md5_.data() == info.md5_.data()) shared.push_back(name.str());
            }
        }  // `like` and its bytes' other holder go
        std::map<std::string, std::string> expected;
        for (const auto& [name, info] : plain) expected[name.str()] = info.md5_.str();
        ASSERT_EQ(read.size(), plain.size());
        for (const auto& [name, info] : read) {
            EXPECT_EQ(name, info.name_);
            EXPECT_EQ(info.md5_, expected.at(name.str())) << name;
            EXPECT_EQ(info.size_, plain.at(name.sv()).size_) << name;
            EXPECT_EQ(info.state_, -1);
        }
        EXPECT_EQ(Names(read), Names(plain));
        if (c.shared >= 0) {
            EXPECT_EQ(shared.size(), static_cast<size_t>(c.shared));
        }
    }
}

// Subset bundle names that the set's list holds view the list's bytes; the map keeps them alive
// when the list is read anew or dropped, and names the list lacks stay right too.
TEST(BundleSetIndex, SubsetNamesViewTheListAndOutliveIt) {
    std::string list_bytes;
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
        names.push_back("n" + std::to_string(100 + i) + ".abd");
        list_bytes += Record(names.back(), "m", i);
    }
    auto text_form = [](const std::vector<std::vector<std::string>>& subsets) {
        std::string out = std::to_string(subsets.size()) + "\n";
        int k = 0;
        for (const auto& members : subsets) {
            out += "s" + std::to_string(k++) + "\n0\n" + std::to_string(members.size()) + "\n";
            for (const auto& m : members) out += m + "\n";
        }
        return out;
    };
    const std::vector<std::vector<std::string>> layouts[] = {
        {{names.begin(), names.begin() + 10}, {names.begin() + 10, names.end()}},  // runs of the list
        {{names[3], names[9], names[21]}, {names[0], names[29]}},                  // scattered
        {{names[5], "unlisted.abd", names[6]}, {"zz.abd", names[1]}},              // some not listed
        {{"u1.abd", "u2.abd", "u3.abd"}},                                          // none listed
        {{names[9], names[2], names[9]}},                                          // out of order, repeated
    };
    for (const auto& subsets : layouts) {
        SCOPED_TRACE(text_form(subsets));
        const SubsetMap plain = AssetBundleSet::DecodeSubset(text_form(subsets), false);
        for (bool masked_form : {false, true}) {
            SCOPED_TRACE(masked_form ? "binary form" : "text form");
            const std::string file = masked_form ? AssetBundleSet::EncodeSubset(plain, true) : text_form(subsets);
            SubsetMap map;
            {
                const BundleList list = AssetBundleSet::DecodeSet(list_bytes, false);
                map = AssetBundleSet::DecodeSubset(IndexBytes(std::string_view(file)), masked_form, &list);
                size_t viewing = 0;
                for (const auto& [name, info] : map)
                    for (const IndexText& ab : info.ab_names_) {
                        auto it = list.find(ab.sv());
                        if (it != list.end() && it->first.data() == ab.data()) ++viewing;
                    }
                size_t listed = 0;
                for (const auto& [name, info] : plain)
                    for (const IndexText& ab : info.ab_names_) listed += list.count(ab.sv());
                EXPECT_EQ(viewing, listed);
            }  // the list and its bytes' other holder go
            ASSERT_EQ(map.size(), plain.size());
            for (const auto& [name, info] : plain) {
                ASSERT_TRUE(map.count(name.sv())) << name;
                EXPECT_EQ(map.at(name.sv()).name_, info.name_);
                EXPECT_EQ(map.at(name.sv()).ab_names_, info.ab_names_) << name;
                EXPECT_EQ(map.at(name.sv()).depends_, info.depends_) << name;
            }
        }
    }
}

// A subset map read like another (the persistent map like the shipped one, the download map like
// the persistent one) reads as it does alone: from equal bytes it takes the other's names, sharing
// their views, and outlives it; other bytes, the other form, or an earlier map changed since its
// read are read anew.
// What a map was read from goes with a move: the map moved from offers nothing to read like
// (it offered the size of the bytes it no longer had, over an empty text).
TEST(BundleSetIndex, AMapMovedFromHasNoBytesToReadLike) {
    IndexBytes bytes(std::string_view("0123456789"));
    IndexBytes taken_bytes(std::move(bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(bytes.size(), 0u);
    IndexBytes assigned;
    assigned = std::move(taken_bytes);
    EXPECT_TRUE(taken_bytes.empty());
    EXPECT_EQ(assigned.view(), "0123456789");

    const std::string text = "1\n10_app\n0\n2\nx.abd\ny.abd\n";
    SubsetMap map = AssetBundleSet::DecodeSubset(std::string_view(text), false);
    ASSERT_EQ(map.size(), 1u);
    ASSERT_NE(AssetBundleSet::SubsetSource(map, false), nullptr);
    SubsetMap taken(std::move(map));
    EXPECT_EQ(AssetBundleSet::SubsetSource(map, false), nullptr);
    EXPECT_NE(AssetBundleSet::SubsetSource(taken, false), nullptr);
    // Bytes of the same length read like the moved-from map read as alone.
    const std::string other = "1\n20_bbb\n0\n2\nq.abd\nr.abd\n";
    ASSERT_EQ(other.size(), text.size());
    const SubsetMap again = AssetBundleSet::DecodeSubset(IndexBytes(std::string_view(other)), false, nullptr, &map);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again.begin()->first.sv(), "20_bbb");
    EXPECT_TRUE(again.begin()->second.ab_names_.contains("q.abd"));
}

TEST(BundleSetIndex, ASubsetMapReadLikeAnotherReadsAsAloneAndOutlivesIt) {
    std::string list_bytes;
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("ui.panel.item" + std::to_string(100000 + i) + ".abd");
        list_bytes += Record(names.back(), "m", i);
    }
    SubsetMap source;
    auto& app = source["10_app"];
    app.name_ = "10_app";
    for (int i = 0; i < 25; ++i) app.ab_names_.insert(names[i]);
    auto& more = source["20_more"];
    more.name_ = "20_more";
    more.depends_.insert("10_app");
    for (int i = 25; i < 40; ++i) more.ab_names_.insert(names[i]);
    more.ab_names_.insert("not.listed.abd");
    // Texts that a read owns instead of viewing: a name of more than 32k bytes, and in the
    // binary form one that is not ASCII.
    auto& odd = source["30_odd"];
    odd.name_ = "30_odd";
    odd.ab_names_.insert(std::string(40000, 'x'));
    odd.ab_names_.insert("caf\xC3\xA9.abd");
    auto expect_same = [](const SubsetMap& read, const SubsetMap& alone) {
        ASSERT_EQ(read.size(), alone.size());
        for (auto i = read.begin(), j = alone.begin(); i != read.end(); ++i, ++j) {
            EXPECT_EQ(i->first, j->first);
            EXPECT_EQ(i->second.name_, j->second.name_);
            EXPECT_EQ(i->second.depends_, j->second.depends_) << i->first;
            EXPECT_EQ(i->second.ab_names_, j->second.ab_names_) << i->first;
        }
    };
    for (bool masked_form : {false, true}) {
        SCOPED_TRACE(masked_form ? "binary form" : "text form");
        const std::string file = AssetBundleSet::EncodeSubset(source, masked_form);
        const SubsetMap alone = AssetBundleSet::DecodeSubset(file, masked_form);
        ASSERT_EQ(alone.size(), 3u);
        ASSERT_EQ(alone.at("20_more").ab_names_.size(), 16u);
        auto read = [&](const std::string& bytes, const BundleList& list, const SubsetMap* like, bool form) {
            return AssetBundleSet::DecodeSubset(IndexBytes(std::string_view(bytes)), form, &list, like);
        };

        // The start-up's chain, each earlier map and list dropped before the next read ends.
        SubsetMap download;
        {
            auto shipped_list = std::make_unique<BundleList>(AssetBundleSet::DecodeSet(list_bytes, false));
            auto shipped = std::make_unique<SubsetMap>(read(file, *shipped_list, nullptr, masked_form));
            const BundleList persistent_list = AssetBundleSet::DecodeSet(list_bytes, false);
            auto persistent = std::make_unique<SubsetMap>(read(file, persistent_list, shipped.get(), masked_form));
            // Taken from the shipped map: its names' bytes, not the persistent list's.
            EXPECT_EQ(persistent->at("10_app").ab_names_.begin()->data(),
                      std::as_const(*shipped).at("10_app").ab_names_.begin()->data());
            shipped.reset();
            shipped_list.reset();
            expect_same(*persistent, alone);
            download = read(file, persistent_list, persistent.get(), masked_form);
            persistent.reset();
        }
        expect_same(download, alone);

        const BundleList list = AssetBundleSet::DecodeSet(list_bytes, false);
        const SubsetMap shipped = read(file, list, nullptr, masked_form);
        // Other bytes: one name less.
        SubsetMap fewer_source = source;
        fewer_source["20_more"].ab_names_.erase(names[30]);
        const std::string fewer = AssetBundleSet::EncodeSubset(fewer_source, masked_form);
        expect_same(read(fewer, list, &shipped, masked_form), AssetBundleSet::DecodeSubset(fewer, masked_form));
        // The same bytes in the other form read as that form says, not as the earlier map.
        expect_same(read(file, list, &shipped, !masked_form), AssetBundleSet::DecodeSubset(file, !masked_form));
        // An earlier map changed after its read (a script's insert) no longer stands for its bytes.
        SubsetMap changed = read(file, list, nullptr, masked_form);
        changed.at("10_app").ab_names_.insert("added.abd");
        changed["40_new"].name_ = "40_new";
        expect_same(read(file, list, &changed, masked_form), alone);
        // A copy of a map read from the bytes stands for them as the map does.
        const SubsetMap copy = shipped;
        expect_same(read(file, list, &copy, masked_form), alone);
    }
}

class BundleSetIndexFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ovra_set_index_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void Write(const char* file, const std::string& bytes) {
        std::ofstream(dir_ / file, std::ios::binary) << bytes;
    }
    std::string Folder() const { return dir_.string() + "/"; }
    fs::path dir_;
};

// State records in another order than the list's (a file appended to, or written by hand) still
// reach their bundles, with their offsets.
TEST_F(BundleSetIndexFiles, StateRecordsOutOfOrderReachTheirBundles) {
    Write(AssetBundleConst::set_filename, Record("a.abd", "1", 1) + Record("b.abd", "2", 2) + Record("c.abd", "3", 3));
    const std::string state = Int32(3) + StateRecord("c.abd", 7) + StateRecord("a.abd", 5) + StateRecord("b.abd", 6);
    Write(AssetBundleConst::state_filename, state);
    AssetBundleSet set(Folder());
    set.ReadSet();
    set.ReadState();
    EXPECT_EQ(set.GetState("a.abd"), 5);
    EXPECT_EQ(set.GetState("b.abd"), 6);
    EXPECT_EQ(set.GetState("c.abd"), 7);
    EXPECT_EQ(set.list_.at("c.abd").state_point_, 4 + 6);
    EXPECT_EQ(set.list_.at("a.abd").state_point_, 4 + 10 + 6);
}

// Reading the list again replaces the entries and their bytes; what a caller copied before stays.
TEST_F(BundleSetIndexFiles, ARereadListLeavesEarlierCopiesIntact) {
    Write(AssetBundleConst::set_filename, Record("a.abd", "old", 1));
    AssetBundleSet set(Folder());
    set.ReadSet();
    const AssetBundleInfo before = set.list_.at("a.abd");
    Write(AssetBundleConst::set_filename, Record("a.abd", "new", 2) + Record("b.abd", "x", 3));
    set.ReadSet();
    EXPECT_EQ(before.md5_, "old");
    EXPECT_EQ(set.GetMD5("a.abd"), "new");
    EXPECT_EQ(set.list_.size(), 2u);
    // A script's write over a viewed text owns the new text.
    set.Add("a.abd", "mine", 4, 2);
    set.ReadSubset();  // missing: logged, nothing changes
    EXPECT_EQ(set.GetMD5("a.abd"), "mine");
}

// The start-up's order: the persistent set reads its list like the shipped set's, its subset map
// against its own list; both stay whole after the shipped set is gone, and with hash names the
// hash names are shared too.
TEST_F(BundleSetIndexFiles, ASetReadLikeAnotherOutlivesIt) {
    for (bool hash : {false, true}) {
        SCOPED_TRACE(hash ? "hash names" : "plain names");
        BundleList source;
        for (const char* name : {"a.abd", "b.abd", "c.abd"}) {
            AssetBundleInfo& info = source[name];
            info.name_ = name;
            info.md5_ = std::string("md5-") + name;
            info.size_ = 7;
            if (hash) info.hash_name_ = std::string("h-") + name;
        }
        fs::create_directories(dir_ / "shipped");
        fs::create_directories(dir_ / "persistent");
        const std::string list = AssetBundleSet::EncodeSet(source, hash);
        std::ofstream(dir_ / "shipped" / AssetBundleConst::set_filename, std::ios::binary) << list;
        std::ofstream(dir_ / "persistent" / AssetBundleConst::set_filename, std::ios::binary) << list;
        std::ofstream(dir_ / "persistent" / AssetBundleConst::subset_filename, std::ios::binary)
            << "2\n10_app\n0\n2\na.abd\nc.abd\n20_x\n1\n10_app\n1\nnot.listed\n";
        auto shipped = std::make_unique<AssetBundleSet>(dir_.string() + "/shipped/", hash);
        AssetBundleSet persistent(dir_.string() + "/persistent/", hash);
        ASSERT_TRUE(shipped->ReadSet());
        ASSERT_TRUE(persistent.ReadSet(shipped.get()));
        ASSERT_TRUE(persistent.ReadSubset());
        EXPECT_EQ(persistent.list_.at("b.abd").md5_.data(), shipped->list_.at("b.abd").md5_.data());
        shipped.reset();
        ASSERT_EQ(persistent.list_.size(), 3u);
        for (const char* name : {"a.abd", "b.abd", "c.abd"}) {
            EXPECT_EQ(persistent.GetMD5(name), std::string("md5-") + name);
            EXPECT_EQ(persistent.GetSize(name), 7);
            EXPECT_EQ(persistent.list_.at(name).hash_name_,
                      hash ? std::optional<std::string>(std::string("h-") + name) : std::nullopt);
        }
        // Reading the list anew leaves the map's names whole.
        std::ofstream(dir_ / "persistent" / AssetBundleConst::set_filename, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(persistent.ReadSet());
        EXPECT_TRUE(persistent.list_.empty());
        EXPECT_EQ(persistent.subset_map_.at("10_app").ab_names_, (std::set<std::string>{"a.abd", "c.abd"}));
        EXPECT_EQ(persistent.subset_map_.at("20_x").ab_names_, (std::set<std::string>{"not.listed"}));
        EXPECT_EQ(persistent.subset_map_.at("20_x").depends_, (std::set<std::string>{"10_app"}));
    }
}

// A list read like another from the same bytes takes the other's entries at once (their views
// shared) and reads as it does alone: names, md5s, hash names and sizes, with no states even when
// the other has read its states since; other bytes, the other hash-name choice, or an earlier list
// changed since its read are read anew.
TEST(BundleSetIndex, AListReadLikeAnotherFromTheSameBytesReadsAsAlone) {
    for (bool hash : {false, true}) {
        SCOPED_TRACE(hash ? "hash names" : "plain names");
        BundleList source;
        for (int i = 0; i < 300; ++i) {
            const std::string name = "unit.body.item" + std::to_string(100000 + i) + ".abd";
            AssetBundleInfo& info = source[name];
            info.name_ = name;
            info.md5_ = "md5-" + std::to_string(i);
            info.size_ = i;
            if (hash) info.hash_name_ = "h" + std::to_string(i);
        }
        // Texts that a read owns instead of viewing: not ASCII, and longer than 32k bytes.
        source["caf\xC3\xA9.abd"].name_ = "caf\xC3\xA9.abd";
        source["long.abd"].name_ = "long.abd";
        source["long.abd"].md5_ = std::string(40000, 'm');
        if (hash) {
            source["caf\xC3\xA9.abd"].hash_name_ = "h\xC3\xA9";
            source["long.abd"].hash_name_ = "hl";
        }
        const std::string file = AssetBundleSet::EncodeSet(source, hash);
        const BundleList alone = AssetBundleSet::DecodeSet(file, hash);
        ASSERT_EQ(alone.size(), 302u);
        auto expect_alone = [&](const BundleList& read, const BundleList& as) {
            ASSERT_EQ(read.size(), as.size());
            for (auto i = read.begin(), j = as.begin(); i != read.end(); ++i, ++j) {
                EXPECT_EQ(i->first, j->first);
                EXPECT_EQ(i->second.name_, j->second.name_);
                EXPECT_EQ(i->second.md5_, j->second.md5_) << i->first;
                EXPECT_EQ(i->second.hash_name_, j->second.hash_name_) << i->first;
                EXPECT_EQ(i->second.size_, j->second.size_) << i->first;
                EXPECT_EQ(i->second.state_, -1) << i->first;
                EXPECT_EQ(i->second.state_point_, -1) << i->first;
                EXPECT_EQ(i->second.offset_, 0) << i->first;
            }
        };
        auto read = [&](const std::string& bytes, const BundleList* like, bool form) {
            return AssetBundleSet::DecodeSet(IndexBytes(std::string_view(bytes)), form, like);
        };

        // The start-up's chain; the states that the persistent list reads on the way do not
        // reach the download list, and each earlier list goes before the next is used.
        BundleList download;
        {
            auto shipped = std::make_unique<BundleList>(read(file, nullptr, hash));
            auto persistent = std::make_unique<BundleList>(read(file, shipped.get(), hash));
            EXPECT_EQ(std::as_const(*persistent).at("unit.body.item100007.abd").md5_.data(),
                      std::as_const(*shipped).at("unit.body.item100007.abd").md5_.data());
            shipped.reset();
            expect_alone(*persistent, alone);
            for (auto it = persistent->UntrackedBegin(); it != persistent->UntrackedEnd(); ++it) {
                it->second.state_ = 2;
                it->second.state_point_ = 9;
            }
            download = read(file, persistent.get(), hash);
            EXPECT_EQ(std::as_const(download).at("long.abd").md5_, std::string(40000, 'm'));
            persistent.reset();
        }
        expect_alone(download, alone);

        const BundleList shipped = read(file, nullptr, hash);
        // Other bytes: one record less.
        BundleList fewer_source = source;
        fewer_source.erase("unit.body.item100042.abd");
        const std::string fewer = AssetBundleSet::EncodeSet(fewer_source, hash);
        expect_alone(read(fewer, &shipped, hash), AssetBundleSet::DecodeSet(fewer, hash));
        // The same bytes with the other hash-name choice read as that choice says.
        expect_alone(read(file, &shipped, !hash), AssetBundleSet::DecodeSet(file, !hash));
        // An earlier list changed after its read (a script's Add, a size set in place) no longer
        // stands for its bytes.
        BundleList changed = read(file, nullptr, hash);
        changed.at("unit.body.item100003.abd").size_ = 77;
        changed["added.abd"].name_ = "added.abd";
        expect_alone(read(file, &changed, hash), alone);
        // A copy of a list read from the bytes stands for them as the list does.
        const BundleList copy = shipped;
        expect_alone(read(file, &copy, hash), alone);
    }
}

// Names as a build has them (16 to 32 bytes, the md5 32), shorter and longer ones, in lists of
// more than one block of entries: read alone and read like another list, every record that the
// data holds whole is there with its own texts and size, and the read ends where a record does.
TEST(BundleSetIndex, BuildLikeListsReadAloneAndLikeAnother) {
    using Records = std::vector<std::tuple<std::string, std::string, int32_t>>;
    auto file = [](const Records& records) {
        std::string bytes;
        for (const auto& [name, md5, size] : records) bytes += Record(name, md5, size);
        return bytes;
    };
    struct Shape {
        const char* what;
        std::string prefix, md5;
    };
    const Shape shapes[] = {
        {"short names", "b", "m"},
        {"build names", "ui.panel.item", "0123456789abcdef0123456789abcdef"},
        {"long names", "effect.skill.long.folder.name.item", "0123456789abcdef0123456789abcdef0123"},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        Records shipped;
        for (int i = 0; i < 600; ++i)
            shipped.emplace_back(shape.prefix + std::to_string(100000 + i) + ".abd", shape.md5 + std::to_string(i % 10), i);
        Records md5_changed = shipped, size_changed = shipped, renamed = shipped, inserted = shipped;
        std::get<1>(md5_changed[255]) = shape.md5 + "x";
        std::get<1>(md5_changed[256]) = shape.md5 + "y";
        std::get<2>(size_changed[300]) = -5;
        std::get<0>(renamed[400]) += "z";
        inserted.insert(inserted.begin() + 256, {shape.prefix + "100255a.abd", shape.md5, 1});
        const std::string whole = file(shipped);
        const size_t record = whole.size() / shipped.size();
        struct Case {
            const char* what;
            std::string bytes;
            Records holds;  // the records read whole, in file order
        };
        const std::vector<Case> cases = {
            {"the same", whole, shipped},
            {"md5s differ at a block's end", file(md5_changed), md5_changed},
            {"a size differs", file(size_changed), size_changed},
            {"a name differs", file(renamed), renamed},
            {"a record inserted", file(inserted), inserted},
            {"cut inside a name", whole.substr(0, record * 257 + 6), Records(shipped.begin(), shipped.begin() + 257)},
            {"cut before a size", whole.substr(0, record * 300 - 2), Records(shipped.begin(), shipped.begin() + 299)},
            {"cut inside a count", whole.substr(0, record * 512 + 2), Records(shipped.begin(), shipped.begin() + 512)},
            {"a count beyond the data", whole.substr(0, record * 3) + Int32(1 << 20) + "abc", Records(shipped.begin(), shipped.begin() + 3)},
            {"a negative count", whole.substr(0, record * 400) + Int32(-1) + whole.substr(record * 400 + 4), Records(shipped.begin(), shipped.begin() + 400)},
        };
        const BundleList like = AssetBundleSet::DecodeSet(whole, false);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::map<std::string, std::pair<std::string, int32_t>> expected;
            for (const auto& [name, md5, size] : c.holds) expected[name] = {md5, size};
            for (const BundleList* with : {static_cast<const BundleList*>(nullptr), &like}) {
                SCOPED_TRACE(with ? "read like the shipped list" : "read alone");
                const BundleList read = AssetBundleSet::DecodeSet(IndexBytes(std::string_view(c.bytes)), false, with);
                ASSERT_EQ(read.size(), expected.size());
                auto want = expected.begin();
                for (const auto& [name, info] : read) {
                    EXPECT_EQ(name, want->first);
                    EXPECT_EQ(info.name_, want->first);
                    EXPECT_EQ(info.md5_, want->second.first) << name;
                    EXPECT_EQ(info.size_, want->second.second) << name;
                    EXPECT_EQ(info.state_, -1);
                    EXPECT_EQ(info.state_point_, -1);
                    EXPECT_FALSE(info.hash_name_.has_value());
                    ++want;
                }
            }
        }
    }
}

// Subset bundle lines compared with the list's names: names of every length around the 16- and
// 32-byte blocks, list names that hold a line end (their lines are other names), the three line
// ends and a last line without one; the map is the one read without the list.
TEST(BundleSetIndex, SubsetLinesOfEveryLengthReadLikeTheList) {
    std::vector<std::string> names;
    for (size_t length : {1, 8, 15, 16, 17, 24, 31, 32, 33, 47, 48, 60})
        for (char c : {'a', 'b'}) names.push_back(std::string(1, c) + std::string(length - 1, 'x'));
    names.push_back("line\nbreak.name.that.is.long.abd");
    names.push_back("line");
    names.push_back("cr\rinside.a.long.enough.name.abd");
    std::sort(names.begin(), names.end());
    std::string list_bytes;
    for (const std::string& n : names) list_bytes += Record(n, "0123456789abcdef0123456789abcdef", 1);
    const BundleList list = AssetBundleSet::DecodeSet(list_bytes, false);
    ASSERT_EQ(list.size(), names.size());
    // Every listed name on its own line in the list's order, one with a line end inside as the
    // lines it makes: where the list's next name is such a name, the data holds its very bytes.
    std::vector<std::string> lines;
    for (const std::string& n : names) {
        const size_t cut = n.find_first_of("\r\n");
        if (cut == std::string::npos) {
            lines.push_back(n);
        } else {
            lines.push_back(n.substr(0, cut));
            lines.push_back(n.substr(cut + 1));
        }
    }
    for (const char* end : {"\n", "\r\n", "\r"}) {
        for (bool last_line_ended : {true, false}) {
            SCOPED_TRACE(std::string(end == std::string("\n") ? "LF" : end == std::string("\r") ? "CR" : "CRLF") +
                         (last_line_ended ? "" : ", last line not ended"));
            std::string file = std::string("2") + end + "10_app" + end + "0" + end + std::to_string(lines.size()) + end;
            for (const std::string& l : lines) file += l + end;
            file += std::string("20_x") + end + "1" + end + "10_app" + end + "2" + end + names[5] + end + names.back();
            if (last_line_ended) file += end;
            const SubsetMap plain = AssetBundleSet::DecodeSubset(file, false);
            ASSERT_EQ(plain.size(), 2u);
            EXPECT_EQ(plain.at("10_app").ab_names_, (std::set<std::string>(lines.begin(), lines.end())));
            for (bool masked_form : {false, true}) {
                SCOPED_TRACE(masked_form ? "binary form" : "text form");
                // The binary form of the same map holds the lines as counted names.
                const std::string bytes = masked_form ? AssetBundleSet::EncodeSubset(plain, true) : file;
                const SubsetMap read = AssetBundleSet::DecodeSubset(IndexBytes(std::string_view(bytes)), masked_form, &list);
                ASSERT_EQ(read.size(), plain.size());
                for (const auto& [name, info] : plain) {
                    EXPECT_EQ(read.at(name.sv()).ab_names_, info.ab_names_) << name;
                    EXPECT_EQ(read.at(name.sv()).depends_, info.depends_) << name;
                }
            }
        }
    }
    // In the binary form a name may hold a line end: every counted name is the list's own and
    // views the list's bytes.
    SubsetMap all;
    all["all"].name_ = "all";
    all["all"].ab_names_ = names;
    const std::string bytes = AssetBundleSet::EncodeSubset(all, true);
    const SubsetMap read = AssetBundleSet::DecodeSubset(IndexBytes(std::string_view(bytes)), true, &list);
    ASSERT_TRUE(read.count("all"));
    EXPECT_EQ(read.at("all").ab_names_, all.at("all").ab_names_);
    for (const IndexText& ab : read.at("all").ab_names_) EXPECT_EQ(list.find(ab.sv())->first.data(), ab.data()) << ab;
}

// State records of build-like names taken as the list's next names, and the ones that are not:
// a name the list lacks, records out of order, a repeat (the later wins) and a file that ends
// inside a record keep exactly what a record-by-record read gives.
TEST_F(BundleSetIndexFiles, StateRecordsOfBuildLikeNames) {
    std::vector<std::string> names;
    std::string list_bytes;
    for (int i = 0; i < 300; ++i) {
        names.push_back("unit.body.item" + std::to_string(100000 + i) + ".abd");
        list_bytes += Record(names.back(), "0123456789abcdef0123456789abcdef", i);
    }
    Write(AssetBundleConst::set_filename, list_bytes);
    using States = std::vector<std::pair<std::string, int32_t>>;
    States in_order;
    for (int i = 0; i < 300; ++i) in_order.emplace_back(names[i], i + 1000);
    States stranger = in_order, swapped = in_order, repeated = in_order;
    stranger.insert(stranger.begin() + 100, {"unit.body.item100100.abdX", 5});
    std::swap(swapped[10], swapped[11]);
    std::swap(swapped[0], swapped[299]);
    repeated.insert(repeated.begin() + 50, {names[49], 7});
    repeated.insert(repeated.begin() + 51, {names[60], 8});
    struct Case {
        const char* what;
        States records;
        size_t cut;   // bytes taken off the end of the file
        size_t kept;  // bundles given a state
    };
    const Case cases[] = {
        {"in order", in_order, 0, 300},           {"a stranger", stranger, 0, 300},
        {"swapped", swapped, 0, 300},             {"repeated", repeated, 0, 300},
        {"cut inside a state", in_order, 2, 299}, {"cut inside a name", in_order, 10, 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = Int32(static_cast<int32_t>(c.records.size()));
        for (const auto& [name, state] : c.records) file += StateRecord(name, state);
        file.resize(file.size() - c.cut);
        Write(AssetBundleConst::state_filename, file);
        // What a record-by-record read gives.
        std::map<std::string, std::pair<int32_t, int64_t>> expected;
        AssetBundleSet::VisitState(file, [&](std::string_view name, int32_t state, int64_t offset) {
            expected[std::string(name)] = {state, offset};
        });
        AssetBundleSet set(Folder());
        ASSERT_TRUE(set.ReadSet());
        set.ReadState();
        size_t kept = 0;
        for (const auto& [name, info] : set.list_) {
            kept += info.state_ != -1;
            auto it = expected.find(name.str());
            if (it == expected.end()) {
                EXPECT_EQ(info.state_, -1) << name;
                EXPECT_EQ(info.state_point_, -1) << name;
            } else {
                EXPECT_EQ(info.state_, it->second.first) << name;
                EXPECT_EQ(info.state_point_, it->second.second) << name;
            }
        }
        EXPECT_EQ(kept, c.kept);
    }
}

// A read that stops inside a record whose texts are partly read, some decoded into copies of
// their own: the entries before it are whole with every number at its default, the part-read
// one is gone, and nothing it held leaks or is freed twice (the leak checker of the address
// sanitizer build fails the test otherwise). With and without hash names, alone and like a list
// of the same names, at every place of the cut inside the last record.
TEST(BundleSetIndex, AReadCutInsideAPartlyDecodedRecordKeepsTheWholeOnes) {
    const std::string wide = "ui.\xE7\x95\x8C.abd";  // 8 UTF-16 units, 10 bytes: decoded, not viewed
    for (const bool hash_names : {false, true}) {
        SCOPED_TRACE(hash_names ? "hash names" : "no hash names");
        // Texts given with their counts.
        auto record = [&](const std::string& name, const std::string& md5, const std::string& hash, int32_t size) {
            return name + md5 + (hash_names ? hash : "") + Int32(size);
        };
        std::string whole;
        std::vector<std::string> names;
        for (int i = 0; i < 300; ++i) {
            names.push_back("b" + std::to_string(1000 + i) + ".abd");
            whole += record(Counted(names.back()), Counted("m" + std::to_string(i)), Counted("hm" + std::to_string(i)), i);
        }
        const BundleList like = AssetBundleSet::DecodeSet(whole, hash_names);
        ASSERT_EQ(like.size(), names.size());
        // Sorts after every b-name, so the list stays in the writer's order.
        const std::string wide_md5 = "\xC3\xA9" "md5";  // 4 units, 5 bytes
        const std::string last = record(Int32(8) + wide, Int32(4) + wide_md5, Int32(4) + wide_md5, 7);
        for (size_t cut = 1; cut < last.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const std::string bytes = whole + last.substr(0, cut);
            for (const BundleList* with : {static_cast<const BundleList*>(nullptr), &like}) {
                SCOPED_TRACE(with ? "read like the whole list" : "read alone");
                const BundleList read = AssetBundleSet::DecodeSet(IndexBytes(std::string_view(bytes)), hash_names, with);
                ASSERT_EQ(Names(read), names);
                int32_t i = 0;
                for (const auto& [name, info] : read) {
                    EXPECT_EQ(info.md5_, "m" + std::to_string(i));
                    EXPECT_EQ(info.hash_name_.has_value(), hash_names);
                    if (hash_names) {
                        EXPECT_EQ(*info.hash_name_, "hm" + std::to_string(i));
                    }
                    EXPECT_EQ(info.size_, i);
                    EXPECT_EQ(info.offset_, 0);
                    EXPECT_EQ(info.state_, -1);
                    EXPECT_EQ(info.state_point_, -1);
                    ++i;
                }
            }
        }
        const std::string all = whole + last;
        const BundleList read = AssetBundleSet::DecodeSet(IndexBytes(std::string_view(all)), hash_names, &like);
        ASSERT_EQ(read.size(), names.size() + 1);
        EXPECT_EQ((read.end() - 1)->first, wide);
        EXPECT_EQ((read.end() - 1)->second.md5_, wide_md5);
        EXPECT_EQ((read.end() - 1)->second.size_, 7);
    }
}

// Names and md5s of every length around the 16- and 32-byte blocks that a build's records take
// at once, plain or with a two-byte character first or last (decoded, its count in units below
// its bytes), read back as written, also when the data ends at any byte of the last record.
TEST(BundleSetIndex, RecordsAroundTheBuildShapeReadAsWritten) {
    auto text = [](size_t units, char fill, int wide_at) {
        // wide_at: -1 none, 0 first, 1 last; "\xC3\xA9" is one unit.
        std::string t(units, fill);
        if (wide_at == 0) t.replace(0, 1, "\xC3\xA9");
        if (wide_at == 1) t.replace(t.size() - 1, 1, "\xC3\xA9");
        return t;
    };
    for (const size_t name_units : {15, 16, 17, 31, 32, 33})
        for (const size_t md5_units : {15, 16, 32, 33})
            for (const int wide : {-1, 0, 1})
                for (const bool wide_in_md5 : {false, true}) {
                    if (wide < 0 && wide_in_md5) continue;
                    SCOPED_TRACE("name " + std::to_string(name_units) + " md5 " + std::to_string(md5_units) +
                                 " wide " + std::to_string(wide) + (wide_in_md5 ? " in the md5" : " in the name"));
                    BundleList written;
                    std::vector<std::pair<std::string, std::string>> records;
                    for (char c : {'a', 'b', 'c'}) {
                        const std::string name = std::string(1, c) + text(name_units - 1, 'n', wide_in_md5 ? -1 : wide);
                        const std::string md5 = text(md5_units, c, wide_in_md5 ? wide : -1);
                        records.emplace_back(name, md5);
                        AssetBundleInfo& info = written[name];
                        info.name_ = name;
                        info.md5_ = md5;
                        info.size_ = 1000 + c;
                    }
                    const std::string bytes = AssetBundleSet::EncodeSet(written, false);
                    const std::string two = AssetBundleSet::EncodeSet(
                        BundleList{{records[0].first, written.at(records[0].first)}, {records[1].first, written.at(records[1].first)}},
                        false);
                    for (size_t end = two.size(); end <= bytes.size(); ++end) {
                        const BundleList read = AssetBundleSet::DecodeSet(IndexBytes(std::string_view(bytes.data(), end)), false);
                        const size_t whole = end == bytes.size() ? 3 : 2;
                        ASSERT_EQ(read.size(), whole) << "cut at " << end;
                        size_t i = 0;
                        for (const auto& [name, info] : read) {
                            EXPECT_EQ(name, records[i].first);
                            EXPECT_EQ(info.name_, records[i].first);
                            EXPECT_EQ(info.md5_, records[i].second);
                            EXPECT_EQ(info.size_, 1000 + 'a' + static_cast<int>(i));
                            EXPECT_EQ(info.state_, -1);
                            EXPECT_EQ(info.state_point_, -1);
                            EXPECT_EQ(info.offset_, 0);
                            EXPECT_FALSE(info.hash_name_.has_value());
                            ++i;
                        }
                    }
                }
}

// Build-shaped records (names of 16 to 32 bytes, md5s of 32) in other than the writer's order:
// a run out of order anywhere, across the entry blocks' edges, or with a repeat (the later
// wins), read as the sorted list, alone and after a record of another shape.
TEST(BundleSetIndex, BuildShapedRecordsOutOfOrderReadSorted) {
    const std::string md5(32, 'f');
    auto name = [](int i) { return "ui.panel.item" + std::to_string(100000 + i) + ".abd"; };
    std::vector<int> ascending(600);
    for (int i = 0; i < 600; ++i) ascending[i] = i;
    struct Case {
        const char* what;
        std::vector<int> order;  // indexes of names, in file order
    };
    std::vector<Case> cases;
    cases.push_back({"descending", std::vector<int>(ascending.rbegin(), ascending.rend())});
    for (int at : {1, 255, 256, 257, 511, 599}) {
        std::vector<int> swapped = ascending;
        std::swap(swapped[at - 1], swapped[at]);
        cases.push_back({"two swapped", swapped});
    }
    std::vector<int> repeated = ascending;
    repeated.insert(repeated.begin() + 300, 10);  // an earlier name once more, later in the file
    cases.push_back({"a repeat", repeated});
    for (const bool after_other_shape : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (after_other_shape ? ", after a short record" : ""));
            std::string bytes = after_other_shape ? Record("a", "m", 7) : std::string();
            std::map<std::string, int32_t> expected;
            if (after_other_shape) expected["a"] = 7;
            for (size_t k = 0; k < c.order.size(); ++k) {
                bytes += Record(name(c.order[k]), md5, static_cast<int32_t>(k));
                expected[name(c.order[k])] = static_cast<int32_t>(k);
            }
            const BundleList read = AssetBundleSet::DecodeSet(IndexBytes(std::string_view(bytes)), false);
            ASSERT_EQ(read.size(), expected.size());
            auto want = expected.begin();
            for (const auto& [key, info] : read) {
                EXPECT_EQ(key, want->first);
                EXPECT_EQ(info.size_, want->second) << key;
                ++want;
            }
        }
    }
}

}  // namespace
}  // namespace ovra::AssetBundles
