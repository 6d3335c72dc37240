// The log file (rotation, purge, per-frame stamps, closing), Debugger formatting and the logic
// export to CSV.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/core.h"
#include "framework/log/game_log.h"
#include "framework/utils/native_app_utils.h"
#include "lua/binding/state.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using OvraEngine::Application;
using OvraEngine::Debug;
using ovra::GameLog;

// Binary mode keeps the byte-order mark and newlines as written, so contents compare byte for
// byte. A file that can't be opened reads as an empty string.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void SetWriteTime(const fs::path& p, GameLog::Clock::time_point t) {
    // File times may count from another epoch than the system clock, so the time is converted
    // first.
    fs::last_write_time(p, file_clock::from_sys(t));
}

class GameLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        // Process id and test name together give each test its own folder, even when several test
        // processes run at once.
        dir = fs::temp_directory_path() /
              ("ovra_log_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        Application::set_persistentDataPath(dir.string());
        // Climbing as many as four levels up from this path still lands in dir, which TearDown
        // removes.
        Application::set_dataPath((dir / "a" / "b" / "c" / "Data").string());
        Application::set_platform(OvraEngine::RuntimePlatform::Android);
        now = GameLog::Clock::from_time_t(1800000000) + milliseconds(250);
        // The lambda reads the fixture's now at each call, so a test moves the log's clock by
        // changing that field. It holds this, so TearDown must take it out before the fixture
        // goes.
        GameLog::SetNow([this] { return now; });
    }
    void TearDown() override {
        // Closing still writes waiting lines, so it comes first, while the test clock and the
        // folder are in place.
        GameLog::CloseGameLog();
        GameLog::SetNow(nullptr);
        ovra::NativeAppUtils::SetTimeSource(nullptr);
        fs::remove_all(dir);
    }
    // Splits gamelog.txt at newlines. The final newline adds no empty entry, and the byte-order
    // mark stays at the front of the first line.
    std::vector<std::string> Lines() {
        std::stringstream ss(Slurp(dir / "gamelog.txt"));
        std::vector<std::string> out;
        for (std::string l; std::getline(ss, l);) out.push_back(l);
        return out;
    }
    OvraEngine::Engine engine;
    fs::path dir;
    GameLog::Clock::time_point now;
};

TEST_F(GameLogTest, SecondRunRotatesTheFirstRunsFileAndPurgesWeekOldOnes) {
    fs::create_directories(dir / "logs");
    std::ofstream(dir / "gamelog.txt") << "first run\n";
    // The rotated file is named after its last write, two hours before now, not after the start of
    // the second run.
    const auto firstWritten = now - hours(2);
    SetWriteTime(dir / "gamelog.txt", firstWritten);
    std::ofstream(dir / "logs" / "old.txt") << "x";
    // Eight days lies past the one-week limit and six days within it, so the pair brackets the
    // purge.
    SetWriteTime(dir / "logs" / "old.txt", now - hours(24 * 8));
    std::ofstream(dir / "logs" / "recent.txt") << "y";
    SetWriteTime(dir / "logs" / "recent.txt", now - hours(24 * 6));

    GameLog::InitGameLog();
    ASSERT_TRUE(GameLog::isOpen());
    const fs::path rotated = dir / "logs" / ("gamelog_" + GameLog::FileStamp(firstWritten) + ".txt");
    // The lambda runs only when the comparison fails; it then lists what the logs folder really
    // holds.
    EXPECT_EQ(Slurp(rotated), "first run\n") << [&] {
        std::string names;
        for (auto& e : fs::directory_iterator(dir / "logs")) names += e.path().filename().string() + " ";
        return names + "want " + rotated.filename().string();
    }();
    EXPECT_FALSE(fs::exists(dir / "logs" / "old.txt"));
    EXPECT_TRUE(fs::exists(dir / "logs" / "recent.txt"));
    GameLog::LaterUpdate();
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 3), "\xEF\xBB\xBF");  // byte-order mark, then the first line
    EXPECT_NE(lines[0].find("] ===================InitGameLog==============="), std::string::npos);
}

TEST_F(GameLogTest, OneStampPerFrameNothingForAnEmptyFrameNothingAfterClose) {
    GameLog::InitGameLog();
    // Writes the opening line in a frame of its own, so the three lines below share the next
    // stamp.
    GameLog::LaterUpdate();
    Debug::Log("one");
    Debug::LogWarning("two");
    Debug::LogError("three");
    // 250 ms + 1500 ms gives a fraction of .750. The lines were logged at .250, so the stamp
    // checked below shows the time of the write, not of the log call.
    now += milliseconds(1500);
    GameLog::LaterUpdate();
    GameLog::LaterUpdate();  // nothing waiting: nothing written
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    // The stamp is 15 characters: the fraction and bracket at 9 to 13, a space at 14. The time of
    // day before them is left unchecked.
    const std::string stamp = lines[1].substr(0, 15);
    EXPECT_EQ(stamp.back(), ' ');
    EXPECT_EQ(stamp.substr(9, 5), ".750]");
    EXPECT_EQ(lines[1], stamp + "one");
    EXPECT_EQ(lines[2], stamp + "two");
    EXPECT_EQ(lines[3], stamp + "three");

    Debug::Log("last of the run");
    GameLog::CloseGameLog();  // the waiting line still reaches the file
    Debug::Log("after close");
    GameLog::LaterUpdate();
    lines = Lines();
    // Four lines from before plus the one waiting at the close; a sixth would mean logging went on
    // afterwards.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[4].find("last of the run"), std::string::npos);
}

TEST_F(GameLogTest, WindowsPlayersWriteATimeStampedFileInTheLogsFolder) {
    Application::set_platform(OvraEngine::RuntimePlatform::WindowsPlayer);
    std::ofstream(dir / "gamelog.txt") << "left alone";
    GameLog::InitGameLog();
    EXPECT_EQ(fs::path(GameLog::logPath()), dir / "logs" / ("gamelog_" + GameLog::FileStamp(now) + ".txt"));
    EXPECT_EQ(Slurp(dir / "gamelog.txt"), "left alone");
}

TEST_F(GameLogTest, OpenFailureIsReportedOnceAndTheGameGoesOn) {
    // A regular file of that name keeps the folder from being made, even for root. That alone
    // leaves the log closed, though gamelog.txt would lie outside the folder.
    std::ofstream(dir / "logs") << "a file where the folder should be";
    OvraEngine::LogCapture log;
    GameLog::InitGameLog();
    EXPECT_FALSE(GameLog::isOpen());
    EXPECT_EQ(log.Count(OvraEngine::LogType::Error), 1u);
    EXPECT_TRUE(log.Contains(OvraEngine::LogType::Error, "日志文件打开失败:"));
}

TEST_F(GameLogTest, InitTwiceSubscribesOnce) {
    GameLog::InitGameLog();
    GameLog::InitGameLog();
    Debug::Log("once");
    GameLog::LaterUpdate();
    int count = 0;
    // Each matching line adds 1, so a second subscription would give 2.
    for (const auto& l : Lines()) count += l.find("once") != std::string::npos;
    EXPECT_EQ(count, 1);
}

TEST_F(GameLogTest, DebuggerFillsNumberedPlaceholders) {
    ovra::lua::LuaState lua;
    ovra::RegisterLogClasses(lua.L());
    OvraEngine::LogCapture log;
    // Placeholders count from 0: {1} takes 2 and {0} takes 'a', giving "2-a". A table passed as
    // the argument supplies its elements, so {0} takes its first one, 't'.
    ASSERT_TRUE(lua.DoString("Debugger.Log('{1}-{0}', 'a', 2) Debugger.LogWarning('w {0}', {'t'}) Debugger.LogError('e')"));
    EXPECT_TRUE(log.Contains(OvraEngine::LogType::Log, "2-a"));
    EXPECT_TRUE(log.Contains(OvraEngine::LogType::Warning, "w t"));
    EXPECT_TRUE(log.Contains(OvraEngine::LogType::Error, "e"));
}

TEST_F(GameLogTest, LogicExportWritesBattlesWithWinnerAndQuotedFields) {
    fs::create_directories(ovra::CsvTool::EXPORT_PATH());
    // The fixed time becomes the file name, 1700000000.5.csv.
    ovra::NativeAppUtils::SetTimeSource([] { return 1700000000.5; });
    ovra::lua::LuaState lua;
    ovra::RegisterLogClasses(lua.L());
    OvraEngine::LogCapture log;
    std::vector<ovra::lua::Value> results;
    // The first battle has value 1 under faction 2, so 2 wins; the second has no value 1 and gets
    // -1. The name's comma and quotes force quoting with the inner quotes doubled, and the empty
    // unit list leaves just a heading row.
    ASSERT_TRUE(lua.DoString(R"(
        return CsvTool.ExportLogicData({
          { guid = 1, begin_time = 0, duration_time = 12.5, faction_result = { [2] = 1 },
            unit_info_list = { { name = 'Knight, "the bold"', faction_id = 2, remain_hp = 30,
                                 cure = 1, heal = 2, hurt = 3, damage = 4.5 } } },
          { guid = 2, begin_time = 1, duration_time = 3, faction_result = { [1] = 0, [2] = 2 },
            unit_info_list = {} },
        }))", "export", &results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].AsString(), "1700000000.5.csv");
    std::string csv = Slurp(fs::path(ovra::CsvTool::EXPORT_PATH()) / "1700000000.5.csv");
    EXPECT_EQ(csv,
              "\xEF\xBB\xBF"
              "阵营,名称,剩余血量,治疗,输出治疗,抗伤,输出,,,,场次: 1, 时间: 12.5, 胜方:2\n"
              "2,\"Knight, \"\"the bold\"\"\",30,1,2,3,4.5\n\n"
              "阵营,名称,剩余血量,治疗,输出治疗,抗伤,输出,,,,场次: 2, 时间: 3, 胜方:-1\n\n");
    EXPECT_TRUE(log.Contains(OvraEngine::LogType::Warning, "export logic data success, file name 1700000000.5.csv"));

    std::vector<ovra::lua::Value> path;
    // Scripts read EXPORT_PATH as a plain field, while C++ calls a function; both must give the
    // same folder.
    ASSERT_TRUE(lua.DoString("return CsvTool.EXPORT_PATH", "path", &path));
    EXPECT_EQ(path.at(0).AsString(), ovra::CsvTool::EXPORT_PATH());
    std::string err;
    lua.errorHandler = [&](const std::string& m) { err = m; };
    // A guid that is no number fails the call, and the message must name the field.
    EXPECT_FALSE(lua.DoString("CsvTool.ExportLogicData({ { guid = 'x' } })"));
    EXPECT_NE(err.find("'guid'"), std::string::npos) << err;
    // Neither the successful calls nor the failed one may leave values on the Lua stack.
    EXPECT_EQ(lua_gettop(lua.L()), 0);
}

}  // namespace
