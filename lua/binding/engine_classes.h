// Script classes of the engine core: OvraEngine.Object, GameObject, Component, Behaviour,
// Transform, and the static holders OvraEngine.Time and OvraEngine.Debug.
//
// RegisterEngineClasses registers them parents first; each class's registration ends with
// RunExtensions(L, <class name>), which is where hand-written members are added to the class
// (e.g. ovra::lua::AddExtension("OvraEngine.GameObject", &MyExtensionRegistration)).
#pragma once

#include <vector>

#include <lua.hpp>

namespace ovra::lua {

void RegisterEngineClasses(lua_State* L);
// The same, one function per class, in registration order (for a binder list).
std::vector<void (*)(lua_State*)> EngineClassBindList();

}  // namespace ovra::lua
