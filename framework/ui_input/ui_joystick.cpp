/*
 * Turns pointer events on a screen region into a stick direction and sends it to process-wide
 * subscriber lists. Awake finds the child rects and measures their radii; a press then claims one
 * pointer id, and drags or releases of other pointers are ignored until ResetJoystick frees it.
 * FollowFinger serves both press and drag: it holds the knob inside the ring, moves the ring when
 * it may follow, and raises start or end as the knob crosses the dead zone. Update repeats the
 * direction as a move notification while the stick is started.
 */
#include "framework/ui_input/ui_joystick.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/core/type_registry.h"
#include "engine/serialize/fields.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace ovra {

using OvraEngine::GameObject;
using OvraEngine::PointerEventData;
using OvraEngine::RectTransform;
using OvraEngine::Vector2;
using OvraEngine::Vector3;

// ---- JoystickNotification ---------------------------------------------------------------------

JoystickNotification::JoystickNotification() : list_(std::make_shared<const List>()) {}

JoystickNotification::Token JoystickNotification::Add(JoystickEventFunc fn) {
    if (!fn) return 0;
    // Tokens count up from 1, which leaves 0 free as the answer for an empty function.
    const Token token = next_.fetch_add(1);
    auto shared = std::make_shared<const JoystickEventFunc>(std::move(fn));
    std::shared_ptr<const List> old = list_.load();
    for (;;) {
        // A failed exchange loads the current list into old, so each retry copies the newest
        // entries before appending. Published lists are const and are replaced whole, not edited.
        auto next = std::make_shared<List>(*old);
        next->push_back({token, shared});
        if (list_.compare_exchange_weak(old, std::shared_ptr<const List>(std::move(next)))) return token;
    }
}

bool JoystickNotification::Remove(Token token) {
    std::shared_ptr<const List> old = list_.load();
    for (;;) {
        auto next = std::make_shared<List>();
        for (const Entry& e : *old)
            if (e.token != token) next->push_back(e);
        // Equal sizes mean that no entry had the token, so nothing is swapped.
        if (next->size() == old->size()) return false;
        if (list_.compare_exchange_weak(old, std::shared_ptr<const List>(std::move(next)))) return true;
    }
}

void JoystickNotification::Raise(Vector2 dir) const {
    // The local pointer keeps this list and its functions alive through the loop, so a handler may
    // unsubscribe itself. A handler removed during the raise can still be called by it; one added
    // waits for the next raise.
    std::shared_ptr<const List> list = list_.load();
    for (const Entry& e : *list) (*e.fn)(dir);
}

size_t JoystickNotification::count() const { return list_.load()->size(); }

// All sticks share these lists, and a handler receives only the direction, not which stick sent
// it.
JoystickNotification UIJoystick::OnJoystickStart;
JoystickNotification UIJoystick::OnJoystickMove;
JoystickNotification UIJoystick::OnJoystickEnd;
JoystickNotification UIJoystick::OnJoystickClick;

// ---- UIJoystick -------------------------------------------------------------------------------

namespace {
// Accepts a null parent so that lookups can be chained: without "Joystick", the searches for
// "Touch" and "DeadZone" simply give null too.
RectTransform* ChildRect(OvraEngine::Transform* parent, const char* name) {
    OvraEngine::Transform* t = parent ? parent->Find(name) : nullptr;
    return t ? dynamic_cast<RectTransform*>(t) : nullptr;
}
void SetActive(const OvraEngine::WeakRef<GameObject>& go, bool active) {
    if (GameObject* g = go.Get()) g->SetActive(active);
}
}  // namespace

UIJoystick::UIJoystick() {
    static const bool once = [] {
        OvraEngine::DeclareComponent<UIJoystick, OvraEngine::UIBehaviour>("ovra.UIJoystick")
            .Field("is_pos_fixed_", &UIJoystick::is_pos_fixed_)
            .Field("canvas_", &UIJoystick::canvas_);
        return true;
    }();
    (void)once;
}

void UIJoystick::Awake() {
    _js_region_trans_ = RectTransform::Ensure(gameObject());
    RectTransform* js = ChildRect(_js_region_trans_, "Joystick");
    RectTransform* touch = ChildRect(js, "Touch");
    _js_trans_ = OvraEngine::WeakRef<RectTransform>(js);
    _js_dead_trans_ = OvraEngine::WeakRef<RectTransform>(ChildRect(js, "DeadZone"));
    _js_touch_trans_ = OvraEngine::WeakRef<RectTransform>(touch);
    OvraEngine::Transform* s = touch ? touch->Find("Static") : nullptr;
    OvraEngine::Transform* d = touch ? touch->Find("Dynamic") : nullptr;
    _js_touch_static_go_ = OvraEngine::WeakRef<GameObject>(s ? s->gameObject() : nullptr);
    _js_touch_dynamic_go_ = OvraEngine::WeakRef<GameObject>(d ? d->gameObject() : nullptr);
    if (!js || !touch || !_js_dead_trans_.Get())
        OvraEngine::Debug::LogError("UIJoystick: \"" + name() + "\" lacks Joystick, Joystick/Touch or Joystick/DeadZone",
                                    gameObject());
    // Taken before any press has moved the ring; ResetJoystick returns it to this position.
    if (js) _js_default_pos_ = js->anchoredPosition();
    ComputeSizes();
    _cur_joystick_dir_ = Vector2::zero;
}

// Half the width serves as each radius, so the parts are treated as circles. A missing child
// leaves its radius unchanged, which is 0 at first.
void UIJoystick::ComputeSizes() {
    if (!_js_region_trans_) return;
    OvraEngine::Rect r = _js_region_trans_->rect();
    _region_size_ = Vector2(r.width, r.height);
    if (RectTransform* t = _js_trans_.Get()) _area_radius_ = t->rect().width * 0.5f;
    if (RectTransform* t = _js_dead_trans_.Get()) _dead_radius_ = t->rect().width * 0.5f;
    if (RectTransform* t = _js_touch_trans_.Get()) _touch_radius_ = t->rect().width * 0.5f;
}

void UIJoystick::OnRectTransformDimensionsChange() { ComputeSizes(); }

void UIJoystick::Start() { ResetJoystick(); }

// Disabling the stick during a touch still sends the end notification to subscribers that saw a
// start.
void UIJoystick::OnDisable() { ResetJoystick(); }

void UIJoystick::Update() {
    // Raised per frame and not from OnDrag, so a finger held still keeps sending its direction.
    if (_is_touching_ && _is_joystick_start_) OnJoystickMove.Raise(_cur_joystick_dir_);
}

const OvraEngine::Camera* UIJoystick::EventCamera() const {
    OvraEngine::Canvas* c = canvas_.Get();
    return c ? c->worldCamera() : nullptr;
}

void UIJoystick::ResetJoystick() {
    if (RectTransform* js = _js_trans_.Get()) js->set_anchoredPosition(_js_default_pos_);
    if (RectTransform* knob = _js_touch_trans_.Get()) knob->set_localPosition(Vector3::zero);
    _cur_touch_pos_ = Vector2::zero;
    _cur_joystick_dir_ = Vector2::zero;
    _cur_pointer_id_ = -1;
    SetActive(_js_touch_static_go_, true);
    SetActive(_js_touch_dynamic_go_, false);
    // The state is read and then cleared before the raise, so a handler that queries or resets the
    // stick finds it idle and causes no second end.
    const bool end = _is_touching_ && _is_joystick_start_;
    _is_touching_ = false;
    _is_joystick_start_ = false;
    if (end) OnJoystickEnd.Raise(Vector2::zero);
}

void UIJoystick::PlaceStickArea(Vector2 local) {
    RectTransform* js = _js_trans_.Get();
    if (!js) return;
    // The lower bound keeps the knob inside the region as well; the upper bound does not.
    const float low = _area_radius_ + _touch_radius_;
    // With a ring radius of 100, a knob radius of 40 and a region 600 wide, x is held between 140
    // and 500.
    const float x = local.x < low ? low : std::min(local.x, _region_size_.x - _area_radius_);
    const float y = local.y < low ? low : std::min(local.y, _region_size_.y - _area_radius_);
    js->set_localPosition(Vector3(x, y, 0));
}

void UIJoystick::PlaceAtPointer(PointerEventData* e) {
    Vector2 local;
    if (!_js_region_trans_ ||
        !OvraEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(_js_region_trans_, e->position, EventCamera(), local))
        return;
    PlaceStickArea(local);
}

void UIJoystick::FollowFinger(PointerEventData* e) {
    RectTransform* js = _js_trans_.Get();
    Vector2 raw;
    if (!js || !OvraEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(js, e->position, EventCamera(), raw))
        return;
    Vector2 touch = raw;
    if (touch.magnitude() > _area_radius_) {
        touch = touch.normalized() * _area_radius_;
        if (!is_pos_fixed_) {
            // With a radius of 100 and the finger at (150, 0) from the ring's centre, the knob
            // stops at (100, 0) and the ring shifts by the remaining (50, 0), unless the region's
            // bounds hold it back.
            const Vector3 at = js->localPosition();
            PlaceStickArea(Vector2(at.x, at.y) + (raw - touch));
        }
    }
    _cur_touch_pos_ = touch;
    // The rim itself counts as inside. Returning to the dead zone ends the stick but not the
    // touch, so one touch can raise several start and end pairs.
    if (touch.magnitude() <= _dead_radius_) {
        _cur_joystick_dir_ = Vector2::zero;
        if (_is_joystick_start_) {
            _is_joystick_start_ = false;
            OnJoystickEnd.Raise(Vector2::zero);
        }
    } else {
        // The length is in the ring's local units, up to the ring radius; it is not a unit vector.
        _cur_joystick_dir_ = touch;
        if (!_is_joystick_start_) {
            _is_joystick_start_ = true;
            OnJoystickStart.Raise(_cur_joystick_dir_);
        }
    }
    if (RectTransform* knob = _js_touch_trans_.Get()) knob->set_localPosition(Vector3(touch.x, touch.y, 0));
}

void UIJoystick::OnPointerDown(PointerEventData* e) {
    // A second press takes over: the first touch is reset, with its end notification if it had
    // started, before the new id is stored.
    if (_is_touching_) ResetJoystick();
    _is_touching_ = true;
    _cur_pointer_id_ = e->pointerId;
    SetActive(_js_touch_static_go_, false);
    SetActive(_js_touch_dynamic_go_, true);
    // The ring must move first, because FollowFinger measures the finger against the ring's new
    // place.
    PlaceAtPointer(e);
    FollowFinger(e);
}

void UIJoystick::OnDrag(PointerEventData* e) {
    if (_is_touching_ && e->pointerId == _cur_pointer_id_) FollowFinger(e);
}

void UIJoystick::OnPointerUp(PointerEventData* e) {
    if (_is_touching_ && e->pointerId == _cur_pointer_id_) ResetJoystick();
}

}  // namespace ovra
