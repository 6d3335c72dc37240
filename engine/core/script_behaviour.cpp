/*
 * Starts and stops coroutines, records delayed calls and delivers camera messages. Coroutine
 * states and invoke entries are appended to vectors shared through detail::State() and tagged with
 * their owner, so stopping, cancelling and querying work by matching that owner. A coroutine's
 * first step runs inside StartCoroutine, while an invoke is only recorded with its due time.
 * Destruction hands the behaviour to detail::ForgetBehaviour.
 */
#include "engine/core/script_behaviour.h"

#include "engine/core/detail/engine_state.h"
#include "engine/core/game_object.h"

namespace OvraEngine {

ScriptBehaviour::ScriptBehaviour() = default;

ScriptBehaviour::~ScriptBehaviour() { detail::ForgetBehaviour(this); }

// An override that calls this base version makes the same drop call, so overrides should leave the
// base alone.
void ScriptBehaviour::Update() { detail::DropMessage(this, 0); }
void ScriptBehaviour::FixedUpdate() { detail::DropMessage(this, 1); }
void ScriptBehaviour::LateUpdate() { detail::DropMessage(this, 2); }
void ScriptBehaviour::OnGUI() { detail::DropMessage(this, 3); }

namespace {

CoroutineHandle StartState(ScriptBehaviour* self, std::shared_ptr<CoroutineState> state) {
    GameObject* go = self->gameObject();
    if (self->destroyed() || !go || !go->activeInHierarchy()) {
        Debug::LogError(Format("Coroutine couldn't be started because the game object '{0}' is inactive!", self->name()),
                        self);
        return {};
    }
    // Owner and list entry are in place before ResumeCoroutine gets the state. The list holds its
    // own share, so the routine lives on if the caller discards the handle.
    state->owner = self;
    state->owner_ref = WeakRef<ScriptBehaviour>(self);
    state->started = true;
    detail::State().coroutines.push_back(state);
    detail::ResumeCoroutine(state);
    return CoroutineHandle(std::move(state));
}

}  // namespace

CoroutineHandle ScriptBehaviour::StartCoroutine(Coroutine routine) {
    if (!routine.valid()) return {};
    auto state = std::make_shared<CoroutineState>();
    state->handle = routine.Release();
    // Set before StartState, because that already runs the routine's first step.
    has_coroutines_ = true;
    return StartState(this, std::move(state));
}

CoroutineHandle ScriptBehaviour::StartCoroutine(std::unique_ptr<CoroutineSource> source) {
    if (!source) return {};
    auto state = std::make_shared<CoroutineState>();
    state->source = std::move(source);
    has_coroutines_ = true;
    return StartState(this, std::move(state));
}

void ScriptBehaviour::StopCoroutine(const CoroutineHandle& handle) {
    const auto& s = handle.state();
    // Empty handles, finished routines and routines started by another behaviour are ignored.
    if (!s || s->owner != this || s->finished) return;
    s->finished = true;
    // A routine that stops itself is still executing in its frame, so it is only flagged;
    // otherwise the frame can go at once.
    if (s->running)
        s->stop_requested = true;
    else
        s->DestroyFrame();
}

void ScriptBehaviour::StopAllCoroutines() { detail::StopCoroutinesOf(this); }

void ScriptBehaviour::Invoke(std::function<void()> fn, float delay, std::string name) {
    if (!fn || destroyed()) return;
    EngineState& st = detail::State();
    InvokeEntry e;
    e.id = st.next_invoke_id++;
    e.owner = this;
    e.owner_ref = WeakRef<ScriptBehaviour>(this);
    e.fn = std::move(fn);
    // A negative delay counts as zero: at time 10, a delay of -2 is due at 10 and a delay of 3 at
    // 13.
    e.due = st.time.time + std::max(0.0f, delay);
    e.name = std::move(name);
    st.invokes.push_back(std::move(e));
    has_invokes_ = true;
}

void ScriptBehaviour::InvokeRepeating(std::function<void()> fn, float delay, float repeatRate, std::string name) {
    if (!fn || destroyed()) return;
    // Written as a negated comparison so that NaN is refused too.
    if (!(repeatRate > 0.0f)) {
        Debug::LogError("InvokeRepeating: the repeat rate must be greater than zero.", this);
        return;
    }
    Invoke(std::move(fn), delay, std::move(name));
    // Invoke has just appended the entry, so it is the last one. The checks above match Invoke's
    // own, which is why it cannot have returned early.
    detail::State().invokes.back().repeat = repeatRate;
}

void ScriptBehaviour::CancelInvoke() {
    // Entries are marked and not erased, so the vector keeps its size and order; IsInvoking skips
    // the marked ones.
    for (auto& e : detail::State().invokes)
        if (e.owner == this) e.cancelled = true;
}

void ScriptBehaviour::CancelInvoke(std::string_view name) {
    for (auto& e : detail::State().invokes)
        if (e.owner == this && e.name == name) e.cancelled = true;
}

bool ScriptBehaviour::IsInvoking() const {
    for (const auto& e : detail::State().invokes)
        if (e.owner == this && !e.cancelled) return true;
    return false;
}

bool ScriptBehaviour::IsInvoking(std::string_view name) const {
    for (const auto& e : detail::State().invokes)
        if (e.owner == this && !e.cancelled && e.name == name) return true;
    return false;
}

void SendCameraMessage(GameObject* camera, CameraMessage message) {
    if (!Object::IsAlive(camera) || !camera->activeInHierarchy()) return;
    // Weak references, since a handler may destroy or disable a later target; each is checked
    // again before its call.
    std::vector<WeakRef<ScriptBehaviour>> targets;
    for (ScriptBehaviour* b : camera->GetComponents<ScriptBehaviour>())
        if (b->isActiveAndEnabled()) targets.emplace_back(b);
    for (auto& ref : targets) {
        ScriptBehaviour* b = ref.Get();
        if (!b || !b->isActiveAndEnabled()) continue;
        detail::Guarded(b, [&] {
            switch (message) {
                case CameraMessage::PreCull: b->OnPreCull(); break;
                case CameraMessage::PreRender: b->OnPreRender(); break;
                case CameraMessage::PostRender: b->OnPostRender(); break;
            }
        });
    }
}

}  // namespace OvraEngine
