// The test side of a MockSsl conversation: an in-process server on memory BIOs and the per-frame
// shuttling the scripts would do, plus a capture of what the TLS layer logged.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tls/mock_ssl.h"
#include "platform/tls/tls_log.h"
#include "tests/platform/tls_test_support.h"

namespace ovra::tls_testing {

class TlsLogCapture {
public:
    TlsLogCapture() {
        previous_ = SetTlsLogSink([this](std::string_view m) {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.emplace_back(m);
        });
    }
    ~TlsLogCapture() { SetTlsLogSink(std::move(previous_)); }

    bool Contains(std::string_view part) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::any_of(messages_.begin(), messages_.end(),
                           [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }
    std::vector<std::string> Messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    TlsLogSink previous_;
    mutable std::mutex mutex_;
    std::vector<std::string> messages_;
};

// Each round yields once; the pool jobs need a few thousand rounds at most, so this bound only
// ends a broken test instead of hanging it.
inline constexpr int kMaxRounds = 5'000'000;

class MockSslFixture : public ::testing::Test {
protected:
    static constexpr const char* kHost = "game.test";

    ServerIdentity identity_ = MakeSelfSignedIdentity(kHost);
    std::string pin_ = IndependentPinDigest(identity_.leaf.get());
    MemoryTlsServer server_{identity_};
    TlsLogCapture logs_;
    Bytes wire_to_server_;  // every byte the client ever put on the wire

    // One frame of the scripts' pumping, without Update.
    void Shuttle(MockSsl& tls) {
        if (auto out = tls.MockServerRecv()) {
            wire_to_server_.insert(wire_to_server_.end(), out->begin(), out->end());
            server_.Receive(*out);
        }
        server_.Pump();
        const Bytes back = server_.TakeOutgoing();
        if (!back.empty()) tls.MockServerSend(back);
    }

    template <class Pred>
    bool PumpUntil(MockSsl& tls, Pred done, bool update = true) {
        for (int i = 0; i < kMaxRounds; ++i) {
            Shuttle(tls);
            if (update) tls.Update();
            if (done()) return true;
            std::this_thread::yield();
        }
        return false;
    }

    void Handshake(MockSsl& tls) {
        tls.Init(kHost);
        FinishHandshake(tls);
    }

    // Until both ends consider the handshake done.
    void FinishHandshake(MockSsl& tls) {
        ASSERT_TRUE(PumpUntil(tls, [&] { return tls.IsAuthComplete() && server_.HandshakeDone(); }))
            << "handshake did not finish";
    }

    // Collects Recv output until `size` bytes arrived.
    Bytes ReceiveAtLeast(MockSsl& tls, std::size_t size) {
        Bytes got;
        PumpUntil(tls, [&] {
            if (auto r = tls.Recv()) got.insert(got.end(), r->begin(), r->end());
            return got.size() >= size;
        });
        return got;
    }

    Bytes ServerReceiveAtLeast(MockSsl& tls, std::size_t size) {
        PumpUntil(tls, [&] { return server_.AppDataSize() >= size; });
        return server_.TakeAppData();
    }
};

}  // namespace ovra::tls_testing
