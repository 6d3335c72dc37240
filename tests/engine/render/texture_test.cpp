// Textures: pixel access, sampling, wrap modes and the PNG/JPEG round trips.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/render/image_codec.h"
#include "engine/render/texture.h"

namespace OvraEngine {
namespace {

// No Engine is created here; these texture tests run without one.
class TextureTest : public ::testing::Test {
protected:
    TextureTest() { Debug::SetConsoleOutput(false); }
    LogCapture log_;
};

TEST_F(TextureTest, PngRoundTripKeepsPixelsAndBottomLeftOrigin) {
    Texture2D t(3, 2);
    // Marking two opposite corners of a texture that is not square makes a flipped row order or
    // swapped sides visible.
    t.SetPixel(0, 0, Color(1, 0, 0, 1));      // bottom-left
    t.SetPixel(2, 1, Color(0, 0, 1, 0.5f));   // top-right
    const auto png = t.EncodeToPNG();
    ASSERT_FALSE(png.empty());
    // In the file the top row comes first.
    image::Image raw;
    // Decodes the bytes directly, as LoadImage would turn the rows back and hide their order in
    // the file.
    ASSERT_TRUE(image::Decode(png.data(), png.size(), raw, nullptr));
    // Row 1 times width 3 plus column 0, times 4 bytes per pixel, gives byte 12: the red value of
    // the second row's first pixel.
    EXPECT_EQ(raw.rgba[(1 * 3 + 0) * 4 + 0], 255) << "bottom-left pixel is in the file's last row";
    // Starts at another size, so loading has to resize the texture as well as fill it.
    Texture2D back(1, 1);
    ASSERT_TRUE(back.LoadImage(png));
    EXPECT_EQ(back.width(), 3);
    EXPECT_EQ(back.height(), 2);
    EXPECT_EQ(back.GetPixels32(), t.GetPixels32());
}

TEST_F(TextureTest, JpegRoundTripIsClose) {
    Texture2D t(16, 16);
    std::vector<Color> px(256, Color(0.2f, 0.6f, 0.9f, 1));
    t.SetPixels(px);
    const auto jpg = t.EncodeToJPG(95);
    ASSERT_TRUE(image::IsJpeg(jpg.data(), jpg.size()));
    Texture2D back;
    ASSERT_TRUE(back.LoadImage(jpg));
    // JPEG carries no alpha, so the loaded texture switches to a format without it.
    EXPECT_EQ(back.format(), TextureFormat::RGB24);
    const Color c = back.GetPixel(8, 8);
    // JPEG loses detail, so each channel may be off by 0.03, about 8 of 255 steps.
    EXPECT_NEAR(c.r, 0.2f, 0.03f);
    EXPECT_NEAR(c.g, 0.6f, 0.03f);
    EXPECT_NEAR(c.b, 0.9f, 0.03f);
}

TEST_F(TextureTest, UnreadableImageDataLeavesTheTextureAsItWas) {
    Texture2D t(2, 2);
    t.SetPixel(1, 1, Color::white);
    const auto before = t.GetPixels32();
    auto png = t.EncodeToPNG();
    std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    std::vector<uint8_t> bad_jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
    // Half a PNG, a broken JPEG, no data and plain text are tried on the same texture, so damage
    // done by one would show in the next round as well.
    for (const auto& data : {cut, bad_jpeg, std::vector<uint8_t>{}, std::vector<uint8_t>{'h', 'i'}}) {
        EXPECT_FALSE(t.LoadImage(data));
        EXPECT_EQ(t.width(), 2);
        EXPECT_EQ(t.GetPixels32(), before);
    }
}

TEST_F(TextureTest, BilinearSamplesBetweenTexelCentres) {
    Texture2D t(2, 1);
    t.set_wrapMode(TextureWrapMode::Clamp);
    t.SetPixel(0, 0, Color(0, 0, 0, 1));
    t.SetPixel(1, 0, Color(1, 1, 1, 1));
    // With two texels the centres lie at u 0.25 and 0.75, so u 0.5 is an even mix of black and
    // white.
    EXPECT_NEAR(t.GetPixelBilinear(0.25f, 0.5f).r, 0.0f, 1e-5);  // centre of texel 0
    EXPECT_NEAR(t.GetPixelBilinear(0.5f, 0.5f).r, 0.5f, 1e-5);
    EXPECT_NEAR(t.GetPixelBilinear(0.75f, 0.5f).r, 1.0f, 1e-5);
    EXPECT_NEAR(t.GetPixelBilinear(0.0f, 0.5f).r, 0.0f, 1e-5);  // clamped
    t.set_wrapMode(TextureWrapMode::Repeat);
    // At u 0 the sample lies halfway between texel 0 and its left neighbour. Clamping makes that
    // neighbour texel 0 again, while repeating makes it the white texel 1, hence 0.5.
    EXPECT_NEAR(t.GetPixelBilinear(0.0f, 0.5f).r, 0.5f, 1e-5);  // wraps to the last texel
}

TEST_F(TextureTest, WrapModesForOutOfRangeReads) {
    Texture2D t(4, 1);
    // Each texel's red value is its index over 4, so the colour read tells which texel was picked.
    for (int x = 0; x < 4; ++x) t.SetPixel(x, 0, Color(x / 4.0f, 0, 0, 1));
    // On four texels Repeat turns 5 into 1 and -1 into 3. Mirror reads back from the edge, so 4
    // gives 3, 5 gives 2 and -1 gives 0. MirrorOnce reflects -2 to 1 but holds 7 at the last
    // texel.
    struct Case {
        TextureWrapMode mode;
        int x;
        int expect;
    } cases[] = {{TextureWrapMode::Repeat, 5, 1},  {TextureWrapMode::Repeat, -1, 3}, {TextureWrapMode::Clamp, 9, 3},
                 {TextureWrapMode::Clamp, -4, 0},  {TextureWrapMode::Mirror, 4, 3},  {TextureWrapMode::Mirror, 5, 2},
                 {TextureWrapMode::Mirror, -1, 0}, {TextureWrapMode::MirrorOnce, -2, 1}, {TextureWrapMode::MirrorOnce, 7, 3}};
    for (const auto& c : cases) {
        t.set_wrapMode(c.mode);
        EXPECT_NEAR(t.GetPixel(c.x, 0).r, c.expect / 4.0f, 0.01f) << "mode " << int(c.mode) << " x " << c.x;
    }
}

TEST_F(TextureTest, WrongSizedWritesAreErrorsAndChangeNothing) {
    Texture2D t(2, 2);
    t.SetPixels(std::vector<Color>(3, Color::white));
    EXPECT_EQ(log_.Count(LogType::Error), 1u);
    // The colour count is right for a 2 by 2 block, but starting at (1, 1) it would reach past the
    // edge.
    t.SetPixels(1, 1, 2, 2, std::vector<Color>(4, Color::white));
    EXPECT_EQ(log_.Count(LogType::Error), 2u);
    // Alpha is still 0 everywhere, so neither refused call wrote even part of its white pixels.
    for (const auto& c : t.GetPixels32()) EXPECT_EQ(c.a, 0);
    t.SetPixel(5, 5, Color::white);  // ignored like the engine does
    // A block one wide and two high at x 1 fits exactly and is written.
    t.SetPixels(1, 0, 1, 2, std::vector<Color>(2, Color::white));
    EXPECT_EQ(t.GetPixel(1, 1), Color::white);
}

TEST_F(TextureTest, ApplyCanDropTheCpuCopy) {
    Texture2D t(2, 2);
    const auto updates = t.updateCount();
    // The second argument gives up the CPU copy. The update is still counted, but reading then
    // gives the default colour and encoding gives no data.
    t.Apply(false, true);
    EXPECT_EQ(t.updateCount(), updates + 1);
    EXPECT_FALSE(t.isReadable());
    EXPECT_EQ(t.GetPixel(0, 0), Color());
    EXPECT_TRUE(t.EncodeToPNG().empty());
    EXPECT_TRUE(log_.Contains(LogType::Error, "not readable"));
}

TEST_F(TextureTest, MipCountFollowsTheLargerSide) {
    // Halving 256 down to 1 gives nine levels, 256, 128 and so on. The shorter side of 64 reaches
    // 1 sooner and does not end the chain.
    EXPECT_EQ(Texture2D(256, 64).mipmapCount(), 9);
    // With mipmaps switched off only the full-size level is left.
    EXPECT_EQ(Texture2D(256, 64, TextureFormat::RGBA32, false).mipmapCount(), 1);
    EXPECT_EQ(Texture2D(1, 1).mipmapCount(), 1);
}

}  // namespace
}  // namespace OvraEngine
