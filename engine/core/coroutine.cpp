/*
 * Turns awaited operations and nested coroutines into pending waits, completes operations and
 * tears coroutine frames down. Nothing here resumes a frame: yield_value only fills `pending` and
 * suspends. A nested coroutine's frame passes to a shared CoroutineState, whose destructor calls
 * DestroyFrame.
 */
#include "engine/core/coroutine.h"

#include "engine/core/detail/engine_state.h"
#include "engine/core/log.h"

namespace OvraEngine {

YieldInstruction WaitFor(std::shared_ptr<AsyncOperation> op) {
    YieldInstruction y;
    y.kind = YieldInstruction::Kind::AsyncOp;
    y.operation = std::move(op);
    return y;
}

void AsyncOperation::AddCompletedHandler(Handler handler) {
    if (!handler) return;
    if (done_) {
        detail::Guarded(nullptr, [&] { handler(*this); });
        return;
    }
    handlers_.push_back(std::move(handler));
}

void AsyncOperation::Complete() {
    if (done_) return;
    // Set before the handlers run, so a nested Complete() returns early and a handler added
    // meanwhile is called at once.
    done_ = true;
    progress_ = 1.0f;
    auto self = weak_from_this().lock();  // keep alive while handlers run, when shared
    auto handlers = std::move(handlers_);
    handlers_.clear();
    for (auto& h : handlers) detail::Guarded(nullptr, [&] { h(*this); });
}

std::suspend_always Coroutine::promise_type::yield_value(Coroutine nested) {
    auto state = std::make_shared<CoroutineState>();
    state->handle = nested.Release();
    pending = YieldInstruction{};
    // An empty Coroutine leaves the default wait, NextFrame.
    if (state->handle) {
        pending.kind = YieldInstruction::Kind::Routine;
        pending.routine = std::move(state);
    }
    return {};
}

std::suspend_always Coroutine::promise_type::yield_value(const CoroutineHandle& started) {
    pending = WaitFor(started);
    return {};
}

bool CoroutineHandle::running() const { return state_ && state_->started && !state_->finished; }

void CoroutineState::DestroyFrame() {
    // A frame must not be destroyed while it executes, so only the request is recorded.
    if (running) {
        stop_requested = true;
        return;
    }
    if (handle) {
        // Cleared first, so a re-entrant call from a local's destructor cannot destroy the frame
        // twice.
        auto h = std::exchange(handle, {});
        h.destroy();  // locals' destructors run here
    }
    source.reset();
    wait = YieldInstruction{};
}

}  // namespace OvraEngine
