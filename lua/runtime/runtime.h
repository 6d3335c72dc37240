// The native Lua runtime library: the VM's extra entry points used by the script host, the
// native modules, and the level-of-detail tracker of the map streaming.
//
// Everything here is main-thread only except luaS_SetBreakSig, which the watchdog calls from its
// own thread.
//
// Scripts reach the VM only as text. The packed form is
//     "OVRALUA1 " <mode> " " <source byte count> "\n" <payload>
// where <mode> is 'R' (payload is the source itself) or 'Z' (payload is the source compressed
// as one lz4 block). luaLS_loadbuffer always compiles in text mode, so neither a pack nor a
// plain buffer can hand precompiled bytecode to the VM.
#pragma once

#include <cstddef>

#include <lua.hpp>

extern "C" {

// ---- break signal ------------------------------------------------------------------------
// Makes a state breakable: registers it and lets its coroutine.resume / coroutine.wrap track the
// running coroutine. Costs running scripts nothing until a break is sent.
void luaS_InstallBreakHook(lua_State* L);
// Forgets the state; must run before lua_close (the script host's state object does this).
void luaS_RemoveBreakHook(lua_State* L);
// Any thread. The script running in L (main chunk or any coroutine) stops with a script error
// at its next check. No effect on a state without the break hook.
void luaS_SetBreakSig(lua_State* L);
// Drops a pending break that arrived after the guarded call had already returned.
void luaS_ClearBreakSig(lua_State* L);
// Opens the extension modules: makes every native module below requirable via package.preload.
void luaS_openextlibs(lua_State* L);

// ---- packed form -------------------------------------------------------------------------
// 0: the chunk is on the stack top; otherwise the load status (LUA_ERRSYNTAX, ...) with the
// message on top. Accepts the packed form and plain source text; refuses bytecode.
int luaLS_loadbuffer(lua_State* L, const char* buff, size_t size, const char* name);
// 0 on success: *out/*outSize is the packed form, owned by the library (per thread) until the
// next call. Non-zero for a null input or bytecode input.
int luaLS_pack(const char* src, size_t size, const char** out, size_t* outSize);

// ---- debug print -------------------------------------------------------------------------
// Texts printed by the library (and by scripts' print in states set up by the binding layer)
// go through this callback; null restores the default (stdout).
typedef void (*LuaDebugPrintFunc)(const char* text);
void SetDebugPrintFunc(LuaDebugPrintFunc func);
// Prints through the installed callback.
void luaS_DebugPrint(const char* text);

// ---- native modules (each pushes the module table and answers 1) ---------------------------
int luaopen_lpeg(lua_State* L);         // Debian's lpeg
int luaopen_socket_core(lua_State* L);  // Debian's luasocket
int luaopen_mime_core(lua_State* L);    // Debian's luasocket
int luaopen_utf8(lua_State* L);         // the VM's own
int luaopen_lz4(lua_State* L);
int luaopen_aes_core(lua_State* L);
int luaopen_enet(lua_State* L);
int luaopen_sproto_core(lua_State* L);
int luaopen_hexmap_c(lua_State* L);
// Registers the module "map_manager" (package.loaded) and leaves it on the stack.
int luaopen_map_manager(lua_State* L);

// ---- level-of-detail tracker ---------------------------------------------------------------
// Records are spheres (x, y, z, r). An update compares each record's inside state
// (distance² <= r²) with the state at the previous update and reports the indices that became
// inside (add) and those that stopped being inside (remove), each ascending. The arrays belong
// to the tracker and stay valid until its next call. SetBounds keeps the inside state of every
// index that still exists, so replacing the records does not re-report unchanged spheres;
// indices beyond the new count are forgotten without being reported.
void* MapLodMgr_New();
void MapLodMgr_Destroy(void* handle);
void MapLodMgr_SetBounds(void* handle, const float* bounds, int count);
void MapLodMgr_Update(void* handle, float x, float y, float z, int** add, int* addCount, int** remove,
                      int* removeCount);

}  // extern "C"

#include <atomic>

namespace ovra::lua {
// The break flag of a breakable state (read without a lock on the per-call path).
const std::atomic<bool>* BreakFlagOf(lua_State* L);
// The error raised in a script stopped by the break signal.
inline constexpr const char* kBreakMessage = "script interrupted by the break signal";
}  // namespace ovra::lua
