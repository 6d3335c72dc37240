/*
 * Implements a stream over a C file handle and one over a byte vector. FileStream turns the
 * requested mode and access into an fopen mode string once, in its constructor; afterwards a null
 * handle stands for both a failed open and a closed stream, and the methods test for it.
 * MemoryStream keeps its own position, which may lie past the end: reads there give nothing, and a
 * write fills the gap.
 */
#include "engine/assets/stream.h"

#include <algorithm>
#include <cstring>

namespace OvraEngine {

namespace {
// Null means the mode forbids the open, as with CreateNew on an existing file or Open on an absent
// one.
const char* OpenModeFor(FileMode mode, FileAccess access, bool exists) {
    const bool read = access != FileAccess::Write;
    const bool write = access != FileAccess::Read;
    switch (mode) {
        case FileMode::Open:
            if (!exists) return nullptr;
            // Write-only access also gets "r+b", because "wb" would empty the existing file.
            return write ? (read ? "r+b" : "r+b") : "rb";
        case FileMode::CreateNew:
            if (exists) return nullptr;
            return read ? "w+b" : "wb";
        case FileMode::Create:
        case FileMode::Truncate:
            if (mode == FileMode::Truncate && !exists) return nullptr;
            return read ? "w+b" : "wb";
        case FileMode::OpenOrCreate:
            if (exists) return write ? "r+b" : "rb";
            return read ? "w+b" : "wb";
        case FileMode::Append:
            return "ab";
    }
    return nullptr;
}
}  // namespace

FileStream::FileStream(const std::string& path, FileMode mode, FileAccess access, FileShare share, int bufferSize)
    : path_(path), access_(access) {
    (void)share;
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    const bool exists = probe != nullptr;
    if (probe) std::fclose(probe);
    const char* how = OpenModeFor(mode, access, exists);
    // The handle stays null here, which is what IsOpen() reports.
    if (!how) return;
    file_ = std::fopen(path.c_str(), how);
    // Write-heavy callers ask for tiny buffers so every update reaches the file at once.
    if (file_ && bufferSize > 0) std::setvbuf(file_, nullptr, _IOFBF, static_cast<size_t>(bufferSize));
}

FileStream::~FileStream() { Close(); }

int64_t FileStream::Length() const {
    if (!file_) return -1;
    // The size is found by seeking to the end, so the position is saved and put back: at 10 in a
    // 50-byte file this answers 50 and leaves the position at 10.
    const long here = std::ftell(file_);
    if (std::fseek(file_, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file_);
    std::fseek(file_, here, SEEK_SET);
    return end;
}

int64_t FileStream::Position() const { return file_ ? std::ftell(file_) : -1; }

int64_t FileStream::Seek(int64_t offset, SeekOrigin origin) {
    if (!file_) return -1;
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    if (std::fseek(file_, static_cast<long>(offset), whence) != 0) return -1;
    return std::ftell(file_);
}

int FileStream::Read(uint8_t* buffer, int offset, int count) {
    if (!CanRead() || !buffer || offset < 0 || count <= 0) return 0;
    return static_cast<int>(std::fread(buffer + offset, 1, static_cast<size_t>(count), file_));
}

bool FileStream::Write(const uint8_t* buffer, int offset, int count) {
    if (!CanWrite() || !buffer || offset < 0 || count < 0) return false;
    return std::fwrite(buffer + offset, 1, static_cast<size_t>(count), file_) == static_cast<size_t>(count);
}

void FileStream::Flush() {
    if (file_) std::fflush(file_);
}

void FileStream::Close() {
    if (file_) std::fclose(file_);
    // Clearing the handle lets the destructor run after an explicit Close without closing the file
    // twice.
    file_ = nullptr;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position_ : Length();
    const int64_t target = base + offset;
    // A refused seek leaves the position as it was.
    if (target < 0) return -1;
    position_ = target;
    return position_;
}

int MemoryStream::Read(uint8_t* buffer, int offset, int count) {
    if (!buffer || offset < 0 || count <= 0 || position_ >= Length()) return 0;
    // With 10 bytes, position 7 and count 5, n is 3 and the position ends at 10.
    const int64_t n = std::min<int64_t>(count, Length() - position_);
    std::memcpy(buffer + offset, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int>(n);
}

bool MemoryStream::Write(const uint8_t* buffer, int offset, int count) {
    if (!buffer || offset < 0 || count < 0) return false;
    const size_t end = static_cast<size_t>(position_) + static_cast<size_t>(count);
    // Growing fills with zeros: writing 4 bytes at position 12 of a 10-byte array makes it 16
    // long, with bytes 10 and 11 zero. A write inside the array never shortens it.
    if (bytes_.size() < end) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer + offset, static_cast<size_t>(count));
    position_ = static_cast<int64_t>(end);
    return true;
}

}  // namespace OvraEngine
