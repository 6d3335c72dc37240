// A thread-safe first-in first-out byte queue made of fixed-size chunks. One side writes, the
// other blocks in ReadBytes until bytes arrive or the pipe is destroyed. The TLS client uses two
// of them as the far ends of its in-memory socket.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace ovra {

// An event that releases one waiter per signal and then resets itself; a signal with nobody
// waiting stays set until the next wait takes it.
class AutoResetEvent {
public:
    void Set();
    // Answers true when the event was signalled, false on time-out.
    bool WaitOne(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

class SimplePipeline {
public:
    // How long a reader of an empty pipe waits before it looks again, in case a signal was
    // taken by another reader.
    static constexpr std::chrono::milliseconds kReaderRecheck{100};

    explicit SimplePipeline(std::int32_t buffer_length);
    SimplePipeline(const SimplePipeline&) = delete;
    SimplePipeline& operator=(const SimplePipeline&) = delete;

    // Appends count bytes of bytes[offset...]; bytes_length is the size of the array bytes
    // points to. Throws std::invalid_argument / std::out_of_range on bad arguments.
    void WriteBytes(const std::uint8_t* bytes, std::size_t bytes_length, std::int32_t offset,
                    std::int32_t count);
    void WriteBytes(const std::vector<std::uint8_t>& bytes, std::int32_t offset, std::int32_t count) {
        WriteBytes(bytes.data(), bytes.size(), offset, count);
    }

    // Copies up to count queued bytes into buffer[offset...] and answers how many; blocks while
    // the pipe is empty; answers 0 once the pipe is destroyed.
    std::int32_t ReadBytes(std::uint8_t* buffer, std::size_t buffer_size, std::int32_t offset,
                           std::int32_t count);
    std::int32_t ReadBytes(std::vector<std::uint8_t>& buffer, std::int32_t offset, std::int32_t count) {
        return ReadBytes(buffer.data(), buffer.size(), offset, count);
    }

    // The non-blocking halves of ReadBytes, for a reader that must not wait while holding a lock:
    // TryReadBytes answers -1 instead of waiting on an empty pipe (0 once destroyed, as ReadBytes);
    // WaitReadable waits as ReadBytes would and answers false once the pipe is destroyed.
    std::int32_t TryReadBytes(std::uint8_t* buffer, std::size_t buffer_size, std::int32_t offset,
                              std::int32_t count);
    bool WaitReadable();

    // Ends every present and future read with 0. Writes are still accepted.
    void Destroy();

    // Observers, taken under the lock.
    std::int32_t ReadPos() const;
    std::int32_t WritePos() const;
    std::int32_t Capacity() const;
    std::int32_t ChunkCount() const;
    std::int32_t BufferLength() const { return buffer_length; }
    bool IsQuit() const;
    // How many times a reader has gone to wait on an empty pipe; lets a test know that a reader
    // is (or was) blocked without guessing with sleeps.
    std::uint64_t WaitCount() const { return wait_count_.load(std::memory_order_acquire); }

private:
    using Chunk = std::unique_ptr<std::uint8_t[]>;

    void DropConsumedChunks();  // caller holds _locker
    std::int32_t CopyOut(std::uint8_t* dst, std::int32_t count);  // caller holds _locker; queue not empty
    Chunk NewChunk();           // caller holds _locker

    const std::int32_t buffer_length;
    std::deque<Chunk> buffer_list;
    std::int32_t read_pos = 0;
    std::int32_t write_pos = 0;
    std::int32_t capacity = 0;
    bool is_quit = false;
    mutable std::mutex _locker;
    AutoResetEvent _event;

    // Dropped chunks are kept (up to kMaxSpares) for the next growth so a steady stream does not
    // allocate per chunk; they are not part of the queue and not counted in capacity.
    static constexpr std::size_t kMaxSpares = 32;
    std::vector<Chunk> spares_;
    std::atomic<std::uint64_t> wait_count_{0};
};

// Shared by the pipelines and the TLS client: the argument checks of every (array, offset,
// count) call, with the messages callers see.
void CheckArrayRange(const void* bytes, std::size_t length, std::int32_t offset, std::int32_t count,
                     const char* sum_message);

}  // namespace ovra
