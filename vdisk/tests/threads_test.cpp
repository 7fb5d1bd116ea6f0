// The exports called from several threads at once, as the main window does (a worker and
// the window thread): each thread reads its own last-error and drive-information texts,
// no exception leaves an export, and the driver port can be swapped under running calls.
// The suite runs these under AddressSanitizer, which reports a text or a port freed
// under a reader.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/stream.h"
#include "driver_fake_port.h"
#include "driver_port.h"
#include "frame.h"
#include "temp_dir.h"
#include "tessarin/tessarin.h"

using driver_testing::FakePort;
using namespace tessarin;

namespace {

// The recording fake behind one lock, so that several threads may use it.
class LockedPort final : public DriverPort {
public:
    Handle open(const driver::DriverNode& node, bool write) override {
        return locked([&] { return fake.open(node, write); });
    }
    void close(Handle handle) override { locked([&] { fake.close(handle); }); }
    bool control(Handle handle, uint32_t code, const void* input, size_t inputSize, void* output,
                 size_t outputSize, size_t* returned) override {
        return locked([&] { return fake.control(handle, code, input, inputSize, output, outputSize, returned); });
    }
    bool defineLetter(char letter, const std::string& target) override {
        return locked([&] { return fake.defineLetter(letter, target); });
    }
    bool removeLetter(char letter) override { return locked([&] { return fake.removeLetter(letter); }); }
    uint32_t logicalDrives() override { return locked([&] { return fake.logicalDrives(); }); }
    bool serviceRunning() override { return locked([&] { return fake.serviceRunning(); }); }

    FakePort fake;

private:
    template <class F>
    auto locked(F f) -> decltype(f()) {
        std::lock_guard lock(m_);
        // The recording would grow without end under a stress run.
        if (fake.calls.size() > 1000) fake.calls.clear();
        return f();
    }
    std::mutex m_;
};

// A driver whose every call raises, as a port may when memory runs out or a library below
// it fails.
template <class E>
class RaisingPort final : public DriverPort {
public:
    Handle open(const driver::DriverNode&, bool) override { throw E(); }
    void close(Handle) override { throw E(); }
    bool control(Handle, uint32_t, const void*, size_t, void*, size_t, size_t*) override { throw E(); }
    bool defineLetter(char, const std::string&) override { throw E(); }
    bool removeLetter(char) override { throw E(); }
    uint32_t logicalDrives() override { throw E(); }
    bool serviceRunning() override { throw E(); }
};

struct DriverFailure : std::runtime_error {
    DriverFailure() : std::runtime_error("driver failure") {}
};

std::string line(char letter, const std::string& name) {
    return std::string("Drive (") + letter + ":) : " + name + " Size: 4096 bytes";
}

class Threads : public ::testing::Test {
protected:
    void TearDown() override { setDriverPort(nullptr); }
    // Devices 0..7 hold images at letters D..K.
    std::shared_ptr<LockedPort> mountedPort() {
        auto port = std::make_shared<LockedPort>();
        for (int i = 0; i < 8; ++i) {
            port->fake.mount("Tessarin" + std::to_string(i), static_cast<char>('D' + i),
                             "\\??\\/images/" + std::to_string(i) + ".img", 4096, false);
        }
        return port;
    }
    static constexpr int kThreads = 8;
};

TEST_F(Threads, EachThreadReadsItsOwnLastErrorText) {
    testing_support::TempDir dir;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const std::string missing = (dir / ("missing-" + std::to_string(t) + "-" + std::to_string(i))).string();
                if (DecryptFile(missing.c_str(), (dir / "out").c_str(), 2, "pw")) ++wrong;
                std::this_thread::yield();
                if (lastErrorText() != missing + " " + strerrordesc_np(ENOENT)) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A pointer handed out by GetDriveInfo keeps its text while other threads ask for theirs.
TEST_F(Threads, DriveInformationPointerStaysValidWhileOthersAsk) {
    setDriverPort(mountedPort());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const char letter = static_cast<char>('D' + t);
            const std::string expected = line(letter, "\\??\\/images/" + std::to_string(t) + ".img");
            for (int i = 0; i < 200; ++i) {
                const char* info = nullptr;
                if (!GetDriveInfo(letter, &info) || info == nullptr) {
                    ++wrong;
                    continue;
                }
                for (int k = 0; k < 5; ++k) {
                    std::this_thread::yield();
                    if (expected != info) ++wrong;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Threads, PortSwappedWhileExportsRun) {
    setDriverPort(mountedPort());
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            while (!stop) {
                if (GetFreeDrive(0) != 'L') ++wrong;
                const char* info = nullptr;
                if (!GetDriveInfo('E', &info) || line('E', "\\??\\/images/1.img") != info) ++wrong;
            }
        });
    }
    for (int i = 0; i < 300; ++i) setDriverPort(mountedPort());
    stop = true;
    for (auto& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Whatever a driver raises ends the call as a failure with an error text.
template <class E>
void expectNothingRaised(const char* what) {
    SCOPED_TRACE(what);
    setDriverPort(std::make_shared<RaisingPort<E>>());
    testing_support::TempDir dir;
    const std::string image = (dir / "image.img").string();
    const std::string created = (dir / "new.img").string();
    { std::FILE* f = std::fopen(image.c_str(), "w"); std::fclose(f); }
    const std::string expectedText = std::string(" ") + strerrordesc_np(std::is_same_v<E, std::bad_alloc> ? ENOMEM : EIO);
    auto endsWith = [](const std::string& s, const std::string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    char drive = 0;
    const char* info = nullptr;
    EXPECT_NO_THROW(EXPECT_EQ(GetFreeDev(false), -1));
    EXPECT_NO_THROW(EXPECT_EQ(GetFreeDrive(0), 0));
    EXPECT_NO_THROW(EXPECT_FALSE(MountDrive(image.c_str(), &drive, false, false)));
    EXPECT_TRUE(endsWith(lastErrorText(), expectedText)) << lastErrorText();
    EXPECT_NO_THROW(EXPECT_FALSE(MountCryptDrive(image.c_str(), &drive, false, false, 2, "pw")));
    EXPECT_NO_THROW(EXPECT_FALSE(CreateDrive(created.c_str(), &drive, 4096, false, false)));
    EXPECT_NO_THROW(EXPECT_FALSE(CreateCryptDrive(created.c_str(), &drive, 4096, false, false, 2, "pw")));
    EXPECT_NO_THROW(EXPECT_FALSE(UnmountDrive('E')));
    EXPECT_TRUE(endsWith(lastErrorText(), expectedText)) << lastErrorText();
    EXPECT_NO_THROW(EXPECT_FALSE(UnmountAllDrives()));
    EXPECT_NO_THROW(EXPECT_FALSE(GetDriveInfo(0, &info)));
    EXPECT_EQ(info, nullptr);
    EXPECT_NO_THROW(EXPECT_FALSE(TessarinService()));
}

TEST_F(Threads, DriverExportsRaiseNothing) {
    expectNothingRaised<DriverFailure>("runtime error");
    expectNothingRaised<std::bad_alloc>("out of memory");
}

// The caller's own stream raising: its exception reaches the caller unchanged; the call
// neither crashes nor swallows it.
struct CallerFailure {
    int code;
};

class RaisingStream final : public core::Stream {
public:
    int64_t size() const override { return 64; }
    int64_t position() const override { return 0; }
    int64_t seek(int64_t, core::SeekOrigin) override { return 0; }
    size_t read(void*, size_t) override { throw CallerFailure{42}; }
    size_t write(const void*, size_t) override { throw CallerFailure{43}; }
    void setSize(int64_t) override {}
};

TEST_F(Threads, CallerStreamExceptionsReachTheCallerUnchanged) {
    RaisingStream raising;
    core::MemoryStream plain(std::vector<uint8_t>(100, 7)), out;
    uint16_t tag = 0;
    try {
        DecryptStream(&raising, &out, &tag, 2, "pw", 2);
        ADD_FAILURE() << "nothing raised";
    } catch (const CallerFailure& f) {
        EXPECT_EQ(f.code, 42);
    }
    try {
        EncryptStream(&plain, &raising, 0, 2, "pw", 2);
        ADD_FAILURE() << "nothing raised";
    } catch (const CallerFailure& f) {
        EXPECT_EQ(f.code, 43);
    }
    // Well-behaved streams still work through the wrapping.
    core::MemoryStream src(std::vector<uint8_t>{1, 2, 3}), enc, back;
    ASSERT_TRUE(EncryptStream(&src, &enc, 9, 2, "pw", 2));
    ASSERT_TRUE(DecryptStream(&enc, &back, &tag, 2, "pw", 2));
    EXPECT_EQ(back.data(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(tag, 9);
    EXPECT_FALSE(EncryptStream(&src, &src, 9, 2, "pw", 2));  // one stream as both ends
}

}  // namespace
