// The scroll view: drags move the content inside the viewport; after release the content
// coasts with inertia (velocity decaying by decelerationRate per second) and, for elastic
// movement, springs back inside the bounds; clamped movement never leaves them. Time is the
// engine's unscaled frame time, so a fake clock drives it.
#pragma once

#include <memory>

#include "engine/math/vector.h"
#include "engine/ui/event_system.h"
#include "engine/ui/ui_event.h"

namespace OvraEngine {

class RectTransform;

// Holds plain pointers to the content and viewport and deletes neither. Settings take effect the
// next time a handler, a position call or LateUpdate reads them.
class ScrollRect : public UIBehaviour,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    // Unrestricted gets no edge correction at all, Elastic gets it gradually, and Clamped gets it
    // in full with each move.
    enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
    using ScrollRectEvent = UIEvent<Vector2>;

    RectTransform* content() const { return content_; }
    void set_content(RectTransform* c) { content_ = c; }
    RectTransform* viewport() const { return viewport_; }
    void set_viewport(RectTransform* v) { viewport_ = v; }
    bool horizontal() const { return horizontal_; }
    // Switching an axis off blocks drags, wheel and coasting along it, but the normalized position
    // setters still move it.
    void set_horizontal(bool v) { horizontal_ = v; }
    bool vertical() const { return vertical_; }
    void set_vertical(bool v) { vertical_ = v; }
    MovementType movementType() const { return movement_type_; }
    void set_movementType(MovementType m) { movement_type_ = m; }
    float elasticity() const { return elasticity_; }
    // The smoothing time of the spring, so larger values pull the content back more slowly.
    void set_elasticity(float v) { elasticity_ = v; }
    bool inertia() const { return inertia_; }
    void set_inertia(bool v) { inertia_ = v; }
    float decelerationRate() const { return deceleration_rate_; }
    // The share of velocity left after one second: 1 keeps it unchanged and 0 stops the content in
    // the first coasting frame.
    void set_decelerationRate(float v) { deceleration_rate_ = v; }
    float scrollSensitivity() const { return scroll_sensitivity_; }
    void set_scrollSensitivity(float v) { scroll_sensitivity_ = v; }
    const Vector2& velocity() const { return velocity_; }
    // In anchored units per second. Without inertia, LateUpdate resets it unless a spring is using
    // it.
    void set_velocity(const Vector2& v) { velocity_ = v; }
    bool dragging() const { return dragging_; }

    // The value-changed event; the whole event can be replaced.
    ScrollRectEvent& onValueChanged() { return *on_value_changed_; }
    void set_onValueChanged(std::shared_ptr<ScrollRectEvent> e);

    // Reading is not const, because the getters refresh the stored boxes first.
    Vector2 normalizedPosition();
    void set_normalizedPosition(const Vector2& v);
    float horizontalNormalizedPosition();
    void set_horizontalNormalizedPosition(float v) { SetNormalizedPosition(v, 0); }
    float verticalNormalizedPosition();
    void set_verticalNormalizedPosition(float v) { SetNormalizedPosition(v, 1); }
    // Elastic content that is out of bounds still springs back afterwards.
    void StopMovement() { velocity_ = Vector2::zero; }

    RectTransform* viewRect() const;

    void OnInitializePotentialDrag(PointerEventData* e) override;
    void OnBeginDrag(PointerEventData* e) override;
    void OnDrag(PointerEventData* e) override;
    void OnEndDrag(PointerEventData* e) override;
    void OnScroll(PointerEventData* e) override;
    void LateUpdate() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    // A box in the view's local space. Equality is exact, so even a tiny difference counts as a
    // change for the event.
    struct Box {
        Vector2 min, max;
        Vector2 size() const { return max - min; }
        Vector2 center() const { return (min + max) * 0.5f; }
        bool operator==(const Box& o) const { return min.x == o.min.x && min.y == o.min.y && max.x == o.max.x && max.y == o.max.y; }
    };
    void UpdateBounds();
    Box ContentBounds() const;
    // Reads the stored boxes, so UpdateBounds has to run first.
    Vector2 CalculateOffset(const Vector2& delta) const;
    void SetContentAnchoredPosition(Vector2 position);
    void SetNormalizedPosition(float value, int axis);
    void UpdatePrevData();
    static float RubberDelta(float overStretching, float viewSize);

    RectTransform* content_ = nullptr;
    RectTransform* viewport_ = nullptr;
    bool horizontal_ = true;
    bool vertical_ = true;
    MovementType movement_type_ = MovementType::Elastic;
    float elasticity_ = 0.1f;
    bool inertia_ = true;
    float deceleration_rate_ = 0.135f;
    float scroll_sensitivity_ = 1.0f;
    Vector2 velocity_;
    bool dragging_ = false;
    // Set by the wheel and cleared at the end of LateUpdate, so it covers one frame.
    bool scrolling_ = false;
    // Never null: it starts with an empty event and the setter replaces null.
    std::shared_ptr<ScrollRectEvent> on_value_changed_ = std::make_shared<ScrollRectEvent>();

    // Pointer position at the drag's start, in the view's local space.
    Vector2 pointer_start_local_;
    Vector2 content_start_position_;
    // These boxes go stale once the content or view moves, until UpdateBounds runs again.
    Box view_bounds_;
    Box content_bounds_;
    Box prev_view_bounds_;
    Box prev_content_bounds_;
    Vector2 prev_position_;
    // False until a first state has been recorded, which keeps the event from firing for it.
    bool has_prev_ = false;
};

}  // namespace OvraEngine
