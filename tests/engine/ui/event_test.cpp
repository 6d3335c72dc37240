/*
 * Checks how pointer input becomes handler calls: which graphic is hit, which object receives the
 * event and in what order. The fixture builds a canvas with a panel, a button on it that carries
 * two probes, and a second child without handlers. Tests feed pointers straight to the event
 * system, or set Input state and run a frame. Probes append to one shared journal, whose order and
 * content the tests compare, so a test that wants to see only later events must clear it first.
 */
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "tests/engine/ui/ui_test_util.h"

namespace OvraEngine::testing {
namespace {

// The function-local static outlives a single test, which is why the fixture's SetUp empties it.
std::vector<std::string>& Journal() {
    static std::vector<std::string> j;
    return j;
}

// Entries take the form label.event, so two probes on the same object can be told apart and their
// relative order read from the journal.
class Probe : public UIBehaviour,
              public IPointerDownHandler,
              public IPointerUpHandler,
              public IPointerClickHandler,
              public IPointerEnterHandler,
              public IPointerExitHandler {
public:
    std::string label = "probe";
    int last_click_count = 0;
    Vector2 last_press;
    // Starts at a value no test uses as a pointer id, so a press that never arrived cannot pass
    // for pointer 0.
    int last_pointer = -99;
    void Note(const char* what) { Journal().push_back(label + "." + what); }
    void OnPointerDown(PointerEventData* e) override {
        Note("down");
        last_press = e->pressPosition;
        last_pointer = e->pointerId;
    }
    void OnPointerUp(PointerEventData*) override { Note("up"); }
    void OnPointerClick(PointerEventData* e) override {
        Note("click");
        last_click_count = e->clickCount;
    }
    void OnPointerEnter(PointerEventData*) override { Note("enter"); }
    void OnPointerExit(PointerEventData*) override { Note("exit"); }
};

class DragProbe : public UIBehaviour, public IBeginDragHandler, public IDragHandler, public IEndDragHandler {
public:
    // One entry per drag event, so the size of the list also tells how many drag steps were
    // delivered.
    std::vector<Vector2> deltas;
    void OnBeginDrag(PointerEventData*) override { Journal().push_back("drag.begin"); }
    void OnDrag(PointerEventData* e) override {
        Journal().push_back("drag.drag");
        deltas.push_back(e->delta);
    }
    void OnEndDrag(PointerEventData*) override { Journal().push_back("drag.end"); }
};

// Accepts hits on its right half only.
class RightHalfImage : public Image {
public:
    bool Raycast(const Vector2& sp, const Camera* cam) override {
        Vector2 local;
        // In the rectangle's own space x is 0 at the pivot, so with a centred pivot the sign of x
        // separates the halves. The base raycast must agree as well, which means this override can
        // only narrow the hit area.
        RectTransformUtility::ScreenPointToLocalPointInRectangle(rectTransform(), sp, cam, local);
        return local.x >= 0 && Image::Raycast(sp, cam);
    }
};

class EventTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        Journal().clear();
        canvas = MakeCanvas();
        canvas->gameObject()->AddComponent<GraphicRaycaster>();
        root = dynamic_cast<RectTransform*>(canvas->transform());
        es = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
        ASSERT_EQ(EventSystem::current(), es);
        // panel 200 x 200 centred at (400, 300); button 50 x 50 at its centre; plain 50 x 50 at (475, 375).
        panel = MakeRect("panel", root, Vector2(200, 200));
        // The image is what the raycaster can hit; the probe beside it only receives events.
        panel->gameObject()->AddComponent<Image>();
        panel_probe = panel->gameObject()->AddComponent<Probe>();
        panel_probe->label = "panel";
        button = MakeRect("button", panel, Vector2(50, 50));
        button->gameObject()->AddComponent<Image>();
        first = button->gameObject()->AddComponent<Probe>();
        first->label = "first";
        second = button->gameObject()->AddComponent<Probe>();
        second->label = "second";
        // Has an image but no probe, so it can be hit while its events have to find a handler
        // further up, on the panel.
        plain = MakeRect("plain", panel, Vector2(50, 50));
        plain->set_anchoredPosition(Vector2(75, 75));
        plain->gameObject()->AddComponent<Image>();
    }
    // The two flags stand for pressed and released in this call. Both calls use the same point, so
    // the release falls on the pressed object and counts as a click. Dispatch happens inside the
    // calls, with no frame needed.
    void Tap(const Vector2& p, int id = 0) {
        es->ProcessPointer(id, p, true, false);
        es->ProcessPointer(id, p, false, true);
    }
    Canvas* canvas = nullptr;
    RectTransform* root = nullptr;
    EventSystem* es = nullptr;
    RectTransform *panel = nullptr, *button = nullptr, *plain = nullptr;
    Probe *panel_probe = nullptr, *first = nullptr, *second = nullptr;
};

TEST_F(EventTest, RaycastAllAnswersTopmostFirst) {
    PointerEventData data;
    data.position = Vector2(400, 300);
    std::vector<RaycastResult> hits;
    es->RaycastAll(data, hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].gameObject, button->gameObject());
    EXPECT_EQ(hits[1].gameObject, panel->gameObject());
    EXPECT_EQ(hits[0].index, 0);
    data.position = Vector2(10, 10);
    // The vector still holds two hits from the call above, so finding it empty shows that
    // RaycastAll replaces the contents and does not append.
    es->RaycastAll(data, hits);
    EXPECT_TRUE(hits.empty());
}

TEST_F(EventTest, RaycastTargetGroupsMasksAndOverridesFilterHits) {
    PointerEventData data;
    data.position = Vector2(400, 300);
    std::vector<RaycastResult> hits;
    // With its image no longer a target, the button lets the ray through and the panel behind it
    // becomes the first hit.
    button->gameObject()->GetComponent<Image>()->set_raycastTarget(false);
    es->RaycastAll(data, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].gameObject, panel->gameObject());

    auto* group = panel->gameObject()->AddComponent<CanvasGroup>();
    // The group sits on the panel and takes the panel's own image out of the hits. It is switched
    // back on below, or the mask checks would find nothing for the wrong reason.
    group->set_blocksRaycasts(false);
    es->RaycastAll(data, hits);
    EXPECT_TRUE(hits.empty());
    group->set_blocksRaycasts(true);

    // A mask on the panel refuses hits of its children outside it.
    plain->set_anchoredPosition(Vector2(100, 0));  // spans x 475..525, the panel ends at 500
    panel->gameObject()->AddComponent<Mask>();
    // x 510 is on plain but outside the masking panel, while x 490 below is inside both.
    data.position = Vector2(510, 300);
    es->RaycastAll(data, hits);
    EXPECT_TRUE(hits.empty());
    data.position = Vector2(490, 300);
    es->RaycastAll(data, hits);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].gameObject, plain->gameObject());

    RectTransform* half = MakeRect("half", root, Vector2(100, 100));
    half->set_anchoredPosition(Vector2(-300, 0));  // centred at (100, 300)
    half->gameObject()->AddComponent<RightHalfImage>();
    // The image spans x 50 to 150, so 80 is local -20 and refused, while 120 is local +20 and
    // accepted.
    data.position = Vector2(80, 300);
    es->RaycastAll(data, hits);
    EXPECT_TRUE(hits.empty());
    data.position = Vector2(120, 300);
    es->RaycastAll(data, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].gameObject, half->gameObject());
}

TEST_F(EventTest, HigherSortingOrderCanvasIsHitFirst) {
    Canvas* top = MakeCanvas("Top");
    top->gameObject()->AddComponent<GraphicRaycaster>();
    top->set_sortingOrder(5);
    RectTransform* cover = MakeRect("cover", dynamic_cast<RectTransform*>(top->transform()), Vector2(20, 20));
    cover->gameObject()->AddComponent<Image>();
    PointerEventData data;
    data.position = Vector2(400, 300);
    std::vector<RaycastResult> hits;
    es->RaycastAll(data, hits);
    // The cover on the canvas with order 5 comes first, followed by the button and the panel of
    // the fixture's canvas.
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].gameObject, cover->gameObject());
    EXPECT_EQ(hits[1].gameObject, button->gameObject());
}

TEST_F(EventTest, AStillCanvasIsNotMarkedAsMoved) {
    // The first frame lets the canvas settle its transform. Only then is the flag cleared, so a
    // flag found set after the second frame would come from a needless write.
    Frame();
    canvas->transform()->set_hasChanged(false);
    Frame();
    EXPECT_FALSE(canvas->transform()->hasChanged());
    Screen::SetResolution(1024, 768, false);
    Frame();
    EXPECT_TRUE(canvas->transform()->hasChanged());
    EXPECT_FLOAT_EQ(root->rect().width, 1024);
}

TEST_F(EventTest, EveryHandlerOnTheTargetReceivesTheEvents) {
    Tap(Vector2(400, 300));
    // Enter goes from the target up; a lifted finger leaves everything it was over.
    EXPECT_THAT(Journal(), ::testing::ElementsAre("first.enter", "second.enter", "panel.enter", "first.down",
                                                  "second.down", "first.up", "second.up", "first.click",
                                                  "second.click", "first.exit", "second.exit", "panel.exit"));
    ExpectNear(first->last_press, Vector2(400, 300));
    EXPECT_EQ(first->last_pointer, 0);
    EXPECT_EQ(second->last_click_count, 1);
}

TEST_F(EventTest, EventsBubbleToTheNearestAncestorWithAHandler) {
    Tap(Vector2(475, 375));  // on plain, which handles nothing
    std::vector<std::string> panel_only;
    // Every entry that does not start with "panel." is collected; the list must stay empty, which
    // proves that the sibling button's probes heard nothing.
    for (const auto& s : Journal())
        if (s.rfind("panel.", 0) != 0) panel_only.push_back(s);
    EXPECT_TRUE(panel_only.empty());
    EXPECT_THAT(Journal(), ::testing::Contains("panel.down"));
    EXPECT_THAT(Journal(), ::testing::Contains("panel.click"));
}

TEST_F(EventTest, ExecuteEventsRunsOneKindOnOneObject) {
    PointerEventData data;
    EXPECT_TRUE(ExecuteEvents::Execute<IPointerClickHandler>(button->gameObject(), &data,
                                                             &ExecuteEvents::pointerClickHandler));
    EXPECT_THAT(Journal(), ::testing::ElementsAre("first.click", "second.click"));
    // Execute looks at the given object alone, so plain yields false although its parent could
    // handle the click. GetEventHandler below does climb, and answers with the panel.
    EXPECT_FALSE(ExecuteEvents::Execute<IPointerClickHandler>(plain->gameObject(), &data,
                                                              &ExecuteEvents::pointerClickHandler));
    EXPECT_EQ(ExecuteEvents::GetEventHandler<IPointerClickHandler>(plain->gameObject()), panel->gameObject());
    Journal().clear();
    // Disabling one component silences just that probe; the other on the same object still gets
    // the click.
    second->set_enabled(false);
    ExecuteEvents::Execute<IPointerClickHandler>(button->gameObject(), &data, &ExecuteEvents::pointerClickHandler);
    EXPECT_THAT(Journal(), ::testing::ElementsAre("first.click"));
    EXPECT_FALSE(ExecuteEvents::Execute<IPointerClickHandler>(nullptr, &data, &ExecuteEvents::pointerClickHandler));
}

TEST_F(EventTest, ReleasingElsewhereIsNoClick) {
    es->ProcessPointer(0, Vector2(400, 300), true, false);
    // The release falls on plain. The button that took the press still hears the up, but gets no
    // click.
    es->ProcessPointer(0, Vector2(475, 375), false, true);
    EXPECT_THAT(Journal(), ::testing::Contains("first.up"));
    EXPECT_THAT(Journal(), ::testing::Not(::testing::Contains("first.click")));
}

TEST_F(EventTest, ClickCountGrowsOnlyWithinTheInterval) {
    Tap(Vector2(400, 300));
    // A gap of 0.1 keeps the series going, so the second tap counts 2; the gap of 0.5 below starts
    // again at 1.
    Frame(0.1);
    Tap(Vector2(400, 300));
    EXPECT_EQ(first->last_click_count, 2);
    Frame(0.5);
    Tap(Vector2(400, 300));
    EXPECT_EQ(first->last_click_count, 1);
}

TEST_F(EventTest, DragStartsPastTheThresholdAndEndsOnRelease) {
    auto* drag = button->gameObject()->AddComponent<DragProbe>();
    es->ProcessPointer(0, Vector2(400, 300), true, false);
    // Five pixels from the press point are still below the threshold, so no drag begins.
    es->ProcessPointer(0, Vector2(405, 300), false, false);
    EXPECT_THAT(Journal(), ::testing::Not(::testing::Contains("drag.begin")));
    // About 20 pixels from the press, this call delivers both the begin and the first drag.
    es->ProcessPointer(0, Vector2(420, 302), false, false);
    // x 430 is past the button's right edge at 425, yet the drag stays with the object that was
    // pressed.
    es->ProcessPointer(0, Vector2(430, 302), false, false);
    es->ProcessPointer(0, Vector2(430, 302), false, true);
    std::vector<std::string> drags;
    for (const auto& s : Journal())
        if (s.rfind("drag.", 0) == 0) drags.push_back(s);
    EXPECT_THAT(drags, ::testing::ElementsAre("drag.begin", "drag.drag", "drag.drag", "drag.end"));
    ASSERT_EQ(drag->deltas.size(), 2u);
    // The delta is measured from the previous pointer position, not from the press: 420 - 405 = 15
    // and 302 - 300 = 2. The release repeats the last position and so adds no third drag.
    ExpectNear(drag->deltas[0], Vector2(15, 2));
    ExpectNear(drag->deltas[1], Vector2(10, 0));
}

TEST_F(EventTest, PointerOverAndSelectionFollowTouchesThroughTheFrame) {
    // Input only stores the touch; the event system picks it up when the frame runs.
    Input::SetTouch(3, Vector2(400, 300), TouchPhase::Began);
    Frame();
    EXPECT_TRUE(es->IsPointerOverGameObject(3));
    EXPECT_FALSE(es->IsPointerOverGameObject(4));
    EXPECT_THAT(Journal(), ::testing::Contains("first.down"));
    Input::SetTouch(3, Vector2(400, 300), TouchPhase::Ended);
    Frame();
    EXPECT_THAT(Journal(), ::testing::Contains("second.click"));
    // The ending frame still delivers the click, so the pointer is asked about after one more
    // frame.
    Frame();
    EXPECT_FALSE(es->IsPointerOverGameObject(3));  // the finger is gone

    es->SetSelectedGameObject(button->gameObject());
    EXPECT_EQ(es->currentSelectedGameObject(), button->gameObject());
    // The selection must read as null once its object is destroyed, so callers are not handed a
    // dangling pointer.
    Object::DestroyImmediate(button->gameObject());
    EXPECT_EQ(es->currentSelectedGameObject(), nullptr);
}

TEST_F(EventTest, MousePointerDrivesTheSameDispatch) {
    Input::SetMousePosition(Vector2(400, 300));
    Input::SetMouseButton(0, true);
    Frame();
    Input::SetMouseButton(0, false);
    Frame();
    EXPECT_THAT(Journal(), ::testing::Contains("first.click"));
    // The mouse is pointer -1, apart from touch ids such as 3. Unlike a lifted finger it stays
    // over the object after the button is released.
    EXPECT_TRUE(es->IsPointerOverGameObject(-1));
    Input::SetMousePosition(Vector2(5, 5));
    Frame();
    EXPECT_FALSE(es->IsPointerOverGameObject());
}

}  // namespace
}  // namespace OvraEngine::testing
