// A TLS client over bytes that the scripts pump by hand. The scripts own the real socket: what
// they receive goes in with MockServerSend, what must be transmitted comes out of MockServerRecv,
// and application data goes in with Send and comes out of Recv. The handshake, the decrypting read
// loop and the collector of outgoing bytes run on their own threads so that every call from the
// main thread returns at once. The server is trusted only when its public key matches the pin.
//
// Threads: all public calls come from the main thread. OpenSSL forbids concurrent use of one SSL,
// so every SSL call is made under ssl_mutex_. The session's BIO reads the in-pipe without waiting;
// the jobs wait for more bytes without the lock, so a waiting read loop never stalls Send.
//
//   ovra::MockSsl tls;                 // the pin comes from PinnedKeySetting
//   tls.Init("game.example.net");
//   each frame:  sock.send(tls.MockServerRecv()); tls.MockServerSend(sock.recv());
//                tls.Update(); if (tls.IsAuthComplete()) use tls.Send(...) / tls.Recv();
//   at the end:  tls.Destroy();        // also done by the destructor
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/tls/mock_socket_stream.h"

typedef struct ssl_st SSL;
typedef struct bio_st BIO;
typedef struct x509_st X509;

namespace ovra {

// One job on its own thread, with a completion flag the main thread can poll without waiting.
class TlsJob {
public:
    explicit TlsJob(std::function<void()> work);
    ~TlsJob();  // joins
    TlsJob(const TlsJob&) = delete;
    TlsJob& operator=(const TlsJob&) = delete;

    bool IsDone() const { return done_.load(std::memory_order_acquire); }
    void Join();

    // Job bodies executing right now, in the whole process.
    static int Running() { return running_.load(std::memory_order_acquire); }

private:
    static inline std::atomic<int> running_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The growth rule of the two collection buffers: when the room after offset is smaller than the
// block, the buffer becomes max(2 x length, length + block) bytes with its content kept; it never
// shrinks. Then the block is copied at offset and offset advances.
void AppendToCollectionBuffer(std::vector<std::uint8_t>& buffer, std::int32_t& offset,
                              const std::uint8_t* block, std::int32_t block_length);

class MockSsl {
public:
    static constexpr std::int32_t kRecvBlock = 10240;           // decrypted bytes per read
    static constexpr std::int32_t kServerRecvBlock = 1024;      // outgoing bytes per collection
    static constexpr std::size_t kRecvBufferStart = 10240;
    static constexpr std::size_t kServerRecvBufferStart = 1024;

    // Takes the expected key digest from PinnedKeySetting at construction.
    MockSsl();
    // Uses this digest instead; throws std::invalid_argument unless it is 32 lowercase hex digits.
    explicit MockSsl(std::string expected_digest);
    ~MockSsl();
    MockSsl(const MockSsl&) = delete;
    MockSsl& operator=(const MockSsl&) = delete;

    // Starts the handshake for host (also the server name sent). Throws std::invalid_argument
    // "already is authenticating" while a handshake runs, and std::logic_error when the object was
    // already initialised or is destroyed: one object is one connection.
    void Init(const std::string& host);
    void BeginAuthenticate(const std::string& targetHost) { Init(targetHost); }

    // Observes the end of the handshake; true once it has ended (successfully or not).
    bool Update();
    bool CheckAuthenticate() { return Update(); }

    bool IsAuthComplete() const { return auth_complete && auth_success; }

    // Application data. Before a successful handshake it is kept and sent, in order, right after.
    void Send(const std::uint8_t* bytes, std::size_t bytes_length, std::int32_t offset, std::int32_t count);
    void Send(std::span<const std::uint8_t> data);

    // All decrypted data so far; none when there is none, the handshake has not succeeded, or the
    // read loop holds the buffer at this moment (try again next frame).
    std::optional<std::vector<std::uint8_t>> Recv();

    // Bytes received from the network, for the TLS layer. Throws std::logic_error before Init.
    void MockServerSend(const std::uint8_t* bytes, std::size_t bytes_length, std::int32_t offset,
                        std::int32_t count);
    void MockServerSend(std::span<const std::uint8_t> data);

    // All bytes the TLS layer produced for the network; none when there are none or the collector
    // holds the buffer at this moment. Throws std::logic_error before Init.
    std::optional<std::vector<std::uint8_t>> MockServerRecv();

    // Ends the pipes, closes the session, waits for the three jobs and frees the TLS state.
    void Destroy();

    // The pinned-key test applied to the server's leaf certificate.
    bool ValidateServerCertificate(const X509* certificate) const;

    // Observers for the owner and tests.
    bool IsInitialised() const { return sock != nullptr; }
    bool IsDestroyed() const { return destroyed; }
    bool HasHandshakeJob() const { return auth_result != nullptr; }
    std::size_t CachedSendSize() const { return cached_send ? cached_send->size() : 0; }
    const std::string& ExpectedDigest() const { return expected_digest_; }
    // The spin flags of the two collection buffers; a test holds one to see the main thread give up.
    std::atomic<std::int32_t>& RecvLockFlag() { return recv_lock; }
    std::atomic<std::int32_t>& ServerRecvLockFlag() { return server_recv_lock; }
    // Buffer lengths, read while holding the matching flag.
    std::size_t RecvBufferLength();
    std::size_t ServerRecvBufferLength();

private:
    void Authenticate(std::string targetHost);  // handshake job
    void _recv();                               // read-loop job
    void _server_recv();                        // collector job
    void WriteToTls(const std::uint8_t* data, std::int32_t count);
    void RequireInitialised(const char* call) const;
    static void TakeFlag(std::atomic<std::int32_t>& flag);

    std::unique_ptr<MockSocketStream> sock;
    SSL* ssl = nullptr;
    std::mutex ssl_mutex_;
    std::string expected_digest_;
    std::string host_;

    std::unique_ptr<TlsJob> auth_result;  // the handshake job; its completion doubles as auth_caller
    bool auth_complete = false;
    bool auth_success = false;
    std::optional<std::vector<std::uint8_t>> cached_send;

    std::vector<std::uint8_t> recv_buffer;
    std::int32_t recv_offset = 0;
    std::atomic<std::int32_t> recv_lock{0};
    std::unique_ptr<TlsJob> recv_result;

    std::vector<std::uint8_t> server_recv_buffer;
    std::int32_t server_recv_offset = 0;
    std::atomic<std::int32_t> server_recv_lock{0};
    std::unique_ptr<TlsJob> server_recv_result;

    bool destroyed = false;
};

}  // namespace ovra
