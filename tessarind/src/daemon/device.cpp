#include "device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/wipe.h"

namespace tessarind {

namespace {

// Plain sector data passes through the device's buffer; it is wiped when the call ends.
struct WipeOnExit {
    uint8_t* data;
    size_t size;
    ~WipeOnExit() { core::secureWipe(data, size); }
};

}  // namespace

uint8_t* Device::sectorBuffer(size_t sectors) {
    if (buffer_.size() < sectors * kSector) buffer_.resize(sectors * kSector);
    return buffer_.data();
}

Device::~Device() {
    std::lock_guard g(m_);
    closeLocked();
}

int Device::openImage(const uint8_t* rec, size_t size, int fd) {
    namespace r = record;
    // Any name length the record can state is taken (paths here may be longer than a
    // query answer can carry back; the answer is then cut by the one who asks).
    if (size < r::requestSize(0)) return EINVAL;
    const size_t nameLength = core::getLE16(rec + r::kFileNameLength);
    if (r::requestSize(nameLength) > size) return EINVAL;
    if (core::getLE16(rec + r::kKind) != r::kKindValue) return EINVAL;
    const int64_t fileSize = static_cast<int64_t>(core::getLE64(rec + r::kFileSize));
    const uint16_t algorithm = core::getLE16(rec + r::kAlgorithm);
    const uint16_t keyCount = core::getLE16(rec + r::kKeyCount);
    const uint16_t keyLength = core::getLE16(rec + r::kKeyLength);
    // An algorithm without a key would store the user's data in the clear.
    if (algorithm != 0 && (keyCount == 0 || keyLength == 0 || keyLength > r::kKeySlotSize)) return EINVAL;
    if (keyCount > r::kKeySlots) return EINVAL;
    if (fileSize < -1) return EINVAL;

    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) return EBADF;
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return EBADF;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return EBADF;
    const bool writable = (flags & O_ACCMODE) != O_RDONLY;

    std::lock_guard g(m_);
    if (fd_ >= 0) return EBUSY;

    int error = 0;
    auto codec = makeCodec(algorithm, rec + r::kKeys, algorithm != 0 ? keyLength : 0, &error);
    if (!codec) return error;

    uint64_t bytes = 0;
    if (fileSize != -1) {
        // A new image: the client created the empty file, the size is ours to set.
        if (!writable || !S_ISREG(st.st_mode)) return EBADF;
        if (st.st_size != 0) return EEXIST;
        if (::ftruncate(fd, fileSize) != 0) return errno;
        bytes = static_cast<uint64_t>(fileSize);
    } else if (S_ISREG(st.st_mode)) {
        bytes = static_cast<uint64_t>(st.st_size);
    } else {
        off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) return errno;
        bytes = static_cast<uint64_t>(end);
    }

    record_.assign(rec, rec + r::requestSize(nameLength));
    std::memset(record_.data() + r::kKeys, 0, r::kKeySlots * r::kKeySlotSize);
    codec_ = std::move(codec);
    fd_ = fd;
    fileDevice_ = st.st_dev;
    fileInode_ = st.st_ino;
    readOnly_ = rec[r::kReadOnly] != 0 || id_.cd || !writable;
    size_ = bytes / kSector * kSector;  // a trailer after the last whole sector stays hidden
    // A query shows the image's size and whether the device takes writes.
    core::putLE64(record_.data() + r::kFileSize, bytes);
    record_[r::kReadOnly] = readOnly_ ? 1 : 0;
    since_ = ::time(nullptr);
    ++generation_;
    openFiles_ = 0;
    return 0;
}

void Device::closeLocked() {
    if (fd_ < 0) return;
    if (!readOnly_) ::fdatasync(fd_);
    codec_.reset();  // wipes the key schedule
    ::close(fd_);
    fd_ = -1;
    fileDevice_ = 0;
    fileInode_ = 0;
    core::secureWipe(record_.data(), record_.size());
    record_.clear();
    std::vector<uint8_t>().swap(buffer_);
    size_ = 0;
    readOnly_ = false;
    ++generation_;
}

bool Device::filesClosed(std::unique_lock<std::shared_mutex>& lock) {
    return released_.wait_for(lock, std::chrono::milliseconds(500), [this] { return openFiles_ == 0; });
}

int Device::closeImage(uint32_t handle, bool force) {
    std::unique_lock g(m_);
    if (fd_ < 0) return ENXIO;
    if (!force) {
        if (lockHandle_ != 0 && lockHandle_ != handle) return EBUSY;
        if (!filesClosed(g)) return EBUSY;
        if (fd_ < 0) return ENXIO;
        if (lockHandle_ != 0 && lockHandle_ != handle) return EBUSY;
    }
    closeLocked();
    return 0;
}

int Device::query(std::vector<uint8_t>* out) const {
    std::shared_lock g(m_);
    if (fd_ < 0) return ENXIO;
    *out = record_;
    // Room for the answer's zero tail even when the record came without it.
    if (out->size() < record::kMinimumSize) out->resize(record::kMinimumSize, 0);
    return 0;
}

int Device::lock(uint32_t handle) {
    std::unique_lock g(m_);
    if (lockHandle_ == handle) return 0;
    if (lockHandle_ != 0 || !filesClosed(g) || lockHandle_ != 0) return EBUSY;
    lockHandle_ = handle;
    return 0;
}

int Device::unlock(uint32_t handle) {
    std::lock_guard g(m_);
    if (lockHandle_ != handle) return ENOLCK;
    lockHandle_ = 0;
    return 0;
}

void Device::dropHandle(uint32_t handle) {
    std::lock_guard g(m_);
    if (lockHandle_ == handle) lockHandle_ = 0;
}

Device::Info Device::info() const {
    std::shared_lock g(m_);
    Info i;
    i.mounted = fd_ >= 0;
    i.readOnly = readOnly_;
    i.size = size_;
    i.since = since_;
    i.fileDevice = fileDevice_;
    i.fileInode = fileInode_;
    i.generation = generation_;
    i.openFiles = openFiles_;
    return i;
}

int Device::fileOpen(bool write, uint64_t generation) {
    std::lock_guard g(m_);
    if (fd_ < 0 || generation != generation_) return ENOENT;
    if (lockHandle_ != 0) return EBUSY;
    if (write && readOnly_) return EROFS;
    ++openFiles_;
    return 0;
}

void Device::fileRelease(uint64_t generation) {
    std::lock_guard g(m_);
    // A file of an earlier mount (closed at shutdown) no longer counts.
    if (generation == generation_ && openFiles_ > 0 && --openFiles_ == 0) released_.notify_all();
}

bool Device::readSectors(uint8_t* buf, uint64_t first, size_t count) const {
    const size_t bytes = count * kSector;
    if (core::preadFull(fd_, buf, bytes, static_cast<int64_t>(first * kSector)) != static_cast<ssize_t>(bytes)) {
        return false;
    }
    codec_->decrypt(buf, count, first);
    return true;
}

ssize_t Device::read(uint64_t generation, char* buf, size_t size, off_t offset) {
    std::shared_lock g(m_);
    std::shared_lock reading(stores_);
    if (fd_ < 0 || generation != generation_) return -EIO;
    if (offset < 0) return -EINVAL;
    uint64_t off = static_cast<uint64_t>(offset);
    if (off >= size_ || size == 0) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, size_ - off));
    uint64_t first = off / kSector;
    uint64_t last = (off + n - 1) / kSector;
    size_t count = static_cast<size_t>(last - first + 1);
    // The kernel asks for whole pages: those sectors are decrypted where the caller wants them.
    if (off % kSector == 0 && n % kSector == 0) {
        return readSectors(reinterpret_cast<uint8_t*>(buf), first, count) ? static_cast<ssize_t>(n) : -EIO;
    }
    // Other reads go through a buffer of the thread's own, as reads run side by side.
    thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < count * kSector) buffer.resize(count * kSector);
    WipeOnExit sectors{buffer.data(), count * kSector};
    if (!readSectors(sectors.data, first, count)) return -EIO;
    std::memcpy(buf, sectors.data + (off - first * kSector), n);
    return static_cast<ssize_t>(n);
}

ssize_t Device::write(uint64_t generation, const char* buf, size_t size, off_t offset) {
    if (offset % kSector == 0 && size % kSector == 0) {
        if (ssize_t r = writeWholeSectors(generation, buf, size, offset); r != -EAGAIN) return r;
    }
    std::lock_guard g(m_);
    if (fd_ < 0 || generation != generation_) return -EIO;
    if (readOnly_) return -EROFS;
    if (offset < 0) return -EINVAL;
    if (size == 0) return 0;
    uint64_t off = static_cast<uint64_t>(offset);
    if (off >= size_) return -ENOSPC;
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, size_ - off));
    uint64_t first = off / kSector;
    uint64_t last = (off + n - 1) / kSector;
    size_t count = static_cast<size_t>(last - first + 1);
    WipeOnExit sectors{sectorBuffer(count), count * kSector};
    // Sectors only partly covered are read, changed and written back whole.
    if (off % kSector != 0 && !readSectors(sectors.data, first, 1)) return -EIO;
    if ((off + n) % kSector != 0 && (last != first || off % kSector == 0) &&
        !readSectors(sectors.data + (count - 1) * kSector, last, 1)) {
        return -EIO;
    }
    std::memcpy(sectors.data + (off - first * kSector), buf, n);
    codec_->encrypt(sectors.data, count, first);
    if (!core::pwriteFull(fd_, sectors.data, count * kSector, static_cast<int64_t>(first * kSector))) {
        return -EIO;
    }
    return static_cast<ssize_t>(n);
}

// Whole sectors (every write-back of the kernel's cache): the data is encrypted into a
// buffer of the thread's own while other requests of the device go on, those of other
// writes of whole sectors included; only the store into the image holds off the reads and
// the other stores. The mount cannot change meanwhile, so nothing of one mount reaches
// the image of the next. -EAGAIN: a write that ends past the device's end, which the
// sector-by-sector path below cuts.
ssize_t Device::writeWholeSectors(uint64_t generation, const char* buf, size_t size, off_t offset) {
    thread_local std::vector<uint8_t> buffer;  // holds only encrypted sectors between calls
    const uint64_t off = static_cast<uint64_t>(offset);
    const uint64_t first = off / kSector;
    const size_t count = size / kSector;
    std::shared_lock g(m_);
    if (fd_ < 0 || generation != generation_) return -EIO;
    if (readOnly_) return -EROFS;
    if (offset < 0) return -EINVAL;
    if (size == 0) return 0;
    if (off >= size_ || size > size_ - off) return -EAGAIN;
    if (buffer.size() < size) buffer.resize(size);
    codec_->encryptFrom(reinterpret_cast<const uint8_t*>(buf), buffer.data(), count, first);
    std::lock_guard storing(stores_);
    if (!core::pwriteFull(fd_, buffer.data(), size, offset)) return -EIO;
    return static_cast<ssize_t>(size);
}

int Device::sync(uint64_t generation) {
    std::lock_guard g(m_);
    if (fd_ < 0 || generation != generation_) return -EIO;
    if (!readOnly_ && ::fdatasync(fd_) != 0) return -errno;
    return 0;
}

bool DeviceTable::serves(dev_t device, ino_t inode) const {
    for (const auto& d : devices_) {
        Device::Info i = d->info();
        if (i.mounted && i.fileDevice == device && i.fileInode == inode) return true;
    }
    return false;
}

DeviceTable::DeviceTable() {
    for (int cd = 0; cd < 2; ++cd) {
        for (int n = 0; n < kDeviceCount; ++n) {
            DeviceId id{cd == 1, n};
            devices_[index(id)] = std::make_unique<Device>(id);
        }
    }
}

}  // namespace tessarind
