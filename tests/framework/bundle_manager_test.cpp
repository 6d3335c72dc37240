// The bundle manager: language remap, bundle paths, the choice of copy (with the check of an
// external copy's bytes), cached opens with dependencies, subsets and placeholders, the loads,
// unloading, replacing and clearing, atlases and the dumps.
#include <gtest/gtest.h>

#include "engine/render/sprite.h"
#include "tests/framework/bundle_manager_fixture.h"

namespace ovra::AssetBundles::testing {
namespace {

using OvraEngine::AssetBundle;
using OvraEngine::LogType;
using OvraEngine::TextAsset;
using OvraEngine::TypeRegistry;

std::string TextOf(const std::shared_ptr<OvraEngine::Object>& asset) {
    auto* text = dynamic_cast<TextAsset*>(asset.get());
    return text ? std::string(text->text()) : std::string("<none>");
}

// The cast to unsigned char matters: std::toupper is undefined for negative values other than EOF,
// which a signed char can hold.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// ---- names and paths -------------------------------------------------------------------------

TEST(BundleManagerNames, LanguageRemap) {
    struct Case {
        const char* variant;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"chs", "ui.language.abd", "ui.language.abd.chs"},      // gains the variant
        {"chs", "ui.language.abd.cht", "ui.language.abd.chs"},  // another variant replaced
        {"chs", "ui.language.abd.chs", "ui.language.abd.chs"},  // already that variant
        {"chs", "ui.main.abd", "ui.main.abd"},                  // not a language bundle
        {"chs", "ui.main.abd.bak", "ui.main.abd"},              // text after the last .abd is cut
        {"chs", ".abd.cht", ".abd.cht"},                        // .abd only at position 0: kept
        {"cht", "language.abd", "language.abd.cht"},
        {"", "ui.language.abd.cht", "ui.language.abd.cht"},     // no variant: nothing changes
    };
    for (const auto& c : cases) {
        AssetBundleManager::lang_variant = c.variant;
        EXPECT_EQ(AssetBundleManager::_RemapVariantName(c.in), c.out) << c.variant << " " << c.in;
    }
    // The variant is static and would carry the last case's empty value into later tests;
    // SubsetTest relies on names ending in ".chs".
    AssetBundleManager::lang_variant = "chs";
}

TEST(BundleManagerNames, BundlePathWithAndWithoutHashFolders) {
    AssetBundleManager::use_hash_path = false;
    EXPECT_EQ(AssetBundleManager::GetABPath("/f/", "abcdef"), "/f/abcdef");
    // With hash folders on, the first two characters of the name become a folder: "abcdef" lands
    // in "ab/".
    AssetBundleManager::use_hash_path = true;
    EXPECT_EQ(AssetBundleManager::GetABPath("/f/", "abcdef"), "/f/ab/abcdef");
    // Static as well, so it is put back for the tests that follow.
    AssetBundleManager::use_hash_path = false;
}

TEST_F(BundleManagerTest, LogHelperDropsDebugAndMapsTheOtherLevels) {
    using L = AssetBundleManager::LogType;
    AssetBundleManager::Log(L::Debug, "m-debug");
    AssetBundleManager::Log(L::Info, "m-info");
    AssetBundleManager::Log(L::Warning, "m-warning");
    AssetBundleManager::Log(L::Error, "m-error");
    std::vector<std::pair<LogType, std::string>> got;
    // rfind at position 0 is a starts-with test. It keeps unrelated log entries out, so the
    // comparison below can demand exactly three messages in order, which also proves that
    // "m-debug" was dropped.
    for (const auto& e : log_.entries())
        if (e.message.rfind("m-", 0) == 0) got.emplace_back(e.type, e.message);
    EXPECT_EQ(got, (std::vector<std::pair<LogType, std::string>>{
                       {LogType::Log, "m-info"}, {LogType::Warning, "m-warning"}, {LogType::Error, "m-error"}}));
}

// Uses the bare fixture, on which Initialize has not been called. The bundle open reports the
// missing set-up, and the asset load on top of it adds an error of its own naming the asset and
// the bundle.
TEST_F(BundleManagerTest, OpeningBeforeInitializeAnswersNoneWithTheError) {
    EXPECT_EQ(AssetBundleManager::LoadAssetBundle("a.abd"), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "Please Initialize MD5Set By calling AssetbundleManage.Initialize!!"));
    EXPECT_EQ(AssetBundleManager::LoadAssetSync("a.abd", "x", nullptr), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "Can't Load x for AssetBundle a.abd In LoadAssetSync, Error:"));
}

// ---- choice of copy --------------------------------------------------------------------------

// Sets filled by hand over real bundle files: "x.abd" holds "inner" in the shipped folder and
// "external" in the persistent one.
class CopyChoiceTest : public BundleManagerTest {
protected:
    // Stands in for Initialize: it writes both files, keeps the md5 that WriteBundles returns for
    // each, and installs empty sets for the tests to fill.
    void SetUp() override {
        inner_file_md5 = WriteBundles(Inner(), {{"x.abd", {{"t", "inner"}}, {}}})["x.abd"];
        external_file_md5 = WriteBundles(External(), {{"x.abd", {{"t", "external"}}, {}}})["x.abd"];
        AssetBundleManager::sInnerSet = std::make_unique<AssetBundleSet>(Inner());
        AssetBundleManager::sExternalSet = std::make_unique<AssetBundleSet>(External());
        // Marks the bundle valid by hand, since no subset is added here. A bundle outside the
        // valid ones is cached as an empty placeholder and its loads answer null.
        AssetBundleManager::valid_bundles["x.abd"] = 1;
    }
    std::string inner_file_md5, external_file_md5;
};

// The external copy must pass three conditions together, and each failing case breaks one of them.
// The two files hold different text, so the loaded text tells which copy was opened.
TEST_F(CopyChoiceTest, ExternalOnlyWhenItsMd5DiffersItsStateIsTwoAndItsBytesMatch) {
    struct Case {
        const char* what;
        bool in_external;
        // "UPPER" and "SAME" are markers too, swapped in the loop for the external md5 in capitals
        // and for the shipped file's md5, because the real values are known only once the files
        // are written.
        std::string external_md5;  // "" : the real md5 of the external file
        int state;
        const char* expect;
        // Expected only where the listing asks for the external copy but its bytes disagree; the
        // other refusals are ordinary choices and log no mismatch.
        bool mismatch_error;
    };
    const Case cases[] = {
        {"newer copy", true, "", 2, "external", false},
        {"newer copy, md5 in upper case", true, "UPPER", 2, "external", false},
        {"same md5 as shipped", true, "SAME", 2, "inner", false},
        {"state not 2", true, "", 1, "inner", false},
        {"not listed externally", false, "", 0, "inner", false},
        {"bytes do not match the listed md5", true, "0123456789abcdef0123456789abcdef", 2, "inner", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A bundle still cached from the previous case would be answered again without a new
        // choice of copy.
        AssetBundleManager::UnloadAllAssetBundle();
        // Forgets earlier successful checks, so no case leans on a verification made by another.
        AssetBundleManager::_sVerifiedExternal.clear();
        log_.Clear();
        auto& ext = *AssetBundleManager::sExternalSet;
        ext.list_.clear();
        AssetBundleManager::sInnerSet->list_.clear();
        // The typed empty optional selects the Add that takes a hash name; an int in that position
        // is the state, as in the external listing below.
        AssetBundleManager::sInnerSet->Add("x.abd", inner_file_md5, 1, std::optional<std::string>());
        std::string md5 = c.external_md5;
        if (md5.empty()) md5 = external_file_md5;
        if (md5 == "UPPER") md5 = Upper(external_file_md5);
        if (md5 == "SAME") md5 = inner_file_md5;
        // For the case not listed externally the set stays empty, although the file itself is
        // still in the external folder.
        if (c.in_external) ext.Add("x.abd", md5, 1, c.state);

        const auto asset = AssetBundleManager::LoadAssetSync("x.abd", "t", TypeRegistry::Of<TextAsset>());
        EXPECT_EQ(TextOf(asset), c.expect);
        // Compares in both directions, so a needless mismatch error fails the case just as a
        // missing one does.
        EXPECT_EQ(log_.Contains(LogType::Error, "does not match its md5"), c.mismatch_error);
    }
}

// The check is remembered as name to md5. After the first load the record holds external_file_md5;
// once the listing says "ffff...", the record no longer matches, the file is checked again, fails,
// and the shipped copy is used.
TEST_F(CopyChoiceTest, AnExternalCopyIsCheckedOncePerRunAndAgainAfterItsMd5Changes) {
    AssetBundleManager::sInnerSet->Add("x.abd", inner_file_md5, 1, std::optional<std::string>());
    AssetBundleManager::sExternalSet->Add("x.abd", external_file_md5, 1, 2);
    EXPECT_EQ(TextOf(AssetBundleManager::LoadAssetSync("x.abd", "t", nullptr)), "external");
    EXPECT_EQ(AssetBundleManager::_sVerifiedExternal.at("x.abd"), external_file_md5);
    // The file changes under the manager with a new listed md5 that it does not match.
    AssetBundleManager::UnloadAssetBundle("x.abd");
    // Adding the same name again replaces its listing. The bytes on disk stay as they were, so the
    // mismatch comes from the new md5 alone.
    AssetBundleManager::sExternalSet->Add("x.abd", "ffffffffffffffffffffffffffffffff", 1, 2);
    EXPECT_EQ(TextOf(AssetBundleManager::LoadAssetSync("x.abd", "t", nullptr)), "inner");
    EXPECT_TRUE(log_.Contains(LogType::Error, "does not match its md5"));
}

// ---- cached opens, dependencies, subsets -----------------------------------------------------

class SubsetTest : public BundleManagerTest {
protected:
    // Builds a small shipped folder: bundles with their assets and dependencies, then two subsets.
    // The a, b, c cycle sits in "20_more", which start-up leaves invalid, while "10_app" holds d,
    // e and the language bundle. The files must exist before Initialize is called.
    void SetUp() override {
        WriteInnerFolder({{"a.abd", {{"t", "a"}}, {"b.abd"}},
                          {"b.abd", {{"t", "b"}}, {"c.abd"}},
                          {"c.abd", {{"t", "c"}}, {"a.abd"}},  // a cycle back to a
                          {"d.abd", {{"t", "d"}}, {}},
                          {"ui.language.abd.chs", {{"t", "chs"}}, {}},
                          {"e.abd", {{"t", "e"}}, {"ui.language.abd"}}},
                         {{"10_app", {"d.abd", "e.abd", "ui.language.abd.chs"}}, {"20_more", {"a.abd", "b.abd", "c.abd"}}});
        AssetBundleManager::Initialize();
    }
    // True for an entry that holds an open bundle. A name without an entry and a placeholder both
    // give false, so tests that mean "never touched" check count on the cache instead.
    static bool Loaded(const std::string& name) {
        auto it = AssetBundleManager::_sABDict.find(name);
        return it != AssetBundleManager::_sABDict.end() && it->second;
    }
    // True for a name that is cached with no bundle behind it, the mark left by opening a bundle
    // that is not valid yet.
    static bool Placeholder(const std::string& name) {
        auto it = AssetBundleManager::_sABDict.find(name);
        return it != AssetBundleManager::_sABDict.end() && !it->second;
    }
};

TEST_F(SubsetTest, StartUpMakesTheAppSubsetValid) {
    EXPECT_TRUE(AssetBundleManager::IsSubsetValid("10_app"));
    EXPECT_FALSE(AssetBundleManager::IsSubsetValid("20_more"));
    EXPECT_EQ(AssetBundleManager::valid_bundles.at("d.abd"), 1);
    EXPECT_TRUE(log_.Contains(LogType::Log, "AddValidSubset 10_app 2"));
    EXPECT_EQ(TextOf(AssetBundleManager::LoadAssetSync("d.abd", "t", nullptr)), "d");
}

TEST_F(SubsetTest, DependenciesAreOpenedRemappedAndCyclesEnd) {
    ASSERT_NE(AssetBundleManager::LoadAssetBundle("e.abd"), nullptr);
    // e depends on "ui.language.abd", remapped to the current language's bundle.
    EXPECT_TRUE(Loaded("ui.language.abd.chs"));
    // The cache is keyed by the remapped name, so the bare name from e's dependency list must
    // leave no entry.
    EXPECT_FALSE(AssetBundleManager::_sABDict.count("ui.language.abd"));
}

TEST_F(SubsetTest, APlaceholderReopenedByAddValidSubsetGetsItsDependencies) {
    // "a.abd" belongs to "20_more", which is not valid yet, so the load answers null and leaves a
    // placeholder behind.
    EXPECT_EQ(AssetBundleManager::LoadAssetSync("a.abd", "t", nullptr), nullptr);
    EXPECT_TRUE(Placeholder("a.abd"));
    EXPECT_FALSE(AssetBundleManager::_sABDict.count("b.abd"));  // a placeholder follows nothing
    EXPECT_TRUE(log_.Contains(LogType::Error, "LoadAssetBundle error: a.abd"));

    AssetBundleManager::AddValidSubset("20_more");
    // No load has been called since the subset was added, so the open bundle is the work of
    // AddValidSubset itself. b and c were never requested by name and arrive through a's
    // dependencies.
    EXPECT_TRUE(Loaded("a.abd"));
    EXPECT_TRUE(Loaded("b.abd"));
    EXPECT_TRUE(Loaded("c.abd"));  // through b, and the cycle back to a ends
    EXPECT_EQ(TextOf(AssetBundleManager::LoadAssetSync("a.abd", "t", nullptr)), "a");
    EXPECT_EQ(AssetBundleManager::valid_bundles.at("a.abd"), 1);
    // Valid once: a second call changes nothing.
    AssetBundleManager::AddValidSubset("20_more");
    // Counting the subset again would give 2 here.
    EXPECT_EQ(AssetBundleManager::valid_bundles.at("a.abd"), 1);
}

// valid_bundles counts how many valid subsets list a bundle. d.abd is in "10_app" and
// "30_overlap", so it reaches 2; a.abd gets 2 from "20_more" and "30_overlap"; zz.abd is in one
// subset and stays at 1.
TEST_F(SubsetTest, OverlappingSubsetsCountEachBundleOncePerSubsetInNameOrder) {
    // Names before, between and after the valid ones, and names the app subset lists already.
    AssetBundleManager::sExternalSet->subset_map_["30_overlap"] =
        SubsetInfo{"30_overlap", {}, {"0.abd", "a.abd", "d.abd", "dd.abd", "ui.language.abd.chs", "zz.abd"}};
    AssetBundleManager::AddValidSubset("20_more");
    AssetBundleManager::AddValidSubset("30_overlap");
    const std::vector<std::pair<std::string, int>> expected = {
        {"0.abd", 1}, {"a.abd", 2},  {"b.abd", 1}, {"c.abd", 1}, {"d.abd", 2},
        {"dd.abd", 1}, {"e.abd", 1}, {"ui.language.abd.chs", 2}, {"zz.abd", 1}};
    std::vector<std::pair<std::string, int>> held;
    for (const auto& [name, count] : AssetBundleManager::valid_bundles) held.emplace_back(std::string(name), count);
    // Comparing whole vectors checks the order and the absence of extra names along with the
    // counts.
    EXPECT_EQ(held, expected);
    // The counts outlive the map they were read from.
    AssetBundleManager::sExternalSet->subset_map_.clear();
    // dd.abd and zz.abd came solely from the subset just erased, so finding them shows that their
    // keys do not depend on its storage.
    EXPECT_EQ(AssetBundleManager::valid_bundles.at("dd.abd"), 1);
    EXPECT_TRUE(AssetBundleManager::valid_bundles.count("zz.abd"));
}

// Subsets are looked up in the external set's map. A name found only in the inner one is reported
// as an error, and neither the valid subsets nor the bundle counts may change.
TEST_F(SubsetTest, ASubsetOnlyTheInnerMapHoldsChangesNothing) {
    AssetBundleManager::sInnerSet->subset_map_["30_inner_only"] = SubsetInfo{"30_inner_only", {}, {"a.abd"}};
    AssetBundleManager::AddValidSubset("30_inner_only");
    EXPECT_TRUE(log_.Contains(LogType::Error, "AddValidSubset error not find subset name = 30_inner_only"));
    EXPECT_FALSE(AssetBundleManager::IsSubsetValid("30_inner_only"));
    EXPECT_FALSE(AssetBundleManager::valid_bundles.count("a.abd"));
}

TEST_F(SubsetTest, SyncLoadsAnswerNoneWithTheirErrors) {
    // Here the bundle opens and the asset is missing; the calls below fail earlier, at a bundle
    // that does not exist. Both kinds answer null, and the message names the loader that was
    // called.
    EXPECT_EQ(AssetBundleManager::LoadAssetSync("d.abd", "missing", nullptr), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "Can't Load missing for AssetBundle d.abd In LoadAssetSync, Error:"));
    EXPECT_EQ(AssetBundleManager::LoadSubAssetSync("nothing.abd", "t", "s", nullptr), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "Can't Load t for AssetBundle nothing.abd In LoadSubAssetSync, Error:"));
    // A failed asynchronous load gives a null handle rather than one that finishes empty, so
    // callers must test it before waiting on it.
    EXPECT_EQ(AssetBundleManager::LoadAssetAsync("nothing.abd", "t", nullptr), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "Can't Load t for AssetBundle nothing.abd In LoadAssetAsync, Error:"));
    EXPECT_EQ(AssetBundleManager::LoadSubAssetAsync("nothing.abd", "t", "s", nullptr), nullptr);
    EXPECT_TRUE(log_.Contains(LogType::Error, "Can't Load t for AssetBundle nothing.abd In LoadSubAssetAsync, Error:"));
    // Neither failed asynchronous call may leave an operation in the pending list.
    EXPECT_TRUE(AssetBundleManager::_sLoadingOpts.empty());
    // A bundle that opens but holds no sub-asset of that name is an answer, not a failure.
    log_.Clear();
    EXPECT_EQ(AssetBundleManager::LoadSubAssetSync("d.abd", "t", "no such part", nullptr), nullptr);
    EXPECT_FALSE(log_.Contains(LogType::Error, "In LoadSubAssetSync"));
}

TEST_F(SubsetTest, UnloadingKeepsLoadedObjectsAndEmptiesTheCache) {
    auto asset = AssetBundleManager::LoadAssetSync("d.abd", "t", nullptr);
    ASSERT_TRUE(asset);
    AssetBundleManager::UnloadAssetBundle("d.abd");
    EXPECT_FALSE(AssetBundleManager::_sABDict.count("d.abd"));
    // Unloading drops the cache entry but does not destroy what was loaded from the bundle.
    EXPECT_TRUE(OvraEngine::Object::IsAlive(asset.get()));
    AssetBundleManager::LoadAssetBundle("e.abd");
    AssetBundleManager::UnloadAllAssetBundle();
    EXPECT_TRUE(AssetBundleManager::_sABDict.empty());
    // Validity is separate from the cache: emptying the cache leaves the subset valid, so its
    // bundles can be opened again.
    EXPECT_TRUE(AssetBundleManager::IsSubsetValid("10_app"));
}

TEST_F(SubsetTest, ClearAllDestroysLoadedObjectsAndDropsEverything) {
    auto asset = AssetBundleManager::LoadAssetSync("d.abd", "t", nullptr);
    ASSERT_TRUE(asset);
    AssetBundleManager::ClearAll();
    // The shared_ptr still holds the C++ object, so the pointer is good to pass; IsAlive reports
    // that the engine object was destroyed despite that reference.
    EXPECT_FALSE(OvraEngine::Object::IsAlive(asset.get()));
    EXPECT_FALSE(AssetBundleManager::sInnerSet || AssetBundleManager::sExternalSet || AssetBundleManager::sDownloadSet);
    EXPECT_TRUE(AssetBundleManager::_sABDict.empty());
    EXPECT_TRUE(AssetBundleManager::valid_subsets.empty());
    EXPECT_TRUE(AssetBundleManager::valid_bundles.empty());
    EXPECT_FALSE(AssetBundleManager::IsClearUnusedResOK());  // a release was requested
}

// In contrast to ClearAll, the loaded object survives. The cache is emptied and "20_more" loses
// its validity, leaving "10_app" alone.
TEST_F(SubsetTest, ReloadReturnsToOnlyTheAppSubsetKeepingLoadedObjects) {
    AssetBundleManager::AddValidSubset("20_more");
    auto asset = AssetBundleManager::LoadAssetSync("a.abd", "t", nullptr);
    ASSERT_TRUE(asset);
    AssetBundleManager::_need_unload = false;  // the fixture's clear asked for one
    AssetBundleManager::Reload();
    EXPECT_TRUE(OvraEngine::Object::IsAlive(asset.get()));
    EXPECT_TRUE(AssetBundleManager::_sABDict.empty());
    EXPECT_EQ(AssetBundleManager::valid_subsets, std::set<std::string>{"10_app"});
    // With the flag lowered before the call, this shows that Reload itself requests no release of
    // unused resources.
    EXPECT_TRUE(AssetBundleManager::IsClearUnusedResOK());
}

TEST_F(SubsetTest, DumpsListTheCacheAndThePendingLoads) {
    AssetBundleManager::LoadAssetBundle("d.abd");
    // a.abd is not valid, so this leaves a placeholder. The dump counts it together with the open
    // d.abd, which gives the 2 expected below.
    AssetBundleManager::LoadAssetBundle("a.abd");
    // Drops what the two loads logged, so a bundle name found below must come from the dump.
    log_.Clear();
    AssetBundleManager::DumpAssetBundleInfo();
    EXPECT_TRUE(log_.Contains(LogType::Log, "============= DumpAssetBundleInfo, info count 2 ============="));
    EXPECT_TRUE(log_.Contains(LogType::Log, "d.abd"));
    EXPECT_TRUE(log_.Contains(LogType::Log, "============= _sCurABProcessingOpts, count 0 ==========="));
    // For a name that is not cached, the dump still prints its begin and end lines around the
    // notice. These texts are matched to the letter.
    AssetBundleManager::DumpAssetBundleInfoByName("zz.abd");
    EXPECT_TRUE(log_.Contains(LogType::Log, "============= DumpAssetBundleInfo:zz.abd Begin ============="));
    EXPECT_TRUE(log_.Contains(LogType::Log, "======== Not Contail Assetbundle:zz.abd in Load Infos"));
    EXPECT_TRUE(log_.Contains(LogType::Log, "============= DumpAssetBundleInfo:zz.abd End ============="));
}

// ---- replacing -------------------------------------------------------------------------------

TEST_F(SubsetTest, UpdateAssetBundleMovesTheNewFileOverTheTargetAndReopensIt) {
    ASSERT_EQ(TextOf(AssetBundleManager::LoadAssetSync("d.abd", "t", nullptr)), "d");
    const auto md5 = WriteBundles(root_ + "/new/", {{"d.abd", {{"t", "d2"}}, {}}})["d.abd"];
    // Puts a file at the target so that the move has something to overwrite.
    WriteAll(External() + "d.abd", "old external copy");
    // Lists the new md5 with state 2 before the update, so the external copy qualifies as soon as
    // its bytes are in place.
    AssetBundleManager::sExternalSet->Add("d.abd", md5, 1, 2);

    AssetBundleManager::UpdateAssetBundle("d.abd", root_ + "/new/d.abd");
    EXPECT_FALSE(fs::exists(root_ + "/new/d.abd"));
    EXPECT_EQ(NativeAppUtils::MD5File(External() + "d.abd"), md5);
    // No unload is called here: the shipped copy cached by the first load must have been replaced
    // by the update.
    EXPECT_EQ(TextOf(AssetBundleManager::LoadAssetSync("d.abd", "t", nullptr)), "d2");
}

TEST_F(SubsetTest, AnUpdatedCopyWhoseBytesDoNotMatchItsListingIsNotOpened) {
    ASSERT_EQ(TextOf(AssetBundleManager::LoadAssetSync("d.abd", "t", nullptr)), "d");
    WriteBundles(root_ + "/new/", {{"d.abd", {{"t", "d2"}}, {}}});
    // The listing qualifies by state and by differing from the shipped md5, so the check of the
    // bytes is what turns the new file away.
    AssetBundleManager::sExternalSet->Add("d.abd", "00000000000000000000000000000000", 1, 2);
    AssetBundleManager::UpdateAssetBundle("d.abd", root_ + "/new/d.abd");
    EXPECT_TRUE(log_.Contains(LogType::Error, "does not match its md5"));
    EXPECT_EQ(TextOf(AssetBundleManager::LoadAssetSync("d.abd", "t", nullptr)), "d");  // the shipped copy
}

// The caller lists the new md5 after the update: the shipped copy must not stay cached until the
// next unload.
TEST_F(SubsetTest, AnUpdateListedAfterwardsIsOpenedAtTheNextLoad) {
    ASSERT_EQ(TextOf(AssetBundleManager::LoadAssetSync("d.abd", "t", nullptr)), "d");
    const auto md5 = WriteBundles(root_ + "/new/", {{"d.abd", {{"t", "d2"}}, {}}})["d.abd"];
    // At this point nothing in the external set lists the new file. The update must therefore
    // leave neither a cached bundle nor a verification record, or the next load would answer from
    // the old state.
    AssetBundleManager::UpdateAssetBundle("d.abd", root_ + "/new/d.abd");
    EXPECT_FALSE(AssetBundleManager::_sABDict.count("d.abd"));
    EXPECT_FALSE(AssetBundleManager::_sVerifiedExternal.count("d.abd"));
    // Now the listing matches the moved bytes, and the next load chooses the copy afresh.
    AssetBundleManager::sExternalSet->Add("d.abd", md5, 1, 2);
    EXPECT_EQ(TextOf(AssetBundleManager::LoadAssetSync("d.abd", "t", nullptr)), "d2");
}

TEST_F(SubsetTest, UpdateAssetBundleThatCannotMoveLeavesTheTargetInPlace) {
    WriteAll(External() + "d.abd", "current copy");
    // The source does not exist. The exception must leave the current external file untouched, not
    // removed to make room.
    EXPECT_THROW(AssetBundleManager::UpdateAssetBundle("d.abd", root_ + "/missing/d.abd"), std::runtime_error);
    EXPECT_EQ(ReadAll(External() + "d.abd"), "current copy");
    // A parent step, an absolute path and a backslash: names that could lead out of the external
    // folder or be read as a path are refused before the source is moved.
    for (const char* bad : {"../d.abd", "/etc/d.abd", "sub\\d.abd"}) {
        // Written anew in each pass, so the existence check speaks for that name alone.
        WriteAll(root_ + "/new/x", "x");
        EXPECT_THROW(AssetBundleManager::UpdateAssetBundle(bad, root_ + "/new/x"), std::runtime_error) << bad;
        EXPECT_TRUE(fs::exists(root_ + "/new/x")) << bad;
    }
}

TEST_F(SubsetTest, UpdateAssetBundleWithHashNamesNeedsTheExternalListing) {
    AssetBundleManager::use_hash_name = true;
    WriteAll(root_ + "/new/x", "x");
    // With hash names on, the target's file name comes from the external listing, so an unlisted
    // bundle has no destination. The source must survive this failure, because the second update
    // moves the same file.
    EXPECT_THROW(AssetBundleManager::UpdateAssetBundle("unlisted.abd", root_ + "/new/x"), std::runtime_error);
    AssetBundleManager::sExternalSet->Add("listed.abd", "00", 1, std::optional<std::string>("a1b2c3"));
    AssetBundleManager::use_hash_path = true;
    AssetBundleManager::UpdateAssetBundle("listed.abd", root_ + "/new/x");
    // The listed hash "a1b2c3" becomes the file name and its first two characters the folder,
    // giving "a1/a1b2c3".
    EXPECT_EQ(ReadAll(External() + "a1/a1b2c3"), "x");
}

// ---- atlases ---------------------------------------------------------------------------------

TEST_F(SubsetTest, AtlasRequestsAreHandledOnceAndNameTheirBundle) {
    const size_t handlers = OvraEngine::SpriteAtlasManager::handlerCount();
    AssetBundleManager::Reload();
    AssetBundleManager::Initialize();
    // Running Initialize again after Reload must not register a second handler, or one atlas
    // request would be answered twice.
    EXPECT_EQ(OvraEngine::SpriteAtlasManager::handlerCount(), handlers);

    struct Case {
        int variant;
        const char* tag;
        const char* bundle;
        const char* asset;
    };
    // The tag gives both names. In the bundle name it is lower-cased, "_pack" is dropped, the
    // first "--" turns into a dot and the second vanishes: "ui.commonicons.abd". Variant 1 changes
    // the asset name alone, putting "_low" after "Common_pack".
    const Case cases[] = {
        {0, "UI--Common_pack--Icons", "ui.commonicons.abd", "UI--Common_pack--Icons"},
        {1, "UI--Common_pack--Icons", "ui.commonicons.abd", "UI--Common_pack_low--Icons"},
    };
    for (const auto& c : cases) {
        AssetBundleManager::atlas_variant = c.variant;
        log_.Clear();
        bool called = false;
        // A non-null marker that is never dereferenced; it lets the check below tell a callback
        // that passed null from one that left got unchanged.
        OvraEngine::SpriteAtlas* got = reinterpret_cast<OvraEngine::SpriteAtlas*>(1);
        AssetBundleManager::RequestAtlas(c.tag, [&](OvraEngine::SpriteAtlas* a) {
            called = true;
            got = a;
        });
        // Checked right after the call, so the callback must run before RequestAtlas returns, even
        // though the bundle does not exist and the load fails. A requester is told null instead of
        // being left waiting.
        EXPECT_TRUE(called);
        EXPECT_EQ(got, nullptr);
        EXPECT_TRUE(log_.Contains(LogType::Warning, std::string("RequestAtlas: ") + c.tag));
        EXPECT_TRUE(log_.Contains(LogType::Error, std::string("Can't Load ") + c.asset + " for AssetBundle " + c.bundle))
            << c.variant;
    }
}

}  // namespace
}  // namespace ovra::AssetBundles::testing
