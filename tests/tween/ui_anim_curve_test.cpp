// Curve animations with their own clock, the authored finish event, press feedback and the
// timed animator run. Frames go through the engine's stepped clock.
#include <cmath>

#include <gtest/gtest.h>

#include "engine/animation/animator.h"
#include "engine/serialize/document.h"
#include "engine/ui/canvas.h"
#include "engine/ui/widgets.h"
#include "ui_anim_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using OvraEngine::CanvasGroup;

// Exercises animations that keep their own elapsed time, together with the button press tween and
// the component that runs an Animator for a set time. Elements are created inactive, configured
// and then activated, because enabling already writes the first value from the fields. The curve
// and Animator tests advance through whole engine ticks, while the press tests step the tween
// manager directly. Finish events are observed either through a runtime listener or through the
// global event queue.
class UIAnimCurveTest : public UIAnimTest {
protected:
    // The tests pass steps of 0.25, which floats add up exactly, so a run of 1 or 0.5 seconds ends
    // on a frame boundary and not one frame later.
    void Frames(int n, float dt) {
        for (int i = 0; i < n; ++i) engine_.Tick(dt);
    }
};

TEST_F(UIAnimCurveTest, RepeatTwiceRunsTheCurveTwiceAndFiresOnceAtTheEnd) {
    auto* go = Element();
    auto* a = go->AddComponent<UIAnimScale>();
    a->time_ = 1.0f;
    a->repeat_count = 2.0f;
    a->start_scale_ = Vector3(1, 1, 1);
    a->end_scale_ = Vector3(3, 3, 3);
    int fired = 0;
    a->OnTriggerEvent.runtime_listeners_.push_back([&] { ++fired; });
    go->SetActive(true);
    ExpectVec3(Rect(go)->localScale(), 1, 1, 1);  // the enabling step writes process 0

    // Two frames make 0.5 of the one-second run, so the scale is 1 + 0.5 * 2 = 2.
    Frames(2, 0.25f);
    ExpectVec3(Rect(go)->localScale(), 2, 2, 2);
    Frames(2, 0.25f);  // first run over: time starts again, the run shows process 0
    ExpectVec3(Rect(go)->localScale(), 1, 1, 1);
    EXPECT_EQ(fired, 0);
    // Three frames into the second run the scale is 1 + 0.75 * 2 = 2.5, and the event has still
    // not fired.
    Frames(3, 0.25f);
    ExpectVec3(Rect(go)->localScale(), 2.5f, 2.5f, 2.5f);
    Frames(1, 0.25f);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(a->is_finish_);
    ExpectVec3(Rect(go)->localScale(), 3, 3, 3);  // the finishing frame writes process 1
    // Enough time for two more runs, to show that a finished animation neither restarts nor fires
    // again.
    Frames(8, 0.25f);
    EXPECT_EQ(fired, 1);

    // Re-enabling restarts it.
    go->SetActive(false);
    go->SetActive(true);
    EXPECT_FALSE(a->is_finish_);
    ExpectVec3(Rect(go)->localScale(), 1, 1, 1);
}

TEST_F(UIAnimCurveTest, RepeatZeroLoopsForeverWithoutFiring) {
    auto* go = Element();
    auto* a = go->AddComponent<UIAnimSize>();
    a->time_ = 0.5f;
    a->repeat_count = 0.0f;
    a->end_size_ = Vector2(100, 50);
    int fired = 0;
    a->OnTriggerEvent.runtime_listeners_.push_back([&] { ++fired; });
    go->SetActive(true);
    // 40 * 0.25 = 10 seconds, which is exactly 20 runs of 0.5 seconds, and that is what the run
    // counter must show.
    Frames(40, 0.25f);
    EXPECT_EQ(fired, 0);
    EXPECT_FALSE(a->is_finish_);
    EXPECT_FLOAT_EQ(a->cur_count_, 20.0f);
    // One more frame is half of a run, so the width is half of 100.
    Frames(1, 0.25f);
    EXPECT_NEAR(Rect(go)->sizeDelta().x, 50.0f, 1e-3);
}

TEST_F(UIAnimCurveTest, ArcPeaksToTheLeftOfThePathOnlyForNegativeHeights) {
    struct Case {
        float height;
        float mid_y;
    };
    // The path runs along positive x, so its left side is positive y: a height of -50 lifts the
    // middle to y = 50, while positive and zero heights leave the path straight.
    for (const Case c : {Case{-50.0f, 50.0f}, Case{50.0f, 0.0f}, Case{0.0f, 0.0f}}) {
        SCOPED_TRACE(c.height);
        auto* go = Element();
        auto* a = go->AddComponent<UIAnimPosition>();
        a->time_ = 1.0f;
        a->start_pos_ = Vector3(0, 0, 0);
        a->end_pos_ = Vector3(100, 0, 0);
        a->arc_height_ = c.height;
        a->arc_pct_ = 0.5f;
        go->SetActive(true);
        Frames(2, 0.25f);
        ExpectVec3(Rect(go)->anchoredPosition3D(), 50, c.mid_y, 0);
        // The arc has to fade out by process 1, so the element lands exactly on the end position.
        Frames(2, 0.25f);
        ExpectVec3(Rect(go)->anchoredPosition3D(), 100, 0, 0);
    }
}

TEST_F(UIAnimCurveTest, DegenerateArcAndZeroTimeGiveNoArcAndTheEndValue) {
    struct Case {
        const char* what;
        Vector3 end;
        float pct;
        float time;
    };
    // Each row removes something the arc or clock would divide by: the width of one side of the
    // peak, the length of the path, or the duration. The results must stay finite.
    const Case cases[] = {
        {"arc_pct 0", Vector3(100, 0, 0), 0.0f, 1.0f},
        {"arc_pct 1", Vector3(100, 0, 0), 1.0f, 1.0f},
        {"no direction", Vector3(0, 0, 0), 0.5f, 1.0f},
        {"time 0", Vector3(100, 0, 0), 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* go = Element();
        auto* a = go->AddComponent<UIAnimPosition>();
        a->time_ = c.time;
        // Endless repetition is combined with the zero duration on purpose: the element must then
        // rest on the end value each frame instead of cycling.
        a->repeat_count = 0.0f;
        a->end_pos_ = c.end;
        a->arc_height_ = -50.0f;
        a->arc_pct_ = c.pct;
        go->SetActive(true);
        for (float p : {0.0f, 0.5f, 1.0f}) {
            const Vector2 off = a->ArcOffset(p);
            EXPECT_TRUE(std::isfinite(off.x) && std::isfinite(off.y));
            // The row with time 0 still has a valid arc, so only its finiteness is checked here;
            // the end.x test picks out the row without a direction.
            if (c.pct <= 0.0f || c.pct >= 1.0f || c.end.x == 0.0f) {
                EXPECT_EQ(off, Vector2(0, 0));
            }
        }
        for (int i = 0; i < 3; ++i) {
            engine_.Tick(0.25f);
            const Vector3 pos = Rect(go)->anchoredPosition3D();
            ASSERT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z));
            if (c.time == 0.0f) {
                ExpectVec3(pos, 100, 0, 0);
            }
        }
    }
}

TEST_F(UIAnimCurveTest, AuthoredFinishEventCallsANamedComponentMethod) {
    auto* go = Element();
    auto* trigger = go->AddComponent<ovra::CustomEventTrigger>();
    // Done before the animation can finish, so that the trigger is already connected to the event
    // queue when the finish event calls it.
    GameEventMgr::GetInstance()->RegisterCustomEvent(go);
    auto* a = go->AddComponent<UIAnimAlpha>();
    a->time_ = 0.5f;
    a->OnTriggerEvent.calls_.push_back({go, "CustomEventTrigger", "TriggerEvent", "faded"});
    // This call and the next cannot be carried out. Each must end in a logged error and add no
    // event, which leaves only "faded" in the queue.
    a->OnTriggerEvent.calls_.push_back({go, "CustomEventTrigger", "Explode", ""});
    a->OnTriggerEvent.calls_.push_back({nullptr, "CustomEventTrigger", "TriggerEvent", "lost"});
    (void)trigger;
    go->SetActive(true);
    Frames(2, 0.25f);
    // Reading the events also empties the queue, so the result is kept in a local for all the
    // checks.
    auto events = GameEventMgr::GetInstance()->GetAllEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type_, GameEventMgr::ET_CustomEvent);
    ASSERT_EQ(events[0].params_.size(), 1u);
    EXPECT_EQ(events[0].params_[0].AsString(), "faded");
    EXPECT_TRUE(ErrorLogged("CustomEventTrigger.Explode is not an invocable method"));
    EXPECT_TRUE(ErrorLogged("has no target object"));
}

TEST_F(UIAnimCurveTest, AuthoredDocumentLoadsACurveAnimationWithItsEvent) {
    // Has to come before the document is read, so that the component types named in it are known.
    OvraEngine::InitializeAuthoredData();
    const char* text = R"({"id": 1, "name": "panel", "active": true,
        "components": [
          {"type": "OvraEngine.RectTransform"},
          {"type": "ovra.CustomEventTrigger", "id": 2},
          {"type": "ovra.UIAnimScale", "fields": {"time_": 1, "repeat_count": 1,
             "start_scale_": [0, 0, 0], "end_scale_": [1, 1, 1],
             "OnTriggerEvent": {"calls_": [{"target_": 1, "component_": "CustomEventTrigger",
                                            "method_": "TriggerEvent", "argument_": "shown"}]}}}]})";
    auto doc = OvraEngine::ParseDocument(text, "panel");
    ASSERT_TRUE(doc.has_value());
    auto* go = OvraEngine::ReadObjectTree(*doc, "panel");
    ASSERT_NE(go, nullptr);
    auto* a = go->GetComponent<UIAnimScale>();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->OnTriggerEvent.calls_.size(), 1u);
    // The number 1 in the document is the id of the panel itself, which the reader must turn into
    // a handle to the new object.
    EXPECT_EQ(a->OnTriggerEvent.calls_[0].target_.Get(), go);
    GameEventMgr::GetInstance()->RegisterCustomEvent(go);
    Frames(4, 0.25f);
    ExpectVec3(Rect(go)->localScale(), 1, 1, 1);
    auto events = GameEventMgr::GetInstance()->GetAllEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params_[0].AsString(), "shown");
}

TEST_F(UIAnimCurveTest, AlphaWithoutCanvasGroupWritesNothingAndAddsNone) {
    auto* go = Element();
    auto* a = go->AddComponent<UIAnimAlpha>();
    a->time_ = 1.0f;
    go->SetActive(true);
    Frames(2, 0.25f);
    // The animation needs a CanvasGroup but must not create one; without it the frames simply have
    // no effect.
    EXPECT_EQ(go->GetComponent<CanvasGroup>(), nullptr);

    auto* go2 = Element();
    auto* g = go2->AddComponent<CanvasGroup>();
    auto* a2 = go2->AddComponent<UIAnimAlpha>();
    a2->time_ = 1.0f;
    go2->SetActive(true);
    // Enabling writes process 0 before any frame has run, which hides the element at once.
    EXPECT_NEAR(g->alpha(), 0.0f, 1e-5);
    Frames(2, 0.25f);
    EXPECT_NEAR(g->alpha(), 0.5f, 1e-3);
}

class UIButtonScaleTest : public UIAnimTest {};

TEST_F(UIButtonScaleTest, PressScalesDownAndReleaseBackOnlyWhenInteractable) {
    for (bool interactable : {true, false}) {
        SCOPED_TRACE(interactable);
        auto* go = Element();
        auto* button = go->AddComponent<OvraEngine::Button>();
        button->set_interactable(interactable);
        auto* bs = go->AddComponent<UIButtonScale>();
        go->SetActive(true);
        EXPECT_EQ(bs->btn_comp_.Get(), button);
        // The handlers are called without event data, so they must work without reading it.
        bs->OnPointerDown(nullptr);
        Step(0.1f);
        const float pressed = interactable ? 0.9f : 1.0f;
        ExpectVec3(Rect(go)->localScale(), pressed, pressed, pressed);
        bs->OnPointerUp(nullptr);
        Step(0.1f);
        ExpectVec3(Rect(go)->localScale(), 1, 1, 1);
        // A button that is not interactable returns before the tween is built, so the handle stays
        // null even after a press and a release.
        EXPECT_EQ(bs->tweener_ != nullptr, interactable);
    }
}

TEST_F(UIButtonScaleTest, WithoutButtonAlwaysPressesAndTheTweenIsKept) {
    auto* go = Element();
    auto* bs = go->AddComponent<UIButtonScale>();
    bs->press_scale_ = Vector3(0.5f, 0.5f, 0.5f);
    go->SetActive(true);
    bs->OnPointerDown(nullptr);
    Step(0.1f);
    ExpectVec3(Rect(go)->localScale(), 0.5f, 0.5f, 0.5f);
    // A second handle keeps the tween readable after KillTweener has cleared the one in the
    // component.
    auto first = bs->tweener_;
    bs->OnPointerUp(nullptr);
    // Half of the 0.1 second release, from 0.5 towards 1, gives 0.75. The press that follows
    // interrupts it and must reuse the same tween.
    Step(0.05f);
    ExpectVec3(Rect(go)->localScale(), 0.75f, 0.75f, 0.75f);
    bs->OnPointerDown(nullptr);
    EXPECT_EQ(bs->tweener_, first);
    bs->KillTweener();
    EXPECT_EQ(bs->tweener_, nullptr);
    EXPECT_FALSE(first->is_active_);
}

class UIControlAnimTest : public UIAnimTest {};

TEST_F(UIControlAnimTest, WithoutAnimatorLogsAndRemovesItself) {
    auto* go = OvraEngine::GameObject::Create("hero_panel");
    go->AddComponent<UIControlAnim>();
    engine_.Tick(0.1f);
    engine_.Tick(0.1f);
    EXPECT_EQ(go->GetComponent<UIControlAnim>(), nullptr);
    // Comparing the whole list also proves that the error is logged once, although two frames have
    // run.
    EXPECT_EQ(errors_, std::vector<std::string>{"hero_panel don't have Animator component"});
}

TEST_F(UIControlAnimTest, RunsTheAnimatorAtItsSpeedForItsTimeThenSwitchesItOff) {
    auto* go = OvraEngine::GameObject::Create("glow");
    auto* animator = go->AddComponent<OvraEngine::Animator>();
    // Switched off first, so that finding it enabled later proves the component turned it on.
    animator->set_enabled(false);
    auto* c = go->AddComponent<UIControlAnim>();
    c->runing_time_ = 0.5f;
    c->anim_speed_ = 2.0f;
    engine_.Tick(0.25f);
    EXPECT_TRUE(animator->enabled());
    EXPECT_FLOAT_EQ(animator->speed(), 2.0f);
    EXPECT_FALSE(c->isAnimEnd());
    // Brings the elapsed time to 0.5, exactly the running time, and that frame must already end
    // the run.
    engine_.Tick(0.25f);
    EXPECT_TRUE(c->isAnimEnd());
    EXPECT_FALSE(animator->enabled());
}

}  // namespace
}  // namespace ovra::Tweening::testing
