/*
 * Formats values and messages, and hands log entries to the console and to subscribed handlers.
 * Each Debug call builds an entry that passes the severity filter into one shared queue, and
 * whichever thread finds no delivery under way empties that queue. A logging call can therefore
 * return before its entry has reached the handlers, when another thread or an outer call is
 * delivering. LogCapture is a subscriber that stores entries for later queries.
 */
#include "engine/core/log.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <thread>
#include <typeinfo>

#include "engine/core/object.h"
#include "engine/core/type_name.h"

namespace OvraEngine {

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Error: return "Error";
        case LogType::Assert: return "Assert";
        case LogType::Warning: return "Warning";
        case LogType::Log: return "Log";
        case LogType::Exception: return "Exception";
    }
    return "Log";
}

namespace {
// std::to_chars writes non-finite values in the C spelling; these are the names used in log text
// instead.
std::string SpecialFloatNames(std::string s) {
    if (s == "inf") return "Infinity";
    if (s == "-inf") return "-Infinity";
    if (s == "nan" || s == "-nan") return "NaN";
    return s;
}
}  // namespace

std::string FormatFloat(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return SpecialFloatNames(std::string(buf, r.ptr));
}

// Needs its own overload: the shortest text that reads back as the same float is "0.1" for 0.1f,
// while widening to double first would give 0.10000000149011612.
std::string FormatFloat(float value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return SpecialFloatNames(std::string(buf, r.ptr));
}

namespace format_detail {
namespace {

// Splits a style such as "F2" into a letter (F) and a digit count (2). Text and bool arguments
// ignore the style, and a letter that does not apply to the value falls back to its plain form.
std::string FormatOne(const Arg& a, std::string_view style) {
    char kind = style.empty() ? '\0' : static_cast<char>(style[0] & ~0x20);  // upper case
    // -1 means no usable count was given, and each style then takes its own default. A count is
    // accepted only if the whole rest is a number from 0 to 63, which keeps padded integers within
    // buf.
    int digits = -1;
    if (style.size() > 1) {
        int d = 0;
        auto r = std::from_chars(style.data() + 1, style.data() + style.size(), d);
        if (r.ec == std::errc() && r.ptr == style.data() + style.size() && d >= 0 && d < 64) digits = d;
    }
    char buf[128];
    switch (a.kind) {
        case Arg::Kind::Text: return a.text;
        case Arg::Kind::Bool: return a.b ? "True" : "False";
        case Arg::Kind::Int:
        case Arg::Kind::UInt: {
            const bool neg = a.kind == Arg::Kind::Int && a.i < 0;
            // Negating in unsigned arithmetic also works for the smallest signed value, whose
            // magnitude has no signed counterpart.
            unsigned long long mag = a.kind == Arg::Kind::Int ? (neg ? 0ULL - static_cast<unsigned long long>(a.i)
                                                                     : static_cast<unsigned long long>(a.i))
                                                              : a.u;
            // Hex prints the raw bits, so -1 becomes sixteen f digits rather than a minus sign.
            // The case of the style letter sets the case of the digits: 255 with "x4" gives 00ff.
            if (kind == 'X') {
                std::snprintf(buf, sizeof buf, (style[0] == 'x') ? "%0*llx" : "%0*llX", digits < 0 ? 1 : digits,
                              a.kind == Arg::Kind::Int ? static_cast<unsigned long long>(a.i) : a.u);
                return buf;
            }
            // The count pads the digits and not the sign: -7 with "D4" gives -0007.
            if (kind == 'D') {
                std::snprintf(buf, sizeof buf, "%s%0*llu", neg ? "-" : "", digits < 0 ? 1 : digits, mag);
                return buf;
            }
            // N is treated like F, without group separators; both default to two decimals.
            if (kind == 'F' || kind == 'N') {
                const double v = a.kind == Arg::Kind::Int ? static_cast<double>(a.i) : static_cast<double>(a.u);
                std::snprintf(buf, sizeof buf, "%.*f", digits < 0 ? 2 : digits, v);
                return buf;
            }
            std::snprintf(buf, sizeof buf, "%s%llu", neg ? "-" : "", mag);
            return buf;
        }
        case Arg::Kind::Float: {
            if (kind == 'F' || kind == 'N') {
                std::snprintf(buf, sizeof buf, "%.*f", digits < 0 ? 2 : digits, a.f);
                return buf;
            }
            return a.single ? FormatFloat(static_cast<float>(a.f)) : FormatFloat(a.f);
        }
    }
    return {};
}

}  // namespace

// Replaces "{index:style}" with arguments, and "{{" and "}}" with single braces. A placeholder
// that cannot be resolved is copied as it stands instead of failing: "{0} of {1}" with the single
// argument 3 gives "3 of {1}".
std::string FormatArgs(std::string_view fmt, const std::vector<Arg>& args) {
    std::string out;
    out.reserve(fmt.size() + 16 * args.size());
    for (size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c == '{') {
            if (i + 1 < fmt.size() && fmt[i + 1] == '{') {
                out += '{';
                ++i;
                continue;
            }
            const size_t close = fmt.find('}', i + 1);
            if (close != std::string_view::npos) {
                std::string_view inner = fmt.substr(i + 1, close - i - 1);
                std::string_view style;
                if (auto colon = inner.find(':'); colon != std::string_view::npos) {
                    style = inner.substr(colon + 1);
                    inner = inner.substr(0, colon);
                }
                // An alignment part ("{0,5}") is accepted and ignored.
                if (auto comma = inner.find(','); comma != std::string_view::npos) inner = inner.substr(0, comma);
                size_t index = 0;
                auto r = std::from_chars(inner.data(), inner.data() + inner.size(), index);
                // The index has to be all digits and in range, so "{name}" and "{}" stay literal
                // text.
                if (!inner.empty() && r.ec == std::errc() && r.ptr == inner.data() + inner.size() && index < args.size()) {
                    out += FormatOne(args[index], style);
                    // The loop's own increment then steps past the closing brace.
                    i = close;
                    continue;
                }
            }
            out += c;
            continue;
        }
        if (c == '}' && i + 1 < fmt.size() && fmt[i + 1] == '}') {
            out += '}';
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace format_detail

namespace {

// Ranks types for the filter and the console without relying on the enum's order; a Warning filter
// drops only Log entries.
int Severity(LogType t) {
    switch (t) {
        case LogType::Log: return 0;
        case LogType::Warning: return 1;
        case LogType::Assert: return 2;
        case LogType::Error: return 3;
        case LogType::Exception: return 4;
    }
    return 0;
}

// Shared between the handler list and the copies made during delivery. The flag is atomic because
// the deliverer reads it without holding the lock.
struct HandlerSlot {
    explicit HandlerSlot(Debug::Handler f) : fn(std::move(f)) {}
    Debug::Handler fn;
    std::atomic<bool> removed{false};
};

// Entries queue under the lock; one thread at a time delivers them, without holding the lock
// while handlers run, so a handler that takes its own locks cannot deadlock against a thread
// that logs while holding them. Entries logged while a delivery is under way (from a handler, or
// from another thread) are delivered by the delivering thread, in order.
struct LogHub {
    std::mutex mutex;
    std::condition_variable delivered_cv;
    std::vector<std::pair<int, std::shared_ptr<HandlerSlot>>> handlers;
    int next_id = 1;
    bool console = true;
    LogType filter = LogType::Log;
    std::deque<LogEntry> queue;
    bool delivering = false;
    // Meaningful only while delivering is true; it tells RemoveHandler whether it is being called
    // from inside a handler.
    std::thread::id deliverer;
    // Counts finished entries, so that a waiter can tell when the one in progress is done.
    uint64_t delivered = 0;
};

LogHub& Hub() {
    static LogHub* hub = new LogHub();  // never destroyed: threads may log during shutdown
    return *hub;
}

void Deliver(LogEntry entry) {
    LogHub& hub = Hub();
    std::unique_lock lock(hub.mutex);
    // The filter applies on entry to the queue, so changing it later does not affect entries
    // already waiting.
    if (Severity(entry.type) < Severity(hub.filter)) return;
    hub.queue.push_back(std::move(entry));
    // The delivering thread takes the new entry up in its loop. This also keeps a handler that
    // logs from recursing into the handlers.
    if (hub.delivering) return;
    hub.delivering = true;
    hub.deliverer = std::this_thread::get_id();
    // The queue is found empty and delivering is cleared under the same hold of the lock, so no
    // entry can slip in between and be left behind.
    while (!hub.queue.empty()) {
        LogEntry e = std::move(hub.queue.front());
        hub.queue.pop_front();
        const bool console = hub.console;
        // The copy also shares ownership of the slots, so a handler removed during the call keeps
        // its function object until this round ends.
        auto snapshot = hub.handlers;  // handlers may add or remove handlers
        lock.unlock();
        // Plain Log entries never reach stderr; only the handlers see them.
        if (console && Severity(e.type) >= Severity(LogType::Warning)) {
            std::fprintf(stderr, "[%s] %s\n", LogTypeName(e.type), e.message.c_str());
            if (!e.stackTrace.empty()) std::fprintf(stderr, "%s\n", e.stackTrace.c_str());
        }
        for (auto& [id, slot] : snapshot) {
            // Catches handlers removed after the copy was made, for instance by an earlier handler
            // in this round.
            if (slot->removed.load()) continue;
            try {
                slot->fn(e);
            } catch (...) {
                // A failing subscriber must not take the log (or the caller) down.
            }
        }
        lock.lock();
        ++hub.delivered;
        hub.delivered_cv.notify_all();
    }
    hub.delivering = false;
    hub.delivered_cv.notify_all();
}

}  // namespace

void Debug::LogMessage(LogType type, std::string_view message, std::string_view stackTrace, const Object* context) {
    LogEntry e;
    e.type = type;
    e.message = std::string(message);
    e.stackTrace = std::string(stackTrace);
    // Stores the id and not the pointer, since the entry may outlive the object; 0 stands for no
    // context.
    e.contextInstanceId = context ? context->GetInstanceID() : 0;
    Deliver(std::move(e));
}

void Debug::Log(std::string_view message, const Object* context) { LogMessage(LogType::Log, message, {}, context); }
void Debug::LogWarning(std::string_view message, const Object* context) {
    LogMessage(LogType::Warning, message, {}, context);
}
void Debug::LogError(std::string_view message, const Object* context) {
    LogMessage(LogType::Error, message, {}, context);
}
void Debug::LogAssertion(std::string_view message, const Object* context) {
    LogMessage(LogType::Assert, message, {}, context);
}
void Debug::LogException(const std::exception& e, const Object* context) {
    // typeid on the reference gives the thrown object's own type, not std::exception.
    LogException(DottedTypeName(typeid(e)), e.what(), {}, context);
}
void Debug::LogException(std::string_view typeName, std::string_view what, std::string_view stackTrace,
                         const Object* context) {
    std::string msg(typeName);
    msg += ": ";
    msg += what;
    LogMessage(LogType::Exception, msg, stackTrace, context);
}

// Ids count up from 1 and are not given out again, so an old id cannot remove a newer handler.
int Debug::AddHandler(Handler handler) {
    LogHub& hub = Hub();
    std::lock_guard lock(hub.mutex);
    const int id = hub.next_id++;
    hub.handlers.emplace_back(id, std::make_shared<HandlerSlot>(std::move(handler)));
    return id;
}

// After this returns the handler is not running on another thread and will not run again, so
// its owner may go away.
void Debug::RemoveHandler(int id) {
    LogHub& hub = Hub();
    std::unique_lock lock(hub.mutex);
    // Erasing alone would not reach copies already taken by a delivery, hence the flag as well.
    for (auto& [hid, slot] : hub.handlers)
        if (hid == id) slot->removed.store(true);
    std::erase_if(hub.handlers, [id](const auto& p) { return p.first == id; });
    // A handler that removes itself or another runs on the delivering thread, and waiting there
    // would block for ever on its own return.
    if (hub.delivering && hub.deliverer != std::this_thread::get_id()) {
        const uint64_t at = hub.delivered;
        // Waiting for one finished entry is enough, because later entries use a fresh copy of the
        // list without this handler. Waiting for the queue to run dry could take very long under
        // steady logging.
        hub.delivered_cv.wait(lock, [&] { return !hub.delivering || hub.delivered != at; });
    }
}

void Debug::SetConsoleOutput(bool on) {
    std::lock_guard lock(Hub().mutex);  // plain mutex: never held while handlers run
    Hub().console = on;
}
bool Debug::consoleOutput() {
    std::lock_guard lock(Hub().mutex);
    return Hub().console;
}
void Debug::SetFilterLogType(LogType type) {
    std::lock_guard lock(Hub().mutex);
    Hub().filter = type;
}
LogType Debug::filterLogType() {
    std::lock_guard lock(Hub().mutex);
    return Hub().filter;
}

LogCapture::LogCapture() {
    // The handler may run on whichever thread is delivering, so entries_ has a lock of its own.
    handler_id_ = Debug::AddHandler([this](const LogEntry& e) {
        std::lock_guard lock(mutex_);
        entries_.push_back(e);
    });
}
// The lambda holds this, so the handler must be gone before the members are destroyed;
// RemoveHandler waits for a call running on another thread.
LogCapture::~LogCapture() { Debug::RemoveHandler(handler_id_); }

// Returns a copy, because new entries may arrive as soon as the lock is released.
std::vector<LogEntry> LogCapture::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}
std::vector<std::string> LogCapture::Messages(LogType type) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : entries_)
        if (e.type == type) out.push_back(e.message);
    return out;
}
bool LogCapture::Contains(LogType type, std::string_view substring) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.type == type && e.message.find(substring) != std::string::npos) return true;
    return false;
}
size_t LogCapture::Count(LogType type) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& e : entries_) n += e.type == type;
    return n;
}
void LogCapture::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace OvraEngine
