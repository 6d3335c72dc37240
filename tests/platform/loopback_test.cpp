// MockSsl over a real socket: a TLS echo server thread on 127.0.0.1, and the test doing what the
// scripts do each frame with a non-blocking socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <thread>

#include "platform/tls/mock_ssl.h"
#include "tests/platform/tls_fixture.h"
#include "tests/platform/tls_test_support.h"

namespace ovra {
namespace {

using namespace tls_testing;

// Rounds of the pump loop; each waits at most kPollMs for the socket, which bounds the test's time.
constexpr int kRounds = 20'000;
// Together with kRounds this allows at most 20,000 x 5 ms = 100 s of waiting in poll.
constexpr int kPollMs = 5;

// Accepts one connection and sends back whatever it decrypts, using blocking calls on a thread of
// its own. The client has to close its socket before this object is destroyed, because the
// destructor joins a thread that may still be waiting in SSL_read.
class LoopbackEchoServer {
public:
    explicit LoopbackEchoServer(const ServerIdentity& identity) : ctx_(SSL_CTX_new(TLS_server_method())) {
        SSL_CTX_use_certificate(ctx_.get(), identity.leaf.get());
        SSL_CTX_use_PrivateKey(ctx_.get(), identity.key.get());
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, so parallel runs do not collide; getsockname
        // then tells which one it was.
        addr.sin_port = 0;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 1) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, once the socket is listening, since Serve uses ctx_ and listener_ from the
        // new thread straight away.
        thread_ = std::thread([this] { Serve(); });
    }

    ~LoopbackEchoServer() {
        ::shutdown(listener_, SHUT_RDWR);  // ends a pending accept if nobody connected
        // Joined before the listener is closed, so the descriptor number cannot be reused while
        // Serve might still pass it to accept.
        thread_.join();
        ::close(listener_);
    }

    std::uint16_t port() const { return port_; }
    std::size_t echoed() const { return echoed_.load(); }

private:
    void Serve() {
        const int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        SSL* ssl = SSL_new(ctx_.get());
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            // 16384 bytes is the largest plaintext of one TLS record, so one SSL_read can take a
            // full record; the 200,000-byte message needs at least 13 passes.
            std::uint8_t block[16384];
            for (;;) {
                const int n = SSL_read(ssl, block, sizeof block);
                if (n <= 0) break;
                if (SSL_write(ssl, block, n) != n) break;
                echoed_ += static_cast<std::size_t>(n);
            }
        }
        SSL_free(ssl);
        ::close(fd);
    }

    SslCtxPtr ctx_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<std::size_t> echoed_{0};
};

TEST(MockSslLoopback, EchoesThroughARealSocketPumpedLikeTheScripts) {
    const ServerIdentity identity = MakeSelfSignedIdentity("echo.test");
    LoopbackEchoServer server(identity);
    TlsLogCapture logs;

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server.port());
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // A non-blocking connect may still be in progress here. The loop needs no separate wait for
    // it: a send that comes too early fails and leaves to_wire as it was.
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS);

    std::mt19937 rng(11);
    Bytes message(200'000);
    for (auto& b : message) b = static_cast<std::uint8_t>(rng());

    MockSsl tls(IndependentPinDigest(identity.leaf.get()));
    tls.Init("echo.test");
    tls.Send(message);  // cached until the handshake is through

    Bytes to_wire;
    Bytes received;
    std::uint8_t block[65536];
    for (int round = 0; round < kRounds && received.size() < message.size(); ++round) {
        if (auto out = tls.MockServerRecv()) to_wire.insert(to_wire.end(), out->begin(), out->end());
        if (!to_wire.empty()) {
            // The socket may take part of the buffer. The accepted prefix is erased and the rest
            // stays in order for the next round. MSG_NOSIGNAL turns a closed peer into an error
            // return instead of a SIGPIPE.
            const ssize_t n = ::send(fd, to_wire.data(), to_wire.size(), MSG_NOSIGNAL);
            if (n > 0) to_wire.erase(to_wire.begin(), to_wire.begin() + n);
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) > 0) {
            const ssize_t n = ::recv(fd, block, sizeof block, 0);
            if (n > 0) tls.MockServerSend(std::span<const std::uint8_t>(block, static_cast<std::size_t>(n)));
        }
        // Runs before Recv, which gives nothing until Update has observed the end of the
        // handshake.
        tls.Update();
        if (auto in = tls.Recv()) received.insert(received.end(), in->begin(), in->end());
    }
    EXPECT_TRUE(tls.IsAuthComplete());
    EXPECT_EQ(received.size(), message.size());
    EXPECT_TRUE(received == message);
    tls.Destroy();
    ::close(fd);  // the echo server's read ends and its thread leaves
}

}  // namespace
}  // namespace ovra
