// The device files: one FUSE file system on the runtime folder's "dev" folder that shows
// a file "Tessarin<n>" or "TessarinCD<n>" for every device with an image.
#pragma once

#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <memory>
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
    // The early write-back of the device files (see write_back.h); set while serving.
    EarlyWriteBack* earlyWriteBack() { return early_.get(); }

private:
    DeviceTable& devices_;
    std::filesystem::path folder_;
    fuse_session* session_ = nullptr;
    std::thread thread_;
    std::atomic<bool> loopDone_{false};
    std::unique_ptr<EarlyWriteBack> early_;
};

}  // namespace tessarind
