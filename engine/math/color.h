#pragma once
// Colours: Color holds float channels (0..1 normally, above 1 for HDR), Color32 bytes.
// == on Color is approximate like the vectors (squared distance of the four channels
// below kEqualitySqrDistance). gamma/linear use the exact sRGB transfer curve on r, g, b
// and leave alpha alone.

#include <cstdint>
#include <stdexcept>

#include "engine/math/mathf.h"
#include "engine/math/vector.h"

namespace OvraEngine {

struct Color32;

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    Color(const Color32& c);  // NOLINT: the engine converts bytes to floats implicitly
    explicit constexpr Color(const Vector4& v) : r(v.x), g(v.y), b(v.z), a(v.w) {}
    explicit constexpr operator Vector4() const { return Vector4(r, g, b, a); }

    static const Color red, green, blue, white, black, yellow, cyan, magenta, gray, grey, clear;

    float& operator[](int i) {
        switch (i) {
            case 0: return r;
            case 1: return g;
            case 2: return b;
            case 3: return a;
            default: throw std::out_of_range("Invalid Color index!");
        }
    }
    float operator[](int i) const { return const_cast<Color&>(*this)[i]; }

    Color gamma() const;
    Color linear() const;
    float grayscale() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
    float maxColorComponent() const { return Mathf::Max(Mathf::Max(r, g), b); }
    bool Equals(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }

    friend Color operator+(const Color& x, const Color& y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
    friend Color operator-(const Color& x, const Color& y) { return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a}; }
    friend Color operator*(const Color& x, const Color& y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
    friend Color operator*(const Color& x, float s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }
    friend Color operator*(float s, const Color& x) { return x * s; }
    friend Color operator/(const Color& x, float s) { return {x.r / s, x.g / s, x.b / s, x.a / s}; }
    Color& operator+=(const Color& o) { return *this = *this + o; }
    Color& operator-=(const Color& o) { return *this = *this - o; }
    Color& operator*=(const Color& o) { return *this = *this * o; }
    Color& operator*=(float s) { return *this = *this * s; }
    friend bool operator==(const Color& x, const Color& y) {
        return (static_cast<Vector4>(x) - static_cast<Vector4>(y)).sqrMagnitude() < kEqualitySqrDistance;
    }
    friend bool operator!=(const Color& x, const Color& y) { return !(x == y); }

    static Color Lerp(const Color& x, const Color& y, float t) { return LerpUnclamped(x, y, Mathf::Clamp01(t)); }
    static Color LerpUnclamped(const Color& x, const Color& y, float t) {
        return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
    }
    // Hue, saturation and value each in [0, 1] (hue 1 == hue 0).
    static void RGBToHSV(const Color& rgb, float& h, float& s, float& v);
    // Hue wraps round 1; s is clamped to [0, 1]; v may exceed 1 only with hdr (without it
    // v is clamped to [0, 1]). Alpha is 1.
    static Color HSVToRGB(float h, float s, float v, bool hdr = true);
};

struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    constexpr Color32() = default;
    constexpr Color32(std::uint8_t r_, std::uint8_t g_, std::uint8_t b_, std::uint8_t a_)
        : r(r_), g(g_), b(b_), a(a_) {}
    // Channels clamped to [0, 1] and rounded to the nearest byte.
    Color32(const Color& c)  // NOLINT: implicit, as the engine converts
        : r(ToByte(c.r)), g(ToByte(c.g)), b(ToByte(c.b)), a(ToByte(c.a)) {}

    std::uint8_t& operator[](int i) {
        switch (i) {
            case 0: return r;
            case 1: return g;
            case 2: return b;
            case 3: return a;
            default: throw std::out_of_range("Invalid Color32 index!");
        }
    }
    std::uint8_t operator[](int i) const { return const_cast<Color32&>(*this)[i]; }

    // 0xRRGGBBAA.
    std::uint32_t rgba() const {
        return (std::uint32_t(r) << 24) | (std::uint32_t(g) << 16) | (std::uint32_t(b) << 8) | a;
    }
    friend bool operator==(const Color32& x, const Color32& y) {
        return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
    }
    friend bool operator!=(const Color32& x, const Color32& y) { return !(x == y); }

    static Color32 Lerp(const Color32& x, const Color32& y, float t) { return LerpUnclamped(x, y, Mathf::Clamp01(t)); }
    // Truncates towards zero per channel, as the engine does; results outside a byte's
    // range are clamped.
    static Color32 LerpUnclamped(const Color32& x, const Color32& y, float t);

    static std::uint8_t ToByte(float f) {
        float v = Mathf::Clamp01(f) * 255.0f + 0.5f;
        if (!(v >= 0.0f)) return 0;  // NaN passes through the clamp; it reads as 0
        return static_cast<std::uint8_t>(v >= 255.0f ? 255.0f : v);
    }
};

inline Color::Color(const Color32& c)
    : r(c.r / 255.0f), g(c.g / 255.0f), b(c.b / 255.0f), a(c.a / 255.0f) {}

inline constexpr Color Color::red{1, 0, 0, 1};
inline constexpr Color Color::green{0, 1, 0, 1};
inline constexpr Color Color::blue{0, 0, 1, 1};
inline constexpr Color Color::white{1, 1, 1, 1};
inline constexpr Color Color::black{0, 0, 0, 1};
// The engine's yellow is slightly orange.
inline constexpr Color Color::yellow{1, 0.92156863f, 0.015686275f, 1};
inline constexpr Color Color::cyan{0, 1, 1, 1};
inline constexpr Color Color::magenta{1, 0, 1, 1};
inline constexpr Color Color::gray{0.5f, 0.5f, 0.5f, 1};
inline constexpr Color Color::grey{0.5f, 0.5f, 0.5f, 1};
inline constexpr Color Color::clear{0, 0, 0, 0};

}  // namespace OvraEngine
