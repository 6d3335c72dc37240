// Small tween components that animate one property of their own interface element between two
// authored values (alpha, anchored position, rotation, scale), and a component that plays
// authored groups of such tweens at once. Completion reaches the owner through one callback
// field each, which the game event queue's registration fills.
//
//   auto* t = go->AddComponent<ovra::Tweening::UITweenPosition>();   // auto-plays when enabled
//   t->from_ = {0, 0, 0}; t->to_ = {100, 0, 0}; t->Play();
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/script_behaviour.h"
#include "engine/ui/rect_transform.h"
#include "framework/ui_input/delegate.h"
#include "tween/tween_settings.h"

namespace OvraEngine {
class RectTransform;
class CanvasGroup;
class Camera;
}  // namespace OvraEngine

namespace ovra::Tweening {

// A tween callback that runs OnComplete of a component while the component lives.
template <class C>
TweenCallback CompleteOf(C* self) {
    OvraEngine::WeakRef<C> weak(self);
    return TweenCallback([weak] {
        if (C* c = weak.Get()) c->OnComplete();
    });
}

class UITweenBase : public OvraEngine::ScriptBehaviour {
public:
    bool is_auto_play_ = true;
    bool is_auto_kill_ = true;
    float duration_ = 0.2f;
    float delay_time_ = 0.0f;
    int32_t loops_ = 1;
    Ease ease_type_ = Ease::Linear;
    LoopType loop_type_ = LoopType::Restart;
    TweenPtr<Tweener> tweener_;

    // The element's own interface transform (made when the object has a plain transform).
    OvraEngine::RectTransform* rect_();

    void OnEnable() override;
    void OnDestroy() override;

    void KillTween();
    float GetDurationTime() const { return duration_; }
    void SetDurationTime(float duration) { duration_ = duration; }
    float GetDelayTime() const { return delay_time_; }
    void SetDelayTime(float delay_time) { delay_time_ = delay_time; }

    virtual void Play() = 0;
    virtual void PlayBack() = 0;
    virtual void Reset() = 0;

protected:
    // The cached tween when it may be reused, else a fresh one from `make` with the authored
    // settings applied, paused; `on_complete` (when set) becomes its completion callback.
    template <class T, class Make>
    TweenPtr<T> BuildTweener(Make make, TweenCallback on_complete) {
        using S = TweenSettingExtensions;
        if (tweener_) {
            auto cur = dynamic_pointer_cast<T>(tweener_);
            // A reusable tween is only one that is still registered; a dead one is rebuilt.
            if (!is_auto_kill_ && cur && cur->is_active_) return cur;
            S::Kill(tweener_);
            tweener_.reset();
        }
        TweenPtr<T> t = make();
        if (!t) return t;
        S::SetDelay(t, delay_time_);
        S::SetEase(t, ease_type_);
        S::SetLoops(t, loops_, loop_type_);
        S::SetAutoKill(t, is_auto_kill_);
        S::Pause(t);
        tweener_ = t;
        if (on_complete) S::OnComplete(t, std::move(on_complete));
        return t;
    }
private:
    OvraEngine::WeakRef<OvraEngine::RectTransform> _rect_;
};

class UITweenAlpha : public UITweenBase {
public:
    using OnTweenAlphaComplete = ovra::Delegate<void()>;
    float from_ = 0.0f;
    float to_ = 1.0f;
    OnTweenAlphaComplete CompleteCallBack;

    // Found on the object, or added on first use.
    OvraEngine::CanvasGroup* canvas_group_();
    TweenPtr<FloatTweener> GetTweener();
    void Play() override;
    void PlayBack() override;
    void Reset() override;
    void OnComplete();
    void SetAlpha(float alpha);

private:
    OvraEngine::WeakRef<OvraEngine::CanvasGroup> _canvas_group_;
};

class UITweenPosition : public UITweenBase {
public:
    using OnTweenPositionComplete = ovra::Delegate<void()>;
    Vector3 from_{0, 0, 0};
    Vector3 to_{0, 0, 0};
    OnTweenPositionComplete CompleteCallBack;

    TweenPtr<Vector3Tweener> GetTweener();
    void Play() override;
    void PlayBack() override;
    void Reset() override;
    void OnComplete();
    // from_ / to_ become the two objects' screen points as local points of the parent rectangle
    // (z 0); a point that cannot be converted counts as (0, 0).
    void SetFromAndToPosByGo(OvraEngine::GameObject* from_go, OvraEngine::GameObject* to_go,
                             OvraEngine::Camera* canvas_camera);
};

class UITweenRotation : public UITweenBase {
public:
    Vector3 from_{0, 0, 0};
    Vector3 to_{0, 0, 0};

    const Vector3& eulerAnglesFrom() const { return from_; }
    void set_eulerAnglesFrom(const Vector3& v) { from_ = v; }
    const Vector3& eulerAnglesTo() const { return to_; }
    void set_eulerAnglesTo(const Vector3& v) { to_ = v; }

    TweenPtr<Vector3Tweener> GetTweener();
    void Play() override;
    // Plays from to_ back to from_, like its sister components (jumping to to_ and staying there
    // would make the call useless).
    void PlayBack() override;
    void Reset() override;
    void SetFromAndToRotationByGo(OvraEngine::GameObject* from_go, OvraEngine::GameObject* to_go);
};

class UITweenScale : public UITweenBase {
public:
    using OnTweenScaleComplete = ovra::Delegate<void()>;
    Vector3 from_{1, 1, 1};
    Vector3 to_{1, 1, 1};
    OnTweenScaleComplete CompleteCallBack;

    TweenPtr<Vector3Tweener> GetTweener();
    void Play() override;
    void PlayBack() override;
    void Reset() override;
    void OnComplete();
};

enum class TweenAction : int32_t { Scale = 1, Move = 2, Alpha = 3 };

struct TweenTypeData {
    TweenAction tween_action_ = static_cast<TweenAction>(0);
    bool complete_callbask_ = false;
    std::vector<float> to_;
    std::vector<float> from_;
    float delay_time_ = 0.0f;
    float duration_ = 0.0f;
    int32_t loops_ = 0;
    Ease ease_type_ = Ease::Linear;
    LoopType loop_type_ = LoopType::Restart;
};

struct TweenGroup {
    std::vector<TweenTypeData> tween_data_list_;
};

class UITweenParallel : public OvraEngine::ScriptBehaviour {
public:
    using OnTweenComplete = ovra::Delegate<void()>;
    OvraEngine::WeakRef<OvraEngine::RectTransform> rect_;
    bool is_auto_play_ = true;
    std::vector<TweenGroup> tween_groups_;
    std::vector<TweenPtr<Tweener>> tweener_list_;
    OnTweenComplete CompleteCallBack;

    OvraEngine::CanvasGroup* canvas_group_();

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    void Play();
    void PlayTargetGroup(int32_t group_index);
    void ClearList();
    void PlayTweenList(const std::vector<TweenTypeData>& tweens_list);
    void OnComplete();

private:
    OvraEngine::WeakRef<OvraEngine::CanvasGroup> _canvas_group_;
};

// Screen point of an object as a local point of a rectangle (z 0); (0, 0) when it cannot be
// converted or either is missing.
Vector3 UILocalPointOf(OvraEngine::GameObject* go, OvraEngine::RectTransform* rect, OvraEngine::Camera* cam);
// Euler angles of an object's world rotation relative to the parent of `element`.
Vector3 UIRelativeEuler(OvraEngine::RectTransform* element, OvraEngine::GameObject* go);

// Authored fields of the tween components and their records; idempotent.
void DeclareUITweenTypes();
// Rows 123 (parallel group, or the animation list when present), 125, 126 and 127 of the
// widget registration; idempotent.
void RegisterUITweenEventRows();

}  // namespace ovra::Tweening
