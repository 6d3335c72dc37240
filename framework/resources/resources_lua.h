// Script classes of the resource facade and the shader table: "GameResourceMgr" (the loads by
// path and type name, unloading, subsets, variants, the three bundle sets, GC) and "ShaderMgr"
// (start-up, lookup, clear, the two unit textures, constants and name properties), plus the
// component "PrefabPreloader". Assets and load handles handed to the scripts stay alive while a
// script holds them.
#pragma once

#include <lua.hpp>

namespace ovra {

void RegisterResourceClasses(lua_State* L);

}  // namespace ovra
