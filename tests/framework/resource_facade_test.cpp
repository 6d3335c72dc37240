// The resource facade: the path, scene and type-name rules, loads by path through the real
// bundle manager over a shipped folder, and the script class (type names, handles kept alive
// while a script holds them, the error for an unknown type).
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/text_asset.h"
#include "engine/core/core.h"
#include "framework/resources/asset_bundle_manager.h"
#include "framework/resources/game_resource_mgr.h"
#include "framework/resources/load_operation_lua.h"
#include "framework/resources/prefab_preloader.h"
#include "framework/resources/resources_lua.h"
#include "lua/binding/engine_classes.h"
#include "lua/binding/state.h"
#include "tests/framework/shipped_bundles.h"

namespace {

namespace fs = std::filesystem;
using OvraEngine::LogCapture;
using OvraEngine::LogType;
using ovra::GameResourceMgr;
using ovra::AssetBundles::AssetBundleManager;

struct PathCase {
    const char* path;
    const char* bundle;
    const char* asset;
};

// The last slash splits the path. What follows is the asset and keeps its case; what precedes is
// lowered, its slashes become dots, and ".abd" is added. A leading "Assets/maps" turns into
// "_map_data", so "Assets/maps/Town/Center/Gate" gives "_map_data.town.center.abd" and "Gate".
// Without a slash the whole name serves as both, and a trailing slash leaves the asset empty.
TEST(GameResourceMgrRules, PathToBundleAndAsset) {
    const PathCase cases[] = {
        {"Assets/maps/Town/Center/Gate", "_map_data.town.center.abd", "Gate"},
        {"Assets/maps/F", "_map_data.abd", "F"},
        {"UI/Main/Panel", "ui.main.abd", "Panel"},
        {"Icon", "icon.abd", "Icon"},
        {"sctexture_m", "sctexture_m.abd", "sctexture_m"},
        {"CommonTex/UnitPetrify", "commontex.abd", "UnitPetrify"},
        {"Shader/Builtin/default_prefab", "shader.builtin.abd", "default_prefab"},
        {"assets/maps/A/B", "assets.maps.a.abd", "B"},  // the prefix is matched with its case
        {"Dir/", "dir.abd", ""},
    };
    for (const auto& c : cases) {
        auto [bundle, asset] = GameResourceMgr::_GetAssetBundleByPath(c.path);
        EXPECT_EQ(bundle, c.bundle) << c.path;
        EXPECT_EQ(asset, c.asset) << c.path;
    }
}

// Scenes use the prefix "_map.", distinct from the "_map_data." of map assets. The name is lowered
// and its underscores and digits stay.
TEST(GameResourceMgrRules, SceneNameToBundle) {
    EXPECT_EQ(GameResourceMgr::_GetAssetBundleBySceneName("Town"), "_map.town.abd");
    EXPECT_EQ(GameResourceMgr::_GetAssetBundleBySceneName("CITY_01"), "_map.city_01.abd");
}

TEST(GameResourceMgrRules, TypeByFullOrShortNameElseTheError) {
    OvraEngine::InitializeAssets();
    // The full and the short name must lead to the same type entry.
    EXPECT_EQ(GameResourceMgr::_GetTypeByName("OvraEngine.TextAsset"), OvraEngine::TypeRegistry::Of<OvraEngine::TextAsset>());
    EXPECT_EQ(GameResourceMgr::_GetTypeByName("TextAsset"), OvraEngine::TypeRegistry::Of<OvraEngine::TextAsset>());
    LogCapture log;
    EXPECT_EQ(GameResourceMgr::_GetTypeByName("NoSuchType"), nullptr);
    // Comparing the complete list proves that a failed look-up logs a single error, and that it
    // names both spellings tried.
    EXPECT_EQ(log.Messages(LogType::Error),
              std::vector<std::string>{"Can't Find Type for Type name:NoSuchType or OvraEngine.NoSuchType"});
}

// Fixture that writes a small set of bundles to disk and starts the real manager on them. SetUp
// sets the paths, writes the bundles, registers the types and then initializes the manager; the
// tests rely on the names and texts chosen here.
class ResourceFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        dir = fs::temp_directory_path() /
              ("ovra_facade_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        // Both paths are set before the manager is initialized, so that it starts on this test's
        // folder. Only "data" is created; "persist" does not exist at this point.
        OvraEngine::Application::set_streamingAssetsPath((dir / "data").string());
        OvraEngine::Application::set_persistentDataPath((dir / "persist").string());
        ovra::testing::ShippedBundles b;
        b.Text("ui.main.abd", "Readme", "main readme");
        b.Text("icon.abd", "Icon", "just an icon");
        b.Text("_map_data.town.center.abd", "Gate", "gate data");
        b.Scene("_map.town.abd", "Town", R"({"name": "Town", "roots": [{"name": "TownHall"}]})");
        b.Text("later.abd", "later", "later text");
        // The lamp prefab and the Room scene share one bundle. The scene's component refers to the
        // prefab by the name "lamp", which the preloader test follows.
        b.Entry("_map.room.abd", ovra::testing::ShippedBundles::Source("lamp", "OvraEngine.GameObject",
                                                                        R"({"name": "lamp", "root": {"name": "Lamp"}})"));
        b.Scene("_map.room.abd", "Room", R"({"name": "Room", "roots": [{"name": "Keeper", "components": [
                    {"type": "ovra.PrefabPreloader", "fields": {"preload_prefabs_": ["lamp"]}}]}]})");
        // Puts the bundle in the subset "20_more", which stays out of reach until a test adds that
        // subset.
        b.OutsideApp("later.abd", "20_more");
        b.Write(dir / "data");
        // The Room scene names ovra.PrefabPreloader by its type text, so the type has to be
        // registered before that scene is loaded.
        ovra::RegisterResourceTypes();
        AssetBundleManager::Initialize();
    }
    // The manager's state is static and would leak into the next test. It is cleared first, then
    // the world is reset, and the files go last, once the bundles have been let go.
    void TearDown() override {
        AssetBundleManager::ClearAll();
        engine.ResetWorld();
        fs::remove_all(dir);
    }
    static std::string TextOf(const std::shared_ptr<OvraEngine::Object>& o) {
        auto* t = dynamic_cast<OvraEngine::TextAsset*>(o.get());
        return t ? std::string(t->text()) : std::string("<none>");
    }
    // One frame is an engine tick followed by a manager update, the order in which asynchronous
    // loads are driven here.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            engine.Tick(0.02);
            AssetBundleManager::Update();
        }
    }

    OvraEngine::Engine engine;
    fs::path dir;
};

TEST_F(ResourceFacadeTest, LoadsByPathTypeAndTypeName) {
    // The same load accepts a type entry, a short type name or a full one; the three checks use
    // one form each.
    EXPECT_EQ(TextOf(GameResourceMgr::LoadAssetSync("UI/Main/Readme", OvraEngine::TypeRegistry::Of<OvraEngine::TextAsset>())),
              "main readme");
    EXPECT_EQ(TextOf(GameResourceMgr::LoadAssetSync("Icon", "TextAsset")), "just an icon");
    EXPECT_EQ(TextOf(GameResourceMgr::LoadAssetSync("Assets/maps/Town/Center/Gate", "OvraEngine.TextAsset")), "gate data");

    LogCapture log;
    EXPECT_EQ(GameResourceMgr::LoadAssetSync("Icon", "Nope"), nullptr);
    EXPECT_EQ(GameResourceMgr::LoadAssetAsync("Icon", "Nope"), nullptr);
    EXPECT_EQ(AssetBundleManager::_sLoadingOpts.size(), 0u);  // no load started for an unknown type
    // One error for each of the two refused calls, so neither the synchronous nor the asynchronous
    // path stays silent or reports twice.
    EXPECT_EQ(log.Count(LogType::Error), 2u);
}

TEST_F(ResourceFacadeTest, AsyncLoadBySceneNameAndPath) {
    // The callback writes to this variable by reference, so it has to outlive the frames run
    // below.
    std::shared_ptr<OvraEngine::Object> got;
    auto handle = GameResourceMgr::LoadAssetAsync("UI/Main/Readme", OvraEngine::TypeRegistry::Of<OvraEngine::TextAsset>(),
                                                  [&](const std::shared_ptr<OvraEngine::Object>& a) { got = a; });
    // A null handle means that no load was started, and the lines below would dereference it.
    ASSERT_TRUE(handle);
    Frames(3);
    EXPECT_TRUE(handle->IsDone());
    EXPECT_EQ(TextOf(got), "main readme");

    GameResourceMgr::LoadSceneSync("Town", false);  // from "_map.town.abd", by its unchanged name
    EXPECT_TRUE(OvraEngine::GameObject::Find("TownHall"));
    // The manager files loaded bundles under their bundle name, so this shows which bundle the
    // scene came from.
    EXPECT_TRUE(AssetBundleManager::_sABDict.count("_map.town.abd"));
}

TEST_F(ResourceFacadeTest, PrefabPreloaderKeepsItsAuthoredTemplates) {
    GameResourceMgr::LoadSceneSync("Room", true);
    OvraEngine::GameObject* keeper = OvraEngine::GameObject::Find("Keeper");
    ASSERT_TRUE(keeper);
    auto* preloader = keeper->GetComponent<ovra::PrefabPreloader>();
    ASSERT_TRUE(preloader);
    // Stops the test before element 0 is read from an empty list.
    ASSERT_EQ(preloader->preload_prefabs_.size(), 1u);
    // The path rule applies to this too: "_map/room/lamp" becomes bundle "_map.room.abd" and asset
    // "lamp", the bundle the scene was loaded from.
    auto lamp = GameResourceMgr::LoadAssetSync("_map/room/lamp", "GameObject");
    ASSERT_TRUE(lamp);
    // Equal pointers, not just equal names: the component must hold the loaded prefab and not a
    // copy of it.
    EXPECT_EQ(preloader->preload_prefabs_[0].get(), lamp.get());  // the template itself, held
}

TEST_F(ResourceFacadeTest, SubsetForwardAndDumpByPath) {
    EXPECT_EQ(GameResourceMgr::LoadAssetSync("later", "TextAsset"), nullptr);  // outside the valid subsets
    // The same call succeeds after this, so the earlier refusal must not be remembered.
    GameResourceMgr::AddValidSubset("20_more");
    EXPECT_EQ(TextOf(GameResourceMgr::LoadAssetSync("later", "TextAsset")), "later text");

    LogCapture log;
    // The bundle holds no asset called "Whatever". Only the bundle part of the path matters for
    // the dump.
    GameResourceMgr::DumpAssetBundleInfo("UI/Main/Whatever");
    GameResourceMgr::DumpAssetBundleInfo();
    auto lines = log.Messages(LogType::Log);
    ASSERT_GE(lines.size(), 3u);
    // The call with a path ran first, so its heading leads the log; the call without one adds the
    // line with the count.
    EXPECT_EQ(lines.front(), "============= DumpAssetBundleInfo:ui.main.abd Begin =============");
    EXPECT_TRUE(log.Contains(LogType::Log, "============= DumpAssetBundleInfo, info count "));
}

TEST_F(ResourceFacadeTest, SetsAndVariantsForward) {
    // The facade hands out plain pointers to sets that the manager owns, so callers must not
    // delete them.
    EXPECT_EQ(GameResourceMgr::GetInnerSet(), AssetBundleManager::sInnerSet.get());
    EXPECT_EQ(GameResourceMgr::GetExternalSet(), AssetBundleManager::sExternalSet.get());
    EXPECT_EQ(GameResourceMgr::GetDownloadSet(), AssetBundleManager::sDownloadSet.get());
    EXPECT_TRUE(GameResourceMgr::GetInnerSet());
    // Variants are static and outlive the test, so the language is saved here and put back below.
    const std::string lang = AssetBundleManager::lang_variant;
    GameResourceMgr::SetLangVariant("cht");
    GameResourceMgr::SetAtlasVariant(2);
    EXPECT_EQ(AssetBundleManager::lang_variant, "cht");
    EXPECT_EQ(AssetBundleManager::atlas_variant, 2);
    AssetBundleManager::lang_variant = lang;
    AssetBundleManager::atlas_variant = 0;
    EXPECT_FALSE(GameResourceMgr::IsSimulateMode());
}

// ---- the script class -----------------------------------------------------------------------
class ResourceScriptTest : public ResourceFacadeTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, so the manager is ready before any script can call it.
        ResourceFacadeTest::SetUp();
        ovra::lua::RegisterEngineClasses(lua.L());
        ovra::AssetBundles::RegisterLoadOperationClasses(lua.L());
        ovra::RegisterResourceClasses(lua.L());
    }
    std::vector<ovra::lua::Value> Run(const std::string& code) {
        std::vector<ovra::lua::Value> r;
        // A failing script is recorded but does not end the test, so callers assert the number of
        // results before indexing them.
        EXPECT_TRUE(lua.DoString(code, "test", &r)) << code;
        return r;
    }
    // Destroyed before the engine in the base class, but after TearDown. Script values may
    // therefore still exist while the manager is being cleared.
    ovra::lua::LuaState lua;
};

TEST_F(ResourceScriptTest, SyncLoadsByTypeNameOrClassTable) {
    // The first two loads name the type as text; the third passes the class table itself, which
    // must resolve to the same type.
    auto r = Run(R"(
        local a = GameResourceMgr.LoadAssetSync("Icon", "TextAsset")
        local b = GameResourceMgr.LoadAssetSync("UI/Main/Readme", "OvraEngine.TextAsset")
        local c = GameResourceMgr.LoadAssetSync("Assets/maps/Town/Center/Gate", OvraEngine.TextAsset)
        return a.name, b.text, c.text, GameResourceMgr.IsSimulateMode())");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].AsString(), "Icon");
    EXPECT_EQ(r[1].AsString(), "main readme");
    EXPECT_EQ(r[2].AsString(), "gate data");
    EXPECT_FALSE(r[3].AsBool());
}

TEST_F(ResourceScriptTest, TheThreeSetsAndTheForwards) {
    // Calls run in order, and loading "later" works only because the subset was added a few lines
    // earlier. The six results are four comparisons, one text and the inner set itself.
    auto r = Run(R"(
        local inner, external, download = GameResourceMgr.GetInnerSet(), GameResourceMgr.GetExternalSet(),
                                          GameResourceMgr.GetDownloadSet()
        GameResourceMgr.AddValidSubset("20_more")
        GameResourceMgr.SetLangVariant("cht")
        GameResourceMgr.DumpAssetBundleInfo()
        return inner ~= nil, external ~= nil, download ~= nil, inner ~= external,
               GameResourceMgr.LoadAssetSync("later", "TextAsset").text, inner)");
    ASSERT_EQ(r.size(), 6u);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(r[i].AsBool()) << i;
    EXPECT_EQ(r[4].AsString(), "later text");
    // The object that passed through the script must be the manager's own set, not a copy.
    EXPECT_EQ(r[5].AsObject(), AssetBundleManager::sInnerSet.get());
    EXPECT_EQ(AssetBundleManager::lang_variant, "cht");
    // Static state survives the fixture, so a plain value is set again for the tests that follow.
    AssetBundleManager::lang_variant = "chs";
}

TEST_F(ResourceScriptTest, UnknownTypeNameAnswersNilWithTheError) {
    LogCapture log;
    // The comparison with nil happens inside the script, so two real booleans come back.
    auto r = Run(R"(return GameResourceMgr.LoadAssetSync("Icon", "Nope") == nil,
                          GameResourceMgr.LoadAssetAsync("Icon", "Nope") == nil)");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].AsBool());
    EXPECT_TRUE(r[1].AsBool());
    EXPECT_TRUE(log.Contains(LogType::Error, "Can't Find Type for Type name:Nope or OvraEngine.Nope"));
}

TEST_F(ResourceScriptTest, AsyncHandleLivesWhileTheScriptHoldsIt) {
    // Both handles are stored in globals, so they remain reachable between the separate Run calls.
    // The collection right after the start checks that loads still in progress are not lost.
    Run(R"(handle = GameResourceMgr.LoadAssetAsync("Icon", "TextAsset")
           scene = GameResourceMgr.LoadSceneAsync("Town", true)
           collectgarbage("collect"))");
    Frames(3);
    AssetBundleManager::Update();  // the served list lets go of them too
    // With the manager's list already emptied, this second collection would free the handles if
    // the globals did not keep them alive.
    Run("collectgarbage('collect')");
    // Reading the handles now proves that they are still valid, and that the loaded asset can be
    // reached through one of them.
    auto r = Run("return handle:IsDone(), handle.asset.name, scene:IsDone()");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].AsBool());
    EXPECT_EQ(r[1].AsString(), "Icon");
    EXPECT_TRUE(r[2].AsBool());
    EXPECT_TRUE(OvraEngine::GameObject::Find("TownHall"));
}

}  // namespace
