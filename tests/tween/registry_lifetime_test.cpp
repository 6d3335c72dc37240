// The registry's low-level operations against the lifetime of the tweens they hold: taking a
// tween out during a pass, registering a registered one, and releases at the end of a pass that
// reach the registry again. Run under the address sanitizer, these show any use of a freed tween.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tween_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using S = TweenSettingExtensions;
using OvraEngine::WeakRef;

class RegistryLifetimeTest : public TweenTest {};

// DelActiveTween of a tween held by the registry alone. During a pass the registry's unit is
// kept to the pass's end, as a despawn's is: the tween may be the one the pass is stepping, or
// one it has marked for killing. Outside a pass the tween goes at once. It is never killed (no
// onKill) and leaves every count and slot in step.
struct DelCase {
    const char* name;
    // Sets up `victim` (held by the registry alone once the test drops its handle) and `other`,
    // and runs the pass (or the call) that takes the victim out.
    std::function<void(RegistryLifetimeTest&, TweenPtr<FloatTweener>& victim, TweenPtr<FloatTweener>& other)> run;
    float other_value;  // where `other` (0 to 10 over 4 seconds) stands after the run
};

class DelActiveTweenTest : public RegistryLifetimeTest, public ::testing::WithParamInterface<DelCase> {};

TEST_P(DelActiveTweenTest, TheTweenGoesOnceNothingMayStillReachIt) {
    auto victim = FloatTween(0, 10, 1);
    WeakRef<FloatTweener> watch(victim.get());
    int kills = 0;
    S::OnKill(victim, [&kills] { ++kills; });
    float other_value = 0.0f;
    auto other = S::SetTarget(
        TweenManager::To([&] { return other_value; }, [&](float v) { other_value = v; }, 10.0f, 4.0f), target_);
    GetParam().run(*this, victim, other);
    EXPECT_FALSE(victim);
    EXPECT_FALSE(watch);
    EXPECT_EQ(kills, 0);
    EXPECT_EQ(TweenManager::total_active_tween_, 1);
    EXPECT_EQ(TweenManager::total_active_tweener_, 1);
    EXPECT_EQ(TweenManager::normal_tween_count_, 1);
    EXPECT_FLOAT_EQ(other_value, GetParam().other_value);
    Step(0.25f);
    EXPECT_EQ(TweenManager::ActiveId(*other), 0);
    EXPECT_TRUE(other->is_active_);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DelActiveTweenTest,
    ::testing::Values(
        DelCase{"OutsideAPass",
                [](RegistryLifetimeTest&, TweenPtr<FloatTweener>& victim, TweenPtr<FloatTweener>&) {
                    Tween* raw = victim.get();
                    victim.reset();
                    TweenManager::DelActiveTween(raw);
                },
                0.0f},
        DelCase{"FromItsOwnOnUpdate",
                [](RegistryLifetimeTest&, TweenPtr<FloatTweener>& victim, TweenPtr<FloatTweener>&) {
                    Tween* raw = victim.get();
                    S::OnUpdate(victim, [raw] { TweenManager::DelActiveTween(raw); });
                    victim.reset();
                    TweenManager::UpdateTweens(UpdateType::Normal, 0.25f);
                },
                0.625f},
        // The victim completes first and is marked; the other's onUpdate then takes it out, and
        // the end of the pass finds it no longer registered.
        DelCase{"OfATweenThePassMarked",
                [](RegistryLifetimeTest&, TweenPtr<FloatTweener>& victim, TweenPtr<FloatTweener>& other) {
                    Tween* raw = victim.get();
                    S::OnUpdate(other, [raw] { TweenManager::DelActiveTween(raw); });
                    victim.reset();
                    TweenManager::UpdateTweens(UpdateType::Normal, 1.0f);
                    S::OnUpdate(other, nullptr);
                },
                2.5f},
        DelCase{"Null",
                [](RegistryLifetimeTest&, TweenPtr<FloatTweener>& victim, TweenPtr<FloatTweener>&) {
                    TweenManager::DelActiveTween(nullptr);
                    Tween* raw = victim.get();
                    victim.reset();
                    TweenManager::DelActiveTween(raw);
                },
                0.0f}),
    [](const ::testing::TestParamInfo<DelCase>& info) { return std::string(info.param.name); });

// Registering a registered tween again changes nothing: one slot, one unit, one count; the kill
// then empties its only slot and the next pass walks no freed tween.
TEST_F(RegistryLifetimeTest, RegisteringARegisteredTweenDoesNothing) {
    auto t = FloatTween(0, 10, 1);
    WeakRef<FloatTweener> watch(t.get());
    for (int i = 0; i < 2; ++i) TweenManager::AddActiveTween(t);
    EXPECT_EQ(t.use_count(), 2);
    EXPECT_EQ(TweenManager::total_active_tween_, 1);
    EXPECT_EQ(TweenManager::total_active_tweener_, 1);
    EXPECT_EQ(TweenManager::normal_tween_count_, 1);
    EXPECT_EQ(TweenManager::ActiveId(*t), 0);
    TweenManager::AddActiveTween(nullptr);
    EXPECT_EQ(TweenManager::total_active_tween_, 1);
    S::Kill(t);
    t.reset();
    EXPECT_FALSE(watch);
    EXPECT_EQ(TweenManager::total_active_tween_, 0);
    Step(0.1f);
    auto fresh = FloatTween(0, 10, 1);
    EXPECT_EQ(TweenManager::ActiveId(*fresh), 0);
    Step(0.5f);
    EXPECT_FLOAT_EQ(value_, 5.0f);
}

// A killed tween whose handle outlived the kill may be registered again, with a new unit.
TEST_F(RegistryLifetimeTest, AKilledTweenRegistersAgain) {
    auto t = FloatTween(0, 10, 1);
    S::Kill(t);
    ASSERT_EQ(t.use_count(), 1);
    TweenManager::AddActiveTween(t);
    EXPECT_EQ(t.use_count(), 2);
    EXPECT_EQ(TweenManager::ActiveId(*t), 0);
    EXPECT_EQ(TweenManager::total_active_tween_, 1);
}

// The tweens a pass despawned by other means are released when it ends, outside it: a release
// that reaches the registry again (here a capture's destructor despawning another tween) despawns
// at once instead of adding to the list being released.
TEST_F(RegistryLifetimeTest, ReleasesAtTheEndOfAPassMayReachTheRegistry) {
    float b_value = 0.0f;
    auto a = FloatTween(0, 10, 1);
    auto b = S::SetTarget(TweenManager::To([&] { return b_value; }, [&](float v) { b_value = v; }, 10.0f, 1.0f),
                          target_);
    float c_value = 0.0f;
    auto c = S::SetTarget(TweenManager::To([&] { return c_value; }, [&](float v) { c_value = v; }, 10.0f, 1.0f),
                          target_);
    WeakRef<FloatTweener> watch_a(a.get());
    WeakRef<FloatTweener> watch_c(c.get());
    int c_kills = 0;
    S::OnKill(c, [&c_kills] { ++c_kills; });
    struct DespawnsWhenDestroyed {
        WeakRef<FloatTweener> victim;
        ~DespawnsWhenDestroyed() {
            if (auto v = TweenPtr<FloatTweener>(victim)) TweenManager::Despawn(v);
        }
    };
    auto guard = std::make_shared<DespawnsWhenDestroyed>();
    guard->victim = WeakRef<FloatTweener>(c.get());
    S::OnComplete(a, [guard] {});
    guard.reset();
    c.reset();
    S::OnUpdate(b, [weak_a = WeakRef<Tween>(a.get())] {
        if (auto held = TweenPtr<Tween>(weak_a)) TweenManager::Despawn(held);
    });
    a.reset();
    Step(0.25f);  // b despawns a; a goes at the pass's end, and its capture despawns c
    EXPECT_FALSE(watch_a);
    EXPECT_FALSE(watch_c);
    EXPECT_EQ(c_kills, 1);
    EXPECT_EQ(TweenManager::total_active_tween_, 1);
    EXPECT_EQ(TweenManager::normal_tween_count_, 1);
    S::OnUpdate(b, nullptr);
    Step(0.25f);
    EXPECT_FLOAT_EQ(b_value, 5.0f);
}

}  // namespace
}  // namespace ovra::Tweening::testing
