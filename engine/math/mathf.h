#pragma once
// Scalar helpers with the engine's conventions: clamped lerps, angles in degrees,
// rounding of halves to the even neighbour, Sign(0) == 1.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <type_traits>

namespace OvraEngine {

namespace mathf_detail {
template <typename... T>
inline constexpr bool kAllSame = false;
template <typename T, typename... Rest>
inline constexpr bool kAllSame<T, Rest...> = (std::is_same_v<T, Rest> && ...);
}  // namespace mathf_detail

struct Mathf {
    // Arithmetic arguments that are neither all int nor all float.
    template <typename... T>
    static constexpr bool kMixed = (std::is_arithmetic_v<T> && ...) &&
                                   !(mathf_detail::kAllSame<int, T...>) && !(mathf_detail::kAllSame<float, T...>);

    static constexpr float PI = 3.14159265358979323846f;
    static constexpr float Deg2Rad = PI / 180.0f;
    static constexpr float Rad2Deg = 180.0f / PI;
    // The smallest positive float (a denormal), as the engine defines it.
    static constexpr float Epsilon = std::numeric_limits<float>::denorm_min();
    static constexpr float Infinity = std::numeric_limits<float>::infinity();
    static constexpr float NegativeInfinity = -std::numeric_limits<float>::infinity();

    static float Abs(float f) { return std::fabs(f); }
    static int Abs(int v) { return v < 0 ? -v : v; }
    static float Min(float a, float b) { return a < b ? a : b; }
    static float Max(float a, float b) { return a > b ? a : b; }
    static int Min(int a, int b) { return a < b ? a : b; }
    static int Max(int a, int b) { return a > b ? a : b; }
    // Mixed arguments (a float with an int literal, a double) work in float, so that
    // Min(x, 0) or Clamp(x, 0, 1) pick the float form instead of being ambiguous.
    template <typename T>
        requires(std::is_arithmetic_v<T> && !std::is_same_v<T, int> && !std::is_same_v<T, float>)
    static float Abs(T v) {
        return std::fabs(static_cast<float>(v));
    }
    template <typename A, typename B>
        requires(kMixed<A, B>)
    static float Min(A a, B b) {
        return Min(static_cast<float>(a), static_cast<float>(b));
    }
    template <typename A, typename B>
        requires(kMixed<A, B>)
    static float Max(A a, B b) {
        return Max(static_cast<float>(a), static_cast<float>(b));
    }
    template <typename A, typename B, typename C>
        requires(kMixed<A, B, C>)
    static float Clamp(A value, B min, C max) {
        return Clamp(static_cast<float>(value), static_cast<float>(min), static_cast<float>(max));
    }
    // An empty list gives 0, as the engine does.
    static float Min(std::initializer_list<float> values);
    static float Max(std::initializer_list<float> values);
    static int Min(std::initializer_list<int> values);
    static int Max(std::initializer_list<int> values);

    static float Sqrt(float f) { return std::sqrt(f); }
    static float Pow(float f, float p) { return std::pow(f, p); }
    static float Exp(float p) { return std::exp(p); }
    static float Log(float f) { return std::log(f); }
    static float Log(float f, float base) { return std::log(f) / std::log(base); }
    static float Log10(float f) { return std::log10(f); }
    static float Sin(float f) { return std::sin(f); }
    static float Cos(float f) { return std::cos(f); }
    static float Tan(float f) { return std::tan(f); }
    static float Asin(float f) { return std::asin(f); }
    static float Acos(float f) { return std::acos(f); }
    static float Atan(float f) { return std::atan(f); }
    static float Atan2(float y, float x) { return std::atan2(y, x); }
    static float Floor(float f) { return std::floor(f); }
    static float Ceil(float f) { return std::ceil(f); }
    // Halves go to the even neighbour: Round(0.5) == 0, Round(1.5) == 2, Round(-2.5) == -2.
    static float Round(float f);
    // NaN and values outside the int range give INT_MIN instead of undefined behaviour.
    static int RoundToInt(float f) { return ToIntSaturated(Round(f)); }
    static int FloorToInt(float f) { return ToIntSaturated(std::floor(f)); }
    static int CeilToInt(float f) { return ToIntSaturated(std::ceil(f)); }
    // Zero counts as positive: Sign(0) == 1.
    static float Sign(float f) { return f >= 0.0f ? 1.0f : -1.0f; }

    static float Clamp(float value, float min, float max) {
        return value < min ? min : (value > max ? max : value);
    }
    static int Clamp(int value, int min, int max) {
        return value < min ? min : (value > max ? max : value);
    }
    static float Clamp01(float value) { return Clamp(value, 0.0f, 1.0f); }

    static float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
    static float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
    // Where value lies between a and b, clamped to [0, 1]; a == b gives 0.
    static float InverseLerp(float a, float b, float value);
    static bool Approximately(float a, float b);

    // Shortest signed difference between two angles in degrees, in (-180, 180].
    static float DeltaAngle(float current, float target);
    static float LerpAngle(float a, float b, float t);
    static float MoveTowards(float current, float target, float maxDelta);
    static float MoveTowardsAngle(float current, float target, float maxDelta);
    // Critically damped spring towards target. A deltaTime <= 0 leaves current and
    // currentVelocity untouched.
    static float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime,
                            float maxSpeed, float deltaTime);
    static float SmoothDamp(float current, float target, float& currentVelocity, float smoothTime,
                            float deltaTime) {
        return SmoothDamp(current, target, currentVelocity, smoothTime, Infinity, deltaTime);
    }
    static float SmoothDampAngle(float current, float target, float& currentVelocity,
                                 float smoothTime, float maxSpeed, float deltaTime);
    static float SmoothStep(float from, float to, float t);
    // t wrapped into [0, length); a zero length gives 0.
    static float Repeat(float t, float length);
    static float PingPong(float t, float length);

    // Powers of two for int arguments. Zero and negative values give 0 from
    // NextPowerOfTwo/ClosestPowerOfTwo and false from IsPowerOfTwo; results are capped at
    // 1 << 30, the largest power of two an int holds.
    static int ClosestPowerOfTwo(int value);
    static int NextPowerOfTwo(int value);
    static bool IsPowerOfTwo(int value) { return value > 0 && (value & (value - 1)) == 0; }

    static float GammaToLinearSpace(float value);
    static float LinearToGammaSpace(float value);

    static int ToIntSaturated(float f) {
        if (!(f >= -2147483648.0f && f < 2147483648.0f)) {
            return std::numeric_limits<int>::min();
        }
        return static_cast<int>(f);
    }
};

}  // namespace OvraEngine
