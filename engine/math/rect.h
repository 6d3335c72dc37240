#pragma once
// Axis-aligned 2D rectangle: x, y is the min corner, width/height may be negative while
// being edited (xMin/xMax then swap meaning; Contains and Overlaps can allow that).

#include "engine/math/mathf.h"
#include "engine/math/vector.h"

namespace OvraEngine {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
    constexpr Rect(const Vector2& position, const Vector2& size)
        : x(position.x), y(position.y), width(size.x), height(size.y) {}

    static const Rect zero;
    static Rect MinMaxRect(float xmin, float ymin, float xmax, float ymax) {
        return Rect(xmin, ymin, xmax - xmin, ymax - ymin);
    }

    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }
    Vector2 position() const { return Vector2(x, y); }
    Vector2 size() const { return Vector2(width, height); }
    Vector2 min() const { return Vector2(xMin(), yMin()); }
    Vector2 max() const { return Vector2(xMax(), yMax()); }
    Vector2 center() const { return Vector2(x + width * 0.5f, y + height * 0.5f); }

    // Moving one edge keeps the opposite edge where it is.
    void SetXMin(float v) { float xmax = xMax(); x = v; width = xmax - x; }
    void SetYMin(float v) { float ymax = yMax(); y = v; height = ymax - y; }
    void SetXMax(float v) { width = v - x; }
    void SetYMax(float v) { height = v - y; }
    void SetMin(const Vector2& v) { SetXMin(v.x); SetYMin(v.y); }
    void SetMax(const Vector2& v) { SetXMax(v.x); SetYMax(v.y); }
    void SetPosition(const Vector2& v) { x = v.x; y = v.y; }
    void SetSize(const Vector2& v) { width = v.x; height = v.y; }
    void SetCenter(const Vector2& c) { x = c.x - width * 0.5f; y = c.y - height * 0.5f; }
    void Set(float nx, float ny, float w, float h) { x = nx; y = ny; width = w; height = h; }

    // Min edges inclusive, max edges exclusive.
    bool Contains(const Vector2& p) const {
        return p.x >= xMin() && p.x < xMax() && p.y >= yMin() && p.y < yMax();
    }
    bool Contains(const Vector3& p) const { return Contains(Vector2(p.x, p.y)); }
    // With allowInverse a rect of negative width/height is treated as its normalised form.
    bool Contains(const Vector3& p, bool allowInverse) const;
    // Strict: rects that only touch do not overlap.
    bool Overlaps(const Rect& other) const {
        return other.xMax() > xMin() && other.xMin() < xMax() && other.yMax() > yMin() &&
               other.yMin() < yMax();
    }
    bool Overlaps(const Rect& other, bool allowInverse) const;

    // Point at normalised coordinates (0..1, clamped) and back.
    static Vector2 NormalizedToPoint(const Rect& r, const Vector2& normalized);
    static Vector2 PointToNormalized(const Rect& r, const Vector2& point);

    friend bool operator==(const Rect& a, const Rect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
    friend bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }
};

inline constexpr Rect Rect::zero{0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace OvraEngine
