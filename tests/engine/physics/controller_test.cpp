/*
 * Tests how the character controller moves through a small world of boxes. The fixture builds a
 * floor and a walker; each test adds obstacles, moves the walker in one go or in many small steps,
 * and checks where the feet end up and which collision flags come back. Expected positions follow
 * from box faces, the radius of 0.5 and the skin width, with margins because contact is not exact.
 * Flags and grounding describe the latest move, so they are read right after it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/physics/physics_test_util.h"

namespace OvraEngine::testing {
namespace {

// A 40 x 1 x 40 floor whose top is at y = 0, and a controller standing on it at the origin
// (radius 0.5, height 2, centre 1 above its feet).
class Controller : public PhysicsTest {
protected:
    Controller() {
        Box("floor", {0, -0.5f, 0}, {40, 1, 40});
        GameObject* go = GameObject::Create("walker");
        go->transform()->set_position({0, 0.08f, 0});
        cc = go->AddComponent<CharacterController>();
        cc->set_center({0, 1, 0});
    }
    // The capsule reaches 1 below its centre, and the centre is 1 above the transform, so the
    // transform's position is the feet.
    Vector3 feet() const { return cc->transform()->position(); }
    // Many small moves, as a frame loop would make them.
    CollisionFlags Walk(const Vector3& step, int times) {
        CollisionFlags f = CollisionFlags::None;
        // The small downward part presses the walker onto the ground at each step, as gravity
        // would. The flags returned are those of the last step.
        for (int i = 0; i < times; ++i) f = cc->Move(step + Vector3(0, -0.05f, 0));
        return f;
    }
    // A ramp rising along +x from x = 2, `degrees` steep, wide in z.
    void Ramp(float degrees) {
        BoxCollider* r = Box("ramp", {0, 0, 0}, {20, 0.5f, 10});
        const float a = degrees * Mathf::Deg2Rad;
        // Turn about z so the top face rises with x; place its lower top edge at x = 2, y = 0.
        r->transform()->set_rotation(Quaternion::Euler(0, 0, degrees));
        const Vector3 up_normal(-std::sin(a), std::cos(a), 0);
        const Vector3 along(std::cos(a), std::sin(a), 0);
        // The box turns about its centre, so the centre is found from the edge: half the length
        // (10) up the slope, then half the thickness (0.25) below the surface. At 30 degrees that
        // is about (10.79, 4.78).
        r->transform()->set_position(Vector3(2, 0, 0) + along * 10.0f - up_normal * 0.25f);
    }
    CharacterController* cc;
};

TEST_F(Controller, WalksTheOpenFloorTheWholeWayAndStaysGrounded) {
    const CollisionFlags f = cc->Move(Vector3(1.5f, -0.1f, 0.5f));
    EXPECT_EQ(f, CollisionFlags::Below);
    EXPECT_TRUE(cc->isGrounded());
    EXPECT_NEAR(feet().x, 1.5f, 1e-3f);
    EXPECT_NEAR(feet().z, 0.5f, 1e-3f);
    EXPECT_NEAR(feet().y, cc->skinWidth(), 0.02f) << "rests skinWidth above the floor";

    Walk(Vector3(0.1f, 0, 0), 20);
    EXPECT_NEAR(feet().x, 3.5f, 1e-2f);
    EXPECT_NEAR(feet().y, cc->skinWidth(), 0.02f);
    EXPECT_TRUE(cc->isGrounded());
}

TEST_F(Controller, FallsAndIsNotGroundedInTheAir) {
    cc->transform()->set_position({0, 3, 0});
    EXPECT_EQ(cc->Move(Vector3(0, -1, 0)), CollisionFlags::None);
    EXPECT_FALSE(cc->isGrounded());
    EXPECT_NEAR(feet().y, 2.0f, 1e-3f);
    // Asks for 5 down with just 2 available, so the fall must be cut short at the floor.
    EXPECT_EQ(cc->Move(Vector3(0, -5, 0)), CollisionFlags::Below);
    EXPECT_NEAR(feet().y, cc->skinWidth(), 0.02f);
}

TEST_F(Controller, ClimbsALowStepButNotATallOne) {
    Box("low step", {3, 0.1f, 0}, {2, 0.2f, 2});     // top at 0.2, below the 0.3 step offset
    Box("tall step", {3, 0.3f, 6}, {2, 0.6f, 2});    // top at 0.6
    // 30 steps of 0.1 end at x = 3, the middle of the low step, whose face is at x = 2. The tall
    // one is in its own lane at z = 6, so neither run touches the other box.
    Walk(Vector3(0.1f, 0, 0), 30);
    EXPECT_NEAR(feet().x, 3.0f, 0.02f);
    EXPECT_NEAR(feet().y, 0.2f + cc->skinWidth(), 0.03f) << "stands on the step";
    EXPECT_TRUE(cc->isGrounded());

    cc->transform()->set_position({0, 0.08f, 6});
    Walk(Vector3(0.1f, 0, 0), 30);
    EXPECT_LT(feet().x, 2.0f - 0.5f + 0.01f) << "stopped at the face, radius away";
    EXPECT_GT(feet().x, 2.0f - 0.5f - cc->skinWidth() - 0.05f);
    EXPECT_NEAR(feet().y, cc->skinWidth(), 0.03f);
    EXPECT_TRUE(HasFlag(cc->collisionFlags(), CollisionFlags::Sides));
}

TEST_F(Controller, SlidesAlongAWall) {
    Box("wall", {3, 2, 0}, {1, 4, 40});  // face at x = 2.5
    cc->transform()->set_position({1.5f, 0.08f, 0});
    // x would reach 2.5, but the wall at 2.5 less the radius stops it at 2.0, while the z part
    // goes on.
    const CollisionFlags f = cc->Move(Vector3(1, -0.05f, 1));
    EXPECT_TRUE(HasFlag(f, CollisionFlags::Sides));
    EXPECT_TRUE(HasFlag(f, CollisionFlags::Below));
    EXPECT_LE(feet().x, 2.0f + 1e-3f) << "never into the wall";
    EXPECT_GT(feet().x, 2.0f - cc->skinWidth() - 0.02f);
    EXPECT_GT(feet().z, 0.9f) << "the sideways part of the motion is kept";

    // Head-on it stops at the wall.
    const float z = feet().z;
    Walk(Vector3(0.2f, 0, 0), 5);
    EXPECT_LE(feet().x, 2.0f + 1e-3f);
    EXPECT_NEAR(feet().z, z, 1e-3f);
}

TEST_F(Controller, WalksUpAGentleSlopeButNotASteepOne) {
    Ramp(30);
    Walk(Vector3(0.1f, 0, 0), 40);  // 4 units: 2 of them on the ramp
    // Two units on the ramp rise about 1.0 if the speed is spent along the slope, or 1.15 if x
    // keeps its pace, so 0.8 leaves a margin.
    EXPECT_GT(feet().x, 3.5f);
    EXPECT_GT(feet().y, 0.8f) << "climbed the 30 degree ramp";
    EXPECT_TRUE(cc->isGrounded());
}

TEST_F(Controller, SteepSlopeBlocksTheWay) {
    Ramp(60);
    Walk(Vector3(0.1f, 0, 0), 40);
    EXPECT_LT(feet().y, 0.5f) << "did not climb the 60 degree ramp";
    EXPECT_LT(feet().x, 2.5f);
    EXPECT_TRUE(HasFlag(cc->collisionFlags(), CollisionFlags::Sides));

    // Raising the limit lets it walk up.
    const float stuck_at = feet().y;
    // The same 60 degree ramp now lies under the limit of 70, so the slope limit, not the shape,
    // was what stopped the walker.
    cc->set_slopeLimit(70);
    Walk(Vector3(0.1f, 0, 0), 20);
    EXPECT_GT(feet().y, stuck_at + 0.5f);
}

TEST_F(Controller, HitsTheCeilingAndIgnoresTriggersAndItself) {
    Box("ceiling", {0, 3.0f, 0}, {4, 0.2f, 4});  // underside at 2.9
    BoxCollider* trigger = Box("trigger", {2, 1, 0}, {1, 2, 4});
    trigger->set_isTrigger(true);
    // The head starts near 2.08 and would reach 4.08, so the underside at 2.9 cuts the move short.
    // feet().y + 2 below is the top of the head.
    const CollisionFlags f = cc->Move(Vector3(0, 2, 0));
    EXPECT_TRUE(HasFlag(f, CollisionFlags::Above));
    EXPECT_NEAR(feet().y + 2.0f, 2.9f - cc->skinWidth(), 0.03f);
    cc->transform()->set_position({0, 0.08f, 0});
    // The trigger spans x from 1.5 to 2.5, right across this path to x = 3.
    cc->Move(Vector3(3, -0.05f, 0));
    EXPECT_NEAR(feet().x, 3.0f, 1e-3f) << "walked through the trigger";
}

TEST_F(Controller, IsPushedOutOfAWallItWasPlacedIn) {
    Box("wall", {3, 2, 0}, {1, 4, 40});  // face at x = 2.5
    cc->transform()->set_position({2.2f, 0.08f, 0});  // 0.2 deep
    // The move has no x part, so any change in x comes from pushing the walker out of the wall.
    cc->Move(Vector3(0, 0, 0.5f));
    EXPECT_LE(feet().x, 2.0f + 0.01f) << "out of the wall";
    EXPECT_GT(feet().x, 1.8f) << "pushed only as far as needed";
    EXPECT_NEAR(feet().z, 0.5f, 0.02f) << "and the move along the wall still made";
    EXPECT_NEAR(feet().y, cc->skinWidth(), 0.03f);
}

TEST_F(Controller, AnInactiveControllerDoesNotMove) {
    cc->set_enabled(false);
    EXPECT_EQ(cc->Move(Vector3(1, 0, 0)), CollisionFlags::None);
    EXPECT_NEAR(feet().x, 0.0f, 1e-6f);
    EXPECT_TRUE(log.Contains(LogType::Error, "inactive controller"));
    cc->set_enabled(true);
    // The move is 1e-4 and the check allows 1e-6, so a controller that did move would be caught.
    cc->Move(Vector3(0.0001f, 0, 0));  // below minMoveDistance
    EXPECT_NEAR(feet().x, 0.0f, 1e-6f);
}

TEST_F(Controller, VelocityIsTheDistanceOverTheFrameTime) {
    // The tick comes first, as it sets the frame time that the velocity is divided by: 1 unit in
    // 0.25 s gives 4.
    engine.Tick(0.25);
    cc->Move(Vector3(1, 0, 0));
    EXPECT_NEAR(cc->velocity().x, 1.0f / 0.25f, 1e-3f);
}

}  // namespace
}  // namespace OvraEngine::testing
