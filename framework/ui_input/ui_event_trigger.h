// Pointer components the interface's event system calls on the main thread, each holding one
// delegate per kind of event. The game event queue's widget registration fills a delegate with a
// closure that queues a game event; an empty delegate drops the event.
//
//   auto* t = go->AddComponent<ovra::UIEventTrigger>();
//   t->SetPressFunc([](OvraEngine::Vector2 pos, OvraEngine::GameObject* entered) { ... });
//   t->SetLongPressTime(0.5f);   // then hold: OnLongPressFunc after half a second of scaled time
#pragma once

#include <functional>

#include "engine/core/object.h"
#include "engine/core/script_behaviour.h"
#include "engine/math/vector.h"
#include "engine/ui/event_system.h"
#include "framework/ui_input/delegate.h"

namespace OvraEngine {
class GameObject;
class ScrollRect;
}  // namespace OvraEngine

namespace ovra {

using PressEventTriggerFunc = Delegate<void(OvraEngine::Vector2 pos, OvraEngine::GameObject* go)>;
using ReleaseEventTriggerFunc = Delegate<void(OvraEngine::GameObject* go)>;
using DefaultTriggerFunc = Delegate<void()>;
using ClickEventTriggerFunc = Delegate<void(int click_count)>;
using DragEventTriggerFunc =
    Delegate<void(OvraEngine::Vector2 delta, OvraEngine::Vector2 pos, bool is_drag_self, OvraEngine::GameObject* go)>;
using EventDelegate = Delegate<void(OvraEngine::GameObject* go)>;

// Registers the pointer components with the type registry (idempotent); the constructors call it.
void RegisterUIInputTypes();

class UIEventTrigger : public OvraEngine::ScriptBehaviour,
                       public OvraEngine::IPointerDownHandler,
                       public OvraEngine::IPointerUpHandler,
                       public OvraEngine::IPointerEnterHandler,
                       public OvraEngine::IPointerExitHandler,
                       public OvraEngine::IPointerClickHandler {
public:
    UIEventTrigger();

    PressEventTriggerFunc OnPressFunc;
    ReleaseEventTriggerFunc OnReleaseFunc;
    DefaultTriggerFunc OnEnterFunc;
    DefaultTriggerFunc OnExitFunc;
    DefaultTriggerFunc OnLongPressFunc;
    ClickEventTriggerFunc OnPointerClickFunc;

    void SetLongPressTime(float time) { _long_press_time = time; }
    float longPressTime() const { return _long_press_time; }
    void SetPressFunc(PressEventTriggerFunc f) { OnPressFunc = std::move(f); }
    void SetReleasFunc(ReleaseEventTriggerFunc f) { OnReleaseFunc = std::move(f); }
    void SetEnterFunc(DefaultTriggerFunc f) { OnEnterFunc = std::move(f); }
    void SetExitFunc(DefaultTriggerFunc f) { OnExitFunc = std::move(f); }
    void SetPointerClickFunc(ClickEventTriggerFunc f) { OnPointerClickFunc = std::move(f); }
    void SetLongPressFunc(DefaultTriggerFunc f) { OnLongPressFunc = std::move(f); }

    void Awake() override;
    void Update() override;
    void OnPointerDown(OvraEngine::PointerEventData* e) override;
    void OnPointerUp(OvraEngine::PointerEventData* e) override;
    void OnPointerEnter(OvraEngine::PointerEventData* e) override;
    void OnPointerExit(OvraEngine::PointerEventData* e) override;
    void OnPointerClick(OvraEngine::PointerEventData* e) override;

    bool pressFlag() const { return _press_flag; }
    bool longPressFlag() const { return _long_press_flag; }
    float pressTime() const { return _press_time; }
    bool pressOnGo() const { return _press_on_go; }

private:
    bool _press_flag = false;
    bool _long_press_flag = false;
    float _press_time = 0.0f;
    bool _press_on_go = false;
    float _long_press_time = 1.0f;
};

// Shares a drag with the scroll view above the element: the element keeps drags across the
// view's scroll direction, the view gets the rest. Decided once, when the drag begins.
class UIDragEventTrigger : public OvraEngine::ScriptBehaviour,
                           public OvraEngine::IDragHandler,
                           public OvraEngine::IBeginDragHandler,
                           public OvraEngine::IEndDragHandler {
public:
    UIDragEventTrigger();

    DragEventTriggerFunc OnDragFunc;
    OvraEngine::WeakRef<OvraEngine::ScrollRect> scroll_rect;
    bool is_drag_self = true;

    void SetDragFunc(DragEventTriggerFunc f) { OnDragFunc = std::move(f); }

    void OnDrag(OvraEngine::PointerEventData* e) override;
    void OnBeginDrag(OvraEngine::PointerEventData* e) override;
    void OnEndDrag(OvraEngine::PointerEventData* e) override;
};

// Lets an element that covers others hand its pointer events on to the element below it: the
// nearest enabled button upwards from the hit (for clicks also a picture-and-link text).
class UIPassEvent : public OvraEngine::ScriptBehaviour,
                    public OvraEngine::IPointerDownHandler,
                    public OvraEngine::IPointerUpHandler,
                    public OvraEngine::IPointerEnterHandler,
                    public OvraEngine::IPointerExitHandler,
                    public OvraEngine::IPointerClickHandler,
                    public OvraEngine::IDragHandler {
public:
    enum class Kind { Down, Up, Enter, Exit, Click, Drag };
    UIPassEvent();

    bool switch_pass() const { return _switch_pass; }
    void set_switch_pass(bool v) { _switch_pass = v; }

    void OnPointerDown(OvraEngine::PointerEventData* e) override;
    void OnPointerUp(OvraEngine::PointerEventData* e) override;
    void OnPointerEnter(OvraEngine::PointerEventData* e) override;
    void OnPointerExit(OvraEngine::PointerEventData* e) override;
    void OnPointerClick(OvraEngine::PointerEventData* e) override;
    void OnDrag(OvraEngine::PointerEventData* e) override;

    bool is_pass_ = false;
    OvraEngine::WeakRef<OvraEngine::GameObject> temp_down_go;

private:
    // Answers the object whose handlers ran, or null.
    OvraEngine::GameObject* PassEvent(OvraEngine::PointerEventData* e, Kind kind);
    static OvraEngine::GameObject* _PassEvent(OvraEngine::GameObject* o, OvraEngine::PointerEventData* e, Kind kind);
    bool _switch_pass = true;
};

class UIEventListener : public OvraEngine::ScriptBehaviour,
                        public OvraEngine::IDragHandler,
                        public OvraEngine::IPointerClickHandler {
public:
    UIEventListener();
    EventDelegate onClick;
    EventDelegate onDrag;
    void ClearAll() {
        onClick = nullptr;
        onDrag = nullptr;
    }
    void OnDrag(OvraEngine::PointerEventData* e) override;
    void OnPointerClick(OvraEngine::PointerEventData* e) override;
};

// Whether `go` carries a component whose registered short type name is `name`: for widgets
// of other folders that this one may not include.
bool HasComponentNamed(const OvraEngine::GameObject* go, std::string_view name);

}  // namespace ovra
