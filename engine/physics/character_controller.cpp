#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/math/mathf.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_world.h"

namespace OvraEngine {

using physics_detail::Body;
using physics_detail::Filter;
using physics_detail::Filtered;
using physics_detail::FromBt;
using physics_detail::ToBt;
using physics_detail::World;

namespace {

constexpr int kSlideIterations = 4;
// Ground closer than skin + this counts as touched.
constexpr float kGroundProbe = 0.001f;
// How far beside a steep contact the step probe looks, and from how high.
constexpr float kStepProbeOut = 0.02f;
constexpr float kStepProbeUp = 0.05f;

struct Hit {
    Vector3 point, normal;
    float distance = 0;
};

// Sweeps of one controller's capsule, itself and triggers excluded.
class Sweeper {
public:
    Sweeper(const Body& body, float skin)
        : shape_(std::max(body.desc.radius, 1.0e-4f), 2.0f * body.desc.half_segment), skin_(skin) {
        filter_.mask = Physics::AllLayers;
        filter_.triggers = false;
        filter_.exclude = &body.object;
    }

    bool Sweep(const Vector3& from, const Vector3& dir, float dist, Hit& out) const {
        if (dist <= 0) return false;
        btTransform a, b;
        a.setIdentity();
        a.setOrigin(ToBt(from));
        b.setIdentity();
        b.setOrigin(ToBt(from + dir * dist));
        Callback cb(a.getOrigin(), b.getOrigin(), filter_);
        World::Get().bt().convexSweepTest(&shape_, a, b, cb);
        if (!cb.hasHit()) return false;
        out.point = FromBt(cb.m_hitPointWorld);
        out.normal = FromBt(cb.m_hitNormalWorld).normalized();
        out.distance = cb.m_closestHitFraction * dist;
        return true;
    }

    // Moves c along dir by up to dist, stopping skin short of what it meets.
    bool MoveAlong(Vector3& c, const Vector3& dir, float dist, Hit& hit) const {
        if (dist <= 1.0e-6f) return false;
        if (Sweep(c, dir, dist + skin_, hit)) {
            c += dir * std::clamp(hit.distance - skin_, 0.0f, dist);
            return true;
        }
        c += dir * dist;
        return false;
    }

    bool Ray(const Vector3& from, const Vector3& dir, float dist, Hit& out) const {
        const btVector3 a = ToBt(from), b = ToBt(from + dir * dist);
        RayCallback cb(a, b, filter_);
        World::Get().bt().rayTest(a, b, cb);
        if (!cb.hasHit()) return false;
        out.point = FromBt(cb.m_hitPointWorld);
        out.normal = FromBt(cb.m_hitNormalWorld).normalized();
        out.distance = cb.m_closestHitFraction * dist;
        return true;
    }

    float skin() const { return skin_; }

private:
    using Callback = Filtered<btCollisionWorld::ClosestConvexResultCallback>;
    using RayCallback = Filtered<btCollisionWorld::ClosestRayResultCallback>;
    btCapsuleShape shape_;
    Filter filter_;
    float skin_;
};

// Pushes the controller's capsule out of the solid colliders it overlaps (a door closing on it, a
// spawn point inside a wall): the deepest contact each round, a few rounds. Answers the push.
Vector3 Depenetrate(Body& body, const Filter& filter) {
    struct Contacts : btCollisionWorld::ContactResultCallback {
        const Filter* filter = nullptr;
        const btCollisionObject* self = nullptr;
        btVector3 push{0, 0, 0};
        btScalar deepest = 0;
        bool needsCollision(btBroadphaseProxy* p) const override {
            return filter->Accepts(static_cast<const btCollisionObject*>(p->m_clientObject));
        }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                                 const btCollisionObjectWrapper*, int, int) override {
            const btScalar depth = -cp.getDistance();
            if (depth <= 0) return 0;
            if (depth <= deepest) return 0;
            // The normal is on the second object, pointing at the first.
            const btVector3 n = a->getCollisionObject() == self ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
            deepest = depth;
            push = n * depth;
            return 0;
        }
    };
    Vector3 total;
    for (int round = 0; round < 4; ++round) {
        Contacts c;
        c.filter = &filter;
        c.self = &body.object;
        World::Get().bt().contactTest(&body.object, c);
        if (c.push.length2() < 1.0e-10f) break;
        total += FromBt(c.push);
        btTransform t = body.object.getWorldTransform();
        t.setOrigin(t.getOrigin() + c.push);
        body.object.setWorldTransform(t);
    }
    return total;
}

struct PassResult {
    Vector3 centre;
    CollisionFlags flags = CollisionFlags::None;
    bool landed_steep = false;
    bool landed_high = false;
};

}  // namespace

CollisionFlags CharacterController::Move(const Vector3& motion) {
    World& w = World::Get();
    w.Sync();
    Body* b = body();
    if (!b || !b->in_world) {
        Debug::LogError("CharacterController.Move called on inactive controller", this);
        return CollisionFlags::None;
    }
    if (motion.magnitude() < min_move_distance_) {
        velocity_ = Vector3();
        return collision_flags_;
    }
    const float cos_limit = std::cos(slope_limit_ * Mathf::Deg2Rad);
    const Sweeper sweeper(*b, std::max(skin_width_, 1.0e-4f));
    Filter solid;
    solid.triggers = false;
    solid.exclude = &b->object;
    const Vector3 pushed = Depenetrate(*b, solid);
    const Vector3 c0 = b->origin + pushed;
    const float foot0 = c0.y - b->desc.half_segment - b->desc.radius;
    const Vector3 up(0, 1, 0), down(0, -1, 0);
    const Vector3 horizontal(motion.x, 0, motion.z);

    // A steep contact may still be the edge of a walkable step: look just beyond it, from above.
    auto walkable_at = [&](const Hit& h, const Vector3& centre) {
        if (h.normal.y >= cos_limit) return true;
        Vector3 out(h.point.x - centre.x, 0, h.point.z - centre.z);
        out = out.normalized();
        Hit probe;
        if (!sweeper.Ray(h.point + out * kStepProbeOut + up * kStepProbeUp, down, 2.0f * kStepProbeUp, probe))
            return false;
        return probe.normal.y >= cos_limit;
    };

    // A walkable contact normal may come from an edge (the rounded corner of a tall obstacle): only
    // a contact on a face counts as a slope to walk up.
    auto on_face = [&](const Hit& h) {
        Hit probe;
        if (!sweeper.Ray(h.point + h.normal * kStepProbeUp, -h.normal, 2.0f * kStepProbeUp, probe)) return false;
        return Vector3::Dot(probe.normal, h.normal) > 0.98f;
    };

    auto pass = [&](float lift) {
        PassResult r;
        Vector3 c = c0;
        Hit h;
        // Up: the step lift and any upward motion.
        float lifted = 0;
        if (const float rise = lift + std::max(0.0f, motion.y); rise > 0) {
            const float before = c.y;
            if (sweeper.MoveAlong(c, up, rise, h) && motion.y > 0) r.flags |= CollisionFlags::Above;
            lifted = std::min(lift, c.y - before);
        }
        // Sideways, sliding along what is in the way.
        Vector3 rest = horizontal;
        for (int i = 0; i < kSlideIterations && rest.sqrMagnitude() > 1.0e-12f; ++i) {
            const float d = rest.magnitude();
            const Vector3 dir = rest / d;
            const Vector3 before = c;
            if (!sweeper.MoveAlong(c, dir, d, h)) break;
            Vector3 left = dir * (d - (c - before).magnitude());
            if (h.normal.y >= cos_limit && on_face(h)) {
                left -= h.normal * Vector3::Dot(left, h.normal);  // a walkable slope: go up along it
            } else {
                r.flags |= CollisionFlags::Sides;
                const Vector3 flat = Vector3(h.normal.x, 0, h.normal.z).normalized();
                if (flat.sqrMagnitude() == 0) break;
                left -= flat * Vector3::Dot(left, flat);
                left.y = 0;
            }
            if (Vector3::Dot(left, horizontal) <= 0) break;  // never slide back
            rest = left;
        }
        // Down: back by the lift plus any downward motion, touching the ground below if near.
        const float drop = lifted + std::max(0.0f, -motion.y);
        if (sweeper.Sweep(c, down, drop + sweeper.skin() + kGroundProbe, h)) {
            c.y -= std::clamp(h.distance - sweeper.skin(), 0.0f, drop);
            r.flags |= CollisionFlags::Below;
            r.landed_steep = !walkable_at(h, c);
            r.landed_high = h.point.y - foot0 > step_offset_ + 0.01f;
        } else {
            c.y -= drop;
        }
        r.centre = c;
        return r;
    };

    const bool stepping = horizontal.sqrMagnitude() > 0 && step_offset_ > 0;
    PassResult result = pass(stepping ? step_offset_ : 0.0f);
    // The lift must not carry the controller up a slope it may not walk, nor onto the edge of an
    // obstacle taller than the step offset: then the move is made again without it.
    if (stepping && (result.landed_steep || result.landed_high) && result.centre.y > c0.y + 1.0e-4f)
        result = pass(0.0f);

    const Vector3 delta = result.centre - b->origin;
    Transform* t = transform();
    t->set_position(t->position() + delta);
    b->matrix = Matrix4x4::zero;  // the push-out moved the body by hand: place it afresh
    w.SyncBody(*b);
    const float dt = Time::deltaTime();
    velocity_ = dt > 0 ? delta / dt : Vector3();
    collision_flags_ = result.flags;
    return collision_flags_;
}

void CharacterController::set_center(const Vector3& v) {
    center_ = v;
    ShapeChanged();
}
void CharacterController::set_radius(float v) {
    radius_ = std::fabs(v);
    ShapeChanged();
}
void CharacterController::set_height(float v) {
    height_ = std::fabs(v);
    ShapeChanged();
}
void CharacterController::set_skinWidth(float v) { skin_width_ = std::max(v, 1.0e-4f); }
void CharacterController::set_stepOffset(float v) { step_offset_ = std::max(v, 0.0f); }
void CharacterController::set_slopeLimit(float v) { slope_limit_ = std::clamp(v, 0.0f, 180.0f); }

void CharacterController::Describe(const Vector3& scale, ShapeDesc& out) const {
    out.kind = ShapeDesc::Kind::Capsule;
    out.axis = 1;
    out.offset = Vector3::Scale(center_, scale);
    out.radius = radius_ * std::max(std::fabs(scale.x), std::fabs(scale.z));
    out.half_segment = std::max(0.0f, height_ * std::fabs(scale.y) * 0.5f - out.radius);
}

}  // namespace OvraEngine
