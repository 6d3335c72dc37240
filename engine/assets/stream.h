// Byte streams for bundle sources: a seekable stream the engine reads a bundle from, a file
// stream over the C library, and a memory stream. The interface follows the usual shape of a
// managed stream (Read into a buffer at an index, Seek by origin) so that layers above can wrap
// one stream in another, e.g. to unmask bytes as they are read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace OvraEngine {

enum class SeekOrigin { Begin = 0, Current = 1, End = 2 };

class Stream {
public:
    virtual ~Stream() = default;

    virtual bool CanRead() const = 0;
    virtual bool CanSeek() const = 0;
    virtual bool CanWrite() const = 0;
    // -1 when unknown.
    virtual int64_t Length() const = 0;
    virtual int64_t Position() const = 0;
    // Answers the new position, or -1 when the stream cannot seek there.
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    // Reads up to `count` bytes into buffer[offset..]; answers the number read (0 at the end).
    virtual int Read(uint8_t* buffer, int offset, int count) = 0;
    // Writes buffer[offset..offset+count); answers false on failure.
    virtual bool Write(const uint8_t* buffer, int offset, int count) {
        (void)buffer, (void)offset, (void)count;
        return false;
    }
    virtual void Flush() {}
    virtual void Close() {}
};

enum class FileMode { CreateNew = 1, Create = 2, Open = 3, OpenOrCreate = 4, Truncate = 5, Append = 6 };
enum class FileAccess { Read = 1, Write = 2, ReadWrite = 3 };
enum class FileShare { None = 0, Read = 1, Write = 2, ReadWrite = 3 };

// A file on disk. Construction never throws: IsOpen() tells whether the file could be opened
// (sharing is accepted for the callers' benefit; this platform does not enforce it).
class FileStream : public Stream {
public:
    FileStream(const std::string& path, FileMode mode, FileAccess access = FileAccess::Read,
               FileShare share = FileShare::Read, int bufferSize = 4096);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    const std::string& path() const { return path_; }

    bool CanRead() const override { return file_ && access_ != FileAccess::Write; }
    bool CanSeek() const override { return file_ != nullptr; }
    bool CanWrite() const override { return file_ && access_ != FileAccess::Read; }
    int64_t Length() const override;
    int64_t Position() const override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int Read(uint8_t* buffer, int offset, int count) override;
    bool Write(const uint8_t* buffer, int offset, int count) override;
    void Flush() override;
    void Close() override;

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    FileAccess access_;
};

// An in-memory byte array, growable when written.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    bool CanRead() const override { return true; }
    bool CanSeek() const override { return true; }
    bool CanWrite() const override { return true; }
    int64_t Length() const override { return static_cast<int64_t>(bytes_.size()); }
    int64_t Position() const override { return position_; }
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int Read(uint8_t* buffer, int offset, int count) override;
    bool Write(const uint8_t* buffer, int offset, int count) override;

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    int64_t position_ = 0;
};

}  // namespace OvraEngine
