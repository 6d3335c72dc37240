// Helpers for the bundle manager tests: a scratch streaming-assets and persistent folder, real
// bundles written with the engine's bundle writer, index files written with the set's own
// writers, and an entry object whose is_inited the test controls.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/manifest.h"
#include "engine/assets/text_asset.h"
#include "engine/core/application.h"
#include "engine/core/core.h"
#include "framework/entry/game_entry.h"
#include "framework/event/game_event.h"
#include "framework/resources/asset_bundle_manager.h"
#include "framework/resources/asset_bundle_set.h"
#include "framework/utils/native_app_utils.h"
#include "tests/engine/assets/assets_test_util.h"

namespace ovra::AssetBundles::testing {

namespace fs = std::filesystem;
using OvraEngine::testing::Build;
using OvraEngine::testing::Text;

// One bundle of a folder to write: its text assets and the bundles it depends on.
struct BundleRecipe {
    std::string name;
    std::map<std::string, std::string> texts;  // asset name -> text
    std::vector<std::string> depends;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void ResetManagerSwitches() {
    AssetBundleManager::use_hash_name = false;
    AssetBundleManager::use_hash_path = false;
    AssetBundleManager::ab_offet = 0;
    AssetBundleManager::res_encrypt = false;
    AssetBundleManager::res_encrypt_key.clear();
    AssetBundleManager::lang_variant = "chs";
    AssetBundleManager::atlas_variant = 0;
    AssetBundleManager::SetKeyPrefix(AssetBundleManager::kDefaultKeyPrefix);
}

class BundleManagerTest : public OvraEngine::testing::AssetTest {
public:
    BundleManagerTest() {
        root_ = dir_.path().string();
        OvraEngine::Application::set_streamingAssetsPath(root_ + "/sa");
        OvraEngine::Application::set_persistentDataPath(root_ + "/pd");
        fs::create_directories(root_ + "/sa");
        AssetBundleManager::ClearAll();
        ResetManagerSwitches();
        AssetBundleConst::ResetSettable();
        GameEventMgr::GetInstance()->GetAllEvents();
    }
    ~BundleManagerTest() override {
        AssetBundleManager::ClearAll();
        ResetManagerSwitches();
        GameEventMgr::GetInstance()->GetAllEvents();
    }

    static std::string Inner() { return AssetBundleConst::inner_path(); }
    static std::string External() { return AssetBundleConst::external_path(); }
    static std::string Download() { return AssetBundleConst::download_path(); }

    // Writes the bundle files of `recipes` into `folder` and answers each file's MD5 (hex).
    static std::map<std::string, std::string> WriteBundles(const std::string& folder, const std::vector<BundleRecipe>& recipes) {
        std::map<std::string, std::string> md5;
        for (const auto& recipe : recipes) {
            std::vector<OvraEngine::bundle::EntrySource> entries;
            for (const auto& [asset, text] : recipe.texts) entries.push_back(Text(asset, text));
            const auto bytes = Build(recipe.name, entries);
            const std::string path = folder + recipe.name;
            WriteAll(path, std::string(bytes.begin(), bytes.end()));
            md5[recipe.name] = NativeAppUtils::MD5File(path);
        }
        return md5;
    }

    // The platform bundle holding the dependency manifest of `recipes`.
    static void WriteManifestBundle(const std::string& folder, const std::vector<BundleRecipe>& recipes) {
        OvraEngine::AssetBundleManifest manifest;
        for (const auto& recipe : recipes) manifest.SetBundle(recipe.name, recipe.depends);
        const auto bytes =
            Build("Linux", {OvraEngine::testing::Entry("AssetBundleManifest", "OvraEngine.AssetBundleManifest", manifest.ToJson())});
        WriteAll(folder + "Linux", std::string(bytes.begin(), bytes.end()));
    }

    // A complete shipped folder: bundles, manifest bundle, and the version, set and subset
    // files (subsets: name -> bundle names; the manifest bundle is listed like any bundle).
    void WriteInnerFolder(const std::vector<BundleRecipe>& recipes, const std::map<std::string, std::set<std::string>>& subsets,
                          int version = 1, const std::string& time = "t1") {
        const std::string folder = Inner();
        auto md5 = WriteBundles(folder, recipes);
        WriteManifestBundle(folder, recipes);
        md5["Linux"] = NativeAppUtils::MD5File(folder + "Linux");
        AssetBundleSet set(folder, false);
        for (const auto& [name, sum] : md5)
            set.Add(name, sum, static_cast<int32_t>(fs::file_size(folder + name)), std::optional<std::string>());
        for (const auto& [name, bundles] : subsets) {
            SubsetInfo info;
            info.name_ = name;
            info.ab_names_ = bundles;
            set.subset_map_[name] = info;
        }
        set.svn_version_ = version;
        set.time_ = time;
        set.WriteSet();
        set.WriteSubset();
        set.WriteState();
        set.WriteVersion();
        inner_md5_ = md5;
    }

    // An entry object that has woken (so Instance() finds it) but never starts the script side.
    GameEntry* MakeEntry(bool inited) {
        OvraEngine::GameObject* go = OvraEngine::GameObject::Create("entry");
        auto* entry = go->AddComponent<GameEntry>();
        entry->set_enabled(false);
        entry->is_inited = inited;
        return entry;
    }

    std::string root_;
    std::map<std::string, std::string> inner_md5_;
};

}  // namespace ovra::AssetBundles::testing
