/*
 * Turns the argument words into options, boots the engine on a data folder and runs frames until a
 * quit, the frame limit or a second interrupt ends the loop. RunMain parses, Start sets up
 * folders, engine, scene loader, input replay and hooks in that order, and Run repeats Step until
 * it answers false. Simulated time moves in Step, which advances the shared manual clock and then
 * ticks the engine by the same amount. The signal handler touches nothing but an atomic pointer
 * and the Runner's atomic counter; Step acts on that count between frames.
 */
#include "app/runner.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <unistd.h>

#include "engine/assets/asset_bundle.h"
#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/input/input_script.h"
#include "engine/serialize/document.h"

namespace fs = std::filesystem;

namespace ovra {

namespace {

// Built on first use, so a hook can be added during static initialization whatever order the
// source files start in.
std::vector<Runner::StartHook>& StartHooks() {
    static std::vector<Runner::StartHook> hooks;
    return hooks;
}

// A signal handler gets no context argument, so the Runner to notify is kept here. One Runner
// receives signals at a time: the one constructed last.
std::atomic<Runner*> g_signal_target{nullptr};

// With no live Runner the first signal already ends the process. _exit may be called inside a
// handler, unlike exit; it runs no destructors and flushes no streams.
extern "C" void OnInterruptSignal(int) {
    Runner* r = g_signal_target.load(std::memory_order_relaxed);
    // A third interrupt means the frame in progress never ends (a script stuck in a loop): leave
    // without the summary rather than not at all.
    if (!r || r->Interrupt() >= 3) _exit(kExitInterrupted);
}

// The whole string must be a number: "12x" stops at the x and fails, an empty string and an
// overflowing value fail through the error code, and "+5" fails because from_chars takes no plus
// sign. Use `out` only after true.
bool ParseCount(const std::string& s, long long& out) {
    auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// An empty string needs its own test, since strtod would stop at its start, which is also its end.
// errno is cleared because strtod sets it on a range error but never resets it. "inf" and "nan"
// parse successfully, so callers must test for finite values.
bool ParseRate(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size();
}

// Formats through a stream of its own, so the precision never sticks to the caller's output
// stream.
std::string Fixed(double v, int decimals) {
    std::ostringstream o;
    o << std::fixed << std::setprecision(decimals) << v;
    return o.str();
}

// Both methods use the same monotonic clock, so a value from Now() plus a period is a valid
// deadline for SleepUntil, and changes to the system date do not disturb pacing.
class SteadyWallClock final : public WallClock {
public:
    double Now() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    void SleepUntil(double seconds) override {
        // Written as a negation so that NaN returns here too instead of reaching the integer
        // conversion.
        if (!(seconds > 0)) return;
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(seconds);
        // The fraction becomes nanoseconds: 12.25 gives tv_sec 12 and tv_nsec 250000000.
        ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
        // An interrupt ends the wait early so a second Ctrl+C is seen at once.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
};

// Scene names from the game resolve to "<name>.json" inside the data folder and nowhere else.
bool ScenePathInside(const fs::path& data, std::string_view nameOrPath, fs::path& out) {
    // Normalizing first folds inner dots before the checks: "levels/../start" becomes "start",
    // while "a/../../b" becomes "../b" and is refused below.
    fs::path rel = fs::path(std::string(nameOrPath)).lexically_normal();
    if (rel.empty() || rel.is_absolute() || rel.has_root_name()) return false;
    auto first = rel.begin();
    // In a normalized relative path, ".." can remain only at the front, so looking at the first
    // element is enough.
    if (first != rel.end() && *first == "..") return false;
    // Appends instead of replacing, so "level.1" becomes "level.1.json" and "start.json" stays as
    // it is.
    if (rel.extension() != ".json") rel += ".json";
    out = data / rel;
    return true;
}

}  // namespace

// ---- arguments ----------------------------------------------------------------------------
std::string UsageText() {
    return "usage: gameclient --data DIR [options]\n"
           "Boots the engine on a data folder and runs frames without a display.\n"
           "\n"
           "  --data DIR        streaming-assets folder (required)\n"
           "  --persistent DIR  persistent data folder (default $XDG_DATA_HOME/ovra or ~/.local/share/ovra)\n"
           "  --frames N        frames to run, 0 = until the game quits (default 0)\n"
           "  --fps F           simulated frame rate (default 30)\n"
           "  --realtime        pace frames to the wall clock\n"
           "  --input FILE      replay an input script (taps, drags, keys) from the first frame\n"
           "  --watchdog S      break a frame call into the scripts after S seconds (default: the game's 40)\n"
           "  --help            this text\n"
           "\n"
           "Ctrl+C asks the game to quit; a second Ctrl+C quits at once, after the frame in progress;\n"
           "a third leaves even if that frame never ends.\n";
}

// Words are read left to right and a repeated option overwrites the earlier one. Parsing goes on
// after --help, so a bad word behind it is still an error.
ParsedArguments ParseArguments(const std::vector<std::string>& args) {
    ParsedArguments result;
    RunnerOptions& o = result.options;
    auto fail = [&](std::string message) {
        result.ok = false;
        result.error = std::move(message);
        return result;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool has_inline = false;
        // Splits at the first '=' only, so "--input=a=b.txt" keeps "a=b.txt" as its value.
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_inline = true;
        }
        // Consuming the next word also moves `i`, so the loop does not read it again as an option.
        // The word is taken whatever it looks like, which lets "--frames -1" reach the range
        // message below.
        auto take = [&](std::string& out) {
            if (has_inline) {
                out = value;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else if (arg == "--realtime") {
            // Without this, "--realtime=false" would switch real time on.
            if (has_inline) return fail("option '--realtime' takes no value");
            o.realtime = true;
        } else if (arg == "--data" || arg == "--persistent" || arg == "--frames" || arg == "--fps" ||
                   arg == "--input" || arg == "--watchdog") {
            std::string v;
            if (!take(v)) return fail("option '" + arg + "' needs a value");
            if (arg == "--data") {
                if (v.empty()) return fail("option '--data' needs a folder");
                o.data_dir = v;
            } else if (arg == "--persistent") {
                if (v.empty()) return fail("option '--persistent' needs a folder");
                o.persistent_dir = v;
            } else if (arg == "--input") {
                if (v.empty()) return fail("option '--input' needs a file");
                o.input_file = v;
            } else if (arg == "--frames") {
                if (!ParseCount(v, o.frames) || o.frames < 0)
                    return fail("option '--frames' needs a whole number of at least 0, not '" + v + "'");
            } else if (arg == "--watchdog") {
                // The finite test is needed because NaN passes both comparisons: it is neither <=
                // 0 nor > 86400.
                if (!ParseRate(v, o.watchdog_seconds) || !std::isfinite(o.watchdog_seconds) || o.watchdog_seconds <= 0 ||
                    o.watchdog_seconds > 86400)
                    return fail("option '--watchdog' needs seconds above 0 and at most 86400, not '" + v + "'");
            } else {
                // Step divides by this rate, so zero must not get through; the cap of 10000 keeps
                // the period at 0.1 ms or longer.
                if (!ParseRate(v, o.fps) || !std::isfinite(o.fps) || o.fps <= 0 || o.fps > 10000)
                    return fail("option '--fps' needs a frame rate above 0 and at most 10000, not '" + v + "'");
            }
        } else {
            return fail("unknown argument '" + args[i] + "'");
        }
    }
    // Tested after the loop so that --help lifts the requirement wherever it stands.
    if (!o.help && o.data_dir.empty()) return fail("no data folder given (--data DIR)");
    return result;
}

// An empty first value fails the slash test and falls through to the home folder. Start turns an
// empty answer into a start-up failure.
std::string DefaultPersistentDir(const char* xdg_data_home, const char* home) {
    // The base-directory convention ignores relative values.
    if (xdg_data_home && xdg_data_home[0] == '/') return (fs::path(xdg_data_home) / "ovra").string();
    if (home && home[0] != '\0') return (fs::path(home) / ".local" / "share" / "ovra").string();
    return {};
}

std::unique_ptr<WallClock> MakeSteadyWallClock() { return std::make_unique<SteadyWallClock>(); }

// ---- runner -------------------------------------------------------------------------------
void Runner::AddStartHook(StartHook hook) { StartHooks().push_back(std::move(hook)); }
void Runner::ClearStartHooks() { StartHooks().clear(); }

Runner::Runner(RunnerOptions options, std::ostream& out, std::ostream& err)
    : options_(std::move(options)), out_(out), err_(err), wall_(MakeSteadyWallClock()) {
    // Published in the body, after every member is built, because a signal may call Interrupt()
    // from this moment on.
    g_signal_target.store(this);
}

Runner::~Runner() {
    Runner* self = this;
    // Clears the pointer only if it still names this Runner, so a newer one keeps its signals. The
    // local copy is needed because a failed exchange overwrites the expected value.
    g_signal_target.compare_exchange_strong(self, nullptr);
    // The world goes before the loader that refers to this runner's folders.
    OvraEngine::SceneManager::SetSceneLoader(nullptr);
    // An explicit reset ends the engine while the clock and the input player are still alive.
    engine_.reset();
}

// Null is ignored, so `wall_` always holds a clock. Swap it before Start, which takes its starting
// times from it; later, readings of two clocks would be mixed.
void Runner::SetWallClock(std::unique_ptr<WallClock> clock) {
    if (clock) wall_ = std::move(clock);
}

// Once it has succeeded, a further call does nothing and answers kExitOk. `started_` is set last,
// so after a failure Step keeps refusing to run.
int Runner::Start() {
    using namespace OvraEngine;
    if (started_) return kExitOk;
    std::error_code ec;
    // Made absolute so that a later change of working directory does not move the folder.
    const fs::path data = fs::absolute(options_.data_dir, ec).lexically_normal();
    if (!fs::exists(data, ec)) {
        err_ << "gameclient: data folder '" << options_.data_dir << "' does not exist\n";
        return kExitStartFailure;
    }
    if (!fs::is_directory(data, ec)) {
        err_ << "gameclient: data folder '" << options_.data_dir << "' is not a folder\n";
        return kExitStartFailure;
    }
    std::string persistent = options_.persistent_dir;
    if (persistent.empty()) persistent = DefaultPersistentDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (persistent.empty()) {
        err_ << "gameclient: no persistent folder: give --persistent DIR or set HOME\n";
        return kExitStartFailure;
    }
    const fs::path pers = fs::absolute(persistent, ec).lexically_normal();
    fs::create_directories(pers, ec);
    // create_directories also answers false for a folder that already exists, so success is judged
    // by the error code and by what is really at the path.
    if (ec || !fs::is_directory(pers)) {
        err_ << "gameclient: cannot create persistent folder '" << persistent << "'"
             << (ec ? ": " + ec.message() : std::string()) << "\n";
        return kExitStartFailure;
    }
    // Stored back so that start hooks reading options() see the folder in use, default included.
    options_.persistent_dir = pers.string();

    engine_ = std::make_unique<Engine>();
    clock_ = std::make_shared<ManualClock>();
    engine_->SetClock(clock_);

    Application::set_dataPath(data.string());
    Application::set_streamingAssetsPath(data.string());
    Application::set_persistentDataPath(pers.string());
    Application::set_temporaryCachePath((fs::temp_directory_path(ec) / "ovra").string());
    Application::set_platform(RuntimePlatform::LinuxPlayer);
    // The engine value is a whole number, so 29.97 becomes 30 here; Step still computes its period
    // from the exact rate.
    Application::set_targetFrameRate(static_cast<int>(std::lround(options_.fps)));

    InitializeAuthoredData();
    // Captures the folder by value because the loader is kept after Start returns.
    auto fileLoader = [data](Scene& scene, std::string_view nameOrPath) {
        fs::path file;
        if (!ScenePathInside(data, nameOrPath, file)) {
            Debug::LogError("scene '" + std::string(nameOrPath) + "': not a scene name inside the data folder");
            return false;
        }
        std::error_code e;
        // A missing file answers false without a log line, unlike a refused name.
        if (!fs::is_regular_file(file, e)) return false;
        return LoadSceneFile(&scene, file);
    };
    SceneManager::SetSceneLoader(fileLoader);
    // Once bundles are open their scenes come first; plain scene files stay reachable behind them.
    SetFallbackSceneLoader(fileLoader);

    if (fs::is_regular_file(data / "start.json", ec)) {
        Scene* scene = SceneManager::LoadScene("start");
        if (!scene) {
            err_ << "gameclient: start scene 'start.json' could not be loaded (see the log above)\n";
            return kExitStartFailure;
        }
        out_ << "gameclient: start scene 'start.json', " << scene->rootCount() << " root objects\n";
    } else if (Scene* scene = SceneManager::GetActiveScene(); scene && scene->name().empty()) {
        scene->set_name("start");
    }

    // Loaded before the hooks, so an unreadable script stops the start before any hook has run.
    if (!options_.input_file.empty()) {
        std::string why;
        auto script = InputScript::Load(options_.input_file, &why);
        if (!script) {
            err_ << "gameclient: input script '" << options_.input_file << "': " << why << "\n";
            return kExitStartFailure;
        }
        input_player_ = std::make_unique<InputScriptPlayer>(std::move(*script));
        input_player_->Install(*engine_);
    }

    // Hooks run in the order they were added and the first false skips the rest. Empty ones are
    // passed over, as calling them would throw. A hook must not add or clear hooks, since that can
    // invalidate this loop.
    for (auto& hook : StartHooks())
        if (hook && !hook(*this, err_)) {
            err_ << "gameclient: start-up failed\n";
            return kExitStartFailure;
        }

    out_ << "gameclient: data '" << data.string() << "', persistent '" << pers.string() << "', "
         << Fixed(options_.fps, 1) << " fps " << (options_.realtime ? "real time" : "simulated") << ", "
         << (options_.frames > 0 ? std::to_string(options_.frames) + " frames" : std::string("until quit")) << "\n";
    // Read after all loading, so load time counts neither in the wall total nor in the first
    // real-time frame.
    wall_start_ = wall_->Now();
    wall_last_ = wall_start_;
    next_deadline_ = wall_start_;
    status_wall_ = wall_start_;
    started_ = true;
    return kExitOk;
}

// Compares the signal count with the part already handled. Two interrupts between checks give
// count 2 with 0 seen and quit at once, without asking the game first.
void Runner::HandleInterrupts() {
    int count = interrupts_.load(std::memory_order_relaxed);
    if (count == interrupts_seen_) return;
    if (count >= 2 || (interrupts_seen_ >= 1 && count > interrupts_seen_)) {
        out_ << "gameclient: interrupted again, quitting now\n";
        stop_ = true;
        stop_reason_ = "interrupted";
        exit_code_ = kExitInterrupted;
        interrupts_seen_ = count;
        return;
    }
    interrupts_seen_ = count;
    out_ << "gameclient: interrupt, asking the game to quit\n";
    // A granted quit is not acted on here; Step notices the request right after this call.
    if (!OvraEngine::Application::Quit(0)) out_ << "gameclient: the game refused to quit; interrupt again to quit now\n";
}

bool Runner::Step() {
    using namespace OvraEngine;
    if (!started_ || stop_) return false;
    // Interrupts come before the quit test, so a second one ends with kExitInterrupted even when a
    // quit is already pending. A quit requested during start-up ends the loop here with no frame
    // run.
    HandleInterrupts();
    if (!stop_ && Application::quitRequested()) {
        stop_ = true;
        stop_reason_ = "quit";
        exit_code_ = Application::exitCode();
    }
    if (stop_) return false;

    const double period = 1.0 / options_.fps;
    double dt = period;
    if (options_.realtime) {
        // Counts from the previous deadline, not from now, so small delays do not add up: at 50
        // fps a wake at 0.021 s is still followed by a deadline of 0.04 s.
        next_deadline_ += period;
        wall_->SleepUntil(next_deadline_);
        // The sleep may have been cut short by a signal; checking again avoids running one more
        // frame after a second interrupt.
        HandleInterrupts();
        if (stop_) return false;
        double now = wall_->Now();
        dt = now - wall_last_;
        // A replaced clock could step back, and game time must not.
        if (dt < 0) dt = 0;
        wall_last_ = now;
        // After a long frame, start pacing again from now instead of rushing to catch up.
        if (now > next_deadline_ + period) next_deadline_ = now;
    }
    clock_->Advance(dt);
    engine_->Tick(dt);
    ++frames_done_;
    sim_time_ += dt;

    // Thirty additions of 1/30 can land just under 1.0; the small offset keeps the line for that
    // second from coming a frame late. A jump from 0.5 to 3.5 s prints one line, not three.
    if (static_cast<long long>(std::floor(sim_time_ + 1e-9)) > status_second_) {
        status_second_ = static_cast<long long>(std::floor(sim_time_ + 1e-9));
        PrintStatus(sim_time_, wall_->Now());
    }

    // Tested before the frame limit, so a quit during the last allowed frame keeps its own reason
    // and exit code.
    if (Application::quitRequested()) {
        stop_ = true;
        stop_reason_ = "quit";
        exit_code_ = Application::exitCode();
    } else if (options_.frames > 0 && frames_done_ >= options_.frames) {
        stop_ = true;
        stop_reason_ = "frame limit";
    }
    // The last frame has run even though the answer is false: with a limit of 3, the calls answer
    // true, true, false.
    return !stop_;
}

void Runner::PrintStatus(double now_sim, double now_wall) {
    // The rate covers frames since the previous status line per game second: 30 frames over 1.0 s
    // give 30.0. In simulated mode this just mirrors the --fps value, so wall time is added to
    // show the real speed.
    const double span = now_sim - status_sim_;
    const double fps = span > 0 ? static_cast<double>(frames_done_ - status_frame_) / span : 0.0;
    out_ << "gameclient: frame " << frames_done_ << "  time " << Fixed(now_sim, 2) << " s  fps " << Fixed(fps, 1);
    if (!options_.realtime) out_ << "  wall " << Fixed(now_wall - wall_start_, 2) << " s";
    out_ << "\n";
    status_frame_ = frames_done_;
    status_sim_ = now_sim;
    status_wall_ = now_wall;
}

int Runner::Run() {
    if (!started_) {
        int code = Start();
        if (code != kExitOk) return code;
    }
    while (Step()) {
    }
    if (stop_reason_.empty()) stop_reason_ = "stopped";
    const double wall = wall_->Now() - wall_start_;
    // Averaged over game time; the guard covers a run that ended before its first frame.
    const double fps = sim_time_ > 0 ? static_cast<double>(frames_done_) / sim_time_ : 0.0;
    out_ << "gameclient: " << stop_reason_ << " after " << frames_done_ << " frames, " << Fixed(sim_time_, 2)
         << " s game time, " << Fixed(wall, 2) << " s wall time, " << Fixed(fps, 1) << " fps; exit code "
         << exit_code_ << "\n";
    out_.flush();
    return exit_code_;
}

// Errors are tested before help, so "--help --bogus" answers kExitUsage. Run sees that Start has
// already succeeded and does not repeat it. The local Runner tears the engine down on each return
// after its construction.
int RunMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ParsedArguments parsed = ParseArguments(args);
    if (!parsed.ok) {
        err << "gameclient: " << parsed.error << "\n" << "try 'gameclient --help'\n";
        return kExitUsage;
    }
    if (parsed.options.help) {
        out << UsageText();
        return kExitOk;
    }
    Runner runner(parsed.options, out, err);
    int code = runner.Start();
    if (code != kExitOk) return code;
    return runner.Run();
}

// May be called before a Runner exists. The handler stays installed after each signal, which the
// counting of a second and third interrupt depends on.
void InstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnInterruptSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a pacing sleep ends on the signal
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace ovra
