/*
 * Uploads a block of bytes over HTTP in two signed steps: a GET obtains an access key and its
 * secret, then a PUT sends the data signed with that secret. An UploadJob carries the state
 * through both steps and goes back to the first one, up to a limit, when the server reports an
 * expired token. Each request is a component on one shared game object; it runs as a coroutine,
 * hands its result to the job and destroys itself. Init has to set the endpoint addresses before
 * an upload starts.
 */
#include "platform/quv/quv.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "engine/core/application.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "framework/utils/native_app_utils.h"

namespace ovra::KIVOQUV {

using OvraEngine::Debug;
using OvraEngine::HttpRequest;
using json = nlohmann::json;

// uploadFile copies these settings into the job, so a change affects later uploads and not one
// already running.
std::string QUVSetting::content_type = "application/octet-stream";
int32_t QUVSetting::inseconds = 3600;
int32_t QUVSetting::aksk_request_max_times = 3;
// Applies to each request separately: the key request and the PUT each get the full time.
double QUVSetting::request_timeout = 60.0;

// Gates KIVOLog::Log only; errors and exceptions reported straight through Debug appear
// regardless.
bool KIVOLog::LoggingEnabled = false;

// Init builds the other two addresses from this one. Jobs read them when a request is made, so
// calling Init during an upload redirects that job's next request.
std::string QUVRequest::kivoURL;
std::string QUVRequest::kivoAuthFileURL;
std::string QUVRequest::kivoQuvFileURL;

// Weak, so it does not keep the object alive; RequestGameObject makes a new one when the old one
// is gone.
OvraEngine::WeakRef<OvraEngine::GameObject> RequestFactory::_requestGameObject;

namespace {

constexpr int32_t kTokenExpired = 99003;

// Narrows the half-open range [b, e) from both ends; blank text ends with b == e and gives an
// empty string.
std::string TrimText(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for the negative values a plain char can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Join(const std::vector<std::string>& items, const char* sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

// Tries the name as given, then with .json, then with .txt, and takes the first file that opens.
// An empty file gives empty text, while no file at all gives nullopt.
std::optional<std::string> DefaultTextReader(const std::string& name) {
    for (const char* ext : {"", ".json", ".txt"}) {
        std::ifstream in(OvraEngine::Application::dataPath() + "/Resources/" + name + ext, std::ios::binary);
        if (in) {
            std::ostringstream ss;
            ss << in.rdbuf();
            return ss.str();
        }
    }
    return std::nullopt;
}

QUVRequest::TextAssetReader& TextReader() {
    // A function-local static is built on first use, so the reader can be replaced even while
    // other statics are still being set up.
    static QUVRequest::TextAssetReader reader = DefaultTextReader;
    return reader;
}

// A JSON member as text: strings as they are, other values in their JSON form.
std::string MemberText(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// "retCode" may come as a number or as numeric text. A value outside the 32-bit range is no
// code at all: cut down to 32 bits it could read as 0, a success.
std::optional<int32_t> ToCode(const json& v) {
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    auto fits = [](int64_t n) { return n >= kMin && n <= kMax ? std::optional<int32_t>(static_cast<int32_t>(n)) : std::nullopt; };
    // Has to come before the signed test, because is_number_integer is also true for unsigned
    // values. Read as int64_t, 18446744073709551615 would turn into -1 and pass as a code.
    if (v.is_number_unsigned()) {
        const uint64_t n = v.get<uint64_t>();
        return n <= static_cast<uint64_t>(kMax) ? std::optional<int32_t>(static_cast<int32_t>(n)) : std::nullopt;
    }
    if (v.is_number_integer()) return fits(v.get<int64_t>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Truncated toward zero, every value strictly between these fits.
        if (d > static_cast<double>(kMin) - 1.0 && d < static_cast<double>(kMax) + 1.0) return static_cast<int32_t>(d);
        return std::nullopt;
    }
    if (v.is_string()) {
        // stoll throws when the text does not start with a number or exceeds 64 bits; either way
        // the result is no code.
        try {
            size_t used = 0;
            long long n = std::stoll(v.get<std::string>(), &used);
            return fits(n);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// Reads the common reply form; answers the parsed object when "retCode" is 0 and "data" is an
// object, after filling code, message and data.
template <class R>
const json* ReadReply(R& r, json& doc) {
    if (r.RawResult().empty()) return nullptr;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
    // rejects.
    doc = json::parse(r.RawResult(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || doc.empty()) return nullptr;
    if (auto it = doc.find("retCode"); it != doc.end())
        if (auto c = ToCode(*it)) r.code = *c;
    if (auto it = doc.find("retMsg"); it != doc.end()) r.message = MemberText(*it);
    // Points into doc, so the caller has to own doc and keep it while it uses the returned object.
    const json* data = nullptr;
    if (auto it = doc.find("data"); it != doc.end()) {
        r.data = it->dump();
        data = &*it;
    }
    // An error text already taken from the request is kept; the server's message only fills an
    // empty one.
    if (r.code != 0 && r.Error().empty()) r.SetError(r.message);
    if (r.code == 0 && data && data->is_object()) return data;
    return nullptr;
}

// One upload from token request to callback. Shared by the routines' callbacks so that it lives
// as long as a request of it is running.
class UploadJob : public std::enable_shared_from_this<UploadJob> {
public:
    UploadJob(QUVUploadState state, Bytes data, QUVDelegate callback)
        : state_(std::move(state)), data_(std::move(data)), callback_(std::move(callback)) {}

    // Starts the first step, and starts it again when OnUpload sees an expired token. The signed
    // text is the method, the sorted query and the headers, one under the other, for example
    // "GET", "bucket=b&inseconds=3600", "x-jeb-date:1970-01-01T00%3A00%3A00Z".
    void RequestAkSk() {
        Parameters query = {{"bucket", state_.bucket}, {"inseconds", std::to_string(state_.inseconds)}};
        Parameters headers = {{"X-Jeb-Date", QUVUtil::FormatUtcNowISO8601()}};
        std::string to_sign = "GET\n" + QUVUtil::GetCanonicalQueryString(query) + "\n" +
                              QUVUtil::GetCanonicalHeaders(headers);
        // Added after to_sign is built, since the signature cannot cover itself.
        headers.emplace_back("Authorization", QUVUtil::Sha256Hex(state_.key, to_sign));
        // Throws std::bad_weak_ptr unless a shared_ptr owns the job. The copy in the callback is
        // what keeps the job alive while the request runs.
        auto self = shared_from_this();
        std::string address = QUVRequest::kivoAuthFileURL;
        WebRequest* w = WebRequest::Get(address, std::move(query), std::move(headers),
                                        [self, address](const std::shared_ptr<HttpRequest>& r) { self->OnAkSk(address, *r); });
        // Set before StartRequest because Run reads it. Do not use w after StartRequest: the
        // component destroys itself when the request is done.
        w->timeout = state_.request_timeout;
        w->StartRequest();
    }

    // Needs the key pair that OnAkSk stores. The access key travels in the query, while the secret
    // only signs and is not sent. The date is made anew for each attempt.
    void Upload() {
        Parameters query = {{"ak", state_.access_key}, {"key", state_.file_name}};
        // Length and MD5 are part of the signed text, so the signature is tied to this content.
        // Run later leaves Content-Length out of the headers it sets itself.
        Parameters headers = {{"Content-Length", std::to_string(data_.size())},
                              {"Content-MD5", QUVUtil::MD5Hash(data_)},
                              {"X-Jeb-Date", QUVUtil::FormatUtcNowISO8601()}};
        std::string to_sign = "PUT\n" + QUVUtil::GetCanonicalQueryString(query) + "\n" +
                              QUVUtil::GetCanonicalHeaders(headers);
        headers.emplace_back("Authorization", QUVUtil::Sha256Hex(state_.secret_key, to_sign));
        auto self = shared_from_this();
        std::string address = QUVRequest::kivoQuvFileURL;
        // data_ is copied, not moved: after an expired token the job sends the same bytes again.
        WebRequest* w = WebRequest::Put(address, data_, std::move(query), std::move(headers),
                                        [self, address](const std::shared_ptr<HttpRequest>& r) { self->OnUpload(address, *r); });
        w->timeout = state_.request_timeout;
        w->content_type = state_.content_type;
        w->StartRequest();
    }

private:
    void OnAkSk(const std::string& address, const HttpRequest& r) {
        KIVOLog::Log("kivoAuthFileURL=" + address);
        KIVOLog::Log(OvraEngine::Format("QUV -> RequestAkSk: code = {0}", r.responseCode()));
        // The body carries the secret key, so it is masked before it reaches the log.
        if (!r.text().empty()) KIVOLog::Log("QUV -> RequestAkSk: text = " + QUVUtil::MaskSecret(r.text()));
        if (r.responseCode() == 200 && !r.text().empty() && r.error().empty()) {
            AuthResponse auth(r);
            if (auth.success) {
                // On a repeat, the new pair replaces the expired one before Upload signs with it.
                state_.access_key = auth.AccessKeyId;
                state_.secret_key = auth.SecretAccessKey;
                Upload();
                return;
            }
        }
        // Reached on a transport error, a status other than 200, an empty body or a reply without
        // both keys. The job ends here with an empty file address and does not ask again.
        Finish(QUVResult(r, ""));
    }

    void OnUpload(const std::string& address, const HttpRequest& r) {
        KIVOLog::Log("kivoQuvFileURL=" + address);
        KIVOLog::Log(OvraEngine::Format("QUV -> uploadFile: code = {0}", r.responseCode()));
        if (!r.text().empty()) KIVOLog::Log("QUV -> uploadFile: text = " + r.text());
        std::string file_url;
        if (r.responseCode() == 200 && !r.text().empty() && r.error().empty()) {
            UploadResponse up(r);
            if (up.success) {
                state_.aksk_request_times = 0;
                file_url = up.Location;
            } else if (up.code == kTokenExpired) {
                KIVOLog::Log("token过期，重新请求aksk");
                // With a limit of 3 and the counter at 2, one more key request goes out and the
                // counter becomes 3; the next expired reply then ends the job.
                if (state_.aksk_request_times < state_.aksk_request_max_times) {
                    ++state_.aksk_request_times;
                    RequestAkSk();
                    return;
                }
                KIVOLog::Log("token过期，重新请求aksk的次数已经超过最大请求次数，不允许再请求");
            }
        }
        // file_url is still empty here unless the upload succeeded, which is how the callback can
        // tell the two apart.
        Finish(QUVResult(r, file_url));
    }

    // Ends the job. The callback is taken out of the member before the call, so it runs at most
    // once, and an exception from it is logged and not passed to the request that called in.
    void Finish(const QUVResult& result) {
        if (!callback_) return;
        QUVDelegate cb = std::move(callback_);
        callback_ = nullptr;
        try {
            cb(result);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }

    // Holds two kinds of key: key signs the key request and stays the same, while access_key and
    // secret_key come from the server and sign the PUT.
    QUVUploadState state_;
    Bytes data_;
    QUVDelegate callback_;
};

}  // namespace

// ---- responses ---------------------------------------------------------------------------

Response::Response(const HttpRequest& request)
    : ResponseHeaders(request.responseHeaders()),
      ResponseCode(request.responseCode()),
      error_(request.error()),
      raw_result_(request.text()) {}

// Lets a reply text be parsed without a request; it counts as status 200.
Response::Response(std::string raw_result) : ResponseCode(200), raw_result_(std::move(raw_result)) {}

AuthResponse::AuthResponse(const HttpRequest& request) : Response(request) { Read(); }
AuthResponse::AuthResponse(std::string raw_result) : Response(std::move(raw_result)) { Read(); }

// Takes the pair only when both members are present; with one missing, neither field is changed
// and success is not set.
void AuthResponse::Read() {
    json doc;
    const json* data = ReadReply(*this, doc);
    if (!data) return;
    auto ak = data->find("ak");
    auto sk = data->find("sk");
    if (ak != data->end() && sk != data->end()) {
        AccessKeyId = MemberText(*ak);
        SecretAccessKey = MemberText(*sk);
        success = true;
    }
}

UploadResponse::UploadResponse(const HttpRequest& request) : Response(request) { Read(); }
UploadResponse::UploadResponse(std::string raw_result) : Response(std::move(raw_result)) { Read(); }

void UploadResponse::Read() {
    json doc;
    const json* data = ReadReply(*this, doc);
    if (!data) return;
    auto loc = data->find("Location");
    // Location is the one member an upload reply must have. The four read below are optional and
    // keep their earlier value when absent.
    if (loc == data->end()) return;
    Location = MemberText(*loc);
    auto take = [data](const char* name, std::string& out) {
        if (auto it = data->find(name); it != data->end()) out = MemberText(*it);
    };
    take("ETag", ETag);
    take("RequestId", RequestId);
    take("Key", Key);
    take("Bucket", Bucket);
    success = true;
}

// ---- log and helpers ---------------------------------------------------------------------

void KIVOLog::Log(const std::string& text) {
    if (LoggingEnabled) Debug::Log("QZLog " + text);
}

std::string QUVUtil::FormatUtcISO8601(double seconds) {
    // floor, not a bare cast, keeps times before 1970 right: -0.5 becomes -1 and prints as
    // 1969-12-31T23:59:59Z, where a cast would give 0.
    std::time_t t = static_cast<std::time_t>(std::floor(seconds));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string QUVUtil::FormatUtcNowISO8601() { return FormatUtcISO8601(ovra::NativeAppUtils::GetTimeStamp()); }

// Keeps letters, digits and - . _ ~ and writes every other byte as % and two upper-case hex
// digits, so "a b/" becomes "a%20b%2F". It works on bytes: a UTF-8 character of two bytes gives
// two escapes.
std::string QUVUtil::URLEscapeDataEncode(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Encodes first and sorts the finished "name=value" items, so the order of the parameters has no
// effect on the signature. {key: "x y", ak: "1"} gives "ak=1&key=x%20y"; an empty value keeps its
// "=".
std::string QUVUtil::GetCanonicalQueryString(const Parameters& parameters) {
    std::vector<std::string> items;
    for (const auto& [name, value] : parameters)
        items.push_back(URLEscapeDataEncode(name) + "=" + (value.empty() ? "" : URLEscapeDataEncode(value)));
    std::sort(items.begin(), items.end());
    return Join(items, "&");
}

// Names are trimmed, lower-cased and encoded, values trimmed and encoded, then the lines are
// sorted. " Host " with "a:b" becomes "host:a%3Ab". A header without a name is left out, and a
// missing value counts as empty.
std::string QUVUtil::GetCanonicalHeaders(const std::vector<std::pair<std::string, std::optional<std::string>>>& headers) {
    std::vector<std::string> items;
    for (const auto& [name, value] : headers) {
        if (name.empty()) continue;
        items.push_back(URLEscapeDataEncode(Lower(TrimText(name))) + ":" +
                        URLEscapeDataEncode(TrimText(value.value_or(""))));
    }
    std::sort(items.begin(), items.end());
    return Join(items, "\n");
}

std::string QUVUtil::GetCanonicalHeaders(const Parameters& headers) {
    // The optional-valued type selects the other overload, so both forms follow the same rules.
    std::vector<std::pair<std::string, std::optional<std::string>>> h(headers.begin(), headers.end());
    return GetCanonicalHeaders(h);
}

// A keyed HMAC, not a plain hash. The key is used as raw bytes, and the 32-byte result comes out
// as 64 lower-case hex digits.
std::string QUVUtil::Sha256Hex(const std::string& signingKey, const std::string& stringToSign) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), signingKey.data(), static_cast<int>(signingKey.size()),
              reinterpret_cast<const unsigned char*>(stringToSign.data()), stringToSign.size(), mac, &len))
        throw std::runtime_error("HMAC-SHA256 failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[mac[i] >> 4];
        out += hex[mac[i] & 15];
    }
    return out;
}

std::string QUVUtil::MD5Hash(const Bytes& data) {
    return ovra::NativeAppUtils::MD5(std::string(data.begin(), data.end()));
}

namespace {

// Whether the JSON string literal `lit` (quotes included) reads "sk", however it is spelt: the
// reply reader decodes escapes such as "s\u006b", so the masking must see through them too.
bool ReadsSk(std::string_view lit) {
    // Two quotes and two letters are the shortest literal that can match.
    if (lit.size() < 4 || lit.front() != '"' || lit.back() != '"') return false;
    const size_t close = lit.size() - 1;
    std::string decoded;
    for (size_t k = 1; k < close; ++k) {
        char c = lit[k];
        if (c == '\\') {
            if (k + 1 >= close) return false;
            const char e = lit[++k];
            if (e == 'u') {
                if (k + 4 >= close) return false;
                unsigned v = 0;
                for (int d = 0; d < 4; ++d) {
                    const char h = lit[++k];
                    const int x = std::isxdigit(static_cast<unsigned char>(h))
                                      ? (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (std::tolower(h) - 'a' + 10))
                                      : -1;
                    if (x < 0) return false;
                    v = v * 16 + static_cast<unsigned>(x);
                }
                // Neither letter lies outside ASCII, and the cast to char below needs a small
                // value.
                if (v > 0x7F) return false;
                c = static_cast<char>(v);
            } else if (e == '"' || e == '\\' || e == '/') {
                c = e;
            } else {
                return false;  // the other escapes stand for control characters
            }
        }
        decoded += c;
        // A third character already rules out a match, so long names are dropped early.
        if (decoded.size() > 2) return false;
    }
    return decoded == "sk";
}

}  // namespace

std::string QUVUtil::MaskSecret(const std::string& body) {
    // Works on the text itself so that a reply that is not valid JSON (or is cut off) is masked
    // too: every value of a member whose name reads "sk" becomes "***". Every quote is tried as
    // the start of a name, so a cut-off or stray quote cannot hide one.
    constexpr size_t kLongestName = 32;  // more than any spelling of "sk" needs
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::string out;
    // Start of the text not yet copied to out; everything before it has been written or masked.
    size_t pos = 0;
    for (size_t hit = body.find('"'); hit != std::string::npos; hit = body.find('"', hit + 1)) {
        // Skips quotes that lie inside a value already replaced.
        if (hit < pos) continue;
        size_t close = hit + 1;
        while (close < body.size() && close - hit <= kLongestName && body[close] != '"') close += body[close] == '\\' ? 2 : 1;
        // An escape moves close by two, so it can step past the end of a cut-off body; the size
        // test has to come before the access.
        if (close >= body.size() || body[close] != '"') continue;
        if (!ReadsSk(std::string_view(body).substr(hit, close + 1 - hit))) continue;
        size_t i = close + 1;
        while (i < body.size() && space(body[i])) ++i;
        // Without a colon the text is not a member name: in {"a":"sk"} the "sk" is a value and
        // stays.
        if (i >= body.size() || body[i] != ':') continue;
        ++i;
        while (i < body.size() && space(body[i])) ++i;
        size_t end = i;
        if (end < body.size() && body[end] == '"') {
            // Stepping over the character after a backslash keeps an escaped quote from ending the
            // value early, which would leave the rest of the secret visible.
            for (++end; end < body.size() && body[end] != '"'; ++end)
                if (body[end] == '\\') ++end;
            // Includes the closing quote. For a value that is cut off, end may have passed the end
            // of the body, and min brings it back, so the whole rest is masked.
            end = std::min(end + 1, body.size());
        } else {
            while (end < body.size() && body[end] != ',' && body[end] != '}' && body[end] != ']' && !space(body[end])) ++end;
        }
        // Copies the text up to the value, with the name, colon and blanks as they were:
        // {"ak":"A","sk":"B"} becomes {"ak":"A","sk":"***"}.
        out.append(body, pos, i - pos);
        out += "\"***\"";
        pos = end;
        // The loop searches from hit + 1, so this resumes at the first character after the value.
        hit = end == 0 ? 0 : end - 1;
    }
    // Adds the text after the last masked value, or the whole body when nothing matched.
    out.append(body, pos, std::string::npos);
    return out;
}

// ---- request component -------------------------------------------------------------------

OvraEngine::GameObject* RequestFactory::RequestGameObject() {
    if (!_requestGameObject) _requestGameObject = OvraEngine::GameObject::Create("KIVOYOQGameObject");
    return _requestGameObject.Get();
}

// Only fills in the component; nothing is sent until StartRequest. The game object owns the
// result, so the caller must not delete it.
WebRequest* WebRequest::Get(const std::string& url, Parameters formData, Parameters headers, Callback callback) {
    auto* w = RequestFactory::RequestGameObject()->AddComponent<WebRequest>();
    w->url = url;
    w->httpMethod = "GET";
    w->formData = std::move(formData);
    w->headers = std::move(headers);
    w->callback = std::move(callback);
    return w;
}

WebRequest* WebRequest::Put(const std::string& url, Bytes fileData, Parameters formData, Parameters headers,
                            Callback callback) {
    auto* w = RequestFactory::RequestGameObject()->AddComponent<WebRequest>();
    w->url = url;
    w->httpMethod = "PUT";
    w->fileData = std::move(fileData);
    // For a PUT too these parameters go into the address; the body is fileData alone.
    w->formData = std::move(formData);
    w->headers = std::move(headers);
    w->callback = std::move(callback);
    return w;
}

// For "u" with a=1 and b=2 this builds "u?a=1&b=2&" and drops the last character. Without
// parameters that character is the "?" or "&" just added, so the address comes back unchanged.
std::string WebRequest::FullAddress(const std::string& url, const Parameters& formData) {
    std::string out = url;
    out += url.find('?') != std::string::npos ? "&" : "?";
    for (const auto& [name, value] : formData)
        out += QUVUtil::URLEscapeDataEncode(name) + "=" + QUVUtil::URLEscapeDataEncode(value) + "&";
    out.pop_back();
    return out;
}

void WebRequest::StartRequest() { StartCoroutine(Run()); }

OvraEngine::Coroutine WebRequest::Run() {
    std::string address = FullAddress(url, formData);
    std::shared_ptr<HttpRequest> request;
    if (httpMethod == "PUT") {
        request = HttpRequest::Put(address, fileData);
        // True when the two names are equal without regard to case, as HTTP header names are
        // compared.
        auto drop = [](std::string_view a, std::string_view b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                       return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
                   });
        };
        // Content-Type is set from content_type below, and the length and host are left to the
        // HTTP client.
        std::erase_if(headers, [&](const auto& h) {
            return drop(h.first, "Content-Type") || drop(h.first, "Content-Length") || drop(h.first, "Host");
        });
    } else {
        request = HttpRequest::Get(address);
    }
    for (const auto& [name, value] : headers) request->SetRequestHeader(name, value);
    if (httpMethod == "PUT" && !content_type.empty()) request->SetRequestHeader("Content-Type", content_type);
    request->set_timeout(timeout);
    co_await request->Send();
    // A failed request still goes on to the callback, which is how the upload job learns of it and
    // ends.
    if (!request->error().empty()) Debug::LogError(request->error());
    Callback cb = std::move(callback);
    callback = nullptr;
    if (cb) {
        // An exception let through here would skip the Destroy call below and leave the component
        // on the shared object.
        try {
            cb(request);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
    // Must stay last, since the members are not to be used once the component is destroyed.
    OvraEngine::Object::Destroy(this);
}

// ---- entry points ------------------------------------------------------------------------

void QUVRequest::SetBuiltInTextReader(TextAssetReader reader) {
    // A null reader puts the default one back.
    TextReader() = reader ? std::move(reader) : TextAssetReader(DefaultTextReader);
}

// A given address wins over the "kivoquv" asset. When the asset yields no address, kivoURL keeps
// its earlier value and both endpoints are rebuilt from that.
void QUVRequest::Init(const std::string& uploadUrl) {
    if (uploadUrl.empty()) {
        std::optional<std::string> text;
        try {
            // The reader can be one installed from outside, so an exception from it is logged and
            // treated as a missing asset.
            text = TextReader()("kivoquv");
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
        if (text && !text->empty()) {
            json doc = json::parse(*text, nullptr, false);
            QUVConfig config;
            if (doc.is_object() && doc.contains("kivo_url") && doc["kivo_url"].is_string())
                config.kivo_url = doc["kivo_url"].get<std::string>();
            else
                Debug::LogError("QUV: the kivoquv asset has no kivo_url");
            if (!config.kivo_url.empty()) kivoURL = config.kivo_url;
        }
    } else {
        kivoURL = uploadUrl;
    }
    // Plain joining: a base of "u" gives "u/api/sts", so the base should not end in a slash.
    kivoAuthFileURL = kivoURL + "/api/sts";
    kivoQuvFileURL = kivoURL + "/api/upload";
}

// Bad arguments throw before a request is made. The bytes are copied into the job, so the caller's
// buffer need not outlive the call. Without a callback the upload still runs, but its result is
// dropped.
void QUVRequest::uploadFile(const Bytes& fileData, const std::string& bucket, const std::string& key,
                            const std::string& fileName, QUVDelegate callback) {
    if (fileData.empty()) throw std::invalid_argument("fileData cannot be null or empty!");
    if (bucket.empty()) throw std::invalid_argument("bucket cannot be null or empty!");
    if (key.empty()) throw std::invalid_argument("key cannot be null or empty!");
    if (fileName.empty()) throw std::invalid_argument("fileName cannot be null or empty!");
    QUVUploadState state;
    state.bucket = bucket;
    state.key = key;
    state.file_name = fileName;
    state.content_type = QUVSetting::content_type;
    state.inseconds = QUVSetting::inseconds;
    state.aksk_request_max_times = QUVSetting::aksk_request_max_times;
    state.request_timeout = QUVSetting::request_timeout;
    // The temporary shared_ptr is gone after this statement; from then on the request's callback
    // holds the job.
    std::make_shared<UploadJob>(std::move(state), fileData, std::move(callback))->RequestAkSk();
}

}  // namespace ovra::KIVOQUV
