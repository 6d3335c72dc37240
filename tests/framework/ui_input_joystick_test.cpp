// The virtual joystick's notifications and stick placement, and the input events the scripts
// get from it and from focus and pause changes, plus the interface position tests.
#include <vector>

#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"
#include "framework/event/game_event.h"
#include "framework/ui_input/game_event_input.h"
#include "framework/ui_input/ui_joystick.h"
#include "tests/engine/ui/ui_test_util.h"

namespace {

using namespace OvraEngine;
using OvraEngine::testing::UITest;
using ovra::GameEventInput;
using ovra::GameEventMgr;
using ovra::JoystickNotification;
using ovra::UIJoystick;

// Drives a joystick by calling its pointer handlers directly and records each notification as a
// Note, a letter for the kind plus the direction. The notifications are static and shared, so the
// fixture keeps its tokens and removes its handlers before it goes away. GameEventInputTest builds
// on the same fixture and checks how those notifications, along with focus and pause changes, end
// up in the GameEventMgr queue. PositionTest has its own layout of overlapping images for the hit
// tests. Frame drives the per-frame work, so where a test calls it decides which events appear.
struct Note {
    char kind;
    Vector2 dir;
};

// Region: 400 x 300 with its lower-left corner at the screen centre (400, 300), so a screen
// point (x, y) is the region point (x - 400, y - 300). Ring radius 50, knob 20, dead zone 10.
class JoystickTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        Debug::SetConsoleOutput(false);
        // The queue belongs to a shared instance, so it is emptied here and events of an earlier
        // test can't be counted in this one.
        GameEventMgr::GetInstance()->GetAllEvents();
        canvas = MakeCanvas();
        RectTransform* root = dynamic_cast<RectTransform*>(canvas->transform());
        region = MakeRect("region", root, Vector2(400, 300));
        // With the pivot in the lower-left corner, position zero puts that corner on the screen
        // centre.
        region->set_pivot(Vector2(0, 0));
        region->set_anchoredPosition(Vector2(0, 0));
        ring = MakeRect("Joystick", region, Vector2(100, 100));
        ring->set_anchoredPosition(Vector2(-100, -50));
        MakeRect("DeadZone", ring, Vector2(20, 20));
        knob = MakeRect("Touch", ring, Vector2(40, 40));
        idle = MakeRect("Static", knob, Vector2(40, 40))->gameObject();
        touched = MakeRect("Dynamic", knob, Vector2(40, 40))->gameObject();
        // Adding the component wakes it, so the ring, dead zone and knob have to be in place by
        // now.
        stick = region->gameObject()->AddComponent<UIJoystick>();
        stick->canvas_ = WeakRef<Canvas>(canvas);
        default_pos = ring->anchoredPosition();
        // The order start, move, end, click matters: TearDown removes the tokens by index.
        tokens = {UIJoystick::OnJoystickStart.Add([this](Vector2 d) { notes.push_back({'S', d}); }),
                  UIJoystick::OnJoystickMove.Add([this](Vector2 d) { notes.push_back({'M', d}); }),
                  UIJoystick::OnJoystickEnd.Add([this](Vector2 d) { notes.push_back({'E', d}); }),
                  UIJoystick::OnJoystickClick.Add([this](Vector2 d) { notes.push_back({'C', d}); })};
        // Lets the components have their first frame before a test touches them.
        Frame();
    }
    void TearDown() override {
        // The handlers capture this fixture, so one left behind would be called on a destroyed
        // object.
        UIJoystick::OnJoystickStart.Remove(tokens[0]);
        UIJoystick::OnJoystickMove.Remove(tokens[1]);
        UIJoystick::OnJoystickEnd.Remove(tokens[2]);
        UIJoystick::OnJoystickClick.Remove(tokens[3]);
        UITest::TearDown();
    }
    static PointerEventData At(Vector2 screen, int id = 0) {
        PointerEventData e;
        e.position = screen;
        e.pointerId = id;
        return e;
    }
    // Calling the handler directly skips the raycast, so a point outside the region still reaches
    // the stick.
    void Down(Vector2 p, int id = 0) { auto e = At(p, id); stick->OnPointerDown(&e); }
    void Drag(Vector2 p, int id = 0) { auto e = At(p, id); stick->OnDrag(&e); }
    void Up(Vector2 p, int id = 0) { auto e = At(p, id); stick->OnPointerUp(&e); }
    // Local position counts from the region's pivot, its lower-left corner, so the result is a
    // region point; anchoredPosition counts from the anchor instead.
    Vector2 RingAt() const { return Vector2(ring->localPosition().x, ring->localPosition().y); }
    // Joins the kinds in order, so "SME" means start, move, end.
    std::string Kinds() const {
        std::string s;
        for (const Note& n : notes) s += n.kind;
        return s;
    }

    Canvas* canvas = nullptr;
    RectTransform *region = nullptr, *ring = nullptr, *knob = nullptr;
    GameObject *idle = nullptr, *touched = nullptr;
    UIJoystick* stick = nullptr;
    Vector2 default_pos;
    std::vector<JoystickNotification::Token> tokens;
    std::vector<Note> notes;
};

using OvraEngine::testing::ExpectNear;

TEST_F(JoystickTest, WakingMeasuresTheLayout) {
    // The radii are half the widths: 100, 40 and 20 give 50, 20 and 10.
    EXPECT_FLOAT_EQ(stick->areaRadius(), 50);
    EXPECT_FLOAT_EQ(stick->touchRadius(), 20);
    EXPECT_FLOAT_EQ(stick->deadRadius(), 10);
    EXPECT_TRUE(idle->activeSelf());
    EXPECT_FALSE(touched->activeSelf());
}

TEST_F(JoystickTest, ATapInsideTheDeadZoneRaisesNothing) {
    Down(Vector2(600, 450));
    // Screen (600, 450) minus (400, 300) is region point (200, 150).
    ExpectNear(RingAt(), Vector2(200, 150));  // the stick comes to the finger
    EXPECT_TRUE(touched->activeSelf());
    EXPECT_FALSE(idle->activeSelf());
    // 5 units from the ring's centre, less than the dead radius of 10, so the touch shows but no
    // start is raised.
    Drag(Vector2(605, 450));
    Frame();
    Up(Vector2(605, 450));
    EXPECT_TRUE(notes.empty());
    ExpectNear(ring->anchoredPosition(), default_pos);
    EXPECT_TRUE(idle->activeSelf());
}

TEST_F(JoystickTest, StartThenMoveEveryFrameThenEndWithZero) {
    Down(Vector2(600, 450));
    Drag(Vector2(630, 450));
    // The drag itself raises the start; moves wait for a frame.
    ASSERT_EQ(Kinds(), "S");
    // The direction is the offset in units, 630 - 600 = 30, and not a unit vector.
    ExpectNear(notes[0].dir, Vector2(30, 0));
    Frame();
    // A drag after the start only changes the direction; the next frame reports it.
    Drag(Vector2(600, 480));
    Frame();
    Up(Vector2(600, 480));
    ASSERT_EQ(Kinds(), "SMME");
    ExpectNear(notes[1].dir, Vector2(30, 0));
    ExpectNear(notes[2].dir, Vector2(0, 30));
    ExpectNear(notes[3].dir, Vector2::zero);
    // One more frame after the release shows that the moves have stopped.
    Frame();
    EXPECT_EQ(Kinds(), "SMME");
    ExpectNear(stick->direction(), Vector2::zero);
    // -1 stands for no pointer.
    EXPECT_EQ(stick->pointerId(), -1);
}

TEST_F(JoystickTest, BackInsideTheDeadZoneEndsAndLeavingAgainStartsAgain) {
    Down(Vector2(600, 450));
    Drag(Vector2(630, 450));
    // 3 units from the centre is inside the dead radius of 10, so the stick ends while the finger
    // is still down.
    Drag(Vector2(603, 450));
    Drag(Vector2(600, 420));
    // No frame runs between the drags, so there are no moves in the list.
    EXPECT_EQ(Kinds(), "SES");
    ExpectNear(notes[2].dir, Vector2(0, -30));
    EXPECT_TRUE(stick->isTouching());
}

TEST_F(JoystickTest, PastTheRingTheStickAreaFollowsUnlessFixed) {
    Down(Vector2(600, 450));
    Drag(Vector2(700, 450));  // 100 to the right: 50 past the ring
    ExpectNear(stick->touchPosition(), Vector2(50, 0));
    // The ring takes up the 50 units beyond its radius: 200 + 50 = 250. The knob at its edge is
    // then at 300, under the finger.
    ExpectNear(RingAt(), Vector2(250, 150));
    ExpectNear(Vector2(knob->localPosition().x, knob->localPosition().y), Vector2(50, 0));
    Up(Vector2(700, 450));

    stick->SetJoystickFixPos(true);
    Down(Vector2(600, 450));  // the first placement still comes to the finger
    ExpectNear(RingAt(), Vector2(200, 150));
    Drag(Vector2(700, 450));
    ExpectNear(RingAt(), Vector2(200, 150));
    // With the ring fixed, the excess is dropped and the offset stops at the radius of 50.
    ExpectNear(stick->touchPosition(), Vector2(50, 0));
}

TEST_F(JoystickTest, FollowingIsClampedToTheRegion) {
    Down(Vector2(600, 450));
    Drag(Vector2(1000, 450));  // far past the right edge
    // The finger is at region x 600, so following alone would put the ring at 550; the limit is
    // the region's width less the ring radius, 400 - 50 = 350.
    ExpectNear(RingAt(), Vector2(350, 150));
}

TEST_F(JoystickTest, CornersKeepTheKnobRadiusOnlyOnTheLowerSide) {
    Down(Vector2(410, 310));  // region point (10, 10)
    // The lower limit is ring radius plus knob radius, 50 + 20 = 70, on both axes.
    ExpectNear(RingAt(), Vector2(70, 70));
    ASSERT_EQ(Kinds(), "S");  // beyond the dead zone at once
    // The finger is (-60, -60) from the ring's centre, about 85 long. Cut to the radius of 50,
    // each part is 50 / sqrt(2) = 35.3553.
    ExpectNear(notes[0].dir, Vector2(-35.3553f, -35.3553f));
    Up(Vector2(410, 310));
    Down(Vector2(795, 595));  // region point (395, 295)
    // The upper limit leaves out the knob: 400 - 50 = 350 and 300 - 50 = 250.
    ExpectNear(RingAt(), Vector2(350, 250));
}

TEST_F(JoystickTest, AResizedRegionMovesTheUpperBound) {
    // Resized after the stick woke, so the limits have to come from the current size: 200 - 50 =
    // 150 and 100 - 50 = 50.
    region->set_sizeDelta(Vector2(200, 100));
    Down(Vector2(795, 595));
    ExpectNear(RingAt(), Vector2(150, 50));
}

TEST_F(JoystickTest, AnotherPointerIsIgnoredWhileTheOwnerIsDown) {
    Down(Vector2(600, 450), 1);
    // 40 units would be enough for a start if pointer 2 owned the stick.
    Drag(Vector2(640, 450), 2);
    Up(Vector2(640, 450), 2);
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(stick->isTouching());
    EXPECT_EQ(stick->pointerId(), 1);
}

TEST_F(JoystickTest, ANewPressWhileTouchingResetsAndTakesOver) {
    Down(Vector2(600, 450), 1);
    Drag(Vector2(640, 450), 1);
    Down(Vector2(500, 400), 2);
    // The second press ends the first touch before it takes over. It lands on the ring's new
    // centre, so no new start follows.
    EXPECT_EQ(Kinds(), "SE");
    EXPECT_EQ(stick->pointerId(), 2);
    ExpectNear(RingAt(), Vector2(100, 100));
}

TEST_F(JoystickTest, DisablingWhileStartedEndsOnce) {
    Down(Vector2(600, 450));
    Drag(Vector2(640, 450));
    // Disabling raises the end itself; the frames and the enabling after it add nothing.
    stick->set_enabled(false);
    Frame();
    stick->set_enabled(true);
    Frame();
    EXPECT_EQ(Kinds(), "SE");
}

TEST_F(JoystickTest, ASubscriberRemovesOnlyItsOwnHandler) {
    // Two subscriptions doing the same thing: removing one leaves the other.
    int calls = 0;
    auto same = [&calls](Vector2) { ++calls; };
    auto a = UIJoystick::OnJoystickStart.Add(same);
    auto b = UIJoystick::OnJoystickStart.Add(same);
    EXPECT_TRUE(UIJoystick::OnJoystickStart.Remove(a));
    // A token works once; removing it again reports false.
    EXPECT_FALSE(UIJoystick::OnJoystickStart.Remove(a));
    // The fixture's own handler runs too, but it writes to notes and leaves calls alone.
    UIJoystick::OnJoystickStart.Raise(Vector2(1, 0));
    EXPECT_EQ(calls, 1);
    // The handler refers to a local variable, so it must be gone before the test returns.
    UIJoystick::OnJoystickStart.Remove(b);
    // A null handler gets token 0 instead of a subscription.
    EXPECT_EQ(UIJoystick::OnJoystickStart.Add(nullptr), 0u);
}

// ---- input and application events ------------------------------------------------------------

class GameEventInputTest : public JoystickTest {
protected:
    // Returns the queued events and leaves the queue empty, so each call sees what came since the
    // last one.
    std::vector<ovra::GameEvent> Drain() { return GameEventMgr::GetInstance()->GetAllEvents(); }
};

TEST_F(GameEventInputTest, FocusAndPauseAreQueuedFromTheFirstFrameOn) {
    auto* input = GameObject::Create("input")->AddComponent<GameEventInput>();
    // The component takes up the event manager in its first frame; until then a focus change is
    // dropped, not kept for later.
    input->OnApplicationFocus(false);  // before its first frame
    EXPECT_TRUE(Drain().empty());
    Frame();
    EXPECT_EQ(input->eventMgr(), GameEventMgr::GetInstance());
    input->OnApplicationFocus(true);
    input->OnApplicationPause(true);
    input->OnApplicationPause(false);
    auto events = Drain();
    // Checked with ASSERT because the lines below index the list.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event_type_, GameEventMgr::ET_ApplicationFocus);
    EXPECT_TRUE(events[0].event_tag_.IsNil());
    // The single parameter is the flag passed to the handler.
    EXPECT_TRUE(events[0].params_.at(0).AsBool());
    EXPECT_EQ(events[1].event_type_, GameEventMgr::ET_ApplicationPause);
    EXPECT_TRUE(events[1].params_.at(0).AsBool());
    EXPECT_EQ(events[2].event_type_, GameEventMgr::ET_ApplicationPause);
    EXPECT_FALSE(events[2].params_.at(0).AsBool());
}

TEST_F(GameEventInputTest, JoystickNotificationsBecomeInputEvents) {
    GameObject::Create("input")->AddComponent<GameEventInput>();
    Frame();
    Down(Vector2(600, 450));
    Drag(Vector2(630, 450));
    Frame();
    Up(Vector2(630, 450));
    UIJoystick::OnJoystickClick.Raise(Vector2(1, 1));  // never raised by the stick; handled anyway
    auto events = Drain();
    // The press raises nothing; the drag, the frame, the release and the direct Raise give one
    // event each.
    ASSERT_EQ(events.size(), 4u);
    const int types[] = {GameEventMgr::InputType_JoystickStart, GameEventMgr::InputType_JoystickMove,
                         GameEventMgr::InputType_JoystickEnd, GameEventMgr::InputType_JoystickClick};
    const Vector2 dirs[] = {Vector2(30, 0), Vector2(30, 0), Vector2::zero, Vector2(1, 1)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(events[i].event_type_, GameEventMgr::ET_Input);
        EXPECT_TRUE(events[i].event_tag_.IsNil());
        ASSERT_EQ(events[i].params_.size(), 2u);
        // Parameter 0 tells which notification it was, parameter 1 holds its direction.
        EXPECT_EQ(events[i].params_[0].AsInt(), types[i]);
        ExpectNear(*events[i].params_[1].As<Vector2>(), dirs[i]);
    }
}

TEST_F(GameEventInputTest, AfterDisableAndEnableJoystickMovementQueuesNothing) {
    auto* input = GameObject::Create("input")->AddComponent<GameEventInput>();
    Frame();
    // Disabling drops the joystick subscriptions and enabling does not bring them back, even after
    // another frame.
    input->set_enabled(false);
    input->set_enabled(true);
    Frame();
    Down(Vector2(600, 450));
    Drag(Vector2(630, 450));
    Frame();
    Up(Vector2(630, 450));
    EXPECT_TRUE(Drain().empty());
    EXPECT_EQ(Kinds(), "SME");  // the stick itself still notified
}

TEST_F(GameEventInputTest, ADisabledDuplicateLeavesTheInstancesSubscriptions) {
    GameObject::Create("input")->AddComponent<GameEventInput>();
    Frame();
    auto* dup = GameObject::Create("input 2")->AddComponent<GameEventInput>();  // disables itself
    EXPECT_FALSE(dup->enabled());
    Frame();
    // Destroy takes effect later, so the frame below lets the duplicate's clean-up run before the
    // stick is used.
    Object::Destroy(dup->gameObject());
    Frame();
    Down(Vector2(600, 450));
    Drag(Vector2(630, 450));
    auto events = Drain();
    // The drag raises a start and no frame follows, so one event is expected. A duplicate that
    // removed the instance's handlers would leave none, and a second subscription would give two.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params_.at(0).AsInt(), GameEventMgr::InputType_JoystickStart);
}

TEST_F(GameEventInputTest, ADestroyedInstanceLeavesNoHandlerBehind) {
    // The fixture already has a handler here, so the test compares with this count and not with
    // zero.
    const size_t before = UIJoystick::OnJoystickMove.count();
    auto* input = GameObject::Create("input")->AddComponent<GameEventInput>();
    Frame();
    EXPECT_EQ(UIJoystick::OnJoystickMove.count(), before + 1);
    Object::DestroyImmediate(input);
    EXPECT_EQ(UIJoystick::OnJoystickMove.count(), before);
    // Raised by hand to show that no remaining handler puts anything in the queue.
    UIJoystick::OnJoystickMove.Raise(Vector2(1, 0));
    EXPECT_TRUE(Drain().empty());
}

class PositionTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        Canvas* canvas = MakeCanvas();
        // The hit tests need the raycaster on the canvas and the event system created below.
        canvas->gameObject()->AddComponent<GraphicRaycaster>();
        es = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
        RectTransform* root = dynamic_cast<RectTransform*>(canvas->transform());
        panel = MakeRect("panel", root, Vector2(200, 200));  // centred: 300..500 x 200..400
        panel->gameObject()->AddComponent<Image>();
        child = MakeRect("child", panel, Vector2(50, 50));  // 375..425 x 275..325
        child->gameObject()->AddComponent<Image>();
        // Created after the panel under the same parent, so it is drawn, and hit, on top where the
        // two overlap.
        sibling = MakeRect("sibling", root, Vector2(60, 60));
        sibling->set_anchoredPosition(Vector2(80, 80));  // covers 450..510 x 350..410
        sibling->gameObject()->AddComponent<Image>();
        Frame();
    }
    EventSystem* es = nullptr;
    RectTransform *panel = nullptr, *child = nullptr, *sibling = nullptr;
};

TEST_F(PositionTest, PositionTestsFollowTheTopmostHit) {
    EXPECT_TRUE(GameEventInput::IsPositionOnUI(Vector3(400, 300, 0)));
    EXPECT_FALSE(GameEventInput::IsPositionOnUI(Vector3(20, 20, 0)));
    // The topmost hit is the child, which counts for the panel because the panel is its ancestor.
    EXPECT_TRUE(GameEventInput::IsPositionOnGo(panel->gameObject(), Vector3(400, 300, 0)));  // a child on top
    EXPECT_TRUE(GameEventInput::IsPositionOnGo(panel->gameObject(), Vector3(320, 220, 0)));
    // (480, 380) is inside the panel as well, but the topmost hit is the sibling, which is not
    // below the panel.
    EXPECT_FALSE(GameEventInput::IsPositionOnGo(panel->gameObject(), Vector3(480, 380, 0)));  // the sibling covers
    EXPECT_FALSE(GameEventInput::IsPositionOnGo(panel->gameObject(), Vector3(20, 20, 0)));
    // This point hits the panel outside the child, and a hit on a parent does not count for its
    // child.
    EXPECT_FALSE(GameEventInput::IsPositionOnGo(child->gameObject(), Vector3(320, 220, 0)));
}

TEST_F(PositionTest, ContainmentWalksUpFromTheTransformItself) {
    EXPECT_TRUE(GameEventInput::IsContainTransform(panel, child));
    EXPECT_TRUE(GameEventInput::IsContainTransform(child, child));
    // The first argument is the container, so swapping the two changes the answer.
    EXPECT_FALSE(GameEventInput::IsContainTransform(child, panel));
    EXPECT_FALSE(GameEventInput::IsContainTransform(panel, sibling));
    // A null container gives false.
    EXPECT_FALSE(GameEventInput::IsContainTransform(nullptr, child));
}

TEST_F(PositionTest, TouchAndSelectionTests) {
    // Tells the event system about pointer 3 over the child; finger 4 is never reported, so it
    // counts as off the interface.
    es->ProcessPointer(3, Vector2(400, 300), true, false);
    Touch over;
    over.fingerId = 3;
    Touch elsewhere;
    elsewhere.fingerId = 4;
    EXPECT_TRUE(GameEventInput::IsTouchOnUI(over));
    EXPECT_FALSE(GameEventInput::IsTouchOnUI(elsewhere));

    es->SetSelectedGameObject(nullptr);
    EXPECT_FALSE(GameEventInput::IsSelectInputField(nullptr, nullptr));
    es->SetSelectedGameObject(child->gameObject());
    // Something is selected here, but it has no InputField, so the answer stays false.
    EXPECT_FALSE(GameEventInput::IsSelectInputField(nullptr, nullptr));
    GameObject* field = MakeRect("field", panel)->gameObject();
    // The InputField on the selected object is what turns the answer to true.
    field->AddComponent<InputField>();
    es->SetSelectedGameObject(field);
    EXPECT_TRUE(GameEventInput::IsSelectInputField(panel, child));
}

}  // namespace
