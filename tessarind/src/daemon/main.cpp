// tessarind: the virtual-disk daemon. It keeps 20 disk and 20 CD-ROM devices and the
// drive-letter table, serves mounted images as device files under "<runtime>/dev" and
// answers the disk library on "<runtime>/tessarind.sock".
//
//   tessarind [--runtime DIR] [--config FILE]            run in the foreground
//   tessarind --daemon [--runtime DIR] [--config FILE]   detach once ready
//   tessarind --status [--runtime DIR]                   exit 0 when one runs there; lists
//                                                        each mounted drive: letter, device
//                                                        file and image
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/places.h"
#include "device.h"
#include "device_files.h"
#include "letters.h"
#include "server.h"
#include "tessarind/client.h"

namespace fs = std::filesystem;
using namespace tessarind;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Options {
    bool daemon = false;
    bool status = false;
    fs::path runtime;
    fs::path config;
};

int usage() {
    std::fprintf(stderr,
                 "usage: tessarind [--daemon | --status] [--runtime DIR] [--config FILE]\n");
    return 2;
}

// The image served at a drive letter, as the mount record names it (without the "\??\"
// of the native form); "?" when it cannot be asked.
std::string imageOf(Client& client, char letter) {
    uint32_t handle = 0;
    const char name[] = {letter, ':'};
    if (client.open(std::string_view(name, 2), kAccessRead, &handle) != 0) return "?";
    std::vector<uint8_t> answer;
    int e = client.ioctl(handle, kIoctlQuery, nullptr, 0, &answer, record::kQueryBufferSize);
    client.closeHandle(handle);
    if (e != 0 || answer.size() < record::kFileName) return "?";
    size_t length = std::min<size_t>(core::getLE16(answer.data() + record::kFileNameLength), answer.size() - record::kFileName);
    std::string image(reinterpret_cast<const char*>(answer.data()) + record::kFileName, length);
    if (image.starts_with("\\??\\")) image.erase(0, 4);
    return image;
}

int runStatus(const fs::path& runtime) {
    Client client;
    StatusInfo info;
    if (client.connect(runtime) != 0 || client.status(&info) != 0) {
        std::printf("tessarind is not running for %s\n", runtime.c_str());
        return 1;
    }
    std::printf("tessarind is running for %s (pid %u)\n", runtime.c_str(), info.pid);
    std::vector<LetterInfo> letters;
    if (client.listLetters(&letters) != 0) return 0;
    for (const auto& l : letters) {
        if (l.kind != kLetterDevice || !l.mounted) continue;
        std::printf("%c:\t%s\t%s\n", l.letter, l.localPath.c_str(), imageOf(client, l.letter).c_str());
    }
    std::fflush(stdout);
    return 0;
}

// Runs the daemon; `ready` (>= 0) gets one byte once the socket answers.
int serve(const Options& o, int ready) {
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    sigset_t blocked = stopSignals;
    sigaddset(&blocked, SIGUSR1);  // only the device-file thread takes it
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    int stopFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (stopFd < 0) {
        std::perror("tessarind: signalfd");
        return 1;
    }
    // Keys live in this process: keep other processes of the user from reading its
    // memory (the sanitizers need to trace it, so they keep it readable).
    if (!kSanitized) ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    std::error_code ec;
    fs::create_directories(o.runtime, ec);
    ::chmod(o.runtime.c_str(), 0700);
    int lockFd = ::open((o.runtime / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0 || ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "tessarind: another daemon serves %s\n", o.runtime.c_str());
        return 1;
    }

    LetterTable letters;
    std::string error;
    if (!loadLetterConfig(o.config, &letters, &error)) {
        std::fprintf(stderr, "tessarind: %s\n", error.c_str());
        return 1;
    }
    DeviceTable devices;
    DeviceFiles files(devices);
    if (!files.start(o.runtime / kDeviceFolderName, &error)) {
        std::fprintf(stderr, "tessarind: %s\n", error.c_str());
        return 1;
    }
    Server server(devices, letters, o.runtime);
    if (!server.listen(&error)) {
        std::fprintf(stderr, "tessarind: %s\n", error.c_str());
        return 1;
    }
    fs::path pidFile = o.runtime / kPidName;
    if (FILE* f = std::fopen(pidFile.c_str(), "w")) {
        std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
        std::fclose(f);
    }
    if (ready >= 0) {
        char one = 1;
        ssize_t w = ::write(ready, &one, 1);
        (void)w;
        ::close(ready);
        int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::close(null);
        }
    }

    server.run(stopFd);

    // Clean shutdown: no new requests, every image flushed and closed (keys wiped),
    // the device files unmounted.
    server.shutdown();
    files.writeBack();
    for (auto& d : devices.all()) d->closeImage(0, true);
    files.stop();
    ::unlink(pidFile.c_str());
    ::close(lockFd);
    ::close(stopFd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--daemon") {
            o.daemon = true;
        } else if (a == "--status") {
            o.status = true;
        } else if ((a == "--runtime" || a == "--config") && i + 1 < argc) {
            (a == "--runtime" ? o.runtime : o.config) = argv[++i];
        } else {
            return usage();
        }
    }
    if (o.daemon && o.status) return usage();
    try {
        if (o.runtime.empty()) o.runtime = core::places::runtimeFolder();
        if (o.config.empty() && !o.status) o.config = core::places::systemFolder() / kConfigName;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessarind: %s\n", e.what());
        return 1;
    }
    o.runtime = fs::absolute(o.runtime);
    if (!o.config.empty()) o.config = fs::absolute(o.config);
    if (o.status) return runStatus(o.runtime);
    if (!o.daemon) return serve(o, -1);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::perror("tessarind: pipe");
        return 1;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("tessarind: fork");
        return 1;
    }
    if (pid > 0) {
        ::close(pipeFds[1]);
        char byte = 0;
        ssize_t r;
        do {
            r = ::read(pipeFds[0], &byte, 1);
        } while (r < 0 && errno == EINTR);
        return r == 1 ? 0 : 1;  // no byte: the daemon failed and said why on stderr
    }
    ::close(pipeFds[0]);
    ::setsid();
    if (::chdir("/") != 0) return 1;
    return serve(o, pipeFds[1]);
}
