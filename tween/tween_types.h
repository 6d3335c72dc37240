// Enumerations and delegate types shared by every part of the tween engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/math/quaternion.h"
#include "engine/math/vector.h"

namespace ovra::Tweening {

using OvraEngine::Quaternion;
using OvraEngine::Vector2;
using OvraEngine::Vector3;

// Stored as these numbers in authored records, so the values are fixed.
enum class Ease : int32_t {
    Linear = 0,
    InSine = 1,
    OutSine = 2,
    InOutSine = 3,
    InQuad = 4,
    OutQuad = 5,
    InOutQuad = 6,
    InCubic = 7,
    OutCubic = 8,
    InOutCubic = 9,
    InQuart = 10,
    OutQuart = 11,
    InOutQuart = 12,
    InQuint = 13,
    OutQuint = 14,
    InOutQuint = 15,
    InExpo = 16,
    OutExpo = 17,
    InOutExpo = 18,
    InCirc = 19,
    OutCirc = 20,
    InOutCirc = 21,
    InElastic = 22,
    OutElastic = 23,
    InOutElastic = 24,
    InBack = 25,
    OutBack = 26,
    InOutBack = 27,
    InBounce = 28,
    OutBounce = 29,
    InOutBounce = 30,
    CustomEase = 31,
};

enum class LoopType : int32_t { Restart = 0, Yoyo = 1 };

// Which manager pass advances a tween. One byte: it shares the tween's hot cache line with the
// other fields every pass reads.
enum class UpdateType : uint8_t { Normal = 0, Late = 1, Fixed = 2 };

// How a positioning step treats the callbacks.
enum class UpdateMode : int32_t { Update = 0, Goto = 1, IgnoreOnUpdate = 2, IgnoreOnComplete = 3 };

// Callback is declared for completeness; nothing creates one.
enum class TweenType : int32_t { Tweener = 0, Sequence = 1, Callback = 2 };

// Plain values, not flags.
enum class AxisConstraint : int32_t { None = 0, X = 1, Y = 2, Z = 3, W = 4, ROT = 5 };

enum class RotateMode : int32_t { Fast = 0, FastBeyond360 = 1, WorldAxisAdd = 2, LocalAxisAdd = 3 };

// A callback without arguments. Copies share one callable: running a copy stays safe while the
// callback replaces or clears the very field it was stored in, and a copy costs no allocation.
// The handle is one pointer to a counted node (not atomic: tweens are main-thread only), so the
// eight callback fields of a tween stay small.
class TweenCallback {
public:
    TweenCallback() = default;
    TweenCallback(std::nullptr_t) {}
    TweenCallback(std::function<void()> f) {
        if (f) node_ = new Node{1, std::move(f)};
    }
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, TweenCallback> && !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                 !std::is_same_v<std::decay_t<F>, std::function<void()>> && std::is_invocable_v<std::decay_t<F>&>)
    TweenCallback(F&& f) {
        if constexpr (std::is_pointer_v<std::decay_t<F>>) {
            if (!f) return;
        }
        node_ = new Node{1, std::function<void()>(std::forward<F>(f))};
    }
    TweenCallback(const TweenCallback& other) noexcept : node_(other.node_) {
        if (node_) ++node_->refs;
    }
    TweenCallback(TweenCallback&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    TweenCallback& operator=(const TweenCallback& other) noexcept {
        if (other.node_) ++other.node_->refs;
        Release(std::exchange(node_, other.node_));
        return *this;
    }
    TweenCallback& operator=(TweenCallback&& other) noexcept {
        if (this != &other) Release(std::exchange(node_, std::exchange(other.node_, nullptr)));
        return *this;
    }
    ~TweenCallback() { Release(node_); }

    explicit operator bool() const { return node_ != nullptr; }
    void operator()() const {
        if (node_) node_->fn();
    }
    friend bool operator==(const TweenCallback& c, std::nullptr_t) { return c.node_ == nullptr; }

private:
    struct Node {
        uint32_t refs;
        const std::function<void()> fn;
    };
    static void Release(Node* node) noexcept {
        if (node && --node->refs == 0) delete node;
    }

    Node* node_ = nullptr;
};

// The one-argument form (declared for completeness; nothing uses it).
template <class T>
using TweenCallbackT = std::function<void(T)>;
template <class T>
using DOGetter = std::function<T()>;
template <class T>
using DOSetter = std::function<void(T)>;
// (time, duration, overshoot_or_amplitude, period) -> eased fraction.
using EaseFunction = std::function<float(float, float, float, float)>;

}  // namespace ovra::Tweening
