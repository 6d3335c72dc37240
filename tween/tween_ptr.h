// The owning handle to a tween.
//
// The count lives in the tween itself and is not atomic (tweens are main-thread only). The
// registry's ownership of a registered tween is one unit of that count, so a tween is freed when
// it is neither registered nor held by a handle; a handle to a killed tween keeps its memory, and
// every setting ignores it. A handle can be made from the tween itself (SharedOwner, the scripts'
// keep-alive) while the tween lives; once its destruction has begun that answers null.
//
// Only tweens the manager made are held this way, since the last release gives the memory back
// the way the manager took it: a handle cannot be made from a raw pointer outside the tween
// library (the manager, the tween itself and the casts make them), and the concrete tweens are
// made by the manager alone.
//
// The interface is the one callers had from std::shared_ptr: get, ->, *, explicit bool, reset,
// use_count, swap, comparisons (also with nullptr), conversion from a handle to a derived kind,
// and static_pointer_cast / dynamic_pointer_cast found by argument-dependent lookup.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "engine/core/object.h"

namespace ovra::Tweening {

class Tween;

class TweenManager;
template <class T>
class TweenPtr;

namespace detail {
// Destroys a tween whose last owner has gone and gives back its memory (tween.cpp).
void FreeTween(Tween* t) noexcept;
// The count of a tween whose destruction has begun: far from zero, so a handle made and dropped
// by code that runs during the destruction cannot start it a second time.
inline constexpr uint32_t kTweenDyingRefs = uint32_t{1} << 30;
}  // namespace detail

template <class T, class U>
TweenPtr<T> static_pointer_cast(const TweenPtr<U>& p) noexcept;
template <class T, class U>
TweenPtr<T> static_pointer_cast(TweenPtr<U>&& p) noexcept;
template <class T, class U>
TweenPtr<T> dynamic_pointer_cast(const TweenPtr<U>& p) noexcept;

template <class T>
class TweenPtr {
public:
    using element_type = T;

    TweenPtr() noexcept = default;
    TweenPtr(std::nullptr_t) noexcept {}
    // An owner of the tween a weak handle still reads (null once the tween's memory is going).
    template <class U>
        requires std::is_convertible_v<U*, T*>
    explicit TweenPtr(const OvraEngine::WeakRef<U>& weak) noexcept : TweenPtr(static_cast<T*>(weak.Get())) {}
    TweenPtr(const TweenPtr& other) noexcept : TweenPtr(other.t_) {}
    TweenPtr(TweenPtr&& other) noexcept : t_(std::exchange(other.t_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    TweenPtr(const TweenPtr<U>& other) noexcept : TweenPtr(static_cast<T*>(other.get())) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    TweenPtr(TweenPtr<U>&& other) noexcept : t_(other.Detach()) {}
    ~TweenPtr() {
        if (t_) Release(t_);
    }

    // The handle is emptied before the old tween is released: its destruction may run code that
    // reads this very handle.
    TweenPtr& operator=(const TweenPtr& other) noexcept {
        TweenPtr(other).swap(*this);
        return *this;
    }
    TweenPtr& operator=(TweenPtr&& other) noexcept {
        TweenPtr(std::move(other)).swap(*this);
        return *this;
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    TweenPtr& operator=(const TweenPtr<U>& other) noexcept {
        TweenPtr(other).swap(*this);
        return *this;
    }
    template <class U>
        requires std::is_convertible_v<U*, T*>
    TweenPtr& operator=(TweenPtr<U>&& other) noexcept {
        TweenPtr(std::move(other)).swap(*this);
        return *this;
    }
    TweenPtr& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    void reset() noexcept { TweenPtr().swap(*this); }
    void swap(TweenPtr& other) noexcept { std::swap(t_, other.t_); }

    T* get() const noexcept { return t_; }
    T* operator->() const noexcept { return t_; }
    T& operator*() const noexcept { return *t_; }
    explicit operator bool() const noexcept { return t_ != nullptr; }
    // Handles plus the registry's unit while registered; 0 for an empty handle.
    long use_count() const noexcept { return t_ ? static_cast<long>(t_->refs_) : 0; }

    template <class U>
    friend bool operator==(const TweenPtr& a, const TweenPtr<U>& b) noexcept {
        return a.get() == b.get();
    }
    friend bool operator==(const TweenPtr& a, std::nullptr_t) noexcept { return a.t_ == nullptr; }
    template <class U>
    friend std::strong_ordering operator<=>(const TweenPtr& a, const TweenPtr<U>& b) noexcept {
        return std::compare_three_way()(static_cast<const void*>(a.get()), static_cast<const void*>(b.get()));
    }

private:
    template <class>
    friend class TweenPtr;
    friend class Tween;
    friend class TweenManager;
    template <class X, class U>
    friend TweenPtr<X> static_pointer_cast(const TweenPtr<U>& p) noexcept;
    template <class X, class U>
    friend TweenPtr<X> static_pointer_cast(TweenPtr<U>&& p) noexcept;
    template <class X, class U>
    friend TweenPtr<X> dynamic_pointer_cast(const TweenPtr<U>& p) noexcept;

    // A new owner of a live tween.
    explicit TweenPtr(T* t) noexcept : t_(t) {
        if (t_) ++t_->refs_;
    }
    // Takes over a unit of the count that the caller already holds for the tween.
    static TweenPtr Adopt(T* t) noexcept {
        TweenPtr p;
        p.t_ = t;
        return p;
    }
    // Gives up the handle's unit without releasing it (for Adopt elsewhere).
    T* Detach() noexcept { return std::exchange(t_, nullptr); }

    static void Release(T* t) noexcept {
        if (--t->refs_ == 0) detail::FreeTween(t);
    }

    T* t_ = nullptr;
};

template <class T, class U>
TweenPtr<T> static_pointer_cast(const TweenPtr<U>& p) noexcept {
    return TweenPtr<T>(static_cast<T*>(p.get()));
}
template <class T, class U>
TweenPtr<T> static_pointer_cast(TweenPtr<U>&& p) noexcept {
    return TweenPtr<T>::Adopt(static_cast<T*>(p.Detach()));
}
// Null when the tween is not a T.
template <class T, class U>
TweenPtr<T> dynamic_pointer_cast(const TweenPtr<U>& p) noexcept {
    return TweenPtr<T>(dynamic_cast<T*>(p.get()));
}

}  // namespace ovra::Tweening

template <class T>
struct std::hash<ovra::Tweening::TweenPtr<T>> {
    size_t operator()(const ovra::Tweening::TweenPtr<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
