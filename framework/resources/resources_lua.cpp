/*
 * Exposes the resource facade and the shader table to scripts. The load functions are raw: they
 * read a path and a type from the script stack, resolve the type, call GameResourceMgr and push
 * the asset or handle so that the script shares its ownership. The calls with plain arguments are
 * bound directly or through small lambdas. GameResourceMgr and ShaderMgr are registered as classes
 * without a C++ type, holding only static functions and constants, while PrefabPreloader is
 * registered as a real component class.
 */
#include "framework/resources/resources_lua.h"

#include <memory>
#include <string>

#include "engine/assets/text_asset.h"
#include "engine/core/type_registry.h"
#include "engine/render/shader.h"
#include "engine/render/texture.h"
#include "framework/resources/asset_bundle_set.h"
#include "framework/resources/game_resource_mgr.h"
#include "framework/resources/load_operation_lua.h"
#include "framework/resources/prefab_preloader.h"
#include "framework/resources/shader_mgr.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace ovra {

namespace {

using lua::Call;
using lua::ManualCall;

// An asset or load handle for a script, which keeps it alive while it holds it.
template <class T>
void PushShared(Call& call, const std::shared_ptr<T>& obj) {
    // The cast to the common base shares the same ownership count, so one push function serves
    // assets and load handles alike. A null pointer stays null and reaches the script as nil.
    AssetBundles::PushOwnedObject(call.L(), std::static_pointer_cast<OvraEngine::Object>(obj));
}

// A type argument: a type name, or a class table the scripts pass as a type object.
const OvraEngine::TypeInfo* TypeArg(Call& call, int index) {
    if (call.TypeOf(index) == LUA_TTABLE) {
        if (const lua::ClassInfo* cls = lua::ClassOfTable(call.L(), index)) {
            // The C++ type decides when the class has one that the registry knows. Otherwise the
            // class name goes through the same lookup as a type name given as a string.
            if (cls->cppType)
                if (const OvraEngine::TypeInfo* t = OvraEngine::TypeRegistry::Find(*cls->cppType)) return t;
            return GameResourceMgr::_GetTypeByName(cls->name);
        }
    }
    // A table that is no script class also ends up here and is read as a string argument.
    return GameResourceMgr::_GetTypeByName(call.Arg<std::string>(index));
}

int LoadAssetSync(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        const std::string path = call.Arg<std::string>(1);
        const OvraEngine::TypeInfo* type = TypeArg(call, 2);
        // An unresolved type skips the load and the script receives nil, so a wrong type name
        // looks the same to it as an asset that came back null.
        std::shared_ptr<OvraEngine::Object> asset = type ? GameResourceMgr::LoadAssetSync(path, type) : nullptr;
        call.Success();
        PushShared(call, asset);
    });
}

int LoadAssetAsync(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        const std::string path = call.Arg<std::string>(1);
        const OvraEngine::TypeInfo* type = TypeArg(call, 2);
        // The callback is left empty: the script follows the load through the returned handle, by
        // polling isDone or waiting on MoveNext. With an unresolved type no load starts and the
        // script gets nil in place of a handle.
        auto handle = type ? GameResourceMgr::LoadAssetAsync(path, type, {}) : nullptr;
        call.Success();
        PushShared(call, handle);
    });
}

int LoadSubAssetSync(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        const std::string path = call.Arg<std::string>(1);
        const std::string sub = call.Arg<std::string>(2);
        const OvraEngine::TypeInfo* type = TypeArg(call, 3);
        // The type describes the sub-asset and sits third, after the path and the sub-asset name;
        // a null one skips the load as in LoadAssetSync.
        std::shared_ptr<OvraEngine::Object> asset = type ? GameResourceMgr::LoadSubAssetSync(path, sub, type) : nullptr;
        call.Success();
        PushShared(call, asset);
    });
}

int LoadSubAssetAsync(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        const std::string path = call.Arg<std::string>(1);
        const std::string sub = call.Arg<std::string>(2);
        const OvraEngine::TypeInfo* type = TypeArg(call, 3);
        // As with LoadAssetAsync, no callback is passed, and the handle is the script's way to
        // learn that the load has finished.
        auto handle = type ? GameResourceMgr::LoadSubAssetAsync(path, sub, type, {}) : nullptr;
        call.Success();
        PushShared(call, handle);
    });
}

int LoadSceneAsync(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        const std::string scene = call.Arg<std::string>(1);
        // The count is tested first so that a call with only the scene name means a non-additive
        // load. An explicit nil in second place still counts as an argument and is read as a bool.
        const bool additive = call.ArgCount() >= 2 && call.Arg<bool>(2);
        auto handle = GameResourceMgr::LoadSceneAsync(scene, additive, {});
        call.Success();
        PushShared(call, handle);
    });
}

int DumpAssetBundleInfo(lua_State* L) {
    return ManualCall(L, [](Call& call) {
        std::string path;
        // Only a real string is taken as the path. A missing argument, nil or a number such as 5
        // leaves it empty, and the dump is called with the empty path.
        if (call.TypeOf(1) == LUA_TSTRING) path = call.Arg<std::string>(1);
        GameResourceMgr::DumpAssetBundleInfo(path);
        call.Success();
    });
}

bool ClassExists(lua_State* L, const std::string& name) {
    try {
        // The lookup can report an unknown class either by a null result or by throwing, and both
        // become false, so the caller can use this as a plain test before registering.
        return lua::detail::FindClass(L, name) != nullptr;
    } catch (const lua::Error&) {
        return false;
    }
}

}  // namespace

void RegisterResourceClasses(lua_State* L) {
    // Declares the component type before its script class is registered at the end of this
    // function. Repeating the call is harmless because the declaration runs once per process.
    RegisterResourceTypes();
    // What the scripts read from the text assets they load (unless the engine classes have it).
    if (!ClassExists(L, "OvraEngine.TextAsset"))
        lua::Class<OvraEngine::TextAsset>(L, "OvraEngine.TextAsset", "OvraEngine.Object")
            .Property("text", [](OvraEngine::TextAsset& t) { return std::string(t.text()); });
    // The load functions and the dump use StaticRaw because they accept a type as name or table,
    // push shared owners or take optional arguments. The other entries have fixed arguments, which
    // the binding layer converts from the callable's signature.
    lua::Class<void>(L, "GameResourceMgr")
        .StaticRaw("LoadAssetSync", &LoadAssetSync)
        .StaticRaw("LoadAssetAsync", &LoadAssetAsync)
        .StaticRaw("LoadSubAssetSync", &LoadSubAssetSync)
        .StaticRaw("LoadSubAssetAsync", &LoadSubAssetAsync)
        .StaticRaw("LoadSceneAsync", &LoadSceneAsync)
        .Static("LoadSceneSync", [](std::string scene, bool additive) { GameResourceMgr::LoadSceneSync(scene, additive); })
        .Static("ClearUnusedRes", &GameResourceMgr::ClearUnusedRes)
        .Static("IsClearUnusedResOK", &GameResourceMgr::IsClearUnusedResOK)
        .Static("GC", &GameResourceMgr::GC)
        .Static("UnloadAllAssetBundle", &GameResourceMgr::UnloadAllAssetBundle)
        .Static("UnloadAssetBundle", [](std::string ab_name) { GameResourceMgr::UnloadAssetBundle(ab_name); })
        .Static("UpdateAssetBundle",
                [](std::string ab_name, std::string new_path) { GameResourceMgr::UpdateAssetBundle(ab_name, new_path); })
        .Static("AddValidSubset", [](std::string name) { GameResourceMgr::AddValidSubset(name); })
        .Static("Reload", &GameResourceMgr::Reload)
        .StaticRaw("DumpAssetBundleInfo", &DumpAssetBundleInfo)
        .Static("GetInnerSet", [] { return GameResourceMgr::GetInnerSet(); })
        .Static("GetExternalSet", [] { return GameResourceMgr::GetExternalSet(); })
        .Static("GetDownloadSet", [] { return GameResourceMgr::GetDownloadSet(); })
        .Static("IsSimulateMode", &GameResourceMgr::IsSimulateMode)
        .Static("SetAtlasVariant", [](int v) { GameResourceMgr::SetAtlasVariant(v); })
        .Static("SetLangVariant", [](std::string v) { GameResourceMgr::SetLangVariant(v); });

    // The entries whose names start with "get" but are bound with Constant are values, so scripts
    // read them without calling them. GetPetrifyTexture and GetFrozenTexture are functions and
    // have to be called.
    lua::Class<void>(L, "ShaderMgr")
        .Static("InitByGame", &ShaderMgr::InitByGame)
        .Static("FindShader", [](std::string name) { return ShaderMgr::FindShader(name); })
        .Static("ClearAll", &ShaderMgr::ClearAll)
        .Static("GetPetrifyTexture", [] { return ShaderMgr::GetPetrifyTexture(); })
        .Static("GetFrozenTexture", [] { return ShaderMgr::GetFrozenTexture(); })
        .Constant("kSkyboxMinQueue", ShaderMgr::kSkyboxMinQueue)
        .Constant("kSkyboxMaxQueue", ShaderMgr::kSkyboxMaxQueue)
        .Constant("kTransparentQueue", ShaderMgr::kTransparentQueue)
        .Constant("getSceneLandName", ShaderMgr::getSceneLandName)
        .Constant("getSceneTreeLeavesName", ShaderMgr::getSceneTreeLeavesName)
        .Constant("getMovingSceneLandName", ShaderMgr::getMovingSceneLandName)
        .Constant("getSceneWaterName", ShaderMgr::getSceneWaterName)
        .Constant("getSceneWaterEdgeName", ShaderMgr::getSceneWaterEdgeName)
        .Constant("getSkyboxCustomName", ShaderMgr::getSkyboxCustomName)
        .Constant("getSkyboxCustomAddName", ShaderMgr::getSkyboxCustomAddName)
        .Constant("getGameUnitMatcapName", ShaderMgr::getGameUnitMatcapName)
        .Constant("getGameUnitName", ShaderMgr::getGameUnitName)
        .Constant("getGAME_SPECULAR_Macro", ShaderMgr::getGAME_SPECULAR_Macro)
        .Constant("getOutlineColorProperty", ShaderMgr::getOutlineColorProperty);

    // No constructor, method or property is added here, so the class gives scripts little beyond
    // its identity and what it inherits from OvraEngine.Behaviour. The prefab list is not exposed
    // and is filled from the authored scene data.
    lua::Class<PrefabPreloader>(L, "PrefabPreloader", "OvraEngine.Behaviour");
}

}  // namespace ovra
