/*
 * Fills a set of static fields at start-up and answers shader lookups from them. InitByGame loads
 * the textures, publishes some as shader globals, fills the name-to-shader map from the path list,
 * and last takes the default material from a template and gives it the land shader. That last step
 * looks the shader up through FindShader, so it has to follow the loop that fills the map. Loads
 * go through LoadTyped, which turns a failure into a null pointer, so the results are tested
 * before they are dereferenced.
 */
#include "framework/resources/shader_mgr.h"

#include <exception>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/render/material.h"
#include "engine/render/renderer.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "framework/resources/game_resource_mgr.h"

namespace ovra {

using OvraEngine::Debug;
using OvraEngine::Format;

// Empty and null until InitByGame has run: before that FindShader answers from the engine's lookup
// and the texture getters answer null.
std::map<std::string, std::shared_ptr<OvraEngine::Shader>> ShaderMgr::preload_shader;
std::shared_ptr<OvraEngine::Texture2D> ShaderMgr::dissolution_tex;
std::shared_ptr<OvraEngine::Texture2D> ShaderMgr::wet_tex;
std::shared_ptr<OvraEngine::Texture2D> ShaderMgr::m_caustics_tex;
std::shared_ptr<OvraEngine::Texture2D> ShaderMgr::petrify_tex;
std::shared_ptr<OvraEngine::Texture2D> ShaderMgr::frozen_tex;
std::shared_ptr<OvraEngine::Material> ShaderMgr::default_material;

const std::vector<std::string> ShaderMgr::preload_shader_path = {
    "Shader/Builtin/standard",
    // effects
    "Shader/Effect/EffectBlend", "Shader/Effect/EffectAdd2Tex", "Shader/Effect/EffectCloseFade",
    "Shader/Effect/EffectAdd", "Shader/Effect/EffectRimLightBlend", "Shader/Effect/EffectBlend2Tex",
    "Shader/Effect/EffectAddDistortion2Tex", "Shader/Effect/EffectSolid", "Shader/Effect/EffectBlendDistortion2Tex",
    "Shader/Effect/EffectBlendLit", "Shader/Effect/EffectBurn", "Shader/Effect/EffectDissolutionAdd",
    "Shader/Effect/EffectDissolutionBlend", "Shader/Effect/EffectMask", "Shader/Effect/EffectMask2Tex",
    "Shader/Effect/EffectRimLightAdd", "Shader/Effect/EffectRotate",
    // post-processing
    "Shader/PostProcess/PostProcessWave", "Shader/PostProcess/PostProcessWater", "Shader/PostProcess/PostProcess",
    // scene
    "Shader/Scene/SceneLand", "Shader/Scene/SceneWaterEdge", "Shader/Scene/SceneTreeLeaves",
    "Shader/Scene/SceneTreeLeavesBlend", "Shader/Scene/SceneWater",
    // sky
    "Shader/Skybox/SkyboxNoFog", "Shader/Skybox/SkyboxCustomAdd", "Shader/Skybox/SkyboxCustom",
    // image effects
    "Shader/StandardAssets/MobileBloom", "Shader/StandardAssets/MobileBlur",
    "Shader/StandardAssets/ColorCorrectionCurves", "Shader/StandardAssets/ColorCorrectionCurvesSimple",
    "Shader/StandardAssets/ColorCorrectionSelective",
    // terrain
    "Shader/Terrain/TerrainDiffuse", "Shader/Terrain/TerrainAddPass", "Shader/Terrain/TerrainGrass",
    "Shader/Terrain/TerrainTreeLeaves", "Shader/Terrain/TerrainCombine", "Shader/Terrain/TerrainSimple",
    // interface
    "Shader/UI/UISolid", "Shader/UI/UIAdd", "Shader/UI/UIBlend", "Shader/UI/UIScrawl", "Shader/UI/UISolidColor",
    "Shader/UI/UIFont", "Shader/UI/UIGray", "Shader/UI/UIWave", "Shader/UI/UIHudAnim", "Shader/UI/UISpecial",
    "Shader/UI/UISpecialFont", "Shader/UI/UI-Default", "Shader/UI/UI-Backgroud",
    // units
    "Shader/Unit/EyeAndMouth", "Shader/Unit/NewMouth", "Shader/Unit/ColorfulEye", "Shader/Unit/GameUnit",
    "Shader/Unit/CombineUnitTex", "Shader/Unit/NewEye", "Shader/Unit/NewFace", "Shader/Unit/GameUnitMatcap",
    "Shader/Unit/GameUnitMatcapHair",
    // utility
    "Shader/Utility/Copy", "Shader/Webview/ViewportShader",
};

namespace {

// One load of the start-up; whatever goes wrong inside is logged and answers null, so a single
// broken asset never ends the start routine.
template <class T>
std::shared_ptr<T> LoadTyped(const std::string& path) {
    try {
        std::shared_ptr<OvraEngine::Object> asset = GameResourceMgr::LoadAssetSync(path, OvraEngine::TypeRegistry::Of<T>());
        // An asset of another type casts to null, the same result a failed load gives, so callers
        // need a single test.
        return std::dynamic_pointer_cast<T>(asset);
    } catch (const std::exception& e) {
        Debug::LogError(Format("ShaderMgr: '{0}' could not be loaded: {1}", path, e.what()));
    } catch (...) {
        Debug::LogError(Format("ShaderMgr: '{0}' could not be loaded", path));
    }
    return nullptr;
}

}  // namespace

void ShaderMgr::InitByGame() {
    OvraEngine::RegisterRenderTypes();  // the typed loads need the render types registered

    dissolution_tex = LoadTyped<OvraEngine::Texture2D>("CommonTex/Dissolution");
    wet_tex = LoadTyped<OvraEngine::Texture2D>("Scene/Common/Texture/WaterFlow");
    m_caustics_tex = LoadTyped<OvraEngine::Texture2D>("CommonTex/CausticsTex");
    petrify_tex = LoadTyped<OvraEngine::Texture2D>("CommonTex/UnitPetrify");
    frozen_tex = LoadTyped<OvraEngine::Texture2D>("CommonTex/UnitFrozen");

    // The petrify and frozen textures are not published here; callers get them as raw pointers
    // from the class's getters, which answer null after a failed load.
    OvraEngine::Shader::SetGlobalTexture("_DissolutionTex", dissolution_tex);
    OvraEngine::Shader::SetGlobalTexture("_RainWetMap", wet_tex);
    OvraEngine::Shader::SetGlobalTexture("_CausticsTex", m_caustics_tex);

    // Starting from an empty map drops the entries of an earlier run, so a repeated call does not
    // keep a shader whose load now fails.
    preload_shader = {};
    for (const std::string& path : preload_shader_path) {
        std::shared_ptr<OvraEngine::Shader> shader = LoadTyped<OvraEngine::Shader>(path);
        if (!shader) continue;
        // std::move is only a cast here: the pointer is emptied inside the assignment, after
        // name() has been read for the key. Lookups need that name, such as
        // "Game/Scene/SceneLand", and not the list's path "Shader/Scene/SceneLand".
        preload_shader[shader->name()] = std::move(shader);
    }

    // An early return from here on leaves the textures and the shader table in place, and
    // default_material keeps what it held before the call.
    std::shared_ptr<OvraEngine::GameObject> prefab = LoadTyped<OvraEngine::GameObject>(kDefaultPrefabPath);
    if (!prefab) return;
    auto* renderer = prefab->GetComponent<OvraEngine::MeshRenderer>();
    // A template without the renderer and a renderer without a material both end as null, so one
    // test and one message cover both.
    std::shared_ptr<OvraEngine::Material> material = renderer ? renderer->sharedMaterial() : nullptr;
    if (!material) {
        Debug::LogError(Format("ShaderMgr: '{0}' has no mesh renderer with a material; no default material",
                               kDefaultPrefabPath));
        return;
    }
    default_material = std::move(material);
    // The move above emptied the local pointer, hence the access through default_material. When
    // the land shader is not in the map, FindShader still tries the engine's lookup.
    default_material->set_shader(FindShader(getSceneLandName));
}

// The returned pointer does not own the shader; for a preloaded one the map holds a reference,
// which ClearAll gives up.
OvraEngine::Shader* ShaderMgr::FindShader(const std::string& name) {
    // find leaves the map as it is, where operator[] would insert an empty entry for an unknown
    // name.
    auto it = preload_shader.find(name);
    // A shader destroyed with its bundle (a full clear) is no answer; the engine may know another.
    if (it != preload_shader.end() && OvraEngine::Object::IsAlive(it->second.get())) return it->second.get();
    return OvraEngine::Shader::Find(name);
}

// FindShader stays usable afterwards: it answers from the engine's lookup until InitByGame fills
// the map again.
void ShaderMgr::ClearAll() { preload_shader = {}; }

}  // namespace ovra
