/*
 * Builds transform tweens out of closures: each shortcut wraps the reading and writing of one
 * property in a getter and a setter, hands them to TweenManager::To with the end value and
 * duration, then ties the result to the transform through SetTarget. Axis moves go through
 * MoveAxis and the two quaternion rotations through Rotate. The closures keep their own weak
 * handle, taken when the shortcut is called, so a later SetTarget changes what the tween is tied
 * to but not which transform it reads and writes.
 */
#include "tween/tween_extensions.h"

#include "tween/tween_manager.h"
#include "tween/tween_settings.h"

namespace ovra::Tweening {

using OvraEngine::Transform;
using OvraEngine::WeakRef;

namespace {

using S = TweenSettingExtensions;

// The accessors hold a weak handle: the kill rule stops a tween whose target is gone before they
// run, and a handle also covers a target changed later through SetTarget.
DOGetter<Vector3> PositionGetter(const WeakRef<Transform>& ref) {
    // A transform that is gone reads as a default vector, so the getter always has something to
    // return without touching freed memory.
    return [ref] { return ref ? ref->position() : Vector3(); };
}
DOSetter<Vector3> PositionSetter(const WeakRef<Transform>& ref) {
    // The handle is resolved on each write, so a transform destroyed between two updates turns the
    // write into a no-op.
    return [ref](Vector3 v) {
        if (Transform* tr = ref.Get()) tr->set_position(v);
    };
}

// The callers fill just the component named by the axis, so DOMoveY to 5 passes (0, 5, 0). The
// zeros are not destinations: the constraint set below is what keeps the tween off the other two
// axes.
TweenPtr<Vector3Tweener> MoveAxis(Transform* target, const Vector3& end, float duration, AxisConstraint axis) {
    WeakRef<Transform> ref(target);
    auto t = TweenManager::To(PositionGetter(ref), PositionSetter(ref), end, duration);
    if (t->is_active_) S::SetOptions(t, axis, false);
    return S::SetTarget(t, target);
}

// The local flag picks which rotation both closures use; getter and setter must stay a matching
// pair, or the tween would start from one space and write into the other. The end value remains in
// Euler degrees although the closures deal in quaternions.
TweenPtr<QuaternionTweener> Rotate(Transform* target, const Vector3& end, float duration, RotateMode mode,
                                          bool local) {
    WeakRef<Transform> ref(target);
    DOGetter<Quaternion> getter;
    DOSetter<Quaternion> setter;
    if (local) {
        getter = [ref] { return ref ? ref->localRotation() : Quaternion::identity; };
        setter = [ref](Quaternion q) {
            if (Transform* tr = ref.Get()) tr->set_localRotation(q);
        };
    } else {
        getter = [ref] { return ref ? ref->rotation() : Quaternion::identity; };
        setter = [ref](Quaternion q) {
            if (Transform* tr = ref.Get()) tr->set_rotation(q);
        };
    }
    auto t = TweenManager::To(std::move(getter), std::move(setter), end, duration);
    t->plug_options_.rotate_mode_ = mode;
    return S::SetTarget(t, target);
}

}  // namespace

TweenPtr<Vector3Tweener> TweenExtensions::DOMove(Transform* target, const Vector3& end_value,
                                                        float duration) {
    WeakRef<Transform> ref(target);
    auto t = TweenManager::To(PositionGetter(ref), PositionSetter(ref), end_value, duration);
    return S::SetTarget(t, target);
}

TweenPtr<Vector3Tweener> TweenExtensions::DOMoveX(Transform* target, float end_value, float duration) {
    return MoveAxis(target, Vector3(end_value, 0.0f, 0.0f), duration, AxisConstraint::X);
}

TweenPtr<Vector3Tweener> TweenExtensions::DOMoveY(Transform* target, float end_value, float duration) {
    return MoveAxis(target, Vector3(0.0f, end_value, 0.0f), duration, AxisConstraint::Y);
}

TweenPtr<Vector3Tweener> TweenExtensions::DOMoveZ(Transform* target, float end_value, float duration) {
    return MoveAxis(target, Vector3(0.0f, 0.0f, end_value), duration, AxisConstraint::Z);
}

TweenPtr<Vector3Tweener> TweenExtensions::DOScale(Transform* target, const Vector3& end_value,
                                                         float duration) {
    WeakRef<Transform> ref(target);
    auto t = TweenManager::To([ref] { return ref ? ref->localScale() : Vector3(); },
                              [ref](Vector3 v) {
                                  if (Transform* tr = ref.Get()) tr->set_localScale(v);
                              },
                              end_value, duration);
    return S::SetTarget(t, target);
}

TweenPtr<Vector3Tweener> TweenExtensions::DOScale(Transform* target, float end_value, float duration) {
    // A uniform scale is the vector form with the number repeated: 2 becomes (2, 2, 2).
    return DOScale(target, Vector3(end_value, end_value, end_value), duration);
}

TweenPtr<QuaternionTweener> TweenExtensions::DORotate(Transform* target, const Vector3& end_value,
                                                             float duration, RotateMode mode) {
    return Rotate(target, end_value, duration, mode, false);
}

TweenPtr<QuaternionTweener> TweenExtensions::DOLocalRotate(Transform* target, const Vector3& end_value,
                                                                  float duration, RotateMode mode) {
    return Rotate(target, end_value, duration, mode, true);
}

TweenPtr<Vector3Tweener> TweenExtensions::DORotation(Transform* target, const Vector3& end_value,
                                                            float duration) {
    WeakRef<Transform> ref(target);
    // Here the tweened value is a Vector3 of Euler angles, unlike in Rotate: each read converts
    // the local rotation to angles and each write converts them back.
    auto t = TweenManager::To([ref] { return ref ? ref->localRotation().eulerAngles() : Vector3(); },
                              [ref](Vector3 v) {
                                  if (Transform* tr = ref.Get()) tr->set_localRotation(Quaternion::Euler(v));
                              },
                              end_value, duration);
    // The ROT constraint marks these three numbers as one rotation; without it they would be
    // handled as a plain vector.
    if (t->is_active_) S::SetOptions(t, AxisConstraint::ROT, false);
    return S::SetTarget(t, target);
}

}  // namespace ovra::Tweening
