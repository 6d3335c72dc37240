/*
 * Pins down how a chunked, blocking byte pipe behaves, and then a socket-like stream that joins
 * two such pipes. Single-threaded tests compare the bytes read with the chunk count, capacity and
 * positions, which are counted from the start of the oldest chunk still held. Tests of blocking
 * put the reader on another thread, use AwaitWaiting to see from the pipe's wait counter that it
 * has gone to wait, and only then write or destroy. That write or destroy must come before the
 * join, because a reader left waiting would never finish.
 */
#include "platform/tls/simple_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/tls/mock_socket_stream.h"

namespace ovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The values wrap from 255 to 0, so Sequence(1500) repeats every 256 bytes.
Bytes Sequence(std::size_t n, std::uint8_t start = 0) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), start);
    return b;
}

// Waits, without sleeping, until a reader has gone to wait on the pipe at least `times` times.
void AwaitWaiting(const SimplePipeline& pipe, std::uint64_t times = 1) {
    while (pipe.WaitCount() < times) std::this_thread::yield();
}

// One row of bad arguments with the exact text expected. The same row goes to the write and the
// read, so both must refuse it in the same words.
struct ArgCase {
    const char* name;
    bool null_bytes;
    std::int32_t offset;
    std::int32_t count;
    const char* message;
};

class PipelineArguments : public ::testing::TestWithParam<ArgCase> {};

// Catching std::logic_error accepts both invalid_argument and out_of_range, so these cases fix the
// message and leave the exact type open.
TEST_P(PipelineArguments, WriteAndReadRefuseWithTheirMessage) {
    const ArgCase& c = GetParam();
    SimplePipeline pipe(8);
    Bytes array(10);
    // Only the pointer is wrong in the null case: the length stays 10, and offset 0 with count 4
    // would fit.
    const std::uint8_t* src = c.null_bytes ? nullptr : array.data();
    std::uint8_t* dst = c.null_bytes ? nullptr : array.data();
    try {
        pipe.WriteBytes(src, array.size(), c.offset, c.count);
        FAIL() << "write accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    // A refused write must leave the position alone, so the check has to come before any copying.
    EXPECT_EQ(pipe.WritePos(), 0);
    try {
        // The pipe is still empty here. A read that looked at its arguments only after waiting for
        // data would hang instead of throwing.
        pipe.ReadBytes(dst, array.size(), c.offset, c.count);
        FAIL() << "read accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

// The array holds 10 bytes, so 7 + 4 = 11 is just too large. In the last row the sum wraps to -2
// in 32-bit arithmetic, which a plain comparison with 10 would let through. The names become test
// name suffixes, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PipelineArguments,
    ::testing::Values(ArgCase{"Null", true, 0, 4, "bytes is null"},
                      ArgCase{"NegativeOffset", false, -1, 4, "offset < 0"},
                      ArgCase{"NegativeCount", false, 0, -1, "count < 0"},
                      ArgCase{"SumTooLarge", false, 7, 4, "The sum of offset and count is greater than the buffer length"},
                      ArgCase{"SumOverflowsInt", false, 0x7fffffff, 0x7fffffff,
                              "The sum of offset and count is greater than the buffer length"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimplePipeline, StartsWithOneChunkAndZeroCountWriteDoesNothing) {
    SimplePipeline pipe(16);
    EXPECT_EQ(pipe.ChunkCount(), 1);
    EXPECT_EQ(pipe.Capacity(), 16);
    Bytes b = Sequence(4);
    pipe.WriteBytes(b, 2, 0);
    EXPECT_EQ(pipe.WritePos(), 0);
    EXPECT_EQ(pipe.ChunkCount(), 1);
}

TEST(SimplePipeline, LargeWriteSpreadsOverChunksAndReadsBackInOrderAcrossBorders) {
    SimplePipeline pipe(4);
    const Bytes data = Sequence(23, 1);
    // 23 bytes in chunks of 4 fill five chunks and put 3 bytes in a sixth: capacity 24, write
    // position 23.
    pipe.WriteBytes(data, 0, 23);
    EXPECT_EQ(pipe.ChunkCount(), 6);
    EXPECT_EQ(pipe.Capacity(), 24);
    EXPECT_EQ(pipe.WritePos(), 23);

    Bytes got;
    Bytes block(3);
    // Blocks of 3 against chunks of 4 make reads straddle borders: the second read takes byte 4
    // from the first chunk and bytes 5 and 6 from the next. The loop stops by size, since one more
    // read on the drained pipe would wait forever.
    while (got.size() < data.size()) {
        const std::int32_t n = pipe.ReadBytes(block, 0, 3);
        ASSERT_GT(n, 0);
        got.insert(got.end(), block.begin(), block.begin() + n);
        // Positions stay inside the first chunk and the invariant holds after every drop.
        if (pipe.ChunkCount() > 1) {
            EXPECT_LT(pipe.ReadPos(), 4);
        }
        EXPECT_LE(pipe.ReadPos(), pipe.WritePos());
        EXPECT_LE(pipe.WritePos(), pipe.Capacity());
        EXPECT_EQ(pipe.Capacity(), pipe.ChunkCount() * 4);
    }
    EXPECT_EQ(got, data);
    EXPECT_EQ(pipe.ChunkCount(), 1);  // at least one chunk always remains
}

TEST(SimplePipeline, WriteFillsTheFreeRoomOfTheLastChunkBeforeAddingOne) {
    SimplePipeline pipe(4);
    Bytes b = Sequence(6);
    pipe.WriteBytes(b, 0, 3);
    // 3 + 1 fills the chunk exactly, which must not add an empty one in advance; only the next 2
    // bytes need a second chunk.
    pipe.WriteBytes(b, 3, 1);
    EXPECT_EQ(pipe.ChunkCount(), 1);
    pipe.WriteBytes(b, 4, 2);
    EXPECT_EQ(pipe.ChunkCount(), 2);
    Bytes out(6);
    EXPECT_EQ(pipe.ReadBytes(out, 0, 6), 6);
    EXPECT_EQ(out, Sequence(6));
}

TEST(SimplePipeline, FullyConsumedLastChunkIsKeptWithPositionsAtItsEnd) {
    SimplePipeline pipe(4);
    Bytes b = Sequence(4);
    pipe.WriteBytes(b, 0, 4);
    Bytes out(4);
    EXPECT_EQ(pipe.ReadBytes(out, 0, 4), 4);
    EXPECT_EQ(pipe.ChunkCount(), 1);
    // The positions stay at 4 rather than going back to 0, so the kept chunk has no free room
    // left.
    EXPECT_EQ(pipe.ReadPos(), 4);
    EXPECT_EQ(pipe.WritePos(), 4);
    // The next write needs a new chunk; then the consumed one goes on the next read.
    pipe.WriteBytes(b, 0, 2);
    EXPECT_EQ(pipe.ChunkCount(), 2);
    // Asks for 3 bytes and gets the 2 there are, placed from index 1. Dropping the consumed chunk
    // takes 4 off both positions, so the write position goes from 6 to 2 and the read position
    // ends there too.
    EXPECT_EQ(pipe.ReadBytes(out, 1, 3), 2);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(pipe.ChunkCount(), 1);
    EXPECT_EQ(pipe.ReadPos(), 2);
}

TEST(SimplePipeline, ReadNeverWaitsForTheFullCountAndHonoursTheOffset) {
    SimplePipeline pipe(8);
    Bytes b = {9, 8, 7};
    pipe.WriteBytes(b, 0, 3);
    Bytes out(10, 0);
    // 5 + 5 equals the array length, the largest range allowed. The slots before the offset and
    // after the third byte must keep their zeros.
    EXPECT_EQ(pipe.ReadBytes(out, 5, 5), 3);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0, 9, 8, 7, 0, 0}));
}

TEST(SimplePipeline, ZeroCountReadOnANonEmptyPipeAnswersZeroAtOnce) {
    SimplePipeline pipe(8);
    Bytes b = {1, 2};
    pipe.WriteBytes(b, 0, 2);
    Bytes out(2);
    EXPECT_EQ(pipe.ReadBytes(out, 0, 0), 0);
    EXPECT_EQ(pipe.WaitCount(), 0u);
    EXPECT_EQ(pipe.ReadBytes(out, 0, 2), 2);  // nothing was consumed
}

TEST(SimplePipeline, ZeroCountReadOnAnEmptyPipeWaitsForAWrite) {
    SimplePipeline pipe(8);
    // -1 stands for "not returned yet", which keeps a blocked read apart from one that answered 0.
    std::atomic<std::int32_t> result{-1};
    std::thread reader([&] {
        Bytes out(1);
        result = pipe.ReadBytes(out, 0, 0);
    });
    AwaitWaiting(pipe);
    EXPECT_EQ(result.load(), -1);
    Bytes b = {5};
    pipe.WriteBytes(b, 0, 1);
    reader.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(SimplePipeline, DestroyWakesAWaitingReaderAndLaterReadsAnswerZeroAtOnce) {
    SimplePipeline pipe(8);
    std::atomic<std::int32_t> result{-1};
    std::thread reader([&] {
        Bytes out(4);
        result = pipe.ReadBytes(out, 0, 4);
    });
    AwaitWaiting(pipe);
    pipe.Destroy();
    reader.join();
    EXPECT_EQ(result.load(), 0);

    // Taken after the first reader has finished, so an unchanged count shows that the next read
    // did not wait.
    const std::uint64_t waits = pipe.WaitCount();
    Bytes out(4);
    EXPECT_EQ(pipe.ReadBytes(out, 0, 4), 0);
    EXPECT_EQ(pipe.WaitCount(), waits);  // answered without waiting
}

TEST(SimplePipeline, OneByteGoesToExactlyOneOfTwoWaitingReaders) {
    SimplePipeline pipe(8);
    std::atomic<int> ones{0};
    std::atomic<int> zeros{0};
    // Counts a read of exactly one byte in ones and every other result in zeros.
    auto reader = [&] {
        Bytes out(4);
        (pipe.ReadBytes(out, 0, 4) == 1 ? ones : zeros)++;
    };
    std::thread a(reader);
    std::thread b(reader);
    // Both readers should be waiting before the single byte arrives, hence the count of two.
    AwaitWaiting(pipe, 2);
    Bytes one = {42};
    pipe.WriteBytes(one, 0, 1);
    while (ones.load() == 0) std::this_thread::yield();
    EXPECT_EQ(zeros.load(), 0);  // the other one still waits
    // Releases the reader that got nothing; it returns 0, and without this its join would hang.
    pipe.Destroy();
    a.join();
    b.join();
    EXPECT_EQ(ones.load(), 1);
    EXPECT_EQ(zeros.load(), 1);
}

TEST(SimplePipeline, WritesAreAcceptedAfterDestroyButNeverRead) {
    SimplePipeline pipe(4);
    pipe.Destroy();
    Bytes b = Sequence(6);
    pipe.WriteBytes(b, 0, 6);
    EXPECT_EQ(pipe.WritePos(), 6);
    Bytes out(6);
    // Six bytes are in the pipe, yet the answer is 0: being destroyed counts before available
    // data.
    EXPECT_EQ(pipe.ReadBytes(out, 0, 6), 0);
}

TEST(SimplePipeline, ConcurrentWriterAndReaderKeepEveryByteInOrder) {
    SimplePipeline pipe(1024);
    constexpr std::size_t kTotal = 1 << 20;
    std::thread writer([&] {
        // Neither 3001 nor 777 divides evenly into the 1024-byte chunks, so copies start and end
        // at shifting places within them. The last write is shorter: 349 full blocks leave 1227
        // bytes.
        Bytes block(3001);
        std::size_t sent = 0;
        std::uint8_t next = 0;
        while (sent < kTotal) {
            const std::size_t n = std::min(block.size(), kTotal - sent);
            for (std::size_t i = 0; i < n; ++i) block[i] = next++;
            pipe.WriteBytes(block, 0, static_cast<std::int32_t>(n));
            sent += n;
        }
    });
    std::size_t got = 0;
    std::uint8_t expect = 0;
    bool in_order = true;
    Bytes block(777);
    while (got < kTotal) {
        const std::int32_t n = pipe.ReadBytes(block, 0, static_cast<std::int32_t>(block.size()));
        ASSERT_GT(n, 0);
        // One mismatch keeps in_order false for good, and the short circuit then stops advancing
        // expect. Both counters are 8 bits wide and wrap alike, so the comparison holds past 255.
        for (std::int32_t i = 0; i < n; ++i) in_order = in_order && block[static_cast<std::size_t>(i)] == expect++;
        got += static_cast<std::size_t>(n);
    }
    writer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(got, kTotal);
    EXPECT_EQ(pipe.ChunkCount(), 1);
}

TEST(SimplePipeline, TryReadAnswersMinusOneWhenEmptyAndZeroOnceDestroyed) {
    SimplePipeline pipe(4);
    Bytes out(8);
    EXPECT_EQ(pipe.TryReadBytes(out.data(), out.size(), 0, 8), -1);
    EXPECT_EQ(pipe.WaitCount(), 0u);  // it never waits
    Bytes b = Sequence(6, 1);
    pipe.WriteBytes(b, 0, 6);
    // Offset 1 and count 7 just fit the 8-byte array, and the six bytes come out of two chunks in
    // one call.
    EXPECT_EQ(pipe.TryReadBytes(out.data(), out.size(), 1, 7), 6);
    EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 7), b);
    EXPECT_EQ(pipe.ChunkCount(), 1);
    // 4 + 5 = 9 exceeds the 8-byte array; bad arguments throw here too instead of answering -1.
    EXPECT_THROW(pipe.TryReadBytes(out.data(), out.size(), 4, 5), std::invalid_argument);
    pipe.Destroy();
    EXPECT_EQ(pipe.TryReadBytes(out.data(), out.size(), 0, 8), 0);
}

TEST(SimplePipeline, WaitReadableReturnsOnAWriteOrFalseOnDestroy) {
    SimplePipeline pipe(4);
    std::atomic<int> woke{-1};
    std::thread waiter([&] { woke = pipe.WaitReadable() ? 1 : 0; });
    AwaitWaiting(pipe);
    Bytes b = {7};
    pipe.WriteBytes(b, 0, 1);
    waiter.join();
    EXPECT_EQ(woke.load(), 1);
    EXPECT_EQ(pipe.WritePos() - pipe.ReadPos(), 1);  // waiting consumed nothing

    Bytes out(1);
    // Empties the pipe again, since the second wait is meant to end through Destroy and not
    // through a leftover byte.
    pipe.ReadBytes(out, 0, 1);
    std::thread second([&] { woke = pipe.WaitReadable() ? 1 : 0; });
    AwaitWaiting(pipe, pipe.WaitCount() + 1);
    pipe.Destroy();
    second.join();
    EXPECT_EQ(woke.load(), 0);
}

TEST(SimplePipeline, RejectsNonPositiveChunkSize) {
    EXPECT_THROW(SimplePipeline(0), std::out_of_range);
    EXPECT_THROW(SimplePipeline(-4), std::out_of_range);
}

// ---- the socket stream ------------------------------------------------------------------------

TEST(MockSocketStream, WiresEachSideToItsPipe) {
    MockSocketStream sock;
    EXPECT_EQ(sock.out_stream().BufferLength(), 1024);
    EXPECT_EQ(sock.in_stream().BufferLength(), 4096);

    // 1500 bytes exceed one 1024-byte chunk of the outgoing pipe, yet a single receive with enough
    // room must return them all.
    const Bytes outgoing = Sequence(1500);
    sock.Write(outgoing.data(), outgoing.size(), 0, 1500);
    Bytes got(2000);
    EXPECT_EQ(sock.MockServerRecv(got.data(), got.size(), 0, 2000), 1500);
    EXPECT_TRUE(std::equal(outgoing.begin(), outgoing.end(), got.begin()));

    const Bytes incoming = Sequence(10, 100);
    // Offset 2 and count 5 of the values 100 to 109 select 102 to 106, which shows that the offset
    // applies to the source array.
    sock.MockServerSend(incoming.data(), incoming.size(), 2, 5);
    EXPECT_EQ(sock.Read(got.data(), got.size(), 0, 100), 5);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), (Bytes{102, 103, 104, 105, 106}));
}

TEST(MockSocketStream, IsAStreamWithoutLengthOrPosition) {
    MockSocketStream sock;
    EXPECT_TRUE(sock.CanRead());
    EXPECT_TRUE(sock.CanWrite());
    EXPECT_FALSE(sock.CanSeek());
    EXPECT_FALSE(sock.CanTimeout());
    // Flush has to be accepted quietly, while the length and position calls below must throw.
    sock.Flush();
    EXPECT_THROW(sock.Length(), std::logic_error);
    EXPECT_THROW(sock.Position(), std::logic_error);
    EXPECT_THROW(sock.SetPosition(0), std::logic_error);
    EXPECT_THROW(sock.Seek(0, 0), std::logic_error);
    EXPECT_THROW(sock.SetLength(0), std::logic_error);
}

// Each thread blocks on a different pipe, so one Destroy has to reach both. The change from -1 to
// 0 shows that each read really returned.
TEST(MockSocketStream, DestroyEndsBothSides) {
    MockSocketStream sock;
    std::atomic<std::int32_t> tls_side{-1};
    std::atomic<std::int32_t> net_side{-1};
    std::thread a([&] {
        std::uint8_t b[4];
        tls_side = sock.Read(b, 4, 0, 4);
    });
    std::thread c([&] {
        std::uint8_t b[4];
        net_side = sock.MockServerRecv(b, 4, 0, 4);
    });
    AwaitWaiting(sock.in_stream());
    AwaitWaiting(sock.out_stream());
    sock.Destroy();
    a.join();
    c.join();
    EXPECT_EQ(tls_side.load(), 0);
    EXPECT_EQ(net_side.load(), 0);
    EXPECT_TRUE(sock.in_stream().IsQuit());
    EXPECT_TRUE(sock.out_stream().IsQuit());
}

}  // namespace
}  // namespace ovra
