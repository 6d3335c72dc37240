// Shortcuts that tween one property of a transform, an interface rectangle, a canvas group or
// an interface image. Each binds a getter and a setter to the target, creates the tween, applies
// its options and sets the target, so the tween dies with the object. Nothing is applied at
// creation; the tween moves from the next update pass.
#pragma once

#include <memory>

#include "engine/core/transform.h"
#include "tween/tween.h"

namespace OvraEngine {
class RectTransform;
class CanvasGroup;
class Image;
}  // namespace OvraEngine

namespace ovra::Tweening {

struct TweenExtensions {
    // World position.
    static TweenPtr<Vector3Tweener> DOMove(OvraEngine::Transform* target, const Vector3& end_value,
                                                  float duration);
    // One axis of the world position; the other axes stay free for other writers.
    static TweenPtr<Vector3Tweener> DOMoveX(OvraEngine::Transform* target, float end_value, float duration);
    static TweenPtr<Vector3Tweener> DOMoveY(OvraEngine::Transform* target, float end_value, float duration);
    static TweenPtr<Vector3Tweener> DOMoveZ(OvraEngine::Transform* target, float end_value, float duration);
    // Local scale.
    static TweenPtr<Vector3Tweener> DOScale(OvraEngine::Transform* target, const Vector3& end_value,
                                                   float duration);
    static TweenPtr<Vector3Tweener> DOScale(OvraEngine::Transform* target, float end_value, float duration);
    // World / local rotation to Euler angles (degrees).
    static TweenPtr<QuaternionTweener> DORotate(OvraEngine::Transform* target, const Vector3& end_value,
                                                       float duration, RotateMode mode = RotateMode::Fast);
    static TweenPtr<QuaternionTweener> DOLocalRotate(OvraEngine::Transform* target, const Vector3& end_value,
                                                            float duration, RotateMode mode = RotateMode::Fast);
    // Local rotation as Euler angles, interpolated as a rotation (clamped: no overshoot).
    static TweenPtr<Vector3Tweener> DORotation(OvraEngine::Transform* target, const Vector3& end_value,
                                                      float duration);

    // Anchored position of an interface rectangle; X and Y leave the other axis free.
    static TweenPtr<Vector2Tweener> DOAnchorPos(OvraEngine::RectTransform* target, const Vector2& end_value,
                                                       float duration);
    static TweenPtr<Vector2Tweener> DOAnchorPosX(OvraEngine::RectTransform* target, float end_value,
                                                        float duration);
    static TweenPtr<Vector2Tweener> DOAnchorPosY(OvraEngine::RectTransform* target, float end_value,
                                                        float duration);
    static TweenPtr<Vector3Tweener> DOAnchorPos3D(OvraEngine::RectTransform* target, const Vector3& end_value,
                                                         float duration);
    static TweenPtr<Vector2Tweener> DOSizeDelta(OvraEngine::RectTransform* target, const Vector2& end_value,
                                                       float duration);
    // Alpha of a canvas group; fill amount of an image.
    static TweenPtr<FloatTweener> DOFade(OvraEngine::CanvasGroup* target, float end_value, float duration);
    static TweenPtr<FloatTweener> DOFillAmount(OvraEngine::Image* target, float end_value, float duration);
};

}  // namespace ovra::Tweening
