/*
 * Keeps one Bullet collision world in line with the scene's transforms and turns overlaps with
 * trigger colliders into Enter, Stay and Exit messages. Add gives a collider a Body that carries
 * its Bullet object and shape; Sync refreshes placements and rebuilds shapes whose description or
 * scale changed. Step syncs first, tests the triggers, compares the result with the pairs
 * remembered from the step before, and sends messages only after that bookkeeping is done. Scripts
 * run inside those messages and may destroy colliders, so weak references are resolved again
 * before use.
 */
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/detail/engine_state.h"
#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"

namespace OvraEngine::physics_detail {

namespace {

// Boxes thinner than Bullet's usual margin would turn inside out: the margin never exceeds the
// smallest half extent.
constexpr float kBoxMargin = 0.04f;
// Floor for half extents and radii, so that a zero or negative size still gives Bullet a valid
// shape.
constexpr float kMinDimension = 1.0e-4f;

// Builds the Bullet shape for a description, or null when there is nothing to collide with. Mesh
// data is stored in the Body because the shape refers to it.
std::unique_ptr<btCollisionShape> MakeShape(const Collider::ShapeDesc& d, Body& b) {
    using Kind = Collider::ShapeDesc::Kind;
    switch (d.kind) {
        case Kind::Box: {
            const btVector3 half(std::max(d.half_extents.x, kMinDimension), std::max(d.half_extents.y, kMinDimension),
                                 std::max(d.half_extents.z, kMinDimension));
            auto box = std::make_unique<btBoxShape>(half);
            // Half extents of 0.5, 0.01 and 0.5 give a margin of 0.01; a box of 0.5 on each axis
            // gets the full 0.04.
            box->setMargin(std::min(kBoxMargin, static_cast<float>(half[half.minAxis()])));
            return box;
        }
        case Kind::Sphere:
            return std::make_unique<btSphereShape>(std::max(d.radius, kMinDimension));
        case Kind::Capsule: {
            const float r = std::max(d.radius, kMinDimension);
            // Bullet wants the distance between the end centres: half_segment 0.5 gives 1.0, and
            // with radius 0.5 the capsule is 2.0 long overall. A negative segment collapses to a
            // sphere.
            const float h = 2.0f * std::max(d.half_segment, 0.0f);
            if (d.axis == 0) return std::make_unique<btCapsuleShapeX>(r, h);
            if (d.axis == 2) return std::make_unique<btCapsuleShapeZ>(r, h);
            return std::make_unique<btCapsuleShape>(r, h);
        }
        case Kind::Mesh: {
            b.mesh_array.reset();
            b.mesh_vertices.clear();
            b.mesh_indices.clear();
            if (!d.vertices || !d.triangles || d.triangles->empty()) return nullptr;
            for (const Vector3& v : *d.vertices)
                b.mesh_vertices.emplace_back(v.x * d.mesh_scale.x, v.y * d.mesh_scale.y, v.z * d.mesh_scale.z);
            b.mesh_indices = *d.triangles;
            btIndexedMesh mesh;
            // Whole triangles only: 7 indices give 2 triangles and the last index is ignored.
            mesh.m_numTriangles = static_cast<int>(b.mesh_indices.size() / 3);
            // Bullet keeps these pointers instead of copying the data, so the Body's vectors must
            // not be resized or freed while the shape is in use.
            mesh.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(b.mesh_indices.data());
            mesh.m_triangleIndexStride = 3 * sizeof(int);
            mesh.m_numVertices = static_cast<int>(b.mesh_vertices.size());
            mesh.m_vertexBase = reinterpret_cast<const unsigned char*>(b.mesh_vertices.data());
            // A btVector3 is padded to four components, so the stride has to be its real size, not
            // three floats.
            mesh.m_vertexStride = sizeof(btVector3);
            mesh.m_indexType = PHY_INTEGER;
            mesh.m_vertexType = PHY_FLOAT;
            b.mesh_array = std::make_unique<btTriangleIndexVertexArray>();
            b.mesh_array->addIndexedMesh(mesh, PHY_INTEGER);
            return std::make_unique<btBvhTriangleMeshShape>(b.mesh_array.get(), true);
        }
    }
    return nullptr;
}

// The engine's transform change counter: it moves whenever any transform's values or parent
// change, so an unchanged counter means no collider moved.
uint64_t TransformStamp() { return detail::State().transform_stamp; }
const void* StateId() { return &detail::State(); }

}  // namespace

World& World::Get() {
    static World* world = new World();  // lives for the process: colliders may go at exit
    return *world;
}

// Later objects receive raw pointers to earlier ones, so the members must be constructed in this
// order and outlive those built from them.
World::World()
    : config_(std::make_unique<btDefaultCollisionConfiguration>()),
      dispatcher_(std::make_unique<btCollisionDispatcher>(config_.get())),
      broadphase_(std::make_unique<btDbvtBroadphase>()),
      world_(std::make_unique<btCollisionWorld>(dispatcher_.get(), broadphase_.get(), config_.get())) {}

void World::EnsureHook() {
    Engine* engine = &Engine::Current();
    // The address alone is not enough, as a new engine can be allocated where an old one was; the
    // expired token reveals that the old hook is gone.
    if (engine == hooked_engine_ && !hook_alive_.expired()) return;
    // The hook holds the token: when the engine (and its hook list) goes, the token expires.
    auto token = std::make_shared<int>(0);
    hook_alive_ = token;
    hooked_engine_ = engine;
    engine->AddHook(FramePhase::FixedUpdate, [token]() {
        World& w = World::Get();
        if (w.autoSimulation) w.Step(Time::fixedDeltaTime());
    });
}

// Does nothing for a collider that already has a Body. Otherwise the new body is synced at once,
// so it has its placement and shape before the next query.
void World::Add(Collider* c) {
    if (c->body_) return;
    EnsureHook();
    auto body = std::make_unique<Body>();
    body->owner = c;
    body->controller = dynamic_cast<CharacterController*>(c) != nullptr;
    body->object.setUserPointer(body.get());
    body->index = bodies_.size();
    bodies_.push_back(body.get());
    c->body_ = std::move(body);
    dirty_ = true;
    SyncBody(*c->body_);
}

void World::Remove(Collider* c, bool notify) {
    if (!c->body_) return;
    Body* b = c->body_.get();
    if (b->in_world) world_->removeCollisionObject(&b->object);
    // Removes in constant time by moving the last body into the gap: taking A out of [A, B, C]
    // leaves [C, B] with C's index set to 0. The order of bodies_ is therefore not stable.
    Body* last = bodies_.back();
    bodies_[b->index] = last;
    last->index = b->index;
    bodies_.pop_back();
    // The collider counts as removed from here on, while the Body itself lives until this function
    // returns, after the messages.
    std::unique_ptr<Body> keep = std::move(c->body_);

    // Pairs with this collider end now; only the other side hears it, as this one is going away.
    std::vector<WeakRef<Collider>> others;
    for (auto it = pairs_.begin(); it != pairs_.end();) {
        if (it->second.a.Get() == c || it->second.b.Get() == c || !it->second.a || !it->second.b) {
            Collider* other = it->second.a.Get() == c ? it->second.b.Get() : it->second.a.Get();
            if (other && other != c) others.emplace_back(other);
            it = pairs_.erase(it);
        } else {
            ++it;
        }
    }
    if (!notify) return;
    WeakRef<Collider> self(c);
    for (auto& o : others)
        if (Collider* other = o.Get(); other && self) SendTrigger(other, c, TriggerMessage::Exit);
}

void World::MarkShapeDirty(Collider* c) {
    if (!c->body_) return;
    c->body_->shape_dirty = true;
    dirty_ = true;
}

// Replaces the shape by taking the object out of the world and adding it again. Without a shape,
// the object stays out and in_world remains false.
void World::Rebuild(Body& b, const Vector3& scale) {
    if (b.in_world) {
        world_->removeCollisionObject(&b.object);
        b.in_world = false;
    }
    // Clears the object's pointer before the next assignment destroys the old shape.
    b.object.setCollisionShape(nullptr);
    b.shape = MakeShape(b.desc, b);
    b.scale = scale;
    b.shape_dirty = false;
    if (b.shape) {
        b.object.setCollisionShape(b.shape.get());
        world_->addCollisionObject(&b.object);
        b.in_world = true;
    }
}

void World::SyncBody(Body& b) {
    const Transform* t = b.owner->transform();
    const Matrix4x4& m = t->localToWorldMatrix();
    // A bitwise compare can at worst see a difference where values are equal, such as 0 and -0,
    // which costs one needless update.
    if (!b.shape_dirty && std::memcmp(&m, &b.matrix, sizeof(Matrix4x4)) == 0) return;
    const Vector3 scale = t->lossyScale();
    // Scale is part of the shape, so a new scale forces a rebuild, while moving or turning only
    // needs a new placement.
    const bool rebuild = b.shape_dirty || !scale.Equals(b.scale);
    b.matrix = m;
    if (rebuild) {
        Collider::ShapeDesc d;
        b.owner->Describe(scale, d);
        b.desc = d;
    }
    b.rotation = b.owner->upright() ? Quaternion::identity : t->rotation();
    // The offset turns with the body: (0,1,0) under a half turn about X lands at (0,-1,0) from the
    // transform's position. Without a rebuild, desc still holds the offset from the last one.
    b.origin = m.GetPosition() + b.rotation * b.desc.offset;
    btTransform frame;
    frame.setOrigin(ToBt(b.origin));
    frame.setRotation(ToBt(b.rotation));
    // Must precede Rebuild, since adding the object to the world computes its bounds from this
    // transform.
    b.object.setWorldTransform(frame);
    if (rebuild)
        Rebuild(b, scale);
    else if (b.in_world)
        world_->updateSingleAabb(&b.object);
}

void World::Sync() {
    const uint64_t stamp = TransformStamp();
    const void* state = StateId();
    // dirty_ covers new colliders and shape edits, which need not move the counter. The state
    // address covers a switch of engine state whose counter happens to match.
    if (!dirty_ && stamp == last_stamp_ && state == last_state_) return;
    for (Body* b : bodies_) SyncBody(*b);
    last_stamp_ = stamp;
    last_state_ = state;
    dirty_ = false;
}

// Orders the ids so that both directions share one key: 9 with 5 and 5 with 9 both give {5, 9}.
World::PairKey World::KeyOf(const Collider* a, const Collider* b) {
    const int x = a->GetInstanceID(), y = b->GetInstanceID();
    return x < y ? PairKey{x, y} : PairKey{y, x};
}

// A trigger pair counts only if at least one side passes this test, so two plain static colliders
// exchange no messages.
bool World::TakesPart(const Body& b) { return b.controller || b.owner->attachedRigidbody() != nullptr; }

namespace {

struct OverlapCollector : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* self = nullptr;
    std::vector<Body*> found;

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return o != self && o->getUserPointer() != nullptr;
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* a, int, int,
                             const btCollisionObjectWrapper* b, int, int) override {
        if (cp.getDistance() > 0) return 0;
        const btCollisionObject* other = a->getCollisionObject() == self ? b->getCollisionObject() : a->getCollisionObject();
        auto* body = static_cast<Body*>(other->getUserPointer());
        if (body && std::find(found.begin(), found.end(), body) == found.end()) found.push_back(body);
        return 0;
    }
};

}  // namespace

void World::Step(float dt) {
    (void)dt;  // no dynamics: bodies move with their transforms
    Sync();
    // Pairs still unseen after the tests have separated and become exits.
    for (auto& [key, pair] : pairs_) pair.seen = false;

    struct Event {
        WeakRef<Collider> a, b;
        TriggerMessage what;
    };
    std::vector<Event> enters, stays, exits;
    const std::vector<Body*> snapshot = bodies_;
    for (Body* t : snapshot) {
        if (!t->in_world || !t->owner->isTrigger()) continue;
        OverlapCollector collect;
        collect.self = &t->object;
        world_->contactTest(&t->object, collect);
        for (Body* o : collect.found) {
            if (!TakesPart(*t) && !TakesPart(*o)) continue;
            const PairKey key = KeyOf(t->owner, o->owner);
            auto it = pairs_.find(key);
            if (it == pairs_.end()) {
                // Stored as already seen, so when two triggers find each other, the second finding
                // adds neither another Enter nor a Stay in this step.
                pairs_[key] = Pair{t->owner, o->owner, true};
                enters.push_back({t->owner, o->owner, TriggerMessage::Enter});
            } else if (!it->second.seen) {
                it->second.seen = true;
                stays.push_back({it->second.a, it->second.b, TriggerMessage::Stay});
            }
        }
    }
    for (auto it = pairs_.begin(); it != pairs_.end();) {
        if (!it->second.seen) {
            exits.push_back({it->second.a, it->second.b, TriggerMessage::Exit});
            it = pairs_.erase(it);
        } else {
            ++it;
        }
    }
    // Runs after pairs_ is settled, because handlers may add or remove colliders and so change it.
    // Enters go out first, then stays, then exits.
    for (const auto* list : {&enters, &stays, &exits})
        for (const Event& e : *list) {
            Collider* a = e.a.Get();
            Collider* b = e.b.Get();
            if (!a || !b) continue;
            SendTrigger(a, b, e.what);
            // The first message may have destroyed either collider, so both are looked up again
            // before the other side is told.
            a = e.a.Get();
            b = e.b.Get();
            if (a && b) SendTrigger(b, a, e.what);
        }
}

// Delivers to receivers on the collider's own object and, if it is a different one, on its
// Rigidbody's object. With both on one object it is visited once.
void SendTrigger(Collider* self, Collider* other, TriggerMessage what) {
    std::vector<GameObject*> objects{self->gameObject()};
    if (Rigidbody* rb = self->attachedRigidbody(); rb && rb->gameObject() != self->gameObject())
        objects.push_back(rb->gameObject());
    WeakRef<Collider> other_ref(other);
    for (GameObject* go : objects) {
        // A handler on the first object may have destroyed the second.
        if (!Object::IsAlive(go)) continue;
        // Receivers are listed before any is called, so a handler that adds or removes components
        // does not disturb the loop over them.
        std::vector<WeakRef<Component>> receivers;
        for (Component* c : go->components())
            if (dynamic_cast<TriggerReceiver*>(c)) receivers.emplace_back(c);
        for (auto& r : receivers) {
            Component* c = r.Get();
            Collider* o = other_ref.Get();
            if (!c || !o) continue;
            auto* receiver = dynamic_cast<TriggerReceiver*>(c);
            detail::Guarded(c, [&] {
                switch (what) {
                    case TriggerMessage::Enter: receiver->OnTriggerEnter(o); break;
                    case TriggerMessage::Stay: receiver->OnTriggerStay(o); break;
                    case TriggerMessage::Exit: receiver->OnTriggerExit(o); break;
                }
            });
        }
    }
}

}  // namespace OvraEngine::physics_detail
