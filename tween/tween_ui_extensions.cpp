/*
 * Builds tweens that move, resize, fade or fill UI components. Each shortcut wraps its component
 * in a weak handle, gives TweenManager::To a getter and a setter that both hold a copy of that
 * handle, and then passes the component to SetTarget before returning the tween. The accessors
 * look the component up again on each call, so a tween that outlives it reads zero and writes
 * nothing. The three 2D anchor shortcuts share one helper and differ only in the end value and
 * axis they pass.
 */
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "tween/tween_extensions.h"
#include "tween/tween_manager.h"
#include "tween/tween_settings.h"

namespace ovra::Tweening {

using OvraEngine::CanvasGroup;
using OvraEngine::Image;
using OvraEngine::RectTransform;
using OvraEngine::WeakRef;

namespace {

using S = TweenSettingExtensions;

// Weak handles in the accessors, as for the transform shortcuts.
TweenPtr<Vector2Tweener> AnchorPos(RectTransform* target, const Vector2& end, float duration,
                                          AxisConstraint axis) {
    WeakRef<RectTransform> ref(target);
    // The getter must return a value even when the component is gone, so it falls back to a zero
    // vector instead of dereferencing an empty handle.
    auto t = TweenManager::To([ref] { return ref ? ref->anchoredPosition() : Vector2(); },
                              [ref](Vector2 v) {
                                  if (RectTransform* rt = ref.Get()) rt->set_anchoredPosition(v);
                              },
                              end, duration);
    // Options go only to a tween that To returned as active. With None the step is skipped, and
    // the tween drives both components.
    if (axis != AxisConstraint::None && t->is_active_) S::SetOptions(t, axis, false);
    return S::SetTarget(t, target);
}

}  // namespace

TweenPtr<Vector2Tweener> TweenExtensions::DOAnchorPos(RectTransform* target, const Vector2& end_value,
                                                             float duration) {
    return AnchorPos(target, end_value, duration, AxisConstraint::None);
}

TweenPtr<Vector2Tweener> TweenExtensions::DOAnchorPosX(RectTransform* target, float end_value,
                                                              float duration) {
    // The zero y only fills the vector, and the X constraint is what marks it as unused. For an
    // end value of 120 the helper gets (120, 0); with None instead of X, the tween would also pull
    // y to 0.
    return AnchorPos(target, Vector2(end_value, 0.0f), duration, AxisConstraint::X);
}

TweenPtr<Vector2Tweener> TweenExtensions::DOAnchorPosY(RectTransform* target, float end_value,
                                                              float duration) {
    // Mirror of the X form: here x is the filler, so an end value of 40 is passed as (0, 40).
    return AnchorPos(target, Vector2(0.0f, end_value), duration, AxisConstraint::Y);
}

TweenPtr<Vector3Tweener> TweenExtensions::DOAnchorPos3D(RectTransform* target, const Vector3& end_value,
                                                               float duration) {
    // This does not go through the 2D helper, because the value is a Vector3 and z is animated
    // along with x and y. No axis constraint is offered here.
    WeakRef<RectTransform> ref(target);
    auto t = TweenManager::To([ref] { return ref ? ref->anchoredPosition3D() : Vector3(); },
                              [ref](Vector3 v) {
                                  if (RectTransform* rt = ref.Get()) rt->set_anchoredPosition3D(v);
                              },
                              end_value, duration);
    return S::SetTarget(t, target);
}

TweenPtr<Vector2Tweener> TweenExtensions::DOSizeDelta(RectTransform* target, const Vector2& end_value,
                                                             float duration) {
    // The end value is a sizeDelta, not a final width and height: the two differ when the anchors
    // are stretched.
    WeakRef<RectTransform> ref(target);
    auto t = TweenManager::To([ref] { return ref ? ref->sizeDelta() : Vector2(); },
                              [ref](Vector2 v) {
                                  if (RectTransform* rt = ref.Get()) rt->set_sizeDelta(v);
                              },
                              end_value, duration);
    return S::SetTarget(t, target);
}

TweenPtr<FloatTweener> TweenExtensions::DOFade(CanvasGroup* target, float end_value, float duration) {
    // The end value is passed on as given; nothing here limits it to the 0 to 1 range of an alpha.
    WeakRef<CanvasGroup> ref(target);
    auto t = TweenManager::To([ref] { return ref ? ref->alpha() : 0.0f; },
                              [ref](float v) {
                                  if (CanvasGroup* g = ref.Get()) g->set_alpha(v);
                              },
                              end_value, duration);
    return S::SetTarget(t, target);
}

TweenPtr<FloatTweener> TweenExtensions::DOFillAmount(Image* target, float end_value, float duration) {
    // As with the fade, the end value is not clamped here, so a caller that wants a full image
    // passes 1.
    WeakRef<Image> ref(target);
    auto t = TweenManager::To([ref] { return ref ? ref->fillAmount() : 0.0f; },
                              [ref](float v) {
                                  if (Image* img = ref.Get()) img->set_fillAmount(v);
                              },
                              end_value, duration);
    return S::SetTarget(t, target);
}

}  // namespace ovra::Tweening
