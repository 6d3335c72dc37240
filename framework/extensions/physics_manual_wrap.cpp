/*
 * Offers the movement rules and several ray helpers to scripts as static functions of
 * OvraEngine.Physics. Each binding runs inside ManualCall, reads its arguments by position, does
 * its probing, and only then calls Success and pushes its results, so an exception from the
 * reading or probing comes before any result. The movement bindings build a PhysicsMovementQuery
 * for the call and pass it to the rule of the same purpose. GetGoListByRay and GetTouchPoint share
 * one replaceable camera source.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "engine/ui/camera.h"
#include "framework/extensions/manual_wraps.h"
#include "framework/extensions/movement.h"
#include "framework/extensions/script_values.h"
#include "lua/binding/call.h"

namespace ovra {
namespace {

using namespace OvraEngine;
using lua::Call;
using lua::ManualCall;

// The static inside the function is built on first use, so it is ready whenever
// SetMainCameraSource or MainCamera is first called. An empty function stands for the engine's
// main camera.
std::function<Camera*()>& CameraSource() {
    static std::function<Camera*()> source;
    return source;
}

// For functions with a single form: a count that differs, too many as well as too few, goes to
// NoMatch.
void Expect(const Call& c, int count) {
    if (c.ArgCount() != count) c.NoMatch();
}

// Throws rather than returning null, so the screen-ray functions can use the result directly and a
// scene without a camera shows up as a script error.
Camera* RequiredCamera() {
    Camera* camera = PhysicsManualWrap::MainCamera();
    if (!camera) throw lua::Error("null object: there is no main camera");
    return camera;
}

int TraceDownFn(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 4);
        PhysicsMovementQuery world;
        const TraceResult r =
            TraceDown(world, c.Arg<Vector3>(1), c.Arg<float>(2), c.Arg<float>(3), c.Arg<int>(4));
        c.Success();
        c.Push(r.hit);
        c.Push(r.y);
    });
}

// Returns one id per hit in the order RaycastAll gave them, with no sorting and no removal of
// duplicates: an object hit through two colliders appears twice.
int GetGoListByRay(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 3);
        const Vector3 screen = c.Arg<Vector3>(1);
        // Read as an int, unlike the float distance of GetTouchPoint, and widened to float for the
        // cast.
        const int distance = c.Arg<int>(2);
        const int mask = c.Arg<int>(3);
        const Ray ray = RequiredCamera()->ScreenPointToRay(Vector3(screen.x, screen.y, 0));
        std::vector<int> ids;
        for (const RaycastHit& hit : Physics::RaycastAll(ray, static_cast<float>(distance), mask)) {
            Transform* t = hit.transform();
            // A hit without a transform still adds an entry, 0, so the list stays as long as the
            // hits.
            ids.push_back(t ? t->gameObject()->GetInstanceID() : 0);
        }
        c.Success();
        c.Push(ids);
    });
}

int MoveNewPosFn(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 5);
        PhysicsMovementQuery world;
        const MoveResult r = MoveNewPos(world, c.Arg<Vector3>(1), c.Arg<Vector3>(2), c.Arg<float>(3),
                                        c.Arg<float>(4), c.Arg<int>(5));
        c.Success();
        c.Push(r.blocked);
        c.Push(r.position);
    });
}

int CheckFallDownFn(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 5);
        PhysicsMovementQuery world;
        const FallResult r = CheckFallDown(world, c.Arg<Vector3>(1), c.Arg<Vector3>(2), c.Arg<float>(3),
                                           c.Arg<float>(4), c.Arg<int>(5));
        c.Success();
        c.Push(r.falling);
        c.Push(r.y);
        // The number of results varies with the outcome. A count of 4 passes both tests, so the
        // side vector always comes before the downhill flag.
        if (r.count >= 3) c.Push(r.vector);
        if (r.count >= 4) c.Push(r.not_downhill);
    });
}

int FallDownOffsetFn(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 5);
        PhysicsMovementQuery world;
        const GroundResult r = FallDownOffset(world, c.Arg<Vector3>(1), c.Arg<Vector3>(2), c.Arg<float>(3),
                                              c.Arg<float>(4), c.Arg<int>(5));
        c.Success();
        c.Push(r.ground);
        c.Push(r.position);
        c.Push(r.ground_y);
    });
}

int CheckBlockFn(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 3);
        PhysicsMovementQuery world;
        const bool blocked = CheckBlock(world, c.Arg<Vector3>(1), c.Arg<Vector3>(2), c.Arg<int>(3));
        c.Success();
        c.Push(blocked);
    });
}

// Gives the first point hit under a screen position. Only x and y of the screen vector are used; z
// is replaced by 0.
int GetTouchPoint(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 3);
        const Vector3 screen = c.Arg<Vector3>(1);
        const float distance = c.Arg<float>(2);
        const int mask = c.Arg<int>(3);
        const Ray ray = RequiredCamera()->ScreenPointToRay(Vector3(screen.x, screen.y, 0));
        RaycastHit hit;
        const bool found = Physics::Raycast(ray, hit, distance, mask);
        c.Success();
        c.Push(found);
        // A miss still pushes a vector, so the script gets two values either way. It has to test
        // the flag first, since zero can also be a real hit point.
        c.Push(found ? hit.point : Vector3::zero);
    });
}

// Chooses among seven argument forms by count and by the Lua type of each argument. The count
// alone is not enough: four arguments are either origin, direction, distance and mask, or ray,
// distance, mask and trigger setting. A new form has to differ from the others of its count in at
// least one tested type.
int RaycastAllOrderByDistance(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        lua_State* s = c.L();
        const int n = c.ArgCount();
        auto ray = [&](int i) { return IsRayValue(s, i); };
        auto vec = [&](int i) { return IsVector3Value(s, i); };
        auto num = [&](int i) { return c.TypeOf(i) == LUA_TNUMBER; };

        Ray r;
        // Defaults for what the shorter forms leave out: unlimited distance, the default layers
        // and the global trigger setting.
        float distance = Physics::Infinity;
        int mask = Physics::DefaultRaycastLayers;
        auto triggers = QueryTriggerInteraction::UseGlobal;
        if (n == 1 && ray(1)) {
            r = GetRay(s, 1);
        } else if (n == 2 && vec(1) && vec(2)) {
            r = Ray(c.Arg<Vector3>(1), c.Arg<Vector3>(2));
        } else if (n == 2 && ray(1) && num(2)) {
            r = GetRay(s, 1);
            distance = c.Arg<float>(2);
        } else if (n == 3 && ray(1) && num(2) && num(3)) {
            r = GetRay(s, 1);
            distance = c.Arg<float>(2);
            mask = c.Arg<int>(3);
        } else if (n == 3 && vec(1) && vec(2) && num(3)) {
            r = Ray(c.Arg<Vector3>(1), c.Arg<Vector3>(2));
            distance = c.Arg<float>(3);
        } else if (n == 4 && vec(1) && vec(2) && num(3) && num(4)) {
            r = Ray(c.Arg<Vector3>(1), c.Arg<Vector3>(2));
            distance = c.Arg<float>(3);
            mask = c.Arg<int>(4);
        } else if (n == 4 && ray(1) && num(2) && num(3) && num(4)) {
            r = GetRay(s, 1);
            distance = c.Arg<float>(2);
            mask = c.Arg<int>(3);
            triggers = static_cast<QueryTriggerInteraction>(c.Arg<int>(4));
        } else if (n == 5) {
            // Five arguments have one form only, so no types are tested here and the conversions
            // themselves deal with a wrong one.
            r = Ray(c.Arg<Vector3>(1), c.Arg<Vector3>(2));
            distance = c.Arg<float>(3);
            mask = c.Arg<int>(4);
            triggers = static_cast<QueryTriggerInteraction>(c.Arg<int>(5));
        } else {
            c.NoMatch();
        }
        const std::vector<RaycastHit> hits = SortedByDistance(Physics::RaycastAll(r, distance, mask, triggers));
        c.Success();
        // No hits gives an empty table, not nil, so a script can loop over the result without a
        // test.
        lua_createtable(s, static_cast<int>(hits.size()), 0);
        for (size_t i = 0; i < hits.size(); ++i) {
            // The new record lies on top with the list just below it at -2. lua_rawseti stores the
            // record and pops it, and i + 1 makes the list start at 1 as Lua expects.
            PushRaycastHit(s, hits[i]);
            lua_rawseti(s, -2, static_cast<lua_Integer>(i + 1));
        }
    });
}

}  // namespace

// Replaces the source for later calls; handing in an empty function brings back the engine's main
// camera.
void PhysicsManualWrap::SetMainCameraSource(std::function<Camera*()> source) { CameraSource() = std::move(source); }

// Asks the source again on every call and caches nothing, so a change of camera takes effect at
// once. The result may be null, which RequiredCamera turns into an error.
Camera* PhysicsManualWrap::MainCamera() {
    const auto& source = CameraSource();
    return source ? source() : Camera::main();
}

// The quoted names are what scripts call. The Fn ending on some of the C++ functions keeps them
// apart from the movement rules they call, which have the plain names.
void PhysicsManualWrap::reg(lua_State* L) {
    lua::Class<void>::Extend(L, "OvraEngine.Physics")
        .StaticRaw("TraceDown", &TraceDownFn)
        .StaticRaw("GetGoListByRay", &GetGoListByRay)
        .StaticRaw("MoveNewPos", &MoveNewPosFn)
        .StaticRaw("CheckFallDown", &CheckFallDownFn)
        .StaticRaw("FallDownOffset", &FallDownOffsetFn)
        .StaticRaw("CheckBlock", &CheckBlockFn)
        .StaticRaw("GetTouchPoint", &GetTouchPoint)
        .StaticRaw("RaycastAllOrderByDistance", &RaycastAllOrderByDistance);
}

}  // namespace ovra
