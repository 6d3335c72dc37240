// Module "hexmap.c": hexagon grid arithmetic in axial coordinates (q, r), pointy-top cells.
//   hexmap.distance(q1, r1, q2, r2) -> steps between two cells
//   hexmap.neighbor(q, r, dir) -> q, r      dir 0..5, counter-clockwise from east
//   hexmap.to_pixel(q, r, size) -> x, y     centre of the cell; size = centre-to-corner distance
//   hexmap.from_pixel(x, y, size) -> q, r   the cell containing the point (cube rounding)
//   hexmap.ring(q, r, radius) -> {q1, r1, q2, r2, ...} the cells at exactly that distance
#include <cmath>
#include <cstdlib>

#include "lua/runtime/runtime.h"

namespace {

constexpr int kDirs[6][2] = {{1, 0}, {1, -1}, {0, -1}, {-1, 0}, {-1, 1}, {0, 1}};
const double kSqrt3 = std::sqrt(3.0);

lua_Integer Distance(lua_Integer q1, lua_Integer r1, lua_Integer q2, lua_Integer r2) {
    lua_Integer dq = q1 - q2, dr = r1 - r2;
    return (std::llabs(dq) + std::llabs(dr) + std::llabs(dq + dr)) / 2;
}

int LDistance(lua_State* L) {
    lua_pushinteger(L, Distance(luaL_checkinteger(L, 1), luaL_checkinteger(L, 2), luaL_checkinteger(L, 3),
                                luaL_checkinteger(L, 4)));
    return 1;
}

int LNeighbor(lua_State* L) {
    lua_Integer q = luaL_checkinteger(L, 1), r = luaL_checkinteger(L, 2);
    lua_Integer dir = luaL_checkinteger(L, 3);
    luaL_argcheck(L, dir >= 0 && dir < 6, 3, "direction must be 0..5");
    lua_pushinteger(L, q + kDirs[dir][0]);
    lua_pushinteger(L, r + kDirs[dir][1]);
    return 2;
}

int LToPixel(lua_State* L) {
    double q = static_cast<double>(luaL_checkinteger(L, 1)), r = static_cast<double>(luaL_checkinteger(L, 2));
    double size = luaL_checknumber(L, 3);
    lua_pushnumber(L, size * kSqrt3 * (q + r / 2.0));
    lua_pushnumber(L, size * 1.5 * r);
    return 2;
}

int LFromPixel(lua_State* L) {
    double x = luaL_checknumber(L, 1), y = luaL_checknumber(L, 2), size = luaL_checknumber(L, 3);
    luaL_argcheck(L, size > 0, 3, "size must be positive");
    double fq = (kSqrt3 / 3.0 * x - y / 3.0) / size;
    double fr = (2.0 / 3.0 * y) / size;
    double fs = -fq - fr;
    double q = std::round(fq), r = std::round(fr), s = std::round(fs);
    double dq = std::fabs(q - fq), dr = std::fabs(r - fr), ds = std::fabs(s - fs);
    if (dq > dr && dq > ds)
        q = -r - s;
    else if (dr > ds)
        r = -q - s;
    lua_pushinteger(L, static_cast<lua_Integer>(q));
    lua_pushinteger(L, static_cast<lua_Integer>(r));
    return 2;
}

int LRing(lua_State* L) {
    lua_Integer q = luaL_checkinteger(L, 1), r = luaL_checkinteger(L, 2), radius = luaL_checkinteger(L, 3);
    luaL_argcheck(L, radius >= 0 && radius <= 4096, 3, "radius must be 0..4096");
    lua_createtable(L, static_cast<int>(radius == 0 ? 2 : radius * 12), 0);
    lua_Integer n = 0;
    if (radius == 0) {
        lua_pushinteger(L, q);
        lua_rawseti(L, -2, ++n);
        lua_pushinteger(L, r);
        lua_rawseti(L, -2, ++n);
        return 1;
    }
    lua_Integer cq = q + kDirs[4][0] * radius, cr = r + kDirs[4][1] * radius;
    for (int side = 0; side < 6; ++side) {
        for (lua_Integer step = 0; step < radius; ++step) {
            lua_pushinteger(L, cq);
            lua_rawseti(L, -2, ++n);
            lua_pushinteger(L, cr);
            lua_rawseti(L, -2, ++n);
            cq += kDirs[side][0];
            cr += kDirs[side][1];
        }
    }
    return 1;
}

}  // namespace

extern "C" int luaopen_hexmap_c(lua_State* L) {
    static const luaL_Reg kFuncs[] = {{"distance", LDistance}, {"neighbor", LNeighbor},
                                      {"to_pixel", LToPixel},  {"from_pixel", LFromPixel},
                                      {"ring", LRing},         {nullptr, nullptr}};
    luaL_newlib(L, kFuncs);
    return 1;
}
