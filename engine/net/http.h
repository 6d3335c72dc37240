// HTTP requests over libcurl, run without blocking: Send() hands the request to the process-wide
// client, which the frame driver polls once per frame (AsyncCompletion phase), so a request runs
// across frames and completes on the main thread. A coroutine waits for it with
// `co_await request->Send()`.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/coroutine.h"

namespace OvraEngine {

using CertificateBytes = std::vector<std::uint8_t>;

// Decides whether a TLS peer is accepted: the host asked for and the chain the server presented
// (DER, leaf first). When a request has a hook, it alone decides (libcurl's own verification is
// replaced, not added to).
using CertificateHook = std::function<bool(std::string_view host, const std::vector<CertificateBytes>& chain)>;

enum class HttpResult { InProgress, Success, ConnectionError, ProtocolError };

class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    static std::shared_ptr<HttpRequest> Get(std::string url);
    // A raw upload: the body goes as it is, with "Content-Length" from its size and
    // "Content-Type: application/octet-stream" unless a header names another type.
    static std::shared_ptr<HttpRequest> Put(std::string url, std::vector<std::uint8_t> body);

    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    const std::string& url() const { return url_; }
    const std::string& method() const { return method_; }

    // Before Send only; a later call is an error (logged). Setting a name again replaces it.
    void SetRequestHeader(std::string_view name, std::string_view value);
    const std::vector<std::pair<std::string, std::string>>& requestHeaders() const { return request_headers_; }
    // Seconds of the engine's real time (Time.realtimeSinceStartup) before the request is ended
    // with the error "Request timeout"; 0 waits for ever.
    void set_timeout(double seconds) { timeout_ = seconds; }
    double timeout() const { return timeout_; }
    void set_certificateHook(CertificateHook hook) { certificate_hook_ = std::move(hook); }

    // Starts the request; the answer completes when it has finished (also on failure). A second
    // call answers the same operation.
    std::shared_ptr<AsyncOperation> Send();
    // Ends a running request with the error "Request aborted".
    void Abort();

    bool isDone() const { return done_; }
    HttpResult result() const { return result_; }
    // The transport error, or the status line for an HTTP status of 400 and more; empty otherwise.
    const std::string& error() const { return error_; }
    int64_t responseCode() const { return response_code_; }
    const std::string& text() const { return body_; }
    std::vector<std::uint8_t> data() const { return {body_.begin(), body_.end()}; }
    // Headers of the final response, names as the server sent them.
    const std::vector<std::pair<std::string, std::string>>& responseHeaders() const { return response_headers_; }
    // By name, ignoring case; empty when absent.
    std::string GetResponseHeader(std::string_view name) const;

private:
    friend class HttpClient;
    friend struct HttpTransfer;
    HttpRequest(std::string method, std::string url);

    std::string method_;
    std::string url_;
    std::vector<std::uint8_t> upload_;
    std::vector<std::pair<std::string, std::string>> request_headers_;
    double timeout_ = 0.0;
    CertificateHook certificate_hook_;

    std::shared_ptr<AsyncOperation> operation_;
    bool done_ = false;
    HttpResult result_ = HttpResult::InProgress;
    std::string error_;
    int64_t response_code_ = 0;
    std::string status_line_;
    std::string body_;
    std::vector<std::pair<std::string, std::string>> response_headers_;
};

// The process-wide client: one libcurl multi handle serving every request of the main thread.
class HttpClient {
public:
    static HttpClient& Instance();

    // Drives the transfers and completes the finished ones; the frame hook calls it, tests may
    // too. Never blocks.
    void Poll();
    // Waits up to `milliseconds` for socket activity of the running transfers (not a sleep: it
    // returns as soon as there is something to read or write). For loops that drive frames
    // without a display, such as tests and the headless runner.
    void WaitForActivity(int milliseconds);
    size_t runningCount() const;

    // A whole GET on the calling thread, for callers that must answer at once (file reads of
    // "http://", "https://" and "file://" locations). Gives up after `timeout_seconds` of real
    // time. False with `error` set on a transport error or an HTTP status of 400 and more.
    static bool FetchBlocking(const std::string& url, std::string& body, std::string& error,
                              double timeout_seconds = 60.0);

private:
    HttpClient();
    ~HttpClient();
    friend class HttpRequest;
    void Start(const std::shared_ptr<HttpRequest>& request);
    void Abort(HttpRequest* request);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace OvraEngine
