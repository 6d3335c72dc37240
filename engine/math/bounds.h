#pragma once
// Axis-aligned box as center and extents (half the size). Intersects and Contains are
// inclusive: boxes that share a face intersect, a point on the surface is contained.

#include "engine/math/ray.h"
#include "engine/math/vector.h"

namespace OvraEngine {

struct Bounds {
    Vector3 center;
    Vector3 extents;

    constexpr Bounds() = default;
    Bounds(const Vector3& c, const Vector3& size) : center(c), extents(size * 0.5f) {}

    Vector3 size() const { return extents * 2.0f; }
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    void SetSize(const Vector3& s) { extents = s * 0.5f; }
    void SetMin(const Vector3& v) { SetMinMax(v, max()); }
    void SetMax(const Vector3& v) { SetMinMax(min(), v); }
    void SetMinMax(const Vector3& mn, const Vector3& mx) {
        extents = (mx - mn) * 0.5f;
        center = mn + extents;
    }

    // Grows to include the point / the other box.
    void Encapsulate(const Vector3& point) { SetMinMax(Vector3::Min(min(), point), Vector3::Max(max(), point)); }
    void Encapsulate(const Bounds& b) {
        Encapsulate(b.center - b.extents);
        Encapsulate(b.center + b.extents);
    }
    // Grows the size by amount (extents by half of it) on every axis.
    void Expand(float amount) { extents += Vector3(amount, amount, amount) * 0.5f; }
    void Expand(const Vector3& amount) { extents += amount * 0.5f; }

    bool Intersects(const Bounds& b) const {
        Vector3 amin = min(), amax = max(), bmin = b.min(), bmax = b.max();
        return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y &&
               amin.z <= bmax.z && amax.z >= bmin.z;
    }
    bool Contains(const Vector3& p) const {
        Vector3 mn = min(), mx = max();
        return p.x >= mn.x && p.x <= mx.x && p.y >= mn.y && p.y <= mx.y && p.z >= mn.z && p.z <= mx.z;
    }
    // Squared distance from the point to the box; 0 inside.
    float SqrDistance(const Vector3& p) const { return (ClosestPoint(p) - p).sqrMagnitude(); }
    // The point itself when inside, else the nearest point on the surface.
    Vector3 ClosestPoint(const Vector3& p) const { return Vector3::Max(min(), Vector3::Min(max(), p)); }
    // Slab test. distance is where the ray enters the box, 0 when its origin is inside.
    bool IntersectRay(const Ray& ray) const {
        float d;
        return IntersectRay(ray, d);
    }
    bool IntersectRay(const Ray& ray, float& distance) const;

    friend bool operator==(const Bounds& a, const Bounds& b) {
        return a.center == b.center && a.extents == b.extents;
    }
    friend bool operator!=(const Bounds& a, const Bounds& b) { return !(a == b); }
};

// Integer box of cells: position is the min corner, size the count per axis.
struct BoundsInt {
    Vector3Int position;
    Vector3Int size;

    constexpr BoundsInt() = default;
    constexpr BoundsInt(const Vector3Int& p, const Vector3Int& s) : position(p), size(s) {}

    Vector3Int min() const { return position; }
    Vector3Int max() const { return position + size; }
    // Min inclusive, max exclusive.
    bool Contains(const Vector3Int& p) const {
        Vector3Int mx = max();
        return p.x >= position.x && p.y >= position.y && p.z >= position.z && p.x < mx.x && p.y < mx.y &&
               p.z < mx.z;
    }
    friend bool operator==(const BoundsInt& a, const BoundsInt& b) {
        return a.position == b.position && a.size == b.size;
    }
};

}  // namespace OvraEngine
