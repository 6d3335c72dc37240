// Shared state of the asset layer's translation units.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_format.h"

namespace OvraEngine {

struct BundleData {
    std::string label;  // how messages name the bundle
    std::unique_ptr<bundle::BundleReader> reader;
    WeakRef<AssetBundle> owner;
    std::vector<std::weak_ptr<Object>> cache;  // per entry
    std::vector<WeakRef<Object>> cache_ref;    // per entry: reads null once destroyed
    std::vector<std::vector<int>> children;    // per entry: its sub-assets
    // Per entry: the registered type of its type name, looked up on first need.
    mutable std::vector<const TypeInfo*> types;
    mutable std::vector<bool> type_known;
    std::vector<const AssetDecoder*> decoders;  // per entry, looked up on first need
    std::vector<bool> decoder_known;
    bool unloaded = false;
};

struct AssetLoading {
    // Loads entry `index` of `data` (cached); null with `error` set on failure.
    static std::shared_ptr<Object> LoadEntry(const std::shared_ptr<BundleData>& data, int index, std::string& error);
    // Whether entry `index` can be an instance of `type` (by its declared type name).
    static bool EntryMatches(const BundleData& data, int index, const TypeInfo* type);
    static std::vector<std::shared_ptr<Object>> LoadWithSubAssets(const std::shared_ptr<BundleData>& data, int index,
                                                                  const TypeInfo* type, bool sub_assets, std::string& error);
};

namespace assets_detail {
// The decoder of a type name, or null.
const AssetDecoder* FindDecoder(std::string_view typeName);
void RegisterBuiltinDecoders();
// Makes sure the current engine has the asset layer's hooks, holder and scene loader.
void EnsureHost();
Transform* TemplateParent();
// Every loaded bundle, most recently opened last.
std::vector<std::shared_ptr<BundleData>> LoadedBundles();
}  // namespace assets_detail

}  // namespace OvraEngine
