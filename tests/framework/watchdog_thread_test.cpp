// The watchdog's real thread against the main thread's stamps. These cases also run in the
// ThreadSanitizer build (framework_watchdog_tsan): the stamps, the checks and the break signal
// must share only what their lock and atomics cover.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "engine/core/core.h"
#include "framework/entry/lua_watchdog.h"
#include "lua/binding/state.h"
#include "lua/runtime/runtime.h"

namespace {

using ovra::LuaWatchdog;

TEST(WatchdogThreads, BreaksAnEndlessLoopFromItsOwnThread) {
    OvraEngine::Debug::SetConsoleOutput(false);
    OvraEngine::Engine engine;
    ovra::lua::LuaState lua;
    // Every reading of this clock is ten seconds later than the one before: the limit passes
    // after a few checks without anything waiting on real time.
    std::atomic<int> readings{0};
    LuaWatchdog::Options o;
    o.period = std::chrono::milliseconds(1);
    o.steady_now = [&] { return 10.0 * readings.fetch_add(1); };
    LuaWatchdog dog(o);
    dog.Start(lua.L());
    std::string err;
    lua.errorHandler = [&](const std::string& m) { err = m; };
    dog.StartEnterLua();
    EXPECT_FALSE(lua.DoString("while true do end"));
    dog.EndEnterLua();
    EXPECT_NE(err.find(ovra::lua::kBreakMessage), std::string::npos) << err;
    dog.Stop();
    EXPECT_TRUE(lua.DoString("x = 0 for i = 1, 100000 do x = x + i end"));  // no break left behind
}

TEST(WatchdogThreads, StampsRaceChecksWithoutDataRaces) {
    OvraEngine::Debug::SetConsoleOutput(false);
    OvraEngine::Engine engine;
    ovra::lua::LuaState lua;
    std::atomic<int> readings{0};
    LuaWatchdog::Options o;
    o.period = std::chrono::milliseconds(1);
    o.steady_now = [&] { return 0.01 * readings.fetch_add(1); };
    LuaWatchdog dog(o);
    dog.Start(lua.L());
    // Short guarded calls while the thread checks: any break that lands is dropped on leave,
    // so the last call must run clean.
    for (int i = 0; i < 2000; ++i) {
        dog.StartEnterLua();
        (void)dog.last_enter_lua_time();
        dog.EndEnterLua();
    }
    dog.Stop();
    EXPECT_FALSE(dog.running());
    EXPECT_TRUE(lua.DoString("y = 1"));
}

}  // namespace
