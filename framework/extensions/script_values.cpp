/*
 * Converts rays and hit records between Lua tables and the engine's types. The two tests read raw
 * fields and leave the stack as they found it, so a caller can try several argument forms in turn.
 * GetRay also restores the stack, even when it throws, while the push functions leave one new
 * table on top.
 */
#include "framework/extensions/script_values.h"

#include <algorithm>
#include <string>

#include "engine/core/core.h"
#include "lua/binding/state.h"

namespace ovra {
namespace {

// The index must be absolute, because pushing the key would shift a negative one. The raw read
// runs no metamethods, so testing a value cannot start script code.
int RawFieldType(lua_State* L, int index, const char* key) {
    lua_pushstring(L, key);
    int t = lua_rawget(L, index);
    lua_pop(L, 1);
    return t;
}

}  // namespace

bool IsRayValue(lua_State* L, int index) {
    if (index > lua_gettop(L) || lua_type(L, index) != LUA_TTABLE) return false;
    return RawFieldType(L, lua_absindex(L, index), "origin") == LUA_TTABLE;
}

// z is not looked at, so a table holding only x and y also counts as a vector here.
bool IsVector3Value(lua_State* L, int index) {
    if (index > lua_gettop(L) || lua_type(L, index) != LUA_TTABLE) return false;
    index = lua_absindex(L, index);
    return RawFieldType(L, index, "x") == LUA_TNUMBER && RawFieldType(L, index, "y") == LUA_TNUMBER;
}

OvraEngine::Ray GetRay(lua_State* L, int index) {
    if (!IsRayValue(L, index))
        throw lua::Error("bad argument #" + std::to_string(index) + " (Ray expected, got " +
                         lua::detail::TypeNameAt(L, index) + ")");
    index = lua_absindex(L, index);
    OvraEngine::Ray ray;
    lua_pushliteral(L, "origin");
    lua_rawget(L, index);
    // Get may throw while fields lie on the stack, and this destructor then removes them. n
    // becomes 2 only once the direction has been pushed as well.
    struct Pop {
        lua_State* L;
        int n;
        ~Pop() { lua_pop(L, n); }
    } pop{L, 1};
    ray.origin = lua::Get<OvraEngine::Vector3>(L, -1);
    lua_pushliteral(L, "direction");
    lua_rawget(L, index);
    pop.n = 2;
    // Scripts may give a direction of any length: (0, 0, 5) is stored as (0, 0, 1), so distances
    // along the ray stay in world units.
    ray.direction = lua::Get<OvraEngine::Vector3>(L, -1).normalized();
    return ray;
}

void PushRay(lua_State* L, const OvraEngine::Ray& ray) {
    lua_createtable(L, 0, 2);
    lua::Push(L, ray.origin);
    lua_setfield(L, -2, "origin");
    lua::Push(L, ray.direction);
    lua_setfield(L, -2, "direction");
}

void PushRaycastHit(lua_State* L, const OvraEngine::RaycastHit& hit) {
    lua_createtable(L, 0, 6);
    lua::Push(L, hit.point);
    lua_setfield(L, -2, "point");
    lua::Push(L, hit.normal);
    lua_setfield(L, -2, "normal");
    lua::Push(L, hit.distance);
    lua_setfield(L, -2, "distance");
    lua::Push(L, hit.collider);
    lua_setfield(L, -2, "collider");
    lua::Push(L, hit.transform());
    lua_setfield(L, -2, "transform");
    lua::Push(L, hit.colliderInstanceID());
    lua_setfield(L, -2, "colliderInstanceID");
}

std::vector<OvraEngine::RaycastHit> SortedByDistance(std::vector<OvraEngine::RaycastHit> hits) {
    // The vector came in by value, so sorting it in place leaves the caller's own list alone.
    std::stable_sort(hits.begin(), hits.end(),
                     [](const OvraEngine::RaycastHit& a, const OvraEngine::RaycastHit& b) {
                         return a.distance < b.distance;
                     });
    return hits;
}

}  // namespace ovra
