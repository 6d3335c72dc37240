/*
 * Scalar maths for the engine: list minimum and maximum, rounding, angle wrapping, eased motion,
 * powers of two and gamma conversion. Nothing is stored between calls; SmoothDamp keeps its state
 * in the caller's currentVelocity, which has to be passed in again on the next step. DeltaAngle
 * wraps an angle difference with Repeat, and the angle forms of lerp, move and damp use it to take
 * the short way round.
 */
#include "engine/math/mathf.h"

#include <cstdint>

namespace OvraEngine {

namespace {

// A NaN in first place stays the result, since no comparison with it is true; a later NaN is
// skipped for the same reason.
template <typename T>
T MinOf(std::initializer_list<T> values) {
    if (values.size() == 0) return T(0);
    T best = *values.begin();
    for (T v : values) best = v < best ? v : best;
    return best;
}

template <typename T>
T MaxOf(std::initializer_list<T> values) {
    if (values.size() == 0) return T(0);
    T best = *values.begin();
    for (T v : values) best = v > best ? v : best;
    return best;
}

}  // namespace

float Mathf::Min(std::initializer_list<float> values) { return MinOf(values); }
float Mathf::Max(std::initializer_list<float> values) { return MaxOf(values); }
int Mathf::Min(std::initializer_list<int> values) { return MinOf(values); }
int Mathf::Max(std::initializer_list<int> values) { return MaxOf(values); }

float Mathf::Round(float f) {
    // Independent of the floating-point environment's rounding mode.
    if (!std::isfinite(f)) return f;
    float lower = std::floor(f);
    float diff = f - lower;
    if (diff < 0.5f) return lower;
    if (diff > 0.5f) return lower + 1.0f;
    // An exact half picks the even neighbour: 2.5 has lower 2 and stays there, 3.5 has lower 3 and
    // goes to 4.
    return std::fmod(lower, 2.0f) == 0.0f ? lower : lower + 1.0f;
}

float Mathf::InverseLerp(float a, float b, float value) {
    if (a == b) return 0.0f;
    return Clamp01((value - a) / (b - a));
}

bool Mathf::Approximately(float a, float b) {
    // The tolerance grows with the larger magnitude, so 1000 and 1000.0005 match within 0.001. The
    // Epsilon term lets two zeros pass the strict comparison.
    return std::fabs(b - a) < Max(1e-6f * Max(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
}

float Mathf::Repeat(float t, float length) {
    if (length == 0.0f) return 0.0f;
    // Using floor wraps negatives upward: -30 with length 360 gives -30 + 360 = 330. The clamp
    // absorbs rounding error at both ends.
    return Clamp(t - std::floor(t / length) * length, 0.0f, length);
}

float Mathf::PingPong(float t, float length) {
    t = Repeat(t, length * 2.0f);
    return length - std::fabs(t - length);
}

float Mathf::DeltaAngle(float current, float target) {
    float delta = Repeat(target - current, 360.0f);
    if (delta > 180.0f) delta -= 360.0f;
    return delta;
}

float Mathf::LerpAngle(float a, float b, float t) {
    return a + DeltaAngle(a, b) * Clamp01(t);
}

float Mathf::MoveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}

float Mathf::MoveTowardsAngle(float current, float target, float maxDelta) {
    float delta = DeltaAngle(current, target);
    if (-maxDelta < delta && delta < maxDelta) return target;
    // The result continues from current without wrapping: 350 towards 10 by 5 sees a delta of 20
    // and gives 355.
    return MoveTowards(current, current + delta, maxDelta);
}

float Mathf::SmoothDamp(float current, float target, float& currentVelocity, float smoothTime,
                        float maxSpeed, float deltaTime) {
    // Without elapsed time nothing moves; the overshoot correction below would otherwise
    // divide by zero and leave a NaN velocity behind.
    if (!(deltaTime > 0.0f)) return current;
    smoothTime = Max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    // Approximates exp(-x) without calling exp. From 0 to 10 at rest, with smoothTime 1 and
    // deltaTime 0.5, x is 1, decay about 0.3683 and output 10 - 20 * 0.3683, about 2.63.
    const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float originalTarget = target;
    const float maxChange = maxSpeed * smoothTime;
    // Limiting the distance the spring sees is what enforces maxSpeed; an infinite maxSpeed leaves
    // it unlimited.
    const float change = Clamp(current - target, -maxChange, maxChange);
    target = current - change;
    const float temp = (currentVelocity + omega * change) * deltaTime;
    currentVelocity = (currentVelocity - omega * temp) * decay;
    float output = target + (change + temp) * decay;
    // Never pass the target.
    if ((originalTarget - current > 0.0f) == (output > originalTarget)) {
        output = originalTarget;
        currentVelocity = 0.0f;
    }
    return output;
}

float Mathf::SmoothDampAngle(float current, float target, float& currentVelocity, float smoothTime,
                             float maxSpeed, float deltaTime) {
    target = current + DeltaAngle(current, target);
    return SmoothDamp(current, target, currentVelocity, smoothTime, maxSpeed, deltaTime);
}

float Mathf::SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    t = -2.0f * t * t * t + 3.0f * t * t;
    return to * t + from * (1.0f - t);
}

int Mathf::NextPowerOfTwo(int value) {
    if (value <= 0) return 0;
    // 64 bits let p go past 1 << 30 without overflow before the cap is applied.
    std::int64_t p = 1;
    while (p < value) p <<= 1;
    return p > (std::int64_t(1) << 30) ? (1 << 30) : static_cast<int>(p);
}

int Mathf::ClosestPowerOfTwo(int value) {
    if (value <= 0) return 0;
    std::int64_t next = 1;
    while (next < value) next <<= 1;
    std::int64_t prev = next >> 1;
    // A tie goes up: 3 -> 4, 6 -> 8.
    std::int64_t best = (prev > 0 && value - prev < next - value) ? prev : next;
    return best > (std::int64_t(1) << 30) ? (1 << 30) : static_cast<int>(best);
}

float Mathf::GammaToLinearSpace(float value) {
    // The sRGB curve is linear near black and a power above it. Values over 1 are not clamped.
    if (value <= 0.04045f) return value / 12.92f;
    return std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float Mathf::LinearToGammaSpace(float value) {
    if (value <= 0.0f) return 0.0f;
    if (value <= 0.0031308f) return value * 12.92f;
    return 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
}

}  // namespace OvraEngine
