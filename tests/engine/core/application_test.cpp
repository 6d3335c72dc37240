/*
 * Checks how the engine passes application events to handlers and behaviours, how it keeps time,
 * and in which order it runs a frame. Most tests set some state, add a small probe behaviour, tick
 * the engine by known amounts and compare what the probe collected. Static calls such as Time,
 * Screen and GameObject::Find act on the current engine, which is the fixture's own unless a test
 * opens a nested one. Expected counts add up over the ticks of a test, so inserting or reordering
 * a tick changes the numbers after it.
 */
#include <gtest/gtest.h>

#include "tests/engine/core/core_test_util.h"

namespace OvraEngine::testing {
namespace {

using AppAndTime = CoreTest;

// Turns each message into a word, so one vector shows both which messages arrived and in what
// order. The bool picks the word: true is "pause" or "focus", false is "resume" or "blur".
struct AppProbe : ScriptBehaviour {
    std::vector<std::string> got;
    void OnApplicationPause(bool p) override { got.push_back(p ? "pause" : "resume"); }
    void OnApplicationFocus(bool f) override { got.push_back(f ? "focus" : "blur"); }
    void OnApplicationQuit() override { got.push_back("quit"); }
};

TEST_F(AppAndTime, AnyRefusingQuitHandlerRefusesAndAllAreAsked) {
    auto* probe = GameObject::Create("P")->AddComponent<AppProbe>();
    int asked = 0, quitting = 0;
    // The first handler captures this by reference, so changing it later turns a refusal into
    // consent without registering a new handler.
    bool allow = false;
    Application::AddWantsToQuit([&] {
        ++asked;
        return allow;
    });
    Application::AddWantsToQuit([&] {
        ++asked;
        return true;
    });
    Application::AddQuitting([&] { ++quitting; });

    EXPECT_FALSE(Application::Quit());
    // The first handler already refused, yet the second was asked too: the answers are gathered
    // without stopping at the first false.
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(Application::quitRequested());
    EXPECT_TRUE(Application::isPlaying());
    EXPECT_EQ(quitting, 0);

    allow = true;
    EXPECT_TRUE(Application::Quit(3));
    EXPECT_TRUE(Application::quitRequested());
    EXPECT_EQ(Application::exitCode(), 3);
    EXPECT_FALSE(Application::isPlaying());
    EXPECT_EQ(quitting, 1);
    EXPECT_EQ(probe->got, std::vector<std::string>{"quit"});
    // Quitting again after a successful quit still reports true but must not run the quitting
    // handlers a second time.
    EXPECT_TRUE(Application::Quit());
    EXPECT_EQ(quitting, 1) << "quitting runs once";
}

TEST_F(AppAndTime, PlatformEventsReachHandlersAndBehaviours) {
    auto* probe = GameObject::Create("P")->AddComponent<AppProbe>();
    auto* off = GameObject::Create("Off")->AddComponent<AppProbe>();
    // Disabled before the events are sent, so this probe must stay empty while the enabled one
    // records.
    off->set_enabled(false);
    std::vector<std::string> seen;
    Application::AddPauseChanged([&](bool p) { seen.push_back(p ? "pause" : "resume"); });
    Application::AddFocusChanged([&](bool f) { seen.push_back(f ? "focus" : "blur"); });
    Application::AddLowMemory([&] { seen.push_back("low"); });
    const int audio = Application::AddAudioConfigurationChanged([&](bool d) { seen.push_back(d ? "audio-device" : "audio"); });
    Application::SendPause(true);
    Application::SendFocus(false);
    Application::SendLowMemory();
    Application::SendAudioConfigurationChanged(true);
    // The handler is removed between two audio events. The second one would have added "audio",
    // and its absence from the list shows that the returned id was enough to remove it.
    Application::RemoveHandler(audio);
    Application::SendAudioConfigurationChanged(false);
    EXPECT_EQ(seen, (std::vector<std::string>{"pause", "blur", "low", "audio-device"}));
    // The low-memory and audio events leave no entry here because AppProbe overrides no callback
    // for them.
    EXPECT_EQ(probe->got, (std::vector<std::string>{"pause", "blur"}));
    EXPECT_TRUE(off->got.empty());
    EXPECT_TRUE(Application::isPaused());
    EXPECT_EQ(Application::platformName(), "Linux");
}

// Counts fixed steps apart from frames, since one tick can run several fixed steps or none.
struct Counter : ScriptBehaviour {
    int fixed = 0, updates = 0;
    void FixedUpdate() override { ++fixed; }
    void Update() override { ++updates; }
};

TEST_F(AppAndTime, FixedStepsFollowScaledTimeAndTheFrameCap) {
    auto* c = GameObject::Create("C")->AddComponent<Counter>();
    Time::set_fixedDeltaTime(0.1f);
    // 0.25 holds two steps of 0.1 and leaves about 0.05, which carries over to the next tick.
    engine.Tick(0.25);
    EXPECT_EQ(c->fixed, 2);
    engine.Tick(0.05);  // accumulated 0.3
    EXPECT_EQ(c->fixed, 3);
    Time::set_maximumDeltaTime(0.2f);
    engine.Tick(5.0);  // a stall counts as at most 0.2
    // The cap lets 0.2 of the 5 seconds through, which is two more steps. Without it the stall
    // would run about fifty.
    EXPECT_EQ(c->fixed, 5);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.2f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 5.0f);
    // At scale 0 no scaled time builds up, so no fixed step runs, but Update is still called and
    // the frame still counts. That gives four updates for four ticks.
    Time::set_timeScale(0);
    engine.Tick(0.2);
    EXPECT_EQ(c->fixed, 5);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.0f);
    EXPECT_EQ(c->updates, 4);
    EXPECT_EQ(Time::frameCount(), 4);
    // Real time takes the stall in full: 0.25 + 0.05 + 5.0 + 0.2 = 5.5.
    EXPECT_NEAR(Time::realtimeSinceStartup(), 5.5f, 1e-5f);
    // Scaled time takes the capped stall and nothing from the paused tick: 0.25 + 0.05 + 0.2 + 0 =
    // 0.5.
    EXPECT_NEAR(Time::time(), 0.5f, 1e-5f);
    // A negative scale is refused with an error; the scale was 0 before and reads 0 after.
    Time::set_timeScale(-1);
    EXPECT_EQ(Time::timeScale(), 0.0f);
    EXPECT_TRUE(log.Contains(LogType::Error, "timeScale"));
}

struct FixedTimeProbe : ScriptBehaviour {
    std::vector<float> deltas;
    void FixedUpdate() override { deltas.push_back(Time::deltaTime()); }
};

TEST_F(AppAndTime, DeltaTimeInsideAFixedStepIsTheFixedStep) {
    auto* p = GameObject::Create("P")->AddComponent<FixedTimeProbe>();
    Time::set_fixedDeltaTime(0.02f);
    engine.Tick(0.1);
    // Without this check the loop below would pass on an empty list. The number of steps is not
    // compared, as 0.1 and 0.02 have no exact binary form and rounding can shift it by one.
    ASSERT_FALSE(p->deltas.empty());
    for (float d : p->deltas) EXPECT_FLOAT_EQ(d, 0.02f);
}

TEST_F(AppAndTime, ManualClockDrivesTickWithoutArguments) {
    auto clock = std::make_shared<ManualClock>();
    // The test keeps its own pointer to the shared clock, so it can move time on after handing the
    // clock to the engine.
    engine.SetClock(clock);
    clock->Advance(0.125);
    engine.Tick();
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), 0.125f);
    clock->Advance(0.25);
    // Tick takes the time since the previous tick, here 0.25 and not the total, so the real time
    // adds up to 0.375.
    engine.Tick();
    EXPECT_FLOAT_EQ(Time::realtimeSinceStartup(), 0.375f);
}

struct Invoker : ScriptBehaviour {};

TEST_F(AppAndTime, InvokeFiresOnInactiveObjectsAndCanBeCancelled) {
    GameObject* go = GameObject::Create("I");
    auto* b = go->AddComponent<Invoker>();
    std::vector<std::string> fired;
    b->Invoke([&] { fired.push_back("once"); }, 0.25f, "once");
    b->InvokeRepeating([&] { fired.push_back("rep"); }, 0.1f, 0.2f, "rep");
    b->Invoke([&] { fired.push_back("cancelled"); }, 0.1f, "gone");
    b->CancelInvoke("gone");
    // Deactivating the object does not stop its pending invocations, unlike its coroutines.
    go->SetActive(false);
    EXPECT_TRUE(b->IsInvoking("once"));
    EXPECT_FALSE(b->IsInvoking("gone"));

    Frames(3, 0.1);  // t = 0.1 rep, 0.3 once + rep
    // Nothing is due at 0.2. At 0.3 two calls are due, "once" since 0.25 and "rep" since 0.3, and
    // they fire in that order.
    EXPECT_EQ(fired, (std::vector<std::string>{"rep", "once", "rep"}));
    EXPECT_FALSE(b->IsInvoking("once"));
    b->CancelInvoke();
    EXPECT_FALSE(b->IsInvoking());
    // Were it still scheduled, "rep" would fire again at 0.5 and 0.7 within these frames.
    Frames(5, 0.1);
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(AppAndTime, InvokeGoesWithItsBehaviour) {
    auto* b = GameObject::Create("I")->AddComponent<Invoker>();
    int fired = 0;
    b->Invoke([&] { ++fired; }, 0.1f);
    Object::DestroyImmediate(b->gameObject());
    Frames(3);
    EXPECT_EQ(fired, 0);
}

TEST_F(AppAndTime, HooksRunInPhaseOrderAndByOrderWithinAPhase) {
    std::vector<std::string> order;
    struct Late : ScriptBehaviour {
        std::vector<std::string>* order;
        void Update() override { order->push_back("Update"); }
        void LateUpdate() override { order->push_back("LateUpdate"); }
        void OnGUI() override { order->push_back("OnGUI"); }
    };
    auto* l = GameObject::Create("L")->AddComponent<Late>();
    // Set after AddComponent but before the first tick, so no callback runs while the pointer is
    // still unset.
    l->order = &order;
    // A tick of 0.1 stays below this step, so no fixed step takes part in the frame.
    Time::set_fixedDeltaTime(1.0f);
    // Listed out of frame order, so the expected sequence can come from the phases alone and not
    // from the order of registration.
    const std::pair<FramePhase, const char*> phases[] = {
        {FramePhase::EndOfFrame, "EndOfFrame"}, {FramePhase::Render, "Render"},       {FramePhase::GUI, "GUI"},
        {FramePhase::PostRender, "PostRender"}, {FramePhase::PreCull, "PreCull"},     {FramePhase::UIRebuild, "UIRebuild"},
        {FramePhase::LateUpdate, "LateHook"},   {FramePhase::Animation, "Animation"}, {FramePhase::Update, "UpdateHook"},
        {FramePhase::AsyncCompletion, "Async"}, {FramePhase::EarlyUpdate, "Early"},
    };
    // Each hook holds its own copy of the name, while the order vector is shared by reference.
    for (auto [phase, name] : phases) engine.AddHook(phase, [&order, n = std::string(name)] { order.push_back(n); });
    const int second = engine.AddHook(FramePhase::Update, [&] { order.push_back("UpdateHook-late"); }, 10);
    // Registered last but run before the hook without an order, which falls between -10 and 10.
    // Even so, the behaviour's own Update comes ahead of it.
    engine.AddHook(FramePhase::Update, [&] { order.push_back("UpdateHook-early"); }, -10);
    engine.Tick(0.1);
    EXPECT_EQ(order, (std::vector<std::string>{"Early", "Async", "Update", "UpdateHook-early", "UpdateHook",
                                               "UpdateHook-late", "Animation", "LateUpdate", "LateHook", "UIRebuild",
                                               "PreCull", "Render", "PostRender", "OnGUI", "GUI", "EndOfFrame"}));
    order.clear();
    engine.RemoveHook(second);
    engine.Tick(0.1);
    EXPECT_EQ(std::count(order.begin(), order.end(), "UpdateHook-late"), 0);
}

TEST_F(AppAndTime, SettingsAreInjectable) {
    QualitySettings::set_lodBias(2.5f);
    // An index past the end is clamped to the last quality level.
    QualitySettings::SetQualityLevel(99);
    SystemInfo::set_systemMemorySize(1024);
    SystemInfo::set_supportsInstancing(false);
    Screen::SetResolution(800, 600);
    Screen::set_sleepTimeout(Screen::kNeverSleep);
    EXPECT_FLOAT_EQ(QualitySettings::lodBias(), 2.5f);
    EXPECT_EQ(QualitySettings::GetQualityLevel(), static_cast<int>(QualitySettings::names().size()) - 1);
    EXPECT_EQ(SystemInfo::systemMemorySize(), 1024);
    EXPECT_FALSE(SystemInfo::supportsInstancing());
    EXPECT_EQ(Screen::width(), 800);
    EXPECT_EQ(Screen::sleepTimeout(), -1);
    {
        // The new engine becomes current for this block and starts with its own defaults. When it
        // is destroyed, the outer engine and its 2.5 are current again.
        Engine other;  // settings belong to an engine
        EXPECT_FLOAT_EQ(QualitySettings::lodBias(), 1.0f);
    }
    EXPECT_FLOAT_EQ(QualitySettings::lodBias(), 2.5f);
}

TEST_F(AppAndTime, LayersAndMasks) {
    struct Case {
        const char* name;
        int layer;
    } cases[] = {{"Default", 0}, {"TransparentFX", 1}, {"Ignore Raycast", 2}, {"Water", 4}, {"UI", 5}, {"Nope", -1}, {"", -1}};
    for (const auto& c : cases) EXPECT_EQ(LayerMask::NameToLayer(c.name), c.layer) << c.name;
    EXPECT_EQ(LayerMask::LayerToName(4), "Water");
    EXPECT_EQ(LayerMask::LayerToName(40), "");
    // Default gives bit 0 and UI bit 5, so the mask is 1 + 32 = 33. The unknown name adds nothing,
    // where shifting by its -1 would be undefined.
    EXPECT_EQ(LayerMask::GetMask({"Default", "UI", "Nope"}), (1 << 0) | (1 << 5));
    EXPECT_TRUE(LayerMask::SetLayerName(9, "Terrain"));
    // Layer 5 already has a built-in name and refuses a new one, while 9 was free.
    EXPECT_FALSE(LayerMask::SetLayerName(5, "NotUI"));
    EXPECT_EQ(LayerMask::NameToLayer("Terrain"), 9);
    LayerMask::ResetLayers();
    EXPECT_EQ(LayerMask::NameToLayer("Terrain"), -1);
    GameObject* go = GameObject::Create("G");
    go->set_layer(32);
    EXPECT_EQ(go->layer(), 0);
    // The count covers the whole test, so the failed lookups and the refused rename must have
    // logged nothing beyond the one error allowed here.
    EXPECT_EQ(log.Count(LogType::Error), 1u);
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

TEST_F(AppAndTime, ResetWorldDestroysEverythingButKeepsSettings) {
    GameObject* a = GameObject::Create("A");
    GameObject* kept = GameObject::Create("Kept");
    Object::DontDestroyOnLoad(kept);
    AddRecorder(a, "a");
    // The raw pointers dangle once the world is reset, so the weak references are what can be
    // asked afterwards. Even the object marked DontDestroyOnLoad has to go.
    WeakRef<GameObject> ra(a), rk(kept);
    Time::set_fixedDeltaTime(0.5f);
    engine.ResetWorld();
    EXPECT_FALSE(ra);
    EXPECT_FALSE(rk);
    // No Start appears because the engine never ticked between creation and the reset.
    EXPECT_THAT(JournalOf("a."), ::testing::ElementsAre("a.Awake", "a.OnEnable", "a.OnDisable", "a.OnDestroy"));
    EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
    EXPECT_EQ(SceneManager::sceneCount(), 1);
    EXPECT_FLOAT_EQ(Time::fixedDeltaTime(), 0.5f);
    GameObject::Create("B");
    EXPECT_NE(GameObject::Find("B"), nullptr);
}

TEST_F(AppAndTime, NestedEnginesRestoreTheOuterOne) {
    GameObject* outer = GameObject::Create("Outer");
    {
        Engine inner;
        EXPECT_EQ(&Engine::Current(), &inner);
        EXPECT_EQ(GameObject::Find("Outer"), nullptr);
        GameObject::Create("Inner");
    }
    EXPECT_EQ(&Engine::Current(), &engine);
    EXPECT_EQ(GameObject::Find("Outer"), outer);
    EXPECT_EQ(GameObject::Find("Inner"), nullptr);
}

TEST_F(AppAndTime, TickInsideAFrameIsRefused) {
    int frames = 0;
    engine.AddHook(FramePhase::Update, [&] {
        ++frames;
        // The hook already runs inside a tick. If this call were accepted, it would run the hook
        // again and recurse without end.
        engine.Tick(0.1);
    });
    engine.Tick(0.1);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(Time::frameCount(), 1);
    EXPECT_TRUE(log.Contains(LogType::Error, "inside a frame"));
}

}  // namespace
}  // namespace OvraEngine::testing
