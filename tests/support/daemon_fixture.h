// Starts a real disk daemon for one test: a fresh SABLEWARDEN_HOME (so the library and
// the daemon share a runtime folder of the test's own), the letter configuration, and a
// stop by process id that reports how the daemon ended.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tessarind/client.h"
#include "temp_dir.h"

extern char** environ;

namespace tessarind_testing {

class DaemonProcess {
public:
    // config: the letter configuration file's text.
    explicit DaemonProcess(std::string config = "C=/\n") : config_(std::move(config)) {
        home_ = dir_.path() / "home";
        runtime_ = home_ / "run";
        std::filesystem::create_directories(home_ / "system");
        ::setenv("SABLEWARDEN_HOME", home_.c_str(), 1);
        std::ofstream(home_ / "system" / "tessarind.conf") << config_;
    }
    ~DaemonProcess() {
        stop();
        ::umount2((runtime_ / "dev").c_str(), MNT_DETACH);  // only if one was left behind
    }
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    static std::string binary() { return std::string(WARDEN_BIN_DIR) + "/tessarind"; }

    // Starts the daemon in the foreground as a child and waits until it answers.
    bool start(std::string* why) {
        std::vector<std::string> args = {binary(), "--runtime", runtime_.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            // The daemon ends with the test process, even when that one is killed.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid_ < 0) {
            *why = "cannot start " + binary();
            pid_ = -1;
            return false;
        }
        return waitReady(why);
    }

    // Adopts a daemon started some other way (for example with --daemon).
    void adopt(pid_t pid) { pid_ = pid; adopted_ = true; }

    bool waitReady(std::string* why) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            tessarind::Client c;
            tessarind::StatusInfo info;
            if (c.connect(runtime_) == 0 && c.status(&info) == 0) return true;
            if (!adopted_ && pid_ > 0) {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    *why = "tessarind ended at start, status " + std::to_string(status);
                    pid_ = -1;
                    return false;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        *why = "tessarind did not answer";
        return false;
    }

    // SIGTERM and wait. Returns the exit code, 128 + signal when killed by one, or -1
    // when it had to be killed after the timeout (or was not running).
    int stop(int timeoutSeconds = 20) {
        if (pid_ <= 0) return -1;
        pid_t pid = pid_;
        pid_ = -1;
        ::kill(pid, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (adopted_) {
                if (::kill(pid, 0) != 0) return 0;  // not our child: only its end is seen
            } else {
                int status = 0;
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    if (WIFEXITED(status)) return WEXITSTATUS(status);
                    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
                    return -1;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        if (!adopted_) ::waitpid(pid, nullptr, 0);
        return -1;
    }

    // Kills without a chance to clean up.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        if (!adopted_) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid() const { return pid_; }
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& runtime() const { return runtime_; }
    const std::filesystem::path& scratch() const { return dir_.path(); }
    std::filesystem::path deviceFile(bool cd, int n) const {
        return tessarind::deviceFilePath(runtime_, tessarind::DeviceId{cd, n});
    }

private:
    testing_support::TempDir dir_;
    std::string config_;
    std::filesystem::path home_, runtime_;
    pid_t pid_ = -1;
    bool adopted_ = false;
};

// Writes `size` bytes at `offset` of a device file whose first `inside` of them lie
// inside the device, and tells whether the part past the end was refused: at once (a
// short count, or ENOSPC when nothing lies inside), or, when the kernel caches the
// device's pages, when they are written back, which fsync reports.
inline bool refusedPastTheEnd(int fd, const void* data, size_t size, off_t offset, size_t inside) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n >= 0 && static_cast<size_t>(n) == inside && inside != 0) return true;
    if (n == -1 && inside == 0) return errno == ENOSPC;
    return n == static_cast<ssize_t>(size) && ::fsync(fd) == -1 && errno == ENOSPC;
}

}  // namespace tessarind_testing
