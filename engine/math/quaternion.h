#pragma once
// Rotations as unit quaternions (x, y, z imaginary, w real).
//
// Conventions of this engine (left-handed, Y up):
//  - A positive angle turns clockwise when seen from the tip of the axis:
//    AngleAxis(90, up) * forward == right.
//  - Euler(x, y, z) is in degrees and applies Z first, then X, then Y (in world axes):
//    Euler(x, y, z) == AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward).
//  - eulerAngles() reads the same three angles back, each in [0, 360). At the gimbal poles
//    (x == +-90) z reads back as 0 and the whole turn about Y goes to y.
//  - a * b applies b first, then a: (a * b) * v == a * (b * v).
//  - == compares rotations: q and -q are equal, and so are quaternions whose |Dot| is
//    above 1 - kQuaternionDotEpsilon.

#include <cmath>

#include "engine/math/vector.h"

namespace OvraEngine {

inline constexpr float kQuaternionDotEpsilon = 1e-6f;

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static const Quaternion identity;

    float& operator[](int i) {
        switch (i) {
            case 0: return x;
            case 1: return y;
            case 2: return z;
            case 3: return w;
            default: throw std::out_of_range("Invalid Quaternion index!");
        }
    }
    float operator[](int i) const { return const_cast<Quaternion&>(*this)[i]; }
    void Set(float nx, float ny, float nz, float nw) { x = nx; y = ny; z = nz; w = nw; }

    // Euler angles in degrees, each in [0, 360).
    Vector3 eulerAngles() const;
    void SetEulerAngles(const Vector3& euler) { *this = Euler(euler); }
    Quaternion normalized() const { return Normalize(*this); }
    void Normalize() { *this = Normalize(*this); }
    void ToAngleAxis(float& angle, Vector3& axis) const;
    void SetFromToRotation(const Vector3& from, const Vector3& to) { *this = FromToRotation(from, to); }
    void SetLookRotation(const Vector3& view, const Vector3& up = Vector3::up) {
        *this = LookRotation(view, up);
    }
    bool Equals(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }

    friend Quaternion operator*(const Quaternion& a, const Quaternion& b) {
        return Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                          a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                          a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    }
    Quaternion& operator*=(const Quaternion& o) { return *this = *this * o; }
    // Rotates v: v' = v + 2w(u x v) + 2u x (u x v), with u the vector part.
    friend Vector3 operator*(const Quaternion& q, const Vector3& v) {
        float tx = 2.0f * (q.y * v.z - q.z * v.y);
        float ty = 2.0f * (q.z * v.x - q.x * v.z);
        float tz = 2.0f * (q.x * v.y - q.y * v.x);
        return Vector3(v.x + q.w * tx + (q.y * tz - q.z * ty),
                       v.y + q.w * ty + (q.z * tx - q.x * tz),
                       v.z + q.w * tz + (q.x * ty - q.y * tx));
    }
    friend bool operator==(const Quaternion& a, const Quaternion& b) {
        return std::fabs(Dot(a, b)) > 1.0f - kQuaternionDotEpsilon;
    }
    friend bool operator!=(const Quaternion& a, const Quaternion& b) { return !(a == b); }

    static float Dot(const Quaternion& a, const Quaternion& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    // Angle in degrees between two rotations, in [0, 180].
    static float Angle(const Quaternion& a, const Quaternion& b);
    static Quaternion Inverse(const Quaternion& q);
    // A quaternion of (near) zero length normalises to identity.
    static Quaternion Normalize(const Quaternion& q);

    static Quaternion Euler(float x, float y, float z);
    static Quaternion Euler(const Vector3& euler) { return Euler(euler.x, euler.y, euler.z); }
    // A (near) zero axis gives identity.
    static Quaternion AngleAxis(float angleDegrees, const Vector3& axis);
    // Rotation that turns +Z to forward with +Y as close to up as possible. A zero forward
    // gives identity; an up parallel to forward falls back to the shortest turn from +Z.
    static Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3::up);
    // Shortest rotation turning the direction from into the direction to.
    static Quaternion FromToRotation(const Vector3& from, const Vector3& to);

    // Interpolations take the short way round. Lerp and Slerp clamp t to [0, 1]; the
    // results are normalised.
    static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion LerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
    // Turns from towards to by at most maxDegreesDelta (a negative delta turns away).
    static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta);
};

inline constexpr Quaternion Quaternion::identity{0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace OvraEngine
