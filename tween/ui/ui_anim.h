// Self-running interface animations: curve animations with their own clock (alpha, position
// with an optional arc, scale, size), press feedback for buttons, and a timed animator run.
//
// Main thread only.
#pragma once

#include <memory>

#include "engine/core/script_behaviour.h"
#include "engine/math/curve.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "tween/tween_settings.h"
#include "tween/ui/persistent_event.h"

namespace OvraEngine {
class CanvasGroup;
class Button;
class Animator;
}  // namespace OvraEngine

namespace ovra::Tweening {

// The straight line from (0, 0) to (1, 1).
OvraEngine::AnimationCurve UIAnimLinearCurve();

class UIAnimBase : public OvraEngine::ScriptBehaviour {
public:
    using TriggerEvent = PersistentEvent;

    TriggerEvent OnTriggerEvent;
    float time_ = 0.0f;
    float repeat_count = 1.0f;  // 0: for ever
    float cur_time_ = 0.0f;
    float cur_count_ = 0.0f;
    bool is_finish_ = false;

    OvraEngine::RectTransform* rect_();

    // The enabling step: restarts the animation at process 0.
    void OnEnable() override;
    virtual void UpdateAnim(float process) { (void)process; }
    void Update() override;

    // The process of the current run. A run of no length is always at its end, so a zero
    // time_ shows the end value instead of 0 / 0.
    float Process() const;

private:
    OvraEngine::WeakRef<OvraEngine::RectTransform> _rect_;
};

class UIAnimAlpha : public UIAnimBase {
public:
    OvraEngine::AnimationCurve curve_ = UIAnimLinearCurve();
    OvraEngine::WeakRef<OvraEngine::CanvasGroup> cavas_group_;

    void OnEnable() override;
    void UpdateAnim(float process) override;
};

class UIAnimPosition : public UIAnimBase {
public:
    Vector3 start_pos_{0, 0, 0};
    Vector3 end_pos_{0, 0, 0};
    OvraEngine::AnimationCurve curve_ = UIAnimLinearCurve();
    float arc_height_ = 0.0f;
    float arc_pct_ = 0.0f;
    Vector2 anim_dir_{0, 0};
    Vector2 arc_dir_{0, 0};

    void OnEnable() override;
    void CalcDir();
    void UpdateAnim(float process) override;
    void SetStartPos(const Vector3& pos);
    void SetEndPos(const Vector3& pos);
    // The arc offset at a process; zero without an arc (a height of 0 or more, an arc_pct_
    // outside (0, 1), or a path too short to have a direction).
    Vector2 ArcOffset(float process) const;
};

class UIAnimScale : public UIAnimBase {
public:
    Vector3 start_scale_{1, 1, 1};
    Vector3 end_scale_{1, 1, 1};
    OvraEngine::AnimationCurve curve_ = UIAnimLinearCurve();

    void UpdateAnim(float process) override;
};

class UIAnimSize : public UIAnimBase {
public:
    Vector2 start_size_{0, 0};
    Vector2 end_size_{0, 0};
    OvraEngine::AnimationCurve curve_ = UIAnimLinearCurve();

    void UpdateAnim(float process) override;
};

class UIButtonScale : public OvraEngine::ScriptBehaviour,
                      public OvraEngine::IPointerDownHandler,
                      public OvraEngine::IPointerUpHandler {
public:
    float duration_ = 0.1f;
    Ease ease_type_ = Ease::Linear;
    Vector3 press_scale_{0.9f, 0.9f, 0.9f};
    OvraEngine::WeakRef<OvraEngine::RectTransform> rect_comp_;
    Vector3 start_scale_{1, 1, 1};
    TweenPtr<Vector3Tweener> tweener_;
    OvraEngine::WeakRef<OvraEngine::Button> btn_comp_;

    void Awake() override;
    void OnDestroy() override;
    void OnPointerDown(OvraEngine::PointerEventData* e) override;
    void OnPointerUp(OvraEngine::PointerEventData* e) override;
    TweenPtr<Vector3Tweener> GetTweener();
    void KillTweener();

private:
    bool CanPress() const;
};

class UIControlAnim : public OvraEngine::ScriptBehaviour {
public:
    float runing_time_ = 0.0f;
    float anim_speed_ = 1.0f;

    void Start() override;
    void Update() override;
    bool isAnimEnd() const { return _is_anim_end_; }
    float passTime() const { return _pass_time_; }

private:
    OvraEngine::WeakRef<OvraEngine::Animator> _animator_;
    float _pass_time_ = 0.0f;
    bool _is_anim_end_ = false;
};

// Authored fields of the curve animations, the press feedback and the timed animator run;
// idempotent.
void DeclareUIAnimTypes();

}  // namespace ovra::Tweening
