/*
 * Joins two byte pipes into a socket that exists only in memory. Read and MockServerSend hold the
 * two ends of _in_stream, Write and MockServerRecv those of _out_stream; swapping a pipe would
 * make a side read back its own bytes. Operations that need a length or position throw.
 */
#include "platform/tls/mock_socket_stream.h"

#include <stdexcept>

namespace ovra {

namespace {
// Being noreturn, it lets Length, Position and Seek end without a return value.
[[noreturn]] void NotSupported(const char* what) {
    throw std::logic_error(std::string("MockSocketStream does not support ") + what);
}
}  // namespace

MockSocketStream::MockSocketStream() = default;

std::int32_t MockSocketStream::Read(std::uint8_t* buffer, std::size_t buffer_size, std::int32_t offset,
                                    std::int32_t count) {
    return _in_stream.ReadBytes(buffer, buffer_size, offset, count);
}

void MockSocketStream::Write(const std::uint8_t* bytes, std::size_t bytes_length, std::int32_t offset,
                             std::int32_t count) {
    _out_stream.WriteBytes(bytes, bytes_length, offset, count);
}

std::int64_t MockSocketStream::Length() const { NotSupported("Length"); }
std::int64_t MockSocketStream::Position() const { NotSupported("Position"); }
void MockSocketStream::SetPosition(std::int64_t) { NotSupported("setting the position"); }
std::int64_t MockSocketStream::Seek(std::int64_t, int) { NotSupported("Seek"); }
void MockSocketStream::SetLength(std::int64_t) { NotSupported("SetLength"); }

void MockSocketStream::MockServerSend(const std::uint8_t* bytes, std::size_t bytes_length, std::int32_t offset,
                                      std::int32_t count) {
    _in_stream.WriteBytes(bytes, bytes_length, offset, count);
}

std::int32_t MockSocketStream::MockServerRecv(std::uint8_t* buffer, std::size_t buffer_size, std::int32_t offset,
                                              std::int32_t count) {
    return _out_stream.ReadBytes(buffer, buffer_size, offset, count);
}

// Both pipes must end, because MockSsl has one thread waiting for received bytes and another for
// bytes to transmit.
void MockSocketStream::Destroy() {
    _in_stream.Destroy();
    _out_stream.Destroy();
}

}  // namespace ovra
