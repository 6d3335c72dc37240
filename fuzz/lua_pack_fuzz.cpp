// Feeds arbitrary bytes to the packed-script loader (header, lz4 payload, then the text-mode
// compiler) and runs whatever compiles on a fresh, closed-off state made breakable as the script
// host makes its state. After a small instruction budget the break signal is sent, as the
// watchdog sends it, so every input also checks that no script (a loop, pcall around a loop, a
// loop in a coroutine) outlives the break: one that does shows as a time-out. An
// allocation cap ends every runaway string or table, and only libraries whose every call is
// bounded are open (no io, os, package, load or string patterns). Also checks that packing any
// text and loading it back gives the same compile outcome as loading the text itself.
//
//   build-fuzz/fuzz/fuzz_lua_pack fuzz/corpus/lua_pack
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "lua/runtime/runtime.h"

namespace {

constexpr int kInstructionBudget = 20000;
constexpr size_t kMemoryCap = 16u << 20;

struct Budget {
    size_t used = 0;
};

void* CappedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* budget = static_cast<Budget*>(ud);
    const size_t old = ptr ? osize : 0;
    if (nsize == 0) {
        budget->used -= old;
        std::free(ptr);
        return nullptr;
    }
    if (nsize > old && budget->used + (nsize - old) > kMemoryCap) return nullptr;
    void* p = std::realloc(ptr, nsize);
    if (p) budget->used = budget->used - old + nsize;
    return p;
}

// While the chunk runs, a spent budget sends the break signal; once the break record is gone
// (closing the state runs the finalisers), a spent budget is a plain error.
bool g_closing = false;
lua_State* g_main = nullptr;

void OutOfInstructions(lua_State* L, lua_Debug*) {
    if (g_closing) {
        luaL_error(L, "instruction budget spent");
        return;
    }
    luaS_SetBreakSig(g_main);
}

// The VM turns hooks off while a finaliser runs, so neither the budget nor the break could end a
// loop in a __gc metamethod: tables get no finalisers here (tables are the only objects these
// libraries let a script give one).
int SetMetatableWithoutFinaliser(lua_State* L) {
    if (lua_type(L, 2) == LUA_TTABLE) {
        lua_pushliteral(L, "__gc");
        const bool hasGc = lua_rawget(L, 2) != LUA_TNIL;
        lua_pop(L, 1);
        if (hasGc) return luaL_error(L, "no finalisers in this state");
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// Base functions minus every way to reach files, other chunks or the console.
void OpenBoundedLibraries(lua_State* L) {
    luaL_requiref(L, "_G", luaopen_base, 1);
    lua_pop(L, 1);
    lua_getglobal(L, "setmetatable");
    lua_pushcclosure(L, SetMetatableWithoutFinaliser, 1);
    lua_setglobal(L, "setmetatable");
    for (const char* name : {"dofile", "loadfile", "load", "loadstring", "require", "print", "collectgarbage"}) {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    luaL_requiref(L, LUA_COLIBNAME, luaopen_coroutine, 1);
    lua_pop(L, 1);
    luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
    lua_pop(L, 1);
}

// The load status of `bytes` (0: compiled), the chunk run within the budget when it compiled.
int LoadAndRun(const char* bytes, size_t size, bool run) {
    Budget budget;
    lua_State* L = lua_newstate(CappedAlloc, &budget);
    if (!L) return -1;
    OpenBoundedLibraries(L);
    luaS_InstallBreakHook(L);
    g_main = L;
    g_closing = false;
    int status = luaLS_loadbuffer(L, bytes, size, "=fuzz");
    if (status == LUA_OK && run) {
        lua_sethook(L, OutOfInstructions, LUA_MASKCOUNT, kInstructionBudget);
        lua_pcall(L, 0, 0, 0);
    }
    luaS_ClearBreakSig(L);
    luaS_RemoveBreakHook(L);
    g_closing = true;
    lua_sethook(L, OutOfInstructions, LUA_MASKCOUNT, kInstructionBudget);
    lua_close(L);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const int direct = LoadAndRun(bytes, size, true);

    // The packer refuses bytecode; any other text round-trips to the same compile outcome.
    const char* packed = nullptr;
    size_t packedSize = 0;
    if (luaLS_pack(bytes, size, &packed, &packedSize) == 0) {
        const int viaPack = LoadAndRun(packed, packedSize, false);
        // A text that itself starts with the pack header is read as a pack directly, so only
        // plain text must agree; memory failures (-1 / LUA_ERRMEM) are not compile outcomes.
        const bool plain = size < 9 || std::memcmp(bytes, "OVRALUA1 ", 9) != 0;
        if (plain && direct >= 0 && viaPack >= 0 && direct != LUA_ERRMEM && viaPack != LUA_ERRMEM &&
            (direct == LUA_OK) != (viaPack == LUA_OK)) {
            __builtin_trap();
        }
    }
    return 0;
}
