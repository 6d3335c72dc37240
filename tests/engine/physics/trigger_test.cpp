/*
 * Checks which trigger messages are sent, who receives them and in what order, by letting
 * listeners write each one to a shared journal. Triggers sets up a trigger zone at the origin and
 * a box with a rigidbody outside it, and turns automatic simulation off. Tests move objects and
 * call Step, which clears the journal, simulates once and returns what was written. Messages sent
 * outside a step, such as on disabling, are read from the journal directly, so it has to be
 * cleared just before.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/engine/physics/physics_test_util.h"

namespace OvraEngine::testing {
namespace {

// Writes "<own name>.<Message>(<other name>)" to a journal.
class Listener : public ScriptBehaviour, public TriggerReceiver {
public:
    // One journal for all listeners keeps the order of messages between objects. It outlives a
    // test, so the fixture clears it on construction.
    static std::vector<std::string>& Journal() {
        static std::vector<std::string> j;
        return j;
    }
    void OnTriggerEnter(Collider* other) override { Note("Enter", other); }
    void OnTriggerStay(Collider* other) override {
        // Off by default, since a stay repeats in every step inside and would clutter the enter
        // and exit checks.
        if (record_stay) Note("Stay", other);
    }
    void OnTriggerExit(Collider* other) override { Note("Exit", other); }
    // The line is written before on_message runs because the callback may destroy other, whose
    // name is read here.
    void Note(const char* what, Collider* other) {
        Journal().push_back(gameObject()->name() + "." + what + "(" + other->gameObject()->name() + ")");
        if (on_message) on_message(this, other);
    }
    bool record_stay = false;
    std::function<void(Listener*, Collider*)> on_message;
};

class Triggers : public PhysicsTest {
protected:
    Triggers() {
        Listener::Journal().clear();
        // From here on only an explicit Simulate steps the world; the base fixture's destructor
        // switches automatic mode back on.
        Physics::set_autoSimulation(false);
        zone = Box("zone", {0, 0, 0}, {2, 2, 2});
        zone->set_isTrigger(true);
        zone_listener = zone->gameObject()->AddComponent<Listener>();
        // Spans x 4.75..5.25, well outside the zone's -1..1, so tests start without an overlap.
        mover = Box("mover", {5, 0, 0}, {0.5f, 0.5f, 0.5f});
        mover->gameObject()->AddComponent<Rigidbody>();
        mover->gameObject()->AddComponent<Listener>();
    }
    std::vector<std::string> Step() {
        Listener::Journal().clear();
        Physics::Simulate(0.02f);
        // Returns a copy, so clearing the journal later does not change a result already taken.
        return Listener::Journal();
    }
    using V = std::vector<std::string>;
    BoxCollider* zone;
    Listener* zone_listener;
    BoxCollider* mover;
};

TEST_F(Triggers, EnterStayAndExitReachBothSides) {
    EXPECT_EQ(Step(), V{});
    mover->transform()->set_position({0.5f, 0, 0});
    // The order is part of the check: the zone hears first, then the mover.
    EXPECT_EQ(Step(), (V{"zone.Enter(mover)", "mover.Enter(zone)"}));
    EXPECT_EQ(Step(), V{}) << "no second enter while inside";
    zone_listener->record_stay = true;
    // Only the zone's listener records stays, so the mover's side does not show up.
    EXPECT_EQ(Step(), V{"zone.Stay(mover)"});
    zone_listener->record_stay = false;
    mover->transform()->set_position({5, 0, 0});
    EXPECT_EQ(Step(), (V{"zone.Exit(mover)", "mover.Exit(zone)"}));
    EXPECT_EQ(Step(), V{});
}

TEST_F(Triggers, NeedARigidbodyOrAControllerOnOneSide) {
    BoxCollider* plain = Box("plain", {0, 0.5f, 0});
    plain->gameObject()->AddComponent<Listener>();
    EXPECT_EQ(Step(), V{}) << "two colliders without a rigidbody send nothing";

    // A rigidbody on a parent counts for its children's colliders, and hears the messages too.
    GameObject* body = GameObject::Create("body");
    body->AddComponent<Rigidbody>();
    body->AddComponent<Listener>();
    BoxCollider* child = Box("child", {10, 0, 0});
    child->transform()->SetParent(body->transform(), true);
    // The child sits at x 10 under a parent at the origin, so moving the parent to -10 brings the
    // child into the zone.
    body->transform()->set_position({-10, 0, 0});
    // The zone is told of the child's collider, while the body's listener hears the message
    // although the collider is not on its own object.
    EXPECT_EQ(Step(), (V{"zone.Enter(child)", "body.Enter(zone)"}));

    GameObject* walker = GameObject::Create("walker");
    walker->transform()->set_position({0, -5, 0});
    auto* cc = walker->AddComponent<CharacterController>();
    walker->AddComponent<Listener>();
    // Runs a step with the walker still below the zone, so the enter that follows comes from the
    // move alone.
    Step();
    cc->Move(Vector3(0, 5, 0));
    EXPECT_EQ(Step(), (V{"zone.Enter(walker)", "walker.Enter(zone)"}));
}

TEST_F(Triggers, DisablingOrDestroyingInsideTellsTheOtherSide) {
    mover->transform()->set_position({0.5f, 0, 0});
    Step();
    Listener::Journal().clear();
    mover->set_enabled(false);
    // The exit is sent by set_enabled itself without waiting for a step, and only to the side that
    // remains. The next step must not repeat it.
    EXPECT_EQ(Listener::Journal(), V{"zone.Exit(mover)"});
    EXPECT_EQ(Step(), V{});
    mover->set_enabled(true);
    EXPECT_EQ(Step(), (V{"zone.Enter(mover)", "mover.Enter(zone)"}));

    Listener::Journal().clear();
    Object::DestroyImmediate(mover->gameObject());
    EXPECT_EQ(Listener::Journal(), V{"zone.Exit(mover)"});
    EXPECT_EQ(Step(), V{});
}

TEST_F(Triggers, AReceiverMayDestroyTheOtherSideDuringAMessage) {
    bool done = false;
    zone_listener->on_message = [&](Listener*, Collider* other) {
        // The exit caused by the destruction comes through this same callback, so the flag keeps
        // it from destroying the object a second time.
        if (!std::exchange(done, true)) Object::DestroyImmediate(other->gameObject());
    };
    mover->transform()->set_position({0.5f, 0, 0});
    // The exit is written while the enter is still being delivered, and the mover's own enter is
    // dropped.
    EXPECT_EQ(Step(), (V{"zone.Enter(mover)", "zone.Exit(mover)"})) << "the destroyed side hears nothing more";
    EXPECT_EQ(Physics::ColliderCount(), 1);
    EXPECT_EQ(Step(), V{});
}

TEST_F(Triggers, AutomaticSimulationRunsInFixedStepsAndScriptsStepOtherwise) {
    mover->transform()->set_position({0.5f, 0, 0});
    log.Clear();
    Physics::set_autoSimulation(true);
    Physics::Simulate(0.02f);
    EXPECT_TRUE(log.Contains(LogType::Error, "autoSimulation"));
    EXPECT_TRUE(Listener::Journal().empty()) << "refused while automatic";

    // 0.05 holds two whole steps of 0.02 with 0.01 left over. The first sends the enters; the
    // second would add only stays, which are not recorded.
    engine.Tick(0.05);  // two fixed steps of 0.02
    EXPECT_EQ(Listener::Journal(), (V{"zone.Enter(mover)", "mover.Enter(zone)"}));

    Physics::set_autoSimulation(false);
    mover->transform()->set_position({5, 0, 0});
    Listener::Journal().clear();
    engine.Tick(0.05);
    EXPECT_TRUE(Listener::Journal().empty()) << "no step without the script";
    // A zero step is refused with an error and sends nothing, so the exits are still due in the
    // Step below.
    Physics::Simulate(0.0f);
    EXPECT_TRUE(log.Contains(LogType::Error, "positive step"));
    EXPECT_EQ(Step(), (V{"zone.Exit(mover)", "mover.Exit(zone)"}));
}

TEST_F(Triggers, TwoTriggersPairOnce) {
    // Either side could now start the pair, yet each listener hears a single enter.
    mover->set_isTrigger(true);
    mover->transform()->set_position({0.5f, 0, 0});
    EXPECT_EQ(Step(), (V{"zone.Enter(mover)", "mover.Enter(zone)"}));
}

}  // namespace
}  // namespace OvraEngine::testing
