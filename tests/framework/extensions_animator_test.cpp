// Animator and character-controller script members.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/animation/animator.h"
#include "engine/physics/collider.h"
#include "tests/framework/extensions_fixture.h"

namespace ovra::testing {
namespace {

using namespace OvraEngine;

// Builds a state that plays one clip. With a `speedParam` the state's rate comes from that float
// parameter, as the Wave state below needs.
AnimatorState S(const std::string& name, std::shared_ptr<AnimationClip> clip, const std::string& speedParam = "") {
    AnimatorState s;
    s.name = name;
    s.motion = std::move(clip);
    s.speedParameter = speedParam;
    return s;
}

// Layer 0: Idle (looping 2 s), Run (1.5 s), Attack (3 s); layer 1: Wave (1 s, runs at "WaveSpeed").
class AnimatorScripts : public ExtensionsTest {
protected:
    // Runs after the ExtensionsTest constructor, so the engine and the Lua state with its
    // registered classes are ready before objects are made and set as globals. The tests pass the
    // layer numbers 0 and 1 as literals, so the order of the AddLayer calls matters.
    AnimatorScripts() {
        auto controller = std::make_shared<RuntimeAnimatorController>("hero");
        const int base = controller->AddLayer("Base");
        controller->AddState(base, S("Idle", std::make_shared<AnimationClip>("idle_clip", 2.0f, true)));
        controller->AddState(base, S("Run", std::make_shared<AnimationClip>("run_clip", 1.5f, false)));
        controller->AddState(base, S("Attack", std::make_shared<AnimationClip>("attack_clip", 3.0f, false)));
        const int upper = controller->AddLayer("Upper");
        controller->AddState(upper, S("Wave", std::make_shared<AnimationClip>("wave_clip", 1.0f, false), "WaveSpeed"));
        AnimatorControllerParameter p;
        p.name = "WaveSpeed";
        // With a default of 1 the Wave state runs at normal speed until a script writes the
        // parameter.
        p.defaultFloat = 1.0f;
        controller->AddParameter(p);
        GameObject* go = GameObject::Create("hero");
        animator = go->AddComponent<Animator>();
        animator->set_runtimeAnimatorController(controller);
        // An animator without a controller, for the cases where there are no states or clips to
        // look up.
        bare = GameObject::Create("bare")->AddComponent<Animator>();
        state.SetGlobal("anim", animator);
        state.SetGlobal("bare", bare);
        state.SetGlobal("go", go);
    }
    Animator* animator;
    Animator* bare;
};

TEST_F(AnimatorScripts, StatesAndClipsAreListed) {
    struct Case {
        const char* code;
        const char* expected;
    };
    // The tables are keyed by clip name, not state name, hence `t.Idle == nil`. The looping
    // idle_clip is listed with length 0.0 although it lasts 2 s. Without a controller the two
    // table calls answer an empty table, but GetAnimLength raises an error; with one, an unknown
    // clip gives 0.0.
    const Case cases[] = {
        {"return tostring(anim:IsStateExist('Run', 0))", "true"},
        {"return tostring(anim:IsStateExist('Wave', 0))", "false"},
        {"return tostring(anim:IsStateExist('Wave', 1))", "true"},
        {"return tostring(anim:IsStateExist('Run', 7))", "false"},
        {"return tostring(bare:IsStateExist('Run', 0))", "false"},
        {"local t = anim:GetAllAnimLength() return t.idle_clip .. ' ' .. t.run_clip .. ' ' .. t.wave_clip", "0.0 1.5 1.0"},
        {"return next(bare:GetAllAnimLength()) == nil", "true"},
        {"local t = anim:GetAnimDict() return tostring(t.attack_clip and t.wave_clip and t.Idle == nil)", "true"},
        {"return next(bare:GetAnimDict()) == nil", "true"},
        {"return anim:GetAnimLength('attack_clip')", "3.0"},
        {"return anim:GetAnimLength('nothing')", "0.0"},
        {"return bare:GetAnimLength('attack_clip')", "error: null object: the animator has no controller"},
        {"return anim:IsStateExist('Run')", "error: No matched override function to call"},
        {"return OvraEngine.Animator.GetAnimDict(go)", "error: cannot cast OvraEngine.GameObject to OvraEngine.Animator"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.code;
}

TEST_F(AnimatorScripts, PlayAnimSetsTheSpeedAndStartsAtTheOffsetOverTheSpeed) {
    struct Case {
        float speed;
        float start;
        float expected_time;
    };
    // The offset is given at unit speed: at speed 2 one second in is half a second of the state;
    // a speed of zero or less leaves it as it is.
    for (const Case& c : {Case{2, 1, 0.5f}, Case{0.5f, 1, 2}, Case{0, 1, 1}, Case{-1, 0.75f, 0.75f}}) {
        SCOPED_TRACE(c.speed);
        // The arguments are state, speed, start offset and fade time. std::to_string writes six
        // decimals, which is exact for the values used here.
        Eval("anim:PlayAnim('Attack', " + std::to_string(c.speed) + ", " + std::to_string(c.start) + ", 0)");
        EXPECT_FLOAT_EQ(animator->speed(), c.speed);
        // An update of zero seconds puts the requested state in place without moving its time on,
        // so the time read below is the start offset alone. Offset 1 at speed 0.5 gives 1 / 0.5 =
        // 2 s.
        animator->Update(0);
        EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Attack"));
        EXPECT_NEAR(std::stof(Eval("return anim:GetCurAnimTime(0)")), c.expected_time, 1e-5f);
        // Back to Idle at speed 1, so the next case has to enter Attack anew and set its own
        // speed.
        Eval("anim:PlayAnim('Idle', 1, 0, 0)");
        animator->Update(0);
    }
}

TEST_F(AnimatorScripts, PlayAnimFadesInFixedSeconds) {
    // A fade above zero makes this a transition: Idle is still current and Run is the next state.
    // The 0.4 must come back unscaled as seconds; taken as a share of the 2 s Idle clip it would
    // mean 0.8 s.
    Eval("anim:PlayAnim('Run', 1, 0, 0.4)");
    animator->Update(0);
    // Stops the test here if no transition began, as the next state and the duration below
    // describe one.
    ASSERT_TRUE(animator->IsInTransition(0));
    EXPECT_TRUE(animator->GetNextAnimatorStateInfo(0).IsName("Run"));
    EXPECT_FLOAT_EQ(animator->GetAnimatorTransitionInfo(0).duration, 0.4f);
}

TEST_F(AnimatorScripts, PlayLayerAnimDrivesTheSpeedParameterNotTheAnimator) {
    // The arguments are state, speed, layer, start offset, fade and the name of the speed
    // parameter. The speed of 2 goes into "WaveSpeed", while the animator's own speed stays at 1
    // so that layer 0 is not sped up with it.
    Eval("anim:PlayLayerAnim('Wave', 2, 1, 0.5, 0, 'WaveSpeed')");
    EXPECT_FLOAT_EQ(animator->speed(), 1.0f);
    EXPECT_FLOAT_EQ(animator->GetFloat("WaveSpeed"), 2.0f);
    animator->Update(0);
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(1).IsName("Wave"));
    // The offset is divided by the speed here too: 0.5 / 2 = 0.25 s.
    EXPECT_NEAR(std::stof(Eval("return anim:GetCurAnimTime(1)")), 0.25f, 1e-5f);
    animator->Update(0.1f);  // the state runs at the parameter's value
    // 0.1 s at speed 2 adds 0.2 s to the 0.25 s already there.
    EXPECT_NEAR(std::stof(Eval("return anim:GetCurAnimTime(1)")), 0.45f, 1e-5f);
    Eval("anim:SetFloatParam('WaveSpeed', 3)");
    EXPECT_FLOAT_EQ(animator->GetFloat("WaveSpeed"), 3.0f);
}

TEST_F(AnimatorScripts, CurrentTimeGrowsPastTheLengthOfALoopingState) {
    // Enters Idle, the first state added to layer 0, before any time passes.
    animator->Update(0);
    animator->Update(5.0f);  // Idle: 2 s looping
    // Five seconds are two and a half rounds of the clip. The answer keeps the whole rounds:
    // wrapped to the clip's length it would be 1.
    EXPECT_NEAR(std::stof(Eval("return anim:GetCurAnimTime(0)")), 5.0f, 1e-4f);
}

class ControllerScripts : public ExtensionsTest {
protected:
    // The floor box is 1 high and centred at y = -0.5, so its top lies at y = 0 and the walker
    // starts 0.08 above it. The wall stands on the same height and reaches up to y = 3, across the
    // walker's path along x.
    ControllerScripts() {
        GameObject* floor = GameObject::Create("floor");
        floor->transform()->set_position({0, -0.5f, 0});
        floor->AddComponent<BoxCollider>()->set_size({40, 1, 40});
        GameObject* wall = GameObject::Create("wall");
        wall->transform()->set_position({3, 1.5f, 0});
        wall->AddComponent<BoxCollider>()->set_size({1, 3, 10});  // face at x = 2.5
        GameObject* go = GameObject::Create("walker");
        go->transform()->set_position({0, 0.08f, 0});
        cc = go->AddComponent<CharacterController>();
        cc->set_center({0, 1, 0});
        state.SetGlobal("cc", cc);
    }
    CharacterController* cc;
};

TEST_F(ControllerScripts, MoveOffsetAnswersThePositionAfterTheMove) {
    // The result is compared both with the transform, to show that it is the position after the
    // move, and with the expected point, to show that the walker covered the full offset on open
    // floor.
    std::vector<lua::Value> r = Run("return cc:MoveOffset(Vector3.New(1, 0, 0.5))");
    ASSERT_EQ(r.size(), 1u);
    ExpectNear(Vec(r[0]), cc->transform()->position());
    ExpectNear(Vec(r[0]), {1, 0.08f, 0.5f}, 1e-2f);
    // Into the wall: stopped short of it, and still a single value.
    r = Run("return cc:MoveOffset(Vector3.New(3, 0, 0))");
    ASSERT_EQ(r.size(), 1u);
    // The walker is at x = 1 and asks for 3 more, which would end at x = 4 behind the wall. It has
    // to halt with its centre about half a unit before the face at 2.5; the lower bound shows that
    // it did move up to the wall.
    EXPECT_LT(Vec(r[0]).x, 2.0f + 1e-3f);
    EXPECT_GT(Vec(r[0]).x, 1.8f);
    EXPECT_EQ(Eval("return cc:MoveOffset()"), "error: No matched override function to call");
}

}  // namespace
}  // namespace ovra::testing
