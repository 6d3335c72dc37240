/*
 * Queues events raised on the native side until the scripts collect them. GenerateEvent appends to
 * the queue, and PushAllEvents empties it into one Lua table with an entry for each event, in the
 * order they were raised. Custom triggers on scene objects feed the same queue through a listener.
 * The rest exposes the queue, the event constants and a few pointer operations to Lua as the class
 * "GameEventMgr".
 */
#include "framework/event/game_event.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/ui/event_system.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace ovra {

using lua::Value;

namespace {
// The kinds events carry most go straight to the VM; the rest through the binding layer.
inline void PushValue(lua_State* L, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Nil: lua_pushnil(L); return;
        case Value::Kind::Bool: lua_pushboolean(L, *v.As<bool>()); return;
        case Value::Kind::Int: lua_pushinteger(L, *v.As<lua_Integer>()); return;
        case Value::Kind::Double: lua_pushnumber(L, *v.As<double>()); return;
        case Value::Kind::String: {
            const std::string& s = *v.As<std::string>();
            // Pushed with its length, so a string containing zero bytes arrives whole.
            lua_pushlstring(L, s.data(), s.size());
            return;
        }
        default: v.Push(L);
    }
}
}  // namespace

GameEventMgr* GameEventMgr::_sEventMgr = nullptr;

GameEvent::GameEvent(int event_type, Value event_tag, EventParams pms)
    : event_type_(event_type), event_tag_(std::move(event_tag)), params_(std::move(pms)) {
    // Nil and Double tags are accepted as well as ints and strings. Any other kind is only logged:
    // the event is still built and queued.
    Value::Kind k = event_tag_.kind();
    if (k != Value::Kind::Nil && k != Value::Kind::Int && k != Value::Kind::String && k != Value::Kind::Double)
        OvraEngine::Debug::LogError("GameEvent的event_tag类型必须是int或者字符串");
}

GameEventMgr* GameEventMgr::GetInstance() {
    if (!_sEventMgr) _sEventMgr = new GameEventMgr();  // lives to the end of the process
    return _sEventMgr;
}

void GameEventMgr::_AddEvent(GameEvent e) {
    if (!_events_) _events_ = std::make_unique<std::vector<GameEvent>>();
    _events_->push_back(std::move(e));
}

void GameEventMgr::GenerateEvent(int event_type, Value event_tag, EventParams pms) {
    _AddEvent(GameEvent(event_type, std::move(event_tag), std::move(pms)));
}

// Hands over the events together with their storage, so the queue has to allocate again;
// PushAllEvents gives the storage back.
std::vector<GameEvent> GameEventMgr::GetAllEvents() {
    std::vector<GameEvent> out;
    if (_events_) out.swap(*_events_);
    return out;
}

// Leaves one array on the stack, empty if nothing was queued. An event with tag 12 and the single
// parameter "hit" becomes a table with "hit" at index 1, n = 1, event_tag = 12 and its event_type.
void GameEventMgr::PushAllEvents(lua_State* L) {
    std::vector<GameEvent> events;
    // The queue is emptied before any table is built, so an event raised during the conversion
    // lands in the queue for the next call and does not disturb the loop.
    if (_events_) events.swap(*_events_);
    lua_createtable(L, static_cast<int>(events.size()), 0);
    lua_Integer index = 0;
    for (const GameEvent& e : events) {
        const int n = static_cast<int>(e.params_.size());
        // Room for the parameters in the array part, and for the three named fields event_type,
        // event_tag and n.
        lua_createtable(L, n, 3);
        lua_pushinteger(L, e.event_type_);
        lua_setfield(L, -2, "event_type");
        PushValue(L, e.event_tag_);
        lua_setfield(L, -2, "event_tag");
        for (int i = 0; i < n; ++i) {
            PushValue(L, e.params_[static_cast<size_t>(i)]);
            lua_rawseti(L, -2, i + 1);
        }
        // A nil parameter leaves a hole in the array, where Lua's length operator is unreliable.
        // Scripts should take the count from n.
        lua_pushinteger(L, n);
        lua_setfield(L, -2, "n");
        lua_rawseti(L, -2, ++index);
    }
    // A queue that was drained keeps its storage for the next frame's events.
    if (_events_ && _events_->empty()) {
        // Reached only if the queue is still empty. Were events waiting there, the swap would move
        // them into this local vector and lose them when it goes out of scope.
        events.clear();
        _events_->swap(events);
    }
}

// A null object, or one without a CustomEventTrigger, is ignored silently.
void GameEventMgr::RegisterCustomEvent(OvraEngine::GameObject* go) {
    if (!go) return;
    auto* trigger = go->GetComponent<CustomEventTrigger>();
    if (!trigger) return;
    // The listener captures the id and not the object pointer, so it holds nothing that could
    // dangle. The id becomes the event's tag, which tells scripts which object fired; the name is
    // the only parameter.
    const int id = go->GetInstanceID();
    trigger->AddListener([id](const std::string& name) {
        GameEventMgr::GetInstance()->GenerateEvent(ET_CustomEvent, Value(id), std::vector<Value>{Value(name)});
    });
}

void GameEventMgr::UnRegisterCustomEvent(OvraEngine::GameObject* go) {
    if (!go) return;
    if (auto* trigger = go->GetComponent<CustomEventTrigger>()) trigger->ClearListener();
}

namespace {

using OvraEngine::ExecuteEvents;
using OvraEngine::GameObject;
using OvraEngine::PointerEventData;

// One pointer operation: the object's own handlers only, never its parents'.
template <class H>
int Pointer(lua_State* L, ExecuteEvents::EventFunction<H> fn) {
    return lua::ManualCall(L, [fn](lua::Call& call) {
        const int argc = call.ArgCount();
        // Two forms are accepted, the object alone or the object and a position. With the object
        // alone, the event keeps the default position of PointerEventData.
        if (argc != 1 && argc != 2) call.NoMatch();
        GameObject* go = call.Arg<GameObject*>(1);
        PointerEventData data;
        if (argc == 2) data.position = call.Arg<OvraEngine::Vector2>(2);
        // A null object is skipped and the call still reports success, so scripts need not test
        // for it first.
        if (go) ExecuteEvents::Execute<H>(go, &data, fn);
        call.Success();
    });
}

// In these four wrappers the handler interface and the function from ExecuteEvents must belong
// together, since both are typed by the same template argument.
int PointerClick(lua_State* L) { return Pointer<OvraEngine::IPointerClickHandler>(L, &ExecuteEvents::pointerClickHandler); }
int PointerDown(lua_State* L) { return Pointer<OvraEngine::IPointerDownHandler>(L, &ExecuteEvents::pointerDownHandler); }
int PointerUp(lua_State* L) { return Pointer<OvraEngine::IPointerUpHandler>(L, &ExecuteEvents::pointerUpHandler); }
int Drag(lua_State* L) { return Pointer<OvraEngine::IDragHandler>(L, &ExecuteEvents::dragHandler); }

int GetAllEvents(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        call.Success();
        GameEventMgr::GetInstance()->PushAllEvents(call.L());
    });
}

// The scripts hold the queue as the class table itself: GetInstance():GetAllEvents() works.
int GetInstance(lua_State* L) {
    // Creates the queue if needed, but what is returned is the class table. A call with a colon
    // then passes that table as argument 1, which GetAllEvents ignores and the two register
    // functions step over.
    GameEventMgr::GetInstance();
    lua_getglobal(L, "GameEventMgr");
    return 1;
}

// Static registrations may be called with the instance in front (GetInstance():Register...).
int FirstObjectArg(lua_State* L) { return lua_istable(L, 1) ? 2 : 1; }

int RegisterCustomEvent(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        // RegisterCustomEvent(go) has the object at index 1. GetInstance():RegisterCustomEvent(go)
        // has the class table at 1 and the object at 2.
        GameEventMgr::GetInstance()->RegisterCustomEvent(call.Arg<GameObject*>(FirstObjectArg(call.L())));
        call.Success();
    });
}
int UnRegisterCustomEvent(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        GameEventMgr::GetInstance()->UnRegisterCustomEvent(call.Arg<GameObject*>(FirstObjectArg(call.L())));
        call.Success();
    });
}

}  // namespace

void RegisterGameEventClasses(lua_State* L) {
    OvraEngine::TypeRegistry::Register<CustomEventTrigger, OvraEngine::ScriptBehaviour>("ovra.CustomEventTrigger");
    using M = GameEventMgr;
    // GetInstance looks this class up by its global name, so the name here and the one there must
    // change together.
    lua::Class<void>(L, "GameEventMgr")
        .StaticRaw("GetInstance", &GetInstance)
        .StaticRaw("GetAllEvents", &GetAllEvents)
        .StaticRaw("RegisterCustomEvent", &RegisterCustomEvent)
        .StaticRaw("UnRegisterCustomEvent", &UnRegisterCustomEvent)
        .StaticRaw("PointerClick", &PointerClick)
        .StaticRaw("PointerDown", &PointerDown)
        .StaticRaw("PointerUp", &PointerUp)
        .StaticRaw("Drag", &Drag)
        .Constant("ET_ApplicationFocus", M::ET_ApplicationFocus)
        .Constant("ET_ApplicationPause", M::ET_ApplicationPause)
        .Constant("ET_UIGuideMask", M::ET_UIGuideMask)
        .Constant("ET_UIWebviewEvent", M::ET_UIWebviewEvent)
        .Constant("ET_CustomEvent", M::ET_CustomEvent)
        .Constant("ET_AnimEvent", M::ET_AnimEvent)
        .Constant("ET_Resource", M::ET_Resource)
        .Constant("ET_EffectEvent", M::ET_EffectEvent)
        .Constant("ET_Input", M::ET_Input)
        .Constant("ET_SDK", M::ET_SDK)
        .Constant("ET_Voice", M::ET_Voice)
        .Constant("ET_Timeline", M::ET_Timeline)
        .Constant("ET_Cutscene", M::ET_Cutscene)
        .Constant("ET_Trigger", M::ET_Trigger)
        .Constant("ET_PlaySound", M::ET_PlaySound)
        .Constant("ET_LuaReload", M::ET_LuaReload)
        .Constant("ET_SceneGoLoadedOk", M::ET_SceneGoLoadedOk)
        .Constant("InputType_JoystickStart", M::InputType_JoystickStart)
        .Constant("InputType_JoystickMove", M::InputType_JoystickMove)
        .Constant("InputType_JoystickEnd", M::InputType_JoystickEnd)
        .Constant("InputType_JoystickClick", M::InputType_JoystickClick)
        .Constant("WebView_PageErrorReceived", M::WebView_PageErrorReceived)
        .Constant("WebView_PageStarted", M::WebView_PageStarted)
        .Constant("WebView_PageFinished", M::WebView_PageFinished)
        .Constant("WebView_MessageReceived", M::WebView_MessageReceived)
        .Constant("WebView_ShouldClose", M::WebView_ShouldClose);
    // Scripts can fire a trigger and clear its listeners, but there is no method here for adding
    // one; that goes through RegisterCustomEvent.
    lua::Class<CustomEventTrigger>(L, "CustomEventTrigger", "OvraEngine.Behaviour")
        .Method("TriggerEvent", [](CustomEventTrigger& t, std::string name) { t.TriggerEvent(name); })
        .Method("ClearListener", [](CustomEventTrigger& t) { t.ClearListener(); });
}

}  // namespace ovra
