/*
 * Tracks which state each layer of an animator plays and how far into it the layer is, and moves
 * both on with time. Assigning a controller builds one run record per layer and one value per
 * parameter. The play and fade calls leave a request in a layer's record, which the next Update
 * turns into a cut or a fade before it advances the clocks. The info queries combine those records
 * with the controller's definitions. A controller is to be complete before it is assigned, since
 * records and parameter values are made at that moment. Enabled animators sit in a process-wide
 * list that a hook on the current engine walks.
 */
#include "engine/animation/animator.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/time.h"

namespace OvraEngine {

namespace {

// Enabled animators, updated in the frame driver's animation phase.
struct AnimatorList {
    // Weak references, so the list keeps no animator alive and a destroyed one reads as null.
    std::vector<WeakRef<Animator>> items;
    Engine* hooked = nullptr;
    std::weak_ptr<int> alive;

    // The list is allocated once and not freed, so animators disabled during process exit still
    // find it.
    static AnimatorList& Get() {
        static AnimatorList* list = new AnimatorList();
        return *list;
    }
    // Adds the update hook once per engine. The address alone cannot tell engines apart, because a
    // new engine may be built where an old one stood; the expired token reveals that case.
    void EnsureHook() {
        Engine* engine = &Engine::Current();
        if (engine == hooked && !alive.expired()) return;
        // The hook owns the token, so the token expires with the engine's hook list.
        auto token = std::make_shared<int>(0);
        // A weak copy: once this method returns, the hook's capture is what keeps the token alive.
        // A strong copy here would never expire and a new engine at the same address would get no
        // hook.
        alive = token;
        hooked = engine;
        engine->AddHook(FramePhase::Animation, [token]() {
            const float dt = Time::deltaTime();
            // A copy, because OnEnable and OnDisable change the list and would invalidate the
            // iterators if either ran during the walk. The test in the loop skips animators
            // destroyed or turned off since the copy.
            const auto snapshot = AnimatorList::Get().items;
            for (const auto& ref : snapshot)
                if (Animator* a = ref.Get(); a && a->isActiveAndEnabled()) a->Update(dt);
        });
    }
};

const char* TypeName(AnimatorControllerParameterType t) {
    switch (t) {
        case AnimatorControllerParameterType::Float: return "Float";
        case AnimatorControllerParameterType::Int: return "Int";
        case AnimatorControllerParameterType::Bool: return "Bool";
        case AnimatorControllerParameterType::Trigger: return "Trigger";
    }
    return "?";
}

}  // namespace

// ---- clips and controllers -----------------------------------------------------------------
AnimationClip::AnimationClip(std::string name, float length, bool looping)
    : Object(std::move(name)), length_(length < 0 ? 0 : length), looping_(looping) {}

// Names are not checked for duplicates; GetLayerIndex answers the first match. Animators make
// their run records when the controller is assigned, so layers belong in the controller before
// that.
int RuntimeAnimatorController::AddLayer(std::string name, float defaultWeight) {
    AnimatorControllerLayer layer;
    layer.name = std::move(name);
    layer.defaultWeight = defaultWeight;
    layers_.push_back(std::move(layer));
    return static_cast<int>(layers_.size()) - 1;
}

bool RuntimeAnimatorController::AddState(int layer, AnimatorState state) {
    if (layer < 0 || layer >= static_cast<int>(layers_.size())) {
        Debug::LogError(Format("AnimatorController: no layer {0} to add state '{1}' to", layer, state.name), this);
        return false;
    }
    auto& states = layers_[layer].states;
    // State names are unique within a layer because FindState answers the first name that matches;
    // a second state of the same name could not be reached by its short name or its path.
    if (std::any_of(states.begin(), states.end(), [&](const AnimatorState& s) { return s.name == state.name; })) {
        Debug::LogError(Format("AnimatorController: layer '{0}' already has a state '{1}'", layers_[layer].name, state.name),
                        this);
        return false;
    }
    states.push_back(std::move(state));
    return true;
}

// The state must already be on the layer. Animators read the default when the controller is
// assigned, so a change here does not move one that is already running.
bool RuntimeAnimatorController::SetDefaultState(int layer, std::string_view stateName) {
    if (layer >= 0 && layer < static_cast<int>(layers_.size())) {
        auto& states = layers_[layer].states;
        for (size_t i = 0; i < states.size(); ++i)
            if (states[i].name == stateName) {
                layers_[layer].defaultState = static_cast<int>(i);
                return true;
            }
    }
    Debug::LogError(Format("AnimatorController: no state '{0}' on layer {1}", stateName, layer), this);
    return false;
}

// Names must be unique because an animator keys its values by the name's hash, and a second
// parameter of the same name would overwrite the first.
bool RuntimeAnimatorController::AddParameter(AnimatorControllerParameter parameter) {
    for (const auto& p : parameters_)
        if (p.name == parameter.name) {
            Debug::LogError(Format("AnimatorController: parameter '{0}' already exists", parameter.name), this);
            return false;
        }
    parameters_.push_back(std::move(parameter));
    return true;
}

// Keeps the order of first use: states playing A, B, A give A, B. The pointers are borrowed from
// the states, which own the clips.
std::vector<AnimationClip*> RuntimeAnimatorController::animationClips() const {
    std::vector<AnimationClip*> out;
    for (const auto& layer : layers_)
        for (const auto& s : layer.states)
            if (s.motion && std::find(out.begin(), out.end(), s.motion.get()) == out.end()) out.push_back(s.motion.get());
    return out;
}

bool AnimatorStateInfo::IsName(std::string_view name) const {
    const int h = Animator::StringToHash(name);
    return h == fullPathHash || h == shortNameHash;
}
bool AnimatorStateInfo::IsTag(std::string_view tag) const { return Animator::StringToHash(tag) == tagHash; }

// ---- Animator ------------------------------------------------------------------------------
Animator::Animator() { RegisterAnimationTypes(); }
Animator::~Animator() = default;

int Animator::StringToHash(std::string_view name) {
    // The inner call with a null buffer yields zlib's starting value, and the outer one runs over
    // the name's bytes, so case matters.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(name.data()),
                            static_cast<uInt>(name.size()));
    // uLong may be 64 bits wide, so the value is cut to 32 bits before it becomes signed. For
    // "123456789" the checksum 0xCBF43926 comes out as -873187034.
    return static_cast<int>(static_cast<uint32_t>(crc));
}

// Rebuilds everything from the controller's definitions: pending requests, fades, layer weights
// and parameter values are dropped, even when the same controller is assigned again. Null leaves
// an animator with no layers and no parameters.
void Animator::set_runtimeAnimatorController(std::shared_ptr<RuntimeAnimatorController> controller) {
    controller_ = std::move(controller);
    runs_.clear();
    params_.clear();
    if (!controller_) return;
    for (const auto& layer : controller_->layers()) {
        // A layer without states keeps the record's current state of -1, which Update and Info
        // treat as nothing playing. Otherwise the default index is clamped into the list, so 5
        // with three states becomes 2.
        LayerRun run;
        if (!layer.states.empty())
            run.current = std::clamp(layer.defaultState, 0, static_cast<int>(layer.states.size()) - 1);
        run.weight = layer.defaultWeight;
        runs_.push_back(run);
    }
    if (!runs_.empty()) runs_[0].weight = 1.0f;  // the base layer always counts fully
    for (const auto& p : controller_->parameters()) {
        Param v{p.type, p.name, p.defaultFloat, p.defaultInt, p.defaultBool};
        // The hash is the key, so look-ups by name and by id reach the same value.
        params_[StringToHash(p.name)] = v;
    }
}

int Animator::layerCount() const { return static_cast<int>(runs_.size()); }

// The quiet look-up: a bad index gives null with no log. The pointer goes into the controller's
// layer list, so adding a layer may invalidate it.
const AnimatorControllerLayer* Animator::LayerDef(int layer) const {
    if (!controller_ || layer < 0 || layer >= static_cast<int>(controller_->layers().size())) return nullptr;
    return &controller_->layers()[layer];
}

bool Animator::CheckLayer(int layer) const {
    // Both tests are needed: a layer added after the controller was assigned has a definition but
    // no run record.
    if (LayerDef(layer) && layer < static_cast<int>(runs_.size())) return true;
    Debug::LogError(Format("Invalid Layer Index '{0}'", layer), this);
    return false;
}

std::string Animator::GetLayerName(int layer) const {
    const auto* def = LayerDef(layer);
    return def ? def->name : std::string();
}

int Animator::GetLayerIndex(std::string_view name) const {
    if (!controller_) return -1;
    const auto& layers = controller_->layers();
    for (size_t i = 0; i < layers.size(); ++i)
        if (layers[i].name == name) return static_cast<int>(i);
    return -1;
}

// Weights are kept as given, without a clamp to 0..1. A bad layer is logged and reads as 0.
float Animator::GetLayerWeight(int layer) const { return CheckLayer(layer) ? runs_[layer].weight : 0.0f; }
void Animator::SetLayerWeight(int layer, float weight) {
    if (CheckLayer(layer)) runs_[layer].weight = weight;
}

// Accepts the short name or the full path: state "Run" on layer "Base" answers to the hashes of
// "Run" and "Base.Run". Hashes are computed afresh for each state, so the cost grows with the
// layer's state count.
int Animator::FindState(int layer, int hash) const {
    const auto* def = LayerDef(layer);
    if (!def) return -1;
    for (size_t i = 0; i < def->states.size(); ++i) {
        const std::string& n = def->states[i].name;
        if (StringToHash(n) == hash || StringToHash(def->name + "." + n) == hash) return static_cast<int>(i);
    }
    return -1;
}

bool Animator::HasState(int layer, int stateID) const { return FindState(layer, stateID) >= 0; }

int Animator::ResolveLayer(int layer, int hash, int& state) const {
    // Layer -1 asks for a search and passes; any other negative index or an unknown layer stops
    // here.
    if (layer < -1 || (layer >= 0 && !LayerDef(layer))) {
        // Called for the error it logs; its answer is not needed.
        CheckLayer(layer);
        return -1;
    }
    if (layer == -1) {
        // Layers are tried in order, so a name found on layers 1 and 2 plays on layer 1. With no
        // controller there is nothing to try and the warning below is logged.
        for (int l = 0; l < layerCount(); ++l)
            if ((state = FindState(l, hash)) >= 0) return l;
    } else if ((state = FindState(layer, hash)) >= 0) {
        return layer;
    }
    Debug::LogWarning("Animator.GotoState: State could not be found", this);
    return -1;
}

// Fills in what the public calls cannot know, the state's index and the active mark. On failure
// the layer's earlier request stays, since the record is written only after the state was found.
void Animator::Enqueue(int hash, int layer, Request r) {
    int state = -1;
    const int l = ResolveLayer(layer, hash, state);
    if (l < 0) return;
    r.active = true;
    r.state = state;
    runs_[l].pending = r;
}

void Animator::Play(std::string_view stateName, int layer, float normalizedTime) {
    Play(StringToHash(stateName), layer, normalizedTime);
}
// Leaves the fade mark off, so Update cuts to the state. The offset is a fraction of the new
// state's length: 0.5 of a 2 second clip starts at 1 second.
void Animator::Play(int stateNameHash, int layer, float normalizedTime) {
    Request r;
    r.normalized_offset = true;
    // Negative infinity stands for no time given. It must go before Update multiplies it by the
    // length, which would give minus infinity, or NaN for a length of 0.
    r.offset = std::isinf(normalizedTime) && normalizedTime < 0 ? 0.0f : normalizedTime;
    Enqueue(stateNameHash, layer, r);
}
void Animator::PlayInFixedTime(std::string_view stateName, int layer, float fixedTime) {
    PlayInFixedTime(StringToHash(stateName), layer, fixedTime);
}
// The normalized mark stays off, so Update takes the offset as seconds.
void Animator::PlayInFixedTime(int stateNameHash, int layer, float fixedTime) {
    Request r;
    r.offset = std::isinf(fixedTime) && fixedTime < 0 ? 0.0f : fixedTime;
    Enqueue(stateNameHash, layer, r);
}
void Animator::CrossFade(std::string_view stateName, float normalizedTransitionDuration, int layer,
                         float normalizedTimeOffset, float normalizedTransitionTime) {
    CrossFade(StringToHash(stateName), normalizedTransitionDuration, layer, normalizedTimeOffset,
              normalizedTransitionTime);
}
// The two fractions refer to different clips: the duration to the state playing when Update
// applies the request, the offset to the new state. From a 2 second clip, a duration of 0.25 fades
// for 0.5 seconds.
void Animator::CrossFade(int stateHashName, float normalizedTransitionDuration, int layer, float normalizedTimeOffset,
                         float normalizedTransitionTime) {
    Request r;
    r.fade = true;
    r.normalized_duration = true;
    r.duration = normalizedTransitionDuration;
    r.normalized_offset = true;
    r.offset = std::isinf(normalizedTimeOffset) && normalizedTimeOffset < 0 ? 0.0f : normalizedTimeOffset;
    r.transition_time = normalizedTransitionTime;
    Enqueue(stateHashName, layer, r);
}
void Animator::CrossFadeInFixedTime(std::string_view stateName, float fixedTransitionDuration, int layer,
                                    float fixedTimeOffset, float normalizedTransitionTime) {
    CrossFadeInFixedTime(StringToHash(stateName), fixedTransitionDuration, layer, fixedTimeOffset,
                         normalizedTransitionTime);
}
// Duration and offset are seconds here, but normalizedTransitionTime is still a fraction of the
// duration.
void Animator::CrossFadeInFixedTime(int stateHashName, float fixedTransitionDuration, int layer, float fixedTimeOffset,
                                    float normalizedTransitionTime) {
    Request r;
    r.fade = true;
    r.duration = fixedTransitionDuration;
    r.offset = std::isinf(fixedTimeOffset) && fixedTimeOffset < 0 ? 0.0f : fixedTimeOffset;
    r.transition_time = normalizedTransitionTime;
    Enqueue(stateHashName, layer, r);
}

// The clip's own length, not shortened or stretched by the state's speed.
float Animator::StateLength(int layer, int state) const {
    const auto* def = LayerDef(layer);
    if (!def || state < 0 || state >= static_cast<int>(def->states.size())) return 0.0f;
    const auto& clip = def->states[state].motion;
    return clip ? clip->length() : 0.0f;
}

float Animator::StateRate(int layer, int state) const {
    const auto* def = LayerDef(layer);
    if (!def || state < 0 || state >= static_cast<int>(def->states.size())) return 0.0f;
    const AnimatorState& s = def->states[state];
    float rate = s.speed;
    if (!s.speedParameter.empty()) {
        // Read directly rather than through FindParam, which logs on a miss and would do so on
        // each update. A missing parameter or one that is not a float leaves the speed alone;
        // speed 2 with parameter 0.5 gives 1.
        auto it = params_.find(StringToHash(s.speedParameter));
        if (it != params_.end() && it->second.type == AnimatorControllerParameterType::Float) rate *= it->second.f;
    }
    return rate;
}

void Animator::Update(float deltaTime) {
    for (int l = 0; l < static_cast<int>(runs_.size()); ++l) {
        LayerRun& run = runs_[l];
        if (run.pending.active) {
            const Request r = run.pending;
            // The request is taken out before it is applied, so it takes effect once.
            run.pending = Request();
            const float target_len = StateLength(l, r.state);
            const float offset = r.normalized_offset ? r.offset * target_len : r.offset;
            // A fraction of a state without length, or a cut, gives 0 and takes the immediate
            // branch below.
            float duration = r.fade ? (r.normalized_duration ? r.duration * StateLength(l, run.current) : r.duration) : 0.0f;
            if (duration <= 0.0f || run.current < 0) {
                // A cut also ends a fade in progress, with the target reached at once.
                run.current = r.state;
                run.time = offset;
                run.next = -1;
                run.elapsed = run.duration = 0.0f;
            } else {
                // A fade begun during another fade starts from the state currently faded from.
                run.next = r.state;
                run.next_time = offset;
                run.duration = duration;
                // Starts the fade part way in: 0.5 of a 0.4 second fade leaves 0.2 seconds to go,
                // and 1 finishes it in this same update.
                run.elapsed = std::clamp(r.transition_time, 0.0f, 1.0f) * duration;
            }
        }
        // A request applied above is advanced in this same call: Play at 0, then an update of 0.1
        // at rate 1, leaves the time at 0.1. Time is not wrapped at the clip's end.
        const float step = deltaTime * speed_;
        if (run.current >= 0) run.time += step * StateRate(l, run.current);
        if (run.next >= 0) {
            run.next_time += step * StateRate(l, run.next);
            // The absolute value lets a fade finish when speed is negative. State speeds do not
            // affect it, and an animator speed of 0 holds it.
            run.elapsed += std::fabs(step);
            if (run.elapsed >= run.duration) {
                run.current = run.next;
                // The new state keeps the time it gathered while fading in, so it does not jump
                // when it becomes the current one.
                run.time = run.next_time;
                run.next = -1;
                run.elapsed = run.duration = 0.0f;
            }
        }
    }
}

AnimatorStateInfo Animator::Info(int layer, int state, float time) const {
    AnimatorStateInfo info;
    const auto* def = LayerDef(layer);
    if (!def || state < 0 || state >= static_cast<int>(def->states.size())) return info;
    const AnimatorState& s = def->states[state];
    info.shortNameHash = StringToHash(s.name);
    info.fullPathHash = info.nameHash = StringToHash(def->name + "." + s.name);
    info.tagHash = StringToHash(s.tag);
    info.length = StateLength(layer, state);
    // 3 seconds into a 2 second clip gives 1.5; a length of 0 would divide by zero.
    info.normalizedTime = info.length > 0 ? time / info.length : 0.0f;
    info.speed = s.speed;
    // Recovers the parameter's value by dividing the state's own speed out of the rate: 1 / 2
    // gives 0.5. With a speed of 0 that is impossible and 1 is answered.
    info.speedMultiplier = s.speed != 0 ? StateRate(layer, state) / s.speed : 1.0f;
    if (s.speedParameter.empty()) info.speedMultiplier = 1.0f;
    info.loop = s.motion && s.motion->isLooping();
    return info;
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    if (!CheckLayer(layer)) return {};
    return Info(layer, runs_[layer].current, runs_[layer].time);
}
AnimatorStateInfo Animator::GetNextAnimatorStateInfo(int layer) const {
    if (!CheckLayer(layer)) return {};
    const LayerRun& run = runs_[layer];
    // Outside a fade this is an empty info without a log, as having no next state is normal.
    return run.next >= 0 ? Info(layer, run.next, run.next_time) : AnimatorStateInfo{};
}
bool Animator::IsInTransition(int layer) const { return CheckLayer(layer) && runs_[layer].next >= 0; }
AnimatorTransitionInfo Animator::GetAnimatorTransitionInfo(int layer) const {
    if (!CheckLayer(layer) || runs_[layer].next < 0) return {};
    const LayerRun& run = runs_[layer];
    return {run.duration > 0 ? run.elapsed / run.duration : 1.0f, run.duration};
}

// ---- parameters ----------------------------------------------------------------------------
const Animator::Param* Animator::FindParam(int id, AnimatorControllerParameterType type, std::string_view shown) const {
    auto it = params_.find(id);
    // `shown` serves the messages alone; the id overloads pass it empty and are reported by hash.
    const std::string name = shown.empty() ? Format("Hash {0}", id) : std::string(shown);
    if (it == params_.end()) {
        Debug::LogWarning(Format("Parameter '{0}' does not exist.", name), this);
        return nullptr;
    }
    const bool trigger_like = type == AnimatorControllerParameterType::Trigger || type == AnimatorControllerParameterType::Bool;
    // Types must match, with one exception: a request for a Bool also accepts a Trigger. GetBool
    // can therefore read a trigger, while SetTrigger on a Bool is refused.
    const bool ok = it->second.type == type ||
                    (trigger_like && (it->second.type == AnimatorControllerParameterType::Trigger ||
                                      it->second.type == AnimatorControllerParameterType::Bool) &&
                     type == AnimatorControllerParameterType::Bool);
    if (!ok) {
        Debug::LogWarning(Format("Parameter '{0}' is a {1}, not a {2}.", name, TypeName(it->second.type), TypeName(type)),
                          this);
        return nullptr;
    }
    return &it->second;
}
Animator::Param* Animator::FindParam(int id, AnimatorControllerParameterType type, std::string_view shown) {
    // Casting const away is allowed because this overload runs on a non-const animator.
    return const_cast<Param*>(static_cast<const Animator*>(this)->FindParam(id, type, shown));
}

void Animator::SetFloat(std::string_view name, float value) {
    if (Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Float, name)) p->f = value;
}
void Animator::SetFloat(int id, float value) {
    if (Param* p = FindParam(id, AnimatorControllerParameterType::Float, {})) p->f = value;
}
float Animator::GetFloat(std::string_view name) const {
    const Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Float, name);
    return p ? p->f : 0.0f;
}
float Animator::GetFloat(int id) const {
    const Param* p = FindParam(id, AnimatorControllerParameterType::Float, {});
    return p ? p->f : 0.0f;
}
void Animator::SetBool(std::string_view name, bool value) {
    if (Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Bool, name)) p->b = value;
}
void Animator::SetBool(int id, bool value) {
    if (Param* p = FindParam(id, AnimatorControllerParameterType::Bool, {})) p->b = value;
}
bool Animator::GetBool(std::string_view name) const {
    const Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Bool, name);
    return p && p->b;
}
bool Animator::GetBool(int id) const {
    const Param* p = FindParam(id, AnimatorControllerParameterType::Bool, {});
    return p && p->b;
}
void Animator::SetInteger(std::string_view name, int value) {
    if (Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Int, name)) p->i = value;
}
void Animator::SetInteger(int id, int value) {
    if (Param* p = FindParam(id, AnimatorControllerParameterType::Int, {})) p->i = value;
}
int Animator::GetInteger(std::string_view name) const {
    const Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Int, name);
    return p ? p->i : 0;
}
int Animator::GetInteger(int id) const {
    const Param* p = FindParam(id, AnimatorControllerParameterType::Int, {});
    return p ? p->i : 0;
}
// Sets the same flag that GetBool reads and ResetTrigger clears.
void Animator::SetTrigger(std::string_view name) {
    if (Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Trigger, name)) p->b = true;
}
void Animator::SetTrigger(int id) {
    if (Param* p = FindParam(id, AnimatorControllerParameterType::Trigger, {})) p->b = true;
}
void Animator::ResetTrigger(std::string_view name) {
    if (Param* p = FindParam(StringToHash(name), AnimatorControllerParameterType::Trigger, name)) p->b = false;
}
void Animator::ResetTrigger(int id) {
    if (Param* p = FindParam(id, AnimatorControllerParameterType::Trigger, {})) p->b = false;
}

// ---- frame driver --------------------------------------------------------------------------
void Animator::OnEnable() {
    AnimatorList& list = AnimatorList::Get();
    // Done on each enable, so the first animator enabled under a new engine puts the hook there.
    list.EnsureHook();
    // No check for duplicates: the list relies on OnDisable between two enables, as an animator
    // listed twice would advance twice a frame.
    list.items.emplace_back(this);
}

void Animator::OnDisable() {
    auto& items = AnimatorList::Get().items;
    // Also drops references to animators already destroyed, which keeps the list from growing.
    std::erase_if(items, [this](const WeakRef<Animator>& r) { return r.Get() == this || !r; });
}

}  // namespace OvraEngine
