/*
 * Checks how scenes are loaded, unloaded and searched, and what becomes of the objects in them.
 * The fixture gives SceneManager a loader and event callbacks that write to its loads and events
 * lists, and tests compare these with the expected order. A load made between frames removes the
 * old scene's objects at once, while one made inside an Update leaves them until the frame ends.
 * Refused requests must log an error and leave the loaded scenes as they were.
 */
#include <gtest/gtest.h>

#include "tests/engine/core/core_test_util.h"

namespace OvraEngine::testing {
namespace {

// Scenes are "authored" here by a loader that makes one root named after the scene.
class Scenes : public CoreTest {
protected:
    // The callbacks capture this and write to the two lists below, so they are only valid while
    // the fixture lives.
    Scenes() {
        SceneManager::SetSceneLoader([this](Scene& scene, std::string_view name) {
            // Recorded before the name is judged, so loads also tells whether the loader was
            // called for a scene that then fails.
            loads.emplace_back(name);
            // The one name that fails. It returns before creating anything, so a failed load has
            // no objects to take back.
            if (name == "missing") return false;
            GameObject::Create(std::string(name) + "-root", &scene);
            return true;
        });
        SceneManager::AddSceneLoaded([this](Scene* s, LoadSceneMode) { events.push_back("loaded:" + s->name()); });
        SceneManager::AddSceneUnloaded([this](Scene* s) { events.push_back("unloaded:" + s->name()); });
        SceneManager::AddActiveSceneChanged([this](Scene* from, Scene* to) {
            // Either scene may be null, in which case it is written as "-".
            events.push_back("active:" + (from ? from->name() : "-") + ">" + (to ? to->name() : "-"));
        });
    }
    std::vector<std::string> loads;
    std::vector<std::string> events;
};

TEST_F(Scenes, SingleLoadKeepsOnlyWhatSurvives) {
    GameObject* keep = GameObject::Create("Keeper");
    GameObject* keepChild = GameObject::Create("KeeperChild");
    keepChild->transform()->SetParent(keep->transform());
    GameObject* lose = GameObject::Create("Loser");
    AddRecorder(lose, "lose");
    Object::DontDestroyOnLoad(keep);
    WeakRef<GameObject> loseRef(lose);

    Scene* town = SceneManager::LoadScene("town");
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(SceneManager::GetActiveScene(), town);
    // No tick has run: outside a frame, the old scene's objects are gone by the time LoadScene
    // returns.
    EXPECT_FALSE(loseRef);
    EXPECT_THAT(JournalOf("lose."), ::testing::ElementsAre("lose.Awake", "lose.OnEnable", "lose.OnDisable", "lose.OnDestroy"));
    EXPECT_TRUE(Object::IsAlive(keep));
    EXPECT_EQ(keep->scene(), SceneManager::DontDestroyOnLoadScene());
    // The child was never named in the call; it moves along with its root.
    EXPECT_EQ(keepChild->scene(), SceneManager::DontDestroyOnLoadScene());
    EXPECT_EQ(GameObject::Find("KeeperChild"), keepChild);
    EXPECT_EQ(GameObject::Find("town-root")->scene(), town);
    // The scene that holds the survivors is not counted, so only town remains.
    EXPECT_EQ(SceneManager::sceneCount(), 1);
    // The old scene is unloaded first, then the active scene changes, and the new one is announced
    // last, when it is already active.
    EXPECT_EQ(events, (std::vector<std::string>{"unloaded:Untitled", "active:Untitled>town", "loaded:town"}));
}

TEST_F(Scenes, DontDestroyOnLoadOnlyMovesRoots) {
    GameObject* p = GameObject::Create("P");
    GameObject* c = GameObject::Create("C");
    c->transform()->SetParent(p->transform());
    WeakRef<GameObject> ref(c);
    // c has a parent, so the call only warns and moves nothing. The next load then takes c away
    // with the rest of its scene.
    Object::DontDestroyOnLoad(c->transform());
    EXPECT_TRUE(log.Contains(LogType::Warning, "root GameObjects"));
    SceneManager::LoadScene("next");
    EXPECT_FALSE(ref);
}

TEST_F(Scenes, AdditiveLoadAndUnload) {
    Scene* first = SceneManager::GetActiveScene();
    Scene* extra = SceneManager::LoadScene("extra", LoadSceneMode::Additive);
    ASSERT_NE(extra, nullptr);
    // An additive load adds a scene but doesn't make it the active one.
    EXPECT_EQ(SceneManager::GetActiveScene(), first);
    EXPECT_EQ(SceneManager::sceneCount(), 2);
    EXPECT_EQ(SceneManager::GetSceneByName("extra"), extra);
    GameObject* root = GameObject::Find("extra-root");
    ASSERT_NE(root, nullptr);
    WeakRef<GameObject> ref(root);

    EXPECT_TRUE(SceneManager::UnloadScene(extra));
    EXPECT_FALSE(ref);
    // The Scene object can still be queried after unloading; it just reports that it isn't loaded.
    EXPECT_FALSE(extra->isLoaded());
    EXPECT_EQ(SceneManager::sceneCount(), 1);
    EXPECT_FALSE(SceneManager::UnloadScene(first)) << "the last scene stays";
    EXPECT_TRUE(log.Contains(LogType::Error, "last loaded scene"));
}

TEST_F(Scenes, FailedLoadChangesNothing) {
    GameObject* go = GameObject::Create("Stays");
    EXPECT_EQ(SceneManager::LoadScene("missing"), nullptr);
    EXPECT_TRUE(Object::IsAlive(go));
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "Untitled");
    EXPECT_TRUE(log.Contains(LogType::Error, "'missing' couldn't be loaded"));
    // No event at all: the loader's refusal must be known before the old scene is unloaded or
    // another one made active.
    EXPECT_TRUE(events.empty());
}

TEST_F(Scenes, AsyncLoadCompletesInTheNextFrame) {
    auto op = SceneManager::LoadSceneAsync("later");
    EXPECT_FALSE(op->isDone());
    // The call only queues the request. The loader itself first runs inside the next tick.
    EXPECT_TRUE(loads.empty());
    engine.Tick(0.1);
    EXPECT_TRUE(op->isDone());
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "later");

    auto held = SceneManager::LoadSceneAsync("held", LoadSceneMode::Additive);
    held->set_allowSceneActivation(false);
    Frames(3);
    EXPECT_FALSE(held->isDone());
    // With activation withheld the load stops at 0.9, however many frames pass, and finishes in
    // the first tick after it is allowed.
    EXPECT_FLOAT_EQ(held->progress(), 0.9f);
    held->set_allowSceneActivation(true);
    engine.Tick(0.1);
    EXPECT_TRUE(held->isDone());
    EXPECT_NE(SceneManager::GetSceneByName("held"), nullptr);
}

TEST_F(Scenes, TimeSinceLevelLoadRestartsOnSingleLoad) {
    Frames(3, 0.25);
    // 3 x 0.25 s = 0.75 s. After the load, one more frame gives 0.25 s since the level began but
    // 1.0 s in total, as the overall clock is not reset.
    EXPECT_FLOAT_EQ(Time::timeSinceLevelLoad(), 0.75f);
    SceneManager::LoadScene("level");
    engine.Tick(0.25);
    EXPECT_FLOAT_EQ(Time::timeSinceLevelLoad(), 0.25f);
    EXPECT_FLOAT_EQ(Time::time(), 1.0f);
}

TEST_F(Scenes, FindByNamePathAndTag) {
    GameObject* ui = GameObject::Create("UICamera");
    GameObject* a = GameObject::Create("A");
    GameObject* b = GameObject::Create("B");
    b->transform()->SetParent(a->transform());
    GameObject* hidden = GameObject::Create("Hidden");
    hidden->SetActive(false);
    ui->set_tag("MainCamera");
    b->set_tag("Player");
    // A leading slash ties the path to a root object, so "/A/B" finds b while "/B" finds nothing,
    // because b is a child of A. Inactive objects are not found by name.
    struct Case {
        const char* query;
        GameObject* expected;
    } cases[] = {{"UICamera", ui}, {"/UICamera", ui}, {"A/B", b}, {"/A/B", b}, {"/B", nullptr}, {"Hidden", nullptr}, {"Nope", nullptr}};
    for (const auto& c : cases) EXPECT_EQ(GameObject::Find(c.query), c.expected) << c.query;

    EXPECT_EQ(GameObject::FindWithTag("MainCamera"), ui);
    EXPECT_EQ(GameObject::FindGameObjectsWithTag("Player"), std::vector<GameObject*>{b});
    EXPECT_TRUE(b->CompareTag("Player"));
    // An undefined tag is refused with an error and the old tag stays. Once registered, a new tag
    // can be set like the built-in ones.
    b->set_tag("NoSuchTag");
    EXPECT_EQ(b->tag(), "Player");
    EXPECT_TRUE(log.Contains(LogType::Error, "Tag: NoSuchTag is not defined."));
    Tags::Register("Enemy");
    b->set_tag("Enemy");
    EXPECT_EQ(b->tag(), "Enemy");
}

TEST_F(Scenes, RootsAreOrderedAndFollowReparenting) {
    GameObject* a = GameObject::Create("A");
    GameObject* b = GameObject::Create("B");
    GameObject* c = GameObject::Create("C");
    Scene* s = SceneManager::GetActiveScene();
    EXPECT_EQ(s->GetRootGameObjects(), (std::vector<GameObject*>{a, b, c}));
    b->transform()->SetParent(a->transform());
    EXPECT_EQ(s->GetRootGameObjects(), (std::vector<GameObject*>{a, c}));
    // A returning root goes to the end of the list, not back to its old place between a and c.
    b->transform()->SetParent(nullptr);
    EXPECT_EQ(s->GetRootGameObjects(), (std::vector<GameObject*>{a, c, b}));
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

struct LevelSwitch : ScriptBehaviour {
    bool done = false;
    int afterLoad = 0;
    void Update() override {
        if (done) return;
        // Set before the load, so one instance asks for at most one load.
        done = true;
        SceneManager::LoadScene("next");
        ++afterLoad;  // still safe: this object goes at the end of the frame
    }
};

TEST_F(Scenes, LoadFromInsideAFrameDestroysTheOldSceneAtItsEnd) {
    auto* sw = GameObject::Create("Switch")->AddComponent<LevelSwitch>();
    WeakRef<LevelSwitch> ref(sw);
    engine.Tick(0.1);
    // The old object is gone once the tick is over, so it is checked through the handle and not
    // through sw.
    EXPECT_FALSE(ref);
    EXPECT_EQ(SceneManager::GetActiveScene()->name(), "next");
    EXPECT_NE(GameObject::Find("next-root"), nullptr);
    EXPECT_EQ(GameObject::Find("Switch"), nullptr);
}

}  // namespace
}  // namespace OvraEngine::testing

namespace OvraEngine::testing {
namespace {

TEST_F(Scenes, BadRequestsAreLoggedAndChangeNothing) {
    Scene* active = SceneManager::GetActiveScene();
    struct Case {
        const char* what;
        std::function<bool()> call;  // true when the call was refused as it should be
        const char* message;
    } cases[] = {
        {"duplicate scene", [] { return SceneManager::CreateScene("Untitled") == nullptr; }, "already loaded"},
        {"unnamed scene", [] { return SceneManager::CreateScene("") == nullptr; }, "needs a name"},
        {"activate null", [] { return !SceneManager::SetActiveScene(nullptr); }, "not loaded"},
        {"unload null", [] { return !SceneManager::UnloadScene(nullptr); }, "not loaded"},
        {"unload async null", [] { return SceneManager::UnloadSceneAsync(nullptr) == nullptr; }, "not loaded"},
        {"zero fixed step",
         [] {
             // A zero step must be rejected and the earlier positive one kept, hence the check on
             // the value that remains.
             Time::set_fixedDeltaTime(0);
             return Time::fixedDeltaTime() > 0;
         },
         "fixedDeltaTime"},
        {"bad resolution",
         [] {
             Screen::SetResolution(0, -1);
             return Screen::width() > 0;
         },
         "SetResolution"},
    };
    for (const auto& c : cases) {
        // Three of the cases expect "not loaded", so the log is emptied to make each one produce
        // its own error.
        log.Clear();
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_TRUE(log.Contains(LogType::Error, c.message)) << c.what;
    }
    // Checked after all the cases together: none of the refusals may have switched, added or
    // removed a scene.
    EXPECT_EQ(SceneManager::GetActiveScene(), active);
    EXPECT_EQ(SceneManager::sceneCount(), 1);
}

}  // namespace
}  // namespace OvraEngine::testing
