// The double-precision kernels of the elastic eases against libm: error in double ulps against
// an extended-precision reference, equality with libm after narrowing to float (a difference is
// only allowed where the exact value sits on the midpoint between two floats), the inputs that
// go to libm, and the elastic eases themselves against the same formulas computed with libm.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tween/ease_manager.h"
#include "tween/ease_math.h"

namespace ovra::Tweening {
namespace {

// Error of got against ref in ulps of the double nearest ref.
double UlpError(double got, long double ref) {
    const double nearest = static_cast<double>(ref);
    if (nearest == 0.0) return got == 0.0 ? 0.0 : std::numeric_limits<double>::infinity();
    int exponent = 0;
    std::frexp(nearest, &exponent);
    const long double ulp = std::ldexp(1.0L, exponent - 53);
    return static_cast<double>(std::fabs(static_cast<long double>(got) - ref) / ulp);
}

// True when ref lies within two double ulps of the midpoint of the adjacent floats a and b.
bool IsFloatHalfwayCase(float a, float b, long double ref) {
    if (std::nextafter(a, b) != b) return false;
    const long double mid = (static_cast<long double>(a) + static_cast<long double>(b)) / 2;
    int exponent = 0;
    std::frexp(static_cast<double>(mid), &exponent);
    return std::fabs(ref - mid) <= 2 * std::ldexp(1.0L, exponent - 53);
}

struct Kernel {
    const char* name;
    double (*ours)(double);
    double (*libm)(double);
    long double (*reference)(long double);
    double max_ulps;
};

const Kernel kSin{"Sin", &ease_math::Sin, [](double v) { return std::sin(v); },
                  [](long double v) { return std::sin(v); }, 1.0};
const Kernel kExp2{"Exp2", &ease_math::Exp2, [](double v) { return std::exp2(v); },
                   [](long double v) { return std::exp2(v); }, 0.55};

// Every 'stride'th float bit pattern with magnitude in [lo, hi], both signs.
std::vector<double> FloatsBetween(float lo, float hi, uint32_t stride) {
    uint32_t from, to;
    std::memcpy(&from, &lo, sizeof from);
    std::memcpy(&to, &hi, sizeof to);
    std::vector<double> out;
    for (uint32_t bits = from; bits <= to && bits >= from; bits += stride) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        out.push_back(f);
        out.push_back(-f);
    }
    return out;
}

std::vector<double> UniformDoubles(double lo, double hi, int n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    std::vector<double> out;
    for (int i = 0; i < n; ++i) out.push_back(dist(rng));
    return out;
}

// What one kernel gave for one argument, libm's result and the extended reference.
struct Sample {
    double arg, ours, libm;
    long double reference;
};

// The error bound over the samples, and narrowed results equal to libm's except in a halfway
// case (of which a couple at most may turn up).
void ExpectMatches(const std::vector<Sample>& samples, double max_ulps) {
    double worst = 0.0, worst_at = 0.0;
    int narrowed_differences = 0, not_halfway = 0;
    double not_halfway_at = 0.0;
    for (const Sample& s : samples) {
        const double err = UlpError(s.ours, s.reference);
        if (err > worst) worst = err, worst_at = s.arg;
        const float ours_f = static_cast<float>(s.ours), libm_f = static_cast<float>(s.libm);
        if (ours_f != libm_f) {
            ++narrowed_differences;
            if (!IsFloatHalfwayCase(ours_f, libm_f, s.reference) && not_halfway++ == 0) not_halfway_at = s.arg;
        }
    }
    EXPECT_LE(worst, max_ulps) << "at " << worst_at;
    EXPECT_EQ(not_halfway, 0) << "narrowed results differ away from a halfway case, first at " << not_halfway_at;
    EXPECT_LE(narrowed_differences, 2) << samples.size() << " arguments";
}

TEST(EaseMathTest, KernelsMatchTheReferenceAndLibmAcrossTheirRange) {
    const struct Case {
        const Kernel& kernel;
        std::string what;
        std::vector<double> args;
    } cases[] = {
        // Float arguments, as the eases pass them: all binades from tiny to the limit.
        {kSin, "floats up to 2^20", FloatsBetween(1e-30f, 0x1p20f, 3989)},
        {kSin, "floats of the elastic range", FloatsBetween(0.5f, 64.0f, 101)},
        {kSin, "doubles in [-8, 8]", UniformDoubles(-8.0, 8.0, 100000, 1)},
        {kSin, "doubles up to 2^20", UniformDoubles(-0x1p20, 0x1p20, 100000, 2)},
        {kExp2, "floats up to 1000", FloatsBetween(1e-30f, 1000.0f, 3989)},
        {kExp2, "floats of the elastic range", FloatsBetween(0.01f, 20.0f, 101)},
        {kExp2, "doubles in [-1000, 1000]", UniformDoubles(-1000.0, 1000.0, 100000, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kernel.name) + " over " + c.what);
        std::vector<Sample> samples;
        for (double v : c.args)
            samples.push_back({v, c.kernel.ours(v), c.kernel.libm(v), c.kernel.reference(static_cast<long double>(v))});
        ExpectMatches(samples, c.kernel.max_ulps);
    }
}

TEST(EaseMathTest, SineOfAQuotientMatchesTheSineOfTheFloatQuotient) {
    // Denominators as the elastic periods make them (0.3 and 0.45 of a duration, short and long
    // explicit periods, a negative one); numerators over many binades. The quadrant comes from
    // another product than the quotient, so quotients near the limit, where the two differ most,
    // and quotients near odd multiples of pi/4, where the quadrants can differ, are included.
    const float dens[] = {0.3f, 0.45f, 0.075f, 1.3f, 7.5f, 1e-3f, 3e-5f, -0.3f, 1e5f};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float den : dens) {
        SCOPED_TRACE(::testing::Message() << "den " << den);
        std::vector<float> nums;
        for (int i = 0; i < 20000; ++i) nums.push_back(unit(rng) * std::ldexp(6.2831855f, static_cast<int>(rng() % 40) - 20));
        for (int i = 0; i < 2000; ++i) nums.push_back(den * unit(rng) * 0x1p12f);
        for (int k = -2000; k <= 2000; k += 2) {
            const float near = static_cast<float>(k * 0.785398163397448 * den);
            float n = near;
            for (int j = 0; j < 3; ++j, n = std::nextafter(n, 0.0f)) nums.push_back(n);
        }
        std::vector<Sample> samples;
        for (float num : nums) {
            const float quotient = num / den;
            const double v = quotient;
            if (!(std::fabs(v) <= 0x1p12) || v == 0.0) continue;
            samples.push_back({v, ease_math::SinOfQuotient(num, den), std::sin(v), std::sin(static_cast<long double>(v))});
        }
        ExpectMatches(samples, 1.0);
    }
    // Outside the range, zeros of either sign and non-finite quotients are libm's own.
    const float inf = std::numeric_limits<float>::infinity();
    for (auto [num, den] : {std::pair{1.0f, 0x1p-19f}, {8193.0f, 2.0f}, {-3e6f, 1.0f}, {0.0f, 1.0f}, {-0.0f, 1.0f}, {0.0f, -2.0f},
                            {1.0f, 0.0f}, {0.0f, 0.0f}, {inf, 1.0f}, {1.0f, inf}}) {
        const double want = std::sin(static_cast<double>(num / den));
        const double got = ease_math::SinOfQuotient(num, den);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << num << " / " << den;
        } else {
            EXPECT_EQ(got, want) << num << " / " << den;
            EXPECT_EQ(std::signbit(got), std::signbit(want)) << num << " / " << den;
        }
    }
}

TEST(EaseMathTest, SpecialInputs) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zeros keep their sign in the sine; 2^0 is exactly 1.
    EXPECT_EQ(ease_math::Sin(0.0), 0.0);
    EXPECT_FALSE(std::signbit(ease_math::Sin(0.0)));
    EXPECT_TRUE(std::signbit(ease_math::Sin(-0.0)));
    EXPECT_EQ(ease_math::Exp2(0.0), 1.0);
    EXPECT_EQ(ease_math::Exp2(-0.0), 1.0);
    // Whole exponents give the exact power of two, fractions of 1/256 the table's rounding.
    for (int n = -1000; n <= 1000; ++n) EXPECT_EQ(ease_math::Exp2(n), std::ldexp(1.0, n)) << n;
    for (int j = 0; j < 256; ++j) {
        const long double want = std::exp2(static_cast<long double>(j) / 256);
        const auto& e = ease_math::kExp2Table[j];
        EXPECT_EQ(e.hi, static_cast<double>(want)) << j;
        EXPECT_LE(std::fabs(static_cast<long double>(e.hi) + e.lo - want), std::ldexp(want, -62)) << j;
    }
    // Outside the kernels' range the results are libm's own, bit for bit.
    for (double v : {nan, inf, -inf, 0x1p20 * 1.0000001, -1.5e6, 1e300, -1e300}) {
        const double want = std::sin(v);
        const double got = ease_math::Sin(v);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << v;
        } else {
            EXPECT_EQ(got, want) << v;
        }
    }
    for (double v : {nan, inf, -inf, 1000.5, -1000.5, 1023.9, -1074.0, -1100.0, 2000.0}) {
        const double want = std::exp2(v);
        const double got = ease_math::Exp2(v);
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got)) << v;
        } else {
            EXPECT_EQ(got, want) << v;
        }
    }
    // The ends of the kernels' own range still run through the kernels.
    for (double v : {0x1p20, -0x1p20}) EXPECT_LE(UlpError(ease_math::Sin(v), std::sin(static_cast<long double>(v))), 1.0);
    for (double v : {1000.0, -1000.0, 999.99, -999.99})
        EXPECT_LE(UlpError(ease_math::Exp2(v), std::exp2(static_cast<long double>(v))), 0.55) << v;
}

TEST(EaseMathTest, DefaultAmplitudeArcsineIsTheComputedOne) {
    EXPECT_EQ(ease_math::kDefaultElasticAsin,
              static_cast<float>(std::asin(static_cast<double>(1.0f / ease_math::kDefaultElasticAmplitude))));
}

// The elastic eases written again with libm's exp2 and sin, the same float steps in the same
// order: the kernels must leave every value as it was.
float LibmElastic(Ease e, float t, float d, float s, float period) {
    auto pow2 = [](float v) { return static_cast<float>(std::exp2(static_cast<double>(v))); };
    auto sine = [](float v) { return static_cast<float>(std::sin(static_cast<double>(v))); };
    auto shape = [](float s, float p, float& a, float& sh) {
        if (s < 1.0f) {
            a = 1.0f, sh = p / 4.0f;
        } else {
            a = s, sh = p / EaseManager::two_pi_ * static_cast<float>(std::asin(static_cast<double>(1.0f / a)));
        }
    };
    const float two_pi = EaseManager::two_pi_;
    float x = t / d, a, sh;
    if (e == Ease::InElastic || e == Ease::OutElastic) {
        if (t == 0.0f) return 0.0f;
        if (x == 1.0f) return 1.0f;
        const float p = period == 0.0f ? d * 0.3f : period;
        shape(s, p, a, sh);
        if (e == Ease::OutElastic) return a * pow2(-10.0f * x) * sine((x * d - sh) * two_pi / p) + 1.0f;
        x -= 1.0f;
        return -(a * pow2(10.0f * x) * sine((x * d - sh) * two_pi / p));
    }
    float y = t / (d * 0.5f);
    if (t == 0.0f) return 0.0f;
    if (y == 2.0f) return 1.0f;
    const float p = period == 0.0f ? d * 0.45f : period;
    shape(s, p, a, sh);
    y -= 1.0f;
    if (y < 0.0f) return -0.5f * (a * pow2(10.0f * y) * sine((y * d - sh) * two_pi / p));
    return a * pow2(-10.0f * y) * sine((y * d - sh) * two_pi / p) * 0.5f + 1.0f;
}

TEST(EaseMathTest, ElasticEasesGiveLibmsValues) {
    // Amplitudes alternate between the default and others, so the remembered arcsine is
    // replaced and taken up again; periods include the defaulted 0 and very short ones.
    const float amplitudes[] = {1.70158f, 0.5f, 1.70158f, 2.5f, 1.0f, 1.70158f, 3.75f};
    const float periods[] = {0.0f, 0.05f, 0.3f, 1.7f};
    const float durations[] = {0.25f, 1.0f, 1.75f, 13.0f};
    int compared = 0;
    for (Ease e : {Ease::InElastic, Ease::OutElastic, Ease::InOutElastic}) {
        for (float s : amplitudes) {
            for (float per : periods) {
                for (float d : durations) {
                    for (int i = 0; i <= 400; ++i) {
                        const float t = d * static_cast<float>(i) / 400.0f;
                        const float got = EaseManager::Evaluate(e, t, d, s, per, nullptr);
                        const float want = LibmElastic(e, t, d, s, per);
                        ++compared;
                        ASSERT_EQ(got, want) << "ease " << static_cast<int>(e) << " t=" << t << " d=" << d
                                             << " s=" << s << " period=" << per;
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 100000);
}

}  // namespace
}  // namespace ovra::Tweening
