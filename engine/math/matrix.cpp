/*
 * Matrix algebra that is delegated to glm, plus decomposition of transforms and construction of
 * camera matrices. Inverse, transpose and determinant copy the 16 floats into a glm::mat4 and copy
 * matrix results back. rotation and lossyScale read the columns and must agree on where a mirror
 * goes, so that together they rebuild the matrix. LookAt and LookAtView combine LookRotation with
 * TRS.
 */
#include "engine/math/matrix.h"

#include <cstring>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace OvraEngine {

namespace {

// FromGlm copies 16 floats as raw memory, so a size change on either side has to stop the build.
static_assert(sizeof(Matrix4x4) == sizeof(glm::mat4), "Matrix4x4 must share glm::mat4's layout");

glm::mat4 ToGlm(const Matrix4x4& m) { return glm::make_mat4(m.data()); }

Matrix4x4 FromGlm(const glm::mat4& g) {
    Matrix4x4 m;
    std::memcpy(m.data(), glm::value_ptr(g), sizeof(float) * 16);
    return m;
}

Vector3 Column3(const Matrix4x4& m, int c) {
    Vector4 v = m.GetColumn(c);
    return Vector3(v.x, v.y, v.z);
}

}  // namespace

Matrix4x4 Matrix4x4::inverse() const {
    const glm::mat4 g = ToGlm(*this);
    const float det = glm::determinant(g);
    // The zero test is exact, so a tiny but non-zero determinant still goes on to glm::inverse.
    if (det == 0.0f || !std::isfinite(det)) return zero;
    return FromGlm(glm::inverse(g));
}

Matrix4x4 Matrix4x4::transpose() const { return FromGlm(glm::transpose(ToGlm(*this))); }

float Matrix4x4::determinant() const { return glm::determinant(ToGlm(*this)); }

Quaternion Matrix4x4::rotation() const {
    // Column 0 is not read, so a flipped x axis cannot affect the result. LookRotation normalizes,
    // which removes the scale.
    Vector3 forward = Column3(*this, 2);
    Vector3 up = Column3(*this, 1);
    // A mirrored matrix keeps its rotation with the mirror put on x (see lossyScale).
    return Quaternion::LookRotation(forward, up);
}

Vector3 Matrix4x4::lossyScale() const {
    Vector3 s(Column3(*this, 0).magnitude(), Column3(*this, 1).magnitude(), Column3(*this, 2).magnitude());
    // The triple product is negative for a mirrored basis. Scale(2, -3, 4) gives -24 and reads
    // back as (-2, 3, 4), with rotation supplying a half turn about z.
    const float det3 = Vector3::Dot(Vector3::Cross(Column3(*this, 0), Column3(*this, 1)), Column3(*this, 2));
    if (det3 < 0.0f) s.x = -s.x;
    return s;
}

bool Matrix4x4::ValidTRS() const {
    if (m30 != 0.0f || m31 != 0.0f || m32 != 0.0f || m33 != 1.0f) return false;
    const Vector3 c0 = Column3(*this, 0), c1 = Column3(*this, 1), c2 = Column3(*this, 2);
    const float l0 = c0.magnitude(), l1 = c1.magnitude(), l2 = c2.magnitude();
    if (l0 <= kNormalizeEpsilon || l1 <= kNormalizeEpsilon || l2 <= kNormalizeEpsilon) return false;
    const float tolerance = 1e-4f;
    // Dividing by the lengths leaves the cosine between columns, so the tolerance does not depend
    // on scale. Mirrored matrices pass too.
    return std::fabs(Vector3::Dot(c0, c1)) / (l0 * l1) < tolerance &&
           std::fabs(Vector3::Dot(c0, c2)) / (l0 * l2) < tolerance &&
           std::fabs(Vector3::Dot(c1, c2)) / (l1 * l2) < tolerance;
}

Matrix4x4 Matrix4x4::Perspective(float fovDegrees, float aspect, float zNear, float zFar) {
    const float f = 1.0f / std::tan(fovDegrees * Mathf::Deg2Rad * 0.5f);
    const float depth = zFar - zNear;
    Matrix4x4 m;
    m.m00 = f / aspect;
    m.m11 = f;
    m.m22 = (zFar + zNear) / depth;
    m.m23 = -2.0f * zFar * zNear / depth;
    // Copies view z into w for the later divide. With near 1 and far 3, m22 is 2 and m23 is -3: z
    // = 1 gives -1 / 1 and z = 3 gives 3 / 3.
    m.m32 = 1.0f;
    return m;
}

Matrix4x4 Matrix4x4::Frustum(float left, float right, float bottom, float top, float zNear, float zFar) {
    Matrix4x4 m;
    m.m00 = 2.0f * zNear / (right - left);
    // Shifts an off-centre window in proportion to z, so the shift survives the divide; a
    // symmetric window gives 0.
    m.m02 = -(right + left) / (right - left);
    m.m11 = 2.0f * zNear / (top - bottom);
    m.m12 = -(top + bottom) / (top - bottom);
    m.m22 = (zFar + zNear) / (zFar - zNear);
    m.m23 = -2.0f * zFar * zNear / (zFar - zNear);
    m.m32 = 1.0f;
    return m;
}

Matrix4x4 Matrix4x4::Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
    Matrix4x4 m;
    m.m00 = 2.0f / (right - left);
    // The shift sits in the translation column because w stays 1: left 0 and right 10 map x to 0.2
    // * x - 1.
    m.m03 = -(right + left) / (right - left);
    m.m11 = 2.0f / (top - bottom);
    m.m13 = -(top + bottom) / (top - bottom);
    m.m22 = 2.0f / (zFar - zNear);
    m.m23 = -(zFar + zNear) / (zFar - zNear);
    m.m33 = 1.0f;
    return m;
}

Matrix4x4 Matrix4x4::LookAt(const Vector3& from, const Vector3& to, const Vector3& up) {
    return TRS(from, Quaternion::LookRotation(to - from, up), Vector3::one);
}

Matrix4x4 Matrix4x4::LookAtView(const Vector3& from, const Vector3& to, const Vector3& up) {
    // The inverse of a rigid transform: transposed rotation, rotated negative translation.
    const Quaternion inv = Quaternion::Inverse(Quaternion::LookRotation(to - from, up));
    // TRS rotates before it translates, so -from must already be rotated to yield inv * (p -
    // from).
    return TRS(inv * -from, inv, Vector3::one);
}

}  // namespace OvraEngine
