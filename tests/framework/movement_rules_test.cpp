// The unit movement rules against scripted hits: which probes they make and what they conclude.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "engine/math/format.h"
#include "framework/extensions/movement.h"

namespace ovra {
namespace {

using OvraEngine::ToString;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;

void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps) << ToString(a) << " vs " << ToString(b);
    EXPECT_NEAR(a.y, b.y, eps) << ToString(a) << " vs " << ToString(b);
    EXPECT_NEAR(a.z, b.z, eps) << ToString(a) << " vs " << ToString(b);
}

MATCHER_P(Near, v, "") { return (arg - v).magnitude() < 1e-4f; }

class MockQuery : public MovementQuery {
public:
    MOCK_METHOD(bool, Raycast, (const Vector3&, const Vector3&, float, int, MoveHit&), (override));
    MOCK_METHOD(bool, CapsuleCast, (const Vector3&, const Vector3&, float, const Vector3&, float, int, MoveHit&),
                (override));
    MOCK_METHOD(bool, Linecast, (const Vector3&, const Vector3&, int), (override));
};

MoveHit Hit(const Vector3& point, const Vector3& normal = Vector3(0, 1, 0)) {
    MoveHit h;
    h.point = point;
    h.normal = normal;
    return h;
}

const Vector3 kDown(0, -1, 0);
constexpr int kMask = 0x101;

TEST(SideDirection, IsTheHorizontalLeanOfTheNormal) {
    struct Case {
        Vector3 normal;
        Vector3 side;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {{0, 1, 0}, {0, 0, 0}},    // flat floor: no side (no defined look rotation either)
        {{0, -1, 0}, {0, 0, 0}},   // ceiling
        {{0, 1e-7f, 0}, {0, 0, 0}},
        {{-1, 0, 0}, {-1, 0, 0}},  // a wall faces away from itself
        {{0, 0, 1}, {0, 0, 1}},
        {{s, s, 0}, {1, 0, 0}},    // a 45° slope rising towards -x points downhill, +x
        {{0.36f, 0.8f, -0.48f}, {0.6f, 0, -0.8f}},
    };
    for (const Case& c : cases) ExpectNear(SideDirection(c.normal), c.side);
}

TEST(TraceDown, CastsFromTheLiftedPointAndFallsBackToTheStartHeight) {
    MockQuery q;
    EXPECT_CALL(q, Raycast(Near(Vector3(1, 7, 3)), Near(kDown), 10.0f, kMask, _))
        .WillOnce(DoAll(SetArgReferee<4>(Hit({1, 2.5f, 3})), Return(true)))
        .WillOnce(Return(false));
    TraceResult r = TraceDown(q, {1, 2, 3}, 5, 10, kMask);
    EXPECT_TRUE(r.hit);
    EXPECT_FLOAT_EQ(r.y, 2.5f);
    r = TraceDown(q, {1, 2, 3}, 5, 10, kMask);
    EXPECT_FALSE(r.hit);
    EXPECT_FLOAT_EQ(r.y, 2.0f);
}

TEST(CheckBlock, IsTheLineCast) {
    MockQuery q;
    EXPECT_CALL(q, Linecast(Near(Vector3(0, 1, 0)), Near(Vector3(4, 1, 0)), kMask)).WillOnce(Return(true));
    EXPECT_TRUE(CheckBlock(q, {0, 1, 0}, {4, 1, 0}, kMask));
}

// FallDownOffset: the wall probe runs along the move's ground direction from one radius behind.
TEST(FallDownOffset, ClipsTheGroundPlaneAndKeepsTheHeight) {
    struct Case {
        const char* what;
        Vector3 from, to;
        bool wall;
        Vector3 wall_point;
        Vector3 expected_to;
    };
    const Case cases[] = {
        // A move along z is clipped as well as one along x; the target's height stays.
        {"along z", {0, 1, 0}, {0, 1.5f, 4}, true, {0, 1.2f, 1}, {0, 1.5f, 0.5f}},
        {"along x", {0, 1, 0}, {4, 1.5f, 0}, true, {1, 1.2f, 0}, {0.5f, 1.5f, 0}},
        {"diagonal", {0, 0, 0}, {3, 0, 4}, true, {0.6f, 0.3f, 0.8f}, {0.3f, 0, 0.4f}},
        {"open", {0, 1, 0}, {0, 1.5f, 4}, false, {}, {0, 1.5f, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MockQuery q;
        const float radius = 0.5f, height = 2.0f;
        const Vector3 dir = Vector3(c.to.x - c.from.x, 0, c.to.z - c.from.z).normalized();
        ::testing::InSequence order;
        EXPECT_CALL(q, Raycast(Near(c.from - dir * radius), Near(dir), 2 * radius, kMask, _))
            .WillOnce(DoAll(SetArgReferee<4>(Hit(c.wall_point)), Return(c.wall)));
        EXPECT_CALL(q, Raycast(Near(c.expected_to + Vector3(0, height, 0)), Near(kDown), 2 * height, kMask, _))
            .WillOnce(DoAll(SetArgReferee<4>(Hit({0, -0.25f, 0})), Return(true)));
        GroundResult r = FallDownOffset(q, c.from, c.to, radius, height, kMask);
        ExpectNear(r.position, c.expected_to);
        EXPECT_TRUE(r.ground);
        EXPECT_FLOAT_EQ(r.ground_y, -0.25f);
    }
}

TEST(FallDownOffset, NoGroundAnswersTheTargetHeight) {
    MockQuery q;
    EXPECT_CALL(q, Raycast(_, _, _, _, _)).WillRepeatedly(Return(false));
    GroundResult r = FallDownOffset(q, {0, 1, 0}, {2, 3, 0}, 0.5f, 2, kMask);
    EXPECT_FALSE(r.ground);
    EXPECT_FLOAT_EQ(r.ground_y, 3.0f);
    ExpectNear(r.position, {2, 3, 0});
}

// CheckFallDown with radius 0.5 and height 2 at to = (1, 0, 0): the first probe is the body
// capsule from above, the other two are half-radius capsules offset to either side of the slope.
class FallDownTest : public ::testing::Test {
protected:
    static constexpr float r = 0.5f, h = 2.0f;
    const Vector3 from{0, 0.2f, 0};
    const Vector3 to{1, 0, 0};
    const Vector3 low = to + Vector3(0, h + r, 0);
    const Vector3 high = to + Vector3(0, 2 * h - r, 0);
    const Vector3 lift{0, 2 * h, 0};

    void First(bool hit, const Vector3& normal = Vector3(0, 1, 0)) {
        EXPECT_CALL(q, CapsuleCast(Near(low), Near(high), r, Near(kDown), 2 * h, kMask, _))
            .WillOnce(DoAll(SetArgReferee<6>(Hit({1, 0.1f, 0}, normal)), Return(hit)));
    }
    // `sign` +1: the downhill probe, -1: the uphill one.
    void Side(float sign, const Vector3& side, bool hit, float y) {
        const Vector3 s = side * (r * 0.5f) * sign;
        EXPECT_CALL(q, CapsuleCast(Near(low + s + lift), Near(high + s + lift), r * 0.5f, Near(kDown), 4 * h, kMask, _))
            .WillOnce(DoAll(SetArgReferee<6>(Hit({0, y, 0})), Return(hit)));
    }
    FallResult Check() { return CheckFallDown(q, from, to, r, h, kMask); }

    MockQuery q;
};

TEST_F(FallDownTest, NothingBelowFallsWithTheMove) {
    First(false);
    FallResult f = Check();
    EXPECT_EQ(f.count, 3);
    EXPECT_TRUE(f.falling);
    EXPECT_FLOAT_EQ(f.y, from.y);
    ExpectNear(f.vector, to - from);
}

TEST_F(FallDownTest, NothingOnTheDownhillSideFallsFromTheGround) {
    const Vector3 n = Vector3(0.6f, 0.8f, 0);
    First(true, n);
    Side(+1, {1, 0, 0}, false, 0);
    FallResult f = Check();
    EXPECT_EQ(f.count, 3);
    EXPECT_TRUE(f.falling);
    EXPECT_FLOAT_EQ(f.y, 0.1f);
    ExpectNear(f.vector, to - from);
}

TEST_F(FallDownTest, SteepDropBetweenTheSidesSlides) {
    // The sides differ by more than the radius: sliding along the slope's side, and the move
    // (towards +x, the downhill side) does go down the slope.
    const Vector3 n = Vector3(0.6f, 0.8f, 0);
    ::testing::InSequence order;
    First(true, n);
    Side(+1, {1, 0, 0}, true, -0.6f);
    Side(-1, {1, 0, 0}, true, 0.0f);
    FallResult f = Check();
    EXPECT_EQ(f.count, 4);
    EXPECT_TRUE(f.falling);
    EXPECT_FLOAT_EQ(f.y, 0.1f);
    ExpectNear(f.vector, {1, 0, 0});
    EXPECT_FALSE(f.not_downhill);
}

TEST_F(FallDownTest, MovingUphillIsToldApart) {
    const Vector3 n = Vector3(-0.6f, 0.8f, 0);  // downhill is -x, the move goes +x
    ::testing::InSequence order;
    First(true, n);
    Side(+1, {-1, 0, 0}, true, -0.6f);
    Side(-1, {-1, 0, 0}, true, 0.0f);
    FallResult f = Check();
    EXPECT_EQ(f.count, 4);
    ExpectNear(f.vector, {-1, 0, 0});
    EXPECT_TRUE(f.not_downhill);
}

TEST_F(FallDownTest, SmallDropStands) {
    const Vector3 n = Vector3(0.6f, 0.8f, 0);
    ::testing::InSequence order;
    First(true, n);
    Side(+1, {1, 0, 0}, true, -0.3f);
    Side(-1, {1, 0, 0}, true, 0.0f);  // 0.3 is within the radius
    FallResult f = Check();
    EXPECT_EQ(f.count, 2);
    EXPECT_FALSE(f.falling);
    EXPECT_FLOAT_EQ(f.y, 0.1f);
}

TEST_F(FallDownTest, WithoutAnUphillHitTheFirstGroundIsComparedAtHalfTheRadius) {
    struct Case {
        float y2;
        int count;
    };
    // y1 = 0.1; limit r/2 = 0.25
    for (const Case& c : {Case{-0.1f, 2}, Case{-0.2f, 4}}) {
        SCOPED_TRACE(c.y2);
        ::testing::InSequence order;
        First(true, Vector3(0.6f, 0.8f, 0));
        Side(+1, {1, 0, 0}, true, c.y2);
        Side(-1, {1, 0, 0}, false, 0);
        EXPECT_EQ(Check().count, c.count);
        ::testing::Mock::VerifyAndClearExpectations(&q);
    }
}

TEST_F(FallDownTest, FlatGroundHasNoSideAndProbesStraightDown) {
    // A flat normal gives a zero side: both side probes look at the same spot.
    ::testing::InSequence order;
    First(true, Vector3(0, 1, 0));
    Side(+1, {0, 0, 0}, true, 0.1f);
    Side(-1, {0, 0, 0}, true, 0.1f);
    FallResult f = Check();
    EXPECT_EQ(f.count, 2);
    EXPECT_FALSE(f.falling);
}

// MoveNewPos with radius 0.5, height 2 from the origin.
class MoveTest : public ::testing::Test {
protected:
    static constexpr float r = 0.5f, h = 2.0f;
    const Vector3 from{0, 0, 0};
    const Vector3 body_low{0, r + 0.3f, 0};
    const Vector3 body_high{0, h - r + 0.3f, 0};

    void Body(const Vector3& dir, float max, bool hit, const MoveHit& result = MoveHit()) {
        EXPECT_CALL(q, CapsuleCast(Near(body_low), Near(body_high), r, Near(dir), max, kMask, _))
            .WillOnce(DoAll(SetArgReferee<6>(result), Return(hit)));
    }
    MockQuery q;
};

TEST_F(MoveTest, OpenFloorAnswersTheTarget) {
    const Vector3 to(3, 0.5f, 4);
    Body({0.6f, 0, 0.8f}, (to - from).magnitude() + r, false);
    MoveResult m = MoveNewPos(q, from, to, r, h, kMask);
    EXPECT_FALSE(m.blocked);
    ExpectNear(m.position, to);
}

TEST_F(MoveTest, ObstacleHeightDecidesOverTheContactSlope) {
    struct Case {
        const char* what;
        Vector3 normal;
        bool probe_hits;
        float top_y;
        bool blocked;
    };
    const Case cases[] = {
        {"gentle slope, nothing above", {-0.6f, 0.8f, 0}, false, 0, false},
        {"steep slope, nothing above", {-0.8f, 0.6f, 0}, false, 0, true},
        {"wall with a low top", {-1, 0, 0}, true, 0.9f, false},        // 0.5 above the contact: steps
        {"wall with a top just too high", {-1, 0, 0}, true, 0.91f, true},
        {"gentle slope but a tall top", {-0.6f, 0.8f, 0}, true, 3.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vector3 to(4, 0, 0);
        const Vector3 contact(1, 0.4f, 0);
        ::testing::InSequence order;
        Body({1, 0, 0}, 4 + r, true, Hit(contact, c.normal));
        // The probe looks down just behind the contact, from ten heights up, twenty heights long.
        const Vector3 side = SideDirection(c.normal);
        EXPECT_CALL(q, Raycast(Near(contact - side * r + Vector3(0, 10 * h, 0)), Near(kDown), 20 * h, kMask, _))
            .WillOnce(DoAll(SetArgReferee<4>(Hit({1.5f, c.top_y, 0})), Return(c.probe_hits)));
        if (c.blocked) EXPECT_CALL(q, CapsuleCast(_, _, r, _, 4 + r, kMask, _)).WillOnce(Return(false));
        MoveResult m = MoveNewPos(q, from, to, r, h, kMask);
        EXPECT_EQ(m.blocked, c.blocked);
        if (!c.blocked) ExpectNear(m.position, to);
        ::testing::Mock::VerifyAndClearExpectations(&q);
    }
}

TEST_F(MoveTest, WallSlidesAlongItByTheMovesShareOfTheTangent) {
    // A wall facing -x, met on a move towards (+x, +z).
    const Vector3 to(2, 0, 2);
    const float dist = (to - from).magnitude();
    const Vector3 dir = Vector3(1, 0, 1).normalized();
    ::testing::InSequence order;
    Body(dir, dist + r, true, Hit({1.5f, 1, 1.5f}, {-1, 0, 0}));
    EXPECT_CALL(q, Raycast(_, _, _, _, _)).WillOnce(Return(false));
    // The slide tangent is turned to go with the move: +z.
    EXPECT_CALL(q, CapsuleCast(Near(body_low), Near(body_high), r, Near(Vector3(0, 0, 1)), dist + r, kMask, _))
        .WillOnce(Return(false));
    MoveResult m = MoveNewPos(q, from, to, r, h, kMask);
    EXPECT_TRUE(m.blocked);
    ExpectNear(m.position, {0, 0, Vector3::Dot({0, 0, 1}, dir) * dist});
}

TEST_F(MoveTest, BlockedSlideStaysAtTheStart) {
    const Vector3 to(2, 0, 2);
    const float dist = (to - from).magnitude();
    ::testing::InSequence order;
    Body(Vector3(1, 0, 1).normalized(), dist + r, true, Hit({1.5f, 1, 1.5f}, {-1, 0, 0}));
    EXPECT_CALL(q, Raycast(_, _, _, _, _)).WillOnce(Return(false));
    EXPECT_CALL(q, CapsuleCast(_, _, r, Near(Vector3(0, 0, 1)), dist + r, kMask, _)).WillOnce(Return(true));
    MoveResult m = MoveNewPos(q, from, to, r, h, kMask);
    EXPECT_TRUE(m.blocked);
    ExpectNear(m.position, from);
}

TEST_F(MoveTest, StartTooCloseToTheWallIsPushedOutFirst) {
    // Head-on into a wall 0.3 away (closer than radius + skin): pushed back along the wall's side
    // to 0.51 from the contact, and the slide cast starts from there.
    const Vector3 to(1, 0, 0);
    const Vector3 push(-(0.51f - 0.3f), 0, 0);
    ::testing::InSequence order;
    Body({1, 0, 0}, 1 + r, true, Hit({0.3f, 1, 0}, {-1, 0, 0}));
    EXPECT_CALL(q, Raycast(_, _, _, _, _)).WillOnce(Return(false));
    EXPECT_CALL(q, CapsuleCast(Near(body_low + push), Near(body_high + push), r, Near(Vector3(0, 0, -1)), 1 + r, kMask, _))
        .WillOnce(Return(false));
    MoveResult m = MoveNewPos(q, from, to, r, h, kMask);
    EXPECT_TRUE(m.blocked);
    ExpectNear(m.position, push);  // a head-on move slides nothing
}

TEST_F(MoveTest, WalkableLimitIsComparedInDoublePrecision) {
    // The smallest float at or above 0.7071 is walkable, the float just below it is not.
    float at = static_cast<float>(0.7071);
    if (static_cast<double>(at) < 0.7071) at = std::nextafter(at, 1.0f);
    const float below = std::nextafter(at, 0.0f);
    ASSERT_GE(static_cast<double>(at), 0.7071);
    ASSERT_LT(static_cast<double>(below), 0.7071);
    for (auto [y, blocked] : {std::pair{at, false}, std::pair{below, true}}) {
        ::testing::InSequence order;
        const Vector3 n(-std::sqrt(1 - y * y), y, 0);
        Body({1, 0, 0}, 3 + r, true, Hit({1, 0.4f, 0}, n));
        EXPECT_CALL(q, Raycast(_, _, _, _, _)).WillOnce(Return(false));
        if (blocked) EXPECT_CALL(q, CapsuleCast(_, _, _, _, _, _, _)).WillOnce(Return(true));
        EXPECT_EQ(MoveNewPos(q, from, {3, 0, 0}, r, h, kMask).blocked, blocked) << y;
        ::testing::Mock::VerifyAndClearExpectations(&q);
    }
}

}  // namespace
}  // namespace ovra
