/*
 * Exposes the interface tween and animation components to Lua and installs them once.
 * InstallUIAnim declares the authored fields and completion rows at once, but only queues the
 * binder, since class registration needs a Lua state; the binder later hands RegisterUIAnimLua
 * over to do that. The bindings are thin lambdas that forward to the components, so playback rules
 * stay in the C++ classes. Completion callbacks travel one way: a script function is wrapped in a
 * delegate and stored on the component, and reading the property gives nullptr.
 */
#include "tween/ui/ui_anim_lua.h"

#include <optional>

#include "engine/core/game_object.h"
#include "engine/ui/camera.h"
#include "framework/script/binder_registry.h"
#include "lua/binding/class.h"
#include "tween/ui/ui_anim.h"
#include "tween/ui/ui_tween.h"
#include "tween/ui/ui_tween_animation.h"

namespace ovra::Tweening {

namespace {

using ovra::lua::Class;
using ovra::lua::LuaFunction;
using OptFn = std::optional<LuaFunction>;
using OvraEngine::Camera;
using OvraEngine::GameObject;

// A script function for a callback field; nil clears it.
template <class D>
D ScriptDelegate(const OptFn& f) {
    // The components test the delegate before calling it, so storing an empty one is enough to
    // stop notifications.
    return f ? D::Script(*f) : D();
}

// T must have public from_, to_ and CompleteCallBack members. The decltype picks the value type
// per component: float for UITweenAlpha, Vector3 for UITweenPosition and UITweenScale.
template <class T>
void CompletionComponent(lua_State* L, const char* name) {
    // Assigning from_ or to_ only stores the value. Play puts from_ on the element, and to_ is
    // read when a tween is built.
    Class<T>(L, name, "UITweenBase")
        .Property("from_", [](T& t) { return t.from_; }, [](T& t, decltype(T::from_) v) { t.from_ = v; })
        .Property("to_", [](T& t) { return t.to_; }, [](T& t, decltype(T::to_) v) { t.to_ = v; })
        .Property("CompleteCallBack", [](T&) { return nullptr; },
                  [](T& t, OptFn f) { t.CompleteCallBack = ScriptDelegate<decltype(T::CompleteCallBack)>(f); });
}

}  // namespace

void RegisterUIAnimLua(lua_State* L) {
    // The values come from the C++ enumerators, so renumbering them needs no change here, but a
    // new enumerator needs its own row to be visible to scripts.
    ovra::lua::Enum<AnimType>(L, "Tweening.AnimType",
                              {{"AnchorPos", AnimType::AnchorPos},
                               {"Rotate", AnimType::Rotate},
                               {"Scale", AnimType::Scale},
                               {"Fade", AnimType::Fade},
                               {"SizeDelta", AnimType::SizeDelta},
                               {"FillAmount", AnimType::FillAmount},
                               {"AnchorPosX", AnimType::AnchorPosX},
                               {"AnchorPosY", AnimType::AnchorPosY}});

    using B = UITweenBase;
    // Registered ahead of the classes that name it as their parent. Play, PlayBack and Reset are
    // virtual, so these single bindings reach the right override for alpha, position, rotation and
    // scale. The duration and delay setters only store the value; it is used when the next tween
    // is built.
    Class<B>(L, "UITweenBase", "OvraEngine.Behaviour")
        .Method("KillTween", [](B& t) { t.KillTween(); })
        .Method("GetDurationTime", [](B& t) { return t.GetDurationTime(); })
        .Method("SetDurationTime", [](B& t, float v) { t.SetDurationTime(v); })
        .Method("GetDelayTime", [](B& t) { return t.GetDelayTime(); })
        .Method("SetDelayTime", [](B& t, float v) { t.SetDelayTime(v); })
        .Method("Play", [](B& t) { t.Play(); })
        .Method("PlayBack", [](B& t) { t.PlayBack(); })
        .Method("Reset", [](B& t) { t.Reset(); })
        .Property("rect_", [](B& t) { return static_cast<OvraEngine::RectTransform*>(t.rect_()); });

    CompletionComponent<UITweenAlpha>(L, "UITweenAlpha");
    // Extend adds to the class that CompletionComponent has just registered under the same name,
    // so it has to come after that call.
    Class<UITweenAlpha>::Extend(L, "UITweenAlpha").Method("SetAlpha", [](UITweenAlpha& t, float a) { t.SetAlpha(a); });
    CompletionComponent<UITweenPosition>(L, "UITweenPosition");
    Class<UITweenPosition>::Extend(L, "UITweenPosition")
        .Method("SetFromAndToPosByGo", [](UITweenPosition& t, GameObject* from_go, GameObject* to_go, Camera* cam) {
            t.SetFromAndToPosByGo(from_go, to_go, cam);
        });
    CompletionComponent<UITweenScale>(L, "UITweenScale");

    using R = UITweenRotation;
    // Bound by hand because UITweenRotation has no CompleteCallBack, which the helper requires.
    // Scripts reach its two values as eulerAnglesFrom and eulerAnglesTo, not as from_ and to_.
    Class<R>(L, "UITweenRotation", "UITweenBase")
        .Property("eulerAnglesFrom", [](R& t) { return t.eulerAnglesFrom(); },
                  [](R& t, Vector3 v) { t.set_eulerAnglesFrom(v); })
        .Property("eulerAnglesTo", [](R& t) { return t.eulerAnglesTo(); }, [](R& t, Vector3 v) { t.set_eulerAnglesTo(v); })
        .Method("SetFromAndToRotationByGo",
                [](R& t, GameObject* from_go, GameObject* to_go) { t.SetFromAndToRotationByGo(from_go, to_go); });

    using P = UITweenParallel;
    // UITweenParallel is not a UITweenBase, hence the engine parent. The index is passed on
    // unchanged and counts from 0, unlike Lua's own sequences: PlayTargetGroup(0) plays the first
    // group.
    Class<P>(L, "UITweenParallel", "OvraEngine.Behaviour")
        .Method("PlayTargetGroup", [](P& p, int32_t index) { p.PlayTargetGroup(index); })
        .Property("CompleteCallBack", [](P&) { return nullptr; },
                  [](P& p, OptFn f) { p.CompleteCallBack = ScriptDelegate<P::OnTweenComplete>(f); });

    using A = UITweenAnimation;
    // In the setters the value comes first and the entry index second, passed through without
    // adjustment. The Add methods share one argument order and differ in the type of the last two:
    // Vector3 for anchor position, rotation and scale, float for fade and fill amount, Vector2 for
    // size.
    Class<A>(L, "UITweenAnimation", "OvraEngine.Behaviour")
        .Method("Restart", [](A& a) { a.Restart(); })
        .Method("Restart", [](A& a, bool is_from) { a.Restart(is_from); })
        .Method("Play", [](A& a) { a.Play(); })
        .Method("Pause", [](A& a) { a.Pause(); })
        .Method("PlayForward", [](A& a) { a.PlayForward(); })
        .Method("PlayBack", [](A& a) { a.PlayBack(); })
        .Method("KillTween", [](A& a) { a.KillTween(); })
        .Method("SetFromVector3", [](A& a, Vector3 v, int32_t i) { a.SetFromVector3(v, i); })
        .Method("SetToVector3", [](A& a, Vector3 v, int32_t i) { a.SetToVector3(v, i); })
        .Method("SetFromVector2", [](A& a, Vector2 v, int32_t i) { a.SetFromVector2(v, i); })
        .Method("SetToVector2", [](A& a, Vector2 v, int32_t i) { a.SetToVector2(v, i); })
        .Method("SetFromFloat", [](A& a, float v, int32_t i) { a.SetFromFloat(v, i); })
        .Method("SetToFloat", [](A& a, float v, int32_t i) { a.SetToFloat(v, i); })
        .Method("SetDelayTime", [](A& a, float v, int32_t i) { a.SetDelayTime(v, i); })
        .Method("SetDuration", [](A& a, float v, int32_t i) { a.SetDuration(v, i); })
        .Method("ClearAnim", [](A& a) { a.ClearAnim(); })
        .Method("AddAnchorPosAnim", [](A& a, float d, float delay, int32_t loop, LoopType lt, Ease e, Vector3 f,
                                       Vector3 t) { a.AddAnchorPosAnim(d, delay, loop, lt, e, f, t); })
        .Method("AddRotateAnim", [](A& a, float d, float delay, int32_t loop, LoopType lt, Ease e, Vector3 f,
                                    Vector3 t) { a.AddRotateAnim(d, delay, loop, lt, e, f, t); })
        .Method("AddScaleAnim", [](A& a, float d, float delay, int32_t loop, LoopType lt, Ease e, Vector3 f,
                                   Vector3 t) { a.AddScaleAnim(d, delay, loop, lt, e, f, t); })
        .Method("AddFadeAnim", [](A& a, float d, float delay, int32_t loop, LoopType lt, Ease e, float f,
                                  float t) { a.AddFadeAnim(d, delay, loop, lt, e, f, t); })
        .Method("AddFillAmountAnim", [](A& a, float d, float delay, int32_t loop, LoopType lt, Ease e, float f,
                                        float t) { a.AddFillAmountAnim(d, delay, loop, lt, e, f, t); })
        .Method("AddSizeDeltaAnim", [](A& a, float d, float delay, int32_t loop, LoopType lt, Ease e, Vector2 f,
                                       Vector2 t) { a.AddSizeDeltaAnim(d, delay, loop, lt, e, f, t); })
        .Method("SetFromAndToByGo", [](A& a, GameObject* from_go, GameObject* to_go, Camera* cam,
                                       int32_t i) { a.SetFromAndToByGo(from_go, to_go, cam, i); })
        .Method("ResetStartValue", [](A& a) { a.ResetStartValue(); })
        .Method("GetCompleteTime", [](A& a) { return a.GetCompleteTime(); })
        .Method("CheckAwake", [](A& a) { return a.CheckAwake(); })
        .Property("CompleteCallBack", [](A&) { return nullptr; },
                  [](A& a, OptFn f) { a.CompleteCallBack = ScriptDelegate<A::OnTweenComplete>(f); });

    using M = UIAnimPosition;
    // The parent named here is the engine behaviour, so the timing fields of UIAnimBase are not
    // offered through this class. The properties write the fields directly, while SetStartPos and
    // SetEndPos go through the component's own setters. OnEnable is bound so that a script can
    // restart the animation itself.
    Class<M>(L, "UIAnimPosition", "OvraEngine.Behaviour")
        .Property("start_pos_", [](M& m) { return m.start_pos_; }, [](M& m, Vector3 v) { m.start_pos_ = v; })
        .Property("end_pos_", [](M& m) { return m.end_pos_; }, [](M& m, Vector3 v) { m.end_pos_ = v; })
        .Property("arc_height_", [](M& m) { return m.arc_height_; }, [](M& m, float v) { m.arc_height_ = v; })
        .Property("arc_pct_", [](M& m) { return m.arc_pct_; }, [](M& m, float v) { m.arc_pct_ = v; })
        .Method("SetStartPos", [](M& m, Vector3 v) { m.SetStartPos(v); })
        .Method("SetEndPos", [](M& m, Vector3 v) { m.SetEndPos(v); })
        .Method("UpdateAnim", [](M& m, float process) { m.UpdateAnim(process); })
        .Method("OnEnable", [](M& m) { m.OnEnable(); });
}

void InstallUIAnim() {
    // The lambda runs while the function-local static is initialised, which the language does
    // once, so later calls skip the whole block. The bool only gives the static something to hold.
    static const bool once = [] {
        DeclareUITweenTypes();
        DeclareUIAnimTypes();
        RegisterUITweenEventRows();
        // After the tween engine's classes (50) and the interface input's (110).
        ovra::LuaBinderRegistry::AddOnce(
            {"ovra.tween.ui", 120, [] { return std::vector<ovra::BindFunction>{&RegisterUIAnimLua}; }});
        return true;
    }();
    (void)once;
}

}  // namespace ovra::Tweening
