// The minimal engine animator: a controller asset with named states per layer, each playing a
// clip (name, length, looping), and the Animator component that keeps the current state of every
// layer, its time and an optional cross-fade to a next state. There is no pose evaluation and no
// authored transitions: states change only through Play and CrossFade.
//
// Play and CrossFade requests take effect at the start of the animator's next Update (the frame
// driver's animation phase, or a direct Update(dt) call), so state info read in the same frame
// still describes the state before the request. A later request on the same layer replaces an
// earlier one that has not taken effect yet.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace OvraEngine {

class AnimationClip : public Object {
public:
    AnimationClip() = default;
    explicit AnimationClip(std::string name, float length = 1.0f, bool looping = false);

    // Seconds; negative values are taken as 0.
    float length() const { return length_; }
    void set_length(float seconds) { length_ = seconds < 0 ? 0 : seconds; }
    bool isLooping() const { return looping_; }
    void set_isLooping(bool v) { looping_ = v; }

private:
    float length_ = 1.0f;
    bool looping_ = false;
};

enum class AnimatorControllerParameterType { Float = 1, Int = 3, Bool = 4, Trigger = 9 };

struct AnimatorControllerParameter {
    std::string name;
    AnimatorControllerParameterType type = AnimatorControllerParameterType::Float;
    float defaultFloat = 0.0f;
    int defaultInt = 0;
    bool defaultBool = false;
};

struct AnimatorState {
    std::string name;
    std::shared_ptr<AnimationClip> motion;  // may be empty: a state of length 0
    float speed = 1.0f;
    // When set, the state's time also runs at this float parameter's value.
    std::string speedParameter;
    std::string tag;
};

struct AnimatorControllerLayer {
    std::string name;
    std::vector<AnimatorState> states;
    int defaultState = 0;  // index into states
    float defaultWeight = 1.0f;
};

class RuntimeAnimatorController : public Object {
public:
    RuntimeAnimatorController() = default;
    explicit RuntimeAnimatorController(std::string name) : Object(std::move(name)) {}

    // Answers the new layer's index.
    int AddLayer(std::string name, float defaultWeight = 1.0f);
    // An unknown layer or a state name the layer already has is an error (logged): answers false.
    bool AddState(int layer, AnimatorState state);
    bool SetDefaultState(int layer, std::string_view stateName);
    // A name already used is an error (logged): answers false.
    bool AddParameter(AnimatorControllerParameter parameter);

    const std::vector<AnimatorControllerLayer>& layers() const { return layers_; }
    const std::vector<AnimatorControllerParameter>& parameters() const { return parameters_; }
    // Every state's clip, layer by layer in state order, each clip once.
    std::vector<AnimationClip*> animationClips() const;

private:
    friend void RegisterAnimationTypes();
    std::vector<AnimatorControllerLayer> layers_;
    std::vector<AnimatorControllerParameter> parameters_;
};

struct AnimatorStateInfo {
    int fullPathHash = 0;   // StringToHash("<layer name>.<state name>")
    int shortNameHash = 0;  // StringToHash("<state name>")
    int nameHash = 0;       // same as fullPathHash
    int tagHash = 0;
    float normalizedTime = 0.0f;  // seconds in ÷ length; grows past 1 (0 for a state of length 0)
    float length = 0.0f;          // the clip's length in seconds
    float speed = 1.0f;           // the state's own speed
    float speedMultiplier = 1.0f; // the speed parameter's value (1 without one)
    bool loop = false;

    // True when `name` is the state's name or its full path.
    bool IsName(std::string_view name) const;
    bool IsTag(std::string_view tag) const;
};

struct AnimatorTransitionInfo {
    float normalizedTime = 0.0f;  // progress of the cross-fade, 0..1
    float duration = 0.0f;        // seconds
};

class Animator : public Behaviour {
public:
    Animator();
    ~Animator() override;

    // CRC-32 of the UTF-8 bytes, as a signed 32-bit value.
    static int StringToHash(std::string_view name);

    const std::shared_ptr<RuntimeAnimatorController>& runtimeAnimatorController() const { return controller_; }
    // Starts every layer in its default state at time 0; parameters take their defaults.
    void set_runtimeAnimatorController(std::shared_ptr<RuntimeAnimatorController> controller);

    float speed() const { return speed_; }
    void set_speed(float v) { speed_ = v; }

    int layerCount() const;
    std::string GetLayerName(int layer) const;
    int GetLayerIndex(std::string_view name) const;  // -1 when none
    float GetLayerWeight(int layer) const;
    void SetLayerWeight(int layer, float weight);

    // stateID is a state's short name hash or its full path hash.
    bool HasState(int layer, int stateID) const;

    // Parameters: an unknown name or one of another type is a warning (logged) and changes nothing.
    void SetFloat(std::string_view name, float value);
    void SetFloat(int id, float value);
    float GetFloat(std::string_view name) const;
    float GetFloat(int id) const;
    void SetBool(std::string_view name, bool value);
    void SetBool(int id, bool value);
    bool GetBool(std::string_view name) const;
    bool GetBool(int id) const;
    void SetInteger(std::string_view name, int value);
    void SetInteger(int id, int value);
    int GetInteger(std::string_view name) const;
    int GetInteger(int id) const;
    // Triggers stay set until reset (no authored transition consumes them).
    void SetTrigger(std::string_view name);
    void SetTrigger(int id);
    void ResetTrigger(std::string_view name);
    void ResetTrigger(int id);

    // layer -1: the first layer that has the state. An unknown state is a warning (logged), a bad
    // layer an error; either way nothing changes. A negative-infinite time starts at 0.
    static constexpr float kNoTime = -std::numeric_limits<float>::infinity();
    void Play(std::string_view stateName, int layer = -1, float normalizedTime = kNoTime);
    void Play(int stateNameHash, int layer = -1, float normalizedTime = kNoTime);
    void PlayInFixedTime(std::string_view stateName, int layer = -1, float fixedTime = kNoTime);
    void PlayInFixedTime(int stateNameHash, int layer = -1, float fixedTime = kNoTime);
    // Fades from the current state to the named one over a duration given as a fraction of the
    // current state's length, the new state starting at normalizedTimeOffset of its own length.
    void CrossFade(std::string_view stateName, float normalizedTransitionDuration, int layer = -1,
                   float normalizedTimeOffset = kNoTime, float normalizedTransitionTime = 0.0f);
    void CrossFade(int stateHashName, float normalizedTransitionDuration, int layer = -1,
                   float normalizedTimeOffset = kNoTime, float normalizedTransitionTime = 0.0f);
    // The same in seconds: a duration and an offset into the new state.
    void CrossFadeInFixedTime(std::string_view stateName, float fixedTransitionDuration, int layer = -1,
                              float fixedTimeOffset = 0.0f, float normalizedTransitionTime = 0.0f);
    void CrossFadeInFixedTime(int stateHashName, float fixedTransitionDuration, int layer = -1,
                              float fixedTimeOffset = 0.0f, float normalizedTransitionTime = 0.0f);

    // During a cross-fade the current state is the one faded from and the next the one faded to.
    // A bad layer is an error (logged) and answers an empty info.
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    AnimatorStateInfo GetNextAnimatorStateInfo(int layer) const;
    bool IsInTransition(int layer) const;
    AnimatorTransitionInfo GetAnimatorTransitionInfo(int layer) const;

    // Applies pending requests, then advances every layer by deltaTime × speed (each state also by
    // its own speed and speed parameter). The frame driver calls it with Time.deltaTime for every
    // enabled animator on an active object.
    void Update(float deltaTime);

    void OnEnable() override;
    void OnDisable() override;

private:
    struct Param {
        AnimatorControllerParameterType type;
        std::string name;
        float f = 0;
        int i = 0;
        bool b = false;
    };
    struct Request {
        bool active = false;
        int state = -1;
        bool fade = false;
        bool normalized_duration = false;  // duration is a fraction of the current state's length
        float duration = 0;
        bool normalized_offset = false;
        float offset = 0;
        float transition_time = 0;
    };
    struct LayerRun {
        int current = -1;
        float time = 0;
        int next = -1;
        float next_time = 0;
        float elapsed = 0;
        float duration = 0;
        float weight = 1;
        Request pending;
    };

    const AnimatorControllerLayer* LayerDef(int layer) const;
    bool CheckLayer(int layer) const;
    int FindState(int layer, int hash) const;
    // The layer to use for a request (-1 searches); -1 when none (already reported).
    int ResolveLayer(int layer, int hash, int& state) const;
    void Enqueue(int hash, int layer, Request r);
    float StateLength(int layer, int state) const;
    float StateRate(int layer, int state) const;
    AnimatorStateInfo Info(int layer, int state, float time) const;
    Param* FindParam(int id, AnimatorControllerParameterType type, std::string_view shown);
    const Param* FindParam(int id, AnimatorControllerParameterType type, std::string_view shown) const;

    std::shared_ptr<RuntimeAnimatorController> controller_;
    float speed_ = 1.0f;
    std::vector<LayerRun> runs_;
    std::unordered_map<int, Param> params_;
};

// Registers the animation types by name ("OvraEngine.Animator", "OvraEngine.AnimationClip",
// "OvraEngine.RuntimeAnimatorController") with their authored fields. Runs once; also run by the
// first animator made.
void RegisterAnimationTypes();

}  // namespace OvraEngine
