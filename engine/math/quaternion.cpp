/*
 * Builds, converts and interpolates rotations held as quaternions, with angles in degrees at the
 * interface and half angles in radians inside. Degenerate input such as a zero axis or a near-zero
 * quaternion falls back to identity instead of dividing by zero. LookRotation goes through an
 * orthonormal basis, or through FromToRotation when up gives no usable side axis. Clamped
 * interpolation forwards to the unclamped forms, and RotateTowards turns an angle step into a
 * slerp fraction.
 */
#include "engine/math/quaternion.h"

namespace OvraEngine {

namespace {

float WrapDegrees360(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its input, so -30 stays -30 and needs the added turn to become 330.
    if (wrapped < 0.0) wrapped += 360.0;
    float result = static_cast<float>(wrapped);
    // -1e-9 + 360 rounds to 360.0f, which is outside [0, 360).
    return result >= 360.0f ? 0.0f : result;
}

// Rotation whose matrix has the given orthonormal columns.
Quaternion FromBasis(const Vector3& c0, const Vector3& c1, const Vector3& c2) {
    const float m00 = c0.x, m10 = c0.y, m20 = c0.z;
    const float m01 = c1.x, m11 = c1.y, m21 = c1.z;
    const float m02 = c2.x, m12 = c2.y, m22 = c2.z;
    const float trace = m00 + m11 + m22;
    Quaternion q;
    // Each branch solves first for a component known to be at least 0.5 in size, with s four times
    // that component, so the divisions stay well conditioned. A half turn about x has diagonal 1,
    // -1, -1 and trace -1: this branch would divide by zero, while the next one gets s = 4 and x =
    // 1.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = Quaternion((m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s);
    } else if (m00 > m11 && m00 > m22) {
        float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = Quaternion(0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s);
    } else if (m11 > m22) {
        float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = Quaternion((m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s);
    } else {
        float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = Quaternion((m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s);
    }
    return Quaternion::Normalize(q);
}

}  // namespace

Quaternion Quaternion::Normalize(const Quaternion& q) {
    float m = std::sqrt(Dot(q, q));
    if (m <= kNormalizeEpsilon) return identity;
    return Quaternion(q.x / m, q.y / m, q.z / m, q.w / m);
}

Quaternion Quaternion::Inverse(const Quaternion& q) {
    float sqr = Dot(q, q);
    // The epsilon is squared because sqr is a squared length, giving the same cutoff as Normalize.
    // Dividing by sqr makes this a true inverse for non-unit input as well.
    if (sqr <= kNormalizeEpsilon * kNormalizeEpsilon) return identity;
    return Quaternion(-q.x / sqr, -q.y / sqr, -q.z / sqr, q.w / sqr);
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
    // q and -q are the same rotation, so the sign is dropped and the result stays within 0 to 180.
    // The cap keeps rounding from pushing acos out of its domain.
    float dot = Mathf::Min(std::fabs(Dot(a, b)), 1.0f);
    if (dot > 1.0f - kQuaternionDotEpsilon) return 0.0f;
    return std::acos(dot) * 2.0f * Mathf::Rad2Deg;
}

Quaternion Quaternion::AngleAxis(float angleDegrees, const Vector3& axis) {
    Vector3 n = axis.normalized();
    if (n.sqrMagnitude() == 0.0f) return identity;
    float half = angleDegrees * Mathf::Deg2Rad * 0.5f;
    float s = std::sin(half);
    return Quaternion(n.x * s, n.y * s, n.z * s, std::cos(half));
}

Quaternion Quaternion::Euler(float x, float y, float z) {
    const float hx = x * Mathf::Deg2Rad * 0.5f;
    const float hy = y * Mathf::Deg2Rad * 0.5f;
    const float hz = z * Mathf::Deg2Rad * 0.5f;
    const Quaternion qx(std::sin(hx), 0.0f, 0.0f, std::cos(hx));
    const Quaternion qy(0.0f, std::sin(hy), 0.0f, std::cos(hy));
    const Quaternion qz(0.0f, 0.0f, std::sin(hz), std::cos(hz));
    // Applies z first, then x, then y. eulerAngles assumes this order, so the two must change
    // together.
    return qy * qx * qz;
}

Vector3 Quaternion::eulerAngles() const {
    // Elements of R = Ry(yaw) * Rx(pitch) * Rz(roll), worked in double so that angles close
    // to the poles keep their precision.
    Quaternion n = Normalize(*this);
    const double qx = n.x, qy = n.y, qz = n.z, qw = n.w;
    const double r00 = 1.0 - 2.0 * (qy * qy + qz * qz);
    const double r01 = 2.0 * (qx * qy - qw * qz);
    const double r02 = 2.0 * (qx * qz + qw * qy);
    const double r10 = 2.0 * (qx * qy + qw * qz);
    const double r11 = 1.0 - 2.0 * (qx * qx + qz * qz);
    const double r12 = 2.0 * (qy * qz - qw * qx);
    const double r22 = 1.0 - 2.0 * (qx * qx + qy * qy);

    const double cosPitch = std::sqrt(r02 * r02 + r22 * r22);
    // cosPitch is never negative, so pitch lands in -90 to 90 before wrapping. Euler(100, 0, 0)
    // therefore reads back as (80, 180, 180), the same rotation.
    const double pitch = std::atan2(-r12, cosPitch);
    double yaw;
    double roll;
    if (cosPitch > 1e-6) {
        yaw = std::atan2(r02, r22);
        roll = std::atan2(r10, r11);
    } else {
        // At a pole only yaw - roll (pitch +90) or yaw + roll (pitch -90) is defined: all of
        // it goes to yaw.
        roll = 0.0;
        // With roll fixed at 0, Euler(90, 50, 20) reads back as (90, 30, 0).
        yaw = r12 < 0.0 ? std::atan2(r01, r00) : std::atan2(-r01, r00);
    }
    constexpr double kToDegrees = 180.0 / 3.14159265358979323846;
    return Vector3(WrapDegrees360(pitch * kToDegrees), WrapDegrees360(yaw * kToDegrees),
                   WrapDegrees360(roll * kToDegrees));
}

void Quaternion::ToAngleAxis(float& angle, Vector3& axis) const {
    Quaternion n = Normalize(*this);
    float w = Mathf::Clamp(n.w, -1.0f, 1.0f);
    angle = 2.0f * std::acos(w) * Mathf::Rad2Deg;
    float s = std::sqrt(1.0f - w * w);
    // s is the sine of the half angle and the length of the vector part; near zero the axis is
    // undefined. This also covers w near -1, a full turn, which reports 0 rather than 360.
    if (s < 1e-6f) {
        axis = Vector3::right;
        angle = 0.0f;
        return;
    }
    axis = Vector3(n.x / s, n.y / s, n.z / s);
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& up) {
    Vector3 z = forward.normalized();
    if (z.sqrMagnitude() == 0.0f) return identity;
    Vector3 x = Vector3::Cross(up, z);
    // up is parallel to forward, or nearly zero itself, so it cannot fix the roll; the shortest
    // turn from +Z is used instead.
    if (x.sqrMagnitude() <= 1e-12f) return FromToRotation(Vector3::forward, z);
    x.Normalize();
    // Recomputed from z and x because up need not be perpendicular to forward; it only chooses the
    // roll.
    Vector3 y = Vector3::Cross(z, x);
    return FromBasis(x, y, z);
}

Quaternion Quaternion::FromToRotation(const Vector3& from, const Vector3& to) {
    Vector3 a = from.normalized();
    Vector3 b = to.normalized();
    if (a.sqrMagnitude() == 0.0f || b.sqrMagnitude() == 0.0f) return identity;
    float d = Vector3::Dot(a, b);
    if (d >= 1.0f - kQuaternionDotEpsilon) return identity;
    // Opposite vectors have no unique turning axis and would bring s below close to zero. Any
    // perpendicular axis serves; right fails when a lies along x, hence the switch to up.
    if (d <= -1.0f + kQuaternionDotEpsilon) {
        Vector3 axis = Vector3::Cross(Vector3::right, a);
        if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up, a);
        return AngleAxis(180.0f, axis);
    }
    Vector3 c = Vector3::Cross(a, b);
    // s is twice the cosine of the half angle, which avoids any trigonometric call. For
    // perpendicular unit vectors d is 0, s about 1.414, and both the vector length and w come to
    // about 0.707.
    float s = std::sqrt((1.0f + d) * 2.0f);
    return Normalize(Quaternion(c.x / s, c.y / s, c.z / s, s * 0.5f));
}

Quaternion Quaternion::Lerp(const Quaternion& a, const Quaternion& b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::LerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
    // Negating b keeps its rotation but puts it on the near side of a, so the blend takes the
    // shorter arc.
    Quaternion e = Dot(a, b) < 0.0f ? Quaternion(-b.x, -b.y, -b.z, -b.w) : b;
    return Normalize(Quaternion(a.x + (e.x - a.x) * t, a.y + (e.y - a.y) * t, a.z + (e.z - a.z) * t,
                                a.w + (e.w - a.w) * t));
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
    return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
    float cosine = Dot(a, b);
    Quaternion e = b;
    if (cosine < 0.0f) {
        cosine = -cosine;
        e = Quaternion(-b.x, -b.y, -b.z, -b.w);
    }
    // Close rotations make sinTheta approach zero, and a normalized lerp is practically the same
    // there. e is already flipped, so it is not negated again.
    if (cosine > 0.9995f) return LerpUnclamped(a, e, t);
    const float theta = std::acos(Mathf::Min(cosine, 1.0f));
    const float sinTheta = std::sin(theta);
    const float wa = std::sin((1.0f - t) * theta) / sinTheta;
    const float wb = std::sin(t * theta) / sinTheta;
    return Normalize(Quaternion(a.x * wa + e.x * wb, a.y * wa + e.y * wb, a.z * wa + e.z * wb,
                                a.w * wa + e.w * wb));
}

Quaternion Quaternion::RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta) {
    float angle = Angle(from, to);
    // Prevents a division by zero; Angle returns exactly 0 for nearly equal rotations.
    if (angle == 0.0f) return to;
    // For rotations 90 degrees apart, a step of 30 gives t = 1/3. The cap at 1 stops at the
    // target, while a negative step turns away from it.
    return SlerpUnclamped(from, to, Mathf::Min(1.0f, maxDegreesDelta / angle));
}

}  // namespace OvraEngine
