// Break signal.
//
// Nothing is armed while scripts run normally, so the break costs a loop nothing. The signal
// (from any thread) raises a flag and sets a count hook on the thread that is running Lua at
// that moment: the main thread, or the coroutine it resumed. To know that thread, the state's
// coroutine.resume and coroutine.wrap note the coroutine they run under the same lock the
// signal takes, so the signal never touches a coroutine that has already been left. The hook
// raises the script error; a coroutine stopped this way hands the break on to the thread that
// resumed it. The flag stays up until the guarded call ends (luaS_ClearBreakSig), so scripts
// cannot catch the break with pcall and loop on.
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "lua/runtime/runtime.h"

namespace {

struct BreakState {
    std::atomic<bool> raised{false};
    lua_State* main = nullptr;
    lua_State* current = nullptr;  // the thread running Lua; guarded by Lock()
};

std::mutex& Lock() {
    static std::mutex m;
    return m;
}
std::unordered_map<lua_State*, BreakState*>& States() {
    static std::unordered_map<lua_State*, BreakState*> states;
    return states;
}

BreakState*& SlotOf(lua_State* L) { return *static_cast<BreakState**>(lua_getextraspace(L)); }

lua_State* MainThread(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main;
}

// The state's break record, read through the main thread: a coroutine's own copy of the extra
// space would outlive the record when the state is being closed.
BreakState* StateOf(lua_State* L) { return SlotOf(MainThread(L)); }

void BreakHook(lua_State* L, lua_Debug*) {
    BreakState* st = StateOf(L);
    if (st && st->raised.load(std::memory_order_acquire)) {
        luaL_error(L, "%s", ovra::lua::kBreakMessage);
        return;
    }
    lua_sethook(L, nullptr, 0, 0);  // a stale hook from an earlier break
}

void Arm(lua_State* L) { lua_sethook(L, BreakHook, LUA_MASKCOUNT | LUA_MASKCALL | LUA_MASKRET, 1); }

// Resumes `co` with `narg` values from L; answers the result count or -1 with the message on L.
int ResumeTracked(lua_State* L, lua_State* co, int narg) {
    if (!lua_checkstack(co, narg)) {
        lua_pushliteral(L, "too many arguments to resume");
        return -1;
    }
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushliteral(L, "cannot resume dead coroutine");
        return -1;
    }
    BreakState* st = StateOf(L);
    lua_State* prev = nullptr;
    if (st) {
        std::lock_guard lock(Lock());
        prev = st->current;
        st->current = co;
        if (st->raised.load()) Arm(co);
    }
    lua_xmove(L, co, narg);
    int status = lua_resume(co, L, narg);
    if (st) {
        std::lock_guard lock(Lock());
        st->current = prev;
        if (st->raised.load()) Arm(L);
    }
    if (status == LUA_OK || status == LUA_YIELD) {
        int nres = lua_gettop(co);
        if (!lua_checkstack(L, nres + 1)) {
            lua_pop(co, nres);
            lua_pushliteral(L, "too many results to resume");
            return -1;
        }
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);
    return -1;
}

int Resume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    int r = ResumeTracked(L, co, lua_gettop(L) - 1);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(r + 1));
    return r + 1;
}

int WrapCall(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    int r = ResumeTracked(L, co, lua_gettop(L));
    if (r < 0) {
        if (lua_type(L, -1) == LUA_TSTRING) {  // add position information, as coroutine.wrap does
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return lua_error(L);
    }
    return r;
}

int Wrap(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, WrapCall, 1);
    return 1;
}

void ReplaceCoroutineFunctions(lua_State* L) {
    luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    if (lua_getfield(L, -1, LUA_COLIBNAME) == LUA_TTABLE) {
        lua_pushcfunction(L, Resume);
        lua_setfield(L, -2, "resume");
        lua_pushcfunction(L, Wrap);
        lua_setfield(L, -2, "wrap");
    }
    lua_pop(L, 2);
}

}  // namespace

extern "C" {

void luaS_InstallBreakHook(lua_State* L) {
    lua_State* main = MainThread(L);
    {
        std::lock_guard lock(Lock());
        auto& slot = States()[main];
        if (!slot) {
            slot = new BreakState;
            slot->main = main;
        }
        slot->current = main;
        SlotOf(main) = slot;
    }
    ReplaceCoroutineFunctions(main);
}

void luaS_RemoveBreakHook(lua_State* L) {
    lua_State* main = MainThread(L);
    std::lock_guard lock(Lock());
    auto it = States().find(main);
    if (it == States().end()) return;
    delete it->second;
    States().erase(it);
    SlotOf(main) = nullptr;
}

void luaS_SetBreakSig(lua_State* L) {
    if (!L) return;
    std::lock_guard lock(Lock());
    auto it = States().find(L);  // the watchdog holds the main thread's handle
    if (it == States().end()) return;
    BreakState* st = it->second;
    st->raised.store(true, std::memory_order_release);
    Arm(st->current ? st->current : st->main);
}

void luaS_ClearBreakSig(lua_State* L) {
    if (!L) return;
    BreakState* st = SlotOf(L);
    if (!st || !st->raised.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(Lock());
    st->raised.store(false, std::memory_order_release);
    if (lua_gethook(st->main) == BreakHook) lua_sethook(st->main, nullptr, 0, 0);
}

}  // extern "C"

namespace ovra::lua {
const std::atomic<bool>* BreakFlagOf(lua_State* L) {
    static const std::atomic<bool> never{false};
    BreakState* st = SlotOf(MainThread(L));
    return st ? &st->raised : &never;
}
}  // namespace ovra::lua
