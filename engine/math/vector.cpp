/*
 * Holds the longer vector algorithms: stepping, clamping, angles, projection, spherical
 * interpolation and damping. Templates in the unnamed namespace do the work shared across
 * dimensions, and the public methods forward to them with the vector type deduced. RotateTowards
 * turns its limits into a fraction and a length, then hands unit vectors to SlerpUnclamped. The
 * one piece of state carried between calls is the damping velocity, which the caller keeps.
 */
#include "engine/math/vector.h"

namespace OvraEngine {

namespace {

// Angle between two vectors of any length; 0 when either is (near) zero.
template <typename V>
float AngleBetween(const V& from, const V& to) {
    float denominator = std::sqrt(from.sqrMagnitude() * to.sqrMagnitude());
    if (denominator < 1e-15f) return 0.0f;
    // Rounding can push the quotient slightly past 1, where acos returns NaN, so it is clamped
    // first.
    float cosine = Mathf::Clamp(V::Dot(from, to) / denominator, -1.0f, 1.0f);
    return std::acos(cosine) * Mathf::Rad2Deg;
}

template <typename V>
V MoveTowardsImpl(const V& current, const V& target, float maxDistanceDelta) {
    V toTarget = target - current;
    float sqrDistance = toTarget.sqrMagnitude();
    // The zero test comes first because the step below divides by the distance. A negative delta
    // skips the arrival test and moves away. From (0, 0) to (3, 4) a delta of 2 gives (1.2, 1.6).
    if (sqrDistance == 0.0f ||
        (maxDistanceDelta >= 0.0f && sqrDistance <= maxDistanceDelta * maxDistanceDelta)) {
        return target;
    }
    return current + toTarget / std::sqrt(sqrDistance) * maxDistanceDelta;
}

template <typename V>
V ClampMagnitudeImpl(const V& v, float maxLength) {
    float sqr = v.sqrMagnitude();
    if (sqr > maxLength * maxLength) {
        return v / std::sqrt(sqr) * maxLength;
    }
    return v;
}

// The spring of Mathf::SmoothDamp on every axis at once, clamped by the total speed.
template <typename V>
V SmoothDampImpl(const V& current, V target, V& currentVelocity, float smoothTime, float maxSpeed,
                 float deltaTime) {
    // Written as a negated test so that a NaN step also returns here, with currentVelocity left as
    // it was.
    if (!(deltaTime > 0.0f)) return current;
    smoothTime = Mathf::Max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * deltaTime;
    // Approximates exp(-x) without calling it: smoothTime 0.5 and deltaTime 0.1 give omega 4, x
    // 0.4 and decay about 0.67.
    const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const V originalTarget = target;
    const V change = ClampMagnitudeImpl(current - target, maxSpeed * smoothTime);
    // Limiting the gap limits the speed: the spring aims at this nearer target, while
    // originalTarget is kept for the overshoot test.
    target = current - change;
    const V temp = (currentVelocity + change * omega) * deltaTime;
    currentVelocity = (currentVelocity - temp * omega) * decay;
    V output = target + (change + temp) * decay;
    // A positive dot means output went past the real target along the direction of travel;
    // snapping there and zeroing the velocity stops it swinging back.
    if (V::Dot(originalTarget - current, output - originalTarget) > 0.0f) {
        output = originalTarget;
        currentVelocity = V();
    }
    return output;
}

}  // namespace

// ---------------------------------------------------------------------------------------
Vector2 Vector2::MoveTowards(const Vector2& current, const Vector2& target, float maxDistanceDelta) {
    return MoveTowardsImpl(current, target, maxDistanceDelta);
}

Vector2 Vector2::ClampMagnitude(const Vector2& v, float maxLength) { return ClampMagnitudeImpl(v, maxLength); }

float Vector2::Angle(const Vector2& from, const Vector2& to) { return AngleBetween(from, to); }

float Vector2::SignedAngle(const Vector2& from, const Vector2& to) {
    return Angle(from, to) * Mathf::Sign(from.x * to.y - from.y * to.x);
}

Vector2 Vector2::SmoothDamp(const Vector2& current, const Vector2& target, Vector2& currentVelocity,
                            float smoothTime, float maxSpeed, float deltaTime) {
    return SmoothDampImpl(current, target, currentVelocity, smoothTime, maxSpeed, deltaTime);
}

// ---------------------------------------------------------------------------------------
Vector3 Vector3::MoveTowards(const Vector3& current, const Vector3& target, float maxDistanceDelta) {
    return MoveTowardsImpl(current, target, maxDistanceDelta);
}

Vector3 Vector3::ClampMagnitude(const Vector3& v, float maxLength) { return ClampMagnitudeImpl(v, maxLength); }

Vector3 Vector3::Project(const Vector3& v, const Vector3& onNormal) {
    float sqr = onNormal.sqrMagnitude();
    // The cutoff is squared to match sqr, and returning early avoids dividing by zero.
    if (sqr <= kNormalizeEpsilon * kNormalizeEpsilon) return Vector3();
    return onNormal * (Dot(v, onNormal) / sqr);
}

Vector3 Vector3::ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) {
    return v - Project(v, planeNormal);
}

float Vector3::Angle(const Vector3& from, const Vector3& to) { return AngleBetween(from, to); }

float Vector3::SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
    return Angle(from, to) * Mathf::Sign(Dot(axis, Cross(from, to)));
}

Vector3 Vector3::Slerp(const Vector3& a, const Vector3& b, float t) {
    return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

Vector3 Vector3::SlerpUnclamped(const Vector3& a, const Vector3& b, float t) {
    const float ma = a.magnitude();
    const float mb = b.magnitude();
    if (ma <= kNormalizeEpsilon || mb <= kNormalizeEpsilon) return LerpUnclamped(a, b, t);
    const Vector3 da = a / ma;
    const Vector3 db = b / mb;
    const float cosine = Mathf::Clamp(Dot(da, db), -1.0f, 1.0f);
    const float length = ma + (mb - ma) * t;
    // Below about 0.8 degrees the perpendicular gets too short to be accurate, so a straight blend
    // of the directions is renormalised instead.
    if (cosine > 0.9999f) return LerpUnclamped(da, db, t).normalized() * length;
    // The direction in the plane of a and b perpendicular to a; for opposite vectors any
    // perpendicular will do.
    Vector3 perpendicular = db - da * cosine;
    // The seed axis is picked away from da so that the cross product cannot vanish: da = right
    // uses up, which gives forward.
    if (perpendicular.sqrMagnitude() < 1e-8f) {
        perpendicular = Cross(da, std::fabs(da.x) < 0.9f ? right : up);
    }
    perpendicular.Normalize();
    const float angle = std::acos(cosine) * t;
    return (da * std::cos(angle) + perpendicular * std::sin(angle)) * length;
}

Vector3 Vector3::SmoothDamp(const Vector3& current, const Vector3& target, Vector3& currentVelocity,
                            float smoothTime, float maxSpeed, float deltaTime) {
    return SmoothDampImpl(current, target, currentVelocity, smoothTime, maxSpeed, deltaTime);
}

Vector3 Vector3::RotateTowards(const Vector3& current, const Vector3& target, float maxRadiansDelta,
                               float maxMagnitudeDelta) {
    const float ma = current.magnitude();
    const float mb = target.magnitude();
    if (ma <= kNormalizeEpsilon || mb <= kNormalizeEpsilon) {
        return MoveTowards(current, target, maxMagnitudeDelta);
    }
    const float angle = Angle(current, target) * Mathf::Deg2Rad;
    const float length = Mathf::MoveTowards(ma, mb, maxMagnitudeDelta);
    // Directions that already agree would divide by zero in t, so here just the length changes.
    if (angle <= 1e-6f) return current / ma * length;
    // A 90 degree turn limited to 0.785 radians gives t of about 0.5; the cap keeps it from
    // passing target.
    const float t = Mathf::Min(1.0f, maxRadiansDelta / angle);
    return SlerpUnclamped(current / ma, target / mb, t) * length;
}

// ---------------------------------------------------------------------------------------
Vector4 Vector4::MoveTowards(const Vector4& current, const Vector4& target, float maxDistanceDelta) {
    return MoveTowardsImpl(current, target, maxDistanceDelta);
}

Vector4 Vector4::Project(const Vector4& v, const Vector4& onNormal) {
    float sqr = onNormal.sqrMagnitude();
    if (sqr <= kNormalizeEpsilon * kNormalizeEpsilon) return Vector4();
    return onNormal * (Dot(v, onNormal) / sqr);
}

}  // namespace OvraEngine
