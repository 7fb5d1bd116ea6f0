#include "core/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/file_io.h"
#include "core/wipe.h"

namespace core {

namespace {

std::string errnoText(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

int64_t resolveSeek(int64_t offset, SeekOrigin origin, int64_t pos, int64_t size) {
    int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos : size;
    if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) ||
        base + offset < 0)
        throw StreamError("seek outside the stream", EINVAL);
    return base + offset;
}

}  // namespace

void Stream::readBuffer(void* buffer, size_t count) {
    if (read(buffer, count) == count) return;
    const int err = lastError();
    throw StreamError(err ? errnoText("stream read error", err) : "stream read error", err);
}

void Stream::writeBuffer(const void* buffer, size_t count) {
    if (write(buffer, count) == count) return;
    const int err = lastError();
    throw StreamError(err ? errnoText("stream write error", err) : "stream write error", err);
}

int64_t Stream::copyFrom(Stream& source, int64_t count) {
    if (count < 0) throw StreamError("negative copy count", EINVAL);
    if (count == 0) {
        source.seek(0);
        count = source.size();
    }
    constexpr size_t kChunk = 1 << 16;
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, kChunk)));
    int64_t left = count;
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, kChunk));
        source.readBuffer(buf.data(), n);
        writeBuffer(buf.data(), n);
        left -= static_cast<int64_t>(n);
    }
    secureWipe(buf);
    return count;
}

// ---------------------------------------------------------------- FileStream

FileStream::FileStream(const std::filesystem::path& path, Mode mode, unsigned permissions) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read: flags |= O_RDONLY; break;
        case Mode::ReadWrite: flags |= O_RDWR; break;
        case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case Mode::CreateNew: flags |= O_RDWR | O_CREAT | O_EXCL; break;
    }
    writable_ = mode != Mode::Read;
    fd_ = openFd(path, flags, permissions).release();
    if (fd_ < 0) {
        const int err = errno;
        throw StreamError(errnoText("cannot open " + path.string(), err), err);
    }
}

FileStream::FileStream(int fd, bool writable) : fd_(fd), writable_(writable) {
    if (fd_ < 0) throw StreamError("invalid file descriptor", EBADF);
}

FileStream::~FileStream() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t FileStream::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw StreamError(errnoText("stat", errno), errno);
    if (S_ISBLK(st.st_mode)) {
        const off_t end = ::lseek(fd_, 0, SEEK_END);
        if (end < 0) throw StreamError(errnoText("size of device", errno), errno);
        return end;
    }
    return st.st_size;
}

int64_t FileStream::seek(int64_t offset, SeekOrigin origin) {
    pos_ = resolveSeek(offset, origin, pos_, origin == SeekOrigin::End ? size() : 0);
    return pos_;
}

size_t FileStream::read(void* buffer, size_t count) {
    lastError_ = 0;
    size_t done = 0;
    if (preadFull(fd_, buffer, count, pos_, &done) < 0) lastError_ = errno;
    pos_ += static_cast<int64_t>(done);
    return done;
}

size_t FileStream::write(const void* buffer, size_t count) {
    lastError_ = 0;
    if (!writable_) {
        lastError_ = EBADF;
        return 0;
    }
    size_t done = 0;
    if (!pwriteFull(fd_, buffer, count, pos_, &done)) lastError_ = errno;
    pos_ += static_cast<int64_t>(done);
    return done;
}

void FileStream::setSize(int64_t newSize) {
    if (newSize < 0) throw StreamError("negative size", EINVAL);
    if (::ftruncate(fd_, newSize) != 0) {
        const int err = errno;
        throw StreamError(errnoText("cannot set file size", err), err);
    }
    if (pos_ > newSize) pos_ = newSize;
}

void FileStream::flush() {
    if (::fsync(fd_) != 0) {
        const int err = errno;
        throw StreamError(errnoText("cannot flush file", err), err);
    }
}

// -------------------------------------------------------------- MemoryStream

MemoryStream::~MemoryStream() { secureWipe(data_); }

void MemoryStream::clear() {
    secureWipe(data_);
    data_.clear();
    pos_ = 0;
}

int64_t MemoryStream::seek(int64_t offset, SeekOrigin origin) {
    pos_ = resolveSeek(offset, origin, pos_, size());
    return pos_;
}

size_t MemoryStream::read(void* buffer, size_t count) {
    if (pos_ >= size()) return 0;
    const size_t n = std::min<size_t>(count, data_.size() - static_cast<size_t>(pos_));
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += static_cast<int64_t>(n);
    return n;
}

void MemoryStream::reserveFor(size_t needed) {
    if (needed <= data_.capacity()) return;
    // Grow by hand so the old block can be wiped before it is released.
    std::vector<uint8_t> bigger;
    bigger.reserve(std::max(needed, data_.capacity() * 2));
    bigger.assign(data_.begin(), data_.end());
    secureWipe(data_);
    data_.swap(bigger);
}

size_t MemoryStream::write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    const size_t end = static_cast<size_t>(pos_) + count;
    if (end > data_.size()) {
        reserveFor(end);
        data_.resize(end);
    }
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ += static_cast<int64_t>(count);
    return count;
}

void MemoryStream::setSize(int64_t newSize) {
    if (newSize < 0) throw StreamError("negative size", EINVAL);
    const auto n = static_cast<size_t>(newSize);
    if (n < data_.size()) {
        secureWipe(data_.data() + n, data_.size() - n);
    } else {
        reserveFor(n);
    }
    data_.resize(n);
    if (pos_ > newSize) pos_ = newSize;
}

std::vector<uint8_t> readWholeFile(const std::filesystem::path& path) {
    FileStream f(path, FileStream::Mode::Read);
    std::vector<uint8_t> out(static_cast<size_t>(f.size()));
    f.readBuffer(out.data(), out.size());
    return out;
}

}  // namespace core
