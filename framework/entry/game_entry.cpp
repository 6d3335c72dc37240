/*
 * Ties the script host to the engine's callbacks. Start launches a coroutine that subscribes the
 * process handlers, sets up bundles and shaders, and steps the host's set-up until it is ready;
 * only then does is_inited let frames and application events through to Lua. Those calls pass
 * through CallLua, which counts nesting so that a quit can wait for the scripts to return. Restart
 * requests and quit consent are plain flags that the scripts set through the class table
 * registered at the end and that the engine callbacks act on later.
 */
#include "framework/entry/game_entry.h"

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/core/type_registry.h"
#include "engine/physics/physics.h"
#include "framework/log/game_log.h"
#include "framework/resources/asset_bundle_manager.h"
#include "framework/resources/shader_mgr.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace ovra {

using OvraEngine::Application;

// ---- quality notification ------------------------------------------------------------------
GameEntry::QualityNotification GameEntry::OnQualitySettingChanged;

// Ids start at 1, because the counter is raised before use.
int GameEntry::QualityNotification::Add(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    subscribers_.emplace_back(++next_, std::move(fn));
    return next_;
}
void GameEntry::QualityNotification::Remove(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(subscribers_, [id](const auto& s) { return s.first == id; });
}
bool GameEntry::QualityNotification::empty() const {
    std::lock_guard lock(mutex_);
    return subscribers_.empty();
}
// Handlers are copied under the lock and called after it is released, so one may call Add or
// Remove without deadlocking on the mutex. A handler removed while a Raise is under way can
// therefore still be called once from the copy.
void GameEntry::QualityNotification::Raise() const {
    std::vector<std::function<void()>> copy;
    {
        std::lock_guard lock(mutex_);
        for (const auto& s : subscribers_) copy.push_back(s.second);
    }
    for (auto& fn : copy)
        if (fn) fn();
}

void GameEntry::SendOnQualitySettingChanged() {
    if (!OnQualitySettingChanged.empty()) OnQualitySettingChanged.Raise();
}

// Example: during GameUpdate the depth is 1; a quit request raises an event and takes it to 2. If
// the quit is granted meanwhile, OnApplicationQuit only sets quit_pending_. The event's return
// brings the depth to 1 and nothing happens; GameUpdate's return brings it to 0 and QuitStep runs.
// Unguarded calls are counted too, but carry no time limit.
template <class F>
void GameEntry::CallLua(bool guarded, F&& call) {
    ++lua_depth_;
    if (guarded) StartEnterLua();
    call();
    if (guarded) EndEnterLua();
    if (--lua_depth_ == 0 && quit_pending_) {
        // Cleared first, so the pending quit is carried out once and not again after a later call.
        quit_pending_ = false;
        QuitStep();
    }
}

// ---- life cycle ---------------------------------------------------------------------------
GameEntry::GameEntry() {
    LuaWatchdog::Options o;
    o.limit_seconds = kWatchCheckTime;
    watchdog_.set_options(std::move(o));
}

GameEntry::~GameEntry() {
    // Whatever ended the process, the watchdog does not outlive the state it signals.
    watchdog_.Stop();
    // The handlers capture this, so they must be gone before the object is.
    UnsubscribeProcessHandlers();
}

void GameEntry::Awake() {
    // A second entry object (the start scene loaded again) only disables itself: the log, the
    // physics switch and everything else happen for the registered one, in DoAwake.
    SingletonAwake();
}

void GameEntry::DoAwake() {
    OvraEngine::Physics::set_autoSimulation(false);  // the scripts step physics themselves
    GameLog::InitGameLog();
}

void GameEntry::Start() {
    if (!IsRegisteredInstance()) return;
    OvraEngine::Screen::set_sleepTimeout(OvraEngine::Screen::kNeverSleep);
    // The handle is kept so that Restart can stop a start that has not finished.
    start_routine_ = StartCoroutine(StartGame());
}

void GameEntry::SubscribeProcessHandlers() {
    // StartGame runs again on each restart; dropping the old ids first keeps one set of handlers
    // instead of adding another.
    UnsubscribeProcessHandlers();
    quit_handler_ = Application::AddWantsToQuit([this] { return OnWantsToQuit(); });
    low_memory_handler_ = Application::AddLowMemory([this] {
        if (is_inited && game_lua_entry_)
            CallLua(false, [this] { game_lua_entry_->AppEvent("OnLowMemory", lua::Value()); });
    });
    audio_handler_ = Application::AddAudioConfigurationChanged([this](bool changed) {
        if (is_inited && game_lua_entry_)
            CallLua(false, [&] { game_lua_entry_->AppEvent("OnAudioConfigurationChanged", lua::Value(changed)); });
    });
}

void GameEntry::UnsubscribeProcessHandlers() {
    // Zero marks a handler that is not registered. Resetting the ids lets DoDestroy and the
    // destructor both call this without removing anything twice.
    for (int* id : {&quit_handler_, &low_memory_handler_, &audio_handler_}) {
        if (*id) Application::RemoveHandler(*id);
        *id = 0;
    }
}

// Each unfinished DoInit gives control back to the engine, so set-up is spread over several
// resumes. is_inited is set only after the loop, which keeps frame calls and events away from a
// half-built host. The watchdog starts last, so GameInit is not under its limit.
OvraEngine::Coroutine GameEntry::StartGame() {
    SubscribeProcessHandlers();
    AssetBundles::AssetBundleManager::Initialize();
    ShaderMgr::InitByGame();
    if (!game_lua_entry_) {
        game_lua_entry_ = std::make_unique<GameLuaEntry>();
        while (!game_lua_entry_->DoInit()) co_yield nullptr;
    }
    is_inited = true;
    StartWatchDeadLoop();
}

void GameEntry::StartWatchDeadLoop() {
    // A start that failed before the host existed has nothing to watch.
    if (!game_lua_entry_ || !game_lua_entry_->lua_svr() || !game_lua_entry_->lua_svr()->luaState) return;
    watchdog_.Start(game_lua_entry_->lua_svr()->luaState->L());
}

// Pass false when DoDestroy has already run on the host, as QuitStep does because it has to stamp
// the leave between the two steps.
void GameEntry::DropScriptHost(bool callDestroy) {
    if (game_lua_entry_ && callDestroy) game_lua_entry_->DoDestroy();
    watchdog_.Stop();
    game_lua_entry_.reset();
}

void GameEntry::Restart() {
    if (OvraEngine::GameObject* camera = OvraEngine::GameObject::Find("Main Camera")) camera->SetActive(false);
    ShaderMgr::ClearAll();
    AssetBundles::AssetBundleManager::ClearAll();
    if (is_inited) {
        DropScriptHost(true);
        is_inited = false;
    } else {
        // A start still under way is ended first, so there is never a second one, and a host it
        // had begun is torn down (GameDestroy only if GameInit ran) so the new start builds a
        // fresh one and calls GameInit on it.
        if (start_routine_.running()) StopCoroutine(start_routine_);
        DropScriptHost(true);
    }
    start_routine_ = {};
    // Cleared after the old host's GameDestroy and before the new start: a request made by the old
    // scripts while closing is covered by this restart, while one made by the new scripts during
    // GameInit stays set for the next Update.
    need_restart = false;
    start_routine_ = StartCoroutine(StartGame());
}

void GameEntry::Update() {
    // Restart is done here, before any script call of this frame, because it disposes of the Lua
    // state. A script that asks for it only sets the flag and so returns into a state that still
    // exists.
    if (need_restart) Restart();
    if (is_inited && game_lua_entry_) CallLua(true, [this] { game_lua_entry_->Update(); });
    // Runs whether or not the host is ready, so also on the frames of a start under way.
    AssetBundles::AssetBundleManager::Update();
}

void GameEntry::FixedUpdate() {
    if (!is_inited || !game_lua_entry_) return;
    CallLua(true, [this] { game_lua_entry_->FixUpdate(); });
}

void GameEntry::LateUpdate() {
    if (is_inited && game_lua_entry_) CallLua(true, [this] { game_lua_entry_->LateUpdate(); });
    if (IsRegisteredInstance()) GameLog::LaterUpdate();
}

void GameEntry::OnApplicationPause(bool paused) {
    if (is_inited && game_lua_entry_)
        CallLua(false, [&] { game_lua_entry_->AppEvent("OnApplicationPause", lua::Value(paused)); });
}

void GameEntry::OnApplicationFocus(bool focused) {
    if (is_inited && game_lua_entry_)
        CallLua(false, [&] { game_lua_entry_->AppEvent("OnApplicationFocus", lua::Value(focused)); });
}

// With the flag false, the request is refused and the scripts get "wantsToQuit". To agree, they
// set is_comfrim_quit to true and ask the application to quit again; that second request returns
// true here. The flag starts as true, so scripts that never touch it do not hold up a quit.
bool GameEntry::OnWantsToQuit() {
    if (is_comfrim_quit) return true;
    if (is_inited && game_lua_entry_) CallLua(false, [this] { game_lua_entry_->AppEvent("wantsToQuit", lua::Value()); });
    return false;
}

void GameEntry::OnApplicationQuit() {
    if (lua_depth_ > 0) {
        quit_pending_ = true;
        return;
    }
    QuitStep();
}

// GameDestroy is stamped by hand here instead of going through CallLua. The leave stamp passes
// false because the state is gone by then and clearing a break signal would touch freed memory.
// is_inited stays true afterwards, so it is the null game_lua_entry_ that keeps later callbacks
// out of Lua.
void GameEntry::QuitStep() {
    if (is_inited && is_comfrim_quit && game_lua_entry_) {
        StartEnterLua();
        game_lua_entry_->DoDestroy();
        watchdog_.EndEnterLua(false);
        DropScriptHost(false);
    }
    // Quitting without the scripts' consent still ends the watchdog thread.
    watchdog_.Stop();
}

void GameEntry::DoDestroy() {
    if (!IsRegisteredInstance()) return;  // a duplicate owns neither the bundles nor the log
    watchdog_.Stop();
    UnsubscribeProcessHandlers();
    AssetBundles::AssetBundleManager::ClearAll();
    // Closed last, so the steps before it still have an open log.
    GameLog::CloseGameLog();
}

// ---- script class -------------------------------------------------------------------------
namespace {

// Throws instead of returning null. The callers here use it inside a ManualCall body, so the error
// is raised within the binding layer.
GameEntry& Entry() {
    GameEntry* e = GameEntry::Instance();
    if (!e) throw lua::Error("GameEntry: no entry object is running");
    return *e;
}

int Restart(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        GameEntry& e = Entry();
        // Only a call with exactly one argument sets the type: Restart(2) stores 2, while
        // Restart() and Restart(2, 3) store -1. The restart itself waits for the next Update.
        e.restart_type = call.ArgCount() == 1 ? call.Arg<int>(1) : -1;
        e.need_restart = true;
        call.Success();
    });
}

int Reload(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        if (GameLuaEntry* g = Entry().game_lua_entry()) g->Check2Reload();
        call.Success();
    });
}

int Crash(lua_State* L) {
    // The trap ends the process at once, so no result is reported.
    return lua::ManualCall(L, [](lua::Call&) { __builtin_trap(); });
}

int SendQuality(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        GameEntry::SendOnQualitySettingChanged();
        call.Success();
    });
}

// The class table's two fields read and write the singleton.
int ClassIndex(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    if (key && (std::string_view(key) == "restart_type" || std::string_view(key) == "is_comfrim_quit")) {
        return lua::ManualCall(L, [key](lua::Call& call) {
            GameEntry& e = Entry();
            call.Success();
            if (std::string_view(key) == "restart_type")
                call.Push(e.restart_type);
            else
                call.Push(e.is_comfrim_quit);
        });
    }
    // Reached for names other than the two fields. The parent's class table is looked up here
    // because this function is the __index of the class table; without a parent the answer is nil.
    lua_pushvalue(L, lua_upvalueindex(1));  // the parent's class table
    if (lua_isnil(L, -1)) return 1;
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    return 1;
}

// The two field names are never stored in the class table itself. Lua calls __index only for
// absent keys, so storing them would make later reads bypass the singleton.
int ClassNewIndex(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    if (key && std::string_view(key) == "restart_type") {
        return lua::ManualCall(L, [](lua::Call& call) {
            Entry().restart_type = call.Arg<int>(3);
            call.Success();
        });
    }
    if (key && std::string_view(key) == "is_comfrim_quit") {
        return lua::ManualCall(L, [](lua::Call& call) {
            Entry().is_comfrim_quit = call.Arg<bool>(3);
            call.Success();
        });
    }
    // Other names become ordinary entries of the class table. The set has to be raw, since a
    // normal one would call this function again.
    lua_rawset(L, 1);
    return 0;
}

}  // namespace

// The scripts confirm a quit by asking the engine again; until the engine's own application
// binding exists, a minimal one (Quit and the folders) is provided here.
void RegisterApplicationStandIn(lua_State* L) {
    // The lookup leaves one value on the stack if "OvraEngine" is no table and two if it is, so
    // the stack is cut back to the saved height in either case.
    const int top = lua_gettop(L);
    lua_getglobal(L, "OvraEngine");
    bool exists = lua_istable(L, -1) && lua_getfield(L, -1, "Application") != LUA_TNIL;
    lua_settop(L, top);
    if (exists) return;
    lua::Class<void>(L, "OvraEngine.Application")
        .Static("Quit", [] { return OvraEngine::Application::Quit(0); })
        .Constant("persistentDataPath", OvraEngine::Application::persistentDataPath())
        .Constant("streamingAssetsPath", OvraEngine::Application::streamingAssetsPath())
        .Constant("dataPath", OvraEngine::Application::dataPath());
}

void RegisterGameEntryClass(lua_State* L) {
    RegisterApplicationStandIn(L);
    OvraEngine::TypeRegistry::RegisterAbstract<Singleton<GameEntry>, OvraEngine::ScriptBehaviour>(
        "ovra.Singleton_GameEntry");
    OvraEngine::TypeRegistry::Register<GameEntry, Singleton<GameEntry>>("ovra.GameEntry");
    // The parent class is registered before "GameEntry", which names it as its parent and whose
    // metatable below needs the parent's table.
    lua::Class<Singleton<GameEntry>>(L, "ovra.Singleton_GameEntry", "OvraEngine.Behaviour");
    auto cls = lua::Class<GameEntry>(L, "GameEntry", "ovra.Singleton_GameEntry")
                   .StaticRaw("Restart", &Restart)
                   .StaticRaw("Reload", &Reload)
                   .StaticRaw("Crash", &Crash)
                   .StaticRaw("SendQualitySettingChanged", &SendQuality);
    lua::detail::PushClassTable(L, cls.info());
    lua_newtable(L);
    lua::detail::PushClassTable(L, cls.info()->parent);
    // Takes the parent's table off the stack as its upvalue, leaving the new metatable on top of
    // the class table. The calls after it fill in and attach the metatable, and the final pop
    // restores the stack.
    lua_pushcclosure(L, &ClassIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &ClassNewIndex);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

}  // namespace ovra
