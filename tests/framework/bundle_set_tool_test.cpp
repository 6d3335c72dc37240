// The bundletool's index files, read back by the bundle sets the runner uses: what the build
// writes must be what the sets read, with hash names, hash folders, masking and keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/manifest.h"
#include "engine/assets/text_asset.h"
#include "framework/resources/asset_bundle_manager.h"
#include "framework/resources/asset_bundle_set.h"
#include "framework/utils/native_app_utils.h"
#include "tests/engine/assets/assets_test_util.h"
#include "tools/bundletool/index_files.h"

namespace {

namespace fs = std::filesystem;
using ovra::AssetBundles::ABFileStream;
using ovra::AssetBundles::AssetBundleConst;
using ovra::AssetBundles::AssetBundleManager;
using ovra::AssetBundles::AssetBundleSet;
using Json = nlohmann::json;

// Reads the exact bytes, since the tests compare digests and sizes with them. A file that cannot
// be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Fixture that builds a small bundle folder from a JSON description and reads it back with
// AssetBundleSet. The builder takes its choices from the description and the environment, while
// the reader takes them from static switches. A test must therefore set the switches to match what
// it built, and the fixture returns them to plain values before and after.
class BundleSetTool : public OvraEngine::testing::AssetTest {
protected:
    BundleSetTool() {
        Reset();
        // Must agree with "output" in Description, which the build resolves against dir_.path().
        out_ = dir_.path() / "Linux";
    }
    ~BundleSetTool() override {
        Reset();
        // Environment variables outlive the test within the process, and a leftover mask or key
        // prefix would change later builds.
        for (const char* v : {"OVRA_BUNDLE_MASK", "OVRA_BUNDLE_KEY_PREFIX", "OVRA_TEST_MASK_KEY"}) ::unsetenv(v);
    }
    static void Reset() {
        AssetBundleManager::use_hash_name = false;
        AssetBundleManager::use_hash_path = false;
        AssetBundleManager::ab_offet = 0;
        AssetBundleManager::res_encrypt = false;
        ABFileStream::SetMask(ABFileStream::kDefaultMask);
    }

    // Two bundles (ui depends on common) and the manifest bundle "Linux".
    Json Description(Json index) const {
        // In these initializer lists, braces holding only pairs that start with a string become an
        // object, and other braces become an array. The additional pair of braces around an asset
        // therefore makes a list of one object, and {"common.abd"} is a list of one name.
        Json d = {{"output", "Linux"},
                  {"platform", "Linux"},
                  {"bundles",
                   {{"common.abd", {{"assets", {{{"name", "c"}, {"text", "common text"}}}}}},
                    {"ui.main.abd",
                     {{"dependencies", {"common.abd"}}, {"assets", {{{"name", "Panel"}, {"text", "panel text"}}}}}}}}};
        d["index"] = std::move(index);
        return d;
    }

    // Reports each build error as a test failure but still returns the result, so callers check ok
    // before they read the output.
    ovra::tools::BuildResult Build(const Json& d) {
        auto r = ovra::tools::BuildFolder(d, dir_.path(), {});
        for (const auto& e : r.errors) ADD_FAILURE() << e;
        return r;
    }

    // The marker strings make a failed comparison tell whether the bundle or only the asset inside
    // it could not be loaded.
    std::string Text(AssetBundleSet& set, const std::string& bundle, const std::string& asset) {
        auto* b = set.LoadAssetBundle(bundle);
        if (!b) return "<no bundle>";
        auto t = b->LoadAsset<OvraEngine::TextAsset>(asset);
        return t ? std::string(t->text()) : "<no asset>";
    }

    fs::path out_;
};

TEST_F(BundleSetTool, PlainFolderReadsBackThroughTheSet) {
    // The "Linux" bundle is not described under "bundles": the build makes it for the manifest. A
    // subset may still list it, and the set counts it as the third entry.
    auto r = Build(Description({{"version", 12},
                                {"time", "2026-12-27 18:00"},
                                {"subsets", {{"10_app", {{"bundles", {"common.abd", "Linux"}}}},
                                             {"20_ui", {{"depends", {"10_app"}}, {"bundles", {"ui.main.abd"}}}}}},
                                {"states", {{"ui.main.abd", 2}}}}));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(fs::exists(out_ / "ui.main.abd"));

    AssetBundleSet set(out_.string() + "/");
    ASSERT_TRUE(set.ReadVersion());
    EXPECT_EQ(set.svn_version_, 12);
    EXPECT_EQ(set.time_, "2026-12-27 18:00");
    // The version file carries the digest of the bundle list file in upper case, so a changed list
    // can be told from its version file. The digests of single bundles are compared without the
    // case change.
    EXPECT_EQ(set.md5_, Upper(ovra::NativeAppUtils::MD5(ReadAll(out_ / AssetBundleConst::set_filename))));

    set.ReadSet();
    ASSERT_EQ(set.list_.size(), 3u);
    for (const char* name : {"common.abd", "ui.main.abd", "Linux"}) {
        const std::string bytes = ReadAll(out_ / name);
        EXPECT_EQ(set.GetMD5(name), ovra::NativeAppUtils::MD5(bytes)) << name;
        EXPECT_EQ(set.GetSize(name), static_cast<int32_t>(bytes.size())) << name;
        EXPECT_EQ(set.list_[name].hash_name_, std::nullopt);
    }
    set.ReadSubset();
    ASSERT_EQ(set.subset_map_.size(), 2u);
    EXPECT_EQ(set.subset_map_["20_ui"].depends_, std::set<std::string>{"10_app"});
    EXPECT_EQ(set.subset_map_["10_app"].ab_names_, (std::set<std::string>{"Linux", "common.abd"}));
    set.ReadState();
    EXPECT_EQ(set.GetState("ui.main.abd"), 2);
    // A bundle in the list but without an entry in "states" reads as -1, which keeps it apart from
    // an explicit state 0.
    EXPECT_EQ(set.GetState("common.abd"), -1);

    set.ReadManifest();
    ASSERT_NE(set.manifest_, nullptr);
    EXPECT_EQ(set.manifest_->GetAllDependencies("ui.main.abd"), std::vector<std::string>{"common.abd"});
    EXPECT_EQ(Text(set, "ui.main.abd", "Panel"), "panel text");
}

TEST_F(BundleSetTool, WithoutASubsetMapEveryBundleIsInTheStartUpSubset) {
    // An empty index object still asks for index files, with default values. Leaving "index" out
    // altogether builds bundles only.
    ASSERT_TRUE(Build(Description(Json::object())).ok);
    AssetBundleSet set(out_.string() + "/");
    set.ReadSubset();
    ASSERT_EQ(set.subset_map_.size(), 1u);
    EXPECT_EQ(set.subset_map_[AssetBundleConst::subset_app_name].ab_names_,
              (std::set<std::string>{"Linux", "common.abd", "ui.main.abd"}));
    // The version number is the first line of the version file, and an index that names no version
    // gets 0.
    EXPECT_EQ(ReadAll(out_ / AssetBundleConst::set_version_filename).substr(0, 2), "0\n");
}

TEST_F(BundleSetTool, HashNamesHashFoldersAndMaskingMatchTheRunnersSwitches) {
    // Three sources of hash names meet here: ui.main.abd states its own, common.abd falls back to
    // the MD5 of its bundle name, and the manifest bundle takes platform_hash_name.
    Json d = Description({{"use_hash_name", true}, {"use_hash_path", true}, {"use_mask", true},
                          {"platform_hash_name", "pl4tform"}});
    d["bundles"]["ui.main.abd"]["hash_name"] = "f00dfeed";
    ASSERT_TRUE(Build(d).ok);
    const std::string common_hash = ovra::NativeAppUtils::MD5("common.abd");
    // With hash folders, a file lies in a folder named by the first two characters of its hash
    // name, so f00dfeed is found in f0.
    EXPECT_TRUE(fs::exists(out_ / "f0" / "f00dfeed"));
    EXPECT_TRUE(fs::exists(out_ / "pl" / "pl4tform"));
    EXPECT_TRUE(fs::exists(out_ / common_hash.substr(0, 2) / common_hash));
    EXPECT_FALSE(fs::exists(out_ / "ui.main.abd"));
    EXPECT_FALSE(fs::exists(out_ / "Linux"));
    // Masked on disk: the bundle signature does not show.
    EXPECT_NE(ReadAll(out_ / "f0" / "f00dfeed").substr(0, 4), "OVRB");

    // The switches are turned on only for reading. The second constructor argument picks the list
    // form with hash names and has to match the build as well.
    AssetBundleManager::use_hash_name = AssetBundleManager::use_hash_path = AssetBundleManager::res_encrypt = true;
    AssetBundleSet set(out_.string() + "/", true);
    ASSERT_TRUE(set.ReadVersion());
    set.ReadSet();
    set.ReadSubset();
    ASSERT_EQ(set.list_.size(), 3u);
    EXPECT_EQ(set.list_["ui.main.abd"].hash_name_, "f00dfeed");
    // The digest covers the masked bytes as they lie on disk, so a file can be checked without
    // unmasking it.
    EXPECT_EQ(set.GetMD5("ui.main.abd"), ovra::NativeAppUtils::MD5(ReadAll(out_ / "f0" / "f00dfeed")));
    EXPECT_EQ(set.subset_map_.size(), 1u);
    set.ReadManifest();
    ASSERT_NE(set.manifest_, nullptr);
    EXPECT_EQ(Text(set, "ui.main.abd", "Panel"), "panel text");
    EXPECT_EQ(Text(set, "common.abd", "c"), "common text");
}

TEST_F(BundleSetTool, MaskSettingComesFromTheEnvironment) {
    ::setenv("OVRA_BUNDLE_MASK", "0x3C", 1);
    ASSERT_TRUE(Build(Description({{"use_mask", true}})).ok);
    EXPECT_EQ(ABFileStream::Mask(), ABFileStream::kDefaultMask);  // the build leaves the setting as it was
    AssetBundleManager::res_encrypt = true;
    // The index files are masked too. With the default mask still set, the list does not decode to
    // its three entries, and no exception is expected, so a wrong mask shows up only as a wrong
    // list.
    AssetBundleSet wrong(out_.string() + "/");
    wrong.ReadSet();
    EXPECT_NE(wrong.list_.size(), 3u);
    ABFileStream::SetMask(0x3C);
    AssetBundleSet right(out_.string() + "/");
    right.ReadSet();
    EXPECT_EQ(right.list_.size(), 3u);
    EXPECT_EQ(Text(right, "common.abd", "c"), "common text");

    ::setenv("OVRA_BUNDLE_MASK", "300", 1);
    // Calls BuildFolder directly because Build would report the expected error as a failure. The
    // value 300 is refused as a mask, and the refusal comes before any output folder is made.
    auto r = ovra::tools::BuildFolder(Description({{"use_mask", true}}), dir_.path() / "again", {});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(fs::exists(dir_.path() / "again" / "Linux"));
}

TEST_F(BundleSetTool, MaskKeyEncryptsWithThePrefixedKey) {
    ::setenv("OVRA_TEST_MASK_KEY", "s3cret", 1);
    ASSERT_TRUE(Build(Description({{"mask_key_env", "OVRA_TEST_MASK_KEY"}})).ok);
    AssetBundleSet set(out_.string() + "/");
    // The key protects the bundles but not the index files, so the list is readable before a key
    // is set, while loading a bundle gives null.
    set.ReadSet();
    EXPECT_EQ(set.LoadAssetBundle("common.abd"), nullptr);
    // The variable holds only the second half of the key. The build puts a prefix in front of it,
    // and the reader must be given the joined text.
    OvraEngine::AssetBundle::SetAssetBundleDecryptKey(std::string(AssetBundleManager::kDefaultKeyPrefix) + "s3cret");
    EXPECT_EQ(Text(set, "common.abd", "c"), "common text");

    ::setenv("OVRA_BUNDLE_KEY_PREFIX", "Zzzzz", 1);
    // The output folder in the options replaces the "output" of the description, so this build
    // leaves the first one untouched. The prefix now comes from the environment: "Zzzzz" and
    // "s3cret" give "Zzzzzs3cret".
    ASSERT_TRUE(ovra::tools::BuildFolder(Description({{"mask_key_env", "OVRA_TEST_MASK_KEY"}}), dir_.path(),
                                         {dir_.path() / "other", "", false, 0})
                    .ok);
    AssetBundleSet other((dir_.path() / "other").string() + "/");
    other.ReadSet();
    OvraEngine::AssetBundle::SetAssetBundleDecryptKey("Zzzzzs3cret");
    EXPECT_EQ(Text(other, "ui.main.abd", "Panel"), "panel text");
}

TEST_F(BundleSetTool, BadIndexDescriptionsWriteNothing) {
    struct Case {
        const char* what;
        Json index;
        // Description accepts only the index part, so a case that needs a change elsewhere, such
        // as in a bundle's hash name, makes it through this function. It is null when the index
        // alone is at fault.
        std::function<void(Json&)> edit;
    };
    // Each case breaks one rule in an otherwise valid description. The version 4294967296 is 2^32,
    // which would become a plausible 0 if it were cut to 32 bits instead of being refused.
    const Case cases[] = {
        {"index not an object", Json::array(), nullptr},
        {"version not an integer", {{"version", "3"}}, nullptr},
        {"version past int32", {{"version", 4294967296LL}}, nullptr},
        {"time of two lines", {{"time", "a\nb"}}, nullptr},
        {"hash path without hash names", {{"use_hash_path", true}}, nullptr},
        {"switch not a boolean", {{"use_mask", 1}}, nullptr},
        {"subset lists an unknown bundle", {{"subsets", {{"10_app", {{"bundles", {"nope.abd"}}}}}}}, nullptr},
        {"subset bundles not a list", {{"subsets", {{"10_app", {{"bundles", "common.abd"}}}}}}, nullptr},
        {"state of an unknown bundle", {{"states", {{"nope.abd", 2}}}}, nullptr},
        {"state not an integer", {{"states", {{"common.abd", true}}}}, nullptr},
        {"mask with an offset", {{"use_mask", true}}, [](Json& d) { d["offset"] = 16; }},
        {"hash name leaving the folder", {{"use_hash_name", true}},
         [](Json& d) { d["bundles"]["common.abd"]["hash_name"] = "../x"; }},
        {"hash name used twice", {{"use_hash_name", true}},
         [](Json& d) {
             d["bundles"]["common.abd"]["hash_name"] = "same";
             d["bundles"]["ui.main.abd"]["hash_name"] = "same";
         }},
        {"mask key variable unset", {{"mask_key_env", "OVRA_TEST_UNSET_VARIABLE"}}, nullptr},
        {"two keys", {{"mask_key_env", "OVRA_TEST_MASK_KEY"}}, [](Json& d) { d["key_env"] = "OVRA_TEST_MASK_KEY"; }},
    };
    ::setenv("OVRA_TEST_MASK_KEY", "k", 1);
    // The key variable is set beforehand so that the "two keys" case fails because two keys are
    // named, not because the variable is unset.
    for (const auto& c : cases) {
        Json d = Description(c.index);
        if (c.edit) c.edit(d);
        const fs::path out = dir_.path() / "bad";
        // Clearing the folder in each round makes the checks below speak for this case alone.
        fs::remove_all(out);
        auto r = ovra::tools::BuildFolder(d, dir_.path(), {out, "", false, 0});
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.errors.empty()) << c.what;
        // Neither index files nor bundles may appear, so a bad index has to be found before the
        // first bundle is written.
        EXPECT_FALSE(fs::exists(out / AssetBundleConst::set_filename)) << c.what;
        EXPECT_FALSE(fs::exists(out / "common.abd")) << c.what;
    }
}

TEST_F(BundleSetTool, DescriptionsWithoutAnIndexBuildBundlesOnly) {
    Json d = Description(Json::object());
    d.erase("index");
    ASSERT_TRUE(Build(d).ok);
    EXPECT_TRUE(fs::exists(out_ / "common.abd"));
    EXPECT_FALSE(fs::exists(out_ / AssetBundleConst::set_filename));
}

}  // namespace
