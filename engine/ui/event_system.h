// Pointer events: raycasts over the graphics of every canvas, and dispatch of down, up, click,
// enter, exit and the drag sequence to every handler component of the object hit, bubbling up
// to the nearest ancestor that handles the event.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/transform.h"
#include "engine/math/vector.h"
#include "engine/ui/ui_behaviour.h"

namespace OvraEngine {

class Camera;
class Canvas;
class EventSystem;
class GameObject;
class Graphic;

class GraphicRaycaster;

// One graphic under the pointer. The pointers are raw and own nothing, so a result is meant to be
// read while its objects live; PointerEventData keeps its longer-lived targets as WeakRef instead.
struct RaycastResult {
    GameObject* gameObject = nullptr;
    Graphic* graphic = nullptr;
    GraphicRaycaster* module = nullptr;
    float distance = 0.0f;
    // Place in the sorted list of all hits; filled in by RaycastAll, and 0 until then.
    int index = 0;
    // Place in the canvas's draw order; the higher number is on top. Comparable only between hits
    // of the same raycaster.
    int depth = 0;
    int sortingOrder = 0;
    Vector3 worldPosition;
    Vector2 screenPosition;
    // A default-made result means that nothing was hit.
    bool isValid() const { return gameObject != nullptr; }
};

// Base of what handlers receive. Use only records that a handler consumed the event; the dispatch
// here doesn't consult it, and bubbling stops at the first object with an active handler
// regardless.
class BaseEventData {
public:
    virtual ~BaseEventData() = default;
    bool used() const { return used_; }
    void Use() { used_ = true; }
    // Clears just the used flag and is not virtual, so a pointer's press, drag and hover state
    // survives the reset at the start of each frame.
    void Reset() { used_ = false; }
    GameObject* selectedObject() const;

private:
    bool used_ = false;
};

// The state of one pointer, reused from frame to frame. Handlers get a pointer to this same
// object, so what they change, such as useDragThreshold, affects the steps that follow.
class PointerEventData : public BaseEventData {
public:
    enum class InputButton { Left = 0, Right = 1, Middle = 2 };

    int pointerId = -1;
    Vector2 position;
    // Movement since this pointer was last processed; zero in the frame of a press.
    Vector2 delta;
    Vector2 pressPosition;
    Vector2 scrollDelta;
    int clickCount = 0;
    // Time of the last press, not of its release, in unscaled seconds, so pausing or slowing the
    // game doesn't alter double clicks.
    float clickTime = 0.0f;
    // Set by a press; cleared by the release, or earlier when a drag on a different object takes
    // over.
    bool eligibleForClick = false;
    bool dragging = false;
    // Set to true again at each press, so a handler that wants drags to begin at the first
    // movement must clear it every time, in OnInitializePotentialDrag.
    bool useDragThreshold = true;
    InputButton button = InputButton::Left;
    RaycastResult pointerCurrentRaycast;
    // Copy of the hit at the moment of the press; pointerCurrentRaycast goes on changing with each
    // frame.
    RaycastResult pointerPressRaycast;
    WeakRef<GameObject> pointerEnter;
    // The object that took the down event, or else the nearest click handler; rawPointerPress is
    // the object actually hit, which may be a child of it.
    WeakRef<GameObject> pointerPress;
    WeakRef<GameObject> rawPointerPress;
    WeakRef<GameObject> pointerDrag;
    // The pressed object of the previous gesture, compared at the next press to count clicks.
    WeakRef<GameObject> lastPress;
    // The objects that have been entered and not yet left: the one under the pointer and its
    // ancestors.
    std::vector<WeakRef<GameObject>> hovered;
    // Null when the pointer is over nothing, even if a camera is stored.
    Camera* enterEventCamera() const { return pointerCurrentRaycast.isValid() ? event_camera_ : nullptr; }
    // Stays the same until the next press, so a drag that leaves its canvas can still convert
    // positions with the camera it began with.
    Camera* pressEventCamera() const { return press_camera_; }
    void set_enterEventCamera(Camera* c) { event_camera_ = c; }
    void set_pressEventCamera(Camera* c) { press_camera_ = c; }
    bool IsPointerMoving() const { return delta.sqrMagnitude() > 0.0f; }

private:
    Camera* event_camera_ = nullptr;
    Camera* press_camera_ = nullptr;
};

// ---- handler interfaces (implemented by components) -----------------------------------------
class IEventSystemHandler {
public:
    virtual ~IEventSystemHandler() = default;
};
// Inheritance is virtual so that a component with several handler interfaces has a single
// IEventSystemHandler base and converts to it without ambiguity.
#define OVRA_UI_HANDLER(Name, Method, Data)                \
    class Name : public virtual IEventSystemHandler {      \
    public:                                                \
        virtual void Method(Data* eventData) = 0;          \
    };
OVRA_UI_HANDLER(IPointerEnterHandler, OnPointerEnter, PointerEventData)
OVRA_UI_HANDLER(IPointerExitHandler, OnPointerExit, PointerEventData)
OVRA_UI_HANDLER(IPointerDownHandler, OnPointerDown, PointerEventData)
OVRA_UI_HANDLER(IPointerUpHandler, OnPointerUp, PointerEventData)
OVRA_UI_HANDLER(IPointerClickHandler, OnPointerClick, PointerEventData)
OVRA_UI_HANDLER(IInitializePotentialDragHandler, OnInitializePotentialDrag, PointerEventData)
OVRA_UI_HANDLER(IBeginDragHandler, OnBeginDrag, PointerEventData)
OVRA_UI_HANDLER(IDragHandler, OnDrag, PointerEventData)
OVRA_UI_HANDLER(IEndDragHandler, OnEndDrag, PointerEventData)
OVRA_UI_HANDLER(IDropHandler, OnDrop, PointerEventData)
OVRA_UI_HANDLER(IScrollHandler, OnScroll, PointerEventData)
OVRA_UI_HANDLER(ISelectHandler, OnSelect, BaseEventData)
OVRA_UI_HANDLER(IDeselectHandler, OnDeselect, BaseEventData)
OVRA_UI_HANDLER(ISubmitHandler, OnSubmit, BaseEventData)
OVRA_UI_HANDLER(ICancelHandler, OnCancel, BaseEventData)
#undef OVRA_UI_HANDLER

class ExecuteEvents {
public:
    // A plain function pointer, so a lambda without captures also fits. All handlers share the
    // BaseEventData signature, which lets Execute be written once for every interface.
    template <class H>
    using EventFunction = void (*)(H* handler, BaseEventData* data);

    // Runs `fn` on every active handler component of `target`; true when there was one.
    template <class H>
    static bool Execute(GameObject* target, BaseEventData* data, EventFunction<H> fn);
    // The nearest object from `root` upwards that has an active H handler, or null.
    template <class H>
    static GameObject* GetEventHandler(GameObject* root);
    // Execute on GetEventHandler(root); answers the object that handled it, or null.
    template <class H>
    static GameObject* ExecuteHierarchy(GameObject* root, BaseEventData* data, EventFunction<H> fn);
    template <class H>
    static bool CanHandleEvent(GameObject* go);

    // These adapters pass the event on to the interface method. Those for pointer interfaces need
    // an event that really is a PointerEventData; select, deselect, submit and cancel accept any
    // BaseEventData.
    static void pointerEnterHandler(IPointerEnterHandler* h, BaseEventData* d);
    static void pointerExitHandler(IPointerExitHandler* h, BaseEventData* d);
    static void pointerDownHandler(IPointerDownHandler* h, BaseEventData* d);
    static void pointerUpHandler(IPointerUpHandler* h, BaseEventData* d);
    static void pointerClickHandler(IPointerClickHandler* h, BaseEventData* d);
    static void initializePotentialDrag(IInitializePotentialDragHandler* h, BaseEventData* d);
    static void beginDragHandler(IBeginDragHandler* h, BaseEventData* d);
    static void dragHandler(IDragHandler* h, BaseEventData* d);
    static void endDragHandler(IEndDragHandler* h, BaseEventData* d);
    static void dropHandler(IDropHandler* h, BaseEventData* d);
    static void scrollHandler(IScrollHandler* h, BaseEventData* d);
    static void selectHandler(ISelectHandler* h, BaseEventData* d);
    static void deselectHandler(IDeselectHandler* h, BaseEventData* d);
    static void submitHandler(ISubmitHandler* h, BaseEventData* d);
    static void cancelHandler(ICancelHandler* h, BaseEventData* d);

private:
    // Returns all components, unfiltered; the templates pick out the wanted interface with
    // dynamic_cast. Null gives an empty list.
    static std::vector<Component*> Handlers(GameObject* go);
};

// Raycasts the graphics of the canvas it sits on.
class GraphicRaycaster : public UIBehaviour {
public:
    bool ignoreReversedGraphics() const { return ignore_reversed_; }
    void set_ignoreReversedGraphics(bool v) { ignore_reversed_ = v; }
    Camera* eventCamera() const;
    // Adds this canvas's hits to the results, topmost first; RaycastAll then merges them with
    // those of other canvases.
    void Raycast(const PointerEventData& data, std::vector<RaycastResult>& results);
    void OnEnable() override;
    void OnDisable() override;
    // The enabled raycasters, in the order they were enabled. The reference is to the live list,
    // which changes as raycasters are enabled and disabled.
    static const std::vector<GraphicRaycaster*>& all();
    ~GraphicRaycaster() override;

private:
    // Takes effect only when the canvas has an event camera.
    bool ignore_reversed_ = true;
};

// Owns the pointer records and the selection. Several may exist, but only the current one does
// anything in Update.
class EventSystem : public UIBehaviour {
public:
    static EventSystem* current();
    static void set_current(EventSystem* es);

    GameObject* currentSelectedGameObject() const { return selected_.Get(); }
    // Sends deselect to the old and select to the new object.
    void SetSelectedGameObject(GameObject* go, BaseEventData* data = nullptr);
    // True only while OnDeselect or OnSelect handlers run; during that time SetSelectedGameObject
    // does nothing.
    bool alreadySelecting() const { return selecting_; }
    int pixelDragThreshold() const { return drag_threshold_; }
    void set_pixelDragThreshold(int v) { drag_threshold_ = v; }

    // Every hit of every raycaster, topmost first.
    void RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& results);
    // Whether the pointer (-1: the mouse) is over an interface object now.
    bool IsPointerOverGameObject(int pointerId = -1) const;

    // Reads Input (touches, else the mouse) and dispatches the frame's pointer events.
    void Update() override;
    // The dispatch for one pointer in one frame: pressed/released this frame, at `position`,
    // with the wheel's scroll of the frame (mouse).
    void ProcessPointer(int pointerId, const Vector2& position, bool pressed, bool released,
                        const Vector2& scroll = Vector2::zero);
    // The record stays owned by this system. A finger's record is destroyed after its release is
    // dispatched, so don't keep the pointer beyond the gesture.
    PointerEventData* GetPointerData(int pointerId);
    // Double-click window in unscaled seconds.
    static constexpr float kClickInterval = 0.3f;

    void OnEnable() override;
    void OnDisable() override;
    ~EventSystem() override;

private:
    void HandleEnterExit(PointerEventData& data, GameObject* newEnter);
    void ProcessPress(PointerEventData& data, bool pressed, bool released);
    void ProcessDrag(PointerEventData& data);

    // Weak, so a destroyed object reads as no selection.
    WeakRef<GameObject> selected_;
    bool selecting_ = false;
    // Screen distance from the press point at which a drag begins; reaching it exactly is enough.
    int drag_threshold_ = 10;
    // Searched linearly by pointer id; there is one entry for the mouse and one for each finger
    // that is down.
    std::vector<std::pair<int, std::unique_ptr<PointerEventData>>> pointers_;
};

// ---- template bodies --------------------------------------------------------------------------
template <class H>
bool ExecuteEvents::Execute(GameObject* target, BaseEventData* data, EventFunction<H> fn) {
    if (!target) return false;
    // A handler may destroy the very object being served; the weak reference notices and ends the
    // loop before its remaining components are touched.
    WeakRef<GameObject> alive(target);
    bool any = false;
    for (Component* c : Handlers(target)) {
        if (!alive) break;
        if (auto* h = dynamic_cast<H*>(c)) {
            WeakRef<Component> comp(c);
            if (!comp || !c->isActiveAndEnabled()) continue;
            fn(h, data);
            any = true;
        }
    }
    // Inactive handlers don't count. An object whose only handler is disabled gives false, so
    // ExecuteHierarchy goes on to the parent.
    return any;
}

// Applies the same active test as Execute but calls nothing, which lets a press find its click and
// drag targets before those events happen.
template <class H>
bool ExecuteEvents::CanHandleEvent(GameObject* go) {
    for (Component* c : Handlers(go))
        if (dynamic_cast<H*>(c) && c->isActiveAndEnabled()) return true;
    return false;
}

template <class H>
GameObject* ExecuteEvents::GetEventHandler(GameObject* root) {
    for (Transform* t = root ? root->transform() : nullptr; t; t = t->parent())
        if (CanHandleEvent<H>(t->gameObject())) return t->gameObject();
    return nullptr;
}

// Tries the object itself first, then each parent, and stops at the first where a handler ran. A
// null root gives null, so callers may pass an empty hit.
template <class H>
GameObject* ExecuteEvents::ExecuteHierarchy(GameObject* root, BaseEventData* data, EventFunction<H> fn) {
    for (Transform* t = root ? root->transform() : nullptr; t; t = t->parent())
        if (Execute<H>(t->gameObject(), data, fn)) return t->gameObject();
    return nullptr;
}

}  // namespace OvraEngine
