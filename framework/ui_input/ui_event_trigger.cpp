/*
 * Turns the event system's pointer callbacks into delegate calls, shares drags with a scroll view,
 * and passes events on to what lies beneath an element. The trigger combines press and hover state
 * with a per-frame timer to detect a long press, which then suppresses the click. The drag trigger
 * picks the drag's owner at the start and keeps to it until the end. The pass component raycasts
 * again for each event and runs the matching handler on a target found from the second hit, with a
 * flag that stops it re-entering itself.
 */
#include "framework/ui_input/ui_event_trigger.h"

#include <cmath>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/type_registry.h"
#include "engine/serialize/fields.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/widgets.h"

namespace ovra {

using OvraEngine::ExecuteEvents;
using OvraEngine::GameObject;
using OvraEngine::PointerEventData;

// Private members are declared through their accessors and public ones directly.
void RegisterUIInputTypes() {
    static const bool once = [] {
        using OvraEngine::DeclareComponent;
        using OvraEngine::ScriptBehaviour;
        // The authored fields; the delegates are filled at run time only.
        DeclareComponent<UIEventTrigger, ScriptBehaviour>("ovra.UIEventTrigger")
            .Property("_long_press_time", &UIEventTrigger::longPressTime, &UIEventTrigger::SetLongPressTime);
        DeclareComponent<UIDragEventTrigger, ScriptBehaviour>("ovra.UIDragEventTrigger")
            .Field("scroll_rect", &UIDragEventTrigger::scroll_rect)
            .Field("is_drag_self", &UIDragEventTrigger::is_drag_self);
        DeclareComponent<UIPassEvent, ScriptBehaviour>("ovra.UIPassEvent")
            .Property("_switch_pass", &UIPassEvent::switch_pass, &UIPassEvent::set_switch_pass);
        DeclareComponent<UIEventListener, ScriptBehaviour>("ovra.UIEventListener");
        return true;
    }();
    (void)once;
}

// Compares the registered name of each component's run-time type, so a class derived from the
// named one does not match. Components with unregistered types are skipped.
bool HasComponentNamed(const GameObject* go, std::string_view name) {
    if (!go) return false;
    for (OvraEngine::Component* c : go->components()) {
        const OvraEngine::TypeInfo* info = OvraEngine::TypeRegistry::Find(typeid(*c));
        if (info && info->name() == name) return true;
    }
    return false;
}

// ---- UIEventTrigger ---------------------------------------------------------------------------

UIEventTrigger::UIEventTrigger() { RegisterUIInputTypes(); }

// Resets the press state but not _long_press_time, which is an authored value.
void UIEventTrigger::Awake() {
    _press_flag = false;
    _long_press_flag = false;
    _press_on_go = false;
    _press_time = 0.0f;
}

void UIEventTrigger::Update() {
    // Time counts only while the pointer is both down and over the element.
    if (!_press_flag || !_press_on_go) return;
    _press_time += OvraEngine::Time::deltaTime();
    // The flag limits this to one call per hold. With the default 1.0 s and frames of 0.25 s, the
    // fourth Update fires and the fifth only adds time.
    if (_press_time >= _long_press_time && !_long_press_flag) {
        // Set before the call, so a delegate that throws is not run again on the next frame.
        _long_press_flag = true;
        if (OnLongPressFunc) OnLongPressFunc();
    }
}

void UIEventTrigger::OnPointerDown(PointerEventData* e) {
    if (OnPressFunc) OnPressFunc(e->pressPosition, e->pointerEnter.Get());
    // Timing is armed only if a long-press delegate exists by now; one set later in the hold takes
    // effect from the next press.
    if (OnLongPressFunc) {
        _press_flag = true;
        _long_press_flag = false;
        _press_time = 0.0f;
    }
}

void UIEventTrigger::OnPointerUp(PointerEventData* e) {
    // Stops the timer but leaves _long_press_flag standing, because OnPointerClick reads it.
    _press_flag = false;
    if (OnReleaseFunc) OnReleaseFunc(e->pointerEnter.Get());  // a destroyed object reads as null
}

void UIEventTrigger::OnPointerEnter(PointerEventData*) {
    _press_on_go = true;
    if (OnEnterFunc) OnEnterFunc();
}

void UIEventTrigger::OnPointerExit(PointerEventData*) {
    _press_on_go = false;
    // Only the time is reset, not the press. Holding for 0.75 s, leaving and coming back with the
    // pointer still down needs the full long-press time again.
    _press_time = 0.0f;
    if (OnExitFunc) OnExitFunc();
}

void UIEventTrigger::OnPointerClick(PointerEventData* e) {
    // A press that already fired as a long press does not count as a click as well.
    if (OnPointerClickFunc && !_long_press_flag) OnPointerClickFunc(e->clickCount);
}

// ---- UIDragEventTrigger -----------------------------------------------------------------------

UIDragEventTrigger::UIDragEventTrigger() { RegisterUIInputTypes(); }

void UIDragEventTrigger::OnBeginDrag(PointerEventData* e) {
    OvraEngine::ScrollRect* view = scroll_rect.Get();
    if (!view) {
        is_drag_self = true;
        return;
    }
    const float dx = std::fabs(e->delta.x), dy = std::fabs(e->delta.y);
    // With a vertical view, a delta of (3, -8) compares 3 > 8, so the view takes the drag; with a
    // view that is not vertical, 3 < 8 keeps it here. Equal amounts go to the view in both cases.
    is_drag_self = view->vertical() ? dx > dy : dx < dy;
    if (!is_drag_self) view->OnBeginDrag(e);
}

void UIDragEventTrigger::OnDrag(PointerEventData* e) {
    // The view is fetched from its weak reference each time, so one destroyed in mid-drag is
    // simply left out.
    if (!is_drag_self)
        if (OvraEngine::ScrollRect* view = scroll_rect.Get()) view->OnDrag(e);
    // Called even when the view owns the drag; the is_drag_self argument lets the receiver tell
    // the two apart.
    if (OnDragFunc) OnDragFunc(e->delta, e->position, is_drag_self, e->pointerEnter.Get());
}

void UIDragEventTrigger::OnEndDrag(PointerEventData* e) {
    if (!is_drag_self)
        if (OvraEngine::ScrollRect* view = scroll_rect.Get()) view->OnEndDrag(e);
}

// ---- UIPassEvent ------------------------------------------------------------------------------

UIPassEvent::UIPassEvent() { RegisterUIInputTypes(); }

namespace {

// Pairs each kind with its handler interface and functor; a new Kind needs a case here, or it is
// dropped with false.
bool ExecuteKind(GameObject* o, PointerEventData* e, UIPassEvent::Kind kind) {
    using K = UIPassEvent::Kind;
    switch (kind) {
        case K::Down: return ExecuteEvents::Execute<OvraEngine::IPointerDownHandler>(o, e, &ExecuteEvents::pointerDownHandler);
        case K::Up: return ExecuteEvents::Execute<OvraEngine::IPointerUpHandler>(o, e, &ExecuteEvents::pointerUpHandler);
        case K::Enter: return ExecuteEvents::Execute<OvraEngine::IPointerEnterHandler>(o, e, &ExecuteEvents::pointerEnterHandler);
        case K::Exit: return ExecuteEvents::Execute<OvraEngine::IPointerExitHandler>(o, e, &ExecuteEvents::pointerExitHandler);
        case K::Click: return ExecuteEvents::Execute<OvraEngine::IPointerClickHandler>(o, e, &ExecuteEvents::pointerClickHandler);
        case K::Drag: return ExecuteEvents::Execute<OvraEngine::IDragHandler>(o, e, &ExecuteEvents::dragHandler);
    }
    return false;
}

// Clears the pass flag on every way out, an exception from a passed-on handler included;
// otherwise one throwing handler would stop all passing for good.
struct PassFlag {
    explicit PassFlag(bool& f) : flag(f) { flag = true; }
    ~PassFlag() { flag = false; }
    bool& flag;
};

}  // namespace

GameObject* UIPassEvent::_PassEvent(GameObject* o, PointerEventData* e, Kind kind) {
    // Climbs from the hit to the root. A disabled button does not end the search, and the first
    // match does, whether or not a handler there took the event.
    for (OvraEngine::Transform* t = o ? o->transform() : nullptr; t; t = t->parent()) {
        GameObject* cur = t->gameObject();
        OvraEngine::Button* button = cur->GetComponent<OvraEngine::Button>();
        if ((button && button->enabled()) || (kind == Kind::Click && HasComponentNamed(cur, "TextPic"))) {
            ExecuteKind(cur, e, kind);
            return cur;
        }
    }
    return nullptr;
}

GameObject* UIPassEvent::PassEvent(PointerEventData* e, Kind kind) {
    // is_pass_ blocks re-entry: the upward search can reach the object that carries this
    // component, whose handler would otherwise pass the event again without end.
    if (!_switch_pass || is_pass_) return nullptr;
    PassFlag guard(is_pass_);
    OvraEngine::EventSystem* es = OvraEngine::EventSystem::current();
    if (!es) return nullptr;
    std::vector<OvraEngine::RaycastResult> hits;
    es->RaycastAll(*e, hits);
    // The first hit is taken to be the covering element and the second what lies below it, so a
    // single hit leaves nothing to pass to.
    if (hits.size() < 2) return nullptr;
    GameObject* below = hits[1].gameObject;
    // Remembers the raw hit, not the button found above it, and does so before any handler runs.
    if (kind == Kind::Down) temp_down_go = OvraEngine::WeakRef<GameObject>(below);
    return _PassEvent(below, e, kind);
}

void UIPassEvent::OnPointerDown(PointerEventData* e) { PassEvent(e, Kind::Down); }

void UIPassEvent::OnPointerUp(PointerEventData* e) {
    GameObject* received = PassEvent(e, Kind::Up);
    // The pointer may have moved since the press: pressed over A and released over B, B's button
    // is served by PassEvent and A still gets its release here. This also holds if passing was
    // switched off in between.
    GameObject* down = temp_down_go.Get();
    if (!down) return;
    // Forgotten before the handler runs, so the same press is not released twice.
    temp_down_go = {};
    // The raw hit that already received this pointer-up as the searched target gets it once.
    if (down != gameObject() && down != received)
        ExecuteEvents::Execute<OvraEngine::IPointerUpHandler>(down, e, &ExecuteEvents::pointerUpHandler);
}

void UIPassEvent::OnPointerEnter(PointerEventData* e) { PassEvent(e, Kind::Enter); }
void UIPassEvent::OnPointerExit(PointerEventData* e) { PassEvent(e, Kind::Exit); }
void UIPassEvent::OnPointerClick(PointerEventData* e) { PassEvent(e, Kind::Click); }
void UIPassEvent::OnDrag(PointerEventData* e) { PassEvent(e, Kind::Drag); }

// ---- UIEventListener --------------------------------------------------------------------------

UIEventListener::UIEventListener() { RegisterUIInputTypes(); }

// Hands over the listener's own object, so one delegate can serve several elements.
void UIEventListener::OnDrag(PointerEventData*) {
    if (onDrag) onDrag(gameObject());
}

void UIEventListener::OnPointerClick(PointerEventData*) {
    if (onClick) onClick(gameObject());
}

}  // namespace ovra
