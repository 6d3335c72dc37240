// Authored fields and widget registration rows of the interface tween components.
#include "engine/core/game_object.h"
#include "engine/serialize/serialize.h"
#include "engine/ui/ui_types.h"
#include "framework/ui_input/ui_event_registration.h"
#include "tween/ui/ui_tween.h"
#include "tween/ui/ui_tween_animation.h"

namespace ovra::Tweening {

using OvraEngine::GameObject;

// The registration sits in a static initializer, so it runs on the first call and later calls
// return at once.
void DeclareUITweenTypes() {
    static const bool once = [] {
        using OvraEngine::DeclareComponent;
        using OvraEngine::DeclareEnum;
        using OvraEngine::DeclareRecord;
        using OvraEngine::ScriptBehaviour;
        // The records name interface transforms, groups and images.
        OvraEngine::RegisterUITypes();
        DeclareEnum<LoopType>({{"Restart", LoopType::Restart}, {"Yoyo", LoopType::Yoyo}});
        DeclareEnum<TweenAction>({{"Scale", TweenAction::Scale}, {"Move", TweenAction::Move},
                                  {"Alpha", TweenAction::Alpha}});
        // Holds the settings shared by the alpha, position, rotation and scale components below.
        // Those name it as their base and list only their own from_ and to_.
        DeclareComponent<UITweenBase, ScriptBehaviour>("ovra.UITweenBase")
            .Field("is_auto_play_", &UITweenBase::is_auto_play_)
            .Field("is_auto_kill_", &UITweenBase::is_auto_kill_)
            .Field("duration_", &UITweenBase::duration_)
            .Field("delay_time_", &UITweenBase::delay_time_)
            .Field("loops_", &UITweenBase::loops_)
            .Field("ease_type_", &UITweenBase::ease_type_)
            .Field("loop_type_", &UITweenBase::loop_type_);
        DeclareComponent<UITweenAlpha, UITweenBase>("ovra.UITweenAlpha")
            .Field("from_", &UITweenAlpha::from_)
            .Field("to_", &UITweenAlpha::to_);
        DeclareComponent<UITweenPosition, UITweenBase>("ovra.UITweenPosition")
            .Field("from_", &UITweenPosition::from_)
            .Field("to_", &UITweenPosition::to_);
        DeclareComponent<UITweenRotation, UITweenBase>("ovra.UITweenRotation")
            .Field("from_", &UITweenRotation::from_)
            .Field("to_", &UITweenRotation::to_);
        DeclareComponent<UITweenScale, UITweenBase>("ovra.UITweenScale")
            .Field("from_", &UITweenScale::from_)
            .Field("to_", &UITweenScale::to_);
        // The strings are separate from the C++ names, so renaming a member does not change the
        // registered name unless the string is edited too.
        DeclareRecord<TweenTypeData>()
            .Field("tween_action_", &TweenTypeData::tween_action_)
            .Field("complete_callbask_", &TweenTypeData::complete_callbask_)
            .Field("to_", &TweenTypeData::to_)
            .Field("from_", &TweenTypeData::from_)
            .Field("delay_time_", &TweenTypeData::delay_time_)
            .Field("duration_", &TweenTypeData::duration_)
            .Field("loops_", &TweenTypeData::loops_)
            .Field("ease_type_", &TweenTypeData::ease_type_)
            .Field("loop_type_", &TweenTypeData::loop_type_);
        DeclareRecord<TweenGroup>().Field("tween_data_list_", &TweenGroup::tween_data_list_);
        DeclareComponent<UITweenParallel, ScriptBehaviour>("ovra.UITweenParallel")
            .Field("rect_", &UITweenParallel::rect_)
            .Field("is_auto_play_", &UITweenParallel::is_auto_play_)
            .Field("tween_groups_", &UITweenParallel::tween_groups_);
        // Keeps a guard of its own, so it makes no difference if it has already been called
        // directly.
        DeclareUITweenAnimationTypes();
        return true;
    }();
    (void)once;
}

namespace {

// Builds the row for a component type whose CompleteCallBack takes no arguments. UITweenAnimation
// reports an index, so it cannot use this template and is handled by the handwritten row below.
template <class C>
UIEventRow CompleteRow(const char* name) {
    UIEventRow row;
    row.component = name;
    row.has = [](GameObject* go) { return go->GetComponent<C>() != nullptr; };
    // Uses the component without a null test, so the caller must have had true from has for this
    // object first.
    row.set = [](GameObject* go, UIEventSink sink) {
        // The sink is captured by value, so the callback keeps its own copy after set returns.
        // Assigning replaces whatever callback was there before, and the sink receives an empty
        // argument list.
        go->GetComponent<C>()->CompleteCallBack = [sink] { sink({}); };
    };
    // Tests for the component, unlike set, so clearing an object that no longer has one does
    // nothing.
    row.clear = [](GameObject* go) {
        if (C* c = go->GetComponent<C>()) c->CompleteCallBack = nullptr;
    };
    return row;
}

}  // namespace

void RegisterUITweenEventRows() {
    UIEventRegistry::SetRow(UIEventRegistry::ET_UITweenPositionComplete, CompleteRow<UITweenPosition>("UITweenPosition"));
    UIEventRegistry::SetRow(UIEventRegistry::ET_UITweenScaleComplete, CompleteRow<UITweenScale>("UITweenScale"));
    UIEventRegistry::SetRow(UIEventRegistry::ET_UITweenAlphaComplete, CompleteRow<UITweenAlpha>("UITweenAlpha"));
    // The animation list takes the code when the object has one, else the parallel group.
    UIEventRow row;
    row.component = "UITweenAnimation or UITweenParallel";
    // Either component is enough for the object to accept this event.
    row.has = [](GameObject* go) {
        return go->GetComponent<UITweenAnimation>() != nullptr || go->GetComponent<UITweenParallel>() != nullptr;
    };
    // With both components present only UITweenAnimation is hooked. Its listener receives the
    // index of the finished entry, so entry 2 sends {2}, while the parallel group sends an empty
    // list; a handler for this event has to cope with both.
    row.set = [](GameObject* go, UIEventSink sink) {
        if (auto* a = go->GetComponent<UITweenAnimation>())
            a->CompleteCallBack = [sink](int32_t index) { sink({index}); };
        else if (auto* p = go->GetComponent<UITweenParallel>())
            p->CompleteCallBack = [sink] { sink({}); };
    };
    // Looks in the same order as set, so that the component hooked there is the one released here.
    // With neither present it does nothing.
    row.clear = [](GameObject* go) {
        if (auto* a = go->GetComponent<UITweenAnimation>())
            a->CompleteCallBack = nullptr;
        else if (auto* p = go->GetComponent<UITweenParallel>())
            p->CompleteCallBack = nullptr;
    };
    // Set for this row only; the rows made by CompleteRow keep the default. It suits the clear
    // above, which accepts an object with neither component.
    row.unregister_needs_component = false;
    // The row is moved into the registry, so it must be filled in completely before this call and
    // not used after it.
    UIEventRegistry::SetRow(UIEventRegistry::ET_UITweenComplete, std::move(row));
}

}  // namespace ovra::Tweening
