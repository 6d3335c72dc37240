/*
 * Works out a rectangle's size and position from its parent's rectangle, its anchors, pivot and
 * size delta. The position is held twice, as an anchored position and as the transform's local
 * position, and SyncWithParent reconciles the two before the anchored one is used. Setters that
 * affect the size or pivot change their fields inside ChangeKeepingChildren, which keeps the
 * direct children at their anchored positions and passes a size change on to behaviours and
 * stretched children.
 */
#include "engine/ui/rect_transform.h"

#include "engine/core/game_object.h"
#include "engine/ui/ui_behaviour.h"
#include "engine/ui/ui_types.h"

namespace OvraEngine {

UIBehaviour::UIBehaviour() { RegisterUITypes(); }

RectTransform* UIBehaviour::rectTransform() const { return dynamic_cast<RectTransform*>(transform()); }

RectTransform* RectTransform::Ensure(GameObject* go) {
    RegisterUITypes();
    if (!go) return nullptr;
    if (auto* rt = dynamic_cast<RectTransform*>(go->transform())) return rt;
    return go->AddComponent<RectTransform>();
}

Vector2 RectTransform::parentSize() const {
    if (auto* p = dynamic_cast<const RectTransform*>(parent())) return p->rect().size();
    return Vector2::zero;
}

// The point in the parent's space from which the anchored position is measured. For a parent 200
// wide with pivot 0.5, pr.x is -100; anchors 0 and 1 with an own pivot of 0.5 give -100 + 200 *
// 0.5 = 0.
Vector2 RectTransform::AnchorReference() const {
    const auto* p = dynamic_cast<const RectTransform*>(parent());
    if (!p) return Vector2::zero;
    const Rect pr = p->rect();
    const Vector2 a(anchor_min_.x + (anchor_max_.x - anchor_min_.x) * pivot_.x,
                    anchor_min_.y + (anchor_max_.y - anchor_min_.y) * pivot_.y);
    return Vector2(pr.x + pr.width * a.x, pr.y + pr.height * a.y);
}

namespace {
bool Same(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
}  // namespace

void RectTransform::SyncWithParent() const {
    const Vector3 local = localPosition();
    if (!synced_) {
        synced_ = true;
        synced_parent_ = parent();
        synced_local_ = local;
        anchored_ = Vector2(local.x, local.y) - AnchorReference();
        return;
    }
    // Under a new parent with an untouched local position, the anchored position wins and the
    // object moves. If the local position changed too, control falls through and the local
    // position wins.
    if (parent() != synced_parent_) {
        synced_parent_ = parent();
        if (Same(local, synced_local_)) {
            const Vector2 p = AnchorReference() + anchored_;
            const_cast<RectTransform*>(this)->set_localPosition(Vector3(p.x, p.y, local.z));
            synced_local_ = localPosition();
            return;
        }
    }
    if (!Same(local, synced_local_)) {
        synced_local_ = local;
        anchored_ = Vector2(local.x, local.y) - AnchorReference();
    }
}

// The origin is the pivot. Anchors 0.25 and 0.75 in a parent 400 wide with a delta of -20 give a
// width of 200 - 20 = 180, and pivot 0.5 puts x at -90. Without a RectTransform parent the size is
// the delta alone.
Rect RectTransform::rect() const {
    SyncWithParent();
    const Vector2 ps = parentSize();
    const Vector2 size(ps.x * (anchor_max_.x - anchor_min_.x) + size_delta_.x,
                       ps.y * (anchor_max_.y - anchor_min_.y) + size_delta_.y);
    return Rect(-pivot_.x * size.x, -pivot_.y * size.y, size.x, size.y);
}

Vector2 RectTransform::anchoredPosition() const {
    SyncWithParent();
    return anchored_;
}

void RectTransform::set_anchoredPosition(const Vector2& v) {
    set_anchoredPosition3D(Vector3(v.x, v.y, localPosition().z));
}

Vector3 RectTransform::anchoredPosition3D() const {
    const Vector2 a = anchoredPosition();
    return Vector3(a.x, a.y, localPosition().z);
}

void RectTransform::set_anchoredPosition3D(const Vector3& v) {
    SyncWithParent();
    anchored_ = Vector2(v.x, v.y);
    const Vector2 p = AnchorReference() + anchored_;
    set_localPosition(Vector3(p.x, p.y, v.z));
    // Recording the result keeps the next sync from taking this write for an outside move and
    // deriving anchored_ again.
    synced_local_ = localPosition();
}

template <class F>
void RectTransform::ChangeKeepingChildren(F&& change) {
    // Children keep their anchored positions across a change of this rectangle.
    std::vector<std::pair<RectTransform*, Vector2>> kids;
    // Must precede the change: reading the anchored position syncs each child against the old
    // rectangle.
    for (Transform* c : children())
        if (auto* rc = dynamic_cast<RectTransform*>(c)) kids.emplace_back(rc, rc->anchoredPosition());
    const Rect before = rect();
    change();
    for (auto& [rc, ap] : kids) rc->set_anchoredPosition(ap);
    const Rect after = rect();
    if (before.width != after.width || before.height != after.height) NotifyDimensionsChanged();
}

void RectTransform::set_anchorMin(const Vector2& v) {
    // Read first, because new anchors shift the reference point; applying the same value
    // afterwards moves the local position along with it.
    const Vector2 ap = anchoredPosition();
    ChangeKeepingChildren([&] { anchor_min_ = v; });
    set_anchoredPosition(ap);
}

void RectTransform::set_anchorMax(const Vector2& v) {
    const Vector2 ap = anchoredPosition();
    ChangeKeepingChildren([&] { anchor_max_ = v; });
    set_anchoredPosition(ap);
}

void RectTransform::set_pivot(const Vector2& v) {
    // The anchored position is kept: the rectangle moves around its new pivot.
    const Vector2 ap = anchoredPosition();
    ChangeKeepingChildren([&] { pivot_ = v; });
    set_anchoredPosition(ap);
}

// The size delta does not enter AnchorReference, so this rectangle's own position needs no
// reapplying.
void RectTransform::set_sizeDelta(const Vector2& v) {
    if (v.x == size_delta_.x && v.y == size_delta_.y) return;
    ChangeKeepingChildren([&] { size_delta_ = v; });
}

Vector2 RectTransform::offsetMin() const { return anchoredPosition() - size_delta_ * pivot_; }
Vector2 RectTransform::offsetMax() const { return anchoredPosition() + size_delta_ * (Vector2::one - pivot_); }

// Moves the lower-left corner and leaves the upper-right in place. With delta 100, pivot 0.5 and
// anchored 0, going from -50 to -30 makes the delta 80 and the anchored position 10, so offsetMax
// stays 50.
void RectTransform::set_offsetMin(const Vector2& v) {
    const Vector2 off = v - offsetMin();
    const Vector2 ap = anchoredPosition();
    set_sizeDelta(size_delta_ - off);
    set_anchoredPosition(ap + off * (Vector2::one - pivot_));
}

void RectTransform::set_offsetMax(const Vector2& v) {
    const Vector2 off = v - offsetMax();
    const Vector2 ap = anchoredPosition();
    set_sizeDelta(size_delta_ + off);
    set_anchoredPosition(ap + off * pivot_);
}

// Order is lower-left, upper-left, upper-right, lower-right.
void RectTransform::GetLocalCorners(Vector3 corners[4]) const {
    const Rect r = rect();
    corners[0] = Vector3(r.xMin(), r.yMin(), 0);
    corners[1] = Vector3(r.xMin(), r.yMax(), 0);
    corners[2] = Vector3(r.xMax(), r.yMax(), 0);
    corners[3] = Vector3(r.xMax(), r.yMin(), 0);
}

void RectTransform::GetWorldCorners(Vector3 corners[4]) const {
    GetLocalCorners(corners);  // syncs first
    // Fetched after the corners, because the sync can still change the local position.
    const Matrix4x4& m = localToWorldMatrix();
    for (int i = 0; i < 4; ++i) corners[i] = m.MultiplyPoint3x4(corners[i]);
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const int i = static_cast<int>(axis);
    Vector2 sd = size_delta_;
    // Solves the size formula of rect() for the delta: size 300 in a parent 400 wide with anchors
    // 0 and 1 gives -100.
    sd[i] = size - parentSize()[i] * (anchor_max_[i] - anchor_min_[i]);
    set_sizeDelta(sd);
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
    const int axis = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    const bool end = edge == Edge::Top || edge == Edge::Right;
    const float anchor = end ? 1.0f : 0.0f;
    Vector2 amin = anchor_min_, amax = anchor_max_;
    amin[axis] = anchor;
    amax[axis] = anchor;
    const Vector2 ap = anchoredPosition();
    ChangeKeepingChildren([&] {
        anchor_min_ = amin;
        anchor_max_ = amax;
        size_delta_[axis] = size;
    });
    Vector2 pos = ap;
    // Both anchors now lie on one edge, so the delta equals the size. For the right edge, inset
    // 10, size 100 and pivot 0.5 give -60, which puts the right side at -10.
    pos[axis] = end ? -inset - size * (1.0f - pivot_[axis]) : inset + size * pivot_[axis];
    set_anchoredPosition(pos);
}

void RectTransform::NotifyDimensionsChanged() {
    if (GameObject* go = gameObject())
        for (Component* c : go->components())
            if (auto* b = dynamic_cast<UIBehaviour*>(c)) b->OnRectTransformDimensionsChange();
    // Children with equal anchors keep their size when the parent's changes, so the walk skips
    // them and everything below them.
    for (Transform* c : children()) {
        auto* rc = dynamic_cast<RectTransform*>(c);
        if (!rc) continue;
        // A child stretched along an axis changes size with this rectangle.
        if (rc->anchor_min_.x != rc->anchor_max_.x || rc->anchor_min_.y != rc->anchor_max_.y)
            rc->NotifyDimensionsChanged();
    }
}

}  // namespace OvraEngine
