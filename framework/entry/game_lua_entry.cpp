/*
 * Builds the script side in steps and passes frame calls and events on to it. DoInit creates the
 * reader, registers the binders and then advances the host's own set-up routine, one step per
 * call, before starting the main module. The forwards test lua_svr_, which exists from the first
 * DoInit until DoDestroy.
 */
#include "framework/entry/game_lua_entry.h"

#include "engine/core/log.h"
#include "framework/entry/game_entry.h"
#include "framework/event/game_event.h"
#include "framework/extensions/manual_wraps.h"
#include "framework/ui_input/ui_input_lua.h"
#include "framework/log/game_log.h"
#include "framework/resources/bundle_set_lua.h"
#include "framework/resources/load_operation_lua.h"
#include "framework/resources/resources_lua.h"
#include "framework/script/binder_registry.h"
#include "framework/script/lib_lua_dll.h"
#include "framework/utils/native_app_utils.h"
#include "lua/binding/engine_classes.h"
#include "lua/runtime/runtime.h"

namespace ovra {

GameLuaEntry::GameLuaEntry() = default;
GameLuaEntry::~GameLuaEntry() = default;

// Has to run before the host's Init, so that the binders are in the registry by then.
void GameLuaEntry::AddFrameworkBinders() {
    LuaBinderRegistry::AddOnce({"ovra.engine.core", 0, [] { return lua::EngineClassBindList(); }});
    LuaBinderRegistry::AddOnce({"ovra.framework", 100, [] {
                                    return std::vector<BindFunction>{&RegisterGameEventClasses, &RegisterNativeUtilClasses,
                                                                     &RegisterLogClasses, &RegisterGameEntryClass,
                                                                     &AssetBundles::RegisterBundleSetClasses,
                                                                     &AssetBundles::RegisterLoadOperationClasses,
                                                                     &RegisterResourceClasses};
                                }});
    // The hand-written scene-object, physics and animator members ride on the engine classes.
    InstallScriptExtensions();
    AddUIInputBinder();
}

// The first call does all the preparation and begins the host's routine; each later call moves
// that routine one step. If it needs two more steps, the first two calls return false and the
// third goes on to run the main module and returns true.
bool GameLuaEntry::DoInit() {
    if (finished_) return true;
    if (!init_) {
        if (_is_inited_) return true;  // an earlier set-up ended by an error: not run twice
        _is_inited_ = true;
        LibLuaDLL::DoInit();
        _script_reader_ = std::make_unique<LuaScriptReader>();
        _script_reader_->DoInit();
        AddFrameworkBinders();
        lua_svr_ = std::make_unique<LuaSvr>();
        init_ = lua_svr_->Init(nullptr, nullptr, LSF_BASIC);
    } else if (!init_->done()) {
        init_->MoveNext();
    }
    if (!init_->done()) return false;
    init_.reset();
    finished_ = true;
    lua_State* L = lua_svr_->luaState->L();
    // Opened before Start, so the main module can use it from its first line. The one value it
    // leaves is popped to keep the stack level.
    luaopen_map_manager(L);
    lua_pop(L, 1);
    lua_svr_->Start("GameEntry", "GameInit", "GameDestroy", "GameUpdate", "GameFixedUpdate", "GameLateUpdate",
                    "GameAppEvent");
    // Set only once Start has returned; DoDestroy reads it to decide whether GameDestroy may be
    // called.
    started_ = true;
    return true;
}

void GameLuaEntry::Update() {
    if (lua_svr_) lua_svr_->Update();
}
void GameLuaEntry::FixUpdate() {
    if (lua_svr_) lua_svr_->FixUpdate();
}
void GameLuaEntry::LateUpdate() {
    if (lua_svr_) lua_svr_->LateUpdate();
}
void GameLuaEntry::AppEvent(const std::string& type, const lua::Value& data) {
    if (lua_svr_) lua_svr_->AppEvent(type, data);
}

void GameLuaEntry::DoDestroy() {
    if (!lua_svr_) return;
    // A host whose main module never ran has no GameDestroy to call, only a state to dispose.
    if (!started_) lua_svr_->luaDestroyFunc.Reset();
    lua_svr_->Destroy();
    // With the host gone, the forwards and a second DoDestroy do nothing.
    lua_svr_.reset();
    started_ = false;
}

void GameLuaEntry::Check2Reload() {
    if (_script_reader_) _script_reader_->Check2Reload();
}

}  // namespace ovra
