/*
 * Checks when coroutines resume, what stops them and that stopping frees their frames. The sample
 * routines push stamped steps such as "n.end@2" to a trace, and the tests tick the engine and
 * compare the whole trace, so a step in the wrong frame or order fails. A routine runs up to its
 * first wait inside StartCoroutine, which before the first tick means frame 0. Guard counts live
 * routine frames and has to be back at zero by the end of each test that uses it, as its counter
 * is static and shared between them.
 */
#include <gtest/gtest.h>

#include "tests/engine/core/core_test_util.h"

namespace OvraEngine::testing {
namespace {

using Coroutines = CoreTest;
using ::testing::ElementsAre;

struct Host : ScriptBehaviour {};

// The trace is the recorder's static journal, which the fixture clears for each test.
std::vector<std::string>& Trace() { return Recorder::Journal(); }

// Records the frame and phase in which each step of a routine runs.
std::string Stamp(const std::string& what) { return what + "@" + std::to_string(Time::frameCount()); }

// The wait is taken by value and so lives in the coroutine frame as long as it is needed. One
// trace entry means the routine is still waiting, two mean that it has ended.
Coroutine Waits(YieldInstruction y, std::string name) {
    Trace().push_back(Stamp(name + ".begin"));
    co_await y;
    Trace().push_back(Stamp(name + ".end"));
}

TEST_F(Coroutines, BodyRunsAtOnceAndYieldNullResumesNextFrame) {
    auto* h = GameObject::Create("H")->AddComponent<Host>();
    engine.Tick(0.1);  // frame 1
    h->StartCoroutine(Waits(WaitForNextFrame(), "n"));
    EXPECT_THAT(Trace(), ElementsAre("n.begin@1"));
    engine.Tick(0.1);
    EXPECT_THAT(Trace(), ElementsAre("n.begin@1", "n.end@2"));
}

struct WaitCase {
    const char* name;
    float timeScale;
    YieldInstruction wait;
    int resumeFrame;  // -1: not within 20 frames
};

// Each tick is 0.1 seconds. A wait of 0.3 ends in frame 3 at full speed, in frame 6 at half speed
// (0.05 per frame) and not at all at scale 0, unless it counts real time. Zero seconds still waits
// for the next frame.
TEST_F(Coroutines, SecondsAreScaledUnlessRealtime) {
    const WaitCase cases[] = {
        {"scaled", 1.0f, WaitForSeconds(0.3), 3},
        {"scaled-half-speed", 0.5f, WaitForSeconds(0.3), 6},
        {"scaled-paused", 0.0f, WaitForSeconds(0.3), -1},
        {"realtime-paused", 0.0f, WaitForSecondsRealtime(0.3), 3},
        {"zero-seconds", 1.0f, WaitForSeconds(0), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine per case restarts the frame count at 0 and becomes the current one, so it
        // is this engine that must be ticked and not the fixture's.
        Engine local;
        // The journal outlives the engine, and leftover entries would break the size check below.
        Trace().clear();
        Time::set_timeScale(c.timeScale);
        auto* h = GameObject::Create("H")->AddComponent<Host>();
        h->StartCoroutine(Waits(c.wait, "w"));  // between frames: frame 0
        int resumed = -1;
        for (int f = 1; f <= 20 && resumed < 0; ++f) {
            local.Tick(0.1);
            if (Trace().size() == 2) resumed = f;
        }
        EXPECT_EQ(resumed, c.resumeFrame);
    }
}

struct PhaseProbe : ScriptBehaviour {
    void LateUpdate() override { Trace().push_back(Stamp("late")); }
};

Coroutine EndOfFrameLoop() {
    for (int i = 0; i < 2; ++i) {
        co_yield WaitForEndOfFrame();
        Trace().push_back(Stamp("eof"));
    }
}

TEST_F(Coroutines, EndOfFrameResumesAfterLateUpdateOfTheSameFrame) {
    auto* h = GameObject::Create("H")->AddComponent<PhaseProbe>();
    h->StartCoroutine(EndOfFrameLoop());
    Frames(2);
    EXPECT_THAT(Trace(), ElementsAre("late@1", "eof@1", "late@2", "eof@2"));
}

// With frames = 2 it begins in frame 0, is resumed in frames 1 and 2, and reaches its end in the
// same step as the second resume.
Coroutine Child(int frames) {
    Trace().push_back(Stamp("child.begin"));
    for (int i = 0; i < frames; ++i) co_yield nullptr;
    Trace().push_back(Stamp("child.end"));
}

Coroutine Parent() {
    Trace().push_back(Stamp("parent.begin"));
    // The child's first part runs at once, in the parent's frame, and the parent goes on in the
    // frame where the child ends, without losing another.
    co_await Child(2);
    Trace().push_back(Stamp("parent.after"));
}

TEST_F(Coroutines, NestedRoutineRunsToItsEndBeforeTheParentGoesOn) {
    auto* h = GameObject::Create("H")->AddComponent<Host>();
    h->StartCoroutine(Parent());
    Frames(3);
    EXPECT_THAT(Trace(), ElementsAre("parent.begin@0", "child.begin@0", "child.end@2", "parent.after@2"));
}

TEST_F(Coroutines, WaitingOnAStartedHandle) {
    auto* h = GameObject::Create("H")->AddComponent<Host>();
    CoroutineHandle child = h->StartCoroutine(Child(1));
    // The handle is a parameter and not a capture, so it is kept in the coroutine frame.
    auto waiter = [](CoroutineHandle c) -> Coroutine {
        co_await c;
        Trace().push_back(Stamp("waiter"));
    };
    h->StartCoroutine(waiter(child));
    EXPECT_TRUE(child.running());
    Frames(2);
    EXPECT_FALSE(child.running());
    EXPECT_THAT(Trace(), ElementsAre("child.begin@0", "child.end@1", "waiter@1"));
}

// Counts live frames: a stopped coroutine must destroy its frame (and so its locals).
struct Guard {
    static int& Live() {
        static int n = 0;
        return n;
    }
    Guard() { ++Live(); }
    ~Guard() { --Live(); }
};

// Has no way out of its loop, so its Guard goes away only when the suspended frame itself is
// destroyed.
Coroutine Forever() {
    Guard g;
    for (;;) {
        co_yield nullptr;
        Trace().push_back("tick");
    }
}

TEST_F(Coroutines, DeactivatingTheObjectStopsAndFreesTheRoutine) {
    GameObject* go = GameObject::Create("H");
    auto* h = go->AddComponent<Host>();
    CoroutineHandle c = h->StartCoroutine(Forever());
    Frames(2);
    EXPECT_EQ(Trace().size(), 2u);
    EXPECT_EQ(Guard::Live(), 1);
    go->SetActive(false);
    // Checked before another tick: deactivation frees the frame at once, not in the next frame.
    EXPECT_EQ(Guard::Live(), 0);
    EXPECT_FALSE(c.running());
    go->SetActive(true);
    Frames(2);
    EXPECT_EQ(Trace().size(), 2u) << "a stopped routine does not come back on reactivation";
}

TEST_F(Coroutines, DisablingTheBehaviourKeepsItRunning) {
    auto* h = GameObject::Create("H")->AddComponent<Host>();
    h->StartCoroutine(Forever());
    // Disabling the behaviour differs from deactivating its object: the routine keeps ticking
    // until the behaviour is destroyed.
    h->set_enabled(false);
    Frames(2);
    EXPECT_EQ(Trace().size(), 2u);
    Object::DestroyImmediate(h);
    EXPECT_EQ(Guard::Live(), 0);
}

TEST_F(Coroutines, StartOnInactiveObjectIsRefused) {
    GameObject* go = GameObject::Create("H");
    auto* h = go->AddComponent<Host>();
    go->SetActive(false);
    CoroutineHandle c = h->StartCoroutine(Forever());
    EXPECT_FALSE(c);
    // Shows that a refused start leaves no routine frame behind, whose Guard would otherwise stay
    // counted.
    EXPECT_EQ(Guard::Live(), 0);
    EXPECT_TRUE(log.Contains(LogType::Error, "inactive"));
}

Coroutine StopsItself(ScriptBehaviour* self) {
    Guard g;
    co_yield nullptr;
    // The routine is running here, and a coroutine may be destroyed only while it is suspended, so
    // its frame has to survive until the next co_yield.
    self->StopAllCoroutines();
    Trace().push_back("after-stop");  // runs: stopping takes effect at the next wait
    co_yield nullptr;
    Trace().push_back("never");
}

TEST_F(Coroutines, StoppingFromInsideTakesEffectAtTheNextWait) {
    auto* h = GameObject::Create("H")->AddComponent<Host>();
    h->StartCoroutine(StopsItself(h));
    Frames(3);
    EXPECT_THAT(Trace(), ElementsAre("after-stop"));
    EXPECT_EQ(Guard::Live(), 0);
}

Coroutine Throws() {
    // Waiting once moves the throw out of StartCoroutine and into a tick, where the engine has to
    // catch it and log it.
    co_yield nullptr;
    throw std::runtime_error("coroutine failed");
}

TEST_F(Coroutines, ExceptionEndsTheRoutineAndIsLogged) {
    auto* h = GameObject::Create("H")->AddComponent<Host>();
    CoroutineHandle c = h->StartCoroutine(Throws());
    Frames(2);
    EXPECT_FALSE(c.running());
    EXPECT_TRUE(log.Contains(LogType::Exception, "coroutine failed"));
}

TEST_F(Coroutines, WaitsForAnAsyncOperation) {
    auto* h = GameObject::Create("H")->AddComponent<Host>();
    auto op = std::make_shared<AsyncOperation>();
    int callbacks = 0;
    op->AddCompletedHandler([&](AsyncOperation& o) {
        EXPECT_TRUE(o.isDone());
        ++callbacks;
    });
    h->StartCoroutine(Waits(WaitFor(op), "op"));
    Frames(3);
    // Three frames pass without progress, and the single entry shows that the waiter has not
    // moved.
    EXPECT_EQ(Trace().size(), 1u);
    op->SetProgress(0.5f);
    EXPECT_FLOAT_EQ(op->progress(), 0.5f);
    op->Complete();
    // Completing twice must not call the handlers again.
    op->Complete();
    EXPECT_EQ(callbacks, 1);
    engine.Tick(0.1);
    // Complete itself did not resume the waiter; the next tick did, and that is frame 4.
    EXPECT_EQ(Trace().back(), "op.end@4");
    // A handler added after completion is called at once.
    op->AddCompletedHandler([&](AsyncOperation&) { ++callbacks; });
    EXPECT_EQ(callbacks, 2);
}

TEST_F(Coroutines, FixedUpdateWaitResumesAfterEachFixedStep) {
    Time::set_fixedDeltaTime(0.05f);
    auto* h = GameObject::Create("H")->AddComponent<Host>();
    auto loop = []() -> Coroutine {
        for (;;) {
            co_yield WaitForFixedUpdate();
            Trace().push_back(Stamp("fixed"));
        }
    };
    h->StartCoroutine(loop());
    // Both steps fall in the same frame, so the two stamps carry the same number.
    engine.Tick(0.1);  // two fixed steps
    EXPECT_THAT(Trace(), ElementsAre("fixed@1", "fixed@1"));
}

// Step does one piece of work, sets the wait that follows it and returns whether there is more to
// do. The third call returns false, so the wait it sets is not used.
struct StepSource : CoroutineSource {
    int steps = 0;
    bool Step(YieldInstruction& next) override {
        Trace().push_back(Stamp("step" + std::to_string(steps)));
        next = steps == 0 ? WaitForSeconds(0.15) : WaitForNextFrame();
        return ++steps < 3;
    }
};

TEST_F(Coroutines, ResumableSourceStepsLikeARoutine) {
    auto* h = GameObject::Create("H")->AddComponent<Host>();
    h->StartCoroutine(std::make_unique<StepSource>());
    Frames(4);
    // The first step runs at the start. The wait of 0.15 has passed by 0.2, in frame 2, and the
    // next-frame wait leads to frame 3. The fourth tick adds nothing.
    EXPECT_THAT(Trace(), ElementsAre("step0@0", "step1@2", "step2@3"));
}

TEST_F(Coroutines, WaitUntilChecksEachFrame) {
    auto* h = GameObject::Create("H")->AddComponent<Host>();
    bool flag = false;
    h->StartCoroutine(Waits(WaitUntil([&] { return flag; }), "u"));
    Frames(2);
    // Set between frames 2 and 3, the flag is noticed when the condition is checked in frame 3.
    flag = true;
    engine.Tick(0.1);
    EXPECT_THAT(Trace(), ElementsAre("u.begin@0", "u.end@3"));
}

}  // namespace
}  // namespace OvraEngine::testing
