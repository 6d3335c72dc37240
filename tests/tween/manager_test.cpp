// The registry: capacity, stable compaction, deferred kills, passes and the host object.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "tween/tween_block_allocator.h"
#if defined(OVRA_TWEEN_SANITIZED_HEAP)
#include <sanitizer/asan_interface.h>
#endif

#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "tween_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using OvraEngine::GameObject;
using OvraEngine::Object;
using S = TweenSettingExtensions;

class TweenManagerTest : public TweenTest {
protected:
    std::vector<TweenPtr<FloatTweener>> Make(int n) {
        std::vector<TweenPtr<FloatTweener>> out;
        for (int i = 0; i < n; ++i) out.push_back(FloatTween(0, 1, 1));
        return out;
    }
};

TEST_F(TweenManagerTest, CapacityDoublesTheTweenerShareWhenFull) {
    auto tweens = Make(59);
    EXPECT_EQ(TweenManager::capacity(), 60);
    EXPECT_EQ(TweenManager::active_tweens_.size(), 60u);
    tweens.push_back(FloatTween(0, 1, 1));  // the 60th fills the array: it grows before the 61st
    EXPECT_EQ(TweenManager::MAX_TWEENERS, 100);
    EXPECT_EQ(TweenManager::MAX_SEQUENCES, 10);
    EXPECT_EQ(TweenManager::active_tweens_.size(), 110u);
    for (int i = 0; i < 50; ++i) tweens.push_back(FloatTween(0, 1, 1));
    EXPECT_EQ(TweenManager::active_tweens_.size(), 210u);
    // Contents survive the growth: every tween still sits in the slot it names.
    for (size_t i = 0; i < tweens.size(); ++i) {
        ASSERT_EQ(tweens[i]->active_id_, static_cast<int>(i));
        ASSERT_EQ(TweenManager::active_tweens_[i].get(), tweens[i].get());
    }
    EXPECT_EQ(TweenManager::total_active_tween_, 110);
    EXPECT_EQ(TweenManager::total_active_tweener_, 110);
    EXPECT_EQ(TweenManager::normal_tween_count_, 110);
}

TEST_F(TweenManagerTest, KillOutsideAPassRemovesAtOnceAndTheNextAddCompactsStably) {
    auto tweens = Make(10);
    int kills = 0;
    S::OnKill(tweens[3], [&] { ++kills; });
    S::Kill(tweens[3]);
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(TweenManager::active_tweens_[3], nullptr);
    EXPECT_EQ(TweenManager::total_active_tween_, 9);
    EXPECT_TRUE(TweenManager::is_need_reorganize_);
    EXPECT_EQ(TweenManager::reorganize_active_id_, 3);

    auto fresh = FloatTween(0, 1, 1);
    for (int i = 4; i < 10; ++i) {
        EXPECT_EQ(tweens[i]->active_id_, i - 1);
        EXPECT_EQ(TweenManager::active_tweens_[i - 1].get(), tweens[i].get());
    }
    EXPECT_EQ(fresh->active_id_, 9);
    EXPECT_EQ(TweenManager::active_tweens_[9].get(), fresh.get());
    EXPECT_EQ(TweenManager::max_active_id_, 9);
    EXPECT_FALSE(TweenManager::is_need_reorganize_);
    S::Kill(tweens[3]);  // a second kill has no further effect
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(TweenManager::total_active_tween_, 10);
}

TEST_F(TweenManagerTest, CompactionClosesSeveralGapsInOrder) {
    auto tweens = Make(8);
    for (int i : {1, 2, 5, 7}) S::Kill(tweens[i]);
    Step(0.1f);  // the pass compacts first
    const int expected[] = {0, 3, 4, 6};
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(TweenManager::active_tweens_[slot].get(), tweens[expected[slot]].get());
        EXPECT_EQ(tweens[expected[slot]]->active_id_, slot);
    }
    for (int slot = 4; slot < 8; ++slot) EXPECT_EQ(TweenManager::active_tweens_[slot], nullptr);
    EXPECT_EQ(TweenManager::max_active_id_, 3);
    EXPECT_EQ(TweenManager::total_active_tween_, 4);
}

TEST_F(TweenManagerTest, KillInsideAnotherTweensCallbackIsDeferred) {
    auto early = FloatTween(0, 10, 1);  // slot 0: already advanced when the kill comes
    float late_value = 0;
    auto late = TweenManager::To([&] { return late_value; }, [&](float v) { late_value = v; }, 10.0f, 1.0f);
    S::SetTarget(late, target_);
    std::vector<std::string> log;
    S::OnKill(early, [&] { log.push_back("early killed"); });
    S::OnKill(late, [&] { log.push_back("late killed"); });
    S::OnUpdate(late, [&] {
        log.push_back("late update");
        S::Kill(early);
        S::Kill(early);  // twice: no further effect
    });
    Step(0.25f);
    // Only marked during the pass; the slot is walked again by the next pass, which removes it.
    EXPECT_EQ(log, (std::vector<std::string>{"late update"}));
    EXPECT_FALSE(early->is_active_);
    EXPECT_EQ(early->active_id_, 0);
    Step(0.25f);
    EXPECT_EQ(log, (std::vector<std::string>{"late update", "late update", "early killed"}));
    EXPECT_LT(early->active_id_, 0);
    EXPECT_FLOAT_EQ(value_, 2.5f);  // not advanced after the kill
    EXPECT_FLOAT_EQ(late_value, 5.0f);
}

TEST_F(TweenManagerTest, KillOfALaterSlotDuringAPassStopsItBeforeItMoves) {
    auto first = FloatTween(0, 10, 1);
    float other = 0;
    auto second = TweenManager::To([&] { return other; }, [&](float v) { other = v; }, 10.0f, 1.0f);
    S::SetTarget(second, target_);
    int kills = 0;
    S::OnKill(second, [&] { ++kills; });
    S::OnUpdate(first, [&] { S::Kill(second); });
    Step(0.5f);
    EXPECT_FLOAT_EQ(other, 0.0f);  // the pass reached it inactive: collected, not advanced
    EXPECT_EQ(kills, 1);
    EXPECT_LT(second->active_id_, 0);
}

TEST_F(TweenManagerTest, KillFromInsideOnKillDoesNotRecurse) {
    auto t = FloatTween(0, 1, 1);
    int kills = 0;
    S::OnKill(t, [&] {
        ++kills;
        S::Kill(t);
        TweenManager::Despawn(t);
    });
    S::Kill(t);
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(TweenManager::total_active_tween_, 0);
    EXPECT_EQ(TweenManager::total_active_tweener_, 0);
    EXPECT_EQ(TweenManager::normal_tween_count_, 0);
}

// A pass started from a callback of another pass: the outer pass stays a pass (kills from its
// callbacks are still deferred, tweens it took out stay alive until it ends), and the tweens both
// walks mark are taken out once.
TEST_F(TweenManagerTest, NestedPassLeavesTheOuterPassInItsPass) {
    float va = 0, vb = 0, vl = 0;
    auto b = TweenManager::To([&] { return vb; }, [&](float v) { vb = v; }, 10.0f, 10.0f);
    S::SetTarget(b, target_);
    auto a = TweenManager::To([&] { return va; }, [&](float v) { va = v; }, 10.0f, 10.0f);
    S::SetTarget(a, target_);
    auto late = TweenManager::To([&] { return vl; }, [&](float v) { vl = v; }, 10.0f, 10.0f);
    S::SetTarget(late, target_);
    S::SetUpdate(late, UpdateType::Late);
    OvraEngine::WeakRef<FloatTweener> weak_a(a.get());
    std::vector<std::string> log;
    S::OnKill(a, [&] { log.push_back("a killed"); });
    S::OnKill(b, [&] { log.push_back("b killed"); });
    Tween* raw_b = b.get();
    S::OnUpdate(a, [&, weak_a] {
        if (auto self = TweenPtr<FloatTweener>(weak_a)) TweenManager::Despawn(self);
        TweenManager::UpdateTweens(UpdateType::Late, 0.01f);
        log.push_back(TweenManager::IsUpdateTweens() ? "still in the pass" : "pass ended");
        log.push_back(!weak_a ? "a freed" : "a alive");
    });
    S::OnUpdate(b, [&] {
        TweenManager::UpdateTweens(UpdateType::Late, 0.01f);
        TweenManager::Kill(raw_b);  // deferred: b's own step is still running
        log.push_back(raw_b->active_id_ >= 0 ? "b registered" : "b taken out");
    });
    a.reset();
    b.reset();
    Step(0.5f);
    EXPECT_EQ(log, (std::vector<std::string>{"b registered", "a killed", "still in the pass", "a alive"}));
    EXPECT_FALSE(weak_a);
    EXPECT_FALSE(TweenManager::IsUpdateTweens());
    Step(0.5f);  // the next pass collects b
    EXPECT_EQ(log.back(), "b killed");
}

TEST_F(TweenManagerTest, NestedPassTakesATweenBothWalksMarkedOutOnce) {
    float va = 0, vx = 0, vb = 0, vc = 0;
    auto a = TweenManager::To([&] { return va; }, [&](float v) { va = v; }, 10.0f, 0.1f);  // completes
    S::SetTarget(a, target_);
    auto x = TweenManager::To([&] { return vx; }, [&](float v) { vx = v; }, 10.0f, 0.1f);  // completes
    S::SetTarget(x, target_);
    auto b = TweenManager::To([&] { return vb; }, [&](float v) { vb = v; }, 10.0f, 10.0f);
    S::SetTarget(b, target_);
    int a_kills = 0;
    S::OnKill(a, [&] { ++a_kills; });
    // x's onKill makes a tween, which may take the memory a has just left.
    TweenPtr<FloatTweener> c;
    bool c_killed = false;
    S::OnKill(x, [&] {
        c = TweenManager::To([&] { return vc; }, [&](float v) { vc = v; }, 10.0f, 10.0f);
        S::SetTarget(c, target_);
        S::OnKill(c, [&] { c_killed = true; });
    });
    bool nested = false;
    S::OnUpdate(b, [&] {
        if (nested) return;
        nested = true;
        TweenManager::UpdateTweens(UpdateType::Normal, 0.01f);
    });
    a.reset();
    x.reset();
    Step(0.5f);
    EXPECT_EQ(a_kills, 1);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c_killed);
    EXPECT_TRUE(c->is_active_);
    EXPECT_GE(c->active_id_, 0);
    Step(0.5f);
    EXPECT_EQ(a_kills, 1);
}

TEST_F(TweenManagerTest, TweenCreatedInACallbackFirstAdvancesNextPass) {
    auto t = FloatTween(0, 10, 1);
    TweenPtr<FloatTweener> child;
    float child_value = 0;
    S::OnStart(t, [&] {
        child = TweenManager::To([&] { return child_value; }, [&](float v) { child_value = v; }, 10.0f, 1.0f);
        S::SetTarget(child, target_);
    });
    Step(0.5f);
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->is_creat_locked_);
    EXPECT_FLOAT_EQ(child_value, 0.0f);
    Step(0.5f);
    EXPECT_FLOAT_EQ(child_value, 5.0f);
}

TEST_F(TweenManagerTest, ZeroFrameTimeAdvancesNothingButCollects) {
    auto keep = FloatTween(0, 10, 1);
    float other = 0;
    auto dead = TweenManager::To([&] { return other; }, [&](float v) { other = v; }, 10.0f, 1.0f);
    S::SetTarget(dead, target_);
    Step(0.5f);
    int kills = 0;
    S::OnKill(dead, [&] { ++kills; });
    dead->is_active_ = false;  // as a kill requested during a pass leaves it
    Step(0.0f);
    EXPECT_EQ(kills, 1);
    EXPECT_FLOAT_EQ(value_, 5.0f);
    EXPECT_GE(keep->active_id_, 0);
}

// A tween in the middle of a loop, which the pass steps by its short path, stands still for
// every frame time that does not advance and for a pass of another type; a tween one field away
// from that state takes the general step with the same result.
TEST_F(TweenManagerTest, MidLoopTweenStepsOnlyWhenItsPassAdvances) {
    const float frozen[] = {0.0f, -0.1f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (const float dt : frozen) {
        auto t = FloatTween(0, 10, 1);
        int updates = 0;
        S::OnUpdate(t, [&] { ++updates; });
        Step(0.25f);
        ASSERT_EQ(updates, 1);
        Step(dt);
        TweenManager::UpdateTweens(UpdateType::Late, 0.25f);
        EXPECT_EQ(updates, 1) << dt;
        EXPECT_FLOAT_EQ(value_, 2.5f) << dt;
        Step(0.25f);
        EXPECT_EQ(updates, 2) << dt;
        EXPECT_FLOAT_EQ(value_, 5.0f) << dt;
        S::Kill(t);
    }
    const struct {
        const char* name;
        void (*change)(Tween&);
        float want;  // after a further step of 0.25 from 2.5
    } near[] = {
        {"backward", [](Tween& t) { t.is_backward_ = true; }, 0.0f},
        {"delayed", [](Tween& t) { t.SetDelayTime(0.5f), t.MutableRare().cur_delay_time_ = 0.0f, t.is_complete_delay_ = false; }, 2.5f},
        {"last loop ends", [](Tween& t) { t.position_ = 0.9f; }, 10.0f},
        {"yoyo back loop", [](Tween& t) { t.loops_ = 2, t.loop_type_ = LoopType::Yoyo, t.complete_loops_ = 1; }, 5.0f},
    };
    for (const auto& c : near) {
        auto t = FloatTween(0, 10, 1);
        Step(0.25f);
        c.change(*t);
        Step(0.25f);
        EXPECT_FLOAT_EQ(value_, c.want) << c.name;
        S::Kill(t);
    }
}

TEST_F(TweenManagerTest, PausedTweenWithADestroyedTargetIsCollected) {
    auto t = FloatTween(0, 10, 1);
    Step(0.5f);
    S::Pause(t);
    int kills = 0;
    S::OnKill(t, [&] { ++kills; });
    Object::DestroyImmediate(target_);
    Step(0.1f);
    EXPECT_EQ(kills, 1);
    EXPECT_LT(t->active_id_, 0);
    EXPECT_EQ(TweenManager::total_active_tween_, 0);
}

TEST_F(TweenManagerTest, DestroyedTargetKillsBeforeAnyGetterOrSetterRuns) {
    int gets = 0, sets = 0;
    auto t = TweenManager::To([&] { ++gets; return 1.0f; }, [&](float) { ++sets; }, 5.0f, 1.0f);
    S::SetTarget(t, target_);
    Record(t);
    Object::DestroyImmediate(target_);
    S::From(t);  // needs the property: skipped for a dead target
    Step(0.5f);
    EXPECT_EQ(gets, 0);
    EXPECT_EQ(sets, 0);
    EXPECT_EQ(Events(), "Start Play Kill");
    EXPECT_LT(t->active_id_, 0);
}

TEST_F(TweenManagerTest, TweenWithoutATargetDiesAtItsFirstApplication) {
    int sets = 0;
    auto t = TweenManager::To([] { return 0.0f; }, [&](float) { ++sets; }, 5.0f, 1.0f);
    Record(t);
    Step(0.5f);
    EXPECT_EQ(sets, 0);
    EXPECT_EQ(Events(), "Start Play Kill");
}

TEST_F(TweenManagerTest, TinyDurationsAndHugeFramesNeverHang) {
    // Loops are counted by division: any duration and frame time take one step.
    auto endless = S::SetLoops(FloatTween(0, 1, 1e-30f), -1);
    Step(1.0f);
    EXPECT_EQ(endless->complete_loops_, INT_MAX);  // saturated, not wrapped
    Step(1.0f);
    EXPECT_EQ(endless->complete_loops_, INT_MAX);
    EXPECT_GE(endless->position_, 0.0f);

    auto limited = S::SetAutoKill(S::SetLoops(FloatTween(0, 1, 1e-7f), 1000000000), false);
    Step(3.0e38f);
    EXPECT_TRUE(limited->is_complete_);
    EXPECT_EQ(limited->complete_loops_, 1000000000);

    S::PlayBackwards(limited);
    Step(3.0e38f);
    EXPECT_EQ(limited->complete_loops_, 0);
    EXPECT_EQ(limited->position_, 0.0f);
}

TEST_F(TweenManagerTest, LoopCountsByDivisionMatchLoopByLoopStepping) {
    // Many frames over a duration that is not a power of two: the count and the position track
    // the elapsed time.
    auto t = S::SetLoops(FloatTween(0, 1, 0.3f), -1);
    double elapsed = 0;
    for (int i = 0; i < 100; ++i) {
        Step(0.37f);
        elapsed += 0.37f;
    }
    EXPECT_EQ(t->complete_loops_, static_cast<int>(elapsed / 0.3));
    EXPECT_NEAR(t->position_, std::fmod(elapsed, 0.3), 1e-4);
}

TEST_F(TweenManagerTest, ZeroDurationCompletesInOneStepAtTheEnd) {
    auto t = FloatTween(2, 8, 0);
    Record(t);
    Step(0.01f);
    EXPECT_FLOAT_EQ(value_, 8.0f);
    EXPECT_EQ(Events(), "Start Play Update StepComplete Complete Kill");

    auto endless = S::SetLoops(FloatTween(2, 8, 0), -1);
    Step(0.01f);
    Step(0.01f);
    EXPECT_EQ(endless->complete_loops_, 2);
    EXPECT_FLOAT_EQ(value_, 8.0f);
}

TEST_F(TweenManagerTest, PassesOnlyAdvanceTheirOwnUpdateType) {
    auto t = FloatTween(0, 10, 1);
    TweenManager::UpdateTweens(UpdateType::Late, 0.5f);
    TweenManager::UpdateTweens(UpdateType::Fixed, 0.5f);
    EXPECT_FLOAT_EQ(value_, 0.0f);
    EXPECT_FALSE(t->is_creat_locked_);
    Step(0.5f);
    EXPECT_FLOAT_EQ(value_, 5.0f);
}

TEST_F(TweenManagerTest, SetUpdateMovesATweenToAnotherPassWithItsCount) {
    auto t = S::SetUpdate(FloatTween(0, 10, 1), UpdateType::Late);
    EXPECT_EQ(TweenManager::normal_tween_count_, 0);
    EXPECT_EQ(TweenManager::late_tween_count_, 1);
    Step(0.5f);
    EXPECT_FLOAT_EQ(value_, 0.0f);
    TweenManager::UpdateTweens(UpdateType::Late, 0.5f);
    EXPECT_FLOAT_EQ(value_, 5.0f);
    S::SetUpdate(t, UpdateType::Fixed);
    TweenManager::UpdateTweens(UpdateType::Fixed, 0.5f);  // completes and is removed
    EXPECT_LT(t->active_id_, 0);
    EXPECT_EQ(TweenManager::fixed_tween_count_, 0);
    EXPECT_EQ(TweenManager::late_tween_count_, 0);
}

TEST_F(TweenManagerTest, EmptyPassLeavesThePassFlagAlone) {
    auto t = FloatTween(0, 10, 1);
    bool during = false, after_empty_pass = false;
    S::OnUpdate(t, [&] {
        during = TweenManager::IsUpdateTweens();
        TweenManager::UpdateTweens(UpdateType::Late, 0.1f);  // no Late tweens: returns at once
        after_empty_pass = TweenManager::IsUpdateTweens();
    });
    Step(0.1f);
    EXPECT_TRUE(during);
    EXPECT_TRUE(after_empty_pass);
    EXPECT_FALSE(TweenManager::IsUpdateTweens());
}

TEST_F(TweenManagerTest, HostObjectSurvivesLoadsAndDrivesThePasses) {
    auto t = FloatTween(0, 10, 1);
    auto* comp = TweenManager::tween_comp_.Get();
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->gameObject()->name(), "TweenGo");
    EXPECT_EQ(comp->gameObject()->scene(), OvraEngine::SceneManager::DontDestroyOnLoadScene());
    float other = 0;
    TweenManager::To([&] { return other; }, [&](float v) { other = v; }, 1.0f, 1.0f);  // no second host
    EXPECT_EQ(TweenManager::tween_comp_.Get(), comp);

    comp->time_scale_ = 2.0f;
    engine_.Tick(0.1);
    engine_.Tick(0.1);
    // Each frame hands frame time x time scale to the Normal pass.
    EXPECT_NEAR(value_, 10.0f * 2.0f * 2.0f * 0.1f, 1e-4);
}

TEST_F(TweenManagerTest, ClearAllKillsEverythingAndRemovesTheHost) {
    auto tweens = Make(5);
    int kills = 0;
    for (auto& t : tweens) S::OnKill(t, [&] { ++kills; });
    TweenManager::ClearAll();
    EXPECT_EQ(kills, 5);
    EXPECT_EQ(TweenManager::total_active_tween_, 0);
    EXPECT_EQ(TweenManager::normal_tween_count_, 0);
    EXPECT_EQ(TweenManager::max_active_id_, -1);
    EXPECT_FALSE(TweenManager::is_init_);
    EXPECT_FALSE(TweenManager::tween_comp_);
    for (auto& t : tweens) EXPECT_FALSE(t->is_active_);
}

// The pass has a short path for a step inside the current loop; a setter that pauses its own
// tween there must see the same callbacks as on the general path (the first step).
TEST_F(TweenManagerTest, SetterPausingItsTweenGetsTheSameCallbacksOnEveryStep) {
    for (const int pausing_step : {1, 3}) {
        SCOPED_TRACE(pausing_step);
        events_.clear();
        int calls = 0;
        TweenPtr<FloatTweener> t;
        t = TweenManager::To([] { return 0.0f; },
                             [&](float) {
                                 if (++calls == pausing_step) S::Pause(t);
                             },
                             1.0f, 10.0f);
        S::SetLoops(S::SetTarget(t, target_), -1);
        Record(t);
        for (int k = 0; k < pausing_step; ++k) Step(0.5f);
        const std::string head = pausing_step == 1 ? "Start Play " : "Start Play Update Update ";
        EXPECT_EQ(Events(), head + "Pause Update Pause");
        EXPECT_FALSE(t->is_playing_);
        EXPECT_FLOAT_EQ(t->position_, 0.5f * static_cast<float>(pausing_step));
        S::Kill(t);
    }
}

// A first step whose tween has neither onStart nor onPlay takes the pass's short path; it must
// still count as the first play (a later Play fires onPlay) and fire what the general step does.
TEST_F(TweenManagerTest, FirstStepFiresTheSameWithOrWithoutStartCallbacks) {
    struct Case {
        const char* name;
        bool on_start, on_play;
        const char* events;
    };
    const Case cases[] = {
        {"neither", false, false, "Update | Pause Play Update"},
        {"onStart", true, false, "Start Update | Pause Play Update"},
        {"onPlay", false, true, "Play Update | Pause Play Update"},
        {"both", true, true, "Start Play Update | Pause Play Update"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetManager();
        target_ = OvraEngine::GameObject::Create("target");
        std::string log;
        auto add = [&](const char* e) { log += (log.empty() || log.back() == ' ' ? "" : " ") + std::string(e); };
        auto t = FloatTween(0, 10, 1);
        if (c.on_start) S::OnStart(t, [&] { add("Start"); });
        if (c.on_play) S::OnPlay(t, [&] { add("Play"); });
        S::OnUpdate(t, [&] { add("Update"); });
        S::OnPause(t, [&] { add("Pause"); });
        Step(0.25f);
        EXPECT_TRUE(t->is_played_once_);
        EXPECT_FLOAT_EQ(value_, 2.5f);
        log += " |";
        S::Pause(t);
        S::OnPlay(t, [&] { add("Play"); });
        S::Play(t);
        Step(0.25f);
        EXPECT_EQ(log, c.events);
        EXPECT_FLOAT_EQ(value_, 5.0f);
    }
}

// Memory of gone tweens is reused for new ones: the new tween must still be a fresh object
// with its own identity, and handles to the old one must stay dead.
TEST_F(TweenManagerTest, TweenMadeInTheMemoryOfAKilledOneIsNew) {
    auto old_tween = FloatTween(0, 1, 1);
    S::SetLoops(old_tween, 3, LoopType::Yoyo);
    S::OnUpdate(old_tween, [] {});
    S::OnComplete(old_tween, [] {});
    S::SetEase(old_tween, OvraEngine::AnimationCurve::Linear(0, 0, 1, 1));
    TweenManager::UpdateTweens(UpdateType::Normal, 0.25f);
    const OvraEngine::WeakRef<Tween> old_handle(old_tween.get());
    const int old_id = old_tween->GetInstanceID();
    S::Kill(old_tween);
    old_tween.reset();

    auto fresh = FloatTween(5, 6, 2);
    EXPECT_EQ(old_handle.Get(), nullptr);
    EXPECT_NE(fresh->GetInstanceID(), old_id);
    EXPECT_EQ(fresh->loops_, 1);
    EXPECT_EQ(fresh->loop_type_, LoopType::Restart);
    EXPECT_EQ(fresh->position_, 0.0f);
    EXPECT_FALSE(fresh->is_startup_);
    EXPECT_FALSE(fresh->is_played_once_);
    EXPECT_FALSE(fresh->onUpdate);
    EXPECT_EQ(fresh->rare_, nullptr);
    EXPECT_EQ(fresh->ease_type_, Ease::Linear);
    EXPECT_EQ(fresh->active_id_, 0);
    TweenManager::UpdateTweens(UpdateType::Normal, 1.0f);
    EXPECT_FLOAT_EQ(value_, 5.5f);
}

// The rarer callbacks, the delay and the custom ease live in a block the tween makes on their
// first write: the common settings (a zero delay included) make none, a rare one does, and Reset empties what it resets (onPause and
// the parent sequence stay, as for fields kept in the tween itself).
TEST_F(TweenManagerTest, RareSettingsLiveInABlockMadeOnFirstWrite) {
    auto t = FloatTween(0, 1, 1);
    S::OnUpdate(t, [] {});
    S::SetLoops(t, 2);
    S::SetDelay(t, 0.0f);
    S::SetEase(t, Ease::OutBack);
    EXPECT_EQ(t->rare_, nullptr);
    EXPECT_FALSE(t->Rare().onComplete);
    EXPECT_FALSE(t->Rare().custom_ease_);

    S::OnStart(t, [] {});
    S::OnPause(t, [] {});
    S::OnKill(t, [] {});
    S::SetDelay(t, 0.5f);
    S::SetEase(t, OvraEngine::AnimationCurve::Linear(0, 0, 1, 1));
    ASSERT_NE(t->rare_, nullptr);
    EXPECT_EQ(t->DelayTime(), 0.5f);
    EXPECT_TRUE(t->Rare().onStart);
    EXPECT_TRUE(t->Rare().onPause);
    EXPECT_TRUE(t->Rare().onKill);
    EXPECT_TRUE(t->Rare().custom_ease_);

    t->Reset();
    EXPECT_TRUE(t->Rare().onPause);
    EXPECT_FALSE(t->Rare().onKill);
    EXPECT_FALSE(t->Rare().custom_ease_);
    EXPECT_FALSE(t->Rare().onStart);
    EXPECT_EQ(t->DelayTime(), 0.0f);
}

// The type descriptors are the concrete tween's, read through any Tween.
TEST_F(TweenManagerTest, TypeDescriptorsNameTheConcreteTween) {
    auto f = FloatTween(0, 1, 1);
    auto v2 = TweenManager::To([] { return Vector2(); }, [](Vector2) {}, Vector2(1, 1), 1.0f);
    auto v3 = TweenManager::To([] { return Vector3(); }, [](Vector3) {}, Vector3(1, 1, 1), 1.0f);
    auto q = TweenManager::To([] { return Quaternion(); }, [](Quaternion) {}, Vector3(0, 90, 0), 1.0f);
    struct Case {
        const Tween* tween;
        const std::type_info* type1;
        const std::type_info* type2;
        const std::type_info* options;
    };
    const Case cases[] = {
        {f.get(), &typeid(float), &typeid(float), &typeid(FloatOptions)},
        {v2.get(), &typeid(Vector2), &typeid(Vector2), &typeid(VectorOptions)},
        {v3.get(), &typeid(Vector3), &typeid(Vector3), &typeid(VectorOptions)},
        {q.get(), &typeid(Quaternion), &typeid(Vector3), &typeid(QuaternionOptions)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.tween->Type1(), c.type1);
        EXPECT_EQ(c.tween->Type2(), c.type2);
        EXPECT_EQ(c.tween->TypePlugOptions(), c.options);
    }
    auto s = TweenManager::GetSequence();
    EXPECT_EQ(s->Type1(), nullptr);
    EXPECT_EQ(s->TypePlugOptions(), nullptr);
}

// Tween memory comes from chunks that grow up to a large page and is recycled: thousands of
// tweens, several chunks' worth, all keep their hot block on a whole cache line, step right;
// tweens made while others live land in the blocks of those that went, and a generation made
// after every tween has gone is cut afresh, front to back, however the last one was freed.
TEST_F(TweenManagerTest, ManyTweensAcrossChunksStepAndTheirMemoryIsReused) {
    constexpr int kCount = 6000;
    std::vector<float> values(kCount, 0.0f);
    auto make_all = [&](float end) {
        std::vector<TweenPtr<FloatTweener>> out;
        for (int i = 0; i < kCount; ++i) {
            float* v = &values[static_cast<size_t>(i)];
            out.push_back(S::SetTarget(TweenManager::To([v] { return *v; }, [v](float x) { *v = x; }, end, 1.0f),
                                       target_));
        }
        return out;
    };
    auto first = make_all(10.0f);
    std::vector<uintptr_t> blocks;
    for (const auto& t : first) {
        const auto hot = reinterpret_cast<uintptr_t>(&t->target_);
        EXPECT_EQ(hot % kHotAlign, 0u);
        blocks.push_back(reinterpret_cast<uintptr_t>(t.get()));
    }
    // A float tween's block is four lines: consecutive tweens of one chunk lie that far apart.
    if (TweenBlocksRecycled()) {
        size_t four_lines = 0;
        for (size_t i = 1; i < blocks.size(); ++i) four_lines += blocks[i] - blocks[i - 1] == 4 * kHotAlign ? 1 : 0;
        EXPECT_GE(four_lines, blocks.size() - 8);
    }
    Step(0.25f);  // the general first step
    Step(0.25f);  // the in-loop step
    for (float v : values) ASSERT_FLOAT_EQ(v, 5.0f);

    // While one tween lives, the dead ones' blocks serve the next (freed in a scrambled order).
    auto keeper = FloatTween(0, 1, 100);
    for (int i = 0; i < kCount; i += 2) S::Kill(first[static_cast<size_t>(i)]);
    for (int i = 1; i < kCount; i += 2) S::Kill(first[static_cast<size_t>(i)]);
    for (int i = 0; i < kCount; i += 2) first[static_cast<size_t>(i)].reset();
    for (int i = 1; i < kCount; i += 2) first[static_cast<size_t>(i)].reset();
    first.clear();
    auto second = make_all(4.0f);
    std::sort(blocks.begin(), blocks.end());
    auto count_reused = [&](const std::vector<TweenPtr<FloatTweener>>& gen) {
        int reused = 0;
        for (const auto& t : gen)
            reused += std::binary_search(blocks.begin(), blocks.end(), reinterpret_cast<uintptr_t>(t.get())) ? 1 : 0;
        return reused;
    };
    // Sanitizer builds give each tween its own heap block.
    if (TweenBlocksRecycled()) {
        EXPECT_EQ(count_reused(second), kCount);
    }
    for (float& v : values) v = 0.0f;
    Step(0.5f);
    for (float v : values) ASSERT_FLOAT_EQ(v, 2.0f);

    // Once every tween has gone, the next generation lies in creation order (but where it needs a
    // new chunk, which the heap may place below the one before: a handful of steps back at most).
    for (auto& t : second) S::Kill(t);
    S::Kill(keeper);
    keeper.reset();
    for (int i = kCount - 1; i >= 0; --i) second[static_cast<size_t>(i)].reset();
    second.clear();
    auto third = make_all(2.0f);
    if (TweenBlocksRecycled()) {
        size_t ascending = 0;
        for (size_t i = 1; i < third.size(); ++i)
            ascending += third[i].get() > third[i - 1].get() ? 1 : 0;
        EXPECT_GE(ascending, third.size() - 8);
    }
    for (float& v : values) v = 0.0f;
    Step(0.5f);
    for (float v : values) ASSERT_FLOAT_EQ(v, 1.0f);
}

// Under AddressSanitizer a dead tween's memory is the sanitizer's again, so a use after free is
// reported instead of reading a recycled block.
TEST_F(TweenManagerTest, DeadTweenMemoryIsPoisonedUnderTheSanitizer) {
#if defined(OVRA_TWEEN_SANITIZED_HEAP)
    auto t = FloatTween(0, 1, 1);
    const void* hot = &t->target_;
    S::Kill(t);
    t.reset();
    EXPECT_TRUE(__asan_address_is_poisoned(hot));
    auto fresh = FloatTween(0, 1, 1);
    EXPECT_NE(static_cast<const void*>(&fresh->target_), hot);
#else
    GTEST_SKIP() << "blocks are recycled outside sanitizer builds";
#endif
}

// The pass applies each value kind without the virtual call; the in-loop step of every kind
// must write what the general step would.
TEST_F(TweenManagerTest, EveryValueKindStepsInsideItsLoop) {
    Vector2 v2;
    Vector3 v3;
    Quaternion q = Quaternion::identity;
    float f = 0.0f;
    auto tf = S::SetTarget(TweenManager::To([&] { return f; }, [&](float x) { f = x; }, 8.0f, 4.0f), target_);
    auto t2 = S::SetTarget(TweenManager::To([&] { return v2; }, [&](Vector2 x) { v2 = x; }, Vector2(4, 8), 4.0f),
                           target_);
    auto t3 = S::SetTarget(
        TweenManager::To([&] { return v3; }, [&](Vector3 x) { v3 = x; }, Vector3(4, 8, 12), 4.0f), target_);
    auto tq = S::SetTarget(
        TweenManager::To([&] { return q; }, [&](Quaternion x) { q = x; }, Vector3(0, 80, 0), 4.0f), target_);
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        Step(1.0f);
        const float k = static_cast<float>(step) / 4.0f;
        EXPECT_FLOAT_EQ(f, 8.0f * k);
        EXPECT_FLOAT_EQ(v2.y, 8.0f * k);
        EXPECT_FLOAT_EQ(v3.z, 12.0f * k);
        EXPECT_NEAR(q.eulerAngles().y, 80.0f * k, 1e-3f);
    }
}

// Callables handed to To are built into the tween in place; function objects, and getters whose
// result only converts to a value kind, take the overloads with the function types. Every form
// makes the same kind of tween with the same values.
TEST_F(TweenManagerTest, ToMakesTheSameTweenFromEveryFormOfGetterAndSetter) {
    struct Ref {
        const float* v;
        const float& operator()() const { return *v; }
    };
    float lambda_v = 2.0f, function_v = 2.0f, object_v = 2.0f, converting_v = 2.0f;
    std::vector<TweenPtr<FloatTweener>> tweens = {
        TweenManager::To([&] { return lambda_v; }, [&](float x) { lambda_v = x; }, 10.0f, 4.0f),
        TweenManager::To(DOGetter<float>([&] { return function_v; }), DOSetter<float>([&](float x) { function_v = x; }),
                         10.0f, 4.0f),
        TweenManager::To(Ref{&object_v}, [&](double x) { object_v = static_cast<float>(x); }, 10.0f, 4.0f),
        TweenManager::To([&] { return static_cast<double>(converting_v); }, [&](float x) { converting_v = x; }, 10.0f,
                         4.0f),
    };
    for (auto& t : tweens) {
        S::SetTarget(t, target_);
        EXPECT_EQ(t->type1_, &typeid(float));
        EXPECT_TRUE(t->Getter);
        EXPECT_TRUE(t->Setter);
    }
    Step(1.0f);
    for (float v : {lambda_v, function_v, object_v, converting_v}) EXPECT_FLOAT_EQ(v, 4.0f);
    // Empty function objects still make a tween that writes nothing.
    auto empty = S::SetTarget(TweenManager::To(DOGetter<float>(), DOSetter<float>(), 1.0f, 1.0f), target_);
    Step(0.5f);
    EXPECT_TRUE(empty->is_active_);
    EXPECT_FLOAT_EQ(empty->position_, 0.5f);
    EXPECT_FLOAT_EQ(lambda_v, 5.0f);
}

// The registry's slots and ids after a pass, checked against what a stable compaction gives.
void ExpectSlotsFollowIds(const std::vector<TweenPtr<FloatTweener>>& in_order) {
    ASSERT_EQ(TweenManager::total_active_tween_, static_cast<int>(in_order.size()));
    EXPECT_EQ(TweenManager::max_active_id_, static_cast<int>(in_order.size()) - 1);
    for (size_t slot = 0; slot < in_order.size(); ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(TweenManager::active_tweens_[slot].get(), in_order[slot].get());
        EXPECT_EQ(in_order[slot]->active_id_, static_cast<int>(slot));
    }
    for (size_t slot = in_order.size(); slot < TweenManager::active_tweens_.size(); ++slot)
        EXPECT_EQ(TweenManager::active_tweens_[slot], nullptr);
}

// The compaction that opens a pass moves the filled slots down in groups; whatever the gaps,
// their lengths and where they fall against the groups, the order is kept, the ids follow and
// nothing is left behind the last tween.
TEST_F(TweenManagerTest, CompactionThatOpensAPassKeepsOrderForEveryPatternOfGaps) {
    struct Case {
        const char* name;
        int count;
        bool (*killed)(int index, int count);
    };
    const Case cases[] = {
        {"a block at the front", 40, [](int i, int) { return i >= 1 && i < 14; }},
        {"every third", 41, [](int i, int) { return i % 3 == 1; }},
        {"every other", 38, [](int i, int) { return i % 2 == 0; }},
        {"all but the first", 23, [](int i, int) { return i > 0; }},
        {"all but the last", 23, [](int i, int n) { return i < n - 1; }},
        {"runs across groups of four", 37, [](int i, int) { return (i >= 2 && i <= 5) || (i >= 9 && i <= 14) || i == 31; }},
        {"one slot near the end", 37, [](int i, int n) { return i == n - 2; }},
        {"the first slot alone", 9, [](int i, int) { return i == 0; }},
        {"three of four", 42, [](int i, int) { return i % 4 != 3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TweenManager::ClearAll();
        auto tweens = Make(c.count);
        std::vector<TweenPtr<FloatTweener>> kept;
        for (int i = 0; i < c.count; ++i) {
            if (c.killed(i, c.count)) {
                S::Kill(tweens[static_cast<size_t>(i)]);  // outside a pass: gone at once, the slot left empty
            } else {
                kept.push_back(tweens[static_cast<size_t>(i)]);
            }
        }
        Step(0.1f);  // compacts, then walks
        ExpectSlotsFollowIds(kept);
        for (const auto& t : kept) EXPECT_FLOAT_EQ(t->position_, 0.1f);  // every kept tween was stepped once
    }
}

// The compaction that opens a pass leaves the ids to the walk. Callbacks during that walk that
// create, kill or despawn tweens must still leave every slot and id where a compaction before
// the walk puts them.
TEST_F(TweenManagerTest, RegistryChangesDuringACompactingPassEndWithIdsFollowingSlots) {
    struct Case {
        const char* name;
        int despawn;  // index despawned by the callback (-1: none)
        int kill;     // index killed (deferred) by the callback (-1: none)
        bool create;  // the callback creates a tween
    };
    const Case cases[] = {
        {"create", -1, -1, true},
        {"despawn a later slot", 6, -1, false},
        {"despawn an earlier slot", 0, -1, false},
        {"kill a later slot", -1, 5, false},
        {"despawn, then create", 5, -1, true},
        {"all three", 6, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetManager();
        auto tweens = Make(8);
        S::Kill(tweens[1]);  // a hole near the front: the next pass compacts everything after it
        S::Kill(tweens[3]);
        ASSERT_TRUE(TweenManager::is_need_reorganize_);
        TweenPtr<FloatTweener> created;
        int despawned_kills = 0;
        if (c.despawn >= 0) S::OnKill(tweens[static_cast<size_t>(c.despawn)], [&] { ++despawned_kills; });
        S::OnUpdate(tweens[2], [&] {
            S::OnUpdate(tweens[2], nullptr);
            if (c.despawn >= 0) TweenManager::Despawn(tweens[static_cast<size_t>(c.despawn)]);
            if (c.kill >= 0) S::Kill(tweens[static_cast<size_t>(c.kill)]);
            if (c.create) created = FloatTween(0, 1, 1);
        });
        Step(0.1f);

        // A tween killed in a slot the walk has yet to reach is collected by the same pass.
        std::vector<TweenPtr<FloatTweener>> expected;
        for (int i : {0, 2, 4, 5, 6, 7})
            if (i != c.despawn && i != c.kill) expected.push_back(tweens[static_cast<size_t>(i)]);
        if (c.create) expected.push_back(created);
        if (c.despawn >= 0) {
            EXPECT_EQ(despawned_kills, 1);
            EXPECT_LT(tweens[static_cast<size_t>(c.despawn)]->active_id_, 0);
        }
        if (c.kill >= 0) {
            EXPECT_FALSE(tweens[static_cast<size_t>(c.kill)]->is_active_);
            EXPECT_LT(tweens[static_cast<size_t>(c.kill)]->active_id_, 0);
        }
        // Removals leave holes until the next add or pass compacts them.
        if (TweenManager::is_need_reorganize_) {
            TweenManager::ReorganizeActiveTween();
        }
        ExpectSlotsFollowIds(expected);
    }
}

// Removing a tween that is not registered (already despawned) changes nothing: the counters
// stay, and no compaction is asked for a slot it does not hold.
TEST_F(TweenManagerTest, DelActiveTweenOfAnUnregisteredTweenDoesNothing) {
    auto tweens = Make(4);
    S::Kill(tweens[3]);           // the last slot: nothing to move
    TweenManager::ReorganizeActiveTween();
    TweenManager::DelActiveTween(tweens[3].get());
    TweenManager::Despawn(tweens[3]);
    EXPECT_EQ(TweenManager::total_active_tween_, 3);
    EXPECT_EQ(TweenManager::total_active_tweener_, 3);
    EXPECT_EQ(TweenManager::normal_tween_count_, 3);
    EXPECT_FALSE(TweenManager::is_need_reorganize_);
    EXPECT_EQ(TweenManager::reorganize_active_id_, -1);
    auto fresh = FloatTween(0, 1, 1);
    ExpectSlotsFollowIds({tweens[0], tweens[1], tweens[2], fresh});
}

// The end of a pass despawns what it marked; a callback there may despawn a tween that is
// still on that list, whose last handle is gone. It is neither freed under the list nor killed
// twice.
TEST_F(TweenManagerTest, DespawnOfAMarkedTweenFromAnotherOnKillHappensOnce) {
    for (const bool clear_all : {false, true}) {
        SCOPED_TRACE(clear_all ? "ClearAll" : "Despawn");
        ResetManager();
        target_ = OvraEngine::GameObject::Create("target");
        auto first = FloatTween(0, 1, 1);
        auto second = FloatTween(0, 1, 1);
        std::vector<std::string> log;
        OvraEngine::WeakRef<Tween> second_handle(second.get());
        S::OnKill(first, [&, clear_all, weak = OvraEngine::WeakRef<FloatTweener>(second.get())] {
            log.push_back("first killed");
            if (clear_all) {
                TweenManager::ClearAll();
            } else if (auto s = TweenPtr<FloatTweener>(weak)) {
                TweenManager::Despawn(s);
            }
        });
        S::OnKill(second, [&] { log.push_back("second killed"); });
        Object::DestroyImmediate(target_);  // both are marked by the next pass
        second.reset();                     // the registry holds the only reference
        Step(0.1f);
        EXPECT_EQ(log, (std::vector<std::string>{"first killed", "second killed"}));
        EXPECT_EQ(second_handle.Get(), nullptr);  // gone once the pass is over
        EXPECT_EQ(TweenManager::total_active_tween_, 0);
        EXPECT_LT(first->active_id_, 0);
    }
}

// A callback that clears the whole manager while its own tween is being stepped: the pass
// still has that tween (and the rest of its walk) in hand, so nothing may be freed under it
// before the pass ends; each tween is killed once.
TEST_F(TweenManagerTest, ClearAllFromACallbackDuringAPassFreesNothingUnderThePass) {
    int kills = 0;
    OvraEngine::WeakRef<Tween> first_handle, second_handle;
    {
        auto first = FloatTween(0, 1, 1);
        auto second = FloatTween(0, 1, 1);
        first_handle = first.get();
        second_handle = second.get();
        for (auto* t : {&first, &second}) S::OnKill(*t, [&] { ++kills; });
        S::OnUpdate(first, [] { TweenManager::ClearAll(); });
        S::OnComplete(first, [] {});  // read after onUpdate returns
    }  // the registry holds the only references
    Step(1.0f);
    EXPECT_EQ(kills, 2);
    EXPECT_EQ(first_handle.Get(), nullptr);
    EXPECT_EQ(second_handle.Get(), nullptr);
    EXPECT_EQ(TweenManager::total_active_tween_, 0);
    EXPECT_FALSE(TweenManager::is_update_tweens_);
}

// Kill answers the handle it was given; the registry keeps the tween alive through onKill even
// when onKill drops the caller's only handle.
TEST_F(TweenManagerTest, KillWhoseOnKillDropsTheLastHandle) {
    TweenPtr<FloatTweener> holder = FloatTween(0, 1, 1);
    bool alive_in_callback = false;
    S::OnKill(holder, [&] {
        Tween* self = holder.get();
        holder.reset();
        alive_in_callback = self->is_active_ == false && self->active_id_ < 0;
    });
    auto& answered = S::Kill(holder);
    EXPECT_EQ(&answered, &holder);
    EXPECT_TRUE(alive_in_callback);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(TweenManager::total_active_tween_, 0);
}

// Killing and creating from a callback in every pass (as game code does) over many passes:
// slots, ids and counts stay right, and the churned tweens move as fresh ones.
TEST_F(TweenManagerTest, ChurnFromACallbackKeepsTheRegistryInOrder) {
    constexpr int kCount = 40;
    std::vector<float> values(kCount, 0.0f);
    std::vector<TweenPtr<FloatTweener>> tweens;
    // Creation order, as a serial per tween (instance ids follow the first use of a handle).
    std::unordered_map<const Tween*, int> serial;
    int made = 0;
    auto make = [&](int i) {
        float* v = &values[static_cast<size_t>(i)];
        *v = 0.0f;
        auto t = S::SetTarget(TweenManager::To([v] { return *v; }, [v](float x) { *v = x; }, 10.0f, 1.0f), target_);
        serial[t.get()] = ++made;  // a recycled block is a new tween: its serial is replaced
        return t;
    };
    for (int i = 0; i < kCount; ++i) tweens.push_back(make(i));
    float driver_value = 0;
    auto driver = S::SetTarget(
        TweenManager::To([&] { return driver_value; }, [&](float v) { driver_value = v; }, 1.0f, 1.0f), target_);
    serial[driver.get()] = ++made;
    S::SetLoops(driver, -1);
    int round = 0;
    std::vector<int> churned;
    S::OnUpdate(driver, [&] {
        churned.clear();
        for (int i = round % 3; i < kCount; i += 3) {
            S::Kill(tweens[static_cast<size_t>(i)]);
            tweens[static_cast<size_t>(i)] = make(i);
            churned.push_back(i);
        }
        ++round;
    });
    for (int pass = 0; pass < 12; ++pass) {
        SCOPED_TRACE(pass);
        Step(0.1f);
        // Every registered tween sits in the slot its id names, in creation order.
        int live = 0;
        int last_serial = 0;
        for (int slot = 0; slot <= TweenManager::max_active_id_; ++slot) {
            const Tween* t = TweenManager::active_tweens_[static_cast<size_t>(slot)].get();
            if (!t) continue;
            ++live;
            EXPECT_EQ(t->active_id_, slot);
            EXPECT_GT(serial.at(t), last_serial);
            last_serial = serial.at(t);
        }
        EXPECT_EQ(live, TweenManager::total_active_tween_);
        // The churned ones were made during this pass: not advanced yet.
        for (int i : churned) EXPECT_EQ(values[static_cast<size_t>(i)], 0.0f);
    }
    S::OnUpdate(driver, nullptr);
    Step(0.1f);
    for (int i : churned) EXPECT_FLOAT_EQ(values[static_cast<size_t>(i)], 1.0f);
}

// A callback that throws ends its pass early. Caught inside an onKill that ran the pass, the
// outer pass's end still finds each tween it despawns in its slot (a completed tween that only
// the registry held is gone from every slot, not freed under one); escaping to the caller (the
// engine goes on with its frame), it leaves no pass running, so kills take effect at once again.
TEST_F(TweenManagerTest, ACallbackThatThrowsEndsOnlyItsOwnPass) {
    bool arm = false;
    auto x = FloatTween(0, 1, 100);
    auto a = FloatTween(0, 1, 0.05f);  // completes in the first pass
    auto c = FloatTween(0, 1, 100);
    Tween* b_raw = nullptr;
    {
        auto b = FloatTween(0, 1, 0.05f);  // completes too; only the registry holds it
        b_raw = b.get();
    }
    S::OnUpdate(c, [&] {
        if (arm) throw std::runtime_error("from a callback");
    });
    S::OnKill(a, [&] {
        arm = true;
        try {
            TweenManager::UpdateTweens(UpdateType::Normal, 0.01f);
        } catch (const std::runtime_error&) {
        }
        arm = false;
    });
    Step(0.1f);
    for (const TweenSlot& slot : TweenManager::active_tweens_) EXPECT_NE(slot.get(), b_raw);
    EXPECT_EQ(TweenManager::total_active_tween_, 2);
    Step(0.01f);  // compacts and walks the slots again
    EXPECT_EQ(TweenManager::active_tweens_[0].get(), x.get());
    EXPECT_EQ(TweenManager::active_tweens_[1].get(), c.get());
    EXPECT_EQ(c->active_id_, 1);

    arm = true;
    EXPECT_THROW(Step(0.01f), std::runtime_error);
    arm = false;
    EXPECT_FALSE(TweenManager::IsUpdateTweens());
    S::Kill(x);
    EXPECT_EQ(TweenManager::total_active_tween_, 1);
    EXPECT_FALSE(x->is_active_);
    Step(0.01f);
    EXPECT_EQ(TweenManager::active_tweens_[0].get(), c.get());
    EXPECT_EQ(c->active_id_, 0);
}

}  // namespace
}  // namespace ovra::Tweening::testing
