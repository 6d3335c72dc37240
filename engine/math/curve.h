#pragma once
// Keyframed float curve. Between two keys the value is a cubic Hermite through both
// values with the left key's outTangent and the right key's inTangent (slopes in value per
// unit of time). An infinite tangent on either side makes that span a step that holds the
// left key's value. Outside the keys the curve follows its wrap modes; the default clamps
// (the first value before the first key, the last value after the last key).

#include <initializer_list>
#include <vector>

#include "engine/math/mathf.h"

namespace OvraEngine {

enum class WrapMode { Default = 0, Once = 1, Loop = 2, PingPong = 4, ClampForever = 8 };

struct Keyframe {
    float time = 0.0f;
    float value = 0.0f;
    float inTangent = 0.0f;
    float outTangent = 0.0f;

    constexpr Keyframe() = default;
    constexpr Keyframe(float t, float v) : time(t), value(v) {}
    constexpr Keyframe(float t, float v, float in, float out) : time(t), value(v), inTangent(in), outTangent(out) {}

    friend bool operator==(const Keyframe& a, const Keyframe& b) {
        return a.time == b.time && a.value == b.value && a.inTangent == b.inTangent &&
               a.outTangent == b.outTangent;
    }
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    // Keys in any order; they are sorted by time.
    explicit AnimationCurve(std::vector<Keyframe> keys);
    AnimationCurve(std::initializer_list<Keyframe> keys) : AnimationCurve(std::vector<Keyframe>(keys)) {}

    // Straight line (both tangents the slope); equal times give one key.
    static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
    // Flat tangents at both ends: slow in, slow out.
    static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd);
    static AnimationCurve Constant(float timeStart, float timeEnd, float value);

    // An empty curve gives 0; one key gives its value everywhere.
    float Evaluate(float time) const;

    // Index of the inserted key, or -1 when a key already sits at that time.
    int AddKey(float time, float value);
    int AddKey(const Keyframe& key);
    // Replaces key index and re-sorts; returns the key's new index (-1 for a bad index or
    // when another key already sits at the new time).
    int MoveKey(int index, const Keyframe& key);
    // A bad index is ignored and returns false.
    bool RemoveKey(int index);
    void ClearKeys() { keys_.clear(); }

    const std::vector<Keyframe>& keys() const { return keys_; }
    void SetKeys(std::vector<Keyframe> keys);
    int length() const { return static_cast<int>(keys_.size()); }
    // Key index; out of range throws std::out_of_range.
    const Keyframe& operator[](int index) const;

    // Sets both tangents of key index to the mean slope of its two spans (one span at the
    // ends), pulled towards flat by weight in [0, 1]. A bad index is ignored.
    void SmoothTangents(int index, float weight);

    WrapMode preWrapMode = WrapMode::ClampForever;
    WrapMode postWrapMode = WrapMode::ClampForever;

    friend bool operator==(const AnimationCurve& a, const AnimationCurve& b) {
        return a.keys_ == b.keys_ && a.preWrapMode == b.preWrapMode && a.postWrapMode == b.postWrapMode;
    }

private:
    float EvaluateInside(float time) const;
    std::vector<Keyframe> keys_;
};

}  // namespace OvraEngine
