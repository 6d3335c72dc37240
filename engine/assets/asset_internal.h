// Shared state of the asset layer's translation units.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_format.h"

namespace OvraEngine {

// Storage for the in-place text assets of one bundle: each asset (with its shared-pointer
// block) takes a slot of a larger block instead of a heap allocation of its own. Released slots
// are reused; the blocks go when the bundle's data and the last asset carved from them are gone.
class SlotArena {
public:
    SlotArena() = default;
    SlotArena(const SlotArena&) = delete;
    SlotArena& operator=(const SlotArena&) = delete;

    // A released slot or the next one of the last block inline; the rest (the first request,
    // a new block, an oversized request) out of line.
    void* Take(size_t bytes) {
        if (bytes <= slot_size_) {
            if (free_) {
                FreeSlot* slot = free_;
                free_ = slot->next;
                return slot;
            }
            if (next_ != end_) {
                std::byte* slot = next_;
                next_ += slot_size_;
                return slot;
            }
        }
        return TakeSlow(bytes);
    }
    // Inline for the same reason as Take: a text's teardown is little else.
    void Give(void* p, size_t bytes) {
        if (!p) return;
        if (bytes > slot_size_) [[unlikely]]
            return GiveLarge(p);
        free_ = ::new (p) FreeSlot{free_};
    }
    // The bundle's texts are going and no slot will be taken again: their slots need not be
    // listed as free (the blocks go with the arena).
    void GiveLast(void* p, size_t bytes) {
        if (bytes > slot_size_) [[unlikely]]
            GiveLarge(p);
    }

private:
    void* TakeSlow(size_t bytes);
    static void GiveLarge(void* p);
    // Each block has twice the slots of the one before, up to the last size: a bundle of many
    // texts takes a few allocations rather than one per 128 texts, a small one wastes little.
    static constexpr size_t kFirstBlockSlots = 128;
    static constexpr size_t kLargestBlockSlots = 1024;
    struct FreeSlot {
        FreeSlot* next;
    };
    size_t slot_size_ = 0;  // every slot of one arena has the size of the first request
    // A block of `bytes`, and its return: the blocks of arenas that went are kept (a few, per
    // thread) for the next bundle's texts instead of going back to the heap, whose free and
    // allocation of blocks this size cost more than the texts placed in them.
    static std::byte* NewBlock(size_t bytes);
    static void ReleaseBlock(std::byte* block, size_t bytes);
    struct FreeBlock {
        size_t bytes;
        void operator()(std::byte* p) const { ReleaseBlock(p, bytes); }
    };
    std::vector<std::unique_ptr<std::byte[], FreeBlock>> blocks_;
    // The unused rest of the last block: the next slot, and the block's end.
    std::byte* next_ = nullptr;
    std::byte* end_ = nullptr;
    FreeSlot* free_ = nullptr;
};

// The storage of one bundle's in-place text assets: a slot arena that also keeps the bundle's
// bytes (which those assets view) alive. It goes by itself once the bundle has let go of it and
// the last asset carved from it is freed. The counts are plain integers, not atomics: objects
// are main-thread only, and these counts are paid once per asset made and freed.
class TextArena {
public:
    static TextArena* Make(std::shared_ptr<const void> keep) { return new TextArena(std::move(keep)); }
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    void* Take(size_t bytes) {
        void* p = slots_.Take(bytes);
        ++live_;
        return p;
    }
    void Give(void* p, size_t bytes) {
        if (held_) {
            slots_.Give(p, bytes);
            --live_;
            return;
        }
        slots_.GiveLast(p, bytes);
        if (--live_ == 0) Destroy();
    }
    // The bundle lets go; the arena stays while assets carved from it live.
    void Drop() {
        held_ = false;
        if (live_ == 0) Destroy();
    }

private:
    // Out of line: `delete this` seen inline in a caller trips the compiler's use-after-free
    // check on the caller's later uses of the arena, which it cannot tell come only while
    // slots are still out.
    void Destroy();
    explicit TextArena(std::shared_ptr<const void> keep) : keep_(std::move(keep)) {}
    ~TextArena() = default;
    SlotArena slots_;
    std::shared_ptr<const void> keep_;
    size_t live_ = 0;
    bool held_ = true;
};

// The bundle's hold on its text arena.
class TextArenaHold {
public:
    TextArenaHold() = default;
    TextArenaHold(const TextArenaHold&) = delete;
    TextArenaHold& operator=(const TextArenaHold&) = delete;
    ~TextArenaHold() { Reset(); }
    TextArena* get() const { return arena_; }
    void Reset(TextArena* arena = nullptr) {
        if (arena_) arena_->Drop();
        arena_ = arena;
    }

private:
    TextArena* arena_ = nullptr;
};

// An allocator over a text arena, for std::allocate_shared. It holds the arena by a plain
// pointer: the arena counts its live slots itself, so copies of the allocator (the shared
// pointer's control block keeps one) cost no reference-count traffic.
template <class T>
struct SlotAllocator {
    using value_type = T;
    TextArena* arena;

    explicit SlotAllocator(TextArena* a) : arena(a) {}
    template <class U>
    SlotAllocator(const SlotAllocator<U>& other) : arena(other.arena) {}
    T* allocate(size_t n) { return static_cast<T*>(arena->Take(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { arena->Give(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const SlotAllocator<U>& other) const {
        return arena == other.arena;
    }
};

// What the asset layer keeps per entry of an open bundle.
struct EntryState {
    // The loaded asset: held here until Unload(true) or UnloadUnusedAssets releases it.
    std::shared_ptr<Object> asset;
    // Reads null once the asset is destroyed. Set for every asset but the plain texts: those the
    // asset layer made itself, and `asset` keeps their memory, so their own state tells.
    WeakRef<Object> ref;
    bool engine_owned = false;  // prefab templates: the engine owns the memory
    // The loaded asset is exactly of the declared type, so it is an instance of every type the
    // entry matches (no cast needed to check a load).
    bool exact_type = false;
    // A text made from the bundle's bytes by the built-in text decoder (no destroy behaviour).
    // Every asset such an entry ever holds is a TextAsset the asset layer made: the entry's type
    // decides the decoder once per bundle.
    bool plain_text = false;

    // The loaded asset while it is not destroyed, else null.
    Object* Live() const {
        if (!plain_text) return ref.Get();
        Object* o = asset.get();
        return o && !o->destroyed() ? o : nullptr;
    }
    ObjectControl* Control() const { return plain_text ? (asset ? asset->control() : nullptr) : ref.control(); }
};

// The registered type and decoder of one of the bundle's type names, looked up on first need.
struct TypeAnswer {
    bool resolved = false;
    bool plain_text = false;  // the built-in text decoder: plain entries are viewed in place
    bool text_exact = false;  // the declared type is exactly the text asset type
    // Both of the above, once resolved: LoadAsset<TextAsset> answers such an entry's text as it
    // is, and tests this one flag rather than three.
    bool text_fast = false;
    const TypeInfo* type = nullptr;
    const AssetDecoder* decoder = nullptr;
};

struct BundleData {
    std::string label;  // how messages name the bundle
    std::unique_ptr<bundle::BundleReader> reader;
    WeakRef<AssetBundle> owner;
    std::vector<EntryState> entries;  // per entry of the reader
    std::vector<std::vector<int>> children;  // per entry: its sub-assets (empty: none has any)
    // Names of the entries whose assets outlive the reader (Unload(false)), for their paths.
    std::vector<std::string> kept_names;
    TextArenaHold text_arena;  // made on the first in-place text asset
    bool unloaded = false;
    // Per entry of the reader's type table: the bundle names each type once, so each is looked
    // up in the registries at most once per bundle.
    mutable std::vector<TypeAnswer> types;
};

struct AssetLoading {
    // Loads entry `index` of `data` (cached); null with `error` set on failure.
    static std::shared_ptr<Object> LoadEntry(const std::shared_ptr<BundleData>& data, int index, std::string& error);
    // Reads entry `i` and runs `decoder` over its bytes; null with `error` set on failure.
    static std::shared_ptr<Object> Decode(const std::shared_ptr<BundleData>& data, size_t i, const AssetDecoder& decoder,
                                          std::string& error);
    // Whether entry `index` can be an instance of `type` (by its declared type name).
    static bool EntryMatches(const BundleData& data, int index, const TypeInfo* type);
    // The registered type and the decoder of entry `i`'s type name.
    static const TypeAnswer& Resolve(const BundleData& data, size_t i) {
        const TypeAnswer& answer = data.types[data.reader->entryType(i)];
        return answer.resolved ? answer : LookUpType(data, data.reader->entryType(i));
    }
    static const TypeAnswer& LookUpType(const BundleData& data, uint32_t type);
    // The text asset of a plain entry whose bytes `in_place` live in the bundle's buffer.
    static std::shared_ptr<Object> MakeInPlaceText(BundleData& data, size_t i, const TypeAnswer& type,
                                                   std::string_view in_place);
    // LoadEntry with its failure logged, for the load by name.
    static std::shared_ptr<Object> LoadOther(const std::shared_ptr<BundleData>& data, int index);
    // Everything but an entry checked at open: reads or decodes it.
    static std::shared_ptr<Object> ReadAndDecode(const std::shared_ptr<BundleData>& data, size_t i, std::string& error);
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
