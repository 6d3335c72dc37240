// The rectangle of an interface object, laid out relative to its parent's rectangle.
//
// The local position stays the stored truth (it is a Transform); the anchored position is the
// pivot's offset from the anchor reference point, the point of the parent rectangle that the
// anchors give when blended by the pivot. When the parent's rectangle changes, children keep
// their anchored positions and their anchored sizes follow the parent.
#pragma once

#include "engine/core/transform.h"
#include "engine/math/rect.h"
#include "engine/math/vector.h"

namespace OvraEngine {

class RectTransform : public Transform {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

    // The RectTransform of `go`, switching its plain Transform to one when needed.
    static RectTransform* Ensure(GameObject* go);

    const Vector2& anchorMin() const { return anchor_min_; }
    void set_anchorMin(const Vector2& v);
    const Vector2& anchorMax() const { return anchor_max_; }
    void set_anchorMax(const Vector2& v);
    const Vector2& pivot() const { return pivot_; }
    void set_pivot(const Vector2& v);  // keeps the anchored position
    const Vector2& sizeDelta() const { return size_delta_; }
    void set_sizeDelta(const Vector2& v);

    Vector2 anchoredPosition() const;
    void set_anchoredPosition(const Vector2& v);
    Vector3 anchoredPosition3D() const;
    void set_anchoredPosition3D(const Vector3& v);
    Vector2 offsetMin() const;
    void set_offsetMin(const Vector2& v);
    Vector2 offsetMax() const;
    void set_offsetMax(const Vector2& v);

    // The rectangle in local space (relative to the pivot).
    Rect rect() const;
    // Corners bottom-left, top-left, top-right, bottom-right.
    void GetLocalCorners(Vector3 corners[4]) const;
    void GetWorldCorners(Vector3 corners[4]) const;

    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors to one parent edge, `inset` from it, with the given size along that axis.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // Size of the parent's rectangle (zero without a rectangle parent).
    Vector2 parentSize() const;

    // Forces the layout of this rectangle and answers (preferred width, preferred height).
    Vector2 GetPreferredSize();

    // Called when this rectangle's size may have changed: tells the interface components of
    // this object and re-places the children.
    void NotifyDimensionsChanged();

    // Brings the anchored position up to date after a change the rectangle was not told about:
    // moved to another parent with its local values kept, it keeps its anchored position (and
    // so its place relative to the new parent's anchors); moved keeping its world position, or
    // given a new local position, it takes the anchored position that follows. Every rectangle
    // call does this first; the interface's frame rebuild does it for all rectangles.
    void SyncWithParent() const;

private:
    Vector2 AnchorReference() const;
    template <class F>
    void ChangeKeepingChildren(F&& change);

    Vector2 anchor_min_{0.5f, 0.5f};
    Vector2 anchor_max_{0.5f, 0.5f};
    Vector2 pivot_{0.5f, 0.5f};
    Vector2 size_delta_{100.0f, 100.0f};
    mutable Vector2 anchored_;
    mutable Vector3 synced_local_;
    mutable const Transform* synced_parent_ = nullptr;
    mutable bool synced_ = false;
};

}  // namespace OvraEngine
