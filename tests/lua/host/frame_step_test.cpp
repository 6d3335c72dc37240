// The script host's frame step keeps its message handler pinned under the stack: stack heights
// count above it, and code that clears or refills the host's stack does not lose the traceback
// of a failing GameUpdate nor hide a value it left behind.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/core.h"
#include "framework/script/lua_svr.h"

namespace {

using OvraEngine::LogCapture;
using OvraEngine::LogType;
using ovra::LuaSvr;
using ovra::lua::LuaState;

constexpr const char* kLeftTable = "Some function not remove temp value(table) from lua stack. You should fix it.";

class FrameStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        LuaState::SetFileLoader([](const std::string& name, std::string& bytes) {
            if (name != "GameEntry") return false;
            bytes =
                "updates = 0\n"
                "function GameUpdate(dt, udt) updates = updates + 1 last_dt = dt if fail then error('boom') end end\n"
                "others = 0\n"
                "function OtherUpdate(dt, udt) others = others + 1 end\n";
            return true;
        });
        svr.Init(nullptr, nullptr, ovra::LSF_BASIC);
        svr.Start("GameEntry", "GameInit", "GameDestroy", "GameUpdate", "GameFixedUpdate", "GameLateUpdate",
                  "GameAppEvent");
    }
    void TearDown() override { LuaState::SetFileLoader(nullptr); }
    lua_State* L() { return svr.luaState->L(); }
    long long Updates() { return svr.luaState->GetGlobal("updates").AsInt(); }
    void Fail(bool on) { svr.luaState->SetGlobal("fail", on); }

    OvraEngine::Engine engine;
    LuaSvr svr;
};

TEST_F(FrameStepTest, ErrorsKeepTheirTracebackAndTheStackStaysBalanced) {
    LogCapture log;
    int top = lua_gettop(L());
    Fail(true);
    svr.Update(0.5f, 0.5f);
    svr.Update(0.5f, 0.5f);
    EXPECT_EQ(Updates(), 2);
    ASSERT_EQ(log.Count(LogType::Error), 2u);
    EXPECT_NE(log.Messages(LogType::Error)[0].find("boom"), std::string::npos);
    EXPECT_NE(log.Messages(LogType::Error)[0].find("stack traceback"), std::string::npos);
    EXPECT_EQ(lua_gettop(L()), top);  // neither the message nor anything else is left behind
    EXPECT_EQ(svr.errorReported, 0);
    EXPECT_DOUBLE_EQ(svr.luaState->GetGlobal("last_dt").AsNumber(), 0.5);
}

TEST_F(FrameStepTest, ClearedStackIsNotReportedAndStillGivesTracebacks) {
    lua_settop(L(), 0);  // native code that empties the host's stack
    LogCapture log;
    Fail(true);
    svr.Update(0.1f, 0.1f);
    EXPECT_EQ(Updates(), 1);
    ASSERT_EQ(log.Count(LogType::Error), 1u);  // the error only: an empty stack is balanced
    EXPECT_NE(log.Messages(LogType::Error)[0].find("stack traceback"), std::string::npos);
    EXPECT_EQ(svr.errorReported, 0);
}

TEST_F(FrameStepTest, ValueLeftOnAClearedStackIsReportedOnceAndNeverCalledAsHandler) {
    lua_settop(L(), 0);
    lua_newtable(L());  // cleared, then a value left where the handler used to be
    LogCapture log;
    Fail(true);
    svr.Update(0.1f, 0.1f);
    svr.Update(0.1f, 0.1f);
    EXPECT_EQ(Updates(), 2);
    auto errors = log.Messages(LogType::Error);
    ASSERT_EQ(errors.size(), 3u);  // the stack-balance line once, then each frame's error
    EXPECT_EQ(errors[0], kLeftTable);
    EXPECT_NE(errors[1].find("stack traceback"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find("stack traceback"), std::string::npos) << errors[2];
    EXPECT_EQ(svr.errorReported, 1);
    EXPECT_EQ(lua_type(L(), -1), LUA_TTABLE);
    EXPECT_EQ(lua_gettop(L()), 1);
}

TEST_F(FrameStepTest, ValueLeftAndRemovedAgainIsReportedEachTime) {
    LogCapture log;
    lua_newtable(L());
    svr.Update(0.1f, 0.1f);
    lua_pop(L(), 1);
    svr.Update(0.1f, 0.1f);
    EXPECT_EQ(log.Messages(LogType::Error),
              (std::vector<std::string>{kLeftTable,
                                        "Some function not remove temp value(no value) from lua stack. You should fix it."}));
    EXPECT_EQ(svr.errorReported, 0);
    EXPECT_EQ(Updates(), 2);
}

TEST_F(FrameStepTest, TheErrorMessageReachesTheHandlerFirst) {
    LogCapture log;
    Fail(true);
    svr.Update(0.1f, 0.1f);
    ASSERT_EQ(log.Count(LogType::Error), 1u);
    const std::string error = log.Messages(LogType::Error)[0];
    EXPECT_EQ(error.rfind("GameEntry:2: boom", 0), 0u) << error;  // the message, not the handler's own value
}

// The frame step calls the function luaUpdateFunc holds at the time, also when it was replaced
// or dropped after Start.
TEST_F(FrameStepTest, ReplacedOrDroppedUpdateFunctionIsWhatTheNextStepUses) {
    LogCapture log;
    const int top = lua_gettop(L());
    svr.luaUpdateFunc = svr.luaState->GetFunction("OtherUpdate");
    svr.Update(0.1f, 0.1f);
    svr.Update(0.1f, 0.1f);
    EXPECT_EQ(Updates(), 0);
    EXPECT_EQ(svr.luaState->GetGlobal("others").AsInt(), 2);
    svr.luaUpdateFunc.Reset();
    svr.Update(0.1f, 0.1f);
    EXPECT_EQ(svr.luaState->GetGlobal("others").AsInt(), 2);
    svr.luaUpdateFunc = svr.luaState->GetFunction("GameUpdate");
    svr.Update(0.1f, 0.1f);
    EXPECT_EQ(Updates(), 1);
    EXPECT_EQ(log.Count(LogType::Error), 0u);
    EXPECT_EQ(lua_gettop(L()), top);
    EXPECT_EQ(svr.errorReported, 0);
}

// A released reference number is handed out again: a replacement that gets the number of the
// function pinned before must still be the one called.
TEST_F(FrameStepTest, AReplacementUnderAReusedReferenceNumberIsTheOneCalled) {
    svr.Update(0.1f, 0.1f);
    ASSERT_EQ(Updates(), 1);
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset, then replaced" : "replaced twice");
        const int pinned = svr.luaUpdateFunc.ref();
        if (reset)
            svr.luaUpdateFunc.Reset();
        else
            svr.luaUpdateFunc = svr.luaState->GetFunction("OtherUpdate");
        svr.luaState->CheckRef();  // the pinned function's number is free again
        const long long others = svr.luaState->GetGlobal("others").AsInt();
        svr.luaUpdateFunc = svr.luaState->GetFunction(reset ? "GameUpdate" : "OtherUpdate");
        ASSERT_EQ(svr.luaUpdateFunc.ref(), pinned) << "the registry no longer reuses numbers; the case is moot";
        const long long updates = Updates();
        svr.Update(0.1f, 0.1f);
        if (reset) {
            EXPECT_EQ(Updates(), updates + 1);
        } else {
            EXPECT_EQ(Updates(), updates) << "the old GameUpdate ran";
            EXPECT_EQ(svr.luaState->GetGlobal("others").AsInt(), others + 1);
        }
    }
}

}  // namespace
