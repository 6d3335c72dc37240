// The tween handle: its count (the registry's unit included), conversions and casts, and the
// lifetime rules that keep a tween alive under an operation whose callbacks drop the caller's
// last handle. Run under the address sanitizer, these show any use of a freed tween.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tween_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using S = TweenSettingExtensions;
using OvraEngine::WeakRef;

class TweenHandleTest : public TweenTest {};

TEST_F(TweenHandleTest, CountHoldsTheRegistryUnitAndFollowsCopiesMovesAndConversions) {
    auto t = FloatTween(0, 10, 1);
    EXPECT_EQ(t.use_count(), 2);  // the caller and the registry
    {
        TweenPtr<FloatTweener> copy = t;
        EXPECT_EQ(t.use_count(), 3);
        TweenPtr<Tween> base = copy;  // converting copy
        EXPECT_EQ(t.use_count(), 4);
        TweenPtr<Tween> moved = std::move(base);
        EXPECT_FALSE(base);
        EXPECT_EQ(t.use_count(), 4);
        TweenPtr<Tweener> converted(std::move(copy));  // converting move
        EXPECT_EQ(copy, nullptr);
        EXPECT_EQ(t.use_count(), 4);
        EXPECT_TRUE(moved == t && converted == moved && !(moved != t));
    }
    EXPECT_EQ(t.use_count(), 2);
    TweenPtr<FloatTweener> self = t;
    TweenPtr<FloatTweener>& same = self;  // named apart, as self-assignments usually come
    self = same;  // a self-assignment keeps the tween and its count
    self = std::move(same);
    EXPECT_EQ(t.use_count(), 3);
    self = nullptr;
    EXPECT_EQ(t.use_count(), 2);
    EXPECT_EQ(self.use_count(), 0);
}

TEST_F(TweenHandleTest, CastsFindTheKindAndHashesFollowIdentity) {
    auto f = FloatTween(0, 10, 1);
    Vector3 v;
    auto v3 = TweenManager::To([&] { return v; }, [&](Vector3 x) { v = x; }, Vector3(1, 2, 3), 1.0f);
    const TweenPtr<Tween> base_f = f;
    const TweenPtr<Tween> base_v = v3;
    // Found by argument-dependent lookup, like the standard library's casts.
    EXPECT_EQ(dynamic_pointer_cast<FloatTweener>(base_f), f);
    EXPECT_EQ(dynamic_pointer_cast<FloatTweener>(base_v), nullptr);
    EXPECT_EQ(dynamic_pointer_cast<Tweener>(base_v).get(), v3.get());
    TweenPtr<Vector3Tweener> back = static_pointer_cast<Vector3Tweener>(base_v);
    EXPECT_EQ(back, v3);
    EXPECT_EQ(v3.use_count(), 4);  // caller, registry, base_v, back
    TweenPtr<Tweener> moved_cast = static_pointer_cast<Tweener>(TweenPtr<Tween>(base_f));
    EXPECT_EQ(f.use_count(), 4);  // caller, registry, base_f, moved_cast: the temporary's unit moved on
    std::unordered_set<TweenPtr<Tween>> set{base_f, base_v, TweenPtr<Tween>(f)};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.count(TweenPtr<Tween>(v3)), 1u);
    EXPECT_NE(base_f < base_v, base_v < base_f);
}

// A handle kept past the kill: the tween is out of the registry and inactive, every setting and
// control leaves it alone, and it goes when that handle does.
TEST_F(TweenHandleTest, HandleOutlivingTheRegistrationIsSafeAndIgnored) {
    auto t = FloatTween(0, 10, 1);
    WeakRef<FloatTweener> watch(t.get());
    S::Kill(t);
    ASSERT_EQ(t.use_count(), 1);
    EXPECT_FALSE(t->is_active_);
    EXPECT_LT(t->active_id_, 0);
    S::SetLoops(S::SetEase(S::Restart(S::Play(t)), Ease::OutQuad), 3);
    S::Kill(t);
    EXPECT_EQ(t->ease_type_, Ease::Linear);
    EXPECT_EQ(t->loops_, 1);
    Step(0.5f);
    EXPECT_FLOAT_EQ(value_, 0.0f);
    EXPECT_TRUE(watch);
    t.reset();
    EXPECT_FALSE(watch);  // freed with its last handle
}

// Every control takes its own handle: a callback that kills the tween and drops the caller's
// only handle cannot free it while the control still works on it.
struct ControlCase {
    const char* name;
    // Brings the tween to where the control fires `callback`, then sets it there.
    std::function<void(TweenPtr<FloatTweener>&, TweenCallback)> arm;
    // Called on the caller's own handle, which the callback drops.
    std::function<void(TweenPtr<FloatTweener>&)> control;
};

class ControlLifetimeTest : public TweenTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlLifetimeTest, CallbackDroppingTheLastHandleLeavesTheControlATween) {
    auto holder = FloatTween(0, 10, 1);
    WeakRef<FloatTweener> watch(holder.get());
    int fired = 0;
    GetParam().arm(holder, [&] {
        ++fired;
        S::Kill(holder);  // out of the registry (no pass is running)
        holder.reset();   // and the caller's last handle
    });
    GetParam().control(holder);  // the registry's unit and holder are all there is
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(holder);
    EXPECT_FALSE(watch);  // freed when the control returned
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ControlLifetimeTest,
    ::testing::Values(
        ControlCase{"PauseOnPause", [](auto& t, TweenCallback cb) { S::OnPause(t, std::move(cb)); },
                    [](TweenPtr<FloatTweener>& t) { S::Pause(t); }},
        ControlCase{"PlayOnPlay",
                    [](auto& t, TweenCallback cb) {
                        TweenManager::UpdateTweens(UpdateType::Normal, 0.25f);  // played once
                        S::Pause(t);
                        S::OnPlay(t, std::move(cb));
                    },
                    [](TweenPtr<FloatTweener>& t) { S::Play(t); }},
        ControlCase{"PlayBackwardsOnPlay",
                    [](auto& t, TweenCallback cb) {
                        TweenManager::UpdateTweens(UpdateType::Normal, 0.25f);
                        S::Pause(t);
                        S::OnPlay(t, std::move(cb));
                    },
                    [](TweenPtr<FloatTweener>& t) { S::PlayBackwards(t); }},
        ControlCase{"RestartOnRewind",
                    [](auto& t, TweenCallback cb) {
                        TweenManager::UpdateTweens(UpdateType::Normal, 0.25f);
                        S::OnRewind(t, std::move(cb));
                    },
                    [](TweenPtr<FloatTweener>& t) { S::Restart(t); }},
        ControlCase{"RestartOnUpdate",
                    [](auto& t, TweenCallback cb) {
                        TweenManager::UpdateTweens(UpdateType::Normal, 0.25f);
                        S::OnUpdate(t, std::move(cb));
                    },
                    [](TweenPtr<FloatTweener>& t) { S::Restart(t, false, 0.5f); }}),
    [](const ::testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

// From runs the getter and setter: a setter that kills its tween and drops the last handle.
TEST_F(TweenHandleTest, FromWhoseSetterDropsTheLastHandle) {
    TweenPtr<FloatTweener> holder;
    float v = 3.0f;
    holder = S::SetTarget(TweenManager::To([&] { return v; },
                                           [&](float x) {
                                               v = x;
                                               S::Kill(holder);
                                               holder.reset();
                                           },
                                           10.0f, 1.0f),
                          target_);
    WeakRef<FloatTweener> watch(holder.get());
    TweenPtr<FloatTweener> answered = S::From(holder);  // the control copies the handle
    EXPECT_FLOAT_EQ(v, 10.0f);
    ASSERT_TRUE(answered);  // the control's own handle came back
    EXPECT_FALSE(answered->is_active_);
    EXPECT_EQ(answered->end_value_, 3.0f);
    answered.reset();
    EXPECT_FALSE(watch);
}

// onKill dropping the last handle, outside a pass and at the end of one: the tween stays whole
// until onKill has returned, and goes after it.
TEST_F(TweenHandleTest, OnKillDroppingTheLastHandle) {
    for (const bool in_pass : {false, true}) {
        SCOPED_TRACE(in_pass ? "end of a pass" : "Kill outside a pass");
        auto holder = FloatTween(0, 10, 1);
        WeakRef<FloatTweener> watch(holder.get());
        std::string seen;
        S::OnKill(holder, [&] {
            FloatTweener* self = holder.get();
            holder.reset();
            seen = watch ? "alive" : "freed";
            seen += self->is_active_ ? " active" : " inactive";
            // A tween made here may take recycled memory: never the dying one's.
            auto other = FloatTween(0, 1, 1);
            EXPECT_NE(other.get(), self);
            S::Kill(other);
        });
        if (in_pass) {
            S::SetLoops(holder, 1);
            Step(2.0f);  // completes and is despawned by the pass
        } else {
            S::Kill(holder);
        }
        EXPECT_EQ(seen, "alive inactive");
        EXPECT_FALSE(watch);
    }
}

// ClearAll lets go of the registry's units: handles outliving it keep dead, unregistered tweens
// that every setting ignores, and a tween the registry alone held goes at once.
TEST_F(TweenHandleTest, HandlesOutlivingClearAll) {
    auto kept = FloatTween(0, 10, 1);
    WeakRef<FloatTweener> alone;
    {
        auto dropped = FloatTween(0, 10, 1);
        alone = WeakRef<FloatTweener>(dropped.get());
    }
    int kills = 0;
    S::OnKill(kept, [&] { ++kills; });
    ASSERT_TRUE(alone);
    TweenManager::ClearAll();
    EXPECT_FALSE(alone);
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_FALSE(kept->is_active_);
    EXPECT_LT(kept->active_id_, 0);
    S::Kill(S::Play(kept));
    EXPECT_EQ(kills, 1);
    auto fresh = FloatTween(0, 10, 1);
    EXPECT_EQ(fresh->active_id_, 0);
    Step(0.5f);
    EXPECT_FLOAT_EQ(value_, 5.0f);
}

}  // namespace
}  // namespace ovra::Tweening::testing

namespace ovra::Tweening::testing {
namespace {

using S = TweenSettingExtensions;
using OvraEngine::WeakRef;

// Only the tween library makes a handle own a raw tween, and only the manager makes the concrete
// tweens: a tween made any other way would be given back to the manager's blocks by its last
// release.
template <class T>
concept HandleFromRaw = requires(T* raw, TweenPtr<T>& p) { TweenPtr<T>(raw); };
template <class T>
concept ResetToRaw = requires(T* raw, TweenPtr<T>& p) { p.reset(raw); };
template <class T>
concept AdoptsRaw = requires(T* raw) { TweenPtr<T>::Adopt(raw); };
template <class T>
concept DetachesItsUnit = requires(TweenPtr<T>& p) { p.Detach(); };
template <class M>
concept ReleasesAnOwner = requires(Tween& t) { M::ReleaseOwner(t); };

static_assert(!HandleFromRaw<Tween> && !HandleFromRaw<FloatTweener> && !HandleFromRaw<Sequence>);
static_assert(!std::is_convertible_v<FloatTweener*, TweenPtr<FloatTweener>>);
static_assert(!ResetToRaw<Tween> && !ResetToRaw<FloatTweener>);
static_assert(!AdoptsRaw<Tween> && !DetachesItsUnit<Tween> && !DetachesItsUnit<Vector3Tweener>);
static_assert(!ReleasesAnOwner<TweenManager>);
static_assert(!std::is_default_constructible_v<FloatTweener> && !std::is_default_constructible_v<Vector2Tweener> &&
              !std::is_default_constructible_v<Vector3Tweener> && !std::is_default_constructible_v<QuaternionTweener> &&
              !std::is_default_constructible_v<Sequence>);
static_assert(!std::is_constructible_v<FloatTweener, DOGetter<float>&&, DOSetter<float>&&>);
// The handle's own ways stay open: from a weak handle, copies, conversions and the casts.
static_assert(std::is_constructible_v<TweenPtr<FloatTweener>, const WeakRef<FloatTweener>&>);
static_assert(std::is_constructible_v<TweenPtr<Tween>, TweenPtr<FloatTweener>&&>);

TEST_F(TweenHandleTest, ManagerMadeTweensAreTheOnlyOnesAHandleOwns) {
    auto t = FloatTween(0, 10, 1);
    TweenPtr<Tween> kept = t->SharedOwner();
    EXPECT_EQ(kept, t);
    EXPECT_EQ(t.use_count(), 3);
    TweenPtr<Tween> from_weak(WeakRef<Tween>(t.get()));
    EXPECT_EQ(from_weak, t);
    EXPECT_EQ(t.use_count(), 4);
}

// Code that the destruction of a tween runs (here: the destructor of a callback's capture, with
// the tween's raw pointer) reaching the tween again. Before, a handle made there took the count
// from 0 to 1 and back, freeing the tween a second time; the rare callbacks were destroyed last,
// after onUpdate and the target had gone.
struct DyingCase {
    const char* name;
    // Runs while the tween is being destroyed; `seen` records what the code found.
    std::function<void(Tween* raw, std::string& seen)> reach;
};

class DyingTweenTest : public TweenTest, public ::testing::WithParamInterface<DyingCase> {};

struct RunsWhenDestroyed {
    Tween* raw = nullptr;
    const DyingCase* c = nullptr;
    std::string* seen = nullptr;
    ~RunsWhenDestroyed() {
        if (raw) c->reach(raw, *seen);
    }
};

TEST_P(DyingTweenTest, CodeRunByTheDestructionCannotReviveOrFreeItAgain) {
    for (const bool in_pass : {false, true}) {
        SCOPED_TRACE(in_pass ? "freed at the end of a pass" : "freed by its last handle");
        auto t = FloatTween(0, 10, 1);
        WeakRef<FloatTweener> watch(t.get());
        std::string seen;
        int updates = 0;
        // A callable too large for the function object's own storage, so a call through it
        // once destroyed reads freed memory.
        S::OnUpdate(t, [&updates, pad = std::string(64, 'x')] { updates += pad.empty() ? 0 : 1; });
        auto guard = std::make_shared<RunsWhenDestroyed>();
        guard->raw = t.get();
        guard->c = &GetParam();
        guard->seen = &seen;
        S::OnComplete(t, [guard] {});
        guard.reset();  // the callback's capture holds the last one
        if (in_pass) {
            t.reset();
            Step(2.0f);  // completes, is killed and freed by the pass
        } else {
            S::Kill(t);
            t.reset();
        }
        EXPECT_FALSE(watch);
        EXPECT_EQ(seen, "nothing");
        EXPECT_EQ(TweenManager::total_active_tween_, 0);
        // The registry and the blocks are whole: new tweens step.
        auto next = FloatTween(0, 4, 1);
        Step(0.5f);
        EXPECT_FLOAT_EQ(value_, 2.0f);
        EXPECT_EQ(TweenManager::total_active_tween_, 1);
        float other_value = 0.0f;
        auto other = TweenManager::To([&] { return other_value; }, [&](float v) { other_value = v; }, 1.0f, 1.0f);
        EXPECT_NE(other.get(), next.get());
        S::Kill(next);
        S::Kill(other);
    }
}

TweenPtr<Tween> g_revived;

INSTANTIATE_TEST_SUITE_P(
    Reaches, DyingTweenTest,
    ::testing::Values(
        DyingCase{"SharedOwnerDropped",
                  [](Tween* raw, std::string& seen) { seen = raw->SharedOwner() ? "a handle" : "nothing"; }},
        DyingCase{"SharedOwnerKept",
                  [](Tween* raw, std::string& seen) {
                      g_revived = raw->SharedOwner();
                      seen = g_revived ? "a handle" : "nothing";
                      g_revived.reset();
                  }},
        DyingCase{"HandleFromAWeakHandle",
                  [](Tween* raw, std::string& seen) {
                      seen = TweenPtr<Tween>(WeakRef<Tween>(raw)) ? "a handle" : "nothing";
                  }},
        DyingCase{"RegisteredAgain",
                  [](Tween* raw, std::string& seen) {
                      TweenManager::AddActiveTween(raw->SharedOwner());
                      seen = raw->active_id_ >= 0 ? "registered" : "nothing";
                  }},
        DyingCase{"KilledAgain",
                  [](Tween* raw, std::string& seen) {
                      TweenManager::Kill(raw);
                      TweenManager::DelActiveTween(raw);
                      seen = "nothing";
                  }},
        // The rare callbacks go while the rest is whole: onUpdate still runs.
        DyingCase{"RunsItsOnUpdate",
                  [](Tween* raw, std::string& seen) {
                      Tween::OnTweenCallback(raw->onUpdate);
                      seen = "nothing";
                  }}),
    [](const ::testing::TestParamInfo<DyingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovra::Tweening::testing
