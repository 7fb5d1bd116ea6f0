// Early write-back of the device files' cached pages. A device's writer (a folder view's
// driver) writes into the kernel's cache of the device file; the kernel writes those pages
// back through this daemon when a writer flushes or closes, when the whole system's dirty
// memory passes its background threshold (some GiB), and otherwise only every few
// seconds. A large copy onto a drive then leaves most of its size to be encrypted and
// written while the writer waits in its final fsync, and the daemon's threads sit idle
// while the writer fills the cache.
// This thread asks the kernel, every few milliseconds while a writer streams data into a
// device file, to start writing back what is dirty, so that the daemon encrypts and stores
// it on other cores while the writer goes on.
//
// It works through read-only handles of its own on the device files, which are no
// "open file" of the device (they hold off no lock or close of an image) and which the
// kernel never uses to write back (it takes a writer's handle). Starting write-back never
// waits for it. The handles live in a file table of this thread alone (ownFileTable).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>

#include "device.h"

namespace tessarind {

// Gives the calling thread a file table of its own, empty of the daemon's descriptors. A
// thread that holds device files of this daemon open needs one: closing such a file makes
// the kernel write its pages back and wait, and were the daemon killed, a table shared
// with the FUSE channel would be closed in descriptor order by the last thread out, which
// could then wait for a write-back that only the dead daemon could serve.
bool ownFileTable();

class EarlyWriteBack {
public:
    // `folder`: where the device files are served (by this process, which must go on
    // serving them while the thread runs, until stop() has returned).
    EarlyWriteBack(DeviceTable& devices, std::filesystem::path folder)
        : devices_(devices), folder_(std::move(folder)) {}
    ~EarlyWriteBack() { stop(); }
    EarlyWriteBack(const EarlyWriteBack&) = delete;
    EarlyWriteBack& operator=(const EarlyWriteBack&) = delete;

    void start();
    // Closes the thread's handles (the kernel writes back through the daemon, which must
    // still serve) and ends the thread. Safe to call twice.
    void stop();

    // A device file was opened for writing: look at once.
    void wake();
    // A write request of `bytes` reached the daemon.
    void noteWrite(size_t bytes) { written_.fetch_add(bytes, std::memory_order_relaxed); }
    // True when a request comes from this thread: the caller's thread id as the kernel
    // reports it with every request.
    bool isOwnRequest(pid_t caller) const {
        const pid_t own = thread_id_.load(std::memory_order_acquire);
        return own != 0 && caller == own;
    }

private:
    void run();

    DeviceTable& devices_;
    const std::filesystem::path folder_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    bool woken_ = false;
    std::atomic<pid_t> thread_id_{0};
    std::atomic<uint64_t> written_{0};
};

}  // namespace tessarind
