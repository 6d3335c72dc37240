// Shared fixture and scene builders for the physics tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/math/format.h"
#include "engine/physics/physics.h"

namespace OvraEngine::testing {

// Each axis is checked on its own, so a failure names the axis that is off while the message
// prints both whole vectors.
inline void ExpectNear(const Vector3& a, const Vector3& b, float eps = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, eps) << "x of " << ToString(a) << " vs " << ToString(b);
    EXPECT_NEAR(a.y, b.y, eps) << "y of " << ToString(a) << " vs " << ToString(b);
    EXPECT_NEAR(a.z, b.z, eps) << "z of " << ToString(a) << " vs " << ToString(b);
}

// A fresh engine per test with the physics settings back at their defaults.
class PhysicsTest : public ::testing::Test {
protected:
    // These switches are static, so a value left by an earlier test in the same process would leak
    // in without this. Members are built before this body runs, so engine and log already exist
    // here.
    PhysicsTest() {
        Debug::SetConsoleOutput(false);
        Physics::set_autoSimulation(true);
        Physics::set_queriesHitTriggers(true);
        LayerMask::ResetLayers();
    }
    // Runs before log and engine are destroyed, so the settings are restored while the engine
    // still exists.
    ~PhysicsTest() override {
        Physics::set_autoSimulation(true);
        Physics::set_queriesHitTriggers(true);
        Debug::SetConsoleOutput(true);
    }

    // Size is the full edge length, so the default box reaches 0.5 from pos on each side.
    static BoxCollider* Box(const std::string& name, const Vector3& pos, const Vector3& size = Vector3(1, 1, 1),
                            int layer = 0) {
        GameObject* go = GameObject::Create(name);
        go->set_layer(layer);
        go->transform()->set_position(pos);
        auto* box = go->AddComponent<BoxCollider>();
        box->set_size(size);
        return box;
    }

    Engine engine;
    LogCapture log;
};

}  // namespace OvraEngine::testing
