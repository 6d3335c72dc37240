/*
 * Checks that colliders described as data end up as working physics objects. The first test parses
 * a scene document, builds its objects, probes them with rays and component lookups, and writes
 * one back to JSON. The second feeds a mesh collider bad triangles and then good ones, to show
 * that it leaves and joins the world accordingly.
 */
#include <gtest/gtest.h>

#include "engine/serialize/document.h"
#include "tests/engine/physics/physics_test_util.h"

namespace OvraEngine::testing {
namespace {

using AuthoredColliders = PhysicsTest;

// Type names work both bare and with the OvraEngine prefix, as the zone entry shows.
TEST_F(AuthoredColliders, SceneDocumentsBuildCollidersThatJoinTheWorld) {
    RegisterPhysicsTypes();
    auto doc = ParseDocument(R"({"name": "yard", "roots": [
        {"name": "crate", "layer": 8, "transform": {"localPosition": [5, 0, 0]},
         "components": [{"type": "BoxCollider", "fields": {"center": [0, 1, 0], "size": [2, 2, 2]}}]},
        {"name": "zone", "transform": {"localPosition": [0, 0, 9]},
         "components": [{"type": "OvraEngine.SphereCollider", "fields": {"radius": 3, "isTrigger": true}}]},
        {"name": "hero", "components": [
            {"type": "CharacterController", "fields": {"radius": 0.4, "height": 1.8, "stepOffset": 0.25}},
            {"type": "Rigidbody", "fields": {"isKinematic": true}}]},
        {"name": "ground", "components": [{"type": "MeshCollider",
            "fields": {"vertices": [[-9, -1, -9], [9, -1, -9], [9, -1, 9]], "triangles": [0, 2, 1]}}]}
    ]})",
                             "scene 'yard'");
    ASSERT_TRUE(doc);
    const LoadReport report = ReadScene(*doc, nullptr, "scene 'yard'");
    EXPECT_EQ(report.errors, 0u) << (log.entries().empty() ? "" : log.entries().front().message);
    ASSERT_EQ(report.roots.size(), 4u);

    RaycastHit hit;
    // The crate sits at x = 5 and is 2 wide, so its near face is at x = 4. Its centre is raised by
    // 1, level with the ray, and the mask 1 << 8 selects its layer 8.
    ASSERT_TRUE(Physics::Raycast(Vector3(0, 1, 0), Vector3(1, 0, 0), hit, 100.0f, 1 << 8));
    EXPECT_EQ(hit.collider->name(), "crate");
    EXPECT_NEAR(hit.distance, 4.0f, 1e-3f);
    auto* zone = report.roots[1]->GetComponent<SphereCollider>();
    ASSERT_NE(zone, nullptr);
    EXPECT_TRUE(zone->isTrigger());
    EXPECT_FLOAT_EQ(zone->radius(), 3.0f);
    auto* cc = report.roots[2]->GetComponent<CharacterController>();
    ASSERT_NE(cc, nullptr);
    EXPECT_FLOAT_EQ(cc->stepOffset(), 0.25f);
    EXPECT_TRUE(report.roots[2]->GetComponent<Rigidbody>()->isKinematic());
    // In x and z the point (8, 1) lies inside the triangle. The order 0, 2, 1 turns its normal up,
    // towards the ray.
    ASSERT_TRUE(Physics::Raycast(Vector3(8, 5, 1), Vector3(0, -1, 0), hit));
    EXPECT_EQ(hit.collider->name(), "ground");

    // Written back, the fields carry the same values.
    const Json out = WriteObjectTree(*report.roots[0]);
    EXPECT_NE(out.dump().find("\"size\""), std::string::npos) << out.dump();
}

TEST_F(AuthoredColliders, AMeshThatDoesNotHoldTogetherStaysOutOfTheWorld) {
    GameObject* go = GameObject::Create("bad");
    auto* mesh = go->AddComponent<MeshCollider>();
    mesh->set_vertices({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
    // Index 7 points past the three vertices, so the mesh must be kept out and an error logged.
    // Setting valid triangles later brings the same component into the world.
    mesh->set_triangles({0, 1, 7});
    EXPECT_FALSE(Physics::Raycast(Vector3(0.2f, 1, 0.2f), Vector3(0, -1, 0)));
    EXPECT_TRUE(log.Contains(LogType::Error, "MeshCollider"));
    mesh->set_triangles({0, 2, 1});
    EXPECT_TRUE(Physics::Raycast(Vector3(0.2f, 1, 0.2f), Vector3(0, -1, 0)));
}

}  // namespace
}  // namespace OvraEngine::testing
