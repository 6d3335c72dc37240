/*
 * Keeps a process-wide table with one optional row per UI event code and uses it to hook and
 * unhook widgets for the event queue. Registering looks up the row, checks that the object has the
 * row's component, and gives the row a sink holding the code and the object. When the widget
 * fires, the sink queues a game event with the object's instance id and the widget's arguments.
 * The built-in rows go in on the first lookup at the latest, and the array takes no lock.
 */
#include "framework/ui_input/ui_event_registration.h"

#include <array>
#include <optional>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/widgets.h"
#include "framework/ui_input/ui_event_trigger.h"
#include "lua/binding/state.h"

namespace ovra {

using OvraEngine::GameObject;
using OvraEngine::Vector2;
using lua::Value;

// The id is copied now because the weak reference cannot supply it once the object is gone. A null
// object gives id 0.
UIEventSink::UIEventSink(int code, GameObject* go)
    : code_(code), go_(go), instance_id_(go ? go->GetInstanceID() : 0) {}

// A live object is asked for its id; the copy stands in after destruction, so a late callback
// still queues under the id it was registered with.
void UIEventSink::operator()(EventParams params) const {
    GameObject* go = go_.Get();
    GameEventMgr::GetInstance()->GenerateEvent(code_, Value(go ? go->GetInstanceID() : instance_id_), std::move(params));
}

namespace {

using Rows = std::array<std::optional<UIEventRow>, UIEventRegistry::kLastCode - UIEventRegistry::kFirstCode + 1>;
// Built on the first call, so a row set during another file's static initialisation still finds a
// constructed array. It has 129 - 101 + 1 = 29 slots: code 101 is index 0 and code 129 is index
// 28.
Rows& AllRows() {
    static Rows rows;
    return rows;
}
bool InTable(int code) { return code >= UIEventRegistry::kFirstCode && code <= UIEventRegistry::kLastCode; }

// An engine widget's row: one more listener per registration, all of them gone on unregistering.
template <class W, class Event, class Listen>
UIEventRow EngineRow(std::string name, Event event, Listen listen) {
    UIEventRow row;
    row.component = std::move(name);
    row.has = [](GameObject* go) { return go->GetComponent<W>() != nullptr; };
    // Dereferences the component unchecked, so has() must have answered true for this object
    // first. Registering the same object twice queues two events per firing.
    row.set = [event, listen](GameObject* go, UIEventSink sink) { (go->GetComponent<W>()->*event)().AddListener(listen(sink)); };
    // Not limited to the sinks added here: listeners that other code added to the same event go
    // too.
    row.clear = [event](GameObject* go) { (go->GetComponent<W>()->*event)().RemoveAllListeners(); };
    return row;
}

// A system widget's row: the single callback field is replaced or cleared.
template <class W, class Field, class Make>
UIEventRow FieldRow(std::string name, Field field, Make make) {
    UIEventRow row;
    row.component = std::move(name);
    row.has = [](GameObject* go) { return go->GetComponent<W>() != nullptr; };
    // Writes the same field as the component's own setter, so a registration displaces a delegate
    // set directly, and the later of the two wins.
    row.set = [field, make](GameObject* go, UIEventSink sink) { go->GetComponent<W>()->*field = make(sink); };
    row.clear = [field](GameObject* go) { go->GetComponent<W>()->*field = nullptr; };
    return row;
}

}  // namespace

// The one-time fill of built-in rows overwrites what it finds, so a replacement for a built-in
// code lasts only when set after that fill.
void UIEventRegistry::SetRow(int code, UIEventRow row) {
    if (InTable(code)) AllRows()[code - kFirstCode] = std::move(row);
}

// Once the built-in rows are in, a removed one does not come back by itself, because the fill does
// not run again.
void UIEventRegistry::RemoveRow(int code) {
    if (InTable(code)) AllRows()[code - kFirstCode].reset();
}

// The pointer leads into the table itself: use it at once and do not keep it across SetRow or
// RemoveRow for that code.
const UIEventRow* UIEventRegistry::Find(int code) {
    AddBuiltinRows();
    if (!InTable(code)) return nullptr;
    const auto& row = AllRows()[code - kFirstCode];
    return row ? &*row : nullptr;
}

void UIEventRegistry::AddBuiltinRows() {
    // The static's initialiser runs the fill once. It calls SetRow and not Find, which would
    // re-enter this initialiser.
    static const bool once = [] {
        using namespace OvraEngine;
        SetRow(ET_UIOnClicked, EngineRow<Button>("Button", &Button::onClick,
                                                 [](UIEventSink s) { return [s] { s(); }; }));
        SetRow(ET_UIToggle, EngineRow<Toggle>("Toggle", &Toggle::onValueChanged,
                                              [](UIEventSink s) { return [s](bool on) { s({Value(on)}); }; }));
        SetRow(ET_UISliderValueChange, EngineRow<Slider>("Slider", &Slider::onValueChanged,
                                                         [](UIEventSink s) { return [s](float v) { s({Value(v)}); }; }));
        SetRow(ET_UIInputFieldValueChange,
               EngineRow<InputField>("InputField", &InputField::onValueChanged,
                                     [](UIEventSink s) { return [s](std::string t) { s({Value(std::move(t))}); }; }));
        SetRow(ET_UIScrollRectValueChange,
               EngineRow<ScrollRect>("ScrollRect", &ScrollRect::onValueChanged,
                                     [](UIEventSink s) { return [s](Vector2 p) { s({Value(p)}); }; }));
        SetRow(ET_UIDropdownValueChange, EngineRow<Dropdown>("Dropdown", &Dropdown::onValueChanged,
                                                             [](UIEventSink s) { return [s](int i) { s({Value(i)}); }; }));

        using T = UIEventTrigger;
        SetRow(ET_UIPress, FieldRow<T>("UIEventTrigger", &T::OnPressFunc, [](UIEventSink s) -> PressEventTriggerFunc {
                   return [s](Vector2 pos, GameObject* go) { s({Value(pos), Value(static_cast<Object*>(go))}); };
               }));
        SetRow(ET_UIRelease, FieldRow<T>("UIEventTrigger", &T::OnReleaseFunc, [](UIEventSink s) -> ReleaseEventTriggerFunc {
                   return [s](GameObject* go) { s({Value(static_cast<Object*>(go))}); };
               }));
        // Shared by the three rows whose events carry no arguments.
        auto none = [](UIEventSink s) -> DefaultTriggerFunc { return [s] { s(); }; };
        SetRow(ET_UIEnter, FieldRow<T>("UIEventTrigger", &T::OnEnterFunc, none));
        SetRow(ET_UIExit, FieldRow<T>("UIEventTrigger", &T::OnExitFunc, none));
        SetRow(ET_UILongPress, FieldRow<T>("UIEventTrigger", &T::OnLongPressFunc, none));
        SetRow(ET_UIPointerClick, FieldRow<T>("UIEventTrigger", &T::OnPointerClickFunc, [](UIEventSink s) -> ClickEventTriggerFunc {
                   return [s](int count) { s({Value(count)}); };
               }));
        // Dragging lives on a different component: code 107 on an object that has only a
        // UIEventTrigger fails with the missing-component error.
        SetRow(ET_UIDrag, FieldRow<UIDragEventTrigger>(
                              "UIDragEventTrigger", &UIDragEventTrigger::OnDragFunc, [](UIEventSink s) -> DragEventTriggerFunc {
                                  return [s](Vector2 delta, Vector2 pos, bool self, GameObject* go) {
                                      s({Value(delta), Value(pos), Value(self), Value(static_cast<Object*>(go))});
                                  };
                              }));
        return true;
    }();
    (void)once;
}

namespace {

// Null has two meanings for the callers, and both make them return quietly. Code 100 is outside
// the table and gives no message; code 108 is inside, and logs a warning until some widget adds
// its row.
const UIEventRow* RowFor(int event_type, const char* op) {
    if (!InTable(event_type)) return nullptr;
    const UIEventRow* row = UIEventRegistry::Find(event_type);
    // A code of the table whose widget has not added its row yet: nothing to hook.
    if (!row) OvraEngine::Debug::LogWarning(std::string(op) + ": no widget handles UI event " + std::to_string(event_type));
    return row;
}

// Builds a message such as: RegisterUIEvent: "Icon" has no Button for UI event 101. A null object
// is shown as nil.
[[noreturn]] void Missing(const char* op, GameObject* go, int event_type, const UIEventRow& row) {
    throw lua::Error(std::string(op) + ": " + (go ? "\"" + go->name() + "\"" : std::string("nil")) + " has no " +
                     row.component + " for UI event " + std::to_string(event_type));
}

}  // namespace

void GameEventMgr::RegisterUIEvent(GameObject* go, int event_type) {
    const UIEventRow* row = RowFor(event_type, "RegisterUIEvent");
    if (!row) return;
    // The null test must come first, because has() dereferences the object.
    if (!go || !row->has(go)) Missing("RegisterUIEvent", go, event_type, *row);
    row->set(go, UIEventSink(event_type, go));
}

void GameEventMgr::UnRegisterUIEvent(GameObject* go, int event_type) {
    const UIEventRow* row = RowFor(event_type, "UnRegisterUIEvent");
    if (!row) return;
    if (!go || !row->has(go)) {
        // Rows that opt out of the check also accept a null object here without an error.
        if (!row->unregister_needs_component) return;
        Missing("UnRegisterUIEvent", go, event_type, *row);
    }
    // Undoes all registrations of this code on the object at once: after two calls to register,
    // one call here leaves none.
    row->clear(go);
}

}  // namespace ovra
