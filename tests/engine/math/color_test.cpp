/*
 * Checks conversion between float colours and 8-bit ones, interpolation, gamma, HSV and plain
 * colour arithmetic. Expected values are exact for Color32 and mostly within a tolerance for
 * Color.
 */
#include <limits>

#include "tests/engine/math/math_test_util.h"

namespace mathtest {
namespace {

TEST(Color32, ConvertsWithRoundingAndClamping) {
    const Color32 c = Color(1.0f, 0.5f, 0.0f, 1.0f);
    // 0.5 * 255 is 127.5 and rounds up to 128. In the next conversion NaN becomes 0, and 0.999
    // gives 254.7, hence 255.
    EXPECT_EQ(c, Color32(255, 128, 0, 255));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Color32(Color(2.0f, -1.0f, nan, 0.999f)), Color32(255, 0, 0, 255));
    const Color back = Color32(51, 102, 153, 0);
    EXPECT_TRUE(Near(back, Color(0.2f, 0.4f, 0.6f, 0.0f)));
    // Red takes the highest byte and alpha the lowest.
    EXPECT_EQ(Color32(10, 20, 30, 40).rgba(), 0x0A141E28u);
}

TEST(Color32, LerpTruncatesAndClamps) {
    // Blending drops the fraction where conversion rounds: 127.5 becomes 127 and 1.5 becomes 1.
    EXPECT_EQ(Color32::Lerp(Color32(0, 0, 0, 0), Color32(255, 100, 10, 3), 0.5f), Color32(127, 50, 5, 1));
    EXPECT_EQ(Color32::Lerp(Color32(0, 0, 0, 0), Color32(255, 100, 10, 3), 4.0f), Color32(255, 100, 10, 3));
    // The factor is not clamped but the channels are: red 765 stops at 255, and green 200 - 300
    // stops at 0.
    EXPECT_EQ(Color32::LerpUnclamped(Color32(0, 200, 0, 0), Color32(255, 100, 10, 3), 3.0f), Color32(255, 0, 30, 9));
}

TEST(Color, GammaAndLinearLeaveAlpha) {
    const Color c(0.5f, 1.0f, 0.0f, 0.25f);
    EXPECT_TRUE(Near(c.linear(), Color(0.214041f, 1.0f, 0.0f, 0.25f)));
    EXPECT_TRUE(Near(c.linear().gamma(), c));
}

struct HsvCase {
    Color rgb;
    float h, s, v;
};

class ColorHsv : public ::testing::TestWithParam<HsvCase> {};

TEST_P(ColorHsv, RoundTrips) {
    const HsvCase c = GetParam();
    float h, s, v;
    Color::RGBToHSV(c.rgb, h, s, v);
    EXPECT_NEAR(h, c.h, 1e-5f);
    EXPECT_NEAR(s, c.s, 1e-5f);
    EXPECT_NEAR(v, c.v, 1e-5f);
    // HSV carries no alpha, so the way back yields 1 whatever the input had.
    EXPECT_TRUE(Near(Color::HSVToRGB(h, s, v), Color(c.rgb.r, c.rgb.g, c.rgb.b, 1.0f)));
}

// Hue is a fraction of a full turn. For (0.2, 0.4, 0.3) green is largest, so hue is (2 + 0.1 /
// 0.2) / 6 = 5/12 and saturation 0.2 / 0.4. Greys have no hue and report 0.
INSTANTIATE_TEST_SUITE_P(Table, ColorHsv,
                         ::testing::Values(HsvCase{Color::red, 0, 1, 1}, HsvCase{Color::green, 1.0f / 3, 1, 1},
                                           HsvCase{Color::blue, 2.0f / 3, 1, 1}, HsvCase{Color::white, 0, 0, 1},
                                           HsvCase{Color::black, 0, 0, 0}, HsvCase{Color(1, 0, 1), 5.0f / 6, 1, 1},
                                           HsvCase{Color(0.5f, 0.25f, 0.25f), 0, 0.5f, 0.5f},
                                           HsvCase{Color(0.2f, 0.4f, 0.3f), 5.0f / 12, 0.5f, 0.4f}));

TEST(Color, HsvToRgbWrapsHueAndHonoursHdr) {
    EXPECT_TRUE(Near(Color::HSVToRGB(1.0f, 1.0f, 1.0f), Color::red));
    // -2/3 wraps to 1/3, which is green.
    EXPECT_TRUE(Near(Color::HSVToRGB(-2.0f / 3, 1.0f, 1.0f), Color::green));
    // With the HDR flag a value of 2 is kept; without it the value is limited to 1.
    EXPECT_TRUE(Near(Color::HSVToRGB(0.0f, 0.0f, 2.0f, true), Color(2, 2, 2, 1)));
    EXPECT_TRUE(Near(Color::HSVToRGB(0.0f, 0.0f, 2.0f, false), Color::white));
}

TEST(Color, ArithmeticLerpAndStatics) {
    EXPECT_TRUE(Near(Color::Lerp(Color::black, Color::white, 0.5f), Color(0.5f, 0.5f, 0.5f, 1)));
    EXPECT_TRUE(Near(Color::Lerp(Color::black, Color::white, 3.0f), Color::white));
    // Scaling and adding treat alpha like the other channels and do not clamp, so two opaque
    // colours add up to an alpha of 2.
    EXPECT_TRUE(Near(Color::red * 0.5f, Color(0.5f, 0, 0, 0.5f)));
    EXPECT_TRUE(Near(Color::red + Color::blue, Color(1, 0, 1, 2)));
    EXPECT_TRUE(Color::clear == Color(0, 0, 0, 0));
    EXPECT_TRUE(Color::gray == Color::grey);
    EXPECT_NEAR(Color::white.grayscale(), 1.0f, 1e-6f);
    EXPECT_THROW(Color()[4], std::out_of_range);
}

}  // namespace
}  // namespace mathtest
