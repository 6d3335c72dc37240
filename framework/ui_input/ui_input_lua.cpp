/*
 * Exposes the pointer components, the joystick, the screen position queries, UI event registration
 * and gamepad reading to Lua. The raw functions read and check their arguments inside a
 * ManualCall, throw a script error on a bad one, and push results after reporting success. Pointer
 * events made by scripts are rebuilt from tables into C++ events. Gamepads and controls travel as
 * userdata that hold a raw pointer, and each use looks that pointer up among the connected devices
 * before following it. The binder entry added at the end supplies the function that registers all
 * of this on a Lua state.
 */
#include "framework/ui_input/ui_input_lua.h"

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/input/gamepad.h"
#include "engine/ui/canvas.h"
#include "framework/event/game_event.h"
#include "framework/script/binder_registry.h"
#include "framework/ui_input/game_event_input.h"
#include "framework/ui_input/ui_event_registration.h"
#include "framework/ui_input/ui_event_trigger.h"
#include "framework/ui_input/ui_joystick.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace ovra {

using OvraEngine::GameObject;
using OvraEngine::PointerEventData;
using OvraEngine::Vector2;

namespace {

// A pointer event handed in by a script: nil, or a table with any of position, delta,
// pressPosition (two-component vectors), clickCount, pointerId (ints) and pointerEnter (an
// object). Without pointerEnter the handler's own object is the entered one.
PointerEventData ReadPointerEvent(lua::Call& call, int index, GameObject* self) {
    // These defaults are the whole event when the script passes nothing: one click, entered on the
    // handler's own object, the other fields as PointerEventData sets them.
    PointerEventData e;
    e.pointerEnter = OvraEngine::WeakRef<GameObject>(self);
    e.clickCount = 1;
    const int type = call.TypeOf(index);
    if (type == LUA_TNONE || type == LUA_TNIL) return e;
    if (type != LUA_TTABLE) throw lua::Error("argument " + std::to_string(index) + ": a pointer event table expected");
    lua::LuaTable t = call.Arg<lua::LuaTable>(index);
    // A missing key leaves the field as it was, while a value of another type is an error.
    auto vec = [&](const char* key, Vector2& out) {
        lua::Value v = t.Get(key);
        if (const auto* p = v.As<Vector2>()) out = *p;
        else if (!v.IsNil()) throw lua::Error(std::string("pointer event field ") + key + ": a Vector2 expected");
    };
    vec("position", e.position);
    vec("delta", e.delta);
    // Must stand between the two reads: a table with only position (10, 20) also gets
    // pressPosition (10, 20), and an explicit pressPosition then overrides the copy.
    e.pressPosition = e.position;
    vec("pressPosition", e.pressPosition);
    if (lua::Value v = t.Get("clickCount"); !v.IsNil()) e.clickCount = static_cast<int>(v.AsInt());
    if (lua::Value v = t.Get("pointerId"); !v.IsNil()) e.pointerId = static_cast<int>(v.AsInt());
    // An engine object that is not a GameObject, such as a component, fails the cast, and the
    // handler then sees null and not its own object.
    if (lua::Value v = t.Get("pointerEnter"); !v.IsNil())
        e.pointerEnter = OvraEngine::WeakRef<GameObject>(dynamic_cast<GameObject*>(v.AsObject()));
    return e;
}

// Taking the handler as a template argument makes each instantiation a plain function that Lua can
// call without extra state. The component is argument 1 and the event table argument 2.
template <class C, void (C::*Handler)(PointerEventData*)>
int Handle(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        C* self = call.Self<C>();
        // The event lives on this call's stack, so a handler must not keep the pointer after it
        // returns.
        PointerEventData e = ReadPointerEvent(call, 2, self->gameObject());
        (self->*Handler)(&e);
        call.Success();
    });
}

// Static registrations may be called with the instance in front (GetInstance():Register...).
int FirstObjectArg(lua_State* L) { return lua_istable(L, 1) ? 2 : 1; }

// The operation is a template argument, so registering and unregistering share one body.
template <void (GameEventMgr::*Op)(GameObject*, int)>
int UIRegistration(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        // A table in front is taken as the instance and shifts both arguments by one. Called on
        // the instance, the object is argument 2 and the code 3; called as a static, they are 1
        // and 2.
        const int first = FirstObjectArg(call.L());
        GameObject* go = call.Arg<GameObject*>(first);
        const int code = call.Arg<int>(first + 1);
        (GameEventMgr::GetInstance()->*Op)(go, code);
        call.Success();
    });
}

// ---- gamepad access -----------------------------------------------------------------------------

// A device or control handed to the scripts: checked against the connected devices on every
// use, so a removed gamepad gives a script error instead of a dangling read.
struct InputBox {
    enum Kind { kPad, kControl } kind;
    // Not owned: the device list holds the object, and collecting the box frees nothing but the
    // box. It may outlive its target, so compare it with the connected devices before
    // dereferencing it.
    void* ptr;
};
// These registry names serve as type tags: a box is recognised by its metatable.
constexpr const char* kPadMeta = "ovra.GamepadBox";
constexpr const char* kStickMeta = "ovra.StickControlBox";
constexpr const char* kControlMeta = "ovra.InputControlBox";

// Compares addresses only and never follows pad, so it can be asked about a pointer whose gamepad
// is gone.
bool PadConnected(const OvraEngine::Gamepad* pad) {
    for (const auto& p : OvraEngine::Gamepad::all())
        if (p.get() == pad) return true;
    return false;
}
// Searches the controls of each connected gamepad, again by address alone, since c may point to a
// control that no longer exists.
bool ControlConnected(const OvraEngine::InputControl* c) {
    for (const auto& p : OvraEngine::Gamepad::all())
        for (const auto& control : p->allControls())
            if (control.get() == c) return true;
    return false;
}

void PushBox(lua_State* L, InputBox::Kind kind, void* ptr, const char* meta) {
    // Null becomes nil for the script, which is how CurrentPad reports that there is no current
    // gamepad.
    if (!ptr) {
        lua_pushnil(L);
        return;
    }
    // Lua owns this memory and releases it without running a destructor, so InputBox has to stay a
    // plain struct.
    auto* box = static_cast<InputBox*>(lua_newuserdata(L, sizeof(InputBox)));
    box->kind = kind;
    box->ptr = ptr;
    luaL_setmetatable(L, meta);
}
// The run-time type picks the metatable: a stick gets the one that also offers the stick reads.
// The pointer is stored as an InputControl pointer, which ControlArg relies on.
void PushControl(lua_State* L, OvraEngine::InputControl* c) {
    const bool stick = dynamic_cast<OvraEngine::StickControl*>(c) != nullptr;
    PushBox(L, InputBox::kControl, c, stick ? kStickMeta : kControlMeta);
}

OvraEngine::Gamepad* PadArg(lua::Call& call) {
    auto* box = static_cast<InputBox*>(lua_touserdata(call.L(), 1));
    // Being userdata is not enough: a control box passes the first test and is turned away by the
    // metatable test. Only after both may its pointer be read.
    if (!box || !(luaL_testudata(call.L(), 1, kPadMeta))) throw lua::Error("argument 1: a gamepad expected");
    auto* pad = static_cast<OvraEngine::Gamepad*>(box->ptr);
    // Throws before the caller can touch the device, so the functions using PadArg need no check
    // of their own.
    if (!PadConnected(pad)) throw lua::Error("the gamepad is no longer connected");
    return pad;
}
OvraEngine::InputControl* ControlArg(lua::Call& call) {
    lua_State* L = call.L();
    // Both tags are accepted because a stick box also carries the general control functions.
    if (!luaL_testudata(L, 1, kStickMeta) && !luaL_testudata(L, 1, kControlMeta))
        throw lua::Error("argument 1: an input control expected");
    // The void pointer was made from an InputControl pointer, so it must be cast back to exactly
    // that type; ReadStick narrows it afterwards with a checked cast.
    auto* c = static_cast<OvraEngine::InputControl*>(static_cast<InputBox*>(lua_touserdata(L, 1))->ptr);
    if (!ControlConnected(c)) throw lua::Error("the input control's gamepad is no longer connected");
    return c;
}

// T selects the kind of child control to look up, giving one Lua function for buttons, sticks and
// d-pads each.
template <class T>
int GetTypedControl(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        OvraEngine::Gamepad* pad = PadArg(call);
        const std::string name = call.Arg<std::string>(2);
        // Converted to the base class here, before it is boxed, so that every control box holds
        // the same pointer type.
        OvraEngine::InputControl* c = pad->GetChildControl<T>(name);
        call.Success();
        if (c)
            PushControl(call.L(), c);
        else
            lua_pushnil(call.L());
    });
}

// Reads no arguments, so it works both from the global table and through a gamepad box.
int CurrentPad(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        call.Success();
        PushBox(call.L(), InputBox::kPad, OvraEngine::Gamepad::current(), kPadMeta);
    });
}

// The flag chooses between this frame's value and the previous frame's at compile time, so both
// reads share the same checks.
template <bool Previous>
int ReadStick(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        auto* stick = dynamic_cast<OvraEngine::StickControl*>(ControlArg(call));
        // Reached when a script takes the function from the global table and passes it another
        // kind of control, such as a button.
        if (!stick) throw lua::Error("argument 1: a stick control expected");
        call.Success();
        call.Push(Previous ? stick->ReadValueFromPreviousFrame() : stick->ReadValue());
    });
}

int IsActuated(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        // Read before Success, so a disconnected control throws before the call is reported as
        // successful.
        bool v = ControlArg(call)->IsActuated(0.0f);
        call.Success();
        call.Push(v);
    });
}
int IsPressed(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        bool v = ControlArg(call)->IsPressed();
        call.Success();
        call.Push(v);
    });
}
int BoxName(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        // The name is copied into a local string before success is reported, for the same reason
        // as in the reads above.
        std::string n = ControlArg(call)->name();
        call.Success();
        call.Push(n);
    });
}

// A global table `name` with the functions; a metatable per box kind reads from the tables.
void SetFunctions(lua_State* L, int table, std::initializer_list<std::pair<const char*, lua_CFunction>> fns) {
    // A relative index would shift with each push: with the table at -1, pushing a function makes
    // -1 the function itself. The absolute index stays valid through the loop.
    table = lua_absindex(L, table);
    for (const auto& [n, f] : fns) {
        lua_pushcfunction(L, f);
        lua_setfield(L, table, n);
    }
}

void RegisterGamepadHelpers(lua_State* L) {
    const std::initializer_list<std::pair<const char*, lua_CFunction>> pad = {
        {"GetButtonControl", &GetTypedControl<OvraEngine::ButtonControl>},
        {"GetStickControl", &GetTypedControl<OvraEngine::StickControl>},
        {"GetDpadControl", &GetTypedControl<OvraEngine::DpadControl>},
        {"current", &CurrentPad}};
    const std::initializer_list<std::pair<const char*, lua_CFunction>> stick = {
        {"ReadValue", &ReadStick<false>}, {"ReadValueFromPreviousFrame", &ReadStick<true>}};
    const std::initializer_list<std::pair<const char*, lua_CFunction>> control = {
        {"IsActuated", &IsActuated}, {"IsPressed", &IsPressed}, {"name", &BoxName}};

    // Each lua_setglobal pops the table it stores, so these three blocks leave the stack as they
    // found it.
    lua_newtable(L);
    SetFunctions(L, -1, pad);
    lua_setglobal(L, "GamePadManualWrap");
    lua_newtable(L);
    SetFunctions(L, -1, stick);
    lua_setglobal(L, "StickControlManualWrap");
    lua_newtable(L);
    SetFunctions(L, -1, control);
    lua_setglobal(L, "InputControlManaualWrap");

    // Pushes the metatable, or the existing one if the name is already registered, so running this
    // again only replaces its __index.
    luaL_newmetatable(L, kPadMeta);
    lua_newtable(L);
    // Fills a table separate from the global one, so a function that a script adds to
    // GamePadManualWrap does not appear on the boxes.
    SetFunctions(L, -1, pad);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    luaL_newmetatable(L, kStickMeta);
    lua_newtable(L);
    SetFunctions(L, -1, stick);
    // Both sets go into one table, so a stick box answers IsPressed and name as well as ReadValue.
    // The two sets share no names; a shared one would be overwritten here.
    SetFunctions(L, -1, control);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    luaL_newmetatable(L, kControlMeta);
    lua_newtable(L);
    SetFunctions(L, -1, control);
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
}

// ---- GameEventInput statics -------------------------------------------------------------------

int IsTouchOnUI(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        OvraEngine::Touch touch;
        // Accepts a table with a fingerId or the bare finger id. Only that field is filled in; the
        // rest of the touch keeps its defaults.
        if (call.TypeOf(1) == LUA_TTABLE)
            touch.fingerId = static_cast<int>(call.Arg<lua::LuaTable>(1).Get("fingerId").AsInt());
        else
            touch.fingerId = call.Arg<int>(1);
        bool on = GameEventInput::IsTouchOnUI(touch);
        call.Success();
        call.Push(on);
    });
}

int GetCanvas(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        UIJoystick* j = call.Self<UIJoystick>();
        call.Success();
        // The weak reference gives null once the canvas is destroyed.
        call.Push(static_cast<OvraEngine::Object*>(j->canvas_.Get()));
    });
}
int SetCanvas(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        UIJoystick* j = call.Self<UIJoystick>();
        // An explicit nil clears the canvas.
        OvraEngine::Object* o = call.TypeOf(2) == LUA_TNIL ? nullptr : call.Arg<OvraEngine::Object*>(2);
        auto* canvas = dynamic_cast<OvraEngine::Canvas*>(o);
        // The cast gives null both for nil and for an object of another type, so o tells them
        // apart. Throwing here leaves the previous canvas in place.
        if (o && !canvas) throw lua::Error("canvas_: a Canvas expected");
        j->canvas_ = OvraEngine::WeakRef<OvraEngine::Canvas>(canvas);
        call.Success();
    });
}

}  // namespace

void RegisterUIInputClasses(lua_State* L) {
    // This call and the next do their work once per process, so binding a further Lua state
    // repeats only the class registrations below.
    RegisterUIInputTypes();
    UIEventRegistry::AddBuiltinRows();
    using R = UIEventRegistry;
    // Adds to the GameEventMgr class in Lua. All 29 codes become constants, including those
    // without a built-in row, such as ET_UITreeViewChange; registering one of those logs a warning
    // and hooks nothing until its widget adds a row.
    lua::Class<void>::Extend(L, "GameEventMgr")
        .StaticRaw("RegisterUIEvent", &UIRegistration<&GameEventMgr::RegisterUIEvent>)
        .StaticRaw("UnRegisterUIEvent", &UIRegistration<&GameEventMgr::UnRegisterUIEvent>)
        .Constant("ET_UIOnClicked", R::ET_UIOnClicked)
        .Constant("ET_UIToggle", R::ET_UIToggle)
        .Constant("ET_UIPress", R::ET_UIPress)
        .Constant("ET_UIRelease", R::ET_UIRelease)
        .Constant("ET_UIEnter", R::ET_UIEnter)
        .Constant("ET_UIExit", R::ET_UIExit)
        .Constant("ET_UIDrag", R::ET_UIDrag)
        .Constant("ET_UITreeViewChange", R::ET_UITreeViewChange)
        .Constant("ET_UITreeViewSelect", R::ET_UITreeViewSelect)
        .Constant("ET_UISwipeViewChange", R::ET_UISwipeViewChange)
        .Constant("ET_UISwipeViewSelect", R::ET_UISwipeViewSelect)
        .Constant("ET_UITextPicPopulateMesh", R::ET_UITextPicPopulateMesh)
        .Constant("ET_UILongPress", R::ET_UILongPress)
        .Constant("ET_UIPointerClick", R::ET_UIPointerClick)
        .Constant("ET_UISliderValueChange", R::ET_UISliderValueChange)
        .Constant("ET_UIInputFieldValueChange", R::ET_UIInputFieldValueChange)
        .Constant("ET_UITextPicOnClickHref", R::ET_UITextPicOnClickHref)
        .Constant("ET_UIChatViewUpdate", R::ET_UIChatViewUpdate)
        .Constant("ET_UILoopListItemSelect", R::ET_UILoopListItemSelect)
        .Constant("ET_UIDynamicListItemSelect", R::ET_UIDynamicListItemSelect)
        .Constant("ET_UIDynamicListItemUpdate", R::ET_UIDynamicListItemUpdate)
        .Constant("ET_UIDynamicListItemRequest", R::ET_UIDynamicListItemRequest)
        .Constant("ET_UITweenComplete", R::ET_UITweenComplete)
        .Constant("ET_UIScrollListViewChange", R::ET_UIScrollListViewChange)
        .Constant("ET_UITweenPositionComplete", R::ET_UITweenPositionComplete)
        .Constant("ET_UITweenScaleComplete", R::ET_UITweenScaleComplete)
        .Constant("ET_UITweenAlphaComplete", R::ET_UITweenAlphaComplete)
        .Constant("ET_UIScrollRectValueChange", R::ET_UIScrollRectValueChange)
        .Constant("ET_UIDropdownValueChange", R::ET_UIDropdownValueChange);

    using T = UIEventTrigger;
    // The setters wrap a Lua function in a delegate and write the same fields as the registration
    // rows: SetPressFunc on an object registered for ET_UIPress replaces its sink, and registering
    // afterwards replaces the function. The raw handlers let a script play a pointer event by
    // hand.
    lua::Class<T>(L, "UIEventTrigger", "OvraEngine.Behaviour")
        .Method("SetLongPressTime", [](T& t, float time) { t.SetLongPressTime(time); })
        .Method("SetPressFunc", [](T& t, lua::LuaFunction f) { t.SetPressFunc(PressEventTriggerFunc::Script(std::move(f))); })
        .Method("SetReleasFunc", [](T& t, lua::LuaFunction f) { t.SetReleasFunc(ReleaseEventTriggerFunc::Script(std::move(f))); })
        .Method("SetEnterFunc", [](T& t, lua::LuaFunction f) { t.SetEnterFunc(DefaultTriggerFunc::Script(std::move(f))); })
        .Method("SetExitFunc", [](T& t, lua::LuaFunction f) { t.SetExitFunc(DefaultTriggerFunc::Script(std::move(f))); })
        .Method("SetPointerClickFunc", [](T& t, lua::LuaFunction f) { t.SetPointerClickFunc(ClickEventTriggerFunc::Script(std::move(f))); })
        .Method("SetLongPressFunc", [](T& t, lua::LuaFunction f) { t.SetLongPressFunc(DefaultTriggerFunc::Script(std::move(f))); })
        .Raw("OnPointerDown", &Handle<T, &T::OnPointerDown>)
        .Raw("OnPointerUp", &Handle<T, &T::OnPointerUp>)
        .Raw("OnPointerEnter", &Handle<T, &T::OnPointerEnter>)
        .Raw("OnPointerExit", &Handle<T, &T::OnPointerExit>)
        .Raw("OnPointerClick", &Handle<T, &T::OnPointerClick>);

    using P = UIPassEvent;
    // Calling these handlers from a script raycasts with the event it passes, so the table needs a
    // position for the event to reach the intended element.
    lua::Class<P>(L, "UIPassEvent", "OvraEngine.Behaviour")
        .Property("switch_pass", &P::switch_pass, &P::set_switch_pass)
        .Raw("OnPointerDown", &Handle<P, &P::OnPointerDown>)
        .Raw("OnPointerUp", &Handle<P, &P::OnPointerUp>)
        .Raw("OnPointerEnter", &Handle<P, &P::OnPointerEnter>)
        .Raw("OnPointerExit", &Handle<P, &P::OnPointerExit>)
        .Raw("OnPointerClick", &Handle<P, &P::OnPointerClick>)
        .Raw("OnDrag", &Handle<P, &P::OnDrag>);

    using J = UIJoystick;
    // Assigning is_pos_fixed_ writes the field alone, without going through SetJoystickFixPos. The
    // canvas uses raw accessors because its setter has to check the object's type.
    lua::Class<J>(L, "UIJoystick", "OvraEngine.Behaviour")
        .Method("ResetJoystick", [](J& j) { j.ResetJoystick(); })
        .Method("SetJoystickFixPos", [](J& j, bool fixed) { j.SetJoystickFixPos(fixed); })
        .Property("is_pos_fixed_", [](J& j) { return j.is_pos_fixed_; }, [](J& j, bool v) { j.is_pos_fixed_ = v; })
        .RawProperty("canvas_", &GetCanvas, &SetCanvas)
        .Raw("OnPointerDown", &Handle<J, &J::OnPointerDown>)
        .Raw("OnPointerUp", &Handle<J, &J::OnPointerUp>)
        .Raw("OnDrag", &Handle<J, &J::OnDrag>);

    // The queries are static, so scripts call them without an instance. IsTouchOnUI is bound raw
    // because it takes either of two argument forms.
    lua::Class<GameEventInput>(L, "GameEventInput", "OvraEngine.Behaviour")
        .Static("IsPositionOnUI", [](OvraEngine::Vector3 p) { return GameEventInput::IsPositionOnUI(p); })
        .Static("IsPositionOnGo", [](GameObject* go, OvraEngine::Vector3 p) { return GameEventInput::IsPositionOnGo(go, p); })
        .Static("IsContainTransform", [](OvraEngine::Transform* target, OvraEngine::Transform* t) {
            return GameEventInput::IsContainTransform(target, t);
        })
        .StaticRaw("IsTouchOnUI", &IsTouchOnUI)
        .Static("IsSelectInputField", [](OvraEngine::Transform* a, OvraEngine::Transform* b) {
            return GameEventInput::IsSelectInputField(a, b);
        });

    RegisterGamepadHelpers(L);
}

void AddUIInputBinder() {
    // Declares the component types right away, without needing a Lua state; the Lua classes follow
    // when the binder's functions are run.
    RegisterUIInputTypes();
    // The lambda builds the function list on request, so adding the binder does not itself touch
    // Lua.
    LuaBinderRegistry::AddOnce({"ovra.framework.ui_input", 110, [] { return std::vector<BindFunction>{&RegisterUIInputClasses}; }});
}

}  // namespace ovra
