/*
 * Checks rotations mostly by what they do to vectors or by the angle between them, because q and
 * -q stand for the same rotation and their components may differ in sign. Euler angles are in
 * degrees, turn about Z, then X, then Y, and read back within [0, 360). Table tests cover Euler
 * conversion, look rotations and turns from one vector onto another; the rest cover interpolation,
 * composition, inversion and degenerate input such as zero vectors and zero quaternions.
 */
#include "tests/engine/math/math_test_util.h"

namespace mathtest {
namespace {

// Angle equality modulo 360.
::testing::AssertionResult SameAngles(const Vector3& actual, const Vector3& expected, float tol = 0.02f) {
    for (int i = 0; i < 3; ++i) {
        // The condition is written as a negation so that NaN, which fails both comparisons, is
        // reported as outside.
        if (!(actual[i] >= 0.0f && actual[i] < 360.0f)) {
            return ::testing::AssertionFailure() << actual << " component " << i << " is outside [0, 360)";
        }
        // Comparing through DeltaAngle lets 359.99 match 0, which are only 0.01 degrees apart.
        if (std::fabs(Mathf::DeltaAngle(actual[i], expected[i])) > tol) {
            return ::testing::AssertionFailure() << actual << " differs from " << expected << " at " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

struct TurnCase {
    Vector3 euler;
    Vector3 in;
    Vector3 out;
};

class QuaternionEulerTurns : public ::testing::TestWithParam<TurnCase> {};

// Each case tells the order apart: Z first, then X, then Y.
TEST_P(QuaternionEulerTurns, AppliesZThenXThenY) {
    const TurnCase c = GetParam();
    EXPECT_TRUE(Near(Quaternion::Euler(c.euler) * c.in, c.out)) << "Euler" << c.euler << " * " << c.in;
}

// The cases with two angles pick a vector that the last turn leaves alone. For (90, 90, 0), X
// takes forward to down and Y keeps it there, whereas the reverse order would end at right.
INSTANTIATE_TEST_SUITE_P(
    Table, QuaternionEulerTurns,
    ::testing::Values(TurnCase{Vector3(0, 90, 0), Vector3::forward, Vector3::right},
                      TurnCase{Vector3(90, 0, 0), Vector3::forward, Vector3::down},
                      TurnCase{Vector3(0, 0, 90), Vector3::right, Vector3::up},
                      TurnCase{Vector3(90, 90, 0), Vector3::forward, Vector3::down},  // Y then X gives right
                      TurnCase{Vector3(0, 90, 90), Vector3::right, Vector3::up},      // Y then Z gives back
                      TurnCase{Vector3(90, 0, 90), Vector3::right, Vector3::forward}, // X then Z gives up
                      TurnCase{Vector3(0, -90, 0), Vector3::forward, Vector3::left}));

TEST(Quaternion, EulerMatchesTheAxisProduct) {
    const Vector3 e(30, 45, 60);
    // In a product the rightmost factor acts first, so this reads Z, then X, then Y.
    const Quaternion expected = Quaternion::AngleAxis(e.y, Vector3::up) * Quaternion::AngleAxis(e.x, Vector3::right) *
                                Quaternion::AngleAxis(e.z, Vector3::forward);
    EXPECT_TRUE(SameRotation(Quaternion::Euler(e), expected));
    // Swapping the X and Y factors must give a visibly different rotation, which shows that these
    // angles can tell the two orders apart.
    EXPECT_FALSE(SameRotation(Quaternion::Euler(e), Quaternion::AngleAxis(e.x, Vector3::right) *
                                                        Quaternion::AngleAxis(e.y, Vector3::up) *
                                                        Quaternion::AngleAxis(e.z, Vector3::forward)));
}

// The angles put in and the ones expected back differ wherever several triples describe one
// rotation.
struct EulerCase {
    Vector3 in;
    Vector3 readBack;
};

class QuaternionEulerRoundTrip : public ::testing::TestWithParam<EulerCase> {};

TEST_P(QuaternionEulerRoundTrip, ReadsBackInZeroTo360) {
    const EulerCase c = GetParam();
    const Quaternion q = Quaternion::Euler(c.in);
    const Vector3 e = q.eulerAngles();
    EXPECT_TRUE(SameAngles(e, c.readBack)) << "from " << c.in;
    // Whatever the angles read, they describe the same rotation.
    EXPECT_TRUE(SameRotation(Quaternion::Euler(e), q, 0.05f)) << "from " << c.in << " read " << e;
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuaternionEulerRoundTrip,
    ::testing::Values(EulerCase{Vector3(0, 0, 0), Vector3(0, 0, 0)}, EulerCase{Vector3(10, 20, 30), Vector3(10, 20, 30)},
                      EulerCase{Vector3(-10, -20, -30), Vector3(350, 340, 330)},
                      EulerCase{Vector3(370, 720, -360), Vector3(10, 0, 0)},
                      EulerCase{Vector3(45, 180, 90), Vector3(45, 180, 90)},
                      EulerCase{Vector3(89, 10, 20), Vector3(89, 10, 20)},
                      EulerCase{Vector3(-89, 300, 200), Vector3(271, 300, 200)},
                      EulerCase{Vector3(0, -0.00001f, 0), Vector3(0, 0, 0)},
                      // Pitch past the pole reads back as the equivalent pitch in [-90, 90].
                      EulerCase{Vector3(180, 0, 0), Vector3(0, 180, 180)},
                      EulerCase{Vector3(100, 0, 0), Vector3(80, 180, 180)},
                      // Gimbal poles: roll folds into yaw.
                      EulerCase{Vector3(90, 30, 0), Vector3(90, 30, 0)},
                      EulerCase{Vector3(90, 30, 20), Vector3(90, 10, 0)},
                      EulerCase{Vector3(-90, 30, 20), Vector3(270, 50, 0)},
                      EulerCase{Vector3(270, 0, 45), Vector3(270, 45, 0)}));

struct LookCase {
    Vector3 forward;
    Vector3 up;
};

class QuaternionLookRotation : public ::testing::TestWithParam<LookCase> {};

TEST_P(QuaternionLookRotation, PointsForwardWithUpInPlane) {
    const LookCase c = GetParam();
    const Quaternion q = Quaternion::LookRotation(c.forward, c.up);
    EXPECT_NEAR(std::sqrt(Quaternion::Dot(q, q)), 1.0f, 1e-5f);
    // The forward vectors come in several lengths, and only their direction may count.
    EXPECT_TRUE(Near(q * Vector3::forward, c.forward.normalized()));
    const Vector3 up = q * Vector3::up;
    // Up is the given up made perpendicular to forward.
    EXPECT_TRUE(Near(up, Vector3::ProjectOnPlane(c.up, c.forward).normalized()));
    // The third axis fixes the handedness: up (0, 1, 0) cross forward (0, 0, 1) is right (1, 0,
    // 0). Without this check a mirrored basis could go unnoticed.
    EXPECT_TRUE(Near(q * Vector3::right, Vector3::Cross(up, q * Vector3::forward)));
}

// None of these pairs is parallel, since projecting up would then leave a zero vector and no
// expected direction. For forward (1, 1, 0) and up (0, 1, 0) the projection is (-0.5, 0.5, 0),
// which is then normalised.
INSTANTIATE_TEST_SUITE_P(Table, QuaternionLookRotation,
                         ::testing::Values(LookCase{Vector3::forward, Vector3::up}, LookCase{Vector3::right, Vector3::up},
                                           LookCase{Vector3::back, Vector3::up}, LookCase{Vector3(1, 1, 0), Vector3::up},
                                           LookCase{Vector3(0, 0, 5), Vector3(1, 1, 0)},
                                           LookCase{Vector3::up, Vector3::forward},
                                           LookCase{Vector3(-2, -3, 4), Vector3(0, 2, 0)}));

TEST(Quaternion, LookRotationKnownValuesAndDegenerateInput) {
    EXPECT_TRUE(SameRotation(Quaternion::LookRotation(Vector3::right), Quaternion::Euler(0, 90, 0)));
    EXPECT_TRUE(SameRotation(Quaternion::LookRotation(Vector3::back), Quaternion::Euler(0, 180, 0)));
    // Looking down is a positive pitch: (0, -1, 1) lies 45 degrees below the horizon.
    EXPECT_TRUE(SameRotation(Quaternion::LookRotation(Vector3(0, -1, 1)), Quaternion::Euler(45, 0, 0)));
    EXPECT_TRUE(SameRotation(Quaternion::LookRotation(Vector3::zero), Quaternion::identity));
    // Up parallel to forward: still faces forward, no NaN.
    const Quaternion q = Quaternion::LookRotation(Vector3::up, Vector3::up);
    // The roll about forward is arbitrary in this case, so just the facing direction is checked.
    EXPECT_TRUE(Near(q * Vector3::forward, Vector3::up));
    EXPECT_FALSE(std::isnan(q.w));
}

TEST(Quaternion, AngleAxisAndBack) {
    // The axis has length 2 on purpose; it has to be normalised on the way in and comes back as a
    // unit vector.
    const Quaternion q = Quaternion::AngleAxis(120.0f, Vector3(0, 2, 0));
    float angle = 0.0f;
    Vector3 axis;
    q.ToAngleAxis(angle, axis);
    EXPECT_NEAR(angle, 120.0f, 1e-3f);
    EXPECT_TRUE(Near(axis, Vector3::up));
    // A rotation by 0 has no particular axis, so the test asks for angle 0 and an axis whose x is
    // a number, not for a given direction.
    Quaternion::identity.ToAngleAxis(angle, axis);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_FALSE(std::isnan(axis.x));
    // With no axis to turn about, the 30 degrees are dropped.
    EXPECT_TRUE(SameRotation(Quaternion::AngleAxis(30.0f, Vector3::zero), Quaternion::identity));
}

struct FromToCase {
    Vector3 from;
    Vector3 to;
};

class QuaternionFromTo : public ::testing::TestWithParam<FromToCase> {};

TEST_P(QuaternionFromTo, TurnsFromOntoTo) {
    const FromToCase c = GetParam();
    const Quaternion q = Quaternion::FromToRotation(c.from, c.to);
    // A rotation keeps lengths, so both vectors are normalised before comparing.
    EXPECT_TRUE(Near(q * c.from.normalized(), c.to.normalized()));
    // Turning by exactly the angle between the vectors proves the shortest arc, with no extra
    // twist about the target.
    EXPECT_NEAR(Quaternion::Angle(q, Quaternion::identity), Vector3::Angle(c.from, c.to), 1e-2f);
}

// Opposite vectors have a zero cross product and so give no axis; any perpendicular one satisfies
// the test. Equal vectors are the other extreme and must give no turn.
INSTANTIATE_TEST_SUITE_P(Table, QuaternionFromTo,
                         ::testing::Values(FromToCase{Vector3::right, Vector3::up}, FromToCase{Vector3::forward, Vector3::back},
                                           FromToCase{Vector3::right, Vector3::left}, FromToCase{Vector3::up, Vector3::down},
                                           FromToCase{Vector3(1, 2, 3), Vector3(1, 2, 3.0f)},
                                           FromToCase{Vector3(1, 2, 3), Vector3(-3, 0.5f, 2)}));

TEST(Quaternion, InterpolationsTakeTheShortWayAndStayUnit) {
    const Quaternion a = Quaternion::identity;
    const Quaternion b = Quaternion::Euler(0, 90, 0);
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 0.5f), Quaternion::Euler(0, 45, 0)));
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, 2.0f), b));
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, b, -1.0f), a));
    // The unclamped form carries on past the end: twice 90 degrees is 180.
    EXPECT_TRUE(SameRotation(Quaternion::SlerpUnclamped(a, b, 2.0f), Quaternion::Euler(0, 180, 0)));
    // The negated components give the same rotation as b, but a negative dot product with a, about
    // -0.71.
    const Quaternion negB(-b.x, -b.y, -b.z, -b.w);
    // Without flipping one sign, the path would run 270 degrees the other way and be at -135
    // degrees halfway.
    EXPECT_TRUE(SameRotation(Quaternion::Slerp(a, negB, 0.5f), Quaternion::Euler(0, 45, 0)));
    const Quaternion lerped = Quaternion::Lerp(a, negB, 0.5f);
    // A plain average of the two would have length about 0.92, so Lerp has to normalise its
    // result.
    EXPECT_NEAR(Quaternion::Dot(lerped, lerped), 1.0f, 1e-5f);
    // Halfway, Lerp and Slerp agree by symmetry; at other fractions between the ends the two can
    // differ slightly.
    EXPECT_TRUE(SameRotation(lerped, Quaternion::Euler(0, 45, 0)));
    EXPECT_TRUE(SameRotation(Quaternion::Lerp(a, b, 7.0f), b));
}

TEST(Quaternion, RotateTowardsLimitsTheStep) {
    const Quaternion target = Quaternion::Euler(0, 90, 0);
    EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(Quaternion::identity, target, 30.0f), Quaternion::Euler(0, 30, 0)));
    // A step larger than the 90 degrees left stops at the target and does not overshoot.
    EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(Quaternion::identity, target, 200.0f), target));
    // Start and target coincide, so there is no angle left to share out, and the target still
    // comes back.
    EXPECT_TRUE(SameRotation(Quaternion::RotateTowards(target, target, 5.0f), target));
}

TEST(Quaternion, AngleDotInverseCompose) {
    const Quaternion q = Quaternion::Euler(10, 70, -30);
    const Quaternion r = Quaternion::Euler(-40, 5, 80);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity, Quaternion::Euler(0, 90, 0)), 90.0f, 1e-3f);
    // The result has to be exactly 0, so a small rounding error in the dot product may not show up
    // as a tiny angle.
    EXPECT_EQ(Quaternion::Angle(q, Quaternion(-q.x, -q.y, -q.z, -q.w)), 0.0f);
    // Equality follows the rotation and not the raw components, so opposite signs compare equal.
    EXPECT_TRUE(q == Quaternion(-q.x, -q.y, -q.z, -q.w));
    EXPECT_TRUE(q != r);
    EXPECT_TRUE(SameRotation(q * Quaternion::Inverse(q), Quaternion::identity));
    // A non-unit quaternion inverts to its true inverse.
    const Quaternion big(q.x * 3, q.y * 3, q.z * 3, q.w * 3);
    const Quaternion product = big * Quaternion::Inverse(big);
    // The inverse must divide by the squared length: flipping the sign of x, y and z alone would
    // leave w at 3 * 3 = 9.
    EXPECT_NEAR(product.w, 1.0f, 1e-5f);
    const Vector3 v(1, 2, 3);
    // Rotating by the product is the same as rotating by r first and then by q.
    EXPECT_TRUE(Near((q * r) * v, q * (r * v)));
    EXPECT_TRUE(Near(Quaternion::Inverse(q) * (q * v), v));
    EXPECT_NEAR((q * v).magnitude(), v.magnitude(), 1e-4f);
}

TEST(Quaternion, NormalizeOfZeroGivesIdentity) {
    EXPECT_TRUE(Quaternion::Normalize(Quaternion(0, 0, 0, 0)).Equals(Quaternion::identity));
    // A length this small counts as zero. Dividing by it would give (1, 0, 0, 0), a half turn
    // about X, out of what is only rounding noise.
    EXPECT_TRUE(Quaternion::Normalize(Quaternion(1e-7f, 0, 0, 0)).Equals(Quaternion::identity));
    Quaternion q(0, 0, 0, 2);
    // The member form changes the object in place, while the static one used above returns its
    // result.
    q.Normalize();
    EXPECT_TRUE(q.Equals(Quaternion::identity));
    EXPECT_TRUE(SameRotation(Quaternion::Inverse(Quaternion(0, 0, 0, 0)), Quaternion::identity));
}

}  // namespace
}  // namespace mathtest
