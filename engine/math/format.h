#pragma once
// Text forms of the math values, for logs and the scripts' tostring: vectors with two
// decimals "(1.00, 2.00, 3.00)", quaternions with five, colours as "RGBA(r, g, b, a)" with
// three, integer vectors and Color32 without decimals.

#include <iosfwd>
#include <string>

#include "engine/math/bounds.h"
#include "engine/math/color.h"
#include "engine/math/matrix.h"
#include "engine/math/quaternion.h"
#include "engine/math/ray.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"

namespace OvraEngine {

std::string ToString(const Vector2& v);
std::string ToString(const Vector3& v);
std::string ToString(const Vector4& v);
std::string ToString(const Vector2Int& v);
std::string ToString(const Vector3Int& v);
std::string ToString(const Quaternion& q);
std::string ToString(const Color& c);
std::string ToString(const Color32& c);
std::string ToString(const Rect& r);
std::string ToString(const Bounds& b);
std::string ToString(const Ray& r);
std::string ToString(const Plane& p);
// Four rows, tab-separated, each ending in a line break.
std::string ToString(const Matrix4x4& m);

std::ostream& operator<<(std::ostream& os, const Vector2& v);
std::ostream& operator<<(std::ostream& os, const Vector3& v);
std::ostream& operator<<(std::ostream& os, const Vector4& v);
std::ostream& operator<<(std::ostream& os, const Vector2Int& v);
std::ostream& operator<<(std::ostream& os, const Vector3Int& v);
std::ostream& operator<<(std::ostream& os, const Quaternion& q);
std::ostream& operator<<(std::ostream& os, const Color& c);
std::ostream& operator<<(std::ostream& os, const Color32& c);
std::ostream& operator<<(std::ostream& os, const Rect& r);
std::ostream& operator<<(std::ostream& os, const Bounds& b);
std::ostream& operator<<(std::ostream& os, const Ray& r);
std::ostream& operator<<(std::ostream& os, const Plane& p);
std::ostream& operator<<(std::ostream& os, const Matrix4x4& m);

}  // namespace OvraEngine
