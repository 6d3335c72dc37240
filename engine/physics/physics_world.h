// The collision world behind Physics and the colliders. Internal to engine/physics.
#pragma once

#include <btBulletCollisionCommon.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/matrix.h"
#include "engine/math/quaternion.h"
#include "engine/physics/collider.h"

namespace OvraEngine {
class Engine;

namespace physics_detail {

inline btVector3 ToBt(const Vector3& v) { return btVector3(v.x, v.y, v.z); }
inline Vector3 FromBt(const btVector3& v) { return Vector3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const Quaternion& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quaternion FromBt(const btQuaternion& q) { return Quaternion(q.x(), q.y(), q.z(), q.w()); }

// One collider's presence in the world.
struct Body {
    Collider* owner = nullptr;
    btCollisionObject object;
    std::unique_ptr<btCollisionShape> shape;
    // Mesh colliders: the scaled triangles Bullet reads through the index array.
    std::vector<btVector3> mesh_vertices;
    std::vector<int> mesh_indices;
    std::unique_ptr<btTriangleIndexVertexArray> mesh_array;

    Collider::ShapeDesc desc;   // as last built
    Vector3 scale{1, 1, 1};     // lossy scale the shape was built for
    Matrix4x4 matrix = Matrix4x4::zero;  // transform's world matrix at the last sync
    Vector3 origin;             // frame placement in the world
    Quaternion rotation = Quaternion::identity;
    size_t index = 0;           // slot in World::bodies_
    bool shape_dirty = true;
    bool in_world = false;      // added to Bullet (an empty mesh is not)
    bool controller = false;    // a character controller: takes part in trigger pairs

    // World point -> frame point and back.
    Vector3 ToFrame(const Vector3& p) const { return Quaternion::Inverse(rotation) * (p - origin); }
    Vector3 FromFrame(const Vector3& p) const { return origin + rotation * p; }
};

// Which colliders a query sees.
struct Filter {
    int mask = ~0;
    bool triggers = true;
    const btCollisionObject* exclude = nullptr;

    bool Accepts(const btCollisionObject* o) const {
        if (o == exclude) return false;
        const auto* body = static_cast<const Body*>(o->getUserPointer());
        if (!body) return false;
        const Collider* c = body->owner;
        if (c->isTrigger() && !triggers) return false;
        const int layer = c->layer();
        return layer >= 0 && layer < 32 && ((static_cast<unsigned>(mask) >> layer) & 1u) != 0;
    }
};

// A Bullet result callback of kind `Base` that sees only what `filter` accepts; every ray and
// sweep query goes through one of these so layer masks and trigger rules apply alike.
template <class Base>
struct Filtered : Base {
    Filter filter;
    Filtered(const btVector3& from, const btVector3& to, const Filter& f) : Base(from, to), filter(f) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
};

class World {
public:
    static World& Get();

    void Add(Collider* c);
    // Ends the collider's trigger pairs (the other side hears OnTriggerExit now, unless `notify`
    // is false) and leaves.
    void Remove(Collider* c, bool notify = true);
    void MarkShapeDirty(Collider* c);

    // Brings every body to its transform; one compare when nothing changed.
    void Sync();
    void SyncBody(Body& b);
    btCollisionWorld& bt() { return *world_; }
    int count() const { return static_cast<int>(bodies_.size()); }

    void Step(float dt);
    bool autoSimulation = true;
    bool queriesHitTriggers = true;

    // Arms the fixed-step hook on the current engine (once per engine).
    void EnsureHook();

private:
    World();
    void Rebuild(Body& b, const Vector3& scale);
    using PairKey = std::pair<int, int>;
    struct Pair {
        WeakRef<Collider> a, b;
        bool seen = false;
    };
    static PairKey KeyOf(const Collider* a, const Collider* b);
    static bool TakesPart(const Body& b);

    std::unique_ptr<btDefaultCollisionConfiguration> config_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btCollisionWorld> world_;
    std::vector<Body*> bodies_;
    std::map<PairKey, Pair> pairs_;
    uint64_t last_stamp_ = 0;
    const void* last_state_ = nullptr;
    bool dirty_ = true;

    Engine* hooked_engine_ = nullptr;
    std::weak_ptr<int> hook_alive_;
};

// Sends a trigger message to the receivers of `self`'s object (and its rigidbody's object).
enum class TriggerMessage { Enter, Stay, Exit };
void SendTrigger(Collider* self, Collider* other, TriggerMessage what);

}  // namespace physics_detail
}  // namespace OvraEngine
