// Debug print callback and the extension-module opener.
#include <atomic>
#include <cstdio>

#include "lua/runtime/runtime.h"

namespace {
// Routes debug text to a swappable callback, or to stdout when none is set, and registers the
// bundled C modules for require.
std::atomic<LuaDebugPrintFunc> g_print{nullptr};
}

extern "C" {

void SetDebugPrintFunc(LuaDebugPrintFunc func) { g_print.store(func); }

void luaS_DebugPrint(const char* text) {
    if (!text) text = "";
    // One load serves both the test and the call, so a concurrent SetDebugPrintFunc cannot swap in
    // null between them.
    if (LuaDebugPrintFunc f = g_print.load()) {
        try {
            f(text);  // called from script frames: nothing may unwind through them
        } catch (...) {
        }
    } else {
        std::printf("%s\n", text);
    }
}

void luaS_openextlibs(lua_State* L) {
    static const luaL_Reg kModules[] = {
        {"lpeg", luaopen_lpeg},         {"sproto.core", luaopen_sproto_core},
        {"aes.core", luaopen_aes_core}, {"enet", luaopen_enet},
        {"socket.core", luaopen_socket_core}, {"mime.core", luaopen_mime_core},
        {"utf8", luaopen_utf8},         {"hexmap.c", luaopen_hexmap_c},
        {"lz4", luaopen_lz4},           {nullptr, nullptr}};
    // Openers go into the preload table, so each runs at its module's first require, not here.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_PRELOAD_TABLE);
    for (const luaL_Reg* m = kModules; m->name; ++m) {
        lua_pushcfunction(L, m->func);
        lua_setfield(L, -2, m->name);
    }
    lua_pop(L, 1);
}

}  // extern "C"
