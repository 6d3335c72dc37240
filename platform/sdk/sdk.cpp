/*
 * Routes a script's call down one of two paths: the host calls hand names and text straight to the
 * host activity, while CallOvraSDK goes through SDKMgr to an in-process SDKBase adapter, which
 * looks up an operation by name. Adapters are built from the "sdk" object of the sdk_info text,
 * either on first use of the manager or in Start, which replaces an earlier manager. In the other
 * direction adapters, host messages and finished uploads all end in QueueSdkEvent. The component
 * reference and the manager are static, so the manager does not go away with the component.
 */
#include "platform/sdk/sdk.h"

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "framework/event/game_event.h"
#include "framework/utils/native_app_utils.h"
#include "platform/quv/quv.h"

namespace ovra {

using OvraEngine::Debug;
using OvraEngine::Format;
using OvraEngine::HostActivity;

OvraEngine::WeakRef<SDK> SDK::__instance;
std::unique_ptr<SDKMgr> SDK::_skd_mgr;

namespace {

std::map<std::string, SDKMgr::Factory>& AdapterClasses() {
    // Built on first use and never deleted, so a RegisterAdapterClass call made during static
    // initialisation finds the map ready, and a lookup during shutdown still finds it alive.
    static auto* classes = new std::map<std::string, SDKMgr::Factory>{
        {"SDKNativeInterface", [] { return std::make_unique<SDKNativeInterface>(); }},
    };
    return *classes;
}

std::string DefaultSdkInfo() {
    // The "://" form of the path goes through the native helpers' web fetcher.
    return NativeAppUtils::ReadFile(OvraEngine::Application::streamingAssetsPath() + "/sdk_info");
}

// Hands out a reference to the one stored reader, which is how SetSdkInfoReader replaces it for
// later loads.
SDKMgr::SdkInfoReader& SdkInfoSource() {
    static SDKMgr::SdkInfoReader reader = DefaultSdkInfo;
    return reader;
}

// The event carries two values: the kind ("CallLua" or "CatchError") and then the JSON text,
// passed on unparsed.
void QueueSdkEvent(const char* kind, const std::string& text) {
    GameEventMgr::GetInstance()->GenerateEvent(GameEventMgr::ET_SDK, lua::Value(), {lua::Value(kind), lua::Value(text)});
}

}  // namespace

// ---- SDKBase ---------------------------------------------------------------------------------

void SDKBase::InitSDK(const std::string& name, const ojson& data) {
    Debug::Log(Format("InitSDK {0} {1}", name, data.dump()));
    sdk_name = name;
    json_data = data;
}

std::string SDKBase::CallSDK(const std::string& func_name, const std::string& param_json) {
    Debug::Log(Format("SDKBase CallSDK: {0} {1} {2}", sdk_name, func_name, param_json));
    try {
        // Parsing comes before the lookup, so the text must be valid JSON even for an operation
        // that ignores its parameter. An empty string throws here and the caller gets "{}" without
        // the operation having run.
        ojson param = ojson::parse(param_json);
        auto op = operations_.find(func_name);
        if (op == operations_.end()) throw std::runtime_error("no operation " + func_name);
        std::optional<ojson> result = op->second(param);
        return result ? result->dump() : "{}";
    } catch (const std::exception& e) {
        Debug::LogError(Format("SDKBase CallSDK Error: {0} {1} {2}", sdk_name, func_name, e.what()));
        return "{}";
    }
}

void SDKBase::CallLua(const std::string& func_name, const ojson& data) {
    try {
        ojson msg = ojson::object();
        msg["sdk_name"] = sdk_name;
        msg["func_name"] = func_name;
        msg["param"] = data;
        // dump throws when a string is not valid UTF-8; the catch below then logs the failure and
        // no message is sent.
        std::string text = msg.dump();
        Debug::Log(Format("SDKBase CallLua: {0} {1} {2}", sdk_name, func_name, data.dump()));
        SDK::Instance()->CallLua(text);
    } catch (const std::exception& e) {
        Debug::LogError(Format("SDKBase CallLua Error: {0} {1} {2}", sdk_name, func_name, e.what()));
    }
}

void SDKBase::CatchError(const std::string& type, const std::string& err) {
    try {
        ojson msg = ojson::object();
        msg["type"] = type;
        msg["err"] = err;
        Debug::Log(Format("SDKBase CatchError: {0} {1}", type, err));
        SDK::Instance()->CatchError(msg.dump());
    } catch (const std::exception& e) {
        Debug::LogError(Format("SDKBase CatchError Error: {0} {1}", type, e.what()));
    }
}

// ---- SDKNativeInterface ------------------------------------------------------------------

SDKNativeInterface::SDKNativeInterface() {
    // The lambdas keep this, so the object must stay at one address. It does, because factories
    // create adapters on the heap and only the owning pointer moves into sdk_map.
    AddOperation("OpenGallery", [this](const ojson& p) { return OpenGallery(p); });
    AddOperation("OpenCamera", [this](const ojson& p) { return OpenCamera(p); });
}

// The answer does not travel in the return value: the "GalleryResult" message is queued first,
// then the empty optional makes CallSDK return "{}". OpenCamera works the same way.
std::optional<ojson> SDKNativeInterface::OpenGallery(const ojson&) {
    onGalleryResult("", "not support open gallery");
    return std::nullopt;
}

std::optional<ojson> SDKNativeInterface::OpenCamera(const ojson&) {
    onGalleryResult("", "not support open camera");
    return std::nullopt;
}

void SDKNativeInterface::onGalleryResult(const std::string& path, const std::string& err) {
    try {
        ojson param = ojson::object();
        param["path"] = path;
        param["err"] = err;
        CallLua("GalleryResult", param);
    } catch (const std::exception& e) {
        CatchError("GalleryResult", e.what());
    }
}

// ---- SDKMgr ------------------------------------------------------------------------------

void SDKMgr::RegisterAdapterClass(const std::string& class_name, Factory factory) {
    // A name registered twice keeps the later factory. Adapters already built are untouched, since
    // the map is only read when InitSDK runs.
    AdapterClasses()[class_name] = std::move(factory);
}

void SDKMgr::SetSdkInfoReader(SdkInfoReader reader) {
    SdkInfoSource() = reader ? std::move(reader) : SdkInfoReader(DefaultSdkInfo);
}

void SDKMgr::InitSDKBySDKInfo() {
    std::string text;
    try {
        text = SdkInfoSource()();
    } catch (const std::exception& e) {
        Debug::LogError(Format("SDKMgr InitSDK Error: {0} {1}", "sdk_info", e.what()));
        return;
    }
    InitFromText(text);
}

void SDKMgr::InitSDKByContent(const std::string& content) { InitFromText(content); }

// Adds to what is already loaded: sdk_map is not cleared, so adapters from an earlier text remain
// unless the new one names them again. Text without a usable "sdk" object leaves sdk_config as it
// was.
void SDKMgr::InitFromText(const std::string& text) {
    if (text.empty()) return;  // no sdk_info: no adapters
    // With exceptions switched off, a syntax error comes back as a discarded value, which the next
    // check catches.
    ojson doc = ojson::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Debug::LogError(Format("SDKMgr InitSDK Error: {0} {1}", "sdk_info", "not a JSON object"));
        return;
    }
    auto sdk = doc.find("sdk");
    if (sdk == doc.end() || !sdk->is_object()) return;
    sdk_config = *sdk;
    // The JSON type is ordered, so adapters start in the order the text lists them. InitSDK
    // catches standard exceptions itself, so one failing adapter does not stop those after it.
    for (const auto& [name, value] : sdk_config.items()) InitSDK(name, value);
}

void SDKMgr::InitSDK(const std::string& sdk_name, const ojson& config) {
    try {
        // The config uses the short name and the class map the long one: "NativeInterface" looks
        // up "SDKNativeInterface", but the adapter is stored and later called as
        // "NativeInterface".
        auto cls = AdapterClasses().find("SDK" + sdk_name);
        if (cls == AdapterClasses().end()) {
            Debug::LogWarning(Format("SDKMgr not found sdk {0}", sdk_name));
            return;
        }
        std::unique_ptr<SDKBase> adapter = cls->second();
        adapter->InitSDK(sdk_name, config);
        // Stored only after its InitSDK succeeded; if that throws, an adapter already held under
        // this name stays in place.
        sdk_map[sdk_name] = std::move(adapter);
    } catch (const std::exception& e) {
        Debug::LogError(Format("SDKMgr InitSDK Error: {0} {1}", sdk_name, e.what()));
    }
}

std::string SDKMgr::CallSDK(const std::string& sdk_name, const std::string& func_name, const std::string& param_json) {
    Debug::Log(Format("SDKMgr CallSDK: {0} {1} {2}", sdk_name, func_name, param_json));
    try {
        auto it = sdk_map.find(sdk_name);
        // An unknown adapter gives the same "{}" as an operation without a result, and no error is
        // logged, so callers cannot tell the two apart.
        if (it == sdk_map.end()) return "{}";
        return it->second->CallSDK(func_name, param_json);
    } catch (const std::exception& e) {
        Debug::LogError(Format("SDKMgr CallSDK Error: {0} {1} {2} {3}", sdk_name, func_name, param_json, e.what()));
        return "{}";
    }
}

// ---- SDK -------------------------------------------------------------------------------------

SDK* SDK::Instance() {
    // The weak reference turns false once the component is destroyed, so the next call builds a
    // new object. DontDestroyOnLoad keeps that object across scene changes.
    if (!__instance) {
        auto* go = OvraEngine::GameObject::Create("SDK");
        OvraEngine::Object::DontDestroyOnLoad(go);
        __instance = go->AddComponent<SDK>();
    }
    return __instance.Get();
}

SDKMgr& SDK::sdk_mgr() {
    if (!_skd_mgr) {
        // The manager is assigned before it loads, so an adapter that calls sdk_mgr() while being
        // initialised gets this same, partly filled manager instead of starting a second load.
        _skd_mgr = std::make_unique<SDKMgr>();
        _skd_mgr->InitSDKBySDKInfo();
    }
    return *_skd_mgr;
}

// Makes this component the current instance, even when it was not created by Instance(). The new
// manager is filled before it replaces the old one, whose adapters are then destroyed, so a
// reference from sdk_mgr() must not be kept across this call.
void SDK::Start() {
    Debug::Log("SDK----Start-----" + gameObject()->name());
    __instance = this;
    auto mgr = std::make_unique<SDKMgr>();
    mgr->InitSDKBySDKInfo();
    _skd_mgr = std::move(mgr);
}

void SDK::CallMainActicity(const std::string& func_name, const std::string& str) {
    Debug::Log(Format("CallMainActicity {0}:{1}", func_name, str));
    HostActivity& host = HostActivity::Current();
    // The strings are captured by value because the posted task may run after this call has
    // returned; the host is captured by reference and must outlive the task.
    host.RunOnUiThread([&host, func_name, str] { host.CallMethod(func_name, str); });
}

void SDK::CallMainActicity(const std::string& func_name) {
    Debug::Log(Format("CallMainActicity {0}", func_name));
    HostActivity& host = HostActivity::Current();
    host.RunOnUiThread([&host, func_name] { host.CallMethod(func_name); });
}

std::string SDK::CallMainActicityWithReturn(const std::string& func_name, const std::string& str) {
    Debug::Log(Format("CallMainActicityWithReturn {0}:{1}", func_name, str));
    std::string result = HostActivity::Current().CallMethodWithReturn(func_name, str);
    Debug::Log(Format("CallMainActicityWithReturn result:{0}", result));
    return result;
}

void SDK::CallJavaStaticFunc(const std::string& class_name, const std::string& func_name,
                             const std::string& json_param) {
    Debug::Log(Format("CallJavaStaticFunc {0} {1}:{2}", class_name, func_name, json_param));
    HostActivity::Current().CallStatic(class_name, func_name, json_param);
}

void SDK::CallJavaFunc(const std::string& class_name, const std::string& obj_name, const std::string& func_name,
                       const std::string& json_param) {
    Debug::Log(Format("CallJavaFunc {0} {1} {2}:{3}", class_name, obj_name, func_name, json_param));
    HostActivity::Current().CallOnStaticFieldObject(class_name, obj_name, func_name, json_param);
}

void SDK::InitSDK(const std::string&, const std::string&) {}

// Goes to the host's own SDK layer and waits for its return value; CallOvraSDK is the counterpart
// for the adapters held in sdk_map.
std::string SDK::CallSDK(const std::string& sdk_name, const std::string& func_name, const std::string& param_json) {
    return HostActivity::Current().CallSDKAndroid(sdk_name, func_name, param_json);
}

std::string SDK::CallSDKInUIThread(const std::string& sdk_name, const std::string& func_name,
                                   const std::string& param_json) {
    HostActivity& host = HostActivity::Current();
    // The host's return value is dropped, since "{}" is returned without waiting for the task. A
    // caller that needs the value uses CallSDK.
    host.RunOnUiThread([&host, sdk_name, func_name, param_json] { host.CallSDKAndroid(sdk_name, func_name, param_json); });
    return "{}";
}

std::string SDK::CallOvraSDK(const std::string& sdk_name, const std::string& func_name, const std::string& param_json) {
    return sdk_mgr().CallSDK(sdk_name, func_name, param_json);
}

void SDK::CallLua(const std::string& json_str) {
    Debug::Log("CallLua:" + json_str);
    QueueSdkEvent("CallLua", json_str);
}

void SDK::CatchError(const std::string& json_str) {
    Debug::Log("CatchError:" + json_str);
    QueueSdkEvent("CatchError", json_str);
}

// Returns true only for the two method names handled here; false tells the caller that the message
// was not consumed.
bool SDK::OnHostMessage(const std::string& method, const std::string& argument) {
    if (method == "CallLua") {
        CallLua(argument);
        return true;
    }
    if (method == "CatchError") {
        CatchError(argument);
        return true;
    }
    return false;
}

int SDK::GetDeviceLength() { return HostActivity::Current().MicrophoneCount(); }
bool SDK::CheckMicrophonePermission() { return HostActivity::Current().HasPermission("android.permission.RECORD_AUDIO"); }
bool SDK::CheckCameraPermission() { return HostActivity::Current().HasPermission("android.permission.CAMERA"); }

// The parameters are taken by value because the coroutine outlives the call that started it. The
// callback runs half a second after the request whatever the user has answered by then, so it must
// check the permission again itself.
OvraEngine::Coroutine SDK::RequestPermissionRoutine(std::string permission, std::function<void()> cb) {
    HostActivity::Current().RequestPermission(permission);
    co_yield OvraEngine::WaitForSeconds(0.5);
    if (cb) cb();
}

void SDK::RequestMicrophonePermission(std::function<void()> cb) {
    StartCoroutine(RequestPermissionRoutine("android.permission.RECORD_AUDIO", std::move(cb)));
}

void SDK::RequestCameraPermission(std::function<void()> cb) {
    StartCoroutine(RequestPermissionRoutine("android.permission.CAMERA", std::move(cb)));
}

void SDK::InitQUV(const std::string& upload_url) {
    KIVOQUV::QUV::Init(upload_url);
    // Replaces the default key lifetime of 3600 seconds with 10. Uploads take their settings when
    // they start, so this has to run before UploadFile to affect them.
    KIVOQUV::QUV::set_Inseconds(10);
    KIVOQUV::QUV::set_LoggingEnabled(true);
}

void SDK::UploadFile(const std::string& file_path, const std::string& bucket, const std::string& key,
                     const std::string& file_name) {
    std::optional<std::string> bytes;
    if (NativeAppUtils::IsFileExists(file_path)) bytes = NativeAppUtils::ReadBinaryFile(file_path);
    if (!bytes) {
        // A missing file and a failed read are reported alike, as an upload result with an error
        // and no address, so the scripts handle them like a failed transfer.
        UploadResult("", file_name, Format("UploadFile: not found file {0}", file_path));
        return;
    }
    UploadFile(std::vector<std::uint8_t>(bytes->begin(), bytes->end()), bucket, key, file_name);
}

// The result arrives later as an event, but missing arguments make the upload client throw
// std::invalid_argument, which passes through to the caller without an event.
void SDK::UploadFile(const std::vector<std::uint8_t>& file_data, const std::string& bucket, const std::string& key,
                     const std::string& file_name) {
    OvraEngine::WeakRef<SDK> self(this);
    KIVOQUV::QUV::UploadFile(file_data, bucket, key, file_name, [self, file_name](const KIVOQUV::QUVResult& r) {
        // The component may be gone when the upload ends some frames later. The weak reference
        // detects that, and Instance() then supplies or creates another one, so the result still
        // reaches the scripts.
        SDK* target = self ? self.Get() : SDK::Instance();
        target->UploadResult(r.FileURL, file_name, r.Error());
    });
}

// Uses the same envelope as SDKBase::CallLua, so scripts read both alike. For no address, file
// "a.png" and error "timeout", param becomes {"error":"timeout","file_name":"a.png"}; with all
// three empty it is {}.
std::string SDK::UploadResultMessage(const std::string& file_url, const std::string& file_name,
                                     const std::string& error) {
    ojson param = ojson::object();
    if (!file_url.empty()) param["file_url"] = file_url;
    if (!error.empty()) param["error"] = error;
    if (!file_name.empty()) param["file_name"] = file_name;
    ojson msg = ojson::object();
    msg["sdk_name"] = "NativeInterface";
    msg["func_name"] = "UploadResult";
    msg["param"] = param;
    return msg.dump();
}

void SDK::UploadResult(const std::string& file_url, const std::string& file_name, const std::string& error) {
    QueueSdkEvent("CallLua", UploadResultMessage(file_url, file_name, error));
}

}  // namespace ovra
