// The owner of the script reader and the script host: runs their set-up in order and forwards
// the frame steps. Every forward does nothing while there is no host.
#pragma once

#include <memory>
#include <string>

#include "framework/lua/lua_script_reader.h"
#include "framework/script/lua_svr.h"

namespace ovra {

class GameLuaEntry {
public:
    GameLuaEntry();
    ~GameLuaEntry();

    // The set-up routine, one part per call; true once it has finished (at once when it has run
    // before): native hooks, the script reader and its packs, the script host and its bindings,
    // "map_manager", then the main module "GameEntry" and GameInit(). Driven by the caller's
    // routine, so ending that routine ends this one too.
    bool DoInit();
    void Update();
    void FixUpdate();
    void LateUpdate();
    void AppEvent(const std::string& type, const lua::Value& data);
    // GameDestroy() (only when GameInit was called on this host), then the state is disposed.
    void DoDestroy();
    void Check2Reload();

    LuaSvr* lua_svr() const { return lua_svr_.get(); }
    LuaScriptReader* script_reader() const { return _script_reader_.get(); }
    // The main module was run and GameInit called.
    bool started() const { return started_; }

    // Adds the binders of the engine core and of this layer (once per process; again after a
    // registry was cleared).
    static void AddFrameworkBinders();

private:
    std::unique_ptr<LuaScriptReader> _script_reader_;
    bool _is_inited_ = false;
    std::unique_ptr<LuaSvr> lua_svr_;
    bool started_ = false;
    std::shared_ptr<LuaSvr::InitRoutine> init_;
    bool finished_ = false;
};

}  // namespace ovra
