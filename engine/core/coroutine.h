// Coroutines and asynchronous operations.
//
// A coroutine is a C++20 coroutine returning `Coroutine`, started on a behaviour:
//
//   Coroutine Blink(Light* l) {
//       for (;;) {
//           co_yield WaitForSeconds(0.5f);   // scaled time
//           co_yield nullptr;                // one frame
//           co_await WaitForEndOfFrame();    // co_await and co_yield are interchangeable
//           co_await request;                // std::shared_ptr<AsyncOperation>: until done
//           co_await Other();                // nested: runs Other() to its end first
//       }
//   }
//   behaviour->StartCoroutine(Blink(light));
//
// The body runs at once up to its first wait. Waits resume in the frame driver's phases: one
// frame, seconds, realtime seconds, async operations and nested coroutines after Update; fixed
// update after each fixed step; end of frame in the end-of-frame phase. A coroutine stops when
// its behaviour's game object is deactivated or destroyed, or the behaviour is destroyed (its
// frame is destroyed, so locals' destructors run). An exception that escapes ends the coroutine
// and is logged as an exception.
//
// Code that cannot be a C++ coroutine (the script layer) implements CoroutineSource instead.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace OvraEngine {

class AsyncOperation;
class CoroutineState;
class CoroutineHandle;

// What a coroutine waits for.
struct YieldInstruction {
    enum class Kind { NextFrame, Seconds, SecondsRealtime, EndOfFrame, FixedUpdate, AsyncOp, Routine, Until };
    Kind kind = Kind::NextFrame;
    double seconds = 0.0;
    std::shared_ptr<AsyncOperation> operation;
    std::shared_ptr<CoroutineState> routine;
    std::function<bool()> until;  // resumes once this answers true (checked after Update)
};

inline YieldInstruction WaitForNextFrame() { return {}; }
inline YieldInstruction WaitForSeconds(double s) {
    YieldInstruction y;
    y.kind = YieldInstruction::Kind::Seconds;
    y.seconds = s;
    return y;
}
inline YieldInstruction WaitForSecondsRealtime(double s) {
    YieldInstruction y;
    y.kind = YieldInstruction::Kind::SecondsRealtime;
    y.seconds = s;
    return y;
}
inline YieldInstruction WaitForEndOfFrame() {
    YieldInstruction y;
    y.kind = YieldInstruction::Kind::EndOfFrame;
    return y;
}
inline YieldInstruction WaitForFixedUpdate() {
    YieldInstruction y;
    y.kind = YieldInstruction::Kind::FixedUpdate;
    return y;
}
inline YieldInstruction WaitUntil(std::function<bool()> pred) {
    YieldInstruction y;
    y.kind = YieldInstruction::Kind::Until;
    y.until = std::move(pred);
    return y;
}
inline YieldInstruction WaitWhile(std::function<bool()> pred) {
    return WaitUntil([p = std::move(pred)] { return !p(); });
}
YieldInstruction WaitFor(std::shared_ptr<AsyncOperation> op);

// Base of asynchronous operations (asset and scene requests). Shared: the requester, waiting
// coroutines and the completing layer each hold it.
class AsyncOperation : public std::enable_shared_from_this<AsyncOperation> {
public:
    using Handler = std::function<void(AsyncOperation&)>;

    virtual ~AsyncOperation() = default;

    bool isDone() const { return done_; }
    float progress() const { return done_ ? 1.0f : progress_; }
    int priority() const { return priority_; }
    void set_priority(int p) { priority_ = p; }
    bool allowSceneActivation() const { return allow_scene_activation_; }
    void set_allowSceneActivation(bool v) { allow_scene_activation_ = v; }

    // Called once, on completion. A handler added after completion is called at once.
    void AddCompletedHandler(Handler handler);

    // For the completing layer.
    void SetProgress(float p) { progress_ = p; }
    // Marks done and calls the handlers (exceptions in handlers are logged, not thrown).
    void Complete();

private:
    bool done_ = false;
    float progress_ = 0.0f;
    int priority_ = 0;
    bool allow_scene_activation_ = true;
    std::vector<Handler> handlers_;
};

// A resumable step function: the script layer's way to run a coroutine without C++ coroutines.
// Step() runs the routine up to its next wait and fills `next`; it answers false when the
// routine has ended. Exceptions from Step are logged and end the routine.
class CoroutineSource {
public:
    virtual ~CoroutineSource() = default;
    virtual bool Step(YieldInstruction& next) = 0;
};

// The C++ coroutine type.
class Coroutine {
public:
    struct promise_type {
        YieldInstruction pending;
        std::exception_ptr error;
        std::coroutine_handle<> continuation;  // unused: nesting goes through the scheduler

        Coroutine get_return_object() { return Coroutine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }

        std::suspend_always yield_value(std::nullptr_t) {
            pending = YieldInstruction{};
            return {};
        }
        std::suspend_always yield_value(YieldInstruction y) {
            pending = std::move(y);
            return {};
        }
        std::suspend_always yield_value(std::shared_ptr<AsyncOperation> op) {
            pending = WaitFor(std::move(op));
            return {};
        }
        std::suspend_always yield_value(Coroutine nested);
        std::suspend_always yield_value(const CoroutineHandle& started);

        std::suspend_always await_transform(YieldInstruction y) { return yield_value(std::move(y)); }
        std::suspend_always await_transform(std::shared_ptr<AsyncOperation> op) { return yield_value(std::move(op)); }
        template <class Op>
            requires std::is_base_of_v<AsyncOperation, Op>
        std::suspend_always await_transform(std::shared_ptr<Op> op) {
            return yield_value(std::static_pointer_cast<AsyncOperation>(std::move(op)));
        }
        std::suspend_always await_transform(Coroutine nested) { return yield_value(std::move(nested)); }
        std::suspend_always await_transform(const CoroutineHandle& started) { return yield_value(started); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Coroutine() = default;
    explicit Coroutine(Handle h) : handle_(h) {}
    Coroutine(Coroutine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Coroutine& operator=(Coroutine&& o) noexcept {
        if (this != &o) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Coroutine(const Coroutine&) = delete;
    Coroutine& operator=(const Coroutine&) = delete;
    ~Coroutine() {
        if (handle_) handle_.destroy();
    }

    bool valid() const { return static_cast<bool>(handle_); }
    Handle Release() { return std::exchange(handle_, {}); }

private:
    Handle handle_;
};

// A started coroutine: answered by StartCoroutine, used to stop it or to wait for it. Empty
// handles are fine to stop (nothing happens).
class CoroutineHandle {
public:
    CoroutineHandle() = default;
    explicit CoroutineHandle(std::shared_ptr<CoroutineState> s) : state_(std::move(s)) {}
    bool running() const;
    explicit operator bool() const { return static_cast<bool>(state_); }
    const std::shared_ptr<CoroutineState>& state() const { return state_; }
    friend bool operator==(const CoroutineHandle& a, const CoroutineHandle& b) { return a.state_ == b.state_; }

private:
    std::shared_ptr<CoroutineState> state_;
};

inline YieldInstruction WaitFor(const CoroutineHandle& h) {
    YieldInstruction y;
    y.kind = YieldInstruction::Kind::Routine;
    y.routine = h.state();
    return y;
}

}  // namespace OvraEngine
