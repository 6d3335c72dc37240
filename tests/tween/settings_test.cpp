// Settings and controls on null, inactive and locked tweens; transform shortcuts.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/transform.h"
#include "tween_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using OvraEngine::GameObject;
using OvraEngine::Object;
using OvraEngine::Transform;
using S = TweenSettingExtensions;
using T3 = TweenPtr<Vector3Tweener>;

// Runs one table of settings through four states of a tween: active, locked after its first pass,
// killed, and null. The rules that do not fit the table, and the Transform shortcuts, have tests
// of their own below it. A table row pairs a call with a predicate that reads the tween's fields,
// so the parameterized tests need no code per setting. Time moves only through Step, so the order
// of making the tween, applying the setting, stepping and checking decides which state a check
// sees.
struct SettingCase {
    const char* name;
    // Has to accept a null handle, because one of the tests passes nullptr, and returns the
    // setting's result so that it can be compared with the input.
    std::function<T3(T3)> apply;
    // Reads the fields directly, since several settings have no effect on the animated value that
    // a short step could show.
    std::function<bool(const Vector3Tweener&)> changed;
    bool locked;  // ignored once the first pass advanced the tween
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

// The value a row sets must differ from what a tween from Make already holds; otherwise its
// predicate would be true before the call and the row would prove nothing.
const SettingCase kSettings[] = {
    {"From", [](T3 t) { return S::From(t); }, [](const Vector3Tweener& t) { return t.is_from_; }, true},
    {"SetAutoKill", [](T3 t) { return S::SetAutoKill(t, false); },
     [](const Vector3Tweener& t) { return !t.is_auto_kill_; }, true},
    {"SetDelay", [](T3 t) { return S::SetDelay(t, 2.0f); }, [](const Vector3Tweener& t) { return t.DelayTime() == 2.0f; },
     true},
    {"SetLoops", [](T3 t) { return S::SetLoops(t, 3, LoopType::Yoyo); },
     [](const Vector3Tweener& t) { return t.loops_ == 3 && t.loop_type_ == LoopType::Yoyo; }, true},
    {"SetRelative", [](T3 t) { return S::SetRelative(t); }, [](const Vector3Tweener& t) { return t.is_relative_; }, true},
    {"SetEase", [](T3 t) { return S::SetEase(t, Ease::InQuad); },
     [](const Vector3Tweener& t) { return t.ease_type_ == Ease::InQuad; }, false},
    {"SetEaseCurve", [](T3 t) { return S::SetEase(t, OvraEngine::AnimationCurve::Linear(0, 0, 1, 1)); },
     [](const Vector3Tweener& t) { return t.ease_type_ == Ease::CustomEase && t.Rare().custom_ease_ != nullptr; }, false},
    {"SetTarget", [](T3 t) { return S::SetTarget(t, nullptr); }, [](const Vector3Tweener& t) { return !t.target_.IsSet(); },
     false},
    {"SetOptions", [](T3 t) { return S::SetOptions(t, AxisConstraint::Z, true); },
     [](const Vector3Tweener& t) {
         return t.plug_options_.axis_constraint_ == AxisConstraint::Z && t.plug_options_.snapping_;
     },
     false},
    {"OnComplete", [](T3 t) { return S::OnComplete(t, [] {}); },
     [](const Vector3Tweener& t) { return t.Rare().onComplete != nullptr; }, false},
    {"OnKill", [](T3 t) { return S::OnKill(t, [] {}); }, [](const Vector3Tweener& t) { return t.Rare().onKill != nullptr; },
     false},
    {"Pause", [](T3 t) { return S::Pause(t); }, [](const Vector3Tweener& t) { return !t.is_playing_; }, false},
};

class SettingsTest : public TweenTest, public ::testing::WithParamInterface<SettingCase> {
protected:
    // Sets a target so that the SetTarget row, which passes null, has something to clear. The
    // accessors capture the fixture, so the tween must not be stepped after the fixture is gone.
    T3 Make() {
        auto t = TweenManager::To([this] { return v_; }, [this](Vector3 v) { v_ = v; }, Vector3(1, 1, 1), 1.0f);
        return S::SetTarget(t, target_);
    }
    Vector3 v_;
};

TEST_P(SettingsTest, AppliesToAnActiveUnlockedTween) {
    auto t = Make();
    EXPECT_EQ(GetParam().apply(t), t);
    EXPECT_TRUE(GetParam().changed(*t));
}

TEST_P(SettingsTest, LockedSettingsAreIgnoredAfterTheFirstPass) {
    auto t = Make();
    // A tenth of the one-second duration is enough for the first pass to lock the tween, yet too
    // short to complete it, so the setting meets a locked tween and not a finished one.
    Step(0.1f);
    ASSERT_TRUE(t->is_creat_locked_);
    EXPECT_EQ(GetParam().apply(t), t);
    // One comparison covers both kinds of row: SetDelay is locked and must read as unchanged,
    // while SetEase is not and must read as changed.
    EXPECT_EQ(GetParam().changed(*t), !GetParam().locked);
}

TEST_P(SettingsTest, InactiveTweenIsLeftAlone) {
    auto t = Make();
    S::Kill(t);
    ASSERT_FALSE(t->is_active_);
    // Sampled after Kill, so that only what apply does is compared, whatever Kill itself did to
    // the fields.
    const bool before = GetParam().changed(*t);
    EXPECT_EQ(GetParam().apply(t), t);
    EXPECT_EQ(GetParam().changed(*t), before);
}

TEST_P(SettingsTest, NullTweenGivesNull) { EXPECT_EQ(GetParam().apply(nullptr), nullptr); }

// Row names become part of the test names, so they must be unique and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, SettingsTest, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

class SettingRulesTest : public TweenTest {};

TEST_F(SettingRulesTest, LoopCountRules) {
    auto t = FloatTween(0, 1, 2);
    // Zero loops is raised to one, so the full duration stays at 1 * 2 = 2 seconds.
    S::SetLoops(t, 0);
    EXPECT_EQ(t->loops_, 1);
    EXPECT_FLOAT_EQ(t->full_duration_, 2.0f);
    // Any count below -1 is stored as -1, which means endless and makes the full duration
    // infinite.
    S::SetLoops(t, -5);
    EXPECT_EQ(t->loops_, -1);
    EXPECT_EQ(t->full_duration_, std::numeric_limits<float>::infinity());
    // The full duration is computed afresh from the single duration, 4 * 2 = 8, so an endless
    // tween can become finite again.
    S::SetLoops(t, 4);
    EXPECT_FLOAT_EQ(t->full_duration_, 8.0f);
}

TEST_F(SettingRulesTest, RelativeAfterFromIsIgnored) {
    // Order matters here: From has already set its flag when SetRelative runs, and the second
    // setting gives way.
    auto t = S::SetRelative(S::From(FloatTween(0, 1, 1)));
    EXPECT_TRUE(t->is_from_);
    EXPECT_FALSE(t->is_relative_);
}

TEST_F(SettingRulesTest, DelayAfterTheFirstPassIsIgnoredButEaseStillWorks) {
    auto t = FloatTween(0, 10, 1);
    Step(0.25f);
    S::SetDelay(t, 5.0f);
    // The new ease applies to the whole elapsed time, not just from the moment of the change: at
    // 0.5 of the duration the value is 10 * 0.5 * 0.5 = 2.5.
    S::SetEase(t, Ease::InQuad);
    Step(0.25f);
    EXPECT_EQ(t->DelayTime(), 0.0f);
    EXPECT_FLOAT_EQ(value_, 2.5f);  // InQuad at 0.5
}

TEST_F(SettingRulesTest, SetDelayDoesNotApplyToASequence) {
    auto seq = TweenManager::GetSequence();
    S::SetDelay(seq, 1.0f);
    EXPECT_EQ(seq->DelayTime(), 0.0f);
    // Shows that the sequence is still registered, so the delay was not refused merely because the
    // sequence was inactive.
    EXPECT_EQ(TweenManager::total_active_sequence_, 1);
}

TEST_F(SettingRulesTest, CustomCurveEaseDrivesTheValue) {
    // The curve's own time span is stretched over the tween. Halfway through, it is read at 0.5 *
    // 2 = 1, giving 0.25 and a value of 2.5; reading it at 0.5 would give 0.125 and a value of
    // 1.25.
    auto t = S::SetEase(FloatTween(0, 10, 1), OvraEngine::AnimationCurve::Linear(0, 0, 2, 0.5f));
    Step(0.5f);
    EXPECT_NEAR(value_, 2.5f, 1e-4);  // the curve at time 1 of 2 is 0.25
}

TEST_F(SettingRulesTest, ControlsRefuseASequencedTween) {
    auto t = FloatTween(0, 10, 1);
    // Set by hand to isolate the guard in the controls, without building a sequence around the
    // tween.
    t->is_sequenced_ = true;
    S::Pause(t);
    S::Kill(t);
    EXPECT_TRUE(t->is_playing_);
    EXPECT_TRUE(t->is_active_);
}

// ---- shortcuts on transforms ----------------------------------------------------------------

class ShortcutTest : public TweenTest {
protected:
    void SetUp() override {
        // The base fixture creates target_, so it has to run before the transform is taken from
        // it.
        TweenTest::SetUp();
        tr_ = target_->transform();
    }
    static void ExpectVec(const Vector3& got, const Vector3& want) {
        EXPECT_NEAR(got.x, want.x, 1e-4);
        EXPECT_NEAR(got.y, want.y, 1e-4);
        EXPECT_NEAR(got.z, want.z, 1e-4);
    }
    Transform* tr_ = nullptr;
};

TEST_F(ShortcutTest, DOMoveTweensTheWorldPosition) {
    GameObject* parent = GameObject::Create("parent");
    parent->transform()->set_position(Vector3(10, 0, 0));
    // False keeps the local offset, so the child starts at world (10, 0, 0). Tweening the world
    // position gives (5, 2, 0) halfway; tweening the local one would leave x at 10.
    tr_->SetParent(parent->transform(), false);
    auto t = TweenExtensions::DOMove(tr_, Vector3(0, 4, 0), 1.0f);
    EXPECT_EQ(t->target_.Get(), tr_);
    Step(0.5f);
    ExpectVec(tr_->position(), Vector3(5, 2, 0));
    Step(0.5f);
    ExpectVec(tr_->position(), Vector3(0, 4, 0));
}

TEST_F(ShortcutTest, DOMoveYMovesOnlyY) {
    tr_->set_position(Vector3(1, 0, 1));
    auto t = TweenExtensions::DOMoveY(tr_, 5.0f, 1.0f);
    EXPECT_EQ(t->plug_options_.axis_constraint_, AxisConstraint::Y);
    Step(0.5f);
    // X and z change between two passes, and the next pass must write back only y.
    tr_->set_position(Vector3(7, tr_->position().y, -3));  // another writer
    Step(0.5f);
    ExpectVec(tr_->position(), Vector3(7, 5, -3));
}

TEST_F(ShortcutTest, DOMoveXFromWritesOnlyXAtOnce) {
    tr_->set_position(Vector3(1, 2, 3));
    // From swaps the ends and writes the start immediately: x is -6 before any step, then runs
    // back to the 1 it had before.
    S::From(TweenExtensions::DOMoveX(tr_, -6.0f, 1.0f));
    ExpectVec(tr_->position(), Vector3(-6, 2, 3));
    Step(1.0f);
    ExpectVec(tr_->position(), Vector3(1, 2, 3));
}

TEST_F(ShortcutTest, DOScaleUniform) {
    TweenExtensions::DOScale(tr_, 2.0f, 1.0f);
    Step(0.5f);
    ExpectVec(tr_->localScale(), Vector3(1.5f, 1.5f, 1.5f));
    Step(0.5f);
    ExpectVec(tr_->localScale(), Vector3(2, 2, 2));
}

TEST_F(ShortcutTest, DORotateFastAcross360) {
    tr_->set_rotation(Quaternion::Euler(0, 350, 0));
    // Fast takes the short way from 350 to 10 degrees, 20 degrees through 360, so halfway is 0.
    // Plain interpolation of the angles would pass through 180.
    auto t = TweenExtensions::DORotate(tr_, Vector3(0, 10, 0), 1.0f);
    EXPECT_EQ(t->plug_options_.rotate_mode_, RotateMode::Fast);
    Step(0.5f);
    EXPECT_TRUE(tr_->rotation() == Quaternion::Euler(0, 0, 0));
    Step(0.5f);
    EXPECT_TRUE(tr_->rotation() == Quaternion::Euler(0, 10, 0));
}

TEST_F(ShortcutTest, DOLocalRotateUsesTheLocalRotation) {
    GameObject* parent = GameObject::Create("parent");
    // The parent's turn makes the local and world rotations differ, so the final check can only
    // hold if the local one was written.
    parent->transform()->set_rotation(Quaternion::Euler(0, 90, 0));
    tr_->SetParent(parent->transform(), false);
    TweenExtensions::DOLocalRotate(tr_, Vector3(0, 0, 40), 1.0f, RotateMode::FastBeyond360);
    Step(1.0f);
    EXPECT_TRUE(tr_->localRotation() == Quaternion::Euler(0, 0, 40));
}

TEST_F(ShortcutTest, DORotationInterpolatesAsARotation) {
    auto t = TweenExtensions::DORotation(tr_, Vector3(0, 0, 90), 1.0f);
    EXPECT_EQ(t->plug_options_.axis_constraint_, AxisConstraint::ROT);
    S::SetEase(t, Ease::OutBack);
    // With the usual overshoot constant of 1.70158, OutBack is about 1.046 at 0.8, which would be
    // some 94 degrees without the clamp.
    Step(0.8f);  // overshooting ease: clamped at the end rotation
    EXPECT_TRUE(tr_->localRotation() == Quaternion::Euler(0, 0, 90));
}

TEST_F(ShortcutTest, DestroyedTargetEndsTheTweenWithoutTouchingIt) {
    auto t = TweenExtensions::DOMove(tr_, Vector3(5, 5, 5), 1.0f);
    int kills = 0;
    S::OnKill(t, [&] { ++kills; });
    Object::DestroyImmediate(target_);
    Step(0.5f);
    EXPECT_EQ(kills, 1);
    EXPECT_LT(t->active_id_, 0);
}

TEST_F(ShortcutTest, NullTargetIsKilledAtTheFirstPass) {
    auto t = TweenExtensions::DOScale(nullptr, 2.0f, 1.0f);
    S::From(t);  // nothing to read: ignored without a crash
    Step(0.5f);
    EXPECT_LT(t->active_id_, 0);
}

TEST_F(ShortcutTest, RetargetedTweenDoesNotTouchTheOldDestroyedObject) {
    GameObject* other = GameObject::Create("other");
    auto t = TweenExtensions::DOMove(tr_, Vector3(5, 0, 0), 1.0f);
    S::SetTarget(t, other);  // the accessors still point at the first transform
    Object::DestroyImmediate(target_);
    Step(0.5f);  // target alive: applies, the accessors find their object gone and do nothing
    EXPECT_GE(t->active_id_, 0);
}

// Each target setting leaves the tween holding exactly the object it names: the old target's
// handle count goes back, setting the same object again counts it once, null clears it, and a
// target destroyed afterwards reads as gone (the next pass kills the tween).
TEST_F(SettingRulesTest, SettingTheTargetAgainHoldsExactlyTheNewObject) {
    GameObject* other = GameObject::Create("other");
    // Baselines are taken before the tween exists, because the object may already have other
    // handles; the checks below count differences only.
    const uint32_t target_refs = target_->control()->refs;
    const uint32_t other_refs = other->control()->refs;
    auto t = FloatTween(0, 1, 1);  // targets target_
    EXPECT_EQ(target_->control()->refs, target_refs + 1);
    S::SetTarget(t, target_);
    EXPECT_EQ(t->target_.Get(), target_);
    EXPECT_EQ(target_->control()->refs, target_refs + 1);
    S::SetTarget(t, other);
    EXPECT_EQ(t->target_.Get(), other);
    EXPECT_EQ(target_->control()->refs, target_refs);
    EXPECT_EQ(other->control()->refs, other_refs + 1);
    S::SetTarget(t, nullptr);
    EXPECT_FALSE(t->target_.IsSet());
    EXPECT_EQ(other->control()->refs, other_refs);
    S::SetTarget(t, other);
    Object::DestroyImmediate(other);
    EXPECT_TRUE(t->IsTargetGone());
    // A destroyed target still counts as set, which tells it apart from one cleared with null.
    EXPECT_TRUE(t->target_.IsSet());
    Step(0.1f);
    EXPECT_LT(t->active_id_, 0);
}

// Field settings answer the handle they were given: the caller's own for a handle it keeps,
// the moved one for a temporary, so chains need no copies and a temporary still chains.
TEST_F(SettingRulesTest, FieldSettingsAnswerTheHandleTheyWereGiven) {
    auto t = FloatTween(0, 1, 1);
    // Bound by reference to compare addresses: a setting that returned a copy would bind a
    // temporary here and the addresses would differ.
    const auto& same = S::SetLoops(t, 2);
    EXPECT_EQ(&same, &t);
    EXPECT_EQ(&S::SetEase(S::SetTarget(t, target_), Ease::InQuad), &t);
    EXPECT_EQ(t.use_count(), 2);  // the caller's handle and the registry's slot, no copies left

    // Stored by value, because the temporary at the head of the chain dies at the end of this
    // statement.
    auto chained = S::SetAutoKill(S::SetLoops(FloatTween(0, 1, 1), 3), false);
    ASSERT_TRUE(chained);
    EXPECT_EQ(chained->loops_, 3);
    EXPECT_FALSE(chained->is_auto_kill_);
    EXPECT_EQ(chained.use_count(), 2);
}

}  // namespace
}  // namespace ovra::Tweening::testing
