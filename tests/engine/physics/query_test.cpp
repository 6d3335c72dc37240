/*
 * Asks Physics and single colliders for rays, swept shapes, overlaps and closest points in small
 * scenes whose answers can be worked out by hand. Tests place colliders with Box or by adding
 * components, then query at once. Nothing here simulates or ticks, so a query itself has to pick
 * up a move, resize, layer change or removal made just before it. Row shares one three-box scene,
 * two parameterised suites run one body over a table of cases, and the remaining tests start from
 * an empty scene.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/engine/physics/physics_test_util.h"

namespace OvraEngine::testing {
namespace {

using Queries = PhysicsTest;

// Three unit boxes on the x axis at 3, 6 and 9.
class Row : public PhysicsTest {
protected:
    // With the default size of 1 the boxes fill x 2.5..3.5, 5.5..6.5 and 8.5..9.5, and reach 0.5
    // up and down. The distances expected in the Row tests come from these faces.
    Row() {
        near_ = Box("near", {3, 0, 0});
        mid_ = Box("mid", {6, 0, 0});
        far_ = Box("far", {9, 0, 0});
    }
    BoxCollider* near_;
    BoxCollider* mid_;
    BoxCollider* far_;
};

TEST_F(Row, RaycastAnswersTheNearestHitWithItsDetails) {
    RaycastHit hit;
    // The ray runs at y 0.25 instead of through the centre, so the hit point has to carry the
    // ray's own height and not the box position.
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0.25f, 0), Vector3(1, 0, 0), hit));
    EXPECT_EQ(hit.collider, near_);
    EXPECT_EQ(hit.transform(), near_->transform());
    EXPECT_EQ(hit.colliderInstanceID(), near_->GetInstanceID());
    ExpectNear(hit.point, {2.5f, 0.25f, 0});
    ExpectNear(hit.normal, {-1, 0, 0});
    EXPECT_NEAR(hit.distance, 2.5f, 1e-3f);

    // From the other side the far box is first; an unnormalised direction changes nothing.
    ASSERT_TRUE(Physics::Raycast(Vector3(20, 0, 0), Vector3(-7, 0, 0), hit));
    EXPECT_EQ(hit.collider, far_);
    // The far box ends at x 9.5 and 20 - 9.5 = 10.5. Distance is in world units; counted in
    // multiples of the direction, whose length is 7, it would be 1.5.
    EXPECT_NEAR(hit.distance, 10.5f, 1e-3f);
    ExpectNear(hit.normal, {1, 0, 0});
}

TEST_F(Row, RaycastStopsAtItsDistanceAndRefusesDegenerateRays) {
    // The first face is at 2.5, so 2.4 falls just short and 2.6 just reaches it.
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), 2.4f));
    EXPECT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), 2.6f));
    // A zero direction gives the ray no heading, so the answer is no hit.
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 0)));
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), -1.0f));
    // NaN compares false with everything, so a test for a negative distance alone would not catch
    // it.
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), std::nanf("")));
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 1, 0)));
    // Unbounded reaches far.
    Box("distant", {5000, 3, 0});
    // The new box sits at height 3, above this ray, and one unit of travel ends before the row
    // begins.
    EXPECT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), 1.0f) == false);
    RaycastHit hit;
    // No distance is passed, so the default range has to cover the 4999.5 units to the box. At y 3
    // the ray clears the row, whose tops are at 0.5.
    ASSERT_TRUE(Physics::Raycast(Ray(Vector3(0, 3, 0), Vector3(1, 0, 0)), hit));
    EXPECT_EQ(hit.collider->name(), "distant");
}

TEST_F(Row, LayerMasksFilterColliders) {
    near_->gameObject()->set_layer(8);
    mid_->gameObject()->set_layer(2);  // "Ignore Raycast"
    RaycastHit hit;
    // Bit n of the mask stands for layer n. Clearing bit 8 drops near_, the default mask already
    // leaves out layer 2 and so mid_, and far_ on layer 0 remains.
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), hit, 100.0f, Physics::DefaultRaycastLayers & ~(1 << 8)));
    EXPECT_EQ(hit.collider, far_) << "layer 8 masked out, the default mask skips Ignore Raycast";
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), hit, 100.0f, 1 << 8));
    EXPECT_EQ(hit.collider, near_);
    // AllLayers has bit 2 set, so mid_ at 5.5 now comes before far_ at 8.5.
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), hit, 100.0f, Physics::AllLayers & ~(1 << 8)));
    EXPECT_EQ(hit.collider, mid_) << "an explicit mask may include Ignore Raycast";
    // An empty mask matches no layer, so the ray passes through all three boxes.
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), 100.0f, 0));

    // A mask built from layer names.
    ASSERT_TRUE(LayerMask::SetLayerName(9, "Ground"));
    far_->gameObject()->set_layer(9);
    // GetMask turns the name into 1 << 9, which leaves out near_ on layer 8 and mid_ on layer 2.
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), hit, 100.0f, LayerMask::GetMask({"Ground"})));
    EXPECT_EQ(hit.collider, far_);
}

// One row of the table: the global setting, the mode passed with the query, and how many of the
// three boxes should be hit. A count of 3 means the trigger is included, 2 means it is skipped.
struct TriggerCase {
    // Becomes the suffix of the test name, so it may hold only characters gtest accepts there and
    // must differ from row to row.
    const char* name;
    bool global;
    QueryTriggerInteraction mode;
    size_t hits;
};

// Row already derives from testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class RaycastAllTriggers : public Row, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(RaycastAllTriggers, CountsTriggersAsAsked) {
    const TriggerCase& c = GetParam();
    mid_->set_isTrigger(true);
    Physics::set_queriesHitTriggers(c.global);
    auto hits = Physics::RaycastAll(Vector3(0, 0, 0), Vector3(1, 0, 0), 100.0f, Physics::DefaultRaycastLayers, c.mode);
    EXPECT_EQ(hits.size(), c.hits);
    // The count alone would not tell which box was left out.
    const bool has_trigger = std::any_of(hits.begin(), hits.end(), [&](const RaycastHit& h) { return h.collider == mid_; });
    EXPECT_EQ(has_trigger, c.hits == 3);
    // The closest-hit query follows the same rule: the trigger is nearer than the far box.
    RaycastHit hit;
    // Starting at x 4 puts near_ behind the ray, so mid_ at 5.5 is the first candidate and far_ at
    // 8.5 the next.
    ASSERT_TRUE(Physics::Raycast(Vector3(4, 0, 0), Vector3(1, 0, 0), hit, 100.0f, Physics::DefaultRaycastLayers, c.mode));
    EXPECT_EQ(hit.collider, c.hits == 3 ? static_cast<Collider*>(mid_) : far_);
}

// The two UseGlobal rows follow the setting. The other two pass a mode that contradicts it, which
// shows that the mode given with the query wins.
INSTANTIATE_TEST_SUITE_P(
    Modes, RaycastAllTriggers,
    ::testing::Values(TriggerCase{"GlobalOn", true, QueryTriggerInteraction::UseGlobal, 3},
                      TriggerCase{"GlobalOff", false, QueryTriggerInteraction::UseGlobal, 2},
                      TriggerCase{"IgnoreOverridesGlobalOn", true, QueryTriggerInteraction::Ignore, 2},
                      TriggerCase{"CollideOverridesGlobalOff", false, QueryTriggerInteraction::Collide, 3}),
    [](const ::testing::TestParamInfo<TriggerCase>& i) { return std::string(i.param.name); });

TEST_F(Row, RaycastAllGivesEveryColliderOnceWithItsOwnDistance) {
    // A range of 7 covers the faces at 2.5 and 5.5 but ends before the one at 8.5.
    auto hits = Physics::RaycastAll(Ray(Vector3(0, 0, 0), Vector3(1, 0, 0)), 7.0f);
    ASSERT_EQ(hits.size(), 2u);
    // Sorted by distance first, so the checks below do not depend on the order in which RaycastAll
    // lists its hits.
    std::sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) { return a.distance < b.distance; });
    EXPECT_EQ(hits[0].collider, near_);
    EXPECT_NEAR(hits[0].distance, 2.5f, 1e-3f);
    EXPECT_EQ(hits[1].collider, mid_);
    EXPECT_NEAR(hits[1].distance, 5.5f, 1e-3f);
}

TEST_F(Row, LinecastSeesOnlyTheSegment) {
    EXPECT_FALSE(Physics::Linecast(Vector3(0, 0, 0), Vector3(2.4f, 0, 0)));
    RaycastHit hit;
    // The segment runs backwards from 7 to 4, so it enters mid_ through the face at 6.5, half a
    // unit from its start. near_ ends at 3.5, beyond the end of the segment.
    ASSERT_TRUE(Physics::Linecast(Vector3(7, 0, 0), Vector3(4, 0, 0), hit));
    EXPECT_EQ(hit.collider, mid_);
    EXPECT_NEAR(hit.distance, 0.5f, 1e-3f);
    EXPECT_FALSE(Physics::Linecast(Vector3(0, 5, 0), Vector3(10, 5, 0)));
}

TEST_F(Row, SphereAndCapsuleCastsStopWhereTheShapeTouches) {
    RaycastHit hit;
    // A sphere of radius 0.5 passing 0.8 above the row's centre line still touches (box top at 0.5).
    ASSERT_TRUE(Physics::SphereCast(Vector3(0, 0.8f, 0), 0.5f, Vector3(1, 0, 0), hit, 100.0f));
    EXPECT_EQ(hit.collider, near_);
    // The same path without a radius passes over the boxes, so only the sphere's thickness made
    // the hit above.
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0.8f, 0), Vector3(1, 0, 0), 100.0f));

    ASSERT_TRUE(Physics::SphereCast(Ray(Vector3(0, 0, 0), Vector3(1, 0, 0)), 0.5f, hit));
    // Distance is how far the centre travels before contact, 2.5 - 0.5 = 2.0, while the point lies
    // on the box face at 2.5.
    EXPECT_NEAR(hit.distance, 2.0f, 0.02f);
    EXPECT_NEAR(hit.point.x, 2.5f, 0.02f);

    // An upright capsule whose lower sphere meets the box face, and one that only grazes its edge.
    ASSERT_TRUE(Physics::CapsuleCast(Vector3(0, 0.2f, 0), Vector3(0, 2.0f, 0), 0.3f, Vector3(1, 0, 0), hit, 100.0f));
    EXPECT_EQ(hit.collider, near_);
    // The lower sphere's centre at y 0.2 is level with the face, so contact is head on and the
    // radius is simply taken off the distance.
    EXPECT_NEAR(hit.distance, 2.5f - 0.3f, 0.01f);
    ExpectNear(hit.normal, {-1, 0, 0});
    ASSERT_TRUE(Physics::CapsuleCast(Vector3(0, 0.7f, 0), Vector3(0, 2.0f, 0), 0.3f, Vector3(1, 0, 0), hit, 100.0f));
    // The lower centre is now 0.2 above the box's top edge. With radius 0.3 it touches when it is
    // sqrt(0.09 - 0.04), about 0.224, short of the edge, so it travels about 2.276. The normal's y
    // is then about 0.2 / 0.3 = 0.67.
    EXPECT_GT(hit.distance, 2.2f);
    EXPECT_GT(hit.normal.y, 0.3f) << "an edge contact leans up";
    // The capsule's lowest point is 0.9 - 0.3 = 0.6, which clears the box tops at 0.5.
    EXPECT_FALSE(Physics::CapsuleCast(Vector3(0, 0.9f, 0), Vector3(0, 2.0f, 0), 0.3f, Vector3(1, 0, 0), 100.0f));
    // Too short to arrive.
    EXPECT_FALSE(Physics::SphereCast(Ray(Vector3(0, 0, 0), Vector3(1, 0, 0)), 0.5f, 1.5f));

    auto all = Physics::SphereCastAll(Ray(Vector3(0, 0, 0), Vector3(1, 0, 0)), 0.5f, 100.0f);
    EXPECT_EQ(all.size(), 3u);
    // The radius of 0.2 makes contact after 2.3, 5.3 and 8.3 units, so a travel of 6 meets two
    // boxes.
    auto capsules = Physics::CapsuleCastAll(Vector3(0, 0, 0), Vector3(0, 1, 0), 0.2f, Vector3(1, 0, 0), 6.0f);
    EXPECT_EQ(capsules.size(), 2u);
}

TEST_F(Row, OverlapSphereFindsTouchingCollidersOnce) {
    // The centre is exactly 1.0 from the facing sides of near_ at 3.5 and mid_ at 5.5. Radius 1.2
    // therefore touches both, while 0.9 below fits in the gap.
    auto found = Physics::OverlapSphere(Vector3(4.5f, 0, 0), 1.2f);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(std::find(found.begin(), found.end(), near_), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), mid_), found.end());
    EXPECT_TRUE(Physics::OverlapSphere(Vector3(4.5f, 0, 0), 0.9f).empty());
    EXPECT_EQ(Physics::OverlapSphere(Vector3(4.5f, 0, 0), 1.2f, 0).size(), 0u);
    // The sphere lies wholly inside near_, so containment counts as overlap even though no surface
    // is crossed.
    EXPECT_TRUE(Physics::CheckSphere(Vector3(3, 0, 0), 0.1f));
    EXPECT_FALSE(Physics::CheckSphere(Vector3(3, 3, 0), 0.1f));
}

// ---- the world follows the scene --------------------------------------------------------
TEST_F(Queries, CollidersFollowTheirTransforms) {
    BoxCollider* box = Box("box", {5, 0, 0});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0), hit));
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);

    box->transform()->set_position({0, 0, 5});
    // The old place must be empty as well; a query that still used the former position would hit
    // here.
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0)));
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), hit));
    EXPECT_NEAR(hit.distance, 4.5f, 1e-3f);

    // Moving a parent moves the child's collider; scaling grows it.
    GameObject* parent = GameObject::Create("parent");
    box->transform()->SetParent(parent->transform(), true);
    // The parent starts at the origin, so the box has local z 5. Moving the parent to z 2 puts it
    // at world z 7, with its front face at 6.5.
    parent->transform()->set_position({0, 0, 2});
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), hit));
    EXPECT_NEAR(hit.distance, 6.5f, 1e-3f);
    parent->transform()->set_localScale({1, 1, 3});
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), hit));
    // Child world z = 2 + 5 * 3 = 17, half depth 1.5.
    EXPECT_NEAR(hit.distance, 15.5f, 1e-3f);

    // Rotation turns the box: a 1 x 1 x 4 box turned 90 degrees about y lies along x.
    BoxCollider* bar = Box("bar", {0, 10, 0}, {1, 1, 4});
    bar->transform()->set_rotation(Quaternion::Euler(0, 90, 0));
    ASSERT_TRUE(Physics::Raycast(Vector3(-10, 10, 0), Vector3(1, 0, 0), hit));
    // The turned bar reaches 2 units to each side along x, so its face is at -2, 8 units from the
    // start. Unturned it would begin at -0.5 and the answer would be 9.5.
    EXPECT_NEAR(hit.distance, 8.0f, 1e-3f);
}

TEST_F(Queries, ShapeChangesDisableAndLayerChangesApplyAtTheNextQuery) {
    BoxCollider* box = Box("box", {5, 0, 0});
    // The centre is an offset from the transform, which stays at (5, 0, 0). The collider now fills
    // z 2.5..3.5, clear of a ray along z 0.
    box->set_center({0, 0, 3});
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 0), Vector3(1, 0, 0)));
    EXPECT_TRUE(Physics::Raycast(Vector3(0, 0, 3), Vector3(1, 0, 0)));
    box->set_size({4, 1, 1});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 3), Vector3(1, 0, 0), hit));
    // A width of 4 around x 5 spans 3..7.
    EXPECT_NEAR(hit.distance, 3.0f, 1e-3f);

    box->set_enabled(false);
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 3), Vector3(1, 0, 0)));
    // A disabled collider also leaves the count, although its component still exists.
    EXPECT_EQ(Physics::ColliderCount(), 0);
    box->set_enabled(true);
    // The centre and size set earlier survive being disabled, so the same ray hits again.
    EXPECT_TRUE(Physics::Raycast(Vector3(0, 0, 3), Vector3(1, 0, 0)));
    // An inactive game object takes its collider out of the queries without the collider's own
    // enabled flag being touched.
    box->gameObject()->SetActive(false);
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 3), Vector3(1, 0, 0)));
    box->gameObject()->SetActive(true);
    box->gameObject()->set_layer(5);
    // The box has just moved to layer 5, so a mask with only layer 0 has to miss it.
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 3), Vector3(1, 0, 0), 100.0f, 1 << 0));
    EXPECT_TRUE(Physics::Raycast(Vector3(0, 0, 3), Vector3(1, 0, 0), 100.0f, 1 << 5));

    // Destroys at once and not at the end of a frame, so box must not be used after this line.
    Object::DestroyImmediate(box->gameObject());
    EXPECT_FALSE(Physics::Raycast(Vector3(0, 0, 3), Vector3(1, 0, 0)));
    EXPECT_EQ(Physics::ColliderCount(), 0);
}

TEST_F(Queries, ThinAndFlatBoxesKeepTheirSurfaces) {
    // Thinner than the collision margin Bullet pads boxes with: the surface must not move.
    Box("plate", {0, 1, 0}, {4, 0.02f, 4});
    // Zero height leaves the box without volume, the hardest case for a surface test.
    Box("sheet", {10, 1, 0}, {4, 0, 4});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 5, 0), Vector3(0, -1, 0), hit));
    // Half of 0.02 is 0.01, so the faces lie at 1.01 and 0.99. The tolerance of 2e-3 is tight
    // enough to tell the two apart.
    EXPECT_NEAR(hit.point.y, 1.01f, 2e-3f);
    ASSERT_TRUE(Physics::Raycast(Vector3(0, -5, 0), Vector3(0, 1, 0), hit));
    EXPECT_NEAR(hit.point.y, 0.99f, 2e-3f);
    ASSERT_TRUE(Physics::Raycast(Vector3(10, 5, 0), Vector3(0, -1, 0), hit)) << "a box of zero height still stops rays";
    EXPECT_NEAR(hit.point.y, 1.0f, 2e-3f);
}

TEST_F(Queries, OtherShapesAnswerRaysAtTheirSurfaces) {
    GameObject* s = GameObject::Create("sphere");
    s->transform()->set_position({0, 0, 10});
    auto* sphere = s->AddComponent<SphereCollider>();
    sphere->set_radius(2);
    GameObject* c = GameObject::Create("capsule");
    c->transform()->set_position({10, 0, 0});
    auto* capsule = c->AddComponent<CapsuleCollider>();
    capsule->set_radius(0.5f);
    // The height includes the round ends. With radius 0.5 the straight part covers z -1.5..1.5 and
    // the tips reach -2 and 2, which is why a ray at 1.4 meets the cylinder and one at 2.1 misses.
    capsule->set_height(4);
    capsule->set_direction(2);  // along z

    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 0, 0), Vector3(0, 0, 1), hit));
    EXPECT_EQ(hit.collider, sphere);
    // Centre at 10 less the radius of 2.
    EXPECT_NEAR(hit.distance, 8.0f, 1e-3f);
    // Down onto the capsule lying along z, 1.4 from its centre: still on the cylinder part.
    ASSERT_TRUE(Physics::Raycast(Vector3(10, 5, 1.4f), Vector3(0, -1, 0), hit));
    EXPECT_EQ(hit.collider, capsule);
    EXPECT_NEAR(hit.point.y, 0.5f, 1e-3f);
    EXPECT_FALSE(Physics::Raycast(Vector3(10, 5, 2.1f), Vector3(0, -1, 0)));

    capsule->set_direction(3);
    EXPECT_TRUE(log.Contains(LogType::Error, "direction"));
    // The value 3 is refused with an error and the earlier direction is kept.
    EXPECT_EQ(capsule->direction(), 2);
}

TEST_F(Queries, MeshCollidersAreHitOnTheirTriangles) {
    GameObject* go = GameObject::Create("ground");
    go->transform()->set_position({0, -1, 0});
    auto* mesh = go->AddComponent<MeshCollider>();
    // Two triangles form a 10 by 10 square and share the diagonal from vertex 0 to vertex 2. Their
    // winding makes the cross product of the first two edges point up, matching the normal checked
    // below.
    mesh->SetMesh({{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5}}, {0, 2, 1, 0, 3, 2});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Vector3(1, 3, 1), Vector3(0, -1, 0), hit));
    EXPECT_EQ(hit.collider, mesh);
    // The transform puts the mesh at y -1, and 3 - (-1) = 4.
    EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);
    ExpectNear(hit.normal, {0, 1, 0});
    // This ray goes through the shared diagonal, where both triangles could answer, yet the
    // collider is reported once.
    EXPECT_EQ(Physics::RaycastAll(Vector3(0, 3, 0), Vector3(0, -1, 0)).size(), 1u) << "one hit per collider";
    EXPECT_FALSE(Physics::Raycast(Vector3(6, 3, 1), Vector3(0, -1, 0)));

    // Index 2 points past the two vertices. The refused mesh also clears the old triangles, so the
    // ground stops no more rays.
    mesh->SetMesh({{0, 0, 0}, {1, 0, 0}}, {0, 1, 2});
    EXPECT_TRUE(log.Contains(LogType::Error, "MeshCollider"));
    EXPECT_TRUE(mesh->triangles().empty());
    EXPECT_FALSE(Physics::Raycast(Vector3(1, 3, 1), Vector3(0, -1, 0)));
}

// ---- closest points ------------------------------------------------------------------------
struct ClosestCase {
    const char* name;
    // Both points are in world space.
    Vector3 query;
    // Where this equals the query, the answer has to match exactly and not just within the
    // tolerance.
    Vector3 expected;
};

class BoxClosestPoint : public PhysicsTest, public ::testing::WithParamInterface<ClosestCase> {};

// A 2 x 2 x 2 box at (10, 0, 0), scaled 2 along x and turned 90 degrees about y: in the world it
// spans x 9..11 and z -2..2.
TEST_P(BoxClosestPoint, AnswersTheSurfacePointOrThePointInside) {
    BoxCollider* box = Box("box", {10, 0, 0}, {2, 2, 2});
    // Scale works along the box's own axes before the turn, so the long side ends up on z. In the
    // other order the box would span x 8..12 and z -1..1 and the cases would fail.
    box->transform()->set_localScale({2, 1, 1});
    box->transform()->set_rotation(Quaternion::Euler(0, 90, 0));
    const ClosestCase& c = GetParam();
    const Vector3 got = box->ClosestPoint(c.query);
    ExpectNear(got, c.expected);
    // A trip into the box's space and back may change the last bits, which ExpectNear would let
    // pass.
    if (c.query.Equals(c.expected)) {
        EXPECT_TRUE(got.Equals(c.query)) << "the point itself, exactly";
    }
}

// For this box each coordinate is clamped to its own range, so the corner case (13, 4, -5) becomes
// (11, 1, -2). Inside and Centre are already in range and stay as they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxClosestPoint,
    ::testing::Values(ClosestCase{"Inside", {10.3f, 0.2f, 1.5f}, {10.3f, 0.2f, 1.5f}},
                      ClosestCase{"Centre", {10, 0, 0}, {10, 0, 0}},
                      ClosestCase{"OutsideAlongZ", {10, 0, 7}, {10, 0, 2}},
                      ClosestCase{"OutsideAlongX", {0, 0.5f, 0}, {9, 0.5f, 0}},
                      ClosestCase{"OutsideCorner", {13, 4, -5}, {11, 1, -2}}),
    [](const ::testing::TestParamInfo<ClosestCase>& i) { return std::string(i.param.name); });

TEST_F(Queries, ClosestPointOnRoundShapesAndMeshes) {
    GameObject* s = GameObject::Create("sphere");
    s->transform()->set_position({0, 5, 0});
    auto* sphere = s->AddComponent<SphereCollider>();
    sphere->set_center({0, 1, 0});  // centre at (0, 6, 0)
    sphere->set_radius(1);
    // The query lies straight below, so the answer is the lowest point, 6 - 1 = 5.
    ExpectNear(sphere->ClosestPoint({0, 0, 0}), {0, 5, 0});
    ExpectNear(sphere->ClosestPoint({3, 6, 0}), {1, 6, 0});
    // The offset from the centre is (0.2, 0.3), about 0.36 long and within the radius of 1, so the
    // point counts as inside.
    EXPECT_TRUE(sphere->ClosestPoint({0.2f, 6.3f, 0}).Equals({0.2f, 6.3f, 0}));

    GameObject* c = GameObject::Create("capsule");
    auto* capsule = c->AddComponent<CapsuleCollider>();  // y axis, height 2, radius 0.5
    // The straight part covers y -0.5..0.5, so a point at y 0.2 is pulled sideways to the radius.
    // The one at y 4 below lands on the tip of the cap at y 1.
    ExpectNear(capsule->ClosestPoint({3, 0.2f, 0}), {0.5f, 0.2f, 0});
    ExpectNear(capsule->ClosestPoint({0, 4, 0}), {0, 1, 0});
    // The upper cap's centre is at y 0.5 and the point is about 0.41 from it, inside the radius of
    // 0.5.
    EXPECT_TRUE(capsule->ClosestPoint({0.1f, 0.9f, 0}).Equals({0.1f, 0.9f, 0}));

    GameObject* m = GameObject::Create("mesh");
    m->transform()->set_position({0, -10, 0});
    auto* mesh = m->AddComponent<MeshCollider>();
    mesh->SetMesh({{0, 0, 0}, {4, 0, 0}, {0, 0, 4}}, {0, 1, 2});
    // Seen from above, (1, 1) lies inside the triangle, so the answer is straight below. The query
    // at (-3, -3) is past both short edges and gets their shared corner.
    ExpectNear(mesh->ClosestPoint({1, -7, 1}), {1, -10, 1});
    ExpectNear(mesh->ClosestPoint({-3, -10, -3}), {0, -10, 0});

    // A collider out of the world answers the point as given.
    sphere->set_enabled(false);
    // The same query gave (1, 6, 0) while the sphere was enabled.
    EXPECT_TRUE(sphere->ClosestPoint({3, 6, 0}).Equals({3, 6, 0}));
}

TEST_F(Queries, BoundsAndSingleColliderRaycast) {
    BoxCollider* box = Box("box", {0, 2, 0}, {2, 4, 6});
    const Bounds b = box->bounds();
    ExpectNear(b.center, {0, 2, 0});
    // The wider tolerance lets the bounds be slightly larger than the shape.
    ExpectNear(b.size(), {2, 4, 6}, 0.05f);
    ExpectNear(box->ClosestPointOnBounds({5, 2, 0}), {1, 2, 0}, 0.05f);

    Box("blocker", {-5, 2, 0});
    box->gameObject()->set_layer(8);
    box->set_isTrigger(true);
    RaycastHit hit;
    // The blocker's face at x -5.5 is only 4.5 from the start and would win a scene-wide ray. The
    // collider's own Raycast skips it and reaches the box's face at -1 after 9 units.
    ASSERT_TRUE(box->Raycast(Ray(Vector3(-10, 2, 0), Vector3(1, 0, 0)), hit, 100.0f))
        << "only this collider, whatever is in front, its layer or its trigger flag";
    EXPECT_EQ(hit.collider, box);
    EXPECT_NEAR(hit.distance, 9.0f, 1e-3f);
    // A range of 8 ends one unit before the face, so the limit holds for a single collider too.
    EXPECT_FALSE(box->Raycast(Ray(Vector3(-10, 2, 0), Vector3(1, 0, 0)), hit, 8.0f));
}

TEST_F(Queries, ComponentsAreMadeByNameOnceRegistered) {
    RegisterPhysicsTypes();  // what a runner does at start; before it no physics type has a name
    GameObject* go = GameObject::Create("named");
    Component* c = go->AddComponent("BoxCollider");
    ASSERT_NE(c, nullptr);
    // AddComponent by name returns the base type, so the cast is what proves the right class was
    // made.
    EXPECT_NE(dynamic_cast<BoxCollider*>(c), nullptr);
    EXPECT_NE(go->AddComponent("OvraEngine.CharacterController"), nullptr);
    EXPECT_NE(go->AddComponent("Rigidbody"), nullptr);
    EXPECT_EQ(go->AddComponent("Collider"), nullptr) << "abstract";
    // The box and the character controller both count as colliders. The rigidbody does not, and
    // the refused "Collider" added nothing.
    EXPECT_EQ(go->GetComponents<Collider>().size(), 2u);
}

}  // namespace
}  // namespace OvraEngine::testing
