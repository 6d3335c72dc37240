// Layout: elements report minimum / preferred / flexible sizes, controllers (groups, fitters)
// set the sizes and positions of rectangles. A rebuild runs, per axis, the input pass from the
// leaves up and then the placement pass from the root down (horizontal first).
#pragma once

#include <vector>

#include "engine/math/vector.h"
#include "engine/ui/text_types.h"
#include "engine/ui/ui_behaviour.h"

namespace OvraEngine {

class RectTransform;

// Reporting side of layout. The Calculate calls come first and the size getters are read
// afterwards, so an implementation can compute once and return stored numbers. Flexible sizes
// default to -1 rather than 0, because zero is a real answer while a negative size counts as not
// set.
class ILayoutElement {
public:
    virtual ~ILayoutElement() = default;
    virtual void CalculateLayoutInputHorizontal() {}
    virtual void CalculateLayoutInputVertical() {}
    virtual float minWidth() const { return 0.0f; }
    virtual float preferredWidth() const { return 0.0f; }
    virtual float flexibleWidth() const { return -1.0f; }
    virtual float minHeight() const { return 0.0f; }
    virtual float preferredHeight() const { return 0.0f; }
    virtual float flexibleHeight() const { return -1.0f; }
    // When several elements sit on one object the higher priority wins, so an implementation that
    // keeps 0 yields to the values set on a LayoutElement, which starts at 1.
    virtual int layoutPriority() const { return 0; }
};

// Placing side of layout. Every concrete controller must handle both axes; widths are settled
// before heights, which lets a height depend on the final width.
class ILayoutController {
public:
    virtual ~ILayoutController() = default;
    virtual void SetLayoutHorizontal() = 0;
    virtual void SetLayoutVertical() = 0;
};
// This and ILayoutSelfController add no members. The separate types let a caller tell with a cast
// whether a controller arranges children, as LayoutGroup does, or resizes its own rectangle, as
// ContentSizeFitter does.
class ILayoutGroup : public ILayoutController {};
class ILayoutSelfController : public ILayoutController {};
class ILayoutIgnorer {
public:
    virtual ~ILayoutIgnorer() = default;
    virtual bool ignoreLayout() const = 0;
};

// Nothing clamps the sides, so negative values are accepted and reduce the sums: left 10 and right
// -4 give a horizontal() of 6.
struct RectOffset {
    int left = 0, right = 0, top = 0, bottom = 0;
    int horizontal() const { return left + right; }
    int vertical() const { return top + bottom; }
};

// Authored overrides of an element's sizes; a negative value means "not set".
class LayoutElement : public UIBehaviour, public ILayoutElement, public ILayoutIgnorer {
public:
    bool ignoreLayout() const override { return ignore_layout_; }
    void set_ignoreLayout(bool v);
    float minWidth() const override { return min_width_; }
    void set_minWidth(float v);
    float minHeight() const override { return min_height_; }
    void set_minHeight(float v);
    float preferredWidth() const override { return preferred_width_; }
    void set_preferredWidth(float v);
    float preferredHeight() const override { return preferred_height_; }
    void set_preferredHeight(float v);
    float flexibleWidth() const override { return flexible_width_; }
    void set_flexibleWidth(float v);
    float flexibleHeight() const override { return flexible_height_; }
    void set_flexibleHeight(float v);
    int layoutPriority() const override { return layout_priority_; }
    void set_layoutPriority(int v);
    void OnEnable() override;
    void OnDisable() override;

private:
    void Dirty();
    bool ignore_layout_ = false;
    // A new component overrides no size until a setter is called. The minimum and preferred
    // getters then return -1, not the zero of ILayoutElement, so readers must handle negative
    // values.
    float min_width_ = -1, min_height_ = -1, preferred_width_ = -1, preferred_height_ = -1;
    float flexible_width_ = -1, flexible_height_ = -1;
    int layout_priority_ = 1;
};

// Both an element and a controller: it reports the totals of its content upward and places its
// children downward, which lets groups nest. SetLayoutHorizontal and SetLayoutVertical stay pure,
// so a derived class must supply the placement.
class LayoutGroup : public UIBehaviour, public ILayoutElement, public ILayoutGroup {
public:
    const RectOffset& padding() const { return padding_; }
    void set_padding(const RectOffset& p);
    TextAnchor childAlignment() const { return child_alignment_; }
    void set_childAlignment(TextAnchor a);

    // A derived override that relies on rect_children_ has to call this version first, or it works
    // with the list of an earlier pass.
    void CalculateLayoutInputHorizontal() override;  // gathers the layout children
    // These getters compute nothing. They are only as fresh as the last input pass for their axis
    // and read zero before the first one.
    float minWidth() const override { return total_min_[0]; }
    float preferredWidth() const override { return total_preferred_[0]; }
    float flexibleWidth() const override { return total_flexible_[0]; }
    float minHeight() const override { return total_min_[1]; }
    float preferredHeight() const override { return total_preferred_[1]; }
    float flexibleHeight() const override { return total_flexible_[1]; }

    const std::vector<RectTransform*>& rectChildren() const { return rect_children_; }

    void OnEnable() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;
    void SetDirty();

protected:
    // The axis indexes two-element arrays without a check, so it must be 0 for horizontal or 1 for
    // vertical.
    float GetTotalMinSize(int axis) const { return total_min_[axis]; }
    float GetTotalPreferredSize(int axis) const { return total_preferred_[axis]; }
    float GetTotalFlexibleSize(int axis) const { return total_flexible_[axis]; }
    // Where content of `requiredSpaceWithoutPadding` starts along `axis` for the alignment.
    float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
    float GetAlignmentOnAxis(int axis) const;
    // The totals are private, so derived groups hand over their results through this call, one
    // axis at a time.
    void SetLayoutInputForAxis(float totalMin, float totalPreferred, float totalFlexible, int axis);
    // Anchors the child to the top-left of this rectangle and sets its position (and size).
    void SetChildAlongAxis(RectTransform* rect, int axis, float pos) const;
    void SetChildAlongAxis(RectTransform* rect, int axis, float pos, float size) const;
    void SetChildAlongAxisWithScale(RectTransform* rect, int axis, float pos, float scaleFactor) const;
    void SetChildAlongAxisWithScale(RectTransform* rect, int axis, float pos, float size, float scaleFactor) const;

    RectOffset padding_;
    TextAnchor child_alignment_ = TextAnchor::UpperLeft;
    std::vector<RectTransform*> rect_children_;

private:
    float total_min_[2]{0, 0};
    float total_preferred_[2]{0, 0};
    float total_flexible_[2]{0, 0};
};

// Shared by the row and column groups. `axis` names the dimension being handled and `isVertical`
// the stacking direction; they are separate because each group handles both dimensions. For a
// column, axis 1 runs along the stack and axis 0 across it.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    float spacing() const { return spacing_; }
    void set_spacing(float v);
    bool childForceExpandWidth() const { return force_expand_[0]; }
    void set_childForceExpandWidth(bool v);
    bool childForceExpandHeight() const { return force_expand_[1]; }
    void set_childForceExpandHeight(bool v);
    bool childControlWidth() const { return control_size_[0]; }
    void set_childControlWidth(bool v);
    bool childControlHeight() const { return control_size_[1]; }
    void set_childControlHeight(bool v);
    bool childScaleWidth() const { return use_scale_[0]; }
    void set_childScaleWidth(bool v);
    bool childScaleHeight() const { return use_scale_[1]; }
    void set_childScaleHeight(bool v);
    bool reverseArrangement() const { return reverse_; }
    void set_reverseArrangement(bool v);

protected:
    void CalcAlongAxis(int axis, bool isVertical);
    void SetChildrenAlongAxis(int axis, bool isVertical);
    void GetChildSizes(RectTransform* child, int axis, bool controlSize, bool childForceExpand, float& min,
                       float& preferred, float& flexible) const;

    float spacing_ = 0.0f;
    // Index 0 holds the width flag and index 1 the height flag, matching the axis numbers, so a
    // flag can be selected with `axis` directly.
    bool force_expand_[2]{true, true};
    bool control_size_[2]{true, true};
    bool use_scale_[2]{false, false};
    bool reverse_ = false;
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;
};

// Shares padding, alignment and the child list with the other groups, but has none of their
// expand, control or scale flags. Its spacing is a vector, with one gap per axis.
class GridLayoutGroup : public LayoutGroup {
public:
    // The values split into two parts: value % 2 is 1 for the right side and value / 2 is 1 for
    // the lower side, so LowerRight (3) gives 1 and 1. Renumbering would break this pattern.
    enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

    Corner startCorner() const { return start_corner_; }
    void set_startCorner(Corner c);
    Axis startAxis() const { return start_axis_; }
    void set_startAxis(Axis a);
    const Vector2& cellSize() const { return cell_size_; }
    void set_cellSize(const Vector2& v);
    const Vector2& spacing() const { return spacing_; }
    void set_spacing(const Vector2& v);
    Constraint constraint() const { return constraint_; }
    void set_constraint(Constraint c);
    int constraintCount() const { return constraint_count_; }
    void set_constraintCount(int n);  // at least 1

    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;

private:
    void SetCellsAlongAxis(int axis);
    Corner start_corner_ = Corner::UpperLeft;
    Axis start_axis_ = Axis::Horizontal;
    Vector2 cell_size_{100, 100};
    Vector2 spacing_{0, 0};
    Constraint constraint_ = Constraint::Flexible;
    int constraint_count_ = 2;
};

// Sizes its own rectangle to the layout's minimum or preferred size.
class ContentSizeFitter : public UIBehaviour, public ILayoutSelfController {
public:
    enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
    FitMode horizontalFit() const { return fit_[0]; }
    void set_horizontalFit(FitMode m);
    FitMode verticalFit() const { return fit_[1]; }
    void set_verticalFit(FitMode m);
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;
    void OnEnable() override;
    void OnRectTransformDimensionsChange() override;

private:
    void Fit(int axis);
    // Indexed by axis, 0 for width and 1 for height. Both start unconstrained, so fitting has to
    // be chosen separately for each axis.
    FitMode fit_[2]{FitMode::Unconstrained, FitMode::Unconstrained};
};

class LayoutUtility {
public:
    // The largest value among the object's layout elements, by priority (higher wins).
    static float GetMinSize(RectTransform* rect, int axis);
    // With a minimum of 80 and a preferred size of 50, the result is 80.
    static float GetPreferredSize(RectTransform* rect, int axis);  // at least the minimum
    static float GetFlexibleSize(RectTransform* rect, int axis);
    static float GetMinWidth(RectTransform* rect) { return GetMinSize(rect, 0); }
    static float GetPreferredWidth(RectTransform* rect) { return GetPreferredSize(rect, 0); }
    static float GetFlexibleWidth(RectTransform* rect) { return GetFlexibleSize(rect, 0); }
    static float GetMinHeight(RectTransform* rect) { return GetMinSize(rect, 1); }
    static float GetPreferredHeight(RectTransform* rect) { return GetPreferredSize(rect, 1); }
    static float GetFlexibleHeight(RectTransform* rect) { return GetFlexibleSize(rect, 1); }
};

// Use the immediate rebuild when the new sizes are needed straight afterwards. After
// MarkLayoutForRebuild the rectangles can still hold the old layout until the queued rebuild runs.
class LayoutRebuilder {
public:
    // Rebuilds the layout of `rect` and everything below it now.
    static void ForceRebuildLayoutImmediate(RectTransform* rect);
    // Queues the outermost layout group above `rect` (or `rect`) for the next rebuild.
    static void MarkLayoutForRebuild(RectTransform* rect);
};

}  // namespace OvraEngine
