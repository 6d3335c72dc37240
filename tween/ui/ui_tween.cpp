/*
 * Plays interface tweens by putting an element at its from value, building a tween towards the to
 * value and restarting it. In the single-property components Play and PlayBack go through
 * GetTweener, which gives BuildTweener a maker; BuildTweener keeps the result in tweener_ and
 * decides between reuse and rebuild. UITweenParallel bypasses that cache: it builds a tween per
 * usable entry of a group and holds them in tweener_list_, which is cleared before another group
 * starts. Completion returns through a weak reference to OnComplete and from there to
 * CompleteCallBack, except for rotation, which reports none.
 */
#include "tween/ui/ui_tween.h"

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/ui/camera.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"
#include "tween/tween_extensions.h"

namespace ovra::Tweening {

using OvraEngine::CanvasGroup;
using OvraEngine::GameObject;
using OvraEngine::RectTransform;
using S = TweenSettingExtensions;

namespace {

CanvasGroup* FindOrAddGroup(GameObject* go) {
    if (!go) return nullptr;
    CanvasGroup* g = go->GetComponent<CanvasGroup>();
    return g ? g : go->AddComponent<CanvasGroup>();
}

}  // namespace

// ---- UITweenBase

RectTransform* UITweenBase::rect_() {
    // The weak reference is empty before first use and again once the transform is destroyed; both
    // cases fall through to Ensure.
    if (RectTransform* r = _rect_.Get()) return r;
    _rect_ = RectTransform::Ensure(gameObject());
    return _rect_.Get();
}

void UITweenBase::OnEnable() {
    if (is_auto_play_) Play();
}

void UITweenBase::OnDestroy() { KillTween(); }

void UITweenBase::KillTween() {
    // Dropping the reference after the kill makes the next GetTweener build from the current
    // settings.
    if (tweener_) S::Kill(tweener_);
    tweener_.reset();
}

// ---- UITweenAlpha

CanvasGroup* UITweenAlpha::canvas_group_() {
    if (CanvasGroup* g = _canvas_group_.Get()) return g;
    _canvas_group_ = FindOrAddGroup(gameObject());
    return _canvas_group_.Get();
}

TweenPtr<FloatTweener> UITweenAlpha::GetTweener() {
    // The maker runs inside BuildTweener or not at all, so capturing this does not outlive the
    // call. When a cached tween is reused the maker is skipped, and to_ and duration_ are not read
    // again.
    return BuildTweener<FloatTweener>([this] { return TweenExtensions::DOFade(canvas_group_(), to_, duration_); },
                                      CompleteOf(this));
}

void UITweenAlpha::SetAlpha(float alpha) {
    if (CanvasGroup* g = canvas_group_()) g->set_alpha(alpha);
}

void UITweenAlpha::Play() {
    // DOFade is given only the end value, so the start value has to be on the group before the
    // tween runs.
    SetAlpha(from_);
    S::Restart(GetTweener());
}

void UITweenAlpha::PlayBack() {
    // Makes BuildTweener discard a cached tween, so From is applied to a fresh one and never to
    // one already turned round. The flag stays true afterwards, so later Play calls rebuild too.
    // With from_ 0 and to_ 1, the alpha is set to 0, the tween is built towards 1, and From makes
    // it run from 1 to 0.
    is_auto_kill_ = true;
    SetAlpha(from_);
    S::Restart(S::From(GetTweener()));
}

void UITweenAlpha::Reset() { SetAlpha(from_); }

void UITweenAlpha::OnComplete() {
    if (CompleteCallBack) CompleteCallBack();
}

// ---- UITweenPosition

TweenPtr<Vector3Tweener> UITweenPosition::GetTweener() {
    return BuildTweener<Vector3Tweener>(
        [this] { return TweenExtensions::DOAnchorPos3D(rect_(), to_, duration_); }, CompleteOf(this));
}

void UITweenPosition::Play() {
    if (RectTransform* r = rect_()) r->set_anchoredPosition3D(from_);
    S::Restart(GetTweener());
}

void UITweenPosition::PlayBack() {
    is_auto_kill_ = true;
    if (RectTransform* r = rect_()) r->set_anchoredPosition3D(from_);
    S::Restart(S::From(GetTweener()));
}

void UITweenPosition::Reset() {
    if (RectTransform* r = rect_()) r->set_anchoredPosition3D(from_);
}

void UITweenPosition::OnComplete() {
    if (CompleteCallBack) CompleteCallBack();
}

Vector3 UILocalPointOf(GameObject* go, RectTransform* rect, OvraEngine::Camera* cam) {
    if (!go || !rect) return Vector3(0, 0, 0);
    // Going through screen space lets the object sit anywhere in the hierarchy, not just under
    // rect. The same camera serves both steps.
    const Vector2 screen = OvraEngine::RectTransformUtility::WorldToScreenPoint(cam, go->transform()->position());
    Vector2 local(0, 0);
    if (!OvraEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, screen, cam, local))
        local = Vector2(0, 0);
    return Vector3(local.x, local.y, 0);
}

Vector3 UIRelativeEuler(RectTransform* element, GameObject* go) {
    if (!element || !go) return Vector3(0, 0, 0);
    // An element without a parent counts as having an unrotated one, so the result is then the
    // object's world rotation. With the parent turned 30 degrees about z and the object 90, the
    // result is 60 about z.
    const Quaternion p = element->parent() ? element->parent()->rotation() : Quaternion::identity;
    return (Quaternion::Inverse(p) * go->transform()->rotation()).eulerAngles();
}

namespace {

// Null when the parent is missing or is a plain transform. UILocalPointOf then returns zero, so
// SetFromAndToPosByGo sets both ends to (0, 0, 0).
RectTransform* ParentRect(RectTransform* r) {
    return r && r->parent() ? dynamic_cast<RectTransform*>(r->parent()) : nullptr;
}

}  // namespace

void UITweenPosition::SetFromAndToPosByGo(GameObject* from_go, GameObject* to_go, OvraEngine::Camera* canvas_camera) {
    RectTransform* parent = ParentRect(rect_());
    from_ = UILocalPointOf(from_go, parent, canvas_camera);
    to_ = UILocalPointOf(to_go, parent, canvas_camera);
}

// ---- UITweenRotation

TweenPtr<Vector3Tweener> UITweenRotation::GetTweener() {
    // The empty callback makes BuildTweener skip the completion hookup, as this component has no
    // callback field.
    return BuildTweener<Vector3Tweener>([this] { return TweenExtensions::DORotation(rect_(), to_, duration_); },
                                        TweenCallback());
}

void UITweenRotation::Play() {
    if (RectTransform* r = rect_()) r->set_localEulerAngles(from_);
    S::Restart(GetTweener());
}

void UITweenRotation::PlayBack() {
    is_auto_kill_ = true;
    if (RectTransform* r = rect_()) r->set_localEulerAngles(from_);
    S::Restart(S::From(GetTweener()));
}

void UITweenRotation::Reset() {
    if (RectTransform* r = rect_()) r->set_localEulerAngles(from_);
}

void UITweenRotation::SetFromAndToRotationByGo(GameObject* from_go, GameObject* to_go) {
    RectTransform* r = rect_();
    if (!r) return;
    // The two ends treat a missing object differently: without from_go the element's current local
    // angles become the start, while without to_go the stored to_ is kept.
    from_ = from_go ? UIRelativeEuler(r, from_go) : r->localEulerAngles();
    if (to_go) to_ = UIRelativeEuler(r, to_go);
}

// ---- UITweenScale

TweenPtr<Vector3Tweener> UITweenScale::GetTweener() {
    return BuildTweener<Vector3Tweener>([this] { return TweenExtensions::DOScale(rect_(), to_, duration_); },
                                        CompleteOf(this));
}

void UITweenScale::Play() {
    if (RectTransform* r = rect_()) r->set_localScale(from_);
    S::Restart(GetTweener());
}

void UITweenScale::PlayBack() {
    // Forces a rebuild as in UITweenAlpha::PlayBack; from_ 1 and to_ 2 then shrink the element
    // from 2 to 1.
    is_auto_kill_ = true;
    if (RectTransform* r = rect_()) r->set_localScale(from_);
    S::Restart(S::From(GetTweener()));
}

void UITweenScale::Reset() {
    if (RectTransform* r = rect_()) r->set_localScale(from_);
}

void UITweenScale::OnComplete() {
    if (CompleteCallBack) CompleteCallBack();
}

// ---- UITweenParallel

CanvasGroup* UITweenParallel::canvas_group_() {
    if (CanvasGroup* g = _canvas_group_.Get()) return g;
    _canvas_group_ = FindOrAddGroup(gameObject());
    return _canvas_group_.Get();
}

void UITweenParallel::OnEnable() {
    if (is_auto_play_) Play();
}

// Unlike the UITweenBase components, which kill their tween only on destruction, disabling already
// kills the running list here.
void UITweenParallel::OnDisable() { ClearList(); }

void UITweenParallel::OnDestroy() { ClearList(); }

void UITweenParallel::Play() {
    ClearList();
    // Only the first group plays automatically; the others need PlayTargetGroup.
    if (!tween_groups_.empty()) PlayTweenList(tween_groups_[0].tween_data_list_);
}

void UITweenParallel::PlayTargetGroup(int32_t group_index) {
    // Checked before ClearList, so a bad index leaves the running group playing.
    if (group_index < 0 || static_cast<size_t>(group_index) >= tween_groups_.size()) {
        OvraEngine::Debug::LogError(" Play Tween Group index is null ", this);
        return;
    }
    ClearList();
    PlayTweenList(tween_groups_[static_cast<size_t>(group_index)].tween_data_list_);
}

void UITweenParallel::ClearList() {
    // Swapped out first: a kill callback may start the list again.
    std::vector<TweenPtr<Tweener>> list;
    list.swap(tweener_list_);
    for (auto& t : list) S::Kill(t);
}

void UITweenParallel::PlayTweenList(const std::vector<TweenTypeData>& tweens_list) {
    for (size_t i = 0; i < tweens_list.size(); ++i) {
        const TweenTypeData& d = tweens_list[i];
        // Alpha reads one number from each list; Scale and Move read x, y and z.
        const size_t need = d.tween_action_ == TweenAction::Alpha ? 1 : 3;
        TweenPtr<Tweener> t;
        switch (d.tween_action_) {
            case TweenAction::Scale:
            case TweenAction::Move:
            case TweenAction::Alpha:
                // Authored records start with empty lists: an entry too short for its action is
                // skipped rather than read past its end.
                if (d.from_.size() < need || d.to_.size() < need) {
                    OvraEngine::Debug::LogError(
                        OvraEngine::Format("UITweenParallel: entry {0} needs {1} from and to values, has {2} and {3}; "
                                           "skipped",
                                           i, need, d.from_.size(), d.to_.size()),
                        this);
                    continue;
                }
                break;
            default:
                // Continues the for loop, not the switch. A record whose action was never set
                // holds 0 and is passed over here without a log entry.
                continue;
        }
        if (d.tween_action_ == TweenAction::Alpha) {
            CanvasGroup* g = canvas_group_();
            if (!g) continue;
            // Applied at once, not after the delay: an entry with a delay of 0.5 shows its from
            // value during that wait.
            g->set_alpha(d.from_[0]);
            t = TweenExtensions::DOFade(g, d.to_[0], d.duration_);
        } else {
            // Scale and Move act on the assigned rect_, with no fallback to this object's own
            // transform, whereas Alpha uses the group on this object.
            RectTransform* rect = rect_.Get();
            if (!rect) {
                OvraEngine::Debug::LogError(
                    OvraEngine::Format("UITweenParallel: entry {0} has no rect_ to move or scale; skipped", i), this);
                continue;
            }
            const Vector3 from(d.from_[0], d.from_[1], d.from_[2]);
            const Vector3 to(d.to_[0], d.to_[1], d.to_[2]);
            if (d.tween_action_ == TweenAction::Scale) {
                rect->set_localScale(from);
                t = TweenExtensions::DOScale(rect, to, d.duration_);
            } else {
                rect->set_anchoredPosition3D(from);
                t = TweenExtensions::DOAnchorPos3D(rect, to, d.duration_);
            }
        }
        if (!t) continue;
        S::SetDelay(t, d.delay_time_);
        S::SetEase(t, d.ease_type_);
        S::SetLoops(t, d.loops_, d.loop_type_);
        S::SetAutoKill(t, true);
        // Held until the callback is attached and the tween is in tweener_list_, where ClearList
        // can find it.
        S::Pause(t);
        // Completion is reported per flagged entry, not per group: three flagged entries that
        // finish call CompleteCallBack three times.
        if (d.complete_callbask_) S::OnComplete(t, CompleteOf(this));
        tweener_list_.push_back(t);
        S::Play(t);
    }
}

void UITweenParallel::OnComplete() {
    if (CompleteCallBack) CompleteCallBack();
}

}  // namespace ovra::Tweening
