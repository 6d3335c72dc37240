/*
 * Implements the CPU pixel buffer behind Texture2D: sampling, writes, resizing, and conversion
 * from and to image files. Pixels lie in one array, bottom row first, so pixel (x, y) is at y *
 * width + x, and the array holds width * height entries for as long as the texture is readable.
 * Writes change only this array; Apply bumps the update count that tells others to look again.
 * Once Apply has dropped the pixels, CheckReadable turns reads and writes away until Reinitialize
 * or LoadImage fills the array anew.
 */
#include "engine/render/texture.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/render/image_codec.h"

namespace OvraEngine {

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain, bool linear)
    : format_(format), mip_chain_(mipChain), linear_(linear) {
    // The product is taken in 64 bits because two large ints can overflow an int. The limit is
    // 2^28 pixels, so 16384x16384 just passes. A refused size becomes 0x0, leaving a valid but
    // empty texture.
    if (width < 0 || height < 0 || int64_t(width) * height > (int64_t(1) << 28)) {
        Debug::LogError(Format("Texture2D: invalid size {0}x{1}", width, height));
        width = height = 0;
    }
    width_ = width;
    height_ = height;
    pixels_.assign(size_t(width) * height, Color32(0, 0, 0, 0));
}

// Counts the levels from the longer side down to 1, halving with rounding down. 256x64 gives 9
// levels, and a longer side of 5 gives 3 (5, 2, 1).
int Texture2D::mipmapCount() const {
    if (!mip_chain_) return 1;
    int n = 1;
    for (int s = std::max(width_, height_); s > 1; s /= 2) ++n;
    return n;
}

bool Texture2D::CheckReadable() const {
    if (readable_) return true;
    Debug::LogError(Format("Texture '{0}' is not readable; its pixels were released by Apply.", name()));
    return false;
}

int Texture2D::Wrap(int v, int size) const {
    // Keeps an empty side from reaching the modulo by zero below, or a clamp whose upper bound is
    // under its lower one.
    if (size <= 0) return 0;
    switch (wrap_mode_) {
        case TextureWrapMode::Clamp: return std::clamp(v, 0, size - 1);
        case TextureWrapMode::Mirror: {
            const int period = size * 2;
            // C++ remainders keep the sign of the dividend, so the period is added and the
            // remainder taken again. With size 4 the period is 8: v = 5 maps to 2, and v = -1
            // becomes 7 and then 0.
            int m = ((v % period) + period) % period;
            return m < size ? m : period - 1 - m;
        }
        case TextureWrapMode::MirrorOnce: {
            // Reflects once about the lower edge, then clamps. With size 4, -1 gives 0, -3 gives
            // 2, and -9 reflects to 8 and stops at 3.
            int m = v < 0 ? -v - 1 : v;
            return std::clamp(m, 0, size - 1);
        }
        case TextureWrapMode::Repeat:
        default: return ((v % size) + size) % size;
    }
}

Color Texture2D::GetPixel(int x, int y) const {
    if (!CheckReadable() || pixels_.empty()) return Color();
    return Color(pixels_[size_t(Wrap(y, height_)) * width_ + Wrap(x, width_)]);
}

Color Texture2D::GetPixelBilinear(float u, float v) const {
    if (!CheckReadable() || pixels_.empty()) return Color();
    // Texel centres sit at half positions, hence the 0.5. With width 4, u = 0.5 gives x = 1.5, an
    // even mix of texels 1 and 2. At u = 0, x is -0.5, so texel -1 is asked for and GetPixel
    // resolves it through the wrap mode.
    const float x = u * width_ - 0.5f;
    const float y = v * height_ - 0.5f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float tx = x - fx0, ty = y - fy0;
    const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
    const Color c00 = GetPixel(x0, y0), c10 = GetPixel(x0 + 1, y0);
    const Color c01 = GetPixel(x0, y0 + 1), c11 = GetPixel(x0 + 1, y0 + 1);
    const Color bottom = c00 + (c10 - c00) * tx;
    const Color top = c01 + (c11 - c01) * tx;
    return bottom + (top - bottom) * ty;
}

std::vector<Color> Texture2D::GetPixels() const {
    if (!CheckReadable()) return {};
    return std::vector<Color>(pixels_.begin(), pixels_.end());
}

void Texture2D::SetPixel(int x, int y, const Color& c) {
    if (!CheckReadable()) return;
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;  // the engine ignores writes outside
    pixels_[size_t(y) * width_ + x] = Color32(c);
}

void Texture2D::SetPixels(const std::vector<Color>& colors) { SetPixels(0, 0, width_, height_, colors); }

void Texture2D::SetPixels32(const std::vector<Color32>& colors) {
    if (!CheckReadable()) return;
    // Indexing everywhere relies on the array matching width * height, so a list of another length
    // must not replace it.
    if (colors.size() != pixels_.size()) {
        Debug::LogError(Format("Texture2D.SetPixels32: {0} colours for a {1}x{2} texture", colors.size(), width_, height_));
        return;
    }
    pixels_ = colors;
}

void Texture2D::SetPixels(int x, int y, int bw, int bh, const std::vector<Color>& colors) {
    if (!CheckReadable()) return;
    if (x < 0 || y < 0 || bw < 0 || bh < 0 || x + bw > width_ || y + bh > height_ ||
        colors.size() != size_t(bw) * bh) {
        Debug::LogError(Format("Texture2D.SetPixels: block {0},{1} {2}x{3} with {4} colours does not fit {5}x{6}", x, y,
                               bw, bh, colors.size(), width_, height_));
        return;
    }
    // The colours are packed by the block's own width, the target by the texture's. For a 2x2
    // block at (1, 3) in a texture 8 wide, colour 3 lands at index 4 * 8 + 2 = 34.
    for (int j = 0; j < bh; ++j)
        for (int i = 0; i < bw; ++i) pixels_[size_t(y + j) * width_ + (x + i)] = Color32(colors[size_t(j) * bw + i]);
}

void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable) {
    (void)updateMipmaps;
    ++update_count_;
    if (makeNoLongerReadable) {
        readable_ = false;
        // Clearing alone keeps the capacity; the shrink asks for the memory back. Width and height
        // stay as they were.
        pixels_.clear();
        pixels_.shrink_to_fit();
    }
}

bool Texture2D::Reinitialize(int width, int height, TextureFormat format, bool mipChain) {
    // Checked before anything is assigned, so a refused size leaves the texture as it was.
    if (width < 0 || height < 0 || int64_t(width) * height > (int64_t(1) << 28)) return false;
    width_ = width;
    height_ = height;
    format_ = format;
    mip_chain_ = mipChain;
    readable_ = true;
    pixels_.assign(size_t(width) * height, Color32(0, 0, 0, 0));
    return true;
}

bool Texture2D::LoadImage(const std::vector<uint8_t>& data, bool markNonReadable) {
    return LoadImage(data.data(), data.size(), markNonReadable);
}

bool Texture2D::LoadImage(const uint8_t* data, size_t n, bool markNonReadable) {
    image::Image img;
    std::string error;
    // Decodes into a local image, so a failure returns before any member is touched.
    if (!image::Decode(data, n, img, &error)) return false;
    width_ = img.width;
    height_ = img.height;
    format_ = image::IsPng(data, n) ? TextureFormat::RGBA32 : TextureFormat::RGB24;
    readable_ = true;
    pixels_.resize(size_t(width_) * height_);
    // Files store the top row first; the texture keeps the bottom row first.
    for (int y = 0; y < height_; ++y) {
        const uint8_t* src = img.rgba.data() + size_t(height_ - 1 - y) * width_ * 4;
        for (int x = 0; x < width_; ++x, src += 4) pixels_[size_t(y) * width_ + x] = Color32(src[0], src[1], src[2], src[3]);
    }
    Apply(true, markNonReadable);
    return true;
}

namespace {
// Undoes the row flip of LoadImage: with h = 3, texture row 0 is written to image row 2. The array
// must hold w * h pixels, which is why the encoders call CheckReadable first.
image::Image ToImage(const std::vector<Color32>& px, int w, int h) {
    image::Image img;
    img.width = w;
    img.height = h;
    img.rgba.resize(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        uint8_t* dst = img.rgba.data() + size_t(h - 1 - y) * w * 4;
        for (int x = 0; x < w; ++x, dst += 4) {
            const Color32& c = px[size_t(y) * w + x];
            dst[0] = c.r, dst[1] = c.g, dst[2] = c.b, dst[3] = c.a;
        }
    }
    return img;
}
}  // namespace

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
    if (!CheckReadable()) return {};
    return image::EncodePng(ToImage(pixels_, width_, height_));
}

std::vector<uint8_t> Texture2D::EncodeToJPG(int quality) const {
    if (!CheckReadable()) return {};
    return image::EncodeJpeg(ToImage(pixels_, width_, height_), quality);
}

namespace {
Texture2D* MakeSolid(const char* name, Color32 c) {
    auto* t = new Texture2D(4, 4, TextureFormat::RGBA32, false);
    t->set_name(name);
    // The 16 must equal the 4x4 size above, or SetPixels32 rejects the list.
    t->SetPixels32(std::vector<Color32>(16, c));
    t->Apply();
    return t;
}
}  // namespace

// Process-wide constants, never destroyed.
Texture2D* Texture2D::whiteTexture() {
    static Texture2D* t = MakeSolid("WhiteTexture", Color32(255, 255, 255, 255));
    return t;
}
Texture2D* Texture2D::blackTexture() {
    static Texture2D* t = MakeSolid("BlackTexture", Color32(0, 0, 0, 255));
    return t;
}

}  // namespace OvraEngine
