/*
 * Handles rectangles whose sizes may be negative and maps between normalised and plain
 * coordinates. The inverse-aware overlap test sorts both rectangles' edges first, then reuses the
 * strict test; without allowInverse both methods defer to the plain overloads.
 */
#include "engine/math/rect.h"

#include <utility>

namespace OvraEngine {

namespace {

Rect Ordered(const Rect& r) {
    float x0 = r.xMin(), x1 = r.xMax(), y0 = r.yMin(), y1 = r.yMax();
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    return Rect::MinMaxRect(x0, y0, x1, y1);
}

}  // namespace

bool Rect::Contains(const Vector3& p, bool allowInverse) const {
    if (!allowInverse) return Contains(p);
    // The edge at xMin stays the inclusive one when width is negative: x = 10 with width = -4
    // accepts 10 but not 6.
    const bool inX = (width < 0.0f && p.x <= xMin() && p.x > xMax()) ||
                     (width >= 0.0f && p.x >= xMin() && p.x < xMax());
    const bool inY = (height < 0.0f && p.y <= yMin() && p.y > yMax()) ||
                     (height >= 0.0f && p.y >= yMin() && p.y < yMax());
    return inX && inY;
}

bool Rect::Overlaps(const Rect& other, bool allowInverse) const {
    if (!allowInverse) return Overlaps(other);
    return Ordered(*this).Overlaps(Ordered(other));
}

Vector2 Rect::NormalizedToPoint(const Rect& r, const Vector2& normalized) {
    return Vector2(Mathf::Lerp(r.xMin(), r.xMax(), normalized.x), Mathf::Lerp(r.yMin(), r.yMax(), normalized.y));
}

Vector2 Rect::PointToNormalized(const Rect& r, const Vector2& point) {
    return Vector2(Mathf::InverseLerp(r.xMin(), r.xMax(), point.x), Mathf::InverseLerp(r.yMin(), r.yMax(), point.y));
}

}  // namespace OvraEngine
