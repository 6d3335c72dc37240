/*
 * Watches for script calls that run too long. The calling thread stamps enter and leave, and a
 * background thread compares the open stamp with the limit. Both sides share the stamps, the
 * watched state and the stop flag under one mutex.
 */
#include "framework/entry/lua_watchdog.h"

#include "framework/utils/native_app_utils.h"
#include "lua/runtime/runtime.h"

namespace ovra {

LuaWatchdog::LuaWatchdog() = default;
LuaWatchdog::LuaWatchdog(Options options) : options_(std::move(options)) {}

LuaWatchdog::~LuaWatchdog() { Stop(); }

void LuaWatchdog::set_options(Options options) {
    // The thread reads the options without the lock, so it must have ended before they change.
    // Watching does not resume until Start or Attach is called.
    Stop();
    options_ = std::move(options);
}

double LuaWatchdog::SteadyNow() const {
    if (options_.steady_now) return options_.steady_now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LuaWatchdog::StartEnterLua() {
    const double wall = NativeAppUtils::GetTimeStamp();
    const double steady = SteadyNow();
    std::lock_guard lock(watch_lock);
    last_enter_lua_time_ = wall;
    enter_steady_ = steady;
    open_ = true;
}

void LuaWatchdog::EndEnterLua(bool state_alive) {
    std::lock_guard lock(watch_lock);
    last_enter_lua_time_ = 0.0;
    open_ = false;
    // A signal sent just before the call returned would otherwise stop the next one.
    if (watch_l && state_alive) luaS_ClearBreakSig(watch_l);
    if (!state_alive) watch_l = nullptr;
}

double LuaWatchdog::last_enter_lua_time() const {
    std::lock_guard lock(watch_lock);
    return last_enter_lua_time_;
}

bool LuaWatchdog::CheckOnce() {
    // The clock is read before the lock: a test clock may take its time.
    const double now = SteadyNow();
    std::lock_guard lock(watch_lock);
    if (!open_ || !watch_l || stop_) return false;
    // With a limit of 40 and an enter stamp of 100, a check at 140 sends nothing and one at 140.5
    // sends the break. The call stays open, so later checks send it again.
    if (now - enter_steady_ > options_.limit_seconds) {
        // Under the lock, so a leave stamp cannot complete while the signal is on its way.
        if (options_.send_break)
            options_.send_break(watch_l);
        else
            luaS_SetBreakSig(watch_l);
        return true;
    }
    return false;
}

void LuaWatchdog::Attach(lua_State* L) {
    Stop();
    std::lock_guard lock(watch_lock);
    watch_l = L;
    stop_ = false;
}

void LuaWatchdog::Start(lua_State* L) {
    Stop();
    {
        std::lock_guard lock(watch_lock);
        watch_l = L;
        stop_ = false;
    }
    thread_ = std::thread([this] { Watch(); });
}

void LuaWatchdog::Watch() {
    std::unique_lock lock(watch_lock);
    while (!stop_) {
        // CheckOnce takes the same mutex, which is not recursive, so it must be free here.
        lock.unlock();
        CheckOnce();
        lock.lock();
        if (stop_) break;
        wake_.wait_for(lock, options_.period, [this] { return stop_; });
    }
}

void LuaWatchdog::Stop() {
    {
        std::lock_guard lock(watch_lock);
        stop_ = true;
    }
    wake_.notify_all();
    // Joined without holding the lock, because the thread needs it to see stop_ and leave. The
    // state pointer is cleared only after that.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(watch_lock);
    watch_l = nullptr;
}

}  // namespace ovra
