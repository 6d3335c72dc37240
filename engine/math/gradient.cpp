/*
 * Samples a gradient made of two independent tracks, one of colour keys and one of alpha keys,
 * whose times need not match. SetKeys sorts both tracks, which the binary search in Sample depends
 * on. Evaluate runs Sample once per track and joins the results.
 */
#include "engine/math/gradient.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace OvraEngine {

namespace {

// Blends (or, fixed, picks) the value of sorted keys at time; Value reads a key's value.
template <typename Key, typename T, typename ValueOf, typename Mix>
T Sample(const std::vector<Key>& keys, float time, GradientMode mode, T fallback, ValueOf value, Mix mix) {
    if (keys.empty()) return fallback;
    if (!(time > keys.front().time)) return value(keys.front());  // NaN reads as the start
    // Past this line time lies strictly between the first and last key, so the search below finds
    // a key that has a predecessor.
    if (time >= keys.back().time) return value(keys.back());
    auto next = std::lower_bound(keys.begin(), keys.end(), time,
                                 [](const Key& k, float t) { return k.time < t; });
    // Fixed mode takes the key at or after time: with keys at 0, 0.5 and 1, time 0.3 gives the key
    // at 0.5.
    if (mode == GradientMode::Fixed) return value(*next);
    auto prev = next - 1;
    const float span = next->time - prev->time;
    // Keys at 0.2 and 0.6 with time 0.3 give t = 0.1 / 0.4 = 0.25.
    const float t = span > 0.0f ? (time - prev->time) / span : 1.0f;
    return mix(value(*prev), value(*next), t);
}

}  // namespace

Gradient::Gradient()
    : color_keys_{GradientColorKey(Color::white, 0.0f), GradientColorKey(Color::white, 1.0f)},
      alpha_keys_{GradientAlphaKey(1.0f, 0.0f), GradientAlphaKey(1.0f, 1.0f)} {}

void Gradient::SetKeys(std::vector<GradientColorKey> colorKeys, std::vector<GradientAlphaKey> alphaKeys) {
    // Both counts are checked before any member is assigned, so a throw leaves the gradient as it
    // was.
    if (colorKeys.size() > static_cast<std::size_t>(kMaxKeys)) {
        throw std::invalid_argument("Gradient takes at most " + std::to_string(kMaxKeys) + " colour keys, got " +
                                    std::to_string(colorKeys.size()));
    }
    if (alphaKeys.size() > static_cast<std::size_t>(kMaxKeys)) {
        throw std::invalid_argument("Gradient takes at most " + std::to_string(kMaxKeys) + " alpha keys, got " +
                                    std::to_string(alphaKeys.size()));
    }
    std::stable_sort(colorKeys.begin(), colorKeys.end(),
                     [](const GradientColorKey& a, const GradientColorKey& b) { return a.time < b.time; });
    std::stable_sort(alphaKeys.begin(), alphaKeys.end(),
                     [](const GradientAlphaKey& a, const GradientAlphaKey& b) { return a.time < b.time; });
    color_keys_ = std::move(colorKeys);
    alpha_keys_ = std::move(alphaKeys);
}

Color Gradient::Evaluate(float time) const {
    Color c = Sample(
        color_keys_, time, mode, Color::white, [](const GradientColorKey& k) { return k.color; },
        [](const Color& a, const Color& b, float t) { return Color::LerpUnclamped(a, b, t); });
    // Replaces the alpha blended from the colour keys, which therefore has no effect on the
    // result.
    c.a = Sample(
        alpha_keys_, time, mode, 1.0f, [](const GradientAlphaKey& k) { return k.alpha; },
        [](float a, float b, float t) { return a + (b - a) * t; });
    return c;
}

}  // namespace OvraEngine
