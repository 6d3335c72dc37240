// Script packs and the override folder: packs loaded from shipped bundles through the resource
// facade, record reading (duplicates, non-ASCII names, truncation, bad lengths),
// override-then-reload, name endings, and the packer tool's output read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/assets/text_asset.h"
#include "engine/core/core.h"
#include "framework/event/game_event.h"
#include "framework/lua/lua_script_reader.h"
#include "framework/lua/script_pack.h"
#include "framework/resources/asset_bundle_manager.h"
#include "lua/binding/state.h"
#include "tests/framework/shipped_bundles.h"

namespace {

namespace fs = std::filesystem;
using OvraEngine::LogCapture;
using OvraEngine::LogType;
using ovra::GameEventMgr;
using ovra::LuaScriptReader;
namespace sp = ovra::scriptpack;

// The loader hands out scripts in packed form, so tests compare its output with Packed of the same
// source. This relies on packing the same text twice giving the same bytes.
std::string Packed(const std::string& src) {
    std::string packed, err;
    EXPECT_TRUE(sp::PackSource(src, packed, err)) << err;
    return packed;
}

// Writes the lowest byte first, whatever the machine's own byte order: 180 becomes B4 00 00 00.
// The cast to unsigned makes the shifts well defined for negative values, so -1 gives four FF
// bytes, and the tests can build bad lengths.
std::string Int32(int32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return s;
}

// Each test gets its own folder, with data for shipped bundles and persist for overrides. The
// script dictionary, the bundle manager and the event queue are shared by the whole process and
// are emptied around the tests.
class ScriptReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        OvraEngine::Debug::SetConsoleOutput(false);
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folders.
        dir = fs::temp_directory_path() /
              ("ovra_reader_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        fs::create_directories(dir / "persist");
        OvraEngine::Application::set_streamingAssetsPath((dir / "data").string());
        OvraEngine::Application::set_persistentDataPath((dir / "persist").string());
        LuaScriptReader::lua_dict_().clear();
        // Called only for its effect: reading the events empties the queue, so leftovers can't
        // show up in ReloadEvents.
        GameEventMgr::GetInstance()->GetAllEvents();
    }
    void TearDown() override {
        // The manager lets go of its bundles before the folder they came from is deleted.
        ovra::AssetBundles::AssetBundleManager::ClearAll();
        fs::remove_all(dir);
    }
    // Each pack is the text asset of its own bundle ("sctexture_m" -> "sctexture_m.abd", the
    // facade's path rule); the shipped folder is rebuilt and the manager started on it.
    void WritePack(const std::string& name, const std::string& bytes) {
        // packs keeps all that was written so far, so each call ships the earlier packs again
        // along with the new one.
        packs[name] = bytes;
        Ship();
    }
    // With asText false the bundles and asset names stay the same but hold shaders, and the pack
    // bytes are ignored. That gives the reader an asset it can find but not use as text.
    void Ship(bool asText = true) {
        ovra::AssetBundles::AssetBundleManager::ClearAll();
        ovra::testing::ShippedBundles b;
        for (const auto& [name, bytes] : packs) {
            if (asText)
                b.Text(name + ".abd", name, bytes);
            else
                b.Shader(name + ".abd", name, "Not/Text/" + name);
        }
        b.Write(dir / "data");
        ovra::AssetBundles::AssetBundleManager::Initialize();
    }
    // A missing pack is reported at the plain Log level, so counting errors would not find it.
    // Each comparison adds 0 or 1.
    static size_t ReadFailures(const LogCapture& log) {
        size_t n = 0;
        for (const auto& m : log.Messages(LogType::Log)) n += m == "Init Script Bytes Read failed!";
        return n;
    }
    // An override is plain source under LuaScript in the persistent folder, by its file path with
    // slashes. Binary mode keeps the text free of newline translation.
    void WriteOverride(const std::string& name, const std::string& text) {
        fs::path p = dir / "persist" / "LuaScript" / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // Reading also empties the queue, so a second call returns only what was queued since. The
    // string returned for each event is the module name in its dotted form, such as ui.main, not
    // the file path.
    std::vector<std::string> ReloadEvents() {
        std::vector<std::string> out;
        for (auto& e : GameEventMgr::GetInstance()->GetAllEvents()) {
            EXPECT_EQ(e.event_type_, GameEventMgr::ET_LuaReload);
            EXPECT_TRUE(e.event_tag_.IsNil());
            out.push_back(e.params_.at(0).AsString());
        }
        return out;
    }
    OvraEngine::Engine engine;
    fs::path dir;
    std::map<std::string, std::string> packs;
};

// Both packs hold a.lua, and m has to win. The reader's own pack order decides this, not the order
// of shipping: packs is a map sorted by name, which puts m before s.
TEST_F(ScriptReaderTest, LaterPackWinsAndMissingPacksAreLogged) {
    std::string s, m;
    sp::AppendRecord(s, "a.lua", "from s");
    sp::AppendRecord(s, "only_s.lua", "s only");
    sp::AppendRecord(m, "a.lua", "from m");
    WritePack("sctexture_s", s);
    WritePack("sctexture_m", m);
    WritePack("sctexture_c", "");  // empty: adds nothing, logs nothing
    LogCapture log;
    LuaScriptReader::InitReader();
    EXPECT_EQ(*LuaScriptReader::GetData("a.lua"), "from m");
    EXPECT_EQ(*LuaScriptReader::GetData("only_s.lua"), "s only");
    EXPECT_EQ(ReadFailures(log), 2u);  // d and u are missing
}

TEST_F(ScriptReaderTest, NonTextAssetCountsAsMissing) {
    for (const std::string& name : LuaScriptReader::pack_list) packs[name] = "";
    Ship(false);  // every pack name holds a shader instead
    LogCapture log;
    LuaScriptReader::InitReader();
    EXPECT_EQ(ReadFailures(log), 5u);
}

// names lists the records handed to the callback before reading stopped, so sound records ahead of
// the damage are still expected.
struct RecordCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;  // read, in order
    sp::ReadEnd end;
};

// A record is a name length counted in characters, the name, a data length counted in bytes, and
// the data. Since the name is UTF-8, the reader has to walk its characters to find where it ends.
TEST_F(ScriptReaderTest, RecordTable) {
    std::string good;
    sp::AppendRecord(good, "ui/main.lua", "D1");
    const std::string nonAscii = "ui/主界面.lua";  // 10 characters, 14 bytes
    std::string wide;
    sp::AppendRecord(wide, nonAscii, "D2");
    // Truncated means that the four bytes of a length are themselves cut short. BadLength means
    // that the length is complete but negative or larger than what is left: the last row asks for
    // 3 characters where only 2 follow. A record whose name was read but whose data length is bad
    // is not handed over, so its name is missing from the list.
    const RecordCase cases[] = {
        {"two records", good + wide, {"ui/main.lua", nonAscii}, sp::ReadEnd::Complete},
        // 180 bytes of data: the length's first byte looks like a UTF-8 continuation byte.
        {"data length after a name", Int32(5) + "a.lua" + Int32(180) + std::string(180, 'x'), {"a.lua"},
         sp::ReadEnd::Complete},
        {"data length after a non-ASCII name", Int32(5) + "\xE4\xB8\xBB.lua" + Int32(180) + std::string(180, 'x'),
         {"\xE4\xB8\xBB.lua"}, sp::ReadEnd::Complete},
        {"non-ASCII length counts characters", Int32(10) + nonAscii + Int32(1) + "x", {nonAscii}, sp::ReadEnd::Complete},
        {"ends inside a name length", good + std::string("\x05\x00", 2), {"ui/main.lua"}, sp::ReadEnd::Truncated},
        {"ends inside a data length", good + Int32(1) + "a" + std::string("\x01", 1), {"ui/main.lua"}, sp::ReadEnd::Truncated},
        {"negative name length", good + Int32(-1) + "abc", {"ui/main.lua"}, sp::ReadEnd::BadLength},
        {"oversized data length", good + Int32(1) + "a" + Int32(0x7fffffff) + "xy", {"ui/main.lua"}, sp::ReadEnd::BadLength},
        {"negative data length", Int32(1) + "a" + Int32(-5), {}, sp::ReadEnd::BadLength},
        {"name runs past the end", Int32(3) + "\xE4\xB8\xBB" "a", {}, sp::ReadEnd::BadLength},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        auto r = sp::ReadRecords(c.bytes, [&](std::string name, std::string_view) { names.push_back(name); });
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(r.end, c.end) << c.what;
    }
    EXPECT_EQ(sp::CountCharacters(nonAscii), 10u);
    // The writer counts characters too: the length in front of the name is 10, not its number of
    // bytes.
    EXPECT_EQ(wide.substr(0, 4), Int32(10));

    LogCapture log;
    // The same damage seen through the reader: the record before it is kept and one error is
    // logged.
    LuaScriptReader::ReadDictInner(good + Int32(-1));
    EXPECT_TRUE(LuaScriptReader::HasFile("ui/main.lua"));
    EXPECT_EQ(log.Count(LogType::Error), 1u);
}

TEST_F(ScriptReaderTest, LoaderNamesOverrideFirstAndEndings) {
    std::string m;
    // The loader turns ui.main into ui/main.lua before it looks in the pack, so records are stored
    // under that path.
    sp::AppendRecord(m, "ui/main.lua", Packed("return 'pack'"));
    sp::AppendRecord(m, "Cfg.LUA", Packed("return 'cfg'"));
    WritePack("sctexture_m", m);
    LuaScriptReader reader;
    reader.DoInit();
    std::string bytes;
    EXPECT_TRUE(reader.LuaLoader("ui.main", bytes));
    EXPECT_EQ(bytes, Packed("return 'pack'"));
    // Cfg.LUA is in the pack, but as a module name its dot is a folder separator, so that record
    // is not what gets looked up. The next check shows that the ending test on its own accepts any
    // letter case.
    EXPECT_TRUE(reader.LuaLoader("Cfg.LUA", bytes) == false);  // the dot became a folder
    EXPECT_EQ(LuaScriptReader::_CheckFileName("Cfg.LuA"), "Cfg.LuA");
    EXPECT_EQ(LuaScriptReader::_CheckFileName("cfg"), "cfg.lua");
    EXPECT_FALSE(reader.LuaLoader("nowhere", bytes));

    // Written after DoInit and still found, because the override folder is consulted when a module
    // is loaded. The override is plain text, while the pack holds packed scripts.
    WriteOverride("ui/main.lua", "return 'override'");
    // Nothing here sets a loader on this state; require reaches the reader because of DoInit
    // above.
    ovra::lua::LuaState lua;
    std::vector<ovra::lua::Value> results;
    ASSERT_TRUE(lua.DoString("return require('ui.main')", "t", &results));
    EXPECT_EQ(results.at(0).AsString(), "override");
}

TEST_F(ScriptReaderTest, OverrideAfterPackLoadQueuesOneReloadEvent) {
    std::string m;
    sp::AppendRecord(m, "ui/main.lua", Packed("return 1"));
    WritePack("sctexture_m", m);
    LuaScriptReader reader;
    reader.DoInit();
    std::string bytes;
    // The module has to be loaded once first, since the check compares what was loaded with what
    // is now in the override folder. With no override there is nothing to report.
    ASSERT_TRUE(reader.LuaLoader("ui.main", bytes));
    reader.Check2Reload();
    EXPECT_TRUE(ReloadEvents().empty());

    WriteOverride("ui/main.lua", "return 2");
    reader.Check2Reload();
    EXPECT_EQ(ReloadEvents(), std::vector<std::string>{"ui.main"});
    // The override is noted once only, even though the module has not been loaded again in
    // between.
    reader.Check2Reload();
    EXPECT_TRUE(ReloadEvents().empty());

    // A loaded override file edited again is noted once more.
    ASSERT_TRUE(reader.LuaLoader("ui.main", bytes));
    fs::path file = dir / "persist" / "LuaScript" / "ui" / "main.lua";
    // Moves the write time instead of rewriting the file, because a rewrite this soon might get
    // the same time stamp. The content stays the same, so the time alone triggers the event.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    reader.Check2Reload();
    EXPECT_EQ(ReloadEvents(), std::vector<std::string>{"ui.main"});
}

TEST_F(ScriptReaderTest, OverrideThatCannotBePackedIsLoggedAndThePackIsUsed) {
    std::string m;
    sp::AppendRecord(m, "boot.lua", Packed("return 'pack'"));
    WritePack("sctexture_m", m);
    // The explicit length keeps the trailing zero byte. The first four bytes are Lua's signature
    // for compiled chunks.
    WriteOverride("boot.lua", std::string("\x1bLua\x53\x00", 6));  // precompiled bytecode
    LuaScriptReader reader;
    reader.DoInit();
    LogCapture log;
    std::string bytes;
    ASSERT_TRUE(reader.LuaLoader("boot", bytes));
    EXPECT_EQ(bytes, Packed("return 'pack'"));
    EXPECT_TRUE(log.Contains(LogType::Warning, "precompiled bytecode is not accepted"));
    // The minimum time marks a script that came from the pack and so has no override write time.
    EXPECT_EQ(reader.readed().at("boot.lua"), LuaScriptReader::FileTime::min());
}

TEST_F(ScriptReaderTest, PackerToolOutputReadsBack) {
    const fs::path src = dir / "src";
    fs::create_directories(src / "ui");
    fs::create_directories(src / "sys");
    std::ofstream(src / "GameEntry.lua") << "return 'entry'";
    // A non-ASCII file name has to survive the tool, the pack record and require.
    std::ofstream(src / "ui" / "主界面.lua") << "return 'ui'";
    std::ofstream(src / "sys" / "boot.lua") << "return 'sys'";
    std::ofstream(src / "notes.txt") << "not a script";
    const std::string cmd = std::string(OVRA_BUILD_DIR) + "/tools/scriptpack " + src.string() + " " +
                            (dir / "data").string() + " > /dev/null";
    // Checked before the command runs, so a build without the tool skips the test instead of
    // failing it.
    if (!fs::exists(std::string(OVRA_BUILD_DIR) + "/tools/scriptpack")) GTEST_SKIP() << "scriptpack not built";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The tool writes bare pack files, while the reader loads packs from bundles. The files are
    // therefore read into packs and wrapped by Ship. A file must exist for each pack name, even
    // one that received no script.
    for (const char* p : sp::kPackNames) {
        ASSERT_TRUE(fs::exists(dir / "data" / p)) << p;
        std::ifstream in(dir / "data" / p, std::ios::binary);
        packs[p] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    Ship();
    LuaScriptReader reader;
    reader.DoInit();
    ovra::lua::LuaState lua;
    std::vector<ovra::lua::Value> r;
    ASSERT_TRUE(lua.DoString("return require('GameEntry') .. require('ui.主界面') .. require('sys.boot')", "t", &r));
    EXPECT_EQ(r.at(0).AsString(), "entryuisys");
    EXPECT_EQ(sp::CountCharacters("ui/主界面.lua"), 10u);
}

}  // namespace
