// Hand-written script members added to the scripts' classes of scene objects, physics queries,
// the animator and the character controller. Every function follows the call convention of
// lua/binding/call.h (arguments by position, success first, exceptions become script errors,
// forms picked by argument count).
//
// Set-up, once per process before the script host makes its state:
//
//   ovra::InstallScriptExtensions();
//
// It hangs each holder's `reg` on the end of its class's registration (the binding layer's class
// extensions) and adds the binder "ovra.extensions" with the registration of the scripts'
// classes OvraEngine.Physics, Collider, CharacterController and Animator. That binder needs the
// engine core classes (ovra::lua::EngineClassBindList) registered before it.
#pragma once

#include <functional>

#include <lua.hpp>

#include "framework/script/binder_registry.h"

namespace OvraEngine {
class Camera;
}

namespace ovra {

// Members on OvraEngine.GameObject: placement, hierarchy, components and colliders.
class GameObjectManualWrap {
public:
    GameObjectManualWrap() = delete;
    static void reg(lua_State* L);
};

// Static members on OvraEngine.Physics: the unit movement rules and the ray helpers.
class PhysicsManualWrap {
public:
    PhysicsManualWrap() = delete;
    static void reg(lua_State* L);
    // The camera whose screen rays GetTouchPoint and GetGoListByRay cast: by default the engine's
    // main camera (the object tagged "MainCamera"); the scene manager may hand in its own.
    static void SetMainCameraSource(std::function<OvraEngine::Camera*()> source);
    static OvraEngine::Camera* MainCamera();
};

// Members on OvraEngine.Animator.
class AnimatorManualWrap {
public:
    AnimatorManualWrap() = delete;
    static void reg(lua_State* L);
};

// Members on OvraEngine.CharacterController.
class CharacterControllerManualWrap {
public:
    CharacterControllerManualWrap() = delete;
    static void reg(lua_State* L);
};

// The scripts' classes of the engine facilities extended here, each ending with the class's
// extensions: OvraEngine.Physics (static holder), Collider, BoxCollider, SphereCollider,
// CapsuleCollider, CharacterController, Animator.
std::vector<BindFunction> ExtensionClassBindList();

// Adds the holders' registrations as class extensions and the binder (both only once).
void InstallScriptExtensions();

}  // namespace ovra
