// The flat index containers of the bundle sets: the order and repeats of the records a file may
// hold, and the lifetime of the texts that point into a file's bytes (run under the address
// sanitizer, a text that outlived its bytes is a failure here).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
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

}  // namespace
}  // namespace ovra::AssetBundles
