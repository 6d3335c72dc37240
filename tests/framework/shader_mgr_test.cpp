// The shader table over a shipped folder: the 64 paths in order, shaders keyed by their own
// names, the engine fallback without caching, ClearAll, the textures and their globals, the
// default material, and a start-up that goes on past broken shaders, textures and templates.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/core/core.h"
#include "engine/render/material.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "framework/resources/asset_bundle_manager.h"
#include "framework/resources/shader_mgr.h"
#include "lua/binding/engine_classes.h"
#include "lua/binding/state.h"
#include "framework/resources/resources_lua.h"
#include "tests/framework/shipped_bundles.h"

namespace {

namespace fs = std::filesystem;
using OvraEngine::LogCapture;
using OvraEngine::LogType;
using ovra::ShaderMgr;
using ovra::AssetBundles::AssetBundleManager;
using ovra::testing::ShippedBundles;

TEST(ShaderMgrTable, SixtyFourPathsInOrder) {
    // The set drops duplicates, so a size of 64 there as well means that no path is listed twice.
    const auto& p = ShaderMgr::preload_shader_path;
    ASSERT_EQ(p.size(), 64u);
    EXPECT_EQ(std::set<std::string>(p.begin(), p.end()).size(), 64u);
    // The indexes pin places where one folder ends and the next begins, such as 17 and 18, 52 and
    // 53, or 62 and the last. An entry added or lost in the middle shifts all later ones and fails
    // here.
    EXPECT_EQ(p.front(), "Shader/Builtin/standard");
    EXPECT_EQ(p[1], "Shader/Effect/EffectBlend");
    EXPECT_EQ(p[17], "Shader/Effect/EffectRotate");
    EXPECT_EQ(p[18], "Shader/PostProcess/PostProcessWave");
    EXPECT_EQ(p[21], "Shader/Scene/SceneLand");
    EXPECT_EQ(p[40], "Shader/UI/UISolid");
    EXPECT_EQ(p[52], "Shader/UI/UI-Backgroud");
    EXPECT_EQ(p[53], "Shader/Unit/EyeAndMouth");
    EXPECT_EQ(p[62], "Shader/Utility/Copy");
    EXPECT_EQ(p.back(), "Shader/Webview/ViewportShader");
    // Two constants share one shader name. EXPECT_STREQ compares the text; EXPECT_EQ would compare
    // the pointers.
    EXPECT_STREQ(ShaderMgr::getSceneWaterEdgeName, ShaderMgr::getSceneWaterName);
}

// Encodes a real texture so that the loading code gets a valid image to decode. The tests choose
// different sizes to tell from the width which image ended up in which field.
std::string Png(int w, int h) {
    OvraEngine::Texture2D t(w, h);
    auto bytes = t.EncodeToPNG();
    return std::string(bytes.begin(), bytes.end());
}

// ShaderMgr keeps its table, textures and default material in statics, and the engine's shader
// globals are shared as well. They are reset before each test, so nothing from an earlier one can
// make a check pass.
class ShaderMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        dir = fs::temp_directory_path() /
              ("ovra_shader_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        OvraEngine::Application::set_streamingAssetsPath((dir / "data").string());
        OvraEngine::Application::set_persistentDataPath((dir / "persist").string());
        OvraEngine::Shader::ResetGlobals();
        Reset();
    }
    // The bundles go first, then the references ShaderMgr still holds, then the world, and the
    // folder on disk last.
    void TearDown() override {
        AssetBundleManager::ClearAll();
        Reset();
        engine.ResetWorld();
        fs::remove_all(dir);
    }
    // ShaderMgr::ClearAll empties only the shader table, so the textures and the material have to
    // be dropped one by one.
    static void Reset() {
        ShaderMgr::ClearAll();
        ShaderMgr::dissolution_tex = ShaderMgr::wet_tex = ShaderMgr::m_caustics_tex = nullptr;
        ShaderMgr::petrify_tex = ShaderMgr::frozen_tex = nullptr;
        ShaderMgr::default_material = nullptr;
    }
    // Shaders named after the game's names (not their paths), the five textures, and the
    // default template with a mesh renderer and its material.
    void ShipGame(ShippedBundles& b) {
        // Bundle and asset follow from the preload path: Shader/Scene/SceneLand is the asset
        // SceneLand in shader.scene.abd, the folders in lower case joined by dots. The third
        // argument is the shader's own name, which is what the table is keyed by.
        b.Shader("shader.builtin.abd", "standard", "Game/Builtin/Standard");
        b.Shader("shader.scene.abd", "SceneLand", ShaderMgr::getSceneLandName);
        b.Shader("shader.scene.abd", "SceneWater", ShaderMgr::getSceneWaterName);
        b.Shader("shader.ui.abd", "UI-Default", "UI/Default");
        b.Entry("commontex.abd", ShippedBundles::Source("Dissolution", "OvraEngine.Texture2D", Png(4, 4)));
        b.Entry("commontex.abd", ShippedBundles::Source("CausticsTex", "OvraEngine.Texture2D", Png(2, 2)));
        b.Entry("commontex.abd", ShippedBundles::Source("UnitPetrify", "OvraEngine.Texture2D", Png(2, 2)));
        b.Text("commontex.abd", "UnitFrozen", "not a texture");  // another type counts as none
        // This one ends up in wet_tex; its width of 8 sets it apart from the other textures.
        b.Entry("scene.common.texture.abd", ShippedBundles::Source("WaterFlow", "OvraEngine.Texture2D", Png(8, 8)));
        b.Entry("shader.builtin.abd",
                ShippedBundles::Source("DefaultMat", "OvraEngine.Material", R"({"shader": "Game/Builtin/Standard"})"));
        // The template refers to its material by name, and that material lies in the same bundle.
        // InitByGame takes the default material from this mesh renderer.
        b.Entry("shader.builtin.abd", ShippedBundles::Source("default_prefab", "OvraEngine.GameObject", R"({
            "name": "default_prefab",
            "root": {"name": "default_prefab", "components": [
                {"type": "OvraEngine.MeshFilter"},
                {"type": "OvraEngine.MeshRenderer", "fields": {"sharedMaterials": ["DefaultMat"]}}]}})"));
    }
    // The folder has to be written before the manager is initialised on it.
    void Start(ShippedBundles& b) {
        b.Write(dir / "data");
        AssetBundleManager::Initialize();
    }

    OvraEngine::Engine engine;
    fs::path dir;
};

TEST_F(ShaderMgrTest, PreloadsByTheShadersOwnNamesAndBuildsTheDefaultMaterial) {
    ShippedBundles b;
    ShipGame(b);
    Start(b);
    ShaderMgr::InitByGame();

    // Only four of the 64 preload paths are shipped here; the other 60 are missing and simply add
    // no entry.
    EXPECT_EQ(ShaderMgr::preload_shader.size(), 4u);
    OvraEngine::Shader* land = ShaderMgr::FindShader(ShaderMgr::getSceneLandName);
    ASSERT_TRUE(land);
    // Same object, not just the same name: the lookup answers from the table.
    EXPECT_EQ(land, ShaderMgr::preload_shader.at("Game/Scene/SceneLand").get());
    EXPECT_EQ(ShaderMgr::FindShader("Shader/Scene/SceneLand"), nullptr);  // not by its path
    EXPECT_TRUE(ShaderMgr::FindShader("UI/Default"));

    ASSERT_TRUE(ShaderMgr::dissolution_tex);
    EXPECT_EQ(ShaderMgr::dissolution_tex->width(), 4);
    ASSERT_TRUE(ShaderMgr::wet_tex);
    EXPECT_EQ(ShaderMgr::wet_tex->width(), 8);
    EXPECT_TRUE(ShaderMgr::m_caustics_tex);
    EXPECT_EQ(ShaderMgr::GetPetrifyTexture(), ShaderMgr::petrify_tex.get());
    EXPECT_TRUE(ShaderMgr::GetPetrifyTexture());
    EXPECT_EQ(ShaderMgr::GetFrozenTexture(), nullptr);  // a text asset of that name is no texture
    // The engine globals must point to the very textures that ShaderMgr holds, since shaders read
    // them by these names.
    EXPECT_EQ(OvraEngine::Shader::GetGlobalTexture("_DissolutionTex"), ShaderMgr::dissolution_tex);
    EXPECT_EQ(OvraEngine::Shader::GetGlobalTexture("_RainWetMap"), ShaderMgr::wet_tex);
    EXPECT_EQ(OvraEngine::Shader::GetGlobalTexture("_CausticsTex"), ShaderMgr::m_caustics_tex);

    ASSERT_TRUE(ShaderMgr::default_material);
    EXPECT_EQ(ShaderMgr::default_material->name(), "DefaultMat");
    // The shipped material uses Game/Builtin/Standard, so finding the land shader here shows that
    // InitByGame replaced it.
    EXPECT_EQ(ShaderMgr::default_material->shader(), land);  // the template's shared material changed
}

TEST_F(ShaderMgrTest, EngineFallbackCachesNothingAndClearAllEmptiesTheTable) {
    ShippedBundles b;
    ShipGame(b);
    Start(b);
    ShaderMgr::InitByGame();
    // Registered with the engine but in no bundle, so only the fallback can find it. The check on
    // preload_shader then shows that the answer was not added to the table.
    auto own = std::make_shared<OvraEngine::Shader>("Engine/Only");
    own->Register();
    EXPECT_EQ(ShaderMgr::FindShader("Engine/Only"), own.get());
    EXPECT_FALSE(ShaderMgr::preload_shader.count("Engine/Only"));
    EXPECT_EQ(ShaderMgr::FindShader("Nowhere/At/All"), nullptr);

    // Held here so that the comparisons after ClearAll are made against the original objects.
    auto material = ShaderMgr::default_material;
    auto texture = ShaderMgr::dissolution_tex;
    ShaderMgr::ClearAll();
    EXPECT_TRUE(ShaderMgr::preload_shader.empty());
    // Every lookup now is the engine's own.
    EXPECT_EQ(ShaderMgr::FindShader(ShaderMgr::getSceneLandName), OvraEngine::Shader::Find(ShaderMgr::getSceneLandName));
    EXPECT_EQ(ShaderMgr::default_material, material);  // textures and the material stay
    EXPECT_EQ(ShaderMgr::dissolution_tex, texture);

    // Bundles dropped with their objects: a table entry of a destroyed shader is no answer.
    ShaderMgr::InitByGame();
    // Only the bundle manager is cleared, so the table still has its entries while the shaders
    // behind them are destroyed. FindShader has to notice that and must not hand out a dead
    // pointer.
    AssetBundleManager::ClearAll();
    EXPECT_EQ(ShaderMgr::FindShader(ShaderMgr::getSceneLandName), nullptr);
}

TEST_F(ShaderMgrTest, BrokenShadersTexturesAndTemplateNeverStopTheStart) {
    ShippedBundles b;
    // standard is the first path in the preload list, so a shader that loads after it proves that
    // the loop went on.
    b.Entry("shader.builtin.abd", ShippedBundles::Source("standard", "OvraEngine.Shader", "{ not json"));
    // The template itself is valid, but its root has no components, so there is no mesh renderer
    // to take a material from. That gives the logged error and a null default material.
    b.Entry("shader.builtin.abd", ShippedBundles::Source("default_prefab", "OvraEngine.GameObject",
                                                         R"({"name": "default_prefab", "root": {"name": "empty"}})"));
    b.Entry("commontex.abd", ShippedBundles::Source("Dissolution", "OvraEngine.Texture2D", "not a png"));
    b.Shader("shader.unit.abd", "GameUnit", ShaderMgr::getGameUnitName);
    Start(b);
    LogCapture log;
    ShaderMgr::InitByGame();
    EXPECT_EQ(ShaderMgr::preload_shader.size(), 1u);  // the shaders after the broken one still load
    EXPECT_TRUE(ShaderMgr::FindShader(ShaderMgr::getGameUnitName));
    EXPECT_EQ(ShaderMgr::dissolution_tex, nullptr);
    // The texture could not be decoded, so its global stays unset too.
    EXPECT_EQ(OvraEngine::Shader::GetGlobalTexture("_DissolutionTex"), nullptr);
    EXPECT_EQ(ShaderMgr::default_material, nullptr);
    EXPECT_TRUE(log.Contains(LogType::Error, "no mesh renderer with a material"));
}

TEST_F(ShaderMgrTest, NothingShippedStillStarts) {
    ShippedBundles b;
    Start(b);
    ShaderMgr::InitByGame();
    EXPECT_TRUE(ShaderMgr::preload_shader.empty());
    EXPECT_EQ(ShaderMgr::default_material, nullptr);
    // The first start had an empty bundle folder; the second one has no bundles loaded at all.
    // Both must end with an empty table.
    AssetBundleManager::ClearAll();
    ShaderMgr::InitByGame();  // without any bundle set at all
    EXPECT_TRUE(ShaderMgr::preload_shader.empty());
}

TEST_F(ShaderMgrTest, ScriptClass) {
    ShippedBundles b;
    ShipGame(b);
    Start(b);
    ovra::lua::LuaState lua;
    ovra::lua::RegisterEngineClasses(lua.L());
    ovra::RegisterResourceClasses(lua.L());
    std::vector<ovra::lua::Value> r;
    // The name is read after ClearAll on purpose: emptying the table does not destroy the shader,
    // which the loaded bundles still keep alive. The texture is reduced to a boolean because the
    // test only needs to know that it arrived.
    ASSERT_TRUE(lua.DoString(R"(
        ShaderMgr.InitByGame()
        local land = ShaderMgr.FindShader(ShaderMgr.getSceneLandName)
        local petrify = ShaderMgr.GetPetrifyTexture()
        ShaderMgr.ClearAll()
        return land.name, petrify ~= nil, ShaderMgr.kSkyboxMinQueue, ShaderMgr.kSkyboxMaxQueue,
               ShaderMgr.kTransparentQueue, ShaderMgr.getGAME_SPECULAR_Macro, ShaderMgr.getOutlineColorProperty,
               ShaderMgr.getSkyboxCustomAddName)",
                             "t", &r));
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[0].AsString(), "Game/Scene/SceneLand");
    EXPECT_TRUE(r[1].AsBool());
    EXPECT_EQ(r[2].AsInt(), 2550);
    EXPECT_EQ(r[3].AsInt(), 2650);
    EXPECT_EQ(r[4].AsInt(), 3000);
    EXPECT_EQ(r[5].AsString(), "GAME_SPECULAR");
    EXPECT_EQ(r[6].AsString(), "_OutlineColor");
    EXPECT_EQ(r[7].AsString(), "Game/Skybox/Custom Add");
    // The script's ClearAll worked on the same static table that C++ sees.
    EXPECT_TRUE(ShaderMgr::preload_shader.empty());
}

}  // namespace
