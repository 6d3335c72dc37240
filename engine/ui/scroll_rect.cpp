/*
 * Moves a content rectangle behind a view rectangle in response to drags, the wheel and leftover
 * velocity, and reports the result through an event. The pointer handlers place the content at
 * once, while LateUpdate springs it back or lets it coast, measures the drag velocity and raises
 * the event. Both rectangles are compared as boxes in the view's local space. UpdateBounds
 * refreshes those boxes and CalculateOffset only reads them, so a refresh has to come before each
 * offset calculation.
 */
#include "engine/ui/scroll_rect.h"

#include <cmath>

#include "engine/core/time.h"
#include "engine/math/mathf.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_update.h"
#include "engine/ui/rect_transform.h"

namespace OvraEngine {

// Null is replaced by an empty event, because onValueChanged() and LateUpdate dereference the
// pointer without a check.
void ScrollRect::set_onValueChanged(std::shared_ptr<ScrollRectEvent> e) {
    on_value_changed_ = e ? std::move(e) : std::make_shared<ScrollRectEvent>();
}

RectTransform* ScrollRect::viewRect() const { return viewport_ ? viewport_ : rectTransform(); }

void ScrollRect::OnEnable() {
    RectTransform::Ensure(gameObject());
    // The first LateUpdate after enabling then only records a baseline and raises no event.
    has_prev_ = false;
}
void ScrollRect::OnDisable() {
    // A drag cut off by disabling does not resume: OnDrag ignores moves until the next
    // OnBeginDrag.
    dragging_ = false;
    scrolling_ = false;
    velocity_ = Vector2::zero;
}

// The corners travel through world space into the view's space, so a rotated or scaled content
// gives the axis-aligned box around it.
ScrollRect::Box ScrollRect::ContentBounds() const {
    Box b{Vector2::zero, Vector2::zero};
    RectTransform* view = viewRect();
    if (!content_ || !view) return b;
    Vector3 corners[4];
    content_->GetWorldCorners(corners);
    const Matrix4x4 to_view = view->worldToLocalMatrix();
    // The inverted start values make the first corner replace both.
    Vector2 mn(1e30f, 1e30f), mx(-1e30f, -1e30f);
    for (const Vector3& c : corners) {
        const Vector3 p = to_view.MultiplyPoint3x4(c);
        mn = Vector2::Min(mn, Vector2(p.x, p.y));
        mx = Vector2::Max(mx, Vector2(p.x, p.y));
    }
    return Box{mn, mx};
}

void ScrollRect::UpdateBounds() {
    RectTransform* view = viewRect();
    if (!view) return;
    const Rect r = view->rect();
    view_bounds_ = Box{r.min(), r.max()};
    content_bounds_ = ContentBounds();
    if (!content_) return;
    // A content smaller than the view counts as view-sized, placed by its pivot.
    Vector2 size = content_bounds_.size();
    Vector2 centre = content_bounds_.center();
    const Vector2 excess = view_bounds_.size() - size;
    const Vector2 pivot = content_->pivot();
    // With a view from 0 to 100 and a content from 0 to 60 with pivot 0, the excess is 40 and the
    // centre moves from 30 to 50, so the box becomes 0 to 100. With pivot 1 it becomes -40 to 60:
    // the pivot's edge stays put.
    if (excess.x > 0) {
        centre.x -= excess.x * (pivot.x - 0.5f);
        size.x = view_bounds_.size().x;
    }
    if (excess.y > 0) {
        centre.y -= excess.y * (pivot.y - 0.5f);
        size.y = view_bounds_.size().y;
    }
    content_bounds_ = Box{centre - size * 0.5f, centre + size * 0.5f};
}

// Answers the correction that closes the gap between content and view edges once the content has
// moved by `delta`; the stored boxes stay unchanged. UpdateBounds makes the content box at least
// view-sized, so at most one side of an axis can have a gap.
Vector2 ScrollRect::CalculateOffset(const Vector2& delta) const {
    Vector2 offset;
    if (movement_type_ == MovementType::Unrestricted) return offset;
    Vector2 mn = content_bounds_.min, mx = content_bounds_.max;
    if (horizontal_) {
        mn.x += delta.x;
        mx.x += delta.x;
        const float max_offset = view_bounds_.max.x - mx.x;
        const float min_offset = view_bounds_.min.x - mn.x;
        // With a view from 0 to 100 and a content from 0 to 300, a delta of 20 opens a gap on the
        // left and gives -20. A delta of -250 puts the right edge at 50 and gives 50.
        if (min_offset < -0.001f)
            offset.x = min_offset;
        else if (max_offset > 0.001f)
            offset.x = max_offset;
    }
    if (vertical_) {
        mn.y += delta.y;
        mx.y += delta.y;
        const float max_offset = view_bounds_.max.y - mx.y;
        const float min_offset = view_bounds_.min.y - mn.y;
        if (max_offset > 0.001f)
            offset.y = max_offset;
        else if (min_offset < -0.001f)
            offset.y = min_offset;
    }
    return offset;
}

// Grows with the overshoot but stays below the view size, with the sign of `over`. An overshoot of
// 50 in a view of 100 gives about 21.6.
float ScrollRect::RubberDelta(float over, float viewSize) {
    if (viewSize == 0) return 0;
    return (1.0f - 1.0f / (std::fabs(over) * 0.55f / viewSize + 1.0f)) * viewSize * Mathf::Sign(over);
}

void ScrollRect::SetContentAnchoredPosition(Vector2 position) {
    if (!content_) return;
    const Vector2 current = content_->anchoredPosition();
    // A disabled axis keeps its current position, whatever the caller worked out for it.
    if (!horizontal_) position.x = current.x;
    if (!vertical_) position.y = current.y;
    if (position.x != current.x || position.y != current.y) {
        content_->set_anchoredPosition(position);
        UpdateBounds();
    }
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData* e) {
    if (e->button != PointerEventData::InputButton::Left) return;
    velocity_ = Vector2::zero;
}

void ScrollRect::OnBeginDrag(PointerEventData* e) {
    if (e->button != PointerEventData::InputButton::Left || !IsActive() || !content_) return;
    UpdateBounds();
    pointer_start_local_ = Vector2::zero;
    RectTransformUtility::ScreenPointToLocalPointInRectangle(viewRect(), e->position, e->pressEventCamera(),
                                                            pointer_start_local_);
    // OnDrag measures from these two start values instead of adding up steps, so clamped or
    // skipped moves leave no drift.
    content_start_position_ = content_->anchoredPosition();
    dragging_ = true;
}

void ScrollRect::OnDrag(PointerEventData* e) {
    if (!dragging_ || e->button != PointerEventData::InputButton::Left || !IsActive() || !content_) return;
    Vector2 local;
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(viewRect(), e->position, e->pressEventCamera(), local))
        return;
    UpdateBounds();
    Vector2 position = content_start_position_ + (local - pointer_start_local_);
    // The boxes describe the content where it is now, so the offset needs the step from there, not
    // from the drag's start.
    const Vector2 offset = CalculateOffset(position - content_->anchoredPosition());
    // This lands exactly on the edge, which is final for clamped movement; elastic movement then
    // gives back the rubber distance.
    position += offset;
    if (movement_type_ == MovementType::Elastic) {
        // Past the edge the content follows the finger less and less.
        if (offset.x != 0) position.x -= RubberDelta(offset.x, view_bounds_.size().x);
        if (offset.y != 0) position.y -= RubberDelta(offset.y, view_bounds_.size().y);
    }
    SetContentAnchoredPosition(position);
}

void ScrollRect::OnEndDrag(PointerEventData* e) {
    if (e->button != PointerEventData::InputButton::Left) return;
    // The velocity is kept, so LateUpdate can let the content coast.
    dragging_ = false;
}

void ScrollRect::OnScroll(PointerEventData* e) {
    if (!IsActive() || !content_) return;
    UpdateBounds();
    Vector2 delta = e->scrollDelta;
    delta.y *= -1;
    if (vertical_ && !horizontal_) {
        // With a single scrolling axis, the larger wheel component drives it, so a sideways wheel
        // can scroll a vertical list.
        if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
        delta.x = 0;
    }
    if (horizontal_ && !vertical_) {
        if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
        delta.y = 0;
    }
    scrolling_ = true;
    Vector2 position = content_->anchoredPosition() + delta * scroll_sensitivity_;
    // Elastic content may overshoot here; LateUpdate pulls it back.
    if (movement_type_ == MovementType::Clamped) position += CalculateOffset(position - content_->anchoredPosition());
    SetContentAnchoredPosition(position);
    UpdateBounds();
}

void ScrollRect::LateUpdate() {
    if (!content_) return;
    UpdateBounds();
    const float dt = Time::unscaledDeltaTime();
    // A zero delta asks how far the content is out of bounds right now.
    const Vector2 offset = CalculateOffset(Vector2::zero);
    if (dt > 0 && !dragging_ && (offset.x != 0 || offset.y != 0 || velocity_.x != 0 || velocity_.y != 0)) {
        Vector2 position = content_->anchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            if (movement_type_ == MovementType::Elastic && offset[axis] != 0) {
                float speed = velocity_[axis];
                float smooth = elasticity_;
                // Wheel input in this frame softens the spring, so it fights the scrolling less.
                if (scrolling_) smooth *= 3.0f;
                position[axis] = Mathf::SmoothDamp(content_->anchoredPosition()[axis],
                                                   content_->anchoredPosition()[axis] + offset[axis], speed, smooth,
                                                   Mathf::Infinity, dt);
                // Speeds below one unit per second are cut to zero, so the movement comes to an
                // end.
                if (std::fabs(speed) < 1) speed = 0;
                velocity_[axis] = speed;
            } else if (inertia_) {
                // Raising the rate to the power of dt makes the decay independent of the frame
                // rate: at 0.135, one second leaves 13.5 percent however many frames it took.
                velocity_[axis] *= std::pow(deceleration_rate_, dt);
                if (std::fabs(velocity_[axis]) < 1) velocity_[axis] = 0;
                position[axis] += velocity_[axis] * dt;
            } else {
                velocity_[axis] = 0;
            }
        }
        if (movement_type_ == MovementType::Clamped) {
            const Vector2 off = CalculateOffset(position - content_->anchoredPosition());
            position += off;
        }
        SetContentAnchoredPosition(position);
    }
    if (dragging_ && inertia_ && dt > 0) {
        // prev_position_ still holds the previous recorded position here, because UpdatePrevData
        // runs further down.
        const Vector2 new_velocity = (content_->anchoredPosition() - prev_position_) / dt;
        velocity_ = Vector2::Lerp(velocity_, new_velocity, dt * 10.0f);
    }
    if (!has_prev_ || !(view_bounds_ == prev_view_bounds_) || !(content_bounds_ == prev_content_bounds_) ||
        content_->anchoredPosition() != prev_position_) {
        // Raised before the new state is stored, so a move that a handler makes through
        // set_normalizedPosition is recorded with it and raises no second event.
        if (has_prev_) on_value_changed_->Invoke(normalizedPosition());
        UpdatePrevData();
    }
    scrolling_ = false;
}

void ScrollRect::UpdatePrevData() {
    // LateUpdate has checked content_, but an event handler may have cleared it since.
    prev_position_ = content_ ? content_->anchoredPosition() : Vector2::zero;
    prev_view_bounds_ = view_bounds_;
    prev_content_bounds_ = content_bounds_;
    has_prev_ = true;
}

// 0 means the left edges meet and 1 the right edges. With 200 hidden and the content starting 50
// left of the view, the answer is 0.25. Stretched content can give values outside 0 to 1.
float ScrollRect::horizontalNormalizedPosition() {
    UpdateBounds();
    const float hidden = content_bounds_.size().x - view_bounds_.size().x;
    // Content that fits has been widened to the view, so nothing is hidden and the division is
    // avoided.
    if (hidden <= 0.0001f) return view_bounds_.min.x > content_bounds_.min.x ? 1.0f : 0.0f;
    return (view_bounds_.min.x - content_bounds_.min.x) / hidden;
}

float ScrollRect::verticalNormalizedPosition() {
    UpdateBounds();
    const float hidden = content_bounds_.size().y - view_bounds_.size().y;
    if (hidden <= 0.0001f) return view_bounds_.min.y > content_bounds_.min.y ? 1.0f : 0.0f;
    return (view_bounds_.min.y - content_bounds_.min.y) / hidden;
}

Vector2 ScrollRect::normalizedPosition() { return Vector2(horizontalNormalizedPosition(), verticalNormalizedPosition()); }

void ScrollRect::set_normalizedPosition(const Vector2& v) {
    SetNormalizedPosition(v.x, 0);
    SetNormalizedPosition(v.y, 1);
}

void ScrollRect::SetNormalizedPosition(float value, int axis) {
    if (!content_) return;
    UpdateBounds();
    const float hidden = content_bounds_.size()[axis] - view_bounds_.size()[axis];
    // With 200 hidden and a value of 0.25, the content's minimum belongs 50 below the view's
    // minimum; the local position then shifts by the remaining difference. The value is not
    // clamped.
    const float content_min = view_bounds_.min[axis] - value * hidden;
    Vector3 lp = content_->localPosition();
    const float target = lp[axis] + content_min - content_bounds_.min[axis];
    if (std::fabs(lp[axis] - target) > 0.01f) {
        lp[axis] = target;
        content_->set_localPosition(lp);
        // Left-over velocity would carry the content away from the requested place.
        velocity_[axis] = 0;
        UpdateBounds();
    }
}

}  // namespace OvraEngine
