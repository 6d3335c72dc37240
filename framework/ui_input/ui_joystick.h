// The on-screen movement stick: a touch anywhere in its region brings the stick to the finger,
// dragging moves the knob within a ring, and the direction goes out through four process-wide
// notifications.
//
//   auto token = ovra::UIJoystick::OnJoystickMove.Add([](OvraEngine::Vector2 dir) { ... });
//   ...
//   ovra::UIJoystick::OnJoystickMove.Remove(token);
//
// Authored layout: the region's pivot at its lower-left corner; a child "Joystick" (the ring,
// its local position is its centre) with "DeadZone" and "Touch" (the knob) below it, and
// "Static" and "Dynamic" (the knob's idle and touched looks) below "Touch".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/object.h"
#include "engine/math/vector.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_behaviour.h"

namespace OvraEngine {
class Canvas;
class RectTransform;
}  // namespace OvraEngine

namespace ovra {

using JoystickEventFunc = std::function<void(OvraEngine::Vector2 dir)>;

// A multicast notification. Each subscription gets its own token and is removed by it, so one
// subscriber can never take away another's handler, even one that looks the same. Adding and
// removing swap the list with compare-and-swap, so any thread may subscribe; raising happens on
// the main thread and sees the list as it was when the raise began.
class JoystickNotification {
public:
    using Token = std::uint64_t;
    JoystickNotification();
    Token Add(JoystickEventFunc fn);  // 0 for an empty function
    // False when the token is not (or no longer) subscribed.
    bool Remove(Token token);
    void Raise(OvraEngine::Vector2 dir) const;
    size_t count() const;

private:
    struct Entry {
        Token token;
        std::shared_ptr<const JoystickEventFunc> fn;
    };
    using List = std::vector<Entry>;
    std::atomic<std::shared_ptr<const List>> list_;
    std::atomic<Token> next_{1};
};

class UIJoystick : public OvraEngine::UIBehaviour,
                   public OvraEngine::IPointerDownHandler,
                   public OvraEngine::IPointerUpHandler,
                   public OvraEngine::IDragHandler {
public:
    UIJoystick();

    static JoystickNotification OnJoystickStart;
    static JoystickNotification OnJoystickMove;
    static JoystickNotification OnJoystickEnd;
    static JoystickNotification OnJoystickClick;  // never raised by the stick itself

    bool is_pos_fixed_ = false;
    OvraEngine::WeakRef<OvraEngine::Canvas> canvas_;

    void ResetJoystick();
    void SetJoystickFixPos(bool is_fix_pos) {
        is_pos_fixed_ = is_fix_pos;
        ResetJoystick();
    }

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;
    void OnPointerDown(OvraEngine::PointerEventData* e) override;
    void OnPointerUp(OvraEngine::PointerEventData* e) override;
    void OnDrag(OvraEngine::PointerEventData* e) override;

    bool isTouching() const { return _is_touching_; }
    bool isStarted() const { return _is_joystick_start_; }
    OvraEngine::Vector2 direction() const { return _cur_joystick_dir_; }
    OvraEngine::Vector2 touchPosition() const { return _cur_touch_pos_; }
    int pointerId() const { return _cur_pointer_id_; }
    float areaRadius() const { return _area_radius_; }
    float deadRadius() const { return _dead_radius_; }
    float touchRadius() const { return _touch_radius_; }

private:
    void ComputeSizes();
    void PlaceStickArea(OvraEngine::Vector2 local);
    void PlaceAtPointer(OvraEngine::PointerEventData* e);
    void FollowFinger(OvraEngine::PointerEventData* e);
    const OvraEngine::Camera* EventCamera() const;

    bool _is_touching_ = false;
    bool _is_joystick_start_ = false;
    OvraEngine::RectTransform* _js_region_trans_ = nullptr;
    OvraEngine::WeakRef<OvraEngine::RectTransform> _js_trans_;
    OvraEngine::WeakRef<OvraEngine::RectTransform> _js_dead_trans_;
    OvraEngine::WeakRef<OvraEngine::RectTransform> _js_touch_trans_;
    OvraEngine::WeakRef<OvraEngine::GameObject> _js_touch_static_go_;
    OvraEngine::WeakRef<OvraEngine::GameObject> _js_touch_dynamic_go_;
    float _area_radius_ = 0.0f;
    float _touch_radius_ = 0.0f;
    float _dead_radius_ = 0.0f;
    OvraEngine::Vector2 _js_default_pos_;
    OvraEngine::Vector2 _region_size_;
    OvraEngine::Vector2 _cur_touch_pos_;
    OvraEngine::Vector2 _cur_joystick_dir_;
    int _cur_pointer_id_ = -1;
};

}  // namespace ovra
