/*
 * Holds the process's current host and carries its messages to game objects. A hook early in each
 * frame calls OnFrame on whichever host is current at that moment. SendMessage only queues, under
 * a mutex; DeliverMessages later hands the messages to components that implement
 * HostMessageReceiver. LocalHostActivity answers calls from a JSON table, records them, and queues
 * the table's scripted replies through the same SendMessage path.
 */
#include "engine/host/host_activity.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace OvraEngine {

namespace {

struct HostSlot {
    std::shared_ptr<HostActivity> host;
    uint64_t hooked_engine = 0;
};

HostSlot& Slot() {
    static HostSlot* slot = new HostSlot();
    return *slot;
}

// Adds the hook once per engine: the id is remembered, so a new engine gets its own hook at the
// next Current or SetCurrent call.
void EnsureHooked() {
    HostSlot& s = Slot();
    Engine& engine = Engine::Current();
    if (s.hooked_engine == engine.id()) return;
    s.hooked_engine = engine.id();
    // First in the frame, so that host messages are seen by this frame's updates.
    engine.AddHook(FramePhase::EarlyUpdate, [] {
        // The host is looked up each frame, so SetCurrent needs no new hook, and the shared_ptr
        // copy keeps it alive if a message handler replaces it.
        if (auto host = Slot().host) host->OnFrame();
    }, -1000);
}

}  // namespace

HostActivity& HostActivity::Current() {
    HostSlot& s = Slot();
    if (!s.host) s.host = std::make_shared<LocalHostActivity>();
    EnsureHooked();
    return *s.host;
}

void HostActivity::SetCurrent(std::shared_ptr<HostActivity> host) {
    Slot().host = std::move(host);
    EnsureHooked();
}

void HostActivity::SendMessage(const std::string& object, const std::string& method, const std::string& argument) {
    std::lock_guard lock(mutex_);
    messages_.push_back({object, method, argument});
}

size_t HostActivity::pendingMessageCount() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

void HostActivity::DeliverMessages() {
    std::deque<Message> now;
    {
        std::lock_guard lock(mutex_);
        // The queue is swapped out under the lock and handled after its release, so other threads
        // can keep queueing; messages sent by a receiver wait for the next call.
        now.swap(messages_);
    }
    for (const Message& m : now) {
        GameObject* go = GameObject::Find(m.object);
        if (!go) {
            Debug::LogWarning(Format("SendMessage {0}: no active object named {1}", m.method, m.object));
            continue;
        }
        bool handled = false;
        for (Component* c : go->components()) {
            auto* receiver = dynamic_cast<HostMessageReceiver*>(c);
            if (!receiver || !Object::IsAlive(c)) continue;
            try {
                // The call stands left of || so that a receiver still gets the message after
                // another has handled it; the other way round, the first true would short-circuit
                // the rest.
                handled = receiver->OnHostMessage(m.method, m.argument) || handled;
            } catch (const std::exception& e) {
                Debug::LogException(e);
                // A receiver that throws did exist, so the "no receiver" warning is held back.
                handled = true;
            }
        }
        if (!handled) Debug::LogWarning(Format("SendMessage {0} has no receiver on {1}", m.method, m.object));
    }
}

// ---- the stand-in ------------------------------------------------------------------------

LocalHostActivity::LocalHostActivity(const std::string& table) { LoadTable(table); }

bool LocalHostActivity::LoadTable(const std::string& table) {
    // With exceptions off, bad JSON comes back as a discarded value; on failure the previous table
    // stays in place.
    nlohmann::json doc = nlohmann::json::parse(table, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Debug::LogError("LocalHostActivity: the table is not a JSON object");
        return false;
    }
    table_ = std::move(doc);
    return true;
}

void LocalHostActivity::Record(std::string text) {
    Debug::Log("Host " + text);
    calls_.push_back(std::move(text));
}

// Each object listed under replies[key] becomes one queued message. With
// {"replies":{"login":[{"arg":"ok"}]}}, CallMethod("login") queues CallLua with "ok" for the
// object SDK, which sees it only when DeliverMessages runs.
void LocalHostActivity::SendReplies(const std::string& key) {
    auto replies = table_.find("replies");
    if (replies == table_.end() || !replies->is_object()) return;
    auto list = replies->find(key);
    if (list == replies->end() || !list->is_array()) return;
    for (const auto& r : *list) {
        if (!r.is_object()) continue;
        SendMessage(r.value("object", std::string("SDK")), r.value("method", std::string("CallLua")),
                    r.value("arg", std::string()));
    }
}

void LocalHostActivity::CallMethod(const std::string& method) {
    Record(method + "()");
    SendReplies(method);
}

void LocalHostActivity::CallMethod(const std::string& method, const std::string& argument) {
    Record(method + "(" + argument + ")");
    SendReplies(method);
}

std::string LocalHostActivity::CallMethodWithReturn(const std::string& method, const std::string& argument) {
    Record(method + "(" + argument + ")");
    SendReplies(method);
    // Strings are returned bare, other values as JSON text (3 gives "3"); an unlisted method gives
    // an empty string.
    auto methods = table_.find("methods");
    if (methods != table_.end() && methods->is_object())
        if (auto it = methods->find(method); it != methods->end())
            return it->is_string() ? it->get<std::string>() : it->dump();
    return {};
}

std::string LocalHostActivity::CallSDKAndroid(const std::string& sdk, const std::string& func, const std::string& json) {
    Record("CallSDKAndroid(" + sdk + ", " + func + ", " + json + ")");
    SendReplies(sdk + "." + func);
    auto answers = table_.find("sdk");
    if (answers != table_.end() && answers->is_object()) {
        // The entry for one function, "sdk.func", wins over the one for the whole sdk; with
        // neither, the answer is an empty JSON object.
        for (const std::string& key : {sdk + "." + func, sdk}) {
            if (auto it = answers->find(key); it != answers->end())
                return it->is_string() ? it->get<std::string>() : it->dump();
        }
    }
    return "{}";
}

void LocalHostActivity::CallStatic(const std::string& class_name, const std::string& method, const std::string& argument) {
    Record(class_name + "." + method + "(" + argument + ")");
    SendReplies(class_name + "." + method);
}

bool LocalHostActivity::CallOnStaticFieldObject(const std::string& class_name, const std::string& field,
                                                const std::string& method, const std::string& argument) {
    const std::string path = class_name + "." + field;
    auto fields = table_.find("static_fields");
    bool found = fields != table_.end() && fields->is_array() &&
                 std::find(fields->begin(), fields->end(), nlohmann::json(path)) != fields->end();
    if (!found) {
        Record(path + " (no object)");
        return false;
    }
    // The call is only queued, so true means the field is listed, not that the method has run. The
    // strings are captured by value because the task outlives this call.
    RunOnUiThread([this, path, method, argument] {
        Record(path + "." + method + "(" + argument + ")");
        SendReplies(path + "." + method);
    });
    return true;
}

void LocalHostActivity::RunOnUiThread(std::function<void()> task) { ui_tasks_.push_back(std::move(task)); }

void LocalHostActivity::RunUiThread() {
    std::deque<std::function<void()>> now;
    // Tasks queued by a running task land in the emptied deque and wait for the next round.
    now.swap(ui_tasks_);
    for (auto& task : now) {
        try {
            task();
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

void LocalHostActivity::OnFrame() {
    // Tasks run first, so the replies they queue are delivered in the same frame.
    RunUiThread();
    DeliverMessages();
}

bool LocalHostActivity::HasPermission(const std::string& permission) {
    auto perms = table_.find("permissions");
    return perms != table_.end() && perms->is_object() && perms->value(permission, false);
}

void LocalHostActivity::RequestPermission(const std::string& permission) {
    Record("RequestPermission(" + permission + ")");
    if (table_.value("grant_on_request", false)) SetPermission(permission, true);
}

void LocalHostActivity::SetPermission(const std::string& permission, bool granted) {
    // operator[] adds a null entry when the key is missing; the next line turns it into an object
    // so that it can be indexed by permission name.
    auto& perms = table_["permissions"];
    if (!perms.is_object()) perms = nlohmann::json::object();
    perms[permission] = granted;
}

int LocalHostActivity::MicrophoneCount() {
    // A missing or non-integer entry counts as no microphone.
    auto it = table_.find("microphones");
    return it != table_.end() && it->is_number_integer() ? it->get<int>() : 0;
}

}  // namespace OvraEngine
