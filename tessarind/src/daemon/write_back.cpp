#include "write_back.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>

namespace tessarind {

namespace {

// While a writer streams data (the daemon writes back more than kStreaming per second),
// the kernel is asked again after kBusyInterval: some MB each time, in large requests, and
// little left for the writer's final fsync. Otherwise (a folder view's driver updating its
// metadata between small files, or a writable device open and idle) less and less often,
// down to kIdleInterval: those few pages change again and again and are best gathered.
constexpr std::chrono::milliseconds kBusyInterval{10};
constexpr std::chrono::milliseconds kIdleInterval{160};
constexpr uint64_t kStreamingBytesPerSecond = uint64_t(128) << 20;

struct Handle {
    int fd = -1;
    uint64_t generation = 0;
};

void closeHandle(Handle& h) {
    if (h.fd < 0) return;
    ::close(h.fd);
    h = Handle{};
}

}  // namespace

bool ownFileTable() {
    // The three standard descriptors stay (a closed one may have been reused for something
    // else, so any that is no pipe, socket or character device is replaced by /dev/null).
    if (::close_range(3, ~0U, CLOSE_RANGE_UNSHARE) != 0) return false;
    for (int fd = 0; fd < 3; ++fd) {
        struct stat st{};
        if (::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ||
                                      (S_ISCHR(st.st_mode) && st.st_rdev != makedev(10, 229)))) {
            continue;  // 10:229 is /dev/fuse
        }
        ::close(fd);
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0) return false;
        if (null != fd) {
            const bool moved = ::dup3(null, fd, O_CLOEXEC) == fd;
            ::close(null);
            if (!moved) return false;
        }
    }
    return true;
}

void EarlyWriteBack::start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard g(m_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void EarlyWriteBack::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard g(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void EarlyWriteBack::wake() {
    {
        std::lock_guard g(m_);
        woken_ = true;
    }
    cv_.notify_all();
}

void EarlyWriteBack::run() {
    if (!ownFileTable()) return;  // without it no handle is safe to hold: the kernel decides alone
    thread_id_.store(::gettid(), std::memory_order_release);
    // Disks only: CD-ROM devices take no writes.
    std::array<Handle, kDeviceCount> handles;
    std::chrono::milliseconds interval = kIdleInterval;
    uint64_t writtenSeen = written_.load(std::memory_order_relaxed);
    auto seenAt = std::chrono::steady_clock::now();
    std::unique_lock lock(m_);
    while (!stopping_) {
        lock.unlock();
        bool writable = false;
        for (int n = 0; n < kDeviceCount; ++n) {
            Device& d = devices_.at(DeviceId{false, n});
            Handle& h = handles[static_cast<size_t>(n)];
            const Device::Info i = d.info();
            // A handle of an ended mount goes: its pages were written back when the
            // mount's last writer closed (or at the image's forced close).
            if (h.fd >= 0 && (!i.mounted || i.generation != h.generation)) closeHandle(h);
            if (!i.mounted || i.readOnly || i.openFiles == 0) continue;
            writable = true;
            if (h.fd < 0) {
                const int fd = ::open((folder_ / deviceName(d.id())).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
                if (fd < 0) continue;
                // The mount did not change around the open, so the handle is of this one.
                const Device::Info after = d.info();
                h = Handle{fd, i.generation};
                if (!after.mounted || after.generation != i.generation) {
                    closeHandle(h);
                    continue;
                }
            }
            // Starts writing back what is dirty and not yet under way; waits for nothing.
            ::sync_file_range(h.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
        const uint64_t written = written_.load(std::memory_order_relaxed);
        const auto now = std::chrono::steady_clock::now();
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - seenAt).count();
        const bool streaming = (written - writtenSeen) * 1000000 >= kStreamingBytesPerSecond * static_cast<uint64_t>(micros);
        interval = streaming ? kBusyInterval : std::min(interval * 2, kIdleInterval);
        writtenSeen = written;
        seenAt = now;
        lock.lock();
        const auto asked = [this] { return stopping_ || woken_; };
        if (writable) {
            cv_.wait_for(lock, interval, asked);
        } else {
            cv_.wait(lock, asked);
        }
        woken_ = false;
    }
    lock.unlock();
    for (Handle& h : handles) closeHandle(h);
    thread_id_.store(0, std::memory_order_release);
}

}  // namespace tessarind
