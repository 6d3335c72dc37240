// The host activity: the platform program around the game (on Android the Java activity with
// the vendor SDKs). The game calls its methods by name; the host answers texts and sends
// messages back to named scene objects, which arrive on the main thread.
//
// On Linux LocalHostActivity stands in: it logs every call, answers from a small JSON table and
// can send messages back, so scripts and tests go through the same paths as on a device.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace OvraEngine {

// Implemented by components that take messages from the host ("CallLua", ...).
class HostMessageReceiver {
public:
    virtual ~HostMessageReceiver() = default;
    // Answers whether the method is one this receiver knows.
    virtual bool OnHostMessage(const std::string& method, const std::string& argument) = 0;
};

class HostActivity {
public:
    virtual ~HostActivity() = default;

    // The current host (a LocalHostActivity with an empty table until one is set). Main thread.
    static HostActivity& Current();
    static void SetCurrent(std::shared_ptr<HostActivity> host);

    // Methods of the activity called by name, at once, on the calling thread.
    virtual void CallMethod(const std::string& method) = 0;
    virtual void CallMethod(const std::string& method, const std::string& argument) = 0;
    virtual std::string CallMethodWithReturn(const std::string& method, const std::string& argument) = 0;
    // The activity's "CallSDKAndroid"(sdk, func, json) dispatcher.
    virtual std::string CallSDKAndroid(const std::string& sdk, const std::string& func, const std::string& json) = 0;
    // A static method of a host class.
    virtual void CallStatic(const std::string& class_name, const std::string& method, const std::string& argument) = 0;
    // Takes the object in the static field `field` of `class_name` and posts, through its own
    // runOnUiThread, a call of its `method`(argument). False when there is no such object.
    virtual bool CallOnStaticFieldObject(const std::string& class_name, const std::string& field,
                                         const std::string& method, const std::string& argument) = 0;
    // Runs `task` later on the host's UI thread.
    virtual void RunOnUiThread(std::function<void()> task) = 0;

    virtual bool HasPermission(const std::string& permission) = 0;
    // Shows the host's permission dialog; the answer, if any, comes later.
    virtual void RequestPermission(const std::string& permission) = 0;
    virtual int MicrophoneCount() = 0;

    // Host to game: queues a message for the scene object named `object`; any thread. The frame
    // driver delivers queued messages on the main thread at the start of the next frame.
    void SendMessage(const std::string& object, const std::string& method, const std::string& argument);
    // Delivers what is queued now (the frame hook calls it).
    void DeliverMessages();
    size_t pendingMessageCount() const;

    // The per-frame work of the host: runs posted UI tasks (stand-in), then delivers messages.
    virtual void OnFrame() { DeliverMessages(); }

private:
    struct Message {
        std::string object, method, argument;
    };
    mutable std::mutex mutex_;
    std::deque<Message> messages_;
};

class LocalHostActivity : public HostActivity {
public:
    // The table (JSON object; every member optional):
    //   "methods":     {"name": "answer"}                 CallMethodWithReturn answers
    //   "sdk":         {"sdk.func": "answer", "sdk": ...}  CallSDKAndroid answers (default "{}")
    //   "static_fields": ["pkg.Class.field"]               objects CallOnStaticFieldObject finds
    //   "permissions": {"android.permission.CAMERA": true} granted now
    //   "grant_on_request": true                           a request grants the permission
    //   "microphones": 1
    //   "replies":     {"name or sdk.func": [{"object": "SDK", "method": "CallLua", "arg": "..."}]}
    //                  messages sent back when that call is made
    explicit LocalHostActivity(const std::string& table = "{}");

    // Replaces the table; a text that is not a JSON object is an error (logged), the old table stays.
    bool LoadTable(const std::string& table);

    void CallMethod(const std::string& method) override;
    void CallMethod(const std::string& method, const std::string& argument) override;
    std::string CallMethodWithReturn(const std::string& method, const std::string& argument) override;
    std::string CallSDKAndroid(const std::string& sdk, const std::string& func, const std::string& json) override;
    void CallStatic(const std::string& class_name, const std::string& method, const std::string& argument) override;
    bool CallOnStaticFieldObject(const std::string& class_name, const std::string& field, const std::string& method,
                                 const std::string& argument) override;
    void RunOnUiThread(std::function<void()> task) override;
    bool HasPermission(const std::string& permission) override;
    void RequestPermission(const std::string& permission) override;
    int MicrophoneCount() override;

    void OnFrame() override;
    // Runs the posted UI tasks now.
    void RunUiThread();
    size_t pendingUiTaskCount() const { return ui_tasks_.size(); }

    // Every call made, in order, as "name(arguments)" texts.
    const std::vector<std::string>& calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    void SetPermission(const std::string& permission, bool granted);

private:
    void Record(std::string text);
    void SendReplies(const std::string& key);

    nlohmann::json table_ = nlohmann::json::object();
    std::vector<std::string> calls_;
    std::deque<std::function<void()>> ui_tasks_;
};

}  // namespace OvraEngine
