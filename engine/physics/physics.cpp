/*
 * Answers scene queries against one shared Bullet world and lets scripts drive the trigger step.
 * The public casts end in one of four helpers, split by ray or sweep and by nearest hit or one hit
 * per collider; the sphere tests share a fifth. A cast helper checks its input, syncs the world so
 * that colliders stand where their transforms are, runs the Bullet test with a filter built from
 * layer mask and trigger mode, and turns the resulting fractions back into distances. The world,
 * with its trigger and simulation flags, is the only state kept between calls.
 */
#include "engine/physics/physics.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/physics/physics_world.h"

namespace OvraEngine {

using physics_detail::Body;
using physics_detail::Filter;
using physics_detail::Filtered;
using physics_detail::FromBt;
using physics_detail::ToBt;
using physics_detail::World;

// A default-constructed hit has no collider, so the three accessors answer null, null and 0. They
// ask the collider at call time, so it must still exist then.
Transform* RaycastHit::transform() const { return collider ? collider->transform() : nullptr; }
// Null is also a valid answer for a real hit: the collider may have no Rigidbody attached.
Rigidbody* RaycastHit::rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
int RaycastHit::colliderInstanceID() const { return collider ? collider->GetInstanceID() : 0; }

namespace {

// Settles the trigger mode once per query: Collide gives true, Ignore gives false, and UseGlobal
// takes the world's flag as it stands now.
Filter MakeFilter(int mask, QueryTriggerInteraction triggers) {
    Filter f;
    f.mask = mask;
    f.triggers = triggers == QueryTriggerInteraction::Collide ||
                 (triggers == QueryTriggerInteraction::UseGlobal && World::Get().queriesHitTriggers);
    return f;
}

// A usable query: unit direction and a finite length; false when it can find nothing.
bool Prepare(const Vector3& direction, float maxDistance, Vector3& dir, float& len) {
    // Written as a negated comparison so that NaN fails along with negative distances.
    if (!(maxDistance >= 0.0f)) return false;
    dir = direction.normalized();
    // A direction without length cannot be aimed. This is also why a Linecast whose start and end
    // coincide finds nothing, even inside a collider. len is still unset here, so callers may read
    // it only after true.
    if (dir.sqrMagnitude() == 0.0f) return false;
    // The cap gives an unbounded query a finite end point: Infinity becomes 1.0e6, while 25 stays
    // 25. An infinite len would put infinities or NaN into origin + dir * len.
    len = std::min(maxDistance, Physics::kMaxQueryDistance);
    return true;
}

// Works only for objects whose user pointer is a Body, as World::Add sets it. A temporary object
// such as the overlap probe has none and must not be passed here.
Collider* OwnerOf(const btCollisionObject* o) { return static_cast<const Body*>(o->getUserPointer())->owner; }

using ClosestRay = Filtered<btCollisionWorld::ClosestRayResultCallback>;

using AllRays = Filtered<btCollisionWorld::AllHitsRayResultCallback>;

using ClosestSweep = Filtered<btCollisionWorld::ClosestConvexResultCallback>;

// Collects the hits for SweepAll, at most one entry per collision object. Bullet can report an
// object repeatedly, for instance for several triangles of a mesh, and the entry with the smallest
// fraction is kept.
struct AllSweeps : btCollisionWorld::ConvexResultCallback {
    Filter filter;
    struct Item {
        const btCollisionObject* object;
        btScalar fraction;
        btVector3 point, normal;
    };
    std::vector<Item> items;
    explicit AllSweeps(const Filter& f) : filter(f) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        // A normal given in the object's own space is turned by the basis alone, because a
        // direction must not pick up the object's translation.
        btVector3 n = normalInWorldSpace ? r.m_hitNormalLocal
                                         : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        for (Item& it : items)
            if (it.object == r.m_hitCollisionObject) {
                // Point and normal are replaced together with the fraction so that they describe
                // the same contact. Reports of 0.7 then 0.4 leave 0.4; 0.4 then 0.7 change
                // nothing.
                if (r.m_hitFraction < it.fraction) it = {r.m_hitCollisionObject, r.m_hitFraction, r.m_hitPointLocal, n};
                return m_closestHitFraction;
            }
        items.push_back({r.m_hitCollisionObject, r.m_hitFraction, r.m_hitPointLocal, n});
        return m_closestHitFraction;  // keep the full length: every collider along it counts
    }
};

// Converts a Bullet result. len must be the capped length the test ran over, not the caller's
// maxDistance: fraction 0.25 of a 40-unit ray gives distance 10, while 0.25 of Infinity would stay
// infinite.
RaycastHit MakeHit(const btCollisionObject* o, btScalar fraction, float len, const btVector3& point,
                   const btVector3& normal) {
    RaycastHit h;
    h.collider = OwnerOf(o);
    h.distance = static_cast<float>(fraction) * len;
    h.point = FromBt(point);
    h.normal = FromBt(normal).normalized();
    return h;
}

// Nearest hit along a ray. A miss or rejected input leaves *hit untouched, so its content counts
// only after true; hit may be null when just the yes or no matters.
bool RayClosest(const Vector3& origin, const Vector3& direction, RaycastHit* hit, float maxDistance, int mask,
                QueryTriggerInteraction triggers) {
    Vector3 dir;
    float len;
    if (!Prepare(direction, maxDistance, dir, len)) return false;
    World& w = World::Get();
    // Has to come before the test: Bullet works on its own copy of each placement, and a collider
    // moved since the last sync would otherwise be hit at its old position.
    w.Sync();
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * len);
    ClosestRay cb(from, to, MakeFilter(mask, triggers));
    w.bt().rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    if (hit) *hit = MakeHit(cb.m_collisionObject, cb.m_closestHitFraction, len, cb.m_hitPointWorld, cb.m_hitNormalWorld);
    return true;
}

std::vector<RaycastHit> RayAll(const Vector3& origin, const Vector3& direction, float maxDistance, int mask,
                               QueryTriggerInteraction triggers) {
    std::vector<RaycastHit> out;
    Vector3 dir;
    float len;
    if (!Prepare(direction, maxDistance, dir, len)) return out;
    World& w = World::Get();
    w.Sync();
    const btVector3 from = ToBt(origin), to = ToBt(origin + dir * len);
    AllRays cb(from, to, MakeFilter(mask, triggers));
    w.bt().rayTest(from, to, cb);
    // A concave mesh can report several triangles: one hit per collider, the nearest.
    for (int i = 0; i < cb.m_collisionObjects.size(); ++i) {
        // Bullet fills these arrays in parallel, so index i describes the same hit in each of
        // them.
        RaycastHit h = MakeHit(cb.m_collisionObjects[i], cb.m_hitFractions[i], len, cb.m_hitPointWorld[i],
                               cb.m_hitNormalWorld[i]);
        // A nearer report overwrites the slot of the first one, so reports at 5 and then 3 leave
        // one entry at 3. Slots keep the order of first report, not of distance.
        auto same = std::find_if(out.begin(), out.end(), [&](const RaycastHit& o) { return o.collider == h.collider; });
        if (same == out.end())
            out.push_back(h);
        else if (h.distance < same->distance)
            *same = h;
    }
    return out;
}

// A convex shape swept from its placement `start` along dir.
bool SweepClosest(const btConvexShape& shape, const btTransform& start, const Vector3& direction, RaycastHit* hit,
                  float maxDistance, int mask, QueryTriggerInteraction triggers) {
    Vector3 dir;
    float len;
    if (!Prepare(direction, maxDistance, dir, len)) return false;
    World& w = World::Get();
    w.Sync();
    // Copying start keeps its rotation, so the shape slides without turning. From x = 2 along +X
    // with len 10, the end origin is x = 12.
    btTransform end = start;
    end.setOrigin(start.getOrigin() + ToBt(dir * len));
    ClosestSweep cb(start.getOrigin(), end.getOrigin(), MakeFilter(mask, triggers));
    w.bt().convexSweepTest(&shape, start, end, cb);
    if (!cb.hasHit()) return false;
    // The distance is how far the shape travels before contact, not how far the hit point is from
    // the start: a sphere of radius 1 cast from 0 at a wall at 10 reports about 9, with the point
    // at 10.
    if (hit) *hit = MakeHit(cb.m_hitCollisionObject, cb.m_closestHitFraction, len, cb.m_hitPointWorld, cb.m_hitNormalWorld);
    return true;
}

std::vector<RaycastHit> SweepAll(const btConvexShape& shape, const btTransform& start, const Vector3& direction,
                                 float maxDistance, int mask, QueryTriggerInteraction triggers) {
    std::vector<RaycastHit> out;
    Vector3 dir;
    float len;
    if (!Prepare(direction, maxDistance, dir, len)) return out;
    World& w = World::Get();
    w.Sync();
    btTransform end = start;
    end.setOrigin(start.getOrigin() + ToBt(dir * len));
    AllSweeps cb(MakeFilter(mask, triggers));
    w.bt().convexSweepTest(&shape, start, end, cb);
    // The collector already holds one entry per object, so no merging as in RayAll is needed.
    for (const auto& it : cb.items) out.push_back(MakeHit(it.object, it.fraction, len, it.point, it.normal));
    return out;
}

btTransform At(const Vector3& p) {
    btTransform t;
    // A default-constructed btTransform is uninitialised, so the rotation has to be set
    // explicitly.
    t.setIdentity();
    t.setOrigin(ToBt(p));
    return t;
}

// A capsule between two end-sphere centres: a Y capsule turned onto the segment.
btTransform CapsuleFrame(const Vector3& p1, const Vector3& p2) {
    // For p1 (0,0,0) and p2 (4,0,0) the origin becomes (2,0,0) and the capsule's Y axis is turned
    // onto +X.
    btTransform t = At((p1 + p2) * 0.5f);
    const Vector3 axis = (p2 - p1).normalized();
    // Coinciding points give no axis to turn to, and the identity rotation from At stays.
    if (axis.sqrMagnitude() > 0) t.setRotation(ToBt(Quaternion::FromToRotation(Vector3(0, 1, 0), axis)));
    return t;
}

}  // namespace

// ---- rays ----------------------------------------------------------------------------------
bool Physics::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
    return RayClosest(origin, direction, nullptr, maxDistance, layerMask, triggers);
}
bool Physics::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit, float maxDistance,
                      int layerMask, QueryTriggerInteraction triggers) {
    return RayClosest(origin, direction, &hit, maxDistance, layerMask, triggers);
}
bool Physics::Raycast(const Ray& ray, float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    return RayClosest(ray.origin, ray.direction, nullptr, maxDistance, layerMask, triggers);
}
bool Physics::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance, int layerMask,
                      QueryTriggerInteraction triggers) {
    return RayClosest(ray.origin, ray.direction, &hit, maxDistance, layerMask, triggers);
}
std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, int layerMask,
                                            QueryTriggerInteraction triggers) {
    return RayAll(ray.origin, ray.direction, maxDistance, layerMask, triggers);
}
std::vector<RaycastHit> Physics::RaycastAll(const Vector3& origin, const Vector3& direction, float maxDistance,
                                            int layerMask, QueryTriggerInteraction triggers) {
    return RayAll(origin, direction, maxDistance, layerMask, triggers);
}
// The difference serves as direction and its length as the reach, so the query stops at end: from
// (0,0,0) to (0,3,4) it covers 5 units. Segments longer than kMaxQueryDistance are cut there.
bool Physics::Linecast(const Vector3& start, const Vector3& end, int layerMask, QueryTriggerInteraction triggers) {
    return RayClosest(start, end - start, nullptr, (end - start).magnitude(), layerMask, triggers);
}
bool Physics::Linecast(const Vector3& start, const Vector3& end, RaycastHit& hit, int layerMask,
                       QueryTriggerInteraction triggers) {
    return RayClosest(start, end - start, &hit, (end - start).magnitude(), layerMask, triggers);
}

// ---- sweeps --------------------------------------------------------------------------------
bool Physics::SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                         float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    // A sphere without extent is cast as a ray, so a zero or negative radius still gets an answer.
    if (radius <= 0.0f) return RayClosest(origin, direction, &hit, maxDistance, layerMask, triggers);
    btSphereShape shape(radius);
    return SweepClosest(shape, At(origin), direction, &hit, maxDistance, layerMask, triggers);
}
bool Physics::SphereCast(const Ray& ray, float radius, RaycastHit& hit, float maxDistance, int layerMask,
                         QueryTriggerInteraction triggers) {
    return SphereCast(ray.origin, radius, ray.direction, hit, maxDistance, layerMask, triggers);
}
bool Physics::SphereCast(const Ray& ray, float radius, float maxDistance, int layerMask,
                         QueryTriggerInteraction triggers) {
    // Scratch space for the overload that reports details; only the yes or no is passed on.
    RaycastHit hit;
    return SphereCast(ray.origin, radius, ray.direction, hit, maxDistance, layerMask, triggers);
}
bool Physics::CapsuleCast(const Vector3& point1, const Vector3& point2, float radius, const Vector3& direction,
                          RaycastHit& hit, float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    // Bullet's capsule height is the distance between the end centres without the caps, so seg is
    // passed on as it is: centres 2 apart with radius 0.5 make a shape 3 long.
    const float seg = (point2 - point1).magnitude();
    // With both centres in one place the capsule is a sphere, which SphereCast in turn reduces to
    // a ray if the radius is not positive.
    if (seg <= 0.0f) return SphereCast(point1, radius, direction, hit, maxDistance, layerMask, triggers);
    // Unlike SphereCast, a radius of 0 or less does not become a ray here: the segment still has
    // length, so a capsule of radius 1.0e-4 is swept.
    btCapsuleShape shape(std::max(radius, 1.0e-4f), seg);
    return SweepClosest(shape, CapsuleFrame(point1, point2), direction, &hit, maxDistance, layerMask, triggers);
}
bool Physics::CapsuleCast(const Vector3& point1, const Vector3& point2, float radius, const Vector3& direction,
                          float maxDistance, int layerMask, QueryTriggerInteraction triggers) {
    RaycastHit hit;
    return CapsuleCast(point1, point2, radius, direction, hit, maxDistance, layerMask, triggers);
}
std::vector<RaycastHit> Physics::SphereCastAll(const Ray& ray, float radius, float maxDistance, int layerMask,
                                               QueryTriggerInteraction triggers) {
    // Degenerate sizes fall back in the same way as in the single-hit casts, so both kinds run the
    // same sort of test for the same input.
    if (radius <= 0.0f) return RayAll(ray.origin, ray.direction, maxDistance, layerMask, triggers);
    btSphereShape shape(radius);
    return SweepAll(shape, At(ray.origin), ray.direction, maxDistance, layerMask, triggers);
}
std::vector<RaycastHit> Physics::CapsuleCastAll(const Vector3& point1, const Vector3& point2, float radius,
                                                const Vector3& direction, float maxDistance, int layerMask,
                                                QueryTriggerInteraction triggers) {
    const float seg = (point2 - point1).magnitude();
    if (seg <= 0.0f) return SphereCastAll(Ray(point1, direction), radius, maxDistance, layerMask, triggers);
    btCapsuleShape shape(std::max(radius, 1.0e-4f), seg);
    return SweepAll(shape, CapsuleFrame(point1, point2), direction, maxDistance, layerMask, triggers);
}

// ---- overlaps ------------------------------------------------------------------------------
namespace {
// Gathers the colliders that touch the probe, each once. self must be set to the probe before the
// test, since it tells the callback which side is the scene object.
struct OverlapQuery : btCollisionWorld::ContactResultCallback {
    Filter filter;
    const btCollisionObject* self = nullptr;
    std::vector<Collider*> found;
    bool stop_at_first = false;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        // Refusing the remaining candidates once one is found spares their detailed collision
        // test.
        if (stop_at_first && !found.empty()) return false;
        return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override {
        // A contact point can carry a gap: a positive distance means the shapes are apart, while
        // exactly 0 counts as touching.
        if (cp.getDistance() > 0) return 0;
        // The probe can arrive on either side. Picking the wrong one would hand OwnerOf an object
        // without a Body.
        const btCollisionObject* other = a->getCollisionObject() == self ? b->getCollisionObject() : a->getCollisionObject();
        Collider* c = OwnerOf(other);
        if (std::find(found.begin(), found.end(), c) == found.end()) found.push_back(c);
        return 0;
    }
};

std::vector<Collider*> Overlap(const Vector3& position, float radius, int mask, QueryTriggerInteraction triggers,
                               bool first) {
    // NaN and negative radii find nothing. Zero passes and is tested as a sphere of radius 1.0e-4,
    // in effect a point.
    if (!(radius >= 0.0f)) return {};
    World& w = World::Get();
    w.Sync();
    btSphereShape shape(std::max(radius, 1.0e-4f));
    // The probe lives on the stack and is never added to the world, so queries leave nothing
    // behind to remove.
    btCollisionObject probe;
    probe.setCollisionShape(&shape);
    probe.setWorldTransform(At(position));
    OverlapQuery q;
    q.filter = MakeFilter(mask, triggers);
    q.self = &probe;
    q.stop_at_first = first;
    w.bt().contactTest(&probe, q);
    return q.found;
}
}  // namespace

std::vector<Collider*> Physics::OverlapSphere(const Vector3& position, float radius, int layerMask,
                                              QueryTriggerInteraction triggers) {
    return Overlap(position, radius, layerMask, triggers, false);
}
// The default masks differ: this one leaves out IgnoreRaycastLayer, while OverlapSphere takes
// AllLayers, so with default arguments the two can disagree.
bool Physics::CheckSphere(const Vector3& position, float radius, int layerMask, QueryTriggerInteraction triggers) {
    return !Overlap(position, radius, layerMask, triggers, true).empty();
}

// ---- settings and stepping -----------------------------------------------------------------
bool Physics::queriesHitTriggers() { return World::Get().queriesHitTriggers; }
void Physics::set_queriesHitTriggers(bool value) { World::Get().queriesHitTriggers = value; }
bool Physics::autoSimulation() { return World::Get().autoSimulation; }
// The hook reads the flag whenever it runs, so switching off needs no unhooking; EnsureHook sees
// to it that the current engine has a hook to read it.
void Physics::set_autoSimulation(bool value) {
    World& w = World::Get();
    w.autoSimulation = value;
    w.EnsureHook();
}

void Physics::Simulate(float step) {
    World& w = World::Get();
    // A manual step on top of the automatic one would advance the trigger pairs twice in a fixed
    // step and send additional Stay messages.
    if (w.autoSimulation) {
        Debug::LogError(
            "Physics.Simulate was called while automatic simulation is on; switch autoSimulation off first. The "
            "step was not run.");
        return;
    }
    // The negated comparison also refuses NaN.
    if (!(step > 0.0f)) {
        Debug::LogError(Format("Physics.Simulate needs a positive step (got {0}); the step was not run.", step));
        return;
    }
    w.Step(step);
}

// Cheap to repeat, because World::Sync returns at once when nothing has changed since the last
// one.
void Physics::SyncTransforms() { World::Get().Sync(); }
int Physics::ColliderCount() { return World::Get().count(); }

}  // namespace OvraEngine
