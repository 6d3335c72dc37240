// Base of every engine object, and the weak handle that outlives it.
//
// Ownership:
//  - A GameObject belongs to the engine from GameObject::Create until it is destroyed; its scene
//    (when it is a root) and its parent transform only reference it. Destroying a game object
//    destroys its children and its components with it; closing the Engine destroys everything.
//  - Components (Transform included) are owned by their game object.
//  - Any other Object (assets, data objects) is owned by whoever created it (usually through a
//    unique_ptr or shared_ptr). Object::Destroy on such an object marks it destroyed, so handles
//    read null from then on, and calls OnDestroyRequested so the owner can release it; the memory
//    goes when the owner lets go of it.
//
// Raw pointers are fine within one call. Anything that keeps an object beyond that (script
// userdata, caches, callbacks) keeps a WeakRef, which reads null once the object is destroyed
// and stays valid to copy and compare after the object's memory is gone. T may be an incomplete
// type where the handle is only stored, copied or compared.
//
// Objects are main-thread only (handles included: their count is not atomic).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace OvraEngine {

class Object;
class TypeInfo;
class Transform;
struct EngineAccess;

namespace detail {
void DestroyNow(Object* obj);
}

// Shared between an object and all its handles. The object clears `object` when it is destroyed.
struct ObjectControl {
    Object* object = nullptr;
    int instance_id = 0;
    uint32_t refs = 0;
    bool destroyed = false;  // destroyed (or destroy completed); object may still be non-null
                             // while OnDisable/OnDestroy run

    void AddRef() { ++refs; }
    void Release() {
        if (--refs == 0) Free(this);
    }
    static void Free(ObjectControl* c);  // out of line: keeps the compiler's lifetime checks sane
};

namespace detail {

// The last instance id given out (see Object::GetInstanceID).
inline constinit int last_instance_id = 0;

inline int NextInstanceId() {
    // Wraps to 1 only after two billion objects: never 0, and never past the largest int.
    last_instance_id = last_instance_id == std::numeric_limits<int>::max() ? 1 : last_instance_id + 1;
    return last_instance_id;
}

// Control blocks are made and freed in large numbers (every asset of a bundle is an object, every
// tween too), so they come from a free list carved from larger blocks rather than one heap
// allocation each. The blocks are never returned: a freed control block is the next object's. Per
// thread, so an object made on another thread cannot corrupt the list (objects are main-thread
// only anyway). Taking a block is inline, so that making an object costs no call while the list
// has blocks; refilling and giving back are in the engine's library, which alone decides how
// blocks are made: the sanitizer build refills one heap block at a time and frees each given
// back, so misuse is caught (and code built with other flags makes its objects the same way).
class ControlPool {
public:
    ObjectControl* Take() {
        if (!free_) [[unlikely]]
            Refill();
        Node* n = free_;
        free_ = n->next;
        return ::new (static_cast<void*>(n->storage)) ObjectControl();
    }
    void Give(ObjectControl* c);

private:
    union Node {
        Node* next;
        alignas(ObjectControl) unsigned char storage[sizeof(ObjectControl)];
    };
    void Refill();
    Node* free_ = nullptr;
};

inline thread_local constinit ControlPool t_controls;

}  // namespace detail

class Object {
public:
    Object();
    explicit Object(std::string name);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Unique for the process; never 0; readable after destroy (and through handles after the
    // memory is gone).
    int GetInstanceID() const { return control()->instance_id; }

    // Components answer their game object's name.
    virtual const std::string& name() const { return name_; }
    virtual void set_name(std::string name) { name_ = std::move(name); }

    // True from the moment destruction is carried out (not when it is merely requested).
    bool destroyed() const { return HasControl() ? control_->destroyed : control_ == DestroyedUnshared(); }
    // True once Object::Destroy was called (before the deferred destroy has run).
    bool destroyPending() const { return destroy_pending_; }

    // The registered type of this object (null for unregistered types) and its full name
    // ("OvraEngine.Transform"; the C++ class name when unregistered).
    const TypeInfo* GetType() const;
    std::string GetTypeName() const;
    // "name (TypeName)", the engine's usual text form.
    virtual std::string ToString() const;

    // Shared with the object's handles; made on first use for an object made without one.
    ObjectControl* control() const {
        if (!HasControl()) [[unlikely]]
            MakeControl();
        return control_;
    }

    // Deferred destroy: carried out at the end of the frame, or once `delay` seconds of scaled
    // time have passed. Null or already destroyed objects are ignored. Destroying a Transform is
    // refused with an error (destroy the game object instead).
    static void Destroy(Object* obj, float delay = 0.0f);
    // Destroys at once. Safe during callbacks: dispatch lists skip the dead entries.
    static void DestroyImmediate(Object* obj);
    // Root game objects (or a component's root game object) survive single scene loads.
    static void DontDestroyOnLoad(Object* obj);

    // Deep copy with components. The copying itself lives in the authored-data layer, which
    // installs itself here; without it these log an error and answer null.
    static Object* Instantiate(const Object* original);
    static Object* Instantiate(const Object* original, Transform* parent, bool worldPositionStays = false);
    using InstantiateHandler = std::function<Object*(const Object* original, Transform* parent, bool worldPositionStays)>;
    static void SetInstantiateHandler(InstantiateHandler handler);

    // True for a non-null object that has not been destroyed.
    static bool IsAlive(const Object* obj) { return obj != nullptr && !obj->destroyed(); }

protected:
    // For objects made and dropped by the thousand that are rarely handed out by handle (tweens):
    // the control block, and with it the instance id, is made the first time a handle or the id
    // is asked for, so an object nobody takes a handle to costs no block at creation or at its
    // end. Ids then follow the order of that first use rather than of creation.
    struct DeferredControl {};
    explicit Object(DeferredControl) noexcept : control_(nullptr) {}

    // Called for objects that are not game objects or components when they are destroyed; the
    // default does nothing (the owner frees the memory).
    virtual void OnDestroyRequested() {}
    // Marks destroyed so every handle reads null. Game objects and components call this as
    // their destroy completes; owners of other objects may call it from their destructor.
    void MarkDestroyed() {
        if (HasControl()) [[likely]]
            control_->destroyed = true;
        else
            control_ = DestroyedUnshared();  // no handle to tell; one made later reads null
    }

private:
    friend class Engine;
    friend class GameObject;
    friend void detail::DestroyNow(Object* obj);
    friend struct EngineAccess;
    // An object that defers its block (see DeferredControl) holds no block until first asked:
    // control_ is null, or this mark once it was destroyed without one. Never dereferenced.
    static ObjectControl* DestroyedUnshared() { return reinterpret_cast<ObjectControl*>(alignof(ObjectControl)); }
    bool HasControl() const {
        return reinterpret_cast<std::uintptr_t>(control_) > reinterpret_cast<std::uintptr_t>(DestroyedUnshared());
    }
    // A new block for this object, with its id given now (inline: every eager object makes one).
    ObjectControl* NewControl() const;
    // Out of line: objects that defer their block make it here.
    void MakeControl() const;
    mutable ObjectControl* control_;
    std::string name_;
    bool destroy_pending_ = false;
};

inline ObjectControl* Object::NewControl() const {
    ObjectControl* c = detail::t_controls.Take();
    c->object = const_cast<Object*>(this);
    c->instance_id = detail::NextInstanceId();
    c->refs = 1;
    return c;
}

inline Object::Object() : control_(NewControl()) {}

// Weak handle to an object: cheap to copy (one pointer), comparable by identity, null once the
// object is destroyed, valid after the object's memory is gone.
template <class T>
class WeakRef {
public:
    WeakRef() = default;
    WeakRef(std::nullptr_t) {}
    WeakRef(T* obj) : control_(obj ? obj->control() : nullptr) {
        if (control_) control_->AddRef();
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    WeakRef(const WeakRef<U>& other) : WeakRef(static_cast<T*>(other.Get())) {
        // A handle to a destroyed object converts to a handle to the same (destroyed) object.
        if (!control_ && other.control()) {
            control_ = other.control();
            control_->AddRef();
        }
    }
    WeakRef(const WeakRef& other) : control_(other.control_) {
        if (control_) control_->AddRef();
    }
    WeakRef(WeakRef&& other) noexcept : control_(std::exchange(other.control_, nullptr)) {}
    WeakRef& operator=(const WeakRef& other) {
        if (other.control_) other.control_->AddRef();
        if (control_) control_->Release();
        control_ = other.control_;
        return *this;
    }
    WeakRef& operator=(WeakRef&& other) noexcept {
        if (this != &other) {
            if (control_) control_->Release();
            control_ = std::exchange(other.control_, nullptr);
        }
        return *this;
    }
    // The same as assigning WeakRef(obj), without the temporary (tweens set their target so by
    // the thousand).
    WeakRef& operator=(T* obj) {
        ObjectControl* const c = obj ? obj->control() : nullptr;
        if (c) c->AddRef();  // before the release: the old object may be this one
        if (control_) control_->Release();
        control_ = c;
        return *this;
    }
    ~WeakRef() {
        if (control_) control_->Release();
    }

    // Null once destroyed.
    T* Get() const {
        return control_ && !control_->destroyed ? static_cast<T*>(control_->object) : nullptr;
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }

    // True when the handle was set at all (even if the object is gone now).
    bool IsSet() const { return control_ != nullptr; }
    bool IsDestroyed() const { return control_ && control_->destroyed; }
    // The object's instance id, also after it was destroyed; 0 for an empty handle.
    int instanceId() const { return control_ ? control_->instance_id : 0; }
    void Reset() { *this = WeakRef(); }

    ObjectControl* control() const { return control_; }

    // Identity comparison: two handles are equal when they were made from the same object.
    friend bool operator==(const WeakRef& a, const WeakRef& b) { return a.control_ == b.control_; }
    friend bool operator==(const WeakRef& a, std::nullptr_t) { return a.Get() == nullptr; }
    friend bool operator<(const WeakRef& a, const WeakRef& b) { return a.instanceId() < b.instanceId(); }

    // Checked down- or side-cast: null when the object is gone or not a U.
    template <class U>
    WeakRef<U> As() const {
        return WeakRef<U>(dynamic_cast<U*>(Get()));
    }

private:
    ObjectControl* control_ = nullptr;
};

}  // namespace OvraEngine

template <class T>
struct std::hash<OvraEngine::WeakRef<T>> {
    size_t operator()(const OvraEngine::WeakRef<T>& r) const noexcept {
        return std::hash<const void*>()(r.control());
    }
};
