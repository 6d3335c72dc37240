// Gamepad controls found by name: buttons, sticks and the direction pad, each with its value
// in this input frame and the previous one. Values are injected (SetValue) and advanced by
// Input::NewFrame.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/vector.h"

namespace OvraEngine {

class InputControl {
public:
    explicit InputControl(std::string name) : name_(std::move(name)) {}
    virtual ~InputControl() = default;
    const std::string& name() const { return name_; }

    // Magnitude of the control's value (a stick's length, a button's pressure).
    virtual float EvaluateMagnitude() const = 0;
    virtual float EvaluatePreviousMagnitude() const = 0;
    // Actuated: the magnitude exceeds the threshold; at threshold 0 any non-default value.
    bool IsActuated(float threshold = 0.0f) const { return EvaluateMagnitude() > threshold; }
    // Pressed at the default press point (0.5), or at the given one.
    bool IsPressed(float pressPoint = -1.0f) const;
    bool WasPressedThisFrame() const;
    bool WasReleasedThisFrame() const;
    static constexpr float kDefaultPressPoint = 0.5f;

    virtual void NextFrame() = 0;

private:
    std::string name_;
};

class ButtonControl : public InputControl {
public:
    using InputControl::InputControl;
    float ReadValue() const { return value_; }
    float ReadValueFromPreviousFrame() const { return previous_; }
    void SetValue(float v) { value_ = v; }
    bool isPressed() const { return IsPressed(); }
    float EvaluateMagnitude() const override { return value_ < 0 ? -value_ : value_; }
    float EvaluatePreviousMagnitude() const override { return previous_ < 0 ? -previous_ : previous_; }
    void NextFrame() override { previous_ = value_; }

private:
    float value_ = 0.0f;
    float previous_ = 0.0f;
};

// Two-axis control: sticks and the direction pad.
class Vector2Control : public InputControl {
public:
    using InputControl::InputControl;
    Vector2 ReadValue() const { return value_; }
    Vector2 ReadValueFromPreviousFrame() const { return previous_; }
    virtual void SetValue(const Vector2& v) { value_ = v; }
    float EvaluateMagnitude() const override { return value_.magnitude(); }
    float EvaluatePreviousMagnitude() const override { return previous_.magnitude(); }
    void NextFrame() override { previous_ = value_; }

protected:
    Vector2 value_;
    Vector2 previous_;
};

class StickControl : public Vector2Control {
public:
    using Vector2Control::Vector2Control;
};

class DpadControl : public Vector2Control {
public:
    using Vector2Control::Vector2Control;
    // Each direction reads as a button.
    bool up() const { return value_.y > 0.5f; }
    bool down() const { return value_.y < -0.5f; }
    bool left() const { return value_.x < -0.5f; }
    bool right() const { return value_.x > 0.5f; }
};

class Gamepad {
public:
    Gamepad();
    // The standard controls: buttonSouth/East/West/North, leftShoulder, rightShoulder,
    // leftTrigger, rightTrigger, leftStickButton, rightStickButton, start, select (buttons);
    // leftStick, rightStick (sticks); dpad.
    InputControl* GetChildControl(std::string_view name) const;  // null when unknown
    template <class T>
    T* GetChildControl(std::string_view name) const {
        return dynamic_cast<T*>(GetChildControl(name));
    }
    const std::vector<std::unique_ptr<InputControl>>& allControls() const { return controls_; }

    // Injection by name; false (and nothing changes) for an unknown name or a wrong kind.
    bool SetButton(std::string_view name, float value);
    bool SetVector(std::string_view name, const Vector2& value);

    void NextFrame();

    // The devices connected now; current() is the last added (or null).
    static Gamepad* current();
    static const std::vector<std::unique_ptr<Gamepad>>& all();
    static Gamepad* Add();
    static void Remove(Gamepad* pad);
    static void RemoveAll();

private:
    std::vector<std::unique_ptr<InputControl>> controls_;
};

}  // namespace OvraEngine
