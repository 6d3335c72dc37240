// The eases: time inside a loop -> fraction of the change (0 at the start, 1 at the end; the
// Back and Elastic eases overshoot in between).
#pragma once

#include <cstdint>

#include "engine/math/curve.h"
#include "tween/ease_math.h"
#include "tween/tween_types.h"

namespace ovra::Tweening {

class EaseManager {
public:
    static constexpr float half_pi_ = 1.5707964f;
    static constexpr float two_pi_ = 6.2831855f;

    // Arithmetic is single precision; powers, sines, cosines and arcsines run in double and are
    // narrowed. A built-in ease over a duration of 0 (or less) answers its end, 1, instead of
    // dividing by zero. CustomEase without a function falls back to Linear; values outside the
    // enumeration behave as Linear.
    static float Evaluate(Ease easeType, float time, float duration, float overshoot_or_amplitude, float period,
                          const EaseFunction& custom_ease);

    // A built-in ease for a duration above 0: (time, duration, overshoot or amplitude, period)
    // to the fraction, exactly as Evaluate answers it.
    using Kernel = float (*)(float time, float duration, float overshoot_or_amplitude, float period);
    static constexpr uint32_t kBuiltInEases = 31;  // Linear to InOutBounce
    // Indexed by the ease's number; Evaluate and the float step call through it.
    static const Kernel kernels_[kBuiltInEases];
    // The kernel of a built-in ease; Linear's for CustomEase and values outside the enumeration.
    static Kernel KernelOf(Ease ease) {
        const auto i = static_cast<uint32_t>(ease);
        return kernels_[i < kBuiltInEases ? i : 0u];
    }

    // OutElastic's body.
    [[gnu::always_inline]] static float OutElasticPositive(float time, float duration, float overshoot_or_amplitude,
                                                           float period) {
        if (time == 0.0f) return 0.0f;
        const float x = time / duration;
        if (x == 1.0f) return 1.0f;
        const float p = period == 0.0f ? duration * 0.3f : period;
        float a, sh;
        ElasticShape(overshoot_or_amplitude, p, a, sh);
        // The sine waits on two divisions, the power on one: the sine is written first so that
        // its chain starts before the power's instructions are decoded.
        const float wave = static_cast<float>(ease_math::SinOfQuotient((x * duration - sh) * two_pi_, p));
        return a * static_cast<float>(ease_math::Exp2(static_cast<double>(-10.0f * x))) * wave + 1.0f;
    }

    // Amplitude and phase shift of the elastic eases for the (already defaulted) period.
    [[gnu::always_inline]] static void ElasticShape(float overshoot_or_amplitude, float period, float& amplitude,
                                                    float& shift) {
        if (overshoot_or_amplitude < 1.0f) {
            amplitude = 1.0f;
            shift = period / 4.0f;
        } else {
            amplitude = overshoot_or_amplitude;
            // The default amplitude's arcsine is a constant; another one is computed out of line.
            const float asin = overshoot_or_amplitude == ease_math::kDefaultElasticAmplitude
                                   ? ease_math::kDefaultElasticAsin
                                   : AmplitudeAsin(overshoot_or_amplitude);
            shift = period / two_pi_ * asin;
        }
    }

    static float InBounce(float time, float duration);
    static float OutBounce(float time, float duration);
    static float InOutBounce(float time, float duration);

private:
    // float(asin(double(1 / amplitude))), remembered for the last amplitude asked.
    static float AmplitudeAsin(float amplitude);
};

// An authored curve used as an ease: sampled at time / duration x (time of the last key), so
// the whole curve spans one loop.
class EaseAnimCurve {
public:
    explicit EaseAnimCurve(OvraEngine::AnimationCurve anim_curve);

    // The last two arguments are ignored. A curve without keys eases linearly; a duration of 0
    // (or less) samples the curve's end.
    float Evaluate(float time, float duration, float overshoot, float period) const;

    // Wraps a copy of this curve into an ease delegate.
    EaseFunction ToEaseFunction() const;

    const OvraEngine::AnimationCurve& anim_curve() const { return anim_curve_; }

private:
    OvraEngine::AnimationCurve anim_curve_;
};

}  // namespace ovra::Tweening
