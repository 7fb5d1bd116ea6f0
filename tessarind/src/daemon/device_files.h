// The device files: one FUSE file system on the runtime folder's "dev" folder that shows
// a file "Tessarin<n>" or "TessarinCD<n>" for every device with an image.
#pragma once

#include <pthread.h>

#include <sys/types.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "device.h"
#include "write_back.h"

struct fuse_session;

namespace tessarind {

class DeviceFiles {
public:
    explicit DeviceFiles(DeviceTable& devices) : devices_(devices) {}
    ~DeviceFiles() { stop(); }
    DeviceFiles(const DeviceFiles&) = delete;
    DeviceFiles& operator=(const DeviceFiles&) = delete;

    // Mounts the file system on `folder` (created if missing; a stale mount left by a
    // daemon that died is removed first) and serves it with a pool of worker threads,
    // so that devices are served in parallel.
    bool start(const std::filesystem::path& folder, std::string* error);
    // Has the kernel write every page it still caches for a writable device, through
    // this daemon (which must still serve): before images are closed at shutdown, so
    // what a writer has written reaches its image even when the writer never flushed.
    void writeBack();
    // Stops serving and unmounts. Safe to call twice.
    void stop();

    DeviceTable& devices() { return devices_; }
    // The early write-back of the device files (see write_back.h); made by start(), before
    // the first request is served.
    EarlyWriteBack& earlyWriteBack() { return *early_; }

    // Sequential readers of the device files (the file-system drivers of the folder
    // views) find their pages decrypted ahead: a reader that goes on where it stopped has
    // the next few MiB of its device brought into the kernel's cache by a thread of this
    // daemon, which reads them through a device file of its own. The kernel's cache stays
    // the only copy of the data, so whatever was written there is what every reader sees.
    // Called for each read request but the read-ahead's own.
    void noticeRead(DeviceId id, uint64_t generation, uint64_t offset, uint64_t size);
    // True for a request made by one of the daemon's own threads (the read-ahead and the
    // early write-back): their opens are no open file of the device.
    bool ownThread(pid_t thread) const {
        return thread != 0 && (thread == aheadThreadId_.load() || early_->isOwnRequest(thread));
    }

private:
    // Where a device's sequential reads stand and how far ahead they are read.
    struct Run {
        uint64_t end = 0;    // the next byte a sequential reader asks for
        uint64_t ahead = 0;     // read ahead up to here
        uint64_t distance = 0;  // how far past the reader `ahead` was set
    };
    struct Ahead {
        uint64_t generation = 0;
        std::array<Run, 4> runs{};
        size_t nextRun = 0;
        uint64_t from = 0, to = 0;  // still to be read ahead (from < to)
        uint64_t wire = 0;          // the page left out
    };
    void readAheadLoop();
    void stopReadAhead();

    std::mutex aheadM_;
    std::condition_variable aheadWork_;
    std::array<Ahead, 2 * kDeviceCount> ahead_{};
    bool aheadStop_ = false;
    std::thread aheadThread_;
    std::atomic<pid_t> aheadThreadId_{0};

    DeviceTable& devices_;
    std::filesystem::path folder_;
    fuse_session* session_ = nullptr;
    std::thread thread_;
    std::atomic<bool> loopDone_{false};
    std::unique_ptr<EarlyWriteBack> early_;
};

}  // namespace tessarind
