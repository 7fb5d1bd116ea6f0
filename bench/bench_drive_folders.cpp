// Sequential write and read through the folder view of a mounted AES-256 drive (NTFS
// through ntfs-3g on the disk daemon's device file) against the same driver on a plain
// image file of the same file system; both images on tmpfs, an 8 GiB volume (where
// ntfs-3g writes in big pieces) and a 512 MiB one (4 KiB pieces). Every comparison runs
// its sides in turn (ours, peer, ours, peer ...; paired_runs.h) after one uncounted
// round, each side's figure a median printed with its spread, the ratio taken round by
// round, and the load printed before and after; what a side wrote is checked once against
// the data after the timed runs. Pairs "<Group>/ours" and "<Group>/plain_ntfs3g"; the aim
// is at least half of the plain figure.
//
// The reads are cold, as after a mount: before each read the folder views are mounted
// afresh and the kernel's caches dropped (as root; otherwise the device file's and the
// image's cached pages are let go), so the driver and the daemon serve every byte.
// Files of 256 MiB are written and read on both volumes, of 1 GiB on the large one.
// "DeviceRead1GiBCold" reads the drive's device file itself; its peer is OpenSSL
// decrypting the same sectors of the image in one thread (key set up once).
// The 1 GiB write and the cold read also run on an unencrypted drive of the daemon (the
// same device files and folder view, no cipher): its ratio to ours is what the cipher
// costs, and its ratio to the plain image what the daemon's device files cost.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "paired_runs.h"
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
    fs::path image, device, driveFolder, plainImage, plainFolder;
};

constexpr const char* kPlainOptions = "no_def_opts,silent,umask=077,windows_names,big_writes";
constexpr const char kPassword[] = "bench password";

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
    Volume bare;  // an unencrypted drive, without a plain image of its own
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
        if (!makeVolume(&small, "small", kSmallVolume)) return;
        makeVolume(&bare, "bare", kLargeVolume, false);
    }

    bool makeVolume(Volume* v, const std::string& tag, size_t size, bool encrypted = true) {
        const fs::path image = top / (tag + "-drive.img");
        const bool created =
            encrypted ? CreateCryptDrive(image.c_str(), &v->drive, static_cast<int64_t>(size), false, false, 2,
                                         kPassword)
                      : CreateDrive(image.c_str(), &v->drive, static_cast<int64_t>(size), false, false);
        if (!created) {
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
        v->image = image;
        v->device = letter->device;
        v->driveFolder = a.folder;
        if (!encrypted) return true;
        v->plainImage = top / (tag + "-plain.img");
        v->plainFolder = top / (tag + "-plain");
        fs::create_directories(v->plainFolder);
        std::FILE* f = std::fopen(v->plainImage.c_str(), "w");
        if (f) std::fclose(f);
        fs::resize_file(v->plainImage, size);
        if (run({"mkntfs", "-F", "-f", "-Q", "-q", v->plainImage.string()}) != 0 ||
            run({"ntfs-3g", "-o", kPlainOptions, v->plainImage.string(), v->plainFolder.string()}) != 0) {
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
        drop(bare);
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

// ---- Comparisons run in turn (ours, peer, ours, peer ...), see paired_runs.h ----

constexpr size_t kColdSize = size_t(1) << 30;
constexpr int kRounds = 5;
constexpr int kSmallFiles = 5000;
constexpr size_t kSmallFileSize = 4096;

// What the kernel keeps of the drives is dropped: all of it as root, else the pages of
// the files named (the device files and images).
void dropCaches(const std::vector<fs::path>& files) {
    ::sync();
    int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        const bool dropped = ::write(fd, "3", 1) == 1;
        ::close(fd);
        if (dropped) return;
    }
    for (const auto& f : files) {
        int d = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        if (d < 0) continue;
        ::posix_fadvise(d, 0, 0, POSIX_FADV_DONTNEED);
        ::close(d);
    }
}

// The folder views are mounted afresh, as after mounting the drive. A failure shows as
// a failed read of the file.
void remountOurs(Volume& v) {
    Setup& s = setup();
    if (!s.folders->release(v.drive).ok) return;
    platform::FolderAttach a = s.folders->attach(v.drive, v.device, false);
    if (a.ok) v.driveFolder = a.folder;
}

void remountPlain(Volume& v) {
    if (run({"fusermount3", "-u", v.plainFolder.string()}) == 0) {
        run({"ntfs-3g", "-o", kPlainOptions, v.plainImage.string(), v.plainFolder.string()});
    }
}

// The files repeat the 256 MiB of data.
const uint8_t* dataAt(size_t at) { return setup().data.data() + at % kFileSize; }

// Writes `size` bytes of the data to a new file and flushes it.
bool writeData(const fs::path& file, size_t size) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t at = 0; at < size && ok; at += kChunk) ok = core::writeFull(fd, dataAt(at), kChunk);
    ok = ::fsync(fd) == 0 && ok;
    return ::close(fd) == 0 && ok;
}

// Reads `size` bytes of a file in 1 MiB pieces; with `check`, compares them with the data.
bool readThrough(const fs::path& file, size_t size, bool check) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<uint8_t> buf(kChunk);
    size_t at = 0;
    bool same = true;
    while (at < size) {
        ssize_t n = core::readFull(fd, buf.data(), std::min(kChunk, size - at));
        if (n <= 0) break;
        if (check && std::memcmp(buf.data(), dataAt(at), static_cast<size_t>(n)) != 0) same = false;
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    return at == size && same;
}

// Runs a comparison once per benchmark run; the figures are printed by paired_runs.
void runComparison(benchmark::State& state, const std::function<bool()>& compare) {
    if (!setup().error.empty()) {
        state.SkipWithError(setup().error.c_str());
        return;
    }
    for (auto _ : state) {
        if (!compare()) state.SkipWithError("a run failed or its output differs");
    }
}

// One side of a comparison: the file `name` in the drive's folder of a volume or in its
// plain image's folder.
struct Where {
    const char* side;
    Volume* volume;
    bool drive;  // in the drive's folder, else in the plain image's
    fs::path file(const char* name) const { return (drive ? volume->driveFolder : volume->plainFolder) / name; }
};

// Our AES-256 drive and the plain image of a volume.
std::vector<Where> pairOf(Volume& v) { return {{"ours", &v, true}, {"plain_ntfs3g", &v, false}}; }

// The same on the large volume, and the unencrypted drive when it could be made.
std::vector<Where> largeSides() {
    Setup& s = setup();
    std::vector<Where> w = pairOf(s.large);
    if (!s.bare.driveFolder.empty()) w.push_back({"unencrypted_drive", &s.bare, true});
    return w;
}

// Each side writes `size` bytes to its file `name` and flushes it.
bool writeComparison(const std::string& group, const std::vector<Where>& where, const char* name, size_t size) {
    std::vector<paired_runs::Side> sides;
    for (const Where& w : where) {
        sides.push_back({w.side, nullptr, [w, name, size] { return writeData(w.file(name), size); },
                         [w, name, size] { return readThrough(w.file(name), size, true); }});
    }
    return paired_runs::compare(group, size, sides, kRounds);
}

// Each side reads its file `name` of `size` bytes as after a mount (written first if it
// is not there yet): the folder view mounted afresh and the caches dropped before each read.
bool coldReadComparison(const std::string& group, const std::vector<Where>& where, const char* name, size_t size) {
    std::vector<paired_runs::Side> sides;
    for (const Where& w : where) {
        std::error_code ec;
        if (fs::file_size(w.file(name), ec) != size && !writeData(w.file(name), size)) return false;
        sides.push_back({w.side,
                         [w, name] {
                             w.drive ? remountOurs(*w.volume) : remountPlain(*w.volume);
                             const Volume& v = *w.volume;
                             dropCaches({v.device, v.image, v.plainImage, w.file(name)});
                         },
                         [w, name, size] { return readThrough(w.file(name), size, false); },
                         [w, name, size] { return readThrough(w.file(name), size, true); }});
    }
    return paired_runs::compare(group, size, sides, kRounds);
}

void NtfsWrite1GiB(benchmark::State& state) {
    runComparison(state, [] { return writeComparison("NtfsWrite1GiB", largeSides(), "cold.bin", kColdSize); });
}

void NtfsRead1GiBCold(benchmark::State& state) {
    runComparison(state, [] { return coldReadComparison("NtfsRead1GiBCold", largeSides(), "cold.bin", kColdSize); });
}

void NtfsWrite256MiB(benchmark::State& state) {
    runComparison(state, [] { return writeComparison("NtfsWrite256MiB", pairOf(setup().large), "big.bin", kFileSize); });
}

void NtfsRead256MiBCold(benchmark::State& state) {
    runComparison(state,
                  [] { return coldReadComparison("NtfsRead256MiBCold", pairOf(setup().large), "big.bin", kFileSize); });
}

void NtfsWrite256MiB_512MiBVolume(benchmark::State& state) {
    runComparison(state, [] {
        return writeComparison("NtfsWrite256MiB_512MiBVolume", pairOf(setup().small), "big.bin", kFileSize);
    });
}

void NtfsRead256MiBCold_512MiBVolume(benchmark::State& state) {
    runComparison(state, [] {
        return coldReadComparison("NtfsRead256MiBCold_512MiBVolume", pairOf(setup().small), "big.bin", kFileSize);
    });
}

// The peer of a read of the device file: the same sectors of the image read and
// decrypted with OpenSSL (AES-256-CBC, the sector number as initial vector), keyed once.
bool opensslDeviceRead(const fs::path& image, size_t size, std::vector<uint8_t>* firstChunk) {
    uint8_t key[64];
    unsigned keyLength = 0;
    EVP_Digest(kPassword, std::strlen(kPassword), key, &keyLength, EVP_sha512(), nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> in(kChunk), out(kChunk);
    size_t at = 0;
    bool ok = fd >= 0;
    while (ok && at < size) {
        ok = core::readFull(fd, in.data(), kChunk) == static_cast<ssize_t>(kChunk);
        for (size_t s = 0; ok && s < kChunk; s += 512) {
            const uint64_t sector = (at + s) / 512;
            uint8_t iv[16] = {};
            for (int i = 0; i < 8; ++i) iv[i] = static_cast<uint8_t>(sector >> (8 * i));
            int n = 0;
            ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, iv) == 1 &&
                 EVP_DecryptUpdate(ctx, out.data() + s, &n, in.data() + s, 512) == 1 && n == 512;
        }
        if (ok && at == 0 && firstChunk != nullptr) *firstChunk = out;
        at += kChunk;
    }
    if (fd >= 0) ::close(fd);
    EVP_CIPHER_CTX_free(ctx);
    OPENSSL_cleanse(key, sizeof(key));
    return ok;
}

void DeviceRead1GiBCold(benchmark::State& state) {
    runComparison(state, [] {
        const Volume& v = setup().large;
        // Once: the device shows what OpenSSL decrypts from the image.
        auto same = [&v] {
            std::vector<uint8_t> theirs, mine(kChunk);
            int fd = ::open(v.device.c_str(), O_RDONLY | O_CLOEXEC);
            const bool read = fd >= 0 && core::readFull(fd, mine.data(), kChunk) == static_cast<ssize_t>(kChunk);
            if (fd >= 0) ::close(fd);
            return read && opensslDeviceRead(v.image, kChunk, &theirs) && theirs == mine;
        };
        const std::vector<paired_runs::Side> sides{
            {"ours", [&v] { dropCaches({v.device}); }, [&v] { return readThrough(v.device, kColdSize, false); }, same},
            {"openssl_1thread", nullptr, [&v] { return opensslDeviceRead(v.image, kColdSize, nullptr); }, nullptr}};
        return paired_runs::compare("DeviceRead1GiBCold", kColdSize, sides, kRounds);
    });
}

// 5,000 files of 4 KiB made in a new folder, then everything written reaches the images
// (sync); the folder of the run before is removed first, untimed.
void NtfsWrite5000Files(benchmark::State& state) {
    runComparison(state, [] {
        auto side = [](bool ours) {
            auto dir = std::make_shared<fs::path>();
            auto clear = [dir] {
                std::error_code ec;
                if (!dir->empty()) fs::remove_all(*dir, ec);
                ::sync();
            };
            auto make = [dir, ours] {
                static int round = 0;
                const Volume& v = setup().large;
                *dir = (ours ? v.driveFolder : v.plainFolder) / ("small" + std::to_string(round++));
                bool ok = fs::create_directory(*dir);
                for (int i = 0; i < kSmallFiles && ok; ++i) {
                    char name[16];
                    std::snprintf(name, sizeof(name), "f%d", i);
                    int fd = ::open((*dir / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                    ok = fd >= 0 && core::writeFull(fd, dataAt(size_t(i) * kSmallFileSize), kSmallFileSize);
                    if (fd >= 0) ok = ::close(fd) == 0 && ok;
                }
                ::sync();
                return ok;
            };
            return paired_runs::Side{ours ? "ours" : "plain_ntfs3g", clear, make, [clear] {
                                         clear();
                                         return true;
                                     }};
        };
        return paired_runs::compare("NtfsWrite5000Files", uint64_t(kSmallFiles) * kSmallFileSize,
                                    {side(true), side(false)}, kRounds);
    });
}

}  // namespace

#define PAIR_BENCH(fn) BENCHMARK(fn)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)
PAIR_BENCH(NtfsWrite256MiB);
PAIR_BENCH(NtfsRead256MiBCold);
PAIR_BENCH(NtfsWrite256MiB_512MiBVolume);
PAIR_BENCH(NtfsRead256MiBCold_512MiBVolume);
PAIR_BENCH(NtfsWrite1GiB);
PAIR_BENCH(NtfsRead1GiBCold);
PAIR_BENCH(DeviceRead1GiBCold);
PAIR_BENCH(NtfsWrite5000Files);
