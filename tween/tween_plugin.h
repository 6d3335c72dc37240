// Value plugins: how one kind of value is captured, made relative, differenced, prepared for a
// from-tween and written for a given elapsed time. One stateless plugin per kind, shared by
// every tween of that kind.
#pragma once

#include <cstdint>
#include <type_traits>

#include "tween/ease_manager.h"
#include "tween/plug_options.h"
#include "tween/tween_types.h"

namespace ovra::Tweening {

// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, -2.5 -> -2).
float Snap(float value);

template <class T1, class T2, class TPlugOptions>
class TweenCore;

class ITweenPlugin {
public:
    virtual ~ITweenPlugin() = default;
};

template <class T1, class T2, class TPlugOptions>
class TweenPlugin : public ITweenPlugin {
public:
    using Core = TweenCore<T1, T2, TPlugOptions>;

    virtual void Reset(Core& t) { (void)t; }
    virtual void SetFrom(Core& t, bool is_relative) = 0;
    virtual T2 ConvertToStartValue(Core& t, const T1& value) = 0;
    virtual void SetRelativeEndValue(Core& t) = 0;
    virtual void SetChangeValue(Core& t) = 0;
    // is_relative and is_inverse are informational: the tween has folded direction into elapsed.
    virtual void EvaluateAndApply(const TPlugOptions& options, Core& t, bool is_relative, const DOGetter<T1>& getter,
                                  const DOSetter<T1>& setter, float elapsed, const T2& start_value,
                                  const T2& change_value, float duration, bool is_inverse) = 0;
};

class FloatPlugin final : public TweenPlugin<float, float, FloatOptions> {
public:
    void SetFrom(Core& t, bool is_relative) override;
    float ConvertToStartValue(Core& t, const float& value) override;
    void SetRelativeEndValue(Core& t) override;
    void SetChangeValue(Core& t) override;
    void EvaluateAndApply(const FloatOptions& options, Core& t, bool is_relative, const DOGetter<float>& getter,
                          const DOSetter<float>& setter, float elapsed, const float& start_value,
                          const float& change_value, float duration, bool is_inverse) override;

    // The body of EvaluateAndApply, callable without the dispatch by tweens that hold this
    // (final) plugin.
    template <class C>
    static void ApplyValue(const FloatOptions& options, const C& t, const DOSetter<float>& setter, float elapsed,
                           float start_value, float change_value, float duration) {
        // CustomEase, a duration of 0 and values outside the enumeration through Evaluate; Linear
        // without a call; every other built-in ease with one call through the kernel table.
        float e;
        const auto ease = static_cast<uint32_t>(t.ease_type_);
        if (!(duration > 0.0f) || ease >= EaseManager::kBuiltInEases) {
            e = EaseManager::Evaluate(t.ease_type_, elapsed, duration, t.ease_overshoot_or_amplitude_, t.ease_period_,
                                      t.Rare().custom_ease_);
        } else if (ease == 0u) {
            e = elapsed / duration;
        } else {
            e = EaseManager::kernels_[ease](elapsed, duration, t.ease_overshoot_or_amplitude_, t.ease_period_);
        }
        const float v = start_value + change_value * e;
        setter(options.snapping ? Snap(v) : v);
    }
};

class Vector2Plugin final : public TweenPlugin<Vector2, Vector2, VectorOptions> {
public:
    void SetFrom(Core& t, bool is_relative) override;
    Vector2 ConvertToStartValue(Core& t, const Vector2& value) override;
    void SetRelativeEndValue(Core& t) override;
    void SetChangeValue(Core& t) override;
    void EvaluateAndApply(const VectorOptions& options, Core& t, bool is_relative, const DOGetter<Vector2>& getter,
                          const DOSetter<Vector2>& setter, float elapsed, const Vector2& start_value,
                          const Vector2& change_value, float duration, bool is_inverse) override;
};

class Vector3Plugin final : public TweenPlugin<Vector3, Vector3, VectorOptions> {
public:
    void SetFrom(Core& t, bool is_relative) override;
    Vector3 ConvertToStartValue(Core& t, const Vector3& value) override;
    void SetRelativeEndValue(Core& t) override;
    void SetChangeValue(Core& t) override;
    void EvaluateAndApply(const VectorOptions& options, Core& t, bool is_relative, const DOGetter<Vector3>& getter,
                          const DOSetter<Vector3>& setter, float elapsed, const Vector3& start_value,
                          const Vector3& change_value, float duration, bool is_inverse) override;
};

// Rotations kept as Euler angles in degrees (the engine's order and range).
class QuaternionPlugin final : public TweenPlugin<Quaternion, Vector3, QuaternionOptions> {
public:
    void SetFrom(Core& t, bool is_relative) override;
    Vector3 ConvertToStartValue(Core& t, const Quaternion& value) override;
    void SetRelativeEndValue(Core& t) override;
    void SetChangeValue(Core& t) override;
    void EvaluateAndApply(const QuaternionOptions& options, Core& t, bool is_relative,
                          const DOGetter<Quaternion>& getter, const DOSetter<Quaternion>& setter, float elapsed,
                          const Vector3& start_value, const Vector3& change_value, float duration,
                          bool is_inverse) override;
};

class TweenPluginManager {
public:
    // Created on first request, kept for the life of the process.
    static FloatPlugin* float_plugin_;
    static Vector2Plugin* vector2_plugin_;
    static Vector3Plugin* vector3_plugin_;
    static QuaternionPlugin* quaternion_plugin_;

    // The shared plugin of a (property, stored) type pair; null for any other pair.
    template <class T1, class T2, class TPlugOptions>
    static TweenPlugin<T1, T2, TPlugOptions>* GetDefaultPlugin() {
        if constexpr (std::is_same_v<T1, float> && std::is_same_v<T2, float> &&
                      std::is_same_v<TPlugOptions, FloatOptions>) {
            if (!float_plugin_) float_plugin_ = new FloatPlugin();
            return float_plugin_;
        } else if constexpr (std::is_same_v<T1, Vector3> && std::is_same_v<T2, Vector3> &&
                             std::is_same_v<TPlugOptions, VectorOptions>) {
            if (!vector3_plugin_) vector3_plugin_ = new Vector3Plugin();
            return vector3_plugin_;
        } else if constexpr (std::is_same_v<T1, Vector2> && std::is_same_v<T2, Vector2> &&
                             std::is_same_v<TPlugOptions, VectorOptions>) {
            if (!vector2_plugin_) vector2_plugin_ = new Vector2Plugin();
            return vector2_plugin_;
        } else if constexpr (std::is_same_v<T1, Quaternion> && std::is_same_v<T2, Vector3> &&
                             std::is_same_v<TPlugOptions, QuaternionOptions>) {
            if (!quaternion_plugin_) quaternion_plugin_ = new QuaternionPlugin();
            return quaternion_plugin_;
        } else {
            return nullptr;
        }
    }
};

}  // namespace ovra::Tweening
