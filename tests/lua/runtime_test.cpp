// The native runtime library: packed form, break signal, native modules, LOD tracker.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"
#include "lua/binding/state.h"
#include "lua/runtime/runtime.h"

namespace {

using ovra::lua::LuaState;

// Copies the packed bytes out at once, using the returned length rather than a terminator, because
// the payload may contain zero bytes.
std::string Pack(const std::string& src) {
    const char* out = nullptr;
    size_t n = 0;
    EXPECT_EQ(luaLS_pack(src.data(), src.size(), &out, &n), 0);
    return std::string(out, n);
}

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { OvraEngine::Debug::SetConsoleOutput(false); }
    lua_State* L() { return state.L(); }
    // Loads and runs, answering the first result as a string (or the error message).
    std::string Run(const std::string& bytes, const std::string& name = "@mod") {
        // The result tells the stages apart: a load failure starts with "load" and its status, a
        // runtime failure with "run: ", and anything else is the chunk's first result. Every path
        // pops what it pushed.
        int st = luaLS_loadbuffer(L(), bytes.data(), bytes.size(), name.c_str());
        if (st != 0) {
            std::string msg = lua_tostring(L(), -1);
            lua_pop(L(), 1);
            return "load " + std::to_string(st) + ": " + msg;
        }
        // No message handler is passed, so a runtime error arrives without a traceback and can be
        // compared as a whole string.
        if (lua_pcall(L(), 0, 1, 0) != LUA_OK) {
            std::string msg = lua_tostring(L(), -1);
            lua_pop(L(), 1);
            return "run: " + msg;
        }
        // luaL_tolstring pushes the text on top of the original result, hence two values to pop.
        // It also copes with nil and booleans, for which lua_tostring would answer null.
        std::string r = luaL_tolstring(L(), -1, nullptr);
        lua_pop(L(), 2);
        return r;
    }
    LuaState state;
    // Collects the output of lua_dump, whose writer callback may be called several times with
    // pieces of one chunk.
    std::string packedBytecode_;
};

// ---- packed form -----------------------------------------------------------------------
TEST_F(RuntimeTest, PackRoundTripsSmallAndCompressedSources) {
    // The two sources take the two forms of the pack: the short one is stored under an R header,
    // the long repetitive one under Z. The long chunk appends 200 elements to t, so its length
    // operator answers 200.
    std::string small = "return 40 + 2";
    std::string large = "local t = {}\n";
    for (int i = 0; i < 200; ++i) large += "t[#t + 1] = " + std::to_string(i) + "\n";
    large += "return #t";
    std::string packedSmall = Pack(small);
    std::string packedLarge = Pack(large);
    EXPECT_EQ(packedSmall.rfind("OVRALUA1 R ", 0), 0u);
    EXPECT_EQ(packedLarge.rfind("OVRALUA1 Z ", 0), 0u);
    EXPECT_LT(packedLarge.size(), large.size());
    EXPECT_EQ(Run(packedSmall), "42");
    EXPECT_EQ(Run(packedLarge), "200");
    EXPECT_EQ(Run(small), "42");  // plain text loads too
}

TEST_F(RuntimeTest, PackKeepsBinaryBytesOfStrings) {
    // The zeros are Lua escapes in the source text, while 0xff is a raw byte in it. Writing "\xff"
    // as a literal of its own keeps the closing quote separate. The chunk yields four bytes: 0,
    // 'a', 0, 0xff.
    std::string src = std::string("return '\\0a\\0' .. \"") + "\xff" + "\"";
    std::string packed = Pack(src);
    ASSERT_EQ(luaLS_loadbuffer(L(), packed.data(), packed.size(), "@bin"), 0);
    ASSERT_EQ(lua_pcall(L(), 0, 1, 0), LUA_OK);
    size_t n = 0;
    const char* s = lua_tolstring(L(), -1, &n);
    // The expected string needs its explicit length of 4, since a plain literal conversion would
    // stop at the leading zero.
    EXPECT_EQ(std::string(s, n), std::string("\0a\0\xff", 4));
    lua_pop(L(), 1);
}

TEST_F(RuntimeTest, SyntaxErrorAnswersStatusAndMessageWithModuleName) {
    std::string packed = Pack("local x = = 1");
    // Lua drops the leading @ of a chunk name when it formats positions, so "@GameEntry" appears
    // as "GameEntry:1:" in the message.
    int st = luaLS_loadbuffer(L(), packed.data(), packed.size(), "@GameEntry");
    EXPECT_EQ(st, LUA_ERRSYNTAX);
    std::string msg = lua_tostring(L(), -1);
    lua_pop(L(), 1);
    EXPECT_EQ(msg.rfind("GameEntry:1:", 0), 0u) << msg;
    EXPECT_NE(msg.find("unexpected symbol"), std::string::npos) << msg;
}

TEST_F(RuntimeTest, RuntimeErrorsAndTracebacksKeepTheModuleName) {
    std::string packed = Pack("local function f() error('boom') end\nf()");
    EXPECT_EQ(Run(packed, "@ui.login"), "run: ui.login:1: boom");
}

TEST_F(RuntimeTest, BytecodeIsRefusedByPackAndLoader) {
    // Leaves the compiled function on top of the stack, where lua_dump expects it.
    luaL_loadstring(L(), "return 1");
    lua_dump(
        L(),
        [](lua_State*, const void* p, size_t sz, void* ud) {
            // Appends because the dump comes in pieces; answering 0 tells lua_dump to go on.
            static_cast<std::string*>(ud)->append(static_cast<const char*>(p), sz);
            return 0;
        },
        &packedBytecode_, 0);
    lua_settop(L(), 0);
    ASSERT_FALSE(packedBytecode_.empty());
    const char* out = nullptr;
    size_t n = 0;
    EXPECT_NE(luaLS_pack(packedBytecode_.data(), packedBytecode_.size(), &out, &n), 0);
    EXPECT_NE(luaLS_loadbuffer(L(), packedBytecode_.data(), packedBytecode_.size(), "@evil"), 0);
    // A refused load leaves its error message on the stack, just as a failed lua_load does.
    lua_pop(L(), 1);
    // Bytecode behind a forged header is refused as well.
    std::string forged = "OVRALUA1 R " + std::to_string(packedBytecode_.size()) + "\n" + packedBytecode_;
    // The header states the correct payload size, so the refusal must come from looking at the
    // payload itself and not from a length mismatch.
    EXPECT_NE(luaLS_loadbuffer(L(), forged.data(), forged.size(), "@evil"), 0);
    lua_pop(L(), 1);
}

TEST_F(RuntimeTest, DamagedPacksAreLoadErrorsNotCrashes) {
    std::string large(2000, ' ');
    large += "return 1";
    std::string packed = Pack(large);
    const std::vector<std::string> damaged = {
        packed.substr(0, packed.size() / 2),                  // truncated lz4 payload
        "OVRALUA1 R 99\nreturn 1",                             // wrong size
        "OVRALUA1 Z 100000000000\nxx",                         // absurd size
        "OVRALUA1 Z 12\n\xff\xff\xff\xff",                     // garbage block
    };
    // A load that wrongly succeeded would leave a function instead of a message, so one pop keeps
    // the stack level either way.
    for (const std::string& d : damaged) {
        EXPECT_NE(luaLS_loadbuffer(L(), d.data(), d.size(), "@bad"), 0) << d.substr(0, 20);
        lua_pop(L(), 1);
    }
}

// ---- break signal ----------------------------------------------------------------------
// Lua calls started() once it is inside its loop; the other thread then sends the break.
class BreakTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // A Lua C function must be a plain function pointer, so the lambda cannot capture; the
        // fixture travels as upvalue 1 instead.
        lua_pushlightuserdata(L(), this);
        lua_pushcclosure(
            L(),
            [](lua_State* s) {
                auto* self = static_cast<BreakTest*>(lua_touserdata(s, lua_upvalueindex(1)));
                // The flag is set under the mutex so that the watchdog cannot miss it between
                // testing its condition and going to sleep.
                std::lock_guard lock(self->m_);
                self->started_ = true;
                self->cv_.notify_all();
                return 0;
            },
            1);
        lua_setglobal(L(), "started");
        state.errorHandler = [this](const std::string& m) { errors_.push_back(m); };
    }
    // Runs `code` while another thread breaks it once it reports started().
    bool RunBroken(const std::string& code) {
        // Reset before the watchdog exists, so no lock is needed here. The code passed in has to
        // call started(), or the watchdog waits forever and the join below never returns.
        started_ = false;
        lua_State* main = L();
        std::thread watchdog([this, main] {
            std::unique_lock lock(m_);
            // The predicate covers spurious wakeups and also the case where the script called
            // started() before this thread began to wait.
            cv_.wait(lock, [this] { return started_; });
            luaS_SetBreakSig(main);
        });
        bool ok = state.DoString(code, "=broken");
        // Joined before returning, so the signalling thread is done with the state before a test
        // makes its next call or the fixture goes away.
        watchdog.join();
        return ok;
    }
    // Guards started_, the one flag the script thread and the watchdog share.
    std::mutex m_;
    std::condition_variable cv_;
    bool started_ = false;
    // Filled by the state's error handler; the tests read it only after RunBroken has joined the
    // watchdog.
    std::vector<std::string> errors_;
};

TEST_F(BreakTest, StopsAnEndlessLoopInTheMainChunkAndTheNextCallRuns) {
    EXPECT_FALSE(RunBroken("started() while true do end"));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find(ovra::lua::kBreakMessage), std::string::npos) << errors_[0];
    std::vector<ovra::lua::Value> r;
    // A loop this long would be cut short if the break were still pending, so reaching 100000
    // shows the signal was used up by the broken call.
    EXPECT_TRUE(state.DoString("local s = 0 for i = 1, 100000 do s = s + 1 end return s", "=next", &r));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].AsInt(), 100000);
}

TEST_F(BreakTest, StopsAnEndlessLoopInsideACoroutine) {
    // Stopping the coroutine alone is not enough: resume would turn it into a false result, and
    // the main chunk would then spin in its own endless loop. DoString can return only if the
    // break also reaches the resumer.
    EXPECT_FALSE(RunBroken("local co = coroutine.create(function() started() while true do end end)\n"
                           "local ok, err = coroutine.resume(co)\n"
                           "while true do end  -- the break is handed on to the resumer"));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find(ovra::lua::kBreakMessage), std::string::npos);
    EXPECT_TRUE(state.DoString("return 1", "=next"));
}

TEST_F(BreakTest, StopsAWrappedCoroutineAndCannotBeSwallowedByPcall) {
    // After the first break the wrapped coroutine is dead and pcall merely answers false each time
    // round, so this loop ends only if the break gets past pcall.
    EXPECT_FALSE(RunBroken("local f = coroutine.wrap(function() started() while true do end end)\n"
                           "while true do pcall(f) end"));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find(ovra::lua::kBreakMessage), std::string::npos);
}

TEST_F(BreakTest, ABreakArrivingAfterTheCallReturnedDoesNotHitTheNextCall) {
    EXPECT_TRUE(state.DoString("x = 1", "=first"));
    // No Lua code is running at this point, so the signal has nothing to stop and must not be
    // saved up for the next call.
    luaS_SetBreakSig(L());  // lands between calls
    EXPECT_TRUE(state.DoString("local s = 0 for i = 1, 10000 do s = s + i end x = s", "=innocent"));
    EXPECT_TRUE(errors_.empty());
    // The sum of 1 to 10000 is 10000 * 10001 / 2 = 50005000, which is reached only if the loop ran
    // to its end.
    EXPECT_EQ(state.GetGlobal("x").AsInt(), 50005000);
}

TEST_F(BreakTest, CoroutinesStillWorkNormally) {
    std::vector<ovra::lua::Value> r;
    // Checks ordinary resume and yield next to the break handling. The first resume passes 1 and
    // yields 1 + 1 = 2; the second passes 10 as b and returns 20; the third finds the coroutine
    // dead and answers false with a message. The wrapped one yields 5.
    ASSERT_TRUE(state.DoString("local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
                               "local _, x = coroutine.resume(co, 1)\n"
                               "local _, y = coroutine.resume(co, 10)\n"
                               "local ok, e = coroutine.resume(co)\n"
                               "local g = coroutine.wrap(function() coroutine.yield(5) end)\n"
                               "return x, y, ok, e, g()",
                               "=co", &r));
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].AsInt(), 2);
    EXPECT_EQ(r[1].AsInt(), 20);
    EXPECT_FALSE(r[2].AsBool());
    EXPECT_EQ(r[3].AsString(), "cannot resume dead coroutine");
    EXPECT_EQ(r[4].AsInt(), 5);
}

// The raw state comes straight from luaL_newstate, without a LuaState around it. Signalling it, or
// null, must neither crash nor disturb a later loop.
TEST(BreakSignal, IsHarmlessOnUnknownOrNullStates) {
    luaS_SetBreakSig(nullptr);
    lua_State* raw = luaL_newstate();
    luaS_SetBreakSig(raw);
    luaL_openlibs(raw);
    EXPECT_EQ(luaL_dostring(raw, "local s = 0 for i = 1, 5000 do s = s + i end"), 0);
    lua_close(raw);
}

// ---- native modules --------------------------------------------------------------------
class ModulesTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // Makes the native modules available to require, so it must run before any test script.
        luaS_openextlibs(L());
        state.errorHandler = [this](const std::string& m) { errors_.push_back(m); };
    }
    std::string Eval(const std::string& code) {
        std::vector<ovra::lua::Value> r;
        // errors_ is not emptied between calls, so back() is taken as the newest message. Unlike
        // the Eval for owned objects, this one keeps the full text, traceback included.
        if (!state.DoString(code, "=t", &r)) return "error: " + (errors_.empty() ? "" : errors_.back());
        return r.empty() ? "" : r[0].AsString();
    }
    std::vector<std::string> errors_;
};

TEST_F(ModulesTest, EachModuleWorks) {
    // One script per module: the code must return a value whose text equals expected, and the name
    // only labels a failure.
    struct Case {
        const char* name;
        const char* code;
        const char* expected;
    };
    // Several cases fold more than one check into a single value. The aes case needs two
    // encryptions of the same text to differ when no iv is given, and a wrong key to answer nil.
    // In the hexmap case the pixel round trip gives back 3,-2, the distance is 3, and the ring of
    // radius 2 has 12 cells, found by halving a flat list of coordinates.
    const Case cases[] = {
        {"lpeg", "local lpeg = require 'lpeg' local p = lpeg.C(lpeg.R('09')^1) return p:match('123abc')", "123"},
        {"socket.core", "local s = require 'socket.core' return type(s.gettime())", "number"},
        {"mime.core", "local m = require 'mime.core' return (m.b64('hello'))", "aGVsbG8="},
        {"utf8", "local u = require 'utf8' return u.len(u.char(72, 228, 8364))", "3"},
        {"lz4", "local z = require 'lz4' local s = string.rep('ab', 1000) "
                "local c = z.compress(s) return tostring(#c < #s and z.decompress(c) == s)", "true"},
        {"lz4 block", "local z = require 'lz4' local c = z.block_compress('xyzxyzxyz') "
                      "return z.block_decompress(c, 9)", "xyzxyzxyz"},
        {"aes", "local a = require 'aes.core' local k = string.rep('k', 16) "
                "local c1, c2 = a.encrypt(k, 'secret'), a.encrypt(k, 'secret') "
                "return tostring(c1 ~= c2 and a.decrypt(k, c1) == 'secret' and a.decrypt(string.rep('x', 16), c1) == nil)",
         "true"},
        {"aes iv", "local a = require 'aes.core' local k, iv = string.rep('k', 32), string.rep('i', 16) "
                   "return a.decrypt(k, a.encrypt(k, 'abc', iv), iv)", "abc"},
        {"sproto", "local s = require 'sproto.core' local b = s.encode('isbd', {-5, 'hi\\0', true, 1.5}) "
                   "local v = s.decode('isbd', s.unpack(s.pack(b))) "
                   "return string.format('%d|%q|%s|%g', v[1], v[2], tostring(v[3]), v[4])",
         "-5|\"hi\\0\"|true|1.5"},
        {"hexmap", "local h = require 'hexmap.c' local x, y = h.to_pixel(3, -2, 10) local q, r = h.from_pixel(x, y, 10) "
                   "return string.format('%d,%d,%d,%d', q, r, h.distance(0, 0, 3, -2), #h.ring(0, 0, 2) // 2)",
         "3,-2,3,12"},
        {"enet", "local e = require 'enet' local h = e.host_create() local p = h:connect('127.0.0.1:1') "
                 "local st = p:state() h:destroy() return tostring(type(st) == 'number')", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.code), c.expected) << c.name;
}

TEST_F(ModulesTest, EnetHostsTalkOverLoopback) {
    // Polled with zero timeouts: no waiting on a clock, only a bound on the polls.
    EXPECT_EQ(Eval("local e = require 'enet'\n"
                   "local server = e.host_create('127.0.0.1:0')\n"
                   "local client = e.host_create()\n"
                   "local peer = client:connect(server:get_socket_address())\n"
                   "local got\n"
                   "for i = 1, 1000000 do\n"
                   "  local ev = server:service(0)\n"
                   "  if ev and ev.type == 'connect' then ev.peer:send('hello', 0) end\n"
                   "  local cv = client:service(0)\n"
                   "  if cv and cv.type == 'receive' then got = cv.data .. '@' .. cv.channel break end\n"
                   "end\n"
                   "client:destroy() server:destroy()\n"
                   "return got"),
              "hello@0");
}

TEST_F(ModulesTest, BadInputToModulesIsAScriptError) {
    // Each script passes a module something it has to reject: malformed data, a key of the wrong
    // length, a direction beyond the six of a hexagon, or a host used after destroy. The error
    // must surface through the script.
    const char* cases[] = {
        "require('lz4').decompress('xx')",
        "require('aes.core').encrypt('short', 'x')",
        "require('sproto.core').decode('s', '\\x7f')",
        "require('sproto.core').unpack('\\xff\\1')",
        "require('hexmap.c').neighbor(0, 0, 9)",
        "local h = require('enet').host_create() h:destroy() h:flush()",
    };
    // rfind with position 0 can match only at the start, which makes this a prefix test; the
    // wording of each message is left open.
    for (const char* code : cases) EXPECT_EQ(Eval(code).rfind("error: ", 0), 0u) << code;
}

// ---- level-of-detail tracker -------------------------------------------------------------
struct LodUpdate {
    // Sphere indices as the tracker reports them, in its own order, so the tests also check the
    // sorting.
    std::vector<int> added, removed;
};

// Copies both lists at once, so a result stays usable after later tracker calls. The vectors are
// built from pointer plus count, so the tracker has to write both counts on every call, even for a
// null tracker: a count left at -1 would make an invalid range.
LodUpdate Update(void* t, float x, float y, float z) {
    int *a = nullptr, *r = nullptr;
    int na = -1, nr = -1;
    MapLodMgr_Update(t, x, y, z, &a, &na, &r, &nr);
    return {std::vector<int>(a, a + na), std::vector<int>(r, r + nr)};
}

TEST(MapLodTracker, ReportsEnteredAndLeftSpheresInAscendingOrder) {
    void* t = MapLodMgr_New();
    // Three spheres along x; the middle one is large.
    const float bounds[] = {0, 0, 0, 1, 5, 0, 0, 10, 20, 0, 0, 2};
    MapLodMgr_SetBounds(t, bounds, 3);
    struct Step {
        float x;
        std::vector<int> added, removed;
    };
    // The steps build on each other, because only changes since the previous update are reported;
    // reordering them changes the expected lists.
    const Step steps[] = {
        {0, {0, 1}, {}},    // inside 0 and 1
        {0, {}, {}},        // nothing changed
        {1, {}, {}},        // distance² == r²: still inside 0
        {15, {}, {0}},      // left 0, still in 1 (edge)
        {19, {2}, {1}},     // into 2, out of 1
        {100, {}, {2}},
    };
    for (const Step& s : steps) {
        LodUpdate u = Update(t, s.x, 0, 0);
        EXPECT_EQ(u.added, s.added) << "x=" << s.x;
        EXPECT_EQ(u.removed, s.removed) << "x=" << s.x;
    }
    MapLodMgr_Destroy(t);
}

TEST(MapLodTracker, InsideStateSurvivesSetBounds) {
    void* t = MapLodMgr_New();
    // The origin lies in sphere 0 only, since sphere 1 sits at x = 100 with radius 5.
    const float first[] = {0, 0, 0, 5, 100, 0, 0, 5};
    MapLodMgr_SetBounds(t, first, 2);
    EXPECT_EQ(Update(t, 0, 0, 0).added, std::vector<int>({0}));
    // Same first sphere, slightly bigger; the second moves onto the point.
    const float second[] = {0, 0, 0, 6, 1, 0, 0, 5, 50, 0, 0, 1};
    MapLodMgr_SetBounds(t, second, 3);
    LodUpdate u = Update(t, 0, 0, 0);
    EXPECT_EQ(u.added, std::vector<int>({1}));  // 0 is not reported again
    EXPECT_TRUE(u.removed.empty());
    // Shrinking the set forgets the dropped indices without reporting them.
    MapLodMgr_SetBounds(t, second, 1);
    u = Update(t, 0, 0, 0);
    EXPECT_TRUE(u.added.empty());
    EXPECT_TRUE(u.removed.empty());
    MapLodMgr_Destroy(t);
}

TEST(MapLodTracker, EmptyOrNullTrackerAnswersEmptyLists) {
    void* t = MapLodMgr_New();
    // A new tracker has no spheres yet, so an update before any SetBounds is allowed and reports
    // nothing.
    LodUpdate u = Update(t, 1, 2, 3);
    EXPECT_TRUE(u.added.empty() && u.removed.empty());
    MapLodMgr_SetBounds(t, nullptr, 4);  // refused: no records
    u = Update(nullptr, 0, 0, 0);
    EXPECT_TRUE(u.added.empty() && u.removed.empty());
    MapLodMgr_Destroy(t);
}

TEST_F(ModulesTest, MapManagerModuleExposesTheTracker) {
    // The opener is called directly and leaves one value on the stack, which is popped; the script
    // then gets the module through require.
    luaopen_map_manager(L());
    lua_pop(L(), 1);
    // The first update at x = 9 enters only sphere 1, giving a = {1}. Moving to 0 enters sphere 0
    // and leaves sphere 1, so a2 = {0} and r2 = {1}, joined as "1|0|1".
    EXPECT_EQ(Eval("local mm = require 'map_manager' local t = mm.new() t:set_bounds({0,0,0,1, 9,0,0,1})\n"
                   "local a, r = t:update(9, 0, 0) local a2, r2 = t:update(0, 0, 0)\n"
                   "return table.concat(a, ',') .. '|' .. table.concat(a2, ',') .. '|' .. table.concat(r2, ',')"),
              "1|0|1");
}

TEST_F(ModulesTest, ScriptPrintGoesThroughTheDebugPrintFunction) {
    // Static, so that the captureless lambda can reach it; the clear matters when the test is
    // repeated in one process.
    static std::vector<std::string> printed;
    printed.clear();
    SetDebugPrintFunc([](const char* text) { printed.push_back(text); });
    Eval("print('a', 1, nil, true)");
    // The print function outlives this test's state, so it is taken out again before later tests
    // print.
    SetDebugPrintFunc(nullptr);
    ASSERT_EQ(printed.size(), 1u);
    // The arguments arrive as one text, joined by tabs and converted as tostring would, with no
    // newline at the end.
    EXPECT_EQ(printed[0], "a\t1\tnil\ttrue");
}

}  // namespace
