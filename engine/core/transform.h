// Position, rotation and scale of a game object, and its place in the hierarchy.
//
// Local values are stored; world values (matrix, rotation) are cached and recomputed lazily:
// a change marks the transform and its descendants dirty, and the first world read recomputes
// along the path from the nearest clean ancestor. Children are ordered; a root's siblings are
// the roots of its scene.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/core/component.h"
#include "engine/math/matrix.h"
#include "engine/math/quaternion.h"
#include "engine/math/vector.h"

namespace OvraEngine {

enum class Space { World = 0, Self = 1 };

// Not final: a specialised transform (the interface rectangle) can take a plain Transform's
// place on a game object through GameObject::AddComponent.
class Transform : public Component {
public:
    Transform();
    ~Transform() override;

    // Plain transforms come from a pool, so a hierarchy built together sits together in memory
    // and world updates walk it with few cache misses. Subclasses use the usual heap.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size);

    // ---- local values
    const Vector3& localPosition() const { return local_position_; }
    void set_localPosition(const Vector3& v);
    const Quaternion& localRotation() const { return local_rotation_; }
    void set_localRotation(const Quaternion& q);
    const Vector3& localScale() const { return local_scale_; }
    void set_localScale(const Vector3& v);
    Vector3 localEulerAngles() const;
    void set_localEulerAngles(const Vector3& degrees);
    void SetLocalPositionAndRotation(const Vector3& p, const Quaternion& q);

    // ---- world values
    Vector3 position() const {
        if (dirty_) UpdateWorld();
        return world_matrix_.GetPosition();
    }
    void set_position(const Vector3& v);
    const Quaternion& rotation() const {
        if (rotation_dirty_) UpdateRotation();
        return world_rotation_;
    }
    void set_rotation(const Quaternion& q);
    Vector3 eulerAngles() const;
    void set_eulerAngles(const Vector3& degrees);
    Vector3 lossyScale() const;
    void SetPositionAndRotation(const Vector3& p, const Quaternion& q);

    Vector3 forward() const;
    void set_forward(const Vector3& v);
    Vector3 right() const;
    void set_right(const Vector3& v);
    Vector3 up() const;
    void set_up(const Vector3& v);

    const Matrix4x4& localToWorldMatrix() const {
        if (dirty_) UpdateWorld();
        return world_matrix_;
    }
    Matrix4x4 worldToLocalMatrix() const;

    Vector3 TransformPoint(const Vector3& p) const;
    Vector3 TransformDirection(const Vector3& d) const;  // rotation only
    Vector3 TransformVector(const Vector3& v) const;     // rotation and scale
    Vector3 InverseTransformPoint(const Vector3& p) const;
    Vector3 InverseTransformDirection(const Vector3& d) const;
    Vector3 InverseTransformVector(const Vector3& v) const;

    void Translate(const Vector3& translation, Space relativeTo = Space::Self);
    void Translate(const Vector3& translation, const Transform* relativeTo);
    void Rotate(const Vector3& eulers, Space relativeTo = Space::Self);
    void Rotate(const Vector3& axis, float angle, Space relativeTo = Space::Self);
    void RotateAround(const Vector3& point, const Vector3& axis, float angle);
    void LookAt(const Transform* target, const Vector3& worldUp = Vector3(0, 1, 0));
    void LookAt(const Vector3& worldPosition, const Vector3& worldUp = Vector3(0, 1, 0));

    // ---- hierarchy
    Transform* parent() const { return parent_; }
    void set_parent(Transform* p) { SetParent(p, true); }
    // Keeps world position, rotation and (as far as a scale can) scale when asked. A parent that
    // is this transform or one of its descendants is an error (logged) and nothing changes.
    void SetParent(Transform* p, bool worldPositionStays = true);
    Transform* root() const;
    int childCount() const { return static_cast<int>(children_.size()); }
    // Out of range throws std::out_of_range("Transform child out of bounds"), the engine's
    // argument error, which the script layer turns into a script error.
    Transform* GetChild(int index) const;
    const std::vector<Transform*>& children() const { return children_; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);  // clamped into range
    void SetAsFirstSibling();
    void SetAsLastSibling();
    // Relative path of child names, "a/b/c"; empty parts are skipped; null when not found.
    Transform* Find(std::string_view path) const;
    void DetachChildren();
    bool IsChildOf(const Transform* other) const;  // true also for other == this

    // Set by any change of this transform's or an ancestor's values or parent; cleared by code.
    bool hasChanged() const;
    void set_hasChanged(bool value);

private:
    friend class GameObject;
    friend class Scene;
    friend struct EngineAccess;
    void MarkDirty();
    void MarkChildrenDirty();
    void RelinkChildren();
    void UpdateWorld() const;
    void UpdateRotation() const;
    void Touch();
    void DetachFromParentList();
    void AttachToParentList(Transform* p, int index);
    std::vector<Transform*>* SiblingList() const;

    // Hot data first: what the dirty walk and the world update touch sits together.
    Transform* parent_ = nullptr;
    // The dirty walk follows these links instead of the children vector: no second heap block
    // to visit per transform. RelinkChildren rebuilds them after every change of children_.
    Transform* first_child_ = nullptr;
    Transform* next_sibling_ = nullptr;
    mutable bool dirty_ = true;           // world matrix
    mutable bool rotation_dirty_ = true;  // world rotation (kept apart: matrix reads need no quaternion work)

    Vector3 local_position_{0, 0, 0};
    Quaternion local_rotation_ = Quaternion::identity;
    Vector3 local_scale_{1, 1, 1};

    std::vector<Transform*> children_;
    mutable Quaternion world_rotation_ = Quaternion::identity;
    // On a cache line of its own: a world update reads the parent's and writes this one.
    alignas(64) mutable Matrix4x4 world_matrix_ = Matrix4x4::identity;

    uint64_t change_stamp_ = 0;   // last change of this transform's own values or parent
    uint64_t cleared_stamp_ = 0;  // when hasChanged was last cleared
};

}  // namespace OvraEngine
