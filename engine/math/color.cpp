/*
 * Converts colours between gamma and linear space and between RGB and HSV, and blends byte
 * colours. The two HSV conversions cut the hue circle into the same six sectors, counted from red,
 * so a change to the sector order in one must be made in the other.
 */
#include "engine/math/color.h"

namespace OvraEngine {

Color Color::gamma() const {
    return Color(Mathf::LinearToGammaSpace(r), Mathf::LinearToGammaSpace(g), Mathf::LinearToGammaSpace(b), a);
}

Color Color::linear() const {
    return Color(Mathf::GammaToLinearSpace(r), Mathf::GammaToLinearSpace(g), Mathf::GammaToLinearSpace(b), a);
}

void Color::RGBToHSV(const Color& rgb, float& h, float& s, float& v) {
    const float mx = Mathf::Max(Mathf::Max(rgb.r, rgb.g), rgb.b);
    const float mn = Mathf::Min(Mathf::Min(rgb.r, rgb.g), rgb.b);
    const float delta = mx - mn;
    v = mx;
    s = mx > 0.0f ? delta / mx : 0.0f;
    // Greys have no hue; returning here also keeps a zero delta out of the divisions below.
    if (delta <= 0.0f) {
        h = 0.0f;
        return;
    }
    float sector;
    if (mx == rgb.r) {
        sector = (rgb.g - rgb.b) / delta;
    } else if (mx == rgb.g) {
        sector = (rgb.b - rgb.r) / delta + 2.0f;
    } else {
        sector = (rgb.r - rgb.g) / delta + 4.0f;
    }
    h = sector / 6.0f;
    // Reds that lean to blue give a negative sector: (1, 0, 0.5) gives -0.5, so h is -0.083 and
    // wraps to 0.917.
    if (h < 0.0f) h += 1.0f;
}

Color Color::HSVToRGB(float h, float s, float v, bool hdr) {
    s = Mathf::Clamp01(s);
    v = hdr ? Mathf::Max(v, 0.0f) : Mathf::Clamp01(v);
    if (s == 0.0f) return Color(v, v, v, 1.0f);
    const float sector = Mathf::Repeat(h, 1.0f) * 6.0f;
    // The clamp keeps i a valid sector should rounding bring sector up to 6.
    const int i = Mathf::Clamp(Mathf::FloorToInt(sector), 0, 5);
    const float f = sector - static_cast<float>(i);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (i) {
        case 0: return Color(v, t, p, 1.0f);
        case 1: return Color(q, v, p, 1.0f);
        case 2: return Color(p, v, t, 1.0f);
        case 3: return Color(p, q, v, 1.0f);
        case 4: return Color(t, p, v, 1.0f);
        default: return Color(v, p, q, 1.0f);
    }
}

Color32 Color32::LerpUnclamped(const Color32& x, const Color32& y, float t) {
    auto channel = [t](std::uint8_t from, std::uint8_t to) {
        float value = static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * t;
        // Negated so that NaN also gives 0. Both range checks must precede the cast, which is
        // undefined for values a byte cannot hold.
        if (!(value > 0.0f)) return std::uint8_t(0);
        if (value >= 255.0f) return std::uint8_t(255);
        return static_cast<std::uint8_t>(value);
    };
    return Color32(channel(x.r, y.r), channel(x.g, y.g), channel(x.b, y.b), channel(x.a, y.a));
}

}  // namespace OvraEngine
