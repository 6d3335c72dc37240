/*
 * Drives the UI widgets as a player would and checks their values, events and logs. The fixture
 * puts a raycasting canvas on the 800 x 600 screen and sends pointer input through one
 * EventSystem, so a tap travels from ProcessPointer to the widget under the point and on to its
 * listeners. Widgets are made centred under the canvas root, which is why the tests tap at (400,
 * 300). Typed text instead goes into Input and is consumed by the next Frame. Listeners capture
 * test locals by reference, so those locals have to outlive the last event.
 */
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"
#include "engine/ui/widgets.h"
#include "tests/engine/ui/ui_test_util.h"

namespace OvraEngine::testing {
namespace {

class WidgetTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        Canvas* canvas = MakeCanvas();
        canvas->gameObject()->AddComponent<GraphicRaycaster>();
        // MakeCanvas ensures a RectTransform on the canvas object, so this downcast succeeds;
        // widgets are parented to the result.
        root = dynamic_cast<RectTransform*>(canvas->transform());
        es = GameObject::Create("EventSystem")->AddComponent<EventSystem>();
    }
    // Builds a widget under the canvas root, with the Image added before the widget itself. The
    // default size of 100 x 40 around the centre covers x 350..450 and y 280..320.
    template <class W>
    W* Make(const std::string& name, Vector2 size = Vector2(100, 40)) {
        RectTransform* rt = MakeRect(name, root, size);
        rt->gameObject()->AddComponent<Image>();
        return rt->gameObject()->AddComponent<W>();
    }
    // A click takes two calls at the same point: the first reports the press, the second the
    // release.
    void Tap(Vector2 p) {
        es->ProcessPointer(0, p, true, false);
        es->ProcessPointer(0, p, false, true);
    }
    RectTransform* root = nullptr;
    EventSystem* es = nullptr;
};

TEST_F(WidgetTest, ButtonListenersAddOneAndRemoveAll) {
    Button* b = Make<Button>("button");
    int a = 0, c = 0;
    b->onClick().AddListener([&] { ++a; });
    b->onClick().AddListener([&] { ++a; });
    const int id = b->onClick().AddListener([&] { ++c; });
    Tap(Vector2(400, 300));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(c, 1);
    // Removal goes by the id AddListener returned, so the two other listeners still run: a goes
    // from 2 to 4 while c stays at 1.
    b->onClick().RemoveListener(id);
    Tap(Vector2(400, 300));
    EXPECT_EQ(c, 1);
    EXPECT_EQ(a, 4);
    b->onClick().RemoveAllListeners();
    EXPECT_EQ(b->onClick().GetListenerCount(), 0);
    Tap(Vector2(400, 300));
    EXPECT_EQ(a, 4);
}

TEST_F(WidgetTest, ButtonIgnoresClicksWhileNotInteractable) {
    Button* b = Make<Button>("button");
    int clicks = 0;
    b->onClick().AddListener([&] { ++clicks; });
    b->set_interactable(false);
    Tap(Vector2(400, 300));
    EXPECT_EQ(clicks, 0);
    b->set_interactable(true);
    // The group sits on the button's parent. The button's own flag is true again by now, so the
    // Disabled state below can come only from the group.
    auto* group = root->gameObject()->AddComponent<CanvasGroup>();
    group->set_interactable(false);
    Tap(Vector2(400, 300));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(b->currentSelectionState(), Selectable::SelectionState::Disabled);
    group->set_interactable(true);
    Tap(Vector2(400, 300));
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetTest, ListenerAddedDuringInvokeRunsFromTheNextCall) {
    UIEvent<int> ev;
    std::vector<int> seen;
    ev.AddListener([&](int v) {
        seen.push_back(v);
        // Were the new listener run within the same Invoke, seen would also hold 101.
        ev.AddListener([&](int w) { seen.push_back(100 + w); });
    });
    ev.Invoke(1);
    EXPECT_THAT(seen, ::testing::ElementsAre(1));
}

TEST_F(WidgetTest, ToggleFlipsAndGroupsKeepOneOn) {
    ToggleGroup* group = GameObject::Create("group")->AddComponent<ToggleGroup>();
    Toggle* a = Make<Toggle>("a");
    Toggle* b = Make<Toggle>("b");
    // A new toggle starts on. Turning b off silently leaves a as the one that is on when both join
    // the group.
    b->SetIsOnWithoutNotify(false);
    std::vector<std::string> log;
    a->onValueChanged().AddListener([&](bool on) { log.push_back(std::string("a=") + (on ? "1" : "0")); });
    b->onValueChanged().AddListener([&](bool on) { log.push_back(std::string("b=") + (on ? "1" : "0")); });
    a->set_group(group);
    b->set_group(group);
    // Turning b on makes the group turn a off first, hence "a=0" ahead of "b=1" in the log.
    b->set_isOn(true);
    EXPECT_FALSE(a->isOn());
    EXPECT_THAT(log, ::testing::ElementsAre("a=0", "b=1"));
    b->set_isOn(false);  // the last one on stays on
    EXPECT_TRUE(b->isOn());
    group->set_allowSwitchOff(true);
    b->set_isOn(false);
    EXPECT_FALSE(group->AnyTogglesOn());

    // Shares its centre with a and b but is created last, so it takes the tap. It starts on and
    // has no group, so one tap may turn it off.
    Toggle* solo = Make<Toggle>("solo", Vector2(50, 50));
    bool last = true;
    solo->onValueChanged().AddListener([&](bool on) { last = on; });
    Tap(Vector2(400, 300));
    EXPECT_FALSE(solo->isOn());
    EXPECT_FALSE(last);
}

TEST_F(WidgetTest, SliderClampsRoundsAndFollowsThePointer) {
    Slider* s = Make<Slider>("slider", Vector2(200, 20));  // x 300..500
    s->set_minValue(10);
    s->set_maxValue(20);
    std::vector<float> seen;
    s->onValueChanged().AddListener([&](float v) { seen.push_back(v); });
    s->set_value(25);
    EXPECT_FLOAT_EQ(s->value(), 20);
    // Normalized over the range 10..20: (12.6 - 10) / 10 = 0.26.
    s->set_value(12.6f);
    EXPECT_FLOAT_EQ(s->normalizedValue(), 0.26f);
    // Switching to whole numbers rounds the current 12.6 to 13 at once and notifies, which gives
    // the third entry in seen.
    s->set_wholeNumbers(true);
    EXPECT_FLOAT_EQ(s->value(), 13);
    s->SetValueWithoutNotify(11);
    EXPECT_THAT(seen, ::testing::ElementsAre(20, 12.6f, 13));
    s->set_wholeNumbers(false);
    // (450 - 300) / 200 = 0.75 of the track, so 10 + 0.75 * 10 = 17.5. Whole numbers had to be off
    // again or this would be rounded.
    es->ProcessPointer(0, Vector2(450, 300), true, false);  // three quarters along
    EXPECT_NEAR(s->value(), 17.5f, 1e-3f);
    es->ProcessPointer(0, Vector2(320, 300), false, false);  // drags at once, no threshold
    EXPECT_NEAR(s->value(), 11.0f, 1e-3f);
    es->ProcessPointer(0, Vector2(320, 300), false, true);
    s->set_direction(Slider::Direction::RightToLeft);
    // The same point now counts from the right end: 1 - 0.75 = 0.25, so the value is 12.5.
    es->ProcessPointer(0, Vector2(450, 300), true, false);
    EXPECT_NEAR(s->value(), 12.5f, 1e-3f);
}

TEST_F(WidgetTest, InputFieldValidatesLimitsAndSubmits) {
    InputField* f = Make<InputField>("field");
    Text* label = MakeRect("label", f->rectTransform())->gameObject()->AddComponent<Text>();
    f->set_textComponent(label);
    std::vector<std::string> changed, ended;
    f->onValueChanged().AddListener([&](std::string s) { changed.push_back(s); });
    f->onEndEdit().AddListener([&](std::string s) { ended.push_back(s); });
    f->set_characterLimit(3);
    f->set_contentType(InputField::ContentType::IntegerNumber);
    Tap(Vector2(400, 300));  // focuses
    EXPECT_TRUE(f->isFocused());
    // Characters are checked one at a time: x is not part of an integer, and the final 3 would
    // exceed the limit of three characters. Each accepted character raises its own change event.
    Input::AddInputString("-1x23");
    Frame();
    EXPECT_EQ(f->text(), "-12");
    EXPECT_EQ(label->text(), "-12");
    EXPECT_THAT(changed, ::testing::ElementsAre("-", "-1", "-12"));
    // The backspace removes the 2, a fourth change event, and the newline then ends the edit with
    // "-1".
    Input::AddInputString("\b\n");
    Frame();
    EXPECT_EQ(f->text(), "-1");
    EXPECT_FALSE(f->isFocused());
    EXPECT_THAT(ended, ::testing::ElementsAre("-1"));
    Input::AddInputString("5");
    Frame();
    EXPECT_EQ(f->text(), "-1");  // no longer focused
    f->SetTextWithoutNotify("abc");
    EXPECT_EQ(changed.size(), 4u);
}

TEST_F(WidgetTest, DropdownShowsTheChosenOption) {
    Dropdown* d = Make<Dropdown>("dropdown");
    Text* caption = MakeRect("caption", d->rectTransform())->gameObject()->AddComponent<Text>();
    d->set_captionText(caption);
    d->AddOptions(std::vector<std::string>{"low", "mid", "high"});
    EXPECT_EQ(caption->text(), "low");
    std::vector<int> seen;
    d->onValueChanged().AddListener([&](int v) { seen.push_back(v); });
    d->set_value(2);
    d->set_value(9);  // clamped to the last, unchanged
    EXPECT_EQ(caption->text(), "high");
    EXPECT_THAT(seen, ::testing::ElementsAre(2));
    Tap(Vector2(400, 300));
    EXPECT_TRUE(d->IsExpanded());
    // Clearing also brings the value back from 2 to 0 and empties the caption.
    d->ClearOptions();
    EXPECT_EQ(d->value(), 0);
    EXPECT_EQ(caption->text(), "");
}

TEST_F(WidgetTest, EventTriggerRunsTheMatchingEntries) {
    EventTrigger* t = Make<EventTrigger>("trigger");
    std::vector<std::string> log;
    t->AddEntry(EventTriggerType::PointerDown).callback.AddListener([&](BaseEventData*) { log.push_back("down"); });
    auto& click = t->AddEntry(EventTriggerType::PointerClick);
    click.callback.AddListener([&](BaseEventData* e) {
        log.push_back("click" + std::to_string(static_cast<PointerEventData*>(e)->clickCount));
    });
    Tap(Vector2(400, 300));
    EXPECT_THAT(log, ::testing::ElementsAre("down", "click1"));
    EXPECT_EQ(t->triggers().size(), 2u);
}

TEST_F(WidgetTest, TypesAreFoundByTheirRegisteredNames) {
    InputField* f = Make<InputField>("field");
    const TypeInfo* t = TypeRegistry::TypeOf(f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name(), "InputField");
    EXPECT_EQ(t->fullName(), "OvraEngine.UI.InputField");
    EXPECT_EQ(f->gameObject()->GetComponent("OvraEngine.UI.Image"), f->GetComponent<Image>());
    EXPECT_EQ(f->gameObject()->GetComponent("RectTransform"), f->transform());
    Component* added = f->gameObject()->AddComponent("OvraEngine.UI.Button");
    EXPECT_NE(dynamic_cast<Button*>(added), nullptr);
    EXPECT_EQ(f->gameObject()->AddComponent("OvraEngine.UI.Graphic"), nullptr);  // abstract
}

}  // namespace
}  // namespace OvraEngine::testing
