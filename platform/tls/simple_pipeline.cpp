/*
 * A first-in, first-out byte queue between threads, stored in equal chunks so that growth never
 * moves queued bytes. Writers append at write_pos and add chunks as needed; readers copy from
 * read_pos, after which used-up front chunks are dropped and all positions shift down. _locker
 * guards the queue state, and the event wakes a waiting reader after a write or Destroy. Once
 * Destroy has run, reads return 0 even if bytes are still queued.
 */
#include "platform/tls/simple_pipeline.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ovra {

// The signal stays set when nobody is waiting, so a Set that falls between a reader's check and
// its wait is not lost. Several Sets before a wait count as one.
void AutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

bool AutoResetEvent::WaitOne(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    // Cleared under the mutex, so one Set releases one waiter.
    signalled_ = false;
    return true;
}

void CheckArrayRange(const void* bytes, std::size_t length, std::int32_t offset, std::int32_t count,
                     const char* sum_message) {
    if (bytes == nullptr && length == 0 && offset == 0 && count == 0) {
        // An empty std::vector may hand out a null data pointer; an empty range of it is fine.
        return;
    }
    if (bytes == nullptr) throw std::invalid_argument("bytes is null");
    if (offset < 0) throw std::out_of_range("offset < 0");
    if (count < 0) throw std::out_of_range("count < 0");
    // Added in 64 bits because two large 32-bit values would overflow. With length 10, offset 6
    // and count 5 give 11 and are refused.
    if (static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(count) > length)
        throw std::invalid_argument(sum_message);
}

namespace {
constexpr const char* kPipeSumMessage = "The sum of offset and count is greater than the buffer length";
}

SimplePipeline::SimplePipeline(std::int32_t length) : buffer_length(length) {
    // The length must be positive because positions are divided by it. From here on, capacity
    // equals the number of chunks times buffer_length.
    if (length <= 0) throw std::out_of_range("buffer_length <= 0");
    buffer_list.push_back(NewChunk());
    capacity = buffer_length;
}

// Chunks are not cleared, whether new or reused; readers never go past write_pos, so stale
// contents stay unseen. After construction the caller must hold _locker.
SimplePipeline::Chunk SimplePipeline::NewChunk() {
    if (!spares_.empty()) {
        Chunk chunk = std::move(spares_.back());
        spares_.pop_back();
        return chunk;
    }
    return Chunk(new std::uint8_t[static_cast<std::size_t>(buffer_length)]);
}

void SimplePipeline::WriteBytes(const std::uint8_t* bytes, std::size_t bytes_length, std::int32_t offset,
                                std::int32_t count) {
    CheckArrayRange(bytes, bytes_length, offset, count, kPipeSumMessage);
    if (count == 0) return;
    {
        std::lock_guard<std::mutex> lock(_locker);
        // Positions are 32-bit; a queue that would pass that is refused rather than wrapped.
        if (static_cast<std::int64_t>(write_pos) + count >
            std::numeric_limits<std::int32_t>::max() - buffer_length)
            throw std::length_error("pipeline is full");
        // With chunks of 4, write_pos 3 and count 6, capacity grows from 4 to 12; the copy then
        // takes 1, 4 and 1 bytes and write_pos ends at 9.
        while (capacity - write_pos < count) {
            buffer_list.push_back(NewChunk());
            capacity += buffer_length;
        }
        std::int32_t pos = write_pos;
        std::int32_t left = count;
        const std::uint8_t* src = bytes + offset;
        while (left > 0) {
            const std::int32_t in_chunk = pos % buffer_length;
            const std::int32_t n = std::min(left, buffer_length - in_chunk);
            std::memcpy(buffer_list[static_cast<std::size_t>(pos / buffer_length)].get() + in_chunk, src,
                        static_cast<std::size_t>(n));
            src += n;
            pos += n;
            left -= n;
        }
        // Moved only after all chunks are allocated and filled, so an allocation failure above
        // leaves the queued data as it was.
        write_pos = pos;
    }
    _event.Set();
}

// The caller holds _locker. Continuing with chunks of 4 and 9 bytes queued, a read of 6 copies 4
// and 2, leaving read_pos 6; dropping the first chunk then makes it 2, write_pos 5 and capacity 8.
std::int32_t SimplePipeline::CopyOut(std::uint8_t* dst, std::int32_t count) {
    const std::int32_t total = std::min(count, write_pos - read_pos);
    std::int32_t left = total;
    while (left > 0) {
        const std::int32_t in_chunk = read_pos % buffer_length;
        const std::int32_t n = std::min(left, buffer_length - in_chunk);
        std::memcpy(dst, buffer_list[static_cast<std::size_t>(read_pos / buffer_length)].get() + in_chunk,
                    static_cast<std::size_t>(n));
        dst += n;
        read_pos += n;
        left -= n;
    }
    DropConsumedChunks();
    return total;
}

// Blocks until something is queued, then returns what is there, up to count, without waiting for
// the full amount. A zero count also waits on an empty pipe.
std::int32_t SimplePipeline::ReadBytes(std::uint8_t* buffer, std::size_t buffer_size, std::int32_t offset,
                                       std::int32_t count) {
    CheckArrayRange(buffer, buffer_size, offset, count, kPipeSumMessage);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(_locker);
            if (is_quit) return 0;
            if (write_pos > read_pos) return CopyOut(buffer + offset, count);
        }
        wait_count_.fetch_add(1, std::memory_order_acq_rel);
        // The lock is released before waiting, or no writer could get in. The result is ignored
        // because the loop checks the state again; the timeout lets a reader recover when another
        // one consumed the signal.
        _event.WaitOne(kReaderRecheck);
    }
}

std::int32_t SimplePipeline::TryReadBytes(std::uint8_t* buffer, std::size_t buffer_size, std::int32_t offset,
                                          std::int32_t count) {
    CheckArrayRange(buffer, buffer_size, offset, count, kPipeSumMessage);
    std::lock_guard<std::mutex> lock(_locker);
    if (is_quit) return 0;
    if (write_pos > read_pos) return CopyOut(buffer + offset, count);
    // Tells "nothing yet" apart from the 0 that marks a pipe that has quit.
    return -1;
}

// Consumes no bytes, so with several readers the data may be gone again before the caller reads.
bool SimplePipeline::WaitReadable() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(_locker);
            if (is_quit) return false;
            if (write_pos > read_pos) return true;
        }
        wait_count_.fetch_add(1, std::memory_order_acq_rel);
        _event.WaitOne(kReaderRecheck);
    }
}

void SimplePipeline::DropConsumedChunks() {
    // The last chunk is kept even when used up, so the list is never empty. With one chunk of 4
    // and both positions at 4, nothing moves; the next write adds a chunk and the read after it
    // drops the old one.
    while (read_pos >= buffer_length && buffer_list.size() > 1) {
        // Beyond kMaxSpares the chunk is not saved, and pop_front frees it.
        if (spares_.size() < kMaxSpares) spares_.push_back(std::move(buffer_list.front()));
        buffer_list.pop_front();
        read_pos -= buffer_length;
        write_pos -= buffer_length;
        capacity -= buffer_length;
    }
}

void SimplePipeline::Destroy() {
    {
        std::lock_guard<std::mutex> lock(_locker);
        is_quit = true;
    }
    // Wakes one waiter; others see is_quit when their timed wait ends.
    _event.Set();
}

// Positions count from the front chunk, so they fall when chunks are dropped; only write_pos minus
// read_pos gives the bytes queued.
std::int32_t SimplePipeline::ReadPos() const {
    std::lock_guard<std::mutex> lock(_locker);
    return read_pos;
}
std::int32_t SimplePipeline::WritePos() const {
    std::lock_guard<std::mutex> lock(_locker);
    return write_pos;
}
std::int32_t SimplePipeline::Capacity() const {
    std::lock_guard<std::mutex> lock(_locker);
    return capacity;
}
std::int32_t SimplePipeline::ChunkCount() const {
    std::lock_guard<std::mutex> lock(_locker);
    return static_cast<std::int32_t>(buffer_list.size());
}
bool SimplePipeline::IsQuit() const {
    std::lock_guard<std::mutex> lock(_locker);
    return is_quit;
}

}  // namespace ovra
