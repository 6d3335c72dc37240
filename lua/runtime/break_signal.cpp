// Break signal: a count hook on every thread of a state checks one atomic flag.
//
// Lua copies the hook and the extra space of the creating thread into every new thread, so a
// coroutine created from a hooked state is hooked too and finds the same flag. The watchdog
// reaches the flag through a locked map, so a break sent while the state is being closed is
// harmless.
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "lua/runtime/runtime.h"

namespace {

struct BreakFlag {
    std::atomic<bool> raised{false};
};

std::mutex& FlagsLock() {
    static std::mutex m;
    return m;
}
std::unordered_map<lua_State*, BreakFlag*>& Flags() {
    static std::unordered_map<lua_State*, BreakFlag*> flags;
    return flags;
}

BreakFlag*& SlotOf(lua_State* L) { return *static_cast<BreakFlag**>(lua_getextraspace(L)); }

lua_State* MainThread(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main;
}

void BreakHook(lua_State* L, lua_Debug*) {
    BreakFlag* flag = SlotOf(L);
    if (flag && flag->raised.load(std::memory_order_relaxed) &&
        flag->raised.exchange(false, std::memory_order_acq_rel)) {
        luaL_error(L, "%s", ovra::lua::kBreakMessage);
    }
}

}  // namespace

extern "C" {

void luaS_InstallBreakHook(lua_State* L) {
    lua_State* main = MainThread(L);
    std::lock_guard lock(FlagsLock());
    auto& slot = Flags()[main];
    if (!slot) slot = new BreakFlag;
    SlotOf(main) = slot;
    if (L != main) SlotOf(L) = slot;
    lua_sethook(main, BreakHook, LUA_MASKCOUNT, ovra::lua::kBreakCheckInstructions);
    if (L != main) lua_sethook(L, BreakHook, LUA_MASKCOUNT, ovra::lua::kBreakCheckInstructions);
}

void luaS_RemoveBreakHook(lua_State* L) {
    lua_State* main = MainThread(L);
    std::lock_guard lock(FlagsLock());
    auto it = Flags().find(main);
    if (it == Flags().end()) return;
    delete it->second;
    Flags().erase(it);
    SlotOf(main) = nullptr;
    lua_sethook(main, nullptr, 0, 0);
}

void luaS_SetBreakSig(lua_State* L) {
    if (!L) return;
    std::lock_guard lock(FlagsLock());
    // The handle the watchdog holds is the main thread; the map is keyed by it.
    auto it = Flags().find(L);
    if (it != Flags().end()) it->second->raised.store(true, std::memory_order_release);
}

void luaS_ClearBreakSig(lua_State* L) {
    if (!L) return;
    if (BreakFlag* flag = SlotOf(L)) flag->raised.store(false, std::memory_order_release);
}

}  // extern "C"
