// Asset bundles: open a bundle (from a file, a file at a byte offset, memory or a stream), load
// its assets by name and type, synchronously or through requests the frame driver completes,
// load its scenes through the scene manager, and unload it.
//
// Ownership: every loaded bundle is held by the asset layer until Unload; keep a WeakRef to it
// beyond one call. Loaded assets are shared: a bundle answers the same object for the same entry
// until it is unloaded, and the asset layer keeps each loaded asset until Unload(true) of its
// bundle destroys it or Resources::UnloadUnusedAssets finds nobody else holding it. Prefab assets
// are game-object trees that the engine owns; they are kept inactive in a holder object of the
// DontDestroyOnLoad scene and are copied with Object::Instantiate.
//
// Failures (missing file, truncated, corrupt or foreign data, checksum mismatch, wrong or missing
// key, missing entry, wrong type) log an engine error that names the bundle and answer null.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/assets/bundle_format.h"
#include "engine/core/coroutine.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"

namespace OvraEngine {

class AssetBundle;
class GameObject;
class Stream;
class Scene;
class Transform;
class TextAsset;
struct BundleData;

// A pending asset load. `asset` is the first result, `allAssets` every result (main asset and
// its sub-assets for the with-sub-assets forms).
class AssetBundleRequest : public AsyncOperation {
public:
    std::shared_ptr<Object> asset() const { return assets_.empty() ? nullptr : assets_.front(); }
    const std::vector<std::shared_ptr<Object>>& allAssets() const { return assets_; }

private:
    friend struct AssetRequests;
    std::vector<std::shared_ptr<Object>> assets_;
};

class AssetBundleCreateRequest : public AsyncOperation {
public:
    AssetBundle* assetBundle() const { return bundle_.Get(); }

private:
    friend struct AssetRequests;
    WeakRef<AssetBundle> bundle_;
};

class AssetBundle : public Object {
public:
    ~AssetBundle() override;

    // ---- opening ---------------------------------------------------------------------------
    // `crc` (0: unchecked) is the CRC-32 of the bundle image; `offset` skips that many bytes of
    // the file before the bundle starts.
    static AssetBundle* LoadFromFile(const std::string& path, uint32_t crc = 0, uint64_t offset = 0);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path, uint32_t crc = 0,
                                                                       uint64_t offset = 0);
    static AssetBundle* LoadFromMemory(std::vector<uint8_t> bytes, uint32_t crc = 0);
    // The bundle owns the stream from here on and reads it as assets load; it must seek.
    static AssetBundle* LoadFromStream(std::unique_ptr<Stream> stream, uint32_t crc = 0);
    static std::shared_ptr<AssetBundleCreateRequest> LoadFromStreamAsync(std::unique_ptr<Stream> stream,
                                                                         uint32_t crc = 0);

    // The process-wide key for encrypted bundles (empty: none). Bundles opened later use it.
    static void SetAssetBundleDecryptKey(std::string key);
    static bool HasDecryptKey();

    static std::vector<AssetBundle*> GetAllLoadedAssetBundles();
    static void UnloadAllAssetBundles(bool unloadAllObjects);

    // ---- contents --------------------------------------------------------------------------
    // The bundle's own name, as built (also this object's name).
    const std::string& bundleName() const;
    bool isStreamedSceneAssetBundle() const;
    bool Contains(std::string_view assetName) const;
    std::vector<std::string> GetAllAssetNames() const;
    std::vector<std::string> GetAllScenePaths() const;

    // ---- loading ---------------------------------------------------------------------------
    // The main asset of that name that is an instance of `type` (null type: any).
    std::shared_ptr<Object> LoadAsset(std::string_view name, const TypeInfo* type = nullptr);
    template <class T>
    std::shared_ptr<T> LoadAsset(std::string_view name) {
        if constexpr (std::is_same_v<T, TextAsset>)
            return LoadTextAsset(name);
        else
            return LoadTyped<T>(name);
    }
    // The main asset of that name that is an instance of T, by T's registered type.
    template <class T>
    std::shared_ptr<T> LoadTyped(std::string_view name) {
        // Registered types are never dropped, so the look-up (by type_info, hashed by name) is
        // done once; an unregistered T is looked up again until it is registered.
        static const TypeInfo* registered = nullptr;
        const TypeInfo* type = registered ? registered : (registered = TypeRegistry::Of<T>());
        std::shared_ptr<Object> asset = LoadAsset(name, type);
        if (!asset) return nullptr;
        T* typed = nullptr;
        // Most loads answer exactly a T: a type comparison is far cheaper than a cast's search.
        if constexpr (requires(Object* o) { static_cast<T*>(o); }) {
            const Object& obj = *asset;
            typed = typeid(obj) == typeid(T) ? static_cast<T*>(asset.get()) : dynamic_cast<T*>(asset.get());
        } else
            typed = dynamic_cast<T*>(asset.get());
        return typed ? std::shared_ptr<T>(std::move(asset), typed) : nullptr;
    }
    // The main asset and its sub-assets that are instances of `type`, main asset first.
    std::vector<std::shared_ptr<Object>> LoadAssetWithSubAssets(std::string_view name, const TypeInfo* type = nullptr);
    // Every main asset (and sub-asset) of the bundle that is an instance of `type`.
    std::vector<std::shared_ptr<Object>> LoadAllAssets(const TypeInfo* type = nullptr);

    std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view name, const TypeInfo* type = nullptr);
    std::shared_ptr<AssetBundleRequest> LoadAssetWithSubAssetsAsync(std::string_view name,
                                                                    const TypeInfo* type = nullptr);
    std::shared_ptr<AssetBundleRequest> LoadAllAssetsAsync(const TypeInfo* type = nullptr);

    // Drops the bundle. With unloadAllLoadedObjects every object loaded from it is destroyed;
    // without, loaded objects stay usable. Pending requests of the bundle complete with no asset.
    void Unload(bool unloadAllLoadedObjects);

    // ---- seams -----------------------------------------------------------------------------
    // Frames an asynchronous request takes: it completes in the asynchronous-completion phase of
    // the n-th frame after it was made (default 1; 0 completes in the current or next frame).
    static void SetRequestFrames(int frames);
    static int requestFrames();

    std::shared_ptr<BundleData> data() const { return data_; }

private:
    friend struct AssetRequests;
    friend struct AssetLoading;
    AssetBundle() = default;
    std::vector<std::shared_ptr<Object>> LoadAssetWithSubAssetsImpl(std::string_view name, const TypeInfo* type,
                                                                    bool subs);
    // LoadAsset<TextAsset>: a text of an entry that the built-in text decoder reads is answered
    // as what it is, without the registered type's checks and the cast of the general load (most
    // of what bundles hold are texts). Any other entry, and every failure with its message, goes
    // through LoadTyped as for any other type.
    std::shared_ptr<TextAsset> LoadTextAsset(std::string_view name);
    std::shared_ptr<TextAsset> LoadTextOther(std::string_view name, int index);
    static AssetBundle* Open(std::shared_ptr<bundle::ByteSource> source, uint64_t offset, uint32_t crc,
                             const std::string& label);
    std::shared_ptr<BundleData> data_;
};

// Case-insensitive name, exact registered type: the lookup callers use among sub-assets.
std::shared_ptr<Object> FindSubAsset(const std::vector<std::shared_ptr<Object>>& assets, std::string_view name,
                                     const TypeInfo* exactType);

class Resources {
public:
    // Releases every loaded asset nobody else holds (destroyed; handles read null). Runs as an
    // operation the frame driver completes like asset requests.
    static std::shared_ptr<AsyncOperation> UnloadUnusedAssets();
    // The number of assets the asset layer currently keeps.
    static size_t loadedAssetCount();
};

// Decoders turn an entry's bytes into an asset, by the entry's type name. The built-in ones
// cover the engine's asset types; other layers add theirs (e.g. animation clips).
struct AssetDecodeContext {
    AssetBundle* bundle = nullptr;
    const bundle::EntryInfo* entry = nullptr;
    const bundle::EntryInfo* main_entry = nullptr;  // the main asset of a sub-asset, else null
    const std::string* bundle_label = nullptr;
    // "'<bundle>' asset '<name>'", for messages.
    std::string Label() const {
        return (bundle_label ? *bundle_label : std::string()) + " asset '" + (entry ? std::string(entry->name) : std::string()) + "'";
    }
    // Another asset of this bundle (or else of any loaded bundle) by name, of `type`.
    std::function<std::shared_ptr<Object>(std::string_view name, const TypeInfo* type)> resolve;
    // Where prefab templates go (an inactive holder).
    Transform* template_parent = nullptr;
};
// The decoder may take (move from) `bytes`.
using AssetDecoder = std::function<std::shared_ptr<Object>(std::string& bytes, AssetDecodeContext& ctx,
                                                           std::string& error)>;
void RegisterAssetDecoder(std::string typeName, AssetDecoder decoder);

// The late-bound sprite atlas request: when a sprite needs an atlas that is not loaded, the
// engine asks every handler with the atlas tag and a callback that takes the atlas.
class SpriteAtlas;
class SpriteAtlasManager {
public:
    using AtlasCallback = std::function<void(SpriteAtlas*)>;
    using RequestHandler = std::function<void(const std::string& tag, AtlasCallback callback)>;
    static int AddAtlasRequested(RequestHandler handler);
    static void RemoveAtlasRequested(int id);
    static int AddAtlasRegistered(std::function<void(SpriteAtlas*)> handler);
    static void RemoveAtlasRegistered(int id);
    // Fires the request for `tag`; atlases handed back are registered (and announced).
    static void RequestAtlas(const std::string& tag);
    // The registered atlas of that tag, or null.
    static SpriteAtlas* GetRegisteredAtlas(std::string_view tag);
    static size_t handlerCount();
};

// Installs the asset layer into the engine: types, the scene loader for scenes of loaded
// bundles, the asset resolver of authored data. Idempotent; every open calls it.
void InitializeAssets();
// Scenes that no loaded bundle holds go to this loader (e.g. plain scene files).
void SetFallbackSceneLoader(std::function<bool(Scene&, std::string_view)> loader);

}  // namespace OvraEngine
