// A one-file FUSE file system run by the test itself, whose reads can be held: once
// armed, a read of its file reports that it has begun and then waits until the test
// lets it go. An image on it lets a test stop the daemon in the middle of reading one
// device, for as long as the test needs, without any timing.
#pragma once

#define FUSE_USE_VERSION 31
#include <fuse.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace tessarind_testing {

class HeldFileSystem {
public:
    // Serves "<folder>/image" with the given contents.
    HeldFileSystem(std::filesystem::path folder, std::vector<uint8_t> contents)
        : folder_(std::move(folder)), contents_(std::move(contents)) {}
    ~HeldFileSystem() { stop(); }
    HeldFileSystem(const HeldFileSystem&) = delete;
    HeldFileSystem& operator=(const HeldFileSystem&) = delete;

    bool start() {
        std::filesystem::create_directories(folder_);
        static const fuse_operations ops = [] {
            fuse_operations o{};
            o.getattr = getattr;
            o.open = open;
            o.read = read;
            return o;
        }();
        const char* argv[] = {"heldfs"};
        fuse_args args = FUSE_ARGS_INIT(1, const_cast<char**>(argv));
        fuse_ = fuse_new(&args, &ops, sizeof(ops), this);
        fuse_opt_free_args(&args);
        if (fuse_ == nullptr) return false;
        if (fuse_mount(fuse_, folder_.c_str()) != 0) {
            fuse_destroy(fuse_);
            fuse_ = nullptr;
            return false;
        }
        thread_ = std::thread([this] { fuse_loop_mt(fuse_, 0); });
        return true;
    }

    std::filesystem::path file() const { return folder_ / "image"; }

    // From now on every read waits for release().
    void arm() {
        std::lock_guard g(m_);
        armed_ = true;
    }
    // Waits until a held read has begun; false after the timeout.
    bool waitForHeldRead(std::chrono::seconds timeout) {
        std::unique_lock g(m_);
        return changed_.wait_for(g, timeout, [this] { return heldReads_ > 0; });
    }
    int heldReads() {
        std::lock_guard g(m_);
        return heldReads_;
    }
    void release() {
        std::lock_guard g(m_);
        armed_ = false;
        changed_.notify_all();
    }

    void stop() {
        if (fuse_ == nullptr) return;
        release();
        // Detaching the mount ends the loop's reads of the FUSE device.
        ::umount2(folder_.c_str(), MNT_DETACH);
        fuse_exit(fuse_);
        if (thread_.joinable()) thread_.join();
        fuse_unmount(fuse_);
        fuse_destroy(fuse_);
        fuse_ = nullptr;
    }

private:
    static HeldFileSystem& self() { return *static_cast<HeldFileSystem*>(fuse_get_context()->private_data); }

    static int getattr(const char* path, struct stat* st, fuse_file_info*) {
        std::memset(st, 0, sizeof(*st));
        if (std::strcmp(path, "/") == 0) {
            st->st_mode = S_IFDIR | 0700;
            st->st_nlink = 2;
            return 0;
        }
        if (std::strcmp(path, "/image") != 0) return -ENOENT;
        st->st_mode = S_IFREG | 0600;
        st->st_nlink = 1;
        st->st_size = static_cast<off_t>(self().contents_.size());
        return 0;
    }

    static int open(const char* path, fuse_file_info* fi) {
        if (std::strcmp(path, "/image") != 0) return -ENOENT;
        fi->direct_io = 1;  // every read reaches us
        return 0;
    }

    static int read(const char*, char* buf, size_t size, off_t offset, fuse_file_info*) {
        HeldFileSystem& fs = self();
        {
            std::unique_lock g(fs.m_);
            if (fs.armed_) {
                ++fs.heldReads_;
                fs.changed_.notify_all();
                fs.changed_.wait(g, [&] { return !fs.armed_; });
            }
        }
        const auto& c = fs.contents_;
        if (offset < 0 || static_cast<size_t>(offset) >= c.size()) return 0;
        size_t n = std::min(size, c.size() - static_cast<size_t>(offset));
        std::memcpy(buf, c.data() + offset, n);
        return static_cast<int>(n);
    }

    std::filesystem::path folder_;
    std::vector<uint8_t> contents_;
    struct fuse* fuse_ = nullptr;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable changed_;
    bool armed_ = false;
    int heldReads_ = 0;
};

}  // namespace tessarind_testing
