// The interface input classes as the scripts see them: widget registration, script functions in
// trigger delegates (protected, let go with their state), simulated pointer events, the
// position tests and the gamepad helpers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/input/gamepad.h"
#include "engine/ui/widgets.h"
#include "framework/event/game_event.h"
#include "framework/ui_input/ui_event_trigger.h"
#include "framework/ui_input/ui_input_lua.h"
#include "lua/binding/engine_classes.h"
#include "lua/binding/state.h"

namespace {

using namespace OvraEngine;
using ovra::GameEventMgr;
using ovra::UIEventTrigger;
using ovra::lua::LuaState;
using ovra::lua::Value;

// Each test gets a new engine and a new Lua state, but the event manager and the gamepad list are
// shared by the whole process, so SetUp and TearDown empty them. The state is declared after the
// engine and is therefore destroyed before it.
class UIInputLuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        // GetAllEvents hands out the queued events and empties the queue, so events left by an
        // earlier test are not counted in this one.
        GameEventMgr::GetInstance()->GetAllEvents();
        lua = std::make_unique<LuaState>();
        ovra::lua::RegisterEngineClasses(lua->L());
        ovra::RegisterGameEventClasses(lua->L());
        ovra::RegisterUIInputClasses(lua->L());
    }
    // The pads are kept in a static list; one left over would still be the current pad of the next
    // test.
    void TearDown() override { Gamepad::RemoveAll(); }
    // Joins the captured error messages, one per line, so that a failed chunk shows its Lua error
    // in the test output.
    static std::string Errors(const LogCapture& log) {
        std::string all;
        for (const auto& m : log.Messages(LogType::Error)) all += m + "\n";
        return all;
    }
    // Runs a chunk and returns its first result as text, or an empty string when it returns
    // nothing. A failing chunk marks the test as failed but does not stop it. The capture ends
    // with the call, so a test that looks at the log itself needs its own.
    std::string Run(const std::string& code) {
        std::vector<Value> results;
        LogCapture log;
        EXPECT_TRUE(lua->DoString(code, "test", &results)) << code << "\n" << Errors(log);
        return results.empty() ? std::string() : results[0].AsString();
    }
    Engine engine;
    std::unique_ptr<LuaState> lua;
};

// The widget is registered once through the dot form with the named constant and once through the
// instance with the number 101. Both end up as listeners of the same click, so one click queues
// two events.
TEST_F(UIInputLuaTest, ScriptsRegisterAndUnregisterWidgetEvents) {
    GameObject* go = GameObject::Create("button");
    auto* button = go->AddComponent<Button>();
    lua->SetGlobal("go", static_cast<Object*>(go));
    Run("GameEventMgr.RegisterUIEvent(go, GameEventMgr.ET_UIOnClicked)"
        " GameEventMgr.GetInstance():RegisterUIEvent(go, 101)");
    button->onClick().Invoke();
    EXPECT_EQ(GameEventMgr::GetInstance()->GetAllEvents().size(), 2u);
    // Clearing 101 takes off both listeners at once. Code 7 has no row, so registering it neither
    // fails nor adds a listener, and the count stays 0.
    Run("GameEventMgr.UnRegisterUIEvent(go, 101) GameEventMgr.RegisterUIEvent(go, 7)");
    EXPECT_EQ(button->onClick().GetListenerCount(), 0);
}

TEST_F(UIInputLuaTest, AMissingWidgetIsAScriptError) {
    lua->SetGlobal("go", static_cast<Object*>(GameObject::Create("plain")));
    // pcall turns the raised error into two return values. The match keeps only the fixed part of
    // the message, so the rest of its wording may change; a call that succeeded would give "true
    // nil" instead.
    EXPECT_EQ(Run("local ok, err = pcall(GameEventMgr.RegisterUIEvent, go, GameEventMgr.ET_UIPress)"
                  " return tostring(ok) .. ' ' .. tostring(err):match('has no UIEventTrigger') "),
              "false has no UIEventTrigger");
}

TEST_F(UIInputLuaTest, ScriptDelegatesAreCalledProtectedAndRegistrationReplacesThem) {
    GameObject* go = GameObject::Create("t");
    auto* t = go->AddComponent<UIEventTrigger>();
    lua->SetGlobal("t", static_cast<Object*>(t));
    // The simulated event is built from a Lua table that gives only a position. The press function
    // reports the press position, so the table's position has to fill that one too for 3,4 to
    // arrive. The coordinates are floats, which is why Lua writes 3.0 and 4.0.
    Run(R"(
        seen = {}
        t:SetPressFunc(function(pos, go) seen[#seen + 1] = pos.x .. ',' .. pos.y .. ' ' .. go.name end)
        t:SetPointerClickFunc(function(n) error('boom ' .. n) end)
        t:OnPointerDown({position = Vector2.New(3, 4)})
    )");
    EXPECT_EQ(Run("return seen[1]"), "3.0,4.0 t");
    // This click is fired from C++, outside Run, so the test holds its own capture to see what the
    // protected call logs. The click count 2 becomes the argument n and ends up in the message.
    LogCapture log;
    PointerEventData e;
    e.clickCount = 2;
    EXPECT_NO_THROW(t->OnPointerClick(&e));  // the script error is logged, not raised
    EXPECT_TRUE(log.Contains(LogType::Error, "boom 2"));

    // Passing nil from a script empties the delegate, which then tests as false.
    Run("t:SetPressFunc(nil)");
    EXPECT_FALSE(t->OnPressFunc);
    Run("t:SetPressFunc(function() seen[#seen + 1] = 'script' end)");
    // Code 103 is the press row. It takes the place of the script function set just before, so the
    // next press adds nothing to seen, which still holds its one entry from the first press, and
    // queues one event.
    GameEventMgr::GetInstance()->RegisterUIEvent(go, 103);
    t->OnPointerDown(&e);
    EXPECT_EQ(Run("return tostring(#seen)"), "1");
    EXPECT_EQ(GameEventMgr::GetInstance()->GetAllEvents().size(), 1u);
}

TEST_F(UIInputLuaTest, AScriptDelegateOutlivingItsStateDoesNothing) {
    auto* t = GameObject::Create("t")->AddComponent<UIEventTrigger>();
    lua->SetGlobal("t", static_cast<Object*>(t));
    Run("t:SetEnterFunc(function() entered = true end) t:SetLongPressFunc(function() end)");
    EXPECT_TRUE(t->OnEnterFunc.isScript());
    // Destroys the state while the trigger still holds two of its functions. Calling either of
    // them now would reach into a closed Lua state.
    lua.reset();
    PointerEventData e;
    EXPECT_NO_THROW(t->OnPointerEnter(&e));
    EXPECT_FALSE(t->OnEnterFunc);  // let go with its state
    // a gone long-press function neither times the press nor swallows the click
    int clicks = 0;
    // The click delegate is a C++ one, so it works without the state and shows whether the dead
    // long-press function still has an effect.
    t->SetPointerClickFunc([&](int) { ++clicks; });
    t->OnPointerDown(&e);
    // A press is timed only when there is a long-press function to call. Counting the dead one
    // would leave this flag set.
    EXPECT_FALSE(t->pressFlag());
    t->OnPointerClick(&e);
    EXPECT_EQ(clicks, 1);
}

TEST_F(UIInputLuaTest, SimulatedClicksCarryTheirCount) {
    auto* t = GameObject::Create("t")->AddComponent<UIEventTrigger>();
    lua->SetGlobal("t", static_cast<Object*>(t));
    Run("t:SetPointerClickFunc(function(n) clicks = n end) t:OnPointerClick({clickCount = 3})");
    EXPECT_EQ(Run("return tostring(clicks)"), "3");
    // Without an argument the simulated click counts as a single one, so n is 1.
    Run("t:OnPointerClick()");
    EXPECT_EQ(Run("return tostring(clicks)"), "1");
    // The argument must be an event table or absent; a number raises a script error, which pcall
    // reports as false.
    EXPECT_EQ(Run("return tostring(pcall(t.OnPointerClick, t, 5))"), "false");
}

TEST_F(UIInputLuaTest, PassSwitchAndContainmentFromScripts) {
    GameObject* parent = GameObject::Create("p");
    GameObject* child = GameObject::Create("c");
    child->transform()->SetParent(parent->transform());
    auto* pass = parent->AddComponent<ovra::UIPassEvent>();
    lua->SetGlobal("p", static_cast<Object*>(parent));
    lua->SetGlobal("c", static_cast<Object*>(child));
    lua->SetGlobal("pass", static_cast<Object*>(pass));
    Run("pass.switch_pass = false");
    EXPECT_FALSE(pass->switch_pass());
    // The first argument is the container and the second the transform looked for, so parent and
    // child give true and the reverse gives false. The test creates no canvas or event system, so
    // no position lies on the UI.
    EXPECT_EQ(Run("return tostring(GameEventInput.IsContainTransform(p.transform, c.transform)) .. "
                  "tostring(GameEventInput.IsContainTransform(c.transform, p.transform)) .. "
                  "tostring(GameEventInput.IsPositionOnUI(Vector3.New(1, 1, 0)))"),
              "truefalsefalse");
}

TEST_F(UIInputLuaTest, GamepadHelpersFindControlsByKindAndReadThem) {
    Gamepad* pad = Gamepad::Add();
    pad->SetVector("leftStick", Vector2(0.5f, 0));
    // Turns (0.5, 0) into the previous frame's value before (0, -1) is set. Without this step the
    // two reads of the stick could not be told apart.
    pad->NextFrame();
    pad->SetVector("leftStick", Vector2(0, -1));
    pad->SetButton("buttonSouth", 1);
    // A name that exists but belongs to another kind of control gives nil, just like an unknown
    // name. Helpers are called both as methods and through their wrap tables, and both forms must
    // agree. The stick at (0, -1) counts as actuated, the untouched buttonEast does not.
    EXPECT_EQ(Run(R"(
        local pad = GamePadManualWrap.current()
        local out = {}
        out[#out + 1] = tostring(pad:GetStickControl('buttonSouth'))     -- a button is no stick
        out[#out + 1] = tostring(GamePadManualWrap.GetButtonControl(pad, 'leftStick'))
        out[#out + 1] = tostring(pad:GetDpadControl('dpad') ~= nil)
        out[#out + 1] = tostring(pad:GetButtonControl('nothing'))
        local stick = pad:GetStickControl('leftStick')
        local v, p = stick:ReadValue(), StickControlManualWrap.ReadValueFromPreviousFrame(stick)
        out[#out + 1] = v.x .. ',' .. v.y .. ' ' .. p.x .. ',' .. p.y
        local south = pad:GetButtonControl('buttonSouth')
        out[#out + 1] = tostring(south:IsPressed()) .. tostring(InputControlManaualWrap.IsActuated(stick))
        out[#out + 1] = tostring(pad:GetButtonControl('buttonEast'):IsActuated())
        return table.concat(out, ' ')
    )"),
              "nil nil true nil 0.0,-1.0 0.5,0.0 truetrue false");
}

TEST_F(UIInputLuaTest, ARemovedGamepadIsAScriptErrorNotADanglingRead) {
    Gamepad* pad = Gamepad::Add();
    Run("pad = GamePadManualWrap.current() stick = pad:GetStickControl('leftStick')");
    // The script globals pad and stick still refer to the removed pad, so the calls below have to
    // notice that it is gone before they read from it.
    Gamepad::Remove(pad);
    EXPECT_EQ(Run("return tostring(pcall(stick.ReadValue, stick)) .. tostring(pcall(pad.GetStickControl, pad, 'x'))"),
              "falsefalse");
    EXPECT_EQ(Run("return tostring(GamePadManualWrap.current())"), "nil");
    // An argument that is not a stick at all is refused in the same way.
    EXPECT_EQ(Run("return tostring(pcall(StickControlManualWrap.ReadValue, 5))"), "false");
}

}  // namespace

#include "framework/script/binder_registry.h"

namespace {

// Entries are told apart by name, so the second call must not leave a second entry; the loop
// counts them to prove it.
TEST(UIInputBinderTest, TheBinderIsAddedOnceAfterTheFrameworkClassesItExtends) {
    ovra::AddUIInputBinder();
    ovra::AddUIInputBinder();
    int found = 0;
    for (const auto& b : ovra::LuaBinderRegistry::binders())
        if (b.name == "ovra.framework.ui_input") {
            ++found;
            EXPECT_GT(b.order, 100);
            EXPECT_EQ(b.getBindList(), std::vector<ovra::BindFunction>{&ovra::RegisterUIInputClasses});
        }
    EXPECT_EQ(found, 1);
    // The registry is static, so the entry would otherwise stay for tests that run later in the
    // same process.
    ovra::LuaBinderRegistry::Remove("ovra.framework.ui_input");
}

}  // namespace

#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "framework/ui_input/ui_joystick.h"

namespace {

// The queue's pointer operations run the object's real handlers: the triggers report through
// their registrations, and a pass-through cover raycasts the current event system.
TEST_F(UIInputLuaTest, PointerOperationsDriveTheTriggersAndThePassThrough) {
    // At 800 x 600 the screen centre is (400, 300), the point clicked below.
    Screen::SetResolution(800, 600, false);
    GameObject* canvas_go = GameObject::Create("Canvas");
    RectTransform* root = RectTransform::Ensure(canvas_go);
    canvas_go->AddComponent<Canvas>();
    canvas_go->AddComponent<GraphicRaycaster>();
    GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    // A zero anchored position puts each element in the middle of the canvas, and the Image gives
    // the raycaster something to hit.
    auto make = [&](const char* name, Vector2 size) {
        GameObject* go = GameObject::Create(name);
        RectTransform* rt = RectTransform::Ensure(go);
        rt->SetParent(root, false);
        rt->set_sizeDelta(size);
        rt->set_anchoredPosition(Vector2::zero);
        go->AddComponent<Image>();
        return go;
    };
    GameObject* button_go = make("button", Vector2(100, 100));
    auto* button = button_go->AddComponent<Button>();
    // Created after the button, the cover lies on top of it, and at 300 x 300 it hides the 100 x
    // 100 button completely. The button can only get the click if the cover passes it on.
    GameObject* cover = make("cover", Vector2(300, 300));
    cover->AddComponent<ovra::UIPassEvent>();
    auto* trigger = cover->AddComponent<UIEventTrigger>();
    engine.Tick(0.1);
    int clicks = 0;
    button->onClick().AddListener([&] { ++clicks; });
    // Only the cover is registered with the queue. The button's click shows in the counter alone,
    // so the single queued event must come from the cover.
    GameEventMgr::GetInstance()->RegisterUIEvent(cover, 114);
    (void)trigger;
    lua->SetGlobal("cover", static_cast<Object*>(cover));
    Run("GameEventMgr.PointerClick(cover, Vector2.New(400, 300))");
    EXPECT_EQ(clicks, 1);  // passed on to the button below
    auto events = GameEventMgr::GetInstance()->GetAllEvents();
    ASSERT_EQ(events.size(), 1u);  // and the cover's own trigger reported it
    EXPECT_EQ(events[0].event_type_, 114);
    // Without a position the click is at (0, 0). The button spans 350 to 450 across and 250 to 350
    // up, so the pass does not find it and the count stays 1.
    Run("GameEventMgr.PointerClick(cover)");  // at the origin nothing lies below
    EXPECT_EQ(clicks, 1);
}

TEST_F(UIInputLuaTest, JoystickMembersFromScripts) {
    GameObject* canvas_go = GameObject::Create("Canvas");
    RectTransform::Ensure(canvas_go);
    auto* canvas = canvas_go->AddComponent<Canvas>();
    GameObject* region = GameObject::Create("region");
    RectTransform::Ensure(region)->SetParent(canvas_go->transform(), false);
    auto* stick = region->AddComponent<ovra::UIJoystick>();  // without its layout: logged, inert
    lua->SetGlobal("stick", static_cast<Object*>(stick));
    lua->SetGlobal("canvas", static_cast<Object*>(canvas));
    Run("stick:SetJoystickFixPos(true) stick.canvas_ = canvas");
    EXPECT_TRUE(stick->is_pos_fixed_);
    EXPECT_EQ(stick->canvas_.Get(), canvas);
    // The component read back must compare equal to the global that was set from C++.
    EXPECT_EQ(Run("stick.is_pos_fixed_ = false return tostring(stick.canvas_ == canvas)"), "true");
    EXPECT_FALSE(stick->is_pos_fixed_);
    // The field takes only a canvas, and a joystick is refused with a script error. An assignment
    // is a statement, so pcall needs a function around it.
    EXPECT_EQ(Run("return tostring(pcall(function() stick.canvas_ = stick end))"), "false");
    // A whole press, drag and release by pointer 2 has to run without an error on a joystick that
    // lacks its parts, and must not leave it marked as touched.
    Run("stick:OnPointerDown({position = Vector2.New(10, 10), pointerId = 2}) stick:OnDrag({pointerId = 2})"
        " stick:OnPointerUp({pointerId = 2}) stick:ResetJoystick()");
    EXPECT_FALSE(stick->isTouching());
}

}  // namespace
