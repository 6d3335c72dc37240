// The headless runner behind `gameclient`: argument parsing, start-up on a data folder, the
// frame loop (simulated or paced to the wall clock), status lines, interrupts and exit codes.
// main.cpp only wires the process (signals, streams) to it, so tests drive all of it in-process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace OvraEngine {
class Engine;
class ManualClock;
class InputScriptPlayer;
}  // namespace OvraEngine

namespace ovra {

struct RunnerOptions {
    std::string data_dir;        // streaming-assets folder (required)
    std::string persistent_dir;  // empty: DefaultPersistentDir()
    long long frames = 0;        // 0 = until quit
    double fps = 30.0;           // simulated frame rate
    bool realtime = false;       // pace frames to the wall clock
    std::string input_file;      // an input script replayed from the first frame (empty: none)
    double watchdog_seconds = 0; // how long a frame call into the scripts may run (0: the entry object's own limit)
    bool help = false;
};

struct ParsedArguments {
    bool ok = true;
    std::string error;  // set when !ok
    RunnerOptions options;
};

// `args` without the program name. Accepts "--opt value" and "--opt=value".
ParsedArguments ParseArguments(const std::vector<std::string>& args);
std::string UsageText();
// "$XDG_DATA_HOME/ovra" when that is set to an absolute path, else "$HOME/.local/share/ovra";
// empty when neither is usable.
std::string DefaultPersistentDir(const char* xdg_data_home, const char* home);

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitStartFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// Time source for --realtime, replaceable by tests.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual double Now() = 0;                   // seconds, monotonic
    virtual void SleepUntil(double seconds) = 0;  // returns early on a signal
};
std::unique_ptr<WallClock> MakeSteadyWallClock();

class Runner {
public:
    // Called once during Start, after the folders are set and the start scene is loaded; false
    // (with a message on `err`) is a start-up failure. Later layers plug their entry object in
    // here.
    using StartHook = std::function<bool(Runner& runner, std::ostream& err)>;
    static void AddStartHook(StartHook hook);
    static void ClearStartHooks();

    Runner(RunnerOptions options, std::ostream& out, std::ostream& err);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Folders, application values, the start scene ("start.json" in the data folder when
    // present, else an empty scene) and the start hooks. Answers kExitOk or the failure's exit
    // code (the message is already on `err`).
    int Start();
    // Frames until the frame count is reached, a quit is granted or a second interrupt comes;
    // prints the summary and answers the exit code.
    int Run();
    // One frame; false once the runner should stop.
    bool Step();

    // What SIGINT does: the first asks to quit through the quit-request handlers, a second one
    // quits at once (at the end of the frame in progress). Async-signal-safe (it only counts);
    // answers how many interrupts have come.
    int Interrupt() { return interrupts_.fetch_add(1, std::memory_order_relaxed) + 1; }

    void SetWallClock(std::unique_ptr<WallClock> clock);

    const RunnerOptions& options() const { return options_; }
    long long frame() const { return frames_done_; }
    double simulatedSeconds() const { return sim_time_; }
    // Why the loop ended: "frame limit", "quit", "interrupted"; empty while running.
    const std::string& stopReason() const { return stop_reason_; }
    OvraEngine::Engine& engine() { return *engine_; }

private:
    void HandleInterrupts();
    void PrintStatus(double now_sim, double now_wall);

    RunnerOptions options_;
    std::ostream& out_;
    std::ostream& err_;
    // Before the engine so that it outlives the engine's frame hook that calls it.
    std::unique_ptr<OvraEngine::InputScriptPlayer> input_player_;
    std::unique_ptr<OvraEngine::Engine> engine_;
    std::shared_ptr<OvraEngine::ManualClock> clock_;
    std::unique_ptr<WallClock> wall_;
    std::atomic<int> interrupts_{0};
    int interrupts_seen_ = 0;
    bool started_ = false;
    bool stop_ = false;
    int exit_code_ = kExitOk;
    std::string stop_reason_;
    long long frames_done_ = 0;
    double sim_time_ = 0.0;
    double wall_start_ = 0.0;
    double wall_last_ = 0.0;
    double next_deadline_ = 0.0;
    long long status_second_ = 0;
    long long status_frame_ = 0;
    double status_sim_ = 0.0;
    double status_wall_ = 0.0;
};

// Routes SIGINT to the live Runner's Interrupt().
void InstallInterruptHandler();

// The whole program: parse, start, run. `args` without the program name.
int RunMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ovra
