// The resource facade: loads assets and scenes by project path instead of by bundle name, turns
// script type names into types, and forwards to the bundle manager. Static, main thread only.
//
//   "Assets/maps/A/B/F"  -> bundle "_map_data.a.b.abd", asset "F"
//   "UI/Main/Panel"      -> bundle "ui.main.abd",       asset "Panel"
//   "Icon"               -> bundle "icon.abd",          asset "Icon"
//   scene "Town"         -> bundle "_map.town.abd",     scene "Town"
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "framework/resources/load_operation.h"

namespace ovra::AssetBundles {
class AssetBundleSet;
}

namespace ovra {

class GameResourceMgr {
public:
    using Callback = AssetBundles::ABLoadOptBase::Callback;

    static std::shared_ptr<OvraEngine::Object> LoadAssetSync(const std::string& asset_path,
                                                             const OvraEngine::TypeInfo* type);
    static std::shared_ptr<OvraEngine::Object> LoadAssetSync(const std::string& asset_path, const std::string& type_name);
    static std::shared_ptr<AssetBundles::ABLoadOptBase> LoadAssetAsync(const std::string& asset_path,
                                                                       const OvraEngine::TypeInfo* type, Callback callback);
    static std::shared_ptr<AssetBundles::ABLoadOptBase> LoadAssetAsync(const std::string& asset_path,
                                                                       const std::string& type_name);
    static std::shared_ptr<OvraEngine::Object> LoadSubAssetSync(const std::string& asset_path,
                                                                const std::string& sub_asset_name,
                                                                const OvraEngine::TypeInfo* type);
    static std::shared_ptr<OvraEngine::Object> LoadSubAssetSync(const std::string& asset_path,
                                                                const std::string& sub_asset_name,
                                                                const std::string& type_name);
    static std::shared_ptr<AssetBundles::ABLoadOptBase> LoadSubAssetAsync(const std::string& asset_path,
                                                                          const std::string& sub_asset_name,
                                                                          const OvraEngine::TypeInfo* type,
                                                                          Callback callback);
    static std::shared_ptr<AssetBundles::ABLoadOptBase> LoadSubAssetAsync(const std::string& asset_path,
                                                                          const std::string& sub_asset_name,
                                                                          const std::string& type_name);
    static std::shared_ptr<AssetBundles::ABLoadOptBase> LoadSceneAsync(const std::string& scene_name, bool is_additive,
                                                                       Callback callback = {});
    static void LoadSceneSync(const std::string& scene_name, bool is_additive);

    static void ClearUnusedRes();
    static bool IsClearUnusedResOK();
    static void GC();  // a full collection of the script state
    static void UnloadAllAssetBundle();
    static void UnloadAssetBundle(const std::string& ab_name);
    static void UpdateAssetBundle(const std::string& ab_name, const std::string& new_path);
    static void AddValidSubset(const std::string& subset_name);
    static void Reload();
    static void DumpAssetBundleInfo(const std::string& asset_path = {});
    static AssetBundles::AssetBundleSet* GetInnerSet();
    static AssetBundles::AssetBundleSet* GetExternalSet();
    static AssetBundles::AssetBundleSet* GetDownloadSet();
    static bool IsSimulateMode() { return false; }
    static void SetAtlasVariant(int atlas_variant);
    static void SetLangVariant(const std::string& lang_variant);

    // bundle name, asset name
    static std::pair<std::string, std::string> _GetAssetBundleByPath(const std::string& asset_path);
    static std::string _GetAssetBundleBySceneName(const std::string& scene_name);
    // Null (with "Can't Find Type for Type name:..." logged) when neither lookup finds it.
    static const OvraEngine::TypeInfo* _GetTypeByName(const std::string& type_name);
};

}  // namespace ovra
