// The watchdog of guarded Lua calls: the main thread stamps the start and end of each guarded
// call; a background thread sends the runtime's break signal to the script state while a call
// has been open longer than the limit, once per period until it returns.
//
// It measures with a steady clock (replaceable for tests), so a jump of the wall clock neither
// fires a break nor hides one. A break still pending when the call leaves is dropped, so it
// cannot stop the next call. Stop() ends the thread promptly, also out of its wait, and no
// signal follows it; the destructor stops and joins.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <lua.hpp>

namespace ovra {

class LuaWatchdog {
public:
    struct Options {
        double limit_seconds = 40.0;                    // a call may run this long
        std::chrono::milliseconds period{1000};         // between checks
        std::function<double()> steady_now;             // seconds; null: std::chrono::steady_clock
        std::function<void(lua_State*)> send_break;     // null: luaS_SetBreakSig
    };

    LuaWatchdog();
    explicit LuaWatchdog(Options options);
    ~LuaWatchdog();
    LuaWatchdog(const LuaWatchdog&) = delete;
    LuaWatchdog& operator=(const LuaWatchdog&) = delete;

    // Main thread: around each guarded call.
    void StartEnterLua();
    // `state_alive` false when the guarded call disposed of the state (the quit's GameDestroy):
    // there is no pending break left to drop then.
    void EndEnterLua(bool state_alive = true);

    // Stops a running thread first, then watches `L` from a new thread.
    void Start(lua_State* L);
    void Stop();
    bool running() const { return thread_.joinable(); }

    // One check as the thread makes it; answers whether a break was sent.
    bool CheckOnce();
    // Watches `L` without a thread: checks are then made by calling CheckOnce.
    void Attach(lua_State* L);

    // The enter stamp in seconds since 1970 (0: no guarded call open), for readers.
    double last_enter_lua_time() const;
    const Options& options() const { return options_; }
    void set_options(Options options);

private:
    double SteadyNow() const;
    void Watch();

    Options options_;
    mutable std::mutex watch_lock;
    double last_enter_lua_time_ = 0.0;  // wall clock, for readers
    double enter_steady_ = 0.0;         // steady clock, for the limit
    bool open_ = false;
    lua_State* watch_l = nullptr;
    std::thread thread_;
    std::condition_variable wake_;
    bool stop_ = false;
};

}  // namespace ovra
