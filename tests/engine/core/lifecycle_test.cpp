/*
 * Checks the order in which lifecycle messages reach behaviours as objects are created, enabled,
 * disabled and destroyed. Recorders write entries such as "a.Awake" to one shared journal,
 * engine.Tick runs a frame, and the tests compare the journal, or the entries with one prefix,
 * against the expected order. Since entries pile up across frames, some tests clear the journal
 * first to see one step alone. The onUpdate callback lets a test spawn, destroy or throw in the
 * middle of a frame. The camera test sends its messages directly, without a frame.
 */
#include <gtest/gtest.h>

#include "tests/engine/core/core_test_util.h"

namespace OvraEngine::testing {
namespace {

using Lifecycle = CoreTest;
using ::testing::ElementsAre;

TEST_F(Lifecycle, AddComponentAwakesAtOnceThenStartsBeforeFirstUpdate) {
    GameObject* go = GameObject::Create("A");
    AddRecorder(go, "a");
    EXPECT_EQ(Recorder::Journal(), (std::vector<std::string>{"a.Awake", "a.OnEnable"}));

    Recorder::RecordFixed() = true;
    // The fixed step equals the frame length, so a 0.1 s tick is expected to hold exactly one
    // FixedUpdate.
    Time::set_fixedDeltaTime(0.1f);
    engine.Tick(0.1);
    EXPECT_EQ(Recorder::Journal(), (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Start", "a.FixedUpdate",
                                                             "a.Update", "a.LateUpdate"}));

    Recorder::Journal().clear();
    Object::Destroy(go);
    EXPECT_TRUE(Recorder::Journal().empty()) << "destroy is deferred to the end of the frame";
    // The doomed object still gets a full frame of messages, and OnDisable and OnDestroy come
    // after LateUpdate. There is no second a.Start, because Start ran in the first frame.
    engine.Tick(0.1);
    EXPECT_EQ(Recorder::Journal(), (std::vector<std::string>{"a.FixedUpdate", "a.Update", "a.LateUpdate",
                                                             "a.OnDisable", "a.OnDestroy"}));
}

TEST_F(Lifecycle, ComponentAddedDuringUpdateWaitsForItsStart) {
    GameObject* go = GameObject::Create("Spawner");
    Recorder* spawner = AddRecorder(go, "s");
    bool spawned = false;
    spawner->onUpdate = [&](Recorder* self) {
        // The callback runs again in the second tick. Without this guard a second "n" would be
        // added there, and its Awake and OnEnable would spoil the exact list below.
        if (spawned) return;
        spawned = true;
        AddRecorder(self->gameObject(), "n");
    };
    engine.Tick(0.01);
    // Awake and OnEnable run inside AddComponent, even in the middle of Update. Start, Update and
    // LateUpdate all wait for the next tick, so a new component never gets LateUpdate before
    // Start.
    EXPECT_THAT(JournalOf("n."), ElementsAre("n.Awake", "n.OnEnable"));
    engine.Tick(0.01);
    EXPECT_THAT(JournalOf("n."), ElementsAre("n.Awake", "n.OnEnable", "n.Start", "n.Update", "n.LateUpdate"));
}

TEST_F(Lifecycle, DestroyDuringUpdateIsDeferredAndSafe) {
    GameObject* a = GameObject::Create("A");
    GameObject* b = GameObject::Create("B");
    Recorder* ra = AddRecorder(a, "a");
    AddRecorder(b, "b");
    ra->onUpdate = [&](Recorder*) { Object::Destroy(b); };
    engine.Tick(0.01);
    // b still gets this frame's messages, then goes at the end of the frame.
    EXPECT_THAT(JournalOf("b."), ElementsAre("b.Awake", "b.OnEnable", "b.Start", "b.Update", "b.LateUpdate",
                                             "b.OnDisable", "b.OnDestroy"));
    EXPECT_EQ(GameObject::Find("B"), nullptr);
}

TEST_F(Lifecycle, DestroyImmediateOfLaterBehaviourDuringUpdateSkipsIt) {
    GameObject* a = GameObject::Create("A");
    GameObject* b = GameObject::Create("B");
    Recorder* ra = AddRecorder(a, "a");
    AddRecorder(b, "b");
    // The first tick gets Awake, OnEnable and Start out of the way, so after the clear the journal
    // holds only the frame in which b dies.
    engine.Tick(0.01);
    Recorder::Journal().clear();
    ra->onUpdate = [&](Recorder*) { Object::DestroyImmediate(b); };
    engine.Tick(0.01);
    // Unlike a deferred Destroy, this leaves b no Update or LateUpdate in the frame. The update
    // pass must cope with an entry vanishing ahead of the one it is running.
    EXPECT_THAT(JournalOf("b."), ElementsAre("b.OnDisable", "b.OnDestroy"));
    EXPECT_THAT(JournalOf("a."), ElementsAre("a.Update", "a.LateUpdate"));
}

TEST_F(Lifecycle, SelfDestroyImmediateInsideUpdateDoesNotCrash) {
    GameObject* a = GameObject::Create("A");
    Recorder* ra = AddRecorder(a, "a");
    AddRecorder(GameObject::Create("B"), "b");
    // The handle is taken before the tick because ra points at a dead recorder afterwards; only
    // the handle can still be asked.
    WeakRef<Recorder> handle(ra);
    // The callback captures nothing and does nothing after the call, so it doesn't touch the
    // recorder it has just destroyed.
    ra->onUpdate = [](Recorder* self) { Object::DestroyImmediate(self->gameObject()); };
    engine.Tick(0.01);
    EXPECT_FALSE(handle);
    EXPECT_THAT(JournalOf("b."), ::testing::Contains("b.LateUpdate"));
}

TEST_F(Lifecycle, InactiveObjectDefersAwakeUntilActivated) {
    GameObject* go = GameObject::Create("A");
    go->SetActive(false);
    Recorder* r = AddRecorder(go, "a");
    engine.Tick(0.01);
    EXPECT_TRUE(Recorder::Journal().empty());
    EXPECT_FALSE(r->awoken());
    // The withheld Awake and OnEnable run inside SetActive itself, not in the next frame. Start
    // still waits for the tick.
    go->SetActive(true);
    EXPECT_THAT(JournalOf("a."), ElementsAre("a.Awake", "a.OnEnable"));
    engine.Tick(0.01);
    EXPECT_THAT(JournalOf("a."), ElementsAre("a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.LateUpdate"));
}

TEST_F(Lifecycle, DeactivatingParentDisablesChildrenAndStopsUpdates) {
    GameObject* parent = GameObject::Create("P");
    GameObject* child = GameObject::Create("C");
    child->transform()->SetParent(parent->transform());
    AddRecorder(parent, "p");
    AddRecorder(child, "c");
    engine.Tick(0.01);
    Recorder::Journal().clear();

    parent->SetActive(false);
    // Only the parent was switched off, so the child keeps its own flag and loses just its
    // effective state. That is how it comes back by itself when the parent is activated again.
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
    // The parent is told before its child, both here and when they are enabled again.
    EXPECT_EQ(Recorder::Journal(), (std::vector<std::string>{"p.OnDisable", "c.OnDisable"}));
    engine.Tick(0.01);
    EXPECT_EQ(Recorder::Journal().size(), 2u) << "nothing updates while inactive";

    Recorder::Journal().clear();
    parent->SetActive(true);
    EXPECT_EQ(Recorder::Journal(), (std::vector<std::string>{"p.OnEnable", "c.OnEnable"}));
    engine.Tick(0.01);
    EXPECT_THAT(JournalOf("c."), ElementsAre("c.OnEnable", "c.Update", "c.LateUpdate")) << "no second Start";
}

TEST_F(Lifecycle, DisabledBehaviourStartsOnlyOnceEnabled) {
    GameObject* go = GameObject::Create("A");
    Recorder* r = AddRecorder(go, "a");
    r->set_enabled(false);
    engine.Tick(0.01);
    // The component was added enabled, so Awake and OnEnable had already run when it was switched
    // off. Start had not, and a disabled behaviour doesn't get it.
    EXPECT_THAT(JournalOf("a."), ElementsAre("a.Awake", "a.OnEnable", "a.OnDisable"));
    EXPECT_FALSE(r->started());
    r->set_enabled(true);
    engine.Tick(0.01);
    EXPECT_THAT(JournalOf("a."),
                ElementsAre("a.Awake", "a.OnEnable", "a.OnDisable", "a.OnEnable", "a.Start", "a.Update", "a.LateUpdate"));
    EXPECT_TRUE(r->isActiveAndEnabled());
}

TEST_F(Lifecycle, ExceptionInUpdateIsLoggedAndOthersStillRun) {
    Recorder* a = AddRecorder(GameObject::Create("A"), "a");
    AddRecorder(GameObject::Create("B"), "b");
    a->onUpdate = [](Recorder*) { throw std::runtime_error("boom"); };
    engine.Tick(0.01);
    EXPECT_TRUE(log.Contains(LogType::Exception, "boom"));
    EXPECT_THAT(JournalOf("b."), ::testing::Contains("b.Update"));
    // The exception costs a only the rest of that one Update. Its own LateUpdate still runs in the
    // same frame.
    EXPECT_THAT(JournalOf("a."), ::testing::Contains("a.LateUpdate"));
}

TEST_F(Lifecycle, DestroyComponentLeavesGameObject) {
    GameObject* go = GameObject::Create("A");
    Recorder* r = AddRecorder(go, "a");
    WeakRef<Recorder> ref(r);
    Object::Destroy(r);
    EXPECT_EQ(go->GetComponent<Recorder>(), r) << "still there until the end of the frame";
    engine.Tick(0.01);
    // From here r no longer points at a live component. It may be looked up through the handle or
    // the GameObject, but not dereferenced.
    EXPECT_FALSE(ref);
    EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
    EXPECT_TRUE(Object::IsAlive(go));
    EXPECT_THAT(JournalOf("a."), ElementsAre("a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.LateUpdate",
                                             "a.OnDisable", "a.OnDestroy"));
}

TEST_F(Lifecycle, DestroyWithDelayWaitsForScaledTime) {
    GameObject* go = GameObject::Create("A");
    WeakRef<GameObject> ref(go);
    // The delay falls between two frames: 0.3 s have passed after three ticks and 0.4 s after the
    // fourth. Half a frame of margin on either side keeps rounding from deciding the result.
    Object::Destroy(go, 0.35f);
    Frames(3, 0.1);
    EXPECT_TRUE(ref);
    engine.Tick(0.1);
    EXPECT_FALSE(ref);
}

TEST_F(Lifecycle, TransformCannotBeDestroyed) {
    GameObject* go = GameObject::Create("A");
    Object::Destroy(go->transform());
    Object::DestroyImmediate(go->transform());
    engine.Tick(0.01);
    EXPECT_TRUE(Object::IsAlive(go->transform()));
    // One error for the deferred call and one for the immediate call; both are refused.
    EXPECT_EQ(log.Count(LogType::Error), 2u);
}

// Overrides a single message and leaves the rest to the base class. Three frames must give late ==
// 3, so dropping the messages left alone must not drop this one too.
struct NoUpdate : ScriptBehaviour {
    int late = 0;
    void LateUpdate() override { ++late; }
};

TEST_F(Lifecycle, MessagesNotOverriddenAreDroppedButOthersKeepRunning) {
    auto* b = GameObject::Create("A")->AddComponent<NoUpdate>();
    Frames(3);
    EXPECT_EQ(b->late, 3);
}

TEST_F(Lifecycle, DestroyingParentDestroysChildrenAndTheirHandles) {
    GameObject* parent = GameObject::Create("P");
    GameObject* child = GameObject::Create("C");
    child->transform()->SetParent(parent->transform());
    Recorder* rc = AddRecorder(child, "c");
    WeakRef<GameObject> childRef(child);
    WeakRef<Recorder> compRef(rc);
    // Read while the child is alive; later only the handle can supply the id to compare.
    const int childId = child->GetInstanceID();
    Object::DestroyImmediate(parent);
    EXPECT_FALSE(childRef);
    EXPECT_FALSE(compRef);
    EXPECT_EQ(childRef.instanceId(), childId);
    // No Start appears, because no frame ran between creation and destruction.
    EXPECT_THAT(JournalOf("c."), ElementsAre("c.Awake", "c.OnEnable", "c.OnDisable", "c.OnDestroy"));
    EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

struct CameraScript : ScriptBehaviour {
    // Must be set before a camera message arrives: it has no default, and the methods use it
    // without a check.
    std::vector<std::string>* out;
    bool fail = false;
    void OnPreCull() override {
        // Records before throwing, so a failing script still shows that the message reached it.
        out->push_back("cull");
        if (fail) throw std::runtime_error("cull failed");
    }
    void OnPreRender() override { out->push_back("pre"); }
    void OnPostRender() override { out->push_back("post"); }
};

TEST_F(Lifecycle, CameraMessagesReachEnabledBehavioursOnTheCamera) {
    std::vector<std::string> got;
    GameObject* cam = GameObject::Create("Camera");
    auto* a = cam->AddComponent<CameraScript>();
    auto* b = cam->AddComponent<CameraScript>();
    auto* off = cam->AddComponent<CameraScript>();
    a->out = b->out = off->out = &got;
    a->fail = true;
    off->set_enabled(false);
    for (auto m : {CameraMessage::PreCull, CameraMessage::PreRender, CameraMessage::PostRender}) SendCameraMessage(cam, m);
    // Two entries per message, not three, because the third script is disabled. The exception from
    // a's OnPreCull neither keeps the message from b nor stops a from getting the next two.
    EXPECT_EQ(got, (std::vector<std::string>{"cull", "cull", "pre", "pre", "post", "post"}));
    EXPECT_TRUE(log.Contains(LogType::Exception, "cull failed"));
    // Neither an inactive object nor a null one gets anything delivered, so the count stays at 2
    // scripts x 3 messages = 6.
    cam->SetActive(false);
    SendCameraMessage(cam, CameraMessage::PreCull);
    SendCameraMessage(nullptr, CameraMessage::PreCull);
    EXPECT_EQ(got.size(), 6u);
}

}  // namespace
}  // namespace OvraEngine::testing
