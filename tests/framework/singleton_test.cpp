// Component singletons: first to wake wins, later ones disable themselves, destruction order.
#include <gtest/gtest.h>

#include "engine/core/core.h"
#include "framework/core/editor_attributes.h"
#include "framework/core/singleton.h"

namespace {

using OvraEngine::GameObject;
using OvraEngine::LogCapture;
using OvraEngine::LogType;

// Wakes and destroys small singleton components and checks who is registered, what is logged and
// which hooks run. Hud counts its hooks in one static Counter, so the numbers can still be read
// after an instance is gone, and SetUp clears it because statics outlast a test. Refusing turns
// itself down in PreAwake, and Local uses the base that does not outlive scene loads. The last
// test needs no engine and checks attribute constructors alone.
struct Counter {
    int awakes = 0;
    int destroys = 0;
};

class Hud : public ovra::Singleton<Hud> {
public:
    static inline Counter counts;
    void DoAwake() override { ++counts.awakes; }
    void DoDestroy() override { ++counts.destroys; }
};

class Refusing : public ovra::Singleton<Refusing> {
public:
    bool PreAwake() override { return false; }
};

class Local : public ovra::SingletonCanDestroy<Local> {};

class SingletonTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        Hud::counts = {};
    }
    // A member of the fixture, so it exists before SetUp runs and each test gets its own.
    OvraEngine::Engine engine;
};

TEST_F(SingletonTest, SecondInstanceDisablesItselfAndKeepsTheFirstRegistered) {
    LogCapture log;
    GameObject* a = GameObject::Create("first");
    Hud* first = a->AddComponent<Hud>();
    GameObject* b = GameObject::Create("second");
    // AddComponent still returns the duplicate, which lets the test look at its enabled flag.
    Hud* second = b->AddComponent<Hud>();

    EXPECT_EQ(Hud::Instance(), first);
    EXPECT_TRUE(first->enabled());
    EXPECT_FALSE(second->enabled());
    EXPECT_EQ(Hud::counts.awakes, 1);
    ASSERT_EQ(log.Count(LogType::Error), 1u);
    std::string msg = log.Messages(LogType::Error)[0];
    EXPECT_NE(msg.find("\t单件已存在！Hud / Hud / second"), std::string::npos) << msg;

    // The duplicate's destruction runs its own clean-up but leaves the registration alone.
    OvraEngine::Object::DestroyImmediate(b);
    // The duplicate never ran DoAwake, yet DoDestroy runs for it: one awake, one destroy.
    EXPECT_EQ(Hud::counts.destroys, 1);
    EXPECT_EQ(Hud::Instance(), first);

    OvraEngine::Object::DestroyImmediate(a);
    // One destroy from the duplicate and one from the registered instance.
    EXPECT_EQ(Hud::counts.destroys, 2);
    EXPECT_EQ(Hud::Instance(), nullptr);
}

TEST_F(SingletonTest, RefusingPreAwakeNeverRegistersAndLogsNothing) {
    LogCapture log;
    // Two objects are used so that a refused first instance would show up as a duplicate error if
    // it had registered.
    GameObject::Create("r")->AddComponent<Refusing>();
    GameObject::Create("r2")->AddComponent<Refusing>();
    EXPECT_EQ(Refusing::Instance(), nullptr);
    EXPECT_EQ(log.Count(LogType::Error), 0u);
}

TEST_F(SingletonTest, CheckExistLogsOncePerCallUntilRegistered) {
    LogCapture log;
    EXPECT_FALSE(Hud::CheckExist());
    EXPECT_FALSE(Hud::CheckExist());
    ASSERT_EQ(log.Count(LogType::Error), 2u);
    EXPECT_NE(log.Messages(LogType::Error)[0].find("\t找不到！Hud"), std::string::npos);
    GameObject::Create("h")->AddComponent<Hud>();
    EXPECT_TRUE(Hud::CheckExist());
    // Still the two errors from before, so a successful check adds none.
    EXPECT_EQ(log.Count(LogType::Error), 2u);
}

TEST_F(SingletonTest, OnlyTheSurvivingKindOutlivesSceneLoads) {
    GameObject* a = GameObject::Create("keep");
    a->AddComponent<Hud>();
    GameObject* b = GameObject::Create("local");
    Local* l = b->AddComponent<Local>();
    EXPECT_EQ(Local::Instance(), l);
    EXPECT_NE(a->scene(), b->scene());  // moved to the scene that survives loads
}

TEST(EditorAttributes, ConstructorsSetTheirOwnFlags) {
    // The two floats select the constructor with a range; the one below takes a flag in their
    // place and so has no range.
    ovra::ToolTipsAttribute range(std::string("tip"), 1.0f, 5.0f, std::string("alias"), std::string("dep"), true, false);
    EXPECT_TRUE(range.HasRange());
    EXPECT_FLOAT_EQ(range.Max(), 5.0f);
    EXPECT_TRUE(range.OverrideDefaultDraw());
    ovra::ToolTipsAttribute scene(std::string("tip"), false, std::string("alias"), std::string("dep"), false, true);
    EXPECT_TRUE(scene.IsSceneObjectOverride());
    EXPECT_FALSE(scene.AllowSceneObjects());
    EXPECT_FALSE(scene.HasRange());
    EXPECT_TRUE(scene.DevOnly());

    ovra::ToolBoxMenuAttribute menu("Tools/Pack", "D:\\proj\\Assets\\Editor\\Tool.cs", 12);
    // The path is cut to start at "Assets" and its backslashes become forward slashes.
    EXPECT_EQ(menu.CallerPath(), "Assets/Editor/Tool.cs");
    EXPECT_EQ(menu.CallerLine(), 12);
}

}  // namespace
