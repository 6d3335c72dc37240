/*
 * Turns the frame's touches or mouse state into events on interface objects. Update feeds each
 * pointer to ProcessPointer, which raycasts through the enabled GraphicRaycasters, takes the
 * topmost hit and then handles press and release, drag, hover and scroll in that order. What must
 * last between frames, such as the pressed, dragged and hovered objects, is kept in one
 * PointerEventData per pointer. Raycasters and the current EventSystem are held in static storage
 * shared by the whole process, and only the current system dispatches events from Update.
 */
#include "engine/ui/event_system.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/time.h"
#include "engine/input/input.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"

namespace OvraEngine {

// Not stored in the event: it is read from the current EventSystem at the time of the call, so
// inside OnDeselect it is still the old object and inside OnSelect the new one.
GameObject* BaseEventData::selectedObject() const {
    EventSystem* es = EventSystem::current();
    return es ? es->currentSelectedGameObject() : nullptr;
}

// Returns its own vector, so a handler that adds or removes components doesn't disturb the loop
// that is walking the list.
std::vector<Component*> ExecuteEvents::Handlers(GameObject* go) {
    return go ? go->components() : std::vector<Component*>{};
}

// Each generated function adapts one interface method to the common signature. The cast is
// unchecked: an event for a handler that takes PointerEventData must really be a PointerEventData,
// not a plain BaseEventData.
#define OVRA_UI_CALL(fn, H, Method, Data) \
    void ExecuteEvents::fn(H* h, BaseEventData* d) { h->Method(static_cast<Data*>(d)); }
OVRA_UI_CALL(pointerEnterHandler, IPointerEnterHandler, OnPointerEnter, PointerEventData)
OVRA_UI_CALL(pointerExitHandler, IPointerExitHandler, OnPointerExit, PointerEventData)
OVRA_UI_CALL(pointerDownHandler, IPointerDownHandler, OnPointerDown, PointerEventData)
OVRA_UI_CALL(pointerUpHandler, IPointerUpHandler, OnPointerUp, PointerEventData)
OVRA_UI_CALL(pointerClickHandler, IPointerClickHandler, OnPointerClick, PointerEventData)
OVRA_UI_CALL(initializePotentialDrag, IInitializePotentialDragHandler, OnInitializePotentialDrag, PointerEventData)
OVRA_UI_CALL(beginDragHandler, IBeginDragHandler, OnBeginDrag, PointerEventData)
OVRA_UI_CALL(dragHandler, IDragHandler, OnDrag, PointerEventData)
OVRA_UI_CALL(endDragHandler, IEndDragHandler, OnEndDrag, PointerEventData)
OVRA_UI_CALL(dropHandler, IDropHandler, OnDrop, PointerEventData)
OVRA_UI_CALL(scrollHandler, IScrollHandler, OnScroll, PointerEventData)
OVRA_UI_CALL(selectHandler, ISelectHandler, OnSelect, BaseEventData)
OVRA_UI_CALL(deselectHandler, IDeselectHandler, OnDeselect, BaseEventData)
OVRA_UI_CALL(submitHandler, ISubmitHandler, OnSubmit, BaseEventData)
OVRA_UI_CALL(cancelHandler, ICancelHandler, OnCancel, BaseEventData)
#undef OVRA_UI_CALL

// ---- graphic raycaster ------------------------------------------------------------------------
namespace {
std::vector<GraphicRaycaster*>& Raycasters() {
    static std::vector<GraphicRaycaster*> list;
    return list;
}
// Returns a reference to the pointer, so callers can assign through it as well as read it.
EventSystem*& Current() {
    static EventSystem* es = nullptr;
    return es;
}
}  // namespace

const std::vector<GraphicRaycaster*>& GraphicRaycaster::all() { return Raycasters(); }
void GraphicRaycaster::OnEnable() {
    // The search keeps a raycaster from being listed twice, which would report each of its hits
    // twice.
    if (std::find(Raycasters().begin(), Raycasters().end(), this) == Raycasters().end()) Raycasters().push_back(this);
}
void GraphicRaycaster::OnDisable() { std::erase(Raycasters(), this); }
// The list holds raw pointers, so the destructor removes this one even if OnDisable did not run;
// erasing an absent entry does nothing.
GraphicRaycaster::~GraphicRaycaster() { std::erase(Raycasters(), this); }

// Null when there is no canvas on this object or the canvas gives no camera; Raycast then skips
// the facing test and reports distance 0.
Camera* GraphicRaycaster::eventCamera() const {
    const Canvas* c = GetComponent<Canvas>();
    return c ? c->eventCamera() : nullptr;
}

// Appends to the results without clearing them, topmost graphic first. A graphic must pass the
// cheap flags, the padded rectangle, the facing test and last its own Raycast to count as a hit.
void GraphicRaycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) {
    Canvas* canvas = GetComponent<Canvas>();
    if (!canvas || !gameObject()->activeInHierarchy()) return;
    Camera* cam = eventCamera();
    // Draw order: depth-first over the canvas's hierarchy; later graphics are on top.
    std::vector<Graphic*> graphics = gameObject()->GetComponentsInChildren<Graphic>();
    std::vector<RaycastResult> hits;
    int depth = 0;
    for (Graphic* g : graphics) {
        // Numbered before any graphic is skipped, so depth is the place in the whole hierarchy.
        // With a panel at 0, its button at 1 and the label at 2, the label is reported first.
        g->set_depth(depth++);
        // A graphic that belongs to another canvas below this one is left to that canvas's
        // raycaster; otherwise it could be hit through both.
        if (!g->raycastTarget() || !g->isActiveAndEnabled() || g->canvas() != canvas) continue;
        RectTransform* rt = g->rectTransform();
        if (!rt) continue;
        Vector2 local;
        if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(rt, data.position, cam, local)) continue;
        const Vector4& pad = g->raycastPadding();
        const Rect r = rt->rect();
        // Padding moves the edges inwards: x left, y bottom, z right, w top. For a rectangle from
        // 0 to 100 with x = 10 and z = 20, local x from 10 to 80 is accepted. Negative padding
        // widens the area.
        if (local.x < r.xMin() + pad.x || local.x > r.xMax() - pad.z || local.y < r.yMin() + pad.y ||
            local.y > r.yMax() - pad.w)
            continue;
        // The graphic's forward axis must point the same way as the camera's. A dot product of 0
        // or less means it is edge-on or turned around, so it is ignored. Without a camera there
        // is no direction to compare.
        if (ignore_reversed_ && cam) {
            const Vector3 fwd = cam->transform()->rotation() * Vector3(0, 0, 1);
            if (Vector3::Dot(fwd, rt->rotation() * Vector3(0, 0, 1)) <= 0) continue;
        }
        if (!g->Raycast(data.position, cam)) continue;
        RaycastResult res;
        res.gameObject = g->gameObject();
        res.graphic = g;
        res.module = this;
        res.depth = g->depth();
        res.sortingOrder = canvas->sortingOrder();
        res.screenPosition = data.position;
        Vector3 wp;
        if (RectTransformUtility::ScreenPointToWorldPointInRectangle(rt, data.position, cam, wp)) res.worldPosition = wp;
        // Depth along the camera's view direction, not the straight-line distance. A camera at z =
        // -10 looking along +z sees a point at z = 5 at distance 15, however far to the side it
        // is.
        res.distance = cam ? Vector3::Dot(wp - cam->transform()->position(), cam->transform()->forward()) : 0.0f;
        hits.push_back(res);
    }
    std::stable_sort(hits.begin(), hits.end(), [](const RaycastResult& a, const RaycastResult& b) { return a.depth > b.depth; });
    results.insert(results.end(), hits.begin(), hits.end());
}

// ---- event system -------------------------------------------------------------------------
EventSystem* EventSystem::current() { return Current(); }
// Replaces the current system without telling the old one, which then stops dispatching because
// Update checks for it.
void EventSystem::set_current(EventSystem* es) { Current() = es; }

// The first system enabled becomes current and later ones don't displace it. When the current one
// is disabled nobody takes its place until another is enabled or set_current is called.
void EventSystem::OnEnable() {
    if (!Current()) Current() = this;
    Input::Install(Engine::Current());
}
EventSystem::~EventSystem() {
    if (Current() == this) Current() = nullptr;
}
void EventSystem::OnDisable() {
    if (Current() == this) Current() = nullptr;
}

// Deselect runs while the old object is still the selected one; the reference is changed before
// select runs. A null object just clears the selection, and choosing the object already selected
// sends nothing.
void EventSystem::SetSelectedGameObject(GameObject* go, BaseEventData* data) {
    // Ignores calls made from inside OnDeselect or OnSelect, which would otherwise nest selection
    // changes and leave the order of events undefined.
    if (selecting_) return;
    if (go == selected_.Get()) return;
    selecting_ = true;
    BaseEventData local;
    // Callers without an event of their own get a plain one that lives only for this call, so
    // handlers must not keep the pointer.
    BaseEventData* d = data ? data : &local;
    ExecuteEvents::Execute<IDeselectHandler>(selected_.Get(), d, &ExecuteEvents::deselectHandler);
    selected_ = WeakRef<GameObject>(go);
    ExecuteEvents::Execute<ISelectHandler>(go, d, &ExecuteEvents::selectHandler);
    selecting_ = false;
}

void EventSystem::RaycastAll(const PointerEventData& data, std::vector<RaycastResult>& results) {
    results.clear();
    for (GraphicRaycaster* r : GraphicRaycaster::all()) {
        std::vector<RaycastResult> part;
        r->Raycast(data, part);
        results.insert(results.end(), part.begin(), part.end());
    }
    // Canvases with a higher sorting order are on top, then the nearer canvas (overlay canvases,
    // at distance 0, before camera ones); within one canvas, its own top-first order.
    std::stable_sort(results.begin(), results.end(), [](const RaycastResult& a, const RaycastResult& b) {
        if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
        if (a.module != b.module) return a.distance < b.distance;
        return false;
    });
    // Indices are given after sorting, so index 0 is the topmost hit over all canvases.
    for (size_t i = 0; i < results.size(); ++i) results[i].index = static_cast<int>(i);
}

// Answers from the last dispatched hover state and does no raycast. An id with no record, such as
// a finger already lifted, gives false.
bool EventSystem::IsPointerOverGameObject(int pointerId) const {
    for (const auto& [id, data] : pointers_)
        if (id == pointerId) return data->pointerEnter.Get() != nullptr;
    return false;
}

// Creates the record on first use, so the result is never null. Records are held by unique_ptr, so
// a reference to one stays valid when a handler causes another pointer to be added and the vector
// grows.
PointerEventData* EventSystem::GetPointerData(int pointerId) {
    for (auto& [id, data] : pointers_)
        if (id == pointerId) return data.get();
    pointers_.emplace_back(pointerId, std::make_unique<PointerEventData>());
    pointers_.back().second->pointerId = pointerId;
    return pointers_.back().second.get();
}

void EventSystem::Update() {
    if (Current() != this) return;
    // While there is a touch the mouse is not read at all, so one gesture can't be dispatched both
    // as a finger and as a mouse.
    if (Input::touchCount() > 0) {
        for (const Touch& t : Input::touches()) {
            const bool pressed = t.phase == TouchPhase::Began;
            const bool released = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
            ProcessPointer(t.fingerId, t.position, pressed, released);
            // The record goes only after the release has been dispatched. A later touch with the
            // same finger id then starts from fresh state.
            if (released) std::erase_if(pointers_, [&](const auto& p) { return p.first == t.fingerId; });
        }
        return;
    }
    const Vector3 m = Input::mousePosition();
    // The mouse uses id -1, the default of IsPointerOverGameObject. Its record is not erased on
    // release, so the last press and click count carry over to the next click.
    ProcessPointer(-1, Vector2(m.x, m.y), Input::GetMouseButtonDown(0), Input::GetMouseButtonUp(0),
                   Input::mouseScrollDelta());
}

// Runs the steps in a fixed order: position and raycast first, since all the handlers depend on
// them, then press or release, drag, hover and scroll.
void EventSystem::ProcessPointer(int pointerId, const Vector2& position, bool pressed, bool released,
                                 const Vector2& scroll) {
    PointerEventData& data = *GetPointerData(pointerId);
    data.Reset();
    // A press counts as no movement, so the jump from wherever the pointer was last seen can't
    // start a drag. Must be computed before the old position is overwritten.
    data.delta = pressed ? Vector2::zero : position - data.position;
    data.position = position;
    std::vector<RaycastResult> hits;
    RaycastAll(data, hits);
    // RaycastAll sorts topmost first, so the front hit is the one the pointer is over. With no
    // hit, the default result has a null object and every later step treats it as empty space.
    data.pointerCurrentRaycast = hits.empty() ? RaycastResult{} : hits.front();
    Camera* cam = nullptr;
    if (data.pointerCurrentRaycast.graphic)
        if (Canvas* c = data.pointerCurrentRaycast.graphic->canvas()) cam = c->eventCamera();
    data.set_enterEventCamera(cam);
    ProcessPress(data, pressed, released);
    ProcessDrag(data);
    // Skipped on release: a lifted finger has just been sent its exits in ProcessPress, and
    // running this would enter the object again. The mouse catches up on its next frame.
    if (!released) HandleEnterExit(data, data.pointerCurrentRaycast.gameObject);
    data.scrollDelta = scroll;
    if ((scroll.x != 0 || scroll.y != 0) && data.pointerCurrentRaycast.gameObject)
        ExecuteEvents::ExecuteHierarchy<IScrollHandler>(data.pointerCurrentRaycast.gameObject, &data,
                                                        &ExecuteEvents::scrollHandler);
}

namespace {
// Walks up from the first object and returns the first ancestor, itself included, that is also on
// the second one's parent chain. Null when either is null or they share no ancestor.
GameObject* CommonRoot(GameObject* a, GameObject* b) {
    for (Transform* t = a ? a->transform() : nullptr; t; t = t->parent())
        for (Transform* u = b ? b->transform() : nullptr; u; u = u->parent())
            if (t == u) return t->gameObject();
    return nullptr;
}
}  // namespace

// Sends exits up from the old object and enters up from the new one, both stopping below the
// ancestor they share. Moving from A/B/C to A/B/D exits C and enters D, while B and A hear
// nothing. Moving from C to its parent B only exits C, since B was already entered.
void EventSystem::HandleEnterExit(PointerEventData& data, GameObject* newEnter) {
    GameObject* old = data.pointerEnter.Get();
    if (!newEnter) {
        // Over nothing, everything still listed is left. A destroyed object reads as null, which
        // Execute ignores.
        for (auto& h : data.hovered)
            ExecuteEvents::Execute<IPointerExitHandler>(h.Get(), &data, &ExecuteEvents::pointerExitHandler);
        data.hovered.clear();
        data.pointerEnter = WeakRef<GameObject>();
        return;
    }
    if (old == newEnter) return;
    GameObject* root = CommonRoot(old, newEnter);
    // Exit from the old object up to (not including) the common root.
    if (old) {
        for (Transform* t = old->transform(); t; t = t->parent()) {
            if (root && t->gameObject() == root) break;
            ExecuteEvents::Execute<IPointerExitHandler>(t->gameObject(), &data, &ExecuteEvents::pointerExitHandler);
            // Also drops entries whose object has been destroyed.
            std::erase_if(data.hovered, [&](const WeakRef<GameObject>& w) { return w.Get() == t->gameObject() || !w; });
        }
    }
    data.pointerEnter = WeakRef<GameObject>(newEnter);
    for (Transform* t = newEnter->transform(); t; t = t->parent()) {
        if (root && t->gameObject() == root) break;
        ExecuteEvents::Execute<IPointerEnterHandler>(t->gameObject(), &data, &ExecuteEvents::pointerEnterHandler);
        // Listed whether or not the object has an enter handler, so its exit is sent later in
        // either case.
        data.hovered.emplace_back(t->gameObject());
    }
}

// On a press, chooses the objects that later release and drag events go to; on a release, finishes
// the gesture and clears them. If both happen in one frame, the press is handled first, so a very
// quick click still works.
void EventSystem::ProcessPress(PointerEventData& data, bool pressed, bool released) {
    GameObject* current = data.pointerCurrentRaycast.gameObject;
    if (pressed) {
        data.eligibleForClick = true;
        data.delta = Vector2::zero;
        data.dragging = false;
        data.useDragThreshold = true;
        data.pressPosition = data.position;
        data.pointerPressRaycast = data.pointerCurrentRaycast;
        data.set_pressEventCamera(data.enterEventCamera());
        // Hover is updated first so that an object gets its enter before its down, which matters
        // for a finger that appears directly on it.
        HandleEnterExit(data, current);
        GameObject* pressed_go =
            ExecuteEvents::ExecuteHierarchy<IPointerDownHandler>(current, &data, &ExecuteEvents::pointerDownHandler);
        // When nothing handles the down event, the nearest click handler becomes the pressed
        // object, so a component with only OnPointerClick can still be clicked.
        if (!pressed_go) pressed_go = ExecuteEvents::GetEventHandler<IPointerClickHandler>(current);
        const float now = Time::unscaledTime();
        // Presses of the same object closer together than the interval add up. Presses at 1.0 s
        // and 1.2 s give a count of 2; another at 1.6 s is 0.4 s later and starts again at 1.
        if (pressed_go && pressed_go == data.lastPress.Get() && now - data.clickTime < kClickInterval)
            ++data.clickCount;
        else
            data.clickCount = 1;
        data.clickTime = now;
        data.pointerPress = WeakRef<GameObject>(pressed_go);
        data.rawPointerPress = WeakRef<GameObject>(current);
        // Found at press time and kept, so the drag stays with this object even when the pointer
        // leaves it.
        data.pointerDrag = WeakRef<GameObject>(ExecuteEvents::GetEventHandler<IDragHandler>(current));
        // Sent on the press, before any movement, so the handler can turn off useDragThreshold,
        // which was reset just above.
        if (GameObject* d = data.pointerDrag.Get())
            ExecuteEvents::Execute<IInitializePotentialDragHandler>(d, &data, &ExecuteEvents::initializePotentialDrag);
        // Selection follows the press; pressing nothing clears it.
        if (GameObject* sel = ExecuteEvents::GetEventHandler<ISelectHandler>(current))
            SetSelectedGameObject(sel, &data);
        else if (pressed_go != selected_.Get())
            SetSelectedGameObject(nullptr, &data);
    }
    // The order is up, then click or drop, then end drag. Drop comes before end drag, so its
    // receiver can still see the dragged object in pointerDrag.
    if (released) {
        GameObject* press = data.pointerPress.Get();
        ExecuteEvents::Execute<IPointerUpHandler>(press, &data, &ExecuteEvents::pointerUpHandler);
        // Looked up under the pointer's present position: a click needs the release to lead to the
        // same object as the press. Pressing a button and releasing elsewhere gives only the up
        // event.
        GameObject* click_handler = ExecuteEvents::GetEventHandler<IPointerClickHandler>(current);
        if (press && press == click_handler && data.eligibleForClick)
            ExecuteEvents::Execute<IPointerClickHandler>(press, &data, &ExecuteEvents::pointerClickHandler);
        else if (data.dragging && current)
            ExecuteEvents::ExecuteHierarchy<IDropHandler>(current, &data, &ExecuteEvents::dropHandler);
        data.eligibleForClick = false;
        // Saved before the press is cleared, for the click count of the next press. If a drag took
        // over, it is null and the next count starts at 1.
        data.lastPress = data.pointerPress;
        data.pointerPress = WeakRef<GameObject>();
        data.rawPointerPress = WeakRef<GameObject>();
        if (data.dragging && data.pointerDrag.Get())
            ExecuteEvents::Execute<IEndDragHandler>(data.pointerDrag.Get(), &data, &ExecuteEvents::endDragHandler);
        data.dragging = false;
        data.pointerDrag = WeakRef<GameObject>();
        // A finger that lifts leaves what it was over; the mouse stays where it is.
        if (data.pointerId >= 0) HandleEnterExit(data, nullptr);
    }
}

// Release has already cleared pointerDrag by the time this runs, so no drag event follows end
// drag. On a press frame the delta is zero, so a drag starts at the earliest one frame later.
void EventSystem::ProcessDrag(PointerEventData& data) {
    GameObject* drag = data.pointerDrag.Get();
    if (!drag) return;
    if (!data.IsPointerMoving()) return;
    if (!data.dragging) {
        const float threshold = static_cast<float>(drag_threshold_);
        // Compares squares to avoid a root. With a threshold of 10, a move of (6, 8) gives 100 and
        // starts the drag, while (6, 7) gives 85 and does not. The distance is measured from the
        // press, so slow movement adds up.
        if (!data.useDragThreshold || (data.pressPosition - data.position).sqrMagnitude() >= threshold * threshold) {
            ExecuteEvents::Execute<IBeginDragHandler>(drag, &data, &ExecuteEvents::beginDragHandler);
            data.dragging = true;
        }
    }
    if (data.dragging) {
        // A drag ends the chance of a click on a different object.
        if (data.pointerPress.Get() && data.pointerPress.Get() != drag) {
            // The pressed object gets its up event now, because clearing pointerPress means the
            // release will no longer reach it. When one object is both pressed and dragged, the
            // press stays and may still end in a click.
            ExecuteEvents::Execute<IPointerUpHandler>(data.pointerPress.Get(), &data, &ExecuteEvents::pointerUpHandler);
            data.eligibleForClick = false;
            data.pointerPress = WeakRef<GameObject>();
            data.rawPointerPress = WeakRef<GameObject>();
        }
        ExecuteEvents::Execute<IDragHandler>(drag, &data, &ExecuteEvents::dragHandler);
    }
}

}  // namespace OvraEngine
