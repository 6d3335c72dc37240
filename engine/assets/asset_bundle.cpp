/*
 * Opens asset bundles from files, memory or streams, makes their entries into shared assets on
 * demand, and lets those go when a bundle is unloaded or an asset falls out of use. One
 * process-wide state holds the bundles, their per-entry data and the queued requests. A load finds
 * the entry, answers the live asset it already holds, or else builds one, either a text placed in
 * the bundle's arena or the result of a decoder. Asynchronous requests run the same synchronous
 * code later, from a hook on the current engine that must be in place first. Loads and releases
 * bump a counter that makes the asset path table stale. Sprite atlas requests and registrations
 * are kept here as well.
 */
#include "engine/assets/asset_bundle.h"

#include <algorithm>
#include <cctype>
#include <list>
#include <new>
#include <typeindex>
#include <unordered_map>

#include "engine/assets/asset_internal.h"
#include "engine/assets/name_lookup.h"
#include "engine/assets/stream.h"
#include "engine/assets/text_asset.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/render/renderer.h"
#include "engine/render/sprite.h"
#include "engine/serialize/document.h"

namespace OvraEngine {

namespace {

// One queued request: once `frames` frames have passed since `made_frame`, `finish` does the work
// and `op` is then completed.
struct PendingOp {
    std::shared_ptr<AsyncOperation> op;
    int made_frame = 0;
    int frames = 1;
    std::function<void()> finish;
};

struct AssetState {
    // Handed to the bundle reader at each open.
    std::string key;
    // Owns the open bundles in the order they were opened; searches walk it backwards so that the
    // newest wins.
    std::vector<std::unique_ptr<AssetBundle>> bundles;
    // Unloaded bundles, freed at the next frame or the next open (callers may still be inside
    // a method of one when it unloads).
    std::vector<std::unique_ptr<AssetBundle>> retired;
    // The per-entry state of every bundle that may hold loaded assets: open bundles, and
    // unloaded ones whose assets were kept (Unload(false)) until they are released.
    std::vector<std::shared_ptr<BundleData>> holding;
    // Asset (by its control block, which outlives it) -> bundle and entry, for asset paths.
    // Rebuilt on the first look-up after loads or releases changed what is held.
    std::unordered_map<ObjectControl*, std::pair<const BundleData*, size_t>> paths;
    // Starts at a value different from the counter's initial 0, so the first look-up builds the
    // table.
    uint64_t paths_generation = ~uint64_t(0);
    std::list<PendingOp> pending;
    int request_frames = 1;
    // Host of the current engine.
    Engine* engine = nullptr;
    // The inactive object under which decoded game objects are placed. It is a weak reference, so
    // its loss is noticed and EnsureHost makes a new one.
    WeakRef<GameObject> holder;
    // Shared with the hook on the engine; setting it to false silences that hook.
    std::shared_ptr<bool> hook_alive;
    std::function<bool(Scene&, std::string_view)> fallback_loader;
};

// Bumped whenever what the asset layer holds changes (the asset paths are rebuilt after). Kept
// apart from the state so that a load bumps it without reaching the state first.
constinit uint64_t g_generation = 0;

// Allocated once and not freed, so code running during process exit can still reach it.
AssetState& A() {
    static AssetState* s = new AssetState();
    return *s;
}

// The reader goes when a bundle is unloaded; after that the names come from the copies that
// Unload(false) made for entries with kept assets.
std::string EntryName(const BundleData& d, size_t i) {
    if (d.reader) return std::string(d.reader->entryName(i));
    return i < d.kept_names.size() ? d.kept_names[i] : std::string();
}

// Takes the data off the list without clearing it; it lives on while anyone else shares it.
void StopHolding(const BundleData* d) {
    auto& h = A().holding;
    h.erase(std::remove_if(h.begin(), h.end(), [d](const auto& p) { return p.get() == d; }), h.end());
}

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed, as tolower is undefined for the negative values a plain
    // char may have.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void FlushRetired() {
    // Moved to a local first, so the bundles are destroyed at the end of this function while the
    // shared list is already empty, and a destructor that reaches the list does not meet it half
    // cleared.
    auto retired = std::move(A().retired);
    A().retired.clear();
}

// Runs once per frame from the host's hook. It splits the queue into requests that are due and
// requests that only get a progress update, then finishes the due ones in the order they were
// made.
void ProcessPending() {
    FlushRetired();
    AssetState& a = A();
    const int now = Time::frameCount();
    // Completions may start new requests; those wait for their own frames.
    std::vector<PendingOp> due;
    for (auto it = a.pending.begin(); it != a.pending.end();) {
        // A request made in frame 10 with a wait of 3 is due in frame 13; with a wait of 0 it is
        // due the first time this runs.
        if (now - it->made_frame >= it->frames) {
            due.push_back(std::move(*it));
            it = a.pending.erase(it);
        } else {
            const float p = it->frames > 0 ? static_cast<float>(now - it->made_frame) / static_cast<float>(it->frames) : 0;
            // Held at 0.9 at most, so a request does not look finished before its result exists.
            // One frame into a wait of 3 shows about 0.33.
            it->op->SetProgress(std::clamp(p, 0.0f, 0.9f));
            ++it;
        }
    }
    for (auto& p : due) {
        // The work comes before Complete, so whoever is told of the completion finds the result in
        // place.
        if (p.finish) p.finish();
        p.op->Complete();
    }
}

void AddPending(std::shared_ptr<AsyncOperation> op, std::function<void()> finish) {
    // The hook that finishes requests must exist, or the request would wait without end.
    assets_detail::EnsureHost();
    PendingOp p;
    p.op = std::move(op);
    p.made_frame = Time::frameCount();
    // The wait is fixed when the request is made; a later SetRequestFrames does not change it.
    p.frames = A().request_frames;
    p.finish = std::move(finish);
    A().pending.push_back(std::move(p));
}

// A scene may be asked for by its full entry name or by its bare file name: "levels/Intro.scene"
// answers to "Intro", but not to "Intro.scene" or "levels/Intro". Case counts.
bool SceneEntryMatches(std::string_view entry, std::string_view request) {
    if (entry == request) return true;
    std::string_view stem = entry;
    if (auto slash = stem.find_last_of('/'); slash != std::string::npos) stem = stem.substr(slash + 1);
    // Only the last extension is cut, and a leading dot is not taken for one, so ".intro" keeps
    // its name.
    if (auto dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0) stem = stem.substr(0, dot);
    return stem == request;
}

// Searches the open bundles from newest to oldest and reads the first matching scene into `scene`.
// The fallback loader is asked only when no bundle has a match.
bool LoadSceneFromBundles(Scene& scene, std::string_view request) {
    auto bundles = assets_detail::LoadedBundles();
    for (auto it = bundles.rbegin(); it != bundles.rend(); ++it) {
        const auto& data = *it;
        const bundle::BundleReader& reader = *data->reader;
        for (size_t i = 0; i < reader.entryCount(); ++i) {
            if (reader.entryKind(i) != bundle::EntryKind::Scene || !SceneEntryMatches(reader.entryName(i), request))
                continue;
            std::string text, error;
            if (!data->reader->ReadEntry(i, text, &error)) {
                Debug::LogError(Format("{0}: scene '{1}' cannot be read: {2}", data->label, reader.entryName(i), error));
                // A matching scene that cannot be read or parsed ends the search; older bundles
                // and the fallback are not tried.
                return false;
            }
            const std::string label = DocumentLabel("scene", reader.entryName(i));
            auto doc = ParseDocument(text, label);
            if (!doc) return false;
            ReadScene(*doc, &scene, label);
            return true;
        }
    }
    auto& fallback = A().fallback_loader;
    return fallback ? fallback(scene, request) : false;
}

void InstallResolver() {
    // A resolver that is already set stays, so repeated initialization does not replace one the
    // program chose.
    if (GetAssetResolver().load) return;
    AssetResolver r;
    r.load = [](std::string_view path, const std::type_info& type) -> std::shared_ptr<Object> {
        // Null when the C++ type is not registered; the tests below then let any type through.
        const TypeInfo* t = TypeRegistry::Find(type);
        auto bundles = assets_detail::LoadedBundles();
        for (auto it = bundles.rbegin(); it != bundles.rend(); ++it) {
            const int index = (*it)->reader->Find(path);
            // A name found with another type does not end the search, as an older bundle may have
            // it with the right one.
            if (index < 0 || !AssetLoading::EntryMatches(**it, index, t)) continue;
            std::string error;
            auto obj = AssetLoading::LoadEntry(*it, index, error);
            if (!obj) {
                Debug::LogError(Format("{0}: {1}", (*it)->label, error));
                // An entry that matches but fails to load does end it, so a broken newer asset is
                // not hidden by an older one.
                return nullptr;
            }
            // Checked on the object itself because an entry whose declared type is not registered
            // passes the test above.
            if (t && !t->IsInstance(obj.get())) continue;
            return obj;
        }
        return nullptr;
    };
    r.path_of = [](const Object* asset) -> std::string {
        if (!asset) return {};
        AssetState& a = A();
        // Loads only bump the counter; the table is rebuilt here, once, when a path is next asked
        // for. It holds plain pointers to bundle data, so a release must bump the counter too.
        if (a.paths_generation != g_generation) {
            a.paths.clear();
            for (const auto& d : a.holding)
                for (size_t i = 0; i < d->entries.size(); ++i)
                    if (d->entries[i].asset) a.paths[d->entries[i].Control()] = {d.get(), i};
            a.paths_generation = g_generation;
        }
        auto it = a.paths.find(asset->control());
        // An asset that no held bundle made has no path, and the answer is empty.
        return it == a.paths.end() ? std::string() : EntryName(*it->second.first, it->second.second);
    };
    SetAssetResolver(std::move(r));
}

}  // namespace

// ---- text asset storage -------------------------------------------------------------------
void* SlotArena::TakeSlow(size_t bytes) {
    // The first request fixes the slot size for the arena's whole life, rounded up to the
    // strictest fundamental alignment: with an alignment of 16, 100 bytes give slots of 112. A
    // slot must also have room for the free list's link.
    if (slot_size_ == 0) slot_size_ = std::max((bytes + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1),
                                               sizeof(FreeSlot));
    // Requests that do not fit a slot go to the heap one by one and return through GiveLarge.
    if (bytes > slot_size_) return ::operator new(bytes);
    // Returned slots are used before new ones are cut from a block.
    if (free_) {
        FreeSlot* slot = free_;
        free_ = slot->next;
        return slot;
    }
    if (next_ == end_) {
        // Blocks double in size: with none, one and two made so far, the next has one, two and
        // four times the first block's slots, until the upper limit. Small bundles stay small and
        // large ones need few blocks.
        const size_t slots = std::min(kFirstBlockSlots << std::min<size_t>(blocks_.size(), 8), kLargestBlockSlots);
        const size_t bytes = slot_size_ * slots;
        blocks_.reserve(blocks_.size() + 1);  // the list's growth cannot fail with the block in hand
        blocks_.emplace_back(NewBlock(bytes), FreeBlock{bytes});
        next_ = blocks_.back().get();
        end_ = next_ + slot_size_ * slots;
    }
    std::byte* slot = next_;
    next_ += slot_size_;
    return slot;
}

// The counterpart of the plain operator new in TakeSlow; a slot cut from a block must not come
// here.
void SlotArena::GiveLarge(void* p) { ::operator delete(p); }

namespace {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Asked in a nested test because a compiler without __has_feature could not parse it within the
// outer condition.
#define OVRA_ASSETS_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(OVRA_ASSETS_SANITIZED_HEAP)
constexpr bool kKeepSpareBlocks = false;  // sanitizer builds free every block, so misuse is caught
#else
constexpr bool kKeepSpareBlocks = true;
#endif
// Blocks start on a cache line, so that slots of a multiple of its size each take whole lines
// (and any fundamental type is aligned in them).
constexpr std::align_val_t kBlockAlign{64};
// The blocks kept for reuse: at most a bundle's worth of texts (blocks of 128 to 1024 slots of
// 128 bytes take 240 KiB). Plain data without a destructor, so that an arena going during the
// thread's or the process's exit never meets a list already gone.
struct SpareBlocks {
    // The first `count` entries of both arrays are in use and `total` is the sum of their sizes,
    // which stays within kMaxBytes.
    static constexpr size_t kMax = 8;
    static constexpr size_t kMaxBytes = size_t(512) << 10;
    std::byte* block[kMax];
    size_t bytes[kMax];
    size_t count;
    size_t total;
    bool gone;  // the thread is ending: blocks go straight back to the heap
};
// One list per thread, so taking and keeping blocks needs no lock. A block is kept by the thread
// that releases it, whichever thread asked for it.
thread_local constinit SpareBlocks t_spares{};
// Gives a thread's kept blocks back when the thread ends (a thread that made bundles and ended
// would otherwise lose them); registered by the first block kept.
struct SpareDrain {
    ~SpareDrain() {
        SpareBlocks& s = t_spares;
        for (size_t i = 0; i < s.count; ++i) ::operator delete[](s.block[i], kBlockAlign);
        // The list is emptied and marked gone, since an arena may still be released later in the
        // thread's exit and must find nothing to reuse and nowhere to keep its blocks.
        s.count = 0;
        s.total = 0;
        s.gone = true;
    }
};
// A thread-local object with a destructor is set up at its first use on a thread. ReleaseBlock
// takes its address for that reason alone; without it the kept blocks would not be freed.
thread_local SpareDrain t_drain;
}  // namespace

// Reuses a kept block of exactly the wanted size, the most recently kept first, or else asks the
// heap. A reused block still has its old bytes in it.
std::byte* SlotArena::NewBlock(size_t bytes) {
    SpareBlocks& s = t_spares;
    for (size_t i = s.count; i-- > 0;) {
        if (s.bytes[i] != bytes) continue;
        std::byte* block = s.block[i];
        --s.count;
        // The last entry fills the gap, so removal is cheap and the used entries stay together.
        s.block[i] = s.block[s.count];
        s.bytes[i] = s.bytes[s.count];
        s.total -= bytes;
        return block;
    }
    return static_cast<std::byte*>(::operator new[](bytes, kBlockAlign));
}

void SlotArena::ReleaseBlock(std::byte* block, size_t bytes) {
    SpareBlocks& s = t_spares;
    // The size is compared with the room left rather than added to the total, so the sum cannot
    // overflow; the room cannot go below zero because the total never exceeds the limit.
    if (kKeepSpareBlocks && !s.gone && s.count < SpareBlocks::kMax && bytes <= SpareBlocks::kMaxBytes - s.total) {
        (void)&t_drain;
        s.block[s.count] = block;
        s.bytes[s.count] = bytes;
        ++s.count;
        s.total += bytes;
        return;
    }
    ::operator delete[](block, kBlockAlign);
}

// The arena must have been made with new, and nothing may touch it after this call.
void TextArena::Destroy() { delete this; }

// ---- host ---------------------------------------------------------------------------------
namespace assets_detail {

// Ties the asset layer to the current engine: a holder object, a completion hook and the scene
// loader. It is called from many places and returns at once while the engine is the same and the
// holder is alive.
void EnsureHost() {
    AssetState& a = A();
    Engine& e = Engine::Current();
    if (a.engine == &e && a.holder) return;
    // Silences the earlier hook first. If only the holder was lost, the same engine would
    // otherwise run the pending requests twice a frame.
    if (a.hook_alive) *a.hook_alive = false;
    a.hook_alive = std::make_shared<bool>(true);
    a.engine = &e;
    GameObject* holder = GameObject::Create("AssetTemplates");
    // Kept across scene loads and switched off, so templates parented to it outlive the scene and
    // stay inactive in the hierarchy.
    Object::DontDestroyOnLoad(holder);
    holder->SetActive(false);
    a.holder = holder;
    auto alive = a.hook_alive;
    e.AddHook(FramePhase::AsyncCompletion, [alive] {
        if (*alive) ProcessPending();
    });
    SceneManager::SetSceneLoader(LoadSceneFromBundles);
}

Transform* TemplateParent() {
    EnsureHost();
    return A().holder ? A().holder->transform() : nullptr;
}

// Answers shared copies in the order of opening, so the data of each bundle stays alive for the
// caller even if the list changes meanwhile. Bundles being unloaded are left out because their
// reader is about to go.
std::vector<std::shared_ptr<BundleData>> LoadedBundles() {
    std::vector<std::shared_ptr<BundleData>> out;
    for (const auto& b : A().bundles)
        if (b->data() && !b->data()->unloaded) out.push_back(b->data());
    return out;
}

}  // namespace assets_detail

// Types and decoders are registered once per process, while the resolver and the host are checked
// on each call because the engine may have changed.
void InitializeAssets() {
    static bool once = false;
    if (!once) {
        once = true;
        RegisterRenderTypes();
        TypeRegistry::Register<AssetBundle, Object>("OvraEngine.AssetBundle");
        assets_detail::RegisterBuiltinDecoders();
        InitializeAuthoredData();
    }
    InstallResolver();
    assets_detail::EnsureHost();
}

void SetFallbackSceneLoader(std::function<bool(Scene&, std::string_view)> loader) {
    A().fallback_loader = std::move(loader);
}

// ---- loading entries ------------------------------------------------------------------------
const TypeAnswer& AssetLoading::LookUpType(const BundleData& data, uint32_t type) {
    const std::string_view name = data.reader->typeName(type);
    TypeAnswer& answer = data.types[type];
    answer.type = TypeRegistry::Find(name);
    answer.decoder = assets_detail::FindDecoder(name);
    answer.plain_text = assets_detail::IsBuiltinTextDecoder(answer.decoder);
    answer.text_exact = answer.type && answer.type->cppType() == std::type_index(typeid(TextAsset));
    // Both conditions are needed: the built-in text decoder, and a declared type of exactly
    // TextAsset. LoadTextAsset relies on them to cast without a check.
    answer.text_fast = answer.plain_text && answer.text_exact;
    answer.resolved = true;
    return answer;
}

bool AssetLoading::EntryMatches(const BundleData& data, int index, const TypeInfo* type) {
    if (!type) return true;
    const TypeInfo* declared = Resolve(data, static_cast<size_t>(index)).type;
    // An unregistered declared type passes, since nothing is known about it yet; callers test the
    // loaded object afterwards. Otherwise the declared type must be the wanted one or derive from
    // it.
    return !declared || declared == type || declared->IsA(type);
}

// Gives the entry's live asset if there is one, so repeated loads share a single object. The index
// must come from the reader, as it is not checked here.
std::shared_ptr<Object> AssetLoading::LoadEntry(const std::shared_ptr<BundleData>& data, int index, std::string& error) {
    const size_t i = static_cast<size_t>(index);
    EntryState& state = data->entries[i];
    if (state.Live()) return state.asset;
    const TypeAnswer& type = Resolve(*data, i);
    // The common case first: a plain text whose bytes the open already checked.
    if (type.plain_text) {
        size_t n = 0;
        if (const uint8_t* checked = data->reader->CheckedView(i, n))
            return MakeInPlaceText(*data, i, type, std::string_view(reinterpret_cast<const char*>(checked), n));
    }
    return ReadAndDecode(data, i, error);
}

// Inlined into its callers by force: it is most of a load, and as a call its result goes
// through memory and both sides save registers.
[[gnu::always_inline]] inline std::shared_ptr<Object> AssetLoading::MakeInPlaceText(BundleData& data, size_t i,
                                                                                   const TypeAnswer& type,
                                                                                   std::string_view in_place) {
    // Makes a text that refers to bytes already in memory instead of copying them, and stores it
    // in the entry.
    EntryState& state = data.entries[i];
    // The arena is made at the bundle's first text. It takes the source because the texts point
    // into that memory and may outlive the reader.
    if (!data.text_arena.get()) data.text_arena.Reset(TextArena::Make(data.reader->source()));
    const SlotAllocator<TextAsset> alloc(data.text_arena.get());
    const std::string_view name = data.reader->entryName(i);
    // When the name table is part of the source, the name is passed as a view; otherwise it is
    // copied into a string, because the table would go with the reader.
    std::shared_ptr<Object> obj =
        data.reader->textsInSource()
            ? std::allocate_shared<TextAsset>(alloc, TextAsset::HeldByArena(), name, in_place)
            : std::allocate_shared<TextAsset>(alloc, TextAsset::HeldByArena(), std::string(name), in_place);
    state.engine_owned = false;
    state.plain_text = true;
    state.exact_type = type.text_exact;
    // A copy and a swap rather than an assignment, which the compiler may leave a call: the
    // entry's previous asset (if any, a text destroyed by someone else) goes with `previous`.
    std::shared_ptr<Object> previous = obj;
    state.asset.swap(previous);
    // The entry now holds another object, so the path table is out of date.
    ++g_generation;
    return obj;
}

// The general way to load an entry: a text is viewed in place if possible and read into a string
// if not, and any other type goes through its decoder. The entry's asset is set only on success.
std::shared_ptr<Object> AssetLoading::ReadAndDecode(const std::shared_ptr<BundleData>& data, size_t i,
                                                    std::string& error) {
    EntryState& state = data->entries[i];
    const TypeAnswer& type = Resolve(*data, i);
    const bundle::EntryInfo entry = data->reader->entry(i);
    const AssetDecoder* decoder = type.decoder;
    if (!decoder) {
        error = "asset '" + std::string(entry.name) + "' has the unknown type '" + std::string(entry.type) + "'";
        return nullptr;
    }
    std::shared_ptr<Object> obj;
    std::string read_error;
    std::string_view in_place;
    if (type.plain_text && data->reader->ViewEntry(i, in_place, &read_error))
        return MakeInPlaceText(*data, i, type, in_place);
    // A failed view without a message means that the bytes cannot be used in place, and the entry
    // is read normally below. With a message the load has failed.
    if (!read_error.empty()) {
        error = read_error;
        return nullptr;
    }
    state.plain_text = type.plain_text;
    if (type.plain_text) {
        // What the built-in text decoder does, without building a decode context for it.
        std::string bytes;
        if (!data->reader->ReadEntry(i, bytes, &error)) return nullptr;
        // From the bundle's arena like the in-place texts, with the name left in the table when
        // the table is the source's own memory (which the arena keeps alive): one allocation
        // fewer per text for the heap, and none for the name.
        if (data->reader->textsInSource()) {
            if (!data->text_arena.get()) data->text_arena.Reset(TextArena::Make(data->reader->source()));
            const SlotAllocator<TextAsset> alloc(data->text_arena.get());
            obj = std::allocate_shared<TextAsset>(alloc, TextAsset::HeldByArena(), entry.name, std::move(bytes));
        } else {
            obj = std::make_shared<TextAsset>(std::string(entry.name), std::move(bytes));
        }
        state.engine_owned = false;
    } else {
        obj = Decode(data, i, *decoder, error);
        if (!obj) return nullptr;
        // Game objects are marked so that UnloadUnusedAssets does not judge them by the shared
        // pointer's use count.
        state.engine_owned = dynamic_cast<GameObject*>(obj.get()) != nullptr;
    }
    if (!state.plain_text) state.ref = WeakRef<Object>(obj.get());
    const Object& made = *obj;
    // typeid on a reference gives the class actually made. When it equals the declared type,
    // LoadAsset can rely on its earlier test of the declared type and skip the one on the object.
    state.exact_type = type.type && std::type_index(typeid(made)) == type.type->cppType();
    state.asset = obj;
    ++g_generation;
    return obj;
}

// Reads the entry's bytes and runs the decoder with a context that describes the bundle. The
// context points at locals of this function, so a decoder must not keep those pointers.
std::shared_ptr<Object> AssetLoading::Decode(const std::shared_ptr<BundleData>& data, size_t i,
                                             const AssetDecoder& decoder, std::string& error) {
    const bundle::EntryInfo entry = data->reader->entry(i);
    std::string bytes;
    if (!data->reader->ReadEntry(i, bytes, &error)) return nullptr;
    AssetDecodeContext ctx;
    ctx.bundle = data->owner.Get();
    ctx.entry = &entry;
    bundle::EntryInfo main_entry;
    // A sub-asset also gets its parent's entry; `main_entry` is declared outside the block so that
    // the pointer stays valid through the decoder call.
    if (entry.parent >= 0) {
        main_entry = data->reader->entry(static_cast<size_t>(entry.parent));
        ctx.main_entry = &main_entry;
    }
    ctx.bundle_label = &data->label;
    if (entry.type == "OvraEngine.GameObject") ctx.template_parent = assets_detail::TemplateParent();
    // The look-up function may be copied by a decoder and live longer than the bundle; a weak
    // pointer keeps it from holding the bundle's data.
    std::weak_ptr<BundleData> weak = data;
    ctx.resolve = [weak](std::string_view name, const TypeInfo* type) -> std::shared_ptr<Object> {
        auto self = weak.lock();
        std::vector<std::shared_ptr<BundleData>> order;
        // References are looked up in the asset's own bundle first, then in the others from newest
        // to oldest.
        if (self && self->reader && !self->unloaded) order.push_back(self);
        auto all = assets_detail::LoadedBundles();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (*it != self) order.push_back(*it);
        for (const auto& d : order) {
            const int at = d->reader->Find(name);
            if (at < 0 || !EntryMatches(*d, at, type)) continue;
            // The error is dropped on purpose of the search: a candidate that fails to load, or
            // turns out to be of another type, gives way to the next bundle.
            std::string e;
            auto obj = LoadEntry(d, at, e);
            if (obj && (!type || type->IsInstance(obj.get()))) return obj;
        }
        return nullptr;
    };
    std::shared_ptr<Object> obj = decoder(bytes, ctx, error);
    if (!obj) {
        // Makes sure a failure has a message, since callers log the text they get back.
        if (error.empty()) error = "asset '" + std::string(entry.name) + "' could not be decoded";
        return nullptr;
    }
    // A name set by the decoder stands; the entry's name is used when it set none.
    if (obj->name().empty()) obj->set_name(std::string(entry.name));
    return obj;
}

std::vector<std::shared_ptr<Object>> AssetLoading::LoadWithSubAssets(const std::shared_ptr<BundleData>& data, int index,
                                                                     const TypeInfo* type, bool sub_assets,
                                                                     std::string& error) {
    std::vector<std::shared_ptr<Object>> out;
    // The asset itself comes first, followed by its sub-assets in entry order.
    std::vector<int> order{index};
    // `children` is empty when the whole bundle has no sub-assets, so it must not be indexed
    // without this test.
    if (sub_assets && !data->children.empty())
        order.insert(order.end(), data->children[static_cast<size_t>(index)].begin(),
                     data->children[static_cast<size_t>(index)].end());
    for (int at : order) {
        // The type filters each entry by itself: asking for sprites can skip a texture and still
        // answer the sprites under it.
        if (!EntryMatches(*data, at, type)) continue;
        auto obj = LoadEntry(data, at, error);
        if (!obj) {
            // A failure of the main asset fails the whole load, while a failed sub-asset is left
            // out and its message stays in `error` for the caller to log.
            if (at == index) return {};
            continue;
        }
        if (!type || type->IsInstance(obj.get())) out.push_back(std::move(obj));
    }
    return out;
}

// ---- opening ------------------------------------------------------------------------------
AssetBundle::~AssetBundle() = default;

// All ways of opening end here. The source is parsed and checked completely before a bundle object
// is made, so a failure leaves the list of open bundles as it was. The caller gets a borrowed
// pointer, as the asset state owns the bundle.
AssetBundle* AssetBundle::Open(std::shared_ptr<bundle::ByteSource> source, uint64_t offset, uint32_t crc,
                               const std::string& label) {
    InitializeAssets();
    FlushRetired();
    std::string error;
    auto reader = source ? bundle::BundleReader::Open(source, offset, A().key, &error) : nullptr;
    // A checksum of 0 means that none was given and skips the check.
    if (reader && crc != 0) {
        uint32_t actual = 0;
        if (!reader->ComputeCrc(actual, &error)) {
            reader.reset();
        } else if (actual != crc) {
            error = Format("CRC mismatch (expected {0}, found {1})", crc, actual);
            reader.reset();
        }
    }
    if (!reader) {
        Debug::LogError(Format("Failed to load AssetBundle {0}: {1}", label, error));
        return nullptr;
    }
    for (const auto& b : A().bundles) {
        // Names must be unique among the open bundles; one that has been unloaded may be opened
        // again.
        if (b->data_ && !b->data_->unloaded && b->data_->reader->name() == reader->name()) {
            Debug::LogError(Format("The AssetBundle {0} can't be loaded because another AssetBundle named '{1}' is "
                                   "already loaded.",
                                   label, reader->name()));
            return nullptr;
        }
    }
    std::unique_ptr<AssetBundle> bundle(new AssetBundle());
    bundle->set_name(reader->name());
    auto data = std::make_shared<BundleData>();
    data->label = Format("'{0}'", reader->name().empty() ? label : reader->name());
    const size_t n = reader->entryCount();
    data->entries.resize(n);
    data->types.resize(reader->typeCount());
    // Turns each entry's parent index into lists of children: entries 3 and 4 with parent 1 give
    // children[1] = {3, 4}. Bundles without sub-assets skip the table.
    if (reader->subAssetCount() > 0) {
        data->children.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const int32_t parent = reader->entryParent(i);
            if (parent >= 0) data->children[static_cast<size_t>(parent)].push_back(static_cast<int>(i));
        }
    }
    data->reader = std::move(reader);
    data->owner = bundle.get();
    // Shared with the holding list before the next line moves the pointer away.
    A().holding.push_back(data);
    bundle->data_ = std::move(data);
    // Taken before the move below leaves `bundle` empty.
    AssetBundle* raw = bundle.get();
    A().bundles.push_back(std::move(bundle));
    return raw;
}

AssetBundle* AssetBundle::LoadFromFile(const std::string& path, uint32_t crc, uint64_t offset) {
    // Bundles unloaded since the last open go before the file is read rather than after: the
    // memory of their bytes is then free for this file's, warm, instead of two images in turn.
    FlushRetired();
    std::string error;
    auto source = bundle::OpenFileSource(path, &error, offset);
    if (!source) {
        Debug::LogError(Format("Failed to load AssetBundle '{0}': {1}", path, error));
        return nullptr;
    }
    // The offset goes to the file source and to the reader alike.
    return Open(std::move(source), offset, crc, "'" + path + "'");
}

AssetBundle* AssetBundle::LoadFromMemory(std::vector<uint8_t> bytes, uint32_t crc) {
    return Open(bundle::MemorySource(std::move(bytes)), 0, crc, "(memory)");
}

AssetBundle* AssetBundle::LoadFromStream(std::unique_ptr<Stream> stream, uint32_t crc) {
    if (!stream || !stream->CanRead() || !stream->CanSeek()) {
        Debug::LogError("Failed to load AssetBundle (stream): the stream must be readable and seekable");
        return nullptr;
    }
    return Open(bundle::StreamSource(std::move(stream)), 0, crc, "(stream)");
}

// Turns the synchronous calls into requests: the work is stored as a closure and runs in one piece
// when the request comes due.
struct AssetRequests {
    static std::shared_ptr<AssetBundleCreateRequest> Create(std::function<AssetBundle*()> open) {
        auto req = std::make_shared<AssetBundleCreateRequest>();
        // The pending list shares the request until it is completed, so the lock succeeds and the
        // bundle is opened even if the caller has dropped the request.
        std::weak_ptr<AssetBundleCreateRequest> weak = req;
        AddPending(req, [weak, open = std::move(open)] {
            AssetBundle* b = open();
            if (auto r = weak.lock()) r->bundle_ = b;
        });
        return req;
    }
    static std::shared_ptr<AssetBundleRequest> Load(AssetBundle* bundle, std::string name, const TypeInfo* type,
                                                    int mode /*0 asset, 1 with subs, 2 all*/) {
        auto req = std::make_shared<AssetBundleRequest>();
        std::weak_ptr<AssetBundleRequest> weak = req;
        // The bundle may be unloaded while the request waits; a weak reference then gives null
        // instead of a dangling pointer.
        WeakRef<AssetBundle> owner(bundle);
        AddPending(req, [weak, owner, name = std::move(name), type, mode] {
            auto r = weak.lock();
            AssetBundle* b = owner.Get();
            if (!r) return;
            if (!b) {
                Debug::LogError(Format("Loading asset '{0}' failed: its AssetBundle was unloaded", name));
                // The request still completes, with an empty result, because ProcessPending calls
                // Complete after this returns.
                return;
            }
            if (mode == 0) {
                // A failed load adds nothing, so the result list has no null in it.
                if (auto a = b->LoadAsset(name, type)) r->assets_.push_back(std::move(a));
            } else if (mode == 1) {
                r->assets_ = b->LoadAssetWithSubAssets(name, type);
            } else {
                r->assets_ = b->LoadAllAssets(type);
            }
        });
        return req;
    }
};

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path, uint32_t crc,
                                                                         uint64_t offset) {
    return AssetRequests::Create([path, crc, offset] { return LoadFromFile(path, crc, offset); });
}

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromStreamAsync(std::unique_ptr<Stream> stream, uint32_t crc) {
    // A std::function must be copyable and a unique_ptr is not, so the stream travels in a shared
    // box. It is moved out when the closure runs, which happens once.
    auto shared = std::make_shared<std::unique_ptr<Stream>>(std::move(stream));
    return AssetRequests::Create([shared, crc] { return LoadFromStream(std::move(*shared), crc); });
}

// Applies to bundles opened from now on, including asynchronous opens that are still waiting.
void AssetBundle::SetAssetBundleDecryptKey(std::string key) { A().key = std::move(key); }
bool AssetBundle::HasDecryptKey() { return !A().key.empty(); }

std::vector<AssetBundle*> AssetBundle::GetAllLoadedAssetBundles() {
    std::vector<AssetBundle*> out;
    for (const auto& b : A().bundles)
        if (b->data_ && !b->data_->unloaded) out.push_back(b.get());
    return out;
}

void AssetBundle::UnloadAllAssetBundles(bool unloadAllObjects) {
    // Walks a copy of the list, because Unload removes each bundle from the original.
    for (AssetBundle* b : GetAllLoadedAssetBundles()) b->Unload(unloadAllObjects);
}

// ---- contents -----------------------------------------------------------------------------
const std::string& AssetBundle::bundleName() const { return name(); }

bool AssetBundle::isStreamedSceneAssetBundle() const {
    if (!data_ || data_->unloaded) return false;
    const bundle::BundleReader& reader = *data_->reader;
    for (size_t i = 0; i < reader.entryCount(); ++i)
        if (reader.entryKind(i) == bundle::EntryKind::Scene) return true;
    return false;
}

bool AssetBundle::Contains(std::string_view assetName) const {
    return data_ && !data_->unloaded && data_->reader->Find(assetName) >= 0;
}

// Names top-level assets only; scenes and sub-assets are left out.
std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    if (!data_ || data_->unloaded) return out;
    const bundle::BundleReader& reader = *data_->reader;
    for (size_t i = 0; i < reader.entryCount(); ++i)
        if (reader.entryKind(i) == bundle::EntryKind::Asset && reader.entryParent(i) < 0)
            out.emplace_back(reader.entryName(i));
    return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
    std::vector<std::string> out;
    if (!data_ || data_->unloaded) return out;
    const bundle::BundleReader& reader = *data_->reader;
    for (size_t i = 0; i < reader.entryCount(); ++i)
        if (reader.entryKind(i) == bundle::EntryKind::Scene) out.emplace_back(reader.entryName(i));
    return out;
}

// ---- loading ------------------------------------------------------------------------------
namespace {
// The failures of a load, out of line and cold: the common load then keeps few registers and
// no message building.
[[gnu::cold, gnu::noinline]] std::shared_ptr<Object> LoadFromUnloaded(std::string_view name, const std::string& bundle) {
    Debug::LogError(Format("Loading asset '{0}' from an unloaded AssetBundle '{1}'", name, bundle));
    return nullptr;
}
[[gnu::cold, gnu::noinline]] std::shared_ptr<Object> NoSuchAsset(const BundleData& data, std::string_view name) {
    Debug::LogError(Format("AssetBundle {0} has no asset '{1}'", data.label, name));
    return nullptr;
}
// `type` must not be null here; LoadAsset calls this only after testing that.
[[gnu::cold, gnu::noinline]] std::shared_ptr<Object> WrongType(const BundleData& data, std::string_view name, size_t i,
                                                               const TypeInfo* type) {
    Debug::LogError(Format("AssetBundle {0}: asset '{1}' is a {2}, not a {3}", data.label, name,
                           data.reader->typeName(data.reader->entryType(i)), type->fullName()));
    return nullptr;
}
}  // namespace

// Everything but an asset already loaded or a plain text checked at open: out of line.
[[gnu::noinline]] std::shared_ptr<Object> AssetLoading::LoadOther(const std::shared_ptr<BundleData>& data, int index) {
    std::string error;
    std::shared_ptr<Object> obj = LoadEntry(data, index, error);
    if (!obj) Debug::LogError(Format("AssetBundle {0}: {1}", data->label, error));
    return obj;
}

// The order of tests goes from cheap to costly: bundle open, name known, declared type acceptable,
// and only then the load. Failures are logged except for the last type test, which answers null
// silently.
std::shared_ptr<Object> AssetBundle::LoadAsset(std::string_view name, const TypeInfo* type) {
    BundleData* const data = data_.get();
    if (!data || data->unloaded) [[unlikely]]
        return LoadFromUnloaded(name, this->name());
    const int index = data->reader->FindInline(name);
    if (index < 0) [[unlikely]]
        return NoSuchAsset(*data, name);
    const size_t i = static_cast<size_t>(index);
    EntryState& state = data->entries[i];
    const TypeAnswer& declared = AssetLoading::Resolve(*data, i);
    // Pointer equality settles the usual request before the walk through base types.
    if (type && declared.type && declared.type != type && !declared.type->IsA(type)) [[unlikely]]
        return WrongType(*data, name, i, type);
    std::shared_ptr<Object> obj;
    // Answered here without the general load: an asset already loaded, or a plain text whose
    // bytes the open already checked (what most loads of a bundle read whole are).
    size_t n = 0;
    if (state.Live()) {
        // The same object as before, shared with all earlier callers.
        obj = state.asset;
    } else if (const uint8_t* checked = declared.plain_text ? data->reader->CheckedView(i, n) : nullptr) {
        obj = AssetLoading::MakeInPlaceText(*data, i, declared,
                                            std::string_view(reinterpret_cast<const char*>(checked), n));
    } else {
        obj = AssetLoading::LoadOther(data_, index);
        if (!obj) return nullptr;
    }
    // Needed when the object's class is not exactly the declared one, or the declared type is
    // unregistered. The entry keeps the asset even if this caller gets null.
    if (type && !state.exact_type && !type->IsInstance(obj.get())) return nullptr;
    return obj;
}

std::shared_ptr<TextAsset> AssetBundle::LoadTextAsset(std::string_view name) {
    BundleData* const data = data_.get();
    // A missing bundle or an unknown name falls through to the general path at the end, which
    // reports it.
    if (data && !data->unloaded) [[likely]] {
        const int index = data->reader->FindInline(name);
        if (index >= 0) [[likely]] {
            const size_t i = static_cast<size_t>(index);
            // An unresolved type reads as not fast: one test for what a bundle's texts are.
            const TypeAnswer* declared = &data->types[data->reader->entryType(i)];
            if (!declared->text_fast) [[unlikely]]
                declared = &AssetLoading::Resolve(*data, i);
            // Declared exactly a text and read by the built-in decoder: every asset the entry
            // ever holds is a text the asset layer made, so it needs no type check or cast.
            if (declared->text_fast) [[likely]] {
                EntryState& state = data->entries[i];
                size_t n = 0;
                std::shared_ptr<Object> obj;
                if (state.Live()) {
                    obj = state.asset;
                } else if (const uint8_t* checked = data->reader->CheckedView(i, n)) {
                    obj = AssetLoading::MakeInPlaceText(*data, i, *declared,
                                                        std::string_view(reinterpret_cast<const char*>(checked), n));
                } else {
                    return LoadTextOther(name, index);
                }
                // The plain pointer is taken first because the move on the next line empties
                // `obj`. The result shares ownership with the entry's pointer, so no second
                // control block is made.
                auto* text = static_cast<TextAsset*>(obj.get());
                return std::shared_ptr<TextAsset>(std::move(obj), text);
            }
        }
    }
    return LoadTextOther(name, -1);
}

// The rest of LoadAsset<TextAsset>, out of line so that the common load stays small: a text to be
// read or decoded (`index`), or anything else as any other type would load.
[[gnu::noinline]] std::shared_ptr<TextAsset> AssetBundle::LoadTextOther(std::string_view name, int index) {
    if (index < 0) return LoadTyped<TextAsset>(name);
    std::shared_ptr<Object> obj = AssetLoading::LoadOther(data_, index);
    // Valid without a check because an index is passed only for entries declared exactly as text
    // with the built-in decoder. After a failed load the pointer is null, and so is the answer.
    auto* text = static_cast<TextAsset*>(obj.get());
    return text ? std::shared_ptr<TextAsset>(std::move(obj), text) : nullptr;
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadAssetWithSubAssets(std::string_view name, const TypeInfo* type) {
    return LoadAssetWithSubAssetsImpl(name, type, true);
}

std::vector<std::shared_ptr<Object>> AssetBundle::LoadAssetWithSubAssetsImpl(std::string_view name,
                                                                             const TypeInfo* type, bool subs) {
    if (!data_ || data_->unloaded) {
        Debug::LogError(Format("Loading asset '{0}' from an unloaded AssetBundle '{1}'", name, this->name()));
        return {};
    }
    assets_detail::EnsureHost();
    const int index = data_->reader->Find(name);
    if (index < 0) {
        Debug::LogError(Format("AssetBundle {0} has no asset '{1}'", data_->label, name));
        return {};
    }
    // Without sub-assets a wrong type is an error. With them the type is just a filter, so the
    // main asset may be of another type.
    if (!subs && !AssetLoading::EntryMatches(*data_, index, type)) {
        Debug::LogError(Format("AssetBundle {0}: asset '{1}' is a {2}, not a {3}", data_->label, name,
                               data_->reader->typeName(data_->reader->entryType(static_cast<size_t>(index))),
                               type->fullName()));
        return {};
    }
    std::string error;
    auto out = AssetLoading::LoadWithSubAssets(data_, index, type, subs, error);
    // May be logged next to a non-empty result, when a sub-asset failed and the rest loaded.
    if (!error.empty()) Debug::LogError(Format("AssetBundle {0}: {1}", data_->label, error));
    if (!subs && !out.empty() && out.front() != nullptr && type && !type->IsInstance(out.front().get())) out.clear();
    return out;
}

// Goes through assets in entry order, sub-assets included and scenes left out. An entry that fails
// is logged and skipped, and an unloaded bundle gives an empty list without a log.
std::vector<std::shared_ptr<Object>> AssetBundle::LoadAllAssets(const TypeInfo* type) {
    std::vector<std::shared_ptr<Object>> out;
    if (!data_ || data_->unloaded) return out;
    const bundle::BundleReader& reader = *data_->reader;
    for (size_t i = 0; i < reader.entryCount(); ++i) {
        if (reader.entryKind(i) != bundle::EntryKind::Asset || !AssetLoading::EntryMatches(*data_, static_cast<int>(i), type))
            continue;
        std::string error;
        auto obj = AssetLoading::LoadEntry(data_, static_cast<int>(i), error);
        if (!obj) {
            Debug::LogError(Format("AssetBundle {0}: {1}", data_->label, error));
            continue;
        }
        if (!type || type->IsInstance(obj.get())) out.push_back(std::move(obj));
    }
    return out;
}

std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetAsync(std::string_view name, const TypeInfo* type) {
    // The name is copied, since the view may be gone by the time the request runs.
    return AssetRequests::Load(this, std::string(name), type, 0);
}
std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAssetWithSubAssetsAsync(std::string_view name, const TypeInfo* type) {
    return AssetRequests::Load(this, std::string(name), type, 1);
}
std::shared_ptr<AssetBundleRequest> AssetBundle::LoadAllAssetsAsync(const TypeInfo* type) {
    return AssetRequests::Load(this, {}, type, 2);
}

// Closes the bundle and either destroys its assets or leaves them in use. The object itself is not
// freed here but moved to the retired list, as this method and possibly its callers are still
// running on it.
void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    AssetState& a = A();
    if (!data_ || data_->unloaded) return;
    // Set before anything is destroyed, so a callback that loads from or unloads this bundle finds
    // it closed.
    data_->unloaded = true;
    ++g_generation;
    if (unloadAllLoadedObjects) {
        // Taken out first (whole: nothing reads the entries of an unloaded bundle again):
        // destroying an asset may run callbacks that reach the asset layer.
        std::vector<EntryState> doomed;
        doomed.swap(data_->entries);
        // The entry list is empty now, so there is nothing left to hold or to find a path for.
        StopHolding(data_.get());
        // No text is carved from the arena again: the slots of the texts let go below are not
        // listed as free, and the arena goes with the last of them.
        data_->text_arena.Reset();
        for (auto& d : doomed) {
            if (d.plain_text) {
                // A text the asset layer made has no destroy behaviour to run: marking it
                // destroyed is all a destroy does for it, without the engine's search for scene
                // objects. It is let go in the same sweep, so its memory is touched once. Marked
                // without asking first: a text destroyed by someone else is marked already, and
                // marking is all its destroy did.
                if (Object* o = d.asset.get()) static_cast<TextAsset*>(o)->MarkUnloaded();
                d.asset.reset();
            } else if (Object* o = d.Live()) {
                Object::DestroyImmediate(o);
            }
        }
    } else {
        // The assets stay usable and keep their paths once the reader is gone.
        bool kept = false;
        for (size_t i = 0; i < data_->entries.size(); ++i) {
            if (!data_->entries[i].asset) continue;
            // The name list gets its size at the first kept asset, so a bundle without any does
            // not pay for it.
            if (!kept) data_->kept_names.resize(data_->entries.size());
            kept = true;
            data_->kept_names[i] = std::string(data_->reader->entryName(i));
        }
        // With nothing kept, the data need not stay on the list.
        if (!kept) StopHolding(data_.get());
    }
    // The reader (and its file mapping) goes once no request or decoder still holds the data.
    data_->reader.reset();
    data_.reset();
    Object::DestroyImmediate(this);
    // The owner is found by address and moved, which leaves `this` valid until the next
    // FlushRetired.
    auto it = std::find_if(a.bundles.begin(), a.bundles.end(), [this](const auto& b) { return b.get() == this; });
    if (it != a.bundles.end()) {
        a.retired.push_back(std::move(*it));
        a.bundles.erase(it);
    }
}

// Negative waits count as 0, which completes a request the next time the completion phase runs.
void AssetBundle::SetRequestFrames(int frames) { A().request_frames = std::max(0, frames); }
int AssetBundle::requestFrames() { return A().request_frames; }

// Finds the first live asset with the name, ignoring case. The class must be exactly the one
// given; an object of a derived class does not match.
std::shared_ptr<Object> FindSubAsset(const std::vector<std::shared_ptr<Object>>& assets, std::string_view name,
                                     const TypeInfo* exactType) {
    const std::string want = Lower(name);
    for (const auto& a : assets) {
        if (!a || !Object::IsAlive(a.get())) continue;
        const Object& obj = *a;
        if (exactType && exactType->cppType() != std::type_index(typeid(obj))) continue;
        if (Lower(a->name()) == want) return a;
    }
    return nullptr;
}

// ---- release ------------------------------------------------------------------------------
std::shared_ptr<AsyncOperation> Resources::UnloadUnusedAssets() {
    // Returned at once; the release itself runs later in the completion phase.
    auto op = std::make_shared<AsyncOperation>();
    AddPending(op, [] {
        AssetState& a = A();
        // Releasing one asset can leave another unreferenced (a material's textures): repeat.
        for (bool again = true; again;) {
            again = false;
            std::vector<EntryState> released;
            for (const auto& d : a.holding) {
                for (EntryState& e : d->entries) {
                    if (!e.asset) continue;
                    const bool gone = !e.Live();
                    // A use count of 1 means that the entry is the last owner. Assets destroyed by
                    // someone else are cleared out as well, whatever their count.
                    if (gone || (!e.engine_owned && e.asset.use_count() == 1)) {
                        // Collected first and destroyed after the walk, since destroying an asset
                        // may run code that changes the lists being walked.
                        released.push_back(std::move(e));
                        e = EntryState();
                    }
                }
            }
            if (!released.empty()) ++g_generation;
            for (auto& r : released) {
                if (Object* o = r.Live()) Object::DestroyImmediate(o);
                // The collected pointers go at the end of each round, so the next one sees lower
                // counts: a material goes first, and its texture, now at 1, in the round after.
                // The loop ends with a round that finds nothing.
                again = true;
            }
        }
        // Unloaded bundles whose last kept asset went are forgotten.
        auto& h = a.holding;
        h.erase(std::remove_if(h.begin(), h.end(),
                               [](const auto& d) {
                                   // Open bundles stay on the list even when empty, because later
                                   // loads will fill their entries.
                                   return d->unloaded && std::none_of(d->entries.begin(), d->entries.end(),
                                                                      [](const EntryState& e) { return e.asset != nullptr; });
                               }),
                h.end());
    });
    return op;
}

// Includes assets kept from unloaded bundles and leaves out those already destroyed.
size_t Resources::loadedAssetCount() {
    size_t n = 0;
    for (const auto& d : A().holding)
        for (const EntryState& e : d->entries)
            if (e.Live()) ++n;
    return n;
}

// ---- sprite atlases -----------------------------------------------------------------------
namespace {
struct AtlasState {
    // One counter serves both handler lists, so an id is not shared between them.
    int next_id = 1;
    std::vector<std::pair<int, SpriteAtlasManager::RequestHandler>> requested;
    std::vector<std::pair<int, std::function<void(SpriteAtlas*)>>> registered_handlers;
    // Weak, so registering an atlas does not keep it alive; a destroyed one reads as null.
    std::vector<WeakRef<SpriteAtlas>> registered;
};
AtlasState& Atlas() {
    static AtlasState* s = new AtlasState();
    return *s;
}
}  // namespace

int SpriteAtlasManager::AddAtlasRequested(RequestHandler handler) {
    const int id = Atlas().next_id++;
    Atlas().requested.emplace_back(id, std::move(handler));
    return id;
}
// An unknown id changes nothing, so removing twice does no harm.
void SpriteAtlasManager::RemoveAtlasRequested(int id) {
    auto& v = Atlas().requested;
    v.erase(std::remove_if(v.begin(), v.end(), [id](const auto& p) { return p.first == id; }), v.end());
}
int SpriteAtlasManager::AddAtlasRegistered(std::function<void(SpriteAtlas*)> handler) {
    const int id = Atlas().next_id++;
    Atlas().registered_handlers.emplace_back(id, std::move(handler));
    return id;
}
void SpriteAtlasManager::RemoveAtlasRegistered(int id) {
    auto& v = Atlas().registered_handlers;
    v.erase(std::remove_if(v.begin(), v.end(), [id](const auto& p) { return p.first == id; }), v.end());
}
// Counts the request handlers, not the listeners for registered atlases.
size_t SpriteAtlasManager::handlerCount() { return Atlas().requested.size(); }

void SpriteAtlasManager::RequestAtlas(const std::string& tag) {
    auto handlers = Atlas().requested;  // handlers may change the list
    for (auto& [id, h] : handlers) {
        (void)id;
        // Each handler gets a callback through which it hands over the atlas. It captures nothing
        // from this call, so a handler may keep it and answer later.
        h(tag, [](SpriteAtlas* atlas) {
            if (!atlas) return;
            auto& reg = Atlas().registered;
            // An atlas already registered is ignored, so listeners hear of it once even if several
            // handlers supply it.
            for (const auto& r : reg)
                if (r.Get() == atlas) return;
            reg.emplace_back(atlas);
            // Copied because a listener may add or remove listeners while it is being told.
            auto listeners = Atlas().registered_handlers;
            for (auto& [lid, l] : listeners) {
                (void)lid;
                l(atlas);
            }
        });
    }
}

// Answers the earliest registered atlas with the tag that is still alive, or null. It does not ask
// the handlers; RequestAtlas does that.
SpriteAtlas* SpriteAtlasManager::GetRegisteredAtlas(std::string_view tag) {
    for (const auto& r : Atlas().registered)
        if (SpriteAtlas* a = r.Get(); a && a->tag() == tag) return a;
    return nullptr;
}

}  // namespace OvraEngine
