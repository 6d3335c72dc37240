// A small text format that drives Input frame by frame, so a runner or a test can tap, drag,
// press keys and move gamepad controls without a device.
//
// One command per line; blank lines and lines starting with '#' are ignored. Every command
// starts with the frame number (0-based, counted by the player's Apply calls) at which it acts:
//
//   <frame> touch <finger> began|moved|stationary|ended|canceled <x> <y>
//   <frame> tap <x> <y> [finger]              began at <frame>, ended at <frame>+1
//   <frame> drag <x0> <y0> <x1> <y1> <steps> [finger]
//                                             began at <frame>, <steps> moves (one per frame),
//                                             ended in the frame after the last move
//   <frame> mouse <x> <y>                     mouse position
//   <frame> button <index> down|up            mouse button
//   <frame> scroll <dx> <dy>
//   <frame> key <name> down|up
//   <frame> text <characters...>              typed characters (rest of the line)
//   <frame> pad <control> <value> [<y>]       gamepad button value, or stick / dpad x y
//
// A malformed line makes Parse fail with "line N: reason"; nothing is half applied.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/input.h"

namespace OvraEngine {

struct InputScriptEvent {
    enum class Kind { Touch, Mouse, Button, Scroll, Key, Text, Pad };
    int frame = 0;
    Kind kind = Kind::Touch;
    int id = 0;  // finger or mouse button
    TouchPhase phase = TouchPhase::Began;
    Vector2 value;
    bool down = false;
    std::string name;  // key, pad control or text
    bool has_y = false;
};

class InputScript {
public:
    // Parsed script, or nothing with `error` set ("line 3: unknown command 'jump'").
    static std::optional<InputScript> Parse(std::string_view text, std::string* error = nullptr);
    // Reads and parses a file; an unreadable file is an error too.
    static std::optional<InputScript> Load(const std::string& path, std::string* error = nullptr);

    const std::vector<InputScriptEvent>& events() const { return events_; }
    int lastFrame() const;

private:
    std::vector<InputScriptEvent> events_;  // ordered by frame, then by line
};

// Feeds a script into Input. Call Apply() once per frame before Input::NewFrame (or let
// Install() do both at the start of each engine frame).
class InputScriptPlayer {
public:
    explicit InputScriptPlayer(InputScript script) : script_(std::move(script)) {}
    // Injects the commands of the current frame and moves to the next frame.
    void Apply();
    int frame() const { return frame_; }
    bool finished() const { return frame_ > script_.lastFrame(); }
    // Early-update hook on `engine` (ordered before Input's own hook) that applies the script.
    void Install(Engine& engine);

private:
    InputScript script_;
    int frame_ = 0;
    size_t next_ = 0;
};

}  // namespace OvraEngine
