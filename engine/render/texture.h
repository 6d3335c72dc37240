// Textures as CPU pixel buffers. Pixel (0, 0) is the bottom-left corner, as the engine's
// texture coordinates run; PNG and JPEG rows are flipped on the way in and out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/color.h"

namespace OvraEngine {

enum class TextureFormat { Alpha8 = 1, RGB24 = 3, RGBA32 = 4, ARGB32 = 5 };
enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1, Mirror = 2, MirrorOnce = 3 };

class Texture : public Object {
public:
    Texture() = default;
    explicit Texture(std::string name) : Object(std::move(name)) {}

    virtual int width() const { return width_; }
    virtual int height() const { return height_; }
    FilterMode filterMode() const { return filter_mode_; }
    void set_filterMode(FilterMode m) { filter_mode_ = m; }
    TextureWrapMode wrapMode() const { return wrap_mode_; }
    void set_wrapMode(TextureWrapMode m) { wrap_mode_ = m; }
    int anisoLevel() const { return aniso_level_; }
    void set_anisoLevel(int v) { aniso_level_ = v; }
    float mipMapBias() const { return mip_bias_; }
    void set_mipMapBias(float v) { mip_bias_ = v; }
    virtual int mipmapCount() const { return 1; }
    // Bumped by every upload (Apply); renderers and tests compare it to see changes.
    uint32_t updateCount() const { return update_count_; }

protected:
    int width_ = 0;
    int height_ = 0;
    FilterMode filter_mode_ = FilterMode::Bilinear;
    TextureWrapMode wrap_mode_ = TextureWrapMode::Repeat;
    int aniso_level_ = 1;
    float mip_bias_ = 0.0f;
    uint32_t update_count_ = 0;
};

class Texture2D : public Texture {
public:
    Texture2D() : Texture2D(2, 2) {}
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32, bool mipChain = true,
              bool linear = false);

    TextureFormat format() const { return format_; }
    bool mipChain() const { return mip_chain_; }
    int mipmapCount() const override;
    bool isReadable() const { return readable_; }
    bool linear() const { return linear_; }

    // Out-of-range coordinates follow the wrap mode.
    Color GetPixel(int x, int y) const;
    // u, v in [0, 1] across the texture; sampled between texel centres.
    Color GetPixelBilinear(float u, float v) const;
    std::vector<Color> GetPixels() const;
    std::vector<Color32> GetPixels32() const { return pixels_; }
    void SetPixel(int x, int y, const Color& c);
    // The whole texture, row by row from the bottom; a wrong count is an error (logged).
    void SetPixels(const std::vector<Color>& colors);
    void SetPixels32(const std::vector<Color32>& colors);
    // A block of the texture; blocks that do not fit are an error (logged).
    void SetPixels(int x, int y, int blockWidth, int blockHeight, const std::vector<Color>& colors);
    // Uploads the pixel changes; with makeNoLongerReadable the CPU copy is dropped (reads and
    // writes then log an error).
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
    // New size and format; pixels are cleared to transparent black.
    bool Reinitialize(int width, int height, TextureFormat format, bool mipChain);
    bool Reinitialize(int width, int height) { return Reinitialize(width, height, format_, mip_chain_); }

    // PNG or JPEG bytes replace size and pixels; false (texture unchanged) for unreadable data.
    bool LoadImage(const std::vector<uint8_t>& data, bool markNonReadable = false);
    bool LoadImage(const uint8_t* data, size_t n, bool markNonReadable = false);
    std::vector<uint8_t> EncodeToPNG() const;
    std::vector<uint8_t> EncodeToJPG(int quality = 75) const;

    // Raw RGBA bytes, bottom row first.
    const std::vector<Color32>& pixelData() const { return pixels_; }

    static Texture2D* whiteTexture();
    static Texture2D* blackTexture();

private:
    bool CheckReadable() const;
    int Wrap(int v, int size) const;

    TextureFormat format_ = TextureFormat::RGBA32;
    bool mip_chain_ = true;
    bool linear_ = false;
    bool readable_ = true;
    std::vector<Color32> pixels_;
};

}  // namespace OvraEngine
