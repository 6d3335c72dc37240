// Enumerations and delegate types shared by every part of the tween engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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
// The getter and setter a tween animates through: a callable like std::function, except that a
// small callable that is trivially copied and destroyed (a lambda holding pointers or plain
// values, the common case) is kept without a manager, so copying, moving and destroying it are
// plain stores and a tween's end costs no indirect call for each of the two. Other callables are
// kept in place when small and moved without throwing, else on the heap, with a manager as in
// std::function. An empty one (default, nullptr, a null pointer or an empty std::function)
// reads false; calling it throws std::bad_function_call.
template <class Sig>
class TweenAccessor;

namespace detail {
template <class F>
inline constexpr bool kIsStdFunction = false;
template <class S>
inline constexpr bool kIsStdFunction<std::function<S>> = true;
template <class F>
inline constexpr bool kIsAccessor = false;
template <class S>
inline constexpr bool kIsAccessor<TweenAccessor<S>> = true;
}  // namespace detail

template <class R, class... A>
class TweenAccessor<R(A...)> {
public:
    TweenAccessor() noexcept = default;
    TweenAccessor(std::nullptr_t) noexcept {}
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, TweenAccessor> && !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                 std::is_copy_constructible_v<std::decay_t<F>> && std::is_invocable_r_v<R, std::decay_t<F>&, A...>)
    TweenAccessor(F&& f) {
        using D = std::decay_t<F>;
        // A function named directly is never null (and testing it is a compile error here).
        if constexpr (!std::is_function_v<std::remove_reference_t<F>> &&
                      (std::is_pointer_v<D> || std::is_member_pointer_v<D> || detail::kIsStdFunction<D> ||
                       detail::kIsAccessor<D>)) {
            if (!f) return;
        }
        if constexpr (kLocal<D>) {
            ::new (static_cast<void*>(storage_)) D(std::forward<F>(f));
            if constexpr (!kPlain<D>) manager_ = &ManageLocal<D>;
        } else {
            *reinterpret_cast<D**>(storage_) = new D(std::forward<F>(f));
            manager_ = &ManageHeap<D>;
        }
        invoker_ = &Invoke<D>;
    }
    TweenAccessor(const TweenAccessor& other) : invoker_(other.invoker_) {
        if (other.manager_) {
            other.manager_(Op::Clone, storage_, other.storage_);
            manager_ = other.manager_;
        } else {
            std::memcpy(storage_, other.storage_, sizeof storage_);
        }
    }
    TweenAccessor(TweenAccessor&& other) noexcept { Take(other); }
    ~TweenAccessor() {
        if (manager_) manager_(Op::Destroy, storage_, nullptr);
    }

    TweenAccessor& operator=(const TweenAccessor& other) {
        if (this != &other) TweenAccessor(other).swap(*this);
        return *this;
    }
    TweenAccessor& operator=(TweenAccessor&& other) noexcept {
        if (this != &other) {
            // Taken before this one's callable goes: that callable may own `other`.
            TweenAccessor taken(std::move(other));
            Clear();
            Take(taken);
        }
        return *this;
    }
    TweenAccessor& operator=(std::nullptr_t) noexcept {
        Clear();
        return *this;
    }
    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, TweenAccessor> && !std::is_same_v<std::decay_t<F>, std::nullptr_t> &&
                 std::is_copy_constructible_v<std::decay_t<F>> && std::is_invocable_r_v<R, std::decay_t<F>&, A...>)
    TweenAccessor& operator=(F&& f) {
        TweenAccessor(std::forward<F>(f)).swap(*this);
        return *this;
    }

    void swap(TweenAccessor& other) noexcept {
        if (this == &other) return;
        TweenAccessor moved(std::move(other));
        other.Take(*this);
        Take(moved);
    }

    explicit operator bool() const noexcept { return invoker_ != nullptr; }
    friend bool operator==(const TweenAccessor& f, std::nullptr_t) noexcept { return !f; }

    R operator()(A... args) const {
        if (!invoker_) throw std::bad_function_call();
        return invoker_(storage_, std::forward<A>(args)...);
    }

private:
    enum class Op { Clone, Move, Destroy };
    using Manager = void (*)(Op, void* dest, const void* src);
    // The arguments by value: a float or vector goes in registers, not through memory.
    using Invoker = R (*)(const void* storage, A... args);

    static constexpr std::size_t kStorage = 2 * sizeof(void*);
    // Kept in place: fits, and moves without throwing (a move is then a manager call or a copy).
    template <class D>
    static constexpr bool kLocal = sizeof(D) <= kStorage && alignof(D) <= alignof(void*) &&
                                   std::is_nothrow_move_constructible_v<D>;
    // Kept in place without a manager: copied and destroyed as plain bytes.
    template <class D>
    static constexpr bool kPlain = kLocal<D> && std::is_trivially_copyable_v<D> && std::is_trivially_destructible_v<D>;

    template <class D>
    static R Invoke(const void* storage, A... args) {
        const void* at = kLocal<D> ? storage : *static_cast<D* const*>(storage);
        D& f = *static_cast<D*>(const_cast<void*>(at));
        if constexpr (std::is_void_v<R>) {
            std::invoke(f, std::forward<A>(args)...);
        } else {
            return std::invoke(f, std::forward<A>(args)...);
        }
    }
    template <class D>
    static void ManageLocal(Op op, void* dest, const void* src) {
        switch (op) {
            case Op::Clone: ::new (dest) D(*static_cast<const D*>(src)); break;
            case Op::Move: {
                D* from = static_cast<D*>(const_cast<void*>(src));
                ::new (dest) D(std::move(*from));
                from->~D();
                break;
            }
            case Op::Destroy: static_cast<D*>(dest)->~D(); break;
        }
    }
    template <class D>
    static void ManageHeap(Op op, void* dest, const void* src) {
        switch (op) {
            case Op::Clone: *static_cast<D**>(dest) = new D(**static_cast<D* const*>(src)); break;
            case Op::Move: *static_cast<D**>(dest) = *static_cast<D* const*>(src); break;
            case Op::Destroy: delete *static_cast<D**>(dest); break;
        }
    }

    // Takes other's callable, leaving other empty; this must be empty.
    void Take(TweenAccessor& other) noexcept {
        if (other.manager_) {
            other.manager_(Op::Move, storage_, other.storage_);
        } else {
            std::memcpy(storage_, other.storage_, sizeof storage_);
        }
        manager_ = std::exchange(other.manager_, nullptr);
        invoker_ = std::exchange(other.invoker_, nullptr);
    }
    void Clear() noexcept {
        if (manager_) manager_(Op::Destroy, storage_, nullptr);
        manager_ = nullptr;
        invoker_ = nullptr;
    }

    // The invoker and the storage first: a call reads only those, so in a tween whose setter
    // ends a hot cache line the manager may lie on the next one.
    Invoker invoker_ = nullptr;
    // Set even where a smaller plain callable leaves bytes over: those are copied with it, and
    // the compiler rightly refuses copies of unset memory.
    alignas(void*) unsigned char storage_[kStorage] = {};
    Manager manager_ = nullptr;
};

template <class T>
using DOGetter = TweenAccessor<T()>;
template <class T>
using DOSetter = TweenAccessor<void(T)>;
// (time, duration, overshoot_or_amplitude, period) -> eased fraction.
using EaseFunction = std::function<float(float, float, float, float)>;

}  // namespace ovra::Tweening
