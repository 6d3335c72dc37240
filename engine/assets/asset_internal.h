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

// What the asset layer keeps per entry of an open bundle.
struct EntryState {
    // The loaded asset: held here until Unload(true) or UnloadUnusedAssets releases it.
    std::shared_ptr<Object> asset;
    WeakRef<Object> ref;  // reads null once the asset is destroyed
    bool engine_owned = false;  // prefab templates: the engine owns the memory
    // The registered type of the entry's type name and its decoder, looked up on first need.
    mutable bool type_known = false;
    bool decoder_known = false;
    bool plain_text = false;  // the built-in text decoder: plain entries are viewed in place
    mutable const TypeInfo* type = nullptr;
    const AssetDecoder* decoder = nullptr;
};

struct BundleData {
    std::string label;  // how messages name the bundle
    std::unique_ptr<bundle::BundleReader> reader;
    WeakRef<AssetBundle> owner;
    std::vector<EntryState> entries;  // per entry of the reader
    std::vector<std::vector<int>> children;  // per entry: its sub-assets
    // Names of the entries whose assets outlive the reader (Unload(false)), for their paths.
    std::vector<std::string> kept_names;
    bool unloaded = false;
    // The last type name looked up and its answers: entries of one type usually come in runs,
    // and comparing the name is cheaper than hashing it into the registries again.
    mutable std::string_view type_name_seen;  // views the reader's table
    mutable const TypeInfo* type_seen = nullptr;
    mutable bool type_seen_set = false;
    std::string_view decoder_name_seen;
    const AssetDecoder* decoder_seen = nullptr;
    bool plain_text_seen = false;
    bool decoder_seen_set = false;
};

struct AssetLoading {
    // Loads entry `index` of `data` (cached); null with `error` set on failure.
    static std::shared_ptr<Object> LoadEntry(const std::shared_ptr<BundleData>& data, int index, std::string& error);
    // Reads entry `i` and runs `decoder` over its bytes; null with `error` set on failure.
    static std::shared_ptr<Object> Decode(const std::shared_ptr<BundleData>& data, size_t i, const AssetDecoder& decoder,
                                          std::string& error);
    // Whether entry `index` can be an instance of `type` (by its declared type name).
    static bool EntryMatches(const BundleData& data, int index, const TypeInfo* type);
    static std::vector<std::shared_ptr<Object>> LoadWithSubAssets(const std::shared_ptr<BundleData>& data, int index,
                                                                  const TypeInfo* type, bool sub_assets, std::string& error);
};

namespace assets_detail {
// The decoder of a type name, or null.
const AssetDecoder* FindDecoder(std::string_view typeName);
// Whether `decoder` is the built-in text decoder (whose assets may view the bundle's bytes).
bool IsBuiltinTextDecoder(const AssetDecoder* decoder);
void RegisterBuiltinDecoders();
// Makes sure the current engine has the asset layer's hooks, holder and scene loader.
void EnsureHost();
Transform* TemplateParent();
// Every loaded bundle, most recently opened last.
std::vector<std::shared_ptr<BundleData>> LoadedBundles();
}  // namespace assets_detail

}  // namespace OvraEngine
