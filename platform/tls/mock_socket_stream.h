// The in-memory duplex socket under the TLS client. The TLS side reads what the scripts received
// from the network and writes what the scripts must transmit; the scripts pump the far ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/tls/simple_pipeline.h"

namespace ovra {

class MockSocketStream {
public:
    static constexpr std::int32_t kOutChunk = 1024;  // bytes to transmit
    static constexpr std::int32_t kInChunk = 4096;   // bytes received

    MockSocketStream();

    bool CanRead() const { return true; }
    bool CanWrite() const { return true; }
    bool CanSeek() const { return false; }
    bool CanTimeout() const { return false; }

    // TLS side.
    std::int32_t Read(std::uint8_t* buffer, std::size_t buffer_size, std::int32_t offset, std::int32_t count);
    void Write(const std::uint8_t* bytes, std::size_t bytes_length, std::int32_t offset, std::int32_t count);
    void Flush() {}
    // Read without waiting (-1 when nothing is queued), and the wait alone; for a reader that
    // holds a lock while it reads and must wait without it.
    std::int32_t TryRead(std::uint8_t* buffer, std::size_t buffer_size, std::int32_t offset, std::int32_t count) {
        return _in_stream.TryReadBytes(buffer, buffer_size, offset, count);
    }
    bool WaitReadable() { return _in_stream.WaitReadable(); }

    // A byte pipe has no length or position; these throw std::logic_error.
    std::int64_t Length() const;
    std::int64_t Position() const;
    void SetPosition(std::int64_t position);
    std::int64_t Seek(std::int64_t offset, int origin);
    void SetLength(std::int64_t length);

    // Network side, pumped by the scripts.
    void MockServerSend(const std::uint8_t* bytes, std::size_t bytes_length, std::int32_t offset,
                        std::int32_t count);
    std::int32_t MockServerRecv(std::uint8_t* buffer, std::size_t buffer_size, std::int32_t offset,
                                std::int32_t count);

    void Destroy();

    SimplePipeline& out_stream() { return _out_stream; }
    SimplePipeline& in_stream() { return _in_stream; }

private:
    SimplePipeline _out_stream{kOutChunk};
    SimplePipeline _in_stream{kInChunk};
};

}  // namespace ovra
