// Double-precision kernels for the elastic eases' powers of two and sines.
//
// The eases compute these in double and narrow the result to float, once per tween and frame,
// and in an elastic ease libm's general routines took most of the time. These kernels serve the
// arguments the eases produce and hand everything else to libm:
//   Exp2(y): |y| <= 1000; a table of 2^(j/256) kept as two doubles and a degree-4 polynomial on
//            |f| <= 1/512. Error below 0.55 ulp of double.
//   Sin(v):  |v| <= 2^20; reduction modulo pi/2 with a three-part constant (the first two parts
//            short enough that their products with the quadrant are exact), what the rounded
//            reduced argument misses carried as a second double, and the sine's or the cosine's
//            polynomial on [-pi/4, pi/4] (a little more). Error below 1 ulp of double.
//   SinOfQuotient(num, den): the same for the float quotient num / den, |quotient| <= 2^12.
// NaN, infinities and larger magnitudes go to std::exp2 / std::sin. After narrowing to float
// the results equal libm's except where the exact value lies within a couple of double ulps of
// a point halfway between two floats; run over every float argument in range against glibc,
// Sin and Exp2 gave no narrowed difference at all.
//
// Plain double arithmetic (a fused multiply-add, where a compiler makes one, only makes a step
// more exact), branch-free in the quadrant, whose value is unpredictable across tweens.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ovra::Tweening::ease_math {

// 2^(j/256) for j = 0..255 as hi + lo, hi the nearest double and lo the rest.
struct Exp2Entry {
    double hi;
    double lo;
};
extern const Exp2Entry kExp2Table[256];

// The elastic eases' arcsine for the default amplitude, float(asin(double(1.0f / 1.70158f))):
// the tween default, so the common case needs no arcsine at all.
inline constexpr float kDefaultElasticAmplitude = 1.70158f;
inline constexpr float kDefaultElasticAsin = 0x1.41a364p-1f;

namespace detail {

// Adding then subtracting 1.5 x 2^52 rounds a double of magnitude below 2^51 to the nearest
// integer (ties to even) in the default rounding mode; the integer sits in the low bits.
inline constexpr double kRoundMagic = 0x1.8p52;

inline int32_t LowBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

inline uint64_t ToBits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

inline double FromBits(uint64_t bits) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// pi/2 = kPio2Hi + kPio2Mid + kPio2Lo (+ about 1e-37): the first two have 33 significant bits,
// so their products with a quadrant below 2^20 are exact.
inline constexpr double kPio2Hi = 0x1.921fb544p+0;
inline constexpr double kPio2Mid = 0x1.0b4611a6p-34;
inline constexpr double kPio2Lo = 0x1.3198a2e037073p-69;
inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
inline constexpr double kTrigLimit = 0x1p20;
inline constexpr double kShortTrigLimit = 0x1p12;

// sin(r) = r + r^3 S(r^2), cos(r) = 1 - r^2/2 + r^4 C(r^2) on |r| <= 0.81, a little beyond pi/4
// for a quadrant taken from a neighbour of the argument (Chebyshev fits of the remainders,
// relative error below 2^-55 and 2^-59).
inline constexpr double kS1 = -0x1.5555555555554p-3, kS2 = 0x1.11111111109c2p-7, kS3 = -0x1.a01a019e122b8p-13,
                        kS4 = 0x1.71de3707fc816p-19, kS5 = -0x1.ae5f7b15cd9f6p-26, kS6 = 0x1.5dd8da8d0632cp-33;
inline constexpr double kC1 = 0x1.5555555555555p-5, kC2 = -0x1.6c16c16c1686fp-10, kC3 = 0x1.a01a019f15e29p-16,
                        kC4 = -0x1.27e4f9d081bc2p-22, kC5 = 0x1.1eeb20e0ec369p-29, kC6 = -0x1.904b576d7e75ap-37;

// 2^(g/256) - 1 = g P(g) on |g| <= 1/2 (Chebyshev fit, relative error below 2^-57).
inline constexpr double kE1 = 0x1.62e42fefa39d9p-9, kE2 = 0x1.ebfbdff82c585p-19, kE3 = 0x1.c6b0902b5a0acp-29,
                        kE4 = 0x1.3b2ab83eadfb1p-39;
inline constexpr double kExp2Limit = 1000.0;

// Per quadrant: the factors that pick and sign the sine's or the cosine's terms (products with
// 0 and +-1 are exact), then the coefficients of the one polynomial evaluated (the sine's for
// an even quadrant, the cosine's for an odd one).
struct TrigQuadrant {
    double pick_sin, pick_cos;
    double c[6];
};
inline constexpr TrigQuadrant kTrigQuadrants[4] = {
    {1.0, 0.0, {kS1, kS2, kS3, kS4, kS5, kS6}},
    {0.0, 1.0, {kC1, kC2, kC3, kC4, kC5, kC6}},
    {-1.0, 0.0, {kS1, kS2, kS3, kS4, kS5, kS6}},
    {0.0, -1.0, {kC1, kC2, kC3, kC4, kC5, kC6}},
};

// sin v for |v| <= kTrigLimit, kd = kRoundMagic + the quadrant: round(v x 2/pi), or an integer
// next to it (the polynomials hold to |r| <= 0.81). kShortRange: |v| <= kShortTrigLimit, where
// the part d of the reduced argument stays near an ulp of r and needs shorter factors.
template <bool kShortRange>
inline double SinReduced(double v, double kd) {
    const uint32_t q = static_cast<uint32_t>(LowBits(kd));
    const double kf = kd - kRoundMagic;
    // v - kf pi/2 = r + d: t1 and w are exact, r carries one rounding, and d (what r misses)
    // only enters the final sums, off the path the polynomial waits on.
    const double t1 = v - kf * kPio2Hi;
    const double w = kf * kPio2Mid;
    const double r = t1 - w;
    const double d = ((t1 - r) - w) - kf * kPio2Lo;

    // sin(r + d) = r + r z S(z) + d cos r and cos(r + d) = 1 - z/2 + z^2 C(z) - d sin r with
    // z = r^2 (d reaches 2^-49 for the largest quadrants, where its factors need the first
    // terms too). Both read lead + (factor x polynomial + tail); the quadrant picks which.
    const double z = r * r;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const TrigQuadrant& quad = kTrigQuadrants[q & 3u];
    const double* c = quad.c;
    const double poly = (c[0] + c[1] * z) + z2 * (c[2] + c[3] * z) + z4 * (c[4] + c[5] * z);
    const double hz = 0.5 * z;
    const double one_minus = 1.0 - hz;
    const double sin_tail = kShortRange ? d * one_minus : d * (one_minus + z2 * kC1);
    const double cos_tail = ((1.0 - one_minus) - hz) - (kShortRange ? d * r : d * (r * (1.0 + z * kS1)));
    const double lead = r * quad.pick_sin + one_minus * quad.pick_cos;
    const double factor = (r * z) * quad.pick_sin + z2 * quad.pick_cos;
    const double tail = sin_tail * quad.pick_sin + cos_tail * quad.pick_cos;
    return lead + (factor * poly + tail);
}

}  // namespace detail

inline double Exp2(double y) {
    using namespace detail;
    if (!(std::fabs(y) <= kExp2Limit)) return std::exp2(y);
    // 256 y = 256 n + j + g with |g| <= 1/2; every step of the split is exact.
    const double y256 = y * 256.0;
    const double kd = y256 + kRoundMagic;
    const int32_t m = LowBits(kd);
    const double g = y256 - (kd - kRoundMagic);
    const Exp2Entry& e = kExp2Table[m & 255];
    const double g2 = g * g;
    const double q = g * (kE1 + kE2 * g) + (g2 * g) * (kE3 + kE4 * g);
    const double scale = FromBits(static_cast<uint64_t>((m >> 8) + 1023) << 52);
    return (e.hi + (e.lo + e.hi * q)) * scale;
}

// One unsigned comparison of the bits without the sign: true for 0 < |v| <= limit (NaN,
// infinities, larger magnitudes and both zeros, whose sign the reduction would drop, go to libm).
inline bool InKernelRange(double v, double limit) {
    return (detail::ToBits(v) << 1) - 1 < (detail::ToBits(limit) << 1);
}

inline double Sin(double v) {
    if (!InKernelRange(v, detail::kTrigLimit)) return std::sin(v);
    return detail::SinReduced<false>(v, v * detail::kTwoOverPi + detail::kRoundMagic);
}

// sin(double(num / den)), the quotient divided in float: the elastic eases' sine, whose argument
// is such a quotient. The quadrant comes from num x ((2/pi) / den) in double, which needs only
// the denominator ahead and so is ready about when the float quotient is, instead of a chain of
// three steps after it; it can be one off the quotient's own quadrant where that lies near a
// half, which the polynomials' range covers. Quotients up to 2^12 (an elastic period down to
// 1/650 of the duration), larger ones go to libm.
inline double SinOfQuotient(float num, float den) {
    const double v = static_cast<double>(num / den);
    const double quadrant_scale = detail::kTwoOverPi / static_cast<double>(den);
    if (!InKernelRange(v, detail::kShortTrigLimit)) return std::sin(v);
    return detail::SinReduced<true>(v, static_cast<double>(num) * quadrant_scale + detail::kRoundMagic);
}

}  // namespace ovra::Tweening::ease_math
