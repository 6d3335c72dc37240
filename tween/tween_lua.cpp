/*
 * Exposes the tween classes, their enums and their settings to Lua. Script functions are turned
 * into native callbacks by Wrap and WrapEase, and the chained settings run through Chain or
 * ChainTweener, which hold an owner for the length of the call and answer with a weak handle.
 * Properties ending in an underscore mostly read and write the tween's state directly, while the
 * methods go through TweenSettingExtensions or the tween itself. AddTweenBinder hands
 * RegisterTweenLua to the binder registry, and the bindings come into being when that function is
 * run with a Lua state.
 */
#include "tween/tween_lua.h"

#include <optional>
#include <string>

#include "framework/script/binder_registry.h"
#include "lua/binding/class.h"
#include "tween/tween.h"
#include "tween/tween_manager.h"
#include "tween/tween_settings.h"

namespace ovra::Tweening {
namespace {

using ovra::lua::Class;
using ovra::lua::LuaFunction;
using OvraEngine::Object;
using OvraEngine::WeakRef;
using S = TweenSettingExtensions;
using OptFn = std::optional<LuaFunction>;

// Both a missing argument and an invalid function give a null callback, so a script that assigns
// nil to a callback property clears it.
TweenCallback Wrap(const OptFn& f) {
    if (!f || !f->valid()) return nullptr;
    // The function is copied into the closure because the optional belongs to the binding call and
    // is gone long before the callback fires.
    return [fn = *f] { fn.Invoke(); };
}

// Adapts a script function to the native ease signature. Like Wrap, it gives null for a missing or
// invalid function.
EaseFunction WrapEase(const OptFn& f) {
    if (!f || !f->valid()) return nullptr;
    return [fn = *f](float time, float duration, float overshoot, float period) {
        ovra::lua::CallResult r = fn.Call(time, duration, overshoot, period);
        // Just the first returned value counts, and it is passed on unclamped, so a script ease
        // may go below 0 or above 1 to overshoot.
        if (r.ok && !r.values.empty()) return static_cast<float>(r.values[0].AsNumber());
        // At 0.5 of a duration of 2 this gives 0.25. A duration of zero counts as finished and
        // gives 1, which also avoids dividing by zero. A call that succeeds but returns nothing
        // lands here too.
        return duration > 0.0f ? time / duration : 1.0f;  // a failing script ease runs linear
    };
}

// A new owner: the tween cannot go while the call runs, whatever its callbacks drop.
TweenPtr<Tween> Shared(Tween& t) { return t.SharedOwner(); }

// Runs a setting and answers the tween for chaining. The answer is a weak handle taken before
// the setting runs: a callback may drop the last owner (Kill, or onPause releasing it), and the
// script then receives nil instead of a dangling object.
template <class F>
WeakRef<Tween> Chain(Tween& t, F&& setting) {
    WeakRef<Tween> ref(&t);
    {
        // The inner scope matters: this temporary owner is released at its closing brace, before
        // the return. If the setting dropped the last other owner, the tween dies right there and
        // the weak handle is already empty when the script gets it.
        TweenPtr<Tween> keep = Shared(t);
        setting(keep);
    }
    return ref;
}

// Same scheme as Chain, but the answer keeps the Tweener type, so a script can go on with calls
// such as From that a plain Tween does not have.
template <class F>
WeakRef<Tweener> ChainTweener(Tweener& t, F&& setting) {
    WeakRef<Tweener> ref(&t);
    {
        // The static cast needs no check, since the owner comes from an object already known to be
        // a Tweener.
        TweenPtr<Tweener> keep = static_pointer_cast<Tweener>(Shared(t));
        setting(keep);
    }
    return ref;
}

// The empty string stands in for a missing type because the callers build a std::string from the
// result, and doing that from a null pointer is undefined. The text of name() depends on the
// compiler, so scripts should show it rather than compare it with fixed names.
const char* TypeName(const std::type_info* type) { return type ? type->name() : ""; }

}  // namespace

// Read-write field of a tween.
#define OVRA_TWEEN_FIELD(cls, field) \
    .Property(#field, [](cls& t) { return t.field; }, [](cls& t, decltype(cls::field) v) { t.field = v; })
// Read-only field.
#define OVRA_TWEEN_FIELD_RO(cls, field) .Property(#field, [](cls& t) { return t.field; })
// Write-only callback field (reads as nil).
#define OVRA_TWEEN_CALLBACK(cls, field) \
    .Property(#field, [](cls&) { return nullptr; }, [](cls& t, OptFn f) { t.field = Wrap(f); })
// Write-only callback field of the rare settings (reads as nil).
#define OVRA_TWEEN_RARE_CALLBACK(field) \
    .Property(#field, [](Tween&) { return nullptr; }, [](Tween& t, OptFn f) { t.MutableRare().field = Wrap(f); })
// Callback setting.
#define OVRA_TWEEN_ON(name) \
    .Method(#name, [](Tween& t, OptFn f) { return Chain(t, [&](auto& sp) { S::name(sp, Wrap(f)); }); })

// Enums are registered first, then the classes from base to derived, each naming its parent by the
// script name used for it above. A renamed class must therefore be renamed in its children's
// registrations as well.
void RegisterTweenLua(lua_State* L) {
    // Each script name is paired with its enumerator by hand, so reordering the C++ enum leaves
    // scripts working, but a new ease stays unknown to them until it is added here.
    ovra::lua::Enum<Ease>(L, "Tweening.Ease",
                          {{"Linear", Ease::Linear},         {"InSine", Ease::InSine},
                           {"OutSine", Ease::OutSine},       {"InOutSine", Ease::InOutSine},
                           {"InQuad", Ease::InQuad},         {"OutQuad", Ease::OutQuad},
                           {"InOutQuad", Ease::InOutQuad},   {"InCubic", Ease::InCubic},
                           {"OutCubic", Ease::OutCubic},     {"InOutCubic", Ease::InOutCubic},
                           {"InQuart", Ease::InQuart},       {"OutQuart", Ease::OutQuart},
                           {"InOutQuart", Ease::InOutQuart}, {"InQuint", Ease::InQuint},
                           {"OutQuint", Ease::OutQuint},     {"InOutQuint", Ease::InOutQuint},
                           {"InExpo", Ease::InExpo},         {"OutExpo", Ease::OutExpo},
                           {"InOutExpo", Ease::InOutExpo},   {"InCirc", Ease::InCirc},
                           {"OutCirc", Ease::OutCirc},       {"InOutCirc", Ease::InOutCirc},
                           {"InElastic", Ease::InElastic},   {"OutElastic", Ease::OutElastic},
                           {"InOutElastic", Ease::InOutElastic}, {"InBack", Ease::InBack},
                           {"OutBack", Ease::OutBack},       {"InOutBack", Ease::InOutBack},
                           {"InBounce", Ease::InBounce},     {"OutBounce", Ease::OutBounce},
                           {"InOutBounce", Ease::InOutBounce}, {"CustomEase", Ease::CustomEase}});
    ovra::lua::Enum<LoopType>(L, "Tweening.LoopType", {{"Restart", LoopType::Restart}, {"Yoyo", LoopType::Yoyo}});
    ovra::lua::Enum<UpdateType>(L, "Tweening.UpdateType",
                                {{"Normal", UpdateType::Normal}, {"Late", UpdateType::Late}, {"Fixed", UpdateType::Fixed}});
    ovra::lua::Enum<UpdateMode>(L, "Tweening.UpdateMode",
                                {{"Update", UpdateMode::Update},
                                 {"Goto", UpdateMode::Goto},
                                 {"IgnoreOnUpdate", UpdateMode::IgnoreOnUpdate},
                                 {"IgnoreOnComplete", UpdateMode::IgnoreOnComplete}});
    ovra::lua::Enum<TweenType>(L, "Tweening.TweenType",
                               {{"Tweener", TweenType::Tweener}, {"Sequence", TweenType::Sequence}, {"Callback", TweenType::Callback}});
    ovra::lua::Enum<AxisConstraint>(L, "Tweening.AxisConstraint",
                                    {{"None", AxisConstraint::None},
                                     {"X", AxisConstraint::X},
                                     {"Y", AxisConstraint::Y},
                                     {"Z", AxisConstraint::Z},
                                     {"W", AxisConstraint::W},
                                     {"ROT", AxisConstraint::ROT}});
    ovra::lua::Enum<RotateMode>(L, "Tweening.RotateMode",
                                {{"Fast", RotateMode::Fast},
                                 {"FastBeyond360", RotateMode::FastBeyond360},
                                 {"WorldAxisAdd", RotateMode::WorldAxisAdd},
                                 {"LocalAxisAdd", RotateMode::LocalAxisAdd}});

    // The two sequence positions go through accessors rather than the field macro, so scripts
    // depend on the functions and not on where the values are stored.
    Class<Sequentiable>(L, "Tweening.Sequentiable")
        OVRA_TWEEN_FIELD(Sequentiable, tween_type_)
        .Property("sequenced_pos_", [](Sequentiable& s) { return s.SequencedPos(); },
                  [](Sequentiable& s, float v) { s.SetSequencedPos(v); })
        .Property("sequenced_end_pos_", [](Sequentiable& s) { return s.SequencedEndPos(); },
                  [](Sequentiable& s, float v) { s.SetSequencedEndPos(v); });

    // Of the callbacks, onUpdate alone is a member of the tween itself; the others are written
    // through MutableRare, as are the current delay and the custom ease. A plain field write
    // stores the value and nothing more: assigning loops_ does not pass through SetLoops, so
    // anything that setting does besides storing is skipped.
    Class<Tween>(L, "Tweening.Tween", "Tweening.Sequentiable")
        OVRA_TWEEN_RARE_CALLBACK(onStart)
        OVRA_TWEEN_RARE_CALLBACK(onPlay)
        OVRA_TWEEN_RARE_CALLBACK(onPause)
        OVRA_TWEEN_RARE_CALLBACK(onRewind)
        OVRA_TWEEN_CALLBACK(Tween, onUpdate)
        OVRA_TWEEN_RARE_CALLBACK(onStepComplete)
        OVRA_TWEEN_RARE_CALLBACK(onComplete)
        OVRA_TWEEN_RARE_CALLBACK(onKill)
        // The manager indexes its array with these: scripts may read them only.
        .Property("active_id_", [](Tween& t) { return TweenManager::ActiveId(t); })
        OVRA_TWEEN_FIELD_RO(Tween, duration_)
        OVRA_TWEEN_FIELD_RO(Tween, update_type_)
        OVRA_TWEEN_FIELD(Tween, loops_)
        OVRA_TWEEN_FIELD(Tween, complete_loops_)
        .Property("delay_time_", [](Tween& t) { return t.DelayTime(); }, [](Tween& t, float v) { t.SetDelayTime(v); })
        .Property("cur_delay_time_", [](Tween& t) { return t.CurDelayTime(); },
                  [](Tween& t, float v) { t.MutableRare().cur_delay_time_ = v; })
        OVRA_TWEEN_FIELD(Tween, position_)
        OVRA_TWEEN_FIELD(Tween, full_duration_)
        OVRA_TWEEN_FIELD(Tween, is_auto_kill_)
        OVRA_TWEEN_FIELD(Tween, is_active_)
        OVRA_TWEEN_FIELD(Tween, is_from_)
        OVRA_TWEEN_FIELD(Tween, is_playing_)
        OVRA_TWEEN_FIELD(Tween, is_complete_)
        OVRA_TWEEN_FIELD(Tween, is_sequenced_)
        OVRA_TWEEN_FIELD(Tween, is_backward_)
        OVRA_TWEEN_FIELD(Tween, is_played_once_)
        OVRA_TWEEN_FIELD(Tween, is_relative_)
        OVRA_TWEEN_FIELD(Tween, is_startup_)
        OVRA_TWEEN_FIELD(Tween, is_creat_locked_)
        OVRA_TWEEN_FIELD(Tween, is_complete_delay_)
        OVRA_TWEEN_FIELD(Tween, ease_type_)
        OVRA_TWEEN_FIELD(Tween, loop_type_)
        OVRA_TWEEN_FIELD(Tween, ease_overshoot_or_amplitude_)
        OVRA_TWEEN_FIELD(Tween, ease_period_)
        .Property("custom_ease_", [](Tween&) { return nullptr; }, [](Tween& t, OptFn f) { t.MutableRare().custom_ease_ = WrapEase(f); })
        .Property("type1_", [](Tween& t) { return std::string(TypeName(t.Type1())); })
        .Property("type2_", [](Tween& t) { return std::string(TypeName(t.Type2())); })
        .Property("type_plug_options_", [](Tween& t) { return std::string(TypeName(t.TypePlugOptions())); })
        .Property("sequence_parent_", [](Tween& t) { return WeakRef<Tween>(t.Rare().sequence_parent_.Get()); })
        .Property("target_", [](Tween& t) { return t.target_.Get(); }, [](Tween& t, Object* o) { t.target_ = o; })
        .Method("DoGoto", [](Tween& t, float pos, int32_t loops, UpdateMode mode) {
            // The extra owner covers callbacks fired during the jump that release the tween. It is
            // dropped after the result has been computed, so the returned value does not depend on
            // the tween surviving.
            TweenPtr<Tween> keep = Shared(t);
            return t.DoGoto(pos, loops, mode);
        })
        // Start-up runs the getter, which may kill the tween and drop its last owner.
        .Method("Startup", [](Tween& t) {
            TweenPtr<Tween> keep = Shared(t);
            t.Startup();
        })
        .Method("UpdateDelay", [](Tween& t, float delta_time) { return t.UpdateDelay(delta_time); })
        .Static("OnTweenCallback", [](OptFn f) {
            // Static, so scripts call it without a tween; a nil or invalid function is quietly
            // ignored.
            if (f && f->valid()) f->Invoke();
        })
        OVRA_TWEEN_ON(OnStart)
        OVRA_TWEEN_ON(OnPlay)
        OVRA_TWEEN_ON(OnPause)
        OVRA_TWEEN_ON(OnRewind)
        OVRA_TWEEN_ON(OnUpdate)
        OVRA_TWEEN_ON(OnStepComplete)
        OVRA_TWEEN_ON(OnComplete)
        OVRA_TWEEN_ON(OnKill)
        .Method("Pause", [](Tween& t) { return Chain(t, [](auto& sp) { S::Pause(sp); }); })
        .Method("Play", [](Tween& t) { return Chain(t, [](auto& sp) { S::Play(sp); }); })
        .Method("PlayBackwards", [](Tween& t) { return Chain(t, [](auto& sp) { S::PlayBackwards(sp); }); })
        .Method("PlayForward", [](Tween& t) { return Chain(t, [](auto& sp) { S::PlayForward(sp); }); })
        .Method("Restart", [](Tween& t) { return Chain(t, [](auto& sp) { S::Restart(sp); }); })
        .Method("Restart", [](Tween& t, bool include_delay, float new_delay_time) {
            // Capturing the arguments by reference is fine here and in the settings below, because
            // Chain runs the lambda before it returns and does not store it.
            return Chain(t, [&](auto& sp) { S::Restart(sp, include_delay, new_delay_time); });
        })
        .Method("Kill", [](Tween& t) { return Chain(t, [](auto& sp) { S::Kill(sp); }); })
        .Method("SetAutoKill", [](Tween& t) { return Chain(t, [](auto& sp) { S::SetAutoKill(sp); }); })
        .Method("SetAutoKill", [](Tween& t, bool v) { return Chain(t, [&](auto& sp) { S::SetAutoKill(sp, v); }); })
        .Method("SetDelay", [](Tween& t, float delay) { return Chain(t, [&](auto& sp) { S::SetDelay(sp, delay); }); })
        .Method("SetEase", [](Tween& t, Ease ease) { return Chain(t, [&](auto& sp) { S::SetEase(sp, ease); }); })
        .Method("SetLoops", [](Tween& t, int32_t loops) { return Chain(t, [&](auto& sp) { S::SetLoops(sp, loops); }); })
        .Method("SetLoops", [](Tween& t, int32_t loops, LoopType type) {
            return Chain(t, [&](auto& sp) { S::SetLoops(sp, loops, type); });
        })
        .Method("SetRelative", [](Tween& t) { return Chain(t, [](auto& sp) { S::SetRelative(sp); }); })
        .Method("SetRelative", [](Tween& t, bool v) { return Chain(t, [&](auto& sp) { S::SetRelative(sp, v); }); })
        .Method("SetTarget", [](Tween& t, Object* target) {
            return Chain(t, [&](auto& sp) { S::SetTarget(sp, target); });
        });

    Class<Tweener>(L, "Tweening.Tweener", "Tweening.Tween")
        OVRA_TWEEN_FIELD(Tweener, has_manually_set_value)
        .Method("SetFrom", [](Tweener& t, bool is_relative) {
            // This calls the tweener's own SetFrom, whereas both From overloads below go through
            // the setting functions.
            return ChainTweener(t, [&](auto& sp) { sp->SetFrom(is_relative); });
        })
        .Method("From", [](Tweener& t) { return ChainTweener(t, [](auto& sp) { S::From(sp); }); })
        .Method("From", [](Tweener& t, bool is_relative) {
            return ChainTweener(t, [&](auto& sp) { S::From(sp, is_relative); });
        });

    // The concrete kinds, so a tween reaches the scripts with every member of its kind.
    Class<FloatTweener>(L, "Tweening.FloatTweener", "Tweening.Tweener");
    // No members are added to these kinds; what scripts can call on them comes through the parent
    // chain of Tweener, Tween and Sequentiable.
    Class<Vector2Tweener>(L, "Tweening.Vector2Tweener", "Tweening.Tweener");
    Class<Vector3Tweener>(L, "Tweening.Vector3Tweener", "Tweening.Tweener");
    Class<QuaternionTweener>(L, "Tweening.QuaternionTweener", "Tweening.Tweener");
}

#undef OVRA_TWEEN_FIELD
#undef OVRA_TWEEN_FIELD_RO
#undef OVRA_TWEEN_CALLBACK
#undef OVRA_TWEEN_ON

// No Lua state is needed yet: the entry holds a lambda that lists the bind functions, and the
// state arrives later as the argument of RegisterTweenLua.
void AddTweenBinder() {
    ovra::LuaBinderRegistry::AddOnce(
        {"ovra.tween", 50, [] { return std::vector<ovra::BindFunction>{&RegisterTweenLua}; }});
}

}  // namespace ovra::Tweening
