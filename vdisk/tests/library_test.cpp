// Loads libTessarin.so like the main program does and uses it through its exports.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QElapsedTimer>
#include <QTimer>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/stream.h"
#include "temp_dir.h"
#include "tessarin/tessarin.h"

namespace {

// All 20 exports, in the order of the export table.
const char* kExports[] = {"SetCryptCallback", "GetFreeDev",       "GetFreeDrive",     "GetFileEncryption",
                          "AddEncryptionInfo", "ShowLastError",   "GetRandomPswd",    "GetDriveInfo",
                          "DecryptStream",    "EncryptStream",    "DecryptFile",      "EncryptFile",
                          "ChangePassword",   "UnmountAllDrives", "UnmountDrive",     "MountCryptDrive",
                          "MountDrive",       "CreateCryptDrive", "CreateDrive",      "TessarinService"};

class Library : public testing::Test {
protected:
    void SetUp() override {
        handle = dlopen(WARDEN_BIN_DIR "/libTessarin.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override {
        if (handle) dlclose(handle);
    }
    template <class F>
    F get(const char* name) {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void* handle = nullptr;
};

std::vector<std::string> gEvents;
void onStart(int32_t mode, int64_t total) {
    std::string e = "A";
    e += std::to_string(mode);
    e += ':';
    e += std::to_string(total);
    gEvents.push_back(e);
}
void onFinish(bool failed) { gEvents.push_back(failed ? "B1" : "B0"); }
void onProgress(int32_t p) {
    std::string e = "C";
    e += std::to_string(p);
    gEvents.push_back(e);
}

}  // namespace

TEST_F(Library, ExportsAreFoundByName) {
    for (const char* name : kExports) EXPECT_NE(dlsym(handle, name), nullptr) << name;
    // Internal code stays hidden.
    EXPECT_EQ(dlsym(handle, "_ZN8tessarin13lastErrorTextB5cxx11Ev"), nullptr);
    EXPECT_EQ(dlsym(handle, "_ZN8tessarin13lastErrorTextEv"), nullptr);
}

TEST_F(Library, CallbacksAreTakenInStartFinishProgressOrder) {
    auto setCb = get<decltype(&SetCryptCallback)>("SetCryptCallback");
    auto encryptFile = get<decltype(&EncryptFile)>("EncryptFile");
    ASSERT_TRUE(setCb && encryptFile);
    testing_support::TempDir dir;
    const auto src = (dir / "s").string(), dst = (dir / "d").string();
    std::ofstream(src, std::ios::binary) << std::string(1000, 'x');
    gEvents.clear();
    setCb(onStart, onFinish, onProgress);
    ASSERT_TRUE(encryptFile(src.c_str(), dst.c_str(), 2, "pw"));
    EXPECT_EQ(gEvents, (std::vector<std::string>{"A0:1000", "C102", "C102", "B0"}));
    setCb(nullptr, nullptr, nullptr);
    gEvents.clear();
    ASSERT_TRUE(encryptFile(src.c_str(), dst.c_str(), 2, "pw"));
    EXPECT_TRUE(gEvents.empty());
}

TEST_F(Library, StreamsCrossTheBoundary) {
    auto enc = get<decltype(&EncryptStream)>("EncryptStream");
    auto dec = get<decltype(&DecryptStream)>("DecryptStream");
    ASSERT_TRUE(enc && dec);
    const std::vector<uint8_t> plain{'l', 'i', 's', 't'};
    core::MemoryStream src(plain), cipher, back;
    ASSERT_TRUE(enc(&src, &cipher, 0x40, 2, "key", 3));
    EXPECT_EQ(cipher.size(), 16 + 16);
    uint16_t tag = 0;
    ASSERT_TRUE(dec(&cipher, &back, &tag, 2, "key", 3));
    EXPECT_EQ(back.data(), plain);
    EXPECT_EQ(tag, 0x40);
}

TEST_F(Library, RandomPasswords) {
    auto rnd = get<decltype(&GetRandomPswd)>("GetRandomPswd");
    ASSERT_TRUE(rnd);
    uint8_t buf[64];
    std::fill(std::begin(buf), std::end(buf), 0xAB);
    EXPECT_TRUE(rnd(buf, 0));
    for (uint8_t b : buf) EXPECT_EQ(b, 0xAB);
    EXPECT_TRUE(rnd(buf, 60));
    EXPECT_NE(std::vector<uint8_t>(buf, buf + 60), std::vector<uint8_t>(60, 0xAB));
    for (int i = 60; i < 64; ++i) EXPECT_EQ(buf[i], 0xAB);
    EXPECT_FALSE(rnd(buf, -1));
    EXPECT_FALSE(rnd(nullptr, 4));
}

TEST_F(Library, ShowLastErrorWithoutWindowWritesTheText) {
    auto getEnc = get<decltype(&GetFileEncryption)>("GetFileEncryption");
    auto decFile = get<decltype(&DecryptFile)>("DecryptFile");
    auto show = get<decltype(&ShowLastError)>("ShowLastError");
    ASSERT_TRUE(getEnc && decFile && show);
    testing_support::TempDir dir;
    const std::string missing = (dir / "missing.img").string();
    EXPECT_FALSE(decFile(missing.c_str(), (dir / "d").string().c_str(), 2, "pw"));
    EXPECT_EQ(getEnc(missing.c_str(), "pw"), 0);

    const std::string capture = (dir / "stderr.txt").string();
    fflush(stderr);
    const int saved = dup(2);
    FILE* f = fopen(capture.c_str(), "w");
    ASSERT_NE(f, nullptr);
    dup2(fileno(f), 2);
    const int result = show();
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    fclose(f);
    EXPECT_EQ(result, 1);
    std::ifstream in(capture);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, missing + " No such file or directory");
}

TEST_F(Library, ShowLastErrorInTheApplicationsErrorBox) {
    auto decFile = get<decltype(&DecryptFile)>("DecryptFile");
    auto show = get<decltype(&ShowLastError)>("ShowLastError");
    ASSERT_TRUE(decFile && show);
    int argc = 1;
    char name[] = "vdisk_library_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    testing_support::TempDir dir;
    const std::string missing = (dir / "gone.img").string();
    EXPECT_FALSE(decFile(missing.c_str(), (dir / "d").string().c_str(), 2, "pw"));

    QString seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    int seenButtons = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seenText = box->text();
        seenIcon = box->icon();
        seenButtons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    EXPECT_EQ(show(), 1);
    poll.stop();
    EXPECT_EQ(seenText.toStdString(), missing + " No such file or directory");
    EXPECT_EQ(seenIcon, QMessageBox::Critical);
    EXPECT_EQ(seenButtons, 1);
}

// A worker's failure is shown with the worker's own text, in a box on the window thread;
// the window thread's text is another.
TEST_F(Library, ShowLastErrorOnAWorkerShowsTheWorkersTextOnTheWindowThread) {
    auto decFile = get<decltype(&DecryptFile)>("DecryptFile");
    auto show = get<decltype(&ShowLastError)>("ShowLastError");
    ASSERT_TRUE(decFile && show);
    int argc = 1;
    char name[] = "vdisk_library_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    testing_support::TempDir dir;
    const std::string mine = (dir / "window.img").string(), workers = (dir / "worker.img").string();
    EXPECT_FALSE(decFile(mine.c_str(), (dir / "d").string().c_str(), 2, "pw"));

    QString seenText;
    bool seenOnWindowThread = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seenText = box->text();
        seenOnWindowThread = box->thread() == app.thread();
        box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    int32_t result = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        if (!decFile(workers.c_str(), (dir / "d").string().c_str(), 2, "pw")) result = show();
        done = true;
    });
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    poll.stop();
    worker.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(seenText.toStdString(), workers + " No such file or directory");
    EXPECT_TRUE(seenOnWindowThread);
}
