// Kills at the stop points of core's file steps (core::stopPoint): a body run in a child
// process that ends at once, as a kill leaves it, when it reaches a named moment.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/file_io.h"

// Runs body in a child process that ends at once (_exit, no clean-up) when it reaches the
// stop point `point` (for a file whose name starts with fileStart, when given). Returns
// the child's exit code: 0 stopped there, 3 never got there; -1 when it ended otherwise.
inline int runStoppedAt(std::string_view point, const std::function<void()>& body, std::string_view fileStart = {}) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        const std::string wanted(point), start(fileStart);
        core::setStopPointHook([wanted, start](std::string_view at, const std::filesystem::path& file) {
            if (at == wanted && file.filename().string().rfind(start, 0) == 0) ::_exit(0);
        });
        body();
        ::_exit(3);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A body run in a child process that waits at the stop point `point` (for a file whose name
// starts with fileStart, when given) until the test lets it go on: a run still going on,
// as another process sees it. body's result is the child's exit code.
class PausedChild {
public:
    PausedChild(std::string_view point, const std::function<int()>& body, std::string_view fileStart = {}) {
        if (::pipe2(ready_, O_CLOEXEC) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ != 0) {
            // Only the child writes "ready" and reads "go": the parent sees the end of
            // "ready" when the child ends without reaching the stop point.
            closeFd(ready_[1]);
            closeFd(go_[0]);
            return;
        }
        closeFd(ready_[0]);
        closeFd(go_[1]);
        const std::string wanted(point), start(fileStart);
        const int ready = ready_[1], go = go_[0];
        core::setStopPointHook([wanted, start, ready, go](std::string_view at, const std::filesystem::path& file) {
            if (at != wanted || file.filename().string().rfind(start, 0) != 0) return;
            char c = 1;
            if (!core::writeFull(ready, &c, 1) || core::readFull(go, &c, 1) != 1) ::_exit(4);
        });
        ::_exit(body());
    }
    ~PausedChild() { finish(); }
    PausedChild(const PausedChild&) = delete;
    PausedChild& operator=(const PausedChild&) = delete;

    // Waits until the child is at the stop point; false when it ended without getting there.
    bool reached() {
        char c = 0;
        return pid_ > 0 && core::readFull(ready_[0], &c, 1) == 1;
    }
    // Lets the child go on and waits for its end: its exit code, -1 when it ended otherwise.
    int finish() {
        if (pid_ <= 0) return -1;
        // A child that ended already reads no more: no SIGPIPE for that.
        const char c = 1;
        ::send(go_[1], &c, 1, MSG_NOSIGNAL);
        int status = 0;
        const bool ended = ::waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        for (int* fd : {&ready_[0], &ready_[1], &go_[0], &go_[1]}) closeFd(*fd);
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static void closeFd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    pid_t pid_ = -1;
    int ready_[2] = {-1, -1}, go_[2] = {-1, -1};
};

// Sets a stop-point hook for the life of the object.
class StopPointHook {
public:
    explicit StopPointHook(core::StopPointHook hook) { core::setStopPointHook(std::move(hook)); }
    ~StopPointHook() { core::setStopPointHook({}); }
    StopPointHook(const StopPointHook&) = delete;
    StopPointHook& operator=(const StopPointHook&) = delete;
};

// Makes core's file steps meet a file system that refuses renameat2's flags (and, when
// asked, hard links too) for the life of the object; a child forked meanwhile meets it as
// well.
class RefusedRenames {
public:
    explicit RefusedRenames(core::Refusal refusal) { core::setRefusalForTests(refusal); }
    ~RefusedRenames() { core::setRefusalForTests(core::Refusal::None); }
    RefusedRenames(const RefusedRenames&) = delete;
    RefusedRenames& operator=(const RefusedRenames&) = delete;
};
