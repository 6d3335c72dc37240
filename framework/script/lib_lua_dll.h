// The script host's link to the native runtime library: the native-module hook and the
// library's debug print.
#pragma once

#include "lua/runtime/runtime.h"

namespace ovra {

class LibLuaDLL {
public:
    // The native debug print is installed once per process.
    static bool _sIsInitedLuaLog;

    // Sets the binding layer's native-module hook to OpenLuaLib and, once, the debug print.
    static void DoInit();
    // Opens the native module of that required name ("socket.core" -> luaopen_socket_core) among
    // the library's module openers; answers the count of values pushed, 0 when there is none.
    static int OpenLuaLib(lua_State* L, const char* fileName);
    // The debug-print callback: the text goes to the engine log at info level.
    static void LuaDllLogStr(const char* text);
};

}  // namespace ovra
