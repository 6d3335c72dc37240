// Pointer triggers driven through the real event system, with time moved by hand: press,
// release, enter, exit, click and long press; drags shared with a scroll view; pass-through to
// the element below.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/widgets.h"
#include "framework/ui_input/ui_event_trigger.h"
#include "tests/engine/ui/ui_test_util.h"

namespace {

using namespace OvraEngine;
using OvraEngine::testing::UITest;
using ovra::UIDragEventTrigger;
using ovra::UIEventListener;
using ovra::UIEventTrigger;
using ovra::UIPassEvent;

// Puts one element with an event trigger on a canvas, and every delegate writes a line into one
// shared log. Tests compare the log to check the order of the callbacks as well as their number.
// Time moves only through Frame, so held times are exact.
class TriggerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        canvas = MakeCanvas();
        canvas->gameObject()->AddComponent<GraphicRaycaster>();
        root = dynamic_cast<RectTransform*>(canvas->transform());
        es = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
        // a 100 x 100 element centred on the 800 x 600 screen
        element = MakeRect("element", root);
        // The raycast needs a graphic to hit; without the image no pointer event would reach the
        // trigger.
        element->gameObject()->AddComponent<Image>();
        trigger = element->gameObject()->AddComponent<UIEventTrigger>();
        // The coordinates are cut to whole numbers, because to_string on a float would write
        // 410.000000.
        trigger->SetPressFunc([this](Vector2 pos, GameObject* go) {
            log.push_back("press " + std::to_string(int(pos.x)) + "," + std::to_string(int(pos.y)) + " " + Name(go));
        });
        trigger->SetReleasFunc([this](GameObject* go) { log.push_back("release " + Name(go)); });
        trigger->SetEnterFunc([this] { log.push_back("enter"); });
        trigger->SetExitFunc([this] { log.push_back("exit"); });
        trigger->SetPointerClickFunc([this](int n) { log.push_back("click " + std::to_string(n)); });
        Frame(0.25);
    }
    // A release may report no object, so null is given a name of its own.
    static std::string Name(GameObject* go) { return go ? go->name() : "none"; }
    // Kept out of SetUp because a long-press delegate changes the other results: presses are timed
    // and a long one swallows its click. The threshold is two frames of 0.25 s, and both numbers
    // are exact in binary, so the sum reaches it without rounding.
    void WithLongPress() {
        trigger->SetLongPressTime(0.5f);
        trigger->SetLongPressFunc([this] { log.push_back("long"); });
    }
    // The two flags say whether the pointer was pressed or released in this step. A move sets
    // neither, so the pointer stays down if it was down.
    void Down(Vector2 p = Vector2(400, 300)) { es->ProcessPointer(0, p, true, false); }
    void Move(Vector2 p) { es->ProcessPointer(0, p, false, false); }
    void Up(Vector2 p = Vector2(400, 300)) { es->ProcessPointer(0, p, false, true); }

    Canvas* canvas = nullptr;
    RectTransform* root = nullptr;
    EventSystem* es = nullptr;
    RectTransform* element = nullptr;
    UIEventTrigger* trigger = nullptr;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(TriggerTest, TapReportsPressEnterReleaseAndClickInDispatchOrder) {
    // The element spans 350 to 450 by 250 to 350. The point is inside it but off its centre, so
    // the log shows the pointer's position and not the element's.
    Down(Vector2(410, 290));
    Up(Vector2(410, 290));
    // a touch enters before it presses and leaves when it lifts
    EXPECT_EQ(log, (Log{"enter", "press 410,290 element", "release element", "click 1", "exit"}));
}

TEST_F(TriggerTest, WithoutALongPressDelegateNoTimingAndNoSwallowedClick) {
    Down();
    // Eight frames make 2 s, twice the default threshold of 1 s, so a timer that ran would have
    // ended by now.
    for (int i = 0; i < 8; ++i) Frame(0.25);
    EXPECT_FALSE(trigger->pressFlag());
    Up();
    // The last entry is the exit that follows the lift, so the click is the one before it.
    EXPECT_EQ(log[log.size() - 2], "click 1");
}

TEST_F(TriggerTest, LongPressFiresWhenTheHeldTimeReachesTheThresholdAndSwallowsTheClick) {
    WithLongPress();
    Down();
    Frame(0.25);
    // After 0.25 s of the needed 0.5 s nothing more than the press is reported.
    EXPECT_EQ(log, (Log{"enter", "press 400,300 element"}));
    Frame(0.25);  // exactly 0.5 s now
    EXPECT_EQ(log.back(), "long");
    // The pointer is now held for 1 s in all, twice the threshold, and the log below must still
    // show one long press.
    Frame(0.25);
    Frame(0.25);
    Up();
    EXPECT_EQ(log, (Log{"enter", "press 400,300 element", "long", "release element", "exit"}));
    EXPECT_TRUE(trigger->longPressFlag());  // until the next press

    log.clear();
    Frame(0.25);
    // This press is lifted before a frame passes, so its held time stays below the threshold, and
    // its click must come through although the press before it was a long one.
    Down();  // a new press times again and clicks again
    Up();
    EXPECT_FALSE(trigger->longPressFlag());
    EXPECT_EQ(log[log.size() - 2], "click 1");
}

TEST_F(TriggerTest, LeavingRestartsTheTimingAndComingBackContinuesFromZero) {
    WithLongPress();
    Down();
    Frame(0.25);
    Move(Vector2(100, 100));  // off the element, still down
    EXPECT_EQ(log.back(), "exit");
    EXPECT_EQ(trigger->pressTime(), 0.0f);
    Frame(0.25);
    Frame(0.25);  // off the element the time does not run
    Move(Vector2(400, 300));
    EXPECT_EQ(log.back(), "enter");
    // Held for 0.25 s since the return. Had the 0.25 s from before the exit been kept, the sum
    // would be 0.5 s and the long press would come here, one frame early.
    Frame(0.25);
    EXPECT_NE(log.back(), "long");
    Frame(0.25);
    EXPECT_EQ(log.back(), "long");
    EXPECT_EQ(std::count(log.begin(), log.end(), "long"), 1);
    // Another full second of holding would be enough for two more long presses if the timer
    // started again after firing.
    for (int i = 0; i < 4; ++i) Frame(0.25);
    EXPECT_EQ(std::count(log.begin(), log.end(), "long"), 1);  // once per press
}

TEST_F(TriggerTest, ReleaseOfADestroyedEnteredObjectPassesNone) {
    PointerEventData e;
    GameObject* gone = GameObject::Create("gone");
    e.pointerEnter = WeakRef<GameObject>(gone);
    // The event holds only a weak reference, which reads as null once the object is destroyed. The
    // release delegate therefore gets null and the log shows none.
    Object::DestroyImmediate(gone);
    trigger->OnPointerUp(&e);
    EXPECT_EQ(log.back(), "release none");
}

TEST_F(TriggerTest, WakingClearsThePressState) {
    // The values are read right after the component is added, before a frame runs, so they are its
    // starting state. The threshold is 1 s unless it is set.
    auto* fresh = GameObject::Create("fresh")->AddComponent<UIEventTrigger>();
    EXPECT_FALSE(fresh->pressFlag());
    EXPECT_FALSE(fresh->longPressFlag());
    EXPECT_FALSE(fresh->pressOnGo());
    EXPECT_EQ(fresh->pressTime(), 0.0f);
    EXPECT_EQ(fresh->longPressTime(), 1.0f);
}

// ---- drags shared with a scroll view ----------------------------------------------------------

struct DragCase {
    // True for a view that scrolls vertically only, false for one that scrolls horizontally only.
    bool vertical_view;
    // The movement of the begin event, which decides who owns the drag.
    Vector2 delta;
    // The expected owner: true when the element keeps the drag, false when the scroll view takes
    // it.
    bool self;
};

// UITest is already a test fixture, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class DragSplitTest : public UITest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragSplitTest, TheElementKeepsDragsAcrossTheScrollDirection) {
    const DragCase c = GetParam();
    RectTransform* view = MakeRect("view", nullptr, Vector2(200, 200));
    auto* scroll = view->gameObject()->AddComponent<ScrollRect>();
    RectTransform* content = MakeRect("content", view, Vector2(1000, 1000));
    scroll->set_content(content);
    scroll->set_vertical(c.vertical_view);
    scroll->set_horizontal(!c.vertical_view);
    auto* drag = MakeRect("item", content)->gameObject()->AddComponent<UIDragEventTrigger>();
    // The trigger knows its scroll view only through this reference. Without it every drag would
    // be the element's own.
    drag->scroll_rect = WeakRef<ScrollRect>(scroll);
    std::vector<bool> seen;
    drag->SetDragFunc([&](Vector2, Vector2, bool self, GameObject*) { seen.push_back(self); });

    PointerEventData e;
    e.position = Vector2(400, 300);
    e.delta = c.delta;
    drag->OnBeginDrag(&e);
    // When the view owns the drag, the trigger passes the begin on to it, so the view counts as
    // dragging exactly in those cases.
    EXPECT_EQ(scroll->dragging(), !c.self);
    e.delta = Vector2(3, 3);  // decided once, at the beginning
    drag->OnDrag(&e);
    drag->OnEndDrag(&e);
    EXPECT_FALSE(scroll->dragging());
    // The drag delegate is called once in either case; only the flag tells it who owns the
    // movement.
    EXPECT_EQ(seen, std::vector<bool>{c.self});
}

// The larger of the two sizes decides and the sign is ignored. In a vertical view (9, 1) runs
// across the scroll direction and stays with the element, while (1, 9) goes to the view. Equal
// sizes, as in (5, -5), go to the view in both directions.
INSTANTIATE_TEST_SUITE_P(
    Split, DragSplitTest,
    ::testing::Values(DragCase{true, Vector2(1, 9), false}, DragCase{true, Vector2(9, 1), true},
                      DragCase{true, Vector2(5, -5), false}, DragCase{false, Vector2(9, 1), false},
                      DragCase{false, Vector2(1, 9), true}, DragCase{false, Vector2(-5, 5), false}));

TEST_F(TriggerTest, AVerticalDragOverAnItemScrollsTheViewAndStillReportsIt) {
    // Added to the root after the fixture's element, so the view lies over it and gets the pointer
    // at the screen centre.
    RectTransform* view = MakeRect("view", root, Vector2(200, 200));
    view->gameObject()->AddComponent<Image>();
    // The content is 1000 high in a view of 200, which leaves it room to move.
    RectTransform* content = MakeRect("content", view, Vector2(200, 1000));
    auto* scroll = view->gameObject()->AddComponent<ScrollRect>();
    scroll->set_content(content);
    scroll->set_horizontal(false);
    RectTransform* item = MakeRect("item", content, Vector2(200, 1000));
    item->gameObject()->AddComponent<Image>();
    auto* drag = item->gameObject()->AddComponent<UIDragEventTrigger>();
    drag->scroll_rect = WeakRef<ScrollRect>(scroll);
    int calls = 0;
    drag->SetDragFunc([&](Vector2, Vector2, bool self, GameObject*) {
        EXPECT_FALSE(self);
        ++calls;
    });
    Frame(0.25);
    const float before = content->anchoredPosition().y;
    es->ProcessPointer(0, Vector2(400, 300), true, false);
    // The pointer climbs from 300 to 380 in four steps of 20, straight up along the scroll
    // direction. It stays inside the view, which reaches from 200 to 400.
    for (int i = 1; i <= 4; ++i) {
        es->ProcessPointer(0, Vector2(400, 300 + 20.0f * i), false, false);
        Frame(1.0 / 60.0);
    }
    es->ProcessPointer(0, Vector2(400, 380), false, true);
    EXPECT_GT(calls, 0);
    // The content has followed the pointer upwards, so the view really took the drag that the item
    // also reported.
    EXPECT_GT(content->anchoredPosition().y, before);
}

TEST_F(TriggerTest, WithoutAScrollViewEveryDragIsTheElementsOwn) {
    auto* drag = element->gameObject()->AddComponent<UIDragEventTrigger>();
    // Starts from the opposite value, so the true seen below must have been set by the begin.
    drag->is_drag_self = false;
    bool self = false;
    drag->SetDragFunc([&](Vector2, Vector2, bool s, GameObject*) { self = s; });
    PointerEventData e;
    // A purely vertical movement, which a vertical scroll view would have taken.
    e.delta = Vector2(0, 10);
    drag->OnBeginDrag(&e);
    drag->OnDrag(&e);
    EXPECT_TRUE(self);
}

// ---- pass-through -----------------------------------------------------------------------------

// Counts what reaches one object.
class Counter : public ScriptBehaviour, public IPointerDownHandler, public IPointerUpHandler, public IPointerClickHandler {
public:
    void OnPointerDown(PointerEventData*) override { ++downs; }
    void OnPointerUp(PointerEventData*) override { ++ups; }
    void OnPointerClick(PointerEventData*) override {
        ++clicks;
        // The click is counted before the exception, so a failed click shows in the total too.
        if (throw_on_click) throw std::runtime_error("handler failed");
    }
    int downs = 0, ups = 0, clicks = 0;
    bool throw_on_click = false;
};

// Stands in for the picture-and-link text, which the pass finds by its type name.
class TextPic : public ScriptBehaviour {};

// Adds a cover that passes events on and, under it, an image inside a button's object. The tests
// mostly call the cover's handlers directly and read the counters to see which object was reached.
class PassTest : public TriggerTest {
protected:
    void SetUp() override {
        TriggerTest::SetUp();
        // SetUp runs for every test, but the types need registering only once per process, which
        // the static initialiser takes care of.
        static const bool once = [] {
            TypeRegistry::Register<Counter, ScriptBehaviour>("uiinput_test.Counter");
            TypeRegistry::Register<TextPic, ScriptBehaviour>("uiinput_test.TextPic");
            return true;
        }();
        (void)once;
        // below the cover: holder (button) > plain image; cover on top of everything
        holder = MakeRect("holder", root, Vector2(300, 300));
        // The holder has no graphic, so the raycast cannot hit it. It is reached only by searching
        // upwards from the image inside it.
        holder_button = holder->gameObject()->AddComponent<Button>();
        holder_count = holder->gameObject()->AddComponent<Counter>();
        below = MakeRect("below", holder, Vector2(100, 100));
        // Makes this object the first hit under the cover at the screen centre. It also lies over
        // the fixture's own element, which was created earlier.
        below->gameObject()->AddComponent<Image>();
        below_count = below->gameObject()->AddComponent<Counter>();
        cover = MakeRect("cover", root, Vector2(400, 400));
        cover->gameObject()->AddComponent<Image>();
        pass = cover->gameObject()->AddComponent<UIPassEvent>();
        Frame(0.25);
    }
    // Only the position is filled in, since the pass does its own raycast from there.
    PointerEventData At(Vector2 p = Vector2(400, 300)) {
        PointerEventData e;
        e.position = p;
        return e;
    }
    RectTransform *holder = nullptr, *below = nullptr, *cover = nullptr;
    Button* holder_button = nullptr;
    Counter *holder_count = nullptr, *below_count = nullptr;
    UIPassEvent* pass = nullptr;
};

TEST_F(PassTest, AClickOverAPlainImageReachesTheEnabledButtonAbove) {
    auto e = At();
    // The raw hit has no button, so the search climbs to its parent and delivers the click there
    // and not to the image. The flag that marks a running pass must be cleared again afterwards.
    pass->OnPointerClick(&e);
    EXPECT_EQ(holder_count->clicks, 1);
    EXPECT_EQ(below_count->clicks, 0);
    EXPECT_FALSE(pass->is_pass_);
}

TEST_F(PassTest, ADirectButtonBelowReceivesTheClickItself) {
    // The search starts at the raw hit itself and stops at the first match, so the parent's button
    // gets nothing.
    below->gameObject()->AddComponent<Button>();
    auto e = At();
    pass->OnPointerClick(&e);
    EXPECT_EQ(below_count->clicks, 1);
    EXPECT_EQ(holder_count->clicks, 0);
}

TEST_F(PassTest, ADisabledButtonIsSkippedAndTheSearchGoesOn) {
    below->gameObject()->AddComponent<Button>()->set_enabled(false);
    auto e = At();
    pass->OnPointerClick(&e);
    EXPECT_EQ(below_count->clicks, 0);
    EXPECT_EQ(holder_count->clicks, 1);
}

TEST_F(PassTest, APictureTextTakesClicksButNotPresses) {
    // For a click this component is a target just like a button, so the search ends here; for a
    // press it is passed over.
    below->gameObject()->AddComponent<TextPic>();
    auto e = At();
    pass->OnPointerClick(&e);
    EXPECT_EQ(below_count->clicks, 1);
    EXPECT_EQ(holder_count->clicks, 0);
    pass->OnPointerDown(&e);  // the press goes on up to the button
    EXPECT_EQ(below_count->downs, 0);
    EXPECT_EQ(holder_count->downs, 1);
}

TEST_F(PassTest, PointerUpAlsoReachesTheRawHitOfThePress) {
    auto e = At();
    pass->OnPointerDown(&e);
    // The press itself went to the button's object, but the pass remembers the raw hit separately,
    // for the release.
    EXPECT_EQ(pass->temp_down_go.Get(), below->gameObject());
    pass->OnPointerUp(&e);
    EXPECT_EQ(holder_count->ups, 1);  // the searched target
    EXPECT_EQ(below_count->ups, 1);   // the raw hit
    EXPECT_EQ(pass->temp_down_go.Get(), nullptr);
}

// Here the searched target and the remembered raw hit are one object, so the release must not be
// delivered to it twice.
TEST_F(PassTest, ARawHitThatIsTheButtonGetsPointerUpOnce) {
    below->gameObject()->AddComponent<Button>();
    auto e = At();
    pass->OnPointerDown(&e);
    pass->OnPointerUp(&e);
    EXPECT_EQ(below_count->ups, 1);
    EXPECT_EQ(holder_count->ups, 0);
}

TEST_F(PassTest, SwitchedOffNothingIsPassed) {
    // Switched off before the press, so no raw hit is waiting either, and the release reaches
    // neither object.
    pass->set_switch_pass(false);
    auto e = At();
    pass->OnPointerDown(&e);
    pass->OnPointerClick(&e);
    pass->OnPointerUp(&e);
    EXPECT_EQ(holder_count->downs + holder_count->clicks + holder_count->ups, 0);
    EXPECT_EQ(below_count->ups, 0);
}

TEST_F(PassTest, AThrowingHandlerDoesNotLeaveThePassStuck) {
    holder_count->throw_on_click = true;
    auto e = At();
    // The exception comes through to the caller, but the running-pass flag has to be cleared on
    // the way out as well. The second click then gets through, which with the one counted before
    // the throw makes 2.
    EXPECT_THROW(pass->OnPointerClick(&e), std::runtime_error);
    EXPECT_FALSE(pass->is_pass_);
    holder_count->throw_on_click = false;
    pass->OnPointerClick(&e);
    EXPECT_EQ(holder_count->clicks, 2);
}

TEST_F(PassTest, NothingBelowTheCoverMeansNothingHappens) {
    // The cover spans 200 to 600 by 100 to 500, while the holder's area starts at 250 and 150, so
    // this point touches the cover alone.
    auto e = At(Vector2(220, 120));  // inside the cover only
    pass->OnPointerClick(&e);
    EXPECT_EQ(holder_count->clicks, 0);
}

TEST_F(PassTest, PassedEventsComeThroughTheRealDispatchToo) {
    // The event system finds the cover on top, and the cover passes each event on. The button's
    // object gets the press and one click, and the image gets the release as the raw hit.
    es->ProcessPointer(0, Vector2(400, 300), true, false);
    es->ProcessPointer(0, Vector2(400, 300), false, true);
    EXPECT_EQ(holder_count->downs, 1);
    EXPECT_EQ(holder_count->clicks, 1);
    EXPECT_EQ(below_count->ups, 1);
}

TEST(UIEventListenerTest, ClickAndDragReportTheOwnObjectUntilCleared) {
    Engine engine;
    GameObject* go = GameObject::Create("listener");
    auto* l = go->AddComponent<UIEventListener>();
    std::vector<GameObject*> clicks, drags;
    // The delegate is given the listener's own object; the event used here names none.
    l->onClick = [&](GameObject* g) { clicks.push_back(g); };
    l->onDrag = [&](GameObject* g) { drags.push_back(g); };
    PointerEventData e;
    l->OnPointerClick(&e);
    l->OnDrag(&e);
    // Empties both delegates, so the second click and drag call nothing and each list keeps its
    // single entry.
    l->ClearAll();
    l->OnPointerClick(&e);
    l->OnDrag(&e);
    EXPECT_EQ(clicks, std::vector<GameObject*>{go});
    EXPECT_EQ(drags, std::vector<GameObject*>{go});
}

}  // namespace
