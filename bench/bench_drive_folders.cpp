// Sequential write and read of 256 MiB through the folder view of a mounted AES-256
// drive (NTFS through ntfs-3g on the disk daemon's device file) against the same driver
// on a plain image file of the same file system; both images on tmpfs, an 8 GiB volume
// (where ntfs-3g writes in big pieces) and a 512 MiB one (4 KiB pieces). The written file
// is checked once against the data after the timed runs. Pairs "<Group>/ours" and
// "<Group>/plain_ntfs3g"; the aim is at least half of the plain figure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/drive_services.h"
#include "platform/process_launcher.h"
#include "tessarin/tessarin.h"
#include "tessarind/client.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t kFileSize = size_t(256) << 20;
// ntfs-3g takes big writes (128 KiB requests) only on volumes of some GiB; on smaller
// ones every 4 KiB the application writes costs it several device requests.
constexpr size_t kLargeVolume = size_t(8) << 30;   // sparse: only what is written takes room
constexpr size_t kSmallVolume = size_t(512) << 20;
constexpr size_t kChunk = size_t(1) << 20;

int run(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int r = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One NTFS volume twice: on an AES-256 drive of the daemon and in a plain image file.
struct Volume {
    char drive = 0;
    fs::path driveFolder, plainImage, plainFolder;
};

struct Setup {
    int argc = 1;
    char name[8] = "bench";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    fs::path top, runtime;
    pid_t daemon = -1;
    platform::QtProcessLauncher launcher;
    std::unique_ptr<platform::DaemonDriveFolders> folders;
    Volume large, small;
    std::vector<uint8_t> data;
    std::string error;

    Setup() {
        app = std::make_unique<QCoreApplication>(argc, argv);
        top = fs::path("/dev/shm") / ("bench_drive_folders_" + std::to_string(::getpid()));
        fs::create_directories(top / "home" / "system");
        ::setenv("SABLEWARDEN_HOME", (top / "home").c_str(), 1);
        std::FILE* conf = std::fopen((top / "home" / "system" / "tessarind.conf").c_str(), "w");
        if (conf) {
            std::fputs("C=/\n", conf);
            std::fclose(conf);
        }
        runtime = top / "home" / "run";
        data.resize(kFileSize);
        std::mt19937_64 gen(11);
        for (size_t i = 0; i < data.size(); i += 8) {
            uint64_t v = gen();
            std::memcpy(data.data() + i, &v, 8);
        }
        if (!startDaemon()) return;
        folders = std::make_unique<platform::DaemonDriveFolders>(launcher, runtime);
        if (!makeVolume(&large, "large", kLargeVolume)) return;
        makeVolume(&small, "small", kSmallVolume);
    }

    bool makeVolume(Volume* v, const std::string& tag, size_t size) {
        const fs::path image = top / (tag + "-drive.img");
        if (!CreateCryptDrive(image.c_str(), &v->drive, static_cast<int64_t>(size), false, false, 2,
                              "bench password")) {
            ShowLastError();  // says why on stderr
            error = "the drive cannot be created";
            return false;
        }
        auto letter = platform::DaemonDriveMap(runtime).letter(v->drive);
        if (!letter || run({"mkntfs", "-F", "-f", "-Q", "-q", letter->device.string()}) != 0) {
            error = "mkntfs failed on the drive";
            return false;
        }
        platform::FolderAttach a = folders->attach(v->drive, letter->device, false);
        if (!a.ok) {
            error = "no folder view: " + a.error;
            return false;
        }
        v->driveFolder = a.folder;
        v->plainImage = top / (tag + "-plain.img");
        v->plainFolder = top / (tag + "-plain");
        fs::create_directories(v->plainFolder);
        std::FILE* f = std::fopen(v->plainImage.c_str(), "w");
        if (f) std::fclose(f);
        fs::resize_file(v->plainImage, size);
        if (run({"mkntfs", "-F", "-f", "-Q", "-q", v->plainImage.string()}) != 0 ||
            run({"ntfs-3g", "-o", "no_def_opts,silent,umask=077,windows_names,big_writes", v->plainImage.string(),
                 v->plainFolder.string()}) != 0) {
            error = "the plain image cannot be mounted";
            v->plainFolder.clear();
            return false;
        }
        return true;
    }

    bool startDaemon() {
        std::string bin = TESSARIND_BIN;
        std::vector<std::string> args = {bin, "--runtime", runtime.string()};
        std::vector<char*> argv2;
        for (auto& a : args) argv2.push_back(a.data());
        argv2.push_back(nullptr);
        daemon = ::fork();
        if (daemon == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execv(argv2[0], argv2.data());
            ::_exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            tessarind::Client c;
            tessarind::StatusInfo info;
            if (c.connect(runtime) == 0 && c.status(&info) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        error = "tessarind does not answer";
        return false;
    }

    void drop(Volume& v) {
        if (!v.plainFolder.empty()) run({"fusermount3", "-u", v.plainFolder.string()});
        if (folders && v.drive != 0) folders->release(v.drive);
        if (v.drive != 0) UnmountDrive(v.drive);
    }

    ~Setup() {
        drop(large);
        drop(small);
        if (daemon > 0) {
            ::kill(daemon, SIGTERM);
            ::waitpid(daemon, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(top, ec);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

bool writeFile(const fs::path& file, const std::vector<uint8_t>& data) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t at = 0; at < data.size() && ok; at += kChunk) {
        ok = ::write(fd, data.data() + at, kChunk) == static_cast<ssize_t>(kChunk);
    }
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// Reads the file after dropping what the kernel keeps of it, so the driver serves it.
bool readFile(const fs::path& file, std::vector<uint8_t>* into) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    size_t at = 0;
    for (;;) {
        ssize_t n = ::read(fd, into->data() + at, std::min(kChunk, into->size() - at));
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    return at == into->size();
}

// The file a pair writes and reads: in the drive's folder (ours) or the plain image's.
// Empty, with the run skipped, when the set-up failed.
fs::path benchFile(benchmark::State& state, bool ours, bool largeVolume) {
    const Setup& s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return {};
    }
    const Volume& v = largeVolume ? s.large : s.small;
    return (ours ? v.driveFolder : v.plainFolder) / "big.bin";
}

void writeBench(benchmark::State& state, bool ours, bool largeVolume) {
    const fs::path file = benchFile(state, ours, largeVolume);
    if (file.empty()) return;
    const Setup& s = setup();
    for (auto _ : state) {
        if (!writeFile(file, s.data)) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void readBench(benchmark::State& state, bool ours, bool largeVolume) {
    const fs::path file = benchFile(state, ours, largeVolume);
    if (file.empty()) return;
    const Setup& s = setup();
    if (!fs::exists(file) && !writeFile(file, s.data)) {
        state.SkipWithError("write failed");
        return;
    }
    std::vector<uint8_t> back(kFileSize);
    for (auto _ : state) {
        if (!readFile(file, &back)) state.SkipWithError("read failed");
    }
    if (back != s.data) state.SkipWithError("the file read back differs from what was written");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void WriteOurs(benchmark::State& state) { writeBench(state, true, true); }
void WritePlain(benchmark::State& state) { writeBench(state, false, true); }
void ReadOurs(benchmark::State& state) { readBench(state, true, true); }
void ReadPlain(benchmark::State& state) { readBench(state, false, true); }
void SmallWriteOurs(benchmark::State& state) { writeBench(state, true, false); }
void SmallWritePlain(benchmark::State& state) { writeBench(state, false, false); }
void SmallReadOurs(benchmark::State& state) { readBench(state, true, false); }
void SmallReadPlain(benchmark::State& state) { readBench(state, false, false); }

}  // namespace

#define DRIVE_BENCH(fn, name) \
    BENCHMARK(fn)->Name(name)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond)
DRIVE_BENCH(WriteOurs, "NtfsWrite256MiB/ours");
DRIVE_BENCH(WritePlain, "NtfsWrite256MiB/plain_ntfs3g");
DRIVE_BENCH(ReadOurs, "NtfsRead256MiB/ours");
DRIVE_BENCH(ReadPlain, "NtfsRead256MiB/plain_ntfs3g");
DRIVE_BENCH(SmallWriteOurs, "NtfsWrite256MiB_512MiBVolume/ours");
DRIVE_BENCH(SmallWritePlain, "NtfsWrite256MiB_512MiBVolume/plain_ntfs3g");
DRIVE_BENCH(SmallReadOurs, "NtfsRead256MiB_512MiBVolume/ours");
DRIVE_BENCH(SmallReadPlain, "NtfsRead256MiB_512MiBVolume/plain_ntfs3g");
