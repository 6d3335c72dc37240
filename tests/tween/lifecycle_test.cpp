// Life cycle of one tween: the callback order of the positioning step, loops, delays, direction,
// from and relative modes, and the controls.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tween_fixture.h"

namespace ovra::Tweening::testing {
namespace {

using S = TweenSettingExtensions;

// One scripted step of a scenario. Only Advance (as a time step) and SetValue (as the value to
// write) read `arg`; the other kinds ignore it, so the table can leave it at its default.
struct Action {
    enum Kind { Advance, PlayBackwards, PlayForward, Pause, Play, Rewind, Restart, SetValue } kind;
    float arg = 0.0f;
};
Action Adv(float dt) { return {Action::Advance, dt}; }

// One row of the table: a setup, the steps to run, and what must be seen after each of them.
// `events` and `values` both follow `steps` one to one, so adding a step means extending both.
struct Scenario {
    const char* name;
    // May be null for a tween with default settings; the test checks it first, because calling an
    // empty std::function throws.
    std::function<void(const TweenPtr<FloatTweener>&)> configure;
    std::vector<Action> steps;
    // Callbacks of each step joined by spaces, steps separated by " | ".
    std::string events;
    // Must have exactly one entry per step; a different length fails the test before the values
    // are compared.
    std::vector<float> values;  // value after each step
    bool registered;            // still held by the manager at the end
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter; without it, the
// output would be a dump of the struct's bytes.
void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.name; }

class LifecycleTest : public TweenTest, public ::testing::WithParamInterface<Scenario> {};

// Runs one row on a tween from 0 to 10 over 1 second, so the expected value is ten times the
// position within the loop. The local handle `t` keeps the tween readable after a Kill, which the
// final check of its id relies on.
TEST_P(LifecycleTest, CallbackSequenceAndValues) {
    const Scenario& sc = GetParam();
    auto t = FloatTween(0.0f, 10.0f, 1.0f);
    if (sc.configure) sc.configure(t);
    // Comes after the configuration, so the log covers the steps alone.
    Record(t);
    std::string seen;
    std::vector<float> values;
    for (size_t i = 0; i < sc.steps.size(); ++i) {
        const Action& s = sc.steps[i];
        // Emptied before each step, so that Events() afterwards holds just the callbacks of that
        // step.
        events_.clear();
        switch (s.kind) {
            case Action::Advance: Step(s.arg); break;
            case Action::PlayBackwards: S::PlayBackwards(t); break;
            case Action::PlayForward: S::PlayForward(t); break;
            case Action::Pause: S::Pause(t); break;
            case Action::Play: S::Play(t); break;
            case Action::Rewind: TweenManager::Rewind(t.get(), true); break;
            case Action::Restart: S::Restart(t); break;
            // Writes the animated variable directly, as outside code would; a relative tween not
            // yet started then takes this as its start.
            case Action::SetValue: value_ = s.arg; break;
        }
        // A silent step still adds its separator. In PauseAndPlay the step taken while paused
        // leaves two spaces between two bars, and a silent first step makes the text begin with "
        // | ".
        seen += (i ? " | " : "") + Events();
        values.push_back(value_);
    }
    EXPECT_EQ(seen, sc.events);
    // An ASSERT, because the loop below indexes both vectors with the same counter.
    ASSERT_EQ(values.size(), sc.values.size());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], sc.values[i], 1e-5) << "after step " << i;
    EXPECT_EQ(t->active_id_ >= 0, sc.registered);
}

// Expected values follow from the summed time. ThreeLoopsInOneFrame: 0.5 + 3.25 = 3.75, so three
// loop ends are crossed, StepComplete fires once for the frame, and the value is 7.5.
// DelayLeftoverUsedInTheSameFrame: 0.25 + 0.5 - 0.5 of delay leaves 0.25, so 2.5.
// RelativeUsesTheValueAtStartup: the start is 4 and the end 4 + 10 = 14, so halfway is 9.
// PlayBackwards fires Play only where completion had paused the tween, not where it was still
// playing.
const Scenario kScenarios[] = {
    {"SingleLoop", nullptr, {Adv(0.5f), Adv(0.5f)}, "Start Play Update | Update StepComplete Complete Kill", {5, 10}, false},
    {"AutoKillOffStopsAtTheEnd",
     [](auto& t) { S::SetAutoKill(t, false); },
     {Adv(0.5f), Adv(0.75f), Adv(1.0f)},
     "Start Play Update | Update StepComplete Complete Pause | ",
     {5, 10, 10},
     true},
    {"EndlessNeverCompletes",
     [](auto& t) { S::SetLoops(t, -1); },
     {Adv(0.5f), Adv(0.75f), Adv(1.0f)},
     "Start Play Update | Update StepComplete | Update StepComplete",
     {5, 2.5f, 2.5f},
     true},
    {"ThreeLoopsInOneFrame",
     [](auto& t) { S::SetLoops(t, 5); },
     {Adv(0.5f), Adv(3.25f)},
     "Start Play Update | Update StepComplete",
     {5, 7.5f},
     true},
    {"AllLoopsInOneFrame",
     [](auto& t) { S::SetLoops(t, 3); },
     {Adv(3.5f)},
     "Start Play Update StepComplete Complete Kill",
     {10},
     false},
    {"RestartLoopsJumpBack",
     [](auto& t) { S::SetLoops(t, 2, LoopType::Restart); },
     {Adv(0.5f), Adv(0.5f), Adv(0.25f), Adv(0.75f)},
     "Start Play Update | Update StepComplete | Update | Update StepComplete Complete Kill",
     {5, 10, 2.5f, 10},
     false},
    {"YoyoBoundaries",
     [](auto& t) { S::SetLoops(t, 2, LoopType::Yoyo); },
     {Adv(0.5f), Adv(0.5f), Adv(0.5f), Adv(0.5f)},
     "Start Play Update | Update StepComplete | Update | Update StepComplete Complete Kill",
     {5, 10, 5, 0},
     false},
    {"BackwardToTheStart",
     [](auto& t) { S::SetAutoKill(t, false); },
     {Adv(1.0f), {Action::PlayBackwards}, Adv(0.25f), Adv(1.0f)},
     "Start Play Update StepComplete Complete Pause | Play | Update StepComplete | Update Rewind StepComplete Pause",
     {10, 10, 7.5f, 0},
     true},
    {"DelayLeftoverUsedInTheSameFrame",
     [](auto& t) { S::SetDelay(t, 0.5f); },
     {Adv(0.25f), Adv(0.5f), Adv(0.75f)},
     " | Start Play Update | Update StepComplete Complete Kill",
     {0, 2.5f, 10},
     false},
    {"FromWritesAtOnce",
     [](auto& t) { S::From(S::SetDelay(t, 0.5f)); },
     {Adv(0.25f), Adv(0.75f), Adv(0.5f)},
     " | Start Play Update | Update StepComplete Complete Kill",
     {10, 5, 0},
     false},
    {"RelativeUsesTheValueAtStartup",
     [](auto& t) { S::SetRelative(t); },
     {{Action::SetValue, 4.0f}, Adv(0.5f), Adv(0.5f)},
     " | Start Play Update | Update StepComplete Complete Kill",
     {4, 9, 14},
     false},
    {"PauseAndPlay",
     nullptr,
     {Adv(0.25f), {Action::Pause}, Adv(0.5f), {Action::Play}, Adv(0.25f)},
     "Start Play Update | Pause |  | Play | Update",
     {2.5f, 2.5f, 2.5f, 2.5f, 5},
     true},
    {"RestartRewindsAndPlays",
     [](auto& t) { S::SetAutoKill(t, false); },
     {Adv(1.0f), {Action::Restart}, Adv(0.5f)},
     "Start Play Update StepComplete Complete Pause | Update Rewind Play | Update",
     {10, 0, 5},
     true},
    {"PlayForwardAfterBackward",
     [](auto& t) { S::SetAutoKill(t, false); },
     {Adv(0.5f), {Action::PlayBackwards}, Adv(0.25f), {Action::PlayForward}, Adv(0.25f)},
     "Start Play Update |  | Update |  | Update",
     {5, 5, 2.5f, 2.5f, 5},
     true},
};

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, LifecycleTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

class TweenControlTest : public TweenTest {};

TEST_F(TweenControlTest, PlayOfACompletedForwardTweenIsRefusedButBackwardsPlays) {
    auto t = S::SetAutoKill(FloatTween(0, 10, 1), false);
    // Overshoots the 1 second duration, yet the position stops at the end: half a second backwards
    // then gives 5. Auto-kill is off so that the completed tween stays registered.
    Step(2.0f);
    ASSERT_TRUE(t->is_complete_);
    EXPECT_FALSE(TweenManager::Play(t.get()));
    EXPECT_TRUE(TweenManager::PlayBackwards(t.get()));
    Step(0.5f);
    EXPECT_FLOAT_EQ(value_, 5.0f);
}

TEST_F(TweenControlTest, RewindAtTheStartReportsOnlyTheDelayChange) {
    auto t = S::SetDelay(FloatTween(0, 10, 1), 1.0f);
    Record(t);
    Step(0.25f);  // inside the delay: started neither
    // Called by hand, since the 0.25 step ends within the 1.0 delay; the rewinds below then meet a
    // tween that is set up but still at position 0.
    t->Startup();
    // Already at the start: the answer tells whether the delay state changed; nothing fires.
    EXPECT_TRUE(TweenManager::Rewind(t.get(), true));    // 0.25 of delay elapsed -> re-armed
    EXPECT_FALSE(TweenManager::Rewind(t.get(), true));   // nothing left to re-arm
    EXPECT_TRUE(TweenManager::Rewind(t.get(), false));   // delay skipped
    EXPECT_FALSE(TweenManager::Rewind(t.get(), false));  // already skipped
    EXPECT_EQ(Events(), "");
}

TEST_F(TweenControlTest, RewindMovesBackAndPausesAPlayingTween) {
    auto t = FloatTween(0, 10, 1);
    Step(0.5f);
    // Recording begins after the first step, which keeps its Start, Play and Update out of the
    // log.
    Record(t);
    EXPECT_TRUE(TweenManager::Rewind(t.get(), false));
    EXPECT_EQ(Events(), "Update Rewind Pause");
    EXPECT_FLOAT_EQ(value_, 0.0f);
    EXPECT_FALSE(t->is_playing_);
}

TEST_F(TweenControlTest, RestartOfANeverPlayedTweenKeepsItsDelayAndStart) {
    // Restart fires onPlay only for a tween that already played and is past its delay; a tween
    // that never played waits for its re-armed delay and then fires onStart and onPlay.
    auto t = S::SetDelay(FloatTween(0, 10, 1), 0.5f);
    Record(t);
    S::Pause(t);
    // Drops what the Pause above logged, leaving only the callbacks of Restart.
    events_.clear();
    S::Restart(t);
    EXPECT_EQ(Events(), "Update");  // the rewind positions (and applies) the start, nothing more
    EXPECT_FALSE(t->is_played_once_);
    EXPECT_FALSE(t->is_complete_delay_);
    events_.clear();
    Step(0.25f);
    EXPECT_EQ(Events(), "");  // still waiting for the delay
    // 0.25 + 0.5 = 0.75 since the restart, less the 0.5 delay, leaves 0.25 of play and a value of
    // 2.5.
    Step(0.5f);
    EXPECT_EQ(Events(), "Start Play Update");
    EXPECT_FLOAT_EQ(value_, 2.5f);
}

TEST_F(TweenControlTest, RestartOfAPausedPlayedTweenFiresPlay) {
    auto t = FloatTween(0, 10, 1);
    Step(0.5f);
    // Paused before recording starts, so the log has no Pause and Restart has a stopped tween to
    // resume.
    S::Pause(t);
    Record(t);
    S::Restart(t);
    EXPECT_EQ(Events(), "Update Rewind Play");
    EXPECT_TRUE(t->is_playing_);
}

TEST_F(TweenControlTest, KillingItselfInOnStartStopsBeforeTheValueIsApplied) {
    auto t = FloatTween(3, 10, 1);
    Record(t);
    // Takes the place of the recorder's own onStart, hence the "Start" pushed by hand. With the
    // tween killed here, neither Play nor Update follows and the value stays at 3.
    S::OnStart(t, [&] {
        events_.push_back("Start");
        S::Kill(t);
    });
    Step(0.5f);
    EXPECT_EQ(Events(), "Start Kill");
    EXPECT_FLOAT_EQ(value_, 3.0f);
    EXPECT_LT(t->active_id_, 0);
}

TEST_F(TweenControlTest, CallbackMayReplaceOrClearItselfWhileRunning) {
    auto t = FloatTween(0, 10, 1);
    const std::string tag(64, 'a');  // large enough to live outside any small buffer
    // The callbacks capture a weak handle: a TweenPtr stored in the tween's own callback would
    // keep the tween alive through itself.
    OvraEngine::WeakRef<FloatTweener> weak(t.get());
    S::OnUpdate(t, [this, weak, tag] {
        S::OnUpdate(TweenPtr<FloatTweener>(weak), [this] { events_.push_back("second"); });  // destroys nothing still running
        events_.push_back(tag.substr(0, 1));                              // the running callable's own capture
    });
    S::OnComplete(t, [this, weak] {
        // Cleared before the push below, which still reads the captured `this`; the running
        // callable must therefore outlive its own removal.
        weak->MutableRare().onComplete = nullptr;
        events_.push_back("complete");
    });
    Step(0.5f);
    // The second step runs the replacement onUpdate, then reaches 1.0 and completes, which gives
    // "second complete" after the first step's "a".
    Step(0.5f);
    EXPECT_EQ(Events(), "a second complete");
}

TEST_F(TweenControlTest, GotoModesSuppressTheirCallbacks) {
    auto t = S::SetAutoKill(FloatTween(0, 10, 1), false);
    Record(t);
    EXPECT_FALSE(t->DoGoto(0.5f, 0, UpdateMode::IgnoreOnUpdate));
    EXPECT_EQ(Events(), "");  // a seek fires neither onStart nor onPlay
    EXPECT_FLOAT_EQ(value_, 5.0f);
    // Reaching the end normally logs Update, StepComplete, Complete and Pause when auto-kill is
    // off; this mode drops the two completion callbacks and still pauses the tween.
    EXPECT_FALSE(t->DoGoto(1.0f, 1, UpdateMode::IgnoreOnComplete));
    EXPECT_EQ(Events(), "Update Pause");
    EXPECT_FLOAT_EQ(value_, 10.0f);
}

}  // namespace
}  // namespace ovra::Tweening::testing
