/*
 * Stores, edits and samples a keyframed curve. The sampling and editing code relies on keys_ being
 * sorted by time: SetKeys sorts the whole list, and AddKey inserts at the place found by binary
 * search. Evaluate first maps a time outside the keys according to the wrap modes, then
 * EvaluateInside finds the surrounding span and HermiteValue blends its two keys. SetKeys accepts
 * several keys at one time while AddKey refuses them, so code that divides by a span's length
 * checks for zero first.
 */
#include "engine/math/curve.h"

#include <algorithm>
#include <stdexcept>

namespace OvraEngine {

namespace {

bool EarlierKey(const Keyframe& a, const Keyframe& b) { return a.time < b.time; }

// Points into the searched key vector, so it is valid only until that vector changes.
struct Segment {
    const Keyframe* left;
    const Keyframe* right;
};

// The span holding time (keys sorted, at least two, time inside [first, last]).
Segment FindSegment(const std::vector<Keyframe>& keys, float time) {
    // Finds the first key later than time, so a time equal to a key's selects the span on its
    // right: with keys at 0, 1 and 2, time 1 gives the span from 1 to 2.
    auto it = std::upper_bound(keys.begin(), keys.end(), time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    // At the last key's time no later key exists; stepping back selects the last span. The next
    // line likewise makes sure a left neighbour exists.
    if (it == keys.end()) --it;
    if (it == keys.begin()) ++it;
    return Segment{&*(it - 1), &*it};
}

bool IsStep(const Keyframe& left, const Keyframe& right) {
    return std::isinf(left.outTangent) || std::isinf(right.inTangent);
}

float HermiteValue(const Keyframe& k0, const Keyframe& k1, float time) {
    const float dt = k1.time - k0.time;
    // Keys at the same time form a span of no length, which would divide by zero below.
    if (dt <= 0.0f) return k1.value;
    if (IsStep(k0, k1)) return k0.value;
    const float s = (time - k0.time) / dt;
    const float s2 = s * s;
    const float s3 = s2 * s;
    // Tangents are slopes per unit of time but s runs from 0 to 1, hence the scaling by dt. Keys
    // (0, 0) and (2, 4) with tangents of 2 give m0 = m1 = 4, and at time 1 the terms add up to 0.5
    // + 2 - 0.5 = 2, on the straight line.
    const float m0 = k0.outTangent * dt;
    const float m1 = k1.inTangent * dt;
    return (2.0f * s3 - 3.0f * s2 + 1.0f) * k0.value + (s3 - 2.0f * s2 + s) * m0 +
           (-2.0f * s3 + 3.0f * s2) * k1.value + (s3 - s2) * m1;
}

// d(value)/d(time) of the span at time.
float HermiteSlope(const Keyframe& k0, const Keyframe& k1, float time) {
    const float dt = k1.time - k0.time;
    if (dt <= 0.0f || IsStep(k0, k1)) return 0.0f;
    const float s = (time - k0.time) / dt;
    const float s2 = s * s;
    const float m0 = k0.outTangent * dt;
    const float m1 = k1.inTangent * dt;
    const float ds = (6.0f * s2 - 6.0f * s) * k0.value + (3.0f * s2 - 4.0f * s + 1.0f) * m0 +
                     (-6.0f * s2 + 6.0f * s) * k1.value + (3.0f * s2 - 2.0f * s) * m1;
    // ds is the slope per unit of s; dividing by dt turns it back into a slope per unit of time.
    return ds / dt;
}

}  // namespace

AnimationCurve::AnimationCurve(std::vector<Keyframe> keys) { SetKeys(std::move(keys)); }

AnimationCurve AnimationCurve::Linear(float timeStart, float valueStart, float timeEnd, float valueEnd) {
    if (timeStart == timeEnd) return AnimationCurve({Keyframe(timeStart, valueStart)});
    const float slope = (valueEnd - valueStart) / (timeEnd - timeStart);
    // The outer tangents can stay 0 because no span reads them.
    return AnimationCurve({Keyframe(timeStart, valueStart, 0.0f, slope), Keyframe(timeEnd, valueEnd, slope, 0.0f)});
}

AnimationCurve AnimationCurve::EaseInOut(float timeStart, float valueStart, float timeEnd, float valueEnd) {
    if (timeStart == timeEnd) return AnimationCurve({Keyframe(timeStart, valueStart)});
    return AnimationCurve({Keyframe(timeStart, valueStart, 0.0f, 0.0f), Keyframe(timeEnd, valueEnd, 0.0f, 0.0f)});
}

AnimationCurve AnimationCurve::Constant(float timeStart, float timeEnd, float value) {
    if (timeStart == timeEnd) return AnimationCurve({Keyframe(timeStart, value)});
    return AnimationCurve({Keyframe(timeStart, value, 0.0f, 0.0f), Keyframe(timeEnd, value, 0.0f, 0.0f)});
}

void AnimationCurve::SetKeys(std::vector<Keyframe> keys) {
    // The stable sort keeps keys that share a time in the order they were given.
    std::stable_sort(keys.begin(), keys.end(), EarlierKey);
    keys_ = std::move(keys);
}

const Keyframe& AnimationCurve::operator[](int index) const {
    if (index < 0 || index >= length()) throw std::out_of_range("Index out of bounds.");
    return keys_[static_cast<std::size_t>(index)];
}

float AnimationCurve::Evaluate(float time) const {
    if (keys_.empty()) return 0.0f;
    if (keys_.size() == 1) return keys_.front().value;
    const float first = keys_.front().time;
    const float last = keys_.back().time;
    const float span = last - first;
    if (time < first) {
        // With all keys at one time there is no length to repeat over, so the wrap modes are
        // skipped and the end value is returned.
        if (span > 0.0f && preWrapMode == WrapMode::Loop) return EvaluateInside(first + Mathf::Repeat(time - first, span));
        if (span > 0.0f && preWrapMode == WrapMode::PingPong) return EvaluateInside(first + Mathf::PingPong(time - first, span));
        return keys_.front().value;
    }
    if (time > last) {
        // Keys from 1 to 3 have a span of 2, so time 3.5 becomes 1 + Repeat(2.5, 2) = 1.5.
        if (span > 0.0f && postWrapMode == WrapMode::Loop) return EvaluateInside(first + Mathf::Repeat(time - first, span));
        if (span > 0.0f && postWrapMode == WrapMode::PingPong) return EvaluateInside(first + Mathf::PingPong(time - first, span));
        return keys_.back().value;
    }
    // NaN fails both comparisons above and also arrives here.
    return EvaluateInside(time);
}

float AnimationCurve::EvaluateInside(float time) const {
    if (!(time < keys_.back().time)) return keys_.back().value;  // also NaN
    Segment seg = FindSegment(keys_, time);
    return HermiteValue(*seg.left, *seg.right, time);
}

int AnimationCurve::AddKey(float time, float value) {
    // Keep the curve's local slope so the shape around the new key stays smooth.
    float slope = 0.0f;
    // FindSegment needs two keys and a time between them; elsewhere the new key gets flat
    // tangents.
    if (keys_.size() >= 2 && time > keys_.front().time && time < keys_.back().time) {
        Segment seg = FindSegment(keys_, time);
        slope = HermiteSlope(*seg.left, *seg.right, time);
    }
    return AddKey(Keyframe(time, value, slope, slope));
}

int AnimationCurve::AddKey(const Keyframe& key) {
    auto it = std::lower_bound(keys_.begin(), keys_.end(), key, EarlierKey);
    // lower_bound stops at the first key that is not earlier, so checking this one key is enough
    // to detect a clash.
    if (it != keys_.end() && it->time == key.time) return -1;
    it = keys_.insert(it, key);
    return static_cast<int>(it - keys_.begin());
}

int AnimationCurve::MoveKey(int index, const Keyframe& key) {
    if (index < 0 || index >= length()) return -1;
    // Look for a clash before erasing, so that a refused move leaves the curve unchanged.
    for (int i = 0; i < length(); ++i) {
        if (i != index && keys_[static_cast<std::size_t>(i)].time == key.time) return -1;
    }
    keys_.erase(keys_.begin() + index);
    return AddKey(key);
}

bool AnimationCurve::RemoveKey(int index) {
    if (index < 0 || index >= length()) return false;
    keys_.erase(keys_.begin() + index);
    return true;
}

void AnimationCurve::SmoothTangents(int index, float weight) {
    if (index < 0 || index >= length() || keys_.size() < 2) return;
    const std::size_t i = static_cast<std::size_t>(index);
    Keyframe& k = keys_[i];
    float sum = 0.0f;
    int spans = 0;
    // A neighbour at the same time has no defined slope and is left out of the mean.
    if (i > 0 && k.time > keys_[i - 1].time) {
        sum += (k.value - keys_[i - 1].value) / (k.time - keys_[i - 1].time);
        ++spans;
    }
    if (i + 1 < keys_.size() && keys_[i + 1].time > k.time) {
        sum += (keys_[i + 1].value - k.value) / (keys_[i + 1].time - k.time);
        ++spans;
    }
    // For the middle of the keys (0, 0), (1, 2) and (3, 2) the slopes 2 and 0 average 1; weight
    // 0.5 leaves 0.5 and weight 1 makes the key flat.
    const float tangent = spans > 0 ? sum / static_cast<float>(spans) * (1.0f - Mathf::Clamp01(weight)) : 0.0f;
    k.inTangent = tangent;
    k.outTangent = tangent;
}

}  // namespace OvraEngine
