// Feeds arbitrary bytes to the TLS pump as if the server had sent them: a client is started for a
// host, the bytes go in through MockServerSend in pieces (the first byte picks the piece size),
// and the pump runs until the handshake ends or the bytes run out; then the connection is torn
// down. The same bytes also go through a byte pipe in one piece size and out in another, which
// must give them back unchanged.
//
//   build-fuzz/fuzz/fuzz_tls_inbound fuzz/corpus/tls_inbound
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/tls/mock_ssl.h"
#include "platform/tls/simple_pipeline.h"
#include "platform/tls/tls_log.h"

using namespace ovra;

namespace {

// A pin that no key matches: the handshake of an outside server must fail cleanly at the key.
constexpr const char* kPin = "00000000000000000000000000000000";
// Rounds after the last byte went in, each yielding once: enough for the handshake job to read
// what it was given; a handshake still waiting after them wants bytes the input does not hold.
constexpr int kSettleRounds = 300;

void PipeRoundTrip(const uint8_t* data, size_t size, int32_t inPiece, int32_t outPiece) {
    SimplePipeline pipe(MockSocketStream::kInChunk);
    for (size_t at = 0; at < size; at += static_cast<size_t>(inPiece)) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(inPiece), size - at));
        pipe.WriteBytes(data, size, static_cast<int32_t>(at), n);
    }
    std::vector<uint8_t> back;
    std::vector<uint8_t> block(static_cast<size_t>(outPiece) + 3);
    while (back.size() < size) {
        const int32_t n = pipe.TryReadBytes(block.data(), block.size(), 3, outPiece);
        if (n <= 0) __builtin_trap();  // bytes were written but the pipe claims to be empty
        back.insert(back.end(), block.begin() + 3, block.begin() + 3 + n);
    }
    if (pipe.TryReadBytes(block.data(), block.size(), 0, 1) != -1) __builtin_trap();
    if (back != std::vector<uint8_t>(data, data + size)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        SetTlsLogSink([](std::string_view) {});
        return true;
    }();
    (void)init;
    if (size == 0) return 0;
    static const int32_t kPieces[] = {1, 5, 64, 517, 1024, 4095, 4096, 4097, 16384, 1 << 20};
    const int32_t piece = kPieces[data[0] % (sizeof kPieces / sizeof kPieces[0])];
    const int32_t outPiece = kPieces[(data[0] / 16) % (sizeof kPieces / sizeof kPieces[0])];
    ++data;
    --size;

    PipeRoundTrip(data, size, piece, outPiece);

    MockSsl tls(kPin);
    tls.Init("fuzz.test");
    size_t at = 0;
    int idle = 0;
    while (!tls.Update() && idle < kSettleRounds) {
        tls.MockServerRecv();  // what the client says goes nowhere
        if (at < size) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(piece), size - at));
            tls.MockServerSend(data, size, static_cast<int32_t>(at), n);
            at += static_cast<size_t>(n);
        } else {
            ++idle;
        }
        std::this_thread::yield();
    }
    // Whatever ended the handshake, the other calls stay sound on this connection.
    tls.Recv();
    tls.MockServerRecv();
    tls.Destroy();
    return 0;
}
