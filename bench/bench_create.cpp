// Creating a 1 GiB AES-256 FAT32 drive image through the create road (the real disk
// library and a private disk daemon: create, mount, mkfs.fat through the drive's device,
// release, trailer), and re-keying that image with the image command (a copy re-keyed and
// renamed over it), against the same work done by the standard tools on a plain file:
// `mkfs.fat -F 32` on a 1 GiB file followed by `openssl enc -aes-256-cbc` of it, and for
// the re-key `openssl enc -d` followed by `openssl enc` with a new key. All files lie on
// /dev/shm. Pairs are "<Group>/ours" and "<Group>/<tools>".
#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <QCoreApplication>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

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
    bool createKeyCertificate(const QString&, const QString&, const QString&, std::span<const unsigned char>,
                              std::optional<std::string_view>, uint16_t) override {
        return false;
    }
    bool removeKeyCertificate(const QString&) override { return true; }
    void addAutoMountEntry(const AutoMountEntry&) override {}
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

void CreateFat32_ours(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ready) return state.SkipWithError(f.why.c_str());
    for (auto _ : state) {
        if (!createImage(f, f.path("ours.img"))) return state.SkipWithError("creation failed");
        state.PauseTiming();
        fs::remove(f.folder / "ours.img");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void CreateFat32_tools(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string plain = (f.folder / "plain.img").string(), enc = (f.folder / "plain.enc").string();
    for (auto _ : state) {
        { std::ofstream(plain, std::ios::trunc); }
        fs::resize_file(plain, kSize);
        if (!run("mkfs.fat", {"-F", "32", plain})) return state.SkipWithError("mkfs.fat failed");
        if (!run("openssl", {"enc", "-aes-256-cbc", "-nopad", "-K", keyHex("bench password"), "-iv",
                             "00000000000000000000000000000000", "-in", plain, "-out", enc}))
            return state.SkipWithError("openssl failed");
        state.PauseTiming();
        fs::remove(plain);
        fs::remove(enc);
        state.ResumeTiming();
    }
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
