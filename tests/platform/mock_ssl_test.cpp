/*
 * Runs MockSsl against an in-process TLS server, with no socket between them. Init starts jobs on
 * other threads, Shuttle moves the encrypted bytes, Update notices the end of the handshake and
 * starts the read loop, and Send and Recv carry the plain data. Jobs advance on their own
 * schedule, so tests pump until a condition holds and use TlsJob::Running() to see what has ended.
 * The collector job goes on waiting after the read loop is over, so a count of 1 means a finished
 * connection whose object is still alive. The last tests check buffer growth without TLS.
 */
#include "platform/tls/mock_ssl.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <random>
#include <stdexcept>

#include "platform/tls/pinned_key.h"
#include "tests/platform/tls_fixture.h"

namespace ovra {
namespace {

using namespace tls_testing;

// The pin, the server, the log capture and the pumping helpers come from MockSslFixture; the
// subclass gives these tests their own suite name.
class MockSslTest : public MockSslFixture {};

// Takes a spin flag the way the pool jobs do, so the test never barges in on a job holding it.
void Hold(std::atomic<std::int32_t>& flag) {
    while (flag.exchange(1, std::memory_order_acquire) != 0) std::this_thread::yield();
}
// Pairs with the acquire in Hold: what was done to the buffer under the flag is visible to the
// next thread that takes it.
void Release(std::atomic<std::int32_t>& flag) { flag.exchange(0, std::memory_order_release); }

// Returns a marker when nothing is thrown, so a comparison with the expected message fails visibly
// instead of the test needing a separate check for the throw.
std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

TEST_F(MockSslTest, HandshakeSendsTheHostAsServerNameAndDataFlowsBothWays) {
    MockSsl tls(pin_);
    Handshake(tls);
    EXPECT_EQ(server_.ServerNameSeen(), kHost);
    ASSERT_TRUE(server_.HandshakeDone());

    tls.Send(ToBytes("ping from client"));
    // Both texts are 16 bytes long. The helpers wait for a byte count because a stream may deliver
    // a message in several pieces.
    EXPECT_EQ(ToText(ServerReceiveAtLeast(tls, 16)), "ping from client");

    server_.SendApp(ToBytes("pong from server"));
    EXPECT_EQ(ToText(ReceiveAtLeast(tls, 16)), "pong from server");
    EXPECT_FALSE(tls.Recv().has_value());  // taken: nothing left
}

TEST_F(MockSslTest, WrongPinFailsTheHandshakeAndCachedDataIsNeverSent) {
    // Well formed, 32 lowercase hex digits, so the constructor accepts it; it simply does not
    // belong to the server's key.
    MockSsl tls("0123456789abcdef0123456789abcdef");
    tls.Init(kHost);
    tls.Send(ToBytes("secret-before-handshake"));
    // Update returns true once the handshake has ended, whether it succeeded or not;
    // IsAuthComplete tells the two apart.
    ASSERT_TRUE(PumpUntil(tls, [&] { return tls.Update(); }));
    EXPECT_FALSE(tls.IsAuthComplete());

    tls.Send(ToBytes("secret-after-failure"));
    for (int i = 0; i < 1000; ++i) Shuttle(tls);
    EXPECT_EQ(server_.AppDataSize(), 0u);
    // Data sent after the failure joins the cache as well: 23 + 20 = 43 bytes stay there and are
    // not flushed.
    EXPECT_EQ(tls.CachedSendSize(), std::string("secret-before-handshake").size() + std::string("secret-after-failure").size());
    EXPECT_FALSE(tls.Recv().has_value());
    EXPECT_TRUE(logs_.Contains("does not match the pinned key"));
    // The read loop started by Update ends at its first read; only the collector still waits.
    EXPECT_TRUE(PumpUntil(tls, [&] { return TlsJob::Running() == 1; }));
    // Looks for the text in the bytes that went to the server. This catches data leaving
    // unencrypted, which the server's count of application data would not show.
    const std::string wire = ToText(wire_to_server_);
    EXPECT_EQ(wire.find("secret"), std::string::npos);
}

TEST_F(MockSslTest, DataSentDuringTheHandshakeArrivesInOrderAfterIt) {
    MockSsl tls(pin_);
    tls.Init(kHost);
    tls.Send(ToBytes("one,"));
    const Bytes framed = ToBytes("##two,##");
    tls.Send(framed.data(), framed.size(), 2, 4);  // an offset other than 0 while caching
    // "one," gives 4 bytes, and offset 2 with count 4 cuts "two," out of "##two,##", which makes
    // 8.
    EXPECT_EQ(tls.CachedSendSize(), 8u);
    ASSERT_TRUE(PumpUntil(tls, [&] { return tls.IsAuthComplete(); }));
    EXPECT_EQ(tls.CachedSendSize(), 0u);

    const Bytes later = ToBytes("xxxthree");
    tls.Send(later.data(), later.size(), 3, 5);  // and after the handshake
    // Offset 3 and count 5 select "three" from "xxxthree", so 8 cached bytes plus 5 direct ones
    // make 13. The order shows that the cache is flushed ahead of later data.
    EXPECT_EQ(ToText(ServerReceiveAtLeast(tls, 13)), "one,two,three");
}

// Send is allowed before Init and counts as cached, but Init clears the cache, so those 11 bytes
// are dropped. The server then receives "after" and nothing ahead of it.
TEST_F(MockSslTest, InitStartsWithAnEmptyCache) {
    MockSsl tls(pin_);
    tls.Send(ToBytes("before init"));
    EXPECT_EQ(tls.CachedSendSize(), 11u);
    Handshake(tls);
    EXPECT_EQ(tls.CachedSendSize(), 0u);
    tls.Send(ToBytes("after"));
    EXPECT_EQ(ToText(ServerReceiveAtLeast(tls, 5)), "after");
}

TEST_F(MockSslTest, RecvIsNilUntilTheHandshakeIsObservedEvenWhenBytesArrived) {
    MockSsl tls(pin_);
    tls.Init(kHost);
    // Drive the connection without Update: the server finishes and talks at once.
    ASSERT_TRUE(PumpUntil(tls, [&] { return server_.HandshakeDone(); }, /*update=*/false));
    server_.SendApp(ToBytes("early words"));
    for (int i = 0; i < 100; ++i) Shuttle(tls);
    // The handshake is over on the server's side and its data has been shuttled across, yet Recv
    // still gives nothing, because no Update has observed the end on the client's side.
    EXPECT_FALSE(tls.Recv().has_value());
    EXPECT_FALSE(tls.IsAuthComplete());

    EXPECT_EQ(ToText(ReceiveAtLeast(tls, 11)), "early words");
    EXPECT_TRUE(tls.IsAuthComplete());
}

// Refusing the second Init has to leave the running job and its session untouched, which is why
// the test goes on to finish the first handshake.
TEST_F(MockSslTest, SecondInitWhileHandshakingFailsWithAlreadyAuthenticating) {
    MockSsl tls(pin_);
    tls.Init(kHost);  // nothing is shuttled, so the handshake job waits for the server
    ASSERT_TRUE(tls.HasHandshakeJob());
    EXPECT_EQ(ErrorOf([&] { tls.Init(kHost); }), "already is authenticating");
    EXPECT_THROW(tls.Init(kHost), std::invalid_argument);
    FinishHandshake(tls);  // the first handshake is unharmed
}

// An object serves one connection: Init is refused after the handshake as well, with a different
// text from the one used while it is running.
TEST_F(MockSslTest, InitAfterTheHandshakeEndedIsRefusedAndTheSessionGoesOn) {
    MockSsl tls(pin_);
    Handshake(tls);
    const std::string error = ErrorOf([&] { tls.Init(kHost); });
    EXPECT_NE(error.find("already initialised"), std::string::npos) << error;

    tls.Send(ToBytes("still here"));
    EXPECT_EQ(ToText(ServerReceiveAtLeast(tls, 10)), "still here");
}

TEST_F(MockSslTest, PumpingBeforeInitIsAnError) {
    MockSsl tls(pin_);
    EXPECT_NE(ErrorOf([&] { tls.MockServerSend(ToBytes("x")); }).find("Init has not been called"), std::string::npos);
    EXPECT_NE(ErrorOf([&] { tls.MockServerRecv(); }).find("Init has not been called"), std::string::npos);
    // Unlike the two pump calls, the per-frame queries do not throw before Init, so a caller may
    // poll them from the start.
    EXPECT_FALSE(tls.Update());
    EXPECT_FALSE(tls.IsAuthComplete());
    EXPECT_FALSE(tls.Recv().has_value());
}

TEST_F(MockSslTest, SendRefusesARangeBeyondTheArray) {
    MockSsl tls(pin_);
    const Bytes data = ToBytes("abcdef");
    // 4 + 3 = 7 is more than the 6 bytes available. Each of the three refusals happens before
    // anything is cached, so the size below is still 0.
    EXPECT_EQ(ErrorOf([&] { tls.Send(data.data(), data.size(), 4, 3); }),
              "The sum of offset and count is greater than the bytes length");
    EXPECT_EQ(ErrorOf([&] { tls.Send(data.data(), data.size(), -1, 2); }), "offset < 0");
    EXPECT_EQ(ErrorOf([&] { tls.Send(data.data(), data.size(), 0, -2); }), "count < 0");
    EXPECT_EQ(tls.CachedSendSize(), 0u);
}

TEST_F(MockSslTest, TheMainThreadNeverWaitsForAHeldBuffer) {
    MockSsl tls(pin_);
    tls.Init(kHost);
    // The collector has the ClientHello by now or soon; while its flag is held nothing comes out.
    Hold(tls.ServerRecvLockFlag());
    // The flag is held by this very thread, so a call that waited for it would hang the test.
    // Finding it taken, MockServerRecv returns empty and leaves the data for a later call.
    EXPECT_FALSE(tls.MockServerRecv().has_value());
    Release(tls.ServerRecvLockFlag());
    FinishHandshake(tls);

    server_.SendApp(ToBytes("held"));
    for (int i = 0; i < 100; ++i) Shuttle(tls);
    // The same rule for decrypted data: the held flag costs one empty answer, and "held" arrives
    // whole once it is released.
    Hold(tls.RecvLockFlag());
    EXPECT_FALSE(tls.Recv().has_value());
    Release(tls.RecvLockFlag());
    EXPECT_EQ(ToText(ReceiveAtLeast(tls, 4)), "held");
}

TEST_F(MockSslTest, LargeTransfersKeepEveryByteInBothDirections) {
    MockSsl tls(pin_);
    Handshake(tls);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. Lost, doubled
    // or reordered pieces show up in such data.
    std::mt19937 rng(7);
    Bytes up(300'000);
    for (auto& b : up) b = static_cast<std::uint8_t>(rng());
    tls.Send(up);
    EXPECT_EQ(ServerReceiveAtLeast(tls, up.size()), up);

    Bytes down(500'000);
    for (auto& b : down) b = static_cast<std::uint8_t>(rng());
    server_.SendApp(down);
    EXPECT_EQ(ReceiveAtLeast(tls, down.size()), down);
    // The buffers grew from their starting sizes and were reused rather than shrunk.
    EXPECT_GE(tls.RecvBufferLength(), MockSsl::kRecvBufferStart);
    EXPECT_GE(tls.ServerRecvBufferLength(), MockSsl::kServerRecvBufferStart);
}

TEST_F(MockSslTest, SendingWhileTheReadLoopDecryptsKeepsBothStreamsWhole) {
    // Both directions at once: the main thread writes the session while the read loop reads it.
    MockSsl tls(pin_);
    Handshake(tls);
    // 1 MiB each way in 8 KiB blocks makes 128 blocks with no remainder, so sent and served stop
    // exactly at kEach and the spans never run past the arrays.
    constexpr std::size_t kEach = 1 << 20;
    constexpr std::size_t kBlock = 8 * 1024;
    Bytes up(kEach);
    Bytes down(kEach);
    for (std::size_t i = 0; i < kEach; ++i) {
        up[i] = static_cast<std::uint8_t>(i * 7);
        down[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    Bytes got_up;
    Bytes got_down;
    std::size_t sent = 0;
    std::size_t served = 0;
    // The first 128 rounds add a block in each direction while earlier ones are still being
    // decrypted; the rounds after that just drain what is left. kMaxRounds ends the loop if bytes
    // go missing.
    for (int i = 0; i < kMaxRounds && (got_up.size() < kEach || got_down.size() < kEach); ++i) {
        if (sent < kEach) {
            tls.Send(std::span<const std::uint8_t>(up.data() + sent, kBlock));
            sent += kBlock;
        }
        if (served < kEach) {
            server_.SendApp(std::span<const std::uint8_t>(down.data() + served, kBlock));
            served += kBlock;
        }
        Shuttle(tls);
        const Bytes part = server_.TakeAppData();
        got_up.insert(got_up.end(), part.begin(), part.end());
        if (auto r = tls.Recv()) got_down.insert(got_down.end(), r->begin(), r->end());
    }
    EXPECT_TRUE(got_up == up);
    EXPECT_TRUE(got_down == down);
}

TEST_F(MockSslTest, APeerClosingEndsTheReadLoopAndRecvStaysEmpty) {
    MockSsl tls(pin_);
    Handshake(tls);
    server_.SendApp(ToBytes("last"));
    // Queues a close_notify behind "last". The data in front of it still has to be delivered, and
    // the end of the stream must not show up as an extra or empty block.
    SSL_shutdown(server_.ssl());
    EXPECT_EQ(ToText(ReceiveAtLeast(tls, 4)), "last");
    for (int i = 0; i < 1000; ++i) Shuttle(tls);
    EXPECT_FALSE(tls.Recv().has_value());
}

TEST_F(MockSslTest, GarbageFromTheNetworkFailsTheHandshakeCleanly) {
    MockSsl tls(pin_);
    tls.Init(kHost);
    Bytes junk(3000);
    std::mt19937 rng(3);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    junk[0] = 0x16;  // looks like a handshake record at first glance
    tls.MockServerSend(junk);
    // There is no need to shuttle here, since the junk is already with the client; the loop just
    // gives the handshake job time to fail and Update the chance to notice it.
    for (int i = 0; i < kMaxRounds && !tls.Update(); ++i) std::this_thread::yield();
    EXPECT_FALSE(tls.IsAuthComplete());
    EXPECT_TRUE(logs_.Contains("handshake with game.test failed"));
    EXPECT_FALSE(tls.Recv().has_value());
}

TEST_F(MockSslTest, ACorruptedRecordEndsTheReadLoopWithAReport) {
    MockSsl tls(pin_);
    Handshake(tls);
    // An application-data record whose authentication cannot hold.
    Bytes forged = {0x17, 0x03, 0x03, 0x00, 0x40};
    // The header's last two bytes, 0x00 0x40, announce a body of 64 bytes. The record is filled up
    // to 5 + 64 = 69 bytes so that the client has it complete and tries to decrypt it instead of
    // waiting for more.
    forged.resize(5 + 0x40, 0xab);
    tls.MockServerSend(forged);
    EXPECT_TRUE(PumpUntil(tls, [&] { return TlsJob::Running() == 1; }));  // only the collector waits
    EXPECT_TRUE(logs_.Contains("the connection to game.test failed"));
    // The client's alert reaches the server; whatever it answers, nothing is decrypted any more.
    const std::string late = "too late";
    SSL_write(server_.ssl(), late.data(), static_cast<int>(late.size()));
    // This write may fail, and OpenSSL keeps errors in a queue per thread; clearing it stops them
    // from being mistaken for the result of a later call on this thread.
    ERR_clear_error();
    for (int i = 0; i < 200; ++i) Shuttle(tls);
    EXPECT_FALSE(tls.Recv().has_value());
}

// ---- ending an object -------------------------------------------------------------------------

TEST_F(MockSslTest, DestroyOfANeverInitialisedObjectOnlyMarksIt) {
    MockSsl tls(pin_);
    tls.Destroy();
    EXPECT_TRUE(tls.IsDestroyed());
    EXPECT_FALSE(tls.IsInitialised());
    // A second Destroy is accepted silently, whereas Init on a destroyed object throws.
    tls.Destroy();
    EXPECT_NE(ErrorOf([&] { tls.Init(kHost); }).find("destroyed"), std::string::npos);
}

TEST_F(MockSslTest, DestroyDuringTheHandshakeJoinsEveryJobBeforeReturning) {
    MockSsl tls(pin_);
    tls.Init(kHost);
    ASSERT_GT(TlsJob::Running(), 0);
    tls.Destroy();
    // Read once without polling: Destroy has to wake the jobs waiting for the server and join them
    // before it returns.
    EXPECT_EQ(TlsJob::Running(), 0);
    EXPECT_TRUE(logs_.Messages().empty());  // ended by its owner: not a failure to report
    EXPECT_FALSE(tls.HasHandshakeJob());
    // The handshake was cut off before Update could observe an end, so it stays unfinished.
    // Compare the next test, where Update keeps returning true because the handshake had ended
    // before Destroy.
    EXPECT_FALSE(tls.Update());
    EXPECT_FALSE(tls.IsAuthComplete());
}

TEST_F(MockSslTest, DestroyWhileDataFlowsJoinsEveryJobAndLaterCallsAreSafe) {
    MockSsl tls(pin_);
    Handshake(tls);
    Bytes big(200'000, 0x5a);
    server_.SendApp(big);
    tls.Send(big);
    for (int i = 0; i < 20; ++i) Shuttle(tls);
    tls.Destroy();
    EXPECT_EQ(TlsJob::Running(), 0);
    // Send is the call that throws after Destroy; the receive and pump calls below are still
    // accepted.
    EXPECT_NE(ErrorOf([&] { tls.Send(ToBytes("after")); }).find("destroyed"), std::string::npos);
    tls.Recv();  // whatever was collected may still be taken; it must not crash
    tls.MockServerRecv();
    tls.MockServerSend(ToBytes("late bytes are accepted and dropped"));
    EXPECT_TRUE(tls.Update());
}

TEST_F(MockSslTest, DroppingTheObjectJoinsItsJobsLikeDestroy) {
    {
        MockSsl tls(pin_);
        tls.Init(kHost);
        for (int i = 0; i < 10; ++i) Shuttle(tls);
    }
    EXPECT_EQ(TlsJob::Running(), 0);
}

// A pin is 32 lowercase hex digits. The first value has the right length but starts with capitals,
// the second is too short; both are refused on construction, before any job exists.
TEST(MockSslSetup, RefusesAMalformedPin) {
    EXPECT_THROW(MockSsl("ABCDEF0123456789abcdef0123456789"), std::invalid_argument);
    EXPECT_THROW(MockSsl("abc"), std::invalid_argument);
}

// ---- the collection buffers' growth -------------------------------------------------------------

struct GrowthCase {
    // length is the buffer's size before the call and offset the part of it already filled; block
    // is the number of bytes to append and grown_length the size expected afterwards.
    std::size_t length;
    std::int32_t offset;
    std::int32_t block;
    std::size_t grown_length;
};

class CollectionBufferGrowth : public ::testing::TestWithParam<GrowthCase> {};

// When offset + block exceeds the length, the new length is the larger of twice the old one and
// old length + block. The offset advances by the block in either case, and the buffer's size may
// stay above it.
TEST_P(CollectionBufferGrowth, FollowsTheDoublingRuleAndKeepsContent) {
    const GrowthCase& c = GetParam();
    std::vector<std::uint8_t> buffer(c.length);
    // Marks the filled part with a pattern that differs from the 0xee block, to show that growing
    // copies it and appending does not overwrite it.
    for (std::int32_t i = 0; i < c.offset; ++i) buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 3);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(c.block), 0xee);
    std::int32_t offset = c.offset;
    AppendToCollectionBuffer(buffer, offset, block.data(), c.block);
    EXPECT_EQ(buffer.size(), c.grown_length);
    EXPECT_EQ(offset, c.offset + c.block);
    for (std::int32_t i = 0; i < c.offset; ++i) ASSERT_EQ(buffer[static_cast<std::size_t>(i)], static_cast<std::uint8_t>(i * 3));
    for (std::int32_t i = 0; i < c.block; ++i) ASSERT_EQ(buffer[static_cast<std::size_t>(c.offset + i)], 0xee);
}

// In the third row 25 + 1000 = 1025 is one byte too many, and max(2048, 2024) gives 2048. In the
// fourth, max(2048, 5024) gives 5024. In the last both rules agree on 20480.
INSTANTIATE_TEST_SUITE_P(Cases, CollectionBufferGrowth,
                         ::testing::Values(GrowthCase{1024, 0, 1000, 1024},    // fits
                                           GrowthCase{1024, 24, 1000, 1024},   // fits exactly
                                           GrowthCase{1024, 25, 1000, 2048},   // doubles
                                           GrowthCase{1024, 1024, 4000, 5024}, // old + block beats double
                                           GrowthCase{10240, 10000, 10240, 20480}));

}  // namespace
}  // namespace ovra
