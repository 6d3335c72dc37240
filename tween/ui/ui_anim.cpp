/*
 * Plays simple UI animations on components without a tween per frame property, plus a button press
 * effect that does use one. UIAnimBase keeps the clock: Update adds the frame time, counts
 * finished laps, fires the event after the last one and hands a 0 to 1 fraction to UpdateAnim,
 * where the alpha, position, scale and size kinds map it through their curve. OnEnable rewinds
 * that clock, so enabling a component again replays it. UIButtonScale keeps one tween that it
 * plays forward and backward, and UIControlAnim lets an Animator run for a set time and then
 * disables it.
 */
#include "tween/ui/ui_anim.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/animation/animator.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/time.h"
#include "engine/serialize/serialize.h"
#include "engine/ui/canvas.h"
#include "engine/ui/ui_types.h"
#include "engine/ui/widgets.h"
#include "tween/tween_extensions.h"

namespace ovra::Tweening {

using OvraEngine::RectTransform;
using S = TweenSettingExtensions;

namespace {

// NaN and both infinities become 0, since std::clamp would let NaN through. Positive infinity
// therefore gives 0, not 1.
float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

template <class V>
V LerpAt(const V& a, const V& b, float t) {
    // No clamping here: callers limit t themselves. From 10 to 30 at t = 0.25 this gives 10 + 20 *
    // 0.25 = 15.
    return a + (b - a) * t;
}

}  // namespace

OvraEngine::AnimationCurve UIAnimLinearCurve() {
    return OvraEngine::AnimationCurve{OvraEngine::Keyframe(0, 0, 0, 1), OvraEngine::Keyframe(1, 1, 1, 0)};
}

// ---- UIAnimBase

RectTransform* UIAnimBase::rect_() {
    // The handle is cached but tested on each use, so a lost RectTransform is looked up again. The
    // result can still be null, and callers test it.
    if (RectTransform* r = _rect_.Get()) return r;
    _rect_ = RectTransform::Ensure(gameObject());
    return _rect_.Get();
}

void UIAnimBase::OnEnable() {
    is_finish_ = false;
    cur_time_ = 0.0f;
    cur_count_ = 0.0f;
    // Shows the first frame at once instead of waiting for Update. Overrides must therefore
    // prepare what their UpdateAnim reads before they call this base version.
    UpdateAnim(0.0f);
}

float UIAnimBase::Process() const {
    // Written as a negated test so that zero, negative and NaN durations all land here: such an
    // animation goes straight to its end pose, and the division below never sees them.
    if (!(time_ > 0.0f)) return 1.0f;
    return Clamp01(cur_time_ / time_);
}

void UIAnimBase::Update() {
    if (is_finish_) return;
    cur_time_ += OvraEngine::Time::deltaTime();
    if (cur_time_ >= time_) {
        cur_count_ += 1.0f;
        // A repeat_count of 0 loops for ever. With time_ = 1 and repeat_count = 2, the first
        // crossing makes the count 1 and rewinds, and the second makes it 2 and finishes. A count
        // of 1.5 also ends on the second lap, and a negative one on the first.
        if (repeat_count != 0.0f && cur_count_ >= repeat_count) {
            // Set before the event fires: a listener that re-enables this component clears the
            // flag through OnEnable, and setting it afterwards would cancel that restart.
            is_finish_ = true;
            OvraEngine::WeakRef<UIAnimBase> self(this);
            OnTriggerEvent.Invoke();
            if (!self.Get()) return;  // the event destroyed this component
        } else {
            // The time beyond the end of the lap is dropped, so each new lap starts exactly at 0.
            cur_time_ = 0.0f;
        }
    }
    // Also reached on the finishing frame, where cur_time_ was not rewound, so the fraction is 1
    // and the end pose is drawn.
    UpdateAnim(Process());
}

// ---- UIAnimAlpha

void UIAnimAlpha::OnEnable() {
    // Looked up at each enable, before the base draws the first frame. Without a CanvasGroup
    // nothing is drawn, but the clock and the event still run.
    cavas_group_ = gameObject()->GetComponent<OvraEngine::CanvasGroup>();
    UIAnimBase::OnEnable();
}

void UIAnimAlpha::UpdateAnim(float process) {
    // The curve value is the alpha itself, not a blend between two ends, and it is not clamped
    // here.
    if (auto* g = cavas_group_.Get()) g->set_alpha(curve_.Evaluate(process));
}

// ---- UIAnimPosition

void UIAnimPosition::OnEnable() {
    // Must come first: the base call draws frame 0, which already reads arc_dir_.
    CalcDir();
    UIAnimBase::OnEnable();
}

void UIAnimPosition::CalcDir() {
    // Only x and y count; z never bends the path. Turning (x, y) into (y, -x) gives the
    // perpendicular: a path from (0, 0) to (100, 0) has arc_dir_ (0, -1).
    anim_dir_ = Vector2(end_pos_.x - start_pos_.x, end_pos_.y - start_pos_.y);
    // Normalising a (near) zero vector gives zero: a path without direction has no arc.
    arc_dir_ = Vector2(anim_dir_.y, -anim_dir_.x).normalized();
}

Vector2 UIAnimPosition::ArcOffset(float process) const {
    // Only a negative arc_height_ bends the path; zero, positive and NaN heights leave it
    // straight.
    if (!(arc_height_ < 0.0f)) return Vector2(0, 0);
    // Either side of the peak must have length, or the factor would divide by zero.
    if (!(arc_pct_ > 0.0f && arc_pct_ < 1.0f)) return Vector2(0, 0);
    const float p = Clamp01(process);
    // k climbs from 0 to 1 at arc_pct_ and falls back to 0 at the end. With arc_pct_ = 0.25, a
    // process of 0.625 gives 0.375 / 0.75 = 0.5.
    const float k = p <= arc_pct_ ? p / arc_pct_ : (1.0f - p) / (1.0f - arc_pct_);
    // The quarter sine rounds the peak. For arc_height_ = -50 and k = 0.5, s is 50 * sin(45
    // degrees), about 35.4; on a path to the right the negation below makes that an offset of
    // +35.4 in y.
    const float s = std::abs(arc_height_) * std::sin(k * std::numbers::pi_v<float> * 0.5f);
    const Vector2 off(-arc_dir_.x * s, -arc_dir_.y * s);
    // An infinite height would otherwise put a non-finite position into the transform.
    return std::isfinite(off.x) && std::isfinite(off.y) ? off : Vector2(0, 0);
}

void UIAnimPosition::UpdateAnim(float process) {
    RectTransform* r = rect_();
    if (!r) return;
    // The clamp stops a curve that overshoots from leaving the segment. The arc takes the raw
    // process instead, so its peak comes at the time arc_pct_, wherever the curve has put the
    // point by then.
    const Vector3 straight = LerpAt(start_pos_, end_pos_, Clamp01(curve_.Evaluate(process)));
    const Vector2 off = ArcOffset(process);
    r->set_anchoredPosition3D(Vector3(straight.x + off.x, straight.y + off.y, straight.z));
}

void UIAnimPosition::SetStartPos(const Vector3& pos) {
    start_pos_ = pos;
    // arc_dir_ depends on both ends, so each setter recomputes it. The transform itself moves only
    // at the next UpdateAnim, and a finished animation has none until it is enabled again.
    CalcDir();
}

void UIAnimPosition::SetEndPos(const Vector3& pos) {
    end_pos_ = pos;
    CalcDir();
}

// ---- UIAnimScale, UIAnimSize

void UIAnimScale::UpdateAnim(float process) {
    if (RectTransform* r = rect_())
        r->set_localScale(LerpAt(start_scale_, end_scale_, Clamp01(curve_.Evaluate(process))));
}

void UIAnimSize::UpdateAnim(float process) {
    if (RectTransform* r = rect_()) r->set_sizeDelta(LerpAt(start_size_, end_size_, Clamp01(curve_.Evaluate(process))));
}

// ---- UIButtonScale

void UIButtonScale::Awake() {
    // An authored rect_comp_ is kept; only an empty one falls back to this object's own
    // RectTransform.
    if (!rect_comp_.Get()) rect_comp_ = RectTransform::Ensure(gameObject());
    if (RectTransform* r = rect_comp_.Get()) start_scale_ = r->localScale();
    btn_comp_ = gameObject()->GetComponent<OvraEngine::Button>();
}

// The tween is not auto-killed, so it has to be ended together with its owner.
void UIButtonScale::OnDestroy() { KillTweener(); }

TweenPtr<Vector3Tweener> UIButtonScale::GetTweener() {
    // One tween serves all presses. The active test covers a tween that was killed elsewhere, in
    // which case a new one is built. Changes to press_scale_ or duration_ have no effect while the
    // old one is active.
    if (tweener_ && tweener_->is_active_) return tweener_;
    RectTransform* r = rect_comp_.Get();
    if (!r) return nullptr;
    tweener_ = TweenExtensions::DOScale(r, press_scale_, duration_);
    S::SetEase(tweener_, ease_type_);
    // The tween has to survive reaching its end, because the release plays the same one backwards.
    S::SetAutoKill(tweener_, false);
    return tweener_;
}

bool UIButtonScale::CanPress() const {
    // No button at wake means no gate; a button destroyed since then gates nothing either.
    const OvraEngine::Button* b = btn_comp_.Get();
    return !b || b->interactable();
}

void UIButtonScale::OnPointerDown(OvraEngine::PointerEventData*) {
    if (CanPress()) S::PlayForward(GetTweener());
}

void UIButtonScale::OnPointerUp(OvraEngine::PointerEventData*) {
    if (CanPress()) S::PlayBackwards(GetTweener());
}

void UIButtonScale::KillTweener() {
    if (tweener_) S::Kill(tweener_);
    // Dropping the handle makes a later GetTweener build a new tween.
    tweener_.reset();
}

// ---- UIControlAnim

void UIControlAnim::Start() {
    auto* animator = gameObject()->GetComponent<OvraEngine::Animator>();
    if (!animator) {
        OvraEngine::Debug::LogError(gameObject()->name() + " don't have Animator component", gameObject());
        OvraEngine::Object::Destroy(this);
        // Keeps Update idle should it still run before the destruction takes effect.
        _is_anim_end_ = true;
        return;
    }
    _animator_ = animator;
    animator->set_enabled(true);
    _is_anim_end_ = false;
    _pass_time_ = 0.0f;
}

void UIControlAnim::Update() {
    if (_is_anim_end_) return;
    OvraEngine::Animator* animator = _animator_.Get();
    if (!animator) {
        _is_anim_end_ = true;
        return;
    }
    // Written each frame, so a change to anim_speed_ applies while the animation runs.
    animator->set_speed(anim_speed_);
    _pass_time_ += OvraEngine::Time::deltaTime();
    // This counts frame time and ignores anim_speed_: with runing_time_ = 3 the Animator stops
    // after 3 seconds at any speed. Zero or less stops it at the first Update.
    if (_pass_time_ >= runing_time_) {
        animator->set_enabled(false);
        _is_anim_end_ = true;
    }
}

// ---- authored fields

void DeclareUIAnimTypes() {
    static const bool once = [] {
        using OvraEngine::DeclareComponent;
        using OvraEngine::ScriptBehaviour;
        // The UI types and event records are declared ahead of the components below, and
        // UIAnimBase ahead of the four kinds that name it as their base.
        OvraEngine::RegisterUITypes();
        DeclarePersistentEventTypes();
        DeclareComponent<UIAnimBase, ScriptBehaviour>("ovra.UIAnimBase")
            .Field("OnTriggerEvent", &UIAnimBase::OnTriggerEvent)
            .Field("time_", &UIAnimBase::time_)
            .Field("repeat_count", &UIAnimBase::repeat_count);
        DeclareComponent<UIAnimAlpha, UIAnimBase>("ovra.UIAnimAlpha").Field("curve_", &UIAnimAlpha::curve_);
        DeclareComponent<UIAnimPosition, UIAnimBase>("ovra.UIAnimPosition")
            .Field("start_pos_", &UIAnimPosition::start_pos_)
            .Field("end_pos_", &UIAnimPosition::end_pos_)
            .Field("curve_", &UIAnimPosition::curve_)
            .Field("arc_height_", &UIAnimPosition::arc_height_)
            .Field("arc_pct_", &UIAnimPosition::arc_pct_);
        DeclareComponent<UIAnimScale, UIAnimBase>("ovra.UIAnimScale")
            .Field("start_scale_", &UIAnimScale::start_scale_)
            .Field("end_scale_", &UIAnimScale::end_scale_)
            .Field("curve_", &UIAnimScale::curve_);
        DeclareComponent<UIAnimSize, UIAnimBase>("ovra.UIAnimSize")
            .Field("start_size_", &UIAnimSize::start_size_)
            .Field("end_size_", &UIAnimSize::end_size_)
            .Field("curve_", &UIAnimSize::curve_);
        DeclareComponent<UIButtonScale, ScriptBehaviour>("ovra.UIButtonScale")
            .Field("duration_", &UIButtonScale::duration_)
            .Field("ease_type_", &UIButtonScale::ease_type_)
            .Field("press_scale_", &UIButtonScale::press_scale_)
            .Field("rect_comp_", &UIButtonScale::rect_comp_);
        // Only the two settings are authored; the elapsed time, end flag and Animator handle are
        // set up by Start.
        DeclareComponent<UIControlAnim, ScriptBehaviour>("ovra.UIControlAnim")
            .Field("runing_time_", &UIControlAnim::runing_time_)
            .Field("anim_speed_", &UIControlAnim::anim_speed_);
        return true;
    }();
    (void)once;
}

}  // namespace ovra::Tweening
