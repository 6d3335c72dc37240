/*
 * Turns script text into a flat list of single-frame events and replays them into Input. Parse
 * expands tap and drag into touch events on successive frames and sorts the result by frame; Apply
 * walks that list with a cursor that moves forward. Apply has to run before Input::NewFrame, which
 * publishes the pending state it writes. A bad line rejects the whole script, while a pad control
 * that does not fit is logged during playback.
 */
#include "engine/input/input_script.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/input/gamepad.h"

namespace OvraEngine {

namespace {

std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> out;
    std::istringstream in{std::string(line)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

bool ToInt(const std::string& s, int& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    // The whole word must be a number: '12x' stops at the x and fails, and so does '+3', as
    // from_chars takes no plus sign.
    return ec == std::errc() && p == end;
}

bool ToFloat(const std::string& s, float& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    // from_chars also accepts 'inf' and 'nan', so those are refused here.
    return ec == std::errc() && p == end && std::isfinite(out);
}

bool ToPhase(const std::string& s, TouchPhase& out) {
    static const std::pair<const char*, TouchPhase> kNames[] = {{"began", TouchPhase::Began},
                                                                {"moved", TouchPhase::Moved},
                                                                {"stationary", TouchPhase::Stationary},
                                                                {"ended", TouchPhase::Ended},
                                                                {"canceled", TouchPhase::Canceled}};
    for (const auto& [n, p] : kNames)
        if (s == n) {
            out = p;
            return true;
        }
    return false;
}

bool ToDown(const std::string& s, bool& out) {
    if (s == "down") return (out = true), true;
    if (s == "up") return (out = false), true;
    return false;
}

}  // namespace

std::optional<InputScript> InputScript::Parse(std::string_view text, std::string* error) {
    InputScript script;
    int line_no = 0;
    size_t pos = 0;
    // Returning nothing drops the local script with the events gathered so far. line_no counts
    // blank and comment lines too, so it matches an editor's numbering.
    auto fail = [&](const std::string& why) -> std::optional<InputScript> {
        if (error) *error = "line " + std::to_string(line_no) + ": " + why;
        return std::nullopt;
    };
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++line_no;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto w = Words(line);
        if (w.empty() || w[0][0] == '#') {
            if (nl == text.size()) break;
            continue;
        }
        InputScriptEvent e;
        if (!ToInt(w[0], e.frame) || e.frame < 0) return fail("bad frame number '" + w[0] + "'");
        if (w.size() < 2) return fail("missing command");
        const std::string& cmd = w[1];
        // Counts the words after frame and command: need(2, 3) accepts lines of 4 or 5 words. It
        // stands first in its conditions so that the w[i] reads after it stay in range.
        auto need = [&](size_t lo, size_t hi) { return w.size() >= lo + 2 && w.size() <= hi + 2; };
        auto f = [&](size_t i, float& out) { return ToFloat(w[i], out); };
        if (cmd == "touch") {
            if (!need(4, 4) || !ToInt(w[2], e.id) || !ToPhase(w[3], e.phase) || !f(4, e.value.x) || !f(5, e.value.y))
                return fail("expected: touch <finger> <phase> <x> <y>");
            e.kind = InputScriptEvent::Kind::Touch;
            script.events_.push_back(e);
        } else if (cmd == "tap") {
            if (!need(2, 3) || !f(2, e.value.x) || !f(3, e.value.y) || (w.size() == 5 && !ToInt(w[4], e.id)))
                return fail("expected: tap <x> <y> [finger]");
            e.kind = InputScriptEvent::Kind::Touch;
            e.phase = TouchPhase::Began;
            script.events_.push_back(e);
            // '10 tap 5 5' gives Began at frame 10 and Ended at frame 11. In one frame the second
            // SetTouch would overwrite the phase, and Began would not be published.
            e.frame += 1;
            e.phase = TouchPhase::Ended;
            script.events_.push_back(e);
        } else if (cmd == "drag") {
            Vector2 a, b;
            int steps = 0;
            if (!need(5, 6) || !f(2, a.x) || !f(3, a.y) || !f(4, b.x) || !f(5, b.y) || !ToInt(w[6], steps) || steps < 1 ||
                (w.size() == 8 && !ToInt(w[7], e.id)))
                return fail("expected: drag <x0> <y0> <x1> <y1> <steps> [finger]");
            e.kind = InputScriptEvent::Kind::Touch;
            e.phase = TouchPhase::Began;
            e.value = a;
            script.events_.push_back(e);
            for (int i = 1; i <= steps; ++i) {
                e.frame += 1;
                e.phase = TouchPhase::Moved;
                // '0 drag 0 0 100 0 4' begins at x 0 in frame 0, moves to 25, 50, 75 and 100 in
                // frames 1 to 4, and ends in frame 5. The last factor is exactly 1, so the final
                // move lands on the end point.
                e.value = Vector2::LerpUnclamped(a, b, static_cast<float>(i) / static_cast<float>(steps));
                script.events_.push_back(e);
            }
            e.frame += 1;
            e.phase = TouchPhase::Ended;
            script.events_.push_back(e);
        } else if (cmd == "mouse" || cmd == "scroll") {
            if (!need(2, 2) || !f(2, e.value.x) || !f(3, e.value.y)) return fail("expected: " + cmd + " <x> <y>");
            e.kind = cmd == "mouse" ? InputScriptEvent::Kind::Mouse : InputScriptEvent::Kind::Scroll;
            script.events_.push_back(e);
        } else if (cmd == "button") {
            if (!need(2, 2) || !ToInt(w[2], e.id) || e.id < 0 || e.id > 6 || !ToDown(w[3], e.down))
                return fail("expected: button <0-6> down|up");
            e.kind = InputScriptEvent::Kind::Button;
            script.events_.push_back(e);
        } else if (cmd == "key") {
            if (!need(2, 2) || !ToDown(w[3], e.down)) return fail("expected: key <name> down|up");
            e.kind = InputScriptEvent::Kind::Key;
            e.name = w[2];
            script.events_.push_back(e);
        } else if (cmd == "text") {
            // Taken from the raw line, because splitting into words would lose the spacing. The
            // frame word is a number, so the first match is the command. One space goes as
            // separator, and further ones are typed.
            const size_t at = line.find("text");
            std::string_view rest = line.substr(at + 4);
            if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
            e.kind = InputScriptEvent::Kind::Text;
            e.name = std::string(rest);
            script.events_.push_back(e);
        } else if (cmd == "pad") {
            if (!need(2, 3) || !f(3, e.value.x) || (w.size() == 5 && !f(4, e.value.y)))
                return fail("expected: pad <control> <value> [<y>]");
            e.kind = InputScriptEvent::Kind::Pad;
            e.name = w[2];
            e.has_y = w.size() == 5;
            script.events_.push_back(e);
        } else {
            return fail("unknown command '" + cmd + "'");
        }
        if (nl == text.size()) break;
    }
    // A tap or drag adds later frames before the next line is read: a drag over frames 0 to 5 may
    // be followed by a key at frame 2. Apply stops at the first event not yet due, so it needs
    // ascending frames. The stable sort keeps line order within a frame.
    std::stable_sort(script.events_.begin(), script.events_.end(),
                     [](const InputScriptEvent& a, const InputScriptEvent& b) { return a.frame < b.frame; });
    return script;
}

std::optional<InputScript> InputScript::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read input script '" + path + "'";
        return std::nullopt;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return Parse(ss.str(), error);
}

// The -1 for an empty script makes finished() true at once, since frame 0 is already past it.
int InputScript::lastFrame() const { return events_.empty() ? -1 : events_.back().frame; }

void InputScriptPlayer::Apply() {
    const auto& ev = script_.events();
    while (next_ < ev.size() && ev[next_].frame <= frame_) {
        const InputScriptEvent& e = ev[next_++];
        switch (e.kind) {
            case InputScriptEvent::Kind::Touch: Input::SetTouch(e.id, e.value, e.phase); break;
            case InputScriptEvent::Kind::Mouse: Input::SetMousePosition(e.value); break;
            case InputScriptEvent::Kind::Button: Input::SetMouseButton(e.id, e.down); break;
            case InputScriptEvent::Kind::Scroll: Input::AddMouseScroll(e.value); break;
            case InputScriptEvent::Kind::Key: Input::SetKey(e.name, e.down); break;
            case InputScriptEvent::Kind::Text: Input::AddInputString(e.name); break;
            case InputScriptEvent::Kind::Pad: {
                Gamepad* pad = Gamepad::current();
                if (!pad) pad = Gamepad::Add();
                // The count of numbers picks the kind: 'pad leftStick 0.5' goes to SetButton,
                // which refuses a stick, so a warning is logged and playback goes on.
                const bool ok = e.has_y ? pad->SetVector(e.name, e.value) : pad->SetButton(e.name, e.value.x);
                if (!ok) Debug::LogWarning(Format("input script: no gamepad control '{0}' of that kind", e.name));
                break;
            }
        }
    }
    // Counts even when nothing was due, so that later events get their turn and finished() turns
    // true after the last one.
    ++frame_;
}

void InputScriptPlayer::Install(Engine& engine) {
    // The hook keeps a plain pointer to this player, so the player must stay alive and in place
    // while the engine can run it. Order 50 puts it ahead of Input's hook at 100. Install it once
    // per engine, as each call adds another hook.
    engine.AddHook(FramePhase::EarlyUpdate, [this] { Apply(); }, 50);
    Input::Install(engine);
}

}  // namespace OvraEngine
