// Script bindings of the tween engine: the enumerations and the classes Tweening.Sequentiable,
// Tweening.Tween and Tweening.Tweener (with the four concrete tween kinds beneath). The scripts
// can steer a tween they are handed; no script operation creates one.
#pragma once

#include <lua.hpp>

namespace ovra::Tweening {

// Registers the classes in a state (parents first; the binding layer's root class must exist).
void RegisterTweenLua(lua_State* L);

// Adds RegisterTweenLua to the script host's binder list under "ovra.tween" (once).
void AddTweenBinder();

}  // namespace ovra::Tweening
