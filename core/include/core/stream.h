// Seekable byte streams: the one type in which byte data crosses module boundaries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace core {

// Raised by the *Buffer calls and by operations that cannot be completed.
class StreamError : public std::runtime_error {
public:
    explicit StreamError(const std::string& what, int errorCode = 0)
        : std::runtime_error(what), errorCode_(errorCode) {}
    // errno of the failing system call, 0 when none.
    int errorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};

enum class SeekOrigin { Begin, Current, End };

class Stream {
public:
    virtual ~Stream() = default;

    virtual int64_t size() const = 0;
    virtual int64_t position() const = 0;
    // Moves the position; positions past the end are allowed (a later write extends
    // the stream, the gap reads as zeros). A negative result raises StreamError.
    virtual int64_t seek(int64_t offset, SeekOrigin origin = SeekOrigin::Begin) = 0;
    // Reads up to count bytes; fewer only at the end of the stream.
    virtual size_t read(void* buffer, size_t count) = 0;
    // Writes count bytes; returns fewer only when the write failed (disk full, I/O error).
    virtual size_t write(const void* buffer, size_t count) = 0;
    // Cuts or extends the stream (extension reads as zeros). The position is kept,
    // except that it is moved back to the new end when it lay beyond it.
    virtual void setSize(int64_t newSize) = 0;
    // The system's reason (errno) why the last read or write came up short; 0 when it did
    // not fail or the stream has no such reason.
    virtual int lastError() const noexcept { return 0; }

    // Like read/write, but a short count raises StreamError, with lastError() as its code.
    void readBuffer(void* buffer, size_t count);
    void writeBuffer(const void* buffer, size_t count);

    // Copies count bytes from source's position into this stream at its position.
    // count == 0 copies the whole source from its start. Returns the bytes copied;
    // raises StreamError when the source ends early or a write fails.
    int64_t copyFrom(Stream& source, int64_t count);

    void setPosition(int64_t pos) { seek(pos, SeekOrigin::Begin); }
};

// A file on disk, opened through a file descriptor. Closes (and for written files does
// not sync unless flush() is called) on destruction.
class FileStream final : public Stream {
public:
    enum class Mode {
        Read,       // existing file, read only
        ReadWrite,  // existing file, read and write
        Create,     // create or truncate, read and write
        CreateNew,  // create; fails when the name exists
    };

    // Raises StreamError (with errno) when the file cannot be opened.
    FileStream(const std::filesystem::path& path, Mode mode, unsigned permissions = 0644);
    // Takes ownership of an open descriptor.
    explicit FileStream(int fd, bool writable);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    int64_t size() const override;
    int64_t position() const override { return pos_; }
    int64_t seek(int64_t offset, SeekOrigin origin = SeekOrigin::Begin) override;
    size_t read(void* buffer, size_t count) override;
    size_t write(const void* buffer, size_t count) override;
    void setSize(int64_t newSize) override;

    // fsync; raises StreamError on failure.
    void flush();
    int fd() const noexcept { return fd_; }
    int lastError() const noexcept override { return lastError_; }

private:
    int fd_ = -1;
    int64_t pos_ = 0;
    int lastError_ = 0;
    bool writable_ = false;
};

// A stream in memory. The buffer is wiped when it shrinks or the stream is destroyed,
// since memory streams often hold decrypted data.
class MemoryStream final : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    int64_t size() const override { return static_cast<int64_t>(data_.size()); }
    int64_t position() const override { return pos_; }
    int64_t seek(int64_t offset, SeekOrigin origin = SeekOrigin::Begin) override;
    size_t read(void* buffer, size_t count) override;
    size_t write(const void* buffer, size_t count) override;
    void setSize(int64_t newSize) override;

    const std::vector<uint8_t>& data() const noexcept { return data_; }
    uint8_t* bytes() noexcept { return data_.data(); }
    // Wipes and empties the stream.
    void clear();

private:
    void reserveFor(size_t needed);
    std::vector<uint8_t> data_;
    int64_t pos_ = 0;
};

// Reads a whole file; raises StreamError.
std::vector<uint8_t> readWholeFile(const std::filesystem::path& path);

}  // namespace core
