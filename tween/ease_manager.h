// The eases: time inside a loop -> fraction of the change (0 at the start, 1 at the end; the
// Back and Elastic eases overshoot in between).
#pragma once

#include "engine/math/curve.h"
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

    static float InBounce(float time, float duration);
    static float OutBounce(float time, float duration);
    static float InOutBounce(float time, float duration);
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
