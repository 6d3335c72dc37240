/*
 * Runs an OpenSSL client session over an in-memory socket, so that its owner polls instead of
 * blocking. Init starts a handshake thread and a collector thread that gathers outgoing ciphertext
 * for MockServerRecv, while MockServerSend feeds incoming ciphertext. The owner must keep calling
 * Update: once the handshake has ended, it starts the read loop that fills the buffer behind Recv
 * and sends the plaintext queued by Send. ssl_mutex_ guards the session, two atomic flags guard
 * the collection buffers, and Destroy ends the pipes before joining the threads.
 */
#include "platform/tls/mock_ssl.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/tls/pinned_key.h"
#include "platform/tls/tls_log.h"

namespace ovra {

// ---- jobs -----------------------------------------------------------------------------------

TlsJob::TlsJob(std::function<void()> work) {
    // Counted before the thread exists, so a job that has not started yet is counted too.
    running_.fetch_add(1, std::memory_order_acq_rel);
    // Starting a thread can throw; without the catch below, running_ would stay one too high for
    // good.
    try {
        thread_ = std::thread([this, work = std::move(work)] {
            // An exception leaving work() would end the process through std::terminate, which is
            // why the loops given to TlsJob in this file catch std::exception themselves.
            work();
            running_.fetch_sub(1, std::memory_order_acq_rel);
            // Stored last and with release order, so a reader that acquires it also sees
            // everything work() wrote, and running_ has already dropped.
            done_.store(true, std::memory_order_release);
        });
    } catch (...) {
        running_.fetch_sub(1, std::memory_order_acq_rel);
        throw;
    }
}

// Destroying a joinable std::thread terminates the process, so the destructor waits. Whatever
// work() is blocked on must be ended first, or this wait does not return.
TlsJob::~TlsJob() { Join(); }

void TlsJob::Join() {
    // After a join the thread is no longer joinable, so the explicit Join in Update and the later
    // one in the destructor do not clash.
    if (thread_.joinable()) thread_.join();
}

// ---- collection buffers ---------------------------------------------------------------------

void AppendToCollectionBuffer(std::vector<std::uint8_t>& buffer, std::int32_t& offset,
                              const std::uint8_t* block, std::int32_t block_length) {
    if (block_length <= 0) return;
    // offset counts the valid bytes at the front and must lie between 0 and buffer.size(); the
    // rest of the vector is free room.
    const std::size_t room = buffer.size() - static_cast<std::size_t>(offset);
    const auto block_size = static_cast<std::size_t>(block_length);
    if (room < block_size) {
        // Doubles, or grows to more when the block needs it. With size 4096 and offset 4000 there
        // are 96 bytes of room: a block of 200 gives max(8192, 4296) = 8192, a block of 5000 gives
        // max(8192, 9096) = 9096.
        const std::size_t grown = std::max(2 * buffer.size(), buffer.size() + block_size);
        // offset is a 32-bit signed count, so the buffer may not outgrow it. The throw comes
        // before any change and leaves buffer and offset as they were.
        if (grown > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::length_error("collection buffer is full");
        std::vector<std::uint8_t> bigger(grown);
        std::memcpy(bigger.data(), buffer.data(), static_cast<std::size_t>(offset));
        buffer.swap(bigger);
    }
    std::memcpy(buffer.data() + offset, block, block_size);
    offset += block_length;
}

// ---- the shared client context ----------------------------------------------------------------

namespace {

// Empties the calling thread's error queue, oldest entry first, joined with "; ". A second call in
// a row therefore yields only the fallback text.
std::string OpenSslErrors() {
    std::string text;
    unsigned long code;
    char line[256];
    while ((code = ERR_get_error()) != 0) {
        ERR_error_string_n(code, line, sizeof line);
        if (!text.empty()) text += "; ";
        text += line;
    }
    return text.empty() ? std::string("no further detail") : text;
}

// The pin alone decides: OpenSSL's own chain and host checks are replaced, not consulted.
int VerifyWithPin(X509_STORE_CTX* store, void*) {
    // The way back from OpenSSL's callback to the object: the store context carries its SSL, and
    // the SSL carries the MockSsl pointer that Init stored as app data.
    auto* session = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const auto* owner = session ? static_cast<const MockSsl*>(SSL_get_app_data(session)) : nullptr;
    const X509* leaf = X509_STORE_CTX_get0_cert(store);
    // Returning 1 accepts the server. A missing session or owner falls through to the refusal
    // below.
    if (owner != nullptr && owner->ValidateServerCertificate(leaf)) return 1;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

SSL_CTX* ClientContext() {
    // Built on first use and shared by all sessions; the static initialisation is thread-safe. A
    // failed creation is remembered too, so a null context stays null for the rest of the process.
    static SSL_CTX* const context = [] {
        SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
        if (ctx == nullptr) return ctx;
        // For a client, SSL_VERIFY_PEER is what makes a refusal by the callback abort the
        // handshake; with verification off, the handshake would carry on regardless.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_cert_verify_callback(ctx, VerifyWithPin, nullptr);
        return ctx;
    }();
    return context;
}

// The session's BIO is the socket stream itself: writes go straight into the out-pipe (they never
// block) and reads take what the in-pipe holds without waiting, answering "try again" when it is
// empty. The jobs then wait for the in-pipe without the session lock. No bytes are staged in
// memory BIOs and copied out again.
int PipeWrite(BIO* bio, const char* data, int length) {
    // A retry flag left from an earlier call would make SSL_get_error report a failed write as
    // "try again".
    BIO_clear_retry_flags(bio);
    auto* stream = static_cast<MockSocketStream*>(BIO_get_data(bio));
    if (stream == nullptr || length < 0) return -1;
    if (length == 0) return 0;
    try {
        stream->Write(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length), 0, length);
    } catch (...) {
        return -1;  // never let a C++ exception cross OpenSSL's C frames
    }
    return length;
}

int PipeRead(BIO* bio, char* out, int length) {
    BIO_clear_retry_flags(bio);
    auto* stream = static_cast<MockSocketStream*>(BIO_get_data(bio));
    if (stream == nullptr || out == nullptr || length <= 0) return 0;
    std::int32_t n;
    try {
        n = stream->TryRead(reinterpret_cast<std::uint8_t*>(out), static_cast<std::size_t>(length), 0, length);
    } catch (...) {
        return -1;
    }
    // The retry flag is what SSL_get_error turns into SSL_ERROR_WANT_READ, the signal on which the
    // job loops go and wait. A bare -1 would count as a failure.
    if (n < 0) {
        BIO_set_retry_read(bio);
        return -1;
    }
    return n;  // 0: the pipe is destroyed, the end of the stream
}

// OpenSSL flushes the BIO during the handshake and needs a success answer. Writes are already in
// the pipe by then, so there is nothing left to do.
long PipeCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int PipeCreate(BIO* bio) {
    // BIO_read and BIO_write refuse to work on a BIO that is not marked initialised.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* PipeMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "ovra socket stream");
        if (m != nullptr) {
            BIO_meth_set_write(m, PipeWrite);
            BIO_meth_set_read(m, PipeRead);
            BIO_meth_set_ctrl(m, PipeCtrl);
            BIO_meth_set_create(m, PipeCreate);
        }
        return m;
    }();
    return method;
}

constexpr const char* kSendSumMessage = "The sum of offset and count is greater than the bytes length";

}  // namespace

// ---- MockSsl ----------------------------------------------------------------------------------

MockSsl::MockSsl() : MockSsl(PinnedKeySetting::ExpectedDigest()) {}

MockSsl::MockSsl(std::string expected_digest)
    : expected_digest_(std::move(expected_digest)),
      recv_buffer(kRecvBufferStart),
      server_recv_buffer(kServerRecvBufferStart) {
    if (!IsPinnedKeyDigestText(expected_digest_))
        throw std::invalid_argument("the pinned key digest must be 32 lowercase hexadecimal digits");
}

MockSsl::~MockSsl() { Destroy(); }

// Reached through VerifyWithPin from inside SSL_do_handshake, so it runs on the handshake thread
// with ssl_mutex_ held and must not take that lock again.
bool MockSsl::ValidateServerCertificate(const X509* certificate) const {
    if (check_(certificate, expected_digest_)) return true;
    const std::string seen = PublicKeyDigest(certificate);
    TlsLogError("MockSsl: the server key of " + host_ + " does not match the pinned key (its digest is " +
                (seen.empty() ? std::string("unreadable") : seen) + ")");
    return false;
}

void MockSsl::Init(const std::string& host) {
    if (auth_result) throw std::invalid_argument("already is authenticating");
    if (destroyed) throw std::logic_error("MockSsl.Init: the object is destroyed");
    // Update resets auth_result when the handshake ends; from then on sock, which is never
    // cleared, marks the object as used.
    if (sock) throw std::logic_error("MockSsl.Init: the object is already initialised; use a new MockSsl per connection");

    SSL_CTX* ctx = ClientContext();
    BIO_METHOD* method = PipeMethod();
    if (ctx == nullptr || method == nullptr)
        throw std::runtime_error("MockSsl.Init: no TLS context: " + OpenSslErrors());
    auto stream = std::make_unique<MockSocketStream>();
    SSL* session = SSL_new(ctx);
    BIO* bio = BIO_new(method);
    if (session == nullptr || bio == nullptr) {
        // Either pointer may be null here; both free functions accept that.
        SSL_free(session);
        BIO_free(bio);
        throw std::runtime_error("MockSsl.Init: out of memory: " + OpenSslErrors());
    }
    // The BIO keeps a bare pointer. Moving the unique_ptr into sock below does not move the stream
    // itself, so the pointer stays valid, but sock has to outlive the session.
    BIO_set_data(bio, stream.get());
    SSL_set_bio(session, bio, bio);  // one BIO both ways; the session owns it
    SSL_set_connect_state(session);
    // VerifyWithPin reads this pointer back, so the object must stay at the same address while the
    // session exists.
    SSL_set_app_data(session, this);
    // An empty host is allowed and simply sends no server name.
    if (!host.empty() && SSL_set_tlsext_host_name(session, host.c_str()) != 1) {
        // The session already owns the BIO, so this frees both.
        SSL_free(session);
        ERR_clear_error();
        throw std::invalid_argument("MockSsl.Init: invalid host name \"" + host + "\"");
    }

    host_ = host;
    sock = std::move(stream);
    ssl = session;
    // Drops bytes that Send queued before Init.
    cached_send.reset();
    // Threads start last, because they use ssl, sock and host_ at once. The collector runs
    // alongside the handshake, whose own messages also have to reach the network.
    auth_result = std::make_unique<TlsJob>([this, host] { Authenticate(host); });
    server_recv_result = std::make_unique<TlsJob>([this] { _server_recv(); });
}

void MockSsl::Authenticate(std::string targetHost) {
    bool success = false;
    try {
        for (;;) {
            int result;
            int error;
            std::string detail;
            {
                // Held for the OpenSSL calls only and released before the wait below, so that
                // Destroy can take it while the handshake waits for the network.
                std::lock_guard<std::mutex> lock(ssl_mutex_);
                // SSL_get_error also looks at this thread's error queue, so leftovers would turn a
                // plain "try again" into a failure.
                ERR_clear_error();
                result = SSL_do_handshake(ssl);
                error = SSL_get_error(ssl, result);
                if (result != 1 && error != SSL_ERROR_WANT_READ) {
                    detail = ERR_peek_error() != 0 ? OpenSslErrors()
                                                   : std::string("the connection ended during the handshake");
                    ERR_clear_error();
                }
            }
            if (result == 1) {
                success = true;
                break;
            }
            // WaitReadable returning false means that no more bytes will come, so control falls
            // through to the end of the loop.
            if (error == SSL_ERROR_WANT_READ && sock->WaitReadable()) continue;
            // Ended by Destroy: the owner closed it, nothing went wrong.
            if (!sock->in_stream().IsQuit())
                TlsLogError("MockSsl: the handshake with " + targetHost + " failed: " + detail);
            break;
        }
    } catch (const std::exception& e) {
        TlsLogError("MockSsl: the handshake with " + targetHost + " failed: " + e.what());
        success = false;
    }
    // Written before the job reports itself done; Update reads it only after joining this thread.
    auth_success = success;
}

void MockSsl::_recv() {
    try {
        std::vector<std::uint8_t> work(kRecvBlock);
        for (;;) {
            int result;
            int error;
            std::string detail;
            {
                // The lock is free again while the loop waits for input, which lets Send encrypt
                // in the meantime.
                std::lock_guard<std::mutex> lock(ssl_mutex_);
                ERR_clear_error();
                result = SSL_read(ssl, work.data(), kRecvBlock);
                error = SSL_get_error(ssl, result);
                if (result <= 0 && error == SSL_ERROR_SSL) detail = OpenSslErrors();
                ERR_clear_error();
            }
            if (result > 0) {
                // Decrypted bytes go to a private block first, so the flag is held just for the
                // append and not during SSL_read.
                TakeFlag(recv_lock);
                try {
                    AppendToCollectionBuffer(recv_buffer, recv_offset, work.data(), result);
                } catch (...) {
                    // Without this release before the rethrow, Recv would answer empty for ever
                    // and RecvBufferLength would spin without end.
                    recv_lock.exchange(0, std::memory_order_release);
                    throw;
                }
                recv_lock.exchange(0, std::memory_order_release);
                continue;
            }
            if (error == SSL_ERROR_WANT_READ && sock->WaitReadable()) continue;
            // Closed by the peer, destroyed, or failed: the loop ends and Recv stays empty. Only a
            // broken session is worth a report; after a failed handshake the handshake said it.
            if (error == SSL_ERROR_SSL && auth_success && !sock->in_stream().IsQuit())
                TlsLogError("MockSsl: the connection to " + host_ + " failed: " + detail);
            break;
        }
    } catch (const std::exception& e) {
        TlsLogError(std::string("MockSsl: the read loop failed: ") + e.what());
    }
}

void MockSsl::_server_recv() {
    try {
        std::vector<std::uint8_t> work(kServerRecvBlock);
        for (;;) {
            // This is the stream's method, which waits for ciphertext in the out-pipe; the MockSsl
            // method of the same name empties the buffer filled here. Zero or less ends the loop.
            const std::int32_t n = sock->MockServerRecv(work.data(), work.size(), 0, kServerRecvBlock);
            if (n <= 0) break;
            TakeFlag(server_recv_lock);
            try {
                AppendToCollectionBuffer(server_recv_buffer, server_recv_offset, work.data(), n);
            } catch (...) {
                server_recv_lock.exchange(0, std::memory_order_release);
                throw;
            }
            server_recv_lock.exchange(0, std::memory_order_release);
        }
    } catch (const std::exception& e) {
        TlsLogError(std::string("MockSsl: the collector failed: ") + e.what());
    }
}

// A spin lock: the flag is 1 while held, and a waiter yields its time slice until it is free.
// Suitable only for short holds such as an append or a size query.
void MockSsl::TakeFlag(std::atomic<std::int32_t>& flag) {
    while (flag.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();
}

// True means that the handshake is over, not that it succeeded; auth_success tells the two apart.
// Before Init there is no job and the answer is false.
bool MockSsl::Update() {
    if (auth_complete) return true;
    if (!auth_result || !auth_result->IsDone()) return false;
    // Must be set before the Send below, which would otherwise put the bytes back into the queue.
    auth_complete = true;
    auth_result->Join();
    auth_result.reset();
    recv_result = std::make_unique<TlsJob>([this] { _recv(); });
    if (auth_success && cached_send && !cached_send->empty()) {
        // The queue is moved out and reset first, so Send works on a buffer that nothing else
        // refers to.
        std::vector<std::uint8_t> pending = std::move(*cached_send);
        cached_send.reset();
        Send(pending.data(), pending.size(), 0, static_cast<std::int32_t>(pending.size()));
    }
    return true;
}

void MockSsl::WriteToTls(const std::uint8_t* data, std::int32_t count) {
    // An SSL object may not be used by two threads at once, and the read loop uses the same one.
    std::lock_guard<std::mutex> lock(ssl_mutex_);
    ERR_clear_error();
    std::int32_t done = 0;
    while (done < count) {
        const int n = SSL_write(ssl, data + done, count - done);
        if (n <= 0) {
            const std::string detail = OpenSslErrors();
            throw std::runtime_error("MockSsl.Send failed: " + detail);
        }
        done += n;
    }
}

void MockSsl::Send(const std::uint8_t* bytes, std::size_t bytes_length, std::int32_t offset, std::int32_t count) {
    CheckArrayRange(bytes, bytes_length, offset, count, kSendSumMessage);
    if (destroyed) throw std::logic_error("MockSsl.Send: the object is destroyed");
    if (auth_complete && auth_success) {
        if (count > 0) WriteToTls(bytes + offset, count);
        return;
    }
    // Until Update has seen the handshake end, plaintext collects here in the order of the calls.
    if (!cached_send) cached_send.emplace();
    cached_send->insert(cached_send->end(), bytes + offset, bytes + offset + count);
}

void MockSsl::Send(std::span<const std::uint8_t> data) {
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("MockSsl.Send: data too long");
    Send(data.data(), data.size(), 0, static_cast<std::int32_t>(data.size()));
}

// An empty result can mean that the handshake is not complete, that the read loop holds the flag
// at this moment, or that nothing has arrived. The caller asks again later in each case.
std::optional<std::vector<std::uint8_t>> MockSsl::Recv() {
    if (!(auth_complete && auth_success)) return std::nullopt;
    // One attempt without spinning, so a polling caller is never held up by the read loop.
    if (recv_lock.exchange(1, std::memory_order_acquire) != 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> result;
    if (recv_offset > 0) {
        result.emplace(recv_buffer.begin(), recv_buffer.begin() + recv_offset);
        // Only the count goes back to zero; the vector keeps its size for the next bytes.
        recv_offset = 0;
    }
    recv_lock.exchange(0, std::memory_order_release);
    return result;
}

void MockSsl::RequireInitialised(const char* call) const {
    // sock stays set after Destroy, so this test still passes then, and ciphertext already
    // collected can still be fetched with MockServerRecv.
    if (!sock) throw std::logic_error(std::string("MockSsl.") + call + ": Init has not been called");
}

void MockSsl::MockServerSend(const std::uint8_t* bytes, std::size_t bytes_length, std::int32_t offset,
                             std::int32_t count) {
    RequireInitialised("MockServerSend");
    sock->MockServerSend(bytes, bytes_length, offset, count);
}

void MockSsl::MockServerSend(std::span<const std::uint8_t> data) {
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("MockSsl.MockServerSend: data too long");
    MockServerSend(data.data(), data.size(), 0, static_cast<std::int32_t>(data.size()));
}

std::optional<std::vector<std::uint8_t>> MockSsl::MockServerRecv() {
    RequireInitialised("MockServerRecv");
    if (server_recv_lock.exchange(1, std::memory_order_acquire) != 0) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> result;
    if (server_recv_offset > 0) {
        result.emplace(server_recv_buffer.begin(), server_recv_buffer.begin() + server_recv_offset);
        server_recv_offset = 0;
    }
    server_recv_lock.exchange(0, std::memory_order_release);
    return result;
}

// Reports the allocated size of the buffer, not the number of bytes waiting in it.
std::size_t MockSsl::RecvBufferLength() {
    TakeFlag(recv_lock);
    const std::size_t n = recv_buffer.size();
    recv_lock.exchange(0, std::memory_order_release);
    return n;
}

std::size_t MockSsl::ServerRecvBufferLength() {
    TakeFlag(server_recv_lock);
    const std::size_t n = server_recv_buffer.size();
    server_recv_lock.exchange(0, std::memory_order_release);
    return n;
}

void MockSsl::Destroy() {
    if (destroyed) return;
    destroyed = true;
    if (!sock) return;
    // Ending the pipes wakes every job blocked on them; they then leave their loops.
    sock->Destroy();
    {
        // The lock ends with this block, before the joins: a job may need it once more to leave
        // its loop, and holding it would make both sides wait for ever.
        std::lock_guard<std::mutex> lock(ssl_mutex_);
        // SSL_shutdown is an error while the handshake is unfinished, so it is called only for an
        // established session.
        if (SSL_is_init_finished(ssl)) {
            SSL_shutdown(ssl);
        }
        ERR_clear_error();
    }
    // No job may still be inside OpenSSL or the buffers when they go.
    auth_result.reset();
    recv_result.reset();
    server_recv_result.reset();
    // Frees the BIO as well. The stream it points to is still alive, because sock is kept.
    SSL_free(ssl);
    ssl = nullptr;
}

}  // namespace ovra
