// Scene queries and the script-stepped simulation, on one Bullet collision world that the
// colliders of the scene join while they are enabled.
//
// The world follows the transforms: before each query it checks the engine's transform change
// counter and, only when something changed, re-reads the placement of every collider (a collider
// whose world matrix is unchanged costs a compare). A query with nothing moved costs one compare.
//
// Queries answer hits with raw collider pointers: valid within the call that got them (keep a
// WeakRef beyond that).
#pragma once

#include <limits>
#include <vector>

#include "engine/math/ray.h"
#include "engine/math/vector.h"
#include "engine/physics/collider.h"

namespace OvraEngine {

class Transform;

// Whether a query sees trigger colliders. UseGlobal follows Physics::queriesHitTriggers.
enum class QueryTriggerInteraction { UseGlobal = 0, Ignore = 1, Collide = 2 };

struct RaycastHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0.0f;
    Collider* collider = nullptr;

    Transform* transform() const;
    Rigidbody* rigidbody() const;
    int colliderInstanceID() const;
};

class Physics {
public:
    static constexpr int IgnoreRaycastLayer = 1 << 2;
    static constexpr int DefaultRaycastLayers = ~IgnoreRaycastLayer;
    static constexpr int AllLayers = ~0;
    static constexpr float Infinity = std::numeric_limits<float>::infinity();
    // Rays and sweeps are cut at this length: an unbounded query reaches this far.
    static constexpr float kMaxQueryDistance = 1.0e6f;

    // ---- rays (a zero direction or a negative distance finds nothing)
    static bool Raycast(const Vector3& origin, const Vector3& direction, float maxDistance = Infinity,
                        int layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                        float maxDistance = Infinity, int layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(const Ray& ray, float maxDistance = Infinity, int layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance = Infinity,
                        int layerMask = DefaultRaycastLayers,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // Every collider the ray crosses, one hit each, in the collision world's order (not sorted).
    static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = Infinity,
                                              int layerMask = DefaultRaycastLayers,
                                              QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static std::vector<RaycastHit> RaycastAll(const Vector3& origin, const Vector3& direction,
                                              float maxDistance = Infinity, int layerMask = DefaultRaycastLayers,
                                              QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // The segment from start to end.
    static bool Linecast(const Vector3& start, const Vector3& end, int layerMask = DefaultRaycastLayers,
                         QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool Linecast(const Vector3& start, const Vector3& end, RaycastHit& hit,
                         int layerMask = DefaultRaycastLayers,
                         QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    // ---- sweeps: the first collider the moving shape touches; the hit point lies on that collider
    static bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                           float maxDistance = Infinity, int layerMask = DefaultRaycastLayers,
                           QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool SphereCast(const Ray& ray, float radius, RaycastHit& hit, float maxDistance = Infinity,
                           int layerMask = DefaultRaycastLayers,
                           QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool SphereCast(const Ray& ray, float radius, float maxDistance = Infinity,
                           int layerMask = DefaultRaycastLayers,
                           QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    // The capsule is given by the centres of its two end spheres.
    static bool CapsuleCast(const Vector3& point1, const Vector3& point2, float radius, const Vector3& direction,
                            RaycastHit& hit, float maxDistance = Infinity, int layerMask = DefaultRaycastLayers,
                            QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool CapsuleCast(const Vector3& point1, const Vector3& point2, float radius, const Vector3& direction,
                            float maxDistance = Infinity, int layerMask = DefaultRaycastLayers,
                            QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static std::vector<RaycastHit> SphereCastAll(const Ray& ray, float radius, float maxDistance = Infinity,
                                                 int layerMask = DefaultRaycastLayers,
                                                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static std::vector<RaycastHit> CapsuleCastAll(const Vector3& point1, const Vector3& point2, float radius,
                                                  const Vector3& direction, float maxDistance = Infinity,
                                                  int layerMask = DefaultRaycastLayers,
                                                  QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    // ---- overlaps: every collider touching the sphere, once each
    static std::vector<Collider*> OverlapSphere(const Vector3& position, float radius, int layerMask = AllLayers,
                                                QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);
    static bool CheckSphere(const Vector3& position, float radius, int layerMask = DefaultRaycastLayers,
                            QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal);

    // ---- settings
    static bool queriesHitTriggers();
    static void set_queriesHitTriggers(bool value);
    // On (the default), a physics step runs after the scripts' FixedUpdate in every fixed step.
    static bool autoSimulation();
    static void set_autoSimulation(bool value);

    // One physics step: syncs the world with the transforms and sends the trigger messages.
    // Refused with an error while autoSimulation is on, and for a step that is not positive.
    static void Simulate(float step);
    // Re-reads every collider's placement now (queries do it themselves).
    static void SyncTransforms();
    // Colliders currently in the collision world (for tests and tools).
    static int ColliderCount();
};

}  // namespace OvraEngine
