/*
 * Drives the game client in-process, from argument parsing through start-up, frames and shut-down
 * to exit codes. Parsing is checked by a table of cases, while the runner tests share a fixture
 * that gives each test its own folders and catches both output streams as text. A runner test
 * calls Start first, then either Step for single frames or Run to the end. Start hooks and the
 * engine's state are shared by the whole process, so the fixture clears the hooks around each test
 * and hooks capture only what outlives their runner.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/runner.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_format.h"
#include "engine/input/input.h"
#include "engine/core/core.h"

namespace fs = std::filesystem;
using namespace ovra;
using ::testing::HasSubstr;

namespace {

// ---- arguments --------------------------------------------------------------------------------
struct ArgCase {
    // The arguments as ParseArguments takes them, without the program name.
    std::vector<std::string> args;
    bool ok;
    // A part of the message is enough, so wording around it may change without breaking the case.
    const char* error_part;  // when !ok
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the failing arguments
// instead of raw bytes; it must stay in the same namespace as ArgCase.
void PrintTo(const ArgCase& c, std::ostream* os) {
    *os << "[";
    for (const auto& a : c.args) *os << " " << a;
    *os << " ]";
}

class ParseArgumentsTest : public ::testing::TestWithParam<ArgCase> {};

// The parser's own error is streamed into the first check, so a case that should pass but does not
// shows why.
TEST_P(ParseArgumentsTest, AcceptsOrExplains) {
    const ArgCase& c = GetParam();
    ParsedArguments p = ParseArguments(c.args);
    EXPECT_EQ(p.ok, c.ok) << p.error;
    if (!c.ok) {
        EXPECT_THAT(p.error, HasSubstr(c.error_part));
    }
}

// Each refused case breaks one rule, with "--data d" already given where the data folder is not
// the point, so the missing-folder error cannot hide the one expected. "--help" passes without a
// folder. "1e9" is a well-formed number and still refused, so the frame rate has an upper bound as
// well as a lower one.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseArgumentsTest,
    ::testing::Values(ArgCase{{"--data", "d"}, true, ""}, ArgCase{{"--data=d", "--fps=60", "--frames=10"}, true, ""},
                      ArgCase{{"--help"}, true, ""}, ArgCase{{"--data", "d", "--realtime", "--frames", "0"}, true, ""},
                      ArgCase{{}, false, "no data folder given (--data DIR)"},
                      ArgCase{{"--data"}, false, "option '--data' needs a value"},
                      ArgCase{{"--data="}, false, "option '--data' needs a folder"},
                      ArgCase{{"--data", "d", "--frames", "-1"}, false, "option '--frames' needs a whole number"},
                      ArgCase{{"--data", "d", "--frames", "3x"}, false, "not '3x'"},
                      ArgCase{{"--data", "d", "--fps", "0"}, false, "option '--fps' needs a frame rate above 0"},
                      ArgCase{{"--data", "d", "--fps", "nan"}, false, "option '--fps'"},
                      ArgCase{{"--data", "d", "--fps", "1e9"}, false, "option '--fps'"},
                      ArgCase{{"--data", "d", "--realtime=yes"}, false, "option '--realtime' takes no value"},
                      ArgCase{{"--data", "d", "--input", "taps.txt"}, true, ""},
                      ArgCase{{"--data", "d", "--input"}, false, "option '--input' needs a value"},
                      ArgCase{{"--data", "d", "--input="}, false, "option '--input' needs a file"},
                      ArgCase{{"--data", "d", "--turbo"}, false, "unknown argument '--turbo'"},
                      ArgCase{{"--data", "d", "extra"}, false, "unknown argument 'extra'"}),
    [](const ::testing::TestParamInfo<ArgCase>& info) {
        // GoogleTest needs unique names made of letters, digits and underscores. The index makes
        // them unique and other characters become '_', so case 2 with "--help" is named
        // "case2__help". The cast matters because isalnum is undefined for negative char values.
        std::string name = "case" + std::to_string(info.index);
        for (const auto& a : info.param.args)
            for (char ch : a) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

// Mixes the "--name value" and "--name=value" forms in one call, so reading one must not upset the
// position of the next.
TEST(ParseArguments, ReadsEveryOption) {
    ParsedArguments p = ParseArguments({"--data", "/d", "--persistent=/p", "--frames", "12", "--fps", "60.5", "--realtime",
                                        "--input", "taps.txt"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.input_file, "taps.txt");
    EXPECT_EQ(p.options.data_dir, "/d");
    EXPECT_EQ(p.options.persistent_dir, "/p");
    EXPECT_EQ(p.options.frames, 12);
    EXPECT_DOUBLE_EQ(p.options.fps, 60.5);
    EXPECT_TRUE(p.options.realtime);
    // Only the required option is given, so the values checked next are the defaults.
    ParsedArguments d = ParseArguments({"--data", "x"});
    EXPECT_DOUBLE_EQ(d.options.fps, 30.0);
    EXPECT_EQ(d.options.frames, 0);
    EXPECT_FALSE(d.options.realtime);
}

TEST(DefaultPersistentDir, FollowsTheDataHomeConvention) {
    EXPECT_EQ(DefaultPersistentDir("/xdg", "/home/u"), "/xdg/ovra");
    // A data home that is not an absolute path counts as unset, as do the empty and null ones
    // below, and the home folder is used instead.
    EXPECT_EQ(DefaultPersistentDir("relative", "/home/u"), "/home/u/.local/share/ovra");
    EXPECT_EQ(DefaultPersistentDir("", "/home/u"), "/home/u/.local/share/ovra");
    EXPECT_EQ(DefaultPersistentDir(nullptr, "/home/u"), "/home/u/.local/share/ovra");
    // With neither folder known the answer is empty rather than a path relative to the working
    // folder.
    EXPECT_EQ(DefaultPersistentDir(nullptr, nullptr), "");
}

// ---- the runner -------------------------------------------------------------------------------
// Fake wall clock: sleeping moves time to the deadline; each Now() after a frame may add a cost.
class FakeWall final : public WallClock {
public:
    // The clock only borrows the time variable, so a test can move time from inside a frame hook;
    // the variable must outlive the runner that owns the clock.
    explicit FakeWall(double* t) : t_(t) {}
    double Now() override { return *t_; }
    void SleepUntil(double s) override {
        // The deadline is recorded even when it has already passed, so a test sees each request
        // and not just the sleeps that took time.
        sleeps.push_back(s);
        // A past deadline leaves the time alone; the clock must never run backwards.
        if (s > *t_) *t_ = s;
    }
    std::vector<double> sleeps;

private:
    double* t_;
};

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        // Naming the folder after the test keeps tests apart when several run at the same time.
        root_ = fs::temp_directory_path() /
                ("ovra-runner-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was killed never reached TearDown, so its leftovers go first.
        fs::remove_all(root_);
        // The persistent folder is left uncreated on purpose: making it is the runner's job, and
        // one test checks that.
        fs::create_directories(root_ / "data");
        // Hooks are static and outlive a runner. One left behind would run in the next test's
        // Start, with references to locals that no longer exist.
        Runner::ClearStartHooks();
    }
    void TearDown() override {
        Runner::ClearStartHooks();
        fs::remove_all(root_);
    }

    // With 0 frames there is no frame limit, which suits tests that step by hand or end by
    // quitting.
    RunnerOptions Options(long long frames = 0) {
        RunnerOptions o;
        o.data_dir = (root_ / "data").string();
        o.persistent_dir = (root_ / "persistent").string();
        o.frames = frames;
        return o;
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // runner reads it.
    void WriteData(const std::string& name, const std::string& text) { std::ofstream(root_ / "data" / name) << text; }

    fs::path root_;
    std::ostringstream out_, err_;
};

TEST_F(RunnerTest, MissingDataFolderIsAStartFailure) {
    RunnerOptions o = Options();
    o.data_dir = (root_ / "nope").string();
    Runner r(o, out_, err_);
    EXPECT_EQ(r.Start(), kExitStartFailure);
    EXPECT_THAT(err_.str(), HasSubstr("gameclient: data folder '" + o.data_dir + "' does not exist"));
}

TEST_F(RunnerTest, DataFolderThatIsAFileIsAStartFailure) {
    WriteData("file", "x");
    RunnerOptions o = Options();
    o.data_dir = (root_ / "data" / "file").string();
    Runner r(o, out_, err_);
    EXPECT_EQ(r.Start(), kExitStartFailure);
    EXPECT_THAT(err_.str(), HasSubstr("is not a folder"));
}

TEST_F(RunnerTest, UncreatablePersistentFolderIsAStartFailure) {
    // A regular file stands where a parent folder would be needed, so creation fails whatever
    // rights the user has; a permission-based set-up would not fail for root.
    WriteData("blocker", "x");
    RunnerOptions o = Options();
    o.persistent_dir = (root_ / "data" / "blocker" / "sub").string();
    Runner r(o, out_, err_);
    EXPECT_EQ(r.Start(), kExitStartFailure);
    EXPECT_THAT(err_.str(), HasSubstr("cannot create persistent folder"));
}

TEST_F(RunnerTest, StartSetsTheFoldersAndCreatesThePersistentOne) {
    Runner r(Options(1), out_, err_);
    ASSERT_EQ(r.Start(), kExitOk) << err_.str();
    EXPECT_TRUE(fs::is_directory(root_ / "persistent"));
    EXPECT_EQ(OvraEngine::Application::streamingAssetsPath(), (root_ / "data").string());
    EXPECT_EQ(OvraEngine::Application::persistentDataPath(), (root_ / "persistent").string());
    EXPECT_EQ(OvraEngine::Application::platformName(), "Linux");
    // The data folder has no start.json, yet Start succeeded: the start scene is optional and its
    // absence leaves an empty scene.
    EXPECT_EQ(OvraEngine::SceneManager::GetActiveScene()->rootCount(), 0);
}

// At the default 30 frames per second, 75 frames make 2.5 simulated seconds. Status lines are due
// at frames 30 and 60; the next would be at 90, so the last frame prints only the closing summary.
TEST_F(RunnerTest, RunsTheFrameCountWithStatusEachSimulatedSecond) {
    Runner r(Options(75), out_, err_);
    ASSERT_EQ(r.Start(), kExitOk);
    int updates = 0;
    r.engine().AddHook(OvraEngine::FramePhase::Update, [&] { ++updates; });
    EXPECT_EQ(r.Run(), kExitOk);
    EXPECT_EQ(r.frame(), 75);
    EXPECT_EQ(updates, 75);
    EXPECT_EQ(r.stopReason(), "frame limit");
    EXPECT_NEAR(r.simulatedSeconds(), 2.5, 1e-9);
    EXPECT_EQ(OvraEngine::Time::frameCount(), 75);
    std::string text = out_.str();
    EXPECT_THAT(text, HasSubstr("gameclient: frame 30  time 1.00 s  fps 30.0"));
    EXPECT_THAT(text, HasSubstr("gameclient: frame 60  time 2.00 s  fps 30.0"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("frame 75  time")));
    EXPECT_THAT(text, HasSubstr("gameclient: frame limit after 75 frames, 2.50 s game time"));
}

// Without realtime each frame lasts exactly 1/fps, here 1/60 s, however long it takes to run.
TEST_F(RunnerTest, FrameTimeFollowsTheSimulatedRate) {
    RunnerOptions o = Options(3);
    o.fps = 60;
    Runner r(o, out_, err_);
    ASSERT_EQ(r.Start(), kExitOk);
    std::vector<float> dts;
    r.engine().AddHook(OvraEngine::FramePhase::Update, [&] { dts.push_back(OvraEngine::Time::unscaledDeltaTime()); });
    r.Run();
    ASSERT_EQ(dts.size(), 3u);
    for (float dt : dts) EXPECT_FLOAT_EQ(dt, 1.0f / 60.0f);
}

TEST_F(RunnerTest, LoadsTheAuthoredStartScene) {
    WriteData("start.json", R"({"name": "start", "roots": [{"name": "Hero", "children": [{"name": "Hat"}]}]})");
    Runner r(Options(1), out_, err_);
    ASSERT_EQ(r.Start(), kExitOk) << err_.str();
    OvraEngine::GameObject* hero = OvraEngine::GameObject::Find("Hero");
    ASSERT_NE(hero, nullptr);
    // The path form finds the child through its parent, so this also proves the nesting was kept.
    EXPECT_NE(OvraEngine::GameObject::Find("Hero/Hat"), nullptr);
    EXPECT_EQ(hero->scene(), OvraEngine::SceneManager::GetActiveScene());
}

TEST_F(RunnerTest, SceneFilesStayReachableOnceBundlesAreOpen) {
    WriteData("town.json", R"({"name": "town", "roots": [{"name": "TownSquare"}]})");
    Runner r(Options(1), out_, err_);
    ASSERT_EQ(r.Start(), kExitOk) << err_.str();
    // Opening a bundle puts the bundles' scene loader in front; files in the data folder remain.
    OvraEngine::bundle::EntrySource scene;
    scene.name = "Cave";
    scene.type = "OvraEngine.SceneAsset";
    scene.kind = OvraEngine::bundle::EntryKind::Scene;
    const std::string doc = R"({"name": "Cave", "roots": [{"name": "CaveMouth"}]})";
    scene.data.assign(doc.begin(), doc.end());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(OvraEngine::bundle::WriteBundle("caves", {scene}, "", bytes, nullptr));
    OvraEngine::AssetBundle* bundle = OvraEngine::AssetBundle::LoadFromMemory(std::move(bytes));
    ASSERT_TRUE(bundle);
    ASSERT_TRUE(OvraEngine::SceneManager::LoadScene("Cave", OvraEngine::LoadSceneMode::Additive));
    EXPECT_TRUE(OvraEngine::GameObject::Find("CaveMouth"));
    ASSERT_TRUE(OvraEngine::SceneManager::LoadScene("town", OvraEngine::LoadSceneMode::Additive));
    EXPECT_TRUE(OvraEngine::GameObject::Find("TownSquare"));
    bundle->Unload(true);
}

TEST_F(RunnerTest, MalformedStartSceneIsAStartFailure) {
    WriteData("start.json", R"({"roots": [)");
    // The capture must exist before Start, which is where the parse error is logged. The user sees
    // the short message in err_, and the log holds the cause.
    OvraEngine::LogCapture log;
    Runner r(Options(1), out_, err_);
    EXPECT_EQ(r.Start(), kExitStartFailure);
    EXPECT_THAT(err_.str(), HasSubstr("start scene 'start.json' could not be loaded"));
    EXPECT_TRUE(log.Contains(OvraEngine::LogType::Error, "scene 'start.json': malformed JSON"));
}

TEST_F(RunnerTest, InputScriptIsReplayedFrameByFrame) {
    // Each line starts with a zero-based frame number. The first Step applies frame 0 and gives
    // (10, 20), the second finds no line and keeps it, and the third applies frame 2 and gives
    // (30, 40).
    WriteData("input.txt", "0 mouse 10 20\n2 mouse 30 40\n");
    RunnerOptions o = Options(0);
    o.input_file = (root_ / "data" / "input.txt").string();
    Runner r(o, out_, err_);
    ASSERT_EQ(r.Start(), kExitOk) << err_.str();
    ASSERT_TRUE(r.Step());
    EXPECT_EQ(OvraEngine::Input::mousePosition(), OvraEngine::Vector3(10, 20, 0));
    ASSERT_TRUE(r.Step());
    EXPECT_EQ(OvraEngine::Input::mousePosition(), OvraEngine::Vector3(10, 20, 0));
    ASSERT_TRUE(r.Step());
    EXPECT_EQ(OvraEngine::Input::mousePosition(), OvraEngine::Vector3(30, 40, 0));
}

TEST_F(RunnerTest, BadInputScriptIsAStartFailureNamingTheLine) {
    WriteData("input.txt", "0 mouse 10 20\n1 jump\n");
    RunnerOptions o = Options(1);
    o.input_file = (root_ / "data" / "input.txt").string();
    Runner r(o, out_, err_);
    EXPECT_EQ(r.Start(), kExitStartFailure);
    EXPECT_THAT(err_.str(), HasSubstr("input script"));
    EXPECT_THAT(err_.str(), HasSubstr("line 2"));
}

TEST_F(RunnerTest, SceneNamesStayInsideTheDataFolder) {
    fs::create_directories(root_ / "outside");
    // The file lies one level above the data folder, exactly where "../secret" would lead. The
    // load below must therefore fail because of its name, not because nothing is there.
    std::ofstream(root_ / "secret.json") << R"({"roots": [{"name": "Secret"}]})";
    WriteData("level.json", R"({"roots": [{"name": "Level"}]})");
    Runner r(Options(1), out_, err_);
    ASSERT_EQ(r.Start(), kExitOk);
    OvraEngine::LogCapture log;
    EXPECT_EQ(OvraEngine::SceneManager::LoadScene("../secret", OvraEngine::LoadSceneMode::Additive), nullptr);
    EXPECT_EQ(OvraEngine::GameObject::Find("Secret"), nullptr);
    EXPECT_TRUE(log.Contains(OvraEngine::LogType::Error, "not a scene name inside the data folder"));
    // A plain name still loads after the refusal, so the check rejects the path and not loading as
    // a whole.
    EXPECT_NE(OvraEngine::SceneManager::LoadScene("level", OvraEngine::LoadSceneMode::Additive), nullptr);
    EXPECT_NE(OvraEngine::GameObject::Find("Level"), nullptr);
}

TEST_F(RunnerTest, FirstInterruptAsksToQuitThroughTheHandlers) {
    Runner r(Options(), out_, err_);
    ASSERT_EQ(r.Start(), kExitOk);
    int asked = 0;
    OvraEngine::Application::AddWantsToQuit([&] {
        ++asked;
        return true;
    });
    bool quitting = false;
    OvraEngine::Application::AddQuitting([&] { quitting = true; });
    EXPECT_TRUE(r.Step());
    // The interrupt only leaves a request; the next Step asks the handlers and answers false when
    // they agree. That step runs no frame, which is why the count stays at 1.
    r.Interrupt();
    EXPECT_FALSE(r.Step());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(quitting);
    // Calling Run after the end starts no new frames and just answers the exit code.
    EXPECT_EQ(r.Run(), kExitOk);
    EXPECT_EQ(r.stopReason(), "quit");
    EXPECT_EQ(r.frame(), 1);
}

TEST_F(RunnerTest, RefusedQuitKeepsRunningAndASecondInterruptQuitsAtOnce) {
    Runner r(Options(), out_, err_);
    ASSERT_EQ(r.Start(), kExitOk);
    int asked = 0;
    OvraEngine::Application::AddWantsToQuit([&] {
        ++asked;
        return false;
    });
    // The refused request is used up by the first Step, so the second runs without asking again
    // and both count as frames. Only a new interrupt ends the run, with its own exit code in place
    // of the normal one.
    r.Interrupt();
    EXPECT_TRUE(r.Step());
    EXPECT_TRUE(r.Step());
    EXPECT_THAT(out_.str(), HasSubstr("the game refused to quit"));
    r.Interrupt();
    EXPECT_FALSE(r.Step());
    EXPECT_EQ(asked, 1);  // the second one does not ask again
    EXPECT_EQ(r.Run(), kExitInterrupted);
    EXPECT_EQ(r.stopReason(), "interrupted");
    EXPECT_EQ(r.frame(), 2);
}

TEST_F(RunnerTest, SigintReachesTheLiveRunner) {
    Runner r(Options(), out_, err_);
    ASSERT_EQ(r.Start(), kExitOk);
    InstallInterruptHandler();
    // raise returns only after the handler has run, so both interrupts are pending before the
    // first Step and count as a second interrupt, which skips the handlers.
    std::raise(SIGINT);
    std::raise(SIGINT);
    // Restored before the checks, so a later Ctrl-C stops the test program as usual.
    std::signal(SIGINT, SIG_DFL);
    EXPECT_FALSE(r.Step());
    EXPECT_EQ(r.Run(), kExitInterrupted);
}

// The frame limit of 100 is far off, so only the quit can end the run. The frame that calls Quit
// is still finished and counted: the request comes in frame 5 and the count ends at 5.
TEST_F(RunnerTest, QuitFromTheGameEndsTheRunWithItsExitCode) {
    Runner r(Options(100), out_, err_);
    ASSERT_EQ(r.Start(), kExitOk);
    r.engine().AddHook(OvraEngine::FramePhase::Update, [] {
        if (OvraEngine::Time::frameCount() == 5) OvraEngine::Application::Quit(3);
    });
    EXPECT_EQ(r.Run(), 3);
    EXPECT_EQ(r.frame(), 5);
    EXPECT_EQ(r.stopReason(), "quit");
}

TEST_F(RunnerTest, StartHooksRunAndTheirFailureStopsStartUp) {
    int ran = 0;
    Runner::AddStartHook([&](Runner& runner, std::ostream&) {
        ++ran;
        // Hooks may rely on the folders being set, but no frame has run yet.
        EXPECT_FALSE(OvraEngine::Application::streamingAssetsPath().empty());
        EXPECT_EQ(runner.frame(), 0);
        return true;
    });
    // A hook that answers false stops the start, and what it wrote to the stream is the
    // explanation the user gets.
    Runner::AddStartHook([](Runner&, std::ostream& err) {
        err << "no entry object\n";
        return false;
    });
    Runner r(Options(1), out_, err_);
    EXPECT_EQ(r.Start(), kExitStartFailure);
    EXPECT_EQ(ran, 1);
    EXPECT_THAT(err_.str(), HasSubstr("no entry object"));
}

// At 10 frames per second from time 100.0, the first deadline is 100.1. The second frame then
// costs 0.5 s, more than the 0.1 s period, so the next delta is the 0.5 s that passed. The last
// deadline is 100.8, where a schedule fixed at the start would have asked for 100.4: the pace
// restarts from the late frame instead of hurrying to make up for it.
TEST_F(RunnerTest, RealtimePacesToTheWallClockWithoutCatchUpBursts) {
    RunnerOptions o = Options(4);
    o.realtime = true;
    o.fps = 10;
    double now = 100.0;
    auto wall = std::make_unique<FakeWall>(&now);
    // The runner takes ownership of the clock, so this pointer for reading the sleeps is good only
    // while the runner lives.
    FakeWall* w = wall.get();
    Runner r(o, out_, err_);
    // Set before Start, so no frame is timed by the real clock.
    r.SetWallClock(std::move(wall));
    ASSERT_EQ(r.Start(), kExitOk);
    std::vector<float> dts;
    r.engine().AddHook(OvraEngine::FramePhase::Update, [&] {
        dts.push_back(OvraEngine::Time::unscaledDeltaTime());
        if (dts.size() == 2) now += 0.5;  // one slow frame
    });
    EXPECT_EQ(r.Run(), kExitOk);
    ASSERT_EQ(dts.size(), 4u);
    EXPECT_NEAR(dts[0], 0.1, 1e-6);
    EXPECT_NEAR(dts[1], 0.1, 1e-6);
    EXPECT_NEAR(dts[2], 0.5, 1e-6);  // the real time that passed, not a burst of short frames
    EXPECT_NEAR(dts[3], 0.1, 1e-6);
    ASSERT_EQ(w->sleeps.size(), 4u);
    EXPECT_NEAR(w->sleeps[0], 100.1, 1e-9);
    EXPECT_NEAR(w->sleeps[3], 100.8, 1e-9);
}

// The calls share both streams, so text builds up and each check looks for words that only its own
// call prints. Bad arguments and a missing data folder get different exit codes, which lets a
// script tell a wrong command line from a failed start.
TEST_F(RunnerTest, RunMainAnswersUsageAndStartFailureCodes) {
    EXPECT_EQ(RunMain({"--help"}, out_, err_), kExitOk);
    EXPECT_THAT(out_.str(), HasSubstr("usage: gameclient --data DIR"));
    EXPECT_EQ(RunMain({"--bogus"}, out_, err_), kExitUsage);
    EXPECT_THAT(err_.str(), HasSubstr("gameclient: unknown argument '--bogus'"));
    EXPECT_EQ(RunMain({"--data", (root_ / "missing").string()}, out_, err_), kExitStartFailure);
    EXPECT_EQ(RunMain({"--data", (root_ / "data").string(), "--persistent", (root_ / "p").string(), "--frames", "2"},
                      out_, err_),
              kExitOk);
    EXPECT_THAT(out_.str(), HasSubstr("frame limit after 2 frames"));
}

}  // namespace
