/*
 * Drives a scroll view with simulated pointer and wheel input and checks where its content ends
 * up. Pointer events go through the event system to the view, and the frames that follow move the
 * content, its velocity and the change event. The content's anchored y is the scroll offset: 0
 * shows the top and 800, the content height less the view height, shows the bottom. Expected
 * values depend on the fixed frame time and on how many frames pass.
 */
#include <cmath>

#include "engine/ui/graphic.h"
#include "engine/ui/scroll_rect.h"
#include "tests/engine/ui/ui_test_util.h"

namespace OvraEngine::testing {
namespace {

// A fixed step makes the decay and the coasting distance repeatable.
constexpr double kDt = 1.0 / 60.0;

// A 200 x 200 vertical scroll view centred on the 800 x 600 screen, over a 200 x 1000 content
// pinned to its top.
class ScrollTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        Canvas* canvas = MakeCanvas();
        canvas->gameObject()->AddComponent<GraphicRaycaster>();
        es = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
        view = MakeRect("view", dynamic_cast<RectTransform*>(canvas->transform()), Vector2(200, 200));
        // The raycaster looks for graphics, so the view needs one for the pointer to land on.
        view->gameObject()->AddComponent<Image>();
        content = MakeRect("content", view, Vector2(200, 1000));
        // Anchor and pivot both lie on the top edge, so the anchored y reads directly as the
        // distance scrolled.
        content->set_anchorMin(Vector2(0.5f, 1));
        content->set_anchorMax(Vector2(0.5f, 1));
        content->set_pivot(Vector2(0.5f, 1));
        content->set_anchoredPosition(Vector2::zero);
        scroll = view->gameObject()->AddComponent<ScrollRect>();
        scroll->set_content(content);
        scroll->set_horizontal(false);
        // Lets layout and scroll state settle, so a test's first frame does not report the setup
        // as movement.
        Frame(kDt);
    }
    // Press, then move `steps` times by `step` with a frame after each, then release.
    void Drag(Vector2 from, Vector2 step, int steps) {
        es->ProcessPointer(0, from, true, false);
        Frame(kDt);
        for (int i = 1; i <= steps; ++i) {
            // Each point is worked out from the start, so rounding does not add up over the steps.
            es->ProcessPointer(0, from + step * static_cast<float>(i), false, false);
            Frame(kDt);
        }
        // No frame follows the release, so callers can read the position and velocity at that
        // moment.
        es->ProcessPointer(0, from + step * static_cast<float>(steps), false, true);
    }
    EventSystem* es = nullptr;
    RectTransform* view = nullptr;
    RectTransform* content = nullptr;
    ScrollRect* scroll = nullptr;
};

TEST_F(ScrollTest, DragMovesTheContentAndItCoastsWithInertia) {
    Drag(Vector2(400, 300), Vector2(0, 20), 4);
    // The drag starts past the 10 px threshold at the first move; the three moves after it count.
    const float released_at = content->anchoredPosition().y;
    // Three counted moves of 20.
    EXPECT_FLOAT_EQ(released_at, 60);
    EXPECT_FALSE(scroll->dragging());
    const float v0 = scroll->velocity().y;
    EXPECT_GT(v0, 100);
    Frame(kDt);
    // One frame of decay: the velocity keeps 0.135 of itself per second, raised here to a sixtieth
    // of a second.
    const float v1 = v0 * std::pow(0.135f, static_cast<float>(kDt));
    EXPECT_NEAR(scroll->velocity().y, v1, 1e-3f);
    // The content moves by the velocity after the decay, not before it, so the order of those two
    // steps matters.
    EXPECT_NEAR(content->anchoredPosition().y, released_at + v1 * static_cast<float>(kDt), 1e-3f);
    float last = content->anchoredPosition().y;
    // Ten seconds, long enough for the coast to end.
    for (int i = 0; i < 600; ++i) {
        Frame(kDt);
        EXPECT_GE(content->anchoredPosition().y, last);  // keeps going the same way, slower
        last = content->anchoredPosition().y;
    }
    // Decay alone would leave a tiny remainder, so the velocity has to be cut to exactly zero at
    // some point.
    EXPECT_FLOAT_EQ(scroll->velocity().y, 0);
    // The coast covers about v0 / ln(1 / 0.135) units.
    EXPECT_NEAR(last - released_at, v0 / std::log(1.0f / 0.135f), 10.0f);
    // Stays short of the bottom edge at 800, so the edge had no part in the distance measured.
    EXPECT_LT(last, 800);
}

TEST_F(ScrollTest, WithoutInertiaTheContentStopsOnRelease) {
    scroll->set_inertia(false);
    Drag(Vector2(400, 300), Vector2(0, 20), 4);
    Frame(kDt);
    Frame(kDt);
    // The same 60 as with inertia at release, still unchanged two frames later.
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, 60);
}

TEST_F(ScrollTest, ElasticContentStretchesPastTheEdgeAndSpringsBack) {
    Drag(Vector2(400, 300), Vector2(0, -25), 5);  // pulls the top edge down by 100
    const float pulled = content->anchoredPosition().y;
    EXPECT_LT(pulled, 0);
    EXPECT_GT(pulled, -100);  // rubber band: less than the finger moved
    // Two seconds for the spring to settle.
    for (int i = 0; i < 120; ++i) Frame(kDt);
    EXPECT_NEAR(content->anchoredPosition().y, 0, 0.5f);
}

TEST_F(ScrollTest, ClampedContentNeverLeavesTheBounds) {
    scroll->set_movementType(ScrollRect::MovementType::Clamped);
    Drag(Vector2(400, 300), Vector2(0, -25), 5);
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, 0);
    // At 60 frames a second this is about 1667 units in one frame, more than the whole range, so
    // the clamp must catch the overshoot.
    scroll->set_velocity(Vector2(0, 100000));
    for (int i = 0; i < 120; ++i) Frame(kDt);
    EXPECT_NEAR(content->anchoredPosition().y, 800, 1e-2f);
}

TEST_F(ScrollTest, NormalizedPositionMapsTheScrollRange) {
    // 1 is the top and 0 the bottom, the reverse of the anchored y.
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1.0f, 1e-5f);
    scroll->set_verticalNormalizedPosition(0.0f);
    EXPECT_NEAR(content->anchoredPosition().y, 800, 1e-3f);
    scroll->set_normalizedPosition(Vector2(0, 0.25f));
    // (1 - 0.25) * 800.
    EXPECT_NEAR(content->anchoredPosition().y, 600, 1e-3f);
    EXPECT_NEAR(scroll->normalizedPosition().y, 0.25f, 1e-5f);
}

TEST_F(ScrollTest, MouseWheelScrollsTheViewUnderThePointer) {
    scroll->set_movementType(ScrollRect::MovementType::Clamped);
    scroll->set_scrollSensitivity(10);
    Input::SetMousePosition(Vector2(400, 300));
    Input::AddMouseScroll(Vector2(0, -3));  // wheel towards the user: content moves up
    Frame(kDt);
    // Three notches times the sensitivity of 10.
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, 30);
    // The view covers x 300..500 and y 200..400 on the screen.
    Input::SetMousePosition(Vector2(50, 50));  // outside the view
    Input::AddMouseScroll(Vector2(0, -3));
    Frame(kDt);
    EXPECT_FLOAT_EQ(content->anchoredPosition().y, 30);
}

TEST_F(ScrollTest, ValueChangedEventCanBeReplaced) {
    std::vector<Vector2> old_calls, new_calls;
    scroll->onValueChanged().AddListener([&](Vector2 v) { old_calls.push_back(v); });
    // Moves the content without going through the scroll view, which has to notice the change in
    // its next frame.
    content->set_anchoredPosition(Vector2(0, 400));
    Frame(kDt);
    ASSERT_EQ(old_calls.size(), 1u);
    // 1 - 400 / 800.
    EXPECT_NEAR(old_calls[0].y, 0.5f, 1e-5f);
    auto replacement = std::make_shared<ScrollRect::ScrollRectEvent>();
    replacement->AddListener([&](Vector2 v) { new_calls.push_back(v); });
    scroll->set_onValueChanged(replacement);
    content->set_anchoredPosition(Vector2(0, 200));
    Frame(kDt);
    // The replaced event takes its listener with it, so the old list does not grow.
    EXPECT_EQ(old_calls.size(), 1u);
    ASSERT_EQ(new_calls.size(), 1u);
    EXPECT_NEAR(new_calls[0].y, 0.75f, 1e-5f);
    Frame(kDt);
    EXPECT_EQ(new_calls.size(), 1u);  // nothing moved
    scroll->set_onValueChanged(nullptr);  // an empty event, never a null one
    content->set_anchoredPosition(Vector2(0, 100));
    Frame(kDt);
    // The content moved with no listener left, and the call must still go through.
    EXPECT_EQ(new_calls.size(), 1u);
}

}  // namespace
}  // namespace OvraEngine::testing
