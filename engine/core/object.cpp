#include "engine/core/object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "engine/core/component.h"
#include "engine/core/detail/engine_state.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/transform.h"
#include "engine/core/type_registry.h"

namespace OvraEngine {

namespace {

int NextInstanceId() {
    static int next = 0;
    if (++next <= 0) next = 1;  // wraps only after two billion objects; never 0
    return next;
}

Object::InstantiateHandler& InstantiateHook() {
    static Object::InstantiateHandler handler;
    return handler;
}

std::string Demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    std::string s = status == 0 && out ? out.get() : name;
    // "OvraEngine::Foo" reads as the engine's dotted full name.
    for (size_t at; (at = s.find("::")) != std::string::npos;) s.replace(at, 2, ".");
    return s;
}

}  // namespace

void ObjectControl::Free(ObjectControl* c) { delete c; }

Object::Object() : control_(new ObjectControl()) {
    control_->object = this;
    control_->instance_id = NextInstanceId();
    control_->refs = 1;
}

Object::Object(std::string name) : Object() { name_ = std::move(name); }

Object::~Object() {
    control_->destroyed = true;
    control_->object = nullptr;
    control_->Release();
}

void Object::MarkDestroyed() { control_->destroyed = true; }

const TypeInfo* Object::GetType() const { return TypeRegistry::TypeOf(this); }

std::string Object::GetTypeName() const {
    if (const TypeInfo* t = TypeRegistry::Find(typeid(*this))) return t->fullName();
    return Demangle(typeid(*this).name());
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

void Object::SetInstantiateHandler(InstantiateHandler handler) { InstantiateHook() = std::move(handler); }

}  // namespace OvraEngine
