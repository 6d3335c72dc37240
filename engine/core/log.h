// The engine log stream. Everything in the process logs here; subscribers (the log file, the
// console, tests) receive every entry. Callable from any thread: entries are delivered in the
// order they were logged, one at a time, by the logging thread or, when a delivery is already
// under way, by the thread doing it. No lock is held while handlers run.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace OvraEngine {

class Object;

enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

const char* LogTypeName(LogType type);

struct LogEntry {
    LogType type = LogType::Log;
    std::string message;
    std::string stackTrace;
    int contextInstanceId = 0;  // 0 when logged without a context object
};

// ---- "{0}" formatting -------------------------------------------------------------------
// Format("{0} of {1}", a, b) fills placeholders by index; an index may repeat or be skipped.
// "{{" and "}}" are literal braces. A format part after a colon is honoured for numbers:
// "{0:F2}" fixed decimals, "{0:D3}" zero-padded integer, "{0:X}" hex. A placeholder without a
// matching argument is kept as written, so a wrong format never throws or crashes.
std::string FormatFloat(double value);  // shortest text that reads back the same, "1" not "1.0"
std::string FormatFloat(float value);

namespace format_detail {

template <class T>
concept HasToString = requires(const T& v) {
    { v.ToString() } -> std::convertible_to<std::string>;
};

struct Arg {
    enum class Kind { Text, Int, UInt, Float, Bool } kind = Kind::Text;
    std::string text;
    long long i = 0;
    unsigned long long u = 0;
    double f = 0.0;
    bool single = false;  // a float: printed with the shortest text that reads back as that float
    bool b = false;
};

template <class T>
Arg MakeArg(const T& v) {
    Arg a;
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        a.kind = Arg::Kind::Bool;
        a.b = v;
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = Arg::Kind::Int;
        a.i = v;
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = Arg::Kind::UInt;
        a.u = v;
    } else if constexpr (std::is_enum_v<D>) {
        a.kind = Arg::Kind::Int;
        a.i = static_cast<long long>(v);
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = Arg::Kind::Float;
        a.f = static_cast<double>(v);
        a.single = std::is_same_v<D, float>;
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
        a.text = std::string(std::string_view(v));
    } else if constexpr (std::is_pointer_v<D>) {
        a.text = v ? "ptr" : "null";
        if constexpr (requires { v->ToString(); }) {
            if (v) a.text = v->ToString();
        }
    } else if constexpr (HasToString<D>) {
        a.text = v.ToString();
    } else {
        static_assert(sizeof(D) == 0, "Format: argument type has no text form (add ToString())");
    }
    return a;
}

std::string FormatArgs(std::string_view fmt, const std::vector<Arg>& args);

}  // namespace format_detail

template <class... Args>
std::string Format(std::string_view fmt, const Args&... args) {
    std::vector<format_detail::Arg> list;
    list.reserve(sizeof...(Args));
    (list.push_back(format_detail::MakeArg(args)), ...);
    return format_detail::FormatArgs(fmt, list);
}

// ---- the log -------------------------------------------------------------------------
class Debug {
public:
    using Handler = std::function<void(const LogEntry&)>;

    static void Log(std::string_view message, const Object* context = nullptr);
    static void LogWarning(std::string_view message, const Object* context = nullptr);
    static void LogError(std::string_view message, const Object* context = nullptr);
    static void LogAssertion(std::string_view message, const Object* context = nullptr);
    // The message is "<type>: <what()>"; the stack text is whatever the thrower attached.
    static void LogException(const std::exception& e, const Object* context = nullptr);
    static void LogException(std::string_view typeName, std::string_view what,
                             std::string_view stackTrace = {}, const Object* context = nullptr);
    static void LogMessage(LogType type, std::string_view message, std::string_view stackTrace = {},
                           const Object* context = nullptr);

    template <class... Args>
    static void LogFormat(std::string_view fmt, const Args&... args) {
        Log(Format(fmt, args...));
    }
    template <class... Args>
    static void LogWarningFormat(std::string_view fmt, const Args&... args) {
        LogWarning(Format(fmt, args...));
    }
    template <class... Args>
    static void LogErrorFormat(std::string_view fmt, const Args&... args) {
        LogError(Format(fmt, args...));
    }

    // Subscribers; a handler may log again (re-entrant entries are delivered after the current
    // one, never recursively) and may add or remove handlers.
    static int AddHandler(Handler handler);
    static void RemoveHandler(int id);

    // Entries of at least this severity go to stderr as well (Log level = everything); default
    // Warning. Tests turn it off to keep their output clean.
    static void SetConsoleOutput(bool on);
    static bool consoleOutput();
    // Entries less severe than this are dropped before reaching anyone (default: Log = keep all).
    static void SetFilterLogType(LogType type);
    static LogType filterLogType();
};

// Records every entry logged while it lives; for tests and for callers that want to inspect what
// an operation logged.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEntry> entries() const;
    std::vector<std::string> Messages(LogType type) const;
    bool Contains(LogType type, std::string_view substring) const;
    size_t Count(LogType type) const;
    void Clear();

private:
    int handler_id_ = 0;
    mutable std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

}  // namespace OvraEngine
