// Shortcuts that tween one property of a transform. Each binds a getter and a setter to the
// target, creates the tween, applies its options and sets the target, so the tween dies with
// the object. Nothing is applied at creation; the tween moves from the next update pass.
//
// The interface shortcuts (anchored position, size delta, canvas-group alpha, image fill) come
// with the canvas layer.
#pragma once

#include <memory>

#include "engine/core/transform.h"
#include "tween/tween.h"

namespace ovra::Tweening {

struct TweenExtensions {
    // World position.
    static std::shared_ptr<Vector3Tweener> DOMove(OvraEngine::Transform* target, const Vector3& end_value,
                                                  float duration);
    // One axis of the world position; the other axes stay free for other writers.
    static std::shared_ptr<Vector3Tweener> DOMoveX(OvraEngine::Transform* target, float end_value, float duration);
    static std::shared_ptr<Vector3Tweener> DOMoveY(OvraEngine::Transform* target, float end_value, float duration);
    static std::shared_ptr<Vector3Tweener> DOMoveZ(OvraEngine::Transform* target, float end_value, float duration);
    // Local scale.
    static std::shared_ptr<Vector3Tweener> DOScale(OvraEngine::Transform* target, const Vector3& end_value,
                                                   float duration);
    static std::shared_ptr<Vector3Tweener> DOScale(OvraEngine::Transform* target, float end_value, float duration);
    // World / local rotation to Euler angles (degrees).
    static std::shared_ptr<QuaternionTweener> DORotate(OvraEngine::Transform* target, const Vector3& end_value,
                                                       float duration, RotateMode mode = RotateMode::Fast);
    static std::shared_ptr<QuaternionTweener> DOLocalRotate(OvraEngine::Transform* target, const Vector3& end_value,
                                                            float duration, RotateMode mode = RotateMode::Fast);
    // Local rotation as Euler angles, interpolated as a rotation (clamped: no overshoot).
    static std::shared_ptr<Vector3Tweener> DORotation(OvraEngine::Transform* target, const Vector3& end_value,
                                                      float duration);
};

}  // namespace ovra::Tweening
