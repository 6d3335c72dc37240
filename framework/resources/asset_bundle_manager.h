// The bundle manager: owns the shipped ("inner"), persistent ("external") and download bundle
// sets, refreshes the persistent copies at start-up, opens bundles with their dependencies and
// keeps them cached, gates loading by valid subsets, maps language bundles to the current
// language, and completes asynchronous loads once per frame (queuing game event 401 for each).
//
// Static and main-thread only. The entry object calls Initialize in its start routine, Update
// every frame after the script update and ClearAll on restart and destruction; everything else
// goes through GameResourceMgr.
//
// A persistent copy is trusted only after its bytes match the MD5 its index lists: the first
// open of such a copy in a run checks it, and a mismatch falls back to the shipped copy with an
// error.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "framework/resources/asset_bundle_set.h"
#include "framework/resources/load_operation.h"
#include "framework/resources/name_count_map.h"

namespace OvraEngine {
class AssetBundle;
class AsyncOperation;
class SpriteAtlas;
}  // namespace OvraEngine

namespace ovra::AssetBundles {

class AssetBundleManager {
public:
    enum class LogType { Debug = 0, Info = 1, Warning = 2, Error = 3 };

    // ---- state (public for the sets, the facade and tests; treat as read-only) -----------
    static std::unique_ptr<AssetBundleSet> sInnerSet;
    static std::unique_ptr<AssetBundleSet> sExternalSet;
    static std::unique_ptr<AssetBundleSet> sDownloadSet;
    static std::map<std::string, OvraEngine::WeakRef<OvraEngine::AssetBundle>> _sABDict;  // null: placeholder
    static std::list<std::shared_ptr<ABLoadOptBase>> _sLoadingOpts;
    static std::vector<std::shared_ptr<ABLoadOptBase>> _sLoadOKList;
    static std::set<std::string> valid_subsets;
    // Bundle name -> the number of valid subsets that list it.
    static NameCountMap valid_bundles;
    static bool _need_unload;
    static std::shared_ptr<OvraEngine::AsyncOperation> _unload_handle;
    static int32_t atlas_variant;     // 0
    static std::string lang_variant;  // "chs"

    // Switches from sdk_info.
    static bool use_hash_name;
    static bool use_hash_path;
    static uint32_t ab_offet;
    static bool res_encrypt;
    static std::string res_encrypt_key;

    // Sprite atlases kept referenced in an editor run; always empty in the player.
    static std::vector<std::shared_ptr<OvraEngine::SpriteAtlas>> atlas_refs;
    // Handles served by the last Update: their event 401 holds them only weakly, so they are
    // kept until the next Update, after the scripts have drained that frame's events.
    static std::vector<std::shared_ptr<ABLoadOptBase>> _sServedOpts;
    // External copies whose bytes matched their listed md5 in this run: name -> that md5.
    static std::map<std::string, std::string> _sVerifiedExternal;

    // The five letters put before res_encrypt_key to form the engine's bundle key: a setting
    // (default kDefaultKeyPrefix) that must match the build tools'.
    static constexpr const char* kDefaultKeyPrefix = "Ovrak";
    static const std::string& KeyPrefix();
    static void SetKeyPrefix(std::string prefix);

    // ---- life cycle --------------------------------------------------------------------
    static void Initialize();
    static void Update();
    static void ClearAll();
    static void Reload();

    // ---- loading -----------------------------------------------------------------------
    static OvraEngine::AssetBundle* LoadAssetBundle(const std::string& ab_name);
    static std::shared_ptr<OvraEngine::Object> LoadAssetSync(const std::string& ab_name, const std::string& asset_name,
                                                             const OvraEngine::TypeInfo* asset_type);
    static std::shared_ptr<OvraEngine::Object> LoadSubAssetSync(const std::string& ab_name,
                                                                const std::string& asset_name,
                                                                const std::string& sub_asset_name,
                                                                const OvraEngine::TypeInfo* asset_type);
    static std::shared_ptr<ABLoadOptBase> LoadAssetAsync(const std::string& ab_name, const std::string& asset_name,
                                                         const OvraEngine::TypeInfo* asset_type,
                                                         ABLoadOptBase::Callback callback = {});
    static std::shared_ptr<ABLoadOptBase> LoadSubAssetAsync(const std::string& ab_name, const std::string& asset_name,
                                                            const std::string& sub_asset_name,
                                                            const OvraEngine::TypeInfo* asset_type,
                                                            ABLoadOptBase::Callback callback = {});
    static std::shared_ptr<ABLoadOptBase> LoadSceneAsync(const std::string& ab_name, const std::string& scene_name,
                                                         bool is_additive, ABLoadOptBase::Callback callback = {});
    static void LoadSceneSync(const std::string& ab_name, const std::string& scene_name, bool is_additive);

    // ---- subsets, unloading, replacing -------------------------------------------------
    static void AddValidSubset(const std::string& subset_name);
    static bool IsSubsetValid(const std::string& subset_name);
    static void UnloadAssetBundle(const std::string& ab_name);
    static void UnloadAllAssetBundle();
    // Replaces the external copy by new_path atomically (rename over the target).
    static void UpdateAssetBundle(const std::string& ab_name, const std::string& new_path);
    static void ClearUnusedRes();
    static bool IsClearUnusedResOK();

    static std::string GetABMD5(const std::string& ab_name);
    static std::string GetABPath(const std::string& path, const std::string& ab_name);
    static std::string _RemapVariantName(const std::string& ab_name);

    static void RequestAtlas(const std::string& tag, std::function<void(OvraEngine::SpriteAtlas*)> callback);
    static void DumpAssetBundleInfo();
    static void DumpAssetBundleInfoByName(const std::string& ab_name);

    static void Log(LogType type, const std::string& text);

private:
    // The cached open of one (already remapped) name, dependencies included.
    static OvraEngine::AssetBundle* _LoadAssetBundleCached(const std::string& ab_name);
    static void _OpenDependencies(const std::string& ab_name);
    // Opens from the chosen copy (external only after its bytes matched its md5).
    static OvraEngine::AssetBundle* _OpenFromChosenSet(const std::string& ab_name);
    static AssetBundleSet* _ChooseSet(const std::string& ab_name);
    static bool _VerifyExternalCopy(const std::string& ab_name);
    static void _KeepAtlas() {}
    static int _atlas_request_id;
};

}  // namespace ovra::AssetBundles
