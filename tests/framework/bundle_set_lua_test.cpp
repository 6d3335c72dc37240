// The bundle sets and constants as the scripts' updater uses them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/assets/manifest.h"
#include "engine/core/application.h"
#include "framework/resources/asset_bundle_manager.h"
#include "framework/resources/asset_bundle_set.h"
#include "framework/resources/bundle_set_lua.h"
#include "lua/binding/engine_classes.h"
#include "lua/binding/state.h"
#include "tests/engine/assets/assets_test_util.h"

namespace {

namespace fs = std::filesystem;
using ovra::AssetBundles::AssetBundleConst;
using ovra::AssetBundles::AssetBundleManager;
using ovra::AssetBundles::AssetBundleSet;
using ovra::lua::LuaState;
using ovra::lua::Value;

// Fixture that gives each test its own Lua state, with the engine and bundle set classes
// registered and the global `folder` naming the temporary folder of the base class. Scripts and
// C++ meet in two places: the files in that folder, which one side writes and the other reads
// back, and the static settings of AssetBundleConst.
class BundleSetLua : public OvraEngine::testing::AssetTest {
protected:
    BundleSetLua() {
        // These switches are static, so a value left by another test in the same process would
        // change how the sets here name and decode their files.
        AssetBundleManager::res_encrypt = false;
        AssetBundleManager::use_hash_path = false;
        AssetBundleConst::ResetSettable();
        lua_ = std::make_unique<LuaState>();
        ovra::lua::RegisterEngineClasses(lua_->L());
        ovra::AssetBundles::RegisterBundleSetClasses(lua_->L());
        // Bundle set folders end in a slash, because file names are appended directly, as in
        // folder_ + set_version_filename.
        folder_ = dir_.path().string() + "/";
        lua_->SetGlobal("folder", folder_);
    }
    // The settable constants are restored here as well as in the constructor, so that lists
    // changed by a script do not reach tests that use another fixture.
    ~BundleSetLua() override {
        lua_.reset();
        AssetBundleConst::ResetSettable();
    }

    // Runs a script that must succeed and gives its first result as text, or an empty string when
    // it returns nothing. A failure is not fatal: it is reported with the script and the logged
    // errors, and the caller's own comparison still runs afterwards.
    std::string Run(const std::string& code) {
        std::vector<Value> results;
        const bool ok = lua_->DoString(code, "test", &results);
        std::string errors;
        for (const auto& m : log_.Messages(OvraEngine::LogType::Error)) errors += m + "\n";
        EXPECT_TRUE(ok) << code << "\n" << errors;
        return results.empty() ? std::string() : results[0].AsString();
    }
    bool Fails(const std::string& code) { return !lua_->DoString(code, "test"); }

    std::unique_ptr<LuaState> lua_;
    std::string folder_;
};

TEST_F(BundleSetLua, ScriptsBuildWriteAndReadASet) {
    // The fourth argument of Add is a hash name or a state. "h_a" leaves a.abd with state 0, while
    // 2 becomes the state of b.abd. The set is not in the hash name form, so the hash name is not
    // kept in the files and reads back as nil. A name that is not in the set has state 0.
    EXPECT_EQ(Run(R"(
        local s = AssetBundles.AssetBundleSet(folder)
        s:Add("a.abd", "m1", 10, "h_a")
        s:Add("b.abd", "m2", 20, 2)
        s.svn_version_ = 7
        s.time_ = "now"
        s:WriteSet()
        s:WriteState()
        s:WriteVersion()
        local back = AssetBundles.AssetBundleSet.New(folder, false)
        assert(back:ReadVersion())
        back:ReadSet()
        back:ReadState()
        local ok, list = back:GetList()
        return tostring(ok) .. " " .. back.svn_version_ .. " " .. back.time_ .. " " .. list["b.abd"].md5 .. " " ..
               list["b.abd"].size .. " " .. list["b.abd"].state .. " " .. list["a.abd"].state .. " " ..
               tostring(list["a.abd"].hash_name) .. " " .. back:GetState("none") .. " " .. list["a.abd"].name
    )"),
              "true 7 now m2 20 2 0 nil 0 a.abd");
    // A set made in C++ reads the same folder, which shows that the script's values reached the
    // disk and not just the Lua objects.
    AssetBundleSet check(folder_);
    check.ReadSet();
    EXPECT_EQ(check.GetSize("a.abd"), 10);
}

TEST_F(BundleSetLua, HashNameFormAndInPlaceStates) {
    // WriteState stores 0 for both bundles. SetState with true as its last argument then changes
    // one entry in the existing file, without a second WriteState, and the writer is closed before
    // C++ opens that file.
    Run(R"(
        local s = AssetBundles.AssetBundleSet(folder, true)
        s:Add("a.abd", "m1", 10, "h_a")
        s:Add("b.abd", "m2", 20)
        s:WriteSet()
        s:WriteState()
        s:SetState("a.abd", 5, true)
        s:CloseStateWriter()
    )");
    AssetBundleSet set(folder_, true);
    set.ReadSet();
    set.ReadState();
    EXPECT_EQ(set.list_["a.abd"].hash_name_, "h_a");
    // b.abd was added without a hash name, yet in the hash name form the optional holds a value
    // after reading. In the plain form it stays nullopt.
    EXPECT_EQ(set.list_["b.abd"].hash_name_, "");
    EXPECT_EQ(set.GetState("a.abd"), 5);
    EXPECT_EQ(set.GetState("b.abd"), 0);
}

TEST_F(BundleSetLua, ScriptsOpenBundlesAndTheManifest) {
    // The manifest travels as an ordinary bundle named after the platform, "Linux", whose single
    // asset holds the manifest as JSON. Both bundles must also be added to the set by the script.
    OvraEngine::AssetBundleManifest manifest;
    manifest.SetBundle("a.abd", {});
    dir_.Write("a.abd", OvraEngine::testing::Build("a.abd", {OvraEngine::testing::Text("t", "x")}));
    dir_.Write("Linux", OvraEngine::testing::Build("Linux", {OvraEngine::testing::Entry(
                                                                "AssetBundleManifest", "OvraEngine.AssetBundleManifest",
                                                                manifest.ToJson())}));
    // ReadManifest without a name finds the "Linux" bundle. Asking for "Android", which the set
    // lacks, does not keep the earlier manifest but leaves manifest_ nil. An unknown name such as
    // "../x" gives nil from LoadAssetBundle, not a script error.
    EXPECT_EQ(Run(R"(
        local s = AssetBundles.AssetBundleSet(folder)
        s:Add("a.abd", "m", 1, 0)
        s:Add("Linux", "m", 1, 0)
        local before = tostring(s.manifest_)
        s:ReadManifest()
        local with = s.manifest_ ~= nil
        s:ReadManifest("Android")
        local b = s:LoadAssetBundle("a.abd")
        return before .. " " .. tostring(with) .. " " .. tostring(s.manifest_) .. " " .. tostring(b ~= nil) .. " " ..
               tostring(s:LoadAssetBundle("../x") == nil)
    )"),
              "nil true nil true true");
}

TEST_F(BundleSetLua, GetSubsetGivesBundleNamesOnly) {
    auto set = std::make_unique<AssetBundleSet>(folder_);
    // The braces fill the subset's name, the subsets it depends on, and its bundle names. Just the
    // last group may reach the script, as a table of name to true, so "00_base" must come back
    // nil.
    set->subset_map_["10_app"] = {"10_app", {"00_base"}, {"a.abd", "b.abd"}};
    lua_->SetGlobal("set", static_cast<OvraEngine::Object*>(set.get()));
    EXPECT_EQ(Run(R"(
        local ok, subsets = set:GetSubset()
        local n = 0
        for k, v in pairs(subsets["10_app"]) do n = n + 1 assert(v == true) end
        return tostring(ok) .. " " .. n .. " " .. tostring(subsets["10_app"]["a.abd"]) .. " " ..
               tostring(subsets["10_app"]["00_base"])
    )"),
              "true 2 true nil");
}

TEST_F(BundleSetLua, ASetDroppedByTheProgramIsAScriptErrorNotACrash) {
    auto set = std::make_unique<AssetBundleSet>(folder_);
    // The script receives a reference while the unique_ptr keeps ownership, so the program can
    // destroy the set while the Lua global still names it.
    lua_->SetGlobal("set", static_cast<OvraEngine::Object*>(set.get()));
    EXPECT_EQ(Run("return set:GetMD5('x') == '' and 'empty' or 'other'"), "empty");
    set.reset();
    EXPECT_TRUE(Fails("return set:GetMD5('x')"));
}

TEST_F(BundleSetLua, FailuresInsideBecomeScriptErrors) {
    // No bundle list to digest: the version file is not written.
    EXPECT_TRUE(Fails("AssetBundles.AssetBundleSet(folder):WriteVersion()"));
    EXPECT_FALSE(fs::exists(folder_ + AssetBundleConst::set_version_filename));
    EXPECT_TRUE(Fails("AssetBundles.AssetBundleSet(folder):Add('a', 'm')"));
    // A missing version file is an ordinary false result, unlike the failures above, which raise.
    // It also depends on the failed WriteVersion having left no file behind.
    EXPECT_EQ(Run("return tostring(AssetBundles.AssetBundleSet(folder):ReadVersion())"), "false");
}

TEST_F(BundleSetLua, ConstantsFoldersAndSettableLists) {
    // download_path and external_path are built from this folder, the second with the platform
    // name added, so it must be set before the scripts read them.
    OvraEngine::Application::set_persistentDataPath("/data/p");
    EXPECT_EQ(Run("return AssetBundles.AssetBundleConst.set_filename"), "_AssetBundleSet.txt");
    EXPECT_EQ(Run("return AssetBundles.AssetBundleConst.subset_app_name"), "10_app");
    EXPECT_EQ(Run("return tostring(AssetBundles.AssetBundleConst.encrypt)"), "false");
    EXPECT_EQ(Run("return AssetBundles.AssetBundleConst.download_path"), "/data/p/download/");
    EXPECT_EQ(Run("return AssetBundles.AssetBundleConst.external_path"), "/data/p/Linux/");
    EXPECT_EQ(Run("return AssetBundles.AssetBundleConst.GetPlatformName()"), "Linux");
    // The binding returns a success flag and then the value, so the two joined without a space
    // read "truelanguage.".
    EXPECT_EQ(Run("local ok, n = AssetBundles.AssetBundleConst.GetLangABName() return tostring(ok) .. n"),
              "truelanguage.");
    EXPECT_EQ(Run(R"(
        local ok, d = AssetBundles.AssetBundleConst.GetDependLangDict()
        local n = 0 for _ in pairs(d) do n = n + 1 end
        return tostring(ok) .. " " .. n .. " " .. d.pum .. " " .. d.veskthai)"),
              "true 9 cht vesk");
    EXPECT_EQ(Run("return AssetBundles.AssetBundleConst.builtin_black_list[2]"), "video.creatrole.");

    // The dictionary is stored as a vector of pairs, while Lua tables have no fixed order. The
    // binding therefore sorts by key: zz is written first here, yet aa comes first in the stored
    // list.
    Run(R"(
        local C = AssetBundles.AssetBundleConst
        C.lang_abname = "lang."
        C.builtin_white_list = {"x.", "y."}
        C.depend_lang_dict = {zz = "chs", aa = "cht"}
    )");
    EXPECT_EQ(AssetBundleConst::lang_abname, "lang.");
    EXPECT_EQ(AssetBundleConst::builtin_white_list, (std::vector<std::string>{"x.", "y."}));
    EXPECT_EQ(AssetBundleConst::depend_lang_dict,
              (std::vector<std::pair<std::string, std::string>>{{"aa", "cht"}, {"zz", "chs"}}));
    EXPECT_EQ(Run("local ok, n = AssetBundles.AssetBundleConst.GetLangABName() return n"), "lang.");
    // A copy: changing the table the script got does not change the setting.
    Run("AssetBundles.AssetBundleConst.depend_lang_dict.aa = 'xxx'");
    EXPECT_EQ(AssetBundleConst::depend_lang_dict.front().second, "cht");

    // Not every constant can be assigned: inner_path refuses a new value. A settable dictionary in
    // turn refuses values that are not strings.
    EXPECT_TRUE(Fails("AssetBundles.AssetBundleConst.inner_path = '/tmp/'"));
    EXPECT_TRUE(Fails("AssetBundles.AssetBundleConst.depend_lang_dict = {aa = 3}"));
    EXPECT_EQ(Run("return AssetBundles.AssetBundleConst.simulation_mode"), "-1");
}

}  // namespace
