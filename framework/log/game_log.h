// The log file: every message of the engine log stream goes to a file under the persistent
// folder, written once per frame with one time stamp per frame; earlier runs' files are kept
// in "logs" for seven days. Debugger gives the scripts formatted logging; CsvTool writes the
// results of simulated battles handed over by the scripts.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "engine/math/color.h"
#include "engine/math/vector.h"

namespace ovra {

class GameLog {
public:
    using Clock = std::chrono::system_clock;
    static void InitGameLog();
    static void LaterUpdate();
    // Writes what is still waiting, then closes; later messages are neither written nor kept.
    static void CloseGameLog();

    static bool isOpen();
    static const std::string& logPath();
    // Tests move "now" (file names, the purge and the stamps); null restores the wall clock.
    static void SetNow(std::function<Clock::time_point()> now);
    static Clock::time_point Now();
    // "yyyy-MM-dd_HH-mm-ss" in local time.
    static std::string FileStamp(Clock::time_point t);

private:
    static void _ReceiveLog(const std::string& log_string);
    static void WriteLog();
};

class Debugger {
public:
    // "{0}", "{1}"... filled with the texts in order.
    static void Log(const std::string& str, const std::vector<std::string>& args);
    static void LogWarning(const std::string& str, const std::vector<std::string>& args);
    static void LogError(const std::string& str, const std::vector<std::string>& args);
    struct Line {
        OvraEngine::Vector3 start, end;
        OvraEngine::Color color;
        float duration = 0.0f;
        bool depth_test = true;
    };
    // Headless: debug lines are recorded for whoever draws or checks them, with their duration.
    static void DrawLine(const OvraEngine::Vector3& start, const OvraEngine::Vector3& end,
                         const OvraEngine::Color& color, float duration, bool depth_test);
    static std::vector<Line>& lines();
};

struct UnitInfoData {
    std::string name_;
    float remain_hp_ = 0.0f;
    int faction_id_ = 0;
    float cure_ = 0.0f, heal_ = 0.0f, hurt_ = 0.0f, damage_ = 0.0f;
};

struct LogicResultData {
    int guid_ = 0;
    float begin_time_ = 0.0f;
    float duration_time_ = 0.0f;
    // In the order the scripts' table traversal gave them.
    std::vector<std::pair<int, int>> faction_result_;
    std::vector<UnitInfoData> info_list_;
};

class CsvTool {
public:
    // The app's data folder + "/../../../sharedata/exceldata/excel/logic/".
    static std::string EXPORT_PATH();
    // Reads the battle tables of a Lua array at `index`; throws lua::Error for a missing key or a
    // value of the wrong kind.
    static std::vector<LogicResultData> ReadLogicData(lua_State* L, int index);
    // Answers the file name written.
    static std::string ExportLogicDataToCSV(const std::vector<LogicResultData>& data_list);
    // A field as CSV: quoted (quotes doubled) when it holds a separator, a quote or a line end.
    static std::string Field(const std::string& text);
};

// Script classes "Debugger" and "CsvTool".
void RegisterLogClasses(lua_State* L);

}  // namespace ovra
