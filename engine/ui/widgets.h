// The engine's interface widgets: selectable base, button, toggle (and groups), slider, input
// field, drop-down, and the event trigger with authored entries.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/math/color.h"
#include "engine/ui/event_system.h"
#include "engine/input/input.h"
#include "engine/ui/ui_event.h"

namespace OvraEngine {

// Declares interactive controls that receive pointer, selection and submit events through handler
// interfaces and report results through UIEvent members. Selectable holds the interaction state
// that the button, toggle, slider, input field and drop-down build on. In the last four, a value
// setter and its silent twin go to one private function with a notify flag, so both take the same
// path and differ in whether listeners should hear of it. Graphics, texts, rects and the toggle
// group are linked by bare pointers that start null. EventTrigger stands apart from Selectable:
// its handlers pass an event type and the event data to one private Run.
class Graphic;
class Image;
class RectTransform;
class Sprite;
class Text;

class Selectable : public UIBehaviour,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler {
public:
    enum class SelectionState { Normal, Highlighted, Pressed, Selected, Disabled };

    // Returns this widget's own switch alone. Ask IsInteractable() before acting on input, because
    // a canvas group above can block a widget whose switch is still true.
    bool interactable() const { return interactable_; }
    void set_interactable(bool v);
    Graphic* targetGraphic() const { return target_graphic_; }
    // Stores the pointer and does nothing else, so the old and new graphics are not touched here.
    // Null is the starting value, so code that uses the target must allow for it.
    void set_targetGraphic(Graphic* g) { target_graphic_ = g; }
    // The switch and every canvas group above allow interaction.
    bool IsInteractable() const;
    // Turning interactable off does not make the widget inactive: this answer comes from the
    // component's active and enabled state, not from interactable_.
    bool IsActive() const override { return isActiveAndEnabled(); }
    SelectionState currentSelectionState() const;
    bool isPointerInside() const { return pointer_inside_; }
    bool isPointerDown() const { return pointer_down_; }
    void Select();

    void OnPointerDown(PointerEventData* e) override;
    void OnPointerUp(PointerEventData* e) override;
    void OnPointerEnter(PointerEventData* e) override;
    void OnPointerExit(PointerEventData* e) override;
    void OnSelect(BaseEventData* e) override;
    void OnDeselect(BaseEventData* e) override;
    void OnDisable() override;

    // The list holds bare pointers, so do not keep one beyond the life of its widget.
    static const std::vector<Selectable*>& allSelectables();
    ~Selectable() override;
    void OnEnable() override;

private:
    bool interactable_ = true;
    Graphic* target_graphic_ = nullptr;
    // These three flags are private with no setter, so a derived widget that overrides a pointer
    // or selection handler cannot update them itself. It has to call the Selectable version for
    // the shared state to follow.
    bool pointer_inside_ = false;
    bool pointer_down_ = false;
    bool has_selection_ = false;
};

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    // Hands out the button's own event by reference, so listeners are added to the button itself
    // and not to a copy. Binding the result to a plain auto variable would not give that
    // reference.
    UIEvent<>& onClick() { return on_click_; }
    void OnPointerClick(PointerEventData* e) override;
    void OnSubmit(BaseEventData* e) override;

private:
    UIEvent<> on_click_;
};

// Toggle and ToggleGroup point at each other, so the group's name has to be known before Toggle is
// defined.
class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    bool isOn() const { return is_on_; }
    void set_isOn(bool v) { Set(v, true); }
    // Meant for bringing a toggle in line with stored data, where telling listeners could send the
    // same change round again.
    void SetIsOnWithoutNotify(bool v) { Set(v, false); }
    UIEvent<bool>& onValueChanged() { return on_value_changed_; }
    // The checkmark shown while on.
    Graphic* graphic() const { return graphic_; }
    void set_graphic(Graphic* g);
    ToggleGroup* group() const { return group_; }
    void set_group(ToggleGroup* g);

    void OnPointerClick(PointerEventData* e) override;
    void OnSubmit(BaseEventData* e) override;
    void OnDestroy() override;
    ~Toggle() override;

private:
    // Gives the group access to the toggle's private members, such as Set with its notify flag and
    // the group_ link.
    friend class ToggleGroup;
    void Set(bool v, bool notify);
    void UpdateGraphic();
    // A new toggle starts on, so one that should start off has to be set so explicitly.
    bool is_on_ = true;
    Graphic* graphic_ = nullptr;
    // The link runs both ways through bare pointers: the toggle names its group and the group
    // lists its toggles. Whichever goes first has to be removed from the other, or a dangling
    // pointer stays behind.
    ToggleGroup* group_ = nullptr;
    UIEvent<bool> on_value_changed_;
};

class ToggleGroup : public UIBehaviour {
public:
    bool allowSwitchOff() const { return allow_switch_off_; }
    // Changes the rule alone. Setting it to false while no toggle is on does not turn one on here.
    void set_allowSwitchOff(bool v) { allow_switch_off_ = v; }
    void NotifyToggleOn(Toggle* t, bool notify = true);
    void RegisterToggle(Toggle* t);
    void UnregisterToggle(Toggle* t);
    bool AnyTogglesOn() const;
    void SetAllTogglesOff(bool notify = true);
    // Returned by value, so a caller can switch toggles while looping over the result without
    // upsetting the loop. The pointers in it are still not owned.
    std::vector<Toggle*> ActiveToggles() const;
    ~ToggleGroup() override;

private:
    bool allow_switch_off_ = false;
    std::vector<Toggle*> toggles_;
};

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
public:
    enum class Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

    float minValue() const { return min_; }
    void set_minValue(float v);
    float maxValue() const { return max_; }
    void set_maxValue(float v);
    bool wholeNumbers() const { return whole_; }
    void set_wholeNumbers(bool v);
    float value() const;
    void set_value(float v) { Set(v, true); }
    void SetValueWithoutNotify(float v) { Set(v, false); }
    float normalizedValue() const;
    void set_normalizedValue(float v);
    Direction direction() const { return direction_; }
    void set_direction(Direction d);
    RectTransform* fillRect() const { return fill_rect_; }
    void set_fillRect(RectTransform* r);
    RectTransform* handleRect() const { return handle_rect_; }
    void set_handleRect(RectTransform* r);
    UIEvent<float>& onValueChanged() { return on_value_changed_; }

    // Replaces the handler inherited from Selectable, whose press flag is private, so a body that
    // should keep the pressed state has to call the base version too.
    void OnPointerDown(PointerEventData* e) override;
    void OnDrag(PointerEventData* e) override;
    void OnInitializePotentialDrag(PointerEventData* e) override;

private:
    void Set(float v, bool notify);
    float ClampValue(float v) const;
    void UpdateVisuals();
    void UpdateDrag(PointerEventData* e);
    // Gives 0 for the two horizontal directions and 1 for the two vertical ones. The || binds
    // tighter than ?:, so both comparisons form the condition: BottomToTop fails both and yields
    // 1.
    int Axis() const { return direction_ == Direction::LeftToRight || direction_ == Direction::RightToLeft ? 0 : 1; }
    // Together with Axis() this splits a direction into an axis and a sign: TopToBottom gives axis
    // 1 and true, LeftToRight gives axis 0 and false. A new direction would need a place in both
    // functions.
    bool Reversed() const { return direction_ == Direction::RightToLeft || direction_ == Direction::TopToBottom; }
    // A new slider runs from 0 to 1 and stands at 0, its lower end.
    float min_ = 0, max_ = 1, value_ = 0;
    bool whole_ = false;
    Direction direction_ = Direction::LeftToRight;
    RectTransform* fill_rect_ = nullptr;
    RectTransform* handle_rect_ = nullptr;
    UIEvent<float> on_value_changed_;
};

// A one- or multi-line text entry over a Text component. While focused it takes the
// characters typed each frame (Input::inputString; '\b' deletes, a line end submits a
// single-line field).
class InputField : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    enum class ContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Name, Password };
    enum class LineType { SingleLine, MultiLineSubmit, MultiLineNewline };

    // A reference to the live text, which later edits change. Copy it when the earlier wording is
    // needed for comparison.
    const std::string& text() const { return text_; }
    void set_text(const std::string& v) { SetText(v, true); }
    void SetTextWithoutNotify(const std::string& v) { SetText(v, false); }
    Text* textComponent() const { return text_component_; }
    void set_textComponent(Text* t);
    Graphic* placeholder() const { return placeholder_; }
    void set_placeholder(Graphic* g);
    int characterLimit() const { return character_limit_; }
    void set_characterLimit(int n);  // 0: no limit
    ContentType contentType() const { return content_type_; }
    // Affects nothing already entered: text held at this moment is not checked again here. Set the
    // type before the text if both are to agree.
    void set_contentType(ContentType t) { content_type_ = t; }
    LineType lineType() const { return line_type_; }
    void set_lineType(LineType t) { line_type_ = t; }
    bool readOnly() const { return read_only_; }
    // Leaves the focus as it is, so a field being edited stays focused when it becomes read-only.
    void set_readOnly(bool v) { read_only_ = v; }
    bool isFocused() const { return focused_; }
    UIEvent<std::string>& onValueChanged() { return on_value_changed_; }
    UIEvent<std::string>& onEndEdit() { return on_end_edit_; }
    UIEvent<std::string>& onSubmit() { return on_submit_; }

    void ActivateInputField();
    void DeactivateInputField();
    // Types one character as if entered (validation and the limit apply).
    void ProcessCharacter(char32_t c);

    void Update() override;
    void OnPointerClick(PointerEventData* e) override;
    void OnSubmit(BaseEventData* e) override;
    // Overrides Selectable's handler because losing the selection matters to a field that may be
    // in the middle of an edit.
    void OnDeselect(BaseEventData* e) override;

private:
    void SetText(const std::string& v, bool notify);
    bool Accepts(char32_t c) const;
    void UpdateLabel();
    std::string text_;
    Text* text_component_ = nullptr;
    Graphic* placeholder_ = nullptr;
    int character_limit_ = 0;
    ContentType content_type_ = ContentType::Standard;
    LineType line_type_ = LineType::SingleLine;
    bool read_only_ = false;
    bool focused_ = false;
    UIEvent<std::string> on_value_changed_;
    UIEvent<std::string> on_end_edit_;
    UIEvent<std::string> on_submit_;
};

// A button that shows one of its options; the list it opens is a flag here (nothing is drawn
// headless), choosing goes through set_value.
class Dropdown : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    struct OptionData {
        std::string text;
        // Not owned, and null for an option that has text alone.
        Sprite* image = nullptr;
    };
    const std::vector<OptionData>& options() const { return options_; }
    // Takes the list by value, so a caller that no longer needs its own can move it in.
    void set_options(std::vector<OptionData> o);
    void AddOptions(const std::vector<std::string>& texts);
    void AddOptions(const std::vector<OptionData>& options);
    void ClearOptions();
    int value() const { return value_; }
    void set_value(int v) { Set(v, true); }
    void SetValueWithoutNotify(int v) { Set(v, false); }
    Text* captionText() const { return caption_; }
    void set_captionText(Text* t);
    UIEvent<int>& onValueChanged() { return on_value_changed_; }
    void RefreshShownValue();
    void Show();
    void Hide();
    bool IsExpanded() const { return expanded_; }

    void OnPointerClick(PointerEventData* e) override;
    void OnSubmit(BaseEventData* e) override;

private:
    void Set(int v, bool notify);
    std::vector<OptionData> options_;
    // An index into options_. It is 0 even while the list is empty, so check that options() has
    // entries before using value() as a subscript.
    int value_ = 0;
    Text* caption_ = nullptr;
    bool expanded_ = false;
    UIEvent<int> on_value_changed_;
};

// The numbers are written out, so moving a name within the list does not change its value. Keep
// them fixed wherever they are stored as integers.
enum class EventTriggerType {
    PointerEnter = 0, PointerExit = 1, PointerDown = 2, PointerUp = 3, PointerClick = 4, Drag = 5, Drop = 6,
    Scroll = 7, UpdateSelected = 8, Select = 9, Deselect = 10, Move = 11, InitializePotentialDrag = 12,
    BeginDrag = 13, EndDrag = 14, Submit = 15, Cancel = 16,
};

// Runs the callbacks of its entries for the events it receives.
class EventTrigger : public UIBehaviour,
                     public IPointerEnterHandler, public IPointerExitHandler, public IPointerDownHandler,
                     public IPointerUpHandler, public IPointerClickHandler, public IInitializePotentialDragHandler,
                     public IBeginDragHandler, public IDragHandler, public IEndDragHandler, public IDropHandler,
                     public IScrollHandler, public ISelectHandler, public IDeselectHandler, public ISubmitHandler,
                     public ICancelHandler {
public:
    struct Entry {
        EventTriggerType eventID = EventTriggerType::PointerClick;
        UIEvent<BaseEventData*> callback;
    };
    // Gives callers the live entries to edit. Adding at either end of a deque keeps references to
    // its elements valid, but inserting or erasing in the middle does not, so references from
    // AddEntry must then be fetched again.
    std::deque<Entry>& triggers() { return triggers_; }
    Entry& AddEntry(EventTriggerType type);

    // The pointer event reaches the callback as a BaseEventData pointer, since one callback type
    // serves all entries. A listener that needs pointer details has to cast it back, which is
    // right only for pointer event types.
    void OnPointerEnter(PointerEventData* e) override { Run(EventTriggerType::PointerEnter, e); }
    void OnPointerExit(PointerEventData* e) override { Run(EventTriggerType::PointerExit, e); }
    void OnPointerDown(PointerEventData* e) override { Run(EventTriggerType::PointerDown, e); }
    void OnPointerUp(PointerEventData* e) override { Run(EventTriggerType::PointerUp, e); }
    void OnPointerClick(PointerEventData* e) override { Run(EventTriggerType::PointerClick, e); }
    void OnInitializePotentialDrag(PointerEventData* e) override { Run(EventTriggerType::InitializePotentialDrag, e); }
    void OnBeginDrag(PointerEventData* e) override { Run(EventTriggerType::BeginDrag, e); }
    void OnDrag(PointerEventData* e) override { Run(EventTriggerType::Drag, e); }
    void OnEndDrag(PointerEventData* e) override { Run(EventTriggerType::EndDrag, e); }
    void OnDrop(PointerEventData* e) override { Run(EventTriggerType::Drop, e); }
    void OnScroll(PointerEventData* e) override { Run(EventTriggerType::Scroll, e); }
    void OnSelect(BaseEventData* e) override { Run(EventTriggerType::Select, e); }
    void OnDeselect(BaseEventData* e) override { Run(EventTriggerType::Deselect, e); }
    void OnSubmit(BaseEventData* e) override { Run(EventTriggerType::Submit, e); }
    void OnCancel(BaseEventData* e) override { Run(EventTriggerType::Cancel, e); }

private:
    void Run(EventTriggerType type, BaseEventData* e);
    std::deque<Entry> triggers_;  // entries keep their address as more are added
};

}  // namespace OvraEngine
