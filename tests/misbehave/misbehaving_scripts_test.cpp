// Scripts that misbehave, run in the real gameclient process on a data folder of their own: the
// player must keep running frames, log each fault once in its log file and quit cleanly (exit
// status 0, at the frame limit or by the scripts' own confirmed quit).
//
// Each case writes a demo-like data folder (a start scene, no script packs) and puts its scripts
// into the override folder <persistent>/LuaScript/, which the script reader consults before the
// packs. Endless loops are ended by the watchdog, whose limit the runner's --watchdog option
// shortens to 0.5 s here (short, yet far above what an honest frame call takes on a loaded
// machine under sanitizers); nothing below measures time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPacksMissing = "Init Script Bytes Read failed!";
constexpr const char* kStackBalance = "Some function not remove temp value";
constexpr const char* kBreak = "script interrupted by the break signal";
constexpr const char* kDestroyed = "has been destroyed";

// A start scene like the demo's: the camera a restart deactivates, and a little world.
constexpr const char* kStartScene = R"({
  "name": "start",
  "roots": [
    {"id": 1, "name": "Main Camera", "tag": "MainCamera"},
    {"id": 2, "name": "World", "children": [{"id": 3, "name": "Ground"}]}
  ]
})";

// Every script case logs this every ten frames, so a later frame shows the process went on.
constexpr const char* kFrameLog = R"(
local function frame_log(n)
  if n % 10 == 0 then Debugger.Log("mb: frame {0}", tostring(n)) end
end
)";

struct Outcome {
    int status = -1;  // as waitpid reports it
    std::string out, err, log;
};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class GameClient {
public:
    GameClient() {
        std::string pattern = (fs::path(::testing::TempDir()) / "misbehave-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (made) root_ = made;
    }
    ~GameClient() {
        std::error_code ec;
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    bool ok() const { return !root_.empty(); }
    fs::path data() const { return root_ / "data"; }
    fs::path persistent() const { return root_ / "persistent"; }
    fs::path scripts() const { return persistent() / "LuaScript"; }

    void AddScript(const std::string& relative, const std::string& text) { WriteFile(scripts() / relative, text); }

    Outcome Start(long long frames, const std::string& watchdog = "0.5") {
        WriteFile(data() / "start.json", kStartScene);
        fs::create_directories(persistent());
        const fs::path out = root_ / "stdout.txt", err = root_ / "stderr.txt";
        std::vector<std::string> args = {OVRA_GAMECLIENT,   "--data",     data().string(),
                                         "--persistent",    persistent().string(),
                                         "--frames",        std::to_string(frames),
                                         "--watchdog",      watchdog};
        Outcome run;
        const ovra::testing::ChildRun child = ovra::testing::RunChild(args, out, err);
        run.status = child.status;
        if (!child.error.empty()) {
            run.err = child.error;
            return run;
        }
        run.out = ReadFile(out);
        run.err = ReadFile(err);
        run.log = ReadFile(persistent() / "gamelog.txt");
        return run;
    }

private:
    fs::path root_;
};

struct Expect {
    std::string text;
    size_t count;
};

struct Case {
    const char* name;
    // Files of the override folder: "GameEntry.lua" is the main module (absent: none).
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<Expect> logged;       // each exactly this often in the log file
    std::vector<std::string> absent;  // never in the log file
    std::string later;                // a line that only a frame after the faults writes
    std::string stop;                 // how the run ended, from the runner's summary
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Main(const std::string& body) { return kFrameLog + body; }

const Case kCases[] = {
    {"MissingMainModule",
     {},
     {{"Can't find GameEntry", 1}},
     {"GameEntry:"},
     "gameclient: frame 30  time 1.00 s",
     "gameclient: frame limit after 45 frames"},

    {"MainModuleFailsToLoad",
     {{"GameEntry.lua", "function GameInit() Debugger.Log(\"mb: GameInit ran{0}\", \"\") end\n"
                        "function GameUpdate(\n"}},
     {{"GameEntry:3: <name> or '...' expected near <eof>", 1}},
     {"mb: GameInit ran", "Can't find GameEntry"},
     "gameclient: frame 30  time 1.00 s",
     "gameclient: frame limit after 45 frames"},

    // Each global raises on its first call and works afterwards. The first quit request is
    // refused and answered by a raising GameAppEvent; the second is confirmed, so the quit runs
    // GameDestroy, which raises too.
    {"EveryGlobalRaises",
     {{"GameEntry.lua", Main(R"(
local raised = {}
local function fault(name)
  if not raised[name] then raised[name] = true; error("mb: fault in " .. name) end
end
local frame, confirm = 0, false
function GameInit()
  GameEntry.is_comfrim_quit = false
  fault("GameInit")
end
function GameUpdate(dt, udt)
  frame = frame + 1
  if frame == 5 or frame == 25 then OvraEngine.Application.Quit() end
  if confirm then
    confirm = false
    Debugger.Log("mb: quit confirmed at frame {0}", tostring(frame))
    GameEntry.is_comfrim_quit = true
    OvraEngine.Application.Quit()
  end
  fault("GameUpdate")
  frame_log(frame)
end
function GameFixedUpdate(dt) fault("GameFixedUpdate") end
function GameLateUpdate(dt) fault("GameLateUpdate") end
function GameAppEvent(kind, data)
  if kind == "wantsToQuit" and frame >= 20 then confirm = true end
  fault("GameAppEvent")
end
function GameDestroy() Debugger.Log("mb: GameDestroy{0}", "") fault("GameDestroy") end
)")}},
     {{"GameEntry:8: mb: fault in GameInit", 1},
      {"GameEntry:8: mb: fault in GameUpdate", 1},
      {"GameEntry:8: mb: fault in GameFixedUpdate", 1},
      {"GameEntry:8: mb: fault in GameLateUpdate", 1},
      {"GameEntry:8: mb: fault in GameAppEvent", 1},
      {"GameEntry:8: mb: fault in GameDestroy", 1},
      {"mb: quit confirmed at frame 25", 1},
      {"mb: GameDestroy", 1}},
     {},
     "mb: frame 20",
     "gameclient: quit after 25 frames"},

    {"EndlessGameUpdate",
     {{"GameEntry.lua", Main(R"(
local frame = 0
function GameUpdate()
  frame = frame + 1
  if frame == 3 then while true do end end
  frame_log(frame)
end
)")}},
     {{kBreak, 1}, {"GameEntry:9: in function 'GameUpdate'", 1}},
     {},
     "mb: frame 10",
     "gameclient: frame limit after 45 frames"},

    {"EndlessFixedAndLateUpdates",
     {{"GameEntry.lua", Main(R"(
local fixed, late = 0, 0
function GameFixedUpdate()
  fixed = fixed + 1
  if fixed == 3 then while true do end end
end
function GameLateUpdate()
  late = late + 1
  if late == 4 then while true do end end
  frame_log(late)
end
)")}},
     {{kBreak, 2}, {"GameEntry:9: in function 'GameFixedUpdate'", 1}, {"GameEntry:13: in function 'GameLateUpdate'", 1}},
     {},
     "mb: frame 10",
     "gameclient: frame limit after 45 frames"},

    // The quit's GameDestroy is guarded as well: a loop in it cannot keep the process alive.
    {"EndlessGameDestroyAtQuit",
     {{"GameEntry.lua", Main(R"(
local frame = 0
function GameUpdate()
  frame = frame + 1
  if frame == 5 then OvraEngine.Application.Quit() end
end
function GameDestroy()
  Debugger.Log("mb: GameDestroy{0}", "")
  while true do end
end
)")}},
     {{"mb: GameDestroy", 1}, {kBreak, 1}, {"GameEntry:13: in function 'GameDestroy'", 1}},
     {},
     "gameclient: quit after 5 frames",
     "gameclient: quit after 5 frames"},

    // Restarts asked for again and again: each tears the old state down (GameDestroy) and runs
    // GameInit on a new one, which reads the handed-over restart type.
    {"RestartsRequestedOneAfterAnother",
     {{"GameEntry.lua", Main(R"(
local frame = 0
function GameInit() Debugger.Log("mb: GameInit {0}", tostring(GameEntry.restart_type)) end
function GameUpdate()
  frame = frame + 1
  if frame == 2 and GameEntry.restart_type < 3 then GameEntry.Restart(GameEntry.restart_type + 1) end
  frame_log(frame)
end
function GameDestroy() Debugger.Log("mb: GameDestroy{0}", "") end
)")}},
     {{"mb: GameInit 0", 1}, {"mb: GameInit 1", 1}, {"mb: GameInit 2", 1}, {"mb: GameInit 3", 1},
      {"mb: GameDestroy", 3}, {kPacksMissing, 20}},
     {},
     "mb: frame 30",
     "gameclient: frame limit after 45 frames"},

    // The break stays up until the frame call returns: a pcall cannot swallow it and loop on, and
    // a loop inside a coroutine ends its resumer too.
    {"EndlessLoopsInsidePcallAndCoroutine",
     {{"GameEntry.lua", Main(R"(
local frame = 0
function GameUpdate()
  frame = frame + 1
  if frame == 3 then
    pcall(function() while true do end end)
    Debugger.Log("mb: after the caught loop{0}", "")
  elseif frame == 4 then
    coroutine.wrap(function() while true do end end)()
    Debugger.Log("mb: after the coroutine loop{0}", "")
  end
  frame_log(frame)
end
)")}},
     {{kBreak, 2}},
     {"mb: after the caught loop", "mb: after the coroutine loop"},
     "mb: frame 10",
     "gameclient: frame limit after 45 frames"},

    // Values a script returns or keeps (globals returning results, a main chunk returning some,
    // a suspended coroutine holding values) never stay on the host's stack, so the stack-balance
    // check has nothing to report.
    {"ScriptLeavesValuesBehind",
     {{"GameEntry.lua", Main(R"(
local frame, co = 0, nil
function GameInit() return {}, 1, 2 end
function GameUpdate()
  frame = frame + 1
  if frame == 3 then
    co = coroutine.create(function(...) coroutine.yield({}, ...) end)
    coroutine.resume(co, 1, 2, 3)
  end
  frame_log(frame)
  return {}, "left", frame
end
function GameFixedUpdate() return {}, 1 end
function GameLateUpdate() return {}, 1 end
function GameDestroy() return {} end
return {}, {}, 3
)")}},
     {},
     {kStackBalance},
     "mb: frame 40",
     "gameclient: frame limit after 45 frames"},

    {"RequireOfUnknownNativeModule",
     {{"GameEntry.lua", Main(R"(
local frame = 0
function GameUpdate()
  frame = frame + 1
  if frame == 2 then require("mbnative.core") end
  frame_log(frame)
end
)")}},
     {{"GameEntry:9: module 'mbnative.core' not found:", 1}},
     {},
     "mb: frame 10",
     "gameclient: frame limit after 45 frames"},

    {"RequireOfModuleThatFailsToLoad",
     {{"mb/broken.lua", "local x = = 1\n"},
      {"GameEntry.lua", Main(R"(
local frame = 0
function GameUpdate()
  frame = frame + 1
  if frame == 2 then require("mb.broken") end
  frame_log(frame)
end
)")}},
     {{"Load lua error(3):mb.broken : mb.broken:1: unexpected symbol near '='", 1}},
     {},
     "mb: frame 10",
     "gameclient: frame limit after 45 frames"},

    // A method, a property and a component of objects that are gone: each a script error, logged
    // once; a caught one is not logged, and IsNull tells without an error.
    {"CallsOnDestroyedObjects",
     {{"GameEntry.lua", Main(R"(
local frame, doomed, part = 0, nil, nil
function GameUpdate()
  frame = frame + 1
  if frame == 2 then
    local go = OvraEngine.GameObject.Create("Doomed")
    OvraEngine.Object.DestroyImmediate(go)
    Debugger.Log("mb: IsNull {0}", tostring(OvraEngine.Object.IsNull(go)))
    local ok = pcall(function() return go.name end)
    Debugger.Log("mb: caught {0}", tostring(not ok))
    go:SetActive(true)
  elseif frame == 3 then
    doomed = OvraEngine.GameObject.Create("Doomed later")
    part = doomed.transform
    OvraEngine.Object.Destroy(doomed)  -- at the end of this frame
  elseif frame == 4 then
    local p = part.position
  elseif frame == 5 then
    doomed:CompareTag("Untagged")
  end
  frame_log(frame)
end
)")}},
     {{"mb: IsNull true", 1},
      {"mb: caught true", 1},
      {kDestroyed, 3},
      {"the OvraEngine.GameObject at argument #1 has been destroyed", 2},
      {"the OvraEngine.Transform at argument #1 has been destroyed", 1},
      {"in method 'SetActive'", 1},
      {"in method 'CompareTag'", 1}},
     {},
     "mb: frame 10",
     "gameclient: frame limit after 45 frames"},

    {"OddErrorValues",
     {{"GameEntry.lua", Main(R"(
local frame = 0
function GameUpdate()
  frame = frame + 1
  if frame == 2 then error(nil)
  elseif frame == 3 then error({})
  elseif frame == 4 then error(setmetatable({}, {__tostring = function() error("mb: tostring raised") end}))
  elseif frame == 5 then error(setmetatable({}, {__tostring = function() return {} end}))
  elseif frame == 6 then local t = setmetatable({}, {__index = function(t, k) return t[k] end}); local _ = t.x
  elseif frame == 7 then setmetatable({}, {__gc = function() error("mb: gc raised") end}); collectgarbage()
  end
  frame_log(frame)
end
)")}},
     {{"(error object is a nil value)", 1},
      {"(error object is a table value)", 2},
      {"mb: tostring raised", 1},
      {"C stack overflow", 1},
      {"error in __gc metamethod", 1}},
     {},
     "mb: frame 10",
     "gameclient: frame limit after 45 frames"},

    // Finalisers that raise: the VM hands each error to whatever call was collecting, which
    // reports it once; none escapes the host.
    {"FinalisersThatRaise",
     {{"GameEntry.lua", Main(R"(
local mt = {__gc = function(self) error("mb: finaliser " .. self.n) end}
local frame = 0
function GameUpdate()
  frame = frame + 1
  if frame == 2 then for i = 1, 20 do setmetatable({n = i}, mt) end end
  if frame >= 3 and frame <= 35 then collectgarbage() end
  frame_log(frame)
end
)")}},
     {{"error in __gc metamethod (", 20}, {"mb: finaliser 1)", 1}, {"mb: finaliser 20)", 1}},
     {},
     "mb: frame 40",
     "gameclient: frame limit after 45 frames"},

    // Globals that are not functions are skipped like missing ones, silently.
    {"GlobalsThatAreNotFunctions",
     {{"GameEntry.lua", R"(
GameInit = 5
GameUpdate = "update"
GameFixedUpdate = {}
GameLateUpdate = setmetatable({}, {__call = function() Debugger.Log("mb: called{0}", "") end})
GameDestroy = true
)"}},
     {},
     {"attempt to call", "mb: called", "stack traceback"},
     "gameclient: frame 30  time 1.00 s",
     "gameclient: frame limit after 45 frames"},
};

class MisbehavingScripts : public ::testing::TestWithParam<Case> {};

TEST_P(MisbehavingScripts, KeepRunningLogEachFaultOnceAndQuitCleanly) {
    const Case& c = GetParam();
    GameClient client;
    ASSERT_TRUE(client.ok());
    for (const auto& [file, text] : c.files) client.AddScript(file, text);

    const Outcome run = client.Start(45);

    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(c.stop));
    EXPECT_THAT(run.out, HasSubstr("exit code 0"));
    // No packs in the data folder: each of the five is reported once by each start.
    if (std::none_of(c.logged.begin(), c.logged.end(), [](const Expect& e) { return e.text == kPacksMissing; })) {
        EXPECT_EQ(Count(run.log, kPacksMissing), 5u) << run.log;
    }
    for (const Expect& e : c.logged) EXPECT_EQ(Count(run.log, e.text), e.count) << e.text << "\n" << run.log;
    for (const std::string& a : c.absent) EXPECT_THAT(run.log, Not(HasSubstr(a)));
    if (c.later.rfind("gameclient:", 0) == 0)
        EXPECT_THAT(run.out, HasSubstr(c.later));
    else
        EXPECT_EQ(Count(run.log, c.later), 1u) << c.later << "\n" << run.log;
}

INSTANTIATE_TEST_SUITE_P(Cases, MisbehavingScripts, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The watchdog limit is checked before anything starts: a usage error, no log file.
TEST(GameClientWatchdogOption, RefusesLimitsThatAreNotPositiveSeconds) {
    for (const char* bad : {"0", "-1", "abc", "1e9", "nan", "inf", ""}) {
        GameClient client;
        ASSERT_TRUE(client.ok());
        const Outcome run = client.Start(5, bad);
        ASSERT_TRUE(WIFEXITED(run.status)) << bad;
        EXPECT_EQ(WEXITSTATUS(run.status), 2) << bad;
        EXPECT_THAT(run.err, HasSubstr("gameclient: option '--watchdog' needs seconds above 0 and at most 86400, not '" +
                                       std::string(bad) + "'"));
        EXPECT_FALSE(fs::exists(client.persistent() / "gamelog.txt")) << bad;
    }
}

}  // namespace
