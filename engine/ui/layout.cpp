/*
 * Works out and applies the sizes and positions of interface rectangles. A change marks the
 * topmost connected layout group for rebuilding; the rebuild gathers sizes from the children
 * upwards and assigns them from the parent downwards, first for the horizontal axis and then for
 * the vertical. That order lets heights depend on widths that are already final. Groups collect
 * their children in the horizontal input step and reuse that list in the three later steps, so the
 * steps must run in sequence. Throughout, axis 0 is horizontal and axis 1 is vertical.
 */
#include "engine/ui/layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/math/mathf.h"
#include "engine/ui/canvas_update.h"
#include "engine/ui/rect_transform.h"

namespace OvraEngine {

namespace {

bool Live(const Component* c) { return c && c->isActiveAndEnabled(); }

// Returns the enabled components of an object that implement T, in component order. The result is
// a separate list, so callers can reorder it, as Control does.
template <class T>
std::vector<T*> LiveOf(GameObject* go) {
    std::vector<T*> out;
    for (Component* c : go->components())
        if (auto* t = dynamic_cast<T*>(c); t && Live(c)) out.push_back(t);
    return out;
}

// One enabled component that asks to be ignored is enough, whatever the others on the object say.
bool Ignored(RectTransform* rt) {
    for (auto* ig : LiveOf<ILayoutIgnorer>(rt->gameObject()))
        if (ig->ignoreLayout()) return true;
    return false;
}

// The value with the highest priority among the object's elements; equal priorities keep the
// largest. Negative values mean "not set".
template <class F>
float Property(RectTransform* rect, F&& get, float fallback) {
    // Returns the fallback when no element sets the property. With 50 at priority 0 and 30 at
    // priority 1 the result is 30, since priority beats size; a second element with 40 at priority
    // 1 raises it to 40.
    if (!rect || !rect->gameObject()) return fallback;
    float best = fallback;
    int priority = INT_MIN;
    for (ILayoutElement* e : LiveOf<ILayoutElement>(rect->gameObject())) {
        const float v = get(e);
        // An unset value is skipped before its priority is looked at, so a high-priority element
        // that leaves this property unset does not hide lower ones.
        if (v < 0) continue;
        const int p = e->layoutPriority();
        if (p > priority) {
            priority = p;
            best = v;
        } else if (p == priority && v > best) {
            best = v;
        }
    }
    return best;
}

// Children come first, because a group adds up sizes that its children must already have computed.
// Inactive branches are skipped, and the descent ends at a child that has no RectTransform.
void CalculateInput(RectTransform* rect, int axis) {
    if (!rect || !rect->gameObject()->activeInHierarchy()) return;
    for (Transform* c : rect->children())
        if (auto* rc = dynamic_cast<RectTransform*>(c)) CalculateInput(rc, axis);
    for (ILayoutElement* e : LiveOf<ILayoutElement>(rect->gameObject())) {
        if (axis == 0)
            e->CalculateLayoutInputHorizontal();
        else
            e->CalculateLayoutInputVertical();
    }
}

// Runs in the opposite direction to CalculateInput: a parent must have its final size and have
// placed its children before they divide their own space.
void Control(RectTransform* rect, int axis) {
    if (!rect || !rect->gameObject()->activeInHierarchy()) return;
    auto controllers = LiveOf<ILayoutController>(rect->gameObject());
    // Self controllers size the rectangle before the groups lay out its children.
    std::stable_partition(controllers.begin(), controllers.end(),
                          [](ILayoutController* c) { return dynamic_cast<ILayoutSelfController*>(c) != nullptr; });
    for (ILayoutController* c : controllers) {
        if (axis == 0)
            c->SetLayoutHorizontal();
        else
            c->SetLayoutVertical();
    }
    for (Transform* c : rect->children())
        if (auto* rc = dynamic_cast<RectTransform*>(c)) Control(rc, axis);
}

}  // namespace

// ---- utility --------------------------------------------------------------------------------
float LayoutUtility::GetMinSize(RectTransform* rect, int axis) {
    return Property(rect, [axis](ILayoutElement* e) { return axis == 0 ? e->minWidth() : e->minHeight(); }, 0.0f);
}
// Never less than the minimum size: a minimum of 80 with a preferred size of 50 gives 80.
float LayoutUtility::GetPreferredSize(RectTransform* rect, int axis) {
    const float pref =
        Property(rect, [axis](ILayoutElement* e) { return axis == 0 ? e->preferredWidth() : e->preferredHeight(); }, 0.0f);
    return std::max(GetMinSize(rect, axis), pref);
}
// Zero, the fallback, means the rectangle claims no share of spare room.
float LayoutUtility::GetFlexibleSize(RectTransform* rect, int axis) {
    return Property(rect, [axis](ILayoutElement* e) { return axis == 0 ? e->flexibleWidth() : e->flexibleHeight(); }, 0.0f);
}

// The horizontal axis is finished before the vertical input is read, since a height may depend on
// the final width, as the row count of a flexible grid does.
void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* rect) {
    if (!rect || !rect->gameObject()) return;
    CalculateInput(rect, 0);
    Control(rect, 0);
    CalculateInput(rect, 1);
    Control(rect, 1);
}

// A size change can shift everything in the groups around it, so the climb goes on while each
// parent has an enabled layout group. For an element in a row inside a column on a plain panel,
// the column is registered. Without such a parent it is the rectangle itself.
void LayoutRebuilder::MarkLayoutForRebuild(RectTransform* rect) {
    if (!rect || !rect->gameObject()) return;
    RectTransform* top = rect;
    for (Transform* p = rect->parent(); p; p = p->parent()) {
        auto* rp = dynamic_cast<RectTransform*>(p);
        if (!rp || LiveOf<ILayoutGroup>(rp->gameObject()).empty()) break;
        top = rp;
    }
    CanvasUpdateRegistry::RegisterLayoutForRebuild(top);
}

// Runs a full layout first, so asking for the size can also move and resize the children.
Vector2 RectTransform::GetPreferredSize() {
    LayoutRebuilder::ForceRebuildLayoutImmediate(this);
    return Vector2(LayoutUtility::GetPreferredSize(this, 0), LayoutUtility::GetPreferredSize(this, 1));
}

// ---- layout element ---------------------------------------------------------------------------
void LayoutElement::Dirty() {
    if (isActiveAndEnabled()) LayoutRebuilder::MarkLayoutForRebuild(rectTransform());
}
// These setters do not compare with the old value, so each call on an active element requests a
// rebuild.
void LayoutElement::set_ignoreLayout(bool v) { ignore_layout_ = v; Dirty(); }
void LayoutElement::set_minWidth(float v) { min_width_ = v; Dirty(); }
void LayoutElement::set_minHeight(float v) { min_height_ = v; Dirty(); }
void LayoutElement::set_preferredWidth(float v) { preferred_width_ = v; Dirty(); }
void LayoutElement::set_preferredHeight(float v) { preferred_height_ = v; Dirty(); }
void LayoutElement::set_flexibleWidth(float v) { flexible_width_ = v; Dirty(); }
void LayoutElement::set_flexibleHeight(float v) { flexible_height_ = v; Dirty(); }
void LayoutElement::set_layoutPriority(int v) { layout_priority_ = v; Dirty(); }
void LayoutElement::OnEnable() { RectTransform::Ensure(gameObject()); Dirty(); }
// Skips Dirty, whose active check would fail for a component that is being switched off; the
// groups above still have to drop its values.
void LayoutElement::OnDisable() { LayoutRebuilder::MarkLayoutForRebuild(rectTransform()); }

// ---- layout group -----------------------------------------------------------------------------
void LayoutGroup::SetDirty() {
    if (isActiveAndEnabled()) LayoutRebuilder::MarkLayoutForRebuild(rectTransform());
}
void LayoutGroup::set_padding(const RectOffset& p) { padding_ = p; SetDirty(); }
void LayoutGroup::set_childAlignment(TextAnchor a) { child_alignment_ = a; SetDirty(); }
void LayoutGroup::OnEnable() { RectTransform::Ensure(gameObject()); SetDirty(); }
// Marks directly for the same reason as LayoutElement::OnDisable.
void LayoutGroup::OnDisable() { LayoutRebuilder::MarkLayoutForRebuild(rectTransform()); }
void LayoutGroup::OnRectTransformDimensionsChange() {
    // A layout pass resizes groups itself. Without this check each pass would request another one.
    if (!CanvasUpdateRegistry::IsRebuildingLayout()) SetDirty();
}

// Refills the list of children that take part, in sibling order, leaving out inactive and ignored
// ones. Overrides must call this before computing totals, because the later steps read the list
// without refreshing it.
void LayoutGroup::CalculateLayoutInputHorizontal() {
    rect_children_.clear();
    RectTransform* self = rectTransform();
    if (!self) return;
    for (Transform* c : self->children()) {
        auto* rc = dynamic_cast<RectTransform*>(c);
        if (!rc || !rc->gameObject()->activeInHierarchy() || Ignored(rc)) continue;
        rect_children_.push_back(rc);
    }
}

// Treats the anchor as a cell in a table three wide, giving 0, 0.5 or 1 per axis from the left or
// top. Value 5 gives 5 % 3 = 2, so 1.0 across, and 5 / 3 = 1, so 0.5 down.
float LayoutGroup::GetAlignmentOnAxis(int axis) const {
    const int a = static_cast<int>(child_alignment_);
    return axis == 0 ? static_cast<float>(a % 3) * 0.5f : static_cast<float>(a / 3) * 0.5f;
}

// Gives the distance from the left or top edge to the content. The argument must leave out the
// padding, which is added here. In a width of 300 with padding 10 on both sides, content of 100
// leaves a surplus of 180, so centring starts it at 10 + 90 = 100.
float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
    const float required = requiredSpaceWithoutPadding + static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
    const float available = rectTransform()->rect().size()[axis];
    // This is negative when the content does not fit; centred content then sticks out evenly
    // beyond the padded area, and left-aligned content runs over at the far end.
    const float surplus = available - required;
    return static_cast<float>(axis == 0 ? padding_.left : padding_.top) + surplus * GetAlignmentOnAxis(axis);
}

// Stores the totals that SetChildrenAlongAxis reads back when it shares out the space.
void LayoutGroup::SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis) {
    total_min_[axis] = totalMin;
    total_preferred_[axis] = totalPreferred;
    total_flexible_[axis] = totalFlexible;
}

// Moves the child and keeps its size; the overload with a size sets both. The position is the
// distance from the parent's left or top edge.
void LayoutGroup::SetChildAlongAxis(RectTransform* rect, int axis, float pos) const {
    SetChildAlongAxisWithScale(rect, axis, pos, 1.0f);
}
void LayoutGroup::SetChildAlongAxis(RectTransform* rect, int axis, float pos, float size) const {
    SetChildAlongAxisWithScale(rect, axis, pos, size, 1.0f);
}

void LayoutGroup::SetChildAlongAxisWithScale(RectTransform* rect, int axis, float pos, float scaleFactor) const {
    if (!rect) return;
    // Children are anchored to the top-left corner: x grows right, y grows down.
    rect->set_anchorMin(Vector2(0, 1));
    rect->set_anchorMax(Vector2(0, 1));
    Vector2 ap = rect->anchoredPosition();
    // With both anchors on one point, sizeDelta is the child's actual size.
    const float size = rect->sizeDelta()[axis];
    // The anchored position refers to the pivot, so the part of the child before the pivot is
    // added. A child of size 100 with pivot 0.5 at position 10 ends up at x = 60, or at y = -60
    // because y grows upwards. Only this axis of ap changes; the other keeps its value.
    ap[axis] = axis == 0 ? pos + size * rect->pivot()[axis] * scaleFactor
                         : -pos - size * (1.0f - rect->pivot()[axis]) * scaleFactor;
    rect->set_anchoredPosition(ap);
}

void LayoutGroup::SetChildAlongAxisWithScale(RectTransform* rect, int axis, float pos, float size,
                                             float scaleFactor) const {
    if (!rect) return;
    rect->set_anchorMin(Vector2(0, 1));
    rect->set_anchorMax(Vector2(0, 1));
    Vector2 sd = rect->sizeDelta();
    // The size is stored unscaled. The scale factor only affects the pivot offset below, which has
    // to match the size seen on screen.
    sd[axis] = size;
    rect->set_sizeDelta(sd);
    Vector2 ap = rect->anchoredPosition();
    ap[axis] = axis == 0 ? pos + size * rect->pivot()[axis] * scaleFactor
                         : -pos - size * (1.0f - rect->pivot()[axis]) * scaleFactor;
    rect->set_anchoredPosition(ap);
}

// ---- horizontal / vertical ----------------------------------------------------------------
void HorizontalOrVerticalLayoutGroup::set_spacing(float v) { spacing_ = v; SetDirty(); }
// The settings are kept in pairs indexed by axis, width at 0 and height at 1, so the code below
// can serve both axes.
void HorizontalOrVerticalLayoutGroup::set_childForceExpandWidth(bool v) { force_expand_[0] = v; SetDirty(); }
void HorizontalOrVerticalLayoutGroup::set_childForceExpandHeight(bool v) { force_expand_[1] = v; SetDirty(); }
void HorizontalOrVerticalLayoutGroup::set_childControlWidth(bool v) { control_size_[0] = v; SetDirty(); }
void HorizontalOrVerticalLayoutGroup::set_childControlHeight(bool v) { control_size_[1] = v; SetDirty(); }
void HorizontalOrVerticalLayoutGroup::set_childScaleWidth(bool v) { use_scale_[0] = v; SetDirty(); }
void HorizontalOrVerticalLayoutGroup::set_childScaleHeight(bool v) { use_scale_[1] = v; SetDirty(); }
void HorizontalOrVerticalLayoutGroup::set_reverseArrangement(bool v) { reverse_ = v; SetDirty(); }

void HorizontalOrVerticalLayoutGroup::GetChildSizes(RectTransform* child, int axis, bool controlSize,
                                                    bool childForceExpand, float& min, float& preferred,
                                                    float& flexible) const {
    // A child whose size the group does not control counts with its present size as both minimum
    // and preferred, and is never stretched or shrunk by the group.
    if (!controlSize) {
        min = child->sizeDelta()[axis];
        preferred = min;
        flexible = 0;
    } else {
        min = LayoutUtility::GetMinSize(child, axis);
        preferred = LayoutUtility::GetPreferredSize(child, axis);
        flexible = LayoutUtility::GetFlexibleSize(child, axis);
    }
    // Gives every child at least one share of spare room. For an uncontrolled child only its cell
    // grows, and the child is aligned inside it.
    if (childForceExpand) flexible = std::max(flexible, 1.0f);
}

// Computes the group's own minimum, preferred and flexible size on one axis from its children.
// Along the main axis they add up; across it the largest child decides. Requires the child list
// from the horizontal input step.
void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
    const float pad = static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
    const bool control = control_size_[axis], scale = use_scale_[axis], expand = force_expand_[axis];
    float total_min = pad, total_pref = pad, total_flex = 0;
    // True when this axis runs across the arrangement: width in a vertical group, height in a
    // horizontal one.
    const bool along_other = isVertical ^ (axis == 1);
    for (RectTransform* child : rect_children_) {
        float mn, pf, fx;
        GetChildSizes(child, axis, control, expand, mn, pf, fx);
        // With scaling on, a child of 100 at scale 0.5 takes up 50 in the totals.
        if (scale) {
            const float s = child->localScale()[axis];
            mn *= s;
            pf *= s;
            fx *= s;
        }
        if (along_other) {
            total_min = std::max(mn + pad, total_min);
            total_pref = std::max(pf + pad, total_pref);
            total_flex = std::max(fx, total_flex);
        } else {
            total_min += mn + spacing_;
            total_pref += pf + spacing_;
            total_flex += fx;
        }
    }
    // Each child added a gap, but there is one gap fewer than children. Three of 50 with spacing
    // 10 and total padding 10 give 10 + 180 - 10 = 180. An empty group stays at its padding.
    if (!along_other && !rect_children_.empty()) {
        total_min -= spacing_;
        total_pref -= spacing_;
    }
    // SetChildrenAlongAxis interpolates between these two totals and relies on preferred not being
    // below minimum.
    total_pref = std::max(total_min, total_pref);
    SetLayoutInputForAxis(total_min, total_pref, total_flex, axis);
}

// Places the children on one axis using the totals stored by CalcAlongAxis, so that step must have
// run for the same axis.
void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
    const float size = rectTransform()->rect().size()[axis];
    const bool control = control_size_[axis], scale = use_scale_[axis], expand = force_expand_[axis];
    const float alignment = GetAlignmentOnAxis(axis);
    const bool along_other = isVertical ^ (axis == 1);
    const int n = static_cast<int>(rect_children_.size());
    if (along_other) {
        const float inner = size - static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
        for (RectTransform* child : rect_children_) {
            float mn, pf, fx;
            GetChildSizes(child, axis, control, expand, mn, pf, fx);
            const float s = scale ? child->localScale()[axis] : 1.0f;
            // A flexible child fills the inner width, while others stop at their preferred size.
            // With 180 inside, a minimum of 20 and a preferred size of 60, the child gets 180 if
            // flexible and 60 if not. It does not go below its minimum even when that overflows.
            const float required = Mathf::Clamp(inner, mn, fx > 0 ? size : pf);
            const float start = GetStartOffset(axis, required * s);
            if (control) {
                SetChildAlongAxisWithScale(child, axis, start, required, s);
            } else {
                // The uncontrolled child keeps its size, and the space left in its cell is split
                // by the alignment.
                const float offset_in_cell = (required - child->sizeDelta()[axis]) * alignment;
                SetChildAlongAxisWithScale(child, axis, start + offset_in_cell, s);
            }
        }
        return;
    }
    float pos = static_cast<float>(axis == 0 ? padding_.left : padding_.top);
    float flex_multiplier = 0;
    // Spare room goes one of two ways: with no flexible child the whole block is moved by the
    // alignment, otherwise the children share it. A surplus of 90 over a flexible total of 3 is 30
    // per unit, so a child with flexible 2 gains 60.
    const float surplus = size - GetTotalPreferredSize(axis);
    if (surplus > 0) {
        if (GetTotalFlexibleSize(axis) == 0)
            pos = GetStartOffset(axis, GetTotalPreferredSize(axis) -
                                           static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical()));
        else if (GetTotalFlexibleSize(axis) > 0)
            flex_multiplier = surplus / GetTotalFlexibleSize(axis);
    }
    // Says how far the children grow from minimum to preferred. With totals of 100 and 200 and a
    // size of 150 it is 0.5, so a child ranging from 20 to 60 gets 40. Below the total minimum it
    // stays 0 and the content overflows; the check before the division avoids dividing by zero
    // when both totals match.
    float lerp = 0;
    if (GetTotalMinSize(axis) != GetTotalPreferredSize(axis))
        lerp = Mathf::Clamp01((size - GetTotalMinSize(axis)) / (GetTotalPreferredSize(axis) - GetTotalMinSize(axis)));
    for (int k = 0; k < n; ++k) {
        // Reversing only changes which child is picked; positions still advance from the left or
        // top.
        RectTransform* child = rect_children_[static_cast<size_t>(reverse_ ? n - 1 - k : k)];
        float mn, pf, fx;
        GetChildSizes(child, axis, control, expand, mn, pf, fx);
        const float s = scale ? child->localScale()[axis] : 1.0f;
        const float child_size = mn + (pf - mn) * lerp + fx * flex_multiplier;
        if (control) {
            SetChildAlongAxisWithScale(child, axis, pos, child_size, s);
        } else {
            const float offset_in_cell = (child_size - child->sizeDelta()[axis]) * alignment;
            SetChildAlongAxisWithScale(child, axis, pos + offset_in_cell, s);
        }
        // Advances by the scaled size, matching how the totals were added up.
        pos += child_size * s + spacing_;
    }
}

void HorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
    // Must come first: it fills the child list that CalcAlongAxis loops over.
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, false);
}
// Uses the list collected in the horizontal step; children are not gathered again.
void HorizontalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, false); }
void HorizontalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, false); }
void HorizontalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, false); }

void VerticalLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, true);
}
void VerticalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, true); }
void VerticalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, true); }
void VerticalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, true); }

// ---- grid ---------------------------------------------------------------------------------
void GridLayoutGroup::set_startCorner(Corner c) { start_corner_ = c; SetDirty(); }
void GridLayoutGroup::set_startAxis(Axis a) { start_axis_ = a; SetDirty(); }
void GridLayoutGroup::set_cellSize(const Vector2& v) { cell_size_ = v; SetDirty(); }
void GridLayoutGroup::set_spacing(const Vector2& v) { spacing_ = v; SetDirty(); }
void GridLayoutGroup::set_constraint(Constraint c) { constraint_ = c; SetDirty(); }
// Kept at 1 or more because the count is used as a divisor in the grid calculations.
void GridLayoutGroup::set_constraintCount(int n) { constraint_count_ = std::max(1, n); SetDirty(); }

// Only the column count is needed for the width. A fixed row count of 3 with 7 children needs
// ceil(7 / 3) = 3 columns. Without a constraint the minimum is one column and the preferred shape
// is nearly square: 7 children give ceil(2.65) = 3.
void GridLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    const int count = static_cast<int>(rect_children_.size());
    int min_cols, pref_cols;
    if (constraint_ == Constraint::FixedColumnCount) {
        min_cols = pref_cols = constraint_count_;
    } else if (constraint_ == Constraint::FixedRowCount) {
        // The small subtraction keeps rounding noise in an exact division from adding an extra
        // column.
        min_cols = pref_cols = static_cast<int>(std::ceil(static_cast<float>(count) / static_cast<float>(constraint_count_) - 0.001f));
    } else {
        min_cols = 1;
        pref_cols = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
    }
    const float pad = static_cast<float>(padding_.horizontal());
    // Takes off the gap after the last column: 3 cells of 100 with spacing 10 need 330 - 10 = 320
    // plus padding. The flexible value of -1 counts as not set.
    SetLayoutInputForAxis(pad + (cell_size_.x + spacing_.x) * static_cast<float>(min_cols) - spacing_.x,
                          pad + (cell_size_.x + spacing_.x) * static_cast<float>(pref_cols) - spacing_.x, -1, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
    const int count = static_cast<int>(rect_children_.size());
    int min_rows;
    if (constraint_ == Constraint::FixedColumnCount) {
        min_rows = static_cast<int>(std::ceil(static_cast<float>(count) / static_cast<float>(constraint_count_) - 0.001f));
    } else if (constraint_ == Constraint::FixedRowCount) {
        min_rows = constraint_count_;
    } else {
        // Reads the width assigned by the horizontal step just before, which is why the row count
        // can only be known now.
        const float width = rectTransform()->rect().width;
        // One spacing is added because the last column has no gap after it, and 0.001 absorbs
        // rounding. Cells of 100 with spacing 10 in a width of 320 give 330.001 / 110, so exactly
        // 3 columns fit.
        const int cols = std::max(1, static_cast<int>(std::floor((width - static_cast<float>(padding_.horizontal()) + spacing_.x + 0.001f) /
                                                                  (cell_size_.x + spacing_.x))));
        min_rows = static_cast<int>(std::ceil(static_cast<float>(count) / static_cast<float>(cols)));
    }
    const float space = static_cast<float>(padding_.vertical()) + (cell_size_.y + spacing_.y) * static_cast<float>(min_rows) - spacing_.y;
    SetLayoutInputForAxis(space, space, -1, 1);
}

void GridLayoutGroup::SetLayoutHorizontal() { SetCellsAlongAxis(0); }
void GridLayoutGroup::SetLayoutVertical() { SetCellsAlongAxis(1); }

// The horizontal step only sets the cell size. Both coordinates are assigned in the vertical step,
// when the final width and height are known and the wrapping can be worked out.
void GridLayoutGroup::SetCellsAlongAxis(int axis) {
    const int count = static_cast<int>(rect_children_.size());
    if (axis == 0) {
        for (RectTransform* c : rect_children_) {
            c->set_anchorMin(Vector2(0, 1));
            c->set_anchorMax(Vector2(0, 1));
            c->set_sizeDelta(cell_size_);
        }
        return;
    }
    // Besides saving work, this protects the clamps below, whose upper bound is the count and must
    // not be less than 1.
    if (count == 0) return;
    const Rect r = rectTransform()->rect();
    int cx = 1, cy = 1;
    if (constraint_ == Constraint::FixedColumnCount) {
        cx = constraint_count_;
        // Seven children in 3 columns give 7 / 3 = 2 full rows and one more for the remainder.
        if (count > cx) cy = count / cx + (count % cx > 0 ? 1 : 0);
    } else if (constraint_ == Constraint::FixedRowCount) {
        cy = constraint_count_;
        if (count > cy) cx = count / cy + (count % cy > 0 ? 1 : 0);
    } else {
        // A step of zero or less would break the division, so any number of cells counts as
        // fitting; the clamp to the child count below brings it back to a usable number.
        cx = cell_size_.x + spacing_.x <= 0
                 ? INT_MAX
                 : std::max(1, static_cast<int>(std::floor((r.width - static_cast<float>(padding_.horizontal()) + spacing_.x + 0.001f) /
                                                           (cell_size_.x + spacing_.x))));
        cy = cell_size_.y + spacing_.y <= 0
                 ? INT_MAX
                 : std::max(1, static_cast<int>(std::floor((r.height - static_cast<float>(padding_.vertical()) + spacing_.y + 0.001f) /
                                                           (cell_size_.y + spacing_.y))));
    }
    // Splits the corner number into two flags: x is 1 for the right side and y is 1 for the
    // bottom.
    const int corner_x = static_cast<int>(start_corner_) % 2;
    const int corner_y = static_cast<int>(start_corner_) / 2;
    int per_main, ax, ay;
    if (start_axis_ == Axis::Horizontal) {
        // per_main is how many cells go in before wrapping, while ax and ay are the columns and
        // rows really used. With room for 5 columns but only 3 children ax is 3, so alignment
        // works on the filled block, not on the capacity.
        per_main = cx;
        ax = std::clamp(cx, 1, count);
        ay = std::clamp(cy, 1, static_cast<int>(std::ceil(static_cast<float>(count) / static_cast<float>(per_main))));
    } else {
        per_main = cy;
        ay = std::clamp(cy, 1, count);
        ax = std::clamp(cx, 1, static_cast<int>(std::ceil(static_cast<float>(count) / static_cast<float>(per_main))));
    }
    const Vector2 required(static_cast<float>(ax) * cell_size_.x + static_cast<float>(ax - 1) * spacing_.x,
                           static_cast<float>(ay) * cell_size_.y + static_cast<float>(ay - 1) * spacing_.y);
    const Vector2 start(GetStartOffset(0, required.x), GetStartOffset(1, required.y));
    for (int i = 0; i < count; ++i) {
        int px, py;
        if (start_axis_ == Axis::Horizontal) {
            // With 3 cells per line, child 5 lands in column 2 of row 1 here; filling down first
            // puts it in column 1, row 2.
            px = i % per_main;
            py = i / per_main;
        } else {
            px = i / per_main;
            py = i % per_main;
        }
        // Mirrors the index within the used cells: in 3 columns 0 becomes 2, so an incomplete last
        // row sits against the right side.
        if (corner_x == 1) px = ax - 1 - px;
        if (corner_y == 1) py = ay - 1 - py;
        RectTransform* c = rect_children_[static_cast<size_t>(i)];
        SetChildAlongAxis(c, 0, start.x + (cell_size_.x + spacing_.x) * static_cast<float>(px), cell_size_.x);
        SetChildAlongAxis(c, 1, start.y + (cell_size_.y + spacing_.y) * static_cast<float>(py), cell_size_.y);
    }
}

// ---- content size fitter ----------------------------------------------------------------------
void ContentSizeFitter::set_horizontalFit(FitMode m) {
    fit_[0] = m;
    if (isActiveAndEnabled()) LayoutRebuilder::MarkLayoutForRebuild(rectTransform());
}
void ContentSizeFitter::set_verticalFit(FitMode m) {
    fit_[1] = m;
    if (isActiveAndEnabled()) LayoutRebuilder::MarkLayoutForRebuild(rectTransform());
}
void ContentSizeFitter::OnEnable() {
    RectTransform::Ensure(gameObject());
    LayoutRebuilder::MarkLayoutForRebuild(rectTransform());
}
// Ignores size changes made during a layout pass, including the fitter's own, which would
// otherwise request a rebuild without end.
void ContentSizeFitter::OnRectTransformDimensionsChange() {
    if (!CanvasUpdateRegistry::IsRebuildingLayout() && isActiveAndEnabled())
        LayoutRebuilder::MarkLayoutForRebuild(rectTransform());
}
void ContentSizeFitter::SetLayoutHorizontal() { Fit(0); }
void ContentSizeFitter::SetLayoutVertical() { Fit(1); }
// Sizes the object's own rectangle to what its layout elements report. It needs the input step of
// the same axis to have run, which ForceRebuildLayoutImmediate ensures. An unconstrained axis is
// left alone.
void ContentSizeFitter::Fit(int axis) {
    RectTransform* rt = rectTransform();
    if (!rt || fit_[axis] == FitMode::Unconstrained) return;
    const float size = fit_[axis] == FitMode::MinSize ? LayoutUtility::GetMinSize(rt, axis)
                                                       : LayoutUtility::GetPreferredSize(rt, axis);
    rt->SetSizeWithCurrentAnchors(axis == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical, size);
}

}  // namespace OvraEngine
