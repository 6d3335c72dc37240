// The script class "MockSsl", driven from Lua against the in-process server.
#include "platform/tls/mock_ssl_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "framework/script/binder_registry.h"
#include "lua/binding/state.h"
#include "platform/tls/mock_ssl.h"
#include "platform/tls/pinned_key.h"
#include "tests/platform/tls_fixture.h"
#include "tests/platform/tls_test_support.h"

namespace ovra {
namespace {

using namespace tls_testing;

// Bind stores the server's address as the first upvalue of each function, which is how a
// captureless lua_CFunction reaches the fixture's server.
MemoryTlsServer* ServerOf(lua_State* L) {
    return static_cast<MemoryTlsServer*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// Gives a Lua state the MockSsl class plus four global functions that stand for the far end of the
// connection. Scripts carry the encrypted bytes between the two themselves, so the handshake
// advances while a script pumps it.
class MockSslScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        // The Lua constructor takes no pin, so the expected digest is set here before any script
        // creates an object. It has to match the self-signed certificate or the handshake would be
        // refused.
        PinnedKeySetting::SetExpectedDigest(IndependentPinDigest(identity_.leaf.get()));
        L_ = state_.L();
        RegisterMockSsl(L_);
        // The far end, for the scripts: feed it bytes, take its bytes, read and write its data.
        Bind("server_feed", [](lua_State* L) {
            std::size_t n = 0;
            const char* p = luaL_checklstring(L, 1, &n);
            ServerOf(L)->Receive(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(p), n));
            // Lets the server act on the new bytes at once, so that its answer is ready for the
            // next server_take.
            ServerOf(L)->Pump();
            return 0;
        });
        Bind("server_take", [](lua_State* L) {
            ServerOf(L)->Pump();
            const Bytes b = ServerOf(L)->TakeOutgoing();
            // Pushed with an explicit length, because TLS bytes contain zeros that would end a C
            // string early.
            lua_pushlstring(L, reinterpret_cast<const char*>(b.data()), b.size());
            return 1;
        });
        Bind("server_data", [](lua_State* L) {
            const Bytes b = ServerOf(L)->TakeAppData();
            lua_pushlstring(L, reinterpret_cast<const char*>(b.data()), b.size());
            return 1;
        });
        Bind("server_say", [](lua_State* L) {
            std::size_t n = 0;
            const char* p = luaL_checklstring(L, 1, &n);
            ServerOf(L)->SendApp(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(p), n));
            return 0;
        });
        // Keeps script error texts, so that Run can show the latest one when a chunk fails.
        state_.errorHandler = [this](const std::string& m) { errors_.push_back(m); };
    }
    void TearDown() override {
        // The pin setting is shared by the whole process; left in place, this fixture's digest
        // would carry over into later tests.
        PinnedKeySetting::ResetToDefault();
        OvraEngine::Debug::SetConsoleOutput(true);
    }

    // The server goes in as light userdata, which Lua neither owns nor frees, so server_ has to
    // outlive the functions bound here.
    void Bind(const char* name, lua_CFunction f) {
        lua_pushlightuserdata(L_, &server_);
        lua_pushcclosure(L_, f, 1);
        lua_setglobal(L_, name);
    }

    // A failing chunk is recorded as a test failure but does not stop the test; the caller then
    // gets whatever results there are, possibly none. Tests that index the results therefore
    // assert the count first.
    std::vector<lua::Value> Run(const std::string& code) {
        std::vector<lua::Value> results;
        EXPECT_TRUE(state_.DoString(code, "test", &results)) << (errors_.empty() ? "" : errors_.back());
        return results;
    }

    // Calls the script function Frame until it answers true.
    bool FramesUntilTrue() {
        for (int i = 0; i < kMaxRounds; ++i) {
            std::vector<lua::Value> r;
            // A script error ends the wait at once with false, rather than repeating the same
            // error for kMaxRounds frames.
            if (!state_.DoString("return Frame()", "frame", &r)) return false;
            if (!r.empty() && r[0].AsBool()) return true;
            // The handshake and read jobs run on other threads; yielding gives them a chance to
            // progress between frames.
            std::this_thread::yield();
        }
        return false;
    }

    TlsLogCapture logs_;  // first in, last out: objects collected with the state still log here
    // Declared before server_, whose initialiser uses it; members are initialised in the order of
    // declaration.
    ServerIdentity identity_ = MakeSelfSignedIdentity("game.test");
    MemoryTlsServer server_{identity_};
    // Declared after server_, so the state closes first and the bound functions never outlive the
    // server they point to.
    lua::LuaState state_;
    lua_State* L_ = nullptr;
    std::vector<std::string> errors_;
};

// The objects and helper functions are Lua globals because each Run is a separate chunk, where
// locals of an earlier one are gone. Later chunks replace Frame to wait for something else but
// keep the same Pump and connection.
TEST_F(MockSslScriptTest, AScriptRunsTheHandshakeAndTalksBothWays) {
    Run(R"(
        tls = MockSsl()
        tls:Init("game.test")
        tls:Send("queued\0bytes")            -- binary-safe, sent after the handshake
        received = ""
        function Pump()
            local out = tls:MockServerRecv()
            if out then server_feed(out) end
            local back = server_take()
            if #back > 0 then tls:MockServerSend(back) end
            tls:Update()
            local got = tls:Recv()
            if got then received = received .. got end
        end
        function Frame() Pump() return tls:IsAuthComplete() end
    )");
    ASSERT_TRUE(FramesUntilTrue());
    EXPECT_EQ(server_.ServerNameSeen(), "game.test");

    Run(R"(
        seen = ""
        function Frame() Pump(); seen = seen .. server_data(); return #seen >= 12 end
    )");
    ASSERT_TRUE(FramesUntilTrue());
    // The length is given because the text holds a zero byte: 6 + 1 + 5 = 12, which is also the
    // count the script waits for. Without it the expected string would stop at "queued".
    EXPECT_EQ(state_.GetGlobal("seen").AsString(), std::string("queued\0bytes", 12));

    Run(R"(
        server_say("answer")
        function Frame() Pump() return #received >= 6 end
    )");
    ASSERT_TRUE(FramesUntilTrue());
    EXPECT_EQ(state_.GetGlobal("received").AsString(), "answer");
    Run("tls:Destroy()");
    // Checked without any waiting, since Destroy joins the jobs before it returns.
    EXPECT_EQ(TlsJob::Running(), 0);
}

// Recv and IsAuthComplete may be called before Init and answer nil and false instead of raising an
// error. The second Destroy shows that repeating it is harmless.
TEST_F(MockSslScriptTest, NothingComesOutBeforeTheHandshakeAndQueriesAnswerPlainly) {
    const auto r = Run(R"(
        local t = MockSsl()
        local before = t:IsAuthComplete()
        local recv = t:Recv()
        t:Init("game.test")
        local text = tostring(t)
        t:Update()
        t:Destroy()
        t:Destroy()
        return before, recv == nil, text
    )");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FALSE(r[0].AsBool());
    EXPECT_TRUE(r[1].AsBool());
    EXPECT_EQ(r[2].AsString(), "MockSsl");
}

// One faulty script: code is placed inside a pcall, and message_part has to occur somewhere in the
// error text, which may carry a position or prefix around it.
struct ScriptErrorCase {
    const char* name;
    const char* code;
    const char* message_part;
};

class MockSslScriptErrors : public MockSslScriptTest, public ::testing::WithParamInterface<ScriptErrorCase> {};

TEST_P(MockSslScriptErrors, BecomeScriptErrorsWithTheirText) {
    const ScriptErrorCase& c = GetParam();
    // For SendOfANumber this builds "local ok, err = pcall(function() MockSsl():Send(42) end)
    // return ok, tostring(err)". The pcall keeps the error inside the script, so Run itself
    // succeeds and yields exactly two values.
    const auto r = Run(std::string("local ok, err = pcall(function() ") + c.code + " end) return ok, tostring(err)");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_FALSE(r[0].AsBool());
    EXPECT_NE(r[1].AsString().find(c.message_part), std::string::npos) << r[1].AsString();
    // The state goes on working afterwards.
    EXPECT_EQ(Run("return 1 + 1")[0].AsInt(), 2);
}

// Lua would readily turn 42 into a string, so SendOfANumber shows that the binding checks the type
// itself. ServerSendOfATable calls Init first, so the argument is what gets refused and not the
// missing Init. A dot call passes no self at all, while ForeignSelf passes a plain table; both
// give the same message. The names become test names and may hold letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MockSslScriptErrors,
    ::testing::Values(
        ScriptErrorCase{"ServerSendBeforeInit", "MockSsl():MockServerSend('x')", "Init has not been called"},
        ScriptErrorCase{"ServerRecvBeforeInit", "MockSsl():MockServerRecv()", "Init has not been called"},
        ScriptErrorCase{"InitWhileHandshaking", "local t = MockSsl(); t:Init('game.test'); t:Init('game.test')",
                        "already is authenticating"},
        ScriptErrorCase{"InitAfterDestroy", "local t = MockSsl(); t:Destroy(); t:Init('game.test')", "destroyed"},
        ScriptErrorCase{"SendAfterDestroy", "local t = MockSsl(); t:Destroy(); t:Send('x')", "destroyed"},
        ScriptErrorCase{"SendOfANumber", "MockSsl():Send(42)", "must be a byte string"},
        ScriptErrorCase{"ServerSendOfATable", "local t = MockSsl(); t:Init('h'); t:MockServerSend({})", "must be a byte string"},
        ScriptErrorCase{"HostMissing", "MockSsl():Init()", "host must be a string"},
        ScriptErrorCase{"DotInsteadOfColon", "local t = MockSsl(); t.Recv()", "without a MockSsl object"},
        ScriptErrorCase{"ForeignSelf", "MockSsl.Recv({})", "without a MockSsl object"}),
    [](const auto& info) { return std::string(info.param.name); });

// Leaving the do block makes the object unreachable without a Destroy. Collecting it has to end
// the waiting handshake job, and the count is read right after the collection, so the jobs must be
// joined by then.
TEST_F(MockSslScriptTest, CollectingAnObjectStopsAndJoinsItsJobs) {
    Run(R"(
        do
            local t = MockSsl()
            t:Init("game.test")    -- its handshake job now waits for the server
        end
        collectgarbage()
        collectgarbage()
    )");
    EXPECT_EQ(TlsJob::Running(), 0);
}

TEST(MockSslScriptState, ClosingTheStateEndsLiveObjects) {
    {
        lua::LuaState state;
        RegisterMockSsl(state.L());
        ASSERT_TRUE(state.DoString("keep = MockSsl(); keep:Init('game.test')"));
        // Proves that jobs exist while the state is open; otherwise the zero below would also hold
        // if Init had started nothing.
        EXPECT_GT(TlsJob::Running(), 0);
    }
    EXPECT_EQ(TlsJob::Running(), 0);
}

// Adding the binder twice must leave one entry, so that several callers can ask for it. The second
// half checks that the entry leads to RegisterMockSsl and not just that the name is there.
TEST(MockSslScriptState, TheBinderIsAddedOnceToTheScriptHost) {
    AddTlsScriptBinder();
    AddTlsScriptBinder();
    int found = 0;
    for (const LuaBinder& b : LuaBinderRegistry::binders())
        if (b.name == "ovra.platform.tls") ++found;
    EXPECT_EQ(found, 1);
    bool registers_mock_ssl = false;
    for (BindFunction f : LuaBinderRegistry::CollectBindInfo()) registers_mock_ssl |= (f == &RegisterMockSsl);
    EXPECT_TRUE(registers_mock_ssl);
    // The registry is static, so the entry is taken out again for tests that run later in this
    // process.
    LuaBinderRegistry::Remove("ovra.platform.tls");
}

}  // namespace
}  // namespace ovra
