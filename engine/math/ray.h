#pragma once
// Rays and planes. The constructors normalise a ray's direction (a zero direction stays
// zero); code that assigns direction directly keeps it unit length. A plane holds the
// points p with Dot(normal, p) + distance == 0.

#include "engine/math/vector.h"

namespace OvraEngine {

struct Ray {
    Vector3 origin;
    Vector3 direction;

    constexpr Ray() = default;
    Ray(const Vector3& o, const Vector3& d) : origin(o), direction(d.normalized()) {}

    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

struct Ray2D {
    Vector2 origin;
    Vector2 direction;

    constexpr Ray2D() = default;
    Ray2D(const Vector2& o, const Vector2& d) : origin(o), direction(d.normalized()) {}

    Vector2 GetPoint(float distance) const { return origin + direction * distance; }
};

struct Plane {
    Vector3 normal;
    float distance = 0.0f;

    constexpr Plane() = default;
    Plane(const Vector3& inNormal, const Vector3& inPoint)
        : normal(inNormal.normalized()), distance(-Vector3::Dot(normal, inPoint)) {}
    Plane(const Vector3& inNormal, float d) : normal(inNormal.normalized()), distance(d) {}
    // Through three points, normal along Cross(b - a, c - a).
    Plane(const Vector3& a, const Vector3& b, const Vector3& c)
        : normal(Vector3::Cross(b - a, c - a).normalized()), distance(-Vector3::Dot(normal, a)) {}

    void SetNormalAndPosition(const Vector3& inNormal, const Vector3& inPoint) { *this = Plane(inNormal, inPoint); }
    void Set3Points(const Vector3& a, const Vector3& b, const Vector3& c) { *this = Plane(a, b, c); }
    void Flip() { normal = -normal; distance = -distance; }
    Plane flipped() const { Plane p = *this; p.Flip(); return p; }
    // Moves the plane (its points) by translation.
    void Translate(const Vector3& translation) { distance -= Vector3::Dot(normal, translation); }
    static Plane Translate(Plane p, const Vector3& translation) { p.Translate(translation); return p; }

    float GetDistanceToPoint(const Vector3& p) const { return Vector3::Dot(normal, p) + distance; }
    bool GetSide(const Vector3& p) const { return GetDistanceToPoint(p) > 0.0f; }
    bool SameSide(const Vector3& a, const Vector3& b) const {
        float da = GetDistanceToPoint(a), db = GetDistanceToPoint(b);
        return (da > 0.0f && db > 0.0f) || (da <= 0.0f && db <= 0.0f);
    }
    Vector3 ClosestPointOnPlane(const Vector3& p) const { return p - normal * GetDistanceToPoint(p); }
    // True when the ray hits the plane in front of its origin; enter is the distance along
    // the ray (negative when the plane is behind, 0 when the ray runs parallel).
    bool Raycast(const Ray& ray, float& enter) const;
};

}  // namespace OvraEngine
