// Value plugins: snapping, axis constraints, rotation modes and from-values.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "tween_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using S = TweenSettingExtensions;

// Ties are the point of the table: 0.5 and 2.5 go down while 1.5 and 3.5 go up, and the negatives
// mirror them. The values at 0.49 and 2.51 show that anything off the tie goes to the nearest
// integer. EXPECT_EQ treats 0 and -0 as equal, so the sign of a zero result for -0.5 is not
// checked.
TEST(SnapTest, HalvesGoToTheEvenNeighbour) {
    const struct {
        float in, out;
    } cases[] = {{0.5f, 0.0f},  {1.5f, 2.0f},  {2.5f, 2.0f},   {3.5f, 4.0f},   {-0.5f, 0.0f}, {-1.5f, -2.0f},
                 {-2.5f, -2.0f}, {0.49f, 0.0f}, {2.51f, 3.0f}, {-2.51f, -3.0f}, {7.0f, 7.0f}};
    for (const auto& c : cases) EXPECT_EQ(Snap(c.in), c.out) << c.in;
}

class PluginTest : public TweenTest {
protected:
    // The getter and setter hold `storage` by reference, so it must outlive the tween; the tests
    // pass fixture members for that reason.
    template <class T, class E>
    TweenPtr<TweenCore<T, E, VectorOptions>> VectorTween(T& storage, const E& end, float duration) {
        auto t = TweenManager::To([&storage] { return storage; }, [&storage](T v) { storage = v; }, end, duration);
        return S::SetTarget(t, target_);
    }
    // Overwrites rotation_ at once, so a second call in a test restarts from its own `from_euler`
    // whatever an earlier tween left there. The mode goes straight into the plugin options and has
    // to be set before the first DoGoto or From, which work out their values from it.
    TweenPtr<QuaternionTweener> RotationTween(const Vector3& from_euler, const Vector3& end, RotateMode mode) {
        rotation_ = Quaternion::Euler(from_euler);
        auto t = TweenManager::To([this] { return rotation_; }, [this](Quaternion q) { rotation_ = q; }, end, 1.0f);
        t->plug_options_.rotate_mode_ = mode;
        return S::SetTarget(t, target_);
    }
    // Compares quaternions because one rotation can be read back as different euler triples; the
    // angles are only printed on failure.
    static void ExpectRotation(const Quaternion& got, const Vector3& euler) {
        EXPECT_TRUE(got == Quaternion::Euler(euler))
            << "got euler " << got.eulerAngles().x << "," << got.eulerAngles().y << "," << got.eulerAngles().z;
    }

    // The fields the tweens read and write. Several rotation tweens in one test share rotation_,
    // so those tests move a chosen tween with DoGoto rather than stepping all of them.
    Vector3 v3_;
    Vector2 v2_;
    Quaternion rotation_;
};

// The float step reaches each ease its own way (Linear inline, the built-in eases through their
// table, the rest through Evaluate): every one must write exactly what Evaluate gives.
TEST_F(PluginTest, FloatStepWritesExactlyWhatEvaluateGivesForEveryEase) {
    // Uses all four arguments, so a swapped or dropped one changes the result. The divisor stays
    // above zero because the duration is 1.3.
    const EaseFunction custom = [](float t, float d, float s, float p) { return t * s / (d + p); };
    const struct {
        float amplitude, period;
    } shapes[] = {{1.70158f, 0.0f}, {0.6f, 0.0f}, {2.3f, 0.41f}};
    for (const auto& shape : shapes) {
        // Runs one past CustomEase, so a value beyond it must also match Evaluate.
        for (int32_t e = 0; e <= static_cast<int32_t>(Ease::CustomEase) + 1; ++e) {
            for (const bool with_custom : {false, true}) {
                const auto ease = static_cast<Ease>(e);
                auto t = FloatTween(2.0f, 9.0f, 1.3f);
                S::SetEase(t, ease);
                // Written after SetEase so that the shape under test is what the step sees.
                t->ease_overshoot_or_amplitude_ = shape.amplitude;
                t->ease_period_ = shape.period;
                if (with_custom) t->MutableRare().custom_ease_ = custom;
                Step(0.37f);
                // Start 2 and end 9 give a change of 7. The comparison is exact, so the expected
                // value keeps the form start + change * ease; regrouping it could round
                // differently.
                const float want =
                    2.0f + 7.0f * EaseManager::Evaluate(ease, 0.37f, 1.3f, shape.amplitude, shape.period,
                                                        with_custom ? custom : EaseFunction());
                EXPECT_EQ(value_, want) << "ease " << e << " amplitude " << shape.amplitude << " custom "
                                        << with_custom;
                // Without the kill, this tween would still be stepped in the next round and write
                // the same value_.
                S::Kill(t);
            }
        }
    }
}

TEST_F(PluginTest, SnappingRoundsEveryWrittenComponentHalvesToEven) {
    auto t = S::SetOptions(VectorTween(v3_, Vector3(2, 10, -10), 4.0f), true);
    // A quarter of the way to (2, 10, -10).
    t->DoGoto(1.0f, 0, UpdateMode::Goto);  // exact (0.5, 2.5, -2.5)
    EXPECT_TRUE(v3_.Equals(Vector3(0, 2, -2)));
    t->DoGoto(3.0f, 0, UpdateMode::Goto);  // exact (1.5, 7.5, -7.5)
    EXPECT_TRUE(v3_.Equals(Vector3(2, 8, -8)));

    auto t2 = S::SetOptions(VectorTween(v2_, Vector2(2, -10), 4.0f), true);
    t2->DoGoto(1.0f, 0, UpdateMode::Goto);
    EXPECT_TRUE(v2_.Equals(Vector2(0, -2)));
}

TEST_F(PluginTest, AxisConstrainedTweenLeavesOtherAxesFree) {
    v3_ = Vector3(1, 2, 3);
    // The zeros given for x and z are not targets. Only y moves, from 2 to 12, so it stands at 7
    // halfway and 9.5 at three quarters.
    auto t = S::SetOptions(VectorTween(v3_, Vector3(0, 12, 0), 1.0f), AxisConstraint::Y, false);
    Step(0.5f);
    EXPECT_TRUE(v3_.Equals(Vector3(1, 7, 3)));
    v3_.x = -4;  // another writer moves x and z between applications
    v3_.z = 9;
    Step(0.25f);
    EXPECT_TRUE(v3_.Equals(Vector3(-4, 9.5f, 9)));
    EXPECT_TRUE(t->change_value_.Equals(Vector3(0, 10, 0)));

    v2_ = Vector2(5, 5);
    auto t2 = S::SetOptions(VectorTween(v2_, Vector2(9, 0), 1.0f), AxisConstraint::X, false);
    Step(0.5f);
    v2_.y = -1;
    Step(0.5f);
    EXPECT_TRUE(v2_.Equals(Vector2(9, -1)));
}

TEST_F(PluginTest, FromOnAConstrainedAxisWritesOnlyThatAxis) {
    v3_ = Vector3(1, 2, 3);
    auto t = S::SetOptions(VectorTween(v3_, Vector3(0, 0, 7.5f), 1.0f), AxisConstraint::Z, true);
    S::From(t);
    // Written at once: z from the old end (snapped in the write only), x and y as they were.
    EXPECT_TRUE(v3_.Equals(Vector3(1, 2, 8)));
    // The start keeps the unsnapped 7.5, although the value written was the tie rounded to 8.
    EXPECT_FLOAT_EQ(t->start_value_.z, 7.5f);
    EXPECT_TRUE(t->end_value_.Equals(Vector3(1, 2, 3)));
    EXPECT_TRUE(t->has_manually_set_value);
    // A relative from starts at current + old end.
    v2_ = Vector2(1, 1);
    // Current (1, 1) plus (2, 3) starts the tween at (3, 4), and it runs back to (1, 1).
    auto t2 = VectorTween(v2_, Vector2(2, 3), 1.0f);
    S::From(t2, true);
    EXPECT_TRUE(v2_.Equals(Vector2(3, 4)));
    Step(1.0f);
    EXPECT_TRUE(v2_.Equals(Vector2(1, 1)));
}

TEST_F(PluginTest, RotationAxisTweenIsClampedAtTheEnd) {
    v3_ = Vector3(0, 0, 0);
    auto t = S::SetOptions(VectorTween(v3_, Vector3(0, 90, 0), 1.0f), AxisConstraint::ROT, false);
    S::SetEase(t, Ease::OutBack);
    t->DoGoto(0.8f, 0, UpdateMode::Goto);  // OutBack overshoots here
    // Guards the check below: if the ease did not exceed 1 here, reaching 90 would prove no
    // clamping.
    EXPECT_GT(EaseManager::Evaluate(Ease::OutBack, 0.8f, 1.0f, 1.70158f, 0, nullptr), 1.0f);
    EXPECT_NEAR(v3_.y, 90.0f, 1e-3);
    t->DoGoto(0.2f, 0, UpdateMode::Goto);  // OutBack(0.2) is about 0.71
    // A linear ease would give 18 here, while 0.71 of 90 is about 64, so the ease still shapes the
    // angle below the limit.
    EXPECT_GT(v3_.y, 45.0f);
    EXPECT_LT(v3_.y, 90.0f);
}

TEST_F(PluginTest, FastRotationTakesTheShortWay) {
    struct Case {
        float start, end, change;
    };
    // Ends above 360 are reduced; negative ends are not, only the one shortest-way correction.
    const Case cases[] = {{350, 10, 20}, {10, 350, -20}, {0, 370, 10}, {0, 730, 10}, {0, -370, -10},
                          {0, -730, -370}, {90, 180, 90}};
    // From 350 to 10 the difference is -340, more than half a turn, so 360 is added and the change
    // is 20. For -730 a single correction leaves -370.
    for (const auto& c : cases) {
        auto t = RotationTween(Vector3(0, c.start, 0), Vector3(0, c.end, 0), RotateMode::Fast);
        // Going to position 0 starts the tween, which fills in change_value_ without moving it
        // along.
        t->DoGoto(0.0f, 0, UpdateMode::Goto);
        EXPECT_NEAR(t->change_value_.y, c.change, 1e-3) << c.start << " -> " << c.end;
    }
    auto t = RotationTween(Vector3(0, 350, 0), Vector3(0, 10, 0), RotateMode::Fast);
    t->DoGoto(0.25f, 0, UpdateMode::Goto);
    ExpectRotation(rotation_, Vector3(0, 355, 0));
    t->DoGoto(0.75f, 0, UpdateMode::Goto);
    ExpectRotation(rotation_, Vector3(0, 5, 0));
}

TEST_F(PluginTest, FastBeyond360TurnsTheFullDifference) {
    auto t = RotationTween(Vector3(0, 0, 0), Vector3(0, 720, 0), RotateMode::FastBeyond360);
    // An eighth of 720 is 90; a change reduced to within one turn could not reach it this way.
    t->DoGoto(0.125f, 0, UpdateMode::Goto);
    EXPECT_NEAR(t->change_value_.y, 720.0f, 1e-3);
    ExpectRotation(rotation_, Vector3(0, 90, 0));
}

TEST_F(PluginTest, AxisAddModesTurnAboutWorldOrLocalAxes) {
    const Vector3 start(0, 90, 0), offset(90, 0, 0);
    auto world = RotationTween(start, offset, RotateMode::WorldAxisAdd);
    world->DoGoto(1.0f, 1, UpdateMode::Goto);
    // A world turn multiplies the offset on the left, a local one on the right.
    EXPECT_TRUE(rotation_ == Quaternion::Euler(offset) * Quaternion::Euler(start));
    auto local = RotationTween(start, offset, RotateMode::LocalAxisAdd);
    local->DoGoto(1.0f, 1, UpdateMode::Goto);
    EXPECT_TRUE(rotation_ == Quaternion::Euler(start) * Quaternion::Euler(offset));
    // Makes sure the two orders differ for these angles, since otherwise swapped modes would pass
    // unnoticed.
    EXPECT_FALSE(Quaternion::Euler(start) * Quaternion::Euler(offset) ==
                 Quaternion::Euler(offset) * Quaternion::Euler(start));
}

TEST_F(PluginTest, RotationFromModes) {
    // Fast: the start is the old end.
    auto fast = RotationTween(Vector3(0, 30, 0), Vector3(0, 80, 0), RotateMode::Fast);
    S::From(fast);
    ExpectRotation(rotation_, Vector3(0, 80, 0));
    fast->DoGoto(1.0f, 1, UpdateMode::Goto);
    ExpectRotation(rotation_, Vector3(0, 30, 0));
    // FastBeyond360: current + old end.
    auto beyond = RotationTween(Vector3(0, 30, 0), Vector3(0, 40, 0), RotateMode::FastBeyond360);
    S::From(beyond);
    ExpectRotation(rotation_, Vector3(0, 70, 0));
    // World add: turned by the offset, then back by it.
    auto add = RotationTween(Vector3(0, 30, 0), Vector3(0, 45, 0), RotateMode::WorldAxisAdd);
    S::From(add);
    ExpectRotation(rotation_, Vector3(0, 75, 0));
    // The offset is negated, so the tween runs from 30 + 45 = 75 back to 30.
    EXPECT_TRUE(add->end_value_.Equals(Vector3(0, -45, 0)));
    add->DoGoto(1.0f, 1, UpdateMode::Goto);
    ExpectRotation(rotation_, Vector3(0, 30, 0));
}

}  // namespace
}  // namespace ovra::Tweening::testing
