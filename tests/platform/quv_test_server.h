// A stand-in for the object-storage service on 127.0.0.1: checks each request's signature and
// Content-MD5 with its own code (not the client's) and answers from a script of replies.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quv_test {

// Two digits are written per byte, zero-padded and in lower case, so 0x0a becomes "0a". The case
// matters because signatures and digests are compared as plain strings. The three-char buffer
// holds the two digits and the terminator.
inline std::string Hex(const unsigned char* p, size_t n) {
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        out += b;
    }
    return out;
}

// The key and text are passed with explicit lengths, so embedded zero bytes are signed too.
// SHA-256 gives 32 bytes, hence a 64-character result.
inline std::string HmacSha256Hex(const std::string& key, const std::string& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &len);
    return Hex(mac, len);
}

// Hex text of 32 characters, not the base64 form that the HTTP standard uses for Content-MD5; the
// header a client sends has to match this form.
inline std::string Md5Hex(const std::string& data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md, &len, EVP_md5(), nullptr);
    return Hex(md, len);
}

// Percent-encoding of everything outside the unreserved set.
inline std::string Escape(const std::string& s) {
    static const std::string unreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    std::string out;
    char b[4];
    // The unsigned type keeps bytes above 0x7f from sign-extending in the format call: 0xC3
    // becomes "%C3", which with its terminator fills the four-char buffer.
    for (unsigned char c : s) {
        if (unreserved.find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(b, sizeof b, "%%%02X", c);
            out += b;
        }
    }
    return out;
}

// Escaping comes before sorting, and whole "key=value" items are sorted rather than keys. That
// decides the order when one key is a prefix of another: "a-b=1" comes before "a=1" because '-'
// sorts below '='. A value such as "x y" appears as "x%20y".
inline std::string CanonicalQuery(const httplib::Params& params) {
    std::vector<std::string> items;
    for (const auto& [k, v] : params) items.push_back(Escape(k) + "=" + Escape(v));
    std::sort(items.begin(), items.end());
    std::string out;
    for (const auto& i : items) out += (out.empty() ? "" : "&") + i;
    return out;
}

// An upload whose signature was accepted. The bucket is the one its access key was issued for,
// looked up on the server, not something the upload request states.
struct Upload {
    std::string key;
    std::string bucket_of_ak;
    std::string body;
};

// Runs an HTTP server on its own thread. A token request signed with a bucket key yields an ak/sk
// pair kept in secrets_, and an upload must then be signed with that sk. Handlers run on server
// threads while the test reads results, so m_ guards the records, queues and flags.
class StorageServer {
public:
    // Signing keys the service knows, by bucket.
    explicit StorageServer(std::map<std::string, std::string> bucket_keys) : bucket_keys_(std::move(bucket_keys)) {
        // One request per connection, so no worker is left waiting on an idle kept-alive
        // connection at shutdown.
        server_.set_keep_alive_max_count(1);
        server_.Get("/api/sts", [this](const httplib::Request& req, httplib::Response& res) { OnToken(req, res); });
        server_.Put("/api/upload", [this](const httplib::Request& req, httplib::Response& res) { OnUpload(req, res); });
        // The system picks a free port, and binding before the thread starts means base() already
        // has the right number when the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    // Release has to come first: a token handler still waiting on cv_ would keep the server from
    // winding down, and the join would hang.
    ~StorageServer() {
        Release();
        server_.stop();
        thread_.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Scripted replies; when a queue is empty the service answers success.
    void QueueTokenReply(std::string body) {
        std::lock_guard l(m_);
        token_replies_.push_back(std::move(body));
    }
    void QueueUploadReply(std::string body) {
        std::lock_guard l(m_);
        upload_replies_.push_back(std::move(body));
    }
    // Affects token requests that arrive from now on. They are counted, but skip the signature
    // check and the reply queue, and get "{}" once Release is called.
    void StallTokens() {
        std::lock_guard l(m_);
        stall_ = true;
    }
    void Release() {
        {
            // The flag changes under the mutex so that a handler between testing it and going to
            // sleep can't miss the notification.
            std::lock_guard l(m_);
            released_ = true;
        }
        cv_.notify_all();
    }
    // The count is raised before the handler waits and isn't lowered afterwards, so this stays
    // true after Release.
    bool stalled_one() {
        std::lock_guard l(m_);
        return stalled_count_ > 0;
    }

    int token_requests() {
        std::lock_guard l(m_);
        return token_requests_;
    }
    // Returns a copy made under the lock, so the caller can walk it while handlers go on adding.
    std::vector<Upload> uploads() {
        std::lock_guard l(m_);
        return uploads_;
    }
    std::vector<std::string> problems() {
        std::lock_guard l(m_);
        return problems_;
    }

private:
    // The caller must already hold m_, as both handlers do; locking here again would deadlock,
    // since std::mutex is not recursive.
    void Problem(std::string p) { problems_.push_back(std::move(p)); }

    void OnToken(const httplib::Request& req, httplib::Response& res) {
        std::unique_lock l(m_);
        ++token_requests_;
        if (stall_) {
            ++stalled_count_;
            // Waiting gives up the mutex, which is why this handler uses unique_lock; the test can
            // still poll stalled_one and call Release.
            cv_.wait(l, [this] { return released_; });
            res.set_content("{}", "application/json");
            return;
        }
        std::string bucket = req.get_param_value("bucket");
        std::string date = req.get_header_value("X-Jeb-Date");
        std::string to_sign = "GET\n" + CanonicalQuery(req.params) + "\nx-jeb-date:" + Escape(date);
        auto key = bucket_keys_.find(bucket);
        // The end() test comes first so that an unknown bucket is refused without touching
        // key->second.
        if (key == bucket_keys_.end() || req.get_header_value("Authorization") != HmacSha256Hex(key->second, to_sign)) {
            Problem("token signature for bucket " + bucket);
            res.status = 403;
            return;
        }
        // Only recorded; the request still gets a token.
        if (req.get_param_value("inseconds").empty()) Problem("token request without inseconds");
        // Counts accepted requests only, so the first gives AK1 with SK-secret-1 even if refused
        // requests came before it.
        ++issued_;
        std::string ak = "AK" + std::to_string(issued_);
        std::string sk = "SK-secret-" + std::to_string(issued_);
        secrets_[ak] = {sk, bucket};
        std::string body = "{\"retCode\":0,\"retMsg\":\"ok\",\"data\":{\"ak\":\"" + ak + "\",\"sk\":\"" + sk + "\"}}";
        // A scripted reply replaces just the body. The generated pair has already been stored, and
        // one queued reply is used per accepted request, oldest first.
        if (!token_replies_.empty()) {
            body = token_replies_.front();
            token_replies_.pop_front();
        }
        res.set_content(body, "application/json");
    }

    void OnUpload(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard l(m_);
        std::string ak = req.get_param_value("ak");
        std::string key = req.get_param_value("key");
        auto secret = secrets_.find(ak);
        std::string md5 = req.get_header_value("Content-MD5");
        // A wrong digest or content type is noted without refusing the upload; only the signature
        // check below leads to a 403.
        if (md5 != Md5Hex(req.body)) Problem("Content-MD5 of " + key);
        if (req.get_header_value("Content-Type") != "application/octet-stream") Problem("Content-Type of " + key);
        // The length is taken from the body that arrived, while the digest is the header's value
        // as sent.
        std::string to_sign = "PUT\n" + CanonicalQuery(req.params) + "\ncontent-length:" +
                              std::to_string(req.body.size()) + "\ncontent-md5:" + Escape(md5) +
                              "\nx-jeb-date:" + Escape(req.get_header_value("X-Jeb-Date"));
        if (secret == secrets_.end() || req.get_header_value("Authorization") != HmacSha256Hex(secret->second.first, to_sign)) {
            Problem("upload signature of " + key);
            res.status = 403;
            return;
        }
        // Recorded before a scripted reply is chosen, so an upload answered with a scripted
        // failure still shows up in uploads().
        uploads_.push_back({key, secret->second.second, req.body});
        std::string body = "{\"retCode\":0,\"retMsg\":\"ok\",\"data\":{\"Location\":\"http://files/" + key +
                           "\",\"ETag\":\"e\",\"RequestId\":\"r\",\"Key\":\"" + key + "\",\"Bucket\":\"b\"}}";
        if (!upload_replies_.empty()) {
            body = upload_replies_.front();
            upload_replies_.pop_front();
        }
        res.set_content(body, "application/json");
    }

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, std::string> bucket_keys_;
    std::map<std::string, std::pair<std::string, std::string>> secrets_;  // ak -> (sk, bucket)
    std::deque<std::string> token_replies_, upload_replies_;
    std::vector<Upload> uploads_;
    std::vector<std::string> problems_;
    int token_requests_ = 0;
    int issued_ = 0;
    bool stall_ = false;
    bool released_ = false;
    int stalled_count_ = 0;
};

}  // namespace quv_test
