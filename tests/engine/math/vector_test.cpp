/*
 * Checks the engine's 2D, 3D, 4D and integer vector types against values worked out by hand. Most
 * tests call one operation on small literals and compare the result with Near, which allows
 * rounding error, or with Equals and EXPECT_EQ where the arithmetic is exact in float. Normalizing
 * is driven by a table, so one body checks the member, in-place and static forms on the same rows.
 * The edge cases pinned here are near-zero lengths, zero axes, out-of-range blend factors and
 * indexes, and division by zero. No test shares state with another, so they can run in any order.
 */
#include <unordered_set>

#include "tests/engine/math/math_test_util.h"

namespace mathtest {
namespace {

// One row of the normalize table. Keep z at 0 in both vectors: the 2D check drops z, so a row with
// a z part would have a different length in 2D and its expected x and y would no longer fit.
struct NormalizeCase {
    Vector3 in;
    Vector3 expected;
};

class VectorNormalize : public ::testing::TestWithParam<NormalizeCase> {};

// Runs each row through the three ways to normalize, since normalized() returns a copy,
// Normalize() changes v itself and the static form takes an argument. A near-zero input must give
// exactly the zero row in all of them, not a division by a tiny length.
TEST_P(VectorNormalize, NearZeroGivesZero) {
    const NormalizeCase c = GetParam();
    EXPECT_TRUE(Near(c.in.normalized(), c.expected, 1e-6f));
    Vector3 v = c.in;
    v.Normalize();
    EXPECT_TRUE(Near(v, c.expected, 1e-6f));
    EXPECT_TRUE(Near(Vector3::Normalize(c.in), c.expected, 1e-6f));
    // The 2D and 4D vectors follow the same rule.
    EXPECT_TRUE(Near(Vector2(c.in.x, c.in.y).normalized(), Vector2(c.expected.x, c.expected.y), 1e-6f))
        << "2D " << Vector2(c.in.x, c.in.y);
    // The widened vector needs w = 0 for this to hold. With w = 1, the row (3, 4, 0) would be
    // divided by sqrt(26) instead of 5 and x would come out near 0.588, not 0.6.
    Vector4 v4 = Vector4(c.in).normalized();
    EXPECT_TRUE(Near(Vector3(v4), c.expected, 1e-6f)) << "4D";
}

// The rows bracket the cut-off: length 9e-6 gives zero, 2e-5 gives a unit vector. The row (5e-6,
// 5e-6, 0) has length about 7.1e-6, so it also falls below. The last row shows that a large length
// still scales down to 1.
INSTANTIATE_TEST_SUITE_P(Table, VectorNormalize,
                         ::testing::Values(NormalizeCase{Vector3(0, 0, 0), Vector3(0, 0, 0)},
                                           NormalizeCase{Vector3(9e-6f, 0, 0), Vector3(0, 0, 0)},
                                           NormalizeCase{Vector3(5e-6f, 5e-6f, 0), Vector3(0, 0, 0)},
                                           NormalizeCase{Vector3(2e-5f, 0, 0), Vector3(1, 0, 0)},
                                           NormalizeCase{Vector3(3, 4, 0), Vector3(0.6f, 0.8f, 0)},
                                           NormalizeCase{Vector3(0, -1e6f, 0), Vector3(0, -1, 0)}));

TEST(Vector3, EqualityUsesTheEngineTolerance) {
    const Vector3 a(1, 2, 3);
    EXPECT_TRUE(a == Vector3(1.000005f, 2, 3));  // squared distance 2.5e-11
    EXPECT_FALSE(a == Vector3(1.00002f, 2, 3));  // squared distance 4e-10
    EXPECT_TRUE(a != Vector3(1.00002f, 2, 3));
    // Equals has no tolerance, so it rejects the very pair that == accepts above. Tests that use
    // Equals therefore need results that are exact in float.
    EXPECT_FALSE(a.Equals(Vector3(1.000005f, 2, 3)));
    EXPECT_TRUE(Vector2(1, 2) == Vector2(1.000005f, 2));
    EXPECT_FALSE(Vector4(1, 2, 3, 4) == Vector4(1, 2, 3, 4.0001f));
}

TEST(Vector3, LeftHandedAxes) {
    // The three products follow the cycle right, up, forward. Swapping the operands of a cross
    // product flips its sign, so a change of handedness or of argument order fails here.
    EXPECT_TRUE(Near(Vector3::Cross(Vector3::right, Vector3::up), Vector3::forward));
    EXPECT_TRUE(Near(Vector3::Cross(Vector3::up, Vector3::forward), Vector3::right));
    EXPECT_TRUE(Near(Vector3::Cross(Vector3::forward, Vector3::right), Vector3::up));
    // 1*4 + 2*(-5) + 3*6 = 12, exact in float, hence the plain equality.
    EXPECT_EQ(Vector3::Dot(Vector3(1, 2, 3), Vector3(4, -5, 6)), 12.0f);
    EXPECT_TRUE(Vector3::left == -Vector3::right);
    EXPECT_TRUE(Vector3::back == -Vector3::forward);
    EXPECT_TRUE(Vector3::down == -Vector3::up);
}

TEST(Vector3, ArithmeticAndConversions) {
    // (2, 4, 6) minus (1, 1, 1) gives (1, 3, 5), which the next lines reuse as v.
    Vector3 v = Vector3(1, 2, 3) * 2.0f - Vector3::one;
    EXPECT_TRUE(v.Equals(Vector3(1, 3, 5)));
    EXPECT_TRUE((v / 2.0f).Equals(Vector3(0.5f, 1.5f, 2.5f)));
    EXPECT_TRUE(Vector3::Scale(v, Vector3(2, 0, -1)).Equals(Vector3(2, 0, -5)));
    // Relies on an implicit conversion from Vector2 that fills z with 0. The sum below uses it
    // too: (1, 1, 1) + (1, 2, 0) = (2, 3, 1).
    Vector3 widened = Vector2(7, 8);
    EXPECT_TRUE(widened.Equals(Vector3(7, 8, 0)));
    EXPECT_TRUE((Vector3(1, 1, 1) + Vector2(1, 2)).Equals(Vector3(2, 3, 1)));
    EXPECT_TRUE(Vector2(Vector3(4, 5, 6)).Equals(Vector2(4, 5)));
    EXPECT_TRUE(Vector3(Vector3Int(1, -2, 3)).Equals(Vector3(1, -2, 3)));
    // The product of two Vector2 values works part by part and is not a dot product, which would
    // be 23.
    EXPECT_TRUE((Vector2(2, 3) * Vector2(4, 5)).Equals(Vector2(8, 15)));
    // 9 + 16 + 144 = 169 is a perfect square, so the root can be compared exactly.
    EXPECT_EQ(Vector3(3, 4, 12).magnitude(), 13.0f);
    EXPECT_EQ(Vector3(3, 4, 12).sqrMagnitude(), 169.0f);
    EXPECT_EQ(Vector3::Distance(Vector3::zero, Vector3(0, 3, 4)), 5.0f);
}

// The index operator must give a reference, as the write through v[1] has to show up in v.y. The
// first index past the end differs by type: 3 for the three-part vectors, 4 for Vector4; -1 covers
// the lower end.
TEST(Vector3, IndexOutOfRangeThrows) {
    Vector3 v(1, 2, 3);
    EXPECT_EQ(v[2], 3.0f);
    v[1] = 5.0f;
    EXPECT_EQ(v.y, 5.0f);
    EXPECT_THROW(v[3], std::out_of_range);
    EXPECT_THROW(Vector2()[-1], std::out_of_range);
    EXPECT_THROW(Vector4()[4], std::out_of_range);
    EXPECT_THROW(Vector3Int()[3], std::out_of_range);
}

// Lerp limits t to the range 0 to 1, so 2 lands on b and -1 on a. LerpUnclamped carries on along
// the line: t = 2 gives twice b, since a is the origin.
TEST(Vector3, LerpClampsAndUnclampedExtrapolates) {
    const Vector3 a(0, 0, 0), b(10, -10, 20);
    EXPECT_TRUE(Near(Vector3::Lerp(a, b, 0.25f), Vector3(2.5f, -2.5f, 5)));
    EXPECT_TRUE(Near(Vector3::Lerp(a, b, 2.0f), b));
    EXPECT_TRUE(Near(Vector3::Lerp(a, b, -1.0f), a));
    EXPECT_TRUE(Near(Vector3::LerpUnclamped(a, b, 2.0f), Vector3(20, -20, 40)));
    EXPECT_TRUE(Near(Vector2::Lerp(Vector2(0, 0), Vector2(1, 1), 5.0f), Vector2(1, 1)));
}

TEST(Vector3, MoveTowardsNeverOvershoots) {
    EXPECT_TRUE(Near(Vector3::MoveTowards(Vector3::zero, Vector3(10, 0, 0), 3.0f), Vector3(3, 0, 0)));
    EXPECT_TRUE(Near(Vector3::MoveTowards(Vector3::zero, Vector3(0, 3, 4), 100.0f), Vector3(0, 3, 4)));
    // A negative step moves away from the target: from 0 towards +10 by -2 ends at -2.
    EXPECT_TRUE(Near(Vector3::MoveTowards(Vector3::zero, Vector3(10, 0, 0), -2.0f), Vector3(-2, 0, 0)));
    // With start and target equal the distance is 0, so there is no direction to divide out; the
    // point must come back unchanged rather than as NaN.
    EXPECT_TRUE(Near(Vector3::MoveTowards(Vector3::one, Vector3::one, 1.0f), Vector3::one));
    EXPECT_TRUE(Near(Vector2::MoveTowards(Vector2(0, 0), Vector2(0, 10), 4.0f), Vector2(0, 4)));
}

TEST(Vector3, ProjectionsAndReflection) {
    const Vector3 v(3, 4, 5);
    // The axis need not be a unit vector. Here v·n = 40 and n·n = 100, so the result is 0.4 * (0,
    // 10, 0) = (0, 4, 0).
    EXPECT_TRUE(Near(Vector3::Project(v, Vector3(0, 10, 0)), Vector3(0, 4, 0)));
    EXPECT_TRUE(Near(Vector3::ProjectOnPlane(v, Vector3::up), Vector3(3, 0, 5)));
    // A zero axis has no direction. Project then gives zero and ProjectOnPlane gives v back, so
    // the two parts still add up to v.
    EXPECT_TRUE(Near(Vector3::Project(v, Vector3::zero), Vector3::zero));
    EXPECT_TRUE(Near(Vector3::ProjectOnPlane(v, Vector3::zero), v));
    EXPECT_TRUE(Near(Vector3::Reflect(Vector3(1, -1, 0), Vector3::up), Vector3(1, 1, 0)));
    EXPECT_TRUE(Near(Vector2::Reflect(Vector2(1, -1), Vector2(0, 1)), Vector2(1, 1)));
}

TEST(Vector3, AnglesAndSignedAngles) {
    EXPECT_NEAR(Vector3::Angle(Vector3::up, Vector3::right), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector3::Angle(Vector3(1, 0, 0), Vector3(-5, 0, 0)), 180.0f, 1e-4f);
    // The second vector is parallel but rounded, so the computed cosine may land slightly above 1,
    // where acos gives NaN. The test wants exactly 0.
    EXPECT_EQ(Vector3::Angle(Vector3(0.3f, 0.2f, 0.1f), Vector3(0.3f, 0.2f, 0.1f) * 7.0f), 0.0f);
    EXPECT_EQ(Vector3::Angle(Vector3::zero, Vector3::up), 0.0f);
    // The sign comes from which side of the axis the cross product of the two vectors lies on.
    // Forward × right is up, so the angle is +90 about up and -90 about down.
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::right, Vector3::up), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::left, Vector3::up), -90.0f, 1e-4f);
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::right, Vector3::down), -90.0f, 1e-4f);
    EXPECT_NEAR(Vector2::SignedAngle(Vector2(1, 0), Vector2(0, 1)), 90.0f, 1e-4f);
    EXPECT_NEAR(Vector2::SignedAngle(Vector2(1, 0), Vector2(0, -1)), -90.0f, 1e-4f);
    EXPECT_NEAR(Vector2::Angle(Vector2(1, 1), Vector2(-1, 1)), 90.0f, 1e-4f);
}

TEST(Vector3, ClampMagnitudeMinMax) {
    // The length is 5 and the limit 2.5, so each part is halved. The next line stays below its
    // limit and must not be stretched to 10.
    EXPECT_TRUE(Near(Vector3::ClampMagnitude(Vector3(0, 3, 4), 2.5f), Vector3(0, 1.5f, 2)));
    EXPECT_TRUE(Near(Vector3::ClampMagnitude(Vector3(0, 3, 4), 10.0f), Vector3(0, 3, 4)));
    EXPECT_TRUE(Vector3::Min(Vector3(1, 5, -3), Vector3(2, 4, -4)).Equals(Vector3(1, 4, -4)));
    EXPECT_TRUE(Vector3::Max(Vector3(1, 5, -3), Vector3(2, 4, -4)).Equals(Vector3(2, 5, -3)));
}

TEST(Vector3, SlerpTurnsDirectionAndBlendsLength) {
    const float h = std::sqrt(0.5f);
    EXPECT_TRUE(Near(Vector3::Slerp(Vector3::right, Vector3::forward, 0.5f), Vector3(h, 0, h)));
    // Direction and length blend separately: halfway between lengths 2 and 4 is 3, at 45 degrees
    // from either end.
    Vector3 mid = Vector3::Slerp(Vector3::right * 2.0f, Vector3::forward * 4.0f, 0.5f);
    EXPECT_NEAR(mid.magnitude(), 3.0f, 1e-4f);
    EXPECT_NEAR(Vector3::Angle(mid, Vector3::right), 45.0f, 1e-3f);
    // Opposite vectors define no single plane to turn in, so the test fixes only what must hold:
    // unit length and a right angle to the start.
    Vector3 opposite = Vector3::Slerp(Vector3::right, Vector3::left, 0.5f);
    EXPECT_NEAR(opposite.magnitude(), 1.0f, 1e-4f);
    EXPECT_NEAR(Vector3::Dot(opposite, Vector3::right), 0.0f, 1e-4f);
    EXPECT_TRUE(Near(Vector3::Slerp(Vector3::right, Vector3::up, 3.0f), Vector3::up));
}

TEST(Vector3, SmoothDampReachesTarget) {
    Vector3 pos(0, 0, 0), velocity;
    const Vector3 target(3, -4, 12);
    // velocity carries over from call to call, so the same variable must be passed each time. 300
    // frames of 1/60 s make 5 s, twenty times the smoothing time of 0.25 s.
    for (int i = 0; i < 300; ++i) pos = Vector3::SmoothDamp(pos, target, velocity, 0.25f, Mathf::Infinity, 1.0f / 60.0f);
    EXPECT_TRUE(Near(pos, target, 1e-3f));
    velocity = Vector3::zero;
    // A frame time of 0 must not be divided by: both the position and the velocity have to come
    // back exact, not as NaN.
    Vector3 still = Vector3::SmoothDamp(target, target, velocity, 0.25f, Mathf::Infinity, 0.0f);
    EXPECT_TRUE(still.Equals(target));
    EXPECT_TRUE(velocity.Equals(Vector3::zero));
}

TEST(VectorInt, OperationsAndRounding) {
    Vector3Int a(1, 2, 3);
    EXPECT_EQ(a + Vector3Int::one, Vector3Int(2, 3, 4));
    EXPECT_EQ(a * 2, Vector3Int(2, 4, 6));
    EXPECT_EQ(Vector3Int::Scale(a, Vector3Int(-1, 0, 2)), Vector3Int(-1, 0, 6));
    // Flooring goes down, not towards zero, so -0.5 becomes -1. Rounding below sends halves to the
    // even neighbour: 0.5 to 0, 1.5 to 2 and -2.5 to -2.
    EXPECT_EQ(Vector3Int::FloorToInt(Vector3(-0.5f, 1.5f, 2.9f)), Vector3Int(-1, 1, 2));
    EXPECT_EQ(Vector3Int::RoundToInt(Vector3(0.5f, 1.5f, -2.5f)), Vector3Int(0, 2, -2));
    EXPECT_EQ(Vector2Int::CeilToInt(Vector2(-0.5f, 1.1f)), Vector2Int(0, 2));
    EXPECT_EQ(Vector2Int(3, 4).magnitude(), 5.0f);
    Vector2Int c(10, -10);
    c.Clamp(Vector2Int(0, 0), Vector2Int(5, 5));
    EXPECT_EQ(c, Vector2Int(5, 0));
}

TEST(VectorInt, UsableAsHashKeys) {
    // Needs a std::hash for the type as well as ==. Four entries with one repeat leave 3, and (1,
    // 0) and (0, 1) must stay apart even if their hashes were equal.
    std::unordered_set<Vector2Int> cells{{0, 0}, {1, 0}, {0, 1}, {1, 0}};
    EXPECT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells.count(Vector2Int(0, 1)), 1u);
    std::unordered_set<Vector3Int> voxels{{1, 2, 3}, {3, 2, 1}, {1, 2, 3}};
    EXPECT_EQ(voxels.size(), 2u);
}

}  // namespace
}  // namespace mathtest

namespace mathtest {
namespace {

TEST(Vector3, RotateTowardsLimitsAngleAndLength) {
    // The two limits act on their own: the direction turns 30 of the 90 degrees, and the length
    // grows by 0.5 from 1 towards 3, giving 1.5.
    const Vector3 turned = Vector3::RotateTowards(Vector3::forward, Vector3::right * 3.0f, 30.0f * Mathf::Deg2Rad, 0.5f);
    EXPECT_NEAR(Vector3::Angle(turned, Vector3::forward), 30.0f, 1e-3f);
    EXPECT_NEAR(turned.magnitude(), 1.5f, 1e-5f);
    EXPECT_TRUE(Near(Vector3::RotateTowards(Vector3::forward, Vector3::right * 3.0f, 10.0f, 10.0f), Vector3::right * 3.0f));
    // A zero start has no direction to turn from, so the result takes the target's direction at
    // the permitted length of 0.25.
    EXPECT_TRUE(Near(Vector3::RotateTowards(Vector3::zero, Vector3::up, 1.0f, 0.25f), Vector3(0, 0.25f, 0)));
}

TEST(VectorInt, DivisionByZeroThrowsInsteadOfTrapping) {
    // Integer division drops the fraction towards zero, so -7 / 2 is -3, unlike FloorToInt.
    // Dividing an int by zero is undefined in C++, so the operator must test the divisor first in
    // order to throw.
    EXPECT_EQ(Vector2Int(7, -7) / 2, Vector2Int(3, -3));
    EXPECT_EQ(Vector3Int(9, 6, -3) / 3, Vector3Int(3, 2, -1));
    EXPECT_THROW(Vector2Int(1, 1) / 0, std::domain_error);
    EXPECT_THROW(Vector3Int(1, 1, 1) / 0, std::domain_error);
}

}  // namespace
}  // namespace mathtest
