/*
 * Turns project paths, scene names and script type names into the bundle names, asset names and
 * type descriptors that AssetBundleManager takes, then hands the request over. Path loads go
 * through _GetAssetBundleByPath and scene loads through _GetAssetBundleBySceneName. The overloads
 * taking a type name first resolve it with _GetTypeByName and then call the overload taking a
 * type. The class keeps no state of its own: the bundle sets and variants it exposes are static
 * members of the manager. The exception to the forwarding is GC, which works on the script host's
 * Lua state.
 */
#include "framework/resources/game_resource_mgr.h"

#include <algorithm>
#include <cctype>

#include <lua.hpp>

#include "engine/core/log.h"
#include "framework/entry/game_entry.h"
#include "framework/resources/asset_bundle_manager.h"

namespace ovra {

using AssetBundles::AssetBundleManager;

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char holding a non-ASCII byte can be.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The trailing slash is part of the match, so "Assets/mapsOld/X" is not taken for a map path.
constexpr std::string_view kMapPrefix = "Assets/maps/";
constexpr std::string_view kMapDataPrefix = "_map_data/";

}  // namespace

// The last '/' splits bundle from asset. Only the bundle part is lowercased and dotted; the asset
// name keeps its case and any extension. "Assets/UI/Main.prefab" gives "assets.ui.abd" and
// "Main.prefab", since "Assets/" is dropped for maps alone. A trailing slash gives an empty asset
// name, and an empty path gives ".abd" with an empty asset name.
std::pair<std::string, std::string> GameResourceMgr::_GetAssetBundleByPath(const std::string& asset_path) {
    std::string path = asset_path;
    // Tested before lowercasing, so the match is case-sensitive: "assets/maps/A/B" becomes bundle
    // "assets.maps.a.abd", not "_map_data.a.abd". A path shorter than the prefix simply compares
    // unequal.
    if (path.compare(0, kMapPrefix.size(), kMapPrefix) == 0)
        path = std::string(kMapDataPrefix) + path.substr(kMapPrefix.size());
    std::string ab_name;
    std::string asset_name;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        ab_name = Lower(path);
        asset_name = path;
    } else {
        ab_name = Lower(path.substr(0, slash));
        std::replace(ab_name.begin(), ab_name.end(), '/', '.');
        asset_name = path.substr(slash + 1);
    }
    ab_name += ".abd";
    return {std::move(ab_name), std::move(asset_name)};
}

// Unlike asset paths, slashes are kept: "A/B" gives "_map.a/b.abd".
std::string GameResourceMgr::_GetAssetBundleBySceneName(const std::string& scene_name) {
    return "_map." + Lower(scene_name) + ".abd";
}

// The name is tried as given first, so an exact match wins over one under "OvraEngine."; scripts
// can therefore leave that prefix out.
const OvraEngine::TypeInfo* GameResourceMgr::_GetTypeByName(const std::string& type_name) {
    if (const OvraEngine::TypeInfo* t = OvraEngine::TypeRegistry::Find(type_name)) return t;
    if (const OvraEngine::TypeInfo* t = OvraEngine::TypeRegistry::Find("OvraEngine." + type_name)) return t;
    OvraEngine::Debug::LogError(
        OvraEngine::Format("Can't Find Type for Type name:{0} or OvraEngine.{1}", type_name, type_name));
    return nullptr;
}

// ---- loads ---------------------------------------------------------------------------------
std::shared_ptr<OvraEngine::Object> GameResourceMgr::LoadAssetSync(const std::string& asset_path,
                                                                   const OvraEngine::TypeInfo* type) {
    auto [ab_name, asset_name] = _GetAssetBundleByPath(asset_path);
    return AssetBundleManager::LoadAssetSync(ab_name, asset_name, type);
}

std::shared_ptr<OvraEngine::Object> GameResourceMgr::LoadAssetSync(const std::string& asset_path,
                                                                   const std::string& type_name) {
    const OvraEngine::TypeInfo* type = _GetTypeByName(type_name);
    // An unknown type ends the call before the manager is asked for anything, so null here can
    // mean a bad type name as well as whatever the manager returns.
    if (!type) return nullptr;
    return LoadAssetSync(asset_path, type);
}

std::shared_ptr<AssetBundles::ABLoadOptBase> GameResourceMgr::LoadAssetAsync(const std::string& asset_path,
                                                                              const OvraEngine::TypeInfo* type,
                                                                              Callback callback) {
    auto [ab_name, asset_name] = _GetAssetBundleByPath(asset_path);
    return AssetBundleManager::LoadAssetAsync(ab_name, asset_name, type, std::move(callback));
}

std::shared_ptr<AssetBundles::ABLoadOptBase> GameResourceMgr::LoadAssetAsync(const std::string& asset_path,
                                                                              const std::string& type_name) {
    const OvraEngine::TypeInfo* type = _GetTypeByName(type_name);
    // The caller gets no operation object in this case, so the result has to be checked before it
    // is waited on or queried.
    if (!type) return nullptr;
    // The empty callback picks the overload above; the returned operation is the caller's only
    // handle on this load.
    return LoadAssetAsync(asset_path, type, Callback{});
}

std::shared_ptr<OvraEngine::Object> GameResourceMgr::LoadSubAssetSync(const std::string& asset_path,
                                                                      const std::string& sub_asset_name,
                                                                      const OvraEngine::TypeInfo* type) {
    auto [ab_name, asset_name] = _GetAssetBundleByPath(asset_path);
    // Only the asset path chooses the bundle; the sub-asset name is passed on untouched.
    return AssetBundleManager::LoadSubAssetSync(ab_name, asset_name, sub_asset_name, type);
}

std::shared_ptr<OvraEngine::Object> GameResourceMgr::LoadSubAssetSync(const std::string& asset_path,
                                                                      const std::string& sub_asset_name,
                                                                      const std::string& type_name) {
    const OvraEngine::TypeInfo* type = _GetTypeByName(type_name);
    if (!type) return nullptr;
    return LoadSubAssetSync(asset_path, sub_asset_name, type);
}

std::shared_ptr<AssetBundles::ABLoadOptBase> GameResourceMgr::LoadSubAssetAsync(const std::string& asset_path,
                                                                                 const std::string& sub_asset_name,
                                                                                 const OvraEngine::TypeInfo* type,
                                                                                 Callback callback) {
    auto [ab_name, asset_name] = _GetAssetBundleByPath(asset_path);
    return AssetBundleManager::LoadSubAssetAsync(ab_name, asset_name, sub_asset_name, type, std::move(callback));
}

std::shared_ptr<AssetBundles::ABLoadOptBase> GameResourceMgr::LoadSubAssetAsync(const std::string& asset_path,
                                                                                 const std::string& sub_asset_name,
                                                                                 const std::string& type_name) {
    const OvraEngine::TypeInfo* type = _GetTypeByName(type_name);
    if (!type) return nullptr;
    return LoadSubAssetAsync(asset_path, sub_asset_name, type, Callback{});
}

std::shared_ptr<AssetBundles::ABLoadOptBase> GameResourceMgr::LoadSceneAsync(const std::string& scene_name,
                                                                              bool is_additive, Callback callback) {
    // The manager gets the scene name in its original case next to the lowercased bundle name.
    return AssetBundleManager::LoadSceneAsync(_GetAssetBundleBySceneName(scene_name), scene_name, is_additive,
                                              std::move(callback));
}

void GameResourceMgr::LoadSceneSync(const std::string& scene_name, bool is_additive) {
    AssetBundleManager::LoadSceneSync(_GetAssetBundleBySceneName(scene_name), scene_name, is_additive);
}

// ---- forwards ------------------------------------------------------------------------------
void GameResourceMgr::ClearUnusedRes() { AssetBundleManager::ClearUnusedRes(); }
bool GameResourceMgr::IsClearUnusedResOK() { return AssetBundleManager::IsClearUnusedResOK(); }

void GameResourceMgr::GC() {
    // The scripts' garbage lives in the script host's state; without a running host there is
    // nothing to collect.
    GameEntry* entry = GameEntry::Instance();
    GameLuaEntry* host = entry ? entry->game_lua_entry() : nullptr;
    LuaSvr* svr = host ? host->lua_svr() : nullptr;
    // Any link of the chain may be null, for instance before the host is up, and the call then
    // does nothing.
    if (!svr || !svr->luaState || !svr->luaState->L()) return;
    // Runs a whole cycle before returning, finalizers included, so the cost falls on the calling
    // frame.
    lua_gc(svr->luaState->L(), LUA_GCCOLLECT, 0);
}

void GameResourceMgr::UnloadAllAssetBundle() { AssetBundleManager::UnloadAllAssetBundle(); }
// Takes a finished bundle name such as "ui.main.abd", not an asset path: no lowercasing, dotting
// or suffix is applied here.
void GameResourceMgr::UnloadAssetBundle(const std::string& ab_name) { AssetBundleManager::UnloadAssetBundle(ab_name); }
void GameResourceMgr::UpdateAssetBundle(const std::string& ab_name, const std::string& new_path) {
    AssetBundleManager::UpdateAssetBundle(ab_name, new_path);
}
void GameResourceMgr::AddValidSubset(const std::string& subset_name) { AssetBundleManager::AddValidSubset(subset_name); }
void GameResourceMgr::Reload() { AssetBundleManager::Reload(); }

// An empty path dumps through the manager's general call. Otherwise the argument is an asset path,
// and just its bundle matters: "UI/Main/A" and "UI/Main/B" both dump "ui.main.abd". Passing a
// bundle name would look up "ui.main.abd.abd".
void GameResourceMgr::DumpAssetBundleInfo(const std::string& asset_path) {
    if (asset_path.empty()) {
        AssetBundleManager::DumpAssetBundleInfo();
        return;
    }
    AssetBundleManager::DumpAssetBundleInfoByName(_GetAssetBundleByPath(asset_path).first);
}

// These three lend a raw pointer to a set the manager's holder owns. Callers must not delete it or
// use it after the holder lets go of that set, and it is null while the holder is empty.
AssetBundles::AssetBundleSet* GameResourceMgr::GetInnerSet() { return AssetBundleManager::sInnerSet.get(); }
AssetBundles::AssetBundleSet* GameResourceMgr::GetExternalSet() { return AssetBundleManager::sExternalSet.get(); }
AssetBundles::AssetBundleSet* GameResourceMgr::GetDownloadSet() { return AssetBundleManager::sDownloadSet.get(); }

// The variant setters only assign the manager's field; they do not themselves reload or unload
// anything.
void GameResourceMgr::SetAtlasVariant(int atlas_variant) { AssetBundleManager::atlas_variant = atlas_variant; }
void GameResourceMgr::SetLangVariant(const std::string& lang_variant) { AssetBundleManager::lang_variant = lang_variant; }

}  // namespace ovra
