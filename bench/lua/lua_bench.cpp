// Costs of the binding layer and the script host against the bare Lua API doing the same work.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/core/core.h"
#include "framework/script/lua_svr.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"
#include "lua/runtime/runtime.h"

namespace {

using OvraEngine::Vector3;

class Probe : public OvraEngine::Component {
public:
    int Bump(int by) { return count_ += by; }
    Vector3 position() const { return position_; }
    int count_ = 0;
    Vector3 position_{1.0f, 2.0f, 3.0f};
};

void RegisterProbe(lua_State* L) {
    ovra::lua::Class<Probe>(L, "bench.Probe").Method<&Probe::Bump>("Bump").Property("position", &Probe::position);
}

// The raw alternative: a lua_CFunction doing the same checks and work by hand.
int RawBump(lua_State* L) {
    auto* probe = static_cast<Probe*>(ovra::lua::Get<Probe*>(L, 1));
    lua_pushinteger(L, probe->Bump(static_cast<int>(lua_tointeger(L, 2))));
    return 1;
}
int RawPosition(lua_State* L) {
    auto* probe = ovra::lua::Get<Probe*>(L, 1);
    ovra::lua::Push(L, probe->position());
    return 1;
}

struct World {
    OvraEngine::Engine engine;
    ovra::lua::LuaState state;
    Probe* probe = nullptr;
    World() {
        RegisterProbe(state.L());
        probe = OvraEngine::GameObject::Create("probe")->AddComponent<Probe>();
        state.SetGlobal("probe", probe);
        lua_register(state.L(), "RawBump", RawBump);
        lua_register(state.L(), "RawPosition", RawPosition);
    }
    void Run(benchmark::State& st, const char* loop) {
        luaL_loadstring(state.L(), loop);
        lua_setglobal(state.L(), "loop");
        for (auto _ : st) {
            lua_getglobal(state.L(), "loop");
            lua_call(state.L(), 0, 0);
        }
        st.SetItemsProcessed(st.iterations() * 1000);
    }
};

// All that ours adds to the raw call is Lua 5.3's function __index on the userdata (one
// metamethod call and one raw lookup in the class's member table): the object fetch and the
// argument conversion are the ones the raw function uses too. An __index that looks nothing up
// (it pushes the method straight away) still measures about 1.4, so the figure sits close to
// what the VM allows; a faster object fetch lowers both sides and raises the ratio.
void BoundMethodCall_ours(benchmark::State& st) {
    World w;
    w.Run(st, "local p = probe for i = 1, 1000 do p:Bump(1) end");
}
void BoundMethodCall_baseline(benchmark::State& st) {
    World w;
    w.Run(st, "local p, f = probe, RawBump for i = 1, 1000 do f(p, 1) end");
}
void BoundVector3Read_ours(benchmark::State& st) {
    World w;
    w.Run(st, "local p = probe for i = 1, 1000 do local v = p.position end");
}
void BoundVector3Read_baseline(benchmark::State& st) {
    World w;
    w.Run(st, "local p, f = probe, RawPosition for i = 1, 1000 do local v = f(p) end");
}

void FrameStep_ours(benchmark::State& st) {
    OvraEngine::Engine engine;
    ovra::lua::LuaState::SetFileLoader([](const std::string& name, std::string& bytes) {
        if (name != "BenchEntry") return false;
        bytes = "function GameUpdate(dt, udt) end";
        return true;
    });
    ovra::LuaSvr svr;
    svr.Init(nullptr, nullptr, ovra::LSF_BASIC);
    svr.Start("BenchEntry", "GameInit", "GameDestroy", "GameUpdate", "GameFixedUpdate", "GameLateUpdate",
              "GameAppEvent");
    for (auto _ : st) svr.Update(0.016f, 0.016f);
    svr.Destroy();
    ovra::lua::LuaState::SetFileLoader(nullptr);
}
void FrameStep_baseline(benchmark::State& st) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "function GameUpdate(dt, udt) end");
    lua_getglobal(L, "GameUpdate");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 0.016f);
        lua_pushnumber(L, 0.016f);
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
    lua_close(L);
}

// ---- Where the goal figures go (no goals of their own) ----------------------------------------

// The method call with a function __index that looks nothing up (it hands back the method at
// once), against the same raw call: the least any function __index costs on Lua 5.3, the floor
// under BoundMethodCall.
int PushUpvalue(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}
class FloorProbe : public Probe {};
void MethodIndexFloor_ours(benchmark::State& st) {
    World w;
    lua_State* L = w.state.L();
    ovra::lua::Class<FloorProbe>(L, "bench.FloorProbe").Method<&Probe::Bump>("Bump");
    auto* floor = OvraEngine::GameObject::Create("floor")->AddComponent<FloorProbe>();
    w.state.SetGlobal("floor", floor);
    lua_getglobal(L, "floor");
    lua_getmetatable(L, -1);
    lua_getfield(L, -2, "Bump");
    lua_pushcclosure(L, PushUpvalue, 1);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 2);
    w.Run(st, "local p = floor for i = 1, 1000 do p:Bump(1) end");
}

// Reading a method without calling it, against reading the same function from a plain table:
// the bound lookup alone (the __index call and its one raw lookup).
void MethodLookup_ours(benchmark::State& st) {
    World w;
    w.Run(st, "local p = probe for i = 1, 1000 do local m = p.Bump end");
}
void MethodLookup_baseline(benchmark::State& st) {
    World w;
    w.state.DoString("plain = {Bump = RawBump}");
    w.Run(st, "local p = plain for i = 1, 1000 do local m = p.Bump end");
}

// The Lua calls of the host's frame step and nothing else (check the pinned handler, read the
// height, push its function and the times, call with the handler), against the bare call of
// FrameStep: what the checked step costs before any C++ of the host's own.
int PinHandler(lua_State* L) {
    lua_remove(L, 1);
    return ovra::lua::TracebackHandler(L);
}
void FrameStepApi_ours(benchmark::State& st) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const void* pin = lua_newuserdata(L, sizeof(void*));
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, PinHandler);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, -2);
    luaL_dostring(L, "function GameUpdate(dt, udt) end");
    lua_getglobal(L, "GameUpdate");
    lua_setuservalue(L, 1);
    int reported = 0;
    for (auto _ : st) {
        if (lua_touserdata(L, 1) != pin) break;
        if (lua_gettop(L) - 1 != reported) reported = lua_gettop(L) - 1;
        lua_getuservalue(L, 1);
        lua_pushnumber(L, 0.016f);
        lua_pushnumber(L, 0.016f);
        if (lua_pcall(L, 2, 0, 1) != LUA_OK) lua_pop(L, 1);
    }
    lua_close(L);
}
void FrameStepApi_baseline(benchmark::State& st) { FrameStep_baseline(st); }

constexpr const char* kTightLoop = "local s = 0 for i = 1, 100000 do s = s + i % 7 end return s";

void BreakArmedLoop_ours(benchmark::State& st) {
    ovra::lua::LuaState state;  // the break hook is armed on every state of the binding layer
    lua_State* L = state.L();
    luaL_loadstring(L, kTightLoop);
    lua_setglobal(L, "loop");
    for (auto _ : st) {
        lua_getglobal(L, "loop");
        lua_call(L, 0, 1);
        lua_pop(L, 1);
    }
}
void BreakArmedLoop_baseline(benchmark::State& st) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadstring(L, kTightLoop);
    lua_setglobal(L, "loop");
    for (auto _ : st) {
        lua_getglobal(L, "loop");
        lua_call(L, 0, 1);
        lua_pop(L, 1);
    }
    lua_close(L);
}

}  // namespace

BENCHMARK(BoundMethodCall_ours)->Name("BoundMethodCall/ours");
BENCHMARK(BoundMethodCall_baseline)->Name("BoundMethodCall/baseline");
BENCHMARK(BoundVector3Read_ours)->Name("BoundVector3Read/ours");
BENCHMARK(BoundVector3Read_baseline)->Name("BoundVector3Read/baseline");
BENCHMARK(FrameStep_ours)->Name("FrameStep/ours");
BENCHMARK(FrameStep_baseline)->Name("FrameStep/baseline");
BENCHMARK(BreakArmedLoop_ours)->Name("BreakArmedLoop/ours");
BENCHMARK(BreakArmedLoop_baseline)->Name("BreakArmedLoop/baseline");
BENCHMARK(MethodIndexFloor_ours)->Name("MethodIndexFloor/ours");
BENCHMARK(BoundMethodCall_baseline)->Name("MethodIndexFloor/baseline");  // the same raw call
BENCHMARK(MethodLookup_ours)->Name("MethodLookup/ours");
BENCHMARK(MethodLookup_baseline)->Name("MethodLookup/baseline");
BENCHMARK(FrameStepApi_ours)->Name("FrameStepApi/ours");
BENCHMARK(FrameStepApi_baseline)->Name("FrameStepApi/baseline");
