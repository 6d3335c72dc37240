/*
 * Turns math values into text through one snprintf helper. Bounds, rays and planes are assembled
 * from the text of their vectors, so a change to the Vector3 form shows up in them too. The stream
 * operators insert the finished ToString result, so a stream's precision setting does not alter
 * the digits. The decimal separator follows the C locale.
 */
#include "engine/math/format.h"

#include <cstdio>
#include <ostream>

namespace OvraEngine {

namespace {

// Formats into a stack buffer first and allocates a larger string only if the text did not fit.
// Pattern and arguments must agree in number and type, as with printf itself.
template <typename... Args>
std::string Format(const char* pattern, Args... args) {
    char buffer[256];
    int n = std::snprintf(buffer, sizeof(buffer), pattern, args...);
    if (n < 0) return std::string();
    // snprintf returns the full length without the terminator even when it cuts the text off. A
    // length of 255 still fits, while 256 leaves no room for the terminator.
    if (static_cast<std::size_t>(n) < sizeof(buffer)) return std::string(buffer, static_cast<std::size_t>(n));
    // Huge values (1e38 printed in full) need more room.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), pattern, args...);
    // Drops the extra character that held the terminator.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

double D(float f) { return static_cast<double>(f); }

}  // namespace

// Rounding can hide small differences, and a small negative such as -0.001 prints as -0.00.
std::string ToString(const Vector2& v) { return Format("(%.2f, %.2f)", D(v.x), D(v.y)); }
std::string ToString(const Vector3& v) { return Format("(%.2f, %.2f, %.2f)", D(v.x), D(v.y), D(v.z)); }
std::string ToString(const Vector4& v) {
    return Format("(%.2f, %.2f, %.2f, %.2f)", D(v.x), D(v.y), D(v.z), D(v.w));
}
std::string ToString(const Vector2Int& v) { return Format("(%d, %d)", v.x, v.y); }
std::string ToString(const Vector3Int& v) { return Format("(%d, %d, %d)", v.x, v.y, v.z); }
std::string ToString(const Quaternion& q) {
    return Format("(%.5f, %.5f, %.5f, %.5f)", D(q.x), D(q.y), D(q.z), D(q.w));
}
// Channels are printed unclamped, so HDR values above 1 stay visible.
std::string ToString(const Color& c) {
    return Format("RGBA(%.3f, %.3f, %.3f, %.3f)", D(c.r), D(c.g), D(c.b), D(c.a));
}
std::string ToString(const Color32& c) {
    return Format("RGBA(%d, %d, %d, %d)", int(c.r), int(c.g), int(c.b), int(c.a));
}
std::string ToString(const Rect& r) {
    return Format("(x:%.2f, y:%.2f, width:%.2f, height:%.2f)", D(r.x), D(r.y), D(r.width), D(r.height));
}
// Prints the half size: a box of size (2, 2, 2) shows extents of (1.00, 1.00, 1.00).
std::string ToString(const Bounds& b) { return "Center: " + ToString(b.center) + ", Extents: " + ToString(b.extents); }
std::string ToString(const Ray& r) { return "Origin: " + ToString(r.origin) + ", Dir: " + ToString(r.direction); }
std::string ToString(const Plane& p) {
    // The closing bracket comes from the second pattern: normal (0, 1, 0) and distance 2 give
    // "(normal:(0.00, 1.00, 0.00), distance:2.00)".
    return "(normal:" + ToString(p.normal) + Format(", distance:%.2f)", D(p.distance));
}
std::string ToString(const Matrix4x4& m) {
    std::string out;
    for (int row = 0; row < 4; ++row) {
        // Each row is formatted by its own call, so the stack buffer has to hold only four numbers
        // at a time.
        out += Format("%.5f\t%.5f\t%.5f\t%.5f\n", D(m(row, 0)), D(m(row, 1)), D(m(row, 2)), D(m(row, 3)));
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const Vector2& v) { return os << ToString(v); }
std::ostream& operator<<(std::ostream& os, const Vector3& v) { return os << ToString(v); }
std::ostream& operator<<(std::ostream& os, const Vector4& v) { return os << ToString(v); }
std::ostream& operator<<(std::ostream& os, const Vector2Int& v) { return os << ToString(v); }
std::ostream& operator<<(std::ostream& os, const Vector3Int& v) { return os << ToString(v); }
std::ostream& operator<<(std::ostream& os, const Quaternion& q) { return os << ToString(q); }
std::ostream& operator<<(std::ostream& os, const Color& c) { return os << ToString(c); }
std::ostream& operator<<(std::ostream& os, const Color32& c) { return os << ToString(c); }
std::ostream& operator<<(std::ostream& os, const Rect& r) { return os << ToString(r); }
std::ostream& operator<<(std::ostream& os, const Bounds& b) { return os << ToString(b); }
std::ostream& operator<<(std::ostream& os, const Ray& r) { return os << ToString(r); }
std::ostream& operator<<(std::ostream& os, const Plane& p) { return os << ToString(p); }
std::ostream& operator<<(std::ostream& os, const Matrix4x4& m) { return os << ToString(m); }

}  // namespace OvraEngine
