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

namespace {

// The built-in eases for a duration above 0, one function each, so the float step reaches any
// of them with one call through the table below and Evaluate shares the same bodies.
#define OVRA_EASE(name) float name##Kernel(float t, float d, [[maybe_unused]] float s, [[maybe_unused]] float period)

OVRA_EASE(Linear) { return t / d; }
OVRA_EASE(InSine) { return 1.0f - Cos(t / d * EaseManager::half_pi_); }
OVRA_EASE(OutSine) { return Sin(t / d * EaseManager::half_pi_); }
OVRA_EASE(InOutSine) {
    return -0.5f * (static_cast<float>(std::cos(kPi * static_cast<double>(t) / static_cast<double>(d))) - 1.0f);
}
OVRA_EASE(InQuad) {
    const float x = t / d;
    return x * x;
}
OVRA_EASE(OutQuad) {
    const float x = t / d;
    return -x * (x - 2.0f);
}
// The in-out eases divide by half the duration.
OVRA_EASE(InOutQuad) {
    const float y = t / (d * 0.5f);
    if (y < 1.0f) return 0.5f * y * y;
    return -0.5f * ((y - 1.0f) * (y - 3.0f) - 1.0f);
}
OVRA_EASE(InCubic) {
    const float x = t / d;
    return x * x * x;
}
OVRA_EASE(OutCubic) {
    const float x = t / d - 1.0f;
    return x * x * x + 1.0f;
}
OVRA_EASE(InOutCubic) {
    float y = t / (d * 0.5f);
    if (y < 1.0f) return 0.5f * y * y * y;
    y -= 2.0f;
    return 0.5f * (y * y * y + 2.0f);
}
OVRA_EASE(InQuart) {
    const float x = t / d;
    return x * x * x * x;
}
OVRA_EASE(OutQuart) {
    const float x = t / d - 1.0f;
    return -(x * x * x * x - 1.0f);
}
OVRA_EASE(InOutQuart) {
    float y = t / (d * 0.5f);
    if (y < 1.0f) return 0.5f * y * y * y * y;
    y -= 2.0f;
    return -0.5f * (y * y * y * y - 2.0f);
}
OVRA_EASE(InQuint) {
    const float x = t / d;
    return x * x * x * x * x;
}
OVRA_EASE(OutQuint) {
    const float x = t / d - 1.0f;
    return x * x * x * x * x + 1.0f;
}
OVRA_EASE(InOutQuint) {
    float y = t / (d * 0.5f);
    if (y < 1.0f) return 0.5f * y * y * y * y * y;
    y -= 2.0f;
    return 0.5f * (y * y * y * y * y + 2.0f);
}
OVRA_EASE(InExpo) {
    if (t == 0.0f) return 0.0f;
    return Pow2(10.0f * (t / d - 1.0f));
}
OVRA_EASE(OutExpo) {
    if (t == d) return 1.0f;
    return 1.0f - Pow2(-10.0f * (t / d));
}
OVRA_EASE(InOutExpo) {
    const float y = t / (d * 0.5f);
    if (t == 0.0f) return 0.0f;
    if (t == d) return 1.0f;
    if (y < 1.0f) return 0.5f * Pow2(10.0f * (y - 1.0f));
    return 0.5f * (2.0f - Pow2(-10.0f * (y - 1.0f)));
}
OVRA_EASE(InCirc) {
    const float x = t / d;
    return -(std::sqrt(1.0f - x * x) - 1.0f);
}
OVRA_EASE(OutCirc) {
    const float x = t / d - 1.0f;
    return std::sqrt(1.0f - x * x);
}
OVRA_EASE(InOutCirc) {
    float y = t / (d * 0.5f);
    if (y < 1.0f) return -0.5f * (std::sqrt(1.0f - y * y) - 1.0f);
    y -= 2.0f;
    return 0.5f * (std::sqrt(1.0f - y * y) + 1.0f);
}
OVRA_EASE(InElastic) {
    if (t == 0.0f) return 0.0f;
    float x = t / d;
    if (x == 1.0f) return 1.0f;
    const float p = period == 0.0f ? d * 0.3f : period;
    float a, sh;
    EaseManager::ElasticShape(s, p, a, sh);
    x -= 1.0f;
    const float wave = ElasticSinOfQuotient((x * d - sh) * EaseManager::two_pi_, p);
    return -(a * ElasticPow2(10.0f * x) * wave);
}
OVRA_EASE(OutElastic) { return EaseManager::OutElasticPositive(t, d, s, period); }
OVRA_EASE(InOutElastic) {
    float y = t / (d * 0.5f);
    if (t == 0.0f) return 0.0f;
    if (y == 2.0f) return 1.0f;
    const float p = period == 0.0f ? d * 0.45f : period;
    float a, sh;
    EaseManager::ElasticShape(s, p, a, sh);
    y -= 1.0f;
    const float wave = ElasticSinOfQuotient((y * d - sh) * EaseManager::two_pi_, p);
    if (y < 0.0f) return -0.5f * (a * ElasticPow2(10.0f * y) * wave);
    return a * ElasticPow2(-10.0f * y) * wave * 0.5f + 1.0f;
}
OVRA_EASE(InBack) {
    const float x = t / d;
    return x * x * ((s + 1.0f) * x - s);
}
OVRA_EASE(OutBack) {
    const float x = t / d - 1.0f;
    return x * x * ((s + 1.0f) * x + s) + 1.0f;
}
OVRA_EASE(InOutBack) {
    float y = t / (d * 0.5f);
    const float s2 = s * 1.525f;
    if (y < 1.0f) return 0.5f * (y * y * ((s2 + 1.0f) * y - s2));
    y -= 2.0f;
    return 0.5f * (y * y * ((s2 + 1.0f) * y + s2) + 2.0f);
}
OVRA_EASE(InBounce) { return EaseManager::InBounce(t, d); }
OVRA_EASE(OutBounce) { return EaseManager::OutBounce(t, d); }
OVRA_EASE(InOutBounce) { return EaseManager::InOutBounce(t, d); }

#undef OVRA_EASE

}  // namespace

// In the order of the enumeration's numbers.
const EaseManager::Kernel EaseManager::kernels_[kBuiltInEases] = {
    &LinearKernel,     &InSineKernel,     &OutSineKernel,     &InOutSineKernel,     &InQuadKernel,
    &OutQuadKernel,    &InOutQuadKernel,  &InCubicKernel,     &OutCubicKernel,      &InOutCubicKernel,
    &InQuartKernel,    &OutQuartKernel,   &InOutQuartKernel,  &InQuintKernel,       &OutQuintKernel,
    &InOutQuintKernel, &InExpoKernel,     &OutExpoKernel,     &InOutExpoKernel,     &InCircKernel,
    &OutCircKernel,    &InOutCircKernel,  &InElasticKernel,   &OutElasticKernel,    &InOutElasticKernel,
    &InBackKernel,     &OutBackKernel,    &InOutBackKernel,   &InBounceKernel,      &OutBounceKernel,
    &InOutBounceKernel,
};

float EaseManager::Evaluate(Ease easeType, float time, float duration, float s, float period,
                            const EaseFunction& custom_ease) {
    if (easeType == Ease::CustomEase) {
        if (custom_ease) return custom_ease(time, duration, s, period);
        easeType = Ease::Linear;
    }
    if (!(duration > 0.0f)) return 1.0f;
    return KernelOf(easeType)(time, duration, s, period);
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
