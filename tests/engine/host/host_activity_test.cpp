/*
 * Runs a LocalHostActivity from a JSON table and checks its answers, its record of calls and the
 * messages it sends back to game objects. A call may queue a reply; the next engine tick looks up
 * the named object and hands the message to its Receiver. UI tasks add one more frame, since they
 * run in one tick and their replies arrive in the next. Tests therefore have to tick the engine
 * before they look at what was received.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/script_behaviour.h"
#include "engine/host/host_activity.h"

using namespace OvraEngine;

namespace {

class Receiver : public ScriptBehaviour, public HostMessageReceiver {
public:
    bool OnHostMessage(const std::string& method, const std::string& argument) override {
        // Returning false tells the sender that the method is not handled here, which is what
        // leads to the "has no receiver" warning.
        if (method != "CallLua") return false;
        got.push_back(argument);
        return true;
    }
    std::vector<std::string> got;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        // In a raw string the backslashes reach the JSON parser, which turns them into plain
        // quotes, so the answer for pay.Buy is {"ok":1}. A key under sdk may name a module with a
        // method, or a module alone.
        host_ = std::make_shared<LocalHostActivity>(R"({
            "methods": {"GetVersion": "1.2.3"},
            "sdk": {"pay.Buy": "{\"ok\":1}", "account": "{\"any\":1}"},
            "static_fields": ["com.game.Bridge.instance"],
            "permissions": {"android.permission.CAMERA": true},
            "microphones": 2,
            "replies": {"Login": [{"object": "SDK", "method": "CallLua", "arg": "{\"logged\":1}"}],
                        "com.game.Bridge.instance.Show": [{"object": "SDK", "method": "CallLua", "arg": "shown"}]}
        })");
        HostActivity::SetCurrent(host_);
    }
    void TearDown() override {
        // The activity is process-wide state, so it is cleared before the fixture's members go and
        // cannot leak into the next test.
        HostActivity::SetCurrent(nullptr);
        Debug::SetConsoleOutput(true);
    }
    Engine engine_;
    std::shared_ptr<LocalHostActivity> host_;
};

TEST_F(HostTest, AnswersFromTheTableAndRecordsEveryCall) {
    LogCapture log;
    EXPECT_EQ(host_->CallMethodWithReturn("GetVersion", "x"), "1.2.3");
    EXPECT_EQ(host_->CallMethodWithReturn("Unknown", ""), "");
    EXPECT_EQ(host_->CallSDKAndroid("pay", "Buy", "{}"), "{\"ok\":1}");
    // No entry exists for account.Login, so the entry for the whole module answers. With neither,
    // the result is an empty JSON object.
    EXPECT_EQ(host_->CallSDKAndroid("account", "Login", "{}"), "{\"any\":1}");
    EXPECT_EQ(host_->CallSDKAndroid("none", "X", "{}"), "{}");
    host_->CallStatic("com.game.Util", "Vibrate", "30");
    // Calls without an entry in the table are recorded too, in the order they were made.
    EXPECT_EQ(host_->calls(), (std::vector<std::string>{"GetVersion(x)", "Unknown()", "CallSDKAndroid(pay, Buy, {})",
                                                         "CallSDKAndroid(account, Login, {})", "CallSDKAndroid(none, X, {})",
                                                         "com.game.Util.Vibrate(30)"}));
    EXPECT_TRUE(log.Contains(LogType::Log, "Host com.game.Util.Vibrate(30)"));
    EXPECT_EQ(host_->MicrophoneCount(), 2);
}

TEST_F(HostTest, MessagesReachTheNamedObjectOnTheNextFrame) {
    auto* go = GameObject::Create("SDK");
    auto* r = go->AddComponent<Receiver>();
    host_->CallMethod("Login", "{}");
    EXPECT_TRUE(r->got.empty()) << "messages arrive through the frame driver, not inside the call";
    engine_.Tick(0.016);
    EXPECT_EQ(r->got, std::vector<std::string>{"{\"logged\":1}"});
}

TEST_F(HostTest, MessagesFromAnotherThreadAreDeliveredOnTheMainThread) {
    auto* r = GameObject::Create("SDK")->AddComponent<Receiver>();
    std::thread t([this] { host_->SendMessage("SDK", "CallLua", "from host"); });
    // Joining first guarantees that the message is queued before the tick, so the test does not
    // depend on thread timing.
    t.join();
    engine_.Tick(0.016);
    EXPECT_EQ(r->got, std::vector<std::string>{"from host"});
}

TEST_F(HostTest, UndeliverableMessagesAreWarnings) {
    LogCapture log;
    GameObject::Create("SDK")->AddComponent<Receiver>();
    // The first message fails at the object lookup, the second at the receiver. Both warnings come
    // from the tick, not from SendMessage's return.
    host_->SendMessage("Nobody", "CallLua", "x");
    host_->SendMessage("SDK", "Unknown", "x");
    engine_.Tick(0.016);
    EXPECT_TRUE(log.Contains(LogType::Warning, "SendMessage CallLua: no active object named Nobody"));
    EXPECT_TRUE(log.Contains(LogType::Warning, "SendMessage Unknown has no receiver on SDK"));
}

TEST_F(HostTest, UiThreadTasksRunLater) {
    auto* r = GameObject::Create("SDK")->AddComponent<Receiver>();
    EXPECT_TRUE(host_->CallOnStaticFieldObject("com.game.Bridge", "instance", "Show", "{}"));
    // The field is not listed under static_fields, so the call fails at once and queues no task;
    // the pending count stays at 1.
    EXPECT_FALSE(host_->CallOnStaticFieldObject("com.game.Bridge", "missing", "Show", "{}"));
    EXPECT_EQ(host_->pendingUiTaskCount(), 1u);
    // The failed call is recorded immediately, while the earlier Show call is recorded only once
    // its UI task has run. That is why it is not the last entry yet.
    EXPECT_EQ(host_->calls().back(), "com.game.Bridge.missing (no object)");
    engine_.Tick(0.016);  // the UI task runs and queues its reply
    EXPECT_EQ(host_->calls().back(), "com.game.Bridge.instance.Show({})");
    engine_.Tick(0.016);
    EXPECT_EQ(r->got, std::vector<std::string>{"shown"});
}

TEST_F(HostTest, PermissionsFromTheTableAndOnRequest) {
    EXPECT_TRUE(host_->HasPermission("android.permission.CAMERA"));
    EXPECT_FALSE(host_->HasPermission("android.permission.RECORD_AUDIO"));
    host_->RequestPermission("android.permission.RECORD_AUDIO");
    // The table lacks grant_on_request at this point, so a request alone changes nothing. The
    // refusal does not stop a later request from succeeding.
    EXPECT_FALSE(host_->HasPermission("android.permission.RECORD_AUDIO"));
    host_->LoadTable(R"({"grant_on_request": true})");
    host_->RequestPermission("android.permission.RECORD_AUDIO");
    EXPECT_TRUE(host_->HasPermission("android.permission.RECORD_AUDIO"));
}

TEST_F(HostTest, BadTableIsAnErrorAndKeepsTheOldOne) {
    LogCapture log;
    // The first text is broken JSON; the second parses, but is an array and not an object. Neither
    // may disturb the table loaded in SetUp, so the microphone count is still 2.
    EXPECT_FALSE(host_->LoadTable("[1, 2"));
    EXPECT_FALSE(host_->LoadTable("[]"));
    EXPECT_TRUE(log.Contains(LogType::Error, "LocalHostActivity: the table is not a JSON object"));
    EXPECT_EQ(host_->MicrophoneCount(), 2);
}

}  // namespace
