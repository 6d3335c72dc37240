/*
 * Collects the engine's log messages in memory and writes them to a log file in batches, and gives
 * scripts the Debugger and CsvTool classes. InitGameLog opens the file and subscribes _ReceiveLog,
 * which queues messages; WriteLog, reached through LaterUpdate, stamps and writes the queue;
 * CloseGameLog writes the rest and unsubscribes. They share one LogState, whose mutex they take
 * around the queue and the writer. Debugger fills placeholders and passes the text to the engine's
 * log, while CsvTool reads battle results from a Lua table and exports them as CSV.
 */
#include "framework/log/game_log.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "engine/core/application.h"
#include "engine/core/log.h"
#include "framework/utils/native_app_utils.h"
#include "lua/binding/call.h"
#include "lua/binding/class.h"

namespace fs = std::filesystem;

namespace ovra {

namespace {

// A null writer means that no log is open, and messages are then dropped instead of queued. A
// handler of 0 means that nothing is subscribed, and an empty `now` means the real clock.
struct LogState {
    std::mutex mutex;  // the engine may deliver from another thread
    std::vector<std::string> _sLogCacheText;
    std::string _sLogPath;
    std::unique_ptr<std::ofstream> _sWriter;
    int handler = 0;
    std::function<GameLog::Clock::time_point()> now;
};

LogState& S() {
    static LogState s;
    return s;
}

// Uses localtime_r, which fills the caller's own tm instead of a buffer shared between threads.
// The formats used here give 19 and 8 characters, well within buf; a much longer one would need
// more room.
std::string LocalFormat(GameLog::Clock::time_point t, const char* fmt) {
    std::time_t tt = GameLog::Clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

// File times run on their own clock, so they are converted to the system clock before being
// compared with Now(). The result means something only if ec is clear, so callers test it first.
GameLog::Clock::time_point FileTime(const fs::path& p, std::error_code& ec) {
    auto ft = fs::last_write_time(p, ec);
    return std::chrono::time_point_cast<GameLog::Clock::duration>(std::chrono::file_clock::to_sys(ft));
}

}  // namespace

GameLog::Clock::time_point GameLog::Now() { return S().now ? S().now() : Clock::now(); }
void GameLog::SetNow(std::function<Clock::time_point()> now) { S().now = std::move(now); }
// Hyphens stand in the time part because Windows does not allow colons in file names.
std::string GameLog::FileStamp(Clock::time_point t) { return LocalFormat(t, "%Y-%m-%d_%H-%M-%S"); }
bool GameLog::isOpen() { return S()._sWriter != nullptr; }
const std::string& GameLog::logPath() { return S()._sLogPath; }

// On Windows each start gets its own stamped file in the logs folder. On other platforms the
// current log is gamelog.txt, and the one left by the previous run is first moved into that
// folder. A failure that throws ends in the catch block, which leaves no writer, so the game goes
// on without a log file.
void GameLog::InitGameLog() {
    using OvraEngine::Application;
    LogState& s = S();
    try {
        const fs::path persistent = Application::persistentDataPath();
        const fs::path folder = persistent / "logs";
        fs::create_directories(folder);
        const Clock::time_point now = Now();
        fs::path file;
        if (Application::platform() == OvraEngine::RuntimePlatform::WindowsPlayer) {
            file = folder / ("gamelog_" + FileStamp(now) + ".txt");
        } else {
            file = persistent / "gamelog.txt";
            std::error_code ec;
            if (fs::exists(file, ec)) {
                Clock::time_point written = FileTime(file, ec);
                if (ec) throw fs::filesystem_error("last write time", file, ec);
                // Named after the old log's last write, not after the present time, so the name
                // tells when that run ended.
                const fs::path kept = folder / ("gamelog_" + FileStamp(written) + ".txt");
                // overwrite_existing lets a copy with the same one-second stamp be replaced
                // instead of throwing. The original is removed only after the copy has succeeded,
                // since a failed copy throws.
                fs::copy_file(file, kept, fs::copy_options::overwrite_existing);
                // The copy keeps the run's own time, so the seven-day purge ages it from then.
                fs::last_write_time(kept, fs::last_write_time(file), ec);
                fs::remove(file);
            }
        }
        // Seven days are 168 hours: a file last written eight days ago goes, one from six days ago
        // stays. The test is on age alone, so it covers any regular file in the folder, whatever
        // its name.
        const Clock::time_point limit = now - std::chrono::hours(24 * 7);
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::error_code ec;
            if (!entry.is_regular_file(ec)) continue;
            Clock::time_point written = FileTime(entry.path(), ec);
            // Errors go into ec here, so a file that cannot be dated or removed is left in place
            // and does not stop the log from opening.
            if (!ec && written < limit) fs::remove(entry.path(), ec);
        }
        // The file is opened and given its UTF-8 mark before it is published under the lock, so no
        // message can be written ahead of the mark. Binary mode keeps line ends as plain \n on
        // every platform.
        auto writer = std::make_unique<std::ofstream>(file, std::ios::binary | std::ios::trunc);
        if (!*writer) throw std::runtime_error("cannot open " + file.string());
        *writer << "\xEF\xBB\xBF";
        {
            // The lock is released before the Debug::Log call below. That message can come back
            // through _ReceiveLog, which takes the same mutex, and std::mutex cannot be locked
            // twice by one thread.
            std::lock_guard lock(s.mutex);
            s._sWriter = std::move(writer);
            s._sLogPath = file.string();
        }
        // Calling InitGameLog again replaces the subscription; without this each message would be
        // queued twice.
        if (s.handler) Application::RemoveHandler(s.handler);
        s.handler = Application::AddLogMessageReceived(
            [](const std::string& message, const std::string&, OvraEngine::LogType) { _ReceiveLog(message); });
        OvraEngine::Debug::Log("===================InitGameLog===============");
    } catch (const std::exception& e) {
        {
            // Kept in its own scope for the same reason: LogError may reach _ReceiveLog through a
            // handler left from an earlier start.
            std::lock_guard lock(s.mutex);
            s._sWriter.reset();
        }
        OvraEngine::Debug::LogError(std::string("日志文件打开失败:") + e.what());
    }
}

// Only queues the text, so a thread that logs does not wait for formatting or disk access of its
// own. With no writer the message is dropped, which keeps the queue from growing when nothing will
// empty it.
void GameLog::_ReceiveLog(const std::string& log_string) {
    LogState& s = S();
    std::lock_guard lock(s.mutex);
    if (s._sWriter) s._sLogCacheText.push_back(log_string);
}

// Takes the whole queue with a swap under the lock, builds the stamp without it, then locks again
// to write. All messages of a batch carry the same stamp, the time of writing rather than of
// arrival.
void GameLog::WriteLog() {
    LogState& s = S();
    std::vector<std::string> waiting;
    {
        std::lock_guard lock(s.mutex);
        if (!s._sWriter || s._sLogCacheText.empty()) return;
        waiting.swap(s._sLogCacheText);
    }
    const Clock::time_point now = Now();
    // The part below one second: 1700000000123 ms gives 123, and the finished stamp looks like
    // [14:05:09.123] with a space after it.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d] ", static_cast<int>(ms));
    const std::string stamp = "[" + LocalFormat(now, "%H:%M:%S") + millis;
    std::lock_guard lock(s.mutex);
    // The log may have been closed between the two locks; the batch is then discarded.
    if (!s._sWriter) return;
    for (const std::string& m : waiting) *s._sWriter << stamp << m << '\n';
    // Hands the lines to the system now, so they are not lost in the stream's buffer if the
    // process dies later.
    s._sWriter->flush();
}

void GameLog::LaterUpdate() { WriteLog(); }

// The order matters: the queue is written while the writer still exists, then the subscription
// ends, then the writer goes. Anything that arrives after the write is cleared. A second call
// finds no writer and no handler, so it changes nothing.
void GameLog::CloseGameLog() {
    LogState& s = S();
    // The messages of the last frame would otherwise be lost with the writer.
    WriteLog();
    if (s.handler) {
        OvraEngine::Application::RemoveHandler(s.handler);
        s.handler = 0;
    }
    std::lock_guard lock(s.mutex);
    s._sWriter.reset();
    s._sLogCacheText.clear();
}

// ---- Debugger ----------------------------------------------------------------------------
namespace {
std::string Fill(const std::string& str, const std::vector<std::string>& args) {
    std::vector<OvraEngine::format_detail::Arg> list;
    list.reserve(args.size());
    for (const auto& a : args) list.push_back(OvraEngine::format_detail::MakeArg(a));
    return OvraEngine::format_detail::FormatArgs(str, list);
}
}  // namespace

void Debugger::Log(const std::string& str, const std::vector<std::string>& args) { OvraEngine::Debug::Log(Fill(str, args)); }
void Debugger::LogWarning(const std::string& str, const std::vector<std::string>& args) {
    OvraEngine::Debug::LogWarning(Fill(str, args));
}
void Debugger::LogError(const std::string& str, const std::vector<std::string>& args) {
    OvraEngine::Debug::LogError(Fill(str, args));
}
// DrawLine draws nothing itself but adds a record to this list, which lives as long as the
// process. The reference is mutable, so whoever reads the lines can also clear them.
std::vector<Debugger::Line>& Debugger::lines() {
    static std::vector<Line> l;
    return l;
}
void Debugger::DrawLine(const OvraEngine::Vector3& start, const OvraEngine::Vector3& end,
                        const OvraEngine::Color& color, float duration, bool depth_test) {
    lines().push_back({start, end, color, duration, depth_test});
}

// ---- CsvTool ------------------------------------------------------------------------------
std::string CsvTool::EXPORT_PATH() {
    // Climbs three folders from the data folder: /x/a/b/data leads to
    // /x/sharedata/exceldata/excel/logic/.
    return OvraEngine::Application::dataPath() + "/../../../sharedata/exceldata/excel/logic/";
}

// Quotes a value only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a "b", c becomes "a ""b"", c". Other text comes back unchanged.
std::string CsvTool::Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

namespace {

// A required field of the table at the top of the stack.
template <class T>
T Required(lua_State* L, const char* key, int expected) {
    // lua_getfield pushes a value even for a missing key, namely nil, so Pop has one value to
    // remove on return and on throw alike. The type must match exactly: the string "5" is refused
    // where a number is expected.
    lua_getfield(L, -1, key);
    struct Pop {
        lua_State* L;
        ~Pop() { lua_pop(L, 1); }
    } pop{L};
    if (lua_type(L, -1) != expected)
        throw lua::Error(std::string("ExportLogicData: '") + key + "' is missing or not a " + lua_typename(L, expected));
    return lua::Get<T>(L, -1);
}

// On success the table stays on top of the stack and the caller has to pop it. On failure the
// value is popped here before the throw.
void RequireTable(lua_State* L, const char* key) {
    lua_getfield(L, -1, key);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        throw lua::Error(std::string("ExportLogicData: '") + key + "' is missing or not a table");
    }
}

}  // namespace

// Copies the Lua list into plain structs, checking each field on the way. The index is made
// absolute first, because the pushes that follow would shift a negative one.
std::vector<LogicResultData> CsvTool::ReadLogicData(lua_State* L, int index) {
    index = lua_absindex(L, index);
    if (!lua_istable(L, index)) throw lua::Error("ExportLogicData: the list is not a table");
    std::vector<LogicResultData> out;
    const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, index));
    // A throw deep in the loops can leave a battle, a list and a unit on the stack. Going back to
    // this height removes them all before the error travels on.
    const int top = lua_gettop(L);
    try {
        for (lua_Integer k = 1; k <= n; ++k) {
            lua_rawgeti(L, index, k);
            if (!lua_istable(L, -1)) throw lua::Error("ExportLogicData: battle " + std::to_string(k) + " is not a table");
            LogicResultData d;
            d.guid_ = Required<int>(L, "guid", LUA_TNUMBER);
            d.begin_time_ = Required<float>(L, "begin_time", LUA_TNUMBER);
            d.duration_time_ = Required<float>(L, "duration_time", LUA_TNUMBER);
            RequireTable(L, "faction_result");
            // A nil key starts the walk. Each step pushes a key and a value, and only the value is
            // popped, because lua_next needs the key to find the next pair. The pairs come in no
            // defined order.
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                if (!lua_isinteger(L, -2) || !lua_isnumber(L, -1)) {
                    throw lua::Error("ExportLogicData: faction_result needs int keys and int values");
                }
                d.faction_result_.emplace_back(static_cast<int>(lua_tointeger(L, -2)), lua::Get<int>(L, -1));
                lua_pop(L, 1);
            }
            // Removes the faction table so the battle is on top again, where the next lookup
            // expects it.
            lua_pop(L, 1);
            RequireTable(L, "unit_info_list");
            const lua_Integer units = static_cast<lua_Integer>(lua_rawlen(L, -1));
            for (lua_Integer u = 1; u <= units; ++u) {
                // The unit has to be on top while its fields are read, since Required looks at
                // index -1; it is popped before the next one is fetched.
                lua_rawgeti(L, -1, u);
                if (!lua_istable(L, -1)) throw lua::Error("ExportLogicData: a unit is not a table");
                UnitInfoData info;
                info.name_ = Required<std::string>(L, "name", LUA_TSTRING);
                info.faction_id_ = Required<int>(L, "faction_id", LUA_TNUMBER);
                info.remain_hp_ = Required<float>(L, "remain_hp", LUA_TNUMBER);
                info.cure_ = Required<float>(L, "cure", LUA_TNUMBER);
                info.heal_ = Required<float>(L, "heal", LUA_TNUMBER);
                info.hurt_ = Required<float>(L, "hurt", LUA_TNUMBER);
                info.damage_ = Required<float>(L, "damage", LUA_TNUMBER);
                d.info_list_.push_back(std::move(info));
                lua_pop(L, 1);
            }
            lua_pop(L, 2);  // the unit list and the battle
            out.push_back(std::move(d));
        }
    } catch (...) {
        lua_settop(L, top);
        throw;
    }
    return out;
}

// Writes one block per battle to a file named after the current time stamp and returns the name
// without its folder. A file that cannot be opened is reported by an exception.
std::string CsvTool::ExportLogicDataToCSV(const std::vector<LogicResultData>& data_list) {
    using OvraEngine::Format;
    using OvraEngine::FormatFloat;
    const std::string name = FormatFloat(NativeAppUtils::GetTimeStamp()) + ".csv";
    const fs::path path = fs::path(EXPORT_PATH()) / name;
    std::error_code ec;
    // Must be asked before the stream is opened, because opening for append creates the file. The
    // UTF-8 mark belongs only at the very start, so an export added to an existing file leaves it
    // out.
    const bool existed = fs::exists(path, ec);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) throw std::runtime_error("export logic data: cannot open " + path.string());
    if (!existed) out << "\xEF\xBB\xBF";
    int k = 0;
    for (const LogicResultData& d : data_list) {
        ++k;
        // The first faction whose result is 1 is the winner: results 1:0 and 2:1 give 2. If there
        // is none, -1 is printed.
        int winner = -1;
        for (const auto& [faction, result] : d.faction_result_)
            if (result == 1) {
                winner = faction;
                break;
            }
        // The first seven headings name the seven values of the unit rows below, so both have to
        // change together. The time shown is the battle's duration; guid_ and begin_time_ are not
        // exported.
        out << Format("阵营,名称,剩余血量,治疗,输出治疗,抗伤,输出,,,,场次: {0}, 时间: {1}, 胜方:{2}", k,
                      d.duration_time_, winner)
            << "\n";
        for (const UnitInfoData& u : d.info_list_) {
            out << Field(std::to_string(u.faction_id_)) << ',' << Field(u.name_) << ',' << Field(FormatFloat(u.remain_hp_))
                << ',' << Field(FormatFloat(u.cure_)) << ',' << Field(FormatFloat(u.heal_)) << ','
                << Field(FormatFloat(u.hurt_)) << ',' << Field(FormatFloat(u.damage_)) << "\n";
        }
        out << "\n";
    }
    out.close();
    OvraEngine::Debug::LogWarning(Format("export logic data success, file name {0}", name));
    return name;
}

namespace {

// Debugger.Log(str, ...) and Debugger.Log(str, {args}) both fill the placeholders.
std::vector<std::string> FormatArgs(lua::Call& call) {
    std::vector<std::string> args;
    lua_State* L = call.L();
    // A table is unpacked only when it is the sole argument after the text. Next to other
    // arguments it is turned into text like any other value.
    if (call.ArgCount() == 2 && call.TypeOf(2) == LUA_TTABLE) {
        const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, 2));
        for (lua_Integer i = 1; i <= n; ++i) {
            lua_rawgeti(L, 2, i);
            // luaL_tolstring pushes the text and leaves the original value below it, hence two
            // pops here and only one in the loop over plain arguments.
            args.emplace_back(luaL_tolstring(L, -1, nullptr));
            lua_pop(L, 2);
        }
        return args;
    }
    for (int i = 2; i <= call.ArgCount(); ++i) {
        args.emplace_back(luaL_tolstring(L, i, nullptr));
        lua_pop(L, 1);
    }
    return args;
}

// The target is a template parameter, so each use gives a plain function without captured state,
// which is what Lua can register.
template <void (*F)(const std::string&, const std::vector<std::string>&)>
int LogLua(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        std::string str = call.Arg<std::string>(1);
        F(str, FormatArgs(call));
        call.Success();
    });
}

int ExportLogicData(lua_State* L) {
    return lua::ManualCall(L, [](lua::Call& call) {
        // The whole list is read and checked before the export starts, so a bad entry raises its
        // error without leaving a half-written file.
        std::string name = CsvTool::ExportLogicDataToCSV(CsvTool::ReadLogicData(call.L(), 1));
        call.Success();
        call.Push(name);
    });
}

}  // namespace

void RegisterLogClasses(lua_State* L) {
    // The raw entries read the Lua stack themselves because they take a varying number of
    // arguments or a nested table. DrawLine has a fixed signature, so the binding layer converts
    // its arguments.
    lua::Class<void>(L, "Debugger")
        .StaticRaw("Log", &LogLua<&Debugger::Log>)
        .StaticRaw("LogWarning", &LogLua<&Debugger::LogWarning>)
        .StaticRaw("LogError", &LogLua<&Debugger::LogError>)
        .Static("DrawLine", &Debugger::DrawLine);
    lua::Class<void>(L, "CsvTool")
        .StaticRaw("ExportLogicData", &ExportLogicData)
        .Constant("EXPORT_PATH", CsvTool::EXPORT_PATH());  // the data folder is fixed for a run
}

}  // namespace ovra
