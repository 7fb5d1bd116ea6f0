// An NTFS file system in an image file, mounted through ntfs-3g (the driver of the
// program's own NTFS drives, with the options the drive services give it) for one test,
// and unmounted at the end. Mounting needs /dev/fuse, the ntfs-3g programs and the right
// to mount (the tests run as root in CI); where one is missing ok() is false and
// skipReason() says which, for GTEST_SKIP.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace testing_support {

class NtfsVolume {
public:
    // The options the drive services mount NTFS drives with.
    static constexpr const char* kOptions = "no_def_opts,silent,umask=077,windows_names,big_writes";

    explicit NtfsVolume(int64_t bytes = int64_t(64) << 20) {
        image_ = dir_ / "ntfs.img";
        at_ = dir_ / "volume";
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            reason_ = "no usable /dev/fuse here: an NTFS volume cannot be mounted";
            return;
        }
        for (const char* program : {"ntfs-3g", "mkntfs", "fusermount3"})
            if (!onPath(program)) {
                reason_ = std::string(program) + " is not installed: an NTFS volume cannot be mounted";
                return;
            }
        std::filesystem::create_directories(at_);
        {
            const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            const bool sized = fd >= 0 && ::ftruncate(fd, bytes) == 0;
            if (fd >= 0) ::close(fd);
            if (!sized || run({"mkntfs", "-F", "-f", "-q", image_.string()}) != 0) {
                reason_ = "mkntfs could not make an NTFS file system";
                return;
            }
        }
        // In the foreground, so that its end (the image complete on the disk) can be
        // waited for after the unmount.
        driver_ = spawn({"ntfs-3g", "-o", std::string(kOptions) + ",no_detach", image_.string(), at_.string()});
        for (int i = 0; i < 400 && driver_ > 0 && !mounted(); ++i) {
            int status = 0;
            if (::waitpid(driver_, &status, WNOHANG) == driver_) {
                driver_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (!mounted()) {
            reason_ = ::geteuid() == 0 ? "ntfs-3g did not mount the NTFS volume"
                                       : "an NTFS volume cannot be mounted here (needs root)";
            stopDriver();
            return;
        }
        ok_ = true;
    }
    ~NtfsVolume() { unmount(); }
    NtfsVolume(const NtfsVolume&) = delete;
    NtfsVolume& operator=(const NtfsVolume&) = delete;

    bool ok() const { return ok_; }
    const std::string& skipReason() const { return reason_; }
    // The mounted volume's root folder.
    const std::filesystem::path& path() const { return at_; }
    std::filesystem::path operator/(const std::filesystem::path& p) const { return at_ / p; }
    // The raw image: complete only after unmount().
    const std::filesystem::path& image() const { return image_; }

    // Unmounts and waits until the driver has written everything and ended. True when the
    // volume was mounted and is unmounted cleanly now.
    bool unmount() {
        if (!ok_) return false;
        ok_ = false;
        const bool asked = run({"fusermount3", "-u", at_.string()}) == 0;
        return stopDriver(!asked) && asked;
    }

private:
    static bool onPath(const std::string& program) {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        dirs += ":/usr/sbin:/sbin";
        size_t start = 0;
        while (start <= dirs.size()) {
            const size_t end = dirs.find(':', start);
            const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return false;
    }

    // The program started with its output discarded and none of the test's descriptors (a
    // driver left running must not hold the test runner's pipes), ended when the test
    // process ends; the sbin folders are added to the search.
    static pid_t spawn(const std::vector<std::string>& args) {
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::close_range(3, ~0u, 0);
        std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        path += ":/usr/sbin:/sbin";
        ::setenv("PATH", path.c_str(), 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    static int run(const std::vector<std::string>& args) {
        const pid_t pid = spawn(args);
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Whether the volume is mounted on at_ (another device than the folder holding it).
    bool mounted() const {
        struct stat inner {}, outer {};
        return ::stat(at_.c_str(), &inner) == 0 && ::stat(dir_.path().c_str(), &outer) == 0 &&
               inner.st_dev != outer.st_dev;
    }

    // Waits for the driver's end; with force (the unmount failed), detaches the mount and
    // ends the driver first.
    bool stopDriver(bool force = true) {
        if (driver_ <= 0) return false;
        if (force) {
            ::umount2(at_.c_str(), MNT_DETACH);
            ::kill(driver_, SIGTERM);
        }
        int status = 0;
        const bool ended = ::waitpid(driver_, &status, 0) == driver_;
        driver_ = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    TempDir dir_;  // first: removed after the volume is unmounted
    std::filesystem::path image_, at_;
    pid_t driver_ = -1;
    bool ok_ = false;
    std::string reason_;
};

}  // namespace testing_support
