// The game event queue: the one way, besides the entry object's six globals, that native code
// reports to the scripts. Producers append; the scripts drain the whole queue once per frame.
//
//   ovra::GameEventMgr::GetInstance()->GenerateEvent(ovra::GameEventMgr::ET_CustomEvent,
//                                                     go->GetInstanceID(), {std::string("open")});
//   for (auto& e : ovra::GameEventMgr::GetInstance()->GetAllEvents()) ...   // or from Lua
//
// Main thread only. The queue lives for the whole process and survives script restarts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/core/script_behaviour.h"
#include "lua/binding/state.h"

namespace OvraEngine {
class GameObject;
}

namespace ovra {

// A null parameter array and an empty one read the same to the scripts (n = 0), so the event
// holds its parameters by value: one allocation per event instead of two.
using EventParams = std::vector<lua::Value>;

struct GameEvent {
    // Logs an error for a tag that is not an int, a text or a double; the event stands anyway.
    GameEvent(int event_type, lua::Value event_tag, EventParams pms);

    int event_type_ = 0;
    lua::Value event_tag_;
    EventParams params_;
};

class GameEventMgr {
public:
    // Event codes.
    static constexpr int ET_ApplicationFocus = 3;
    static constexpr int ET_ApplicationPause = 4;
    static constexpr int ET_UIGuideMask = 130;
    static constexpr int ET_UIWebviewEvent = 131;
    static constexpr int ET_CustomEvent = 201;
    static constexpr int ET_AnimEvent = 301;
    static constexpr int ET_Resource = 401;
    static constexpr int ET_EffectEvent = 501;
    static constexpr int ET_Input = 701;
    static constexpr int ET_SDK = 750;
    static constexpr int ET_Voice = 751;
    static constexpr int ET_Timeline = 801;
    static constexpr int ET_Cutscene = 811;
    static constexpr int ET_Trigger = 851;
    static constexpr int ET_PlaySound = 852;
    static constexpr int ET_LuaReload = 901;
    static constexpr int ET_SceneGoLoadedOk = 902;
    static constexpr int InputType_JoystickStart = 20;
    static constexpr int InputType_JoystickMove = 21;
    static constexpr int InputType_JoystickEnd = 22;
    static constexpr int InputType_JoystickClick = 23;
    static constexpr int WebView_PageErrorReceived = 30;
    static constexpr int WebView_PageStarted = 31;
    static constexpr int WebView_PageFinished = 32;
    static constexpr int WebView_MessageReceived = 33;
    static constexpr int WebView_ShouldClose = 34;

    static GameEventMgr* GetInstance();

    void GenerateEvent(int event_type, lua::Value event_tag, EventParams pms = {});
    // A null parameter array.
    void GenerateEvent(int event_type, lua::Value event_tag, std::nullptr_t) {
        GenerateEvent(event_type, std::move(event_tag));
    }
    // Every queued event in order; the queue is empty afterwards.
    std::vector<GameEvent> GetAllEvents();
    // Pushes the drain form onto L (an array of event tables) and empties the queue.
    void PushAllEvents(lua_State* L);
    size_t pendingCount() const { return _events_ ? _events_->size() : 0; }

    // The per-object string trigger: code 201 with the object's instance id.
    void RegisterCustomEvent(OvraEngine::GameObject* go);
    void UnRegisterCustomEvent(OvraEngine::GameObject* go);

    // Widget hooks for codes 101 to 129 (the rows of framework/ui_input/ui_event_registration.h).
    // An object without the widget the code needs throws ovra::lua::Error and nothing changes;
    // codes outside the table do nothing.
    void RegisterUIEvent(OvraEngine::GameObject* go, int event_type);
    void UnRegisterUIEvent(OvraEngine::GameObject* go, int event_type);

private:
    void _AddEvent(GameEvent e);
    std::unique_ptr<std::vector<GameEvent>> _events_;
    static GameEventMgr* _sEventMgr;
};

// A component other code fires a named event through; the scripts subscribe via
// GameEventMgr.RegisterCustomEvent.
class CustomEventTrigger : public OvraEngine::ScriptBehaviour {
public:
    using EventListener = std::function<void(const std::string& event_name)>;
    void AddListener(EventListener ls) { event_listerner_ = std::move(ls); }
    void ClearListener() { event_listerner_ = nullptr; }
    void TriggerEvent(const std::string& event_name) {
        if (event_listerner_) event_listerner_(event_name);
    }
    bool hasListener() const { return static_cast<bool>(event_listerner_); }

private:
    EventListener event_listerner_;
};

// Script classes "GameEventMgr" (constants, registrations, the drain and pointer operations)
// and "CustomEventTrigger".
void RegisterGameEventClasses(lua_State* L);

}  // namespace ovra
