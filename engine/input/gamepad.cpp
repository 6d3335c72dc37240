/*
 * Reads gamepad controls and owns the list of connected pads. A pad builds a fixed set of controls
 * once, finds them by exact name, and takes injected values through a lookup that also checks the
 * control's kind. The list is static and holds each pad on the heap, so pointers from Add and
 * current stay good until that pad is removed.
 */
#include "engine/input/gamepad.h"

#include <algorithm>

namespace OvraEngine {

bool InputControl::IsPressed(float pressPoint) const {
    // A negative press point picks the default of 0.5; reaching the point exactly counts as
    // pressed.
    return EvaluateMagnitude() >= (pressPoint < 0 ? kDefaultPressPoint : pressPoint);
}
bool InputControl::WasPressedThisFrame() const {
    // 0.3 before and 0.6 now gives true; 0.6 before and 0.8 now gives false, because the control
    // was already down.
    return EvaluateMagnitude() >= kDefaultPressPoint && EvaluatePreviousMagnitude() < kDefaultPressPoint;
}
bool InputControl::WasReleasedThisFrame() const {
    return EvaluateMagnitude() < kDefaultPressPoint && EvaluatePreviousMagnitude() >= kDefaultPressPoint;
}

Gamepad::Gamepad() {
    for (const char* b : {"buttonSouth", "buttonEast", "buttonWest", "buttonNorth", "leftShoulder", "rightShoulder",
                          "leftTrigger", "rightTrigger", "leftStickButton", "rightStickButton", "start", "select"})
        controls_.push_back(std::make_unique<ButtonControl>(b));
    controls_.push_back(std::make_unique<StickControl>("leftStick"));
    controls_.push_back(std::make_unique<StickControl>("rightStick"));
    controls_.push_back(std::make_unique<DpadControl>("dpad"));
}

InputControl* Gamepad::GetChildControl(std::string_view name) const {
    for (const auto& c : controls_)
        if (c->name() == name) return c.get();
    return nullptr;
}

bool Gamepad::SetButton(std::string_view name, float value) {
    // The cast gives null for an unknown name and for a stick alike, so neither is written.
    auto* b = GetChildControl<ButtonControl>(name);
    if (!b) return false;
    b->SetValue(value);
    return true;
}

bool Gamepad::SetVector(std::string_view name, const Vector2& value) {
    auto* v = GetChildControl<Vector2Control>(name);
    if (!v) return false;
    v->SetValue(value);
    return true;
}

void Gamepad::NextFrame() {
    for (auto& c : controls_) c->NextFrame();
}

namespace {
std::vector<std::unique_ptr<Gamepad>>& Pads() {
    static std::vector<std::unique_ptr<Gamepad>> pads;
    return pads;
}
}  // namespace

// The newest pad is current; once it is removed, the one added before it takes over.
Gamepad* Gamepad::current() { return Pads().empty() ? nullptr : Pads().back().get(); }
const std::vector<std::unique_ptr<Gamepad>>& Gamepad::all() { return Pads(); }
Gamepad* Gamepad::Add() {
    Pads().push_back(std::make_unique<Gamepad>());
    return Pads().back().get();
}
void Gamepad::Remove(Gamepad* pad) {
    std::erase_if(Pads(), [&](const std::unique_ptr<Gamepad>& p) { return p.get() == pad; });
}
void Gamepad::RemoveAll() { Pads().clear(); }

}  // namespace OvraEngine
