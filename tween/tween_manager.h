// The registry of live tweens and the update passes that advance them.
//
// Tweens sit in a compact array walked by index. Removal only empties a slot; a stable
// compaction runs before the next add or pass. Kills requested during a pass only mark the
// tween; it is removed after the walk of a later pass, so nothing leaves the array while a pass
// walks it. The host object "TweenGo" (surviving scene loads) carries the TweenComponent whose
// per-frame callbacks run the Normal, Late and Fixed passes.
//
// The registry owns each registered tween by one unit of the tween's own count (TweenPtr); the
// slots hold plain pointers, so a pass reads eight bytes per slot and a compaction moves
// pointers only. A compaction that opens a pass leaves the tweens' active_id_ to the walk,
// which writes each one into the tween's hot cache line as it reads that line anyway; until the
// walk has reached a tween, its active_id_ field still holds its slot from before the
// compaction. Anything that needs the ids (ActiveId, which the scripts read through, a despawn,
// ClearAll, an explicit ReorganizeActiveTween, a nested pass) first brings them all up to date.
// Once a pass is over, slots and ids are exactly what the compaction gives.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/script_behaviour.h"
#include "tween/tween.h"
#include "tween/tween_block_allocator.h"

namespace ovra::Tweening {

// One slot of the registry: the tween it holds, or null. Not an owner (see the top of this
// file).
class TweenSlot {
public:
    TweenSlot() = default;
    TweenSlot(std::nullptr_t) {}
    explicit TweenSlot(Tween* t) : t_(t) {}

    Tween* get() const { return t_; }
    Tween* operator->() const { return t_; }
    Tween& operator*() const { return *t_; }
    explicit operator bool() const { return t_ != nullptr; }
    friend bool operator==(const TweenSlot& s, std::nullptr_t) { return s.t_ == nullptr; }
    friend bool operator==(const TweenSlot& a, const TweenSlot& b) { return a.t_ == b.t_; }

private:
    Tween* t_ = nullptr;
};

namespace detail {

// The tween a getter callable animates: the kind its (decayed) result names.
template <class V>
struct TweenerOfValue {
    static constexpr bool kKnown = false;
};
template <class V, class E, class O>
struct KnownTweener {
    static constexpr bool kKnown = true;
    using Value = V;
    using End = E;
    using Options = O;
};
template <>
struct TweenerOfValue<float> : KnownTweener<float, float, FloatOptions> {};
template <>
struct TweenerOfValue<Vector2> : KnownTweener<Vector2, Vector2, VectorOptions> {};
template <>
struct TweenerOfValue<Vector3> : KnownTweener<Vector3, Vector3, VectorOptions> {};
// The end of a rotation is its Euler angles in degrees.
template <>
struct TweenerOfValue<Quaternion> : KnownTweener<Quaternion, Vector3, QuaternionOptions> {};

template <class G>
using GetterValue = std::decay_t<std::invoke_result_t<std::decay_t<G>&>>;

// Empty for a getter of any other value, so that naming its Core or End in a signature is a
// substitution failure, not an error, for compilers that substitute before they check the
// constraints.
template <class G, bool = TweenerOfValue<GetterValue<G>>::kKnown>
struct TweenerFor {};
template <class G>
struct TweenerFor<G, true> : TweenerOfValue<GetterValue<G>> {
    using Core = TweenCore<typename TweenerFor::Value, typename TweenerFor::End, typename TweenerFor::Options>;
};

template <class F>
inline constexpr bool kIsFunctionObject = false;
template <class R, class... A>
inline constexpr bool kIsFunctionObject<std::function<R(A...)>> = true;
template <class R, class... A>
inline constexpr bool kIsFunctionObject<TweenAccessor<R(A...)>> = true;

// A getter and setter pair that is not made of function objects already (those keep the
// overloads that take them), with the getter's value one of the four kinds and the setter taking it.
template <class G, class S>
concept CallableAccessors =
    !kIsFunctionObject<std::decay_t<G>> && !kIsFunctionObject<std::decay_t<S>> &&
    !std::is_pointer_v<std::decay_t<G>> && !std::is_pointer_v<std::decay_t<S>> &&
    std::is_invocable_v<std::decay_t<G>&> && TweenerOfValue<GetterValue<G>>::kKnown &&
    std::is_invocable_v<std::decay_t<S>&, GetterValue<G>>;

}  // namespace detail

class TweenComponent final : public OvraEngine::ScriptBehaviour {
public:
    float time_scale_ = 1.0f;  // multiplies the time handed to every pass

    // Creates "TweenGo" with this component when there is none (or it was destroyed).
    static void Create();
    static void DestroyInstance();

    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
};

class TweenManager {
public:
    static OvraEngine::WeakRef<TweenComponent> tween_comp_;
    static bool is_init_;
    static int32_t MAX_TWEENERS;
    static int32_t MAX_SEQUENCES;
    static int32_t total_active_tween_;
    static int32_t total_active_tweener_;
    static int32_t total_active_sequence_;
    static int32_t normal_tween_count_;
    static int32_t late_tween_count_;
    static int32_t fixed_tween_count_;
    static bool is_update_tweens_;
    static int32_t max_active_id_;
    static int32_t reorganize_active_id_;
    static bool is_need_reorganize_;
    // Marked during the current pass, in the order of marking. Not owners: each stays owned by
    // the registry until the end of the pass despawns it.
    static std::vector<Tween*> kill_tweens_;
    static std::vector<TweenSlot> active_tweens_;

    // A new registered tween, initialised with the arguments (null plugin: the shared one).
    // The getter and setter are taken over (no copy or move of a function object per tween).
    template <class T1, class T2, class TPlugOptions>
    static TweenPtr<TweenCore<T1, T2, TPlugOptions>> ApplyTo(DOGetter<T1>&& getter, DOSetter<T1>&& setter,
                                                             const T2& end_value, float duration,
                                                             TweenPlugin<T1, T2, TPlugOptions>* plugin) {
        if (!is_init_) CheckTweenComp();  // the call only for the first tween
        using Core = TweenCore<T1, T2, TPlugOptions>;
        // The getter and setter are built into the new tween's members at once.
        if (!plugin) plugin = TweenPluginManager::GetDefaultPlugin<T1, T2, TPlugOptions>();
        TweenPtr<Core> t = NewTween<Core>(std::move(getter), std::move(setter));
        // Init before the registration, which reads none of its fields: the new tween is
        // written in one run, without the registration's rare calls in between.
        Tweener::Init(*t, end_value, duration, plugin);
        RegisterNew(t.get());
        return t;
    }

    // ApplyTo with the shared plugin and a getter and setter built in the new tween straight
    // from the callables.
    template <class T1, class T2, class TPlugOptions, class G, class S>
    static TweenPtr<TweenCore<T1, T2, TPlugOptions>> ApplyToCallables(G&& getter, S&& setter, const T2& end_value,
                                                                      float duration) {
        if (!is_init_) CheckTweenComp();
        using Core = TweenCore<T1, T2, TPlugOptions>;
        TweenPlugin<T1, T2, TPlugOptions>* plugin = TweenPluginManager::GetDefaultPlugin<T1, T2, TPlugOptions>();
        TweenPtr<Core> t = NewTween<Core>(std::in_place, std::forward<G>(getter), std::forward<S>(setter));
        Tweener::Init(*t, end_value, duration, plugin);
        RegisterNew(t.get());
        return t;
    }

    template <class T1, class T2, class TPlugOptions>
    static TweenPtr<TweenCore<T1, T2, TPlugOptions>> GetTweener() {
        using Core = TweenCore<T1, T2, TPlugOptions>;
        TweenPtr<Core> t = NewTween<Core>();
        RegisterNew(t.get());
        return t;
    }
    static TweenPtr<Sequence> GetSequence();

    // The public creation operations: registered, playing, Linear, one loop, auto-kill, no
    // target (a targetless tween is killed at its first application; the shortcuts set one).
    static TweenPtr<FloatTweener> To(DOGetter<float> getter, DOSetter<float> setter, float end_value,
                                     float duration);
    static TweenPtr<Vector2Tweener> To(DOGetter<Vector2> getter, DOSetter<Vector2> setter, const Vector2& end_value,
                                       float duration);
    static TweenPtr<Vector3Tweener> To(DOGetter<Vector3> getter, DOSetter<Vector3> setter, const Vector3& end_value,
                                       float duration);
    // The end value is a rotation in Euler angles (degrees).
    static TweenPtr<QuaternionTweener> To(DOGetter<Quaternion> getter, DOSetter<Quaternion> setter,
                                          const Vector3& end_value, float duration);

    // To with any getter and setter callables (lambdas, function objects) other than the
    // function types themselves: the same tween as the overloads above give for them, with the
    // getter and setter built in place. The getter's result picks the kind of tween.
    template <class G, class S>
        requires detail::CallableAccessors<G, S>
    static TweenPtr<typename detail::TweenerFor<G>::Core> To(G&& getter, S&& setter,
                                                             const typename detail::TweenerFor<G>::End& end_value,
                                                             float duration) {
        using For = detail::TweenerFor<G>;
        return ApplyToCallables<typename For::Value, typename For::End, typename For::Options>(
            std::forward<G>(getter), std::forward<S>(setter), end_value, duration);
    }

    // Registers the tween; a registered (or null) one is left as it is.
    static void AddActiveTween(const TweenPtr<Tween>& tween);
    // AddActiveTween of a tween just made, held by its one handle, with the capacity rule.
    static void RegisterNew(Tween* tween) {
        Register(tween);
        ++tween->refs_;  // the registry's unit, once it holds the slot
        // The rule's own test, without the call while there is room.
        if (total_active_tween_ >= MAX_TWEENERS + MAX_SEQUENCES) CheckIncreaseCapacities(true);
    }
    // Takes the tween out of the registry without a kill (no onKill). During a pass the
    // registry's unit is kept to the pass's end, as a despawn's is: the pass may still be
    // stepping the tween, or hold it on its kill list.
    static void DelActiveTween(Tween* tween);
    static void MarkForKilling(Tween* tween);
    static void MarkForKilling(const TweenPtr<Tween>& tween) { MarkForKilling(tween.get()); }
    // Takes the tween out of the manager: inactive and removed first, then onKill, so a kill
    // requested from inside onKill finds it already dead.
    static void Despawn(const TweenPtr<Tween>& tween);
    static void ReorganizeActiveTween();
    static void CheckIncreaseCapacities(bool is_increase_tweener);

    static void UpdateTweens(UpdateType update_type, float delta_time);
    static bool IsUpdateTweens() { return is_update_tweens_; }

    static void CheckTweenComp();
    // Despawns every tween (each fires onKill) and destroys the host object.
    static void ClearAll();

    // Control operations behind the public settings (which test active and not sequenced).
    static bool Pause(Tween* t);
    static bool Play(Tween* t);
    static bool PlayBackwards(Tween* t);
    static bool PlayForward(Tween* t);
    static bool Restart(Tween* t, bool include_delay, float new_delay_time);
    static bool Rewind(Tween* t, bool include_delay);

    // Kill request: despawn at once outside a pass, only mark inactive during one.
    static void Kill(Tween* t) {
        if (!t || !t->is_active_) return;
        if (is_update_tweens_) {
            t->is_active_ = false;  // the kill a pass defers: one store, without a call
            return;
        }
        DespawnHeld(*t);
    }
    static void Kill(const TweenPtr<Tween>& t) { Kill(t.get()); }

    // Moves a registered tween to another pass, keeping the per-pass counts in step (a pass
    // whose count is 0 does not run). Writing update_type_ directly would not.
    static void SetUpdateType(Tween* t, UpdateType update_type);

    static int32_t capacity() { return MAX_TWEENERS + MAX_SEQUENCES; }
    // The tween's slot, also from a callback in the middle of a pass that compacted.
    static int32_t ActiveId(const Tween& t) {
        if (ids_stale_from_ >= 0) SettleIds();
        return t.active_id_;
    }

private:
    // Releases the tweens still registered when the program ends.
    struct ExitRelease;
    static ExitRelease exit_release_;
    // The registry's unit of a tween leaving the registry, as a handle. Only for a tween whose
    // unit the registry holds.
    static TweenPtr<Tween> ReleaseOwner(Tween& tween) { return TweenPtr<Tween>::Adopt(&tween); }
    // A new tween in a block of its own kind, held by the one handle answered.
    template <class Core, class... A>
    static TweenPtr<Core> NewTween(A&&... args) {
        TweenBlockAllocator<Core> blocks;
        Core* t = blocks.allocate(1);
        try {
            ::new (static_cast<void*>(t)) Core(std::forward<A>(args)...);
        } catch (...) {
            blocks.deallocate(t, 1);
            throw;
        }
        t->refs_ = 1;
        return TweenPtr<Core>::Adopt(t);
    }
    // The registry's side of AddActiveTween, without the ownership. Inline, with the rare
    // steps out of line, so a creation pays no call frame for it.
    [[gnu::always_inline]] static void Register(Tween* t) {
        if (is_need_reorganize_) ReorganizeActiveTween();
        const int32_t id = total_active_tween_;
        if (static_cast<size_t>(id) >= active_tweens_.size()) GrowSlots(id);
        t->is_active_ = true;
        t->update_type_ = UpdateType::Normal;
        max_active_id_ = t->active_id_ = id;
        active_tweens_[static_cast<size_t>(id)] = TweenSlot(t);
        ++normal_tween_count_;  // every tween registers under Normal
        total_active_tween_ = id + 1;
        if (t->tween_type_ == TweenType::Tweener) {
            ++total_active_tweener_;
        } else if (t->tween_type_ == TweenType::Sequence) {
            ++total_active_sequence_;
        }
    }
    // Room for slot id.
    static void GrowSlots(int32_t id);
    // Target position and completed loops for one step of a playing tween.
    static void ComputeTarget(const Tween& t, float step, float& position, int32_t& loops);
    // The walk of a pass over slots 0 to bound - 1; kWriteIds after a compaction.
    template <bool kWriteIds>
    static void Walk(UpdateType update_type, float delta_time, bool advance, int32_t bound);
    // Despawn of a registered tween: it leaves the registry, and the registry's ownership is
    // held until onKill has returned (or, during a pass, until the pass ends).
    static void DespawnHeld(Tween& tween);
    // Empties the tween's slot and answers the registry's ownership of it (null when the tween
    // was not registered).
    static TweenPtr<Tween> TakeOut(Tween* tween);
    // TakeOut of a registered tween (active_id_ >= 0) while the ids are settled.
    static TweenPtr<Tween> TakeOutRegistered(Tween* tween);
    // A tween taken out during a pass lives until the pass's end, so the walk never meets freed
    // memory; outside a pass the handle simply goes.
    static void HoldUntilPassEnd(TweenPtr<Tween>&& owner) {
        if (is_update_tweens_ && owner) despawned_in_pass_.push_back(std::move(owner));
    }
    // Tweens despawned during a pass by other means than its own end (a despawn or ClearAll
    // from a callback): kept alive until the pass ends, since its kill list may name them.
    static std::vector<TweenPtr<Tween>> despawned_in_pass_;
    static int32_t& CountOf(UpdateType type);

    // Slots from ids_stale_from_ on may hold tweens whose active_id_ the walk has yet to write
    // (-1: every id is right).
    static int32_t ids_stale_from_;
    static void SettleIds();
    // Moves the tweens above the lowest freed slot down, in order, without touching them.
    static void CompactSlots();
};

}  // namespace ovra::Tweening
