// The file upload client: puts one file into the object-storage service. It asks the token
// endpoint for temporary keys (signed with the caller's key), uploads with a PUT signed with the
// temporary secret and, when the service says the token expired, asks again (a few times).
// Requests run as routines across frames on components of a hidden scene object; the result
// comes back through the callback, exactly once per upload.
//
// Each upload keeps its own bucket, keys, file name and retry count, so uploads started before
// an earlier one has called back do not disturb each other. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/script_behaviour.h"
#include "engine/net/http.h"

namespace OvraEngine {
class GameObject;
}

namespace ovra::KIVOQUV {

using Parameters = std::vector<std::pair<std::string, std::string>>;  // insertion order kept
using Bytes = std::vector<std::uint8_t>;

// Settings every new upload starts from.
struct QUVSetting {
    static std::string content_type;        // "application/octet-stream"
    static int32_t inseconds;               // requested lifetime of the temporary keys, 3600
    static int32_t aksk_request_max_times;  // 3
    static double request_timeout;          // seconds per request, 60; 0 waits for ever
};

// One upload's own state.
struct QUVUploadState {
    std::string bucket;
    std::string key;  // the caller's signing key for the token request
    std::string file_name;
    std::string access_key;  // the temporary keys
    std::string secret_key;
    std::string content_type;
    int32_t inseconds = 3600;
    int32_t aksk_request_times = 0;
    int32_t aksk_request_max_times = 3;
    double request_timeout = 60.0;
};

struct QUVConfig {
    std::string kivo_url;
};

class Response {
public:
    explicit Response(const OvraEngine::HttpRequest& request);
    // A reply body alone, read as a 200 answer without transport error (replies kept or
    // received outside a transfer).
    explicit Response(std::string raw_result);
    virtual ~Response() = default;

    // The transport error text; empty for none.
    virtual const std::string& Error() const { return error_; }
    virtual void SetError(std::string error) { error_ = std::move(error); }
    virtual const std::string& RawResult() const { return raw_result_; }

    std::vector<std::pair<std::string, std::string>> ResponseHeaders;
    int64_t ResponseCode = 0;

private:
    std::string error_;
    std::string raw_result_;
};

class AuthResponse : public Response {
public:
    static constexpr int32_t DefaultErrorCode = -1;
    explicit AuthResponse(const OvraEngine::HttpRequest& request);
    explicit AuthResponse(std::string raw_result);

    int32_t code = DefaultErrorCode;
    std::string message;
    std::string data;  // the "data" member as JSON text, empty when absent
    bool success = false;
    std::string AccessKeyId;
    std::string SecretAccessKey;

private:
    void Read();
};

class UploadResponse : public Response {
public:
    explicit UploadResponse(const OvraEngine::HttpRequest& request);
    explicit UploadResponse(std::string raw_result);

    int32_t code = AuthResponse::DefaultErrorCode;
    std::string message;
    std::string data;
    bool success = false;
    std::string ETag;
    std::string RequestId;
    std::string Key;
    std::string Bucket;
    std::string Location;

private:
    void Read();
};

class QUVResult : public Response {
public:
    QUVResult(const OvraEngine::HttpRequest& request, std::string fileURL)
        : Response(request), FileURL(std::move(fileURL)) {}
    std::string FileURL;
};

using QUVDelegate = std::function<void(const QUVResult&)>;

class KIVOLog {
public:
    static bool LoggingEnabled;
    // "QZLog " + text to the engine log while logging is on.
    static void Log(const std::string& text);
};

class QUVUtil {
public:
    // "yyyy-MM-ddTHH:mm:ssZ" in UTC, from the native helpers' replaceable time source.
    static std::string FormatUtcNowISO8601();
    static std::string FormatUtcISO8601(double seconds_since_epoch);
    static std::string URLEscapeDataEncode(const std::string& value);
    static std::string GetCanonicalQueryString(const Parameters& parameters);
    // Headers without a value count as empty ones; nameless headers are left out.
    static std::string GetCanonicalHeaders(const std::vector<std::pair<std::string, std::optional<std::string>>>& headers);
    static std::string GetCanonicalHeaders(const Parameters& headers);
    static std::string Sha256Hex(const std::string& signingKey, const std::string& stringToSign);
    static std::string MD5Hash(const Bytes& data);
    // The token reply with the temporary secret replaced by "***", for the log.
    static std::string MaskSecret(const std::string& body);
};

// The per-request component.
class WebRequest : public OvraEngine::ScriptBehaviour {
public:
    using Callback = std::function<void(const std::shared_ptr<OvraEngine::HttpRequest>&)>;

    static WebRequest* Get(const std::string& url, Parameters formData, Parameters headers, Callback callback);
    static WebRequest* Put(const std::string& url, Bytes fileData, Parameters formData, Parameters headers,
                           Callback callback);

    // Runs the request across frames; the callback is called once, then the component goes.
    void StartRequest();
    // The address with the query appended in insertion order.
    static std::string FullAddress(const std::string& url, const Parameters& formData);

    std::string url;
    std::string httpMethod = "GET";
    Parameters formData;
    Parameters headers;
    Callback callback;
    Bytes fileData;
    double timeout = 0.0;  // 0 waits for ever
    // The type of a PUT's raw body (the header map's own entry is dropped for PUT).
    std::string content_type = "application/octet-stream";

private:
    OvraEngine::Coroutine Run();
};

class RequestFactory {
public:
    // The hidden host object "KIVOYOQGameObject", created on first use (again after it is gone).
    static OvraEngine::GameObject* RequestGameObject();

private:
    static OvraEngine::WeakRef<OvraEngine::GameObject> _requestGameObject;
};

class QUVRequest {
public:
    static std::string kivoURL;
    static std::string kivoAuthFileURL;
    static std::string kivoQuvFileURL;

    static void Init(const std::string& uploadUrl);
    static void uploadFile(const Bytes& fileData, const std::string& bucket, const std::string& key,
                           const std::string& fileName, QUVDelegate callback);

    // Where Init reads the built-in text asset "kivoquv" from; the default reads
    // <data folder>/Resources/kivoquv(.json|.txt). Null restores the default.
    using TextAssetReader = std::function<std::optional<std::string>(const std::string& name)>;
    static void SetBuiltInTextReader(TextAssetReader reader);
};

class QUV {
public:
    static void Init(const std::string& uploadUrl) { QUVRequest::Init(uploadUrl); }
    // Throws std::invalid_argument for missing arguments.
    static void UploadFile(const Bytes& fileData, const std::string& bucket, const std::string& key,
                           const std::string& fileName, QUVDelegate callback) {
        QUVRequest::uploadFile(fileData, bucket, key, fileName, std::move(callback));
    }
    static void set_LoggingEnabled(bool on) { KIVOLog::LoggingEnabled = on; }
    static void set_Inseconds(int32_t seconds) { QUVSetting::inseconds = seconds; }
};

}  // namespace ovra::KIVOQUV
