/*
 * Ties each collider to the collision world and answers geometric queries about one collider
 * alone. The enable, disable and destroy callbacks add it to the world or remove it, while the
 * shape setters store a value and mark the shape stale. Describe turns the stored fields and the
 * transform's scale into a ShapeDesc, the scaled form that ClosestPoint later reads back from the
 * body. Queries call Sync before they look at body_, so pending changes count, and fall back to a
 * default answer when the collider is not in the world.
 */
#include "engine/physics/collider.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_world.h"

namespace OvraEngine {

using physics_detail::Body;
using physics_detail::FromBt;
using physics_detail::ToBt;
using physics_detail::World;

namespace {

float MaxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }
Vector3 Abs(const Vector3& v) { return Vector3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)); }

// Projects p onto the line through a and b and clamps the parameter to the segment. A zero-length
// segment answers a, which avoids a division by zero; a capsule whose half_segment is 0 gets here
// that way.
Vector3 ClosestOnSegment(const Vector3& p, const Vector3& a, const Vector3& b) {
    const Vector3 ab = b - a;
    const float len2 = ab.sqrMagnitude();
    if (len2 <= 0.0f) return a;
    const float t = std::clamp(Vector3::Dot(p - a, ab) / len2, 0.0f, 1.0f);
    return a + ab * t;
}

// Nearest point of triangle abc to p (regions by barycentric tests).
Vector3 ClosestOnTriangle(const Vector3& p, const Vector3& a, const Vector3& b, const Vector3& c) {
    // Vertex regions are tested first, then edges, then the face, and the first match wins. With
    // a=(0,0,0), b=(1,0,0), c=(0,1,0) and p=(0.25,0.25,5), no corner or edge matches; va=0.5,
    // vb=0.25 and vc=0.25 give (0.25,0.25,0).
    const Vector3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = Vector3::Dot(ab, ap), d2 = Vector3::Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const Vector3 bp = p - b;
    const float d3 = Vector3::Dot(ab, bp), d4 = Vector3::Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    // vc is the unnormalised weight of c: at zero or below, p projects onto or beyond edge ab. The
    // signs of d1 and d3 then confirm that it falls between the ends, and d1 - d3 equals the
    // squared length of ab.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const Vector3 cp = p - c;
    const float d5 = Vector3::Dot(ab, cp), d6 = Vector3::Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

Vector3 CapsuleAxis(int axis) { return axis == 0 ? Vector3(1, 0, 0) : axis == 2 ? Vector3(0, 0, 1) : Vector3(0, 1, 0); }

}  // namespace

// ---- Collider ------------------------------------------------------------------------------
Collider::Collider() { RegisterPhysicsTypes(); }

Collider::~Collider() {
    // Only a collider that never saw OnDisable gets here with a body; it can no longer be handed
    // to anyone as the other side of a message.
    if (body_) World::Get().Remove(this, false);
}

void Collider::set_enabled(bool value) {
    // Setting the same value again triggers no refresh. The new value is stored before the refresh
    // because IsEnabledSelf answers from this field.
    if (enabled_ == value) return;
    enabled_ = value;
    RefreshEnabledState();
}

// The trigger flag is not part of ShapeDesc, so no shape rebuild is requested.
void Collider::set_isTrigger(bool value) { is_trigger_ = value; }

int Collider::layer() const { return gameObject() ? gameObject()->layer() : 0; }

Rigidbody* Collider::attachedRigidbody() const { return GetComponentInParent<Rigidbody>(true); }

void Collider::OnEnable() { World::Get().Add(this); }
void Collider::OnDisable() { World::Get().Remove(this); }
void Collider::OnDestroy() { World::Get().Remove(this); }

void Collider::ShapeChanged() { World::Get().MarkShapeDirty(this); }

Bounds Collider::bounds() const {
    World::Get().Sync();
    if (!body_ || !body_->in_world) return Bounds(transform() ? transform()->position() : Vector3(), Vector3());
    btVector3 lo, hi;
    // The box is aligned to the world axes, so it grows as the shape turns: a unit cube turned 45
    // degrees about y spans about 1.41 in x and z.
    body_->shape->getAabb(body_->object.getWorldTransform(), lo, hi);
    // Bullet pads boxes with their margin already inside; spheres and capsules are exact.
    Bounds b;
    b.SetMinMax(FromBt(lo), FromBt(hi));
    return b;
}

Vector3 Collider::ClosestPointOnBounds(const Vector3& position) const {
    const Bounds b = bounds();
    // Clamps to the world-aligned box, so for a rotated or round shape the answer can lie off the
    // collider itself.
    return Vector3::Min(Vector3::Max(position, b.min()), b.max());
}

Vector3 Collider::ClosestPoint(const Vector3& position) const {
    World::Get().Sync();
    if (!body_ || !body_->in_world) return position;
    const Body& b = *body_;
    const ShapeDesc& d = b.desc;
    using Kind = ShapeDesc::Kind;
    if (d.kind == Kind::Mesh) {
        Vector3 best = position;
        float best_d2 = std::numeric_limits<float>::infinity();
        const auto& v = b.mesh_vertices;
        const auto& idx = b.mesh_indices;
        const Vector3 local = b.ToFrame(position);
        // Tests each triangle in turn, so the cost grows with the mesh. The strict comparison
        // below keeps the earlier triangle on a tie.
        for (size_t i = 0; i + 2 < idx.size(); i += 3) {
            const Vector3 q = ClosestOnTriangle(local, FromBt(v[idx[i]]), FromBt(v[idx[i + 1]]), FromBt(v[idx[i + 2]]));
            const float d2 = (q - local).sqrMagnitude();
            if (d2 < best_d2) {
                best_d2 = d2;
                best = q;
            }
        }
        return b.FromFrame(best);
    }
    // The sizes in the description already carry the scale, so p is compared with them directly in
    // the collider's frame.
    const Vector3 p = b.ToFrame(position);
    Vector3 q = p;
    switch (d.kind) {
        case Kind::Box: {
            const Vector3& h = d.half_extents;
            q = Vector3(std::clamp(p.x, -h.x, h.x), std::clamp(p.y, -h.y, h.y), std::clamp(p.z, -h.z, h.z));
            break;
        }
        case Kind::Sphere: {
            const float m = p.magnitude();
            // Being farther out than a non-negative radius means m is above zero, so the division
            // holds even for a radius of 0.
            if (m > d.radius) q = p * (d.radius / m);
            break;
        }
        case Kind::Capsule: {
            // Treats the capsule as a sphere around the nearest point of its core segment. With
            // axis y, half_segment 0.5 and radius 0.5, p=(2,0.2,0) gives c=(0,0.2,0) and
            // q=(0.5,0.2,0).
            const Vector3 axis = CapsuleAxis(d.axis) * d.half_segment;
            const Vector3 c = ClosestOnSegment(p, -axis, axis);
            const Vector3 off = p - c;
            const float m = off.magnitude();
            if (m > d.radius) q = c + off * (d.radius / m);
            break;
        }
        case Kind::Mesh: break;
    }
    if (q.Equals(p)) return position;  // inside: the point itself, untouched by the round trip
    return b.FromFrame(q);
}

bool Collider::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const {
    World::Get().Sync();
    if (!body_ || !body_->in_world || maxDistance < 0) return false;
    const Vector3 dir = ray.direction.normalized();
    if (dir.sqrMagnitude() == 0.0f) return false;
    // The cap keeps the end point finite when the caller passes an infinite distance.
    const float len = std::min(maxDistance, Physics::kMaxQueryDistance);
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(ToBt(ray.origin));
    to.setOrigin(ToBt(ray.origin + dir * len));
    btCollisionWorld::ClosestRayResultCallback cb(from.getOrigin(), to.getOrigin());
    // Tests this one shape directly, without the world's broadphase or a query filter, which is
    // why layer and trigger flag play no part.
    btCollisionWorld::rayTestSingle(from, to, const_cast<btCollisionObject*>(&body_->object), body_->shape.get(),
                                    body_->object.getWorldTransform(), cb);
    if (!cb.hasHit()) return false;
    hit.point = FromBt(cb.m_hitPointWorld);
    hit.normal = FromBt(cb.m_hitNormalWorld).normalized();
    // The fraction runs from 0 to 1 along the ray, so 0.25 of a length of 10 is a distance of 2.5.
    // The hit is written only on success.
    hit.distance = cb.m_closestHitFraction * len;
    hit.collider = const_cast<Collider*>(this);
    return true;
}

// ---- shapes --------------------------------------------------------------------------------
void BoxCollider::set_center(const Vector3& v) {
    center_ = v;
    ShapeChanged();
}
void BoxCollider::set_size(const Vector3& v) {
    size_ = v;
    ShapeChanged();
}
void BoxCollider::Describe(const Vector3& scale, ShapeDesc& out) const {
    out.kind = ShapeDesc::Kind::Box;
    out.offset = Vector3::Scale(center_, scale);
    // A negative scale mirrors the centre but must not make the extents negative: size x 2 and
    // scale x -3 give a half extent of 3.
    out.half_extents = Vector3::Scale(Abs(size_), Abs(scale)) * 0.5f;
}

void SphereCollider::set_center(const Vector3& v) {
    center_ = v;
    ShapeChanged();
}
void SphereCollider::set_radius(float v) {
    radius_ = v;
    ShapeChanged();
}
void SphereCollider::Describe(const Vector3& scale, ShapeDesc& out) const {
    out.kind = ShapeDesc::Kind::Sphere;
    out.offset = Vector3::Scale(center_, scale);
    // A sphere stays round under uneven scale by taking the largest factor: radius 0.5 with scale
    // (1,2,3) becomes 1.5.
    out.radius = std::fabs(radius_) * std::max(MaxAbs(scale.x, scale.y), std::fabs(scale.z));
}

void CapsuleCollider::set_center(const Vector3& v) {
    center_ = v;
    ShapeChanged();
}
void CapsuleCollider::set_radius(float v) {
    radius_ = v;
    ShapeChanged();
}
void CapsuleCollider::set_height(float v) {
    height_ = v;
    ShapeChanged();
}
void CapsuleCollider::set_direction(int v) {
    // Rejected before it is stored, because Describe uses the direction to index the scale.
    if (v < 0 || v > 2) {
        Debug::LogError(Format("CapsuleCollider direction must be 0, 1 or 2 (got {0})", v), this);
        return;
    }
    direction_ = v;
    ShapeChanged();
}
void CapsuleCollider::Describe(const Vector3& scale, ShapeDesc& out) const {
    out.kind = ShapeDesc::Kind::Capsule;
    out.axis = direction_;
    out.offset = Vector3::Scale(center_, scale);
    const float along = std::fabs(scale[direction_]);
    const float across = direction_ == 0 ? MaxAbs(scale.y, scale.z) : direction_ == 1 ? MaxAbs(scale.x, scale.z)
                                                                                    : MaxAbs(scale.x, scale.y);
    out.radius = std::fabs(radius_) * across;
    // The caps are taken off the half height: height 2 and radius 0.5 leave 0.5 at scale 1. A
    // height below twice the radius gives 0, which is a sphere.
    out.half_segment = std::max(0.0f, std::fabs(height_) * along * 0.5f - out.radius);
}

void MeshCollider::SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles) {
    // Valid reads the members, so the new lists are swapped in for the check and back out again,
    // before the outcome decides what is stored.
    vertices_.swap(vertices);
    triangles_.swap(triangles);
    const bool ok = Valid();
    vertices_.swap(vertices);
    triangles_.swap(triangles);
    if (!ok) {
        Debug::LogError("MeshCollider: the triangle list must hold index triples within the vertex list; mesh left empty",
                        this);
        vertices.clear();
        triangles.clear();
    }
    vertices_ = std::move(vertices);
    triangles_ = std::move(triangles);
    ShapeChanged();
}
void MeshCollider::set_vertices(std::vector<Vector3> vertices) {
    vertices_ = std::move(vertices);
    ShapeChanged();
}
void MeshCollider::set_triangles(std::vector<int> triangles) {
    triangles_ = std::move(triangles);
    ShapeChanged();
}
bool MeshCollider::Valid() const {
    // Empty lists pass, so an empty mesh counts as valid.
    if (triangles_.size() % 3 != 0) return false;
    for (int i : triangles_)
        if (i < 0 || static_cast<size_t>(i) >= vertices_.size()) return false;
    return true;
}
void MeshCollider::Describe(const Vector3& scale, ShapeDesc& out) const {
    // Static because the description keeps a pointer to it after this call returns.
    static const std::vector<int> kNone;
    out.kind = ShapeDesc::Kind::Mesh;
    // These point at the collider's own lists rather than copies, so the description must not
    // outlive the collider.
    out.vertices = &vertices_;
    out.triangles = &triangles_;
    out.mesh_scale = scale;
    if (!Valid()) {
        Debug::LogError("MeshCollider: the triangle list must hold index triples within the vertex list; the mesh is "
                        "left out of the world",
                        this);
        out.triangles = &kNone;
    }
}

}  // namespace OvraEngine
