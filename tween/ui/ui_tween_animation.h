// A list of tween records played at once on the component's own interface element: anchored
// position (3D or one axis), rotation, scale, alpha, size and fill amount. Each entry keeps one
// tween, built on first use (which writes its start value at once) and reused until the list is
// killed or restarted with rebuilding; each reports its completion with its index.
//
//   auto* anim = go->AddComponent<ovra::Tweening::UITweenAnimation>();
//   anim->AddFadeAnim(0.3f, 0, 1, LoopType::Restart, Ease::OutQuad, 0.0f, 1.0f);
//   anim->CompleteCallBack = [](int index) { ... };
//   anim->Restart(false);
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/script_behaviour.h"
#include "engine/math/curve.h"
#include "engine/ui/rect_transform.h"
#include "framework/ui_input/delegate.h"
#include "tween/tween_settings.h"

namespace OvraEngine {
class CanvasGroup;
class Image;
class Camera;
}  // namespace OvraEngine

namespace ovra::Tweening {

enum class AnimType : int32_t {
    AnchorPos = 1,
    Rotate = 2,
    Scale = 3,
    Fade = 4,
    SizeDelta = 5,
    FillAmount = 6,
    AnchorPosX = 7,
    AnchorPosY = 8,
};

struct TweenAnim {
    AnimType anim_type_ = AnimType::AnchorPos;
    float duration_ = 0.2f;
    float delay_time_ = 0.0f;
    int32_t loops_ = 1;
    LoopType loop_type_ = LoopType::Restart;
    Ease ease_type_ = Ease::Linear;
    Vector3 from_vector3_{0, 0, 0};
    Vector3 to_vector3_{0, 0, 0};
    Vector2 from_vector2_{0, 0};
    Vector2 to_vector2_{0, 0};
    float from_float_ = 0.0f;
    float to_float_ = 0.0f;
    OvraEngine::AnimationCurve ease_curve_{OvraEngine::Keyframe(0, 0), OvraEngine::Keyframe(1, 1)};
};

class UITweenAnimation : public OvraEngine::ScriptBehaviour {
public:
    using OnTweenComplete = ovra::Delegate<void(int32_t)>;

    bool is_auto_play_ = true;
    bool is_awake_ = false;
    std::vector<TweenAnim> anim_list_;
    OnTweenComplete CompleteCallBack;
    std::map<int32_t, TweenPtr<Tweener>> tweener_dict_;

    OvraEngine::RectTransform* rect_();
    // Added to the object when missing.
    OvraEngine::CanvasGroup* canvas_group_();
    OvraEngine::Image* fill_image_();

    void Awake() override;
    void OnEnable() override;
    void OnDestroy() override;

    // Controls; each does nothing before the component has woken.
    void Restart();
    // Rebuilds every tween from the current records; with is_from each runs from its to value
    // back to its from value.
    void Restart(bool is_from);
    void Play();
    void Pause();
    void PlayForward();
    void PlayBack();
    void KillTween();

    // Record editing; an index outside the list is ignored. Reaches the tweens at their next
    // rebuild.
    void SetFromVector3(const Vector3& val, int32_t index);
    void SetToVector3(const Vector3& val, int32_t index);
    void SetFromVector2(const Vector2& val, int32_t index);
    void SetToVector2(const Vector2& val, int32_t index);
    void SetFromFloat(float val, int32_t index);
    void SetToFloat(float val, int32_t index);
    void SetDelayTime(float val, int32_t index);
    void SetDuration(float val, int32_t index);

    void ClearAnim();
    void AddAnchorPosAnim(float duration, float delay_time, int32_t loop, LoopType loop_type, Ease ease_type,
                          const Vector3& from_vector3, const Vector3& to_vector3);
    void AddRotateAnim(float duration, float delay_time, int32_t loop, LoopType loop_type, Ease ease_type,
                       const Vector3& from_vector3, const Vector3& to_vector3);
    void AddScaleAnim(float duration, float delay_time, int32_t loop, LoopType loop_type, Ease ease_type,
                      const Vector3& from_vector3, const Vector3& to_vector3);
    void AddFadeAnim(float duration, float delay_time, int32_t loop, LoopType loop_type, Ease ease_type,
                     float from_float, float to_float);
    void AddFillAmountAnim(float duration, float delay_time, int32_t loop, LoopType loop_type, Ease ease_type,
                           float from_float, float to_float);
    void AddSizeDeltaAnim(float duration, float delay_time, int32_t loop, LoopType loop_type, Ease ease_type,
                          const Vector2& from_vector2, const Vector2& to_vector2);

    void SetFromAndToByGo(OvraEngine::GameObject* from_go, OvraEngine::GameObject* to_go,
                          OvraEngine::Camera* canvas_camera, int32_t index);
    void ResetStartValue();
    // The largest duration plus delay over the entries (loops not counted); 0 when empty.
    float GetCompleteTime() const;
    bool CheckAwake() const { return is_awake_; }

    // The entry's tween, built (and its start value written) on first use; null for an entry
    // of no known kind or an index outside the list.
    TweenPtr<Tweener> GetTweener(int32_t index);

private:
    bool ValidIndex(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < anim_list_.size(); }
    void WriteStartValue(const TweenAnim& a);
    template <class F>
    void ForEachTween(F f);
    void Append(AnimType type, float duration, float delay_time, int32_t loop, LoopType loop_type, Ease ease_type);

    OvraEngine::WeakRef<OvraEngine::RectTransform> _rect_;
    OvraEngine::WeakRef<OvraEngine::CanvasGroup> _canvas_group_;
    OvraEngine::WeakRef<OvraEngine::Image> _fill_image_;
};

// Authored fields of the list and its records; idempotent.
void DeclareUITweenAnimationTypes();

}  // namespace ovra::Tweening
