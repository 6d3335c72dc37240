/*
 * Binds the physics, collider and animator types to Lua and connects the hand-written wrappers to
 * the classes they extend. InstallScriptExtensions records wrapper callbacks under class names and
 * adds a binder entry that supplies the three Register functions. When one of those runs, it
 * declares a class with its typed members and then calls RunExtensions with the same name. The
 * name strings are the only link between a class and its wrapper, so they must match exactly.
 */
#include <string>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/core/core.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "framework/extensions/manual_wraps.h"
#include "framework/extensions/script_values.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace ovra {
namespace {

using namespace OvraEngine;

int RaycastFirst(lua_State* L) {
    // Physics.Raycast(origin, direction[, maxDistance[, mask]]): (hit?, hit record or nil)
    return lua::ManualCall(L, [](lua::Call& c) {
        // Called as a static function, so there is no object on the stack and the origin is
        // argument 1.
        const int n = c.ArgCount();
        if (n < 2 || n > 4) c.NoMatch();
        const Vector3 origin = c.Arg<Vector3>(1);
        const Vector3 direction = c.Arg<Vector3>(2);
        // Optional arguments are positional: three arguments give a distance and keep the default
        // mask, and a mask can only be passed together with a distance.
        const float distance = n >= 3 ? c.Arg<float>(3) : Physics::Infinity;
        const int mask = n >= 4 ? c.Arg<int>(4) : Physics::DefaultRaycastLayers;
        RaycastHit hit;
        const bool found = Physics::Raycast(origin, direction, hit, distance, mask);
        c.Success();
        c.Push(found);
        // The record is read only after a hit, but a second value is pushed either way, so scripts
        // can unpack two results every time.
        if (found)
            PushRaycastHit(c.L(), hit);
        else
            lua_pushnil(c.L());
    });
}

void RegisterPhysics(lua_State* L) {
    RegisterPhysicsTypes();
    // Bound with void because every entry is static and no instance is involved. The engine's
    // settings appear as function pairs, such as autoSimulation() and SetAutoSimulation(v), not as
    // properties. The two Linecast entries share one name and differ in taking two or three
    // arguments.
    lua::Class<void>(L, "OvraEngine.Physics")
        .Constant("IgnoreRaycastLayer", Physics::IgnoreRaycastLayer)
        .Constant("DefaultRaycastLayers", Physics::DefaultRaycastLayers)
        .Constant("AllLayers", Physics::AllLayers)
        .StaticRaw("Raycast", &RaycastFirst)
        .Static("Linecast", [](Vector3 a, Vector3 b) { return Physics::Linecast(a, b); })
        .Static("Linecast", [](Vector3 a, Vector3 b, int mask) { return Physics::Linecast(a, b, mask); })
        .Static("SyncTransforms", []() { Physics::SyncTransforms(); })
        .Static("Simulate", [](float step) { Physics::Simulate(step); })
        .Static("autoSimulation", []() { return Physics::autoSimulation(); })
        .Static("SetAutoSimulation", [](bool v) { Physics::set_autoSimulation(v); })
        .Static("queriesHitTriggers", []() { return Physics::queriesHitTriggers(); })
        .Static("SetQueriesHitTriggers", [](bool v) { Physics::set_queriesHitTriggers(v); });
    // PhysicsManualWrap::reg is recorded under this name and runs here, once the members above are
    // in place.
    lua::RunExtensions(L, "OvraEngine.Physics");
}

// Collider is declared first because the four classes after it name it as their parent, which is
// how enabled, isTrigger and ClosestPoint are written only once. Keep that order when adding
// another collider type.
void RegisterColliders(lua_State* L) {
    lua::Class<Collider>(L, "OvraEngine.Collider", "OvraEngine.Component")
        .Property("enabled", [](Collider& c) { return c.enabled(); }, [](Collider& c, bool v) { c.set_enabled(v); })
        .Property("isTrigger", [](Collider& c) { return c.isTrigger(); },
                  [](Collider& c, bool v) { c.set_isTrigger(v); })
        .Method("ClosestPoint", [](Collider& c, Vector3 p) { return c.ClosestPoint(p); });
    // InstallScriptExtensions records nothing for this name. An extension added under it would run
    // at this point, before the derived classes are declared.
    lua::RunExtensions(L, "OvraEngine.Collider");
    lua::Class<BoxCollider>(L, "OvraEngine.BoxCollider", "OvraEngine.Collider")
        .Property("center", [](BoxCollider& b) { return b.center(); }, [](BoxCollider& b, Vector3 v) { b.set_center(v); })
        .Property("size", [](BoxCollider& b) { return b.size(); }, [](BoxCollider& b, Vector3 v) { b.set_size(v); });
    lua::RunExtensions(L, "OvraEngine.BoxCollider");
    lua::Class<SphereCollider>(L, "OvraEngine.SphereCollider", "OvraEngine.Collider")
        .Property("center", [](SphereCollider& s) { return s.center(); },
                  [](SphereCollider& s, Vector3 v) { s.set_center(v); })
        .Property("radius", [](SphereCollider& s) { return s.radius(); },
                  [](SphereCollider& s, float v) { s.set_radius(v); });
    lua::RunExtensions(L, "OvraEngine.SphereCollider");
    lua::Class<CapsuleCollider>(L, "OvraEngine.CapsuleCollider", "OvraEngine.Collider")
        .Property("center", [](CapsuleCollider& s) { return s.center(); },
                  [](CapsuleCollider& s, Vector3 v) { s.set_center(v); })
        .Property("radius", [](CapsuleCollider& s) { return s.radius(); },
                  [](CapsuleCollider& s, float v) { s.set_radius(v); })
        .Property("height", [](CapsuleCollider& s) { return s.height(); },
                  [](CapsuleCollider& s, float v) { s.set_height(v); });
    lua::RunExtensions(L, "OvraEngine.CapsuleCollider");
    // Move's result is cast to int so that scripts receive a plain number. isGrounded has no
    // setter and is read-only.
    lua::Class<CharacterController>(L, "OvraEngine.CharacterController", "OvraEngine.Collider")
        .Method("Move", [](CharacterController& cc, Vector3 motion) { return static_cast<int>(cc.Move(motion)); })
        .Property("isGrounded", [](CharacterController& cc) { return cc.isGrounded(); })
        .Property("center", [](CharacterController& cc) { return cc.center(); },
                  [](CharacterController& cc, Vector3 v) { cc.set_center(v); })
        .Property("radius", [](CharacterController& cc) { return cc.radius(); },
                  [](CharacterController& cc, float v) { cc.set_radius(v); })
        .Property("height", [](CharacterController& cc) { return cc.height(); },
                  [](CharacterController& cc, float v) { cc.set_height(v); })
        .Property("stepOffset", [](CharacterController& cc) { return cc.stepOffset(); },
                  [](CharacterController& cc, float v) { cc.set_stepOffset(v); })
        .Property("slopeLimit", [](CharacterController& cc) { return cc.slopeLimit(); },
                  [](CharacterController& cc, float v) { cc.set_slopeLimit(v); });
    // Runs CharacterControllerManualWrap::reg, which adds MoveOffset next to Move; MoveOffset
    // returns the new position instead of Move's result.
    lua::RunExtensions(L, "OvraEngine.CharacterController");
}

// HasState wants a layer and a hash, which scripts get from StringToHash. The IsStateExist
// extension takes the state name instead and checks the layer range as well. The speed property is
// the same value that PlayAnim overwrites.
void RegisterAnimator(lua_State* L) {
    RegisterAnimationTypes();
    lua::Class<Animator>(L, "OvraEngine.Animator", "OvraEngine.Behaviour")
        .Property("speed", [](Animator& a) { return a.speed(); }, [](Animator& a, float v) { a.set_speed(v); })
        .Property("layerCount", [](Animator& a) { return a.layerCount(); })
        .Method("SetFloat", [](Animator& a, std::string name, float v) { a.SetFloat(name, v); })
        .Method("GetFloat", [](Animator& a, std::string name) { return a.GetFloat(name); })
        .Method("HasState", [](Animator& a, int layer, int id) { return a.HasState(layer, id); })
        .Method("Play", [](Animator& a, std::string state) { a.Play(state); })
        .Method("Play", [](Animator& a, std::string state, int layer) { a.Play(state, layer); })
        .Method("CrossFade", [](Animator& a, std::string state, float d) { a.CrossFade(state, d); })
        .Method("CrossFadeInFixedTime", [](Animator& a, std::string state, float d) { a.CrossFadeInFixedTime(state, d); })
        .Static("StringToHash", [](std::string name) { return Animator::StringToHash(name); });
    // Adds the functions of AnimatorManualWrap, such as PlayAnim and GetAnimLength, to the class
    // just declared.
    lua::RunExtensions(L, "OvraEngine.Animator");
}

}  // namespace

// Each function declares its classes and runs their extensions itself, so a new group of classes
// needs only its own function and an entry here.
std::vector<BindFunction> ExtensionClassBindList() { return {&RegisterPhysics, &RegisterColliders, &RegisterAnimator}; }

void InstallScriptExtensions() {
    // The initializer of a local static runs once per process, so calling this function again does
    // not record the same callbacks a second time.
    static const bool installed = [] {
        // The GameObject class is not declared by the functions above, so this callback waits for
        // whoever calls RunExtensions with that name.
        lua::AddExtension("OvraEngine.GameObject", &GameObjectManualWrap::reg);
        lua::AddExtension("OvraEngine.Physics", &PhysicsManualWrap::reg);
        lua::AddExtension("OvraEngine.Animator", &AnimatorManualWrap::reg);
        lua::AddExtension("OvraEngine.CharacterController", &CharacterControllerManualWrap::reg);
        return true;
    }();
    (void)installed;
    // Outside the guard, so this line runs on every call. The lambda builds the list of bind
    // functions when it is invoked, not here.
    LuaBinderRegistry::AddOnce({"ovra.extensions", 100, [] { return ExtensionClassBindList(); }});
}

}  // namespace ovra
