/*
 * Tests the SDK bridge, its adapter registry, file upload and the voice component, from C++ and
 * from Lua scripts. Results that arrive later are followed through the global event queue: a test
 * makes a call, ticks the engine where a frame or game time is needed, then drains the queue and
 * compares the events. The host is a scripted local object, and the upload test talks to a
 * loopback server. The host, the SDK info reader, the event queue and the console switch are
 * process-wide, so the fixtures set them up and put them back around each test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/scene.h"
#include "engine/host/host_activity.h"
#include "engine/net/http.h"
#include "framework/event/game_event.h"
#include "framework/utils/native_app_utils.h"
#include "lua/binding/engine_classes.h"
#include "lua/binding/state.h"
#include "platform/quv/quv.h"
#include "platform/sdk/sdk.h"
#include "platform/sdk/services_binding.h"
#include "platform/voice/voice_mgr.h"
#include "quv_test_server.h"

using namespace OvraEngine;
using namespace ovra;

namespace {

// A plain copy of a queued event, with parameters turned into strings so that whole lists can be
// compared at once.
struct Ev {
    int type;
    bool tag_nil;
    std::vector<std::string> params;
};

// Serves both to read events and to discard them: tests rely on a second call returning only what
// was queued since the first. The fixtures use it to drop leftovers.
std::vector<Ev> Drain() {
    std::vector<Ev> out;
    for (auto& e : GameEventMgr::GetInstance()->GetAllEvents()) {
        Ev ev{e.event_type_, e.event_tag_.IsNil(), {}};
        for (auto& p : e.params_) ev.params.push_back(p.AsString());
        out.push_back(std::move(ev));
    }
    return out;
}

// Gives each test its own engine and a scripted host. What the host JSON lists decides the
// answers: the camera permission is granted, the microphone permission isn't listed and so reads
// as denied, and there is one microphone.
class SdkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Silences the console only; LogCapture still sees the messages that tests look for.
        Debug::SetConsoleOutput(false);
        host_ = std::make_shared<LocalHostActivity>(R"({
            "methods": {"GetChannel": "store"},
            "sdk": {"account.Login": "{\"uid\":7}"},
            "static_fields": ["com.game.Main.instance"],
            "permissions": {"android.permission.CAMERA": true},
            "microphones": 1
        })");
        HostActivity::SetCurrent(host_);
        // Installed before a test asks for the component, so the configuration is in place
        // whenever it is read. It names a single adapter, NativeInterface.
        SDKMgr::SetSdkInfoReader([] { return std::string(R"({"use_hash_name": false, "sdk": {"NativeInterface": {}}})"); });
        Drain();
    }
    void TearDown() override {
        // The reader and the current host outlive the fixture object, so they are cleared here, or
        // the next test would start with this one's.
        SDKMgr::SetSdkInfoReader(nullptr);
        HostActivity::SetCurrent(nullptr);
        Drain();
        Debug::SetConsoleOutput(true);
    }
    // The component as a running game has it: created, then started by the first frame.
    SDK* Started() {
        // Instance() only creates the component; the tick of one frame is what runs its start
        // step. Tests that need a started bridge call this first.
        SDK* sdk = SDK::Instance();
        engine_.Tick(0.016);
        return sdk;
    }

    Engine engine_;
    std::shared_ptr<LocalHostActivity> host_;
};

TEST_F(SdkTest, InstanceLivesOnAPersistentObjectNamedSDK) {
    LogCapture log;
    SDK* sdk = SDK::Instance();
    EXPECT_EQ(SDK::Instance(), sdk);
    EXPECT_EQ(sdk->gameObject()->name(), "SDK");
    EXPECT_EQ(sdk->gameObject()->scene(), SceneManager::DontDestroyOnLoadScene());
    // The start message is expected only after this first frame, which shows that creation alone
    // isn't enough.
    engine_.Tick(0.016);
    EXPECT_TRUE(log.Contains(LogType::Log, "SDK----Start-----SDK"));
}

TEST_F(SdkTest, OpenGalleryQueuesTheGalleryResultAndAnswersEmptyObject) {
    Started();
    // The return value carries no result. The outcome comes as an event of type 750 whose first
    // parameter is "CallLua" and whose second is the JSON message.
    EXPECT_EQ(SDK::CallOvraSDK("NativeInterface", "OpenGallery", "{}"), "{}");
    auto events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, 750);
    EXPECT_TRUE(events[0].tag_nil);
    EXPECT_EQ(events[0].params,
              (std::vector<std::string>{"CallLua", R"({"sdk_name":"NativeInterface","func_name":"GalleryResult","param":{"path":"","err":"not support open gallery"}})"}));
    // Works because the previous Drain emptied the queue: exactly one new event must follow.
    EXPECT_EQ(SDK::CallOvraSDK("NativeInterface", "OpenCamera", "{}"), "{}");
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].params[1].find(R"("err":"not support open camera")"), std::string::npos);
}

TEST_F(SdkTest, UnknownAdapterIsAWarningAndTheOthersStillLoad) {
    LogCapture log;
    // A separate registry, so the one behind the SDK component isn't touched.
    SDKMgr mgr;
    mgr.InitSDKByContent(R"({"sdk": {"Missing": {}, "NativeInterface": {"x": 1}, "Other": 2}})");
    EXPECT_TRUE(log.Contains(LogType::Warning, "SDKMgr not found sdk Missing"));
    EXPECT_TRUE(log.Contains(LogType::Warning, "SDKMgr not found sdk Other"));
    EXPECT_TRUE(log.Contains(LogType::Log, "InitSDK NativeInterface {\"x\":1}"));
    // Only the known adapter is registered, although sdk_config keeps all three entries, including
    // the one whose value is a number instead of an object.
    ASSERT_EQ(mgr.sdk_map.size(), 1u);
    EXPECT_EQ(mgr.sdk_map.begin()->first, "NativeInterface");
    EXPECT_EQ(mgr.sdk_config.dump(), R"({"Missing":{},"NativeInterface":{"x":1},"Other":2})");
}

TEST_F(SdkTest, MissingOrBrokenSdkInfoLeavesTheRegistryEmpty) {
    // Four ways to have no usable configuration: empty text, no "sdk" member, malformed JSON, and
    // an array where an object is expected. Each leaves calls answering "{}".
    for (std::string text : {std::string(), std::string("{\"nosdk\": 1}"), std::string("{broken"), std::string("{\"sdk\": []}")}) {
        SDKMgr mgr;
        mgr.InitSDKByContent(text);
        EXPECT_TRUE(mgr.sdk_map.empty()) << text;
        EXPECT_EQ(mgr.CallSDK("NativeInterface", "OpenGallery", "{}"), "{}");
    }
}

TEST_F(SdkTest, FailingAdapterCallsAnswerEmptyObjectWithTheirError) {
    Started();
    LogCapture log;
    // An unknown function and unparsable parameters both answer "{}", just as a successful
    // OpenGallery does, so only the error log tells them apart. Neither may queue an event.
    EXPECT_EQ(SDK::CallOvraSDK("NativeInterface", "Nope", "{}"), "{}");
    EXPECT_TRUE(log.Contains(LogType::Error, "SDKBase CallSDK Error: NativeInterface Nope no operation Nope"));
    EXPECT_EQ(SDK::CallOvraSDK("NativeInterface", "OpenGallery", "{not json"), "{}");
    EXPECT_TRUE(log.Contains(LogType::Error, "SDKBase CallSDK Error: NativeInterface OpenGallery"));
    EXPECT_TRUE(log.Contains(LogType::Log, "SDKMgr CallSDK: NativeInterface Nope {}"));
    EXPECT_TRUE(Drain().empty());
}

TEST_F(SdkTest, HostMessagesBecomeEvent750OnTheMainThread) {
    Started();
    LogCapture log;
    host_->SendMessage("SDK", "CallLua", R"({"sdk_name":"account","func_name":"OnLogin","param":{}})");
    host_->SendMessage("SDK", "CatchError", R"({"type":"Login","err":"denied"})");
    // Host messages are held until the engine ticks, so nothing may be visible yet. One tick then
    // delivers both, in the order they were sent.
    EXPECT_TRUE(Drain().empty());
    engine_.Tick(0.016);
    auto events = Drain();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].params, (std::vector<std::string>{"CallLua", R"({"sdk_name":"account","func_name":"OnLogin","param":{}})"}));
    EXPECT_EQ(events[1].params, (std::vector<std::string>{"CatchError", R"({"type":"Login","err":"denied"})"}));
    // CatchError is also written to the log, besides being queued as an event.
    EXPECT_TRUE(log.Contains(LogType::Log, R"(CatchError:{"type":"Login","err":"denied"})"));
}

TEST_F(SdkTest, HostCallsGoWhereTheyShould) {
    LogCapture log;
    EXPECT_EQ(SDK::CallMainActicityWithReturn("GetChannel", "x"), "store");
    EXPECT_TRUE(log.Contains(LogType::Log, "CallMainActicityWithReturn GetChannel:x"));
    EXPECT_TRUE(log.Contains(LogType::Log, "CallMainActicityWithReturn result:store"));
    EXPECT_EQ(SDK::CallSDK("account", "Login", "{}"), "{\"uid\":7}");
    SDK::CallJavaStaticFunc("com.game.Util", "Vibrate", "{}");
    EXPECT_TRUE(log.Contains(LogType::Log, "CallJavaStaticFunc com.game.Util Vibrate:{}"));
    // Forgets the direct calls made above, so the final list holds only the posted ones.
    host_->ClearCalls();

    // Posted calls run on the host's UI thread later; the caller has its answer at once.
    SDK::CallMainActicity("ShowBar", "1");
    SDK::CallMainActicity("HideBar");
    // Answers "{}" at once, although the same call made directly a few lines up returned the
    // host's {"uid":7}: a posted call can't hand back the host's result.
    EXPECT_EQ(SDK::CallSDKInUIThread("account", "Login", "{}"), "{}");
    SDK::CallJavaFunc("com.game.Main", "instance", "Open", "{}");
    // Nothing has reached the host before the tick; afterwards the four calls appear in posting
    // order. The one-argument form of CallMainActicity shows up as an empty argument, "HideBar()".
    EXPECT_TRUE(host_->calls().empty());
    EXPECT_TRUE(log.Contains(LogType::Log, "CallMainActicity ShowBar:1"));
    EXPECT_TRUE(log.Contains(LogType::Log, "CallMainActicity HideBar"));
    EXPECT_TRUE(log.Contains(LogType::Log, "CallJavaFunc com.game.Main instance Open:{}"));
    engine_.Tick(0.016);
    EXPECT_EQ(host_->calls(), (std::vector<std::string>{"ShowBar(1)", "HideBar()", "CallSDKAndroid(account, Login, {})",
                                                         "com.game.Main.instance.Open({})"}));
}

TEST_F(SdkTest, PermissionsAndMicrophones) {
    SDK* sdk = Started();
    EXPECT_TRUE(sdk->CheckCameraPermission());
    EXPECT_FALSE(sdk->CheckMicrophonePermission());
    EXPECT_EQ(sdk->GetDeviceLength(), 1);
}

// The wait is counted in game time passed to Tick: 0.3 is below the half second, 0.6 is past it.
// The callback means that time has passed, not that permission was given, so callers must check
// the permission themselves.
TEST_F(SdkTest, PermissionCallbackComesAfterHalfASecondOfGameTimeUnanswered) {
    SDK* sdk = Started();
    int called = 0;
    sdk->RequestMicrophonePermission([&] { ++called; });
    // The request itself goes to the host immediately, without a tick.
    EXPECT_EQ(host_->calls().back(), "RequestPermission(android.permission.RECORD_AUDIO)");
    engine_.Tick(0.3);
    EXPECT_EQ(called, 0);
    engine_.Tick(0.3);
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(sdk->CheckMicrophonePermission()) << "the user never answered";
    // A further second must not run the callback again.
    engine_.Tick(1.0);
    EXPECT_EQ(called, 1);
}

// Needs no engine or host, since the message is built by a static function, hence no fixture.
TEST(SdkUploadMessageTest, EmptyMembersAreLeftOut) {
    // Each row is url, name, error and the expected "param". The output order differs from the
    // argument order: file_url, then error, then file_name.
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        {"http://f/a", "a.png", "", R"({"file_url":"http://f/a","file_name":"a.png"})"},
        {"", "a.png", "boom", R"({"error":"boom","file_name":"a.png"})"},
        {"", "", "", R"({})"},
        {"u", "n", "e", R"({"file_url":"u","error":"e","file_name":"n"})"},
    };
    for (auto [url, name, err, param] : cases)
        EXPECT_EQ(SDK::UploadResultMessage(url, name, err),
                  std::string(R"({"sdk_name":"NativeInterface","func_name":"UploadResult","param":)") + param + "}");
}

TEST_F(SdkTest, UploadOfAMissingFileReportsItsError) {
    SDK* sdk = Started();
    // The failure is reported during the call, so the event can be drained without ticking. The
    // message carries both the full path and the display name.
    sdk->UploadFile(std::string("/no/such/file.png"), "bucket1", "key-one", "a.png");
    auto events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params[1],
              R"({"sdk_name":"NativeInterface","func_name":"UploadResult","param":{"error":"UploadFile: not found file /no/such/file.png","file_name":"a.png"}})");
}

TEST_F(SdkTest, UploadGlueReportsTheAddress) {
    // Knows the signing key that UploadFile is given below; with a different key the token request
    // would be refused.
    quv_test::StorageServer server(std::map<std::string, std::string>{{"bucket1", "key-one"}});
    SDK* sdk = Started();
    sdk->InitQUV(server.base());
    // Both settings are static and so outlast this test; they are set back further down.
    EXPECT_TRUE(KIVOQUV::KIVOLog::LoggingEnabled);
    EXPECT_EQ(KIVOQUV::QUVSetting::inseconds, 10);
    std::string path = std::string(OVRA_BUILD_DIR) + "/sdk_upload_test.bin";
    {
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // file before the upload reads them.
        std::ofstream(path, std::ios::binary) << "picture";
    }
    sdk->UploadFile(path, "bucket1", "key-one", "pic.png");
    std::vector<Ev> events;
    // The upload finishes asynchronously, so the loop alternates between waiting for network
    // activity and running a frame. Tick(0.0) runs a frame without advancing game time. The limit
    // of 600 rounds turns a lost reply into a failed assertion instead of a hang.
    for (int i = 0; i < 600 && events.empty(); ++i) {
        HttpClient::Instance().WaitForActivity(20);
        engine_.Tick(0.0);
        events = Drain();
    }
    // Cleanup comes before the first ASSERT, because a failing ASSERT returns from the test and
    // would leave the file and the changed settings behind.
    std::remove(path.c_str());
    KIVOQUV::KIVOLog::LoggingEnabled = false;
    KIVOQUV::QUVSetting::inseconds = 3600;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].params[1],
              R"({"sdk_name":"NativeInterface","func_name":"UploadResult","param":{"file_url":"http://files/pic.png","file_name":"pic.png"}})");
    ASSERT_EQ(server.uploads().size(), 1u);
    EXPECT_EQ(server.uploads()[0].body, "picture");
    // No recorded problems means that the digest, content type and both signatures matched the
    // server's own calculation.
    EXPECT_EQ(server.problems(), std::vector<std::string>{});
}

TEST_F(SdkTest, ScriptsReachTheBridge) {
    Started();
    RegisterServiceTypes();
    lua::LuaState state;
    lua::RegisterEngineClasses(state.L());
    RegisterSDKClasses(state.L());
    std::vector<lua::Value> results;
    ASSERT_TRUE(state.DoString(R"(
        local answer = SDK.CallOvraSDK("NativeInterface", "OpenGallery", "{}")
        local sdk = SDK.Instance()
        return answer, sdk:GetDeviceLength(), SDK.CallSDKInUIThread("a", "b", "{}")
    )", "sdk", &results));
    // Must be an ASSERT, since the lines below index into the results.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].AsString(), "{}");
    EXPECT_EQ(results[1].AsInt(), 1);
    EXPECT_EQ(results[2].AsString(), "{}");
    // The one event comes from OpenGallery; the call posted to the UI thread queues none.
    EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(SdkTest, ScriptPermissionCallbackRunsAfterHalfASecond) {
    Started();
    RegisterServiceTypes();
    lua::LuaState state;
    lua::RegisterEngineClasses(state.L());
    RegisterSDKClasses(state.L());
    ASSERT_TRUE(state.DoString(R"(
        called = 0
        SDK.Instance():RequestCameraPermission(function() called = called + 1 end)
    )", "perm"));
    // 0.4 is still short of the half second, and the next tick brings the total to 0.6.
    engine_.Tick(0.4);
    EXPECT_EQ(state.GetGlobal("called").AsInt(), 0);
    engine_.Tick(0.2);
    EXPECT_EQ(state.GetGlobal("called").AsInt(), 1);
}

TEST_F(SdkTest, ScriptUploadOfBytesAndArgumentErrors) {
    Started();
    RegisterServiceTypes();
    lua::LuaState state;
    lua::RegisterEngineClasses(state.L());
    RegisterSDKClasses(state.L());
    LogCapture log;
    // An empty byte array is refused by the upload client; the script sees the error.
    EXPECT_FALSE(state.DoString(R"(SDK.Instance():UploadFile({}, "b", "k", "n"))", "upload"));
    EXPECT_TRUE(log.Contains(LogType::Error, "fileData cannot be null or empty!"));
    EXPECT_FALSE(state.DoString(R"(SDK.Instance():UploadFile("p", "b"))", "upload2"));
}

// ---- voice -------------------------------------------------------------------------------

class VoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Debug::SetConsoleOutput(false);
        Drain();
        // Adding the component is enough to make it VoiceMgr::instance; no tick is needed, and the
        // tests here use it right away.
        voice_ = GameObject::Create("Voice")->AddComponent<VoiceMgr>();
    }
    void TearDown() override {
        Drain();
        Debug::SetConsoleOutput(true);
    }
    Engine engine_;
    VoiceMgr* voice_ = nullptr;
};

// Operations answer with success codes, false or nullopt and queue no events. Login still has an
// effect: it stores the two identifiers, which the script test reads back.
TEST_F(VoiceTest, WakingMakesItTheInstanceAndOperationsAnswerNeutralValues) {
    EXPECT_EQ(VoiceMgr::instance.Get(), voice_);
    EXPECT_EQ(voice_->Login("app", "user"), 0);
    EXPECT_EQ(voice_->app_id, "app");
    EXPECT_EQ(voice_->user_id, "user");
    EXPECT_FALSE(voice_->IsRoomEntered());
    EXPECT_EQ(voice_->GetAuthBuffer("a", "r", "o", "k"), std::nullopt);
    EXPECT_EQ(voice_->EnterRoom("r", static_cast<int>(VoiceRoomType::ROOM_TYPE_STANDARD), "b"), 0);
    EXPECT_EQ(voice_->BeginRecord("x"), 0);
    EXPECT_EQ(voice_->GetRecordDuration("x"), 0);
    EXPECT_TRUE(Drain().empty()) << "operations start nothing";
}

TEST_F(VoiceTest, CompletionReportsWarnAndQueueEvent751) {
    // Every report gets a different code, 0 to 5, so a mixed-up handler or argument shows. Codes
    // arrive as strings, after the name of the report.
    LogCapture log;
    voice_->OnRecordFileComplete(0, "/r.amr");
    voice_->OnUploadFileComplete(1, "/r.amr", "fid");
    voice_->OnSpeechToTextComplete(2, "fid", "hello");
    voice_->OnStreamingSpeechComplete(3, "fid", "/r.amr", "hi");
    voice_->OnDownloadFileComplete(4, "/d.amr", "fid");
    voice_->OnPlayFileComplete(5, "/d.amr");
    auto events = Drain();
    const std::vector<std::vector<std::string>> expected = {
        {"OnRecordFileComplete", "0", "/r.amr"},
        {"OnUploadFileComplete", "1", "/r.amr", "fid"},
        {"OnSpeechToTextComplete", "2", "fid", "hello"},
        {"OnStreamingSpeechComplete", "3", "fid", "/r.amr", "hi"},
        {"OnDownloadFileComplete", "4", "/d.amr", "fid"},
        {"OnPlayFileComplete", "5", "/d.amr"},
    };
    // Checked before the loop, which indexes events by the length of the expected list.
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].type, 751);
        EXPECT_TRUE(events[i].tag_nil);
        EXPECT_EQ(events[i].params, expected[i]);
        // The first expected parameter doubles as the report name in the warning text.
        EXPECT_TRUE(log.Contains(LogType::Warning, "VoiceMgr:" + expected[i][0]));
    }
    VoiceMgr::Log({"a", "b", "c"});
    EXPECT_TRUE(log.Contains(LogType::Warning, "a b c"));
}

TEST_F(VoiceTest, ScriptFormsIncludingTheHandWrittenEnterVoiceRoom) {
    RegisterServiceTypes();
    lua::LuaState state;
    lua::RegisterEngineClasses(state.L());
    RegisterVoiceClasses(state.L());
    std::vector<lua::Value> results;
    // EnterVoiceRoom gives the script two values, a success flag and a code. The C++ raw string
    // leaves "\0\1buf" for Lua to decode, so the buffer holds a real zero byte while the chunk
    // text does not.
    ASSERT_TRUE(state.DoString(R"(
        local v = VoiceMgr.instance
        local ok, code = v:EnterVoiceRoom("room", VoiceRoomType.ROOM_TYPE_HIGHQUALITY, "\0\1buf")
        v:OnPlayFileComplete(0, "/p")
        return ok, code, v:Login("app", "u"), v.user_id, v:GetAuthBuffer("a", "b", "c", "d")
    )", "voice", &results));
    // GetAuthBuffer has no value to give, and as the last expression it may add a nil or nothing
    // at all, so four or five results are accepted.
    ASSERT_GE(results.size(), 4u);
    EXPECT_TRUE(results[0].AsBool());
    EXPECT_EQ(results[1].AsInt(), 0);
    EXPECT_EQ(results[2].AsInt(), 0);
    EXPECT_EQ(results[3].AsString(), "u");
    if (results.size() > 4) {
        EXPECT_TRUE(results[4].IsNil());
    }
    // Only OnPlayFileComplete queues an event; entering the room and logging in do not.
    EXPECT_EQ(Drain().size(), 1u);

    // The static is writable too, and the parent's statics still show through.
    results.clear();
    // Clears and restores the instance from Lua, then stores an unrelated field on the class
    // table. The extra "~= nil" test matters because two missing functions would also compare
    // equal.
    ASSERT_TRUE(state.DoString(R"(
        local v = VoiceMgr.instance
        VoiceMgr.instance = nil
        local cleared = VoiceMgr.instance == nil
        VoiceMgr.instance = v
        VoiceMgr.other = 5
        return cleared, VoiceMgr.instance == v, VoiceMgr.other, VoiceMgr.DestroyImmediate == OvraEngine.Object.DestroyImmediate and VoiceMgr.DestroyImmediate ~= nil
    )", "voice2", &results));
    ASSERT_EQ(results.size(), 4u);
    EXPECT_TRUE(results[0].AsBool());
    EXPECT_TRUE(results[1].AsBool());
    EXPECT_EQ(results[2].AsInt(), 5);
    EXPECT_TRUE(results[3].AsBool());
    EXPECT_EQ(VoiceMgr::instance.Get(), voice_);
    // A value of the wrong type makes the script fail and leaves the previous instance in place.
    EXPECT_FALSE(state.DoString(R"(VoiceMgr.instance = 3)", "voice3"));
    EXPECT_EQ(VoiceMgr::instance.Get(), voice_);
}

}  // namespace
