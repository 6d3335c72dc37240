// The script host: module search order, running the main module, per-tick steps, the
// stack-balance check, binding registration and the native-module hook.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "framework/script/binder_registry.h"
#include "framework/script/lib_lua_dll.h"
#include "framework/script/lua_svr.h"
#include "lua/binding/class.h"

namespace {

using OvraEngine::LogCapture;
using OvraEngine::LogType;
using ovra::LuaSvr;
using ovra::lua::LuaState;
using ovra::lua::Value;

// The array order is the parameter order of LuaSvr::Start: first the main module, then the global
// functions for init, destroy, update, fixed update, late update and app events. A test script
// gets a step called only if it defines a global function under the matching name, so changing a
// name here means changing the scripts in the tests too.
constexpr const char* kNames[] = {"GameEntry", "GameInit", "GameDestroy", "GameUpdate",
                                  "GameFixedUpdate", "GameLateUpdate", "GameAppEvent"};

// The file loader, the native library folder and the binder registry are set through static calls
// and outlive a single test, so SetUp and TearDown both reset them. Scripts never come from disk
// here: a test puts source text into files under the name that require will ask for, and loads
// counts how often each name was asked for.
class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        // The count goes up before the lookup, so a miss is counted as well; RequireSearchOrder
        // needs that to show that the loader was asked for lpeg although it has no such file.
        // Returning false means not found and lets the search go on.
        LuaState::SetFileLoader([this](const std::string& name, std::string& bytes) {
            ++loads[name];
            auto it = files.find(name);
            if (it == files.end()) return false;
            bytes = it->second;
            return true;
        });
        ovra::LibLuaDLL::DoInit();
        // Clearing here leaves each test with just the binders it adds itself.
        ovra::LuaBinderRegistry::Clear();
    }
    // The installed loader holds this fixture's this pointer, so it must be taken out before the
    // fixture is destroyed. The hosts are locals of the test bodies and are already gone when this
    // runs.
    void TearDown() override {
        LuaState::SetFileLoader(nullptr);
        LuaState::SetNativeLibraryFolder("");
        ovra::LuaBinderRegistry::Clear();
    }
    // Without a progress callback Init finishes its registration before it returns, so Start can
    // follow at once. Tests that need the Lua state before the main module runs, or that expect
    // Start to throw, make the two calls themselves.
    void StartHost(LuaSvr& svr, int flag = ovra::LSF_BASIC) {
        svr.Init(nullptr, nullptr, flag);
        svr.Start(kNames[0], kNames[1], kNames[2], kNames[3], kNames[4], kNames[5], kNames[6]);
    }
    std::string Global(LuaSvr& svr, const char* name) { return svr.luaState->GetGlobal(name).AsString(); }

    OvraEngine::Engine engine;
    std::map<std::string, std::string> files;
    std::map<std::string, int> loads;
};

TEST_F(ScriptHostTest, RequireSearchOrder) {
    // The key is the module name just as require got it, with its dot; turning dots into folders
    // is left to the loader, and this one doesn't do it.
    files["cfg.ui"] = "return 'file cfg.ui'";
    files["lpeg_shadow"] = "";
    files["lz4"] = "return 'file lz4'";  // a file beats the native opener of the same name
    LuaSvr svr;
    StartHost(svr);
    lua_State* L = svr.luaState->L();
    // The preload entry is added after Start, which shows that package.preload stays usable next
    // to the host's own ways of finding a module.
    ASSERT_EQ(luaL_dostring(L, "package.preload['pre'] = function() return 'preloaded' end"), 0);
    struct Case {
        const char* require;
        const char* expected;  // result of tostring(require(name)), or the start of the error
    };
    // The rows end at different places: the first two in the file loader, pre in package.preload,
    // lpeg and socket.core at the native openers, and nosuch.mod nowhere.
    const Case cases[] = {
        {"cfg.ui", "file cfg.ui"},
        {"lz4", "file lz4"},
        {"pre", "preloaded"},
        {"lpeg", "lpeg-table"},
        {"socket.core", "socket-table"},
        {"nosuch.mod", "module 'nosuch.mod' not found:"},
    };
    for (const Case& c : cases) {
        // The chunk folds each outcome into one string so that one comparison serves all rows. A
        // failed require gives its message, a module table is recognised by a function it is known
        // to have (match for lpeg, gettime for socket), and anything else goes through tostring.
        std::string code = std::string("local ok, m = pcall(require, '") + c.require + "')\n"
                           "if not ok then return m end\n"
                           "if type(m) == 'table' and m.match then return 'lpeg-table' end\n"
                           "if type(m) == 'table' and m.gettime then return 'socket-table' end\n"
                           "return tostring(m)";
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << c.require;
        // Copied into a std::string before the pop, because Lua owns the characters and may free
        // them once the value has left the stack.
        std::string got = lua_tostring(L, -1);
        lua_pop(L, 1);
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. It has to be one, since the not-found message goes on with text from each searcher
        // after the expected part.
        EXPECT_EQ(got.rfind(c.expected, 0), 0u) << c.require << " -> " << got;
        if (std::string(c.require) == "nosuch.mod") {
            // Through the file loader and the native hook to the (app-folder only) native searchers.
            EXPECT_NE(got.find("no script file 'nosuch.mod'"), std::string::npos) << got;
            EXPECT_NE(got.find("no native module 'nosuch.mod'"), std::string::npos) << got;
            EXPECT_NE(got.find("native libraries are off"), std::string::npos) << got;
        }
    }
    EXPECT_EQ(loads["lpeg"], 1);  // the file loader was asked before the native hook
    // Pins the number of searchers, so one added or lost is noticed even if the rows above still
    // pass.
    ASSERT_EQ(luaL_dostring(L, "return #package.searchers"), 0);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    lua_pop(L, 1);
}

// A stock Lua would find this module through package.path. Here files has no onpath entry, so
// require has to fail although the file is on disk and the path points at it.
TEST_F(ScriptHostTest, TheLuaPathIsNotSearched) {
    auto dir = std::filesystem::temp_directory_path() / ("ovra_lua_path_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the script looks for it.
    std::ofstream(dir / "onpath.lua") << "return 'from disk'";
    LuaSvr svr;
    StartHost(svr);
    // The parentheses around pcall cut its results down to the boolean. Without them the error
    // message would lie on top of the stack, and lua_toboolean counts a string as true.
    std::string code = "package.path = '" + (dir / "?.lua").string() + "' return (pcall(require, 'onpath'))";
    ASSERT_EQ(luaL_dostring(svr.luaState->L(), code.c_str()), 0);
    EXPECT_FALSE(lua_toboolean(svr.luaState->L(), -1));
    lua_pop(svr.luaState->L(), 1);
    std::filesystem::remove_all(dir);
}

TEST_F(ScriptHostTest, ModuleThatDoesNotCompileRaisesTheLoadError) {
    files["broken.mod"] = "local = 1";
    LuaSvr svr;
    StartHost(svr);
    lua_State* L = svr.luaState->L();
    ASSERT_EQ(luaL_dostring(L, "local ok, e = pcall(require, 'broken.mod') return e"), 0);
    std::string e = lua_tostring(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(e.rfind("Load lua error(3):broken.mod : broken.mod:1:", 0), 0u) << e;
}

TEST_F(ScriptHostTest, PackedModulesAndByteOrderMarks) {
    std::string src = "local M = {} function M.v() return 7 end return M";
    const char* out = nullptr;
    size_t n = 0;
    ASSERT_EQ(luaLS_pack(src.data(), src.size(), &out, &n), 0);
    // Built from pointer and length, because packed data may contain zero bytes that would end a C
    // string early.
    files["packed"] = std::string(out, n);
    // The literal is split after the byte order mark because a hex escape takes in as many hex
    // digits as follow, so the f of function would otherwise become part of it. The main module is
    // plain text and requires a packed one, so both forms go through the same loader in one run.
    files["GameEntry"] = "\xEF\xBB\xBF" "function GameInit() seven = require('packed').v() end";
    LuaSvr svr;
    StartHost(svr);
    EXPECT_EQ(svr.luaState->GetGlobal("seven").AsInt(), 7);
}

TEST_F(ScriptHostTest, StartRunsTheMainModuleAndTheFrameSteps) {
    // Each function leaves its arguments in globals, where the test can read them back with
    // GetGlobal. Only init and update append to calls.
    files["GameEntry"] =
        "calls = {}\n"
        "function GameInit() calls[#calls + 1] = 'init' end\n"
        "function GameUpdate(dt, udt) last_dt, last_udt = dt, udt calls[#calls + 1] = 'update' end\n"
        "function GameFixedUpdate(dt) fixed_dt = dt end\n"
        "function GameLateUpdate(dt) late_dt = dt end\n"
        "function GameAppEvent(kind, data) ev_kind, ev_data = kind, data end\n"
        "function GameDestroy() destroyed = true end\n";
    LuaSvr svr;
    StartHost(svr);
    EXPECT_TRUE(svr.inited);
    EXPECT_TRUE(svr.luaUpdateFunc && svr.luaFixUpdateFunc && svr.luaLateUpdateFunc && svr.luaAppEventFunc &&
                svr.luaDestroyFunc);
    svr.Update(0.1f, 0.2f);
    svr.FixUpdate(0.02f);
    svr.LateUpdate(0.3f);
    svr.AppEvent("focus", Value(true));
    // The reference is good only until svr.Destroy below, which resets luaState.
    LuaState& st = *svr.luaState;
    // Times arrive as 32-bit floats.
    EXPECT_EQ(st.GetGlobal("last_dt").AsNumber(), static_cast<double>(0.1f));
    EXPECT_EQ(st.GetGlobal("last_udt").AsNumber(), static_cast<double>(0.2f));
    EXPECT_EQ(st.GetGlobal("fixed_dt").AsNumber(), static_cast<double>(0.02f));
    EXPECT_EQ(st.GetGlobal("late_dt").AsNumber(), static_cast<double>(0.3f));
    EXPECT_EQ(st.GetGlobal("ev_kind").AsString(), "focus");
    EXPECT_TRUE(st.GetGlobal("ev_data").AsBool());
    // Two entries are the one init call made by Start and the one Update so far.
    EXPECT_EQ(st.GetGlobal("calls").As<ovra::lua::LuaTable>()->Length(), 2u);
    // Globals are cached once: replacing one afterwards changes nothing.
    ASSERT_TRUE(st.DoString("function GameUpdate() replaced = true end"));
    svr.Update(0.1f, 0.1f);
    EXPECT_TRUE(st.GetGlobal("replaced").IsNil());
    svr.Destroy();
    EXPECT_EQ(svr.luaState, nullptr);
    svr.Update(0.1f, 0.1f);  // nothing left to call
    svr.Destroy();
}

TEST_F(ScriptHostTest, DestroyCallsGameDestroyBeforeClosingTheState) {
    // A static can be used by the lambda without a capture, and only a lambda without captures
    // converts to the plain function pointer lua_register takes. It is set back to false in the
    // next statement because it keeps its value if the test is repeated in the same process.
    static bool seen = false;
    seen = false;
    files["GameEntry"] = "function GameDestroy() mark() end";
    LuaSvr svr;
    // Init and Start are called separately because mark can only be registered once Init has made
    // the state.
    svr.Init(nullptr, nullptr, ovra::LSF_BASIC);
    lua_register(svr.luaState->L(), "mark", [](lua_State*) {
        seen = true;
        return 0;
    });
    svr.Start(kNames[0], kNames[1], kNames[2], kNames[3], kNames[4], kNames[5], kNames[6]);
    svr.Destroy();
    // mark is called from inside GameDestroy, so a true value proves that the script ran while its
    // state was still open.
    EXPECT_TRUE(seen);
}

// Each block has its own host, and its own capture where it checks messages, so errors from one
// case can't be counted in another. The main module's text is replaced between blocks.
TEST_F(ScriptHostTest, FailuresOfTheMainModule) {
    {
        // The capture is made before the host, so it sees what Init and Start log.
        LogCapture log;
        LuaSvr svr;
        StartHost(svr);  // no GameEntry at all
        EXPECT_TRUE(log.Contains(LogType::Error, "Can't find GameEntry"));
        // With no main module no function was cached, and the four step calls below must then
        // simply do nothing.
        EXPECT_FALSE(svr.luaUpdateFunc.valid());
        svr.Update(0.1f, 0.1f);
        svr.FixUpdate(0.1f);
        svr.LateUpdate(0.1f);
        svr.AppEvent("x", Value());
        svr.Destroy();
    }
    {
        files["GameEntry"] = "function GameInit() started = true end\nerror('main failed')";
        LogCapture log;
        LuaSvr svr;
        StartHost(svr);  // a run error is logged and Start goes on
        EXPECT_TRUE(log.Contains(LogType::Error, "GameEntry:2: main failed"));
        EXPECT_TRUE(svr.luaState->GetGlobal("started").AsBool());
    }
    {
        // Unlike a run error, a syntax error in the main module leaves Start as a C++ exception.
        // Init stays outside the EXPECT_THROW so that only Start can satisfy it.
        files["GameEntry"] = "function GameUpdate( end";
        LuaSvr svr;
        svr.Init(nullptr, nullptr, ovra::LSF_BASIC);
        EXPECT_THROW(svr.Start(kNames[0], kNames[1], kNames[2], kNames[3], kNames[4], kNames[5], kNames[6]),
                     ovra::lua::LoadError);
    }
    {
        files["GameEntry"] = "function GameUpdate() error('frame failed') end";
        LogCapture log;
        LuaSvr svr;
        StartHost(svr);
        svr.Update(0.1f, 0.1f);
        svr.Update(0.1f, 0.1f);
        EXPECT_EQ(log.Count(LogType::Error), 2u);  // reported each time, the host goes on
        EXPECT_TRUE(log.Contains(LogType::Error, "stack traceback"));
        svr.Start(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);  // null main: nothing
    }
}

TEST_F(ScriptHostTest, StackBalanceMessageOnceNamingTheLeftValue) {
    files["GameEntry"] = "function GameUpdate() end";
    LuaSvr svr;
    StartHost(svr);
    // Made after StartHost, so only messages from the updates below are counted.
    LogCapture log;
    svr.Update(0.1f, 0.1f);
    EXPECT_EQ(log.Count(LogType::Error), 0u);
    lua_newtable(svr.luaState->L());  // a native function that forgot to pop its value
    svr.Update(0.1f, 0.1f);
    svr.Update(0.1f, 0.1f);
    svr.Update(0.1f, 0.1f);
    // Three updates ran with the extra table on the stack, but its height never changed after the
    // first report, so one message is all there is. Script errors behave differently:
    // FailuresOfTheMainModule gets one for each failing update.
    ASSERT_EQ(log.Count(LogType::Error), 1u);
    EXPECT_EQ(log.Messages(LogType::Error)[0],
              "Some function not remove temp value(table) from lua stack. You should fix it.");
    EXPECT_EQ(svr.errorReported, 1);
}

TEST_F(ScriptHostTest, StackBalanceCheckAtTheEndOfInitialisation) {
    // The bind function pushes an integer and leaves it there. The surplus is found at the end of
    // Init, before any script has run, and that message names no type, unlike the one from Update.
    ovra::LuaBinderRegistry::Add({"leaky", 0, [] {
                                      return std::vector<ovra::BindFunction>{[](lua_State* L) { lua_pushinteger(L, 1); }};
                                  }});
    LogCapture log;
    LuaSvr svr;
    svr.Init(nullptr, nullptr, ovra::LSF_BASIC);
    EXPECT_EQ(log.Messages(LogType::Error),
              std::vector<std::string>{"Some function not remove temp value from lua stack. You should fix it."});
    EXPECT_EQ(svr.errorReported, 1);
    svr.Update(0.1f, 0.1f);  // the same height is not reported again
    EXPECT_EQ(log.Count(LogType::Error), 1u);
}

// Note is used as a plain function without any state of its own, so the order is kept in a static.
// It lives on between tests, and each test that uses it clears it first.
std::vector<int>& CallOrder() {
    static std::vector<int> order;
    return order;
}
// Each N makes a separate function, so the recorded numbers tell which one ran. In
// BinderOrderAndRegistrationRun the tens digit is the binder's order and the units digit the place
// within it: 52 is the second function of order 5.
template <int N>
void Note(lua_State*) {
    CallOrder().push_back(N);
}

TEST_F(ScriptHostTest, BinderOrderAndRegistrationRun) {
    CallOrder().clear();
    // The binders are added out of order on purpose. The expected 11, 51, 52, 53, 91 shows that a
    // lower order runs first, that equal orders keep the sequence in which they were added, and
    // that functions run in list order.
    ovra::LuaBinderRegistry::Add({"b5", 5, [] { return std::vector<ovra::BindFunction>{&Note<51>, &Note<52>}; }});
    ovra::LuaBinderRegistry::Add({"b1", 1, [] { return std::vector<ovra::BindFunction>{&Note<11>}; }});
    ovra::LuaBinderRegistry::Add({"none", 0, nullptr});  // a binder without a list adds nothing
    ovra::LuaBinderRegistry::Add({"b5again", 5, [] { return std::vector<ovra::BindFunction>{&Note<53>}; }});
    // The first function names a parent class that was never registered and fails. The second one,
    // 91, must still run, so a failing function costs only itself, and its error goes to the log.
    ovra::LuaBinderRegistry::Add({"throws", 9, [] {
                                      return std::vector<ovra::BindFunction>{[](lua_State* L) {
                                          ovra::lua::Class<OvraEngine::Component>(L, "x.Child", "x.Missing");
                                      }, &Note<91>};
                                  }});
    // The name alone decides: a second b1 is refused although its order and list differ. Had it
    // replaced the first, 11 would be missing from the order below.
    EXPECT_FALSE(ovra::LuaBinderRegistry::AddOnce({"b1", 0, nullptr}));
    LogCapture log;
    LuaSvr svr;
    auto init = svr.Init(nullptr, nullptr, ovra::LSF_BASIC);
    EXPECT_TRUE(init->done());  // without a progress callback nothing waits for a frame
    EXPECT_TRUE(svr.inited);
    EXPECT_EQ(CallOrder(), (std::vector<int>{11, 51, 52, 53, 91}));
    EXPECT_TRUE(log.Contains(LogType::Error, "parent class x.Missing of x.Child is not registered"));
}

TEST_F(ScriptHostTest, ProgressIsReportedInStepsOfFiveGivingUpTheFrame) {
    // Function i of 40 stands for (int)(i/40*98)+2 percent. Index 0 gives 2, the second value
    // reported, and index 38 gives 93+2 = 95, the last multiple of five that is reached.
    constexpr int kCount = 40;
    ovra::LuaBinderRegistry::Add({"many", 0, [] { return std::vector<ovra::BindFunction>(kCount, &Note<1>); }});
    CallOrder().clear();
    std::vector<int> progress;
    bool completed = false;
    LuaSvr svr;
    // Both callbacks capture locals by reference, so the run has to be driven to its end inside
    // this test.
    auto init = svr.Init([&](int p) { progress.push_back(p); }, [&] { completed = true; }, ovra::LSF_EXTLIB);
    // If Init came back unfinished, it has already paused once. Each MoveNext that returns true is
    // one more pause, and false means the run is over.
    int pauses = init->done() ? 0 : 1;  // Init ran the first stretch already
    while (init->MoveNext()) ++pauses;
    ASSERT_TRUE(completed);
    EXPECT_EQ(CallOrder().size(), static_cast<size_t>(kCount));
    // Guards the fixed indexes below and makes sure that at least one report lies between the
    // opening 0 and 2 and the closing 100.
    ASSERT_GE(progress.size(), 4u);
    EXPECT_EQ(progress[0], 0);
    EXPECT_EQ(progress[1], 2);
    EXPECT_EQ(progress.back(), 100);
    // The loop leaves out 0 and 2 at the front and 100 at the back. What remains must be multiples
    // of five and strictly rising, so no step is reported twice.
    for (size_t i = 2; i + 1 < progress.size(); ++i) {
        EXPECT_EQ(progress[i] % 5, 0) << progress[i];
        EXPECT_GT(progress[i], progress[i - 1]);
    }
    // The frame is given up once after each report between 2 and 100.
    EXPECT_EQ(pauses, static_cast<int>(progress.size()) - 3);
    // Index 39 of 40 gives (int)(39/40*98)+2 = 97: the last step before 100 is 95.
    EXPECT_EQ(progress[progress.size() - 2], 95);
    // The extension modules are opened on completion with LSF_EXTLIB.
    EXPECT_EQ(luaL_dostring(svr.luaState->L(), "return type(package.preload['lz4'])"), 0);
    EXPECT_STREQ(lua_tostring(svr.luaState->L(), -1), "function");
    lua_pop(svr.luaState->L(), 1);
}

// Calls the opener directly on a bare state without a host. The result is the number of values
// pushed: 1 with the module table on top for a known name, 0 with nothing pushed for a null, empty
// or unknown one.
TEST_F(ScriptHostTest, OpenLuaLibMapsRequiredNamesToOpeners) {
    LuaState st;
    lua_State* L = st.L();
    struct Case {
        const char* name;
        int pushed;
    };
    const Case cases[] = {{nullptr, 0},  {"", 0},         {"lpeg", 1},     {"socket.core", 1}, {"mime.core", 1},
                          {"utf8", 1},   {"hexmap.c", 1}, {"sproto.core", 1}, {"aes.core", 1},  {"enet", 1},
                          {"lz4", 1},    {"nope", 0},     {"map_manager", 0}};
    for (const Case& c : cases) {
        // The height is saved and restored so that each row starts from the same stack, whether or
        // not something was pushed.
        int top = lua_gettop(L);
        int n = ovra::LibLuaDLL::OpenLuaLib(L, c.name);
        // A null name is replaced for the message because streaming a null char pointer is
        // undefined.
        EXPECT_EQ(n, c.pushed) << (c.name ? c.name : "(null)");
        if (n > 0) {
            EXPECT_EQ(lua_type(L, -1), LUA_TTABLE) << c.name;
        }
        lua_settop(L, top);
    }
}

// print joins its arguments with a tab, hence the expected text. The main module prints while
// Start runs it, so the capture has to exist before the host does.
TEST_F(ScriptHostTest, ScriptPrintReachesTheEngineLogAtInfoLevel) {
    files["GameEntry"] = "print('hello', 3)";
    LogCapture log;
    LuaSvr svr;
    StartHost(svr);
    EXPECT_TRUE(log.Contains(LogType::Log, "hello\t3"));
}

TEST_F(ScriptHostTest, NativeLibrariesLoadOnlyFromTheAppFolder) {
    const std::string lpegSo = "/usr/lib/x86_64-linux-gnu/liblua5.3-lpeg.so";
    ASSERT_TRUE(std::filesystem::exists(lpegSo));
    LuaSvr svr;
    StartHost(svr);
    lua_State* L = svr.luaState->L();
    // On failure package.loadlib returns nil and a message, on success the function alone. The
    // chunk always returns two values, so the type name is at -2 and two pops clear the stack.
    auto loadlib = [&](const std::string& path) {
        std::string code = "local f, e = package.loadlib('" + path + "', 'luaopen_lpeg') return type(f), e";
        EXPECT_EQ(luaL_dostring(L, code.c_str()), 0);
        std::string r = lua_tostring(L, -2);
        lua_pop(L, 2);
        return r;
    };
    EXPECT_EQ(loadlib(lpegSo), "nil");  // no folder: off
    auto dir = std::filesystem::temp_directory_path() / ("ovra_native_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "sub");
    // The copy can have another file name because loadlib is told which symbol to look up.
    std::filesystem::copy_file(lpegSo, dir / "sub" / "mylpeg.so", std::filesystem::copy_options::overwrite_existing);
    LuaState::SetNativeLibraryFolder((dir / "sub").string());
    EXPECT_EQ(loadlib(lpegSo), "nil");                                     // outside the folder
    EXPECT_EQ(loadlib((dir / "sub" / ".." / ".." / "x.so").string()), "nil");  // escaping it
    EXPECT_EQ(loadlib((dir / "sub" / "mylpeg.so").string()), "function");  // inside
    std::filesystem::remove_all(dir);
}

}  // namespace
