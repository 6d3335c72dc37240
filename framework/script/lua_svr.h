// The script host: owns the Lua state, registers the script bindings into it, runs the main
// module and calls the scripts' frame functions with the engine's frame times.
//
//   ovra::LuaSvr svr;
//   auto init = svr.Init(nullptr, nullptr, ovra::LSF_BASIC);   // without a progress callback
//   // ... init->done() is true at once; with one, call init->MoveNext() once per frame
//   svr.Start("GameEntry", "GameInit", "GameDestroy", "GameUpdate", "GameFixedUpdate",
//             "GameLateUpdate", "GameAppEvent");
//   svr.Update();      // every frame: stack-balance check, GameUpdate(dt, unscaled dt), releases
//   svr.Destroy();
//
// The host's Lua stack keeps the frame step's message handler at slot 1 (it holds the cached
// update function); stack heights (`errorReported`, the stack-balance check) count the values
// above it.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "lua/binding/state.h"

namespace ovra {

enum LuaSvrFlag { LSF_BASIC = 0, LSF_EXTLIB = 1 };

class LuaSvr {
public:
    // The initialisation, a routine that may give up the frame between steps.
    class InitRoutine {
    public:
        // Runs until the next point where it gives up the frame; false once finished.
        bool MoveNext();
        bool done() const { return stage_ == Stage::Done; }

    private:
        friend class LuaSvr;
        enum class Stage { Begin, Register, Done };
        LuaSvr* svr_ = nullptr;
        std::function<void(int)> tick_;
        std::function<void()> complete_;
        int flag_ = LSF_BASIC;
        Stage stage_ = Stage::Begin;
        std::vector<void (*)(lua_State*)> functions_;
        size_t next_ = 0;
        int lastReported_ = -1;
    };

    LuaSvr();
    ~LuaSvr();
    LuaSvr(const LuaSvr&) = delete;
    LuaSvr& operator=(const LuaSvr&) = delete;

    std::unique_ptr<lua::LuaState> luaState;
    int errorReported = 0;
    bool inited = false;
    lua::LuaFunction luaUpdateFunc;
    lua::LuaFunction luaFixUpdateFunc;
    lua::LuaFunction luaLateUpdateFunc;
    lua::LuaFunction luaAppEventFunc;
    lua::LuaFunction luaDestroyFunc;

    // Starts the initialisation and runs it up to its first pause (without `tick` it runs to the
    // end at once). `tick` receives progress percentages, `complete` runs when done.
    std::shared_ptr<InitRoutine> Init(std::function<void(int)> tick, std::function<void()> complete, int flag);

    // Runs the main module (nothing when `main` is null), calls the start global and caches the
    // other five. A main module that does not compile throws lua::LoadError.
    void Start(const char* main, const char* lua_start_func, const char* lua_destroy_func,
               const char* lua_update_func, const char* lua_fixed_update_func, const char* lua_late_update_func,
               const char* lua_app_event_func);

    // The frame step with the engine's frame times, or with given ones (inline: the per-frame path).
    void Update();
    void Update(float deltaTime, float unscaledDeltaTime) {
        lua::LuaState* state = luaState.get();
        if (!inited || !state) return;
        lua_State* L = state->L();
        // The pinned handler is in place and holds the function luaUpdateFunc refers to: the same
        // reference number, and no release since the pinning that could have handed it out anew.
        if (luaUpdateFunc.ref() != pinnedRef_ || state->releases() != pinnedReleases_ ||
            lua_touserdata(L, 1) != pin_) [[unlikely]] {
            UpdateRepinning(L, deltaTime, unscaledDeltaTime);
            return;
        }
        // The stack-balance check comes before anything is pushed: whatever the log runs sees the
        // stack as the frame found it.
        if (const int height = lua_gettop(L) - 1; height != errorReported) [[unlikely]]
            ReportTop(L, height);
        lua_getuservalue(L, 1);
        lua_pushnumber(L, static_cast<lua_Number>(deltaTime));
        lua_pushnumber(L, static_cast<lua_Number>(unscaledDeltaTime));
        state->PCallAt(1, 2, 0);
        state->CheckRef();
    }
    void FixUpdate();
    void FixUpdate(float fixedDeltaTime);
    void LateUpdate();
    void LateUpdate(float deltaTime);
    void AppEvent(const std::string& type, const lua::Value& data);
    void Destroy();

private:
    [[gnu::cold, gnu::noinline]] void ReportTop(lua_State* L, int height);  // the stack-balance message
    // Pins the frame step's handler again where it can (on an empty stack, or gives it the current
    // update function) and answers the stack height above it; with a foreign value at slot 1
    // nothing is pinned and every value counts.
    int Pin(lua_State* L, int top, bool* pinned);
    // The frame step when the pinned handler is not in place or holds an older function.
    [[gnu::cold, gnu::noinline]] void UpdateRepinning(lua_State* L, float deltaTime, float unscaledDeltaTime);
    void Complete(InitRoutine& routine);

    const void* pin_ = nullptr;  // the pinned handler (a userdata: its address)
    int pinRef_ = LUA_NOREF;     // keeps the pinned handler alive while it is off the stack
    // The reference of luaUpdateFunc whose function the pinned handler holds; kNoFunction (which
    // no reference equals) while it holds none, so that the per-frame test covers both.
    static constexpr int kNoFunction = std::numeric_limits<int>::min();
    int pinnedRef_ = kNoFunction;
    uint64_t pinnedReleases_ = 0;  // the state's release count when the function was pinned
};

}  // namespace ovra
