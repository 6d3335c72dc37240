/*
 * Defines the float and integer vector types, their operators and the constants built from them.
 * Short operations are inline here, while the longer float algorithms are declared here and
 * defined in vector.cpp. The float types share one pattern: compound assignments change the
 * object, and most binary operators apply them to a copy. Conversions refer to types declared
 * further down, so their bodies wait until every struct is complete. The integer types compare
 * exactly and have std::hash specialisations, which lets them serve as keys in unordered
 * containers.
 */
#pragma once
// Value vectors with public fields, read directly by the scripts and every subsystem.
// The world is left-handed with Y up: right = +X, up = +Y, forward = +Z.
//
// Equality (==) is approximate: two vectors are equal when the squared distance between
// them is below kEqualitySqrDistance (1e-10, i.e. about 1e-5 apart). Use Equals() for an
// exact comparison. Normalising a vector whose magnitude is <= kNormalizeEpsilon (1e-5)
// gives the zero vector rather than noise or NaN.

#include <cmath>
#include <cstddef>
#include <functional>
#include <stdexcept>

#include "engine/math/mathf.h"

namespace OvraEngine {

// Approximate equality does not chain: 0 equals 8e-6 and 8e-6 equals 1.6e-5 on one axis, yet 0 and
// 1.6e-5 differ, since their squared gap is 2.56e-10. That makes == on float vectors unfit for
// sorting or for hashed keys.
inline constexpr float kEqualitySqrDistance = 1e-10f;
// Also the cutoff for Project and for the turning functions in vector.cpp, so changing it moves
// the point where those fall back to zero or to straight-line movement.
inline constexpr float kNormalizeEpsilon = 1e-5f;

// The conversion constructors take these types by reference, for which a declaration is enough
// until their bodies are compiled.
struct Vector3;
struct Vector4;
struct Vector2Int;
struct Vector3Int;

// ---------------------------------------------------------------------------------------
struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
    // Drops z. It is explicit because the opposite conversion is implicit: with both implicit,
    // adding a Vector2 to a Vector3 would match the operators of both types equally well and fail
    // to compile.
    explicit Vector2(const Vector3& v);
    explicit Vector2(const Vector4& v);
    Vector2(const Vector2Int& v);  // NOLINT: widening is lossless, as the engine allows

    // A struct cannot hold a constexpr member of its own type while it is still incomplete, so the
    // constants are declared const here and defined as inline constexpr near the end.
    static const Vector2 zero, one, up, down, left, right, positiveInfinity, negativeInfinity;

    // Returns a reference, so v[1] = 5 writes y. An index outside 0 and 1, negative ones included,
    // throws instead of reading past the fields.
    float& operator[](int i) {
        if (i == 0) return x;
        if (i == 1) return y;
        throw std::out_of_range("Invalid Vector2 index!");
    }
    // Reuses the checked overload above. The cast does not allow writes to a const vector, because
    // the element is only read and then returned by value.
    float operator[](int i) const { return const_cast<Vector2&>(*this)[i]; }
    void Set(float nx, float ny) { x = nx; y = ny; }

    float sqrMagnitude() const { return x * x + y * y; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    // The magnitude is taken once and tested with >, so a NaN magnitude also fails the test and
    // yields zero. (3, 4) has magnitude 5 and becomes (0.6, 0.8).
    Vector2 normalized() const {
        float m = magnitude();
        return m > kNormalizeEpsilon ? Vector2(x / m, y / m) : Vector2();
    }
    void Normalize() { *this = normalized(); }
    // Compares the fields exactly: 0 equals -0, and a vector holding NaN does not equal itself.
    bool Equals(const Vector2& o) const { return x == o.x && y == o.y; }

    Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    // Nothing checks for a zero divisor: floating-point division yields infinities, or NaN for 0 /
    // 0, and does not throw.
    Vector2& operator/=(float s) { x /= s; y /= s; return *this; }

    // The left operand is taken by value, so the compound assignment works on a copy and the
    // caller's vector stays unchanged.
    friend Vector2 operator+(Vector2 a, const Vector2& b) { return a += b; }
    friend Vector2 operator-(Vector2 a, const Vector2& b) { return a -= b; }
    friend Vector2 operator-(const Vector2& a) { return Vector2(-a.x, -a.y); }
    friend Vector2 operator*(Vector2 a, float s) { return a *= s; }
    friend Vector2 operator*(float s, Vector2 a) { return a *= s; }
    // Component-wise, as the engine's Vector2 defines it.
    friend Vector2 operator*(const Vector2& a, const Vector2& b) { return Vector2(a.x * b.x, a.y * b.y); }
    // Each component has its own divisor, so a single zero in b spoils that component alone.
    friend Vector2 operator/(const Vector2& a, const Vector2& b) { return Vector2(a.x / b.x, a.y / b.y); }
    friend Vector2 operator/(Vector2 a, float s) { return a /= s; }
    // Compares squared lengths to spare a square root. Equal infinities subtract to NaN, which
    // compares false, so test against positiveInfinity with Equals() instead.
    friend bool operator==(const Vector2& a, const Vector2& b) {
        return (a - b).sqrMagnitude() < kEqualitySqrDistance;
    }
    friend bool operator!=(const Vector2& a, const Vector2& b) { return !(a == b); }

    static float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
    static float Distance(const Vector2& a, const Vector2& b) { return (a - b).magnitude(); }
    // Cheaper than Distance when only ranking or testing a range; compare it with the squared
    // radius. (0, 0) and (3, 4) give 25, to be tested against r * r.
    static float SqrDistance(const Vector2& a, const Vector2& b) { return (a - b).sqrMagnitude(); }
    static Vector2 Scale(const Vector2& a, const Vector2& b) { return a * b; }
    // Works per axis, so the result can be neither input: Min of (1, 5) and (3, 2) is (1, 2).
    // Applied over a set of points it yields the lower corner of their bounding box.
    static Vector2 Min(const Vector2& a, const Vector2& b) {
        return Vector2(Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y));
    }
    static Vector2 Max(const Vector2& a, const Vector2& b) {
        return Vector2(Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y));
    }
    static Vector2 Lerp(const Vector2& a, const Vector2& b, float t) {
        return LerpUnclamped(a, b, Mathf::Clamp01(t));
    }
    // Values of t outside [0, 1] extrapolate along the line: from (0, 0) to (10, 20), t = 1.5
    // gives (15, 30). Rounding can leave t = 1 slightly off b when the two differ greatly in size.
    static Vector2 LerpUnclamped(const Vector2& a, const Vector2& b, float t) {
        return Vector2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
    }
    static Vector2 Normalize(const Vector2& v) { return v.normalized(); }
    // Returns target itself once it is within reach, so repeated steps end exactly on it instead
    // of jittering around it.
    static Vector2 MoveTowards(const Vector2& current, const Vector2& target, float maxDistanceDelta);
    static Vector2 ClampMagnitude(const Vector2& v, float maxLength);
    // Expects inNormal to have unit length, since the correction grows with its squared length.
    // (1, -1) against (0, 1) has a dot of -1, which adds (0, 2) and gives (1, 1).
    static Vector2 Reflect(const Vector2& inDirection, const Vector2& inNormal) {
        return inDirection - 2.0f * Dot(inNormal, inDirection) * inNormal;
    }
    // Rotated 90 degrees counter-clockwise.
    static Vector2 Perpendicular(const Vector2& v) { return Vector2(-v.y, v.x); }
    // Unsigned angle in degrees; 0 when either vector is (near) zero.
    static float Angle(const Vector2& from, const Vector2& to);
    // Positive when to is counter-clockwise of from.
    static float SignedAngle(const Vector2& from, const Vector2& to);
    // currentVelocity is both input and output: keep one variable per damped value and pass it
    // back on the next call. Resetting it between calls loses the momentum that makes the motion
    // smooth.
    static Vector2 SmoothDamp(const Vector2& current, const Vector2& target, Vector2& currentVelocity,
                              float smoothTime, float maxSpeed, float deltaTime);
};

// ---------------------------------------------------------------------------------------
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr Vector3(float x_, float y_) : x(x_), y(y_), z(0.0f) {}
    // A Vector2 widens to a Vector3 with z = 0 (implicit, as the engine allows).
    constexpr Vector3(const Vector2& v) : x(v.x), y(v.y), z(0.0f) {}  // NOLINT
    // Drops w without dividing by it, so a homogeneous point needs its perspective divide done
    // beforehand.
    explicit Vector3(const Vector4& v);
    Vector3(const Vector3Int& v);  // NOLINT: lossless widening

    // right, up and forward carry the world's axis convention; code that uses these names instead
    // of literal components follows it automatically.
    static const Vector3 zero, one, up, down, left, right, forward, back, positiveInfinity,
        negativeInfinity;

    // Maps 0, 1, 2 to x, y, z by name rather than by pointer arithmetic across separate fields,
    // which the language does not define.
    float& operator[](int i) {
        if (i == 0) return x;
        if (i == 1) return y;
        if (i == 2) return z;
        throw std::out_of_range("Invalid Vector3 index!");
    }
    float operator[](int i) const { return const_cast<Vector3&>(*this)[i]; }
    void Set(float nx, float ny, float nz) { x = nx; y = ny; z = nz; }

    float sqrMagnitude() const { return x * x + y * y + z * z; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    // Returns a new vector, unlike Normalize(), which overwrites this one. A zero result means
    // there was no usable direction, so callers that need one must check for it.
    Vector3 normalized() const {
        float m = magnitude();
        return m > kNormalizeEpsilon ? Vector3(x / m, y / m, z / m) : Vector3();
    }
    void Normalize() { *this = normalized(); }
    bool Equals(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }

    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }

    friend Vector3 operator+(Vector3 a, const Vector3& b) { return a += b; }
    friend Vector3 operator-(Vector3 a, const Vector3& b) { return a -= b; }
    friend Vector3 operator-(const Vector3& a) { return Vector3(-a.x, -a.y, -a.z); }
    friend Vector3 operator*(Vector3 a, float s) { return a *= s; }
    friend Vector3 operator*(float s, Vector3 a) { return a *= s; }
    friend Vector3 operator/(Vector3 a, float s) { return a /= s; }
    // The tolerance covers the whole difference, not each axis: 8e-6 off on one axis is equal, but
    // 8e-6 off on all three gives 1.92e-10 and is not.
    friend bool operator==(const Vector3& a, const Vector3& b) {
        return (a - b).sqrMagnitude() < kEqualitySqrDistance;
    }
    friend bool operator!=(const Vector3& a, const Vector3& b) { return !(a == b); }

    // For unit vectors this is the cosine of the angle between them; for other lengths it is
    // scaled by both magnitudes, which AngleBetween in vector.cpp divides out.
    static float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Cross(right, up) == forward in this left-handed world, with the usual formula.
    static Vector3 Cross(const Vector3& a, const Vector3& b) {
        // Operand order sets the sign: swapping a and b negates the result, so Cross(up, right) is
        // back. Parallel inputs give zero, which has no direction to normalise.
        return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
    }
    static float Distance(const Vector3& a, const Vector3& b) { return (a - b).magnitude(); }
    static float SqrDistance(const Vector3& a, const Vector3& b) { return (a - b).sqrMagnitude(); }
    static float Magnitude(const Vector3& v) { return v.magnitude(); }
    static float SqrMagnitude(const Vector3& v) { return v.sqrMagnitude(); }
    static Vector3 Normalize(const Vector3& v) { return v.normalized(); }
    // Component-wise product under a name, because Vector3 has no operator for it; s * v and v * s
    // take a float.
    static Vector3 Scale(const Vector3& a, const Vector3& b) {
        return Vector3(a.x * b.x, a.y * b.y, a.z * b.z);
    }
    static Vector3 Min(const Vector3& a, const Vector3& b) {
        return Vector3(Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z));
    }
    static Vector3 Max(const Vector3& a, const Vector3& b) {
        return Vector3(Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z));
    }
    static Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
        return LerpUnclamped(a, b, Mathf::Clamp01(t));
    }
    // Blends positions in a straight line, so between two directions the length dips midway: right
    // and up at t = 0.5 give (0.5, 0.5, 0), about 0.71 long. Slerp avoids that.
    static Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t) {
        return Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
    }
    static Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDistanceDelta);
    // Shortens a vector that is too long and keeps its direction; shorter ones come back
    // unchanged. (3, 4, 0) limited to 2 becomes (1.2, 1.6, 0).
    static Vector3 ClampMagnitude(const Vector3& v, float maxLength);
    // Projection onto the line of onNormal; a (near) zero onNormal gives zero.
    static Vector3 Project(const Vector3& v, const Vector3& onNormal);
    // Subtracts the part of v along planeNormal, which need not have unit length because Project
    // divides by its squared length. A near-zero normal makes that part zero, so v comes back
    // unchanged.
    static Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal);
    static Vector3 Reflect(const Vector3& inDirection, const Vector3& inNormal) {
        return inDirection - 2.0f * Dot(inNormal, inDirection) * inNormal;
    }
    // Unsigned angle in degrees, in [0, 180]; 0 when either vector is (near) zero.
    static float Angle(const Vector3& from, const Vector3& to);
    // Angle signed by the side of axis that Cross(from, to) lies on.
    static float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis);
    // Spherical interpolation of directions (magnitudes interpolate linearly).
    static Vector3 Slerp(const Vector3& a, const Vector3& b, float t);
    // With t beyond 1 the turn continues past b at the same angular rate and the length keeps
    // extrapolating. If either input is near zero there is no angle to follow, and the call
    // becomes LerpUnclamped.
    static Vector3 SlerpUnclamped(const Vector3& a, const Vector3& b, float t);
    static Vector3 SmoothDamp(const Vector3& current, const Vector3& target, Vector3& currentVelocity,
                              float smoothTime, float maxSpeed, float deltaTime);
    // Turns current's direction towards target's by at most maxRadiansDelta and moves its
    // length by at most maxMagnitudeDelta.
    static Vector3 RotateTowards(const Vector3& current, const Vector3& target, float maxRadiansDelta,
                                 float maxMagnitudeDelta);
};

// ---------------------------------------------------------------------------------------
struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Vector4(float x_, float y_, float z_) : x(x_), y(y_), z(z_), w(0.0f) {}
    // Widening leaves w at 0, which a homogeneous matrix product treats as a direction and does
    // not translate. Set w to 1 explicitly when the vector stands for a point.
    constexpr Vector4(const Vector3& v) : x(v.x), y(v.y), z(v.z), w(0.0f) {}  // NOLINT
    constexpr Vector4(const Vector2& v) : x(v.x), y(v.y), z(0.0f), w(0.0f) {}  // NOLINT

    // The direction constants stop at Vector3; here w is an ordinary fourth component with no
    // named axis.
    static const Vector4 zero, one, positiveInfinity, negativeInfinity;

    float& operator[](int i) {
        switch (i) {
            case 0: return x;
            case 1: return y;
            case 2: return z;
            case 3: return w;
            default: throw std::out_of_range("Invalid Vector4 index!");
        }
    }
    float operator[](int i) const { return const_cast<Vector4&>(*this)[i]; }
    void Set(float nx, float ny, float nz, float nw) { x = nx; y = ny; z = nz; w = nw; }

    // w counts towards the length like any other axis, so a point stored with w = 1 measures
    // longer than its Vector3: (3, 4, 0, 1) gives 26, not 25.
    float sqrMagnitude() const { return x * x + y * y + z * z + w * w; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    // Scales w along with the rest, so this is a four-dimensional unit vector and not a normalised
    // xyz direction.
    Vector4 normalized() const {
        float m = magnitude();
        return m > kNormalizeEpsilon ? Vector4(x / m, y / m, z / m, w / m) : Vector4();
    }
    void Normalize() { *this = normalized(); }
    bool Equals(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }

    Vector4& operator+=(const Vector4& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    Vector4& operator-=(const Vector4& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
    Vector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    Vector4& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }

    friend Vector4 operator+(Vector4 a, const Vector4& b) { return a += b; }
    friend Vector4 operator-(Vector4 a, const Vector4& b) { return a -= b; }
    friend Vector4 operator-(const Vector4& a) { return Vector4(-a.x, -a.y, -a.z, -a.w); }
    friend Vector4 operator*(Vector4 a, float s) { return a *= s; }
    friend Vector4 operator*(float s, Vector4 a) { return a *= s; }
    friend Vector4 operator/(Vector4 a, float s) { return a /= s; }
    // w takes part in the comparison, so a point and a direction with equal xyz are unequal.
    friend bool operator==(const Vector4& a, const Vector4& b) {
        return (a - b).sqrMagnitude() < kEqualitySqrDistance;
    }
    friend bool operator!=(const Vector4& a, const Vector4& b) { return !(a == b); }

    static float Dot(const Vector4& a, const Vector4& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    static float Distance(const Vector4& a, const Vector4& b) { return (a - b).magnitude(); }
    static Vector4 Normalize(const Vector4& v) { return v.normalized(); }
    static Vector4 Scale(const Vector4& a, const Vector4& b) {
        return Vector4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
    }
    static Vector4 Min(const Vector4& a, const Vector4& b) {
        return Vector4(Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z),
                       Mathf::Min(a.w, b.w));
    }
    static Vector4 Max(const Vector4& a, const Vector4& b) {
        return Vector4(Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z),
                       Mathf::Max(a.w, b.w));
    }
    static Vector4 Lerp(const Vector4& a, const Vector4& b, float t) {
        return LerpUnclamped(a, b, Mathf::Clamp01(t));
    }
    // Runs through the operators rather than spelling out the axes, with the same per-component
    // formula as the smaller vectors, w included.
    static Vector4 LerpUnclamped(const Vector4& a, const Vector4& b, float t) {
        return a + (b - a) * t;
    }
    static Vector4 MoveTowards(const Vector4& current, const Vector4& target, float maxDistanceDelta);
    // Four-dimensional counterpart of Vector3::Project, with the same zero result for a near-zero
    // onNormal.
    static Vector4 Project(const Vector4& v, const Vector4& onNormal);
};

// ---------------------------------------------------------------------------------------
struct Vector2Int {
    int x = 0;
    int y = 0;

    constexpr Vector2Int() = default;
    constexpr Vector2Int(int x_, int y_) : x(x_), y(y_) {}

    static const Vector2Int zero, one, up, down, left, right;

    int& operator[](int i) {
        if (i == 0) return x;
        if (i == 1) return y;
        throw std::out_of_range("Invalid Vector2Int index!");
    }
    int operator[](int i) const { return const_cast<Vector2Int&>(*this)[i]; }
    void Set(int nx, int ny) { x = nx; y = ny; }

    // Computed in int, so the sum must fit: with 32-bit ints, 46340 is the largest length along a
    // single axis, as 46340 * 46340 = 2147395600 is just below 2147483647. Keep coordinates within
    // that before calling magnitude() or Distance(), which both come through here.
    int sqrMagnitude() const { return x * x + y * y; }
    float magnitude() const { return std::sqrt(static_cast<float>(sqrMagnitude())); }
    // Changes this vector in place, each axis against its own bounds: (7, -2) within (0, 0) and
    // (5, 5) becomes (5, 0).
    void Clamp(const Vector2Int& min, const Vector2Int& max) {
        x = Mathf::Clamp(x, min.x, max.x);
        y = Mathf::Clamp(y, min.y, max.y);
    }

    friend Vector2Int operator+(const Vector2Int& a, const Vector2Int& b) { return {a.x + b.x, a.y + b.y}; }
    friend Vector2Int operator-(const Vector2Int& a, const Vector2Int& b) { return {a.x - b.x, a.y - b.y}; }
    friend Vector2Int operator-(const Vector2Int& a) { return {-a.x, -a.y}; }
    friend Vector2Int operator*(const Vector2Int& a, const Vector2Int& b) { return {a.x * b.x, a.y * b.y}; }
    friend Vector2Int operator*(const Vector2Int& a, int s) { return {a.x * s, a.y * s}; }
    friend Vector2Int operator*(int s, const Vector2Int& a) { return {a.x * s, a.y * s}; }
    // Integer division towards zero; a zero divisor throws std::domain_error.
    friend Vector2Int operator/(const Vector2Int& a, int d) {
        // Tested up front because integer division by zero is undefined behaviour in C++, unlike
        // the float case, which yields infinity or NaN.
        if (d == 0) throw std::domain_error("Vector2Int divided by zero");
        // Truncation makes the cells around zero share an index: -1 / 2 and 1 / 2 are both 0. For
        // a grid that crosses the origin, divide as floats and use FloorToInt, which gives -1 and
        // 0.
        return {a.x / d, a.y / d};
    }
    // Built on the binary operator, the reverse of the float vectors, where the binary form is
    // built on the compound one.
    Vector2Int& operator+=(const Vector2Int& o) { return *this = *this + o; }
    Vector2Int& operator-=(const Vector2Int& o) { return *this = *this - o; }
    // Exact, with no tolerance. The hash specialisation below relies on this: equal keys must have
    // equal hashes, and both use the same two fields.
    friend bool operator==(const Vector2Int& a, const Vector2Int& b) { return a.x == b.x && a.y == b.y; }
    friend bool operator!=(const Vector2Int& a, const Vector2Int& b) { return !(a == b); }

    // Straight-line distance as a float, not a count of grid steps: (0, 0) to (1, 1) is about
    // 1.41. The difference is formed in int first, so it must fit too.
    static float Distance(const Vector2Int& a, const Vector2Int& b) { return (a - b).magnitude(); }
    static Vector2Int Min(const Vector2Int& a, const Vector2Int& b) {
        return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y)};
    }
    static Vector2Int Max(const Vector2Int& a, const Vector2Int& b) {
        return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y)};
    }
    static Vector2Int Scale(const Vector2Int& a, const Vector2Int& b) { return a * b; }
    // Floors towards negative infinity, whereas a cast to int truncates towards zero: (-0.5, 1.5)
    // becomes (-1, 1) here, while a cast would give (0, 1).
    static Vector2Int FloorToInt(const Vector2& v) { return {Mathf::FloorToInt(v.x), Mathf::FloorToInt(v.y)}; }
    static Vector2Int CeilToInt(const Vector2& v) { return {Mathf::CeilToInt(v.x), Mathf::CeilToInt(v.y)}; }
    static Vector2Int RoundToInt(const Vector2& v) { return {Mathf::RoundToInt(v.x), Mathf::RoundToInt(v.y)}; }
};

// ---------------------------------------------------------------------------------------
struct Vector3Int {
    int x = 0;
    int y = 0;
    int z = 0;

    constexpr Vector3Int() = default;
    constexpr Vector3Int(int x_, int y_, int z_) : x(x_), y(y_), z(z_) {}

    static const Vector3Int zero, one, up, down, left, right, forward, back;

    // A bad index throws the same std::out_of_range as the float vectors, so callers can handle
    // both alike.
    int& operator[](int i) {
        if (i == 0) return x;
        if (i == 1) return y;
        if (i == 2) return z;
        throw std::out_of_range("Invalid Vector3Int index!");
    }
    int operator[](int i) const { return const_cast<Vector3Int&>(*this)[i]; }
    void Set(int nx, int ny, int nz) { x = nx; y = ny; z = nz; }

    // Three squares share one int here: with 32-bit ints and all axes equal, 26754 is the largest
    // value whose sum still fits.
    int sqrMagnitude() const { return x * x + y * y + z * z; }
    float magnitude() const { return std::sqrt(static_cast<float>(sqrMagnitude())); }
    // Each axis is limited independently, so a point outside a box moves to the nearest cell of
    // the box, given that min does not exceed max on any axis.
    void Clamp(const Vector3Int& min, const Vector3Int& max) {
        x = Mathf::Clamp(x, min.x, max.x);
        y = Mathf::Clamp(y, min.y, max.y);
        z = Mathf::Clamp(z, min.z, max.z);
    }

    friend Vector3Int operator+(const Vector3Int& a, const Vector3Int& b) {
        return {a.x + b.x, a.y + b.y, a.z + b.z};
    }
    friend Vector3Int operator-(const Vector3Int& a, const Vector3Int& b) {
        return {a.x - b.x, a.y - b.y, a.z - b.z};
    }
    friend Vector3Int operator-(const Vector3Int& a) { return {-a.x, -a.y, -a.z}; }
    friend Vector3Int operator*(const Vector3Int& a, const Vector3Int& b) {
        return {a.x * b.x, a.y * b.y, a.z * b.z};
    }
    friend Vector3Int operator*(const Vector3Int& a, int s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vector3Int operator*(int s, const Vector3Int& a) { return {a.x * s, a.y * s, a.z * s}; }
    // Integer division towards zero; a zero divisor throws std::domain_error.
    friend Vector3Int operator/(const Vector3Int& a, int d) {
        // Throws before any component is divided, so a caught error leaves the operand as it was.
        if (d == 0) throw std::domain_error("Vector3Int divided by zero");
        return {a.x / d, a.y / d, a.z / d};
    }
    Vector3Int& operator+=(const Vector3Int& o) { return *this = *this + o; }
    Vector3Int& operator-=(const Vector3Int& o) { return *this = *this - o; }
    friend bool operator==(const Vector3Int& a, const Vector3Int& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
    friend bool operator!=(const Vector3Int& a, const Vector3Int& b) { return !(a == b); }

    static float Distance(const Vector3Int& a, const Vector3Int& b) { return (a - b).magnitude(); }
    static Vector3Int Min(const Vector3Int& a, const Vector3Int& b) {
        return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z)};
    }
    static Vector3Int Max(const Vector3Int& a, const Vector3Int& b) {
        return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z)};
    }
    static Vector3Int Scale(const Vector3Int& a, const Vector3Int& b) { return a * b; }
    // Maps a position to the cell of a unit grid that contains it, on both sides of the origin:
    // (-0.2, 0.2, 1.9) goes to (-1, 0, 1).
    static Vector3Int FloorToInt(const Vector3& v) {
        return {Mathf::FloorToInt(v.x), Mathf::FloorToInt(v.y), Mathf::FloorToInt(v.z)};
    }
    static Vector3Int CeilToInt(const Vector3& v) {
        return {Mathf::CeilToInt(v.x), Mathf::CeilToInt(v.y), Mathf::CeilToInt(v.z)};
    }
    static Vector3Int RoundToInt(const Vector3& v) {
        return {Mathf::RoundToInt(v.x), Mathf::RoundToInt(v.y), Mathf::RoundToInt(v.z)};
    }
};

// ---------------------------------------------------------------------------------------
inline Vector2::Vector2(const Vector3& v) : x(v.x), y(v.y) {}
// z and w are both discarded, and w is not used as a divisor.
inline Vector2::Vector2(const Vector4& v) : x(v.x), y(v.y) {}
// The casts make the int to float change explicit, which the braces and initialisers elsewhere
// would otherwise flag as narrowing.
inline Vector2::Vector2(const Vector2Int& v) : x(static_cast<float>(v.x)), y(static_cast<float>(v.y)) {}
inline Vector3::Vector3(const Vector4& v) : x(v.x), y(v.y), z(v.z) {}
inline Vector3::Vector3(const Vector3Int& v)
    : x(static_cast<float>(v.x)), y(static_cast<float>(v.y)), z(static_cast<float>(v.z)) {}

// inline lets each source file that includes this header share one object, and constexpr sets the
// values at compile time, so static initialisers in other files can use them in any order.
inline constexpr Vector2 Vector2::zero{0.0f, 0.0f};
inline constexpr Vector2 Vector2::one{1.0f, 1.0f};
inline constexpr Vector2 Vector2::up{0.0f, 1.0f};
inline constexpr Vector2 Vector2::down{0.0f, -1.0f};
inline constexpr Vector2 Vector2::left{-1.0f, 0.0f};
inline constexpr Vector2 Vector2::right{1.0f, 0.0f};
// Useful as the starting value for a running Min, because any finite point replaces it at once;
// negativeInfinity does the same for Max.
inline constexpr Vector2 Vector2::positiveInfinity{Mathf::Infinity, Mathf::Infinity};
inline constexpr Vector2 Vector2::negativeInfinity{Mathf::NegativeInfinity, Mathf::NegativeInfinity};

inline constexpr Vector3 Vector3::zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::one{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Vector3::up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::down{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Vector3::left{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::right{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::forward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::back{0.0f, 0.0f, -1.0f};
inline constexpr Vector3 Vector3::positiveInfinity{Mathf::Infinity, Mathf::Infinity, Mathf::Infinity};
inline constexpr Vector3 Vector3::negativeInfinity{Mathf::NegativeInfinity, Mathf::NegativeInfinity,
                                                   Mathf::NegativeInfinity};

inline constexpr Vector4 Vector4::zero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::one{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Vector4 Vector4::positiveInfinity{Mathf::Infinity, Mathf::Infinity, Mathf::Infinity,
                                                   Mathf::Infinity};
inline constexpr Vector4 Vector4::negativeInfinity{Mathf::NegativeInfinity, Mathf::NegativeInfinity,
                                                   Mathf::NegativeInfinity, Mathf::NegativeInfinity};

inline constexpr Vector2Int Vector2Int::zero{0, 0};
inline constexpr Vector2Int Vector2Int::one{1, 1};
// up is +y here as well, so a grid that numbers its rows downwards has to step with down to reach
// the next row.
inline constexpr Vector2Int Vector2Int::up{0, 1};
inline constexpr Vector2Int Vector2Int::down{0, -1};
inline constexpr Vector2Int Vector2Int::left{-1, 0};
inline constexpr Vector2Int Vector2Int::right{1, 0};

inline constexpr Vector3Int Vector3Int::zero{0, 0, 0};
inline constexpr Vector3Int Vector3Int::one{1, 1, 1};
inline constexpr Vector3Int Vector3Int::up{0, 1, 0};
inline constexpr Vector3Int Vector3Int::down{0, -1, 0};
inline constexpr Vector3Int Vector3Int::left{-1, 0, 0};
inline constexpr Vector3Int Vector3Int::right{1, 0, 0};
// Matches Vector3::forward, so converting this constant to a Vector3 gives the same axis.
inline constexpr Vector3Int Vector3Int::forward{0, 0, 1};
inline constexpr Vector3Int Vector3Int::back{0, 0, -1};

}  // namespace OvraEngine

// Integer vectors key grids of cells and areas.
template <>
struct std::hash<OvraEngine::Vector2Int> {
    std::size_t operator()(const OvraEngine::Vector2Int& v) const noexcept {
        // Packs x into the high 32 bits and y into the low ones, so (1, 2) becomes 4294967298 and
        // different pairs get different keys before hashing. The unsigned cast stops a negative y
        // from sign-extending over the half that holds x.
        return std::hash<long long>()((static_cast<long long>(v.x) << 32) ^ static_cast<unsigned>(v.y));
    }
};
// Specialisations of std::hash have to be visible before an unordered container with this key type
// is instantiated, which is why they sit beside the type.
template <>
struct std::hash<OvraEngine::Vector3Int> {
    std::size_t operator()(const OvraEngine::Vector3Int& v) const noexcept {
        // Multiplying before each XOR makes the order of the axes count; a plain XOR of the three
        // would give (1, 2, 3) and (3, 2, 1) the same value. Overflow simply wraps, since
        // std::size_t is unsigned. Different cells can still collide, and the container then
        // separates them with ==.
        std::size_t h = std::hash<int>()(v.x);
        h = h * 1000003u ^ std::hash<int>()(v.y);
        h = h * 1000003u ^ std::hash<int>()(v.z);
        return h;
    }
};
