// The entry object: the one scene component that starts the system and drives the scripts.
//
// Placed in the start scene (or added by the runner), it registers itself as the singleton that
// survives scene loads, opens the log, brings up the bundle layer, creates the script host and
// forwards every frame, fixed step, late frame and application event to the six Lua globals
// (GameInit, GameDestroy, GameUpdate, GameFixedUpdate, GameLateUpdate, GameAppEvent). The three
// frame calls and the quit's GameDestroy are guarded by the watchdog. The scripts ask for a
// restart of the whole script side through the "GameEntry" script class and confirm quitting
// through its is_comfrim_quit flag.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <lua.hpp>

#include "engine/core/coroutine.h"
#include "framework/core/singleton.h"
#include "framework/entry/game_lua_entry.h"
#include "framework/entry/lua_watchdog.h"

namespace ovra {

class GameEntry : public Singleton<GameEntry> {
public:
    static constexpr int kWatchCheckTime = 40;

    // Process-wide notice that the quality settings changed; subscribe from any thread.
    class QualityNotification {
    public:
        int Add(std::function<void()> fn);
        void Remove(int id);
        bool empty() const;
        void Raise() const;

    private:
        mutable std::mutex mutex_;
        std::vector<std::pair<int, std::function<void()>>> subscribers_;
        int next_ = 0;
    };
    static QualityNotification OnQualitySettingChanged;
    static void SendOnQualitySettingChanged();

    GameEntry();
    ~GameEntry() override;

    // Engine callbacks.
    void Awake() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationQuit() override;
    void DoAwake() override;
    void DoDestroy() override;

    // The quit request: answers whether the application may quit.
    bool OnWantsToQuit();
    void StartEnterLua() { watchdog_.StartEnterLua(); }
    void EndEnterLua() { watchdog_.EndEnterLua(); }
    void StartWatchDeadLoop();
    void StopWatchDeadLoop() { watchdog_.Stop(); }

    GameLuaEntry* game_lua_entry() const { return game_lua_entry_.get(); }
    LuaWatchdog& watchdog() { return watchdog_; }
    // Whether a start routine is under way.
    bool starting() const { return start_routine_.running(); }
    double last_enter_lua_time() const { return watchdog_.last_enter_lua_time(); }

    bool is_inited = false;
    bool need_restart = false;
    int restart_type = 0;
    bool is_comfrim_quit = true;

private:
    OvraEngine::Coroutine StartGame();
    void Restart();
    void DropScriptHost(bool callDestroy);
    // Every call into Lua goes through here: a quit granted while the scripts are running (they
    // asked for it) is carried out once the outermost call has returned, never under their feet.
    template <class F>
    void CallLua(bool guarded, F&& call);
    void QuitStep();
    void SubscribeProcessHandlers();
    void UnsubscribeProcessHandlers();

    std::unique_ptr<GameLuaEntry> game_lua_entry_;
    LuaWatchdog watchdog_;
    OvraEngine::CoroutineHandle start_routine_;
    int quit_handler_ = 0;
    int low_memory_handler_ = 0;
    int audio_handler_ = 0;
    int lua_depth_ = 0;
    bool quit_pending_ = false;
};

// Script class "GameEntry" (statics working on the singleton) with its parent type.
void RegisterGameEntryClass(lua_State* L);

}  // namespace ovra
