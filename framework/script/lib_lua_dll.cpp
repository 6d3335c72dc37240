/*
 * Connects the script state to a fixed table of native module openers and sends the library's
 * debug text to the engine log. DoInit installs both callbacks.
 */
#include "framework/script/lib_lua_dll.h"

#include <cstring>
#include <string>

#include "engine/core/log.h"
#include "lua/binding/state.h"

namespace ovra {

bool LibLuaDLL::_sIsInitedLuaLog = false;

void LibLuaDLL::DoInit() {
    // Set again on each call; the flag below guards only the debug print.
    lua::LuaState::SetNativeModuleHook(&LibLuaDLL::OpenLuaLib);
    if (!_sIsInitedLuaLog) {
        SetDebugPrintFunc(&LibLuaDLL::LuaDllLogStr);
        _sIsInitedLuaLog = true;
    }
}

int LibLuaDLL::OpenLuaLib(lua_State* L, const char* fileName) {
    if (!fileName || !*fileName) return 0;
    struct Opener {
        const char* entry;
        lua_CFunction open;
    };
    static const Opener kOpeners[] = {
        {"luaopen_lpeg", luaopen_lpeg},           {"luaopen_sproto_core", luaopen_sproto_core},
        {"luaopen_aes_core", luaopen_aes_core},   {"luaopen_enet", luaopen_enet},
        {"luaopen_socket_core", luaopen_socket_core}, {"luaopen_mime_core", luaopen_mime_core},
        {"luaopen_utf8", luaopen_utf8},           {"luaopen_hexmap_c", luaopen_hexmap_c},
        {"luaopen_lz4", luaopen_lz4},
    };
    std::string entry = "luaopen_";
    for (const char* p = fileName; *p; ++p) entry.push_back(*p == '.' ? '_' : *p);
    // The whole entry name has to match, including case, so a further native module needs its own
    // row in the table.
    for (const Opener& o : kOpeners)
        if (entry == o.entry) return o.open(L);
    // Nothing has been pushed at this point, which the count of 0 tells the caller.
    return 0;
}

void LibLuaDLL::LuaDllLogStr(const char* text) { OvraEngine::Debug::Log(text ? text : ""); }

}  // namespace ovra
