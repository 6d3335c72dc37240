/*
 * Checks the static Input state, gamepads, and scripts that replay input frame by frame. Keys,
 * buttons and touches are set as pending values and become readable at the next NewFrame, which
 * also ends the previous frame's edges. Gamepad values are readable at once, and NewFrame only
 * moves them into the previous-frame slot. A script player has to apply its events before
 * NewFrame, either by hand or through the hook it installs in the engine.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "engine/core/core.h"
#include "engine/input/gamepad.h"
#include "engine/input/input.h"
#include "engine/input/input_script.h"

namespace OvraEngine {
namespace {

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = std::make_unique<Engine>();
        // Input is static, so it is reset on both sides of a test, and in TearDown while the
        // engine still exists.
        Input::Reset();
    }
    void TearDown() override {
        Input::Reset();
        engine_.reset();
    }
    std::unique_ptr<Engine> engine_;
};

TEST_F(InputTest, KeysAndButtonsReportTheirEdgesForOneFrame) {
    Input::SetKey("Space", true);
    Input::SetMouseButton(0, true);
    EXPECT_FALSE(Input::GetKey("space"));  // pending until the next frame
    Input::NewFrame();
    EXPECT_TRUE(Input::GetKey("space"));
    // Key names ignore case: Space, space and SPACE are one key.
    EXPECT_TRUE(Input::GetKeyDown("SPACE"));
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::anyKeyDown());
    Input::NewFrame();
    EXPECT_TRUE(Input::GetKey("space"));
    EXPECT_FALSE(Input::GetKeyDown("space"));
    EXPECT_TRUE(Input::GetMouseButton(0));
    Input::SetKey("space", false);
    Input::SetMouseButton(0, false);
    Input::NewFrame();
    EXPECT_TRUE(Input::GetKeyUp("space"));
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(9));  // out of range reads as up
}

TEST_F(InputTest, TouchesGoStationaryThenAwayAfterTheyEnd) {
    Input::SetTouch(7, Vector2(10, 20), TouchPhase::Began);
    Input::NewFrame();
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 7);
    Input::NewFrame();
    // Without new events a held finger turns from Began to Stationary by itself.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    Input::SetTouch(7, Vector2(15, 20), TouchPhase::Moved);
    Input::SetTouch(7, Vector2(18, 24), TouchPhase::Moved);
    Input::NewFrame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // The distance is measured from the last published position, 18 - 10 = 8 and 24 - 20 = 4, and
    // not from the pending move to (15, 20).
    EXPECT_FLOAT_EQ(Input::GetTouch(0).deltaPosition.x, 8);  // both moves of the frame
    EXPECT_FLOAT_EQ(Input::GetTouch(0).deltaPosition.y, 4);
    Input::SetTouch(7, Vector2(18, 24), TouchPhase::Ended);
    Input::NewFrame();
    // An ended touch stays visible for exactly one frame, so game code can react to it, and is
    // dropped by the next.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Input::NewFrame();
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 0);  // logged, blank touch
}

TEST_F(InputTest, InstalledHookPublishesEachFrameOnce) {
    Input::Install(*engine_);
    // Installing twice must leave one hook. Two would call NewFrame twice per tick, and the
    // key-down edge would be gone before the check after the first tick.
    Input::Install(*engine_);
    Input::SetKey("a", true);
    engine_->Tick(0.016);
    EXPECT_TRUE(Input::GetKeyDown("a"));
    engine_->Tick(0.016);
    EXPECT_FALSE(Input::GetKeyDown("a"));  // a second hook would have cleared the edge too early anyway
    EXPECT_TRUE(Input::GetKey("a"));
}

TEST_F(InputTest, GamepadControlsByNameWithPreviousFrameValues) {
    Gamepad* pad = Gamepad::Add();
    EXPECT_EQ(Gamepad::current(), pad);
    EXPECT_NE(pad->GetChildControl<ButtonControl>("buttonSouth"), nullptr);
    // The typed lookup returns null both for an unknown name and for a control of another type, so
    // callers must check the result.
    EXPECT_EQ(pad->GetChildControl<StickControl>("buttonSouth"), nullptr);  // a button, not a stick
    EXPECT_EQ(pad->GetChildControl<ButtonControl>("leftStick"), nullptr);
    EXPECT_NE(pad->GetChildControl<DpadControl>("dpad"), nullptr);
    EXPECT_EQ(pad->GetChildControl("nothing"), nullptr);
    auto* stick = pad->GetChildControl<StickControl>("leftStick");
    EXPECT_FALSE(stick->IsActuated());
    EXPECT_TRUE(pad->SetVector("leftStick", Vector2(0.3f, 0.3f)));
    // The value counts without a NewFrame, unlike keys. Actuated means away from rest, while
    // pressed needs a magnitude of 0.5; here it is the square root of 0.18.
    EXPECT_TRUE(stick->IsActuated());
    EXPECT_FALSE(stick->IsPressed());  // magnitude 0.42 is below the 0.5 press point
    EXPECT_FLOAT_EQ(stick->ReadValueFromPreviousFrame().x, 0);
    Input::NewFrame();
    EXPECT_FLOAT_EQ(stick->ReadValueFromPreviousFrame().x, 0.3f);
    auto* south = pad->GetChildControl<ButtonControl>("buttonSouth");
    pad->SetButton("buttonSouth", 1);
    EXPECT_TRUE(south->IsPressed());
    EXPECT_TRUE(south->WasPressedThisFrame());
    Input::NewFrame();
    EXPECT_FALSE(south->WasPressedThisFrame());
    // Setting a stick as a button is refused, and the return value tells.
    EXPECT_FALSE(pad->SetButton("leftStick", 1));
    Gamepad::Remove(pad);
    EXPECT_EQ(Gamepad::current(), nullptr);
}

TEST_F(InputTest, ScriptExpandsTapsAndDragsFrameByFrame) {
    std::string error;
    auto script = InputScript::Parse(
        "# tap then drag\n"
        "0 tap 100 200\n"
        "3 drag 10 10 30 10 2 1\n"
        "5 key escape down\n"
        "6 text hi there\n",
        &error);
    ASSERT_TRUE(script) << error;
    InputScriptPlayer player(*script);
    std::vector<std::string> seen;
    // Each entry reads frame:finger:phase@x, with Began as 0, Moved as 1 and Ended as 3. The tap
    // begins at frame 0 and ends at 1. The drag with 2 steps begins at frame 3 on x 10, moves to
    // 20 and 30, and ends at frame 6. Frame 7 adds nothing, which shows that text and edges do not
    // repeat.
    for (int frame = 0; frame <= 7; ++frame) {
        player.Apply();
        Input::NewFrame();
        for (const Touch& t : Input::touches())
            seen.push_back(std::to_string(frame) + ":" + std::to_string(t.fingerId) + ":" +
                           std::to_string(static_cast<int>(t.phase)) + "@" + std::to_string(static_cast<int>(t.position.x)));
        if (Input::GetKeyDown("escape")) seen.push_back(std::to_string(frame) + ":escape");
        if (!Input::inputString().empty()) seen.push_back(std::to_string(frame) + ":" + Input::inputString());
    }
    EXPECT_THAT(seen, ::testing::ElementsAre("0:0:0@100", "1:0:3@100", "3:1:0@10", "4:1:1@20", "5:1:1@30",
                                             "5:escape", "6:1:3@30", "6:hi there"));
    EXPECT_TRUE(player.finished());
}

TEST_F(InputTest, MalformedScriptsFailWithTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"0 jump 1 2", "line 1: unknown command 'jump'"},
        {"\n\nx tap 1 2", "line 3: bad frame number 'x'"},
        {"0 tap 1", "line 1: expected: tap <x> <y> [finger]"},
        {"0 touch 1 sideways 2 3", "line 1: expected: touch <finger> <phase> <x> <y>"},
        {"0 button 9 down", "line 1: expected: button <0-6> down|up"},
        {"0 drag 0 0 1 1 0", "line 1: expected: drag <x0> <y0> <x1> <y1> <steps> [finger]"},
        {"-1 mouse 1 2", "line 1: bad frame number '-1'"},
        {"0 mouse 1 nan", "line 1: expected: mouse <x> <y>"},
        {"0", "line 1: missing command"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(InputScript::Parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    std::string error;
    EXPECT_FALSE(InputScript::Load("/nonexistent/input.txt", &error));
    EXPECT_EQ(error, "cannot read input script '/nonexistent/input.txt'");
}

TEST_F(InputTest, ScriptPlayerDrivesTheEngineAndGamepad) {
    // The scope below closes the stream, so the text is on disk before Load reads it.
    const std::string path = std::string(OVRA_BUILD_DIR) + "/input_script_test.txt";
    {
        std::ofstream out(path);
        // The first line ends in CR LF and the others in LF; a carriage return left on the value
        // would spoil the number.
        out << "0 pad buttonSouth 1\r\n1 pad leftStick 0.5 -0.5\n2 pad bogus 1\n";
    }
    std::string error;
    auto script = InputScript::Load(path, &error);
    ASSERT_TRUE(script) << error;
    // The script is fully parsed by now, so the file can go before the player runs.
    std::remove(path.c_str());
    InputScriptPlayer player(*script);
    player.Install(*engine_);
    engine_->Tick(0.016);
    // The test adds no gamepad itself, so one has to appear when the first pad line is applied.
    ASSERT_NE(Gamepad::current(), nullptr);
    EXPECT_TRUE(Gamepad::current()->GetChildControl("buttonSouth")->IsPressed());
    engine_->Tick(0.016);
    auto* stick = Gamepad::current()->GetChildControl<StickControl>("leftStick");
    EXPECT_FLOAT_EQ(stick->ReadValue().y, -0.5f);
    engine_->Tick(0.016);  // an unknown control is a warning, nothing else
    EXPECT_TRUE(player.finished());
}

}  // namespace
}  // namespace OvraEngine
