/*
 * Checks AnimationCurve: evaluation between keys and beyond them, and editing of the key list.
 * Evaluation cases come from a table, and the editing tests check the returned indices along with
 * the curve that results. Keys stay sorted by time with no two at the same time, so an index is
 * valid only until the next edit.
 */
#include "tests/engine/math/math_test_util.h"

namespace mathtest {
namespace {

struct CurveCase {
    const char* name;
    AnimationCurve curve;
    float time;
    float value;
};

class CurveEvaluate : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveEvaluate, HermiteWithTangentsAndClampedEnds) {
    const CurveCase& c = GetParam();
    EXPECT_NEAR(c.curve.Evaluate(c.time), c.value, 1e-5f) << c.name << " at " << c.time;
}

// An infinite tangent on either side of a span turns it into a step: the left value holds until
// the right key's time is reached.
const float kInf = Mathf::Infinity;

INSTANTIATE_TEST_SUITE_P(
    Table, CurveEvaluate,
    ::testing::Values(
        CurveCase{"linear middle", AnimationCurve::Linear(0, 0, 1, 1), 0.25f, 0.25f},
        CurveCase{"linear scaled", AnimationCurve::Linear(2, 10, 4, 20), 3.5f, 17.5f},
        CurveCase{"ease middle", AnimationCurve::EaseInOut(0, 0, 1, 1), 0.5f, 0.5f},
        CurveCase{"ease quarter", AnimationCurve::EaseInOut(0, 0, 1, 1), 0.25f, 0.15625f},
        // Equal values, slope 2 out and -2 in: a bump of 0.5 at the middle.
        CurveCase{"tangent bump", AnimationCurve({Keyframe(0, 0, 0, 2), Keyframe(1, 0, -2, 0)}), 0.5f, 0.5f},
        // Tangents are per unit of time: over a span of 2 the slope 1 adds 0.25 at the middle.
        CurveCase{"span of two", AnimationCurve({Keyframe(1, 2, 0, 1), Keyframe(3, 4, 0, 0)}), 2.0f, 3.25f},
        // Slope 1 out of the first key and into the last: exactly linear between them.
        CurveCase{"unit progress", AnimationCurve({Keyframe(0, 0, 0, 1), Keyframe(1, 1, 1, 0)}), 0.5f, 0.5f},
        CurveCase{"unit progress quarter", AnimationCurve({Keyframe(0, 0, 0, 1), Keyframe(1, 1, 1, 0)}), 0.25f, 0.25f},
        CurveCase{"before first", AnimationCurve::Linear(1, 5, 2, 9), -100.0f, 5.0f},
        CurveCase{"after last", AnimationCurve::Linear(1, 5, 2, 9), 100.0f, 9.0f},
        CurveCase{"at last key", AnimationCurve::Linear(1, 5, 2, 9), 2.0f, 9.0f},
        CurveCase{"empty", AnimationCurve(), 0.3f, 0.0f},
        CurveCase{"single key", AnimationCurve({Keyframe(3, 7)}), -1.0f, 7.0f},
        CurveCase{"constant", AnimationCurve::Constant(0, 4, 2.5f), 1.7f, 2.5f},
        CurveCase{"step holds left", AnimationCurve({Keyframe(0, 1, 0, kInf), Keyframe(1, 3, 0, 0)}), 0.999f, 1.0f},
        CurveCase{"step reaches right", AnimationCurve({Keyframe(0, 1, 0, kInf), Keyframe(1, 3, 0, 0)}), 1.0f, 3.0f},
        CurveCase{"step by in tangent", AnimationCurve({Keyframe(0, 1, 0, 0), Keyframe(1, 3, kInf, 0)}), 0.5f, 1.0f},
        CurveCase{"three keys second span",
                  AnimationCurve({Keyframe(0, 0, 0, 1), Keyframe(1, 1, 1, 1), Keyframe(2, 3, 2, 0)}), 1.5f,
                  // s=0.5: 0.5*1 + 0.125*1 + 0.5*3 - 0.125*2
                  1.875f}));

TEST(AnimationCurve, KeysAreSortedAndDuplicatesRefused) {
    AnimationCurve curve({Keyframe(2, 20), Keyframe(0, 0), Keyframe(1, 10)});
    ASSERT_EQ(curve.length(), 3);
    EXPECT_EQ(curve[0].time, 0.0f);
    EXPECT_EQ(curve[2].time, 2.0f);
    // The result is the new key's index in sorted order: 0, 1, 1.5, 2 puts it at 2.
    EXPECT_EQ(curve.AddKey(Keyframe(1.5f, 15)), 2);
    // A key already sits at time 1, so the call returns -1 and that key keeps its value of 10.
    EXPECT_EQ(curve.AddKey(1.0f, 99.0f), -1);
    EXPECT_EQ(curve.length(), 4);
    EXPECT_EQ(curve.keys()[1].value, 10.0f);
    EXPECT_THROW(curve[4], std::out_of_range);
}

TEST(AnimationCurve, AddKeyKeepsTheLocalSlope) {
    AnimationCurve curve = AnimationCurve::Linear(0, 0, 1, 1);
    ASSERT_EQ(curve.AddKey(0.5f, 0.5f), 1);
    // With a flat tangent at the new key the curve would bulge: at 0.25 it would give 0.3125 and
    // not 0.25.
    EXPECT_NEAR(curve[1].inTangent, 1.0f, 1e-5f);
    EXPECT_NEAR(curve.Evaluate(0.25f), 0.25f, 1e-5f);
    EXPECT_NEAR(curve.Evaluate(0.75f), 0.75f, 1e-5f);
}

TEST(AnimationCurve, MoveAndRemoveKeys) {
    AnimationCurve curve({Keyframe(0, 0), Keyframe(1, 1), Keyframe(2, 2)});
    // Moving past the other keys reorders the list to 1, 2, 3, so the moved key is now at index 2
    // and the former second key at 0.
    EXPECT_EQ(curve.MoveKey(0, Keyframe(3, 3)), 2);
    EXPECT_EQ(curve[0].time, 1.0f);
    EXPECT_EQ(curve.MoveKey(0, Keyframe(2, 5)), -1);  // another key sits there
    EXPECT_EQ(curve.MoveKey(7, Keyframe(9, 9)), -1);
    EXPECT_TRUE(curve.RemoveKey(1));
    EXPECT_FALSE(curve.RemoveKey(5));
    // Three keys less one removed: the refused moves lost none.
    EXPECT_EQ(curve.length(), 2);
    curve.ClearKeys();
    EXPECT_EQ(curve.Evaluate(1.0f), 0.0f);
}

TEST(AnimationCurve, LoopAndPingPongWrapModes) {
    AnimationCurve curve = AnimationCurve::Linear(0, 0, 2, 1);
    curve.postWrapMode = WrapMode::Loop;
    // Time 2.5 lies 0.5 past the end. Loop restarts and reads time 0.5, while PingPong runs
    // backwards and reads 1.5.
    EXPECT_NEAR(curve.Evaluate(2.5f), 0.25f, 1e-5f);
    curve.postWrapMode = WrapMode::PingPong;
    EXPECT_NEAR(curve.Evaluate(2.5f), 0.75f, 1e-5f);
    curve.preWrapMode = WrapMode::Loop;
    // Before the start, -0.5 wraps to 1.5, which gives 0.75.
    EXPECT_NEAR(curve.Evaluate(-0.5f), 0.75f, 1e-5f);
    curve.preWrapMode = WrapMode::ClampForever;
    EXPECT_EQ(curve.Evaluate(-0.5f), 0.0f);
}

TEST(AnimationCurve, SmoothTangentsAveragesNeighbourSlopes) {
    AnimationCurve curve({Keyframe(0, 0), Keyframe(1, 1), Keyframe(2, 3)});
    curve.SmoothTangents(1, 0.0f);
    // The neighbouring slopes are 1 and 2, so weight 0 gives their mean, 1.5. Weight 1 flattens
    // the tangent to 0.
    EXPECT_NEAR(curve[1].inTangent, 1.5f, 1e-6f);
    EXPECT_NEAR(curve[1].outTangent, 1.5f, 1e-6f);
    curve.SmoothTangents(1, 1.0f);
    EXPECT_EQ(curve[1].outTangent, 0.0f);
    curve.SmoothTangents(9, 0.0f);  // ignored
}

}  // namespace
}  // namespace mathtest
