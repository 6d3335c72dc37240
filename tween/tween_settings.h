// Chaining settings and controls. Each takes a tween handle and returns it, ignores a null or
// inactive tween, and the settings that shape the animation (From, SetAutoKill, SetDelay,
// SetLoops, SetRelative) are ignored once the first update pass has advanced the tween. Ease,
// target, callbacks and options may change at any time.
//
// The controls and From take their handle by value: they run callbacks or the tween's getter and
// setter, and such code that drops the caller's own handle mid-call cannot free the tween under
// the operation. Kill is the exception: the registry holds the tween through its onKill. The field settings run no such code; they answer the very handle they were
// given (the caller's own, or the temporary moved through), so a chain of them costs no count
// traffic on the handle.
#pragma once

#include <limits>
#include <type_traits>
#include <utility>

#include "engine/math/curve.h"
#include "tween/ease_manager.h"
#include "tween/tween.h"
#include "tween/tween_manager.h"

namespace ovra::Tweening {

template <class T>
concept TweenKind = std::is_base_of_v<Tween, T>;
template <class T>
concept TweenerKind = std::is_base_of_v<Tweener, T>;
// A handle to a tween, as an argument of any value category.
template <class P>
concept TweenHandleArg = requires { typename std::remove_cvref_t<P>::element_type; } &&
                         TweenKind<typename std::remove_cvref_t<P>::element_type> &&
                         std::is_same_v<std::remove_cvref_t<P>,
                                        TweenPtr<typename std::remove_cvref_t<P>::element_type>>;
// What a field setting answers: the caller's handle itself for a handle it keeps, the moved
// handle for a temporary.
template <class P>
using Chained = std::conditional_t<std::is_lvalue_reference_v<P>, P, std::remove_cvref_t<P>>;

struct TweenSettingExtensions {
    template <TweenKind T>
    static bool IsActive(const TweenPtr<T>& t) {
        return t && t->is_active_;
    }
    template <TweenKind T>
    static bool IsUnlocked(const TweenPtr<T>& t) {
        return IsActive(t) && !t->is_creat_locked_;
    }
    template <TweenKind T>
    static bool IsControllable(const TweenPtr<T>& t) {
        return IsActive(t) && !t->is_sequenced_;
    }

    // ---- from-values
    template <TweenerKind T>
    static TweenPtr<T> From(TweenPtr<T> t, bool is_relative = false) {
        if (IsUnlocked(t)) t->SetFrom(is_relative);
        return t;
    }

    // ---- callbacks (replaced, not added to)
    template <TweenHandleArg P>
    static Chained<P> OnStart(P&& t, TweenCallback action) {
        if (IsActive(t)) t->MutableRare().onStart = std::move(action);
        return std::forward<P>(t);
    }
    template <TweenHandleArg P>
    static Chained<P> OnPlay(P&& t, TweenCallback action) {
        if (IsActive(t)) t->MutableRare().onPlay = std::move(action);
        return std::forward<P>(t);
    }
    template <TweenHandleArg P>
    static Chained<P> OnPause(P&& t, TweenCallback action) {
        if (IsActive(t)) t->MutableRare().onPause = std::move(action);
        return std::forward<P>(t);
    }
    template <TweenHandleArg P>
    static Chained<P> OnRewind(P&& t, TweenCallback action) {
        if (IsActive(t)) t->MutableRare().onRewind = std::move(action);
        return std::forward<P>(t);
    }
    template <TweenHandleArg P>
    static Chained<P> OnUpdate(P&& t, TweenCallback action) {
        if (IsActive(t)) t->onUpdate = std::move(action);
        return std::forward<P>(t);
    }
    template <TweenHandleArg P>
    static Chained<P> OnStepComplete(P&& t, TweenCallback action) {
        if (IsActive(t)) t->MutableRare().onStepComplete = std::move(action);
        return std::forward<P>(t);
    }
    template <TweenHandleArg P>
    static Chained<P> OnComplete(P&& t, TweenCallback action) {
        if (IsActive(t)) t->MutableRare().onComplete = std::move(action);
        return std::forward<P>(t);
    }
    template <TweenHandleArg P>
    static Chained<P> OnKill(P&& t, TweenCallback action) {
        if (IsActive(t)) t->MutableRare().onKill = std::move(action);
        return std::forward<P>(t);
    }

    // ---- controls
    template <TweenKind T>
    static TweenPtr<T> Pause(TweenPtr<T> t) {
        if (IsControllable(t)) TweenManager::Pause(t.get());
        return t;
    }
    template <TweenKind T>
    static TweenPtr<T> Play(TweenPtr<T> t) {
        if (IsControllable(t)) TweenManager::Play(t.get());
        return t;
    }
    template <TweenKind T>
    static TweenPtr<T> PlayBackwards(TweenPtr<T> t) {
        if (IsControllable(t)) TweenManager::PlayBackwards(t.get());
        return t;
    }
    template <TweenKind T>
    static TweenPtr<T> PlayForward(TweenPtr<T> t) {
        if (IsControllable(t)) TweenManager::PlayForward(t.get());
        return t;
    }
    // Includes the delay and keeps its length.
    template <TweenKind T>
    static TweenPtr<T> Restart(TweenPtr<T> t) {
        return Restart(std::move(t), true, -1.0f);
    }
    // A new_delay_time below 0 keeps the current delay.
    template <TweenKind T>
    static TweenPtr<T> Restart(TweenPtr<T> t, bool include_delay, float new_delay_time) {
        if (IsControllable(t)) TweenManager::Restart(t.get(), include_delay, new_delay_time);
        return t;
    }
    // Outside a pass: onKill and removal at once. During a pass: only marked inactive, removed
    // by a later pass of its update type. The registry keeps the tween alive while onKill runs,
    // so this one answers the handle it was given, like the field settings.
    template <TweenHandleArg P>
    static Chained<P> Kill(P&& t) {
        if (IsControllable(t)) TweenManager::Kill(t.get());
        return std::forward<P>(t);
    }

    // ---- locked settings
    template <TweenHandleArg P>
    static Chained<P> SetAutoKill(P&& t, bool is_auto_kill = true) {
        if (IsUnlocked(t)) t->is_auto_kill_ = is_auto_kill;
        return std::forward<P>(t);
    }
    template <TweenHandleArg P>
    static Chained<P> SetDelay(P&& t, float delay) {
        if (IsUnlocked(t) && t->tween_type_ != TweenType::Sequence) {
            t->SetDelayTime(delay);
            t->is_complete_delay_ = delay <= 0.0f;
        }
        return std::forward<P>(t);
    }
    // 0 gives one loop, anything below -1 endless loops.
    template <TweenHandleArg P>
    static Chained<P> SetLoops(P&& t, int32_t loops) {
        if (IsUnlocked(t)) ApplyLoops(*t, loops);
        return std::forward<P>(t);
    }
    template <TweenHandleArg P>
    static Chained<P> SetLoops(P&& t, int32_t loops, LoopType loop_type) {
        if (IsUnlocked(t)) {
            ApplyLoops(*t, loops);
            t->loop_type_ = loop_type;
        }
        return std::forward<P>(t);
    }
    // Ignored for a from-tween.
    template <TweenHandleArg P>
    static Chained<P> SetRelative(P&& t, bool is_relative = true) {
        if (IsUnlocked(t) && !t->is_from_) t->is_relative_ = is_relative;
        return std::forward<P>(t);
    }

    // ---- free settings
    template <TweenHandleArg P>
    static Chained<P> SetEase(P&& t, Ease ease) {
        if (IsActive(t)) t->ease_type_ = ease;
        return std::forward<P>(t);
    }
    // The curve spans one loop (its last key's time maps to the loop's end).
    template <TweenHandleArg P>
    static Chained<P> SetEase(P&& t, const OvraEngine::AnimationCurve& anim_curve) {
        if (IsActive(t)) {
            t->ease_type_ = Ease::CustomEase;
            t->MutableRare().custom_ease_ = EaseAnimCurve(anim_curve).ToEaseFunction();
        }
        return std::forward<P>(t);
    }
    // Which pass advances the tween (Normal by default).
    template <TweenHandleArg P>
    static Chained<P> SetUpdate(P&& t, UpdateType update_type) {
        if (IsActive(t)) TweenManager::SetUpdateType(t.get(), update_type);
        return std::forward<P>(t);
    }
    template <TweenHandleArg P>
    static Chained<P> SetTarget(P&& t, OvraEngine::Object* target) {
        if (IsActive(t)) t->target_ = target;
        return std::forward<P>(t);
    }

    // ---- options of 2- and 3-vector tweens
    static TweenPtr<Vector2Tweener> SetOptions(TweenPtr<Vector2Tweener> t, bool snapping) {
        if (IsActive(t)) t->plug_options_.snapping_ = snapping;
        return t;
    }
    static TweenPtr<Vector2Tweener> SetOptions(TweenPtr<Vector2Tweener> t,
                                                      AxisConstraint axis_constraint, bool snapping) {
        if (IsActive(t)) {
            t->plug_options_.axis_constraint_ = axis_constraint;
            t->plug_options_.snapping_ = snapping;
        }
        return t;
    }
    static TweenPtr<Vector3Tweener> SetOptions(TweenPtr<Vector3Tweener> t, bool snapping) {
        if (IsActive(t)) t->plug_options_.snapping_ = snapping;
        return t;
    }
    static TweenPtr<Vector3Tweener> SetOptions(TweenPtr<Vector3Tweener> t,
                                                      AxisConstraint axis_constraint, bool snapping) {
        if (IsActive(t)) {
            t->plug_options_.axis_constraint_ = axis_constraint;
            t->plug_options_.snapping_ = snapping;
        }
        return t;
    }

private:
    static void ApplyLoops(Tween& t, int32_t loops) {
        t.loops_ = loops < -1 ? -1 : (loops == 0 ? 1 : loops);
        if (t.tween_type_ == TweenType::Tweener)
            t.full_duration_ = t.loops_ < 0 ? std::numeric_limits<float>::infinity()
                                            : t.duration_ * static_cast<float>(t.loops_);
    }
};

}  // namespace ovra::Tweening
