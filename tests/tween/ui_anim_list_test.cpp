// The tween animation list: entries running together, per-index completion, reuse against
// rebuilding, unknown kinds, controls before waking, record editing and authored lists.
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/serialize/document.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "ui_anim_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using OvraEngine::CanvasGroup;

// Drives a list of animation records through building, playing, pausing, restarting and editing,
// and checks the values written to the element and the events sent. Records are added while the
// element is inactive, because activation is what wakes the list and, with auto play on, builds
// one tween per record. The tweens live in a dictionary keyed by the record's position, and that
// position is also the index reported on completion. Editing a record therefore leaves a built
// tween as it was until a restart rebuilds it.
class UITweenAnimationTest : public UIAnimTest {
protected:
    // An inactive element with a list (so that entries can be added before it wakes).
    UITweenAnimation* List(OvraEngine::GameObject*& go) {
        // Hands the element back through the parameter, because the tests need both it and the
        // component.
        go = Element();
        return go->AddComponent<UITweenAnimation>();
    }
};

TEST_F(UITweenAnimationTest, EntriesRunTogetherAndReportTheirOwnIndexes) {
    OvraEngine::GameObject* go = nullptr;
    auto* anim = List(go);
    anim->AddScaleAnim(0.2f, 0, 1, LoopType::Restart, Ease::Linear, Vector3(1, 1, 1), Vector3(2, 2, 2));
    anim->AddFadeAnim(0.4f, 0, 1, LoopType::Restart, Ease::Linear, 0.0f, 1.0f);
    // Connected before activation, so that the completion callback is in place when the tweens
    // start.
    GameEventMgr::GetInstance()->RegisterUIEvent(go, UIEventRegistry::ET_UITweenComplete);
    go->SetActive(true);
    EXPECT_TRUE(anim->CheckAwake());
    // The same step is half of the 0.2 second scale and a quarter of the 0.4 second fade, hence
    // 1.5 and 0.25.
    Step(0.1f);
    ExpectVec3(Rect(go)->localScale(), 1.5f, 1.5f, 1.5f);
    EXPECT_NEAR(go->GetComponent<CanvasGroup>()->alpha(), 0.25f, 1e-5);
    Step(0.1f);
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{"123:" + Tag(go) + ":0"});
    Step(0.2f);
    // The previous drain emptied the queue, so this also shows that entry 0 does not report a
    // second time.
    EXPECT_EQ(DrainEvents(), std::vector<std::string>{"123:" + Tag(go) + ":1"});

    // Completed entries stay registered at their end values and can run backwards.
    anim->PlayBack();
    Step(0.1f);
    ExpectVec3(Rect(go)->localScale(), 1.5f, 1.5f, 1.5f);
    EXPECT_EQ(anim->tweener_dict_.size(), 2u);
}

TEST_F(UITweenAnimationTest, RestartKeepsTheTweenWhileRestartWithRebuildAppliesEdits) {
    OvraEngine::GameObject* go = nullptr;
    auto* anim = List(go);
    anim->AddAnchorPosAnim(0.2f, 0, 1, LoopType::Restart, Ease::Linear, Vector3(0, 0, 0), Vector3(10, 0, 0));
    go->SetActive(true);
    Step(0.2f);
    // A copy of the handle, used below to tell a reused tween from a rebuilt one.
    auto first = anim->tweener_dict_.at(0);

    // Changes only the record. The restart without an argument reuses the built tween, which still
    // ends at 10.
    anim->SetToVector3(Vector3(40, 0, 0), 0);
    anim->Restart();
    Step(0.2f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 10.0f, 1e-3);
    EXPECT_EQ(anim->tweener_dict_.at(0), first);

    // The argument chooses the direction, not whether to keep the tween: the old one is killed and
    // a new one is built from the edited record, ending at 40.
    anim->Restart(false);
    EXPECT_NE(anim->tweener_dict_.at(0), first);
    EXPECT_FALSE(first->is_active_);
    Step(0.2f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 40.0f, 1e-3);

    // From: jumps to the to value and runs back to the from value.
    anim->Restart(true);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 40.0f, 1e-3);
    Step(0.1f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 20.0f, 1e-3);
    Step(0.1f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 0.0f, 1e-3);
}

TEST_F(UITweenAnimationTest, UnknownKindIsSkippedByEveryControl) {
    OvraEngine::GameObject* go = nullptr;
    auto* anim = List(go);
    TweenAnim odd;
    // Zero stands here for a kind the list cannot build a tween for.
    odd.anim_type_ = static_cast<AnimType>(0);
    anim->anim_list_.push_back(odd);
    anim->AddSizeDeltaAnim(0.2f, 0, 1, LoopType::Restart, Ease::Linear, Vector2(0, 0), Vector2(10, 20));
    go->SetActive(true);
    ASSERT_EQ(anim->tweener_dict_.count(0), 1u);
    // The entry keeps its key with a null tween, so the next record still has index 1. Code that
    // walks the dictionary has to expect null values.
    EXPECT_EQ(anim->tweener_dict_.at(0), nullptr);
    for (auto control : {&UITweenAnimation::Play, &UITweenAnimation::Pause, &UITweenAnimation::PlayForward,
                         &UITweenAnimation::PlayBack}) {
        EXPECT_NO_THROW((anim->*control)());
    }
    // Rebuilding meets the same unknown kind again and must still build the entry after it.
    anim->Restart(false);
    Step(0.2f);
    EXPECT_NEAR(Rect(go)->sizeDelta().y, 20.0f, 1e-3);
    EXPECT_EQ(anim->tweener_dict_.at(0), nullptr);
}

TEST_F(UITweenAnimationTest, ControlsBeforeWakingDoNothing) {
    OvraEngine::GameObject* go = nullptr;
    auto* anim = List(go);
    anim->AddAnchorPosAnim(0.2f, 0, 1, LoopType::Restart, Ease::Linear, Vector3(5, 5, 0), Vector3(10, 0, 0));
    // This position differs from both the from and the to value of the entry, so a write by any of
    // the controls would show.
    Rect(go)->set_anchoredPosition3D(Vector3(1, 2, 3));
    EXPECT_FALSE(anim->CheckAwake());
    anim->Restart();
    anim->Restart(true);
    anim->Pause();
    anim->Play();
    EXPECT_TRUE(anim->tweener_dict_.empty());
    ExpectVec3(Rect(go)->anchoredPosition3D(), 1, 2, 3);
}

TEST_F(UITweenAnimationTest, PauseOnAnUnbuiltEntrySnapsItToItsFromValue) {
    OvraEngine::GameObject* go = nullptr;
    auto* anim = List(go);
    // Without auto play, activation wakes the list but builds nothing, so Pause is the first call
    // to reach the entry.
    anim->is_auto_play_ = false;
    anim->AddFadeAnim(0.2f, 0, 1, LoopType::Restart, Ease::Linear, 0.3f, 1.0f);
    go->SetActive(true);
    EXPECT_TRUE(anim->tweener_dict_.empty());
    anim->Pause();
    EXPECT_NEAR(anim->canvas_group_()->alpha(), 0.3f, 1e-5);
    // A later step must leave the alpha alone, which shows that the entry is held at its start and
    // not running.
    Step(0.1f);
    EXPECT_NEAR(anim->canvas_group_()->alpha(), 0.3f, 1e-5);
}

TEST_F(UITweenAnimationTest, CompleteTimeIsTheLongestDurationPlusDelay) {
    OvraEngine::GameObject* go = nullptr;
    auto* anim = List(go);
    EXPECT_FLOAT_EQ(anim->GetCompleteTime(), 0.0f);
    // Loops are left out of the time: this entry counts as 0.2 + 0.5 = 0.7, so the other one, at
    // 1.0, is the longest. With its three loops it would be 1.1.
    anim->AddFadeAnim(0.2f, 0.5f, 3, LoopType::Restart, Ease::Linear, 0, 1);
    anim->AddScaleAnim(1.0f, 0.0f, 1, LoopType::Restart, Ease::Linear, Vector3(1, 1, 1), Vector3(2, 2, 2));
    EXPECT_FLOAT_EQ(anim->GetCompleteTime(), 1.0f);
    // The value comes first and the index second. Together with the next line this makes entry 0
    // the longest, at 0.3 + 0.9 = 1.2.
    anim->SetDelayTime(0.9f, 0);
    anim->SetDuration(0.3f, 0);
    // An index past the end is ignored; otherwise the result would be at least 9.
    anim->SetDuration(9.0f, 2);  // no such entry
    EXPECT_FLOAT_EQ(anim->GetCompleteTime(), 1.2f);
    anim->ClearAnim();
    EXPECT_FLOAT_EQ(anim->GetCompleteTime(), 0.0f);
}

TEST_F(UITweenAnimationTest, SingleAxisEntryLeavesTheOtherAxesFree) {
    OvraEngine::GameObject* go = nullptr;
    auto* anim = List(go);
    TweenAnim y;
    y.anim_type_ = AnimType::AnchorPosY;
    // Single-axis kinds take their ends from the float pair and not from the vectors.
    y.from_float_ = 0.0f;
    y.to_float_ = 100.0f;
    y.duration_ = 1.0f;
    anim->anim_list_.push_back(y);
    // Activation replaces only the y of 50 with the from value 0, while x and z stay at 7 and 9.
    Rect(go)->set_anchoredPosition3D(Vector3(7, 50, 9));
    go->SetActive(true);
    ExpectVec3(Rect(go)->anchoredPosition3D(), 7, 0, 9);
    Step(0.5f);
    // Moves x and z in the middle of the run, and the tween must carry on with y alone.
    Rect(go)->set_anchoredPosition3D(Vector3(-3, Rect(go)->anchoredPosition3D().y, 4));
    Step(0.5f);
    ExpectVec3(Rect(go)->anchoredPosition3D(), -3, 100, 4);
}

TEST_F(UITweenAnimationTest, ResetStartValueWritesEveryFromValueWithoutTouchingTweens) {
    OvraEngine::GameObject* go = nullptr;
    auto* anim = List(go);
    anim->is_auto_play_ = false;
    anim->AddScaleAnim(0.2f, 0, 1, LoopType::Restart, Ease::Linear, Vector3(0.5f, 0.5f, 0.5f), Vector3(1, 1, 1));
    anim->AddFillAmountAnim(0.2f, 0, 1, LoopType::Restart, Ease::Linear, 0.25f, 1.0f);
    anim->AddRotateAnim(0.2f, 0, 1, LoopType::Restart, Ease::Linear, Vector3(0, 0, 30), Vector3(0, 0, 90));
    go->SetActive(true);
    // Writes the from values straight to the element, so it works before any tween exists and
    // builds none.
    anim->ResetStartValue();
    EXPECT_TRUE(anim->tweener_dict_.empty());
    ExpectVec3(Rect(go)->localScale(), 0.5f, 0.5f, 0.5f);
    EXPECT_NEAR(anim->fill_image_()->fillAmount(), 0.25f, 1e-5);
    // The angle is read back from a rotation, which costs some precision, hence the wider
    // tolerance.
    EXPECT_NEAR(Rect(go)->eulerAngles().z, 30.0f, 1e-2);
}

TEST_F(UITweenAnimationTest, GroupCodeGoesToTheListWhenBothComponentsArePresent) {
    OvraEngine::GameObject* go = nullptr;
    auto* anim = List(go);
    auto* group = go->AddComponent<UITweenParallel>();
    auto* mgr = GameEventMgr::GetInstance();
    // Both components could take this code, but only one may get the callback, or a single
    // registration would report completions from two sources.
    mgr->RegisterUIEvent(go, UIEventRegistry::ET_UITweenComplete);
    EXPECT_TRUE(static_cast<bool>(anim->CompleteCallBack));
    EXPECT_FALSE(static_cast<bool>(group->CompleteCallBack));
    mgr->UnRegisterUIEvent(go, UIEventRegistry::ET_UITweenComplete);
    EXPECT_FALSE(static_cast<bool>(anim->CompleteCallBack));
}

TEST_F(UITweenAnimationTest, ScriptCallbackReceivesTheIndex) {
    OvraEngine::GameObject* go = nullptr;
    auto* anim = List(go);
    anim->AddFadeAnim(0.2f, 0, 1, LoopType::Restart, Ease::Linear, 0, 1);
    lua::LuaState state;
    // Starts at -1 because the expected index is 0, which could otherwise not be told apart from a
    // callback that never ran.
    ASSERT_TRUE(state.DoString("got = -1 function done(i) got = i end"));
    anim->CompleteCallBack = UITweenAnimation::OnTweenComplete::Script(state.GetFunction("done"));
    go->SetActive(true);
    Step(0.2f);
    EXPECT_EQ(state.GetGlobal("got").AsInt(), 0);
}

TEST_F(UITweenAnimationTest, AuthoredListWithCustomEaseLoadsAndPlays) {
    OvraEngine::InitializeAuthoredData();
    // The first entry gives its kind by name and its ease by number, and the checks below show
    // that both forms are read. The second entry leaves out the ease.
    const char* text = R"({"id": 1, "name": "panel", "active": true,
        "components": [
          {"type": "OvraEngine.RectTransform"},
          {"type": "ovra.UITweenAnimation", "fields": {"anim_list_": [
             {"anim_type_": "AnchorPosX", "duration_": 1, "from_float_": -200, "to_float_": 0,
              "ease_type_": 31, "ease_curve_": {"keys": [[0, 0], [0.5, 1], [1, 1]]}},
             {"anim_type_": "Fade", "duration_": 0.5, "delay_time_": 0.25, "from_float_": 0, "to_float_": 1}]}}]})";
    auto doc = OvraEngine::ParseDocument(text, "panel");
    ASSERT_TRUE(doc.has_value());
    auto* go = OvraEngine::ReadObjectTree(*doc, "panel");
    ASSERT_NE(go, nullptr);
    auto* anim = go->GetComponent<UITweenAnimation>();
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->anim_list_.size(), 2u);
    EXPECT_EQ(anim->anim_list_[0].ease_type_, Ease::CustomEase);
    // The longer of 1 and 0.5 + 0.25 = 0.75.
    EXPECT_FLOAT_EQ(anim->GetCompleteTime(), 1.0f);
    Step(0.5f);
    EXPECT_NEAR(Rect(go)->anchoredPosition3D().x, 0.0f, 1e-2);  // the curve reaches 1 half-way
    // The fade waits 0.25 seconds and runs for 0.5, so it is over at 0.75, well within the full
    // second.
    Step(0.5f);
    EXPECT_NEAR(anim->canvas_group_()->alpha(), 1.0f, 1e-5);
}

}  // namespace
}  // namespace ovra::Tweening::testing

namespace ovra::Tweening::testing {
namespace {

// The demo's panel: slides in and fades in from data alone, reporting each entry as event 123.
TEST_F(UITweenAnimationTest, DemoPanelSlidesInAndReportsEachEntry) {
    // Needed before the prefab is read, as its components are looked up by type name.
    OvraEngine::InitializeAuthoredData();
    // Built from the location of this source file, so the demo data is found relative to the
    // source tree and not to the test binary.
    const std::filesystem::path file =
        std::filesystem::path(__FILE__).parent_path() / "../../demo/data/prefabs/ui_slide_panel.json";
    auto doc = OvraEngine::ReadDocumentFile(file, "ui_slide_panel");
    ASSERT_TRUE(doc.has_value());
    auto* panel = OvraEngine::ReadPrefab(*doc, "ui_slide_panel");
    ASSERT_NE(panel, nullptr);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    GameEventMgr::GetInstance()->RegisterUIEvent(panel, UIEventRegistry::ET_UITweenComplete);
    // Loading alone has already woken the list and placed the panel at its from value, before any
    // step.
    EXPECT_NEAR(Rect(panel)->anchoredPosition3D().x, -400.0f, 1e-3);
    Step(0.3f);
    EXPECT_NEAR(Rect(panel)->anchoredPosition3D().x, 0.0f, 1e-3);
    Step(0.1f);
    EXPECT_NEAR(panel->GetComponent<CanvasGroup>()->alpha(), 1.0f, 1e-5);
    // The queue is read once, after both entries have ended, so the events appear in order of
    // completion.
    EXPECT_EQ(DrainEvents(),
              (std::vector<std::string>{"123:" + Tag(panel) + ":0", "123:" + Tag(panel) + ":1"}));
    auto* badge = panel->transform()->Find("Badge");
    ASSERT_NE(badge, nullptr);
    // A whole engine frame, not just a step of the tween manager, moves the badge on.
    engine_.Tick(0.4f);
    EXPECT_GT(badge->localScale().x, 1.1f);  // pulsing
}

}  // namespace
}  // namespace ovra::Tweening::testing
