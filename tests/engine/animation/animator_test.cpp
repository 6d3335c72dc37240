/*
 * Drives an animator through a small two-layer controller and checks state choice, running time,
 * cross-fades, parameters and the per-frame update, after first pinning the hash that states and
 * parameters are looked up by. The fixture builds clips, then layers with their states, then
 * parameters, and attaches the controller last, so its tests start in the default states. Play and
 * cross-fade calls only queue a request, which is why an Update, often of zero seconds, stands
 * between such a call and the checks on it. State times are expected in normalized form: seconds
 * played in the state divided by the length of its clip.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "engine/animation/animator.h"
#include "engine/core/core.h"

namespace OvraEngine::testing {
namespace {

TEST(StringToHash, IsTheCrc32OfTheNameAsASignedValue) {
    struct Case {
        const char* text;
        int hash;
    };
    // Values above 0x7FFFFFFF do not fit a positive int, so those rows need the cast; the others
    // can be written directly.
    const Case cases[] = {
        {"", 0},
        {"a", static_cast<int>(0xE8B7BE43u)},
        {"abc", 0x352441C2},
        {"123456789", static_cast<int>(0xCBF43926u)},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const Case& c : cases) EXPECT_EQ(Animator::StringToHash(c.text), c.hash) << '"' << c.text << '"';
    // Unsigned, 0xCBF43926 is 3421780262; less 4294967296 that is -873187034. The literal pins the
    // signed result without leaning on the cast used in the table.
    EXPECT_EQ(Animator::StringToHash("123456789"), -873187034);
    EXPECT_NE(Animator::StringToHash("Idle"), Animator::StringToHash("idle"));
}

AnimatorState S(std::string name, std::shared_ptr<AnimationClip> clip = nullptr, float speed = 1.0f,
                std::string speedParameter = {}, std::string tag = {}) {
    AnimatorState s;
    s.name = std::move(name);
    s.motion = std::move(clip);
    s.speed = speed;
    s.speedParameter = std::move(speedParameter);
    s.tag = std::move(tag);
    return s;
}

// Only the float and bool defaults can be given here, so an Int or Trigger parameter made with
// this helper keeps whatever default the struct starts with.
AnimatorControllerParameter P(std::string name, AnimatorControllerParameterType type, float f = 0, bool b = false) {
    AnimatorControllerParameter p;
    p.name = std::move(name);
    p.type = type;
    p.defaultFloat = f;
    p.defaultBool = b;
    return p;
}

// Base Layer: Idle (looping, 2 s, default), Run (looping, 1 s), Attack (1.5 s, runs at the
// "AtkSpeed" parameter). Upper: Wave (0.5 s).
class Animators : public ::testing::Test {
protected:
    // A layer has to exist before its states, since AddState takes the index that AddLayer
    // returned. No default state is set, so the first state added to a layer is its default: Idle
    // on the base layer, Wave on Upper.
    Animators() {
        Debug::SetConsoleOutput(false);
        idle = std::make_shared<AnimationClip>("idle_clip", 2.0f, true);
        run = std::make_shared<AnimationClip>("run_clip", 1.0f, true);
        attack = std::make_shared<AnimationClip>("attack_clip", 1.5f, false);
        controller = std::make_shared<RuntimeAnimatorController>("hero");
        const int base = controller->AddLayer("Base Layer");
        controller->AddState(base, S("Idle", idle));
        controller->AddState(base, S("Run", run));
        controller->AddState(base, S("Attack", attack, 1.0f, "AtkSpeed", "combat"));
        const int upper = controller->AddLayer("Upper", 0.5f);
        controller->AddState(upper, S("Wave", std::make_shared<AnimationClip>("wave_clip", 0.5f, false)));
        // The same state name and clip now occur on two layers, so tests can tell a layer-specific
        // lookup from a general one and check that a shared clip is listed once.
        controller->AddState(upper, S("Idle", idle));
        controller->AddParameter(P("AtkSpeed", AnimatorControllerParameterType::Float, 1.0f));
        controller->AddParameter(P("Grounded", AnimatorControllerParameterType::Bool, 0, true));
        controller->AddParameter(P("Combo", AnimatorControllerParameterType::Int));
        controller->AddParameter(P("Jump", AnimatorControllerParameterType::Trigger));
        GameObject* go = GameObject::Create("hero");
        animator = go->AddComponent<Animator>();
        animator->set_runtimeAnimatorController(controller);
    }
    ~Animators() override { Debug::SetConsoleOutput(true); }

    AnimatorStateInfo Current(int layer = 0) { return animator->GetCurrentAnimatorStateInfo(layer); }
    AnimatorStateInfo Next(int layer = 0) { return animator->GetNextAnimatorStateInfo(layer); }

    // Members are built before the constructor body runs, so the engine and the log capture are in
    // place before the first GameObject is created.
    Engine engine;
    LogCapture log;
    std::shared_ptr<AnimationClip> idle, run, attack;
    std::shared_ptr<RuntimeAnimatorController> controller;
    Animator* animator;
};

TEST_F(Animators, StartsInTheDefaultStateAndDescribesIt) {
    const AnimatorStateInfo s = Current();
    EXPECT_EQ(s.shortNameHash, Animator::StringToHash("Idle"));
    EXPECT_EQ(s.fullPathHash, Animator::StringToHash("Base Layer.Idle"));
    EXPECT_TRUE(s.IsName("Idle"));
    EXPECT_TRUE(s.IsName("Base Layer.Idle"));
    // Upper does have an Idle state, but the full path includes the layer name, so it must not
    // match the Idle of layer 0.
    EXPECT_FALSE(s.IsName("Upper.Idle"));
    EXPECT_FLOAT_EQ(s.length, 2.0f);
    EXPECT_FLOAT_EQ(s.normalizedTime, 0.0f);
    EXPECT_TRUE(s.loop);
    EXPECT_EQ(Current(1).shortNameHash, Animator::StringToHash("Wave"));
    EXPECT_EQ(animator->layerCount(), 2);
    EXPECT_EQ(animator->GetLayerIndex("Upper"), 1);
    EXPECT_FLOAT_EQ(animator->GetLayerWeight(1), 0.5f);
    EXPECT_FLOAT_EQ(animator->GetLayerWeight(0), 1.0f);
}

TEST_F(Animators, TimeRunsWithTheAnimatorSpeedTheStateSpeedAndItsParameter) {
    animator->Update(0.5f);
    EXPECT_FLOAT_EQ(Current().normalizedTime, 0.25f);
    animator->set_speed(2.0f);
    // At speed 2 this second adds 2 s to the 0.5 s already played: 2.5 s over a 2 s clip is 1.25.
    animator->Update(1.0f);
    EXPECT_FLOAT_EQ(Current().normalizedTime, 1.25f) << "a looping state's time grows past its length";

    animator->set_speed(1.0f);
    animator->SetFloat("AtkSpeed", 3.0f);
    animator->Play("Attack");
    // The zero-length update lets the queued Play take hold first. The next 0.25 s then runs
    // wholly in Attack at AtkSpeed 3, giving 0.75 s of its 1.5 s.
    animator->Update(0.0f);
    animator->Update(0.25f);
    const AnimatorStateInfo s = Current();
    EXPECT_TRUE(s.IsName("Attack"));
    EXPECT_FLOAT_EQ(s.normalizedTime, 0.75f / 1.5f);
    // The state's own speed and the value of its speed parameter are reported apart; they are
    // multiplied only when time advances.
    EXPECT_FLOAT_EQ(s.speed, 1.0f);
    EXPECT_FLOAT_EQ(s.speedMultiplier, 3.0f);
    EXPECT_FALSE(s.loop);
    EXPECT_TRUE(s.IsTag("combat"));
}

TEST_F(Animators, PlayTakesEffectAtTheNextUpdate) {
    // The start offset of Play is normalized, so 0.5 means halfway through Run. PlayInFixedTime
    // below takes its offset in seconds instead.
    animator->Play("Run", 0, 0.5f);
    EXPECT_TRUE(Current().IsName("Idle")) << "not before the update";
    animator->Update(0.0f);
    EXPECT_TRUE(Current().IsName("Run"));
    EXPECT_FLOAT_EQ(Current().normalizedTime, 0.5f);
    animator->PlayInFixedTime("Attack", -1, 0.75f);
    animator->Play("Run");  // replaces the pending request
    animator->Update(0.0f);
    EXPECT_TRUE(Current().IsName("Run"));
    // Run was already playing at 0.5, so zero shows two things: Play restarts a state that is
    // current, and the 0.75 s offset of the replaced Attack request is gone with it.
    EXPECT_FLOAT_EQ(Current().normalizedTime, 0.0f);
    // Layer -1 finds the first layer with the state; Wave is only on Upper.
    animator->Play("Idle", 1);
    animator->Update(0.0f);
    EXPECT_TRUE(Current(1).IsName("Idle"));
    EXPECT_TRUE(Current(0).IsName("Run"));
}

TEST_F(Animators, CrossFadeInFixedTimeReportsBothStatesUntilItEnds) {
    // The pattern of a script helper: speed 2, fade over 0.2 s, start 1 s ÷ speed into the state.
    animator->set_speed(2.0f);
    // Both the fade and the start offset are in seconds here. Run is 1 s long, so an offset of 0.5
    // s also reads as a normalized time of 0.5.
    animator->CrossFadeInFixedTime("Run", 0.2f, 0, 1.0f / 2.0f);
    animator->Update(0.0f);
    EXPECT_TRUE(animator->IsInTransition(0));
    EXPECT_TRUE(Current().IsName("Idle")) << "the state faded from stays current during the fade";
    EXPECT_TRUE(Next().IsName("Run"));
    EXPECT_FLOAT_EQ(Next().normalizedTime, 0.5f);
    EXPECT_FLOAT_EQ(animator->GetAnimatorTransitionInfo(0).duration, 0.2f);

    animator->Update(0.05f);  // 0.1 s of animator time
    EXPECT_TRUE(animator->IsInTransition(0));
    // Half of the 0.2 s fade has passed. Both states advance meanwhile: Run goes from 0.5 to 0.6,
    // and Idle has played 0.1 s of its 2 s.
    EXPECT_FLOAT_EQ(animator->GetAnimatorTransitionInfo(0).normalizedTime, 0.5f);
    EXPECT_FLOAT_EQ(Next().normalizedTime, 0.6f);
    EXPECT_FLOAT_EQ(Current().normalizedTime, 0.1f / 2.0f);

    // Another 0.1 s of animator time completes the fade. Run becomes current and carries its time
    // on to 0.7 instead of starting over, and the next state reads as empty, with hash 0.
    animator->Update(0.05f);
    EXPECT_FALSE(animator->IsInTransition(0));
    EXPECT_TRUE(Current().IsName("Run"));
    EXPECT_FLOAT_EQ(Current().normalizedTime, 0.7f);
    EXPECT_EQ(Next().fullPathHash, 0);
}

TEST_F(Animators, CrossFadeMeasuresItsDurationInTheCurrentStatesLength) {
    animator->CrossFade("Attack", 0.25f, 0, 0.5f);  // 0.25 of Idle's 2 s; half of Attack's 1.5 s
    animator->Update(0.0f);
    EXPECT_FLOAT_EQ(animator->GetAnimatorTransitionInfo(0).duration, 0.5f);
    EXPECT_FLOAT_EQ(Next().normalizedTime, 0.5f);
    // This update is exactly as long as the fade, so the transition ends within it. Attack started
    // at 0.75 s and advances 0.5 s, since AtkSpeed is 1 by default.
    animator->Update(0.5f);
    EXPECT_TRUE(Current().IsName("Attack"));
    EXPECT_FLOAT_EQ(Current().normalizedTime, (0.75f + 0.5f) / 1.5f);

    // A zero duration is a jump.
    animator->CrossFade("Idle", 0.0f);
    animator->Update(0.0f);
    EXPECT_FALSE(animator->IsInTransition(0));
    EXPECT_TRUE(Current().IsName("Idle"));
}

TEST_F(Animators, HasStateTakesShortAndFullHashes) {
    EXPECT_TRUE(animator->HasState(0, Animator::StringToHash("Run")));
    EXPECT_TRUE(animator->HasState(0, Animator::StringToHash("Base Layer.Run")));
    EXPECT_FALSE(animator->HasState(1, Animator::StringToHash("Run")));
    EXPECT_TRUE(animator->HasState(1, Animator::StringToHash("Upper.Wave")));
    EXPECT_FALSE(animator->HasState(0, Animator::StringToHash("Upper.Wave")));
    // A layer index out of range answers false, just as an unknown state does.
    EXPECT_FALSE(animator->HasState(7, Animator::StringToHash("Run")));
}

TEST_F(Animators, UnknownStatesAndLayersChangeNothing) {
    animator->Play("Fly");
    EXPECT_TRUE(log.Contains(LogType::Warning, "State could not be found"));
    // Run exists but layer 5 does not. A bad layer is logged as an error, while an unknown state
    // name is only a warning.
    animator->CrossFade("Run", 0.1f, 5);
    EXPECT_TRUE(log.Contains(LogType::Error, "Invalid Layer Index"));
    // Wave lives on Upper only; asking for it on layer 0 must not fall through to the other layer.
    animator->Play("Wave", 0);
    animator->Update(0.0f);
    EXPECT_TRUE(Current().IsName("Idle"));
    EXPECT_EQ(animator->GetCurrentAnimatorStateInfo(9).fullPathHash, 0);

    // An animator without a controller has no layers, and both Play and Update must cope with
    // that.
    Animator* bare = GameObject::Create("bare")->AddComponent<Animator>();
    bare->Play("Idle");
    bare->Update(0.1f);
    EXPECT_EQ(bare->layerCount(), 0);
}

TEST_F(Animators, ParametersKeepTheirTypes) {
    EXPECT_FLOAT_EQ(animator->GetFloat("AtkSpeed"), 1.0f);
    EXPECT_TRUE(animator->GetBool("Grounded"));
    animator->SetInteger("Combo", 3);
    EXPECT_EQ(animator->GetInteger(Animator::StringToHash("Combo")), 3);
    animator->SetTrigger("Jump");
    // A trigger is read through GetBool: true once set, false after ResetTrigger.
    EXPECT_TRUE(animator->GetBool("Jump"));
    animator->ResetTrigger("Jump");
    EXPECT_FALSE(animator->GetBool("Jump"));

    log.Clear();
    animator->SetFloat("Speed", 1.0f);
    EXPECT_TRUE(log.Contains(LogType::Warning, "Parameter 'Speed' does not exist."));
    // A setter of the wrong type is refused with a warning, not converted: Combo stays at 3 and
    // does not become 2.
    animator->SetFloat("Combo", 2.5f);
    EXPECT_TRUE(log.Contains(LogType::Warning, "Parameter 'Combo' is a Int, not a Float."));
    EXPECT_EQ(animator->GetInteger("Combo"), 3);
}

TEST_F(Animators, TheFrameDriverUpdatesEnabledAnimators) {
    engine.Tick(0.25);
    EXPECT_FLOAT_EQ(Current().normalizedTime, 0.125f);
    animator->set_enabled(false);
    engine.Tick(0.25);
    EXPECT_FLOAT_EQ(Current().normalizedTime, 0.125f);
    animator->set_enabled(true);
    animator->gameObject()->SetActive(false);
    // Neither a disabled component nor one on an inactive object advances. The time is kept
    // meanwhile, so the last tick adds 0.125 to the earlier 0.125.
    engine.Tick(0.25);
    animator->gameObject()->SetActive(true);
    engine.Tick(0.25);
    EXPECT_FLOAT_EQ(Current().normalizedTime, 0.25f);
}

TEST_F(Animators, ControllerListsEachClipOnceAndRejectsDuplicates) {
    const auto clips = controller->animationClips();
    // Five states use four clips, because Idle on both layers shares one. The list follows the
    // order of first use, which puts wave_clip at index 3.
    ASSERT_EQ(clips.size(), 4u);
    EXPECT_EQ(clips[0]->name(), "idle_clip");
    EXPECT_EQ(clips[3]->name(), "wave_clip");
    EXPECT_FALSE(controller->AddState(0, S("Run", run)));
    EXPECT_FALSE(controller->AddState(4, S("Swim")));
    // Parameter names are unique across types: Combo already exists as an Int, so a Float of that
    // name is refused too.
    EXPECT_FALSE(controller->AddParameter(P("Combo", AnimatorControllerParameterType::Float)));
    EXPECT_TRUE(controller->SetDefaultState(0, "Run"));
    // The new default is read when an animator is given the controller, so one attached after the
    // change starts in Run.
    Animator* other = GameObject::Create("other")->AddComponent<Animator>();
    other->set_runtimeAnimatorController(controller);
    EXPECT_TRUE(other->GetCurrentAnimatorStateInfo(0).IsName("Run"));
}

}  // namespace
}  // namespace OvraEngine::testing
