// Authored fields of clips, controllers and the animator. A controller document lists its
// layers with their states (each naming its clip by asset path) and its parameters.
#include "engine/animation/animator.h"
#include "engine/serialize/serialize.h"

namespace OvraEngine {

// Registers the animation types with the serializer, pairing each stored name with a member or
// with a getter and setter. The static flag makes every call after the first return at once, so
// nothing is declared twice. Declarations run from the parameter enum and the small records up to
// the controller that holds them and the animator that refers to it.
void RegisterAnimationTypes() {
    static bool done = false;
    if (done) return;
    done = true;
    // The strings are the names that stand for the enum values, so renaming one breaks the match
    // with documents that use the old name.
    DeclareEnum<AnimatorControllerParameterType>({{"Float", AnimatorControllerParameterType::Float},
                                                  {"Int", AnimatorControllerParameterType::Int},
                                                  {"Bool", AnimatorControllerParameterType::Bool},
                                                  {"Trigger", AnimatorControllerParameterType::Trigger}});
    DeclareRecord<AnimatorState>()
        .Field("name", &AnimatorState::name)
        .Field("motion", &AnimatorState::motion)
        .Field("speed", &AnimatorState::speed)
        .Field("speedParameter", &AnimatorState::speedParameter)
        .Field("tag", &AnimatorState::tag);
    DeclareRecord<AnimatorControllerLayer>()
        .Field("name", &AnimatorControllerLayer::name)
        .Field("states", &AnimatorControllerLayer::states)
        .Field("defaultState", &AnimatorControllerLayer::defaultState)
        .Field("defaultWeight", &AnimatorControllerLayer::defaultWeight);
    // The three defaults are separate fields beside type, and all are declared whatever the type
    // is.
    DeclareRecord<AnimatorControllerParameter>()
        .Field("name", &AnimatorControllerParameter::name)
        .Field("type", &AnimatorControllerParameter::type)
        .Field("defaultFloat", &AnimatorControllerParameter::defaultFloat)
        .Field("defaultInt", &AnimatorControllerParameter::defaultInt)
        .Field("defaultBool", &AnimatorControllerParameter::defaultBool);
    // Length and looping go through accessors, so loading a value runs the clip's setter rather
    // than writing the member directly.
    DeclareDataType<AnimationClip, Object>("OvraEngine.AnimationClip")
        .Property("length", &AnimationClip::length, &AnimationClip::set_length)
        .Property("isLooping", &AnimationClip::isLooping, &AnimationClip::set_isLooping);
    // Layers and parameters are bound straight to the data members, so no setter sees the loaded
    // lists.
    DeclareDataType<RuntimeAnimatorController, Object>("OvraEngine.RuntimeAnimatorController")
        .Field("layers", &RuntimeAnimatorController::layers_)
        .Field("parameters", &RuntimeAnimatorController::parameters_);
    // The controller is assigned through its setter, so any work done there also applies to a
    // loaded animator.
    DeclareComponent<Animator, Behaviour>("OvraEngine.Animator")
        .Property("runtimeAnimatorController", &Animator::runtimeAnimatorController,
                  &Animator::set_runtimeAnimatorController)
        .Property("speed", &Animator::speed, &Animator::set_speed);
}

}  // namespace OvraEngine
