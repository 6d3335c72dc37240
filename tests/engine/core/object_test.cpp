/*
 * Checks object identity and lifetime, component lookup, the type registry, text formatting and
 * the log. Weak handles are held across a destruction, whether the engine or the owner ends the
 * object, to show that they read null yet keep their id. The object tests use the CoreTest
 * fixture, whose engine.Tick carries out deferred destroys, while the Format and LogStream tests
 * run without it. Log handlers, the console switch, the log filter and the instantiate handler are
 * reached through static calls, so tests that change them set them back before they end.
 */
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "tests/engine/core/core_test_util.h"

namespace OvraEngine::testing {
namespace {

using Objects = CoreTest;

TEST_F(Objects, WeakHandleReadsNullAfterDestroyAndKeepsItsId) {
    GameObject* go = GameObject::Create("A");
    const int id = go->GetInstanceID();
    WeakRef<GameObject> a(go);
    WeakRef<GameObject> b = a;
    WeakRef<Object> asObject = a;
    EXPECT_TRUE(a == b);
    // Equal handles must hash alike, or a hash set or map keyed by handles could not find its
    // entries.
    EXPECT_EQ(std::hash<WeakRef<GameObject>>()(a), std::hash<WeakRef<GameObject>>()(b));
    EXPECT_EQ(a.Get(), go);
    EXPECT_EQ(asObject.As<GameObject>().Get(), go);
    // The object is a GameObject, so asking for it as a Transform gives null, not a wrongly typed
    // pointer.
    EXPECT_EQ(asObject.As<Transform>().Get(), nullptr);

    Object::Destroy(go);
    EXPECT_TRUE(a) << "a deferred destroy leaves the object usable for the rest of the frame";
    EXPECT_TRUE(go->destroyPending());
    engine.Tick(0.01);

    // The memory is gone; the handles still answer safely.
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), nullptr);
    // Comparison with null follows the object, while IsSet follows the handle. A handle to a
    // destroyed object is therefore null and set at the same time, which tells it apart from one
    // that was never given an object.
    EXPECT_TRUE(a == nullptr);
    EXPECT_TRUE(a.IsSet());
    EXPECT_TRUE(a.IsDestroyed());
    EXPECT_EQ(a.instanceId(), id);
    EXPECT_EQ(asObject.instanceId(), id);
    EXPECT_TRUE(a == b) << "identity survives the object";
    // Copying from a handle that is already dead must carry the id along and not yield an empty
    // handle.
    WeakRef<Object> copied = b;
    EXPECT_TRUE(copied.IsDestroyed());
    EXPECT_EQ(copied.instanceId(), id);
}

// The id counter wraps from the largest int to 1 (never 0, and no signed overflow on the way).
TEST_F(Objects, InstanceIdsWrapFromTheLargestIntToOne) {
    const int saved = detail::last_instance_id;
    // One below the maximum, so the next id is the maximum and the one after it has to wrap.
    detail::last_instance_id = std::numeric_limits<int>::max() - 1;
    // Declarators are initialised from left to right, so a takes the largest int and b takes 1.
    const Object a, b;
    // Put back at once, so objects made later carry on from the old count.
    detail::last_instance_id = saved;
    EXPECT_EQ(a.GetInstanceID(), std::numeric_limits<int>::max());
    EXPECT_EQ(b.GetInstanceID(), 1);
}

TEST_F(Objects, InstanceIdsAreUnique) {
    std::unordered_set<int> ids;
    for (int i = 0; i < 100; ++i) {
        GameObject* go = GameObject::Create();
        EXPECT_NE(go->GetInstanceID(), 0);
        EXPECT_TRUE(ids.insert(go->GetInstanceID()).second);
        // A GameObject and its Transform have separate ids, so the loop collects 200 of them. The
        // insert reports false on a repeat.
        EXPECT_TRUE(ids.insert(go->transform()->GetInstanceID()).second);
    }
}

// An object owned outside the scene graph (as assets are).
struct Asset : Object {
    // Borrowed from the test, so the counter must outlive the asset. It counts destroy requests,
    // not destructor runs.
    int* released;
    explicit Asset(int* r) : Object("asset"), released(r) {}
    // Tells the owner that the engine is done with the object. The memory stays with the owner,
    // which is why the test can still call owned->destroyed() after the tick.
    void OnDestroyRequested() override { ++*released; }
};

TEST_F(Objects, DestroyingAPlainObjectTellsItsOwnerAndNullsHandles) {
    int released = 0;
    WeakRef<Asset> ref;
    {
        auto owned = std::make_unique<Asset>(&released);
        ref = owned.get();
        Object::Destroy(owned.get());
        // Objects outside the scene graph are deferred as well: the handle stays valid until the
        // tick ends the frame.
        EXPECT_TRUE(ref);
        engine.Tick(0.01);
        EXPECT_FALSE(ref);
        EXPECT_EQ(released, 1);
        EXPECT_TRUE(owned->destroyed());
    }
    EXPECT_FALSE(ref);
    // Owners that free without Destroy also leave handles null.
    auto another = std::make_unique<Asset>(&released);
    WeakRef<Object> r2(another.get());
    another.reset();
    EXPECT_FALSE(r2);
}

// An object that makes its handle block only when first asked (as tweens do) keeps every promise
// of the others: whether the block was made before, during or after its destruction, a handle
// reads null once it is destroyed, and its id is unique, never 0 and kept past the memory.
struct Deferring : Object {
    Deferring() : Object(DeferredControl{}) {}
    using Object::MarkDestroyed;
};

TEST_F(Objects, AnObjectThatDefersItsHandleBlockKeepsTheSamePromises) {
    enum class FirstAsked { WhileAlive, AfterDestroyed, Never };
    for (const FirstAsked when : {FirstAsked::WhileAlive, FirstAsked::AfterDestroyed, FirstAsked::Never}) {
        SCOPED_TRACE(static_cast<int>(when));
        // Objects created just before and just after the deferring one have ids of their own. If
        // the late id were worked out wrongly, it could repeat one of these neighbours, so both
        // are compared with it below.
        const Object eager_before;
        auto obj = std::make_unique<Deferring>();
        const Object eager_after;
        EXPECT_FALSE(obj->destroyed());
        // Filled only in the WhileAlive case. In the AfterDestroyed case it stays empty, so that
        // the block really is first asked for after the destruction.
        WeakRef<Deferring> early;
        if (when == FirstAsked::WhileAlive) {
            early = obj.get();
            EXPECT_EQ(early.Get(), obj.get());
        }
        obj->MarkDestroyed();
        EXPECT_TRUE(obj->destroyed());
        EXPECT_FALSE(Object::IsAlive(obj.get()));
        // Asking for a handle or an id here would defeat this case. It only shows that an object
        // can be destroyed and freed with no block at all.
        if (when == FirstAsked::Never) {
            obj.reset();  // gone without ever making a block
            continue;
        }
        // In the AfterDestroyed case this is the first request for the block, so the block has to
        // start out marked as destroyed.
        WeakRef<Object> late(obj.get());
        EXPECT_FALSE(late) << "a handle made after the destruction reads null";
        EXPECT_FALSE(early);
        // The id must still be available after the destruction, and must match the one the handle
        // reports once the memory is gone.
        const int id = obj->GetInstanceID();
        EXPECT_NE(id, 0);
        EXPECT_NE(id, eager_before.GetInstanceID());
        EXPECT_NE(id, eager_after.GetInstanceID());
        obj.reset();
        EXPECT_FALSE(late);
        EXPECT_TRUE(late.IsDestroyed());
        EXPECT_EQ(late.instanceId(), id);
    }
    // Asked in any order, deferring objects get distinct ids.
    std::vector<std::unique_ptr<Deferring>> many(50);
    for (auto& d : many) d = std::make_unique<Deferring>();
    std::unordered_set<int> ids;
    // Ids are requested in the reverse of creation order. The condition tests i before lowering
    // it, so the unsigned index runs from 49 to 0 without wrapping.
    for (size_t i = many.size(); i-- > 0;) EXPECT_TRUE(ids.insert(many[i]->GetInstanceID()).second);
    EXPECT_EQ(ids.count(0), 0u);
}

// Both destroys work on a deferring object that nobody holds a handle to.
TEST_F(Objects, DestroyingADeferringObjectTellsItsOwner) {
    struct DeferringAsset : Object {
        int* released;
        explicit DeferringAsset(int* r) : Object(DeferredControl{}), released(r) {}
        void OnDestroyRequested() override { ++*released; }
    };
    for (const bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "DestroyImmediate" : "Destroy");
        int released = 0;
        auto owned = std::make_unique<DeferringAsset>(&released);
        // The immediate form needs no tick, so both branches arrive at the same checks with the
        // object already destroyed.
        if (immediate) {
            Object::DestroyImmediate(owned.get());
        } else {
            Object::Destroy(owned.get());
            engine.Tick(0.01);
        }
        EXPECT_EQ(released, 1);
        EXPECT_TRUE(owned->destroyed());
        // The first handle to this object is made only now, after its destruction, and must read
        // null.
        EXPECT_FALSE(WeakRef<Object>(owned.get()));
        Object::DestroyImmediate(owned.get());  // already destroyed: ignored
        EXPECT_EQ(released, 1);
    }
}

TEST_F(Objects, ComponentsByTypeAndByName) {
    struct Marker : Behaviour {};
    GameObject* root = GameObject::Create("root");
    GameObject* child = GameObject::Create("child");
    GameObject* hidden = GameObject::Create("hidden");
    child->transform()->SetParent(root->transform());
    hidden->transform()->SetParent(child->transform());
    // The tree is root > child > hidden, with a recorder on each of the lower two. Only hidden is
    // inactive, so default searches see rec alone, and searches that pass true also see hiddenRec.
    hidden->SetActive(false);
    auto* rec = child->AddComponent<Recorder>();
    auto* hiddenRec = hidden->AddComponent<Recorder>();

    EXPECT_EQ(root->GetComponentInChildren<Recorder>(), rec);
    EXPECT_EQ(root->GetComponentsInChildren<Recorder>().size(), 1u);
    EXPECT_EQ(root->GetComponentsInChildren<Recorder>(true), (std::vector<Recorder*>{rec, hiddenRec}));
    EXPECT_EQ(hidden->GetComponentInParent<Recorder>(), rec) << "inactive self is skipped";
    EXPECT_EQ(hidden->GetComponentInParent<Recorder>(true), hiddenRec);
    EXPECT_EQ(rec->GetComponent<Transform>(), child->transform());
    EXPECT_EQ(child->GetComponent<Marker>(), nullptr);

    // By name: the engine prefix may be left out; base types match derived components.
    EXPECT_EQ(child->GetComponent("Transform"), child->transform());
    EXPECT_EQ(child->GetComponent("OvraEngine.Transform"), child->transform());
    EXPECT_EQ(child->GetComponent("OvraEngine.ScriptBehaviour"), rec);
    EXPECT_EQ(child->GetComponent("Behaviour"), rec);
    EXPECT_EQ(child->GetComponent("NoSuchType"), nullptr);
    EXPECT_EQ(root->GetComponentsInChildren("ScriptBehaviour", true).size(), 2u);
    // The search by name skips the inactive start object too, so it returns the child's Transform
    // and not hidden's own.
    EXPECT_EQ(hidden->GetComponentInParent("Transform"), child->transform());
    // The Transform that comes with the object, plus the recorder.
    EXPECT_EQ(child->components().size(), 2u);
}

struct Mover : ScriptBehaviour {
    int awakes = 0;
    void Awake() override { ++awakes; }
};

TEST_F(Objects, RegistryMakesComponentsByName) {
    const TypeInfo* parent = TypeRegistry::Of<ScriptBehaviour>();
    ASSERT_NE(parent, nullptr);
    TypeInfo* mover = TypeRegistry::Register<Mover, ScriptBehaviour>("Game.Mover");
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ((TypeRegistry::Register<Mover, ScriptBehaviour>("Game.Mover")), mover) << "registering again is harmless";
    // The short name drops the "Game." prefix; GetTypeName below keeps it.
    EXPECT_EQ(mover->name(), "Mover");
    EXPECT_TRUE(mover->IsA(TypeRegistry::Find("OvraEngine.Behaviour")));
    EXPECT_FALSE(mover->IsA(TypeRegistry::Of<Transform>()));

    struct Fields {
        int count = 3;
    };
    // Attached through one pointer and read back through a lookup by name, which shows that both
    // lead to the same TypeInfo.
    mover->SetAttachment("fields", std::make_shared<Fields>());
    EXPECT_EQ(TypeRegistry::Find("Game.Mover")->GetAttachment<Fields>("fields")->count, 3);

    GameObject* go = GameObject::Create("G");
    Component* c = go->AddComponent("Game.Mover");
    ASSERT_NE(c, nullptr);
    // The cast relies on "Game.Mover" having been registered for Mover. A count of 1 shows that
    // Awake ran once, inside AddComponent by name.
    EXPECT_EQ(static_cast<Mover*>(c)->awakes, 1);
    EXPECT_EQ(go->GetComponent("Game.Mover"), c);
    EXPECT_EQ(c->GetType(), mover);
    EXPECT_EQ(c->GetTypeName(), "Game.Mover");
    EXPECT_EQ(c->ToString(), "G (Game.Mover)");

    struct Cases {
        const char* name;
        // Unknown names and known types that can't be added give different errors: Behaviour and
        // Transform are both registered, yet neither may be added by name.
        const char* error;
    } bad[] = {{"Game.Nothing", "no component type"}, {"Behaviour", "not a component type"}, {"Transform", "not a component type"}};
    for (const auto& b : bad) {
        // Two cases expect the same text, so an error left over from the one before could hide a
        // missing one.
        log.Clear();
        EXPECT_EQ(go->AddComponent(b.name), nullptr) << b.name;
        EXPECT_TRUE(log.Contains(LogType::Error, b.error)) << b.name;
    }
}

struct Orphan : ScriptBehaviour {};
struct OrphanChild : Orphan {};

TEST_F(Objects, RegisteringBeforeTheParentIsAnError) {
    // Orphan is not registered yet, so its subclass has nothing to hang from. The later attempt
    // comes after Orphan took the name and fails for that reason, which leaves OrphanChild
    // unregistered for the lookup at the end.
    EXPECT_EQ((TypeRegistry::Register<OrphanChild, Orphan>("Game.OrphanChild")), nullptr);
    EXPECT_TRUE(log.Contains(LogType::Error, "before its parent"));
    EXPECT_NE((TypeRegistry::Register<Orphan, ScriptBehaviour>("Game.Orphan")), nullptr);
    EXPECT_EQ((TypeRegistry::Register<OrphanChild, Orphan>("Game.Orphan")), nullptr) << "name taken";
    // An unregistered subclass is still found under its registered base.
    GameObject* go = GameObject::Create("G");
    go->AddComponent<OrphanChild>();
    EXPECT_NE(go->GetComponent("Game.Orphan"), nullptr);
}

TEST_F(Objects, InstantiateNeedsTheCopierAndChecksItsInput) {
    GameObject* go = GameObject::Create("G");
    EXPECT_EQ(Object::Instantiate(go), nullptr);
    EXPECT_TRUE(log.Contains(LogType::Error, "no object copier"));
    Object::SetInstantiateHandler([](const Object* o, Transform*, bool) {
        return GameObject::Create(o->name() + "(Clone)");
    });
    Object* copy = Object::Instantiate(go);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name(), "G(Clone)");
    // The handler dereferences its argument, so Instantiate has to turn null away before calling
    // it.
    EXPECT_EQ(Object::Instantiate(nullptr), nullptr);
    // The first check in this test needs no copier to be installed, so none is left behind.
    Object::SetInstantiateHandler(nullptr);
}

TEST(Format, FillsPlaceholdersInOrder) {
    // Format specifiers follow the .NET style: D3 pads 7 to 007 and X turns 255 into FF. F2 gives
    // 1.00 for 1.005 because the nearest double lies just below 1.005. Doubled braces become
    // literal ones, and a placeholder without a matching argument, or one that is malformed, is
    // left in the text as it stands.
    struct Case {
        std::string got, want;
    } cases[] = {
        {Format("{0} and {1}", "a", 2), "a and 2"},
        {Format("{1}{0}{1}", 'x' == 'x', 7), "7True7"},
        {Format("{0:F2}|{1:D3}|{2:X}", 1.005, 7, 255), "1.00|007|FF"},
        {Format("{0}", 0.1f), "0.1"},
        {Format("{0}", 2.0), "2"},
        {Format("{{0}} {0}", 5), "{0} 5"},
        {Format("{2} {x} {", 1), "{2} {x} {"},
        {Format("{0}", -12LL), "-12"},
        {Format("{0}", std::string("s")), "s"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(LogStream, DeliversToSubscribersFromAnyThread) {
    Debug::SetConsoleOutput(false);
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) Debug::LogFormat("thread {0} line {1}", t, i);
        });
    for (auto& th : threads) th.join();
    // 4 threads x 100 lines. The count is read after the joins, so a lost or doubled delivery
    // shows up as a different number.
    EXPECT_EQ(capture.Count(LogType::Log), 400u);
    Debug::SetConsoleOutput(true);
}

TEST(LogStream, HandlersMayLogWithoutRecursing) {
    Debug::SetConsoleOutput(false);
    LogCapture capture;
    int depth = 0, maxDepth = 0;
    const int id = Debug::AddHandler([&](const LogEntry& e) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        // Logs from inside a handler. If the second entry were delivered on the spot, this handler
        // would be entered again and maxDepth would reach 2. Staying at 1 means the entry waits
        // until the current delivery is over.
        if (e.message == "first") Debug::LogWarning("second");
        --depth;
    });
    Debug::Log("first");
    Debug::RemoveHandler(id);
    EXPECT_EQ(maxDepth, 1);
    // The nested entry is neither lost nor moved ahead of the one that caused it.
    ASSERT_EQ(capture.entries().size(), 2u);
    EXPECT_EQ(capture.entries()[1].type, LogType::Warning);

    Debug::LogException(std::runtime_error("bad"));
    // The exception's type is named readably, not by its mangled symbol.
    EXPECT_TRUE(capture.Contains(LogType::Exception, "std.runtime_error: bad"));
    Debug::SetFilterLogType(LogType::Warning);
    Debug::Log("dropped");
    Debug::SetFilterLogType(LogType::Log);
    EXPECT_FALSE(capture.Contains(LogType::Log, "dropped"));
    Debug::SetConsoleOutput(true);
}

TEST_F(Objects, LogMessageReceivedCarriesTypeAndStack) {
    std::vector<std::string> got;
    const int id = Application::AddLogMessageReceived(
        [&](const std::string& m, const std::string& stack, LogType t) { got.push_back(std::string(LogTypeName(t)) + ":" + m + "|" + stack); });
    Debug::LogMessage(LogType::Error, "oops", "at frame 1");
    Application::RemoveHandler(id);
    // Logged after the handler is gone, so it must not show up in the list.
    Debug::Log("after");
    EXPECT_EQ(got, std::vector<std::string>{"Error:oops|at frame 1"});
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

TEST_F(Objects, FindObjectsOfTypeSearchesEveryLoadedScene) {
    struct Probe : Behaviour {};
    GameObject* a = GameObject::Create("A");
    GameObject* b = GameObject::Create("B");
    GameObject* off = GameObject::Create("Off");
    auto* pa = a->AddComponent<Probe>();
    auto* pb = b->AddComponent<Probe>();
    auto* poff = off->AddComponent<Probe>();
    off->SetActive(false);
    // Moves b into another scene. Results are grouped by scene, so pb comes after poff below
    // although B was created before Off.
    Object::DontDestroyOnLoad(b);
    EXPECT_EQ(FindObjectsOfType<Probe>(), (std::vector<Probe*>{pa, pb}));
    EXPECT_EQ(FindObjectsOfType<Probe>(true), (std::vector<Probe*>{pa, poff, pb}));
    EXPECT_EQ(FindObjectOfType<Probe>(), pa);
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

// A subscriber with its own lock, and a thread that logs while holding that lock: the classic
// log-file deadlock. The log must not hold its lock while the subscriber runs.
TEST(LogStream, SubscriberLocksCannotDeadlockAgainstLoggingThreads) {
    Debug::SetConsoleOutput(false);
    LogCapture capture;
    std::mutex fileLock;
    // Declared outside the handler that starts it, because it can only be joined once the handler
    // has returned.
    std::thread other;
    const int id = Debug::AddHandler([&](const LogEntry& e) {
        // The other thread's message reaches this handler too and must skip this branch. Starting
        // a second thread here would assign over one that is still joinable, which terminates the
        // program.
        if (e.message == "main") {
            std::promise<void> logged;
            auto done = logged.get_future();
            other = std::thread([&] {
                // Held across the log call. The handler locks the same non-recursive mutex, so
                // this message can't be handled on this thread; it has to be left for the thread
                // that is already delivering.
                std::lock_guard hold(fileLock);
                Debug::Log("other thread");
                // Signalled only after Debug::Log has returned. A log that blocked here would
                // leave the handler waiting forever, so a regression shows up as a hang, not as a
                // failed check.
                logged.set_value();
            });
            done.wait();  // the other thread logged while holding fileLock
        }
        std::lock_guard write(fileLock);
    });
    Debug::Log("main");
    other.join();
    Debug::RemoveHandler(id);
    EXPECT_TRUE(capture.Contains(LogType::Log, "other thread"));
    Debug::SetConsoleOutput(true);
}

}  // namespace
}  // namespace OvraEngine::testing
