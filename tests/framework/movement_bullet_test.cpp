// The movement rules and ray helpers in real collision scenes, through the scripts' statics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/physics/collider.h"
#include "engine/ui/camera.h"
#include "framework/extensions/movement.h"
#include "framework/extensions/script_values.h"
#include "tests/framework/extensions_fixture.h"

namespace ovra::testing {
namespace {

using namespace OvraEngine;

// The scripted calls below spell the same body out as 0.5 and 2, so changing these constants
// leaves the Lua cases at the old size.
constexpr float kR = 0.5f;
constexpr float kH = 2.0f;

// A 40 x 1 x 40 floor whose top is at y = 0.
class BulletScene : public ExtensionsTest {
protected:
    // The floor ends at x = 20 and z = 20. Tests that need empty space below use x = 30, 50 or 60.
    BulletScene() { Box("floor", {0, -0.5f, 0}, {40, 1, 40}); }

    // Position is the centre and size the full extent, so a unit box at x = 2 has faces at 1.5 and
    // 2.5. The collider is handed back so that a caller can still turn it, move it, or change its
    // trigger flag or layer before the first query.
    static BoxCollider* Box(const std::string& name, const Vector3& pos, const Vector3& size = Vector3(1, 1, 1)) {
        GameObject* go = GameObject::Create(name);
        go->transform()->set_position(pos);
        auto* box = go->AddComponent<BoxCollider>();
        box->set_size(size);
        return box;
    }
    MoveResult Move(const Vector3& from, const Vector3& to) {
        PhysicsMovementQuery world;
        return MoveNewPos(world, from, to, kR, kH, Physics::AllLayers);
    }

    PhysicsMovementQuery world;
};

// The floor under the body must not count as an obstacle: the swept capsule is lifted 0.3, so its
// lowest point passes above y = 0.
TEST_F(BulletScene, OpenFloorAnswersTheTarget) {
    MoveResult m = Move({0, 0, 0}, {1.5f, 0, -2});
    EXPECT_FALSE(m.blocked);
    ExpectNear(m.position, {1.5f, 0, -2});
}

TEST_F(BulletScene, LowStepIsSteppedOver) {
    // Top 0.5 above the floor: the body (lifted 0.3) meets its edge on a contact steeper than
    // 45°, but the obstacle's top is within a radius of the contact.
    Box("step", {2, 0.25f, 0}, {1, 0.5f, 4});
    PhysicsMovementQuery q;
    MoveHit contact;
    // This repeats the body sweep of the move below, whose length is the distance 2.5 plus the
    // radius 0.5. The lower sphere's centre is at y = 0.8 and the step's edge at 0.5, so the
    // normal's y is 0.3 / 0.5 = 0.6. Without this check the move could pass without the
    // obstacle-top rule deciding anything.
    ASSERT_TRUE(q.CapsuleCast({0, kR + 0.3f, 0}, {0, kH - kR + 0.3f, 0}, kR, {1, 0, 0}, 3, Physics::AllLayers, contact));
    EXPECT_LT(contact.normal.y, 0.7071f);  // the contact alone would block
    MoveResult m = Move({0, 0, 0}, {2.5f, 0, 0});
    EXPECT_FALSE(m.blocked);
    // The target comes back unchanged: its height is not raised to the step's top at 0.5.
    ExpectNear(m.position, {2.5f, 0, 0});
}

TEST_F(BulletScene, TallWallSlidesAlongIt) {
    Box("wall", {2, 1.5f, 0}, {1, 3, 12});  // face at x = 1.5
    // Diagonal: the slide keeps the share of the move along the wall.
    MoveResult m = Move({0, 0, 0}, {1.5f, 0, 1.5f});
    // The wall's top at y = 3 is more than a radius above any point the capsule can touch, so it
    // can't be stepped over.
    EXPECT_TRUE(m.blocked);
    const float dist = Vector3(1.5f, 0, 1.5f).magnitude();
    // The move is 2.12 long and runs at 45° to the wall, so 0.707 * 2.12 = 1.5 remains along +z.
    // The wall reaches z = 6, so the slide doesn't run past its end.
    ExpectNear(m.position, {0, 0, std::sqrt(0.5f) * dist}, 1e-2f);
    // Head-on: blocked, and the slide has no length.
    m = Move({0, 0, 0}, {1, 0, 0});
    // At the target x = 1 the body would just touch the face. The sweep runs one radius beyond the
    // move, 1.5 in all, and so still finds the wall.
    EXPECT_TRUE(m.blocked);
    ExpectNear(m.position, {0, 0, 0}, 1e-2f);
}

TEST_F(BulletScene, BlockedSlideStaysPut) {
    Box("wall", {2, 1.5f, 0}, {1, 3, 12});
    // The face is at z = 1, so the diagonal sweep touches this box at centre z = 0.5, before the
    // centre gets to x = 1 at the wall. The slide then follows this face towards +x, where the
    // wall stops it.
    Box("back", {0, 1.5f, 1.5f}, {4, 3, 1});  // closes the slide along +z
    MoveResult m = Move({0, 0, 0}, {1.5f, 0, 1.5f});
    EXPECT_TRUE(m.blocked);
    // A refused slide gives back the start itself, not a point part of the way along, hence the
    // tight tolerance.
    ExpectNear(m.position, {0, 0, 0}, 1e-4f);
}

TEST_F(BulletScene, GrazingStartIsPushedOutBeforeSliding) {
    Box("wall", {2, 1.5f, 0}, {1, 3, 12});  // face at x = 1.5
    // 0.1 from the wall, moving nearly along it: the measured gap is below radius + skin.
    const Vector3 from(0.9f, 0, 0);
    const Vector3 dir = Vector3(0.2f, 0, 1).normalized();
    const Vector3 to = from + dir * 2.0f;
    MoveResult m = Move(from, to);
    ASSERT_TRUE(m.blocked);
    // The body touches when its centre reaches x = 1: the contact lies on the face there.
    const float travel = 0.1f / dir.x;
    const Vector3 contact(1.5f, 0, from.z + dir.z * travel);
    // The gap is the distance to the contact times the move's share towards the wall, not the
    // distance to the face. Here it is 0.196 * 0.78 = 0.153, although the centre is 0.6 from the
    // face. That is why a grazing move is pushed out at all.
    const float gap = Vector3::Dot(-dir, Vector3(-1, 0, 0)) * Vector3(contact.x - from.x, 0, contact.z - from.z).magnitude();
    ASSERT_LT(gap, kR + 0.01f);
    // The push makes the gap up to radius plus 0.01: 0.51 - 0.153 = 0.357, which takes x from 0.9
    // to about 0.543. The slide then adds 0.98 * 2 = 1.96 along z.
    const Vector3 pushed = from + Vector3(-1, 0, 0) * (kR + 0.01f - gap);
    ExpectNear(m.position, pushed + Vector3(0, 0, 1) * (dir.z * 2.0f), 2e-2f);
    EXPECT_LT(m.position.x, from.x - 0.3f);
}

TEST_F(BulletScene, ScriptsGetTheMoveAsTwoValues) {
    Box("wall", {2, 1.5f, 0}, {1, 3, 12});
    std::vector<lua::Value> r = Run(
        "return OvraEngine.Physics.MoveNewPos(Vector3.New(0, 0, 0), Vector3.New(1.5, 0, 1.5), 0.5, 2, -1)");
    ASSERT_EQ(r.size(), 2u);
    // The blocked flag comes first, then the position.
    EXPECT_TRUE(r[0].AsBool());
    ExpectNear(Vec(r[1]), {0, 0, 1.5f}, 1e-2f);
}

TEST_F(BulletScene, CheckFallDownAnswersTwoThreeOrFourValues) {
    // A 60° slope falling towards +x, away from the floor.
    BoxCollider* slope = Box("slope", {0, 0, 0}, {10, 0.5f, 10});
    // The top surface drops 1.73 per unit of x. The side probes stand a quarter unit either way of
    // the target, so their ground differs by about 0.87, more than the radius 0.5, and the answer
    // is a slide.
    slope->transform()->set_rotation(Quaternion::Euler(0, 0, -60));
    slope->transform()->set_position({30, -3, 0});
    struct Case {
        const char* what;
        const char* to;
        int count;
    };
    const Case cases[] = {
        {"flat floor stands", "Vector3.New(1, 0, 0)", 2},
        {"beyond the floor falls", "Vector3.New(60, 0, 0)", 3},
        {"steep slope slides", "Vector3.New(30, -3.2, 0)", 4},
    };
    for (const Case& c : cases) {
        // The number of results tells the outcomes apart, so select('#') counts them: two for
        // standing, three for falling, four for sliding.
        std::string code = std::string("return select('#', OvraEngine.Physics.CheckFallDown(Vector3.New(0, 0, 0), ") +
                           c.to + ", 0.5, 2, -1))";
        EXPECT_EQ(Eval(code), std::to_string(c.count)) << c.what;
    }
    std::vector<lua::Value> r =
        Run("return OvraEngine.Physics.CheckFallDown(Vector3.New(29, -1, 0), Vector3.New(30, -3.2, 0), 0.5, 2, -1)");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0].AsBool());
    ExpectNear(Vec(r[2]), {1, 0, 0}, 1e-3f);  // downhill
    // The last value is true only for a move that does not go downhill. This one goes from x = 29
    // to 30, the way the slope falls.
    EXPECT_FALSE(r[3].AsBool());             // and the move goes down it
    r = Run("return OvraEngine.Physics.CheckFallDown(Vector3.New(0, 0.25, 0), Vector3.New(1, 0, 0), 0.5, 2, -1)");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FALSE(r[0].AsBool());
    // When standing, the second value is the ground's height, 0, and not the start's 0.25.
    EXPECT_NEAR(r[1].AsNumber(), 0.0, 1e-3);
    r = Run("return OvraEngine.Physics.CheckFallDown(Vector3.New(0, 0.25, 0), Vector3.New(60, 0, 1), 0.5, 2, -1)");
    ASSERT_EQ(r.size(), 3u);
    // With no ground below, the height falls back to the start's and the third value is the move
    // itself, target minus start.
    EXPECT_NEAR(r[1].AsNumber(), 0.25, 1e-6);
    ExpectNear(Vec(r[2]), {60, -0.25f, 1});
}

TEST_F(BulletScene, FallDownOffsetClipsAtAWallAlongZ) {
    Box("wall", {0, 1.5f, 3}, {12, 3, 1});  // face at z = 2.5
    // The wall probe starts one radius behind the start, at z = 1.7, and is two radii long, so it
    // reaches 2.7 and finds the face at 2.5. The clipped target, 2.5 - 0.5 = 2.0, lies behind the
    // start at 2.2.
    std::vector<lua::Value> r = Run(
        "return OvraEngine.Physics.FallDownOffset(Vector3.New(0, 0.5, 2.2), Vector3.New(0, 0.5, 2.4), 0.5, 2, -1)");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(r[0].AsBool());
    ExpectNear(Vec(r[1]), {0, 0.5f, 2.0f});  // one radius off the face; the height stays
    EXPECT_NEAR(r[2].AsNumber(), 0.0, 1e-3);
}

TEST_F(BulletScene, TraceDownAndCheckBlock) {
    Box("crate", {5, 0.5f, 0});
    std::vector<lua::Value> r = Run(
        "local a, b = OvraEngine.Physics.TraceDown(Vector3.New(5, 0, 0), 3, 10, -1) "
        "local c, d = OvraEngine.Physics.TraceDown(Vector3.New(50, 0.7, 0), 3, 10, -1) "
        "return a, b, c, d, OvraEngine.Physics.CheckBlock(Vector3.New(0, 0.5, 0), Vector3.New(10, 0.5, 0), -1), "
        "OvraEngine.Physics.CheckBlock(Vector3.New(0, 2, 0), Vector3.New(10, 2, 0), -1)");
    // Lua expands just the last call in a return list, so six values also show that CheckBlock
    // answers a single one.
    ASSERT_EQ(r.size(), 6u);
    EXPECT_TRUE(r[0].AsBool());
    // The ray starts 3 above the given point and stops at the crate's top, y = 1. The second trace
    // is off the floor, finds nothing and answers its own start height, 0.7.
    EXPECT_NEAR(r[1].AsNumber(), 1.0, 1e-3);
    EXPECT_FALSE(r[2].AsBool());
    EXPECT_NEAR(r[3].AsNumber(), 0.7, 1e-6);
    EXPECT_TRUE(r[4].AsBool());
    // At y = 2 the line passes over the crate; at 0.5 it goes through it.
    EXPECT_FALSE(r[5].AsBool());
}

// ---- RaycastAllOrderByDistance ----

TEST(SortedByDistance, NearestFirstAndTiesKeepTheirOrder) {
    std::vector<RaycastHit> hits;
    // Values repeat on purpose: the tags 1, 4 and 0, 2, 5 must keep their input order within each
    // equal distance, which an unstable sort would not guarantee.
    const float distances[] = {2, 1, 2, 0.5f, 1, 2};
    for (size_t i = 0; i < std::size(distances); ++i) {
        RaycastHit h;
        h.distance = distances[i];
        h.point.x = static_cast<float>(i);  // the tag
        hits.push_back(h);
    }
    std::vector<float> order;
    for (const RaycastHit& h : SortedByDistance(hits)) order.push_back(h.point.x);
    EXPECT_EQ(order, (std::vector<float>{3, 1, 4, 0, 2, 5}));
}

// Seen from x = 0 the front faces lie at 2.5 near, 5.5 mid, 7.25 ghost, 8.5 far, 10.25 odd and
// 11.5 for both twins. The distance limits in the cases are chosen between these, so moving a box
// can change the expected lists.
class RayScene : public BulletScene {
protected:
    RayScene() {
        // Made out of order, above the floor; two twins share one place.
        Box("far", {9, 2, 0});
        Box("near", {3, 2, 0});
        Box("twinA", {12, 2, 0});
        Box("mid", {6, 2, 0});
        Box("twinB", {12, 2, 0});
        BoxCollider* ghost = Box("ghost", {7.5f, 2, 0}, {0.5f, 0.5f, 0.5f});
        ghost->set_isTrigger(true);
        GameObject* odd = Box("odd", {10.5f, 2, 0}, {0.5f, 0.5f, 0.5f})->gameObject();
        odd->set_layer(9);
    }
    // The arguments are pasted in as Lua source, so one helper serves both the ray-table form and
    // the origin and direction form.
    std::string Names(const std::string& args) {
        return Eval("local t = OvraEngine.Physics.RaycastAllOrderByDistance(" + args +
                    ") local s = {} for i, h in ipairs(t) do s[i] = h.collider.name end return table.concat(s, ',')");
    }
};

TEST_F(RayScene, EveryFormSortsNearestFirst) {
    const std::string o = "Vector3.New(0, 2, 0)";
    const std::string d = "Vector3.New(1, 0, 0)";
    const std::string ray = "{origin = " + o + ", direction = " + d + "}";
    const std::string all = "near,mid,ghost,far,odd,";  // the twins follow, in the engine's order
    struct Case {
        std::string args;
        std::string expected;  // a trailing comma: then the twins
    };
    // Length 7 stops short of the ghost at 7.25, while 7.7 takes it in but not far at 8.5. Mask 1
    // keeps layer 0 alone and so drops odd; -513 clears just bit 9, with the same result.
    const Case cases[] = {
        {ray, all},
        {o + ", " + d, all},
        {ray + ", 7", "near,mid"},
        {ray + ", 100, -513", "near,mid,ghost,far,"},  // every layer but 9
        {o + ", " + d + ", 7.7", "near,mid,ghost"},
        {o + ", " + d + ", 100, 1", "near,mid,ghost,far,"},
        {ray + ", 100, 1, 1", "near,mid,far,"},  // triggers ignored
        {o + ", " + d + ", 100, 1, 2", "near,mid,ghost,far,"},
    };
    // The twins at equal distance come out in the order the engine found them.
    std::string twins;
    for (const RaycastHit& h : Physics::RaycastAll(Ray({0, 2, 0}, {1, 0, 0}), 100.0f))
        if (h.collider->name().rfind("twin", 0) == 0) twins += (twins.empty() ? "" : ",") + h.collider->name();
    // Both names have the same length, so this accepts either order and fails if a twin is
    // missing.
    ASSERT_EQ(twins.size(), std::string("twinA,twinB").size());
    for (const Case& c : cases) {
        std::string expected = c.expected;
        if (!expected.empty() && expected.back() == ',') expected += twins;
        EXPECT_EQ(Names(c.args), expected) << c.args;
    }
}

TEST_F(RayScene, HitRecordsCarryTheHitsDetails) {
    std::vector<lua::Value> r = Run(
        "local h = OvraEngine.Physics.RaycastAllOrderByDistance(Vector3.New(0, 2, 0), Vector3.New(1, 0, 0))[1] "
        "return h.point, h.normal, h.distance, h.transform.gameObject.name, h.colliderInstanceID == h.collider:GetInstanceID()");
    ASSERT_EQ(r.size(), 5u);
    ExpectNear(Vec(r[0]), {2.5f, 2, 0});
    ExpectNear(Vec(r[1]), {-1, 0, 0});
    EXPECT_NEAR(r[2].AsNumber(), 2.5, 1e-3);
    EXPECT_EQ(r[3].AsString(), "near");
    EXPECT_TRUE(r[4].AsBool());
}

// ---- screen rays ----

class ScreenRays : public BulletScene {
protected:
    ScreenRays() {
        GameObject* go = GameObject::Create("cam");
        go->transform()->set_position({0, 2, -10});
        camera = go->AddComponent<Camera>();
        camera->SetTargetSize(200, 100);
        Box("front", {0, 2, 0});
        Box("back", {0, 2, 5});
    }
    // The source is static and may hold a lambda that captured this fixture, so it has to be reset
    // before the fixture is gone.
    ~ScreenRays() override { PhysicsManualWrap::SetMainCameraSource(nullptr); }
    Camera* camera;
};

TEST_F(ScreenRays, TouchPointAndObjectListUnderTheScreenCentre) {
    PhysicsManualWrap::SetMainCameraSource([this] { return camera; });
    std::vector<lua::Value> r = Run("return OvraEngine.Physics.GetTouchPoint(Vector3.New(100, 50, 0), 100, -1)");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_TRUE(r[0].AsBool());
    // The ray through the centre of the 200 x 100 target runs along +z at y = 2 and meets the
    // front box's near face at z = -0.5.
    ExpectNear(Vec(r[1]), {0, 2, -0.5f});
    // That face is 9.5 from the camera, so a length of 5 misses, and the point comes back as zero.
    r = Run("return OvraEngine.Physics.GetTouchPoint(Vector3.New(100, 50, 0), 5, -1)");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FALSE(r[0].AsBool());
    ExpectNear(Vec(r[1]), {0, 0, 0});

    // Every hit, as object ids, in the engine's order.
    std::vector<int> expected;
    // The list is not sorted by distance, so the expected order is taken from the same engine
    // query.
    for (const RaycastHit& h : Physics::RaycastAll(camera->ScreenPointToRay({100, 50, 0}), 100.0f, -1))
        expected.push_back(h.transform()->gameObject()->GetInstanceID());
    ASSERT_EQ(expected.size(), 2u);
    r = Run("local t = OvraEngine.Physics.GetGoListByRay(Vector3.New(100, 50, 0), 100, -1) return #t, t[1], t[2]");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].AsInt(), 2);
    EXPECT_EQ(r[1].AsInt(), expected[0]);
    EXPECT_EQ(r[2].AsInt(), expected[1]);
}

TEST_F(ScreenRays, NoMainCameraIsANullObjectError) {
    // A source that returns null is different from having no source: it replaces the default
    // lookup, so no camera is found.
    PhysicsManualWrap::SetMainCameraSource([] { return static_cast<Camera*>(nullptr); });
    EXPECT_EQ(Eval("return OvraEngine.Physics.GetTouchPoint(Vector3.New(1, 1, 0), 10, -1)").rfind("error: null object", 0), 0u);
    EXPECT_EQ(Eval("return OvraEngine.Physics.GetGoListByRay(Vector3.New(1, 1, 0), 10, -1)").rfind("error: null object", 0), 0u);
    // By default the engine's main camera: the object tagged "MainCamera".
    PhysicsManualWrap::SetMainCameraSource(nullptr);
    // The camera exists but has no tag yet, so the default lookup fails as well. Tagging it is the
    // only change before the call that succeeds.
    EXPECT_EQ(Eval("return OvraEngine.Physics.GetTouchPoint(Vector3.New(100, 50, 0), 100, -1)").rfind("error: null object", 0), 0u);
    camera->gameObject()->set_tag("MainCamera");
    EXPECT_EQ(Eval("return OvraEngine.Physics.GetTouchPoint(Vector3.New(100, 50, 0), 100, -1)"), "true");
}

}  // namespace
}  // namespace ovra::testing
