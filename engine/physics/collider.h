// Colliders, the trigger messages they send, the minimal rigidbody and the character controller.
//
// A collider takes part in the collision world while it is enabled and its game object is active
// in the hierarchy. Its placement is its transform's world placement, read again before each query
// (see physics.h), and its shape is scaled by the transform's lossy scale. Its layer is the layer
// of its game object, read when a query filters it, so a layer change needs no resync.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/bounds.h"
#include "engine/math/ray.h"
#include "engine/math/vector.h"

namespace OvraEngine {

class Collider;
class Rigidbody;
struct RaycastHit;

namespace physics_detail {
class World;
struct Body;
}  // namespace physics_detail

// Mix-in for components (usually ScriptBehaviours) that want trigger messages. The messages go to
// every receiver on the game objects of both colliders (and on the object of an attached
// rigidbody), during a physics step. They also reach disabled receivers, so a receiver that wants
// to ignore them while disabled checks that itself.
class TriggerReceiver {
public:
    virtual ~TriggerReceiver() = default;
    virtual void OnTriggerEnter(Collider* other) { (void)other; }
    virtual void OnTriggerStay(Collider* other) { (void)other; }
    virtual void OnTriggerExit(Collider* other) { (void)other; }
};

class Collider : public Component {
public:
    Collider();
    ~Collider() override;

    bool enabled() const { return enabled_; }
    void set_enabled(bool value);
    bool IsEnabledSelf() const override { return enabled_; }

    bool isTrigger() const { return is_trigger_; }
    void set_isTrigger(bool value);

    // The layer of the collider's game object.
    int layer() const;
    // The rigidbody on this object or the nearest ancestor, null when none.
    Rigidbody* attachedRigidbody() const;

    // World-space box around the collider (an empty box at the transform when not in the world).
    Bounds bounds() const;
    // The point on the collider's surface nearest to `position`; `position` itself when it lies
    // inside. A mesh collider has no inside: it always answers a surface point. A collider that is
    // not in the world (disabled, inactive object) answers `position`.
    Vector3 ClosestPoint(const Vector3& position) const;
    Vector3 ClosestPointOnBounds(const Vector3& position) const;
    // This collider alone, whatever its layer or trigger flag.
    bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance) const;

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // ---- for the collision world only
    // The shape in the collider's frame for a transform of lossy scale `scale`, and the frame's
    // offset from the transform (already scaled, before rotation).
    struct ShapeDesc;
    virtual void Describe(const Vector3& scale, ShapeDesc& out) const = 0;
    // Placement of the collider's frame: rotation of the transform unless the subclass keeps
    // its shape upright (the character controller).
    virtual bool upright() const { return false; }
    physics_detail::Body* body() const { return body_.get(); }

protected:
    // Property change: the shape is rebuilt before the next query.
    void ShapeChanged();

private:
    friend class physics_detail::World;
    std::unique_ptr<physics_detail::Body> body_;
    bool enabled_ = true;
    bool is_trigger_ = false;
};

struct Collider::ShapeDesc {
    enum class Kind { Box, Sphere, Capsule, Mesh } kind = Kind::Box;
    Vector3 offset;           // frame centre relative to the transform, scaled, before rotation
    Vector3 half_extents;     // box
    float radius = 0.0f;      // sphere, capsule
    float half_segment = 0;   // capsule: half the distance between its end-sphere centres
    int axis = 1;             // capsule: 0 = x, 1 = y, 2 = z
    const std::vector<Vector3>* vertices = nullptr;  // mesh, unscaled
    const std::vector<int>* triangles = nullptr;
    Vector3 mesh_scale{1, 1, 1};
};

class BoxCollider : public Collider {
public:
    const Vector3& center() const { return center_; }
    void set_center(const Vector3& v);
    const Vector3& size() const { return size_; }
    void set_size(const Vector3& v);  // components are used by magnitude
    void Describe(const Vector3& scale, ShapeDesc& out) const override;

private:
    Vector3 center_{0, 0, 0};
    Vector3 size_{1, 1, 1};
};

class SphereCollider : public Collider {
public:
    const Vector3& center() const { return center_; }
    void set_center(const Vector3& v);
    float radius() const { return radius_; }
    void set_radius(float v);  // used by magnitude
    void Describe(const Vector3& scale, ShapeDesc& out) const override;

private:
    Vector3 center_{0, 0, 0};
    float radius_ = 0.5f;
};

class CapsuleCollider : public Collider {
public:
    const Vector3& center() const { return center_; }
    void set_center(const Vector3& v);
    float radius() const { return radius_; }
    void set_radius(float v);
    // Total height, end caps included; never less than twice the radius in effect.
    float height() const { return height_; }
    void set_height(float v);
    // 0 = x, 1 = y, 2 = z; others are an error (logged) and change nothing.
    int direction() const { return direction_; }
    void set_direction(int v);
    void Describe(const Vector3& scale, ShapeDesc& out) const override;

private:
    Vector3 center_{0, 0, 0};
    float radius_ = 0.5f;
    float height_ = 2.0f;
    int direction_ = 1;
};

// A triangle mesh in the object's local space. Static geometry: it collides with every other
// shape, but it has no inside.
class MeshCollider : public Collider {
public:
    // Three indices per triangle; indices out of range and a count that is not a multiple of
    // three are an error (logged) and leave the mesh empty.
    void SetMesh(std::vector<Vector3> vertices, std::vector<int> triangles);
    const std::vector<Vector3>& vertices() const { return vertices_; }
    const std::vector<int>& triangles() const { return triangles_; }
    // One part at a time (authored data): a mesh that does not hold together is reported when
    // the world next reads it and stays out of the world until mended.
    void set_vertices(std::vector<Vector3> vertices);
    void set_triangles(std::vector<int> triangles);
    void Describe(const Vector3& scale, ShapeDesc& out) const override;

private:
    bool Valid() const;
    std::vector<Vector3> vertices_;
    std::vector<int> triangles_;
};

// Only what trigger messages need: a collider pair sends them when one side has a rigidbody (or is
// a character controller). There is no dynamics: bodies move only with their transforms.
class Rigidbody : public Component {
public:
    Rigidbody();
    bool isKinematic() const { return is_kinematic_; }
    void set_isKinematic(bool v) { is_kinematic_ = v; }
    bool useGravity() const { return use_gravity_; }
    void set_useGravity(bool v) { use_gravity_ = v; }
    float mass() const { return mass_; }
    void set_mass(float v) { mass_ = v; }
    bool detectCollisions() const { return detect_collisions_; }
    void set_detectCollisions(bool v) { detect_collisions_ = v; }

private:
    bool is_kinematic_ = false;
    bool use_gravity_ = true;
    float mass_ = 1.0f;
    bool detect_collisions_ = true;
};

enum class CollisionFlags : int { None = 0, Sides = 1, Above = 2, Below = 4 };
constexpr CollisionFlags operator|(CollisionFlags a, CollisionFlags b) {
    return static_cast<CollisionFlags>(static_cast<int>(a) | static_cast<int>(b));
}
constexpr CollisionFlags& operator|=(CollisionFlags& a, CollisionFlags b) { return a = a | b; }
constexpr bool HasFlag(CollisionFlags set, CollisionFlags flag) {
    return (static_cast<int>(set) & static_cast<int>(flag)) != 0;
}

// An upright capsule moved by code. Move sweeps it through the world (triggers and the controller
// itself excluded): it climbs obstacles up to stepOffset, walks slopes up to slopeLimit, slides
// along everything else, and keeps skinWidth of space to what it touches.
class CharacterController : public Collider {
public:
    // Answers what the move touched; the transform's position changes by the distance moved.
    // A controller that is not in the world (disabled, inactive) does not move: an error is logged
    // and the answer is CollisionFlags::None. A motion shorter than minMoveDistance moves nothing
    // and keeps the last flags.
    CollisionFlags Move(const Vector3& motion);

    bool isGrounded() const { return HasFlag(collision_flags_, CollisionFlags::Below); }
    CollisionFlags collisionFlags() const { return collision_flags_; }
    // World velocity of the last move (distance moved ÷ the frame's deltaTime; zero when 0).
    const Vector3& velocity() const { return velocity_; }

    const Vector3& center() const { return center_; }
    void set_center(const Vector3& v);
    float radius() const { return radius_; }
    void set_radius(float v);
    float height() const { return height_; }
    void set_height(float v);
    float skinWidth() const { return skin_width_; }
    void set_skinWidth(float v);
    float stepOffset() const { return step_offset_; }
    void set_stepOffset(float v);
    // Degrees from the horizontal, clamped to [0, 180].
    float slopeLimit() const { return slope_limit_; }
    void set_slopeLimit(float v);
    float minMoveDistance() const { return min_move_distance_; }
    void set_minMoveDistance(float v) { min_move_distance_ = v < 0 ? 0 : v; }

    void Describe(const Vector3& scale, ShapeDesc& out) const override;
    bool upright() const override { return true; }

private:
    Vector3 center_{0, 0, 0};
    float radius_ = 0.5f;
    float height_ = 2.0f;
    float skin_width_ = 0.08f;
    float step_offset_ = 0.3f;
    float slope_limit_ = 45.0f;
    float min_move_distance_ = 0.001f;
    CollisionFlags collision_flags_ = CollisionFlags::None;
    Vector3 velocity_{0, 0, 0};
};

// Registers the physics component types by name ("OvraEngine.BoxCollider", ...) with their
// authored fields, so authored data and scripts can add them. Runs once; also run by the first
// collider or rigidbody made.
void RegisterPhysicsTypes();

}  // namespace OvraEngine
