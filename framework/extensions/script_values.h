// Script forms of rays and hit records, for the physics helpers.
//
// A ray is a table with the vectors `origin` and `direction`; a hit record is a table with
// `point`, `normal` (vectors), `distance` (number), `collider`, `transform` (objects, nil when
// gone) and `colliderInstanceID` (int). Readers throw ovra::lua::Error, never a Lua error.
#pragma once

#include <vector>

#include <lua.hpp>

#include "engine/math/ray.h"
#include "engine/physics/physics.h"

namespace ovra {

// A table whose raw field "origin" is a table.
bool IsRayValue(lua_State* L, int index);
// A table whose raw fields "x" and "y" are numbers.
bool IsVector3Value(lua_State* L, int index);
OvraEngine::Ray GetRay(lua_State* L, int index);
void PushRay(lua_State* L, const OvraEngine::Ray& ray);
void PushRaycastHit(lua_State* L, const OvraEngine::RaycastHit& hit);

// Nearest first; hits at the same distance keep their order.
std::vector<OvraEngine::RaycastHit> SortedByDistance(std::vector<OvraEngine::RaycastHit> hits);

}  // namespace ovra
