// Authored fields of the physics components, through their accessors so that a document read
// after the component joined the world still rebuilds its shape.
#include "engine/physics/collider.h"
#include "engine/serialize/serialize.h"

namespace OvraEngine {

// Constructing a Rigidbody declares the whole family of physics types, not just its own, so the
// declarations are in place even if no collider was made before it. Later constructions return at
// the flag.
Rigidbody::Rigidbody() { RegisterPhysicsTypes(); }

void RegisterPhysicsTypes() {
    static bool done = false;
    if (done) return;
    // Set before the declarations rather than after them, so that a nested call made while they
    // run would return instead of declaring everything again.
    done = true;
    // Comes first because the collider types below name Collider as their base. Its enabled and
    // isTrigger are listed once here and not repeated for them.
    DeclareComponent<Collider, Component>("OvraEngine.Collider")
        .Property("enabled", &Collider::enabled, &Collider::set_enabled)
        .Property("isTrigger", &Collider::isTrigger, &Collider::set_isTrigger);
    DeclareComponent<BoxCollider, Collider>("OvraEngine.BoxCollider")
        .Property("center", &BoxCollider::center, &BoxCollider::set_center)
        .Property("size", &BoxCollider::size, &BoxCollider::set_size);
    DeclareComponent<SphereCollider, Collider>("OvraEngine.SphereCollider")
        .Property("center", &SphereCollider::center, &SphereCollider::set_center)
        .Property("radius", &SphereCollider::radius, &SphereCollider::set_radius);
    DeclareComponent<CapsuleCollider, Collider>("OvraEngine.CapsuleCollider")
        .Property("center", &CapsuleCollider::center, &CapsuleCollider::set_center)
        .Property("radius", &CapsuleCollider::radius, &CapsuleCollider::set_radius)
        .Property("height", &CapsuleCollider::height, &CapsuleCollider::set_height)
        .Property("direction", &CapsuleCollider::direction, &CapsuleCollider::set_direction);
    // The two arrays arrive through separate setters, so a mesh may have vertices but no triangles
    // for a while. MakeShape returns no shape for that, and the collider stays out of the Bullet
    // world until it has some.
    DeclareComponent<MeshCollider, Collider>("OvraEngine.MeshCollider")
        .Property("vertices", &MeshCollider::vertices, &MeshCollider::set_vertices)
        .Property("triangles", &MeshCollider::triangles, &MeshCollider::set_triangles);
    DeclareComponent<CharacterController, Collider>("OvraEngine.CharacterController")
        .Property("center", &CharacterController::center, &CharacterController::set_center)
        .Property("radius", &CharacterController::radius, &CharacterController::set_radius)
        .Property("height", &CharacterController::height, &CharacterController::set_height)
        .Property("skinWidth", &CharacterController::skinWidth, &CharacterController::set_skinWidth)
        .Property("stepOffset", &CharacterController::stepOffset, &CharacterController::set_stepOffset)
        .Property("slopeLimit", &CharacterController::slopeLimit, &CharacterController::set_slopeLimit)
        .Property("minMoveDistance", &CharacterController::minMoveDistance, &CharacterController::set_minMoveDistance);
    // Based on Component, not Collider: a Rigidbody has no shape of its own. World::Step moves
    // nothing, so mass and gravity do not act there; what it looks for is whether a collider has
    // an attached Rigidbody.
    DeclareComponent<Rigidbody, Component>("OvraEngine.Rigidbody")
        .Property("isKinematic", &Rigidbody::isKinematic, &Rigidbody::set_isKinematic)
        .Property("useGravity", &Rigidbody::useGravity, &Rigidbody::set_useGravity)
        .Property("mass", &Rigidbody::mass, &Rigidbody::set_mass)
        .Property("detectCollisions", &Rigidbody::detectCollisions, &Rigidbody::set_detectCollisions);
}

}  // namespace OvraEngine
