/*
 * Declares the engine's core classes to a Lua state: the names scripts see and the C++ calls
 * behind them. The binders chain Property, Method and Static calls, and those for engine objects
 * then run the extensions filed under the same class name. A derived class names its parent by
 * string, so the parent's binder has to come earlier in EngineClassBindList. The functions keep no
 * state of their own; what they register belongs to the lua_State passed in.
 */
#include "lua/binding/engine_classes.h"

#include "engine/core/core.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace ovra::lua {
namespace {

using namespace OvraEngine;

// Registers the class that the other object classes lead back to through their parent names.
// Repeated names form overloads: Destroy is entered once for an object and once for an object with
// a delay, and the lambda's parameter list tells them apart.
void RegisterObject(lua_State* L) {
    Class<Object>(L, "OvraEngine.Object")
        .Property("name", [](Object& o) { return o.name(); }, [](Object& o, std::string n) { o.set_name(std::move(n)); })
        .Method("GetInstanceID", [](Object& o) { return o.GetInstanceID(); })
        .Method("ToString", [](Object& o) { return o.ToString(); })
        .Static("Destroy", [](Object* o) { Object::Destroy(o); })
        .Static("Destroy", [](Object* o, float delay) { Object::Destroy(o, delay); })
        .Static("DestroyImmediate", [](Object* o) { Object::DestroyImmediate(o); })
        .Static("DontDestroyOnLoad", [](Object* o) { Object::DontDestroyOnLoad(o); })
        .Static("Instantiate", [](Object* o) { return Object::Instantiate(o); })
        .Static("Instantiate", [](Object* o, Transform* parent) { return Object::Instantiate(o, parent); })
        .Static("Instantiate", [](Object* o, Transform* parent, bool stays) { return Object::Instantiate(o, parent, stays); })
        .StaticRaw("IsNull", [](lua_State* s) {
            // Gets the Lua stack itself instead of converted arguments, so the value in slot 1 is
            // tested as it stands. The 1 returned is the number of results, not the answer.
            lua_pushboolean(s, !detail::IsLiveObject(s, 1));
            return 1;
        });
    // Runs once the chain above is complete. The name has to match the one given to Class, since
    // extensions are filed under it.
    RunExtensions(L, "OvraEngine.Object");
}

// Component lookups take the type name as a string and hand it to the engine unchanged. activeSelf
// and activeInHierarchy are registered without a setter, so a script switches an object through
// SetActive.
void RegisterGameObject(lua_State* L) {
    Class<GameObject>(L, "OvraEngine.GameObject", "OvraEngine.Object")
        .Property("transform", [](GameObject& g) { return g.transform(); })
        .Property("tag", [](GameObject& g) { return g.tag(); }, [](GameObject& g, std::string t) { g.set_tag(t); })
        .Property("layer", [](GameObject& g) { return g.layer(); }, [](GameObject& g, int l) { g.set_layer(l); })
        .Property("activeSelf", [](GameObject& g) { return g.activeSelf(); })
        .Property("activeInHierarchy", [](GameObject& g) { return g.activeInHierarchy(); })
        .Method("SetActive", &GameObject::SetActive)
        .Method("CompareTag", [](GameObject& g, std::string t) { return g.CompareTag(t); })
        .Method("GetComponent", [](GameObject& g, std::string t) { return g.GetComponent(t); })
        .Method("GetComponentInChildren", [](GameObject& g, std::string t) { return g.GetComponentInChildren(t); })
        .Method("GetComponentInChildren",
                [](GameObject& g, std::string t, bool inactive) { return g.GetComponentInChildren(t, inactive); })
        .Method("GetComponents", [](GameObject& g, std::string t) { return g.GetComponents(t); })
        .Method("AddComponent", [](GameObject& g, std::string t) { return g.AddComponent(t); })
        .Static("Create", []() { return GameObject::Create(); })
        .Static("Create", [](std::string name) { return GameObject::Create(std::move(name)); })
        .Static("Find", [](std::string name) { return GameObject::Find(name); })
        .Static("FindWithTag", [](std::string tag) { return GameObject::FindWithTag(tag); });
    RunExtensions(L, "OvraEngine.GameObject");
}

// Registers two classes, and their order matters: Behaviour names OvraEngine.Component as its
// parent, so Component comes first. GetComponent asks the game object the component sits on, so it
// gives the same result as a call on that object.
void RegisterComponent(lua_State* L) {
    Class<Component>(L, "OvraEngine.Component", "OvraEngine.Object")
        .Property("gameObject", [](Component& c) { return c.gameObject(); })
        .Property("transform", [](Component& c) { return c.transform(); })
        .Property("isActiveAndEnabled", [](Component& c) { return c.isActiveAndEnabled(); })
        .Method("GetComponent", [](Component& c, std::string t) { return c.gameObject()->GetComponent(t); });
    RunExtensions(L, "OvraEngine.Component");
    Class<Behaviour>(L, "OvraEngine.Behaviour", "OvraEngine.Component")
        .Property("enabled", [](Behaviour& b) { return b.enabled(); }, [](Behaviour& b, bool v) { b.set_enabled(v); });
    RunExtensions(L, "OvraEngine.Behaviour");
}

// Properties given one function can only be read, such as lossyScale, root and childCount; a
// second function makes them assignable. GetChild and the sibling index methods are bound straight
// to the engine, so no shift to Lua's counting from 1 is made here.
void RegisterTransform(lua_State* L) {
    Class<Transform>(L, "OvraEngine.Transform", "OvraEngine.Component")
        .Property("position", &Transform::position, &Transform::set_position)
        .Property("localPosition", [](Transform& t) { return t.localPosition(); }, &Transform::set_localPosition)
        .Property("rotation", [](Transform& t) { return t.rotation(); }, &Transform::set_rotation)
        .Property("localRotation", [](Transform& t) { return t.localRotation(); }, &Transform::set_localRotation)
        .Property("localScale", [](Transform& t) { return t.localScale(); }, &Transform::set_localScale)
        .Property("eulerAngles", &Transform::eulerAngles, &Transform::set_eulerAngles)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::set_localEulerAngles)
        .Property("forward", &Transform::forward, &Transform::set_forward)
        .Property("right", &Transform::right, &Transform::set_right)
        .Property("up", &Transform::up, &Transform::set_up)
        .Property("lossyScale", &Transform::lossyScale)
        .Property("localToWorldMatrix", [](Transform& t) { return t.localToWorldMatrix(); })
        .Property("worldToLocalMatrix", &Transform::worldToLocalMatrix)
        .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.set_parent(p); })
        .Property("root", &Transform::root)
        .Property("childCount", &Transform::childCount)
        .Property("hasChanged", &Transform::hasChanged, &Transform::set_hasChanged)
        .Method("GetChild", &Transform::GetChild)
        .Method("Find", [](Transform& t, std::string path) { return t.Find(path); })
        .Method("SetParent", [](Transform& t, Transform* p) { t.SetParent(p); })
        .Method("SetParent", [](Transform& t, Transform* p, bool stays) { t.SetParent(p, stays); })
        .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
        .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("TransformDirection", &Transform::TransformDirection)
        .Method("InverseTransformDirection", &Transform::InverseTransformDirection)
        .Method("IsChildOf", &Transform::IsChildOf);
    RunExtensions(L, "OvraEngine.Transform");
}

// Class<void> serves holders with no C++ object behind them. The Time entries are registered as
// functions, so a script calls Time.deltaTime() and gets the current value. timeScale just reads;
// changing it goes through SetTimeScale.
void RegisterStatics(lua_State* L) {
    Class<void>(L, "OvraEngine.Time")
        .Static("deltaTime", &Time::deltaTime)
        .Static("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .Static("fixedDeltaTime", &Time::fixedDeltaTime)
        .Static("time", &Time::time)
        .Static("unscaledTime", &Time::unscaledTime)
        .Static("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .Static("frameCount", &Time::frameCount)
        .Static("timeScale", &Time::timeScale)
        .Static("SetTimeScale", &Time::set_timeScale);
    Class<void>(L, "OvraEngine.Debug")
        .Static("Log", [](std::string m) { Debug::Log(m); })
        .Static("LogWarning", [](std::string m) { Debug::LogWarning(m); })
        .Static("LogError", [](std::string m) { Debug::LogError(m); });
}

}  // namespace

// Five functions cover seven classes, because Behaviour is registered with Component and Debug
// with Time. A new binder goes after the one that registers its parent.
std::vector<void (*)(lua_State*)> EngineClassBindList() {
    return {&RegisterObject, &RegisterGameObject, &RegisterComponent, &RegisterTransform, &RegisterStatics};
}

void RegisterEngineClasses(lua_State* L) {
    for (auto fn : EngineClassBindList()) fn(L);
}

}  // namespace ovra::lua
