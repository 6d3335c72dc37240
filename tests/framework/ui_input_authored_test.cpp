// The authored fields of the pointer components survive a copy of their tree; references inside
// the tree point at the copy.
#include "engine/serialize/serialize.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_types.h"
#include "framework/ui_input/ui_event_trigger.h"
#include "framework/ui_input/ui_joystick.h"
#include "tests/engine/ui/ui_test_util.h"

namespace {

using namespace OvraEngine;
using OvraEngine::testing::UITest;

// Builds a panel holding a scroll rect, event triggers and a joystick, copies it with Instantiate
// and compares the components of the copy with what was set on the source. One reference points
// inside the copied tree and one points outside it, so both ways of handling references are
// covered. SetUp registers the authored data and the interface types before any test copies a
// tree.
class UIInputAuthoredTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        InitializeAuthoredData();
        RegisterUITypes();
    }
};

TEST_F(UIInputAuthoredTest, CopiesKeepTheAuthoredFields) {
    Canvas* canvas = MakeCanvas();
    auto* root = dynamic_cast<RectTransform*>(canvas->transform());
    RectTransform* panel = MakeRect("panel", root, Vector2(300, 300));
    auto* scroll = panel->gameObject()->AddComponent<ScrollRect>();
    RectTransform* item = MakeRect("item", panel);
    auto* drag = item->gameObject()->AddComponent<ovra::UIDragEventTrigger>();
    // The scroll rect sits on the panel, so this reference stays inside the tree that is copied.
    drag->scroll_rect = WeakRef<ScrollRect>(scroll);
    drag->is_drag_self = false;
    auto* trigger = item->gameObject()->AddComponent<ovra::UIEventTrigger>();
    trigger->SetLongPressTime(0.3f);
    // Set so that the empty function on the copy proves it was left behind.
    trigger->SetEnterFunc([] {});
    item->gameObject()->AddComponent<ovra::UIPassEvent>()->set_switch_pass(false);
    RectTransform* ring = MakeRect("Joystick", panel);
    MakeRect("DeadZone", ring, Vector2(10, 10));
    MakeRect("Touch", ring, Vector2(30, 30));
    // Added after the ring, dead zone and knob exist, because the joystick measures them when it
    // wakes.
    auto* stick = panel->gameObject()->AddComponent<ovra::UIJoystick>();
    stick->is_pos_fixed_ = true;
    // The canvas is above the panel and so outside the copied tree.
    stick->canvas_ = WeakRef<Canvas>(canvas);

    RectTransform* copy = Instantiate(panel, root, false);
    ASSERT_NE(copy, nullptr);
    auto* drag2 = copy->GetComponentInChildren<ovra::UIDragEventTrigger>();
    ASSERT_NE(drag2, nullptr);
    // The reference now leads to the copy's own scroll rect, not to the source's.
    EXPECT_EQ(drag2->scroll_rect.Get(), copy->GetComponent<ScrollRect>());
    EXPECT_FALSE(drag2->is_drag_self);
    auto* trigger2 = copy->GetComponentInChildren<ovra::UIEventTrigger>();
    ASSERT_NE(trigger2, nullptr);
    EXPECT_FLOAT_EQ(trigger2->longPressTime(), 0.3f);
    EXPECT_FALSE(trigger2->OnEnterFunc);  // delegates are never copied
    EXPECT_FALSE(copy->GetComponentInChildren<ovra::UIPassEvent>()->switch_pass());
    auto* stick2 = copy->GetComponent<ovra::UIJoystick>();
    ASSERT_NE(stick2, nullptr);
    EXPECT_TRUE(stick2->is_pos_fixed_);
    // A target outside the copied tree is kept as it is: both joysticks share the canvas.
    EXPECT_EQ(stick2->canvas_.Get(), canvas);
    EXPECT_FLOAT_EQ(stick2->areaRadius(), 50);  // measured its own copied layout on waking
}

}  // namespace
