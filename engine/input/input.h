// Touches, mouse, keys and gamepads as the game sees them in one frame.
//
// Everything is injectable: platform glue, the runner's input script and tests write the
// pending state (SetTouch, SetMouseButton, SetKey...), and Input::NewFrame() publishes it as
// the frame's state, computing the pressed-this-frame / released-this-frame edges. Install()
// runs NewFrame at the start of every frame of an Engine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/math/vector.h"

namespace OvraEngine {

class Engine;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 rawPosition;
    Vector2 deltaPosition;
    float deltaTime = 0.0f;
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    // ---- reading (the published frame state)
    static int touchCount();
    static Touch GetTouch(int index);  // an out-of-range index logs an error and answers a blank touch
    static const std::vector<Touch>& touches();
    static bool touchSupported();
    static void set_touchSupported(bool v);

    static Vector3 mousePosition();
    static Vector2 mouseScrollDelta();
    static bool mousePresent();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);

    // Keys by lower-case name ("space", "escape", "a", "left"...); case is ignored.
    static bool GetKey(std::string_view name);
    static bool GetKeyDown(std::string_view name);
    static bool GetKeyUp(std::string_view name);
    static bool anyKey();
    static bool anyKeyDown();
    // Characters typed this frame (for text entry).
    static const std::string& inputString();

    // ---- injection (pending state, published by NewFrame)
    // A touch with this finger id is created or updated; Ended / Canceled touches are reported
    // for one frame and then dropped. A touch not updated is Stationary in the next frame.
    static void SetTouch(int fingerId, const Vector2& position, TouchPhase phase);
    static void SetMousePosition(const Vector2& position);
    static void SetMouseButton(int button, bool down);  // 0..6
    static void AddMouseScroll(const Vector2& delta);
    static void SetKey(std::string_view name, bool down);
    static void AddInputString(std::string_view text);

    // Publishes the pending state as this frame's state (also advances the gamepads).
    static void NewFrame();
    // Forgets all state (pending and published), gamepads included.
    static void Reset();
    // Adds an early-update hook to `engine` that calls NewFrame each frame; once per engine.
    static void Install(Engine& engine);
};

}  // namespace OvraEngine
