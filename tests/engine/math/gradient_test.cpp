/*
 * Checks that a gradient sorts its keys by time, reads colour and alpha from two independent key
 * lists, and holds the nearest end key outside their range. The fixture's keys feed both the
 * blending and the fixed mode, and each test gets a fresh copy, so changing mode or keys in one
 * does not reach another.
 */
#include "tests/engine/math/math_test_util.h"

namespace mathtest {
namespace {

class GradientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keys given out of order on purpose.
        gradient.SetKeys({GradientColorKey(Color::blue, 0.75f), GradientColorKey(Color::red, 0.25f)},
                         {GradientAlphaKey(1.0f, 0.0f), GradientAlphaKey(0.0f, 1.0f)});
    }
    Gradient gradient;
};

TEST_F(GradientTest, BlendsColourAndAlphaSeparately) {
    EXPECT_TRUE(Near(gradient.Evaluate(0.5f), Color(0.5f, 0, 0.5f, 0.5f)));
    // Colour is (0.375 - 0.25) / 0.5 = 0.25 of the way from red to blue, while alpha has its own
    // span from 0 to 1 and reads 1 - 0.375 = 0.625.
    EXPECT_TRUE(Near(gradient.Evaluate(0.375f), Color(0.75f, 0, 0.25f, 0.625f)));
    EXPECT_TRUE(Near(gradient.Evaluate(0.0f), Color(1, 0, 0, 1)));   // before the first colour key
    EXPECT_TRUE(Near(gradient.Evaluate(1.0f), Color(0, 0, 1, 0)));   // after the last
    EXPECT_TRUE(Near(gradient.Evaluate(-3.0f), Color(1, 0, 0, 1)));
    EXPECT_EQ(gradient.colorKeys().front().time, 0.25f);
}

TEST_F(GradientTest, FixedModeTakesTheKeyAtOrAfter) {
    gradient.mode = GradientMode::Fixed;
    EXPECT_TRUE(Near(gradient.Evaluate(0.0f), Color(1, 0, 0, 1)));  // alpha key at 0 itself
    EXPECT_TRUE(Near(gradient.Evaluate(0.1f), Color(1, 0, 0, 0)));  // alpha takes its key at 1
    EXPECT_TRUE(Near(gradient.Evaluate(0.25f), Color(1, 0, 0, 0)));
    EXPECT_TRUE(Near(gradient.Evaluate(0.26f), Color(0, 0, 1, 0)));
    EXPECT_TRUE(Near(gradient.Evaluate(0.9f), Color(0, 0, 1, 0)));
}

TEST_F(GradientTest, TooManyKeysThrowAndKeepTheOldKeys) {
    std::vector<GradientColorKey> nine(9, GradientColorKey(Color::green, 0.5f));
    EXPECT_THROW(gradient.SetKeys(nine, {}), std::invalid_argument);
    EXPECT_THROW(gradient.SetAlphaKeys(std::vector<GradientAlphaKey>(9)), std::invalid_argument);
    // Alpha 0.5 shows that the empty alpha list passed along with the nine colours was not stored
    // either.
    EXPECT_TRUE(Near(gradient.Evaluate(0.5f), Color(0.5f, 0, 0.5f, 0.5f)));
    std::vector<GradientColorKey> eight(8, GradientColorKey(Color::green, 0.5f));
    EXPECT_NO_THROW(gradient.SetColorKeys(eight));
    // SetColorKeys leaves the alpha keys alone, so alpha is still 1 - 0.9 = 0.1.
    EXPECT_TRUE(Near(gradient.Evaluate(0.9f), Color(0, 1, 0, 0.1f)));
}

TEST(Gradient, DefaultsAndEmptyKeysReadWhite) {
    Gradient g;
    EXPECT_TRUE(Near(g.Evaluate(0.3f), Color::white));
    g.SetKeys({}, {});
    EXPECT_TRUE(Near(g.Evaluate(0.3f), Color::white));
    g.SetKeys({GradientColorKey(Color::black, 0.5f)}, {GradientAlphaKey(0.25f, 0.5f)});
    EXPECT_TRUE(Near(g.Evaluate(0.9f), Color(0, 0, 0, 0.25f)));
}

}  // namespace
}  // namespace mathtest
