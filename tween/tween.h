// Tween objects: the life cycle of one animated value (start-up, delay, loops, direction,
// positioning and callbacks).
//
// Tweens are made only by TweenManager and held through TweenPtr, a handle counted inside the
// tween: the manager owns a registered tween until it is killed, callers keep handles that stay
// safe to use (and are ignored by every setting) once the tween is dead.
//
// Main thread only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/object.h"
#include "tween/plug_options.h"
#include "tween/tween_ptr.h"
#include "tween/tween_types.h"

namespace ovra::Tweening {

class Sequence;
class Tweener;
template <class T1, class T2, class TPlugOptions>
class TweenPlugin;
template <class T1, class T2, class TPlugOptions>
class TweenCore;

// Cache-line size: the start of a tween's hot block.
inline constexpr std::size_t kHotAlign = 64;
// Where the hot block starts inside a tween (see Tween::target_): the tween is its block's first
// byte, so the block's second line.
inline constexpr std::size_t kHotOffset = kHotAlign;

// The concrete tween behind a Tween, for the passes' dispatch without virtual calls.
enum class ValueKind : uint8_t { Other = 0, Float = 1, Vector2 = 2, Vector3 = 3, Quaternion = 4 };

// The settings most tweens never set: the rarer callbacks, the delay, the custom ease, the parent
// sequence and the place in it. A tween makes its block on the first write, so the common tween
// constructs and destroys none of it (and is smaller by a few cache lines).
struct TweenRare {
    TweenCallback onStart;  // once, on the first update
    TweenCallback onPlay;
    TweenCallback onPause;
    TweenCallback onRewind;
    TweenCallback onStepComplete;
    TweenCallback onComplete;
    TweenCallback onKill;
    EaseFunction custom_ease_;
    OvraEngine::WeakRef<Sequence> sequence_parent_;
    float delay_time_ = 0.0f;      // start delay in seconds
    float cur_delay_time_ = 0.0f;  // delay elapsed so far
    float sequenced_pos_ = 0.0f;      // start time inside a parent sequence (read by its sort)
    float sequenced_end_pos_ = 0.0f;  // end time inside a parent sequence
};

// Tweens are engine objects so that the scripts can hold them like any other object (a weak
// handle that reads null once the tween's memory is going); C++ keeps them by TweenPtr.
//
// The first cache line of a tween is the engine object's fields and the cold fields that fit
// behind them: three of Tween's flags (declared here, the only place they can fill the bytes
// right behind the object's own), the tween type and the rare settings.
class Sequentiable : public OvraEngine::Object {
public:
    // Most tweens are made, stepped and killed without anyone taking a weak handle to them (C++
    // holds them by TweenPtr): the handles' block, and the instance id with it, waits for the
    // first handle, such as the one the scripts get.
    Sequentiable() : Object(DeferredControl{}) {}
    ~Sequentiable() override = default;

    // Tween's flags (see above).
    bool is_auto_kill_ = false;
    bool is_from_ = false;
    bool is_relative_ = false;

    TweenType tween_type_ = TweenType::Tweener;
    // The rare settings (null until one is written); read them through Rare(), write them
    // through MutableRare(). onStart (once, on the first update) is one of them.
    std::unique_ptr<TweenRare> rare_;

    // The rare settings as they stand (all empty for a tween that never set one).
    const TweenRare& Rare() const { return rare_ ? *rare_ : kNoRare; }
    // The rare settings for writing, made on first use.
    TweenRare& MutableRare() {
        if (!rare_) [[unlikely]]
            rare_ = std::make_unique<TweenRare>();
        return *rare_;
    }

    // The place inside a parent sequence (0 without rare settings). Writing 0 to a tween without
    // rare settings makes none.
    float SequencedPos() const { return rare_ ? rare_->sequenced_pos_ : 0.0f; }
    float SequencedEndPos() const { return rare_ ? rare_->sequenced_end_pos_ : 0.0f; }
    void SetSequencedPos(float pos) {
        if (rare_ || std::bit_cast<uint32_t>(pos) != 0u) MutableRare().sequenced_pos_ = pos;
    }
    void SetSequencedEndPos(float pos) {
        if (rare_ || std::bit_cast<uint32_t>(pos) != 0u) MutableRare().sequenced_end_pos_ = pos;
    }

private:
    static const TweenRare kNoRare;
};

class Tween : public Sequentiable {
public:
    ~Tween() override = default;

    // The fields a pass reads for every playing tween form a block that starts on the tween's
    // second cache line (kHotOffset: the manager's blocks are 64-byte aligned) and is followed at
    // once by the value kind's own hot fields (plugin, start, change, options, setter): a float
    // tween's common step touches two lines of its object, and the whole tween takes four.
    //
    // A null or destroyed target makes the next application ask for a kill.
    OvraEngine::WeakRef<OvraEngine::Object> target_;
    TweenCallback onUpdate;

private:
    // Owning handles, plus one while the registry holds the tween (see TweenPtr).
    uint32_t refs_ = 0;

public:
    float position_ = 0.0f;  // time inside the current loop, 0 to duration_
    float duration_ = 0.0f;  // length of one loop
    int32_t loops_ = 1;      // -1 = endless; never 0
    int32_t complete_loops_ = 0;
    float ease_overshoot_or_amplitude_ = 1.70158f;
    float ease_period_ = 0.0f;  // 0 = the ease's own default
    Ease ease_type_ = Ease::Linear;
    LoopType loop_type_ = LoopType::Restart;
    // Slot in the manager's array; -1 while unregistered. Hot: after a compaction the pass's
    // walk writes it into a line it reads anyway.
    int32_t active_id_ = -1;
    UpdateType update_type_ = UpdateType::Normal;
    bool is_active_ = false;
    bool is_playing_ = false;
    bool is_complete_ = false;
    bool is_backward_ = false;
    bool is_played_once_ = false;
    bool is_startup_ = false;
    bool is_creat_locked_ = false;  // set by the first pass that advances it; locks some settings
    // duration_ x loops_, kept by the loop setting for the scripts; no pass reads it. It stands
    // behind the play state, which a pass reads as one word, so that word ends the tween's
    // second line instead of straddling two.
    float full_duration_ = 0.0f;
    bool is_complete_delay_ = true;
    // Nothing sets it, but every control reads it together with is_active_.
    bool is_sequenced_ = false;

    virtual void Reset();
    // Advances the start delay; answers the time left over once it is over (0 before).
    virtual float UpdateDelay(float delta_time);
    // Writes the value for the current position; true means the tween must be killed.
    virtual bool ApplyTween(float pre_position, int32_t pre_completed_loops, int32_t completed_steps,
                            bool is_inverse) = 0;
    virtual void Startup() = 0;

    // Moves to a position and count of completed loops, applies the value and fires the
    // callbacks; true means the caller must kill the tween.
    bool DoGoto(float target_pos, int32_t target_completed_loops, UpdateMode update_mode);

    // DoGoto in Update mode for the pass's common step, narrowed by the caller to a started
    // tween that has played before (or whose first step has neither onStart nor onPlay to
    // fire), is playing forward and not complete, and stays inside the current unfinished loop
    // at a position in (0, duration_): no loop, completion, clamping or play-state change can
    // happen, so only the position moves. Same effects and callbacks as
    // DoGoto(target_pos, complete_loops_, UpdateMode::Update).
    [[gnu::always_inline]] bool AdvanceInLoop(float target_pos) {
        const float prev_position = position_;
        const int32_t loops = complete_loops_;
        position_ = target_pos;
        const bool is_inverse = loop_type_ == LoopType::Yoyo && (loops & 1) != 0;
        return ApplyAndNotify(prev_position, loops, false, 0, true, UpdateMode::Update, is_inverse);
    }

    // A new owning handle for a caller that must keep the tween alive across its own callbacks
    // (the scripts' calls). The count is the tween's own, so this never fails while it lives;
    // null once its destruction has begun (code run by the destruction cannot revive it).
    TweenPtr<Tween> SharedOwner() const {
        if (refs_ >= detail::kTweenDyingRefs) [[unlikely]]
            return nullptr;
        return TweenPtr<Tween>(const_cast<Tween*>(this));
    }

    // The start delay and the part of it elapsed (0 without rare settings).
    float DelayTime() const { return rare_ ? rare_->delay_time_ : 0.0f; }
    float CurDelayTime() const { return rare_ ? rare_->cur_delay_time_ : 0.0f; }
    // Writes the delay; a tween without rare settings makes none for the value it already reads.
    void SetDelayTime(float delay) {
        if (rare_ || std::bit_cast<uint32_t>(delay) != 0u) MutableRare().delay_time_ = delay;
    }

    // The property, stored and options types of the concrete tween (null for a sequence).
    const std::type_info* Type1() const;
    const std::type_info* Type2() const;
    const std::type_info* TypePlugOptions() const;

    // Runs the callback when set. A copy runs, so a callback may replace or clear its own field.
    static void OnTweenCallback(const TweenCallback& call_back);

    // The target is null or has been destroyed.
    bool IsTargetGone() const { return target_.Get() == nullptr; }

    // Startup of the concrete tween, without the virtual dispatch for the float kind.
    inline void StartupDirect();

protected:
    Tween() = default;
    void ResetTweenPart();
    // Which concrete tween this is, so a pass applies the value without the virtual dispatch
    // (whose table pointer sits on the object's first, cold, cache line).
    ValueKind value_kind_ = ValueKind::Other;

    // ApplyTween of the concrete tween, called statically for the four value kinds.
    inline bool ApplyDirect(float pre_position, int32_t pre_completed_loops, int32_t completed_steps, bool is_inverse);

    // The end of every positioning step: the value is applied, then onUpdate, onRewind,
    // onStepComplete, onComplete and onPause fire as the new state asks; true means kill.
    // Inlined into each pass's step, where the constant arguments fold away.
    [[gnu::always_inline]] bool ApplyAndNotify(float prev_position, int32_t prev_loops, bool prev_complete,
                                               int32_t completed_steps, bool was_playing, UpdateMode update_mode,
                                               bool is_inverse) {
        if (ApplyDirect(prev_position, prev_loops, completed_steps, is_inverse)) return true;
        if (onUpdate && update_mode != UpdateMode::IgnoreOnUpdate) OnTweenCallback(onUpdate);
        if (position_ <= 0.0f && complete_loops_ <= 0 && (prev_position > 0.0f || prev_loops > 0))
            OnTweenCallback(Rare().onRewind);
        if (update_mode == UpdateMode::Update && completed_steps >= 1) OnTweenCallback(Rare().onStepComplete);
        if (update_mode != UpdateMode::IgnoreOnComplete && !prev_complete && is_complete_)
            OnTweenCallback(Rare().onComplete);
        if (was_playing && !is_playing_ && (!is_complete_ || !is_auto_kill_)) OnTweenCallback(Rare().onPause);
        // is_auto_kill_ sits on a cold line: read only for a complete tween.
        return is_complete_ && is_auto_kill_;
    }
    // Object::Destroy on a tween kills it.
    void OnDestroyRequested() override;

private:
    template <class>
    friend class TweenPtr;
    friend class TweenManager;
    friend void detail::FreeTween(Tween* t) noexcept;
};

class Tweener : public Tween {
public:
    bool has_manually_set_value = false;  // a from-operation fixed the start value

    // Makes this a from-tween: the start becomes the old end value (plus the current value when
    // relative) and is written at once; the end becomes the current value.
    virtual Tweener* SetFrom(bool is_relative) = 0;

    template <class T1, class T2, class TPlugOptions>
    static void Init(TweenCore<T1, T2, TPlugOptions>& t, DOGetter<T1>&& getter, DOSetter<T1>&& setter,
                     const T2& end_value, float duration, TweenPlugin<T1, T2, TPlugOptions>* plugin);
    // Init of a tween made with its getter and setter.
    template <class T1, class T2, class TPlugOptions>
    static void Init(TweenCore<T1, T2, TPlugOptions>& t, const T2& end_value, float duration,
                     TweenPlugin<T1, T2, TPlugOptions>* plugin);
    template <class T1, class T2, class TPlugOptions>
    static void DoStartup(TweenCore<T1, T2, TPlugOptions>& t);
    // The body of DoStartup with a given plugin (a final plugin type calls its own code). Always
    // inlined: a new tween's first step runs it, and the call cost more than its body.
    template <class T1, class T2, class TPlugOptions, class Plugin>
    [[gnu::always_inline]] static inline void DoStartupWith(TweenCore<T1, T2, TPlugOptions>& t, Plugin& plugin);
    template <class T1, class T2, class TPlugOptions>
    static float DoUpdateDelay(TweenCore<T1, T2, TPlugOptions>& t, float delta_time);

protected:
    Tweener() = default;
};

// The concrete tween: T1 is the property's type, T2 the type start, end and change are kept in.
template <class T1, class T2, class TPlugOptions>
class TweenCore final : public Tweener {
public:
    using PluginType = TweenPlugin<T1, T2, TPlugOptions>;

    // The value, stored and options types, the same for every tween of the kind (no per-tween
    // field to write).
    static constexpr const std::type_info* type1_ = &typeid(T1);
    static constexpr const std::type_info* type2_ = &typeid(T2);
    static constexpr const std::type_info* type_plug_options_ = &typeid(TPlugOptions);


    // The hot fields first, right after the tween's own hot block.
    PluginType* tween_plugin_ = nullptr;  // shared and stateless, owned by TweenPluginManager
    T2 start_value_{};
    T2 change_value_{};
    TPlugOptions plug_options_;
    DOSetter<T1> Setter;
    T2 end_value_{};
    DOGetter<T1> Getter;

    void Reset() override;
    float UpdateDelay(float delta_time) override;
    bool ApplyTween(float pre_position, int32_t pre_completed_loops, int32_t completed_steps, bool is_inverse) override;
    void Startup() override;
    Tweener* SetFrom(bool is_relative) override;

private:
    // Made by the manager alone, in its blocks: the last handle's release gives the memory back
    // there.
    friend class TweenManager;
    TweenCore();
    // Made with its getter and setter, built in place from the ones handed over.
    TweenCore(DOGetter<T1>&& getter, DOSetter<T1>&& setter);
    // Made with a getter and setter built straight from the callables (no function object to
    // move from and destroy).
    template <class G, class S>
    TweenCore(std::in_place_t, G&& getter, S&& setter)
        : Setter(std::forward<S>(setter)), Getter(std::forward<G>(getter)) {
        SetKind();
    }

    // The constructors' common part.
    [[gnu::always_inline]] inline void SetKind();
};

using FloatTweener = TweenCore<float, float, FloatOptions>;
using Vector2Tweener = TweenCore<Vector2, Vector2, VectorOptions>;
using Vector3Tweener = TweenCore<Vector3, Vector3, VectorOptions>;
using QuaternionTweener = TweenCore<Quaternion, Vector3, QuaternionOptions>;

extern template class TweenCore<float, float, FloatOptions>;
extern template class TweenCore<Vector2, Vector2, VectorOptions>;
extern template class TweenCore<Vector3, Vector3, VectorOptions>;
extern template class TweenCore<Quaternion, Vector3, QuaternionOptions>;

// Sequences exist as a type; nothing places children in one.
class Sequence final : public Tween {
    // Made by the manager alone (see TweenCore).
    friend class TweenManager;
    Sequence();

public:

    std::vector<TweenPtr<Tween>> tweens_list_;
    // Not owners: the tweens are owned through tweens_list_ (and the registry).
    std::vector<OvraEngine::WeakRef<Sequentiable>> sequentiable_list_;
    float last_tween_insert_time_ = 0.0f;

    void Reset() override;
    bool ApplyTween(float pre_position, int32_t pre_completed_loops, int32_t completed_steps, bool is_inverse) override;
    void Startup() override;
};

}  // namespace ovra::Tweening

#include "tween/tween_plugin.h"

namespace ovra::Tweening {

template <class T1, class T2, class TPlugOptions>
inline void TweenCore<T1, T2, TPlugOptions>::SetKind() {
    if constexpr (std::is_same_v<TweenCore, FloatTweener>) {
        value_kind_ = ValueKind::Float;
    } else if constexpr (std::is_same_v<TweenCore, Vector2Tweener>) {
        value_kind_ = ValueKind::Vector2;
    } else if constexpr (std::is_same_v<TweenCore, Vector3Tweener>) {
        value_kind_ = ValueKind::Vector3;
    } else if constexpr (std::is_same_v<TweenCore, QuaternionTweener>) {
        value_kind_ = ValueKind::Quaternion;
    }
    // The slot (-1), the overshoot (1.70158) and the tween type (Tweener) come from the fields'
    // own initialisers. Every field Reset() writes already holds its reset value here (no plugin
    // is set yet), so a new tween skips it.
}

// Defined here so that the passes, which step every tween through it, may inline it.
template <class T1, class T2, class TPlugOptions>
inline bool TweenCore<T1, T2, TPlugOptions>::ApplyTween(float pre_position, int32_t pre_completed_loops,
                                                 int32_t completed_steps, bool is_inverse) {
    if (IsTargetGone()) return true;
    // A target set by onStart or onPlay arrives after the skipped start-up.
    if (!is_startup_) Startup();
    if (!tween_plugin_ || !Setter) return false;
    const float elapsed = is_inverse ? duration_ - position_ : position_;
    if constexpr (std::is_same_v<TweenCore, FloatTweener>) {
        // The shared float plugin is final: its own code, without the dispatch.
        if (tween_plugin_ == TweenPluginManager::float_plugin_) {
            FloatPlugin::ApplyValue(plug_options_, *this, Setter, elapsed, start_value_, change_value_, duration_);
            return false;
        }
    }
    tween_plugin_->EvaluateAndApply(plug_options_, *this, is_relative_, Getter, Setter, elapsed, start_value_,
                                    change_value_, duration_, is_inverse);
    (void)pre_position;
    (void)pre_completed_loops;
    (void)completed_steps;
    return false;
}

inline bool Tween::ApplyDirect(float pre_position, int32_t pre_completed_loops, int32_t completed_steps,
                               bool is_inverse) {
    // Float first: the common kind gets one test.
    if (value_kind_ == ValueKind::Float) [[likely]]
        return static_cast<FloatTweener*>(this)->ApplyTween(pre_position, pre_completed_loops, completed_steps,
                                                            is_inverse);
    switch (value_kind_) {
        case ValueKind::Vector2:
            return static_cast<Vector2Tweener*>(this)->ApplyTween(pre_position, pre_completed_loops, completed_steps,
                                                                  is_inverse);
        case ValueKind::Vector3:
            return static_cast<Vector3Tweener*>(this)->ApplyTween(pre_position, pre_completed_loops, completed_steps,
                                                                  is_inverse);
        case ValueKind::Quaternion:
            return static_cast<QuaternionTweener*>(this)->ApplyTween(pre_position, pre_completed_loops,
                                                                     completed_steps, is_inverse);
        case ValueKind::Float:
        case ValueKind::Other:
        default: return ApplyTween(pre_position, pre_completed_loops, completed_steps, is_inverse);
    }
}

// The float plugin's start-up steps, defined here so that a pass may inline them.
inline float FloatPlugin::ConvertToStartValue(Core&, const float& value) { return value; }
inline void FloatPlugin::SetRelativeEndValue(Core& t) { t.end_value_ += t.start_value_; }
inline void FloatPlugin::SetChangeValue(Core& t) { t.change_value_ = t.end_value_ - t.start_value_; }

inline void Tween::StartupDirect() {
    if (value_kind_ == ValueKind::Float) {
        auto& t = *static_cast<FloatTweener*>(this);
        // The shared float plugin is final: its own code, without the dispatch.
        if (t.tween_plugin_ && t.tween_plugin_ == TweenPluginManager::float_plugin_) {
            // As in Startup: the getter touches the target, so a dead one is caught first.
            if (!IsTargetGone()) Tweener::DoStartupWith(t, *TweenPluginManager::float_plugin_);
            return;
        }
    }
    Startup();
}

template <class T1, class T2, class TPlugOptions>
void Tweener::Init(TweenCore<T1, T2, TPlugOptions>& t, DOGetter<T1>&& getter, DOSetter<T1>&& setter,
                   const T2& end_value, float duration, TweenPlugin<T1, T2, TPlugOptions>* plugin) {
    // Exchanged rather than assigned: no temporary function object per tween.
    t.Getter.swap(getter);
    t.Setter.swap(setter);
    Init(t, end_value, duration, plugin);
}

template <class T1, class T2, class TPlugOptions>
void Tweener::Init(TweenCore<T1, T2, TPlugOptions>& t, const T2& end_value, float duration,
                   TweenPlugin<T1, T2, TPlugOptions>* plugin) {
    t.end_value_ = end_value;
    t.duration_ = duration;
    t.tween_plugin_ = plugin ? plugin : TweenPluginManager::GetDefaultPlugin<T1, T2, TPlugOptions>();
    t.ease_type_ = Ease::Linear;
    t.loop_type_ = LoopType::Restart;
    t.is_auto_kill_ = true;
    t.is_playing_ = true;
}

template <class T1, class T2, class TPlugOptions>
void Tweener::DoStartup(TweenCore<T1, T2, TPlugOptions>& t) {
    if (!t.tween_plugin_) {
        t.is_startup_ = true;
        return;
    }
    DoStartupWith(t, *t.tween_plugin_);
}

template <class T1, class T2, class TPlugOptions, class Plugin>
void Tweener::DoStartupWith(TweenCore<T1, T2, TPlugOptions>& t, Plugin& plugin) {
    t.is_startup_ = true;
    if (!t.has_manually_set_value && t.Getter) t.start_value_ = plugin.ConvertToStartValue(t, t.Getter());
    if (t.is_relative_) plugin.SetRelativeEndValue(t);
    plugin.SetChangeValue(t);
}

template <class T1, class T2, class TPlugOptions>
float Tweener::DoUpdateDelay(TweenCore<T1, T2, TPlugOptions>& t, float delta_time) {
    TweenRare& r = t.MutableRare();
    r.cur_delay_time_ += delta_time;
    if (r.cur_delay_time_ > r.delay_time_) {
        const float excess = r.cur_delay_time_ - r.delay_time_;
        r.cur_delay_time_ = r.delay_time_;
        t.is_complete_delay_ = true;
        return excess;
    }
    return 0.0f;
}

}  // namespace ovra::Tweening
