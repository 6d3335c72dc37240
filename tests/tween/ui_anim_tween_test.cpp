// Single-property tween components and the parallel group: play, play-back, reuse, reset,
// completion through the widget registration, script callbacks, and authored group checks.
#include <memory>

#include <gtest/gtest.h>

#include "engine/ui/canvas.h"
#include "lua/binding/state.h"
#include "ui_anim_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using OvraEngine::CanvasGroup;

class UITweenTest : public UIAnimTest {};

// The duration is left at its default, which the steps show to be 0.2 s. Half-way, x is -100 + 150
// * 0.5 = -25 and y is 10.
TEST_F(UITweenTest, AutoPlayPositionSnapsToFromReachesToAndQueuesItsCode) {
    auto* go = Element();
    auto* tw = go->AddComponent<UITweenPosition>();
    tw->from_ = Vector3(-100, 0, 0);
    tw->to_ = Vector3(50, 20, 0);
    // A start position unlike both end points proves that enabling writes the from value itself,
    // before any step has run.
    Rect(go)->set_anchoredPosition3D(Vector3(7, 7, 7));
    GameEventMgr::GetInstance()->RegisterUIEvent(go, UIEventRegistry::ET_UITweenPositionComplete);

    go->SetActive(true);  // enabling plays
    ExpectVec3(Rect(go)->anchoredPosition3D(), -100, 0, 0);
    Step(0.1f);
    ExpectVec3(Rect(go)->anchoredPosition3D(), -25, 10, 0);
    // The completion code must not be queued half-way; it appears only once the end value is
    // reached.
    EXPECT_TRUE(DrainEvents().empty());
    Step(0.1f);
    ExpectVec3(Rect(go)->anchoredPosition3D(), 50, 20, 0);
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{"125:" + Tag(go) + ":"});
    // The auto-killed tween is gone; nothing more is queued.
    Step(0.1f);
    EXPECT_TRUE(DrainEvents().empty());
}

// Two tweens of different length share one element. The alpha tween ends at 0.2 s and queues 127,
// while the scale tween still has 0.2 s to run.
TEST_F(UITweenTest, CompletionCodesOfAlphaAndScaleAndUnregister) {
    auto* go = Element();
    auto* alpha = go->AddComponent<UITweenAlpha>();
    auto* scale = go->AddComponent<UITweenScale>();
    alpha->from_ = 1.0f;
    alpha->to_ = 0.0f;
    scale->to_ = Vector3(2, 2, 2);
    scale->duration_ = 0.4f;
    auto* mgr = GameEventMgr::GetInstance();
    mgr->RegisterUIEvent(go, UIEventRegistry::ET_UITweenAlphaComplete);
    mgr->RegisterUIEvent(go, UIEventRegistry::ET_UITweenScaleComplete);
    go->SetActive(true);
    Step(0.2f);
    EXPECT_NEAR(go->GetComponent<CanvasGroup>()->alpha(), 0.0f, 1e-5);
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{"127:" + Tag(go) + ":"});
    // Unregistering in mid-flight removes only the report: the scale still reaches 2, but the
    // queue stays empty.
    mgr->UnRegisterUIEvent(go, UIEventRegistry::ET_UITweenScaleComplete);
    Step(0.2f);
    ExpectVec3(Rect(go)->localScale(), 2, 2, 2);
    EXPECT_TRUE(DrainEvents().empty());
}

// The element carries a scale tween only. The alpha code and the group code each lack the
// component they belong to, so registering either one throws.
TEST_F(UITweenTest, RegisteringWithoutTheComponentFailsAndChangesNothing) {
    auto* go = Element();
    go->AddComponent<UITweenScale>();
    EXPECT_THROW(GameEventMgr::GetInstance()->RegisterUIEvent(go, UIEventRegistry::ET_UITweenAlphaComplete),
                 std::exception);
    EXPECT_THROW(GameEventMgr::GetInstance()->RegisterUIEvent(go, UIEventRegistry::ET_UITweenComplete),
                 std::exception);
    // The group code unregisters quietly when neither tween component is there.
    EXPECT_NO_THROW(GameEventMgr::GetInstance()->UnRegisterUIEvent(go, UIEventRegistry::ET_UITweenComplete));
}

TEST_F(UITweenTest, PlayBackOnScaleJumpsToEndAndRunsBackToStart) {
    auto* go = Element();
    auto* tw = go->AddComponent<UITweenScale>();
    tw->is_auto_play_ = false;
    // Auto-kill starts as false so that the check after PlayBack can tell that the call itself
    // switched it on.
    tw->is_auto_kill_ = false;
    tw->from_ = Vector3(1, 1, 1);
    tw->to_ = Vector3(2, 2, 2);
    go->SetActive(true);
    // PlayBack places the element at the to value at once, without a step. From there the scale
    // falls from 2 through 1.5 at 0.1 s to 1 at 0.2 s.
    tw->PlayBack();
    EXPECT_TRUE(tw->is_auto_kill_);  // for good
    ExpectVec3(Rect(go)->localScale(), 2, 2, 2);
    Step(0.1f);
    ExpectVec3(Rect(go)->localScale(), 1.5f, 1.5f, 1.5f);
    Step(0.1f);
    ExpectVec3(Rect(go)->localScale(), 1, 1, 1);
}

TEST_F(UITweenTest, RotationPlayBackRunsFromToBackToFrom) {
    auto* go = Element();
    auto* tw = go->AddComponent<UITweenRotation>();
    tw->is_auto_play_ = false;
    tw->set_eulerAnglesFrom(Vector3(0, 0, 0));
    tw->set_eulerAnglesTo(Vector3(0, 0, 90));
    go->SetActive(true);
    // The jump to 90 degrees is checked before any time passes, so it comes from PlayBack and not
    // from a tween step.
    tw->PlayBack();
    EXPECT_NEAR(Rect(go)->localEulerAngles().z, 90.0f, 1e-2);
    Step(0.2f);
    EXPECT_NEAR(Rect(go)->localEulerAngles().z, 0.0f, 1e-2);
}

// With auto-kill the finished tween is gone, so the second Play builds a new one from the current
// fields and ends at 30. Without it the second Play runs the old tween again, and that one still
// holds the end value 10.
TEST_F(UITweenTest, AutoKillRebuildsWithNewValuesWhileAKeptTweenIgnoresThem) {
    struct Case {
        bool auto_kill;
        float expected_second_end;
    };
    for (const Case c : {Case{true, 30.0f}, Case{false, 10.0f}}) {
        SCOPED_TRACE(c.auto_kill);
        // Each case uses its own element, so no tween or position carries over from the case
        // before.
        auto* go = Element();
        auto* tw = go->AddComponent<UITweenPosition>();
        tw->is_auto_play_ = false;
        tw->is_auto_kill_ = c.auto_kill;
        tw->to_ = Vector3(10, 0, 0);
        go->SetActive(true);
        tw->Play();
        Step(0.2f);
        EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 10.0f, 1e-3);
        tw->to_ = Vector3(30, 0, 0);
        tw->Play();
        Step(0.2f);
        EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, c.expected_second_end, 1e-3);
    }
}

// Reset moves the element but leaves the tween's elapsed time alone. At 0.5 s x is 50 and Reset
// writes 0; after another 0.25 s the tween stands at 0.75 of its run and writes 75, not 25.
TEST_F(UITweenTest, ResetWritesFromOnceAndTheTweenCarriesOn) {
    auto* go = Element();
    auto* tw = go->AddComponent<UITweenPosition>();
    tw->is_auto_play_ = false;
    tw->to_ = Vector3(100, 0, 0);
    tw->duration_ = 1.0f;
    go->SetActive(true);
    tw->Play();
    Step(0.5f);
    tw->Reset();
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 0.0f, 1e-3);
    Step(0.25f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 75.0f, 1e-3);
}

TEST_F(UITweenTest, DurationAndDelayApplyAtTheNextBuild) {
    auto* go = Element();
    auto* tw = go->AddComponent<UITweenAlpha>();
    tw->is_auto_play_ = false;
    tw->from_ = 0.0f;
    tw->to_ = 1.0f;
    // Both setters are called before Play, since a tween takes its duration and delay when it is
    // built.
    tw->SetDurationTime(1.0f);
    tw->SetDelayTime(0.5f);
    EXPECT_FLOAT_EQ(tw->GetDurationTime(), 1.0f);
    EXPECT_FLOAT_EQ(tw->GetDelayTime(), 0.5f);
    go->SetActive(true);
    tw->Play();
    // The first 0.5 s is used up by the delay, so alpha still holds the from value. The next 0.5 s
    // is half of the 1 s duration and gives 0.5.
    Step(0.5f);
    EXPECT_NEAR(tw->canvas_group_()->alpha(), 0.0f, 1e-5);
    Step(0.5f);
    EXPECT_NEAR(tw->canvas_group_()->alpha(), 0.5f, 1e-5);
    // Killing clears the handle and leaves alpha where it was: it neither jumps to the end value
    // nor moves in later steps.
    tw->KillTween();
    EXPECT_EQ(tw->tweener_, nullptr);
    Step(0.5f);
    EXPECT_NEAR(tw->canvas_group_()->alpha(), 0.5f, 1e-5);
}

TEST_F(UITweenTest, ScriptCallbackIsCalledProtectedAndDroppedWithItsState) {
    auto* go = Element();
    auto* tw = go->AddComponent<UITweenAlpha>();
    tw->is_auto_play_ = false;
    go->SetActive(true);
    auto state = std::make_unique<lua::LuaState>();
    // The counter n lives in the script state, so reading it back proves that the function ran
    // there, and ran once.
    ASSERT_TRUE(state->DoString("n = 0 function ok() n = n + 1 end function bad() error('boom') end"));

    tw->CompleteCallBack = UITweenAlpha::OnTweenAlphaComplete::Script(state->GetFunction("ok"));
    tw->Play();
    Step(0.2f);
    EXPECT_EQ(state->GetGlobal("n").AsInt(), 1);

    // An error in the script stays in the script: logged, the tween pass goes on.
    tw->CompleteCallBack = UITweenAlpha::OnTweenAlphaComplete::Script(state->GetFunction("bad"));
    tw->Play();
    // The script error is raised while the tweens are being stepped. If it escaped as a C++
    // exception, it would break off the update of the other tweens too.
    EXPECT_NO_THROW(Step(0.2f));
    EXPECT_FALSE(errors_.empty());

    // A restart closes the state: the field reads empty and nothing calls into the old state.
    tw->CompleteCallBack = UITweenAlpha::OnTweenAlphaComplete::Script(state->GetFunction("ok"));
    // The component outlives the script state here and still holds a callback made from it. The
    // field must notice that the state is gone, because the tween played next completes and would
    // otherwise call through a dead state.
    state.reset();
    EXPECT_FALSE(static_cast<bool>(tw->CompleteCallBack));
    tw->Play();
    EXPECT_NO_THROW(Step(0.2f));
}

// Helpers that fill in group data directly in code, in place of values authored elsewhere. Tests
// activate the element only after Group has returned, because enabling plays group 0 at once and
// needs the data in place.
class UITweenParallelTest : public UIAnimTest {
protected:
    // The value lists are flat floats whose needed length depends on the action: three for scale,
    // one for alpha. Lists that are too short are accepted here and only rejected when the group
    // is played. With report set, the entry queues the group's code on completion.
    static TweenTypeData Entry(TweenAction action, std::vector<float> from, std::vector<float> to, bool report,
                               float duration = 0.2f) {
        TweenTypeData d;
        d.tween_action_ = action;
        d.from_ = std::move(from);
        d.to_ = std::move(to);
        d.complete_callbask_ = report;
        d.duration_ = duration;
        return d;
    }
    // The returned pointer is not owned by the caller; the component belongs to go.
    UITweenParallel* Group(OvraEngine::GameObject* go, std::vector<TweenGroup> groups) {
        auto* p = go->AddComponent<UITweenParallel>();
        p->rect_ = Rect(go);
        p->tween_groups_ = std::move(groups);
        return p;
    }
};

// Scale and alpha take 0.2 s, the move 0.4 s. At 0.1 s scale and alpha are half-way, at 2 and 0.5,
// but the move has covered only a quarter, (2.5, 5).
TEST_F(UITweenParallelTest, EntriesRunTogetherAndEachMarkedEntryReports) {
    auto* go = Element();
    Group(go, {TweenGroup{{Entry(TweenAction::Scale, {1, 1, 1}, {3, 3, 3}, true),
                           Entry(TweenAction::Move, {0, 0, 0}, {10, 20, 0}, true, 0.4f),
                           Entry(TweenAction::Alpha, {0}, {1}, false)}}});
    GameEventMgr::GetInstance()->RegisterUIEvent(go, UIEventRegistry::ET_UITweenComplete);
    go->SetActive(true);
    Step(0.1f);
    ExpectVec3(Rect(go)->localScale(), 2, 2, 2);
    ExpectVec3(Rect(go)->anchoredPosition3D(), 2.5f, 5, 0);
    EXPECT_NEAR(go->GetComponent<CanvasGroup>()->alpha(), 0.5f, 1e-5);
    Step(0.1f);
    // Scale and alpha end in the same step, yet only one code is queued, because the alpha entry
    // is not marked. The move adds its own code at 0.4 s.
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{"123:" + Tag(go) + ":"});
    Step(0.2f);
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{"123:" + Tag(go) + ":"});
}

// Disabling kills the tween at x = 50, and time passing while disabled moves nothing. Enabling
// again does not resume: x is written back to 0 and a new run reaches 25 after 0.25 s.
TEST_F(UITweenParallelTest, DisableKillsAllAndReEnableReplaysGroupZeroFromItsFromValues) {
    auto* go = Element();
    auto* p = Group(go, {TweenGroup{{Entry(TweenAction::Move, {0, 0, 0}, {100, 0, 0}, false, 1.0f)}}});
    go->SetActive(true);
    Step(0.5f);
    EXPECT_EQ(p->tweener_list_.size(), 1u);
    go->SetActive(false);
    EXPECT_TRUE(p->tweener_list_.empty());
    Step(0.25f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 50.0f, 1e-3);
    go->SetActive(true);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 0.0f, 1e-3);
    Step(0.25f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 25.0f, 1e-3);
}

TEST_F(UITweenParallelTest, BadGroupIndexLogsAndLeavesRunningTweensAlone) {
    auto* go = Element();
    TweenGroup g{{Entry(TweenAction::Move, {0, 0, 0}, {100, 0, 0}, false, 1.0f)}};
    // Three groups make 0 to 2 the valid indices, so 3 is just past the end and -1 is below the
    // start.
    auto* p = Group(go, {g, g, g});
    go->SetActive(true);
    Step(0.5f);
    for (int bad : {3, -1}) {
        errors_.clear();
        p->PlayTargetGroup(bad);
        EXPECT_EQ(errors_, std::vector<std::string>{" Play Tween Group index is null "});
    }
    // The move from group 0 has gone on through both refused calls: 0.5 s plus 0.25 s gives 75.
    Step(0.25f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 75.0f, 1e-3);
    // A valid index replaces what is running, so x is back at the from value before any step.
    p->PlayTargetGroup(2);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 0.0f, 1e-3);
}

// Five entries produce a single tween. The entry without an action and the one with unknown action
// 9 are passed over silently; the two with short lists are logged, which gives exactly two errors.
// A bad entry does not stop those after it: the move comes last and still runs.
TEST_F(UITweenParallelTest, ShortValueListsAndUnknownActionsAreSkipped) {
    auto* go = Element();
    TweenTypeData empty;  // authored defaults: no action, empty lists
    TweenTypeData short_scale = Entry(TweenAction::Scale, {1, 1}, {2, 2, 2}, true);
    TweenTypeData short_alpha = Entry(TweenAction::Alpha, {}, {}, true);
    TweenTypeData unknown = Entry(static_cast<TweenAction>(9), {1, 1, 1}, {2, 2, 2}, true);
    TweenTypeData good = Entry(TweenAction::Move, {0, 0, 0}, {10, 0, 0}, false);
    auto* p = Group(go, {TweenGroup{{empty, short_scale, short_alpha, unknown, good}}});
    go->SetActive(true);
    EXPECT_EQ(p->tweener_list_.size(), 1u);
    // The number in the message is the entry's position within its group, counted from 0.
    EXPECT_TRUE(ErrorLogged("entry 1 needs 3"));
    EXPECT_TRUE(ErrorLogged("entry 2 needs 1"));
    EXPECT_EQ(errors_.size(), 2u);
    // Scale stays at 1 although two of the skipped entries held scale-like values, so no part of a
    // skipped entry was applied.
    Step(0.2f);
    ExpectVec3(Rect(go)->localScale(), 1, 1, 1);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 10.0f, 1e-3);
}

}  // namespace
}  // namespace ovra::Tweening::testing

namespace ovra::Tweening::testing {
namespace {

// Angles taken from other objects are relative to the element's parent rotation.
TEST_F(UIAnimTest, RotationFromObjectsIsRelativeToTheParent) {
    auto* parent = OvraEngine::GameObject::Create("parent");
    parent->transform()->set_eulerAngles(Vector3(0, 0, 30));
    auto* go = Element();
    // With false as second argument the element keeps its local values instead of its world pose.
    // Its own local angle is then set to 10.
    go->transform()->SetParent(parent->transform(), false);
    Rect(go)->set_localEulerAngles(Vector3(0, 0, 10));
    auto* a = OvraEngine::GameObject::Create("a");
    a->transform()->set_eulerAngles(Vector3(0, 0, 50));
    auto* b = OvraEngine::GameObject::Create("b");
    b->transform()->set_eulerAngles(Vector3(0, 0, 120));

    auto* tw = go->AddComponent<UITweenRotation>();
    // The parent is turned by 30 degrees, so the world angles 50 and 120 become 20 and 90.
    tw->SetFromAndToRotationByGo(a, b);
    EXPECT_NEAR(tw->from_.z, 20.0f, 1e-2);
    EXPECT_NEAR(tw->to_.z, 90.0f, 1e-2);
    tw->SetFromAndToRotationByGo(nullptr, b);  // without a from object: the element's own angles
    EXPECT_NEAR(tw->from_.z, 10.0f, 1e-2);

    auto* anim = go->AddComponent<UITweenAnimation>();
    anim->AddRotateAnim(0.2f, 0, 1, LoopType::Restart, Ease::Linear, Vector3(0, 0, 0), Vector3(0, 0, 0));
    anim->AddFadeAnim(0.2f, 0, 1, LoopType::Restart, Ease::Linear, 0, 1);
    // Entry 0 is the rotation, and its stored angles are replaced by the same parent-relative
    // values as above.
    anim->SetFromAndToByGo(a, b, nullptr, 0);
    EXPECT_NEAR(anim->anim_list_[0].from_vector3_.z, 20.0f, 1e-2);
    EXPECT_NEAR(anim->anim_list_[0].to_vector3_.z, 90.0f, 1e-2);
    anim->SetFromAndToByGo(a, b, nullptr, 1);  // not a rotation or position entry
    anim->SetFromAndToByGo(a, b, nullptr, 7);  // no such entry
    // The fade entry keeps its from value, and the index past the end has been ignored without
    // throwing.
    EXPECT_FLOAT_EQ(anim->anim_list_[1].from_float_, 0.0f);
}

}  // namespace
}  // namespace ovra::Tweening::testing
