// Bundle sets on disk: the readers and writers of the index files, the in-place state updates,
// the masked stream, bundle paths and opens, and the manifest.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/manifest.h"
#include "engine/assets/text_asset.h"
#include "framework/resources/asset_bundle_manager.h"
#include "framework/resources/asset_bundle_set.h"
#include "framework/utils/native_app_utils.h"
#include "tests/engine/assets/assets_test_util.h"

namespace {

namespace fs = std::filesystem;
using ovra::AssetBundles::ABFileStream;
using ovra::AssetBundles::AssetBundleConst;
using ovra::AssetBundles::AssetBundleManager;
using ovra::AssetBundles::AssetBundleSet;
using OvraEngine::LogType;
using OvraEngine::testing::Build;
using OvraEngine::testing::Text;

// A file that is not there reads as an empty string, just like an empty one. Tests that care about
// the difference ask fs::exists.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file is rewritten in place, and missing parent folders are made first. The stream closes on
// return, so a reader sees all the bytes.
void WriteAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The argument is taken by value because Encrypt changes the string it is given; the caller's
// plain bytes stay usable for comparison.
std::string Masked(std::string bytes) { return ABFileStream::Encrypt(bytes); }

// These switches are static and outlive a test. The fixture resets them before and after each
// test, so one that stops halfway leaves nothing behind for the next.
void ResetSwitches() {
    AssetBundleManager::use_hash_name = false;
    AssetBundleManager::use_hash_path = false;
    AssetBundleManager::ab_offet = 0;
    AssetBundleManager::res_encrypt = false;
    ABFileStream::SetMask(ABFileStream::kDefaultMask);
}

class BundleSetFiles : public OvraEngine::testing::AssetTest {
protected:
    BundleSetFiles() {
        ResetSwitches();
        // The slash at the end is needed: file names are joined to the folder by plain
        // concatenation.
        folder_ = dir_.path().string() + "/own/";
        other_ = dir_.path().string() + "/other/";
        fs::create_directories(folder_);
        fs::create_directories(other_);
    }
    ~BundleSetFiles() override {
        ResetSwitches();
        // The fetcher is process-wide like the switches, and the ones set here are meant for their
        // own test.
        ovra::NativeAppUtils::SetWebFetcher(nullptr);
    }

    std::string File(const std::string& folder, const char* name) const { return folder + name; }

    // A set of three bundles with sizes and md5s.
    void Fill(AssetBundleSet& set) const {
        // The spelt-out optional picks the Add overload that takes a hash name. A plain number in
        // that place would pick the one that takes a state. The hash form leaves the state at 0.
        set.Add("a.abd", "MD5A", 10, std::optional<std::string>("h_a"));
        set.Add("b.abd", "MD5B", 20, std::optional<std::string>("h_b"));
        set.Add("c.abd", "MD5C", 30, std::optional<std::string>("h_c"));
    }

    std::string folder_, other_;
};

// ---- missing index files --------------------------------------------------------------------

// Whatever stands in an index file's place that is no readable regular file reads as missing
// (logged, nothing thrown): the start-up goes on without it, as for a file that is not there. A
// pipe in its place must not block the reader either.
TEST_F(BundleSetFiles, AnIndexPathThatIsNoRegularFileReadsAsMissing) {
    // The case functions hold this path by reference and build their obstacle at it.
    const std::string list = File(folder_, AssetBundleConst::set_filename);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // Opening a pipe for reading waits until somebody opens it for writing, so a reader that did
    // not look at the kind of file first would hang here. The link loop points at itself and
    // cannot be resolved at all.
    const Case cases[] = {
        {"a folder", [&] { fs::create_directories(list); }},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0); }},
        {"a link loop", [&] { fs::create_symlink(list, list); }},
        {"a link to nothing", [&] { fs::create_symlink(folder_ + "nowhere", list); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This takes away what the previous case left. A link is removed itself, not what it
        // points to.
        fs::remove_all(list);
        c.make();
        AssetBundleSet set(folder_);
        // The message is the same in each case, so an old one would satisfy the check below.
        log_.Clear();
        // Starting from true shows that the false below came from ReadSet and not from the initial
        // value.
        bool read = true;
        EXPECT_NO_THROW(read = set.ReadSet());
        EXPECT_FALSE(read);
        EXPECT_TRUE(log_.Contains(LogType::Log, "_ReadFile fail:file not exist :" + list));
        EXPECT_TRUE(set.list_.empty());
    }
    fs::remove_all(list);
    // A name too long for the file system is no file either.
    AssetBundleSet deep(folder_ + std::string(300, 'x') + "/");
    bool read = true;
    EXPECT_NO_THROW(read = deep.ReadSet());
    EXPECT_FALSE(read);
}

// ---- version ----------------------------------------------------------------------------------

TEST_F(BundleSetFiles, ReadVersionFailuresLogAndKeepTheFields) {
    AssetBundleSet set(folder_);
    // These values stand for an earlier successful read. A failing one has to leave them whole
    // instead of changing some of the fields.
    set.svn_version_ = 4;
    set.md5_ = "OLD";
    const std::string file = File(folder_, AssetBundleConst::set_version_filename);
    // The first round writes no file and the second one a file whose first line is no number. The
    // cast gives both entries one type, which the braced list needs.
    for (const char* content : {static_cast<const char*>(nullptr), "not a number\nAB\n"}) {
        log_.Clear();
        if (content) WriteAll(file, content);
        EXPECT_FALSE(set.ReadVersion());
        EXPECT_TRUE(log_.Contains(LogType::Log, "ReadVersion fail:" + file));
        EXPECT_EQ(set.svn_version_, 4);
        EXPECT_EQ(set.md5_, "OLD");
    }
    WriteAll(file, "9\nABC\n");
    EXPECT_TRUE(set.ReadVersion());
    EXPECT_EQ(set.svn_version_, 9);
    EXPECT_EQ(set.md5_, "ABC");
    // The file has two lines, so the time stays unset; it is not an empty string.
    EXPECT_EQ(set.time_, std::nullopt);
}

// The md5 in a version file is that of the set file in the writer's own folder, wherever the
// version file goes. Both copies therefore come out equal, although the other folder has a
// different list.
TEST_F(BundleSetFiles, WriteVersionCarriesTheMd5OfTheOwnSetFile) {
    AssetBundleSet set(folder_);
    Fill(set);
    set.svn_version_ = 31;
    set.time_ = "2026-12-27 17:00";
    // The list must be on disk before WriteVersion, which digests the stored file and not the list
    // in memory.
    set.WriteSet();
    // The other folder holds a different list: its version must still vouch for ours.
    WriteAll(File(other_, AssetBundleConst::set_filename), "something else");
    set.WriteVersion(other_);
    set.WriteVersion();
    std::string expected_md5 = ovra::NativeAppUtils::MD5(ReadAll(File(folder_, AssetBundleConst::set_filename)));
    // The version file holds the digest in upper case. The cast to unsigned char is needed because
    // toupper is not defined for negative char values.
    for (char& c : expected_md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string expected = "31\n" + expected_md5 + "\n2026-12-27 17:00\n";
    EXPECT_EQ(ReadAll(File(other_, AssetBundleConst::set_version_filename)), expected);
    EXPECT_EQ(ReadAll(File(folder_, AssetBundleConst::set_version_filename)), expected);

    AssetBundleSet back(other_);
    ASSERT_TRUE(back.ReadVersion());
    EXPECT_EQ(back.svn_version_, 31);
    EXPECT_EQ(back.md5_, expected_md5);
    EXPECT_EQ(back.time_, "2026-12-27 17:00");
}

// There is no set file to digest. The failure comes before the version file is made, so no
// half-written one stays behind.
TEST_F(BundleSetFiles, WriteVersionWithoutASetFileThrowsAndWritesNothing) {
    AssetBundleSet set(folder_);
    set.svn_version_ = 2;
    EXPECT_THROW(set.WriteVersion(other_), std::runtime_error);
    EXPECT_FALSE(fs::exists(File(other_, AssetBundleConst::set_version_filename)));
}

// The digest is taken over the masked bytes as they lie on disk, so a stored set file can be
// checked without unmasking it first.
TEST_F(BundleSetFiles, MaskedSetFilesDigestTheStoredBytes) {
    AssetBundleManager::res_encrypt = true;
    AssetBundleSet set(folder_);
    Fill(set);
    set.WriteSet();
    set.WriteVersion();
    const std::string stored = ReadAll(File(folder_, AssetBundleConst::set_filename));
    std::string md5 = ovra::NativeAppUtils::MD5(stored);
    for (char& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    AssetBundleSet back(folder_);
    ASSERT_TRUE(back.ReadVersion());
    EXPECT_EQ(back.md5_, md5);
}

// ---- bundle list and subsets --------------------------------------------------------------------

TEST_F(BundleSetFiles, SetFileRoundTripsPlainAndMasked) {
    for (bool masked : {false, true}) {
        for (bool hash : {false, true}) {
            AssetBundleManager::res_encrypt = masked;
            // The second argument decides whether the hash name column is written and expected.
            // Reader and writer have to agree on it, since the file does not say which form it
            // has.
            AssetBundleSet set(folder_, hash);
            Fill(set);
            set.WriteSet(other_);
            const std::string stored = ReadAll(File(other_, AssetBundleConst::set_filename));
            const std::string plain = AssetBundleSet::EncodeSet(set.list_, hash);
            // The stored file is exactly the encoded list, masked as a whole when the switch is
            // on, with no header around it.
            EXPECT_EQ(stored, masked ? Masked(plain) : plain) << masked << hash;

            AssetBundleSet back(other_, hash);
            back.ReadSet();
            ASSERT_EQ(back.list_.size(), 3u) << masked << hash;
            EXPECT_EQ(back.GetMD5("b.abd"), "MD5B");
            EXPECT_EQ(back.GetSize("c.abd"), 30);
            EXPECT_EQ(back.list_["a.abd"].hash_name_, hash ? std::optional<std::string>("h_a") : std::nullopt);
            // Fill gave the bundle state 0, but the list file holds no states, so the set that
            // read it knows of none.
            EXPECT_EQ(back.GetState("a.abd"), -1);
        }
    }
}

TEST_F(BundleSetFiles, MaskedFilesNeedTheSameMaskSetting) {
    AssetBundleManager::res_encrypt = true;
    AssetBundleSet set(folder_);
    Fill(set);
    set.WriteSet();
    // Unmasking with a different byte leaves each byte xored with the difference of the two masks.
    // The zero bytes in the first count then turn nonzero, and the count becomes negative or far
    // larger than the file.
    ABFileStream::SetMask(0x5C);
    AssetBundleSet wrong(folder_);
    wrong.ReadSet();
    EXPECT_NE(wrong.list_.size(), 3u);
    ABFileStream::SetMask(ABFileStream::kDefaultMask);
    AssetBundleSet right(folder_);
    right.ReadSet();
    EXPECT_EQ(right.list_.size(), 3u);
}

TEST_F(BundleSetFiles, MissingIndexFilesLogAndLeaveTheSet) {
    AssetBundleSet set(folder_);
    Fill(set);
    // One subset entry beside the three bundles shows that both maps are left alone when their
    // file is missing.
    set.subset_map_["10_app"].name_ = "10_app";
    set.ReadSet();
    set.ReadSubset();
    set.ReadState();
    EXPECT_EQ(set.list_.size(), 3u);
    EXPECT_EQ(set.subset_map_.size(), 1u);
    EXPECT_TRUE(log_.Contains(LogType::Log, "ReadSet error:" + File(folder_, AssetBundleConst::set_filename)));
    EXPECT_TRUE(log_.Contains(LogType::Log, "ReadSubset error:" + File(folder_, AssetBundleConst::subset_filename)));
    EXPECT_TRUE(log_.Contains(LogType::Log, "Readstate error:" + File(folder_, AssetBundleConst::state_filename)));
    EXPECT_TRUE(log_.Contains(LogType::Log,
                              "_ReadFile fail:file not exist :" + File(folder_, AssetBundleConst::set_filename)));
    // A first start may find none of these files, so their absence goes to the plain log.
    EXPECT_EQ(log_.Count(LogType::Error), 0u);  // a missing index file is not an error of its own
}

// An empty file is a readable one with nothing in it, and the readers replace what the set held. A
// missing file leaves the set as it was.
TEST_F(BundleSetFiles, EmptyIndexFilesReadAsEmpty) {
    for (const char* f : {AssetBundleConst::set_filename, AssetBundleConst::subset_filename,
                          AssetBundleConst::state_filename, AssetBundleConst::set_version_filename})
        WriteAll(File(folder_, f), "");
    AssetBundleSet set(folder_);
    Fill(set);
    set.subset_map_["10_app"].name_ = "10_app";
    // The version file is the exception: without a number in its first line there is no version,
    // so an empty one fails.
    EXPECT_FALSE(set.ReadVersion());
    set.ReadState();  // nothing to apply
    // The state stays at the 0 that Fill gave. This is checked before ReadSet, which empties the
    // list and would make an unlisted name answer 0 as well.
    EXPECT_EQ(set.GetState("a.abd"), 0);
    set.ReadSet();
    set.ReadSubset();
    EXPECT_TRUE(set.list_.empty());
    EXPECT_TRUE(set.subset_map_.empty());
    EXPECT_FALSE(log_.Contains(LogType::Log, "ReadSet error:"));
    // An empty string and not nullopt, which is how callers tell an empty file from an unreadable
    // one.
    EXPECT_EQ(AssetBundleSet::ReadFileBytes(File(folder_, AssetBundleConst::set_filename)), std::string());
}

TEST_F(BundleSetFiles, SubsetFileFormFollowsTheMaskSwitch) {
    for (bool masked : {false, true}) {
        // The switch picks the form as well as the mask: lines of text when off, masked binary
        // when on. It has to be the same for the writer and the reader.
        AssetBundleManager::res_encrypt = masked;
        AssetBundleSet set(folder_);
        set.subset_map_["10_app"] = {"10_app", {}, {"a.abd", "b.abd"}};
        set.subset_map_["20_x"] = {"20_x", {"10_app"}, {"c.abd"}};
        set.WriteSubset();
        const std::string stored = ReadAll(File(folder_, AssetBundleConst::subset_filename));
        const std::string plain = AssetBundleSet::EncodeSubset(set.subset_map_, masked);
        EXPECT_EQ(stored, masked ? Masked(plain) : plain);
        if (!masked) {
            EXPECT_EQ(stored.substr(0, 2), "2\n");
        }

        AssetBundleSet back(folder_);
        // The stale entry has to be gone after the read; were it merged in, the map would hold
        // three subsets.
        back.subset_map_["stale"] = {"stale", {}, {}};
        back.ReadSubset();
        ASSERT_EQ(back.subset_map_.size(), 2u);
        EXPECT_EQ(back.subset_map_["20_x"].depends_, std::set<std::string>{"10_app"});
        EXPECT_EQ(back.subset_map_["10_app"].ab_names_, (std::set<std::string>{"a.abd", "b.abd"}));
    }
}

// ---- state file -------------------------------------------------------------------------------

TEST_F(BundleSetFiles, GetStateTellsUnlistedFromNeverGiven) {
    AssetBundleSet set(folder_);
    // A number as the last argument is the state. An optional string in that place is the hash
    // name and leaves the state at 0. An entry made through list_ alone keeps the default of -1.
    set.Add("given.abd", "m", 1, 2);
    set.Add("hash.abd", "m", 1, std::optional<std::string>("h"));
    set.list_["never.abd"].name_ = "never.abd";
    EXPECT_EQ(set.GetState("never.abd"), -1);
    // An unlisted name answers 0, the same as a listed one added with state 0. The value -1 is
    // kept for a listed bundle that was never given a state.
    EXPECT_EQ(set.GetState("missing.abd"), 0);
    EXPECT_EQ(set.GetState("hash.abd"), 0);
    EXPECT_EQ(set.GetState("given.abd"), 2);
    EXPECT_EQ(set.GetMD5("missing.abd"), "");
    EXPECT_EQ(set.GetSize("missing.abd"), 0);
    // The status form leaves the hash name.
    set.Add("hash.abd", "m2", 5, 7);
    // The second Add replaced md5, size and state of the entry but left the hash name in place, so
    // a bundle can still be found by it.
    EXPECT_EQ(set.list_["hash.abd"].hash_name_, "h");
    EXPECT_EQ(set.GetState("hash.abd"), 7);
}

TEST_F(BundleSetFiles, ReadStateSetsStatesAndPointsAndReportsStrangers) {
    AssetBundleSet writer(folder_);
    Fill(writer);
    // This record goes into the state file, but the reading set below does not list the name. It
    // must be reported without stopping the others from being read.
    writer.Add("gone.abd", "", 0, 5);
    writer.list_["a.abd"].state_ = 2;
    writer.WriteState();

    AssetBundleSet set(folder_);
    Fill(set);
    set.ReadState();
    EXPECT_EQ(set.GetState("a.abd"), 2);
    EXPECT_TRUE(log_.Contains(LogType::Error, "Readstate Error: no found ab_name = gone.abd"));
    // Writing sets the points of the writer's own entries, and reading finds the same ones in the
    // file: 10 for a.abd, 20 for b.abd and 30 for c.abd, as each record takes 1 + 5 + 4 bytes
    // after the count of 4.
    EXPECT_EQ(set.list_["a.abd"].state_point_, writer.list_["a.abd"].state_point_);
    EXPECT_GT(set.list_["c.abd"].state_point_, set.list_["b.abd"].state_point_);
}

// A list and subset map read like another set's whose files they most likely equal: the file is
// compared piece by piece as it is read, and one that differs anywhere (in the first byte, a later
// piece, the last byte), is shorter or longer, reads as it does alone, masked or not; an equal one
// takes the other's entries.
TEST_F(BundleSetFiles, ListsAndSubsetsReadLikeAnotherSetReadAsAloneWhereverTheyDiffer) {
    AssetBundleSet writer(folder_);
    // Enough entries to make the files span several pieces. A name has 27 letters, so a record
    // takes 4 + 27 + 4 + 32 + 4 = 71 bytes and the set file 426000. The subset lines take 28 bytes
    // each, or 168000 in text form.
    for (int i = 0; i < 6000; ++i) {
        const std::string name = "effect.skill.item" + std::to_string(100000 + i) + ".abd";
        writer.Add(name, std::string(32, static_cast<char>('a' + i % 26)), i, std::optional<std::string>());
        auto& subset = writer.subset_map_[i < 3000 ? "10_app" : "20_more"];
        subset.name_ = i < 3000 ? "10_app" : "20_more";
        subset.ab_names_.insert(name);
    }
    for (bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked" : "plain");
        AssetBundleManager::res_encrypt = masked;
        writer.WriteSet();
        writer.WriteSubset();
        const std::string set_file = ReadAll(File(folder_, AssetBundleConst::set_filename));
        const std::string subset_file = ReadAll(File(folder_, AssetBundleConst::subset_filename));
        ASSERT_GT(set_file.size(), 300000u);
        ASSERT_GT(subset_file.size(), 100000u);
        auto persistent = std::make_unique<AssetBundleSet>(folder_);
        ASSERT_TRUE(persistent->ReadSet());
        ASSERT_TRUE(persistent->ReadSubset());
        // One byte changed (the reader then ends or goes on wherever the byte leads; alone and
        // like another, it must end the same way).
        auto flip = [](std::string bytes, size_t at) {
            // The change is one bit of the stored byte. Since masking is an xor, the same bit
            // changes in the plain byte of a masked file.
            bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
            return bytes;
        };
        const std::string& set_bytes = set_file;
        struct Variant {
            const char* what;
            std::string set, subset;
        };
        // The last byte of the set file is the top byte of the last size, so 5999 becomes 5999 +
        // 0x01000000. In the subset file the last but one is changed, because in text form the
        // last is a newline. "Longer" appends 71 bytes to the set file, one whole record that
        // repeats the first name.
        const Variant variants[] = {
            {"equal", set_bytes, subset_file},
            {"first byte", flip(set_bytes, 0), flip(subset_file, 0)},
            {"a later piece", flip(set_bytes, 300000), flip(subset_file, 100000)},
            {"last byte", flip(set_bytes, set_bytes.size() - 1), flip(subset_file, subset_file.size() - 2)},
            {"shorter", set_bytes.substr(0, set_bytes.size() - 1), subset_file.substr(0, subset_file.size() - 1)},
            {"longer", set_bytes + set_bytes.substr(0, 71), subset_file + subset_file.substr(0, 20)},
        };
        for (const Variant& v : variants) {
            SCOPED_TRACE(v.what);
            WriteAll(File(other_, AssetBundleConst::set_filename), v.set);
            WriteAll(File(other_, AssetBundleConst::subset_filename), v.subset);
            // What a set reads with no other set to lean on is the measure for each variant,
            // including the damaged ones.
            AssetBundleSet alone(other_);
            ASSERT_TRUE(alone.ReadSet());
            ASSERT_TRUE(alone.ReadSubset());
            AssetBundleSet like(other_);
            ASSERT_TRUE(like.ReadSet(persistent.get()));
            ASSERT_TRUE(like.ReadSubset(persistent.get()));
            // This must stop the test on a mismatch, because the loop below moves two iterators
            // and looks for the end of the first list alone.
            ASSERT_EQ(like.list_.size(), alone.list_.size());
            for (auto i = std::as_const(like.list_).begin(), j = std::as_const(alone.list_).begin();
                 i != std::as_const(like.list_).end(); ++i, ++j) {
                ASSERT_EQ(i->first, j->first);
                EXPECT_EQ(i->second.md5_, j->second.md5_) << i->first;
                EXPECT_EQ(i->second.size_, j->second.size_) << i->first;
            }
            ASSERT_EQ(like.subset_map_.size(), alone.subset_map_.size());
            for (const auto& [name, info] : std::as_const(alone.subset_map_))
                EXPECT_EQ(std::as_const(like.subset_map_).at(name.sv()).ab_names_, info.ab_names_) << name;
            if (std::string_view(v.what) == "equal") {
                // Equal text would not prove anything here. The same address shows that the entry
                // was taken over from the other set and not decoded a second time.
                EXPECT_EQ(std::as_const(like.list_).begin()->second.md5_.data(),
                          std::as_const(persistent->list_).begin()->second.md5_.data());
            }
        }
    }
}

// The download states read like the persistent ones (the start-up's order): over the same list
// and equal bytes they are what reading alone gives, bundle for bundle with their points; other
// bytes, an earlier set whose states changed or were read twice since its list, a set of its own
// with states read before, and a read that reported a stranger are read anew (reporting it again).
TEST_F(BundleSetFiles, StatesReadLikeAnotherSetReadAsAlone) {
    AssetBundleSet writer(folder_);
    Fill(writer);
    writer.WriteSet();
    // Both folders get the same list, so the later set can be read like the earlier one and the
    // cases differ in their states alone.
    writer.WriteSet(other_);
    // The bytes of a state file are made through a set that is not written to disk. The cast of
    // the null pointer picks one of the EncodeState overloads, which a bare nullptr would leave
    // open.
    auto state_file = [&](std::map<std::string, int32_t> states) {
        AssetBundleSet states_of(folder_);
        for (const auto& [name, state] : states) states_of.Add(name, "", 0, state);
        return AssetBundleSet::EncodeState(states_of.list_, static_cast<std::vector<int64_t>*>(nullptr));
    };
    const std::string all_two = state_file({{"a.abd", 2}, {"b.abd", 2}, {"c.abd", 2}});
    // Without b.abd the record of c.abd moves up, so its state point is 20 here and 30 in the file
    // with all three. Points copied from the wrong file would show.
    const std::string two_of_them = state_file({{"a.abd", 7}, {"c.abd", 7}});
    const std::string with_stranger = state_file({{"a.abd", 3}, {"gone.abd", 3}});
    const char* names[] = {"a.abd", "b.abd", "c.abd"};
    // What a set reading `own` over the list alone answers (after reading `before` first, if any).
    auto alone = [&](const std::string& own, const std::string* before) {
        WriteAll(File(other_, AssetBundleConst::state_filename), before ? *before : own);
        AssetBundleSet set(other_);
        set.ReadSet();
        set.ReadState();
        // After a second read the set may still carry something of the first, for instance for a
        // bundle the second file does not name. The expectation includes that, whatever it is.
        if (before) {
            WriteAll(File(other_, AssetBundleConst::state_filename), own);
            set.ReadState();
        }
        std::vector<std::pair<int32_t, int64_t>> out;
        for (const char* name : names) out.emplace_back(set.GetState(name), set.list_.at(name).state_point_);
        return out;
    };
    struct Case {
        const char* what;
        // The strings are held by reference, so that a case can be recognised further down by the
        // address of its string.
        const std::string& like_file;   // the earlier set's state file
        const std::string* like_before;  // a state file it read first, if any
        bool like_set_state;             // a SetState on it after its read
        const std::string& own;          // the later set's state file
        const std::string* own_before;   // a state file the later set read first, if any
    };
    const Case cases[] = {
        {"equal bytes", all_two, nullptr, false, all_two, nullptr},
        {"other bytes", all_two, nullptr, false, two_of_them, nullptr},
        {"the earlier states changed", all_two, nullptr, true, all_two, nullptr},
        {"the earlier states read twice", two_of_them, &all_two, false, two_of_them, nullptr},
        {"own states read before", two_of_them, nullptr, false, two_of_them, &all_two},
        {"a stranger reported", with_stranger, nullptr, false, with_stranger, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto expected = alone(c.own, c.own_before);
        WriteAll(File(folder_, AssetBundleConst::state_filename), c.like_before ? *c.like_before : c.like_file);
        auto persistent = std::make_unique<AssetBundleSet>(folder_);
        ASSERT_TRUE(persistent->ReadSet());
        persistent->ReadState();
        if (c.like_before) {
            WriteAll(File(folder_, AssetBundleConst::state_filename), c.like_file);
            persistent->ReadState();
        }
        // This changes the memory and not the file. The two state files stay byte for byte equal,
        // so equal bytes alone must not be enough to take over the earlier states.
        if (c.like_set_state) persistent->SetState("b.abd", 9, false);
        AssetBundleSet download(other_);
        ASSERT_TRUE(download.ReadSet(persistent.get()));
        if (c.own_before) {
            WriteAll(File(other_, AssetBundleConst::state_filename), *c.own_before);
            download.ReadState(persistent.get());
        }
        WriteAll(File(other_, AssetBundleConst::state_filename), c.own);
        // The earlier set has already reported the stranger while reading its own file. The later
        // one has to report it again.
        log_.Clear();
        download.ReadState(persistent.get());
        // Comparing addresses picks the stranger case: own refers to with_stranger there and to
        // another string in the rest.
        EXPECT_EQ(log_.Contains(LogType::Error, "Readstate Error: no found ab_name = gone.abd"), &c.own == &with_stranger);
        // The earlier set is destroyed before the results are checked, so the later one must stand
        // on its own.
        persistent.reset();
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(download.GetState(names[i]), expected[i].first) << names[i];
            EXPECT_EQ(download.list_.at(names[i]).state_point_, expected[i].second) << names[i];
        }
    }
}

TEST_F(BundleSetFiles, SetStateUpdatesInPlaceAppendsAndRaisesTheCount) {
    AssetBundleSet set(folder_);
    Fill(set);
    set.WriteState();
    const std::string state_file = File(folder_, AssetBundleConst::state_filename);
    // Four bytes of count and three records of 10 make 34.
    const auto size_before = fs::file_size(state_file);

    set.SetState("b.abd", 2, true);
    // The update overwrites the four state bytes at the bundle's state point, so the size stays
    // the same.
    EXPECT_EQ(fs::file_size(state_file), size_before);
    // Readable while the writer is open.
    auto records = AssetBundleSet::DecodeState(ReadAll(state_file));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].name, "b.abd");
    EXPECT_EQ(records[1].state, 2);
    EXPECT_EQ(records[0].state, 0);
    EXPECT_EQ(records[2].state, 0);

    // Added after the last state write: appended, and the count goes up.
    set.Add("d.abd", "MD5D", 4, std::optional<std::string>("h_d"));
    set.SetState("d.abd", 9, true);
    const auto size_appended = fs::file_size(state_file);
    // The new record takes one length byte, five of name and four of state, so the file grows from
    // 34 to 44. The count at the start must go up too, or a reader would stop after three records.
    EXPECT_EQ(size_appended, size_before + 1 + 5 + 4);
    AssetBundleSet fresh(folder_);
    Fill(fresh);
    fresh.Add("d.abd", "", 0, 0);
    fresh.ReadState();
    EXPECT_EQ(fresh.GetState("d.abd"), 9);
    EXPECT_EQ(fresh.GetState("b.abd"), 2);
    // The appending set has noted the point itself: 34 + 1 + 5 = 40, the same as a fresh reader
    // finds.
    EXPECT_EQ(fresh.list_["d.abd"].state_point_, set.list_["d.abd"].state_point_);

    // The second update of the appended bundle goes in place.
    set.SetState("d.abd", 11, true);
    // The first SetState left a state point behind, so the second finds the record instead of
    // appending another one for the same name.
    EXPECT_EQ(fs::file_size(state_file), size_appended);
    records = AssetBundleSet::DecodeState(ReadAll(state_file));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[3].name, "d.abd");
    EXPECT_EQ(records[3].state, 11);

    // Without save_to_file only the memory changes.
    set.SetState("a.abd", 6, false);
    EXPECT_EQ(set.GetState("a.abd"), 6);
    // The file keeps the state from the first write, although the set now answers 6.
    EXPECT_EQ(AssetBundleSet::DecodeState(ReadAll(state_file))[0].state, 0);
    set.CloseStateWriter();
    EXPECT_EQ(set.state_writer_, nullptr);
}

// The state file is replaced by rename; a writer left open on the old one would write into an
// unlinked file, and its offsets would be those of the old file.
TEST_F(BundleSetFiles, SetStateAfterTheStateFileWasReplacedWritesIntoTheCurrentFile) {
    AssetBundleSet a(folder_);
    Fill(a);
    a.WriteState();
    a.SetState("b.abd", 2, true);  // the writer is open now
    // Without an open writer the rest would prove nothing, as a fresh open finds the current file
    // anyway.
    ASSERT_NE(a.state_writer_, nullptr);

    // Another set writes the folder's state file: other names before c.abd move its offset.
    AssetBundleSet other(other_);
    Fill(other);
    // The two new names sort before a.abd and take 16 and 29 bytes, which moves the state of c.abd
    // from 30 to 75. Written at the old 30, the value would damage the state of the very first
    // record and the length byte of the second.
    other.Add("0_first.abd", "MD50", 1, 7);
    other.Add("00_longer_name_first.abd", "MD500", 1, 8);
    other.WriteState(folder_);

    // The set has to notice that the file at its path is another one, open that and find the point
    // of c.abd anew.
    a.SetState("c.abd", 5, true);
    a.Add("d.abd", "MD5D", 4, std::optional<std::string>("h_d"));
    a.SetState("d.abd", 6, true);  // appended to the current file
    AssetBundleSet fresh(folder_);
    Fill(fresh);
    // The reader needs all six names in its list, since the state of an unlisted one is reported
    // and not kept.
    fresh.Add("0_first.abd", "", 0, 0);
    fresh.Add("00_longer_name_first.abd", "", 0, 0);
    fresh.Add("d.abd", "", 0, 0);
    fresh.ReadState();
    EXPECT_EQ(fresh.GetState("c.abd"), 5);
    EXPECT_EQ(fresh.GetState("d.abd"), 6);
    EXPECT_EQ(fresh.GetState("0_first.abd"), 7);  // nothing else overwritten
    EXPECT_EQ(fresh.GetState("00_longer_name_first.abd"), 8);
    EXPECT_EQ(fresh.GetState("a.abd"), 0);
    EXPECT_EQ(a.list_["c.abd"].state_point_, fresh.list_["c.abd"].state_point_);
    // Five records from the other set and the one appended: the count was raised in the new file.
    EXPECT_EQ(AssetBundleSet::DecodeState(ReadAll(File(folder_, AssetBundleConst::state_filename))).size(), 6u);
}

// The name is checked before the writer is opened, so a wrong name leaves neither an open writer
// nor a new file.
TEST_F(BundleSetFiles, SetStateOfAnUnlistedNameLogsAndWritesNothing) {
    AssetBundleSet set(folder_);
    Fill(set);
    set.SetState("nope.abd", 2, true);
    EXPECT_TRUE(log_.Contains(LogType::Error, "AssetBundleSet:SetState not found ab_name = nope.abd"));
    EXPECT_EQ(set.state_writer_, nullptr);
    EXPECT_FALSE(fs::exists(File(folder_, AssetBundleConst::state_filename)));
}

// SetState updates an existing file and does not create one. WriteState has to come first, as it
// lays out the records that the points refer to.
TEST_F(BundleSetFiles, SetStateWithoutAStateFileThrows) {
    AssetBundleSet set(folder_);
    Fill(set);
    EXPECT_THROW(set.SetState("a.abd", 2, true), std::runtime_error);
}

// Writing a copy of the state file elsewhere must not move the state points: they address the
// own file, which later in-place updates write into.
TEST_F(BundleSetFiles, WriteStateIntoAnotherFolderKeepsTheOwnStatePoints) {
    AssetBundleSet set(folder_);
    Fill(set);
    set.WriteState();
    // The own file keeps the order of its writes, a, b, c, aa, while the copy is written by name,
    // a, aa, b, c. The state of b.abd is thus at 20 in the own file and at 31 in the copy.
    set.Add("aa.abd", "", 0, 0);  // sorts between a and b: the copy's layout differs from ours
    set.SetState("aa.abd", 3, true);  // appended at the end of the own file
    // A snapshot of the points before the copy is written, taken by calling the lambda on the
    // spot.
    const auto own_points = [&] {
        std::map<std::string, int64_t> m;
        for (const auto& [n, i] : set.list_) m[n] = i.state_point_;
        return m;
    }();

    set.WriteState(other_);
    for (const auto& [n, i] : set.list_) EXPECT_EQ(i.state_point_, own_points.at(n)) << n;

    // These updates go by the points. Had the copy changed them, they would write over other
    // records of the own file, which the comparison of all four states would show.
    set.SetState("b.abd", 8, true);
    set.SetState("aa.abd", 4, true);
    const auto own = AssetBundleSet::DecodeState(ReadAll(File(folder_, AssetBundleConst::state_filename)));
    ASSERT_EQ(own.size(), 4u);
    std::map<std::string, int32_t> states;
    for (const auto& r : own) states[r.name] = r.state;
    EXPECT_EQ(states, (std::map<std::string, int32_t>{{"a.abd", 0}, {"aa.abd", 4}, {"b.abd", 8}, {"c.abd", 0}}));
    // The copy holds the states of the moment it was written.
    const auto copy = AssetBundleSet::DecodeState(ReadAll(File(other_, AssetBundleConst::state_filename)));
    ASSERT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy[1].name, "aa.abd");
    // The updates above went to the own file alone, so the copy still has 3 and not 4.
    EXPECT_EQ(copy[1].state, 3);

    // Writing the own file renews the points to its new layout (also when spelt differently).
    set.WriteState(dir_.path().string() + "/other/../own");
    const auto rewritten = AssetBundleSet::DecodeState(ReadAll(File(folder_, AssetBundleConst::state_filename)));
    // The path leads to the own folder by a detour. It has to be recognised as the own file,
    // because its new order by name makes the old points wrong.
    for (const auto& r : rewritten) EXPECT_EQ(set.list_[r.name].state_point_, r.offset) << r.name;
}

// ---- masked stream ------------------------------------------------------------------------------

TEST_F(BundleSetFiles, MaskedReadAtAnOffsetUnmasksOnlyWhatItDelivered) {
    const std::string file = folder_ + "masked.bin";
    WriteAll(file, Masked("HELLO"));
    ABFileStream in(file, OvraEngine::FileMode::Open);
    uint8_t buffer[10];
    // The filler makes any byte visible that Read changes without having delivered it.
    std::fill(std::begin(buffer), std::end(buffer), 0x11);
    // The file holds five bytes, and the result is the number delivered, not the number asked for.
    EXPECT_EQ(in.Read(buffer, 3, 8), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 3, 5), "HELLO");
    // The bytes before the offset and those after the fifth must be as they were. Unmasking by the
    // requested count would have changed 8 and 9.
    for (int i : {0, 1, 2, 8, 9}) EXPECT_EQ(buffer[i], 0x11) << i;
}

TEST_F(BundleSetFiles, MaskedWriteLeavesTheCallersBytes) {
    const std::string file = folder_ + "masked.bin";
    // The letters at both ends lie outside the range written, which starts at 1 and has three
    // bytes. They must neither change nor reach the file.
    const uint8_t data[] = {'x', 'A', 'B', 'C', 'y'};
    {
        // The stream lives in its own block so that it is closed, and its bytes are on disk,
        // before the file is read back.
        ABFileStream out(file, OvraEngine::FileMode::Create, OvraEngine::FileAccess::Write);
        ASSERT_TRUE(out.Write(data, 1, 3));
    }
    // Masking happens on a copy. Done in place, it would hand the caller back scrambled data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 5), "xABCy");
    EXPECT_EQ(ReadAll(file), Masked("ABC"));
}

// ---- bundle paths and opens ---------------------------------------------------------------------

TEST_F(BundleSetFiles, BundlePathRule) {
    struct Case {
        bool hash_names, use_ab_name, hash_path;
        const char* bundle;
        std::optional<std::string> path;  // relative to the folder
    };
    // The hash name is used when the set has hash names and use_ab_name_ is off; otherwise the
    // bundle name is. With hash paths on, the first two characters of the chosen name become a
    // folder, as in "h_/h_a" or "a./a.abd", but not when use_ab_name_ is set. A name that leaves
    // the folder gives no path at all, whether it is the bundle name or a hash name.
    const Case cases[] = {
        {false, false, false, "a.abd", "a.abd"},
        {true, false, false, "a.abd", "h_a"},
        {true, false, true, "a.abd", "h_/h_a"},
        {false, false, true, "a.abd", "a./a.abd"},
        {true, true, true, "a.abd", "a.abd"},
        {true, false, false, "plain.abd", "plain.abd"},  // listed without a hash name
        {true, false, false, "up.abd", std::nullopt},     // its hash name leaves the folder
        {false, false, false, "../x.abd", std::nullopt},
        {false, true, false, "/abs.abd", std::nullopt},
        {false, false, false, "a\\b.abd", std::nullopt},
    };
    for (const auto& c : cases) {
        // The hash path switch belongs to the manager and the other two to the set, so they are
        // set in different places.
        AssetBundleManager::use_hash_path = c.hash_path;
        AssetBundleSet set(folder_, c.hash_names);
        set.use_ab_name_ = c.use_ab_name;
        Fill(set);
        set.Add("plain.abd", "m", 1, 0);
        set.Add("up.abd", "m", 1, std::optional<std::string>("../../etc/x"));
        const auto path = set.GetBundlePath(c.bundle);
        EXPECT_EQ(path, c.path ? std::optional<std::string>(folder_ + *c.path) : std::nullopt)
            << c.bundle << " hash " << c.hash_names << " ab_name " << c.use_ab_name << " hash_path " << c.hash_path;
    }
}

TEST_F(BundleSetFiles, LoadAssetBundleRefusesNamesThatLeaveTheFolder) {
    // A real bundle outside the folder that a crafted hash name points at.
    dir_.Write("secret.abd", Build("secret.abd", {Text("t", "secret")}));
    AssetBundleSet set(folder_, true);
    // From own/ this hash name leads to the real bundle written above. The load would therefore
    // succeed if the name were not checked, and a null result cannot come from a missing file.
    set.Add("x.abd", "m", 1, std::optional<std::string>("../secret.abd"));
    EXPECT_EQ(set.LoadAssetBundle("x.abd"), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "LoadAssetBundle refused"));
    AssetBundleSet plain(folder_);
    EXPECT_EQ(plain.LoadAssetBundle("../secret.abd"), nullptr);
    // Without hash names the bundle name is the file name, and the check applies to it as well. It
    // is reported as not in the set, since it is not listed either.
    EXPECT_TRUE(log_.Contains(LogType::Error, "LoadAssetBundle not in set: ../secret.abd"));
    EXPECT_EQ(OvraEngine::AssetBundle::GetAllLoadedAssetBundles().size(), 0u);
}

// With hash names on, an unlisted bundle has no hash name to look up, so it cannot be found
// although its file is there. Without them the bundle name is enough to open it.
TEST_F(BundleSetFiles, LoadAssetBundleOfAnUnlistedName) {
    WriteAll(folder_ + "loose.abd", Bytes(Build("loose.abd", {Text("t", "loose")})));
    AssetBundleSet hashed(folder_, true);
    EXPECT_EQ(hashed.LoadAssetBundle("loose.abd"), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "LoadAssetBundle not in set: loose.abd"));
    AssetBundleSet plain(folder_);
    auto* bundle = plain.LoadAssetBundle("loose.abd");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->LoadAsset<OvraEngine::TextAsset>("t")->text(), "loose");
}

TEST_F(BundleSetFiles, LoadAssetBundleAtTheConfiguredOffset) {
    dir_.Write("own/a.abd", Build("a.abd", {Text("t", "offset")}), 64);
    AssetBundleSet set(folder_);
    Fill(set);
    // The offset is still 0, so the open starts in the 64 bytes before the bundle and fails. The
    // later success is thus due to the setting.
    EXPECT_EQ(set.LoadAssetBundle("a.abd"), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "LoadAssetBundle failed: " + folder_ + "a.abd"));
    AssetBundleManager::ab_offet = 64;
    auto* bundle = set.LoadAssetBundle("a.abd");
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->LoadAsset<OvraEngine::TextAsset>("t")->text(), "offset");
}

// Each masked bundle reads through its own stream: opening a second one must not take the first
// one's bytes away while it still loads from them.
TEST_F(BundleSetFiles, MaskedBundlesEachReadThroughTheirOwnStream) {
    AssetBundleManager::res_encrypt = true;
    AssetBundleSet set(folder_, true);
    Fill(set);
    // The set uses hash names, so the files are called by those, while the bundle inside keeps its
    // own name.
    WriteAll(folder_ + "h_a", Masked(Bytes(Build("a.abd", {Text("ta", "first")}))));
    WriteAll(folder_ + "h_b", Masked(Bytes(Build("b.abd", {Text("tb", "second")}))));
    auto* a = set.LoadAssetBundle("a.abd");
    // The second bundle is opened before anything is read from the first. With one shared stream
    // the load from the first below would read the wrong bytes.
    auto* b = set.LoadAssetBundle("b.abd");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->LoadAsset<OvraEngine::TextAsset>("ta")->text(), "first");
    EXPECT_EQ(b->LoadAsset<OvraEngine::TextAsset>("tb")->text(), "second");
    // An unmasked file does not open as a masked bundle.
    WriteAll(folder_ + "h_c", Bytes(Build("c.abd", {Text("tc", "plain")})));
    // The plain bytes go through the mask too and come out scrambled, so there is no bundle to be
    // found in them.
    EXPECT_EQ(set.LoadAssetBundle("c.abd"), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "LoadAssetBundle failed: " + folder_ + "h_c"));
    // Missing file.
    set.Add("d.abd", "m", 1, std::optional<std::string>("h_d"));
    EXPECT_EQ(set.LoadAssetBundle("d.abd"), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "LoadAssetBundle failed: " + folder_ + "h_d"));
}

TEST_F(BundleSetFiles, ReadManifestKeepsTheManifestAndUnloadsItsBundle) {
    OvraEngine::AssetBundleManifest manifest;
    manifest.SetBundle("a.abd", {"b.abd"});
    manifest.SetBundle("b.abd", {});
    const auto text = manifest.ToJson();
    // The manifest is the single asset of a bundle called after the platform. ReadManifest without
    // an argument opens this one here.
    dir_.Write("own/Linux", Build("Linux", {OvraEngine::testing::Entry("AssetBundleManifest",
                                                                       "OvraEngine.AssetBundleManifest", text)}));
    AssetBundleSet set(folder_);
    Fill(set);
    set.Add("Linux", "m", 1, 0);
    // Set to true beforehand, so that the check below shows ReadManifest clearing it.
    set.is_zip_ = true;
    set.ReadManifest();
    ASSERT_NE(set.manifest_, nullptr);
    EXPECT_FALSE(set.is_zip_);
    // The dependencies are asked for after the bundle has been unloaded, so the manifest must not
    // depend on the bundle staying open.
    EXPECT_EQ(set.manifest_->GetAllDependencies("a.abd"), std::vector<std::string>{"b.abd"});
    EXPECT_EQ(OvraEngine::AssetBundle::GetAllLoadedAssetBundles().size(), 0u);

    // A platform whose bundle is missing leaves no manifest.
    set.ReadManifest(std::string("Android"));
    // The manifest read before is dropped, not kept, when the bundle of the other platform cannot
    // be opened.
    EXPECT_EQ(set.manifest_, nullptr);
}

// ---- file reader ------------------------------------------------------------------------------

TEST_F(BundleSetFiles, FileReaderTakesUrlsThroughTheWebFetcher) {
    // The fetcher answers a single address, which is the folder and the file name of the version
    // file joined. Any other spelling by the set would make the read below fail.
    ovra::NativeAppUtils::SetWebFetcher([](const std::string& url, std::string& text) {
        if (url != "jar:file:///pkg!/assets/Linux/_AssetBundleSetVersion.txt") return false;
        text = "5\nAB\nt\n";
        return true;
    });
    AssetBundleSet set("jar:file:///pkg!/assets/Linux/");
    EXPECT_TRUE(set.ReadVersion());
    EXPECT_EQ(set.svn_version_, 5);
    EXPECT_EQ(AssetBundleSet::ReadFileBytes("http://host/missing"), std::nullopt);
    // This fetcher has no way to hand out a reason, so the log carries a general text before the
    // address.
    EXPECT_TRUE(log_.Contains(LogType::Log, "_ReadFile fail:web request failed:http://host/missing"));
}

TEST_F(BundleSetFiles, AFailedFetchLogsTheLoadersErrorText) {
    // This form has a third argument for the reason. Its text takes the place of the general one
    // in the log.
    ovra::NativeAppUtils::SetWebFetcherWithError([](const std::string&, std::string&, std::string& error) {
        error = "HTTP 404";
        return false;
    });
    EXPECT_EQ(AssetBundleSet::ReadFileBytes("http://host/missing"), std::nullopt);
    EXPECT_TRUE(log_.Contains(LogType::Log, "_ReadFile fail:HTTP 404:http://host/missing"));
    AssetBundleSet set("jar:file:///pkg!/assets/Linux/");
    // The set's own readers go the same way: the failed fetch counts as a missing file, so ReadSet
    // answers false and does not throw.
    EXPECT_FALSE(set.ReadSet());
    EXPECT_TRUE(log_.Contains(LogType::Log, "_ReadFile fail:HTTP 404:jar:file:///pkg!/assets/Linux/_AssetBundleSet.txt"));
}

}  // namespace
