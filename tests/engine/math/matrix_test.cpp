/*
 * Checks 4x4 matrices that act on column vectors, with translation in the last column and the
 * rightmost factor applied first. The table tests build a matrix from translation, rotation and
 * scale, then invert it, apply it to points and take it apart again. The remaining tests pin
 * storage order, bounds checks, projections and the camera matrices, in which the camera looks
 * along +Z.
 */
#include "tests/engine/math/math_test_util.h"

namespace mathtest {
namespace {

struct TrsCase {
    Vector3 t;
    Vector3 euler;
    Vector3 s;
};

class MatrixTrs : public ::testing::TestWithParam<TrsCase> {};

TEST_P(MatrixTrs, TimesInverseIsIdentity) {
    const TrsCase c = GetParam();
    const Matrix4x4 m = Matrix4x4::TRS(c.t, Quaternion::Euler(c.euler), c.s);
    // Both orders are tried, so the inverse has to hold from the left and from the right.
    EXPECT_TRUE(NearMatrix(m * m.inverse(), Matrix4x4::identity));
    EXPECT_TRUE(NearMatrix(m.inverse() * m, Matrix4x4::identity));
}

TEST_P(MatrixTrs, TransformsLikeScaleThenRotateThenTranslate) {
    const TrsCase c = GetParam();
    const Quaternion q = Quaternion::Euler(c.euler);
    const Matrix4x4 m = Matrix4x4::TRS(c.t, q, c.s);
    const Vector3 p(0.5f, -2.0f, 3.0f);
    // The expected value is computed without a matrix, so it checks the TRS order independently:
    // scale first, then rotate, then translate.
    const Vector3 expected = c.t + q * Vector3::Scale(c.s, p);
    EXPECT_TRUE(Near(m.MultiplyPoint3x4(p), expected));
    EXPECT_TRUE(Near(m.MultiplyPoint(p), expected));
    // Directions take scale and rotation but no translation.
    EXPECT_TRUE(Near(m.MultiplyVector(p), q * Vector3::Scale(c.s, p)));
    EXPECT_TRUE(Near(Vector3(m * Vector4(p.x, p.y, p.z, 1.0f)), expected));
    EXPECT_TRUE(Near(m.inverse().MultiplyPoint3x4(expected), p));
}

TEST_P(MatrixTrs, DecomposesBack) {
    const TrsCase c = GetParam();
    const Quaternion q = Quaternion::Euler(c.euler);
    const Matrix4x4 m = Matrix4x4::TRS(c.t, q, c.s);
    EXPECT_TRUE(Near(m.GetPosition(), c.t));
    // A mirrored matrix can be split into more than one pair of rotation and scale, because the
    // negative sign may sit on another axis. For the case with scale -1 only the rebuilt matrix is
    // therefore compared.
    if (c.s.x > 0 && c.s.y > 0 && c.s.z > 0) {
        EXPECT_TRUE(Near(m.lossyScale(), c.s));
        EXPECT_TRUE(SameRotation(m.rotation(), q));
        EXPECT_TRUE(m.ValidTRS());
    }
    // A rebuild from the parts gives the same matrix, mirrored or not.
    EXPECT_TRUE(NearMatrix(Matrix4x4::TRS(m.GetPosition(), m.rotation(), m.lossyScale()), m));
}

INSTANTIATE_TEST_SUITE_P(Table, MatrixTrs,
                         ::testing::Values(TrsCase{Vector3::zero, Vector3::zero, Vector3::one},
                                           TrsCase{Vector3(1, 2, 3), Vector3(10, 20, 30), Vector3(1, 1, 1)},
                                           TrsCase{Vector3(-5, 0, 7), Vector3(0, 90, 0), Vector3(2, 3, 4)},
                                           TrsCase{Vector3(0.1f, 100, -3), Vector3(-45, 200, 15), Vector3(0.5f, 0.5f, 8)},
                                           TrsCase{Vector3(4, 4, 4), Vector3(30, 60, 90), Vector3(-1, 2, 1)}));

TEST(Matrix4x4, SingularInverseIsZero) {
    const Matrix4x4 flat = Matrix4x4::Scale(Vector3(1, 0, 1));
    EXPECT_EQ(flat.determinant(), 0.0f);
    // A zero determinant has no reciprocal; the inverse is then exactly the zero matrix and no
    // exception is thrown.
    EXPECT_TRUE(flat.inverse() == Matrix4x4::zero);
    EXPECT_NEAR(Matrix4x4::Scale(Vector3(2, 3, 4)).determinant(), 24.0f, 1e-4f);
    EXPECT_TRUE(Matrix4x4::identity.isIdentity());
}

TEST(Matrix4x4, ElementAccessRowsAndColumns) {
    Matrix4x4 m = Matrix4x4::TRS(Vector3(7, 8, 9), Quaternion::identity, Vector3::one);
    EXPECT_EQ(m(0, 3), 7.0f);
    EXPECT_EQ(m.Get(1, 3), 8.0f);
    // Index 14 is column 3, row 2, since 3 * 4 + 2 = 14: the z translation.
    EXPECT_EQ(m[14], 9.0f);  // column-major
    m.Set(2, 1, 5.0f);
    EXPECT_EQ(m.m21, 5.0f);
    EXPECT_TRUE(m.GetColumn(3) == Vector4(7, 8, 9, 1));
    EXPECT_TRUE(m.GetRow(2) == Vector4(0, 5, 1, 9));
    m.SetRow(3, Vector4(1, 2, 3, 4));
    // Column 0 takes one element from each row, so its last entry comes from the row just set.
    EXPECT_TRUE(m.GetColumn(0) == Vector4(1, 0, 0, 1));
    // By now m(0, 3) is 7 and m(3, 0) is 1, so a transpose that changed nothing would fail.
    EXPECT_EQ(m.transpose()(3, 0), m(0, 3));
    EXPECT_THROW(m(4, 0), std::out_of_range);
    EXPECT_THROW(m[16], std::out_of_range);
    EXPECT_THROW(m.GetColumn(-1), std::out_of_range);
}

TEST(Matrix4x4, ProductAppliesRightOperandFirst) {
    const Matrix4x4 move = Matrix4x4::Translate(Vector3(10, 0, 0));
    const Matrix4x4 turn = Matrix4x4::Rotate(Quaternion::Euler(0, 90, 0));
    // Forward turns into (1, 0, 0) and then moves by 10 to x = 11.
    EXPECT_TRUE(Near((move * turn).MultiplyPoint3x4(Vector3::forward), Vector3(11, 0, 0)));
    // Here the move comes first: (10, 0, 1) then turns 90 degrees about Y into (1, 0, -10).
    EXPECT_TRUE(Near((turn * move).MultiplyPoint3x4(Vector3::forward), Vector3(1, 0, -10)));
}

TEST(Matrix4x4, PerspectiveMapsNearAndFarToMinusOneAndOne) {
    const Matrix4x4 p = Matrix4x4::Perspective(90.0f, 2.0f, 1.0f, 100.0f);
    // MultiplyPoint divides by w, which a perspective matrix needs; the near plane lands on -1 and
    // the far plane on 1.
    EXPECT_NEAR(p.MultiplyPoint(Vector3(0, 0, 1)).z, -1.0f, 1e-5f);
    EXPECT_NEAR(p.MultiplyPoint(Vector3(0, 0, 100)).z, 1.0f, 1e-4f);
    // 90 degrees vertical: the top edge at depth 1 is y = 1; aspect 2 widens x.
    EXPECT_TRUE(Near(p.MultiplyPoint(Vector3(2, 1, 1)), Vector3(1, 1, -1)));
    // A point in front of the camera keeps the sign of x, so +Z depth must give a positive w.
    EXPECT_GT(p.MultiplyPoint(Vector3(1, 0, 10)).x, 0.0f);
    const Matrix4x4 o = Matrix4x4::Ortho(-4, 4, -2, 2, 0.5f, 10.5f);
    // An orthographic box maps its edges straight to -1 and 1: right 4 to 1, bottom -2 to -1 and
    // near 0.5 to -1.
    EXPECT_TRUE(Near(o.MultiplyPoint(Vector3(4, -2, 0.5f)), Vector3(1, -1, -1)));
    EXPECT_TRUE(Near(o.MultiplyPoint(Vector3(0, 0, 10.5f)), Vector3(0, 0, 1)));
    // Edges at 1 on a near plane at distance 1 mean 45 degrees to each side, the same as a 90
    // degree view with aspect 1.
    const Matrix4x4 f = Matrix4x4::Frustum(-1, 1, -1, 1, 1, 100);
    EXPECT_TRUE(NearMatrix(f, Matrix4x4::Perspective(90.0f, 1.0f, 1.0f, 100.0f)));
}

TEST(Matrix4x4, LookAtPlacesTheCameraAndItsInverseIsTheView) {
    const Vector3 eye(0, 5, -10), target(0, 5, 0);
    const Matrix4x4 place = Matrix4x4::LookAt(eye, target, Vector3::up);
    // This matrix goes from camera space to world space: 10 units ahead of the eye at z = -10 is
    // the target.
    EXPECT_TRUE(Near(place.MultiplyPoint3x4(Vector3(0, 0, 10)), target));
    const Matrix4x4 view = Matrix4x4::LookAtView(eye, target, Vector3::up);
    EXPECT_TRUE(NearMatrix(view, place.inverse()));
    EXPECT_TRUE(Near(view.MultiplyPoint3x4(target), Vector3(0, 0, 10)));  // in front: +Z
    // The view matrix goes the other way. This camera has no turn, so the result is just the point
    // minus the eye.
    EXPECT_TRUE(Near(view.MultiplyPoint3x4(Vector3(3, 6, 0)), Vector3(3, 1, 10)));  // right stays +X
}

}  // namespace
}  // namespace mathtest
