// EventDrain: 10k events with two parameters each queued and drained into Lua tables, against
// a hand-written C function that builds the same tables from a plain C++ array.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/core/core.h"
#include "framework/event/game_event.h"
#include "lua/binding/engine_classes.h"
#include "lua/binding/state.h"

namespace {

constexpr int kEvents = 10000;
const std::string kName = "btn_ok";


struct PlainEvent {
    int type;
    int tag;
    int p1;
    std::string p2;
};
std::vector<PlainEvent> g_plain;

int DrainPlain(lua_State* L) {
    lua_createtable(L, static_cast<int>(g_plain.size()), 0);
    lua_Integer i = 0;
    for (const PlainEvent& e : g_plain) {
        lua_createtable(L, 2, 3);
        lua_pushinteger(L, e.type);
        lua_setfield(L, -2, "event_type");
        lua_pushinteger(L, e.tag);
        lua_setfield(L, -2, "event_tag");
        lua_pushinteger(L, e.p1);
        lua_rawseti(L, -2, 1);
        lua_pushlstring(L, e.p2.data(), e.p2.size());
        lua_rawseti(L, -2, 2);
        lua_pushinteger(L, 2);
        lua_setfield(L, -2, "n");
        lua_rawseti(L, -2, ++i);
    }
    g_plain.clear();
    return 1;
}

// The script side is the same for both: one drain call per frame, the result dropped. Ours goes
// through the script class as the scripts call it.
void Run(benchmark::State& state, lua_CFunction drain, void (*fill)()) {
    OvraEngine::Engine engine;
    ovra::lua::LuaState lua;
    lua_State* L = lua.L();
    if (drain) {
        lua_pushcfunction(L, drain);
        lua_setglobal(L, "Drain");
    } else {
        ovra::lua::RegisterEngineClasses(L);
        ovra::RegisterGameEventClasses(L);
        lua.DoString("local mgr = GameEventMgr.GetInstance() function Drain() return mgr:GetAllEvents() end");
    }
    lua.DoString("function Frame() local e = Drain() return #e end");
    lua_getglobal(L, "Frame");
    int frame = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        fill();
        lua_rawgeti(L, LUA_REGISTRYINDEX, frame);
        lua_call(L, 0, 1);
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
        lua_gc(L, LUA_GCSTEP, 0);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, frame);
}

void EventDrainOurs(benchmark::State& state) {
    Run(state, nullptr, [] {
        auto* mgr = ovra::GameEventMgr::GetInstance();
        for (int i = 0; i < kEvents; ++i)
            mgr->GenerateEvent(ovra::GameEventMgr::ET_CustomEvent, ovra::lua::Value(i),
                               std::vector<ovra::lua::Value>{ovra::lua::Value(i * 2), ovra::lua::Value(kName)});
    });
}

void EventDrainBaseline(benchmark::State& state) {
    Run(state, &DrainPlain, [] {
        g_plain.reserve(kEvents);
        for (int i = 0; i < kEvents; ++i) g_plain.push_back({ovra::GameEventMgr::ET_CustomEvent, i, i * 2, kName});
    });
}

BENCHMARK(EventDrainOurs)->Name("EventDrain/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(EventDrainBaseline)->Name("EventDrain/baseline")->Unit(benchmark::kMicrosecond);

}  // namespace
