#pragma once
// 4x4 float matrix, column vectors (p' = M * p), stored column-major in the fields
// m00 m10 m20 m30 m01 ... m33 (m<row><col>), the same layout as glm::mat4.
//
// Camera conventions of this engine: view space is left-handed like the world, the camera
// looking down +Z with +Y up and +X right. LookAt(from, to, up) is the camera-to-world
// matrix of a camera at from facing to; its inverse (LookAtView) is the world-to-view
// matrix. Perspective and Ortho map view depth z in [near, far] to clip depth [-1, 1]
// (after the divide by w), x right and y up in [-1, 1].

#include <stdexcept>

#include "engine/math/quaternion.h"
#include "engine/math/vector.h"

namespace OvraEngine {

struct Matrix4x4 {
    float m00 = 0, m10 = 0, m20 = 0, m30 = 0;
    float m01 = 0, m11 = 0, m21 = 0, m31 = 0;
    float m02 = 0, m12 = 0, m22 = 0, m32 = 0;
    float m03 = 0, m13 = 0, m23 = 0, m33 = 0;

    constexpr Matrix4x4() = default;
    // From four columns.
    constexpr Matrix4x4(const Vector4& c0, const Vector4& c1, const Vector4& c2, const Vector4& c3)
        : m00(c0.x), m10(c0.y), m20(c0.z), m30(c0.w),
          m01(c1.x), m11(c1.y), m21(c1.z), m31(c1.w),
          m02(c2.x), m12(c2.y), m22(c2.z), m32(c2.w),
          m03(c3.x), m13(c3.y), m23(c3.z), m33(c3.w) {}

    static const Matrix4x4 identity;
    static const Matrix4x4 zero;

    // Column-major element pointer (16 floats), for handing to code that wants an array.
    float* data() { return &m00; }
    const float* data() const { return &m00; }

    // Element by column-major index 0..15; out of range throws std::out_of_range.
    float& operator[](int index) {
        if (index < 0 || index >= 16) throw std::out_of_range("Invalid matrix index!");
        return data()[index];
    }
    float operator[](int index) const { return const_cast<Matrix4x4&>(*this)[index]; }
    // Element at (row, col); out of range throws std::out_of_range.
    float& operator()(int row, int col) {
        if (row < 0 || row >= 4 || col < 0 || col >= 4) throw std::out_of_range("Invalid matrix index!");
        return data()[row + col * 4];
    }
    float operator()(int row, int col) const { return const_cast<Matrix4x4&>(*this)(row, col); }
    float Get(int row, int col) const { return (*this)(row, col); }
    void Set(int row, int col, float value) { (*this)(row, col) = value; }

    Vector4 GetColumn(int index) const {
        if (index < 0 || index >= 4) throw std::out_of_range("Invalid column index!");
        const float* c = data() + index * 4;
        return Vector4(c[0], c[1], c[2], c[3]);
    }
    Vector4 GetRow(int index) const {
        if (index < 0 || index >= 4) throw std::out_of_range("Invalid row index!");
        const float* d = data();
        return Vector4(d[index], d[index + 4], d[index + 8], d[index + 12]);
    }
    void SetColumn(int index, const Vector4& c) {
        if (index < 0 || index >= 4) throw std::out_of_range("Invalid column index!");
        float* d = data() + index * 4;
        d[0] = c.x; d[1] = c.y; d[2] = c.z; d[3] = c.w;
    }
    void SetRow(int index, const Vector4& r) {
        if (index < 0 || index >= 4) throw std::out_of_range("Invalid row index!");
        float* d = data();
        d[index] = r.x; d[index + 4] = r.y; d[index + 8] = r.z; d[index + 12] = r.w;
    }

    // Full multiply with the divide by w (for projections).
    Vector3 MultiplyPoint(const Vector3& p) const {
        float x = m00 * p.x + m01 * p.y + m02 * p.z + m03;
        float y = m10 * p.x + m11 * p.y + m12 * p.z + m13;
        float z = m20 * p.x + m21 * p.y + m22 * p.z + m23;
        float w = m30 * p.x + m31 * p.y + m32 * p.z + m33;
        float inv = 1.0f / w;
        return Vector3(x * inv, y * inv, z * inv);
    }
    // Affine transforms only: ignores the bottom row.
    Vector3 MultiplyPoint3x4(const Vector3& p) const {
        return Vector3(m00 * p.x + m01 * p.y + m02 * p.z + m03,
                       m10 * p.x + m11 * p.y + m12 * p.z + m13,
                       m20 * p.x + m21 * p.y + m22 * p.z + m23);
    }
    // Directions: no translation.
    Vector3 MultiplyVector(const Vector3& v) const {
        return Vector3(m00 * v.x + m01 * v.y + m02 * v.z,
                       m10 * v.x + m11 * v.y + m12 * v.z,
                       m20 * v.x + m21 * v.y + m22 * v.z);
    }

    friend Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
        Matrix4x4 r;
        const float* A = a.data();
        const float* B = b.data();
        float* R = r.data();
        for (int c = 0; c < 4; ++c) {
            const float b0 = B[c * 4 + 0], b1 = B[c * 4 + 1], b2 = B[c * 4 + 2], b3 = B[c * 4 + 3];
            for (int row = 0; row < 4; ++row) {
                R[c * 4 + row] = A[row] * b0 + A[4 + row] * b1 + A[8 + row] * b2 + A[12 + row] * b3;
            }
        }
        return r;
    }
    friend Vector4 operator*(const Matrix4x4& m, const Vector4& v) {
        return Vector4(m.m00 * v.x + m.m01 * v.y + m.m02 * v.z + m.m03 * v.w,
                       m.m10 * v.x + m.m11 * v.y + m.m12 * v.z + m.m13 * v.w,
                       m.m20 * v.x + m.m21 * v.y + m.m22 * v.z + m.m23 * v.w,
                       m.m30 * v.x + m.m31 * v.y + m.m32 * v.z + m.m33 * v.w);
    }
    // Exact element-wise comparison.
    friend bool operator==(const Matrix4x4& a, const Matrix4x4& b) {
        for (int i = 0; i < 16; ++i) {
            if (a.data()[i] != b.data()[i]) return false;
        }
        return true;
    }
    friend bool operator!=(const Matrix4x4& a, const Matrix4x4& b) { return !(a == b); }

    // Translation * rotation * scale.
    static Matrix4x4 TRS(const Vector3& t, const Quaternion& q, const Vector3& s) {
        const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
        const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
        const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
        Matrix4x4 m;
        m.m00 = (1.0f - 2.0f * (yy + zz)) * s.x;
        m.m10 = (2.0f * (xy + wz)) * s.x;
        m.m20 = (2.0f * (xz - wy)) * s.x;
        m.m01 = (2.0f * (xy - wz)) * s.y;
        m.m11 = (1.0f - 2.0f * (xx + zz)) * s.y;
        m.m21 = (2.0f * (yz + wx)) * s.y;
        m.m02 = (2.0f * (xz + wy)) * s.z;
        m.m12 = (2.0f * (yz - wx)) * s.z;
        m.m22 = (1.0f - 2.0f * (xx + yy)) * s.z;
        m.m03 = t.x;
        m.m13 = t.y;
        m.m23 = t.z;
        m.m33 = 1.0f;
        return m;
    }
    static Matrix4x4 Translate(const Vector3& t) { return TRS(t, Quaternion::identity, Vector3::one); }
    static Matrix4x4 Rotate(const Quaternion& q) { return TRS(Vector3::zero, q, Vector3::one); }
    static Matrix4x4 Scale(const Vector3& s) { return TRS(Vector3::zero, Quaternion::identity, s); }
    void SetTRS(const Vector3& t, const Quaternion& q, const Vector3& s) { *this = TRS(t, q, s); }

    // Inverse; a singular matrix gives the zero matrix.
    Matrix4x4 inverse() const;
    Matrix4x4 transpose() const;
    float determinant() const;
    bool isIdentity() const { return *this == identity; }
    static Matrix4x4 Inverse(const Matrix4x4& m) { return m.inverse(); }
    static Matrix4x4 Transpose(const Matrix4x4& m) { return m.transpose(); }
    static float Determinant(const Matrix4x4& m) { return m.determinant(); }

    // Decomposition of a TRS matrix.
    Vector3 GetPosition() const { return Vector3(m03, m13, m23); }
    Quaternion rotation() const;
    // Column lengths; the x scale turns negative when the matrix mirrors.
    Vector3 lossyScale() const;
    // True when the upper 3x3 is a rotation times a non-degenerate scale.
    bool ValidTRS() const;

    static Matrix4x4 Perspective(float fovDegrees, float aspect, float zNear, float zFar);
    static Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar);
    static Matrix4x4 Frustum(float left, float right, float bottom, float top, float zNear, float zFar);
    static Matrix4x4 LookAt(const Vector3& from, const Vector3& to, const Vector3& up);
    static Matrix4x4 LookAtView(const Vector3& from, const Vector3& to, const Vector3& up);
};

inline constexpr Matrix4x4 Matrix4x4::identity{Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0),
                                               Vector4(0, 0, 1, 0), Vector4(0, 0, 0, 1)};
inline constexpr Matrix4x4 Matrix4x4::zero{};

}  // namespace OvraEngine
