/*
 * Adds script functions to the Animator and CharacterController classes that read their own
 * arguments from the Lua stack. Each body runs inside ManualCall, converts its arguments with the
 * object itself at index 1, acts on the engine object, then calls Success before pushing any
 * result. The clip queries share ClipsOf, and the two play functions share StartOffset. The reg
 * functions at the end attach everything by name.
 */
#include <string>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/core/core.h"
#include "engine/physics/collider.h"
#include "framework/extensions/manual_wraps.h"
#include "lua/binding/call.h"

namespace ovra {
namespace {

using namespace OvraEngine;
using lua::Call;
using lua::ManualCall;

// The count includes the object itself, so a:GetAnimLength("run") has to arrive here as 2.
void Expect(const Call& c, int count) {
    if (c.ArgCount() != count) c.NoMatch();
}

// Seconds into the new state: the offset is given at unit speed.
float StartOffset(float start_time, float speed) { return speed > 0 ? start_time / speed : start_time; }

// An animator without a controller yields an empty list, so the table-building callers return an
// empty table instead of raising an error.
std::vector<AnimationClip*> ClipsOf(const Animator& a) {
    const auto& controller = a.runtimeAnimatorController();
    return controller ? controller->animationClips() : std::vector<AnimationClip*>{};
}

int PlayLayerAnim(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 7);
        Animator* a = c.Self<Animator>();
        const std::string state = c.Arg<std::string>(2);
        const float speed = c.Arg<float>(3);
        const int layer = c.Arg<int>(4);
        const float start_time = c.Arg<float>(5);
        const float fade_time = c.Arg<float>(6);
        const std::string speed_param = c.Arg<std::string>(7);
        // The speed goes into a named animator parameter, so the animator's own speed is left
        // alone, unlike in PlayAnim.
        a->SetFloat(speed_param, speed);
        // With start_time 3 and speed 2 the offset is 1.5. A speed of zero or less passes 3
        // through unchanged, which also avoids dividing by zero.
        a->CrossFadeInFixedTime(state, fade_time, layer, StartOffset(start_time, speed));
        c.Success();
    });
}

int SetFloatParam(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 3);
        Animator* a = c.Self<Animator>();
        const std::string name = c.Arg<std::string>(2);
        a->SetFloat(name, c.Arg<float>(3));
        c.Success();
    });
}

int GetCurAnimTime(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 2);
        Animator* a = c.Self<Animator>();
        const AnimatorStateInfo info = a->GetCurrentAnimatorStateInfo(c.Arg<int>(2));
        c.Success();
        // The product is not wrapped to the state's length: 0.25 of a 2 second state gives 0.5,
        // and 2.5 gives 5.
        c.Push(info.normalizedTime * info.length);
    });
}

// A table keyed by clip name; `value` pushes each clip's entry.
template <class PushValue>
void PushClipTable(lua_State* s, const std::vector<AnimationClip*>& clips, PushValue value) {
    // The size is only a hint; null clips and repeated names leave fewer entries.
    lua_createtable(s, 0, static_cast<int>(clips.size()));
    for (AnimationClip* clip : clips) {
        if (!clip) continue;
        lua::Push(s, clip->name());
        value(s, *clip);
        // Pops key and value, so the table is on top again for the next clip. A later clip with
        // the same name replaces the earlier one, while GetAnimLength takes the first match.
        lua_rawset(s, -3);
    }
}

int GetAnimLength(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 2);
        Animator* a = c.Self<Animator>();
        const std::string name = c.Arg<std::string>(2);
        // A missing controller is an error, but an unknown clip name returns 0.
        if (!a->runtimeAnimatorController()) throw lua::Error("null object: the animator has no controller");
        float length = 0;
        for (AnimationClip* clip : ClipsOf(*a))
            if (clip && clip->name() == name) {
                length = clip->length();
                break;
            }
        c.Success();
        c.Push(length);
    });
}

int GetAllAnimLength(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 1);
        const std::vector<AnimationClip*> clips = ClipsOf(*c.Self<Animator>());
        c.Success();
        // Looping clips are reported as 0 here, while GetAnimLength gives their real length.
        PushClipTable(c.L(), clips, [](lua_State* s, AnimationClip& clip) {
            lua::Push(s, clip.isLooping() ? 0.0f : clip.length());
        });
    });
}

int PlayAnim(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 5);
        Animator* a = c.Self<Animator>();
        const std::string state = c.Arg<std::string>(2);
        const float speed = c.Arg<float>(3);
        const float start_time = c.Arg<float>(4);
        const float fade_time = c.Arg<float>(5);
        // This changes the whole animator and stays in force afterwards; nothing here restores the
        // old speed.
        a->set_speed(speed);
        a->CrossFadeInFixedTime(state, fade_time, 0, StartOffset(start_time, speed));
        c.Success();
    });
}

int IsStateExist(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 3);
        Animator* a = c.Self<Animator>();
        const int hash = Animator::StringToHash(c.Arg<std::string>(2));
        const int layer = c.Arg<int>(3);
        // The range test must come first, so that HasState is asked only about existing layers.
        // With 2 layers, -1 and 2 both answer false.
        const bool exists = layer >= 0 && layer < a->layerCount() && a->HasState(layer, hash);
        c.Success();
        c.Push(exists);
    });
}

int GetAnimDict(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 1);
        const std::vector<AnimationClip*> clips = ClipsOf(*c.Self<Animator>());
        c.Success();
        PushClipTable(c.L(), clips, [](lua_State* s, AnimationClip&) { lua_pushboolean(s, 1); });
    });
}

int MoveOffset(lua_State* L) {
    return ManualCall(L, [](Call& c) {
        Expect(c, 2);
        CharacterController* cc = c.Self<CharacterController>();
        cc->Move(c.Arg<Vector3>(2));
        // Read after Move, so the script gets where the controller ended up.
        const Vector3 position = cc->transform()->position();
        c.Success();
        c.Push(position);
    });
}

}  // namespace

void AnimatorManualWrap::reg(lua_State* L) {
    lua::Class<Animator>::Extend(L, "OvraEngine.Animator")
        .Raw("PlayLayerAnim", &PlayLayerAnim)
        .Raw("SetFloatParam", &SetFloatParam)
        .Raw("GetCurAnimTime", &GetCurAnimTime)
        .Raw("GetAnimLength", &GetAnimLength)
        .Raw("GetAllAnimLength", &GetAllAnimLength)
        .Raw("PlayAnim", &PlayAnim)
        .Raw("IsStateExist", &IsStateExist)
        .Raw("GetAnimDict", &GetAnimDict);
}

void CharacterControllerManualWrap::reg(lua_State* L) {
    lua::Class<CharacterController>::Extend(L, "OvraEngine.CharacterController").Raw("MoveOffset", &MoveOffset);
}

}  // namespace ovra
