// Creating a 1 GiB AES-256 FAT32 drive image through the create road (the real disk
// library and a private disk daemon: create, mount, mkfs.fat through the drive's device,
// release, trailer), and re-keying that image with the image command (a copy re-keyed,
// flushed and written over the image's own blocks), against the same work done by the
// standard tools on a plain file.
// Creating: ours leaves the sectors that nothing wrote unwritten (a sparse image), so the
// tools side writes the same bytes: `mkfs.fat -F 32` on a sparse 1 GiB file, then OpenSSL's
// AES-256-CBC per sector (the sector number as initial vector, the images' own format) over
// the extents that mkfs.fat wrote, into a sparse file at the same offsets; each side
// reports the bytes its image holds ("written"). Re-keying (every sector of the image on
// both sides): `openssl enc -d` followed by `openssl enc` with a new key. All files lie on
// /dev/shm. Pairs are "<Group>/ours" and "<Group>/<tools>"; on a shared machine run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/creation_road.h"
#include "app/image_operations.h"
#include "daemon_fixture.h"
#include "platform/process_launcher.h"

namespace fs = std::filesystem;
using namespace sablewarden::app;

namespace {

constexpr int64_t kSize = int64_t(1) << 30;

// Every question answered with its first button.
class YesPrompter : public Prompter {
public:
    PasswordAnswer askPassword(int, const QString&) override { return {}; }
    NewPasswordAnswer askNewPassword(std::string_view) override { return {}; }
    ChangePasswordAnswer changePassword(const ChangePasswordRequest&) override { return {}; }
    MessageAnswer message(const MessageRequest& r) override {
        if (r.buttons & mbYes) return {MessageResult::Yes, false};
        return {MessageResult::Ok, false};
    }
    FileAnswer openFile(const FileRequest&) override { return {}; }
    FileAnswer saveFile(const FileRequest&) override { return {}; }
    std::optional<QString> chooseFolder(const QString&, const QString&) override { return std::nullopt; }
};

class BenchHost : public CreationHost {
public:
    explicit BenchHost(fs::path runtime) : runtime_(std::move(runtime)) {}
    Prompter& prompter() override { return prompter_; }
    QString text(int) override { return {}; }
    bool serviceRunning() override { return true; }
    bool CreateKeyCertificate(const QString&, const QString&, const QString&, std::span<const unsigned char>,
                              std::optional<std::string_view>, uint16_t) override {
        return false;
    }
    bool removeKeyCertificate(const QString&) override { return true; }
    void AddAutoMountEntry(const AutoMountEntry&) override {}
    void recordImageHistory(const QString&) override {}
    fs::path deviceOf(char letter) override {
        tessarind::Client c;
        std::vector<tessarind::LetterInfo> letters;
        if (c.connect(runtime_) != 0 || c.listLetters(&letters) != 0) return {};
        for (auto& l : letters)
            if (l.letter == letter && l.kind == tessarind::kLetterDevice) return l.localPath;
        return {};
    }
    void setStatus(const QString&) override {}
    bool askForDisc(char, const QString&) override { return true; }

private:
    fs::path runtime_;
    YesPrompter prompter_;
};

struct Fixture {
    int argc = 1;
    char name[16] = "bench_create";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    tessarind_testing::DaemonProcess daemon;
    std::unique_ptr<DiskLibrary> library;
    platform::QtProcessLauncher launcher;
    fs::path folder;
    bool ready = false;
    std::string why;

    Fixture() {
        folder = fs::path("/dev/shm") / ("bench_create_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        if (!daemon.start(&why)) return;
        library = LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
        ready = library->loaded();
        if (!ready) why = "libTessarin.so cannot be loaded";
    }
    ~Fixture() { fs::remove_all(folder); }
    QString path(const char* n) const { return QString::fromStdString((folder / n).string()); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

bool run(const std::string& program, std::vector<std::string> args) {
    platform::QtProcessLauncher l;
    platform::ProcessRequest r;
    r.program = platform::findExecutable(program);
    r.arguments = std::move(args);
    auto res = l.run(r, std::chrono::minutes(10));
    return res.started && !res.timedOut && res.exitCode == 0;
}

std::string keyHex(const char* password) {
    uint8_t d[64];
    SHA512(reinterpret_cast<const uint8_t*>(password), std::strlen(password), d);
    std::string s;
    char b[3];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

// Makes the image once for the re-key benchmark (and checks the road).
bool createImage(Fixture& f, const QString& path) {
    BenchHost host(f.daemon.runtime());
    CreationRoad road(*f.library, host, &f.launcher);
    CreateRequest r;
    r.imagePath = path;
    r.encryptionIndex = 4;
    r.formatIndex = 2;
    r.size = kSize;
    r.password = Secret("bench password");
    road.start(std::move(r));
    for (int i = 0; i < 100 && road.stage() == CreationRoad::Stage::Releasing; ++i) road.tryRelease();
    return road.result() == CreationRoad::Result::Created;
}

// Bytes of a file that are stored (not holes).
int64_t storedBytes(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

// Encrypts the extents of `plain` that hold data sector by sector with OpenSSL's
// AES-256-CBC, the sector number as initial vector, into a new sparse file `enc` of the
// same size at the same offsets. False on any failure.
bool encryptStoredExtents(const std::string& plain, const std::string& enc, const char* password) {
    uint8_t d[64];
    SHA512(reinterpret_cast<const uint8_t*>(password), std::strlen(password), d);
    const int in = ::open(plain.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(enc.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = in >= 0 && out >= 0 && ctx && ::ftruncate(out, kSize) == 0 &&
              EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, d, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    std::vector<uint8_t> buf(1 << 20);
    for (off_t pos = 0; ok;) {
        const off_t data = ::lseek(in, pos, SEEK_DATA);
        if (data < 0) break;  // no data after pos
        const off_t hole = ::lseek(in, data, SEEK_HOLE);
        for (off_t at = data / 512 * 512; ok && at < hole;) {
            const size_t n = static_cast<size_t>(std::min<off_t>(hole - at, off_t(buf.size()))) / 512 * 512;
            ok = n > 0 && ::pread(in, buf.data(), n, at) == ssize_t(n);
            for (size_t s = 0; ok && s < n; s += 512) {
                uint8_t iv[16] = {};
                const uint64_t sector = uint64_t(at + off_t(s)) / 512;
                for (int i = 0; i < 8; ++i) iv[i] = uint8_t(sector >> (8 * i));
                int len = 0;
                ok = EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv) == 1 &&
                     EVP_EncryptUpdate(ctx, buf.data() + s, &len, buf.data() + s, 512) == 1;
            }
            ok = ok && ::pwrite(out, buf.data(), n, at) == ssize_t(n);
            at += off_t(n);
        }
        pos = hole;
    }
    EVP_CIPHER_CTX_free(ctx);
    if (in >= 0) ::close(in);
    if (out >= 0 && ::close(out) != 0) ok = false;
    return ok;
}

void CreateFat32_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError(f.why.c_str());
    int64_t written = 0;
    for (auto _ : state) {
        if (!createImage(f, f.path("ours.img"))) return state.SkipWithError("creation failed");
        state.PauseTiming();
        written = storedBytes(f.folder / "ours.img");
        fs::remove(f.folder / "ours.img");
        state.ResumeTiming();
    }
    state.counters["written"] = double(written);
    state.SetBytesProcessed(state.iterations() * kSize);
}

void CreateFat32_tools(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string plain = (f.folder / "plain.img").string(), enc = (f.folder / "plain.enc").string();
    int64_t written = 0;
    for (auto _ : state) {
        { std::ofstream(plain, std::ios::trunc); }
        fs::resize_file(plain, kSize);
        if (!run("mkfs.fat", {"-F", "32", plain})) return state.SkipWithError("mkfs.fat failed");
        if (!encryptStoredExtents(plain, enc, "bench password")) return state.SkipWithError("OpenSSL side failed");
        state.PauseTiming();
        written = storedBytes(enc);
        fs::remove(plain);
        fs::remove(enc);
        state.ResumeTiming();
    }
    state.counters["written"] = double(written);
    state.SetBytesProcessed(state.iterations() * kSize);
}

void ReKey_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError(f.why.c_str());
    const QString image = f.path("rekey.img");
    if (!createImage(f, image)) return state.SkipWithError("creation failed");
    ImageOperations ops(*f.library, {});
    bool flip = false;
    for (auto _ : state) {
        const char* from = flip ? "second password" : "bench password";
        const char* to = flip ? "bench password" : "second password";
        if (ops.changePassword(image, from, to).result != ImageResult::Done) return state.SkipWithError("re-key failed");
        flip = !flip;
    }
    fs::remove(f.folder / "rekey.img");
    state.SetBytesProcessed(state.iterations() * kSize);
}

void ReKey_tools(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string plain = (f.folder / "p.img").string(), enc = (f.folder / "p.enc").string(),
                      mid = (f.folder / "p.mid").string(), out = (f.folder / "p.out").string();
    { std::ofstream(plain, std::ios::trunc); }
    fs::resize_file(plain, kSize);
    const std::string iv = "00000000000000000000000000000000";
    run("openssl", {"enc", "-aes-256-cbc", "-nopad", "-K", keyHex("bench password"), "-iv", iv, "-in", plain, "-out", enc});
    for (auto _ : state) {
        if (!run("openssl", {"enc", "-d", "-aes-256-cbc", "-nopad", "-K", keyHex("bench password"), "-iv", iv, "-in", enc,
                             "-out", mid}) ||
            !run("openssl", {"enc", "-aes-256-cbc", "-nopad", "-K", keyHex("second password"), "-iv", iv, "-in", mid,
                             "-out", out}))
            return state.SkipWithError("openssl failed");
    }
    for (const auto& p : {plain, enc, mid, out}) fs::remove(p);
    state.SetBytesProcessed(state.iterations() * kSize);
}

}  // namespace

BENCHMARK(CreateFat32_ours)->Name("CreateFat32/ours")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CreateFat32_tools)->Name("CreateFat32/mkfs.fat+openssl")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReKey_ours)->Name("ReKey1GiB/ours")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(ReKey_tools)->Name("ReKey1GiB/openssl")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
