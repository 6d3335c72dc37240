// TlsThroughput: 64 MB of application data through MockSsl to an in-process server that echoes it
// back, against the same transfer between a bare pair of OpenSSL SSL objects on memory BIOs, with
// no threads and no pipes. Both sides use the same server, chunk size and in-flight window, and
// both check the pin.
#include <benchmark/benchmark.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/tls/mock_ssl.h"
#include "platform/tls/pinned_key.h"
#include "tests/platform/tls_test_support.h"

namespace {

using namespace ovra;
using namespace ovra::tls_testing;

// Pushes 64 MB through a TLS client to an echoing server in the same process and waits until all
// of it has come back. Each iteration makes a new server and client, so the handshake and the
// teardown are part of the measured time. Both loops take turns: send a chunk if the window
// allows, carry the client's encrypted bytes to the server, carry its answer back, then read what
// was decrypted. The identity, the pin and the payload are made once and shared by both sides.
constexpr std::size_t kTotal = 64u << 20;
// The total is exactly 1024 chunks, so sending in whole chunks ends at kTotal.
constexpr std::size_t kChunk = 64u << 10;
// Room for 64 chunks. The test comes before a whole chunk is sent, so the amount in flight can
// pass the window by less than one chunk.
constexpr std::size_t kWindow = 4u << 20;  // bytes sent but not yet echoed back, on both sides

const ServerIdentity& Identity() {
    static const ServerIdentity id = MakeSelfSignedIdentity("bench.test");
    return id;
}

const std::string& Pin() {
    static const std::string pin = IndependentPinDigest(Identity().leaf.get());
    return pin;
}

const Bytes& Payload() {
    static const Bytes chunk = [] {
        Bytes b(kChunk);
        // The values wrap at 256 (7, 138, 13, ...); as 131 is odd, any 256 bytes in a row are all
        // different.
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + 7);
        return b;
    }();
    return chunk;
}

// The echoing server both sides talk to: what it decrypts it encrypts straight back.
class EchoServer {
public:
    EchoServer() : server_(Identity()) {}

    // Takes bytes from the client, answers bytes for it.
    void FromClient(const std::uint8_t* data, std::size_t size) {
        server_.Receive(std::span<const std::uint8_t>(data, size));
        if (!server_.Pump()) throw std::runtime_error("bench server failed");
        // Handshake bytes yield no application data, so there is nothing to echo until the client
        // sends its first chunk.
        if (server_.AppDataSize() > 0) {
            const Bytes plain = server_.TakeAppData();
            server_.SendApp(plain);
        }
    }
    // Also carries the server's handshake replies, so it has to be asked even when nothing was
    // echoed.
    Bytes ToClient() { return server_.TakeOutgoing(); }

private:
    MemoryTlsServer server_;
};

void TlsThroughputOurs(benchmark::State& state) {
    for (auto _ : state) {
        EchoServer server;
        MockSsl tls(Pin());
        tls.Init("bench.test");
        std::size_t sent = 0;
        std::size_t received = 0;
        while (received < kTotal) {
            // The server echoes only what was sent, so received never passes sent and the unsigned
            // difference cannot wrap.
            if (tls.IsAuthComplete() && sent < kTotal && sent - received < kWindow) {
                tls.Send(Payload());
                sent += kChunk;
            }
            bool moved = false;
            if (auto out = tls.MockServerRecv()) {
                server.FromClient(out->data(), out->size());
                moved = true;
            }
            const Bytes back = server.ToClient();
            if (!back.empty()) {
                tls.MockServerSend(back);
                moved = true;
            }
            tls.Update();
            if (auto in = tls.Recv()) {
                received += in->size();
                moved = true;
            }
            // Gives the processor to other threads only when a whole turn moved nothing.
            if (!moved) std::this_thread::yield();
        }
        tls.Destroy();
    }
    // Counts both directions, so each iteration stands for 128 MB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal * 2));
}

// Takes the place of OpenSSL's own chain verification, so the result rests on the leaf
// certificate's pin: 1 accepts, 0 rejects.
int BenchPinCheck(X509_STORE_CTX* store, void*) {
    return check_(X509_STORE_CTX_get0_cert(store), Pin()) ? 1 : 0;
}

void TlsThroughputBaseline(benchmark::State& state) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // Without peer verification, a client would carry on with the handshake even if the callback
    // returned 0.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, BenchPinCheck, nullptr);
    // 16384 bytes is the most plaintext a TLS record holds, so one read can take a full record; a
    // chunk needs at least four.
    std::vector<std::uint8_t> block(16384);
    for (auto _ : state) {
        EchoServer server;
        SSL* client = SSL_new(ctx);
        BIO* rbio = BIO_new(BIO_s_mem());
        BIO* wbio = BIO_new(BIO_s_mem());
        // An empty BIO has to mean "try again later"; read as end of file, it would fail the
        // handshake instead of giving SSL_ERROR_WANT_READ.
        BIO_set_mem_eof_return(rbio, -1);
        // The SSL object now owns both BIOs, and SSL_free releases them with it.
        SSL_set_bio(client, rbio, wbio);
        SSL_set_connect_state(client);
        SSL_set_tlsext_host_name(client, "bench.test");
        bool connected = false;
        std::size_t sent = 0;
        std::size_t received = 0;
        while (received < kTotal) {
            if (!connected) {
                const int r = SSL_do_handshake(client);
                if (r == 1) {
                    connected = true;
                } else if (SSL_get_error(client, r) != SSL_ERROR_WANT_READ) {
                    state.SkipWithError("handshake failed");
                    break;
                }
            }
            if (connected && sent < kTotal && sent - received < kWindow) {
                SSL_write(client, Payload().data(), static_cast<int>(kChunk));
                sent += kChunk;
            }
            // Runs before the connection is up as well, because the handshake messages leave
            // through the same BIO.
            const std::size_t pending = BIO_ctrl_pending(wbio);
            if (pending > 0) {
                Bytes out(pending);
                BIO_read(wbio, out.data(), static_cast<int>(pending));
                server.FromClient(out.data(), out.size());
            }
            const Bytes back = server.ToClient();
            if (!back.empty()) BIO_write(rbio, back.data(), static_cast<int>(back.size()));
            if (connected) {
                int n;
                // Reads until no complete record is left, since one batch from the server can hold
                // many.
                while ((n = SSL_read(client, block.data(), static_cast<int>(block.size()))) > 0) {
                    benchmark::DoNotOptimize(block.data());
                    received += static_cast<std::size_t>(n);
                }
            }
        }
        SSL_free(client);
    }
    SSL_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal * 2));
}

// Uses wall-clock time, because the CPU time of the benchmark's own thread would miss work done on
// other threads.
BENCHMARK(TlsThroughputOurs)->Name("TlsThroughput/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TlsThroughputBaseline)->Name("TlsThroughput/baseline")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
