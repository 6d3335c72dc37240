// The level-of-detail tracker and its script module "map_manager".
//
// Script side:
//   local mm = require "map_manager"
//   local t = mm.new()
//   t:set_bounds({x1, y1, z1, r1, x2, ...})
//   local added, removed = t:update(x, y, z)   -- arrays of 0-based record indices, ascending
#include <vector>

#include "lua/runtime/runtime.h"

namespace {

// Tracks which spheres contain a moving point and reports only those entered or left since the
// previous update. SetBounds supplies the spheres as x, y, z, radius, and Update compares each
// with its stored inside flag. Lua scripts reach a tracker through a userdata box freed by the
// collector; native callers use the MapLodMgr functions with a raw handle they must destroy
// themselves.
struct LodTracker {
    std::vector<float> bounds;  // 4 floats per record
    std::vector<char> inside;   // inside state at the last update, one per record
    std::vector<int> added;
    std::vector<int> removed;

    void SetBounds(const float* data, int count) {
        if (count < 0 || (count > 0 && !data)) count = 0;
        bounds.assign(data, data + static_cast<size_t>(count) * 4);
        // Flags of indices that remain are kept and new ones start outside, so replacing the
        // bounds does not report everything again.
        inside.resize(static_cast<size_t>(count), 0);
    }

    void Update(float x, float y, float z) {
        added.clear();
        removed.clear();
        for (size_t i = 0; i < inside.size(); ++i) {
            const float* b = &bounds[i * 4];
            float dx = x - b[0], dy = y - b[1], dz = z - b[2];
            // Squared distances avoid a square root, and the surface counts as inside: an offset
            // of (3, 4, 0) with radius 5 gives 25 <= 25.
            bool now = dx * dx + dy * dy + dz * dz <= b[3] * b[3];
            if (now == static_cast<bool>(inside[i])) continue;
            inside[i] = now;
            (now ? added : removed).push_back(static_cast<int>(i));
        }
    }
};

constexpr const char* kMeta = "ovra.map_manager.tracker";

LodTracker* Check(lua_State* L) {
    auto** box = static_cast<LodTracker**>(luaL_checkudata(L, 1, kMeta));
    if (!*box) luaL_error(L, "map_manager: tracker was freed");
    return *box;
}

int LNew(lua_State* L) {
    // The userdata holds just a pointer, since Lua frees its memory without running C++
    // destructors; LGc deletes the tracker.
    auto** box = static_cast<LodTracker**>(lua_newuserdata(L, sizeof(LodTracker*)));
    *box = nullptr;
    // The box is already null when __gc becomes active, so a collection before the tracker exists
    // deletes nothing.
    luaL_setmetatable(L, kMeta);
    *box = new LodTracker;
    return 1;
}

int LGc(lua_State* L) {
    auto** box = static_cast<LodTracker**>(luaL_checkudata(L, 1, kMeta));
    delete *box;
    *box = nullptr;
    return 0;
}

int LSetBounds(lua_State* L) {
    LodTracker* t = Check(L);
    luaL_checktype(L, 2, LUA_TTABLE);
    auto n = static_cast<lua_Integer>(luaL_len(L, 2));
    std::vector<float> data;  // filled without raising: non-numbers read as 0
    // Rounds down to whole records: 10 numbers keep 8, giving two spheres.
    data.resize(static_cast<size_t>(n / 4) * 4);
    for (lua_Integer i = 0; i < static_cast<lua_Integer>(data.size()); ++i) {
        lua_rawgeti(L, 2, i + 1);
        data[static_cast<size_t>(i)] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    t->SetBounds(data.data(), static_cast<int>(data.size() / 4));
    return 0;
}

// Lua positions start at 1 but the stored values stay 0-based record indices. The table is a copy,
// unaffected by later updates.
void PushList(lua_State* L, const std::vector<int>& v) {
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
        lua_pushinteger(L, v[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
}

int LUpdate(lua_State* L) {
    LodTracker* t = Check(L);
    float x = static_cast<float>(luaL_checknumber(L, 2));
    float y = static_cast<float>(luaL_checknumber(L, 3));
    float z = static_cast<float>(luaL_checknumber(L, 4));
    t->Update(x, y, z);
    PushList(L, t->added);
    PushList(L, t->removed);
    return 2;
}

}  // namespace

extern "C" {

void* MapLodMgr_New() { return new LodTracker; }

void MapLodMgr_Destroy(void* handle) { delete static_cast<LodTracker*>(handle); }

void MapLodMgr_SetBounds(void* handle, const float* bounds, int count) {
    if (handle) static_cast<LodTracker*>(handle)->SetBounds(bounds, count);
}

// The returned arrays belong to the tracker and hold until its next update or destruction, so
// callers must copy what they keep and never free them. Each output pointer may be null.
void MapLodMgr_Update(void* handle, float x, float y, float z, int** add, int* addCount, int** remove,
                      int* removeCount) {
    // Gives empty lists and null handles a valid address to return, with a count of 0.
    static int empty = 0;
    auto* t = static_cast<LodTracker*>(handle);
    if (t) t->Update(x, y, z);
    if (add) *add = t && !t->added.empty() ? t->added.data() : &empty;
    if (addCount) *addCount = t ? static_cast<int>(t->added.size()) : 0;
    if (remove) *remove = t && !t->removed.empty() ? t->removed.data() : &empty;
    if (removeCount) *removeCount = t ? static_cast<int>(t->removed.size()) : 0;
}

int luaopen_map_manager(lua_State* L) {
    if (luaL_newmetatable(L, kMeta)) {
        static const luaL_Reg kMethods[] = {{"set_bounds", LSetBounds}, {"update", LUpdate}, {nullptr, nullptr}};
        lua_newtable(L);
        luaL_setfuncs(L, kMethods, 0);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, LGc);
        lua_setfield(L, -2, "__gc");
    }
    lua_pop(L, 1);
    static const luaL_Reg kFuncs[] = {{"new", LNew}, {nullptr, nullptr}};
    // Stores the module in the loaded table itself, so once this has run, require finds it without
    // a preload entry.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    luaL_newlib(L, kFuncs);
    lua_pushvalue(L, -1);
    // Stack is loaded table, module, module copy; the remove below leaves the module as the
    // result.
    lua_setfield(L, -3, "map_manager");
    lua_remove(L, -2);
    return 1;
}

}  // extern "C"
