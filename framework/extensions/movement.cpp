/*
 * Decides where a standing capsule may move, slide or fall by sending rays and capsule sweeps
 * through a MovementQuery. PhysicsMovementQuery hands those probes to the engine's Physics, while
 * the rule functions below see the world only through the query they are given. The rules keep no
 * state between calls, so a result depends only on the arguments and on what the probes answer. A
 * hit record holds meaningful data only after its probe has returned true, and the rules test that
 * first.
 */
#include "framework/extensions/movement.h"

#include "engine/physics/physics.h"

namespace ovra {

namespace {
const Vector3 kDown(0, -1, 0);

Vector3 Flat(const Vector3& v) { return Vector3(v.x, 0, v.z); }

// Copies only what the rules read, so the engine's collider and object data stay out of MoveHit.
void CopyHit(const OvraEngine::RaycastHit& from, MoveHit& to) {
    to.point = from.point;
    to.normal = from.normal;
    to.distance = from.distance;
}
}  // namespace

// The engine fills a local record first, so on a miss the caller's hit keeps its earlier contents.
bool PhysicsMovementQuery::Raycast(const Vector3& origin, const Vector3& direction, float maxDistance, int mask,
                                   MoveHit& hit) {
    OvraEngine::RaycastHit h;
    if (!OvraEngine::Physics::Raycast(origin, direction, h, maxDistance, mask)) return false;
    CopyHit(h, hit);
    return true;
}

bool PhysicsMovementQuery::CapsuleCast(const Vector3& point1, const Vector3& point2, float radius,
                                       const Vector3& direction, float maxDistance, int mask, MoveHit& hit) {
    OvraEngine::RaycastHit h;
    if (!OvraEngine::Physics::CapsuleCast(point1, point2, radius, direction, h, maxDistance, mask)) return false;
    CopyHit(h, hit);
    return true;
}

bool PhysicsMovementQuery::Linecast(const Vector3& from, const Vector3& to, int mask) {
    return OvraEngine::Physics::Linecast(from, to, mask);
}

Vector3 SideDirection(const Vector3& normal) {
    // The right axis of a rotation looking along the normal, crossed with up, is the normal's
    // horizontal part; worked out directly it needs no rotation, and a vertical normal (where
    // that rotation has no defined right axis) comes out as zero.
    return Flat(normal).normalized();
}

// The distance counts from the lifted start, not from pos: with up 2 and distance 5 the ray ends 3
// below pos. On a miss the height returned is pos.y itself.
TraceResult TraceDown(MovementQuery& q, const Vector3& pos, float up, float distance, int mask) {
    MoveHit hit;
    if (q.Raycast(pos + Vector3(0, up, 0), kDown, distance, mask, hit)) return {true, hit.point.y};
    return {false, pos.y};
}

bool CheckBlock(MovementQuery& q, const Vector3& from, const Vector3& to, int mask) {
    return q.Linecast(from, to, mask);
}

// The wall ray starts one radius behind `from` and ends one radius ahead of it. With radius 0.5,
// moving along +x from x = 0, a wall at x = 0.3 sets to.x to 0.3 - 0.5 = -0.2. The parameter `to`
// is a copy, so the caller's target is not changed.
GroundResult FallDownOffset(MovementQuery& q, const Vector3& from, Vector3 to, float radius, float height, int mask) {
    const Vector3 dir = Flat(to - from).normalized();
    MoveHit hit;
    if (q.Raycast(from - dir * radius, dir, 2 * radius, mask, hit)) {
        // Clipped in the ground plane only: the height of the target is the ground's business.
        const Vector3 p = hit.point - dir * radius;
        to.x = p.x;
        to.z = p.z;
    }
    GroundResult r;
    r.position = to;
    // Searches from one height above the target to one height below it: with height 2 and to.y 0,
    // from 2 down to -2.
    if (q.Raycast(to + Vector3(0, height, 0), kDown, 2 * height, mask, hit)) {
        r.ground = true;
        r.ground_y = hit.point.y;
    } else {
        r.ground_y = to.y;
    }
    return r;
}

FallResult CheckFallDown(MovementQuery& q, const Vector3& from, const Vector3& to, float radius, float height,
                         int mask) {
    using namespace movement;
    const Vector3 d = to - from;
    const float r = radius;
    const float h = height;
    // Sphere centres of the standing capsule raised by one height. With h 2 and r 0.5 they lie 2.5
    // and 3.5 above the target, so the capsule spans 2 to 4 and a sweep of 2h carries its bottom
    // down to -2.
    const Vector3 low = to + Vector3(0, h + r, 0);
    const Vector3 high = to + Vector3(0, 2 * h - r, 0);

    FallResult out;
    MoveHit hit;
    if (!q.CapsuleCast(low, high, r, kDown, 2 * h, mask, hit)) {
        out.count = 3;
        out.falling = true;
        out.y = from.y;
        out.vector = d;
        return out;
    }
    // The height and normal must be taken out now, because the next sweeps write into the same
    // hit.
    const float y1 = hit.point.y;
    const Vector3 side = SideDirection(hit.normal);
    const Vector3 s = side * (r * kHalf);
    const Vector3 lift(0, 2 * h, 0);

    // Two thinner capsules then test the ground half a radius downhill and half a radius uphill.
    // On a flat floor side is zero, both sweeps run down the same line, and the drop comes out as
    // 0.
    if (!q.CapsuleCast(low + s + lift, high + s + lift, r * kHalf, kDown, 4 * h, mask, hit)) {
        out.count = 3;
        out.falling = true;
        out.y = y1;
        out.vector = d;
        return out;
    }
    const float y2 = hit.point.y;
    float drop = 0;
    float limit = 0;
    // The two sweeps are r apart, so a drop of more than r means steeper than 45 degrees: with r
    // 0.5, 1.0 uphill and 0.3 downhill give 0.7 and the unit falls. Without an uphill hit the
    // first height stands in, at half the distance and so half the limit.
    if (q.CapsuleCast(low - s + lift, high - s + lift, r * kHalf, kDown, 4 * h, mask, hit)) {
        drop = hit.point.y - y2;
        limit = r;
    } else {
        drop = y1 - y2;
        limit = r * kHalf;
    }
    if (drop > limit) {
        out.count = 4;
        out.falling = true;
        out.y = y1;
        out.vector = side;
        // side points downhill, so a move across the slope, up it, or of zero length counts as not
        // downhill.
        out.not_downhill = Vector3::Dot(side, d) <= 0;
        return out;
    }
    out.count = 2;
    out.falling = false;
    out.y = y1;
    return out;
}

MoveResult MoveNewPos(MovementQuery& q, Vector3 from, const Vector3& to, float radius, float height, int mask) {
    using namespace movement;
    const float dist = (to - from).magnitude();
    const Vector3 dir = Flat(to - from).normalized();
    const float r = radius;
    const float h = height;
    // Sphere centres lifted by kStepLift so the sweep passes over the floor: with r 0.5 and h 2
    // they sit at 0.8 and 1.8 above from.
    Vector3 p1 = from + Vector3(0, r + kStepLift, 0);
    Vector3 p2 = from + Vector3(0, h - r + kStepLift, 0);

    MoveHit hit;
    if (!q.CapsuleCast(p1, p2, r, dir, dist + r, mask, hit)) return {false, to};

    const Vector3 contact = hit.point;
    const Vector3 normal = hit.normal;
    const Vector3 side = SideDirection(normal);
    float walk = normal.y;
    // The obstacle's top just behind the contact: how tall it is decides, not the contact's slope.
    MoveHit top;
    // Looks down one radius beyond the contact, inside the obstacle. With r 0.5, a top 0.4 above
    // the contact gives 0.708, which passes the limit, and a top 0.6 above gives 0.6, which
    // blocks. If the ray finds nothing, the contact's own normal.y decides.
    if (q.Raycast(contact - side * r + Vector3(0, kProbeHeightFactor * h, 0), kDown, kProbeLengthFactor * h, mask,
                  top))
        walk = top.point.y - contact.y > r ? kTallObstacleSlope : kLowObstacleSlope;
    if (static_cast<double>(walk) >= kWalkableLimit) return {false, to};

    const Vector3 w = Flat(contact - from);
    // Horizontal distance to the contact, scaled by how squarely the move faces the wall. Head-on
    // at 0.3 with r 0.5 the push is 0.5 + 0.01 - 0.3 = 0.21. from, p1 and p2 shift together so
    // that the second sweep starts at the pushed place.
    const float gap = Vector3::Dot(-dir, side) * w.magnitude();
    if (gap < r + kSkin) {
        const Vector3 push = side * (r + kSkin - gap);
        from += push;
        p1 += push;
        p2 += push;
    }

    // The horizontal direction along the wall, turned to agree with the move. A normal of (0, 0,
    // -1) gives (1, 0, 0), and a move of length 10 along (0.6, 0, 0.8) then slides 6. If something
    // stands in that way too, the unit stays at the pushed position.
    Vector3 t(-normal.z, 0, normal.x);
    if (Vector3::Dot(t, dir) < 0) t = -t;
    t = t.normalized();
    if (q.CapsuleCast(p1, p2, r, t, dist + r, mask, hit)) return {true, from};
    return {true, from + t * (Vector3::Dot(t, dir) * dist)};
}

}  // namespace ovra
