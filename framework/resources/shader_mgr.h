// The shader table: the game's shaders loaded from the bundles once at start-up, so a lookup by
// shader name never misses because the engine stripped a shader or had not loaded it yet; the
// shared textures (three of them published as global shader textures), the default material,
// and the shader, keyword and property names other parts and the scripts use.
//
//   ShaderMgr::InitByGame();                                   // the start routine, after the bundles
//   Shader* land = ShaderMgr::FindShader(ShaderMgr::getSceneLandName);
//
// The table keys each shader by the name the shader asset carries, not by the path it was loaded
// from; when two assets carry one name the later path wins. A shader, texture or template that
// fails to load is skipped (logged) and never stops the start-up. Static, main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace OvraEngine {
class Material;
class Shader;
class Texture2D;
}  // namespace OvraEngine

namespace ovra {

class ShaderMgr {
public:
    static constexpr int kSkyboxMinQueue = 2550;  // first render queue treated as sky
    static constexpr int kSkyboxMaxQueue = 2650;  // last one
    static constexpr int kTransparentQueue = 3000;

    static constexpr const char* getSceneLandName = "Game/Scene/SceneLand";
    static constexpr const char* getSceneTreeLeavesName = "Game/Scene/SceneTreeLeaves";
    static constexpr const char* getMovingSceneLandName = "Game/Scene/MovingSceneLand";
    static constexpr const char* getSceneWaterName = "Game/Scene/SceneWater";
    static constexpr const char* getSceneWaterEdgeName = "Game/Scene/SceneWater";
    static constexpr const char* getSkyboxCustomName = "Game/Skybox/Custom";
    static constexpr const char* getSkyboxCustomAddName = "Game/Skybox/Custom Add";
    static constexpr const char* getGameUnitMatcapName = "Game/Unit/GameUnitMatcap";
    static constexpr const char* getGameUnitName = "Game/Unit/GameUnit";
    static constexpr const char* getGAME_SPECULAR_Macro = "GAME_SPECULAR";
    static constexpr const char* getOutlineColorProperty = "_OutlineColor";

    // The template whose mesh renderer carries the default material.
    static constexpr const char* kDefaultPrefabPath = "Shader/Builtin/default_prefab";

    // Shader name to shader; held so the engine's release of unused assets keeps them.
    static std::map<std::string, std::shared_ptr<OvraEngine::Shader>> preload_shader;
    // The 64 asset paths, in loading order.
    static const std::vector<std::string> preload_shader_path;

    static std::shared_ptr<OvraEngine::Texture2D> dissolution_tex;
    static std::shared_ptr<OvraEngine::Texture2D> wet_tex;
    static std::shared_ptr<OvraEngine::Texture2D> m_caustics_tex;
    static std::shared_ptr<OvraEngine::Texture2D> petrify_tex;
    static std::shared_ptr<OvraEngine::Texture2D> frozen_tex;
    static std::shared_ptr<OvraEngine::Material> default_material;

    // Textures and their globals, the shader table, then the default material.
    static void InitByGame();
    // The preloaded shader of that name, else the engine's lookup (nothing is cached).
    static OvraEngine::Shader* FindShader(const std::string& name);
    // Empties the shader table; textures and the default material stay.
    static void ClearAll();
    static OvraEngine::Texture2D* GetPetrifyTexture() { return petrify_tex.get(); }
    static OvraEngine::Texture2D* GetFrozenTexture() { return frozen_tex.get(); }
};

}  // namespace ovra
