// One of the daemon's 40 devices (20 disks, 20 CD-ROMs) and the image it serves.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "codec.h"
#include "tessarind/protocol.h"

namespace tessarind {

class Device {
public:
    explicit Device(DeviceId id) : id_(id) {}
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    DeviceId id() const { return id_; }

    // Starts serving the image file `fd` as the mount record `record` describes. Takes
    // the descriptor on success only. Errors: EBUSY (an image is open), EINVAL (bad
    // record, an algorithm without its key), EBADF (file not usable), ENOSYS, or the
    // errno of a failed size change.
    int openImage(const uint8_t* record, size_t size, int fd);
    // Ends the image's use: flushes it, wipes the key and closes the file. EBUSY while
    // the device file is open or another handle holds the lock; ENXIO without image.
    // `force` (daemon shutdown) ignores both.
    int closeImage(uint32_t handle, bool force = false);
    // The mount record of the image, key slots zeroed. ENXIO without image.
    int query(std::vector<uint8_t>* out) const;

    // Volume lock through a handle: EBUSY while the device file is open or another
    // handle holds it. While locked the device file cannot be opened.
    int lock(uint32_t handle);
    // ENOLCK when this handle holds no lock.
    int unlock(uint32_t handle);
    // The handle has gone: its lock ends.
    void dropHandle(uint32_t handle);

    struct Info {
        bool mounted = false;
        bool readOnly = false;
        uint64_t size = 0;  // bytes shown: whole sectors only
        time_t since = 0;
        dev_t fileDevice = 0;  // identity of the image file (while mounted)
        ino_t fileInode = 0;
        uint64_t generation = 0;  // of the current mount (see fileOpen)
        int openFiles = 0;        // device files open on this mount
    };
    Info info() const;

    // Device file side. generation identifies one mount, so a file opened on an earlier
    // mount never reaches a later image. Opening fails with ENOENT when `generation` is
    // no longer the current mount's.
    int fileOpen(bool write, uint64_t generation);
    void fileRelease(uint64_t generation);
    // Return the byte count or a negative errno. Reads and writes of whole sectors run
    // at the same time, except that the store of a write's sectors into the image waits
    // for the reads and the other stores, and they for it (a read never finds a sector
    // half written); a write of part of a sector waits for all of them, and they for it.
    ssize_t read(uint64_t generation, char* buf, size_t size, off_t offset);
    ssize_t write(uint64_t generation, const char* buf, size_t size, off_t offset);
    int sync(uint64_t generation);

private:
    void closeLocked();
    // The kernel reports the last close of a device file a moment after close()
    // returned; wait that moment before deciding that a file is still open.
    bool filesClosed(std::unique_lock<std::shared_mutex>& lock);
    bool readSectors(uint8_t* buf, uint64_t first, size_t count) const;
    // Room for `sectors` plain sectors for a write, kept between requests (the lock is
    // held alone); whatever a request put there is wiped before it returns.
    uint8_t* sectorBuffer(size_t sectors);
    ssize_t writeWholeSectors(uint64_t generation, const char* buf, size_t size, off_t offset);

    const DeviceId id_;
    // Held shared by reads and by writes of whole sectors, alone by everything else.
    mutable std::shared_mutex m_;
    // Held (after m_) shared by reads, alone while a write of whole sectors stores them.
    mutable std::shared_mutex stores_;
    std::condition_variable_any released_;
    int fd_ = -1;
    dev_t fileDevice_ = 0;
    ino_t fileInode_ = 0;
    bool readOnly_ = false;
    uint64_t size_ = 0;
    time_t since_ = 0;
    uint64_t generation_ = 0;
    int openFiles_ = 0;
    uint32_t lockHandle_ = 0;
    std::vector<uint8_t> record_;  // as received, key bytes zeroed
    std::unique_ptr<SectorCodec> codec_;
    std::vector<uint8_t> buffer_;
};

class DeviceTable {
public:
    DeviceTable();
    Device& at(DeviceId id) { return *devices_[index(id)]; }
    std::array<std::unique_ptr<Device>, 2 * kDeviceCount>& all() { return devices_; }
    // True when some device serves the file with this identity, under whatever name.
    bool serves(dev_t device, ino_t inode) const;

private:
    static size_t index(DeviceId id) { return (id.cd ? kDeviceCount : 0) + static_cast<size_t>(id.number); }
    std::array<std::unique_ptr<Device>, 2 * kDeviceCount> devices_;
};

}  // namespace tessarind
