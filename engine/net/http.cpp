/*
 * Runs HTTP transfers over libcurl, either spread across engine frames or in one blocking call.
 * Sending a request creates its operation, and Start builds an HttpTransfer around a libcurl easy
 * handle and adds it to the shared multi handle. Each Poll, hooked to the AsyncCompletion phase,
 * moves the transfers on; libcurl then calls back into the transfer, which writes status line,
 * headers and body straight into the request. Poll, Abort or a failed start sets the result fields
 * first and completes the operation afterwards, so a waiting caller sees a finished request.
 * FetchBlocking goes round the multi handle and the frame clock.
 */
#include "engine/net/http.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "engine/core/engine.h"
#include "engine/core/log.h"
#include "engine/core/time.h"

namespace OvraEngine {

namespace {

// The size check comes first, so indexing b with a's positions stays in range. The casts matter
// because std::tolower is undefined for negative values, which a plain char above 127 can be.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Narrows the range [b, e) from both ends: for " gzip\r\n" b stops at 1 and e at 5, giving "gzip".
// Input that is all white space ends with b equal to e and gives an empty string.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return std::string(s.substr(b, e - b));
}

// A header value may not break the request: line ends would let a caller's text add headers.
bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Uses libcurl's own URL parser, so the host is split off by the same rules as the transfer uses.
// A URL that does not parse gives an empty string. The text from curl_url_get belongs to the
// caller and has to go back through curl_free.
std::string HostOf(const std::string& url) {
    std::string host;
    if (CURLU* u = curl_url()) {
        if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
            char* h = nullptr;
            if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h) {
                host = h;
                curl_free(h);
            }
        }
        curl_url_cleanup(u);
    }
    return host;
}

}  // namespace

// State of one transfer in flight. libcurl holds raw pointers to this object and to its error
// buffer, so it must stay at one address until the easy handle is gone. The shared pointer keeps
// the request alive even if the caller drops its own.
struct HttpTransfer {
    std::shared_ptr<HttpRequest> request;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    size_t upload_offset = 0;
    double deadline = 0.0;  // engine real time; 0 = none
    std::string host;
    char error_buffer[CURL_ERROR_SIZE] = {};

    // The easy handle goes first because it still refers to the header list, which libcurl does
    // not copy. A handle that was added to the multi handle must have been removed from it before
    // this runs.
    ~HttpTransfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<HttpTransfer*>(user);
        t->request->body_.append(data, size * count);
        // libcurl takes any count other than the one it delivered as a write error and ends the
        // transfer.
        return size * count;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<HttpTransfer*>(user);
        std::string_view line(data, size * count);
        HttpRequest& r = *t->request;
        if (line.starts_with("HTTP/")) {
            // A new response (after a redirect or an interim 100) replaces what came before.
            r.status_line_ = Trim(line);
            r.response_headers_.clear();
            r.body_.clear();
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            r.response_headers_.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        }
        return size * count;
    }

    // Hands out the next piece of the upload. With a 10-byte body, 8 bytes already sent and room
    // for 16, n is 2; the next call gives 0, which tells libcurl that the body has ended.
    static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
        auto* t = static_cast<HttpTransfer*>(user);
        const auto& body = t->request->upload_;
        size_t n = std::min(size * count, body.size() - t->upload_offset);
        if (n) std::memcpy(buffer, body.data() + t->upload_offset, n);
        t->upload_offset += n;
        return n;
    }

    // Takes the place of OpenSSL's chain check during the handshake and leaves the decision to the
    // request's hook. Returning 1 accepts the peer, 0 breaks off the handshake.
    static int OnVerify(X509_STORE_CTX* ctx, void* user) {
        auto* t = static_cast<HttpTransfer*>(user);
        std::vector<CertificateBytes> chain;
        auto add = [&chain](X509* cert) {
            unsigned char* der = nullptr;
            // With a null output pointer i2d_X509 allocates the buffer itself, hence the
            // OPENSSL_free after the copy. A certificate that cannot be encoded is left out of the
            // chain.
            int len = i2d_X509(cert, &der);
            if (len <= 0) return;
            CertificateBytes bytes(der, der + len);
            OPENSSL_free(der);
            if (std::find(chain.begin(), chain.end(), bytes) == chain.end()) chain.push_back(std::move(bytes));
        };
        // The leaf is added first to hold the leaf-first order. The presented list usually
        // contains it again, and the search in add drops that second copy.
        if (X509* leaf = X509_STORE_CTX_get0_cert(ctx)) add(leaf);
        if (STACK_OF(X509)* rest = X509_STORE_CTX_get0_untrusted(ctx))
            for (int i = 0; i < sk_X509_num(rest); ++i) add(sk_X509_value(rest, i));
        // Starts as a refusal, so a hook that throws a std::exception rejects the peer. The
        // exception is caught here because it must not unwind through OpenSSL's C frames.
        bool ok = false;
        try {
            ok = t->request->certificate_hook_(t->host, chain);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
        if (!ok) X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return ok ? 1 : 0;
    }

    static CURLcode OnSslContext(CURL*, void* ssl_ctx, void* user) {
        SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), &HttpTransfer::OnVerify, user);
        return CURLE_OK;
    }
};

// The running map owns the transfers, keyed by easy handle because that is what libcurl's
// completion messages carry. hooked_engine is the id of the engine that last received the Poll
// hook.
struct HttpClient::Impl {
    CURLM* multi = nullptr;
    std::map<CURL*, std::unique_ptr<HttpTransfer>> running;
    uint64_t hooked_engine = 0;
};

// ---- HttpRequest ------------------------------------------------------------------------

HttpRequest::HttpRequest(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}
HttpRequest::~HttpRequest() = default;

std::shared_ptr<HttpRequest> HttpRequest::Get(std::string url) {
    // The constructor is private, so std::make_shared cannot reach it. Creating each request
    // inside a shared_ptr is also what lets Send call shared_from_this.
    return std::shared_ptr<HttpRequest>(new HttpRequest("GET", std::move(url)));
}

std::shared_ptr<HttpRequest> HttpRequest::Put(std::string url, std::vector<std::uint8_t> body) {
    auto r = std::shared_ptr<HttpRequest>(new HttpRequest("PUT", std::move(url)));
    r->upload_ = std::move(body);
    return r;
}

// An existing operation marks the request as sent. Names are compared without case, and a match
// replaces only the value: setting "X-Tag" and then "x-tag" leaves one entry, still spelled
// "X-Tag". A colon in the name is refused because it would end the name early.
void HttpRequest::SetRequestHeader(std::string_view name, std::string_view value) {
    if (operation_) {
        Debug::LogError(Format("HttpRequest: header {0} set after the request was sent", name));
        return;
    }
    if (name.empty() || HasLineBreak(name) || HasLineBreak(value) || name.find(':') != std::string_view::npos) {
        Debug::LogError(Format("HttpRequest: refused header {0}", name));
        return;
    }
    for (auto& [n, v] : request_headers_)
        if (EqualsIgnoreCase(n, name)) {
            v = std::string(value);
            return;
        }
    request_headers_.emplace_back(std::string(name), std::string(value));
}

// The first match wins when the server repeated a header. A header sent with an empty value looks
// the same as an absent one; responseHeaders() tells them apart.
std::string HttpRequest::GetResponseHeader(std::string_view name) const {
    for (const auto& [n, v] : response_headers_)
        if (EqualsIgnoreCase(n, name)) return v;
    return {};
}

std::shared_ptr<AsyncOperation> HttpRequest::Send() {
    if (operation_) return operation_;
    // Must exist before Start, which completes it on the spot if the transfer cannot be set up.
    // The caller then gets an operation that is already complete.
    operation_ = std::make_shared<AsyncOperation>();
    HttpClient::Instance().Start(shared_from_this());
    return operation_;
}

void HttpRequest::Abort() {
    // Does nothing before Send or after the request has finished, so a result once set is not
    // overwritten.
    if (operation_ && !done_) HttpClient::Instance().Abort(this);
}

// ---- HttpClient -------------------------------------------------------------------------

HttpClient& HttpClient::Instance() {
    static HttpClient* client = new HttpClient();  // lives to the end of the process
    return *client;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    impl_->multi = curl_multi_init();
}

HttpClient::~HttpClient() {
    // Easy handles have to leave the multi handle before they are cleaned up, and the multi handle
    // goes last.
    for (auto& [easy, t] : impl_->running) curl_multi_remove_handle(impl_->multi, easy);
    impl_->running.clear();
    curl_multi_cleanup(impl_->multi);
}

size_t HttpClient::runningCount() const { return impl_->running.size(); }

void HttpClient::Start(const std::shared_ptr<HttpRequest>& request) {
    HttpRequest& r = *request;
    // Ends the request without a transfer. Complete comes last because handlers may read the
    // result fields.
    auto fail = [&r](std::string text) {
        r.done_ = true;
        r.result_ = HttpResult::ConnectionError;
        r.error_ = std::move(text);
        r.operation_->Complete();
    };
    if (!impl_->multi) return fail("HTTP client unavailable");

    Engine& engine = Engine::Current();
    // Registers Poll once for an engine, not once per request. When the current engine has another
    // id, the hook is added to that one too.
    if (impl_->hooked_engine != engine.id()) {
        impl_->hooked_engine = engine.id();
        engine.AddHook(FramePhase::AsyncCompletion, [this] { Poll(); });
    }

    auto t = std::make_unique<HttpTransfer>();
    t->request = request;
    t->easy = curl_easy_init();
    if (!t->easy) return fail("HTTP client unavailable");
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, r.url_.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");

    bool has_type = false;
    for (const auto& [n, v] : r.request_headers_) {
        if (EqualsIgnoreCase(n, "Content-Type")) has_type = true;
        // To libcurl a line "Name:" with nothing after it means removing that header, so an empty
        // value needs the semicolon form. The list copies the text, so the local string may go.
        std::string line = v.empty() ? n + ";" : n + ": " + v;  // "Name;" sends an empty value
        t->headers = curl_slist_append(t->headers, line.c_str());
    }
    if (r.method_ == "PUT") {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &HttpTransfer::OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, t.get());
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(r.upload_.size()));
        if (!has_type) t->headers = curl_slist_append(t->headers, "Content-Type: application/octet-stream");
        // The body goes at once; waiting for an interim answer only costs a round trip.
        t->headers = curl_slist_append(t->headers, "Expect:");
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    // Set after the last append, when the list is complete; the transfer keeps ownership of it.
    if (t->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    if (r.certificate_hook_) {
        t->host = HostOf(r.url_);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);  // the hook is handed the host and decides
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &HttpTransfer::OnSslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.get());
    }
    // With the clock at 12.0 and a timeout of 5 the deadline is 17.0, and the first Poll at or
    // after that ends the request. A timeout of zero or less leaves the deadline at 0, meaning
    // none.
    if (r.timeout_ > 0) t->deadline = Time::realtimeSinceStartupAsDouble() + r.timeout_;

    if (curl_multi_add_handle(impl_->multi, e) != CURLM_OK) return fail("HTTP client could not start the request");
    // Moving the unique_ptr does not move the transfer itself, so the pointers given to libcurl
    // above stay valid.
    impl_->running.emplace(e, std::move(t));
}

// Finds the transfer by its request and takes it out of the map before anything else happens. No
// match means nothing is done.
void HttpClient::Abort(HttpRequest* request) {
    for (auto it = impl_->running.begin(); it != impl_->running.end(); ++it) {
        if (it->second->request.get() != request) continue;
        std::unique_ptr<HttpTransfer> t = std::move(it->second);
        curl_multi_remove_handle(impl_->multi, it->first);
        impl_->running.erase(it);
        HttpRequest& r = *t->request;
        r.done_ = true;
        r.result_ = HttpResult::ConnectionError;
        r.error_ = "Request aborted";
        // Holds the request while the transfer, perhaps its last other owner, is destroyed.
        // Completion runs after that, so a handler that starts or aborts requests finds the map
        // settled.
        auto keep = t->request;
        t.reset();
        keep->operation_->Complete();
        return;
    }
}

// Only waits; a Poll has to follow to move the data. With nothing running it returns at once, so a
// loop gets no pause from it.
void HttpClient::WaitForActivity(int milliseconds) {
    if (impl_->running.empty()) return;
    curl_multi_poll(impl_->multi, nullptr, 0, milliseconds, nullptr);
}

bool HttpClient::FetchBlocking(const std::string& url, std::string& body, std::string& error, double timeout_seconds) {
    Instance();  // global initialisation
    body.clear();
    error.clear();
    CURL* e = curl_easy_init();
    if (!e) {
        error = "HTTP client unavailable";
        return false;
    }
    char error_buffer[CURL_ERROR_SIZE] = {};
    // The plus sign turns the lambda into a plain function pointer, which the variadic
    // curl_easy_setopt needs.
    auto write = +[](char* data, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    };
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // Narrower than the line above: a caller may name a local file, but a web server cannot
    // redirect the fetch to one.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // libcurl measures this limit itself, independent of the engine's clock; 1.5 seconds becomes
    // 1500 ms. Zero or less sets no limit.
    if (timeout_seconds > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_seconds * 1000));
    CURLcode rc = curl_easy_perform(e);
    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_cleanup(e);
    if (rc != CURLE_OK) {
        error = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
        body.clear();
        return false;
    }
    if (code >= 400) {
        error = Format("HTTP/1.1 {0}", code);
        return false;
    }
    return true;
}

void HttpClient::Poll() {
    if (impl_->running.empty()) return;
    int still = 0;
    // Does whatever can be done now without waiting, and runs the transfer callbacks from inside
    // this call.
    curl_multi_perform(impl_->multi, &still);

    // Keeps the finished requests alive after their transfers are destroyed, until their
    // operations are completed at the end.
    std::vector<std::shared_ptr<HttpRequest>> finished;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = impl_->running.find(msg->easy_handle);
        if (it == impl_->running.end()) continue;
        std::unique_ptr<HttpTransfer> t = std::move(it->second);
        impl_->running.erase(it);
        curl_multi_remove_handle(impl_->multi, msg->easy_handle);
        HttpRequest& r = *t->request;
        long code = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
        r.response_code_ = code;
        if (msg->data.result != CURLE_OK) {
            r.result_ = HttpResult::ConnectionError;
            r.error_ = t->error_buffer[0] ? t->error_buffer : curl_easy_strerror(msg->data.result);
        } else if (code >= 400) {
            r.result_ = HttpResult::ProtocolError;
            // The error is normally the server's own line, such as "HTTP/1.1 404 Not Found";
            // without one it is built from the code, as "HTTP/1.1 404".
            r.error_ = r.status_line_.empty() ? Format("HTTP/1.1 {0}", code) : r.status_line_;
        } else {
            r.result_ = HttpResult::Success;
        }
        r.done_ = true;
        finished.push_back(t->request);
    }

    // Time-outs: measured in the engine's real time, so a stalled server cannot hold a caller
    // for ever and tests move the clock instead of waiting.
    const double now = Time::realtimeSinceStartupAsDouble();
    // Runs after the finished transfers have left the map, so one that ended in this same Poll
    // keeps its real result even when its deadline has passed. erase returns the next position,
    // which is why only the other branch advances.
    for (auto it = impl_->running.begin(); it != impl_->running.end();) {
        HttpTransfer& t = *it->second;
        if (t.deadline > 0 && now >= t.deadline) {
            curl_multi_remove_handle(impl_->multi, it->first);
            HttpRequest& r = *t.request;
            curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.response_code_);
            r.done_ = true;
            r.result_ = HttpResult::ConnectionError;
            r.error_ = "Request timeout";
            finished.push_back(t.request);
            it = impl_->running.erase(it);
        } else {
            ++it;
        }
    }

    // Completion handlers may start new requests; the client's state is settled before they run.
    for (auto& r : finished) r->operation_->Complete();
}

}  // namespace OvraEngine
