/*
 * Pins the scalar helpers at the places where implementations tend to differ: halfway rounding,
 * angle wrapping, zero lengths and time steps, and values that do not fit an int. Tables of cases
 * drive the rounding, angle and power-of-two tests through parameterised fixtures, and the rest
 * are single checks. The damping tests run a frame loop in which the returned value and the
 * velocity are fed back into the next call.
 */
#include <climits>
#include <cmath>
#include <limits>

#include "tests/engine/math/math_test_util.h"

namespace mathtest {
namespace {

struct RoundCase {
    float in;
    float rounded;
};

class MathfRound : public ::testing::TestWithParam<RoundCase> {};

TEST_P(MathfRound, HalvesGoToTheEvenNeighbour) {
    const RoundCase c = GetParam();
    EXPECT_EQ(Mathf::Round(c.in), c.rounded) << c.in;
    // The integer form must break ties the same way as the float form.
    EXPECT_EQ(Mathf::RoundToInt(c.in), static_cast<int>(c.rounded)) << c.in;
}

// The expected 0 for -0.5 also accepts -0, since the two compare equal. Floats near 1e7 are 1
// apart, so 1e7f + 0.5f is already 1e7 before Round sees it; that case checks that large values
// pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Table, MathfRound,
                         ::testing::Values(RoundCase{0.5f, 0.0f}, RoundCase{1.5f, 2.0f}, RoundCase{2.5f, 2.0f},
                                           RoundCase{3.5f, 4.0f}, RoundCase{-0.5f, 0.0f}, RoundCase{-1.5f, -2.0f},
                                           RoundCase{-2.5f, -2.0f}, RoundCase{2.4999f, 2.0f}, RoundCase{2.5001f, 3.0f},
                                           RoundCase{-2.6f, -3.0f}, RoundCase{1e7f + 0.5f, 1e7f}));

TEST(Mathf, IntConversionsOfBadValuesDoNotCrash) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Mathf::RoundToInt(nan), INT_MIN);
    // 3e9 is above INT_MAX, and converting such a float to int directly is undefined in C++. NaN
    // and values too large on either side share the one result INT_MIN.
    EXPECT_EQ(Mathf::FloorToInt(3e9f), INT_MIN);
    EXPECT_EQ(Mathf::CeilToInt(-Mathf::Infinity), INT_MIN);
    EXPECT_EQ(Mathf::FloorToInt(-1.5f), -2);
    EXPECT_EQ(Mathf::CeilToInt(-1.5f), -1);
}

TEST(Mathf, SignCountsZeroAsPositive) {
    EXPECT_EQ(Mathf::Sign(0.0f), 1.0f);
    // Negative zero compares equal to zero, so the answer must come from a comparison and not from
    // the sign bit.
    EXPECT_EQ(Mathf::Sign(-0.0f), 1.0f);
    EXPECT_EQ(Mathf::Sign(-3.0f), -1.0f);
    EXPECT_EQ(Mathf::Sign(2.0f), 1.0f);
}

struct AngleCase {
    float current;
    float target;
    float delta;
};

class MathfDeltaAngle : public ::testing::TestWithParam<AngleCase> {};

TEST_P(MathfDeltaAngle, TakesTheShortWayRound) {
    const AngleCase c = GetParam();
    EXPECT_NEAR(Mathf::DeltaAngle(c.current, c.target), c.delta, 1e-4f) << c.current << " -> " << c.target;
}

// Results lie in (-180, 180]: a half turn reads +180 whichever way it is given, and 181 becomes
// -179. For 350 to 10 the raw difference -340 wraps to 20.
INSTANTIATE_TEST_SUITE_P(Table, MathfDeltaAngle,
                         ::testing::Values(AngleCase{0, 350, -10}, AngleCase{350, 10, 20}, AngleCase{10, 350, -20},
                                           AngleCase{0, 180, 180}, AngleCase{0, -180, 180}, AngleCase{0, 540, 180},
                                           AngleCase{1080, 0, 0}, AngleCase{-720, 45, 45}, AngleCase{90, -90, 180},
                                           AngleCase{0, 181, -179}));

TEST(Mathf, LerpAngleWrapsAndClamps) {
    // The result is not wrapped: it leaves from a and moves the short way.
    EXPECT_NEAR(Mathf::LerpAngle(350.0f, 10.0f, 0.5f), 360.0f, 1e-4f);
    // The short way from 10 to 350 is -20, and half of it leads to 0.
    EXPECT_NEAR(Mathf::LerpAngle(10.0f, 350.0f, 0.5f), 0.0f, 1e-4f);
    // A fraction of 2 acts as 1, and one of -1 acts as 0.
    EXPECT_NEAR(Mathf::LerpAngle(0.0f, 90.0f, 2.0f), 90.0f, 1e-4f);
    EXPECT_NEAR(Mathf::LerpAngle(0.0f, 90.0f, -1.0f), 0.0f, 1e-4f);
}

TEST(Mathf, MoveTowardsStopsAtTheTarget) {
    EXPECT_EQ(Mathf::MoveTowards(0.0f, 10.0f, 3.0f), 3.0f);
    EXPECT_EQ(Mathf::MoveTowards(0.0f, 10.0f, 30.0f), 10.0f);
    EXPECT_EQ(Mathf::MoveTowards(0.0f, -10.0f, 3.0f), -3.0f);
    EXPECT_NEAR(Mathf::MoveTowardsAngle(350.0f, 10.0f, 5.0f), 355.0f, 1e-4f);
    // The 20 degrees left fit within the step of 30, so the target comes back as given, 10 and not
    // 370. A shorter step, as above, counts on from the current angle.
    EXPECT_EQ(Mathf::MoveTowardsAngle(350.0f, 10.0f, 30.0f), 10.0f);
}

TEST(Mathf, SmoothDampReachesTheTargetWithoutOvershoot) {
    float value = 0.0f;
    float velocity = 0.0f;
    const float dt = 1.0f / 60.0f;
    float previous = value;
    for (int frame = 0; frame < 300; ++frame) {
        // The velocity is passed by reference and carries the motion from frame to frame, so it
        // must outlive the loop body.
        value = Mathf::SmoothDamp(value, 10.0f, velocity, 0.3f, Mathf::Infinity, dt);
        ASSERT_LE(value, 10.0f) << "frame " << frame;
        // Rising on every frame and never passing 10 together rule out oscillation; 300 frames are
        // 5 seconds, long against the smoothing time of 0.3.
        ASSERT_GE(value, previous) << "frame " << frame;
        previous = value;
    }
    EXPECT_NEAR(value, 10.0f, 1e-3f);
    EXPECT_NEAR(velocity, 0.0f, 1e-2f);
}

TEST(Mathf, SmoothDampRespectsMaxSpeed) {
    float value = 0.0f;
    float velocity = 0.0f;
    const float dt = 0.1f;
    for (int frame = 0; frame < 20; ++frame) {
        float next = Mathf::SmoothDamp(value, 100.0f, velocity, 0.1f, 5.0f, dt);
        // The speed is measured from the actual movement, with 5 percent of slack over the limit.
        EXPECT_LE((next - value) / dt, 5.0f * 1.05f) << "frame " << frame;
        value = next;
    }
    // Twenty frames of 0.1 at speed 5 cover about 10 units, so the window catches both a stalled
    // value and one that ignores the limit.
    EXPECT_GT(value, 5.0f);
    EXPECT_LT(value, 20.0f);
}

TEST(Mathf, SmoothDampWithoutElapsedTimeKeepsStateFinite) {
    float velocity = 0.0f;
    EXPECT_EQ(Mathf::SmoothDamp(5.0f, 5.0f, velocity, 0.3f, Mathf::Infinity, 0.0f), 5.0f);
    EXPECT_EQ(velocity, 0.0f);  // a division by the zero delta time would leave NaN here
    velocity = 2.0f;
    // With no time elapsed, neither the distance to the target nor the existing velocity may
    // change anything.
    EXPECT_EQ(Mathf::SmoothDamp(1.0f, 5.0f, velocity, 0.3f, Mathf::Infinity, 0.0f), 1.0f);
    EXPECT_EQ(velocity, 2.0f);
}

TEST(Mathf, SmoothDampAngleGoesTheShortWay) {
    float value = 350.0f;
    float velocity = 0.0f;
    for (int i = 0; i < 200; ++i) value = Mathf::SmoothDampAngle(value, 10.0f, velocity, 0.2f, Mathf::Infinity, 0.02f);
    // The value is not wrapped and settles near 370, so it is compared with 10 as an angle.
    EXPECT_NEAR(Mathf::DeltaAngle(value, 10.0f), 0.0f, 1e-2f);
    EXPECT_GT(value, 350.0f);  // went up through 360, not down through 180
}

TEST(Mathf, InterpolationHelpers) {
    EXPECT_EQ(Mathf::Lerp(0.0f, 10.0f, 1.5f), 10.0f);
    EXPECT_EQ(Mathf::LerpUnclamped(0.0f, 10.0f, 1.5f), 15.0f);
    EXPECT_EQ(Mathf::InverseLerp(10.0f, 20.0f, 15.0f), 0.5f);
    EXPECT_EQ(Mathf::InverseLerp(10.0f, 20.0f, 25.0f), 1.0f);
    // The limits may run downwards: (12.5 - 20) / (10 - 20) = 0.75.
    EXPECT_EQ(Mathf::InverseLerp(20.0f, 10.0f, 12.5f), 0.75f);
    // Equal limits would divide 0 by 0; the result is 0 instead.
    EXPECT_EQ(Mathf::InverseLerp(5.0f, 5.0f, 5.0f), 0.0f);
    // The third argument is a fraction: 3 * 0.25^2 - 2 * 0.25^3 = 0.15625, times 10.
    EXPECT_NEAR(Mathf::SmoothStep(0.0f, 10.0f, 0.25f), 1.5625f, 1e-5f);
    EXPECT_EQ(Mathf::SmoothStep(0.0f, 10.0f, 2.0f), 10.0f);
}

TEST(Mathf, RepeatAndPingPong) {
    // Unlike std::fmod, which would give -1 here, the result stays between 0 and the length.
    EXPECT_NEAR(Mathf::Repeat(-1.0f, 3.0f), 2.0f, 1e-6f);
    EXPECT_NEAR(Mathf::Repeat(7.5f, 2.5f), 0.0f, 1e-6f);
    EXPECT_NEAR(Mathf::Repeat(370.0f, 360.0f), 10.0f, 1e-4f);
    EXPECT_EQ(Mathf::Repeat(3.0f, 0.0f), 0.0f);
    EXPECT_NEAR(Mathf::PingPong(3.0f, 2.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(Mathf::PingPong(5.0f, 2.0f), 1.0f, 1e-6f);
    // The wave has a period of twice the length, so -1 wraps to 3, which is 1 on the way back down
    // from 2.
    EXPECT_NEAR(Mathf::PingPong(-1.0f, 2.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(Mathf::PingPong(4.0f, 2.0f), 0.0f, 1e-6f);
}

TEST(Mathf, Approximately) {
    EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0000001f));
    EXPECT_FALSE(Mathf::Approximately(1.0f, 1.0001f));
    // The tolerance grows with the operands: 0.5 is negligible beside 1e6, while 0.0001 beside 1
    // is not.
    EXPECT_TRUE(Mathf::Approximately(1e6f, 1e6f + 0.5f));
    EXPECT_TRUE(Mathf::Approximately(0.0f, 0.0f));
    EXPECT_FALSE(Mathf::Approximately(0.0f, 1e-6f));
}

struct PowerCase {
    int value;
    int closest;
    int next;
    bool isPower;
};

class MathfPowers : public ::testing::TestWithParam<PowerCase> {};

TEST_P(MathfPowers, Table) {
    const PowerCase c = GetParam();
    EXPECT_EQ(Mathf::ClosestPowerOfTwo(c.value), c.closest) << c.value;
    EXPECT_EQ(Mathf::NextPowerOfTwo(c.value), c.next) << c.value;
    EXPECT_EQ(Mathf::IsPowerOfTwo(c.value), c.isPower) << c.value;
}

// A tie goes to the larger power, as with 3, 6 and 96, while 95 still falls to 64. Negative input
// gives 0. For INT_MAX the next power would be 2^31, which an int cannot hold, so the result stays
// at 2^30.
INSTANTIATE_TEST_SUITE_P(Table, MathfPowers,
                         ::testing::Values(PowerCase{0, 0, 0, false}, PowerCase{1, 1, 1, true},
                                           PowerCase{3, 4, 4, false}, PowerCase{5, 4, 8, false},
                                           PowerCase{6, 8, 8, false}, PowerCase{95, 64, 128, false},
                                           PowerCase{96, 128, 128, false}, PowerCase{1024, 1024, 1024, true},
                                           PowerCase{-8, 0, 0, false}, PowerCase{1 << 30, 1 << 30, 1 << 30, true},
                                           PowerCase{INT_MAX, 1 << 30, 1 << 30, false}));

TEST(Mathf, MinMaxOfLists) {
    EXPECT_EQ(Mathf::Min({3.0f, -1.0f, 2.0f}), -1.0f);
    EXPECT_EQ(Mathf::Max({3, 7, 2}), 7);
    // The list type is spelled out because bare empty braces would not say which overload is
    // meant.
    EXPECT_EQ(Mathf::Max(std::initializer_list<float>{}), 0.0f);
}

TEST(Mathf, GammaCurveRoundTrips) {
    // On the sRGB curve this is ((0.5 + 0.055) / 1.055)^2.4.
    EXPECT_NEAR(Mathf::GammaToLinearSpace(0.5f), 0.214041f, 1e-5f);
    EXPECT_NEAR(Mathf::LinearToGammaSpace(0.214041f), 0.5f, 1e-5f);
    EXPECT_EQ(Mathf::GammaToLinearSpace(0.0f), 0.0f);
    EXPECT_NEAR(Mathf::LinearToGammaSpace(1.0f), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace mathtest

namespace mathtest {
namespace {

TEST(Mathf, MixedArgumentsPickTheFloatForm) {
    const float x = 1.75f;
    // The return types are checked at compile time because the values alone do not settle it:
    // cutting 1.75 to the int 1 would also clamp to 1.
    static_assert(std::is_same_v<decltype(Mathf::Clamp(x, 0, 1)), float>);
    static_assert(std::is_same_v<decltype(Mathf::Clamp(3, 0, 1)), int>);
    static_assert(std::is_same_v<decltype(Mathf::Max(2.0, 1)), float>);
    EXPECT_EQ(Mathf::Clamp(x, 0, 1), 1.0f);
    EXPECT_EQ(Mathf::Min(x, 1), 1.0f);
    EXPECT_EQ(Mathf::Max(-x, 0), 0.0f);
    // An int form would cut the double to -2 and return 2.
    EXPECT_EQ(Mathf::Abs(-2.5), 2.5f);
    EXPECT_EQ(Mathf::Clamp(7, 0, 5), 5);
}

}  // namespace
}  // namespace mathtest
