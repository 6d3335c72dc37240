/*
 * Keeps two copies of the touch, mouse and key state: setters write the pending one, getters read
 * the published one, and NewFrame carries the first into the second, so readers see steady values
 * between two NewFrame calls. Down and up edges come from comparing the published state with the
 * one before it, which is why NewFrame should run once per frame; Install hooks it to an engine
 * for that. Everything sits in one static object shared by all callers.
 */
#include "engine/input/input.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <set>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/input/gamepad.h"

namespace OvraEngine {

namespace {

constexpr int kMouseButtons = 7;

// Pending positions, buttons and keys carry over from frame to frame, while NewFrame empties
// scroll and text. touch_supported skips the pending step and takes effect at once.
struct InputState {
    // pending
    std::vector<Touch> pending_touches;
    Vector2 pending_mouse;
    std::array<bool, kMouseButtons> pending_buttons{};
    Vector2 pending_scroll;
    std::set<std::string> pending_keys;
    std::string pending_text;
    // published
    std::vector<Touch> touches;
    Vector2 mouse;
    std::array<bool, kMouseButtons> buttons{};
    std::array<bool, kMouseButtons> previous_buttons{};
    Vector2 scroll;
    std::set<std::string> keys;
    std::set<std::string> previous_keys;
    std::string text;
    bool touch_supported = true;
    // Engines with the hook; the token dies with the engine's hook list.
    std::vector<std::pair<Engine*, std::weak_ptr<int>>> installed;
};

InputState& S() {
    static InputState s;
    return s;
}

std::string Lower(std::string_view name) {
    std::string out(name);
    // tolower is undefined for most negative values, and a plain char can be negative, hence the
    // cast first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ValidButton(int b) { return b >= 0 && b < kMouseButtons; }

}  // namespace

int Input::touchCount() { return static_cast<int>(S().touches.size()); }

Touch Input::GetTouch(int index) {
    if (index < 0 || index >= touchCount()) {
        Debug::LogError("Index out of bounds.");
        return Touch{};
    }
    return S().touches[static_cast<size_t>(index)];
}

const std::vector<Touch>& Input::touches() { return S().touches; }
bool Input::touchSupported() { return S().touch_supported; }
void Input::set_touchSupported(bool v) { S().touch_supported = v; }

Vector3 Input::mousePosition() { return Vector3(S().mouse.x, S().mouse.y, 0.0f); }
Vector2 Input::mouseScrollDelta() { return S().scroll; }
bool Input::mousePresent() { return true; }
// The index check comes first and ends the && chain, so a bad index gives false without touching
// the array.
bool Input::GetMouseButton(int b) { return ValidButton(b) && S().buttons[b]; }
bool Input::GetMouseButtonDown(int b) { return ValidButton(b) && S().buttons[b] && !S().previous_buttons[b]; }
bool Input::GetMouseButtonUp(int b) { return ValidButton(b) && !S().buttons[b] && S().previous_buttons[b]; }

bool Input::GetKey(std::string_view name) { return S().keys.count(Lower(name)) > 0; }
bool Input::GetKeyDown(std::string_view name) {
    const std::string k = Lower(name);
    return S().keys.count(k) > 0 && S().previous_keys.count(k) == 0;
}
bool Input::GetKeyUp(std::string_view name) {
    const std::string k = Lower(name);
    return S().keys.count(k) == 0 && S().previous_keys.count(k) > 0;
}
bool Input::anyKey() {
    // Mouse buttons count as keys here; touches and gamepads do not.
    return !S().keys.empty() || std::any_of(S().buttons.begin(), S().buttons.end(), [](bool b) { return b; });
}
bool Input::anyKeyDown() {
    for (const auto& k : S().keys)
        if (!S().previous_keys.count(k)) return true;
    for (int b = 0; b < kMouseButtons; ++b)
        if (GetMouseButtonDown(b)) return true;
    return false;
}
const std::string& Input::inputString() { return S().text; }

void Input::SetTouch(int fingerId, const Vector2& position, TouchPhase phase) {
    auto& list = S().pending_touches;
    auto it = std::find_if(list.begin(), list.end(), [&](const Touch& t) { return t.fingerId == fingerId; });
    if (it == list.end()) {
        Touch t;
        t.fingerId = fingerId;
        t.position = t.rawPosition = position;
        t.phase = phase;
        list.push_back(t);
        return;
    }
    // Motion adds up until NewFrame runs: moves from x 10 to 14 and then to 20 report a delta of
    // 10. rawPosition keeps the point where the touch was created, and the last phase set wins.
    it->deltaPosition = it->deltaPosition + (position - it->position);
    it->position = position;
    it->phase = phase;
}

void Input::SetMousePosition(const Vector2& position) { S().pending_mouse = position; }

void Input::SetMouseButton(int button, bool down) {
    if (!ValidButton(button)) {
        Debug::LogError(Format("Invalid mouse button {0}", button));
        return;
    }
    S().pending_buttons[button] = down;
}

void Input::AddMouseScroll(const Vector2& delta) { S().pending_scroll += delta; }

void Input::SetKey(std::string_view name, bool down) {
    if (down)
        S().pending_keys.insert(Lower(name));
    else
        S().pending_keys.erase(Lower(name));
}

void Input::AddInputString(std::string_view text) { S().pending_text += text; }

void Input::NewFrame() {
    InputState& s = S();
    s.touches = s.pending_touches;
    const float dt = Time::unscaledDeltaTime();
    for (Touch& t : s.touches) t.deltaTime = dt;
    // What stays pending for the next frame: live touches turn stationary with no motion.
    std::vector<Touch> next;
    for (Touch t : s.pending_touches) {
        // Finished touches are already in the published list, so dropping them here gives them
        // exactly one frame.
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) continue;
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = Vector2::zero;
        next.push_back(t);
    }
    s.pending_touches = std::move(next);
    // The old state must be saved before it is overwritten, or the two would match and no button
    // would read as just pressed or released. The keys below follow the same order.
    s.previous_buttons = s.buttons;
    s.buttons = s.pending_buttons;
    s.mouse = s.pending_mouse;
    s.scroll = s.pending_scroll;
    s.pending_scroll = Vector2::zero;
    s.previous_keys = s.keys;
    s.keys = s.pending_keys;
    s.text = std::move(s.pending_text);
    // A moved-from string has an unspecified value, so it is emptied before new text is appended.
    s.pending_text.clear();
    for (const auto& pad : Gamepad::all()) pad->NextFrame();
}

void Input::Reset() {
    InputState& s = S();
    // The install list outlives the reset because engines still hold their hooks. Without it
    // Install would add a second hook, and two NewFrame calls per frame would wipe out the edges.
    auto installed = std::move(s.installed);
    s = InputState{};
    s.installed = std::move(installed);
    Gamepad::RemoveAll();
}

void Input::Install(Engine& engine) {
    auto& list = S().installed;
    std::erase_if(list, [](const auto& e) { return e.second.expired(); });
    for (const auto& e : list)
        if (e.first == &engine) return;
    // The hook owns the token and the list just watches it. Once the engine's hooks are destroyed
    // the token expires, so a later engine at the same address is not taken for an installed one.
    auto token = std::make_shared<int>(0);
    list.emplace_back(&engine, token);
    engine.AddHook(FramePhase::EarlyUpdate, [token] { Input::NewFrame(); }, 100);
}

}  // namespace OvraEngine
