// The entry object: start-up over a real shipped bundle folder (bundles and shader table set up
// before GameInit, cleared before a restart's GameDestroy), the six globals, restart order and
// restart_type, finished loads served after the script update, the quit handshake, the watchdog
// (against a hand-moved clock, plus one real break of an endless loop), and the singleton rules
// for a second entry object.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "engine/assets/text_asset.h"
#include "engine/core/core.h"
#include "engine/physics/physics.h"
#include "framework/entry/game_entry.h"
#include "framework/event/game_event.h"
#include "framework/log/game_log.h"
#include "framework/resources/asset_bundle_manager.h"
#include "framework/resources/shader_mgr.h"
#include "framework/lua/lua_script_reader.h"
#include "framework/lua/script_pack.h"
#include "framework/script/binder_registry.h"
#include "framework/utils/native_app_utils.h"
#include "lua/binding/class.h"
#include "lua/binding/engine_classes.h"
#include "lua/runtime/runtime.h"
#include "tests/framework/shipped_bundles.h"

namespace {

namespace fs = std::filesystem;
using OvraEngine::Application;
using OvraEngine::GameObject;
using ovra::GameEntry;
using ovra::LuaWatchdog;

std::vector<std::string> g_notes;

int Note(lua_State* L) {
    g_notes.emplace_back(luaL_checkstring(L, 1));
    return 0;
}
// What the bundle layer looks like from inside a script call: "sets=<shipped set read>
// shaders=<preloaded shaders>".
int LayerState(lua_State* L) {
    std::string s = "sets=" + std::to_string(ovra::AssetBundles::AssetBundleManager::sInnerSet ? 1 : 0) +
                    " shaders=" + std::to_string(ovra::ShaderMgr::preload_shader.size());
    lua_pushstring(L, s.c_str());
    return 1;
}
void RegisterNote(lua_State* L) {
    lua_register(L, "Note", &Note);
    lua_register(L, "LayerState", &LayerState);
}
using ovra::AssetBundles::AssetBundleManager;

const char* kMain = R"(
function GameInit() Note("init " .. tostring(GameEntry.restart_type)); Note(LayerState()) end
function GameDestroy() Note("destroy " .. LayerState()) end
function GameUpdate(dt, udt)
  Note("update")
  if RestartArgs then local a = RestartArgs; RestartArgs = nil; GameEntry.Restart(table.unpack(a)) end
  if QuitNow then QuitNow = nil; OvraEngine.Application.Quit(); Note("after quit") end
end
function GameFixedUpdate(dt) Note("fixed") end
function GameLateUpdate(dt) Note("late") end
function GameAppEvent(kind, data) Note("app " .. kind .. " " .. tostring(data)) end
)";

class GameEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        g_notes.clear();
        dir = fs::temp_directory_path() /
              ("ovra_entry_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        Application::set_persistentDataPath(dir.string());
        Application::set_streamingAssetsPath(dir.string());
        ovra::LuaBinderRegistry::Clear();
        ovra::LuaBinderRegistry::Add({"test.note", 900, [] { return std::vector<ovra::BindFunction>{&RegisterNote}; }});
        ovra::LuaScriptReader::lua_dict_().clear();
        SetMain(kMain);
        ovra::GameEventMgr::GetInstance()->GetAllEvents();
    }
    void TearDown() override {
        AssetBundleManager::ClearAll();
        ovra::ShaderMgr::ClearAll();
        engine.ResetWorld();
        ovra::GameLog::CloseGameLog();
        ovra::LuaBinderRegistry::Clear();
        fs::remove_all(dir);
    }
    // The shipped folder: the main module in the pack "sctexture_m" and one shader the table
    // preloads by its own name.
    void SetMain(const std::string& src) {
        std::string packed, err, pack;
        ASSERT_TRUE(ovra::scriptpack::PackSource(src, packed, err));
        ovra::scriptpack::AppendRecord(pack, "GameEntry.lua", packed);
        ovra::testing::ShippedBundles b;
        b.Text("sctexture_m.abd", "sctexture_m", pack);
        b.Shader("shader.builtin.abd", "standard", "Test/Standard");
        b.Write(dir);
    }
    GameEntry* MakeEntry(const char* name = "GameEntry") { return GameObject::Create(name)->AddComponent<GameEntry>(); }
    void Frame() { engine.Tick(0.02); }
    std::vector<std::string> Take() { return std::exchange(g_notes, {}); }
    static bool Has(const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }
    lua_State* L(GameEntry* e) { return e->game_lua_entry()->lua_svr()->luaState->L(); }

    OvraEngine::Engine engine;
    fs::path dir;
};

TEST_F(GameEntryTest, StartsThenDrivesTheGlobalsAndIgnoresEarlyAppEvents) {
    GameEntry* e = MakeEntry();
    EXPECT_EQ(GameEntry::Instance(), e);
    EXPECT_TRUE(ovra::GameLog::isOpen());
    EXPECT_FALSE(OvraEngine::Physics::autoSimulation());
    Application::SendPause(true);  // before the scripts run: neither passed on nor kept
    Application::SendLowMemory();
    EXPECT_TRUE(Take().empty());

    Frame();
    auto notes = Take();
    ASSERT_GE(notes.size(), 4u);
    EXPECT_EQ(notes[0], "init 0");
    EXPECT_EQ(notes[1], "sets=1 shaders=1");  // the bundle layer and the shader table came first
    EXPECT_TRUE(e->is_inited);
    EXPECT_TRUE(e->watchdog().running());
    EXPECT_TRUE(Has(notes, "update"));
    EXPECT_TRUE(Has(notes, "late"));
    EXPECT_EQ(OvraEngine::Screen::sleepTimeout(), OvraEngine::Screen::kNeverSleep);
    EXPECT_EQ(e->last_enter_lua_time(), 0.0);  // no guarded call is open between frames

    Application::SendPause(true);
    Application::SendFocus(false);
    Application::SendLowMemory();
    Application::SendAudioConfigurationChanged(true);
    EXPECT_EQ(Take(), (std::vector<std::string>{"app OnApplicationPause true", "app OnApplicationFocus false",
                                                "app OnLowMemory nil", "app OnAudioConfigurationChanged true"}));
}

struct RestartCase {
    const char* args;
    int expected;
};

TEST_F(GameEntryTest, RestartOrderAndRestartType) {
    const RestartCase cases[] = {{"{}", -1}, {"{1, 2}", -1}, {"{3}", 3}};
    GameObject* camera = GameObject::Create("Main Camera");
    GameEntry* e = MakeEntry();
    Frame();
    for (const auto& c : cases) {
        camera->SetActive(true);
        ASSERT_TRUE(e->game_lua_entry());
        luaL_dostring(L(e), (std::string("RestartArgs = ") + c.args).c_str());
        Frame();  // the script asks; the restart happens at the start of the next frame update
        EXPECT_TRUE(e->need_restart) << c.args;
        EXPECT_EQ(e->restart_type, c.expected) << c.args;
        Take();
        Frame();
        auto notes = Take();
        std::erase(notes, "fixed");  // fixed steps come before the frame update
        ASSERT_GE(notes.size(), 3u) << c.args;
        // Shaders and bundles are cleared before GameDestroy and set up again before GameInit.
        EXPECT_EQ(std::vector<std::string>(notes.begin(), notes.begin() + 3),
                  (std::vector<std::string>{"destroy sets=0 shaders=0", "init " + std::to_string(c.expected),
                                            "sets=1 shaders=1"}))
            << c.args;
        EXPECT_FALSE(camera->activeSelf()) << c.args;
        EXPECT_FALSE(e->need_restart);
        EXPECT_TRUE(e->is_inited);
        EXPECT_TRUE(e->watchdog().running());
    }
    // Each start subscribed again without keeping the old subscriptions.
    Application::SendLowMemory();
    EXPECT_EQ(Take(), std::vector<std::string>{"app OnLowMemory nil"});
}

TEST_F(GameEntryTest, RestartWithoutMainCameraStillStartsAgain) {
    GameEntry* e = MakeEntry();
    Frame();
    e->need_restart = true;
    Frame();
    EXPECT_TRUE(Has(Take(), "init 0"));
    EXPECT_TRUE(e->is_inited);
}

// A finished load: done at once, noting its callback.
std::shared_ptr<ovra::AssetBundles::ABLoadOptBase> PendNotingLoad(const char* note) {
    auto handle = std::make_shared<ovra::AssetBundles::ABLoadSimulationOpt>(nullptr, true);
    handle->callback = [note](const std::shared_ptr<OvraEngine::Object>&) { g_notes.emplace_back(note); };
    AssetBundleManager::_sLoadingOpts.push_back(handle);
    return handle;
}

TEST_F(GameEntryTest, FailedStartThenRestartBuildsAFreshHostAndCallsGameInit) {
    std::ofstream(dir / "sdk_info") << R"({"use_mask": 1})";  // a key of the wrong kind: Initialize raises
    GameEntry* e = MakeEntry();
    Frame();  // the start routine ends with the exception before a host exists
    EXPECT_FALSE(e->is_inited);
    EXPECT_FALSE(e->watchdog().running());
    EXPECT_FALSE(Has(Take(), "init 0"));
    auto handle = PendNotingLoad("served");
    Frame();  // the frame loop goes on, and so does the bundle layer's per-frame step
    EXPECT_EQ(Take(), std::vector<std::string>{"served"});
    EXPECT_TRUE(ovra::GameEventMgr::GetInstance()->GetAllEvents().empty());  // no 401 before is_inited

    fs::remove(dir / "sdk_info");
    e->need_restart = true;
    Frame();
    auto notes = Take();
    EXPECT_TRUE(Has(notes, "init 0"));
    EXPECT_FALSE(Has(notes, "destroy sets=0 shaders=0"));  // the failed host never ran GameInit
    EXPECT_TRUE(e->is_inited);
    EXPECT_TRUE(e->watchdog().running());
    EXPECT_TRUE(Has(notes, "update"));
}

TEST_F(GameEntryTest, FinishedLoadsAreServedAfterTheScriptUpdateAndQueue401) {
    GameEntry* e = MakeEntry();
    Frame();
    Take();
    ovra::GameEventMgr::GetInstance()->GetAllEvents();
    auto handle = PendNotingLoad("served");
    Frame();
    auto notes = Take();
    std::erase(notes, "fixed");
    EXPECT_EQ(std::vector<std::string>(notes.begin(), notes.begin() + 2), (std::vector<std::string>{"update", "served"}));
    auto events = ovra::GameEventMgr::GetInstance()->GetAllEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type_, ovra::GameEventMgr::ET_Resource);
    EXPECT_EQ(events[0].params_.at(0).AsObject(), handle.get());
    EXPECT_TRUE(e->is_inited);
}

TEST_F(GameEntryTest, ScriptGCCollectsTheRunningState) {
    GameEntry* e = MakeEntry();
    Frame();
    Take();
    ASSERT_EQ(luaL_dostring(L(e), R"(
        setmetatable({}, {__gc = function() Note("collected") end})
        GameResourceMgr.GC()
        Note("after gc"))"),
              0)
        << lua_tostring(L(e), -1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"collected", "after gc"}));
    lua_settop(L(e), 0);
}

TEST_F(GameEntryTest, TheScriptsReachTheWholeBundleLayer) {
    GameEntry* e = MakeEntry();
    Frame();
    ASSERT_EQ(luaL_dostring(L(e), R"(
        return GameResourceMgr.GetInnerSet() ~= nil and ShaderMgr.FindShader("Test/Standard") ~= nil
           and AssetBundles.AssetBundleSet ~= nil and AssetBundles.ABLoadOptBase ~= nil
           and PrefabPreloader ~= nil)"),
              0)
        << lua_tostring(L(e), -1);
    EXPECT_TRUE(lua_toboolean(L(e), -1));
    lua_settop(L(e), 0);
}

TEST_F(GameEntryTest, QuitRefusedUntilTheScriptsConfirm) {
    GameEntry* e = MakeEntry();
    Frame();
    Take();
    e->is_comfrim_quit = false;
    EXPECT_FALSE(Application::Quit());
    EXPECT_FALSE(Application::Quit());
    EXPECT_EQ(Take(), (std::vector<std::string>{"app wantsToQuit nil", "app wantsToQuit nil"}));
    EXPECT_TRUE(e->game_lua_entry());

    ASSERT_EQ(luaL_dostring(L(e), "GameEntry.is_comfrim_quit = true"), 0);
    EXPECT_TRUE(e->is_comfrim_quit);
    EXPECT_TRUE(Application::Quit());
    EXPECT_EQ(Take(), std::vector<std::string>{"destroy sets=1 shaders=1"});
    EXPECT_EQ(e->game_lua_entry(), nullptr);
    EXPECT_FALSE(e->watchdog().running());
    Frame();
    Application::SendPause(true);
    EXPECT_TRUE(Take().empty());  // no host: frame calls and events do nothing
}

TEST_F(GameEntryTest, QuitAskedFromInsideTheScriptsWaitsForTheirCallToReturn) {
    GameEntry* e = MakeEntry();
    Frame();
    ASSERT_EQ(luaL_dostring(L(e), "QuitNow = true"), 0);
    Take();
    Frame();  // GameUpdate asks; the state must survive until GameUpdate has returned
    auto notes = Take();
    std::erase(notes, "fixed");
    EXPECT_EQ(notes, (std::vector<std::string>{"update", "after quit", "destroy sets=1 shaders=1"}));
    EXPECT_EQ(e->game_lua_entry(), nullptr);
    EXPECT_TRUE(Application::quitRequested());
}

TEST_F(GameEntryTest, ForcedQuitWithoutConsentSkipsGameDestroyButStopsTheWatchdog) {
    GameEntry* e = MakeEntry();
    Frame();
    Take();
    e->is_comfrim_quit = false;
    e->OnApplicationQuit();
    EXPECT_FALSE(Has(Take(), "destroy sets=1 shaders=1"));
    EXPECT_FALSE(e->watchdog().running());
}

TEST_F(GameEntryTest, ScriptClassFieldsAndReload) {
    GameEntry* e = MakeEntry();
    Frame();
    ASSERT_EQ(luaL_dostring(L(e), "GameEntry.restart_type = 7 return GameEntry.restart_type, GameEntry.is_comfrim_quit"), 0);
    EXPECT_EQ(lua_tointeger(L(e), -2), 7);
    EXPECT_TRUE(lua_toboolean(L(e), -1));
    lua_settop(L(e), 0);
    EXPECT_EQ(e->restart_type, 7);

    fs::create_directories(dir / "LuaScript");
    std::ofstream(dir / "LuaScript" / "GameEntry.lua") << kMain;
    ASSERT_EQ(luaL_dostring(L(e), "GameEntry.Reload()"), 0);
    auto events = ovra::GameEventMgr::GetInstance()->GetAllEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type_, 901);
    EXPECT_EQ(events[0].params_.at(0).AsString(), "GameEntry");
}

TEST_F(GameEntryTest, SecondEntryNeitherReopensTheLogNorClearsOnDestroy) {
    GameEntry* first = MakeEntry();
    Frame();
    OvraEngine::Debug::Log("kept line");
    Frame();
    const std::string path = ovra::GameLog::logPath();
    const auto size = fs::file_size(path);
    Take();

    GameObject* dupObject = GameObject::Create("GameEntry (again)");
    GameEntry* second = dupObject->AddComponent<GameEntry>();
    EXPECT_FALSE(second->enabled());
    EXPECT_EQ(GameEntry::Instance(), first);
    EXPECT_GE(fs::file_size(path), size);  // not truncated by a second opening
    OvraEngine::Object::DestroyImmediate(dupObject);
    EXPECT_TRUE(ovra::GameLog::isOpen());
    EXPECT_TRUE(AssetBundleManager::sInnerSet);  // a duplicate owns no bundles to clear
    EXPECT_TRUE(first->watchdog().running());
}

TEST_F(GameEntryTest, DestroyingTheEntryStopsTheWatchdogClearsBundlesAndClosesTheLog) {
    GameEntry* e = MakeEntry();
    Frame();
    ASSERT_TRUE(e->watchdog().running());
    Take();
    OvraEngine::Object::DestroyImmediate(e->gameObject());
    EXPECT_EQ(GameEntry::Instance(), nullptr);
    EXPECT_FALSE(AssetBundleManager::sInnerSet);
    EXPECT_FALSE(ovra::GameLog::isOpen());
    Application::SendLowMemory();  // the process handlers went with it
    EXPECT_TRUE(Take().empty());
}

TEST_F(GameEntryTest, QualityNotificationOnlyWithSubscribers) {
    GameEntry::SendOnQualitySettingChanged();  // nobody listens: nothing happens
    int calls = 0;
    int id = GameEntry::OnQualitySettingChanged.Add([&] { ++calls; });
    GameEntry::SendOnQualitySettingChanged();
    GameEntry::OnQualitySettingChanged.Remove(id);
    GameEntry::SendOnQualitySettingChanged();
    EXPECT_EQ(calls, 1);
}

// ---- watchdog ---------------------------------------------------------------------------

struct WatchStep {
    double steady;  // seconds since the call began
    double wallJump;  // added to the wall clock before the check
    bool fires;
};

TEST(LuaWatchdogTable, FiresOnlyPastTheLimitOnTheSteadyClock) {
    OvraEngine::Engine engine;
    ovra::lua::LuaState lua;
    double steady = 1000.0;
    double wall = 5e8;
    ovra::NativeAppUtils::SetTimeSource([&] { return wall; });
    int sent = 0;
    LuaWatchdog::Options o;
    o.steady_now = [&] { return steady; };
    o.send_break = [&](lua_State* L) {
        EXPECT_EQ(L, lua.L());
        ++sent;
    };
    LuaWatchdog dog(o);
    EXPECT_FALSE(dog.CheckOnce());  // nothing watched yet
    dog.Attach(lua.L());
    dog.StartEnterLua();
    const double began = steady;
    const WatchStep steps[] = {
        {39.0, 0, false},     {40.0, 0, false},  // exactly the limit does not fire
        {40.5, 0, true},      {41.5, 0, true},   // and again every check while the call stays open
        {44.0, -3600, true},                     // winding the wall clock back hides nothing
    };
    int expected = 0;
    for (const auto& s : steps) {
        steady = began + s.steady;
        wall += s.wallJump;
        EXPECT_EQ(dog.CheckOnce(), s.fires) << s.steady;
        expected += s.fires;
    }
    EXPECT_EQ(sent, expected);
    EXPECT_DOUBLE_EQ(dog.last_enter_lua_time(), 5e8);
    dog.EndEnterLua();
    EXPECT_EQ(dog.last_enter_lua_time(), 0.0);
    steady = began + 100;
    EXPECT_FALSE(dog.CheckOnce());  // no call open

    dog.StartEnterLua();
    wall += 86400;  // a day forward on the wall clock during a short call fires nothing
    steady += 1.0;
    EXPECT_FALSE(dog.CheckOnce());
    dog.Stop();
    steady += 100;
    EXPECT_FALSE(dog.CheckOnce());  // no signal after the stop
    EXPECT_EQ(sent, expected);
    ovra::NativeAppUtils::SetTimeSource(nullptr);
}

}  // namespace

namespace {

TEST(GameEntryScriptDeathTest, CrashEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            OvraEngine::Engine engine;
            ovra::lua::LuaState lua;
            ovra::lua::RegisterEngineClasses(lua.L());
            ovra::RegisterGameEntryClass(lua.L());
            lua.DoString("GameEntry.Crash()");
        },
        "");
}

}  // namespace
