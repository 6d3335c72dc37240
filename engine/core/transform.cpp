/*
 * Keeps the transform tree and turns local position, rotation and scale into cached world values.
 * Setters store local values, take a new change stamp and mark the subtree dirty; UpdateWorld and
 * UpdateRotation rebuild the matrix and rotation caches later, ancestors first. Each cache has its
 * own dirty flag, and a flag set on a parent must also be set on its descendants, because marking
 * and rebuilding both stop early on that basis. World setters convert through the parent and end
 * up as local values. Reordering or reparenting edits the parent's children_ or the scene's
 * roots_, and next_sibling_ links are rebuilt whenever children_ changes here.
 */
#include "engine/core/transform.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/detail/engine_state.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"

namespace OvraEngine {

namespace {

// A divisor near zero leaves the value as it is: world scale 6 under parent scale 3 gives 2, under
// parent scale 0 it stays 6.
float SafeDiv(float a, float b) { return std::fabs(b) > 1e-12f ? a / b : a; }

// Fixed-size slots carved from large blocks; freed slots are reused first. Main thread only, like
// the scene graph itself. Blocks live for the process.
class TransformPool {
public:
    static TransformPool& Get() {
        // Allocated once and never deleted, so transforms destroyed during static destruction
        // still find their pool.
        static TransformPool* pool = new TransformPool();
        return *pool;
    }
    void* Allocate() {
        if (free_) {
            Slot* s = free_;
            free_ = s->next;
            return s;
        }
        // Reached only with an empty free list. The old block's pointer can be overwritten, since
        // all its slots are handed out and come back singly through Free.
        if (used_ == kSlotsPerBlock || !block_) {
            block_ = static_cast<unsigned char*>(::operator new(kSlotSize * kSlotsPerBlock, std::align_val_t(64)));
            used_ = 0;
        }
        return block_ + kSlotSize * used_++;
    }
    void Free(void* p) {
        auto* s = static_cast<Slot*>(p);
        // The link is written over the first bytes of the dead object, so a free list needs no
        // memory of its own.
        s->next = free_;
        free_ = s;
    }

    // Size rounded up to a multiple of 64, so that with 64-aligned blocks each slot is 64-aligned
    // too. A size of 200 would give (200 + 63) / 64 * 64 = 256.
    static constexpr std::size_t kSlotSize = (sizeof(Transform) + 63) / 64 * 64;

private:
    struct Slot {
        Slot* next;
    };
    static constexpr std::size_t kSlotsPerBlock = 1024;
    unsigned char* block_ = nullptr;
    std::size_t used_ = 0;
    Slot* free_ = nullptr;
};

}  // namespace

void* Transform::operator new(std::size_t size) {
    // A derived class of another size does not fit the slots and uses the global heap. operator
    // delete must make the same size test, or memory would return to the wrong allocator.
    if (size != sizeof(Transform)) return ::operator new(size, std::align_val_t(alignof(Transform)));
    return TransformPool::Get().Allocate();
}

void Transform::operator delete(void* p, std::size_t size) {
    if (!p) return;
    if (size != sizeof(Transform)) {
        ::operator delete(p, std::align_val_t(alignof(Transform)));
        return;
    }
    TransformPool::Get().Free(p);
}

Transform::Transform() { change_stamp_ = ++detail::State().transform_stamp; }

Transform::~Transform() = default;

// Stamps come from one counter shared by all transforms, so a later change anywhere has a higher
// number; hasChanged depends on that.
void Transform::Touch() { change_stamp_ = ++detail::State().transform_stamp; }

// A transform with both flags set has all its descendants dirty already, so the walk stops there.
void Transform::MarkDirty() {
    // Both flags are needed for the early exit. After a world matrix read alone, dirty_ is clear
    // while rotation_dirty_ may still be set, and the descendants may be in the same mixed state.
    if (dirty_ && rotation_dirty_) return;
    dirty_ = true;
    rotation_dirty_ = true;
    MarkChildrenDirty();
}

// Depth-first without a call per transform: siblings still to visit wait on a small stack (a
// deeper pile of pending siblings falls back to recursion).
void Transform::MarkChildrenDirty() {
    constexpr int kStack = 64;
    Transform* pending[kStack];
    int top = 0;
    Transform* c = first_child_;
    for (;;) {
        while (c) {
            Transform* next = c->next_sibling_;
            // A child with both flags set is skipped with its whole subtree.
            if (!(c->dirty_ && c->rotation_dirty_)) {
                c->dirty_ = true;
                c->rotation_dirty_ = true;
                if (c->first_child_) {
                    // A last sibling leaves nothing to come back to, so a straight chain of any
                    // depth takes no stack slot.
                    if (!next) {
                        c = c->first_child_;
                        continue;
                    }
                    if (top < kStack) {
                        pending[top++] = next;
                        c = c->first_child_;
                        continue;
                    }
                    // With 64 siblings already waiting, this subtree is finished by a nested call
                    // that has its own stack, and the loop then moves on to next.
                    c->MarkChildrenDirty();
                }
            }
            c = next;
        }
        if (top == 0) return;
        // The subtree below is done; go on with the sibling that was put aside most recently.
        c = pending[--top];
    }
}

// Rebuilds the linked list from children_, which holds the true order. It must follow each change
// to children_: MarkChildrenDirty walks only the links, so a child missing from them would keep
// outdated world values.
void Transform::RelinkChildren() {
    first_child_ = children_.empty() ? nullptr : children_.front();
    for (size_t i = 0; i < children_.size(); ++i)
        children_[i]->next_sibling_ = i + 1 < children_.size() ? children_[i + 1] : nullptr;
}

namespace {

// Runs `update` on the dirty ancestors of `t` from the top down, then on `t`, without recursion
// (however deep a hierarchy is, a world read cannot exhaust the stack).
template <class IsDirty, class Update>
void UpdateDirtyChain(const Transform* t, const Transform* parent, IsDirty isDirty, Update update) {
    // The usual case: with no parent or a clean one, t can be computed directly and no chain is
    // needed.
    if (!parent || !isDirty(parent)) {
        update(t);
        return;
    }
    constexpr size_t kInline = 32;
    const Transform* inline_chain[kInline];
    std::vector<const Transform*> heap_chain;
    size_t n = 0;
    // Collects from t upwards and stops at the first clean ancestor, whose cached value can be
    // used as it stands.
    for (const Transform* at = t; at && isDirty(at); at = at->parent()) {
        if (n < kInline) {
            inline_chain[n] = at;
        } else {
            // On the 33rd entry the 32 inline ones are copied to the heap and collecting goes on
            // there. With 40 dirty levels, heap_chain ends up holding all 40.
            if (heap_chain.empty()) heap_chain.assign(inline_chain, inline_chain + kInline);
            heap_chain.push_back(at);
        }
        ++n;
    }
    const Transform* const* chain = heap_chain.empty() ? inline_chain : heap_chain.data();
    // The topmost ancestor was collected last, so counting down gives each update a parent that is
    // already finished.
    for (size_t i = n; i-- > 0;) update(chain[i]);
}

}  // namespace

// Fills the cache from a const method. The parent's matrix is read directly and not through an
// accessor, which is right only because UpdateDirtyChain has brought it up to date.
void Transform::UpdateWorld() const {
    UpdateDirtyChain(
        this, parent_, [](const Transform* x) { return x->dirty_; },
        [](const Transform* x) {
            const Matrix4x4 local = Matrix4x4::TRS(x->local_position_, x->local_rotation_, x->local_scale_);
            x->world_matrix_ = x->parent_ ? x->parent_->world_matrix_ * local : local;
            x->dirty_ = false;
        });
}

// Kept apart from the matrix, so a rotation read does not have to build matrices or extract a
// rotation from a scaled one.
void Transform::UpdateRotation() const {
    UpdateDirtyChain(
        this, parent_, [](const Transform* x) { return x->rotation_dirty_; },
        [](const Transform* x) {
            x->world_rotation_ = x->parent_ ? x->parent_->world_rotation_ * x->local_rotation_ : x->local_rotation_;
            x->rotation_dirty_ = false;
        });
}

// ---- local values -------------------------------------------------------------------------
void Transform::set_localPosition(const Vector3& v) {
    local_position_ = v;
    Touch();
    MarkDirty();
}

void Transform::set_localRotation(const Quaternion& q) {
    // Normalized on the way in, so that repeated multiplication, as in Rotate, does not let the
    // length drift from 1.
    local_rotation_ = Quaternion::Normalize(q);
    Touch();
    MarkDirty();
}

void Transform::set_localScale(const Vector3& v) {
    local_scale_ = v;
    Touch();
    MarkDirty();
}

Vector3 Transform::localEulerAngles() const { return local_rotation_.eulerAngles(); }

void Transform::set_localEulerAngles(const Vector3& degrees) { set_localRotation(Quaternion::Euler(degrees)); }

void Transform::SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q) {
    local_position_ = p;
    local_rotation_ = Quaternion::Normalize(q);
    Touch();
    MarkDirty();
}

// ---- world values -------------------------------------------------------------------------
void Transform::set_position(const Vector3& v) {
    // The point is brought into the parent's space first; a root's local and world positions are
    // the same.
    set_localPosition(parent_ ? parent_->InverseTransformPoint(v) : v);
}

void Transform::set_rotation(const Quaternion& q) {
    // From world = parent * local follows local = inverse(parent) * world. The order of the
    // factors matters.
    set_localRotation(parent_ ? Quaternion::Inverse(parent_->rotation()) * q : q);
}

Vector3 Transform::eulerAngles() const { return rotation().eulerAngles(); }

void Transform::set_eulerAngles(const Vector3& degrees) { set_rotation(Quaternion::Euler(degrees)); }

Vector3 Transform::lossyScale() const {
    // Undo the world rotation; what is left on the diagonal is the scale as far as it is one.
    const Matrix4x4 m = Matrix4x4::Rotate(Quaternion::Inverse(rotation())) * localToWorldMatrix();
    // With a rotated child under a non-uniformly scaled parent the matrix also holds shear; those
    // off-diagonal parts are dropped, so the result is then approximate.
    return Vector3(m.m00, m.m11, m.m22);
}

// Stores both values before one Touch and one MarkDirty, where separate setters would stamp and
// mark twice.
void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
    if (parent_) {
        local_position_ = parent_->InverseTransformPoint(p);
        local_rotation_ = Quaternion::Normalize(Quaternion::Inverse(parent_->rotation()) * q);
    } else {
        local_position_ = p;
        local_rotation_ = Quaternion::Normalize(q);
    }
    Touch();
    MarkDirty();
}

Vector3 Transform::forward() const { return rotation() * Vector3::forward; }
void Transform::set_forward(const Vector3& v) { set_rotation(Quaternion::LookRotation(v)); }
Vector3 Transform::right() const { return rotation() * Vector3::right; }
// Builds the rotation afresh from the world axis, so the current orientation, including any roll,
// is replaced and not adjusted. set_up works likewise.
void Transform::set_right(const Vector3& v) { set_rotation(Quaternion::FromToRotation(Vector3::right, v)); }
Vector3 Transform::up() const { return rotation() * Vector3::up; }
void Transform::set_up(const Vector3& v) { set_rotation(Quaternion::FromToRotation(Vector3::up, v)); }

Matrix4x4 Transform::worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

Vector3 Transform::TransformPoint(const Vector3& p) const { return localToWorldMatrix().MultiplyPoint3x4(p); }
// Uses the rotation alone, so scale does not alter the length; TransformVector applies scale too,
// and only TransformPoint adds the position.
Vector3 Transform::TransformDirection(const Vector3& d) const { return rotation() * d; }
Vector3 Transform::TransformVector(const Vector3& v) const { return localToWorldMatrix().MultiplyVector(v); }
Vector3 Transform::InverseTransformPoint(const Vector3& p) const { return worldToLocalMatrix().MultiplyPoint3x4(p); }
Vector3 Transform::InverseTransformDirection(const Vector3& d) const { return Quaternion::Inverse(rotation()) * d; }
Vector3 Transform::InverseTransformVector(const Vector3& v) const { return worldToLocalMatrix().MultiplyVector(v); }

void Transform::Translate(const Vector3& translation, Space relativeTo) {
    if (relativeTo == Space::World)
        set_position(position() + translation);
    else
        set_position(position() + TransformDirection(translation));
}

void Transform::Translate(const Vector3& translation, const Transform* relativeTo) {
    // The direction is read in the other transform's axes; a null one means world axes.
    if (relativeTo)
        set_position(position() + relativeTo->TransformDirection(translation));
    else
        set_position(position() + translation);
}

void Transform::Rotate(const Vector3& eulers, Space relativeTo) {
    const Quaternion q = Quaternion::Euler(eulers);
    // Multiplying on the right turns about the transform's own axes, on the left about the world
    // axes.
    if (relativeTo == Space::Self)
        set_localRotation(local_rotation_ * q);
    else
        set_rotation(q * rotation());
}

void Transform::Rotate(const Vector3& axis, float angle, Space relativeTo) {
    if (relativeTo == Space::Self)
        set_rotation(rotation() * Quaternion::AngleAxis(angle, axis));
    else
        set_rotation(Quaternion::AngleAxis(angle, axis) * rotation());
}

void Transform::RotateAround(const Vector3& point, const Vector3& axis, float angle) {
    const Quaternion q = Quaternion::AngleAxis(angle, axis);
    // Turns the offset from the point and adds it back: around the origin, (1, 0, 0) turned 180
    // degrees about y lands at (-1, 0, 0). The rotation gets the same turn, so the object keeps
    // the same side towards the point.
    const Vector3 p = point + q * (position() - point);
    SetPositionAndRotation(p, q * rotation());
}

void Transform::LookAt(const Transform* target, const Vector3& worldUp) {
    if (target) LookAt(target->position(), worldUp);
}

void Transform::LookAt(const Vector3& worldPosition, const Vector3& worldUp) {
    const Vector3 dir = worldPosition - position();
    // Closer than about 1e-6 units there is no usable direction, so the rotation is kept.
    if (dir.sqrMagnitude() < 1e-12f) return;
    set_rotation(Quaternion::LookRotation(dir, worldUp));
}

// ---- hierarchy ----------------------------------------------------------------------------
Transform* Transform::root() const {
    const Transform* t = this;
    while (t->parent_) t = t->parent_;
    return const_cast<Transform*>(t);
}

bool Transform::IsChildOf(const Transform* other) const {
    if (!other) return false;
    // Starts at this, so a transform counts as a child of itself; SetParent uses that to refuse
    // parenting to itself.
    for (const Transform* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

// Leaves the object's scene_ untouched, so AttachToParentList(nullptr, ...) can make it a root of
// the same scene. Between the two calls it is in no list.
void Transform::DetachFromParentList() {
    GameObject* go = gameObject();
    if (parent_) {
        std::erase(parent_->children_, this);
        parent_->RelinkChildren();
        next_sibling_ = nullptr;
        parent_ = nullptr;
    } else if (go && go->scene_) {
        std::erase(go->scene_->roots_, go);
    }
}

void Transform::AttachToParentList(Transform* p, int index) {
    GameObject* go = gameObject();
    parent_ = p;
    if (p) {
        auto& list = p->children_;
        // A negative index appends, and one past the end is cut to the end.
        const size_t at = index < 0 ? list.size() : std::min(static_cast<size_t>(index), list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
        p->RelinkChildren();
        Scene* s = p->gameObject()->scene_;
        // A child must be in its parent's scene, so moving under a parent from another scene takes
        // the whole subtree along.
        if (go->scene_ != s) go->SetSceneRecursive(s);
    } else if (go->scene_) {
        auto& list = go->scene_->roots_;
        const size_t at = index < 0 ? list.size() : std::min(static_cast<size_t>(index), list.size());
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), go);
    }
}

void Transform::SetParent(Transform* p, bool worldPositionStays) {
    GameObject* go = gameObject();
    if (!go || p == parent_) return;
    // Parenting under an own descendant would close a loop, and walks up parent_ such as root()
    // would never end.
    if (p && p->IsChildOf(this)) {
        Debug::LogError(Format("Cannot set the parent of '{0}' to '{1}': the new parent is this transform or one of its "
                               "children.",
                               go->name(), p->gameObject()->name()),
                        go);
        return;
    }
    if (p && (p->gameObject()->destroyed() || p->gameObject()->destroying_)) {
        Debug::LogError(Format("Cannot set the parent of '{0}' to a destroyed object.", go->name()), go);
        return;
    }
    Vector3 wpos, wscale;
    Quaternion wrot;
    // World values depend on the current parent, so they are taken before the links change.
    // Without worldPositionStays the local values are kept and the object moves with its new
    // parent.
    if (worldPositionStays) {
        wpos = position();
        wrot = rotation();
        wscale = lossyScale();
    }
    DetachFromParentList();
    AttachToParentList(p, -1);
    if (worldPositionStays) {
        if (p) {
            local_position_ = p->InverseTransformPoint(wpos);
            local_rotation_ = Quaternion::Normalize(Quaternion::Inverse(p->rotation()) * wrot);
            const Vector3 ps = p->lossyScale();
            // Divides per axis, so under a rotated, unevenly scaled parent the world scale is kept
            // only approximately.
            local_scale_ = Vector3(SafeDiv(wscale.x, ps.x), SafeDiv(wscale.y, ps.y), SafeDiv(wscale.z, ps.z));
        } else {
            local_position_ = wpos;
            local_rotation_ = wrot;
            local_scale_ = wscale;
        }
    }
    Touch();
    // Needed even if the local values are unchanged, since the world caches were built from the
    // old parent.
    MarkDirty();
    // Done last, when parent, scene and transform values are all in place. An object without a
    // parent has no inactive ancestor, hence true.
    go->UpdateActiveInHierarchy(p ? p->gameObject()->activeInHierarchy() : true);
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) throw std::out_of_range("Transform child out of bounds");
    return children_[static_cast<size_t>(index)];
}

int Transform::GetSiblingIndex() const {
    if (parent_) {
        auto it = std::find(parent_->children_.begin(), parent_->children_.end(), this);
        return static_cast<int>(it - parent_->children_.begin());
    }
    GameObject* go = gameObject();
    if (!go || !go->scene_) return 0;
    auto& roots = go->scene_->roots_;
    auto it = std::find(roots.begin(), roots.end(), go);
    // A root not found in its scene's list answers 0.
    return it == roots.end() ? 0 : static_cast<int>(it - roots.begin());
}

void Transform::SetSiblingIndex(int index) {
    GameObject* go = gameObject();
    if (!go) return;
    Transform* p = parent_;
    const int count = p ? p->childCount() : (go->scene_ ? go->scene_->rootCount() : 1);
    // The index is the final position, so the highest is count - 1.
    index = std::clamp(index, 0, std::max(0, count - 1));
    if (index == GetSiblingIndex()) return;
    if (p) {
        std::erase(p->children_, this);
        // Inserted after the removal: moving A to index 2 in A, B, C leaves B, C, and then gives
        // B, C, A. Order does not affect world values, so nothing is marked dirty.
        p->children_.insert(p->children_.begin() + index, this);
        p->RelinkChildren();
    } else if (go->scene_) {
        auto& roots = go->scene_->roots_;
        std::erase(roots, go);
        roots.insert(roots.begin() + index, go);
    }
}

void Transform::SetAsFirstSibling() { SetSiblingIndex(0); }

void Transform::SetAsLastSibling() { SetSiblingIndex(std::numeric_limits<int>::max()); }

Transform* Transform::Find(std::string_view path) const {
    const Transform* at = this;
    size_t start = 0;
    while (start <= path.size() && at) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        // Empty parts are skipped, so "a//b" equals "a/b" and a leading slash still searches from
        // this transform.
        if (slash > start) {
            const std::string_view part = path.substr(start, slash - start);
            const Transform* next = nullptr;
            // Only direct children are compared and the first match wins, with no return to a
            // later sibling of the same name. For "a/b", that is the first child "a" and then its
            // first child "b"; a miss at either step answers null.
            for (Transform* c : at->children_)
                if (c->gameObject()->name() == part) {
                    next = c;
                    break;
                }
            at = next;
        }
        start = slash + 1;
    }
    // An empty path, or one of slashes only, answers this transform.
    return const_cast<Transform*>(at == this && path.find_first_not_of('/') != std::string_view::npos ? nullptr : at);
}

void Transform::DetachChildren() {
    // Works on a copy, because each SetParent call erases from children_.
    auto kids = children_;
    for (Transform* c : kids) c->SetParent(nullptr, true);
}

bool Transform::hasChanged() const {
    // Ancestors count too, as their moves change this transform's world values, though their
    // descendants are not stamped.
    for (const Transform* t = this; t; t = t->parent_)
        if (t->change_stamp_ > cleared_stamp_) return true;
    return false;
}

void Transform::set_hasChanged(bool value) {
    if (value)
        Touch();
    else
        cleared_stamp_ = ++detail::State().transform_stamp;
}

// Null for a root, because its siblings are in the scene's roots_ as game objects, not transforms.
std::vector<Transform*>* Transform::SiblingList() const { return parent_ ? &parent_->children_ : nullptr; }

}  // namespace OvraEngine
