// Eases against independent double-precision evaluations of the classic easing equations.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/math/curve.h"
#include "tween/ease_manager.h"

namespace ovra::Tweening {
namespace {

// Works out every named ease a second time in double precision and holds the float results of
// EaseManager::Evaluate against it. Reference takes the same time, duration, overshoot or
// amplitude, and period as Evaluate, and leans on two helpers for the bounce segments and the
// elastic phase shift. The tests sweep ease numbers through both sides, then pin hand-computed
// values, parameter use, zero durations, out-of-range numbers and custom functions. The last two
// tests drive EaseAnimCurve, directly and through the function it hands to Evaluate. No state is
// shared between tests.
constexpr double kPi = 3.14159265358979323846;

// Four parabolas of the same steepness, each shifted to its own centre and raised by its own
// floor. Since 7.5625 is 2.75 squared, the first reaches exactly 1 at u = 1/2.75. For u = 0.5 the
// second applies: 0.5 - 1.5/2.75 is about -0.04545, its square times 7.5625 is 0.015625, and
// adding 0.75 gives 0.765625. d must not be zero.
double RefOutBounce(double t, double d) {
    double u = t / d;
    if (u < 1 / 2.75) return 7.5625 * u * u;
    if (u < 2 / 2.75) { u -= 1.5 / 2.75; return 7.5625 * u * u + 0.75; }
    if (u < 2.5 / 2.75) { u -= 2.25 / 2.75; return 7.5625 * u * u + 0.9375; }
    u -= 2.625 / 2.75;
    return 7.5625 * u * u + 0.984375;
}

// Elastic with an explicit (already defaulted) period p.
double RefElasticShift(double s, double p, double& a) {
    // Amplitudes below 1 are raised to 1, because asin(1 / a) has no real value for a < 1. The
    // branches meet at s = 1, where asin(1) is a quarter turn and the second formula also gives p
    // / 4. Either way a * sin(sh * 2 * kPi / p) is 1, which is what brings the elastic curves to
    // their end value.
    if (s < 1) { a = 1; return p / 4; }
    a = s;
    return p / (2 * kPi) * std::asin(1 / a);
}

// Independent reference in double; s = overshoot/amplitude, per = period.
double Reference(Ease e, double t, double d, double s, double per) {
    // x runs from 0 to 1 over the whole duration and y from 0 to 2, so the in-out eases switch
    // halves at y = 1.
    const double x = t / d;
    const double y = t / (d / 2);
    switch (e) {
        case Ease::Linear: return x;
        case Ease::InSine: return 1 - std::cos(x * kPi / 2);
        case Ease::OutSine: return std::sin(x * kPi / 2);
        case Ease::InOutSine: return -0.5 * (std::cos(kPi * x) - 1);
        case Ease::InQuad: return x * x;
        case Ease::OutQuad: return 1 - (1 - x) * (1 - x);
        case Ease::InOutQuad: return y < 1 ? 0.5 * y * y : 1 - std::pow(2 - y, 2) / 2;
        case Ease::InCubic: return std::pow(x, 3);
        case Ease::OutCubic: return 1 - std::pow(1 - x, 3);
        case Ease::InOutCubic: return y < 1 ? 0.5 * std::pow(y, 3) : 1 - std::pow(2 - y, 3) / 2;
        case Ease::InQuart: return std::pow(x, 4);
        case Ease::OutQuart: return 1 - std::pow(1 - x, 4);
        case Ease::InOutQuart: return y < 1 ? 0.5 * std::pow(y, 4) : 1 - std::pow(2 - y, 4) / 2;
        case Ease::InQuint: return std::pow(x, 5);
        case Ease::OutQuint: return 1 - std::pow(1 - x, 5);
        case Ease::InOutQuint: return y < 1 ? 0.5 * std::pow(y, 5) : 1 - std::pow(2 - y, 5) / 2;
        // The exponential never reaches its limit by itself: at t = 0 the formula would leave
        // 2^-10, about 0.00098, so the ends of the expo eases are returned outright.
        case Ease::InExpo: return t == 0 ? 0 : std::pow(2, 10 * (x - 1));
        case Ease::OutExpo: return t == d ? 1 : 1 - std::pow(2, -10 * x);
        case Ease::InOutExpo:
            if (t == 0) return 0;
            if (t == d) return 1;
            return y < 1 ? 0.5 * std::pow(2, 10 * (y - 1)) : 1 - 0.5 * std::pow(2, -10 * (y - 1));
        case Ease::InCirc: return 1 - std::sqrt(1 - x * x);
        case Ease::OutCirc: return std::sqrt(1 - (x - 1) * (x - 1));
        case Ease::InOutCirc:
            return y < 1 ? 0.5 * (1 - std::sqrt(1 - y * y)) : 0.5 * (std::sqrt(1 - (y - 2) * (y - 2)) + 1);
        case Ease::InElastic: {
            if (t == 0) return 0;
            if (x == 1) return 1;
            // A period of 0 means 0.3 of the duration here and in OutElastic, but 0.45 in
            // InOutElastic. It has to be replaced before the shift is computed, since the shift
            // scales with p and the sine divides by it.
            const double p = per == 0 ? 0.3 * d : per;
            double a;
            const double sh = RefElasticShift(s, p, a);
            return -a * std::pow(2, 10 * (x - 1)) * std::sin(((x - 1) * d - sh) * 2 * kPi / p);
        }
        case Ease::OutElastic: {
            if (t == 0) return 0;
            if (x == 1) return 1;
            const double p = per == 0 ? 0.3 * d : per;
            double a;
            const double sh = RefElasticShift(s, p, a);
            return a * std::pow(2, -10 * x) * std::sin((x * d - sh) * 2 * kPi / p) + 1;
        }
        case Ease::InOutElastic: {
            if (t == 0) return 0;
            if (y == 2) return 1;
            const double p = per == 0 ? 0.45 * d : per;
            double a;
            const double sh = RefElasticShift(s, p, a);
            // k goes from -1 to 1 around the midpoint, so both halves share one wave; only the
            // sign and the direction of the exponential envelope change.
            const double k = y - 1;
            const double wave = std::sin((k * d - sh) * 2 * kPi / p);
            return y < 1 ? -0.5 * a * std::pow(2, 10 * k) * wave : 0.5 * a * std::pow(2, -10 * k) * wave + 1;
        }
        case Ease::InBack: return x * x * ((s + 1) * x - s);
        case Ease::OutBack: return (x - 1) * (x - 1) * ((s + 1) * (x - 1) + s) + 1;
        case Ease::InOutBack: {
            const double s2 = s * 1.525;
            return y < 1 ? 0.5 * y * y * ((s2 + 1) * y - s2)
                         : 0.5 * ((y - 2) * (y - 2) * ((s2 + 1) * (y - 2) + s2) + 2);
        }
        // In-bounce is out-bounce run backwards and flipped. InOutBounce squeezes each form into
        // half the time and half the height, both meeting at 0.5.
        case Ease::InBounce: return 1 - RefOutBounce(d - t, d);
        case Ease::OutBounce: return RefOutBounce(t, d);
        case Ease::InOutBounce: return t < d / 2 ? 0.5 * (1 - RefOutBounce(d - 2 * t, d)) : 0.5 * RefOutBounce(2 * t - d, d) + 0.5;
        default: return x;
    }
}

constexpr float kDefaultOvershoot = 1.70158f;

// Every built-in ease at the ends, the quarter points and the middle, over a duration of 2 so
// that time and fraction differ.
TEST(EaseManagerTest, AllBuiltInEasesMatchDoubleReference) {
    const float d = 2.0f;
    const float times[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
    for (int e = 0; e <= 30; ++e) {
        for (float t : times) {
            const float got = EaseManager::Evaluate(static_cast<Ease>(e), t, d, kDefaultOvershoot, 0.0f, nullptr);
            // The reference gets the float overshoot widened to double, so both sides start from
            // the same value and the tolerance only has to cover rounding in the evaluation.
            const double want = Reference(static_cast<Ease>(e), t, d, kDefaultOvershoot, 0.0);
            EXPECT_NEAR(got, want, 2e-5) << "ease " << e << " at t=" << t;
        }
    }
}

TEST(EaseManagerTest, EveryBuiltInEaseStartsAtZeroAndEndsAtOne) {
    for (int e = 0; e <= 30; ++e) {
        EXPECT_NEAR(EaseManager::Evaluate(static_cast<Ease>(e), 0.0f, 0.7f, kDefaultOvershoot, 0.0f, nullptr), 0.0f, 1e-6)
            << "ease " << e;
        EXPECT_NEAR(EaseManager::Evaluate(static_cast<Ease>(e), 0.7f, 0.7f, kDefaultOvershoot, 0.0f, nullptr), 1.0f, 1e-6)
            << "ease " << e;
    }
}

// These expectations are worked out by hand rather than by Reference, so a mistake common to both
// implementations would still show. InExpo at 0.5, for instance, is 2^-5 = 0.03125.
TEST(EaseManagerTest, KnownMidpoints) {
    struct Case {
        Ease ease;
        float t;
        float want;
    };
    const Case cases[] = {
        {Ease::Linear, 0.5f, 0.5f},       {Ease::InQuad, 0.5f, 0.25f},        {Ease::OutQuad, 0.5f, 0.75f},
        {Ease::InOutQuad, 0.5f, 0.5f},    {Ease::InCubic, 0.5f, 0.125f},      {Ease::OutCubic, 0.5f, 0.875f},
        {Ease::InOutSine, 0.5f, 0.5f},    {Ease::InOutExpo, 0.5f, 0.5f},      {Ease::InOutCirc, 0.5f, 0.5f},
        {Ease::InOutBounce, 0.5f, 0.5f},  {Ease::InExpo, 0.5f, 0.03125f},     {Ease::OutBounce, 0.5f, 0.765625f},
        {Ease::InSine, 1.0f / 3.0f, 1.0f - 0.8660254f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(EaseManager::Evaluate(c.ease, c.t, 1.0f, kDefaultOvershoot, 0.0f, nullptr), c.want, 1e-6)
            << "ease " << static_cast<int>(c.ease);
}

TEST(EaseManagerTest, BackAndElasticUseTheirParameters) {
    // InOutBack scales the overshoot by 1.525.
    EXPECT_NEAR(EaseManager::Evaluate(Ease::InOutBack, 0.2f, 1.0f, kDefaultOvershoot, 0.0f, nullptr),
                Reference(Ease::InOutBack, 0.2, 1.0, kDefaultOvershoot, 0.0), 1e-6);
    // At y = 0.4 the scaled overshoot is about 2.595, giving 0.08 * (3.595 * 0.4 - 2.595), roughly
    // -0.093; the curve dips below its start.
    EXPECT_LT(EaseManager::Evaluate(Ease::InOutBack, 0.2f, 1.0f, kDefaultOvershoot, 0.0f, nullptr), 0.0f);
    // Amplitude below 1: A = 1 and a quarter-period shift; an explicit period is used as given.
    for (float s : {0.5f, 1.0f, 2.5f}) {
        for (float per : {0.0f, 0.2f}) {
            for (Ease e : {Ease::InElastic, Ease::OutElastic, Ease::InOutElastic}) {
                EXPECT_NEAR(EaseManager::Evaluate(e, 0.37f, 1.3f, s, per, nullptr), Reference(e, 0.37, 1.3, s, per), 2e-5)
                    << "ease " << static_cast<int>(e) << " s=" << s << " period=" << per;
            }
        }
    }
}

TEST(EaseManagerTest, ElasticShiftUsesTheDefaultedPeriod) {
    // With period 0 the shift must come from 0.3 x duration; a raw 0 shift gives another value.
    const float got = EaseManager::Evaluate(Ease::OutElastic, 0.1f, 1.0f, kDefaultOvershoot, 0.0f, nullptr);
    // Without the shift the sine is taken at a third of a turn, giving about 1.737, while the
    // shifted value is about 1.846. The gap of roughly 0.11 is well above the 0.05 demanded below.
    const double unshifted = kDefaultOvershoot * std::pow(2, -1.0) * std::sin(0.1 * 2 * kPi / 0.3) + 1;
    EXPECT_NEAR(got, Reference(Ease::OutElastic, 0.1, 1.0, kDefaultOvershoot, 0.0), 1e-5);
    EXPECT_GT(std::fabs(got - unshifted), 0.05);
}

TEST(EaseManagerTest, OutOfRangeEaseIsLinear) {
    for (int e : {32, 33, 1000, -1})
        EXPECT_FLOAT_EQ(EaseManager::Evaluate(static_cast<Ease>(e), 0.3f, 1.0f, kDefaultOvershoot, 0.0f, nullptr), 0.3f);
}

TEST(EaseManagerTest, ZeroDurationIsTheEnd) {
    for (int e = 0; e <= 31; ++e) {
        // Time is zero as well, so t / d would be 0 / 0, and a test for the start taken first
        // would answer 0. The end has to win, and exactly.
        const float v = EaseManager::Evaluate(static_cast<Ease>(e), 0.0f, 0.0f, kDefaultOvershoot, 0.0f, nullptr);
        EXPECT_EQ(v, 1.0f) << "ease " << e;
    }
}

TEST(EaseManagerTest, CustomEase) {
    // Without a function CustomEase falls back to Linear.
    EXPECT_FLOAT_EQ(EaseManager::Evaluate(Ease::CustomEase, 0.25f, 1.0f, kDefaultOvershoot, 0.0f, nullptr), 0.25f);
    // A function receives all four arguments.
    float seen[4] = {};
    // The four arguments passed below are all different, so a swapped pair would show, and 0.125
    // differs from the linear 0.25.
    EaseFunction fn = [&](float t, float d, float s, float p) {
        seen[0] = t, seen[1] = d, seen[2] = s, seen[3] = p;
        return 0.125f;
    };
    EXPECT_FLOAT_EQ(EaseManager::Evaluate(Ease::CustomEase, 0.5f, 2.0f, 3.0f, 4.0f, fn), 0.125f);
    EXPECT_EQ(seen[0], 0.5f);
    EXPECT_EQ(seen[1], 2.0f);
    EXPECT_EQ(seen[2], 3.0f);
    EXPECT_EQ(seen[3], 4.0f);
}

TEST(EaseAnimCurveTest, SamplesTheWholeCurveOverOneLoop) {
    // Last key at time 2: a loop of 1 second samples the curve from 0 to 2.
    OvraEngine::AnimationCurve curve = OvraEngine::AnimationCurve::Linear(0.0f, 0.0f, 2.0f, 4.0f);
    // The fraction of the loop is stretched to the last key's time: 0.25 of the loop reads the
    // curve at 0.5, where its slope of 2 gives 1. Results above 1 come through unclamped.
    EaseAnimCurve ease(curve);
    EXPECT_NEAR(ease.Evaluate(0.0f, 1.0f, 0.0f, 0.0f), 0.0f, 1e-5);
    EXPECT_NEAR(ease.Evaluate(0.25f, 1.0f, 0.0f, 0.0f), 1.0f, 1e-5);
    EXPECT_NEAR(ease.Evaluate(0.5f, 1.0f, 0.0f, 0.0f), 2.0f, 1e-5);
    EXPECT_NEAR(ease.Evaluate(1.0f, 1.0f, 0.0f, 0.0f), 4.0f, 1e-5);
    // Through the delegate, as SetEase installs it.
    EaseFunction fn = ease.ToEaseFunction();
    EXPECT_NEAR(EaseManager::Evaluate(Ease::CustomEase, 0.75f, 1.0f, 0.0f, 0.0f, fn), 3.0f, 1e-5);
}

TEST(EaseAnimCurveTest, EdgeCurvesDoNotDivideByZero) {
    EaseAnimCurve empty{OvraEngine::AnimationCurve()};
    EXPECT_FLOAT_EQ(empty.Evaluate(0.25f, 1.0f, 0.0f, 0.0f), 0.25f);  // no keys: linear
    EXPECT_FLOAT_EQ(empty.Evaluate(0.0f, 0.0f, 0.0f, 0.0f), 1.0f);
    // The curve stops at 0.8, which tells its own end value apart from the 1 expected of a curve
    // without keys.
    EaseAnimCurve ramp{OvraEngine::AnimationCurve::Linear(0.0f, 0.0f, 1.0f, 0.8f)};
    EXPECT_NEAR(ramp.Evaluate(0.0f, 0.0f, 0.0f, 0.0f), 0.8f, 1e-6);  // zero duration: the curve's end
}

}  // namespace
}  // namespace ovra::Tweening
