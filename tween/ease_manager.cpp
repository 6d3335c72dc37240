#include "tween/ease_manager.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "tween/ease_math.h"

namespace ovra::Tweening {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Powers and trigonometry in double, narrowed to float. exp2 is the cheaper way to the same
// power of two: checked over every float exponent, its double result narrows to the same float
// as pow(2, x) does.
inline float Pow2(float exponent) { return static_cast<float>(std::exp2(static_cast<double>(exponent))); }
inline float Sin(float v) { return static_cast<float>(std::sin(static_cast<double>(v))); }
inline float Cos(float v) { return static_cast<float>(std::cos(static_cast<double>(v))); }
// The elastic eases, whose sine argument runs over several periods, spent most of their time in
// libm's general exp2 and sin: with the kernels of ease_math.h, which give the same floats, an
// elastic ease takes about 70% of that time. (For the sine and expo eases libm's own fast paths
// are as quick, so they keep them.)
inline float ElasticPow2(float exponent) { return static_cast<float>(ease_math::Exp2(static_cast<double>(exponent))); }
// sin(num / den) with the quotient divided in float, as the formulas write it.
inline float ElasticSinOfQuotient(float num, float den) {
    return static_cast<float>(ease_math::SinOfQuotient(num, den));
}
inline float Asin(float v) { return static_cast<float>(std::asin(static_cast<double>(v))); }

}  // namespace

// The arcsine of 1 / amplitude depends on the amplitude alone, which a tween keeps for its life:
// the default one is a constant (see ElasticShape), another is computed again only when it
// changes.
float EaseManager::AmplitudeAsin(float amplitude) {
    thread_local float last_amplitude = std::numeric_limits<float>::quiet_NaN();
    thread_local float last_asin = 0.0f;
    if (!(amplitude == last_amplitude)) {
        last_asin = Asin(1.0f / amplitude);
        last_amplitude = amplitude;
    }
    return last_asin;
}

float EaseManager::OutElastic(float time, float duration, float overshoot_or_amplitude, float period) {
    return OutElasticPositive(time, duration, overshoot_or_amplitude, period);
}

float EaseManager::Evaluate(Ease easeType, float time, float duration, float s, float period,
                            const EaseFunction& custom_ease) {
    if (easeType == Ease::CustomEase) {
        if (custom_ease) return custom_ease(time, duration, s, period);
        easeType = Ease::Linear;
    }
    const float d = duration;
    if (!(d > 0.0f)) return 1.0f;
    const float t = time;
    float x = t / d;
    // Only the in-out eases need the half-loop time: computed in their cases, so the others
    // pay no second division.
    float y;
    switch (easeType) {
        case Ease::InSine: return 1.0f - Cos(x * half_pi_);
        case Ease::OutSine: return Sin(x * half_pi_);
        case Ease::InOutSine:
            return -0.5f * (static_cast<float>(std::cos(kPi * static_cast<double>(t) / static_cast<double>(d))) - 1.0f);
        case Ease::InQuad: return x * x;
        case Ease::OutQuad: return -x * (x - 2.0f);
        case Ease::InOutQuad:
            y = t / (d * 0.5f);
            if (y < 1.0f) return 0.5f * y * y;
            return -0.5f * ((y - 1.0f) * (y - 3.0f) - 1.0f);
        case Ease::InCubic: return x * x * x;
        case Ease::OutCubic: x -= 1.0f; return x * x * x + 1.0f;
        case Ease::InOutCubic:
            y = t / (d * 0.5f);
            if (y < 1.0f) return 0.5f * y * y * y;
            y -= 2.0f;
            return 0.5f * (y * y * y + 2.0f);
        case Ease::InQuart: return x * x * x * x;
        case Ease::OutQuart: x -= 1.0f; return -(x * x * x * x - 1.0f);
        case Ease::InOutQuart:
            y = t / (d * 0.5f);
            if (y < 1.0f) return 0.5f * y * y * y * y;
            y -= 2.0f;
            return -0.5f * (y * y * y * y - 2.0f);
        case Ease::InQuint: return x * x * x * x * x;
        case Ease::OutQuint: x -= 1.0f; return x * x * x * x * x + 1.0f;
        case Ease::InOutQuint:
            y = t / (d * 0.5f);
            if (y < 1.0f) return 0.5f * y * y * y * y * y;
            y -= 2.0f;
            return 0.5f * (y * y * y * y * y + 2.0f);
        case Ease::InExpo:
            if (t == 0.0f) return 0.0f;
            return Pow2(10.0f * (x - 1.0f));
        case Ease::OutExpo:
            if (t == d) return 1.0f;
            return 1.0f - Pow2(-10.0f * x);
        case Ease::InOutExpo:
            y = t / (d * 0.5f);
            if (t == 0.0f) return 0.0f;
            if (t == d) return 1.0f;
            if (y < 1.0f) return 0.5f * Pow2(10.0f * (y - 1.0f));
            return 0.5f * (2.0f - Pow2(-10.0f * (y - 1.0f)));
        case Ease::InCirc: return -(std::sqrt(1.0f - x * x) - 1.0f);
        case Ease::OutCirc: x -= 1.0f; return std::sqrt(1.0f - x * x);
        case Ease::InOutCirc:
            y = t / (d * 0.5f);
            if (y < 1.0f) return -0.5f * (std::sqrt(1.0f - y * y) - 1.0f);
            y -= 2.0f;
            return 0.5f * (std::sqrt(1.0f - y * y) + 1.0f);
        case Ease::InElastic: {
            if (t == 0.0f) return 0.0f;
            if (x == 1.0f) return 1.0f;
            const float p = period == 0.0f ? d * 0.3f : period;
            float a, sh;
            ElasticShape(s, p, a, sh);
            x -= 1.0f;
            const float wave = ElasticSinOfQuotient((x * d - sh) * two_pi_, p);
            return -(a * ElasticPow2(10.0f * x) * wave);
        }
        case Ease::OutElastic: return OutElasticPositive(t, d, s, period);
        case Ease::InOutElastic: {
            y = t / (d * 0.5f);
            if (t == 0.0f) return 0.0f;
            if (y == 2.0f) return 1.0f;
            const float p = period == 0.0f ? d * 0.45f : period;
            float a, sh;
            ElasticShape(s, p, a, sh);
            y -= 1.0f;
            const float wave = ElasticSinOfQuotient((y * d - sh) * two_pi_, p);
            if (y < 0.0f) return -0.5f * (a * ElasticPow2(10.0f * y) * wave);
            return a * ElasticPow2(-10.0f * y) * wave * 0.5f + 1.0f;
        }
        case Ease::InBack: return x * x * ((s + 1.0f) * x - s);
        case Ease::OutBack: x -= 1.0f; return x * x * ((s + 1.0f) * x + s) + 1.0f;
        case Ease::InOutBack: {
            y = t / (d * 0.5f);
            const float s2 = s * 1.525f;
            if (y < 1.0f) return 0.5f * (y * y * ((s2 + 1.0f) * y - s2));
            y -= 2.0f;
            return 0.5f * (y * y * ((s2 + 1.0f) * y + s2) + 2.0f);
        }
        case Ease::InBounce: return InBounce(t, d);
        case Ease::OutBounce: return OutBounce(t, d);
        case Ease::InOutBounce: return InOutBounce(t, d);
        case Ease::Linear:
        default: return x;
    }
}

float EaseManager::OutBounce(float time, float duration) {
    float u = time / duration;
    if (u < 1.0f / 2.75f) return 7.5625f * u * u;
    if (u < 2.0f / 2.75f) {
        u -= 1.5f / 2.75f;
        return 7.5625f * u * u + 0.75f;
    }
    if (u < 2.5f / 2.75f) {
        u -= 2.25f / 2.75f;
        return 7.5625f * u * u + 0.9375f;
    }
    u -= 2.625f / 2.75f;
    return 7.5625f * u * u + 0.984375f;
}

float EaseManager::InBounce(float time, float duration) { return 1.0f - OutBounce(duration - time, duration); }

float EaseManager::InOutBounce(float time, float duration) {
    if (time < duration * 0.5f) return InBounce(time * 2.0f, duration) * 0.5f;
    return OutBounce(time * 2.0f - duration, duration) * 0.5f + 0.5f;
}

EaseAnimCurve::EaseAnimCurve(OvraEngine::AnimationCurve anim_curve) : anim_curve_(std::move(anim_curve)) {}

float EaseAnimCurve::Evaluate(float time, float duration, float, float) const {
    const auto& keys = anim_curve_.keys();
    if (keys.empty()) return duration > 0.0f ? time / duration : 1.0f;
    const float last = keys.back().time;
    if (!(duration > 0.0f)) return anim_curve_.Evaluate(last);
    return anim_curve_.Evaluate(time / duration * last);
}

EaseFunction EaseAnimCurve::ToEaseFunction() const {
    auto self = std::make_shared<EaseAnimCurve>(*this);
    return [self](float time, float duration, float overshoot, float period) {
        return self->Evaluate(time, duration, overshoot, period);
    };
}

}  // namespace ovra::Tweening
