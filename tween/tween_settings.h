// Chaining settings and controls. Each takes a tween handle and returns it, ignores a null or
// inactive tween, and the settings that shape the animation (From, SetAutoKill, SetDelay,
// SetLoops, SetRelative) are ignored once the first update pass has advanced the tween. Ease,
// target, callbacks and options may change at any time.
//
// Handles are taken by value: a callback that drops the caller's own handle mid-call cannot
// free the tween under the operation.
#pragma once

#include <limits>
#include <memory>
#include <type_traits>

#include "engine/math/curve.h"
#include "tween/ease_manager.h"
#include "tween/tween.h"
#include "tween/tween_manager.h"

namespace ovra::Tweening {

template <class T>
concept TweenHandle = std::is_base_of_v<Tween, T>;
template <class T>
concept TweenerHandle = std::is_base_of_v<Tweener, T>;

struct TweenSettingExtensions {
    template <TweenHandle T>
    static bool IsActive(const std::shared_ptr<T>& t) {
        return t && t->is_active_;
    }
    template <TweenHandle T>
    static bool IsUnlocked(const std::shared_ptr<T>& t) {
        return IsActive(t) && !t->is_creat_locked_;
    }
    template <TweenHandle T>
    static bool IsControllable(const std::shared_ptr<T>& t) {
        return IsActive(t) && !t->is_sequenced_;
    }

    // ---- from-values
    template <TweenerHandle T>
    static std::shared_ptr<T> From(std::shared_ptr<T> t, bool is_relative = false) {
        if (IsUnlocked(t)) t->SetFrom(is_relative);
        return t;
    }

    // ---- callbacks (replaced, not added to)
    template <TweenHandle T>
    static std::shared_ptr<T> OnStart(std::shared_ptr<T> t, TweenCallback action) {
        if (IsActive(t)) t->onStart = std::move(action);
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> OnPlay(std::shared_ptr<T> t, TweenCallback action) {
        if (IsActive(t)) t->onPlay = std::move(action);
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> OnPause(std::shared_ptr<T> t, TweenCallback action) {
        if (IsActive(t)) t->onPause = std::move(action);
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> OnRewind(std::shared_ptr<T> t, TweenCallback action) {
        if (IsActive(t)) t->onRewind = std::move(action);
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> OnUpdate(std::shared_ptr<T> t, TweenCallback action) {
        if (IsActive(t)) t->onUpdate = std::move(action);
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> OnStepComplete(std::shared_ptr<T> t, TweenCallback action) {
        if (IsActive(t)) t->onStepComplete = std::move(action);
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> OnComplete(std::shared_ptr<T> t, TweenCallback action) {
        if (IsActive(t)) t->onComplete = std::move(action);
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> OnKill(std::shared_ptr<T> t, TweenCallback action) {
        if (IsActive(t)) t->onKill = std::move(action);
        return t;
    }

    // ---- controls
    template <TweenHandle T>
    static std::shared_ptr<T> Pause(std::shared_ptr<T> t) {
        if (IsControllable(t)) TweenManager::Pause(t.get());
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> Play(std::shared_ptr<T> t) {
        if (IsControllable(t)) TweenManager::Play(t.get());
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> PlayBackwards(std::shared_ptr<T> t) {
        if (IsControllable(t)) TweenManager::PlayBackwards(t.get());
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> PlayForward(std::shared_ptr<T> t) {
        if (IsControllable(t)) TweenManager::PlayForward(t.get());
        return t;
    }
    // Includes the delay and keeps its length.
    template <TweenHandle T>
    static std::shared_ptr<T> Restart(std::shared_ptr<T> t) {
        return Restart(std::move(t), true, -1.0f);
    }
    // A new_delay_time below 0 keeps the current delay.
    template <TweenHandle T>
    static std::shared_ptr<T> Restart(std::shared_ptr<T> t, bool include_delay, float new_delay_time) {
        if (IsControllable(t)) TweenManager::Restart(t.get(), include_delay, new_delay_time);
        return t;
    }
    // Outside a pass: onKill and removal at once. During a pass: only marked inactive, removed
    // by a later pass of its update type.
    template <TweenHandle T>
    static std::shared_ptr<T> Kill(std::shared_ptr<T> t) {
        if (IsControllable(t)) TweenManager::Kill(t);
        return t;
    }

    // ---- locked settings
    template <TweenHandle T>
    static std::shared_ptr<T> SetAutoKill(std::shared_ptr<T> t, bool is_auto_kill = true) {
        if (IsUnlocked(t)) t->is_auto_kill_ = is_auto_kill;
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> SetDelay(std::shared_ptr<T> t, float delay) {
        if (IsUnlocked(t) && t->tween_type_ != TweenType::Sequence) {
            t->delay_time_ = delay;
            t->is_complete_delay_ = delay <= 0.0f;
        }
        return t;
    }
    // 0 gives one loop, anything below -1 endless loops.
    template <TweenHandle T>
    static std::shared_ptr<T> SetLoops(std::shared_ptr<T> t, int32_t loops) {
        if (IsUnlocked(t)) ApplyLoops(*t, loops);
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> SetLoops(std::shared_ptr<T> t, int32_t loops, LoopType loop_type) {
        if (IsUnlocked(t)) {
            ApplyLoops(*t, loops);
            t->loop_type_ = loop_type;
        }
        return t;
    }
    // Ignored for a from-tween.
    template <TweenHandle T>
    static std::shared_ptr<T> SetRelative(std::shared_ptr<T> t, bool is_relative = true) {
        if (IsUnlocked(t) && !t->is_from_) t->is_relative_ = is_relative;
        return t;
    }

    // ---- free settings
    template <TweenHandle T>
    static std::shared_ptr<T> SetEase(std::shared_ptr<T> t, Ease ease) {
        if (IsActive(t)) t->ease_type_ = ease;
        return t;
    }
    // The curve spans one loop (its last key's time maps to the loop's end).
    template <TweenHandle T>
    static std::shared_ptr<T> SetEase(std::shared_ptr<T> t, const OvraEngine::AnimationCurve& anim_curve) {
        if (IsActive(t)) {
            t->ease_type_ = Ease::CustomEase;
            t->custom_ease_ = EaseAnimCurve(anim_curve).ToEaseFunction();
        }
        return t;
    }
    // Which pass advances the tween (Normal by default).
    template <TweenHandle T>
    static std::shared_ptr<T> SetUpdate(std::shared_ptr<T> t, UpdateType update_type) {
        if (IsActive(t)) TweenManager::SetUpdateType(t.get(), update_type);
        return t;
    }
    template <TweenHandle T>
    static std::shared_ptr<T> SetTarget(std::shared_ptr<T> t, OvraEngine::Object* target) {
        if (IsActive(t)) t->target_ = target;
        return t;
    }

    // ---- options of 2- and 3-vector tweens
    static std::shared_ptr<Vector2Tweener> SetOptions(std::shared_ptr<Vector2Tweener> t, bool snapping) {
        if (IsActive(t)) t->plug_options_.snapping_ = snapping;
        return t;
    }
    static std::shared_ptr<Vector2Tweener> SetOptions(std::shared_ptr<Vector2Tweener> t,
                                                      AxisConstraint axis_constraint, bool snapping) {
        if (IsActive(t)) {
            t->plug_options_.axis_constraint_ = axis_constraint;
            t->plug_options_.snapping_ = snapping;
        }
        return t;
    }
    static std::shared_ptr<Vector3Tweener> SetOptions(std::shared_ptr<Vector3Tweener> t, bool snapping) {
        if (IsActive(t)) t->plug_options_.snapping_ = snapping;
        return t;
    }
    static std::shared_ptr<Vector3Tweener> SetOptions(std::shared_ptr<Vector3Tweener> t,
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
