#pragma once
// Colour gradient over t in [0, 1] from up to kMaxKeys colour keys and kMaxKeys alpha keys,
// evaluated separately and combined. Blend mode interpolates linearly between the keys
// around t; Fixed mode takes the first key at or after t (so each key's value fills the
// span that ends at it). Before the first key the first value holds, after the last key the
// last. A gradient with no keys of a kind reads white (colour) or 1 (alpha).

#include <utility>
#include <vector>

#include "engine/math/color.h"

namespace OvraEngine {

enum class GradientMode { Blend = 0, Fixed = 1 };

struct GradientColorKey {
    Color color;
    float time = 0.0f;

    constexpr GradientColorKey() = default;
    constexpr GradientColorKey(const Color& c, float t) : color(c), time(t) {}
};

struct GradientAlphaKey {
    float alpha = 1.0f;
    float time = 0.0f;

    constexpr GradientAlphaKey() = default;
    constexpr GradientAlphaKey(float a, float t) : alpha(a), time(t) {}
};

class Gradient {
public:
    static constexpr int kMaxKeys = 8;

    // White, opaque: one colour key and one alpha key at 0 and 1.
    Gradient();

    Color Evaluate(float time) const;

    // Keys are sorted by time; more than kMaxKeys of either kind throws
    // std::invalid_argument and leaves the gradient unchanged.
    void SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys);
    const std::vector<GradientColorKey>& colorKeys() const { return color_keys_; }
    const std::vector<GradientAlphaKey>& alphaKeys() const { return alpha_keys_; }
    void SetColorKeys(std::vector<GradientColorKey> keys) { SetKeys(std::move(keys), alpha_keys_); }
    void SetAlphaKeys(std::vector<GradientAlphaKey> keys) { SetKeys(color_keys_, std::move(keys)); }

    GradientMode mode = GradientMode::Blend;

private:
    std::vector<GradientColorKey> color_keys_;
    std::vector<GradientAlphaKey> alpha_keys_;
};

}  // namespace OvraEngine
