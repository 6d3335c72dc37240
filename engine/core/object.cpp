/*
 * Gives objects their shared control blocks, ends their lives and forwards copying to an installed
 * handler. A block is counted by the object and its handles and goes back to the pool when the
 * last of them releases it, which may be long after the object is gone. Deferred destruction only
 * queues a weak handle in the engine state, while immediate destruction goes straight to
 * detail::DestroyNow; both refuse a Transform.
 */
#include "engine/core/object.h"

#include <cstdlib>
#include <memory>

#include "engine/core/component.h"
#include "engine/core/detail/engine_state.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/core/type_name.h"
#include "engine/core/type_registry.h"

namespace OvraEngine {

namespace {

Object::InstantiateHandler& InstantiateHook() {
    static Object::InstantiateHandler handler;
    return handler;
}


}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OVRA_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(OVRA_SANITIZED_HEAP)
#define OVRA_POOL_CONTROLS 0  // sanitizer builds keep one heap block each, so misuse is caught
#else
#define OVRA_POOL_CONTROLS 1
#endif

namespace detail {

void ControlPool::Give(ObjectControl* c) {
    c->~ObjectControl();
#if OVRA_POOL_CONTROLS
    // The link is written into the dead block's own storage, so the list needs no extra memory.
    // The block given back last is the first one Take hands out again.
    Node* n = ::new (static_cast<void*>(c)) Node;
    n->next = free_;
    free_ = n;
#else
    delete reinterpret_cast<Node*>(c);
#endif
}

void ControlPool::Refill() {
#if OVRA_POOL_CONTROLS
    constexpr size_t kPerBlock = 512;
#else
    constexpr size_t kPerBlock = 1;
#endif
    // A single node comes from plain new because Give releases it with plain delete, which must
    // not be used on an array. With 512 nodes the loop links 0 to 1 up to 510 to 511, and the last
    // node takes over the old list head.
    Node* block = kPerBlock == 1 ? new Node : new Node[kPerBlock];
    for (size_t i = 0; i + 1 < kPerBlock; ++i) block[i].next = &block[i + 1];
    block[kPerBlock - 1].next = free_;
    free_ = block;
}

}  // namespace detail

void ObjectControl::Free(ObjectControl* c) { detail::t_controls.Give(c); }

Object::Object(std::string name) : Object() { name_ = std::move(name); }

Object::~Object() {
    // No block: no handle was ever made, so there is nobody to tell.
    if (!HasControl()) return;
    // Both fields are set before the release, because that release gives up the object's own
    // reference and frees the block when no handle is left.
    control_->destroyed = true;
    control_->object = nullptr;
    control_->Release();
}

void Object::MakeControl() const {
    // Read before control_ is overwritten: the mark of an object destroyed without a block must
    // carry over, or a handle made afterwards would read as alive.
    const bool destroyed = control_ == DestroyedUnshared();
    control_ = NewControl();
    control_->destroyed = destroyed;
}

const TypeInfo* Object::GetType() const { return TypeRegistry::TypeOf(this); }

std::string Object::GetTypeName() const {
    if (const TypeInfo* t = TypeRegistry::Find(typeid(*this))) return t->fullName();
    return DottedTypeName(typeid(*this));
}

std::string Object::ToString() const { return name_ + " (" + GetTypeName() + ")"; }

void Object::Destroy(Object* obj, float delay) {
    if (!obj || obj->destroyed()) return;
    if (dynamic_cast<Transform*>(obj)) {
        Debug::LogError(Format("Can't destroy Transform component of '{0}'. If you want to destroy the game object, "
                               "please call 'Destroy' on the game object instead. Destroying the transform "
                               "component is not allowed.",
                               obj->name()));
        return;
    }
    EngineState& st = detail::State();
    obj->destroy_pending_ = true;
    // At time 10 a delay of 2.5 comes due at 12.5, and a negative delay counts as 0. The queue
    // holds a weak handle, so an entry whose object is destroyed earlier by another route reads
    // null instead of dangling.
    st.destroys.push_back({WeakRef<Object>(obj), st.time.time + std::max(0.0f, delay)});
}

void Object::DestroyImmediate(Object* obj) {
    if (!obj || obj->destroyed()) return;
    if (dynamic_cast<Transform*>(obj)) {
        Debug::LogError(Format("Can't destroy Transform component of '{0}'. If you want to destroy the game object, "
                               "please call 'Destroy' on the game object instead. Destroying the transform "
                               "component is not allowed.",
                               obj->name()));
        return;
    }
    obj->destroy_pending_ = true;
    detail::DestroyNow(obj);
}

void Object::DontDestroyOnLoad(Object* obj) {
    if (!IsAlive(obj)) return;
    GameObject* go = dynamic_cast<GameObject*>(obj);
    if (!go)
        if (auto* c = dynamic_cast<Component*>(obj)) go = c->gameObject();
    if (!go) return;  // other objects are not part of any scene
    if (go->transform()->parent()) {
        Debug::LogWarning("DontDestroyOnLoad only works for root GameObjects or components on root GameObjects.");
        return;
    }
    detail::MoveToDontDestroyOnLoad(go);
}

Object* Object::Instantiate(const Object* original) { return Instantiate(original, nullptr, false); }

Object* Object::Instantiate(const Object* original, Transform* parent, bool worldPositionStays) {
    if (!IsAlive(original)) {
        Debug::LogError("The Object you want to instantiate is null.");
        return nullptr;
    }
    auto& hook = InstantiateHook();
    if (!hook) {
        Debug::LogError(Format("Instantiate of '{0}' is not available: no object copier is installed.", original->name()));
        return nullptr;
    }
    return hook(original, parent, worldPositionStays);
}

// Passing an empty handler uninstalls the copier, after which Instantiate logs an error and
// returns null.
void Object::SetInstantiateHandler(InstantiateHandler handler) { InstantiateHook() = std::move(handler); }

}  // namespace OvraEngine
