/*
 * Implements the interactive controls: selection and pointer state, buttons, toggles and their
 * groups, sliders, text entry, drop-downs and event triggers. Input handlers filter the event by
 * button and by whether the control is active and interactable, then pass the request on. Value
 * changes go through one setter per control, which clamps or filters the value, returns when
 * nothing changed, updates the visuals and then invokes the callback. Callbacks therefore see the
 * new state, and setting the same value again from inside one ends at once. Toggles and groups
 * point at each other, so each side unlinks itself when destroyed.
 */
#include "engine/ui/widgets.h"

#include "engine/core/utf8.h"

#include <algorithm>
#include <cmath>

#include "engine/math/mathf.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/text_generator.h"

namespace OvraEngine {

// ---- selectable -------------------------------------------------------------------------------
namespace {
// A function-local static is built on first use, so it exists whenever the first control
// registers.
std::vector<Selectable*>& Selectables() {
    static std::vector<Selectable*> list;
    return list;
}
// A null event counts as a left click.
bool LeftButton(const PointerEventData* e) { return !e || e->button == PointerEventData::InputButton::Left; }
}  // namespace

const std::vector<Selectable*>& Selectable::allSelectables() { return Selectables(); }

// Also covers an object destroyed without OnDisable; erasing an absent pointer does nothing.
Selectable::~Selectable() { std::erase(Selectables(), this); }

void Selectable::OnEnable() {
    // The search keeps a control from being listed twice when it is enabled again.
    if (std::find(Selectables().begin(), Selectables().end(), this) == Selectables().end()) Selectables().push_back(this);
}

void Selectable::OnDisable() {
    std::erase(Selectables(), this);
    // The matching exit, up or deselect event may not arrive while disabled, so the flags are
    // reset here and do not survive until the next enable.
    pointer_inside_ = pointer_down_ = has_selection_ = false;
}

void Selectable::set_interactable(bool v) {
    interactable_ = v;
    // A control that can't be used gives up the selection, but only if it holds it; a selection
    // elsewhere is left alone.
    if (!v && EventSystem::current() && EventSystem::current()->currentSelectedGameObject() == gameObject())
        EventSystem::current()->SetSelectedGameObject(nullptr);
}

// Both the control's own flag and the canvas groups above it must allow interaction.
bool Selectable::IsInteractable() const { return interactable_ && CanvasGroup::InheritedInteractable(gameObject()); }

// The order of the tests is the priority: a pressed control that is also selected and hovered
// reports Pressed, and one that is not interactable reports Disabled whatever its flags say.
Selectable::SelectionState Selectable::currentSelectionState() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (pointer_down_) return SelectionState::Pressed;
    if (has_selection_) return SelectionState::Selected;
    if (pointer_inside_) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::Select() {
    // A request made while the event system is already changing the selection is dropped.
    if (EventSystem* es = EventSystem::current(); es && !es->alreadySelecting()) es->SetSelectedGameObject(gameObject());
}

void Selectable::OnPointerDown(PointerEventData* e) {
    if (!LeftButton(e)) return;
    if (IsInteractable()) Select();
    // The press is recorded even when the control is not interactable; currentSelectionState hides
    // it until interaction is allowed.
    pointer_down_ = true;
}
void Selectable::OnPointerUp(PointerEventData* e) {
    if (!LeftButton(e)) return;
    pointer_down_ = false;
}
void Selectable::OnPointerEnter(PointerEventData*) { pointer_inside_ = true; }
void Selectable::OnPointerExit(PointerEventData*) { pointer_inside_ = false; }
void Selectable::OnSelect(BaseEventData*) { has_selection_ = true; }
void Selectable::OnDeselect(BaseEventData*) { has_selection_ = false; }

// ---- button -----------------------------------------------------------------------------------
void Button::OnPointerClick(PointerEventData* e) {
    if (!LeftButton(e) || !IsActive() || !IsInteractable()) return;
    on_click_.Invoke();
}
void Button::OnSubmit(BaseEventData*) {
    if (IsActive() && IsInteractable()) on_click_.Invoke();
}

// ---- toggle -----------------------------------------------------------------------------------
void Toggle::set_graphic(Graphic* g) {
    graphic_ = g;
    UpdateGraphic();
}

void Toggle::UpdateGraphic() {
    // The graphic is the check mark: it is enabled exactly while the toggle is on.
    if (graphic_) graphic_->set_enabled(is_on_);
}

void Toggle::set_group(ToggleGroup* g) {
    // The old group is left before the new one is joined, so at most one group lists this toggle.
    if (group_) group_->UnregisterToggle(this);
    group_ = g;
    if (group_) {
        group_->RegisterToggle(this);
        // A toggle that joins while on switches the others off, without their callbacks.
        if (is_on_) group_->NotifyToggleOn(this, false);
    }
}

void Toggle::Set(bool v, bool notify) {
    if (is_on_ == v) return;
    // In a group that forbids it, the last toggle on stays on.
    if (!v && group_ && !group_->allowSwitchOff() && isActiveAndEnabled()) {
        // ActiveToggles still includes this toggle, because is_on_ has not changed yet, so it has
        // to be left out of the search. With only A on, switching A off is refused and no callback
        // runs.
        bool other_on = false;
        for (Toggle* t : group_->ActiveToggles())
            if (t != this) other_on = true;
        if (!other_on) return;
    }
    // The state changes before the group is told. With notification on, the others report false
    // before this toggle reports true.
    is_on_ = v;
    if (v && group_ && isActiveAndEnabled()) group_->NotifyToggleOn(this, notify);
    UpdateGraphic();
    if (notify) on_value_changed_.Invoke(is_on_);
}

void Toggle::OnPointerClick(PointerEventData* e) {
    if (!LeftButton(e) || !IsActive() || !IsInteractable()) return;
    set_isOn(!is_on_);
}
void Toggle::OnSubmit(BaseEventData*) {
    if (IsActive() && IsInteractable()) set_isOn(!is_on_);
}
void Toggle::OnDestroy() {
    if (group_) group_->UnregisterToggle(this);
    // Cleared so that the destructor does not unregister a second time.
    group_ = nullptr;
}

Toggle::~Toggle() {
    if (group_) group_->UnregisterToggle(this);
}

ToggleGroup::~ToggleGroup() {
    // Toggles may outlive their group, and this stops them from using a dead pointer.
    for (Toggle* t : toggles_) t->group_ = nullptr;
}
void ToggleGroup::RegisterToggle(Toggle* t) {
    if (std::find(toggles_.begin(), toggles_.end(), t) == toggles_.end()) toggles_.push_back(t);
}
void ToggleGroup::UnregisterToggle(Toggle* t) { std::erase(toggles_, t); }
void ToggleGroup::NotifyToggleOn(Toggle* on, bool notify) {
    // Loops over a copy, because a callback may add toggles to the group or remove them.
    for (Toggle* t : std::vector<Toggle*>(toggles_))
        if (t != on && t->is_on_) {
            // Written directly instead of through Set, whose rule about the last toggle on does
            // not apply here.
            t->is_on_ = false;
            t->UpdateGraphic();
            if (notify) t->on_value_changed_.Invoke(false);
        }
}
bool ToggleGroup::AnyTogglesOn() const {
    return std::any_of(toggles_.begin(), toggles_.end(), [](Toggle* t) { return t->isOn(); });
}
std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    // Goes by the on state alone, not by whether the toggle is enabled.
    for (Toggle* t : toggles_)
        if (t->isOn()) out.push_back(t);
    return out;
}
void ToggleGroup::SetAllTogglesOff(bool notify) {
    const bool old = allow_switch_off_;
    // Without this, Set would refuse to switch off the last toggle that is on. The previous
    // setting is restored at the end.
    allow_switch_off_ = true;
    for (Toggle* t : std::vector<Toggle*>(toggles_)) {
        if (notify)
            t->set_isOn(false);
        else
            t->SetIsOnWithoutNotify(false);
    }
    allow_switch_off_ = old;
}

// ---- slider -----------------------------------------------------------------------------------
float Slider::ClampValue(float v) const {
    // Accepts a range given backwards: min 10 and max 0 clamp to 0..10. Rounding comes after
    // clamping.
    float c = Mathf::Clamp(v, std::min(min_, max_), std::max(min_, max_));
    if (whole_) c = std::round(c);
    return c;
}
float Slider::value() const { return whole_ ? std::round(value_) : value_; }
void Slider::Set(float v, bool notify) {
    const float c = ClampValue(v);
    if (c == value_) return;
    value_ = c;
    UpdateVisuals();
    if (notify) on_value_changed_.Invoke(c);
}
void Slider::set_minValue(float v) {
    min_ = v;
    Set(value_, true);
    // Needed even when the value stays the same, because Set then returns early. A value of 5 is
    // halfway in 0..10 but a quarter of the way in 0..20.
    UpdateVisuals();
}
void Slider::set_maxValue(float v) {
    max_ = v;
    Set(value_, true);
    UpdateVisuals();
}
void Slider::set_wholeNumbers(bool v) {
    whole_ = v;
    // Rounds the stored value at once, so 3.6 becomes 4 and the callback runs.
    Set(value_, true);
    UpdateVisuals();
}
float Slider::normalizedValue() const {
    // An empty range would divide by zero. A backwards range works, since both differences are
    // negative: min 10, max 0 and value 2.5 give 0.75.
    if (std::fabs(max_ - min_) < 1e-6f) return 0.0f;
    return Mathf::Clamp01((value() - min_) / (max_ - min_));
}
void Slider::set_normalizedValue(float v) { set_value(min_ + (max_ - min_) * Mathf::Clamp01(v)); }
void Slider::set_direction(Direction d) {
    direction_ = d;
    UpdateVisuals();
}
void Slider::set_fillRect(RectTransform* r) {
    fill_rect_ = r;
    UpdateVisuals();
}
void Slider::set_handleRect(RectTransform* r) {
    handle_rect_ = r;
    UpdateVisuals();
}

void Slider::UpdateVisuals() {
    const int axis = Axis();
    const float n = normalizedValue();
    if (fill_rect_) {
        Vector2 amin = Vector2::zero, amax = Vector2::one;
        if (Reversed())
            amin[axis] = 1.0f - n;
        else
            amax[axis] = n;
        fill_rect_->set_anchorMin(amin);
        fill_rect_->set_anchorMax(amax);
    }
    if (handle_rect_) {
        Vector2 amin = Vector2::zero, amax = Vector2::one;
        // Equal anchors pin the handle to a single point along the axis.
        amin[axis] = amax[axis] = Reversed() ? 1.0f - n : n;
        handle_rect_->set_anchorMin(amin);
        handle_rect_->set_anchorMax(amax);
    }
}

void Slider::UpdateDrag(PointerEventData* e) {
    // Measures in the parent of the handle, else of the fill, because that is the rectangle their
    // anchors refer to. The slider's own rectangle is the last resort.
    RectTransform* area = handle_rect_ && dynamic_cast<RectTransform*>(handle_rect_->parent())
                              ? static_cast<RectTransform*>(handle_rect_->parent())
                              : (fill_rect_ && dynamic_cast<RectTransform*>(fill_rect_->parent())
                                     ? static_cast<RectTransform*>(fill_rect_->parent())
                                     : rectTransform());
    if (!area) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(area, e->position, e->pressEventCamera(), local))
        return;
    const Rect r = area->rect();
    const int axis = Axis();
    const float len = r.size()[axis];
    // Keeps the division below from using a zero length.
    if (len <= 0) return;
    // With a minimum of -100, a length of 200 and a local position of 50, t is 0.75; a reversed
    // slider takes 0.25. Positions outside the area stop at the ends.
    const float t = Mathf::Clamp01((local[axis] - r.min()[axis]) / len);
    set_normalizedValue(Reversed() ? 1.0f - t : t);
}

void Slider::OnPointerDown(PointerEventData* e) {
    Selectable::OnPointerDown(e);
    if (!LeftButton(e) || !IsActive() || !IsInteractable()) return;
    // The value jumps to the pressed point without waiting for a drag.
    UpdateDrag(e);
}
void Slider::OnDrag(PointerEventData* e) {
    if (!LeftButton(e) || !IsActive() || !IsInteractable()) return;
    UpdateDrag(e);
}
// Lets even the smallest movement start a drag.
void Slider::OnInitializePotentialDrag(PointerEventData* e) { e->useDragThreshold = false; }

// ---- input field ------------------------------------------------------------------------------
namespace {
// Removes one whole code point: continuation bytes (10xxxxxx) go until a lead byte has gone too.
// For C3 A9, both bytes are removed.
void PopUtf8(std::string& s) {
    while (!s.empty()) {
        const auto c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}
// Counts code points by skipping continuation bytes, so 61 C3 A9 counts as 2.
size_t Utf8Count(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
}  // namespace

void InputField::set_textComponent(Text* t) {
    text_component_ = t;
    UpdateLabel();
}
void InputField::set_placeholder(Graphic* g) {
    placeholder_ = g;
    UpdateLabel();
}
void InputField::set_characterLimit(int n) {
    // Zero means no limit, and negative limits become zero.
    character_limit_ = std::max(0, n);
    if (character_limit_ > 0 && Utf8Count(text_) > static_cast<size_t>(character_limit_)) {
        std::string t = text_;
        while (Utf8Count(t) > static_cast<size_t>(character_limit_)) PopUtf8(t);
        SetText(t, true);
    }
}

void InputField::UpdateLabel() {
    if (text_component_) {
        // Shows one asterisk per code point, not per byte; text_ itself keeps the real text.
        if (content_type_ == ContentType::Password)
            text_component_->set_text(std::string(Utf8Count(text_), '*'));
        else
            text_component_->set_text(text_);
    }
    if (placeholder_) placeholder_->set_enabled(text_.empty());
}

// Line breaks are removed before the limit applies, so they don't use up characters. The
// comparison comes last, so input that filters down to the current text raises no callback.
// Content types are not checked here but for each typed character, in Accepts.
void InputField::SetText(const std::string& v, bool notify) {
    std::string t = v;
    if (line_type_ == LineType::SingleLine) std::erase_if(t, [](char c) { return c == '\n' || c == '\r'; });
    if (character_limit_ > 0)
        while (Utf8Count(t) > static_cast<size_t>(character_limit_)) PopUtf8(t);
    if (t == text_) return;
    text_ = std::move(t);
    UpdateLabel();
    if (notify) on_value_changed_.Invoke(text_);
}

bool InputField::Accepts(char32_t c) const {
    // Line breaks lie below 0x20, so they must be decided before the next test rejects control
    // characters.
    if (c == '\n' || c == '\r') return line_type_ == LineType::MultiLineNewline;
    if (c < 0x20) return false;
    switch (content_type_) {
        case ContentType::IntegerNumber:
            // Typed characters go at the end, so a minus sign can come first only while the text
            // is empty.
            return (c >= '0' && c <= '9') || (c == '-' && text_.empty());
        case ContentType::DecimalNumber:
            return (c >= '0' && c <= '9') || (c == '-' && text_.empty()) ||
                   (c == '.' && text_.find('.') == std::string::npos);
        case ContentType::Alphanumeric:
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        case ContentType::Name:
            // Everything outside ASCII passes, so accented letters can be typed.
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '\'' || c >= 0x80;
        default: return true;
    }
}

void InputField::ProcessCharacter(char32_t c) {
    if (read_only_) return;
    // Handled before Accepts, which would reject it as a control character.
    if (c == '\b') {
        if (text_.empty()) return;
        std::string t = text_;
        PopUtf8(t);
        SetText(t, true);
        return;
    }
    if ((c == '\n' || c == '\r') && line_type_ != LineType::MultiLineNewline) {
        // Submit runs before the end-edit callback that DeactivateInputField raises.
        on_submit_.Invoke(text_);
        DeactivateInputField();
        return;
    }
    if (!Accepts(c)) return;
    if (character_limit_ > 0 && Utf8Count(text_) >= static_cast<size_t>(character_limit_)) return;
    std::string t = text_;
    AppendUtf8(t, c);
    SetText(t, true);
}

void InputField::ActivateInputField() {
    if (!IsActive() || !IsInteractable()) return;
    focused_ = true;
}

void InputField::DeactivateInputField() {
    // Makes the end-edit callback run once per focus: after Enter has ended editing, a later
    // deselect does nothing more.
    if (!focused_) return;
    focused_ = false;
    on_end_edit_.Invoke(text_);
}

void InputField::Update() {
    if (!focused_) return;
    const std::u16string typed = TextGenerator::ToUtf16(Input::inputString());
    // Focus is tested for each character, since Enter can end editing midway; what was typed after
    // it is dropped.
    for (size_t i = 0; i < typed.size() && focused_; ++i) {
        char32_t c = typed[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < typed.size()) {
            // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (typed[i + 1] - 0xDC00);
            ++i;
        }
        ProcessCharacter(c);
    }
    if (focused_ && Input::GetKeyDown("backspace")) ProcessCharacter('\b');
}

void InputField::OnPointerClick(PointerEventData* e) {
    if (!LeftButton(e)) return;
    ActivateInputField();
}
void InputField::OnSubmit(BaseEventData*) { ActivateInputField(); }
void InputField::OnDeselect(BaseEventData* e) {
    // Editing ends while the field still counts as selected; the base class then clears that flag.
    DeactivateInputField();
    Selectable::OnDeselect(e);
}

// ---- drop-down --------------------------------------------------------------------------------
void Dropdown::set_options(std::vector<OptionData> o) {
    options_ = std::move(o);
    RefreshShownValue();
}
void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const auto& t : texts) options_.push_back(OptionData{t, nullptr});
    RefreshShownValue();
}
void Dropdown::AddOptions(const std::vector<OptionData>& options) {
    options_.insert(options_.end(), options.begin(), options.end());
    RefreshShownValue();
}
void Dropdown::ClearOptions() {
    options_.clear();
    // Reset directly, so clearing the list raises no callback.
    value_ = 0;
    RefreshShownValue();
}
void Dropdown::set_captionText(Text* t) {
    caption_ = t;
    RefreshShownValue();
}
void Dropdown::Set(int v, bool notify) {
    // The empty case is separate because the upper bound would be -1, below the lower one. With 3
    // options, 7 becomes 2.
    const int c = options_.empty() ? 0 : std::clamp(v, 0, static_cast<int>(options_.size()) - 1);
    if (c == value_) return;
    value_ = c;
    RefreshShownValue();
    if (notify) on_value_changed_.Invoke(value_);
}
void Dropdown::RefreshShownValue() {
    if (!caption_) return;
    // A value with no matching option, such as 0 in an empty list, shows an empty caption.
    caption_->set_text(value_ >= 0 && value_ < static_cast<int>(options_.size()) ? options_[static_cast<size_t>(value_)].text
                                                                               : std::string());
}
void Dropdown::Show() {
    if (IsActive() && IsInteractable()) expanded_ = true;
}
// Closing has no conditions, so a list can still be hidden after the control stops being
// interactable.
void Dropdown::Hide() { expanded_ = false; }
void Dropdown::OnPointerClick(PointerEventData* e) {
    if (!LeftButton(e)) return;
    if (expanded_)
        Hide();
    else
        Show();
}
// Submit only opens the list, while a click switches between open and closed.
void Dropdown::OnSubmit(BaseEventData*) { Show(); }

// ---- event trigger ----------------------------------------------------------------------------
EventTrigger::Entry& EventTrigger::AddEntry(EventTriggerType type) {
    triggers_.emplace_back();
    triggers_.back().eventID = type;
    // Refers to the stored entry, so the caller can attach the callback in place.
    return triggers_.back();
}

void EventTrigger::Run(EventTriggerType type, BaseEventData* e) {
    // The size is read again on each pass, so an entry of the same type added by a callback also
    // runs for this event.
    for (size_t i = 0; i < triggers_.size(); ++i)
        if (triggers_[i].eventID == type) triggers_[i].callback.Invoke(e);
}

}  // namespace OvraEngine
