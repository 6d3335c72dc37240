// The bridge between the scripts, the host activity and the in-process SDK adapters. Calls go
// out as a function name and a JSON text; answers and host notifications come back as JSON texts
// that become game event 750. It also checks and requests permissions, counts microphones and
// glues the file upload client to the scripts. Main thread only, except what is posted to the
// host's UI thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/object.h"
#include "engine/core/script_behaviour.h"
#include "engine/host/host_activity.h"

namespace ovra {

using ojson = nlohmann::ordered_json;  // messages keep their member order

class SDKBase {
public:
    virtual ~SDKBase() = default;

    virtual void InitSDK(const std::string& sdk_name, const ojson& json_data);
    // Runs the operation named func_name with the parsed parameter; its result as JSON text, or
    // "{}" when it gives none or anything fails (logged).
    virtual std::string CallSDK(const std::string& func_name, const std::string& param_json);
    // Sends {"sdk_name", "func_name", "param"} to the scripts.
    virtual void CallLua(const std::string& func_name, const ojson& json_data);
    void CatchError(const std::string& type, const std::string& err);

    std::string sdk_name;
    ojson json_data;

protected:
    using Operation = std::function<std::optional<ojson>(const ojson& param)>;
    void AddOperation(const std::string& name, Operation op) { operations_[name] = std::move(op); }

private:
    std::map<std::string, Operation> operations_;
};

class SDKNativeInterface : public SDKBase {
public:
    SDKNativeInterface();
    std::optional<ojson> OpenGallery(const ojson& param);
    std::optional<ojson> OpenCamera(const ojson& param);
    void onGalleryResult(const std::string& path, const std::string& err);
};

class SDKMgr {
public:
    using Factory = std::function<std::unique_ptr<SDKBase>()>;
    // The program's adapter classes by class name ("SDK" + adapter name).
    static void RegisterAdapterClass(const std::string& class_name, Factory factory);

    void InitSDKBySDKInfo();
    void InitSDKByContent(const std::string& content);
    void InitSDK(const std::string& sdk_name, const ojson& config);
    std::string CallSDK(const std::string& sdk_name, const std::string& func_name, const std::string& param_json);

    std::map<std::string, std::unique_ptr<SDKBase>> sdk_map;
    ojson sdk_config;

    // Where the text of sdk_info comes from; the default reads the streaming-assets folder +
    // "/sdk_info" with NativeAppUtils.ReadFile. Null restores the default.
    using SdkInfoReader = std::function<std::string()>;
    static void SetSdkInfoReader(SdkInfoReader reader);

private:
    void InitFromText(const std::string& text);
};

class SDK : public OvraEngine::ScriptBehaviour, public OvraEngine::HostMessageReceiver {
public:
    static SDK* Instance();
    static SDKMgr& sdk_mgr();

    static void CallMainActicity(const std::string& func_name, const std::string& str);
    static void CallMainActicity(const std::string& func_name);
    static std::string CallMainActicityWithReturn(const std::string& func_name, const std::string& str);
    static void CallJavaStaticFunc(const std::string& class_name, const std::string& func_name,
                                   const std::string& json_param);
    static void CallJavaFunc(const std::string& class_name, const std::string& obj_name, const std::string& func_name,
                             const std::string& json_param);
    static void InitSDK(const std::string& sdk_name, const std::string& config_json);
    static std::string CallSDK(const std::string& sdk_name, const std::string& func_name, const std::string& param_json);
    static std::string CallSDKInUIThread(const std::string& sdk_name, const std::string& func_name,
                                         const std::string& param_json);
    static std::string CallOvraSDK(const std::string& sdk_name, const std::string& func_name,
                                   const std::string& param_json);

    void Start() override;

    void CallLua(const std::string& json_str);
    void CatchError(const std::string& json_str);
    int GetDeviceLength();
    bool CheckMicrophonePermission();
    bool CheckCameraPermission();
    void RequestMicrophonePermission(std::function<void()> cb);
    void RequestCameraPermission(std::function<void()> cb);
    void InitQUV(const std::string& upload_url);
    void UploadFile(const std::string& file_path, const std::string& bucket, const std::string& key,
                    const std::string& file_name);
    void UploadFile(const std::vector<std::uint8_t>& file_data, const std::string& bucket, const std::string& key,
                    const std::string& file_name);
    void UploadResult(const std::string& file_url, const std::string& file_name, const std::string& error);
    // The upload-result message: members present only when not empty.
    static std::string UploadResultMessage(const std::string& file_url, const std::string& file_name,
                                           const std::string& error);

    bool OnHostMessage(const std::string& method, const std::string& argument) override;

private:
    OvraEngine::Coroutine RequestPermissionRoutine(std::string permission, std::function<void()> cb);

    static OvraEngine::WeakRef<SDK> __instance;
    static std::unique_ptr<SDKMgr> _skd_mgr;
};

// Script classes: platform/sdk/services_binding.h.

}  // namespace ovra
