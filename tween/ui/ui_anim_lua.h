// Script classes of the interface tween and animation components, and the one call that makes
// them usable: authored fields, widget registration rows and the script binder.
#pragma once

#include <lua.hpp>

namespace ovra::Tweening {

// The classes UITweenBase (with UITweenAlpha, UITweenPosition, UITweenRotation, UITweenScale),
// UITweenParallel, UITweenAnimation and UIAnimPosition, and the enumeration Tweening.AnimType.
// Needs the engine classes and the tween classes registered first.
void RegisterUIAnimLua(lua_State* L);

// Declares the authored fields, adds the completion rows 123, 125, 126, 127 and the binder
// "ovra.tween.ui" (after the tween engine's and the interface input's); idempotent.
void InstallUIAnim();

}  // namespace ovra::Tweening
