// Widget event registration: every row of the engine widgets and of the pointer triggers
// registers, replaces (or adds) and clears; codes outside the table do nothing; a missing widget
// is an error that changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/widgets.h"
#include "framework/event/game_event.h"
#include "framework/ui_input/ui_event_registration.h"
#include "framework/ui_input/ui_event_trigger.h"
#include "lua/binding/state.h"

namespace {

using namespace OvraEngine;
using ovra::GameEvent;
using ovra::GameEventMgr;
using ovra::UIDragEventTrigger;
using ovra::UIEventRegistry;
using ovra::UIEventTrigger;
using R = ovra::UIEventRegistry;
using Params = std::vector<ovra::lua::Value>;

// The tests call the event manager from C++, without a Lua state. It is a singleton shared by all
// tests, so its queue is emptied before each one.
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        mgr->GetAllEvents();
    }
    // Returns what was queued since the last call and leaves the queue empty. The loops below rely
    // on this to count the events of one row at a time.
    std::vector<GameEvent> Drain() { return mgr->GetAllEvents(); }
    Engine engine;
    GameEventMgr* mgr = GameEventMgr::GetInstance();
};

// One pointer-trigger row: how to fire it and the parameters it should queue.
struct TriggerRow {
    int code;
    const char* name;
    // Calls the component's handler directly with a made-up event, so no canvas, raycast or event
    // system is needed.
    std::function<void(GameObject*)> fire;
    // Takes the object as well as the parameters, because press, release and drag queue the object
    // among them.
    std::function<void(const std::vector<ovra::lua::Value>&, GameObject*)> check;
};

// Position, press position and delta all differ, so a row that reads the wrong field fails its
// check. The entered object is the one a release reports, so it is set to the object under test.
PointerEventData EventOn(GameObject* go) {
    PointerEventData e;
    e.position = Vector2(5, 6);
    e.pressPosition = Vector2(1, 2);
    e.delta = Vector2(3, -4);
    e.clickCount = 2;
    e.pointerEnter = WeakRef<GameObject>(go);
    return e;
}

// The rows outlive this function, so their lambdas copy the local helper trig instead of referring
// to it.
std::vector<TriggerRow> TriggerRows() {
    auto trig = [](GameObject* go) { return go->GetComponent<UIEventTrigger>(); };
    auto noParams = [](const std::vector<ovra::lua::Value>& p, GameObject*) { EXPECT_TRUE(p.empty()); };
    return {
        {R::ET_UIPress, "press",
         [=](GameObject* go) { auto e = EventOn(go); trig(go)->OnPointerDown(&e); },
         [](const Params& p, GameObject* go) {
             // A failed ASSERT leaves only this lambda, before a missing element is read; the test
             // itself goes on with the next statement.
             ASSERT_EQ(p.size(), 2u);
             // A press reports where it began, (1, 2), and not the current position (5, 6).
             EXPECT_EQ(*p[0].As<Vector2>(), Vector2(1, 2));
             EXPECT_EQ(p[1].AsObject(), go);
         }},
        {R::ET_UIRelease, "release",
         [=](GameObject* go) { auto e = EventOn(go); trig(go)->OnPointerUp(&e); },
         [](const Params& p, GameObject* go) {
             ASSERT_EQ(p.size(), 1u);
             EXPECT_EQ(p[0].AsObject(), go);
         }},
        {R::ET_UIEnter, "enter", [=](GameObject* go) { auto e = EventOn(go); trig(go)->OnPointerEnter(&e); }, noParams},
        {R::ET_UIExit, "exit", [=](GameObject* go) { auto e = EventOn(go); trig(go)->OnPointerExit(&e); }, noParams},
        {R::ET_UILongPress, "long press",
         [=](GameObject* go) {
             // With a threshold of 0 the first Update already counts as a long press, so no time
             // has to pass.
             trig(go)->SetLongPressTime(0);
             auto e = EventOn(go);
             // The enter has to come before the press, because the held time runs only while the
             // pointer is over the element.
             trig(go)->OnPointerEnter(&e);
             trig(go)->OnPointerDown(&e);
             // No engine frame runs in this test, so the update that checks the held time is
             // called by hand.
             trig(go)->Update();
         },
         noParams},
        {R::ET_UIPointerClick, "click",
         [=](GameObject* go) { auto e = EventOn(go); trig(go)->OnPointerClick(&e); },
         [](const Params& p, GameObject*) {
             ASSERT_EQ(p.size(), 1u);
             EXPECT_EQ(p[0].AsInt(), 2);
         }},
        {R::ET_UIDrag, "drag",
         [](GameObject* go) { auto e = EventOn(go); go->GetComponent<UIDragEventTrigger>()->OnDrag(&e); },
         [](const Params& p, GameObject* go) {
             ASSERT_EQ(p.size(), 4u);
             // The order of the drag parameters is delta, position, the flag for the element's own
             // drag, and the object.
             EXPECT_EQ(*p[0].As<Vector2>(), Vector2(3, -4));
             EXPECT_EQ(*p[1].As<Vector2>(), Vector2(5, 6));
             // The row fires OnDrag without a begin and without a scroll view; in that state the
             // drag counts as the element's own.
             EXPECT_TRUE(p[2].AsBool());
             EXPECT_EQ(p[3].AsObject(), go);
         }},
    };
}

// Pointer triggers hold a single delegate per event, so registering assigns it and does not add to
// it. Each row is registered at least twice, must queue exactly one event, and must queue none
// once it is cleared.
TEST_F(RegistrationTest, EachTriggerRowRegistersReplacesAndClears) {
    for (const TriggerRow& row : TriggerRows()) {
        SCOPED_TRACE(row.name);
        GameObject* go = GameObject::Create(row.name);
        go->AddComponent<UIEventTrigger>();
        // Every object carries both kinds of trigger, so each row finds its component whether it
        // is a drag or another pointer event.
        go->AddComponent<UIDragEventTrigger>();
        // Click and release are registered three times in all, the other rows twice. The number of
        // events must not depend on it.
        if (row.code == R::ET_UIPointerClick || row.code == R::ET_UIRelease) mgr->RegisterUIEvent(go, row.code);
        mgr->RegisterUIEvent(go, row.code);
        mgr->RegisterUIEvent(go, row.code);  // replaces: still one event per callback
        row.fire(go);
        auto events = Drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].event_type_, row.code);
        // The tag is the instance id of the object, by which a receiver can tell the sources of
        // equal codes apart.
        EXPECT_EQ(events[0].event_tag_.AsInt(), go->GetInstanceID());
        row.check(events[0].params_, go);

        mgr->UnRegisterUIEvent(go, row.code);
        row.fire(go);
        EXPECT_TRUE(Drain().empty());
    }
}

TEST_F(RegistrationTest, ARegistrationReplacesADelegateSetByOtherCode) {
    GameObject* go = GameObject::Create("t");
    auto* t = go->AddComponent<UIEventTrigger>();
    int own = 0;
    // This delegate belongs to other code. Registration overwrites it without calling it first, so
    // own stays 0, unlike on the engine widgets, where listeners add up.
    t->SetEnterFunc([&] { ++own; });
    mgr->RegisterUIEvent(go, R::ET_UIEnter);
    PointerEventData e;
    t->OnPointerEnter(&e);
    EXPECT_EQ(own, 0);
    EXPECT_EQ(Drain().size(), 1u);
}

// One engine-widget row: the widget, how to fire its event and the parameter expected.
struct EngineRow {
    int code;
    const char* name;
    std::function<void(GameObject*)> add;
    // Each widget has its own event type, so the count is read through a function that hides the
    // type from the loop.
    std::function<int(GameObject*)> listeners;
    std::function<void(GameObject*)> fire;
    // Engine widgets queue at most their new value and not the object, so this check needs only
    // the parameters.
    std::function<void(const std::vector<ovra::lua::Value>&)> check;
};

// The rows invoke the widget's event directly and do not change its value, so no layout or input
// is involved. The slider value 0.25 is exact in float and in double, so it can be compared for
// equality after the conversion.
std::vector<EngineRow> EngineRows() {
    return {
        {R::ET_UIOnClicked, "button", [](GameObject* g) { g->AddComponent<Button>(); },
         [](GameObject* g) { return g->GetComponent<Button>()->onClick().GetListenerCount(); },
         [](GameObject* g) { g->GetComponent<Button>()->onClick().Invoke(); },
         [](const Params& p) { EXPECT_TRUE(p.empty()); }},
        {R::ET_UIToggle, "toggle", [](GameObject* g) { g->AddComponent<Toggle>(); },
         [](GameObject* g) { return g->GetComponent<Toggle>()->onValueChanged().GetListenerCount(); },
         [](GameObject* g) { g->GetComponent<Toggle>()->onValueChanged().Invoke(true); },
         [](const Params& p) { ASSERT_EQ(p.size(), 1u); EXPECT_TRUE(p[0].AsBool()); }},
        {R::ET_UISliderValueChange, "slider", [](GameObject* g) { g->AddComponent<Slider>(); },
         [](GameObject* g) { return g->GetComponent<Slider>()->onValueChanged().GetListenerCount(); },
         [](GameObject* g) { g->GetComponent<Slider>()->onValueChanged().Invoke(0.25f); },
         [](const Params& p) { ASSERT_EQ(p.size(), 1u); EXPECT_DOUBLE_EQ(p[0].AsNumber(), 0.25); }},
        {R::ET_UIInputFieldValueChange, "input", [](GameObject* g) { g->AddComponent<InputField>(); },
         [](GameObject* g) { return g->GetComponent<InputField>()->onValueChanged().GetListenerCount(); },
         [](GameObject* g) { g->GetComponent<InputField>()->onValueChanged().Invoke("abc"); },
         [](const Params& p) { ASSERT_EQ(p.size(), 1u); EXPECT_EQ(p[0].AsString(), "abc"); }},
        {R::ET_UIScrollRectValueChange, "scroll", [](GameObject* g) { g->AddComponent<ScrollRect>(); },
         [](GameObject* g) { return g->GetComponent<ScrollRect>()->onValueChanged().GetListenerCount(); },
         [](GameObject* g) { g->GetComponent<ScrollRect>()->onValueChanged().Invoke(Vector2(0.5f, 1)); },
         [](const Params& p) { ASSERT_EQ(p.size(), 1u); EXPECT_EQ(*p[0].As<Vector2>(), Vector2(0.5f, 1)); }},
        {R::ET_UIDropdownValueChange, "dropdown", [](GameObject* g) { g->AddComponent<Dropdown>(); },
         [](GameObject* g) { return g->GetComponent<Dropdown>()->onValueChanged().GetListenerCount(); },
         [](GameObject* g) { g->GetComponent<Dropdown>()->onValueChanged().Invoke(3); },
         [](const Params& p) { ASSERT_EQ(p.size(), 1u); EXPECT_EQ(p[0].AsInt(), 3); }},
    };
}

// Unlike the pointer triggers, engine widgets keep a list of listeners, so every registration adds
// one and a callback queues one event for each. For the button the count goes from 1 to 2 to 3,
// and unregistering brings it down to 0.
TEST_F(RegistrationTest, EngineWidgetsGetOneMoreListenerPerRegistrationAndLoseAllOnUnregister) {
    for (const EngineRow& row : EngineRows()) {
        SCOPED_TRACE(row.name);
        GameObject* go = GameObject::Create(row.name);
        RectTransform::Ensure(go);
        row.add(go);
        int own = 0;
        // Only the button gets a foreign listener. It shows that unregistering empties the whole
        // list and not just what the manager added.
        if (row.code == R::ET_UIOnClicked) go->GetComponent<Button>()->onClick().AddListener([&] { ++own; });
        // Taken after the foreign listener is added, so the steps below count registrations only.
        const int base = row.listeners(go);
        mgr->RegisterUIEvent(go, row.code);
        EXPECT_EQ(row.listeners(go), base + 1);
        mgr->RegisterUIEvent(go, row.code);
        EXPECT_EQ(row.listeners(go), base + 2);
        row.fire(go);
        auto events = Drain();
        ASSERT_EQ(events.size(), 2u);  // two registrations: two events per callback
        for (const auto& e : events) {
            EXPECT_EQ(e.event_type_, row.code);
            EXPECT_EQ(e.event_tag_.AsInt(), go->GetInstanceID());
            row.check(e.params_);
        }
        mgr->UnRegisterUIEvent(go, row.code);
        EXPECT_EQ(row.listeners(go), 0);  // also the listeners other code added
        // The first fire also reached the foreign listener, so the counter starts again from 0
        // before the second one.
        own = 0;
        row.fire(go);
        EXPECT_TRUE(Drain().empty());
        EXPECT_EQ(own, 0);
    }
}

TEST_F(RegistrationTest, AMissingWidgetIsAnErrorThatChangesNothing) {
    GameObject* go = GameObject::Create("plain");
    // With a drag trigger present, a lookup that accepted any kind of trigger would wrongly
    // succeed for the press code.
    auto* drag = go->AddComponent<UIDragEventTrigger>();  // a trigger of the other kind
    EXPECT_THROW(mgr->RegisterUIEvent(go, R::ET_UIPress), ovra::lua::Error);
    EXPECT_THROW(mgr->RegisterUIEvent(go, R::ET_UIOnClicked), ovra::lua::Error);
    EXPECT_THROW(mgr->UnRegisterUIEvent(go, R::ET_UIOnClicked), ovra::lua::Error);
    // A null object is an error when the code has a row; for a code without one it is ignored, as
    // the next test shows.
    EXPECT_THROW(mgr->RegisterUIEvent(nullptr, R::ET_UIDrag), ovra::lua::Error);
    // The refused calls must not have put a delegate into the trigger that does exist.
    EXPECT_FALSE(drag->OnDragFunc);
    // The checks above already prove that the call throws. This one reads the message, which has
    // to name the missing component.
    try {
        mgr->RegisterUIEvent(go, R::ET_UIPress);
    } catch (const ovra::lua::Error& e) {
        EXPECT_NE(std::string(e.what()).find("UIEventTrigger"), std::string::npos) << e.what();
    }
}

TEST_F(RegistrationTest, CodesOutsideTheTableDoNothing) {
    GameObject* go = GameObject::Create("button");
    auto* b = go->AddComponent<Button>();
    // The list has values below, between and above codes that are in use, and -101, the button's
    // code with its sign turned.
    for (int code : {0, 100, 130, 201, -101}) {
        EXPECT_NO_THROW(mgr->RegisterUIEvent(go, code));
        EXPECT_NO_THROW(mgr->UnRegisterUIEvent(go, code));
        // A code without a row is dropped before the object matters, so even null raises nothing.
        EXPECT_NO_THROW(mgr->RegisterUIEvent(nullptr, code));
    }
    EXPECT_EQ(b->onClick().GetListenerCount(), 0);
}

TEST_F(RegistrationTest, ACodeWhoseWidgetHasNotAddedItsRowOnlyWarns) {
    LogCapture log;
    GameObject* go = GameObject::Create("w");
    // Takes the row out in case something in this process has added it, so that the code is known
    // but has no row.
    UIEventRegistry::RemoveRow(R::ET_UISwipeViewSelect);
    EXPECT_NO_THROW(mgr->RegisterUIEvent(go, R::ET_UISwipeViewSelect));
    // Exactly one warning and no exception, although the object has no widget either: the missing
    // row is noticed first.
    EXPECT_EQ(log.Count(LogType::Warning), 1u);
}

// A widget of another folder brings its own row; an optional component on unregistering.
struct Later : ScriptBehaviour {
    // A plain function, not an event with a list, so a second registration would replace the
    // first.
    std::function<void(int)> OnSelect;
};

TEST_F(RegistrationTest, ALaterWidgetAddsItsOwnRow) {
    ovra::UIEventRow row;
    row.component = "Later";
    // This must be asked before set runs, because set uses the component without a null check. On
    // an object without the component, registration throws instead.
    row.has = [](GameObject* g) { return g->GetComponent<Later>() != nullptr; };
    // The delegate outlives this call, so it keeps its own copy of the sink. The braces make a
    // parameter array with one element, so a selection of 4 arrives as the single parameter 4.
    row.set = [](GameObject* g, ovra::UIEventSink sink) { g->GetComponent<Later>()->OnSelect = [sink](int i) { sink({i}); }; };
    // This also uses the component without a null check, so clearing an object that lacks it must
    // skip this function.
    row.clear = [](GameObject* g) { g->GetComponent<Later>()->OnSelect = nullptr; };
    // Unregistering on a bare object now passes quietly, while registering on it is still an
    // error.
    row.unregister_needs_component = false;
    UIEventRegistry::SetRow(R::ET_UITweenComplete, row);
    GameObject* go = GameObject::Create("later");
    auto* w = go->AddComponent<Later>();
    mgr->RegisterUIEvent(go, R::ET_UITweenComplete);
    w->OnSelect(4);
    auto events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params_.at(0).AsInt(), 4);
    EXPECT_NO_THROW(mgr->UnRegisterUIEvent(GameObject::Create("bare"), R::ET_UITweenComplete));
    EXPECT_THROW(mgr->RegisterUIEvent(GameObject::Create("bare"), R::ET_UITweenComplete), ovra::lua::Error);
    mgr->UnRegisterUIEvent(go, R::ET_UITweenComplete);
    EXPECT_FALSE(w->OnSelect);
    // The table of rows is static, so the added row would otherwise be there for later tests.
    UIEventRegistry::RemoveRow(R::ET_UITweenComplete);
}

TEST_F(RegistrationTest, TheCallbackReadsItsObjectWhenItFires) {
    GameObject* go = GameObject::Create("button");
    auto* b = go->AddComponent<Button>();
    mgr->RegisterUIEvent(go, R::ET_UIOnClicked);
    const int id = go->GetInstanceID();
    // The click comes after the registration call has returned, so the listener must still know
    // its object by itself. The tag has to be that object's instance id.
    b->onClick().Invoke();
    auto events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_tag_.AsInt(), id);
    EXPECT_TRUE(events[0].params_.empty());  // an empty array, not null
}

}  // namespace
