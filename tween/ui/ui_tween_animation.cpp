/*
 * Plays a list of tween records on one interface element, building the tween for an entry the
 * first time it is needed and keeping it in a map under the entry's index. The playback calls
 * share one loop, which fetches or builds each tween and hands it to the requested action. Records
 * and built tweens are separate state: changing a record leaves a built tween as it was until a
 * kill or a rebuilding restart empties the map. The wake flag gates playback, so Awake has to run
 * before a playback call has any effect.
 */
#include "tween/ui/ui_tween_animation.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/serialize/serialize.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "tween/tween_extensions.h"
#include "tween/ui/ui_tween.h"

namespace ovra::Tweening {

using OvraEngine::CanvasGroup;
using OvraEngine::GameObject;
using OvraEngine::Image;
using OvraEngine::RectTransform;
using S = TweenSettingExtensions;

namespace {

// Prefers the component already on the object and adds one only when the lookup finds nothing; a
// null object gives null.
template <class T>
T* FindOrAdd(GameObject* go) {
    if (!go) return nullptr;
    T* c = go->GetComponent<T>();
    return c ? c : go->AddComponent<T>();
}

}  // namespace

// Keeps a weak reference to the transform found; when it no longer resolves, the next call looks
// the transform up again. Callers test the result for null before using it.
RectTransform* UITweenAnimation::rect_() {
    if (RectTransform* r = _rect_.Get()) return r;
    _rect_ = RectTransform::Ensure(gameObject());
    return _rect_.Get();
}

CanvasGroup* UITweenAnimation::canvas_group_() {
    if (CanvasGroup* g = _canvas_group_.Get()) return g;
    _canvas_group_ = FindOrAdd<CanvasGroup>(gameObject());
    return _canvas_group_.Get();
}

// FillAmount entries come through here, so building or resetting one can add an Image to an
// element that had none.
Image* UITweenAnimation::fill_image_() {
    if (Image* i = _fill_image_.Get()) return i;
    _fill_image_ = FindOrAdd<Image>(gameObject());
    return _fill_image_.Get();
}

void UITweenAnimation::Awake() { is_awake_ = true; }

// Relies on Awake having set the wake flag; before that, Restart returns without building
// anything. A later enable replays the cached tweens and does not rebuild them.
void UITweenAnimation::OnEnable() {
    if (is_auto_play_) Restart();
}

// The tweens are built with auto-kill off, so finishing does not release them and they have to be
// killed here.
void UITweenAnimation::OnDestroy() { KillTween(); }

// Puts the element in the entry's starting state, reading only the from field that matches the
// kind: a Fade entry uses from_float_ and ignores the vectors. A kind outside the enum's values
// changes nothing.
void UITweenAnimation::WriteStartValue(const TweenAnim& a) {
    RectTransform* r = rect_();
    switch (a.anim_type_) {
        case AnimType::AnchorPos:
            if (r) r->set_anchoredPosition3D(a.from_vector3_);
            break;
        case AnimType::Rotate:
            if (r) r->set_eulerAngles(a.from_vector3_);
            break;
        case AnimType::Scale:
            if (r) r->set_localScale(a.from_vector3_);
            break;
        case AnimType::Fade:
            if (CanvasGroup* g = canvas_group_()) g->set_alpha(a.from_float_);
            break;
        case AnimType::SizeDelta:
            if (r) r->set_sizeDelta(a.from_vector2_);
            break;
        case AnimType::FillAmount:
            if (Image* i = fill_image_()) i->set_fillAmount(a.from_float_);
            break;
        case AnimType::AnchorPosX:
            if (r) {
                // The other two axes are read back and kept, so X and Y entries can run side by
                // side. With the element at (5, 7, 0) and from_float_ 20, it moves to (20, 7, 0).
                const Vector3 p = r->anchoredPosition3D();
                r->set_anchoredPosition3D(Vector3(a.from_float_, p.y, p.z));
            }
            break;
        case AnimType::AnchorPosY:
            if (r) {
                const Vector3 p = r->anchoredPosition3D();
                r->set_anchoredPosition3D(Vector3(p.x, a.from_float_, p.z));
            }
            break;
    }
}

TweenPtr<Tweener> UITweenAnimation::GetTweener(int32_t index) {
    // A hit returns before WriteStartValue, so resuming a built tween does not throw the element
    // back to its start.
    if (auto it = tweener_dict_.find(index); it != tweener_dict_.end()) return it->second;
    if (!ValidIndex(index)) return nullptr;
    // A copy, not a reference, so the settings stay steady even if anim_list_ changes while the
    // tween is being built.
    const TweenAnim a = anim_list_[static_cast<size_t>(index)];
    // Has to come before the tween is made: the DO calls below receive only a target and a
    // duration, so the start is whatever state the element is in.
    WriteStartValue(a);
    RectTransform* r = rect_();
    TweenPtr<Tweener> t;
    // Applies the settings common to all kinds and stores the result in t. It is generic so that
    // it accepts whichever tween type a DO call returns. A null tween is skipped, which leaves t
    // null.
    auto finish = [&](auto tw) {
        if (!tw) return;
        // CustomEase selects the record's own curve. The Add methods do not set that curve, so an
        // entry added through them with CustomEase runs on the default keys (0, 0) and (1, 1).
        if (a.ease_type_ == Ease::CustomEase)
            S::SetEase(tw, a.ease_curve_);
        else
            S::SetEase(tw, a.ease_type_);
        S::SetDelay(tw, a.delay_time_);
        S::SetLoops(tw, a.loops_, a.loop_type_);
        // Keeps the tween usable after it completes, so the cached pointer can be restarted or
        // played backwards later.
        S::SetAutoKill(tw, false);
        // Weak, so a completion that arrives after the component is gone finds null and does
        // nothing. The index is captured by value and tells the listener which entry finished.
        OvraEngine::WeakRef<UITweenAnimation> weak(this);
        S::OnComplete(tw, TweenCallback([weak, index] {
                          UITweenAnimation* self = weak.Get();
                          if (self && self->CompleteCallBack) self->CompleteCallBack(index);
                      }));
        t = tw;
    };
    switch (a.anim_type_) {
        case AnimType::AnchorPos:
            if (r) finish(TweenExtensions::DOAnchorPos3D(r, a.to_vector3_, a.duration_));
            break;
        case AnimType::Rotate:
            // FastBeyond360 lets the turn exceed a full circle: going from z 0 to z 720 spins
            // twice.
            if (r) finish(TweenExtensions::DOLocalRotate(r, a.to_vector3_, a.duration_, RotateMode::FastBeyond360));
            break;
        case AnimType::Scale:
            if (r) finish(TweenExtensions::DOScale(r, a.to_vector3_, a.duration_));
            break;
        case AnimType::Fade:
            finish(TweenExtensions::DOFade(canvas_group_(), a.to_float_, a.duration_));
            break;
        case AnimType::SizeDelta:
            if (r) finish(TweenExtensions::DOSizeDelta(r, a.to_vector2_, a.duration_));
            break;
        case AnimType::FillAmount:
            finish(TweenExtensions::DOFillAmount(fill_image_(), a.to_float_, a.duration_));
            break;
        case AnimType::AnchorPosX:
            if (r) finish(TweenExtensions::DOAnchorPosX(r, a.to_float_, a.duration_));
            break;
        case AnimType::AnchorPosY:
            if (r) finish(TweenExtensions::DOAnchorPosY(r, a.to_float_, a.duration_));
            break;
    }
    // A null result is stored too, so an entry that gave no tween is not tried again until
    // KillTween empties the map.
    tweener_dict_[index] = t;
    return t;
}

// Entries missing from the map are built on the way, so even Pause creates tweens and writes start
// values when nothing has been built yet. Entries without a tween are passed over.
template <class F>
void UITweenAnimation::ForEachTween(F f) {
    if (!is_awake_) return;
    // By index with the size read each time: a completion callback may edit the list.
    for (int32_t i = 0; ValidIndex(i); ++i)
        if (auto t = GetTweener(i)) f(t);
}

// Replays the cached tweens, so record edits made since they were built do not show; Restart(bool)
// picks them up.
void UITweenAnimation::Restart() {
    ForEachTween([](const TweenPtr<Tweener>& t) { S::Restart(t); });
}

void UITweenAnimation::Restart(bool is_from) {
    // ForEachTween makes the same test, but without this one an early call would kill the tweens
    // and then build none.
    if (!is_awake_) return;
    KillTween();
    ForEachTween([is_from](const TweenPtr<Tweener>& t) {
        // Applied to a freshly built tween before it starts. For a fade from 0 to 1, GetTweener
        // has just set alpha to 0; From then turns the tween round so that it runs from 1 to 0.
        if (is_from) S::From(t);
        S::Restart(t);
    });
}

void UITweenAnimation::Play() {
    ForEachTween([](const TweenPtr<Tweener>& t) { S::Play(t); });
}

void UITweenAnimation::Pause() {
    ForEachTween([](const TweenPtr<Tweener>& t) { S::Pause(t); });
}

void UITweenAnimation::PlayForward() {
    ForEachTween([](const TweenPtr<Tweener>& t) { S::PlayForward(t); });
}

// Acts on the same cached tweens as PlayForward, so a tween turns back from the position it has
// reached.
void UITweenAnimation::PlayBack() {
    ForEachTween([](const TweenPtr<Tweener>& t) { S::PlayBackwards(t); });
}

// The map is swapped out first, so tweener_dict_ is already empty while the kills run. Anything
// that asks for a tween meanwhile gets a new one, which this loop does not touch.
void UITweenAnimation::KillTween() {
    std::map<int32_t, TweenPtr<Tweener>> dict;
    dict.swap(tweener_dict_);
    for (auto& [index, t] : dict)
        if (t) S::Kill(t);
}

// The value is stored whatever the entry's kind, but only the kinds that read the vector fields
// use it: AnchorPos, Rotate and Scale.
void UITweenAnimation::SetFromVector3(const Vector3& val, int32_t index) {
    if (ValidIndex(index)) anim_list_[static_cast<size_t>(index)].from_vector3_ = val;
}
void UITweenAnimation::SetToVector3(const Vector3& val, int32_t index) {
    if (ValidIndex(index)) anim_list_[static_cast<size_t>(index)].to_vector3_ = val;
}
void UITweenAnimation::SetFromVector2(const Vector2& val, int32_t index) {
    if (ValidIndex(index)) anim_list_[static_cast<size_t>(index)].from_vector2_ = val;
}
void UITweenAnimation::SetToVector2(const Vector2& val, int32_t index) {
    if (ValidIndex(index)) anim_list_[static_cast<size_t>(index)].to_vector2_ = val;
}
// Read by the Fade, FillAmount, AnchorPosX and AnchorPosY kinds; on other kinds the value has no
// effect.
void UITweenAnimation::SetFromFloat(float val, int32_t index) {
    if (ValidIndex(index)) anim_list_[static_cast<size_t>(index)].from_float_ = val;
}
void UITweenAnimation::SetToFloat(float val, int32_t index) {
    if (ValidIndex(index)) anim_list_[static_cast<size_t>(index)].to_float_ = val;
}
void UITweenAnimation::SetDelayTime(float val, int32_t index) {
    if (ValidIndex(index)) anim_list_[static_cast<size_t>(index)].delay_time_ = val;
}
void UITweenAnimation::SetDuration(float val, int32_t index) {
    if (ValidIndex(index)) anim_list_[static_cast<size_t>(index)].duration_ = val;
}

void UITweenAnimation::ClearAnim() {
    anim_list_.clear();
    // The map is keyed by index, so a tween left behind would be returned for the next record
    // added at the same position.
    KillTween();
}

// Adds the record at the end, so existing indexes keep their tweens and the new entry is built at
// the next playback call. The from and to fields stay at zero here; the Add methods fill in their
// pair through back() straight afterwards.
void UITweenAnimation::Append(AnimType type, float duration, float delay_time, int32_t loop, LoopType loop_type,
                              Ease ease_type) {
    TweenAnim a;
    a.anim_type_ = type;
    a.duration_ = duration;
    a.delay_time_ = delay_time;
    a.loops_ = loop;
    a.loop_type_ = loop_type;
    a.ease_type_ = ease_type;
    anim_list_.push_back(std::move(a));
}

void UITweenAnimation::AddAnchorPosAnim(float duration, float delay_time, int32_t loop, LoopType loop_type,
                                        Ease ease_type, const Vector3& from_vector3, const Vector3& to_vector3) {
    Append(AnimType::AnchorPos, duration, delay_time, loop, loop_type, ease_type);
    anim_list_.back().from_vector3_ = from_vector3;
    anim_list_.back().to_vector3_ = to_vector3;
}

void UITweenAnimation::AddRotateAnim(float duration, float delay_time, int32_t loop, LoopType loop_type,
                                     Ease ease_type, const Vector3& from_vector3, const Vector3& to_vector3) {
    Append(AnimType::Rotate, duration, delay_time, loop, loop_type, ease_type);
    anim_list_.back().from_vector3_ = from_vector3;
    anim_list_.back().to_vector3_ = to_vector3;
}

void UITweenAnimation::AddScaleAnim(float duration, float delay_time, int32_t loop, LoopType loop_type,
                                    Ease ease_type, const Vector3& from_vector3, const Vector3& to_vector3) {
    Append(AnimType::Scale, duration, delay_time, loop, loop_type, ease_type);
    anim_list_.back().from_vector3_ = from_vector3;
    anim_list_.back().to_vector3_ = to_vector3;
}

void UITweenAnimation::AddFadeAnim(float duration, float delay_time, int32_t loop, LoopType loop_type,
                                   Ease ease_type, float from_float, float to_float) {
    Append(AnimType::Fade, duration, delay_time, loop, loop_type, ease_type);
    anim_list_.back().from_float_ = from_float;
    anim_list_.back().to_float_ = to_float;
}

void UITweenAnimation::AddFillAmountAnim(float duration, float delay_time, int32_t loop, LoopType loop_type,
                                         Ease ease_type, float from_float, float to_float) {
    Append(AnimType::FillAmount, duration, delay_time, loop, loop_type, ease_type);
    anim_list_.back().from_float_ = from_float;
    anim_list_.back().to_float_ = to_float;
}

void UITweenAnimation::AddSizeDeltaAnim(float duration, float delay_time, int32_t loop, LoopType loop_type,
                                        Ease ease_type, const Vector2& from_vector2, const Vector2& to_vector2) {
    Append(AnimType::SizeDelta, duration, delay_time, loop, loop_type, ease_type);
    anim_list_.back().from_vector2_ = from_vector2;
    anim_list_.back().to_vector2_ = to_vector2;
}

// Derives an entry's end points from other objects. Only Rotate and AnchorPos entries are handled;
// other kinds are left unchanged. It edits the record alone, so a tween already built keeps its
// old end points.
void UITweenAnimation::SetFromAndToByGo(GameObject* from_go, GameObject* to_go, OvraEngine::Camera* canvas_camera,
                                        int32_t index) {
    if (!ValidIndex(index)) return;
    TweenAnim& a = anim_list_[static_cast<size_t>(index)];
    RectTransform* r = rect_();
    if (!r) return;
    if (a.anim_type_ == AnimType::Rotate) {
        // Without a from object the element's present rotation becomes the start; without a to
        // object the stored target stays.
        a.from_vector3_ = from_go ? UIRelativeEuler(r, from_go) : r->localEulerAngles();
        if (to_go) a.to_vector3_ = UIRelativeEuler(r, to_go);
    } else if (a.anim_type_ == AnimType::AnchorPos) {
        // Anchored positions are worked out against the parent, which is null here when there is
        // no parent or it is not a RectTransform.
        auto* parent = r->parent() ? dynamic_cast<RectTransform*>(r->parent()) : nullptr;
        a.from_vector3_ = UILocalPointOf(from_go, parent, canvas_camera);
        a.to_vector3_ = UILocalPointOf(to_go, parent, canvas_camera);
    }
}

// Writes in list order, so when two entries drive the same property the later one wins: AnchorPosX
// entries starting at 0 and then 50 leave x at 50. Tweens are not touched and the wake flag is not
// needed.
void UITweenAnimation::ResetStartValue() {
    for (size_t i = 0; i < anim_list_.size(); ++i) WriteStartValue(anim_list_[i]);
}

float UITweenAnimation::GetCompleteTime() const {
    float best = 0.0f;
    // The entries run together, so the times are compared, not added: 0.3 + 0.1 and 0.2 + 0.5 give
    // 0.7.
    for (const auto& a : anim_list_) best = std::max(best, a.duration_ + a.delay_time_);
    return best;
}

void DeclareUITweenAnimationTypes() {
    // The static initializer runs its body on the first call only, which makes repeated calls
    // harmless.
    static const bool once = [] {
        using OvraEngine::DeclareEnum;
        DeclareEnum<AnimType>({{"AnchorPos", AnimType::AnchorPos},
                               {"Rotate", AnimType::Rotate},
                               {"Scale", AnimType::Scale},
                               {"Fade", AnimType::Fade},
                               {"SizeDelta", AnimType::SizeDelta},
                               {"FillAmount", AnimType::FillAmount},
                               {"AnchorPosX", AnimType::AnchorPosX},
                               {"AnchorPosY", AnimType::AnchorPosY}});
        // ease_curve_ is registered as well, so an authored record can carry its own curve for
        // CustomEase.
        OvraEngine::DeclareRecord<TweenAnim>()
            .Field("anim_type_", &TweenAnim::anim_type_)
            .Field("duration_", &TweenAnim::duration_)
            .Field("delay_time_", &TweenAnim::delay_time_)
            .Field("loops_", &TweenAnim::loops_)
            .Field("loop_type_", &TweenAnim::loop_type_)
            .Field("ease_type_", &TweenAnim::ease_type_)
            .Field("from_vector3_", &TweenAnim::from_vector3_)
            .Field("to_vector3_", &TweenAnim::to_vector3_)
            .Field("from_vector2_", &TweenAnim::from_vector2_)
            .Field("to_vector2_", &TweenAnim::to_vector2_)
            .Field("from_float_", &TweenAnim::from_float_)
            .Field("to_float_", &TweenAnim::to_float_)
            .Field("ease_curve_", &TweenAnim::ease_curve_);
        // Only the authored settings are registered; the wake flag, the tweens and the callback
        // are runtime state.
        OvraEngine::DeclareComponent<UITweenAnimation, OvraEngine::ScriptBehaviour>("ovra.UITweenAnimation")
            .Field("is_auto_play_", &UITweenAnimation::is_auto_play_)
            .Field("anim_list_", &UITweenAnimation::anim_list_);
        return true;
    }();
    (void)once;
}

}  // namespace ovra::Tweening
