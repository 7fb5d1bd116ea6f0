// The disk daemon on its own: control socket, letter table, device files, locks, events
// and shutdown. Every test starts a daemon of its own and talks to it as the library
// does; images are checked byte by byte in the files, encrypted ones with OpenSSL and
// nettle as independent ciphers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nettle/cbc.h>
#include <nettle/twofish.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "core/bytes.h"
#include "daemon_fixture.h"
#include "disk_oracle.h"
#include "held_fs.h"
#include "small_file_system.h"
#include "tessarind/client.h"
#include "tessarind/protocol.h"
#include "tessarind/wire.h"

namespace fs = std::filesystem;
using namespace tessarind;
using tessarind_testing::DaemonProcess;

namespace {

constexpr uint32_t kRW = kAccessRead | kAccessWrite;

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(gen());
    return v;
}

void writeFile(const fs::path& p, const std::vector<uint8_t>& data) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                             static_cast<std::streamsize>(data.size()));
}

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct RecordFields {
    std::string name = "\\??\\/image.img";
    int64_t fileSize = -1;
    bool readOnly = false;
    uint16_t algorithm = 0;
    std::vector<uint8_t> key;
    char letter = 'E';
};

std::vector<uint8_t> makeRecord(const RecordFields& s) {
    std::vector<uint8_t> r(record::requestSize(s.name.size()), 0);
    core::putLE16(r.data() + record::kKind, 4);
    core::putLE64(r.data() + record::kFileSize, static_cast<uint64_t>(s.fileSize));
    r[record::kReadOnly] = s.readOnly ? 1 : 0;
    core::putLE16(r.data() + record::kAlgorithm, s.algorithm);
    if (!s.key.empty()) {
        core::putLE16(r.data() + record::kKeyCount, 1);
        core::putLE16(r.data() + record::kKeyLength, static_cast<uint16_t>(s.key.size()));
        std::memcpy(r.data() + record::kKeys, s.key.data(), s.key.size());
    }
    core::putLE16(r.data() + record::kFileNameLength, static_cast<uint16_t>(s.name.size()));
    r[record::kDriveLetter] = static_cast<uint8_t>(s.letter);
    std::memcpy(r.data() + record::kFileName, s.name.data(), s.name.size());
    return r;
}

// Opens a handle on the device and sends the open request with the image file.
int mountImage(Client& c, DeviceId id, const fs::path& image, const RecordFields& fields,
               uint32_t* handleOut = nullptr) {
    uint32_t h = 0;
    if (int e = c.open(deviceName(id), kRW, &h)) return e;
    int fd = ::open(image.c_str(), (fields.readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) return errno;
    auto rec = makeRecord(fields);
    int e = c.ioctl(h, kIoctlOpenImage, rec.data(), rec.size(), nullptr, 0, fd);
    ::close(fd);
    if (handleOut != nullptr) {
        *handleOut = h;
    } else {
        c.closeHandle(h);
    }
    return e;
}

int closeImage(Client& c, DeviceId id) {
    uint32_t h = 0;
    if (int e = c.open(deviceName(id), kRW, &h)) return e;
    int e = c.ioctl(h, kIoctlCloseImage, nullptr, 0, nullptr, 0);
    c.closeHandle(h);
    return e;
}

int query(Client& c, std::string_view name, std::vector<uint8_t>* out) {
    uint32_t h = 0;
    if (int e = c.open(name, kAccessRead, &h)) return e;
    int e = c.ioctl(h, kIoctlQuery, nullptr, 0, out, record::kQueryBufferSize);
    c.closeHandle(h);
    return e;
}

std::vector<uint8_t> preadAll(int fd, size_t size, off_t offset) {
    std::vector<uint8_t> v(size);
    ssize_t r = ::pread(fd, v.data(), size, offset);
    v.resize(r < 0 ? 0 : static_cast<size_t>(r));
    return v;
}

// Runs a program with an argument list; its exit code, and its standard output in *out.
int runProgram(const std::vector<std::string>& args, std::string* out) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    out->clear();
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof(buf))) > 0) out->append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Daemon : public ::testing::Test {
protected:
    void SetUp() override { startWith("C=/\n"); }
    void startWith(const std::string& config) {
        d_ = std::make_unique<DaemonProcess>(config);
        std::string why;
        ASSERT_TRUE(d_->start(&why)) << why;
        ASSERT_EQ(client_.connect(d_->runtime()), 0);
    }
    fs::path path(const std::string& name) const { return d_->scratch() / name; }
    RecordFields fieldsFor(const fs::path& image) const {
        RecordFields s;
        s.name = "\\??\\" + image.string();
        return s;
    }
    // Mounts, as disk 3, a sparse image that shows 1 MiB on `small` (a file system with
    // 256 KiB of room) and opens its device file for writing (-1 when either fails).
    int openSparseImageOn(const testing_support::SmallFileSystem& small) {
        const fs::path image = small / "sparse.img";
        { std::ofstream(image, std::ios::binary); }
        fs::resize_file(image, 1 << 20);
        if (mountImage(client_, {false, 3}, image, fieldsFor(image)) != 0) return -1;
        return ::open(d_->deviceFile(false, 3).c_str(), O_RDWR);
    }
    std::unique_ptr<DaemonProcess> d_;
    Client client_;
};

TEST_F(Daemon, StatusNamesItsProcessAndASecondDaemonIsRefused) {
    StatusInfo info;
    ASSERT_EQ(client_.status(&info), 0);
    EXPECT_EQ(static_cast<pid_t>(info.pid), d_->pid());
    EXPECT_EQ(info.disks, 20u);
    EXPECT_EQ(info.cds, 20u);

    std::string cmd = DaemonProcess::binary() + " --status --runtime '" + d_->runtime().string() + "' >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::string second = DaemonProcess::binary() + " --runtime '" + d_->runtime().string() + "' 2>/dev/null";
    EXPECT_NE(std::system(second.c_str()), 0);
    // The first one still serves.
    EXPECT_EQ(client_.status(&info), 0);

    EXPECT_EQ(d_->stop(), 0);
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_FALSE(fs::exists(d_->runtime() / kSocketName));
}

TEST(DaemonMode, DetachesOnceReadyAndStopsByItsPid) {
    DaemonProcess d;
    std::string cmd = DaemonProcess::binary() + " --daemon --runtime '" + d.runtime().string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Ready means answering, at once.
    Client c;
    StatusInfo info;
    ASSERT_EQ(c.connect(d.runtime()), 0);
    ASSERT_EQ(c.status(&info), 0);
    std::ifstream pidFile(d.runtime() / kPidName);
    pid_t pid = 0;
    pidFile >> pid;
    EXPECT_EQ(pid, static_cast<pid_t>(info.pid));
    d.adopt(pid);
    EXPECT_EQ(d.stop(), 0);
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(Daemon, SocketAndFolderAreOwnerOnly) {
    struct stat st{};
    ASSERT_EQ(::stat((d_->runtime() / kSocketName).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::stat(d_->runtime().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

// Even with the file permissions opened wide, a process of another user is turned away
// by the peer check.
TEST_F(Daemon, PeerOfAnotherUserIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    std::vector<fs::path> opened = {d_->scratch(), d_->home(), d_->runtime(), d_->runtime() / kSocketName};
    for (auto& p : opened) ::chmod(p.c_str(), 0777);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        // A raw connection (our client would itself refuse a daemon of another user).
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath(d_->runtime()).c_str(), sizeof(addr.sun_path) - 1);
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) ::_exit(4);
        uint8_t request[8] = {static_cast<uint8_t>(Op::Status)};
        core::SecureBytes reply;
        if (wire::sendFrame(s, request, sizeof(request), -1, 2000) != 0) ::_exit(0);
        ::_exit(wire::recvFrame(s, reply, nullptr, 5000) == 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    for (auto& p : opened) ::chmod(p.c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered a stranger; 3: setuid; 4: connect";
    StatusInfo info;
    EXPECT_EQ(client_.status(&info), 0);
}

TEST_F(Daemon, LetterTableDefinesAtomicallyAndKeepsFixedLetters) {
    d_.reset();
    startWith("# fixed letters\nC=/\nF: = /tmp\n");
    uint32_t mask = 0;
    ASSERT_EQ(client_.letterMask(&mask), 0);
    EXPECT_EQ(mask, (1u << 2) | (1u << 5));

    EXPECT_EQ(client_.defineLetter('E', "\\Device\\Tessarin\\Tessarin3"), 0);
    EXPECT_EQ(client_.defineLetter('E', "\\Device\\Tessarin\\Tessarin4"), EEXIST);
    EXPECT_EQ(client_.defineLetter('C', "\\Device\\Tessarin\\Tessarin4"), EEXIST);
    EXPECT_EQ(client_.defineLetter('G', "\\Device\\Tessarin\\Tessarin20"), ENODEV);
    EXPECT_EQ(client_.defineLetter('G', "\\Device\\Tessarin\\Tessarin4294967295"), ENODEV);
    EXPECT_EQ(client_.defineLetter('@', "\\Device\\Tessarin\\Tessarin1"), EINVAL);
    ASSERT_EQ(client_.letterMask(&mask), 0);
    EXPECT_EQ(mask, (1u << 2) | (1u << 4) | (1u << 5));

    std::vector<LetterInfo> letters;
    ASSERT_EQ(client_.listLetters(&letters), 0);
    ASSERT_EQ(letters.size(), 3u);
    EXPECT_EQ(letters[0].letter, 'C');
    EXPECT_EQ(letters[0].kind, kLetterFixed);
    EXPECT_EQ(letters[0].localPath, "/");
    EXPECT_EQ(letters[1].letter, 'E');
    EXPECT_EQ(letters[1].kind, kLetterDevice);
    EXPECT_EQ(letters[1].target, "\\Device\\Tessarin\\Tessarin3");
    EXPECT_EQ(letters[1].localPath, d_->deviceFile(false, 3).string());
    EXPECT_FALSE(letters[1].mounted);
    EXPECT_EQ(letters[2].localPath, "/tmp");

    EXPECT_EQ(client_.removeLetter('C'), EPERM);
    EXPECT_EQ(client_.removeLetter('E'), 0);
    EXPECT_EQ(client_.removeLetter('E'), ENOENT);

    // Many clients racing for one letter: exactly one gets it. (They stay connected until
    // all have tried: a letter without an image goes with the connection that made it.)
    std::atomic<int> won{0};
    std::vector<Client> clients(8);
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i) {
        racers.emplace_back([&, i] {
            Client& c = clients[size_t(i)];
            if (c.connect(d_->runtime()) == 0 &&
                c.defineLetter('K', "\\Device\\Tessarin\\Tessarin" + std::to_string(i)) == 0) {
                ++won;
            }
        });
    }
    for (auto& t : racers) t.join();
    EXPECT_EQ(won.load(), 1);
}

// A device is claimed by the first letter linked to it: a second mounter that chose the
// same free device is refused (and takes another one). A letter linked for a mount that
// never opened its image goes with the connection that linked it, so a mounter killed
// half-way holds neither letter nor device; a mounted drive's letter stays.
TEST_F(Daemon, LetterClaimsItsDeviceAndAnUnfinishedMountEndsWithItsConnection) {
    const fs::path image = path("claimed.img");
    writeFile(image, randomBytes(4096, 77));
    auto letterMask = [&] {
        uint32_t mask = 0;
        EXPECT_EQ(client_.letterMask(&mask), 0);
        return mask;
    };
    {
        Client first, second;
        ASSERT_EQ(first.connect(d_->runtime()), 0);
        ASSERT_EQ(second.connect(d_->runtime()), 0);
        ASSERT_EQ(first.defineLetter('J', deviceTarget({false, 6})), 0);
        EXPECT_EQ(second.defineLetter('L', deviceTarget({false, 6})), EBUSY);
        EXPECT_EQ(second.defineLetter('L', deviceTarget({true, 6})), 0) << "the other family's device is free";
        ASSERT_EQ(second.defineLetter('M', deviceTarget({false, 8})), 0);
        ASSERT_EQ(mountImage(second, {false, 8}, image, fieldsFor(image)), 0);
        EXPECT_EQ(letterMask(), (1u << 2) | (1u << ('J' - 'A')) | (1u << ('L' - 'A')) | (1u << ('M' - 'A')));
        first.disconnect();
        // The daemon sees the end of a connection in its next round.
        for (int i = 0; i < 200 && (letterMask() & (1u << ('J' - 'A'))) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(letterMask(), (1u << 2) | (1u << ('L' - 'A')) | (1u << ('M' - 'A')));
        EXPECT_EQ(client_.defineLetter('J', deviceTarget({false, 6})), 0) << "the device is free again";
        ASSERT_EQ(client_.removeLetter('J'), 0);
    }
    // second has gone: its unfinished L went with it, its mounted M stays.
    for (int i = 0; i < 200 && (letterMask() & (1u << ('L' - 'A'))) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(letterMask(), (1u << 2) | (1u << ('M' - 'A')));
    EXPECT_EQ(client_.defineLetter('N', deviceTarget({false, 8})), EBUSY) << "a mounted device keeps its letter";
    std::vector<uint8_t> answer;
    EXPECT_EQ(query(client_, "M:", &answer), 0);
    // A letter another connection defined and this one removed is no longer the first's
    // to remove at its end.
    {
        Client other;
        ASSERT_EQ(other.connect(d_->runtime()), 0);
        ASSERT_EQ(other.defineLetter('P', deviceTarget({false, 9})), 0);
        ASSERT_EQ(client_.removeLetter('P'), 0);
        ASSERT_EQ(client_.defineLetter('P', deviceTarget({false, 9})), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(letterMask() & (1u << ('P' - 'A')), 0u) << "this connection's P outlived the other connection";
}

TEST_F(Daemon, OpeningNamesFollowsTheLetterTable) {
    uint32_t h = 0;
    EXPECT_EQ(client_.open("Tessarin19", kAccessRead, &h), 0);
    EXPECT_EQ(client_.open("TessarinCD0", kAccessRead, &h), 0);
    EXPECT_EQ(client_.open("Tessarin20", kAccessRead, &h), ENOENT);
    EXPECT_EQ(client_.open("Tessarin01", kAccessRead, &h), ENOENT);
    EXPECT_EQ(client_.open("E:", kAccessRead, &h), ENOENT);
    EXPECT_EQ(client_.open("C:", kAccessRead, &h), 0);  // a fixed letter exists ...
    std::vector<uint8_t> out;
    EXPECT_EQ(client_.ioctl(h, kIoctlQuery, nullptr, 0, &out, 2340), ENOTTY);  // ... but is no device of ours
    // A device without an image answers its query with a failure.
    EXPECT_EQ(query(client_, "Tessarin0", &out), ENXIO);
}

TEST_F(Daemon, DeviceFileShowsWholeSectorsAndStoresWhatIsWritten) {
    // 64 KiB of sectors followed by a 16-byte trailer.
    auto original = randomBytes(65536 + 16, 1);
    fs::path image = path("plain.img");
    writeFile(image, original);
    ASSERT_EQ(mountImage(client_, {false, 0}, image, fieldsFor(image)), 0);

    fs::path dev = d_->deviceFile(false, 0);
    struct stat st{};
    ASSERT_EQ(::stat(dev.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 65536);  // the trailer is out of reach
    int fd = ::open(dev.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(preadAll(fd, 70000, 0), std::vector<uint8_t>(original.begin(), original.begin() + 65536));
    EXPECT_TRUE(preadAll(fd, 100, 65536).empty());
    EXPECT_EQ(preadAll(fd, 10, 700), std::vector<uint8_t>(original.begin() + 700, original.begin() + 710));

    auto expected = original;
    struct Piece { off_t offset; size_t size; };
    for (Piece p : {Piece{1000, 3000}, Piece{4096, 8192}, Piece{511, 2}, Piece{65530, 6}, Piece{0, 1}}) {
        auto data = randomBytes(p.size, static_cast<unsigned>(p.offset));
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), p.offset), static_cast<ssize_t>(p.size));
        std::copy(data.begin(), data.end(), expected.begin() + p.offset);
    }
    // Nothing is written past the last whole sector, and the writer is told; what lies
    // inside is kept.
    uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(tessarind_testing::refusedPastTheEnd(fd, junk, 8, 65536, 0));
    EXPECT_TRUE(tessarind_testing::refusedPastTheEnd(fd, junk, 8, 65532, 4));
    std::copy(junk, junk + 4, expected.begin() + 65532);
    EXPECT_NE(::ftruncate(fd, 1024), 0);
    EXPECT_EQ(::fsync(fd), 0);
    EXPECT_EQ(preadAll(fd, 65536, 0), std::vector<uint8_t>(expected.begin(), expected.begin() + 65536));
    ::close(fd);
    EXPECT_EQ(readFile(image), expected);

    ASSERT_EQ(closeImage(client_, {false, 0}), 0);
    EXPECT_FALSE(fs::exists(dev));
    EXPECT_EQ(readFile(image), expected);
}

// The kernel keeps read pages of a device file; a device that then holds another image
// (of the same size) must show that image, never the pages of the one before.
TEST_F(Daemon, DeviceWithAnotherImageShowsNoPagesOfTheOneBefore) {
    const fs::path dev = d_->deviceFile(false, 0);
    // Each image of another size: the device's size is the new image's, never one the
    // kernel kept from before. Written data reaches the image by the close alone.
    const size_t sizes[] = {65536, 131072 + 512, 32768};
    for (unsigned round = 0; round < 3; ++round) {
        auto content = randomBytes(sizes[round], 100 + round);
        fs::path image = path("round" + std::to_string(round) + ".img");
        writeFile(image, content);
        ASSERT_EQ(mountImage(client_, {false, 0}, image, fieldsFor(image)), 0);
        int fd = ::open(dev.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct stat st{};
        ASSERT_EQ(::fstat(fd, &st), 0);
        EXPECT_EQ(st.st_size, static_cast<off_t>(sizes[round])) << "round " << round;
        EXPECT_EQ(preadAll(fd, sizes[round] + 4096, 0), content) << "round " << round;
        // A write through the device is read back at once, also by another open file.
        auto piece = randomBytes(1000, 200 + round);
        ASSERT_EQ(::pwrite(fd, piece.data(), piece.size(), 3000), 1000);
        std::copy(piece.begin(), piece.end(), content.begin() + 3000);
        int other = ::open(dev.c_str(), O_RDONLY);
        ASSERT_GE(other, 0);
        EXPECT_EQ(preadAll(other, sizes[round], 0), content);
        ::close(other);
        ::close(fd);
        ASSERT_EQ(closeImage(client_, {false, 0}), 0);
        EXPECT_EQ(readFile(image), content);
    }
}

// A sparse image on a disk that fills up: the writer is told that its data did not all
// reach the image (when it writes, or at the latest by fsync), never left believing it did.
TEST_F(Daemon, ImageWhoseDiskIsFullReportsTheLostWrites) {
    testing_support::SmallFileSystem small(path("small"), "256k");
    if (!small.ok()) GTEST_SKIP() << small.kSkipReason;
    const int fd = openSparseImageOn(small);
    ASSERT_GE(fd, 0);
    const auto data = randomBytes(1 << 20, 31);
    bool told = false;
    for (size_t at = 0; at < data.size() && !told; at += 65536) {
        told = ::pwrite(fd, data.data() + at, 65536, static_cast<off_t>(at)) != 65536;
    }
    if (!told) told = ::fsync(fd) != 0;
    EXPECT_TRUE(told);
    ::close(fd);
    EXPECT_EQ(closeImage(client_, {false, 3}), 0);
}

// Write-back that runs while the writer still has the device open fails on the full disk
// under the image: the writer's close, with no fsync before it, still reports the loss.
TEST_F(Daemon, WritesLostWhileTheWriterStillWritesAreReportedAtClose) {
    testing_support::SmallFileSystem small(path("small"), "256k");
    if (!small.ok()) GTEST_SKIP() << small.kSkipReason;
    const int fd = openSparseImageOn(small);
    ASSERT_GE(fd, 0);
    const auto data = randomBytes(1 << 20, 32);
    for (size_t at = 0; at < data.size(); at += 65536) {
        ASSERT_EQ(::pwrite(fd, data.data() + at, 65536, static_cast<off_t>(at)), 65536);
    }
    // The disk fills while the device is still open.
    bool full = false;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !full && std::chrono::steady_clock::now() < deadline;) {
        struct statfs sf{};
        full = ::statfs(small.path().c_str(), &sf) == 0 && sf.f_bavail == 0;
        if (!full) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(full) << "nothing was written back before the close";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(::close(fd), 0);
    EXPECT_EQ(closeImage(client_, {false, 3}), 0);
}

TEST_F(Daemon, ReadOnlyAndCdDevicesRefuseWrites) {
    auto original = randomBytes(8192, 2);
    fs::path a = path("a.img"), b = path("b.iso");
    writeFile(a, original);
    writeFile(b, original);
    RecordFields ro = fieldsFor(a);
    ro.readOnly = true;
    ASSERT_EQ(mountImage(client_, {false, 1}, a, ro), 0);
    RecordFields cd = fieldsFor(b);  // the flag is off, the device is a CD-ROM
    ASSERT_EQ(mountImage(client_, {true, 2}, b, cd), 0);

    for (fs::path dev : {d_->deviceFile(false, 1), d_->deviceFile(true, 2)}) {
        SCOPED_TRACE(dev.string());
        EXPECT_EQ(::open(dev.c_str(), O_RDWR), -1);
        EXPECT_EQ(errno, EROFS);
        EXPECT_EQ(::open(dev.c_str(), O_WRONLY), -1);
        int fd = ::open(dev.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(preadAll(fd, 8192, 0), original);
        EXPECT_EQ(::pwrite(fd, "x", 1, 0), -1);
        ::close(fd);
    }
    std::vector<uint8_t> answer;
    ASSERT_EQ(query(client_, "TessarinCD2", &answer), 0);
    EXPECT_EQ(answer[record::kReadOnly], 1);
    EXPECT_EQ(closeImage(client_, {false, 1}), 0);
    EXPECT_EQ(closeImage(client_, {true, 2}), 0);
    EXPECT_EQ(readFile(a), original);
    EXPECT_EQ(readFile(b), original);
}

TEST_F(Daemon, LockAndCloseWaitForTheDeviceFile) {
    fs::path image = path("lock.img");
    writeFile(image, randomBytes(4096, 3));
    ASSERT_EQ(mountImage(client_, {false, 2}, image, fieldsFor(image)), 0);
    int fd = ::open(d_->deviceFile(false, 2).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    uint32_t h = 0;
    ASSERT_EQ(client_.open("Tessarin2", kRW, &h), 0);
    EXPECT_EQ(client_.ioctl(h, kIoctlLockVolume, nullptr, 0, nullptr, 0), EBUSY);
    EXPECT_EQ(client_.ioctl(h, kIoctlCloseImage, nullptr, 0, nullptr, 0), EBUSY);
    ::close(fd);
    EXPECT_EQ(client_.ioctl(h, kIoctlLockVolume, nullptr, 0, nullptr, 0), 0);
    // Locked: nobody else opens the device file, locks it or closes the image.
    EXPECT_EQ(::open(d_->deviceFile(false, 2).c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EBUSY);
    Client other;
    ASSERT_EQ(other.connect(d_->runtime()), 0);
    uint32_t h2 = 0;
    ASSERT_EQ(other.open("Tessarin2", kRW, &h2), 0);
    EXPECT_EQ(other.ioctl(h2, kIoctlLockVolume, nullptr, 0, nullptr, 0), EBUSY);
    EXPECT_EQ(other.ioctl(h2, kIoctlCloseImage, nullptr, 0, nullptr, 0), EBUSY);
    EXPECT_EQ(other.ioctl(h2, kIoctlUnlockVolume, nullptr, 0, nullptr, 0), ENOLCK);
    // A read-only handle controls nothing.
    uint32_t hr = 0;
    ASSERT_EQ(other.open("Tessarin2", kAccessRead, &hr), 0);
    EXPECT_EQ(other.ioctl(hr, kIoctlDismountVolume, nullptr, 0, nullptr, 0), EACCES);

    // The lock dies with the connection that held it.
    client_.disconnect();
    EXPECT_EQ(other.ioctl(h2, kIoctlLockVolume, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(other.ioctl(h2, kIoctlCloseImage, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(other.ioctl(h2, kIoctlUnlockVolume, nullptr, 0, nullptr, 0), 0);
    std::vector<uint8_t> answer;
    EXPECT_EQ(query(other, "Tessarin2", &answer), ENXIO);
}

TEST_F(Daemon, OpenRequestIsCheckedBeforeAnythingIsServed) {
    fs::path image = path("check.img");
    writeFile(image, randomBytes(4096, 4));
    RecordFields noKey = fieldsFor(image);
    noKey.algorithm = 2;  // AES-256 without a key would store the data in the clear
    EXPECT_EQ(mountImage(client_, {false, 0}, image, noKey), EINVAL);
    RecordFields unknown = fieldsFor(image);
    unknown.algorithm = 7;
    EXPECT_EQ(mountImage(client_, {false, 0}, image, unknown), EINVAL);
    RecordFields badKind = fieldsFor(image);
    auto rec = makeRecord(badKind);
    core::putLE16(rec.data(), 5);
    uint32_t h = 0;
    ASSERT_EQ(client_.open("Tessarin0", kRW, &h), 0);
    int fd = ::open(image.c_str(), O_RDWR);
    EXPECT_EQ(client_.ioctl(h, kIoctlOpenImage, rec.data(), rec.size(), nullptr, 0, fd), EINVAL);
    // A name longer than the request holds.
    rec = makeRecord(fieldsFor(image));
    core::putLE16(rec.data() + record::kFileNameLength, 4000);
    EXPECT_EQ(client_.ioctl(h, kIoctlOpenImage, rec.data(), rec.size(), nullptr, 0, fd), EINVAL);
    // No file.
    rec = makeRecord(fieldsFor(image));
    EXPECT_EQ(client_.ioctl(h, kIoctlOpenImage, rec.data(), rec.size(), nullptr, 0, -1), EBADF);
    ::close(fd);
    std::vector<uint8_t> answer;
    EXPECT_EQ(query(client_, "Tessarin0", &answer), ENXIO);

    // A second image on a busy device is refused.
    ASSERT_EQ(mountImage(client_, {false, 0}, image, fieldsFor(image)), 0);
    EXPECT_EQ(mountImage(client_, {false, 0}, image, fieldsFor(image)), EBUSY);
}

// One image file on two devices would be written through both behind each other's backs:
// a file already served is refused, whatever name it is given, until it is closed.
TEST_F(Daemon, SecondOpenOfAServedImageIsRefusedWhateverItsName) {
    const fs::path image = path("once.img"), link = path("link.img"), other = path("other.img");
    writeFile(image, randomBytes(8192, 30));
    writeFile(other, randomBytes(8192, 31));
    ASSERT_EQ(::link(image.c_str(), link.c_str()), 0);
    fs::create_directories(path("sub"));
    fs::create_symlink(image, path("sub") / "symlinked.img");
    ASSERT_EQ(mountImage(client_, {false, 0}, image, fieldsFor(image)), 0);

    std::vector<std::pair<uint64_t, uint64_t>> served;
    ASSERT_EQ(client_.servedFiles(&served), 0);
    struct stat st{};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    EXPECT_EQ(served, (std::vector<std::pair<uint64_t, uint64_t>>{{st.st_dev, st.st_ino}}));

    struct Case { fs::path name; DeviceId device; bool readOnly; };
    for (const Case& c : {Case{image, {false, 1}, false}, Case{link, {false, 2}, false},
                          Case{path("sub") / "symlinked.img", {false, 3}, true},
                          Case{path("sub") / ".." / "once.img", {true, 0}, true}}) {
        SCOPED_TRACE(c.name.string());
        RecordFields fields = fieldsFor(c.name);
        fields.readOnly = c.readOnly;
        EXPECT_EQ(mountImage(client_, c.device, c.name, fields), EBUSY);
        std::vector<uint8_t> answer;
        EXPECT_EQ(query(client_, deviceName(c.device), &answer), ENXIO);
    }
    // Another file is served beside it; the same file again once it was closed.
    EXPECT_EQ(mountImage(client_, {false, 1}, other, fieldsFor(other)), 0);
    ASSERT_EQ(closeImage(client_, {false, 0}), 0);
    EXPECT_EQ(mountImage(client_, {false, 2}, link, fieldsFor(link)), 0);
    ASSERT_EQ(client_.servedFiles(&served), 0);
    EXPECT_EQ(served.size(), 2u);
}

// The status names the daemon and every mounted drive with its device file and image, so
// a user can find the device of a letter.
TEST_F(Daemon, StatusListsMountedDrivesWithDeviceAndImage) {
    const fs::path a = path("status-a.img"), b = path("status b.iso");
    writeFile(a, randomBytes(4096, 40));
    writeFile(b, randomBytes(4096, 41));
    ASSERT_EQ(client_.defineLetter('E', deviceTarget({false, 3})), 0);
    ASSERT_EQ(client_.defineLetter('G', deviceTarget({true, 1})), 0);
    ASSERT_EQ(client_.defineLetter('H', deviceTarget({false, 4})), 0);  // a letter without image
    RecordFields fa = fieldsFor(a), fb = fieldsFor(b);
    fb.letter = 'G';
    ASSERT_EQ(mountImage(client_, {false, 3}, a, fa), 0);
    ASSERT_EQ(mountImage(client_, {true, 1}, b, fb), 0);

    std::string out;
    ASSERT_EQ(runProgram({DaemonProcess::binary(), "--status", "--runtime", d_->runtime().string()}, &out), 0) << out;
    const std::string expected = "tessarind is running for " + d_->runtime().string() + " (pid " +
                                 std::to_string(d_->pid()) + ")\n" +
                                 "E:\t" + d_->deviceFile(false, 3).string() + "\t" + a.string() + "\n" +
                                 "G:\t" + d_->deviceFile(true, 1).string() + "\t" + b.string() + "\n";
    EXPECT_EQ(out, expected);
}

TEST_F(Daemon, CreateRequestSizesTheNewFile) {
    fs::path image = path("new.img");
    int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    RecordFields fields = fieldsFor(image);
    fields.fileSize = 1 << 20;
    auto rec = makeRecord(fields);
    uint32_t h = 0;
    ASSERT_EQ(client_.open("Tessarin5", kRW, &h), 0);
    ASSERT_EQ(client_.ioctl(h, kIoctlOpenImage, rec.data(), rec.size(), nullptr, 0, fd), 0);
    ::close(fd);
    EXPECT_EQ(fs::file_size(image), 1u << 20);
    EXPECT_EQ(fs::file_size(d_->deviceFile(false, 5)), 1u << 20);
    std::vector<uint8_t> answer;
    ASSERT_EQ(query(client_, "Tessarin5", &answer), 0);
    EXPECT_EQ(static_cast<int64_t>(core::getLE64(answer.data() + record::kFileSize)), 1 << 20);
}

TEST_F(Daemon, EventsReportArrivalAndRemoval) {
    Client listener;
    ASSERT_EQ(listener.connect(d_->runtime()), 0);
    ASSERT_EQ(listener.subscribe(), 0);
    fs::path image = path("ev.img");
    writeFile(image, randomBytes(4096, 5));
    ASSERT_EQ(client_.defineLetter('H', deviceTarget({false, 7})), 0);
    ASSERT_EQ(mountImage(client_, {false, 7}, image, fieldsFor(image)), 0);
    EventInfo ev;
    ASSERT_EQ(listener.readEvent(&ev, 5000), 0);
    EXPECT_EQ(ev.event, Event::Arrival);
    EXPECT_EQ(ev.letterMask, 1u << 7);
    ASSERT_EQ(closeImage(client_, {false, 7}), 0);
    ASSERT_EQ(listener.readEvent(&ev, 5000), 0);
    EXPECT_EQ(ev.event, Event::Removal);
    EXPECT_EQ(ev.letterMask, 1u << 7);
    EXPECT_EQ(listener.readEvent(&ev, 100), ETIMEDOUT);
}

// Sectors written through the device file are stored encrypted: AES in CBC mode with the
// sector number as a little-endian initial vector, Twofish with a zero vector per sector.
std::vector<uint8_t> opensslAesDecrypt(const std::vector<uint8_t>& key, const uint8_t* data, size_t size) {
    const EVP_CIPHER* cipher = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    std::vector<uint8_t> out(size);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (size_t s = 0; s < size / 512; ++s) {
        uint8_t iv[16] = {};
        for (int i = 0; i < 8; ++i) iv[i] = static_cast<uint8_t>(s >> (8 * i));
        int len = 0;
        EVP_DecryptInit_ex(ctx, cipher, nullptr, key.data(), iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, out.data() + s * 512, &len, data + s * 512, 512);
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

std::vector<uint8_t> nettleTwofishDecrypt(const std::vector<uint8_t>& key, const uint8_t* data, size_t size) {
    std::vector<uint8_t> key24(key);
    key24.resize(24, 0);
    twofish_ctx ctx;
    twofish_set_key(&ctx, key24.size(), key24.data());
    std::vector<uint8_t> out(size);
    for (size_t s = 0; s < size / 512; ++s) {
        uint8_t iv[16] = {};
        cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(twofish_decrypt), 16, iv, 512,
                    out.data() + s * 512, data + s * 512);
    }
    return out;
}

TEST_F(Daemon, EncryptedDevicesMatchIndependentCiphersAndQueriesHideKeys) {
    struct Case { uint16_t algorithm; size_t keyLength; };
    for (Case c : {Case{1, 20}, Case{2, 32}, Case{3, 16}, Case{4, 24}}) {
        SCOPED_TRACE(c.algorithm);
        const size_t size = 300 * 512;  // sector numbers above 255 reach the vector's second byte
        fs::path image = path("enc" + std::to_string(c.algorithm) + ".img");
        writeFile(image, std::vector<uint8_t>(size, 0));
        RecordFields fields = fieldsFor(image);
        fields.algorithm = c.algorithm;
        fields.key = randomBytes(c.keyLength, c.algorithm);
        DeviceId id{false, c.algorithm};
        ASSERT_EQ(mountImage(client_, id, image, fields), 0);

        auto plain = randomBytes(size, 100 + c.algorithm);
        int fd = ::open(d_->deviceFile(false, c.algorithm).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, plain.data(), 1000, 0), 1000);  // partial last sector
        ASSERT_EQ(::pwrite(fd, plain.data() + 1000, size - 1000, 1000), static_cast<ssize_t>(size - 1000));
        EXPECT_EQ(preadAll(fd, size, 0), plain);
        ::close(fd);

        std::vector<uint8_t> answer;
        ASSERT_EQ(query(client_, deviceName(id), &answer), 0);
        ASSERT_GE(answer.size(), record::kMinimumSize);
        EXPECT_EQ(core::getLE16(answer.data() + record::kAlgorithm), c.algorithm);
        EXPECT_EQ(answer[record::kDriveLetter], 'E');
        EXPECT_TRUE(std::all_of(answer.begin() + record::kKeys,
                                answer.begin() + record::kKeys + 64 * 32, [](uint8_t b) { return b == 0; }));
        ASSERT_EQ(closeImage(client_, id), 0);

        auto stored = readFile(image);
        ASSERT_EQ(stored.size(), size);
        EXPECT_NE(stored, plain);
        auto decrypted = c.algorithm == 1 ? nettleTwofishDecrypt(fields.key, stored.data(), size)
                                          : opensslAesDecrypt(fields.key, stored.data(), size);
        EXPECT_EQ(decrypted, plain);
    }
}

// The kernel's setting `name` for the device (backing device info) of a file's mount.
fs::path mountSetting(const fs::path& file, const std::string& name) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return {};
    return "/sys/class/bdi/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + "/" +
           name;
}

// A reader going through a device in sequence gets the kernel's read-ahead, as from a
// disk: without it every page is a request of its own to the daemon.
TEST_F(Daemon, DeviceFilesAreReadAhead) {
    const fs::path image = path("ahead.img");
    writeFile(image, randomBytes(1 << 20, 80));
    ASSERT_EQ(mountImage(client_, {false, 2}, image, fieldsFor(image)), 0);
    const fs::path setting = mountSetting(d_->deviceFile(false, 2), "read_ahead_kb");
    ASSERT_FALSE(setting.empty());
    std::ifstream in(setting);
    int kib = -1;
    in >> kib;
    ASSERT_TRUE(in) << "cannot read " << setting;
    EXPECT_GE(kib, 128);
    EXPECT_EQ(closeImage(client_, {false, 2}), 0);
}

// A large write into a device file is held to the system's dirty limits, as on a disk,
// not to the strict per-mount limit the kernel gives FUSE mounts (about 19 MB), under
// which the writer (a folder view's driver) sleeps after every few pages.
TEST_F(Daemon, DeviceFilesFollowTheSystemDirtyLimits) {
    const fs::path image = path("dirty.img");
    writeFile(image, randomBytes(1 << 20, 81));
    ASSERT_EQ(mountImage(client_, {false, 2}, image, fieldsFor(image)), 0);
    const fs::path setting = mountSetting(d_->deviceFile(false, 2), "strict_limit");
    ASSERT_FALSE(setting.empty());
    std::ifstream in(setting);
    int strict = -1;
    in >> strict;
    EXPECT_EQ(closeImage(client_, {false, 2}), 0);
    if (!in) GTEST_SKIP() << "this kernel has no " << setting;
    if (::geteuid() != 0) GTEST_SKIP() << "only root may lift the limit";
    EXPECT_EQ(strict, 0);
}

// Reads and writes larger than one request, cold or cached, at any offset and length,
// and several at once: the device shows what the cipher makes of the image, and what
// is written is stored as the cipher would store it. Large requests are shared among
// the cores and read ahead, so this is where pieces could be lost, swapped or numbered
// wrong.
TEST_F(Daemon, LargeReadsAndWritesMatchTheCipherAcrossRequestsAndSectors) {
    struct Case { uint16_t algorithm; size_t keyLength; };
    for (Case c : {Case{1, 20}, Case{2, 32}}) {
        SCOPED_TRACE(c.algorithm);
        // Five 1 MiB requests and more, ending inside a page.
        const size_t size = (size_t(5) << 20) + 7 * 512;
        auto plain = randomBytes(size, 40 + c.algorithm);
        const auto key = randomBytes(c.keyLength, 50 + c.algorithm);
        const fs::path image = path("large" + std::to_string(c.algorithm) + ".img");
        writeFile(image, oracle::image(c.algorithm, key, plain, true));
        RecordFields fields = fieldsFor(image);
        fields.algorithm = c.algorithm;
        fields.key = key;
        const DeviceId id{false, 5 + c.algorithm};
        ASSERT_EQ(mountImage(client_, id, image, fields), 0);
        const fs::path dev = d_->deviceFile(false, id.number);
        auto slice = [&](size_t at, size_t n) {
            n = std::min(n, size - std::min(at, size));
            return std::vector<uint8_t>(plain.begin() + static_cast<ptrdiff_t>(at),
                                        plain.begin() + static_cast<ptrdiff_t>(at + n));
        };

        int fd = ::open(dev.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(preadAll(fd, size + 4096, 0), plain);
        // Cold again, in sequence, in lengths that cross pages, sectors and requests.
        ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        for (size_t at = 100, n = 1; at < size; at += n, n = n * 7 + 4093) {
            ASSERT_EQ(preadAll(fd, n, static_cast<off_t>(at)), slice(at, n)) << "at " << at << ", " << n << " bytes";
        }
        // Direct reads reach the daemon at the offsets and lengths asked for.
        int direct = ::open(dev.c_str(), O_RDONLY | O_DIRECT);
        ASSERT_GE(direct, 0);
        struct Piece { size_t at, n; };
        for (Piece p : {Piece{1, (size_t(1) << 20) + 1000}, Piece{511, 2}, Piece{12345, size_t(3) << 20},
                        Piece{size - 700, 4096}, Piece{0, size}}) {
            EXPECT_EQ(preadAll(direct, p.n, static_cast<off_t>(p.at)), slice(p.at, p.n)) << "direct at " << p.at;
        }
        ::close(direct);
        // Four readers at once, each its own quarter, cold.
        ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        std::vector<std::future<bool>> readers;
        for (size_t q = 0; q < 4; ++q) {
            readers.push_back(std::async(std::launch::async, [&, q] {
                int own = ::open(dev.c_str(), O_RDONLY);
                bool same = own >= 0;
                for (size_t at = q * size / 4; same && at < (q + 1) * size / 4; at += 262147) {
                    const size_t n = std::min<size_t>(262147, (q + 1) * size / 4 - at);
                    same = preadAll(own, n, static_cast<off_t>(at)) == slice(at, n);
                }
                if (own >= 0) ::close(own);
                return same;
            }));
        }
        for (auto& r : readers) EXPECT_TRUE(r.get());

        // A large write that starts and ends inside sectors, cached, then one that goes
        // to the daemon at the offset and length written.
        const auto fresh = randomBytes((size_t(3) << 20) + 100, 60 + c.algorithm);
        ASSERT_EQ(::pwrite(fd, fresh.data(), fresh.size(), 777), static_cast<ssize_t>(fresh.size()));
        std::copy(fresh.begin(), fresh.end(), plain.begin() + 777);
        EXPECT_EQ(::fsync(fd), 0);
        ::close(fd);
        direct = ::open(dev.c_str(), O_RDWR | O_DIRECT);
        ASSERT_GE(direct, 0);
        const auto handed = randomBytes((size_t(2) << 20) + 3, 70 + c.algorithm);
        ASSERT_EQ(::pwrite(direct, handed.data(), handed.size(), 1048573), static_cast<ssize_t>(handed.size()));
        std::copy(handed.begin(), handed.end(), plain.begin() + 1048573);
        EXPECT_EQ(::fsync(direct), 0);
        ::close(direct);
        ASSERT_EQ(closeImage(client_, id), 0);
        EXPECT_EQ(readFile(image), oracle::image(c.algorithm, key, plain, true));
    }
}

// How many of the pages of [from, from + size) of a file the kernel holds in its cache.
size_t cachedPages(int fd, size_t from, size_t size) {
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(from));
    if (map == MAP_FAILED) return 0;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((size + page - 1) / page);
    size_t n = 0;
    if (::mincore(map, size, in.data()) == 0) {
        for (unsigned char c : in) n += c & 1;
    }
    ::munmap(map, size);
    return n;
}

// cachedPages once all of [from, from + size) is cached, or after a minute.
size_t waitForCachedPages(int fd, size_t from, size_t size) {
    size_t cached = 0;
    for (int wait = 0; wait < 6000 && cached < size / 4096; ++wait) {
        cached = cachedPages(fd, from, size);
        if (cached < size / 4096) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cached;
}

// A reader that goes through a device in sequence (a folder view's driver) finds the
// next MiB decrypted in the kernel's cache before it asks. What is read ahead is read
// through the same cache, so writes made meanwhile (cached or direct, ahead of the
// reader) are what the reader sees; the daemon's own reading keeps nobody from locking
// or closing the image; and the next image on the device is read ahead afresh.
TEST_F(Daemon, SequentialReadersFindTheNextPagesReadAheadAndSeeEveryWrite) {
    const size_t size = size_t(40) << 20;
    const auto key = randomBytes(32, 120);
    const DeviceId id{false, 9};
    const fs::path dev = d_->deviceFile(false, id.number);
    for (unsigned round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto plain = randomBytes(size, 121 + round);
        const fs::path image = path("sequential" + std::to_string(round) + ".img");
        writeFile(image, oracle::image(2, key, plain, true));
        RecordFields fields = fieldsFor(image);
        fields.algorithm = 2;
        fields.key = key;
        ASSERT_EQ(mountImage(client_, id, image, fields), 0);

        int fd = ::open(dev.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const size_t step = 128 * 1024;
        size_t at = 0;
        for (; at < (size_t(2) << 20); at += step) {
            ASSERT_EQ(preadAll(fd, step, static_cast<off_t>(at)),
                      std::vector<uint8_t>(plain.begin() + static_cast<ptrdiff_t>(at),
                                           plain.begin() + static_cast<ptrdiff_t>(at + step)));
        }
        // The next MiB come into the cache without being asked for.
        const size_t aheadFrom = at + (size_t(1) << 20), aheadSize = size_t(4) << 20;
        EXPECT_EQ(waitForCachedPages(fd, aheadFrom, aheadSize), aheadSize / 4096);

        // Writes into what was read ahead, through the cache and past it.
        int writer = ::open(dev.c_str(), O_RDWR);
        ASSERT_GE(writer, 0);
        const auto cachedWrite = randomBytes(300000, 130 + round);
        ASSERT_EQ(::pwrite(writer, cachedWrite.data(), cachedWrite.size(), 3 << 20),
                  static_cast<ssize_t>(cachedWrite.size()));
        std::copy(cachedWrite.begin(), cachedWrite.end(), plain.begin() + (3 << 20));
        ::close(writer);
        writer = ::open(dev.c_str(), O_RDWR | O_DIRECT);
        ASSERT_GE(writer, 0);
        const auto directWrite = randomBytes(size_t(1) << 20, 140 + round);
        ASSERT_EQ(::pwrite(writer, directWrite.data(), directWrite.size(), 5 << 20),
                  static_cast<ssize_t>(directWrite.size()));
        std::copy(directWrite.begin(), directWrite.end(), plain.begin() + (5 << 20));
        ::close(writer);

        for (; at < size; at += step) {
            ASSERT_EQ(preadAll(fd, step, static_cast<off_t>(at)),
                      std::vector<uint8_t>(plain.begin() + static_cast<ptrdiff_t>(at),
                                           plain.begin() + static_cast<ptrdiff_t>(at + step)))
                << "at " << at;
        }
        ::close(fd);

        // At once, while the daemon may still be reading ahead: the device is not in use.
        uint32_t h = 0;
        ASSERT_EQ(client_.open(deviceName(id), kRW, &h), 0);
        EXPECT_EQ(client_.ioctl(h, kIoctlLockVolume, nullptr, 0, nullptr, 0), 0);
        EXPECT_EQ(client_.ioctl(h, kIoctlCloseImage, nullptr, 0, nullptr, 0), 0);
        EXPECT_EQ(client_.ioctl(h, kIoctlUnlockVolume, nullptr, 0, nullptr, 0), 0);
        client_.closeHandle(h);
        EXPECT_EQ(readFile(image), oracle::image(2, key, plain, true));
    }
}

// How far ahead a sequential reader is read grows the longer it goes on: one that stops
// after 2 MiB has the first 16 MiB read ahead and nothing past them, while one that goes
// on to 96 MiB has the device read ahead far past the 16 MiB after it.
TEST_F(Daemon, TheLongerAReaderGoesOnTheFurtherItIsReadAhead) {
    constexpr size_t kMiB = size_t(1) << 20;
    const fs::path image = path("long-reader.img");
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, 320 * kMiB);  // sparse: what it shows decrypted does not matter here
    RecordFields fields = fieldsFor(image);
    fields.algorithm = 2;
    fields.key = randomBytes(32, 150);
    const DeviceId id{false, 9};
    ASSERT_EQ(mountImage(client_, id, image, fields), 0);
    int fd = ::open(d_->deviceFile(false, id.number).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);

    size_t at = 0;
    for (; at < 2 * kMiB; at += 128 * 1024)
        ASSERT_EQ(preadAll(fd, 128 * 1024, static_cast<off_t>(at)).size(), 128 * 1024u);
    EXPECT_EQ(waitForCachedPages(fd, 13 * kMiB, 3 * kMiB), 3 * kMiB / 4096);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(cachedPages(fd, 24 * kMiB, 40 * kMiB), 0u)
        << "a reader that stopped soon had more read ahead";

    for (; at < 96 * kMiB; at += kMiB)
        ASSERT_EQ(preadAll(fd, kMiB, static_cast<off_t>(at)).size(), kMiB);
    EXPECT_EQ(waitForCachedPages(fd, 150 * kMiB, 20 * kMiB), 20 * kMiB / 4096)
        << "a long reader is read ahead no further";
    ::close(fd);
    EXPECT_EQ(closeImage(client_, id), 0);
}

// Writes of whole sectors are encrypted side by side: four writers at once, each its own
// quarter in pieces of several sizes, flushed by fsync (the kernel writes back many
// requests at a time), while a reader goes over the device. Each request's sectors reach
// the image where they belong and encrypted as the cipher would, none taking another's
// data or sector numbers.
TEST_F(Daemon, WritersAtTheSameTimeStoreTheirOwnSectors) {
    struct Case { uint16_t algorithm; size_t keyLength; };
    for (Case c : {Case{1, 20}, Case{2, 32}}) {
        SCOPED_TRACE(c.algorithm);
        const size_t size = size_t(8) << 20;
        const auto key = randomBytes(c.keyLength, 95 + c.algorithm);
        const fs::path image = path("writers" + std::to_string(c.algorithm) + ".img");
        writeFile(image, oracle::image(c.algorithm, key, randomBytes(size, 90 + c.algorithm), true));
        RecordFields fields = fieldsFor(image);
        fields.algorithm = c.algorithm;
        fields.key = key;
        const DeviceId id{false, 9};
        ASSERT_EQ(mountImage(client_, id, image, fields), 0);
        const fs::path dev = d_->deviceFile(false, id.number);
        std::atomic<bool> writing{true};
        auto reader = std::async(std::launch::async, [&] {
            int fd = ::open(dev.c_str(), O_RDONLY | O_DIRECT);
            bool read = fd >= 0;
            while (read && writing) read = preadAll(fd, size, 0).size() == size;
            if (fd >= 0) ::close(fd);
            return read;
        });
        std::vector<uint8_t> fresh;
        for (unsigned round = 0; round < 3; ++round) {
            fresh = randomBytes(size, 100 * round + 99 + c.algorithm);
            std::vector<std::future<bool>> writers;
            for (size_t q = 0; q < 4; ++q) {
                writers.push_back(std::async(std::launch::async, [&, q] {
                    int fd = ::open(dev.c_str(), O_RDWR);
                    bool written = fd >= 0;
                    const size_t end = (q + 1) * size / 4;
                    for (size_t at = q * size / 4, k = 0; written && at < end; ++k) {
                        const size_t n = std::min((k % 3 + 1) * 65536 + 4096, end - at);
                        written = ::pwrite(fd, fresh.data() + at, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
                        at += n;
                    }
                    if (fd >= 0) written = ::fsync(fd) == 0 && ::close(fd) == 0 && written;
                    return written;
                }));
            }
            for (auto& w : writers) EXPECT_TRUE(w.get()) << "round " << round;
        }
        writing = false;
        EXPECT_TRUE(reader.get());
        ASSERT_EQ(closeImage(client_, id), 0);
        EXPECT_TRUE(readFile(image) == oracle::image(c.algorithm, key, fresh, true));
    }
}

// What a writer leaves in a device file's cache reaches the image while the writer still
// has the device open and goes on writing, long before it flushes or closes: a large copy
// onto a drive is encrypted and stored as it goes, not all in the writer's final fsync.
// The image is read under the device and compared with what the cipher makes of the data.
// (Left to itself, the kernel writes such pages back every five seconds, or when something
// on the system calls sync: of pieces written one after the other, each as soon as the one
// before was stored, some wait that long.)
TEST_F(Daemon, WrittenPagesReachTheImageWhileTheWriterStillWrites) {
    struct Case { uint16_t algorithm; size_t keyLength; };
    for (Case c : {Case{1, 20}, Case{2, 32}}) {
        SCOPED_TRACE(c.algorithm);
        const size_t size = size_t(8) << 20, piece = size_t(512) << 10, pieces = 6;
        const auto key = randomBytes(c.keyLength, 110 + c.algorithm);
        auto plain = randomBytes(size, 120 + c.algorithm);
        const fs::path image = path("early" + std::to_string(c.algorithm) + ".img");
        writeFile(image, oracle::image(c.algorithm, key, plain, true));
        RecordFields fields = fieldsFor(image);
        fields.algorithm = c.algorithm;
        fields.key = key;
        const DeviceId id{false, 11};
        ASSERT_EQ(mountImage(client_, id, image, fields), 0);
        int fd = ::open(d_->deviceFile(false, id.number).c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        int imageFd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(imageFd, 0);
        const auto fresh = randomBytes(pieces * piece, 130 + c.algorithm);
        const auto stored = oracle::image(c.algorithm, key, fresh, true);
        unsigned round = 0;
        for (size_t k = 0; k < pieces; ++k) {
            for (size_t at = k * piece; at < (k + 1) * piece; at += 65536) {
                ASSERT_EQ(::pwrite(fd, fresh.data() + at, 65536, static_cast<off_t>(at)), 65536);
            }
            std::copy_n(fresh.begin() + static_cast<ptrdiff_t>(k * piece), piece,
                        plain.begin() + static_cast<ptrdiff_t>(k * piece));
            const std::vector<uint8_t> expected(stored.begin() + static_cast<ptrdiff_t>(k * piece),
                                                stored.begin() + static_cast<ptrdiff_t>((k + 1) * piece));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            bool reached = false;
            while (!reached && std::chrono::steady_clock::now() < deadline) {
                // The writer goes on, in the device's last 64 KiB.
                const auto more = randomBytes(4096, 140 + round);
                const size_t at = size - 65536 + (round++ % 16) * 4096;
                ASSERT_EQ(::pwrite(fd, more.data(), more.size(), static_cast<off_t>(at)), 4096);
                std::copy(more.begin(), more.end(), plain.begin() + static_cast<ptrdiff_t>(at));
                reached = preadAll(imageFd, piece, static_cast<off_t>(k * piece)) == expected;
                if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_TRUE(reached) << "piece " << k << " stayed in the kernel's cache";
            if (!reached) break;
        }
        ::close(imageFd);
        EXPECT_EQ(::fsync(fd), 0);
        EXPECT_EQ(::close(fd), 0);
        // Only the writer's file was open: the image closes at once.
        ASSERT_EQ(closeImage(client_, id), 0);
        EXPECT_TRUE(readFile(image) == oracle::image(c.algorithm, key, plain, true));
    }
}

// Devices are served in parallel. Device A's image lies on a file system of the test
// that holds every read until it is let go, so the daemon is stopped in the middle of
// a read of A for as long as the test likes; device B must answer meanwhile.
TEST_F(Daemon, TwoDevicesAreReadAtTheSameTime) {
    const auto slowData = randomBytes(65536, 20), fastData = randomBytes(65536, 21);
    tessarind_testing::HeldFileSystem held(path("held"), slowData);
    ASSERT_TRUE(held.start());
    const fs::path fast = path("fast.img");
    writeFile(fast, fastData);
    RecordFields slowFields = fieldsFor(held.file());
    slowFields.readOnly = true;
    ASSERT_EQ(mountImage(client_, {false, 0}, held.file(), slowFields), 0);
    ASSERT_EQ(mountImage(client_, {false, 1}, fast, fieldsFor(fast)), 0);

    auto readDevice = [](fs::path device) {
        int fd = ::open(device.c_str(), O_RDONLY);
        if (fd < 0) return std::vector<uint8_t>();
        auto data = preadAll(fd, 4096, 8192);
        ::close(fd);
        return data;
    };
    held.arm();
    auto slowRead = std::async(std::launch::async, readDevice, d_->deviceFile(false, 0));
    ASSERT_TRUE(held.waitForHeldRead(std::chrono::seconds(20))) << "the read of device A never reached its image";
    auto fastRead = std::async(std::launch::async, readDevice, d_->deviceFile(false, 1));
    // Generous: with one serving thread B would wait for as long as A is held.
    const bool answered = fastRead.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "device B waited behind the held read of device A";
    EXPECT_EQ(slowRead.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "device A was not held";
    held.release();
    EXPECT_EQ(fastRead.get(), std::vector<uint8_t>(fastData.begin() + 8192, fastData.begin() + 12288));
    EXPECT_EQ(slowRead.get(), std::vector<uint8_t>(slowData.begin() + 8192, slowData.begin() + 12288));
    EXPECT_EQ(closeImage(client_, {false, 0}), 0);
    EXPECT_EQ(closeImage(client_, {false, 1}), 0);
}

// Raw frames: a status for each malformed request, the connection dropped for a frame
// that breaks the framing, and the daemon serving on.
TEST_F(Daemon, MalformedRequestsAreAnsweredOrDropped) {
    auto exchange = [](Client& c, const std::vector<uint8_t>& payload, int* status) {
        core::SecureBytes reply;
        int e = wire::sendFrame(c.fd(), payload.data(), payload.size(), -1, 2000);
        if (e == 0) e = wire::recvFrame(c.fd(), reply, nullptr, 2000);
        if (e == 0) *status = reply.size() >= 4 ? static_cast<int>(core::getLE32(reply.data())) : -1;
        return e;
    };
    struct Case { std::vector<uint8_t> payload; int status; };
    std::vector<Case> cases = {
        {{1, 0, 0}, EPROTO},                                    // shorter than a request head
        {{99, 0, 0, 0, 0, 0, 0, 0}, EOPNOTSUPP},                // unknown request
        {{4, 0, 0, 0, 9, 9, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0}, EBADF},  // control on no handle
        {{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'T'}, EINVAL},    // open without access
        {{5, 0, 0, 0, 0, 0, 0, 0}, EINVAL},                     // letter definition without letter
        {{6, 0, 0, 0, 0, 0, 0, 0, 'E', 'F'}, EINVAL},           // removal of two letters
    };
    for (const auto& c : cases) {
        int status = 0;
        ASSERT_EQ(exchange(client_, c.payload, &status), 0);
        EXPECT_EQ(status, c.status);
    }
    // A frame longer than the limit: the daemon hangs up.
    uint8_t header[4];
    core::putLE32(header, 0xFFFFFFFFu);
    ASSERT_EQ(::send(client_.fd(), header, 4, MSG_NOSIGNAL), 4);
    core::SecureBytes reply;
    EXPECT_EQ(wire::recvFrame(client_.fd(), reply, nullptr, 5000), ECONNRESET);

    // An event stream that sends a request is dropped too.
    Client listener;
    ASSERT_EQ(listener.connect(d_->runtime()), 0);
    ASSERT_EQ(listener.subscribe(), 0);
    StatusInfo info;
    EXPECT_NE(listener.status(&info), 0);

    Client fresh;
    ASSERT_EQ(fresh.connect(d_->runtime()), 0);
    EXPECT_EQ(fresh.status(&info), 0);
}

// A raw connection to the daemon's socket, not blocking.
int rawConnect(const fs::path& runtime) {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath(runtime).c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// True when the daemon has closed the connection: what it sent before is read away, then
// the end must follow within timeoutMs.
bool closedByDaemon(int s, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        ssize_t r = ::recv(s, buf, sizeof(buf), MSG_DONTWAIT);
        if (r == 0) return true;
        if (r > 0) continue;
        if (errno == ECONNRESET) return true;
        if (errno != EAGAIN) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{s, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    }
}

// Asks for the status again and again for `span`; every answer must come at once. The
// longest wait is returned.
std::chrono::milliseconds longestStatusWait(Client& c, std::chrono::milliseconds span) {
    using Clock = std::chrono::steady_clock;
    auto longest = std::chrono::milliseconds(0);
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        const auto t0 = Clock::now();
        StatusInfo info;
        EXPECT_EQ(c.status(&info), 0);
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return longest;
}

// A client that sends its request one byte every 1.5 seconds holds up nobody: the others
// are answered at once all the while, and the trickler is cut off when its frame has
// not come whole within the frame time.
TEST_F(Daemon, TricklingClientHoldsUpNoOtherClient) {
    int trickler = rawConnect(d_->runtime());
    ASSERT_GE(trickler, 0);
    uint8_t request[12] = {};
    core::putLE32(request, 8);
    core::putLE16(request + 4, static_cast<uint16_t>(Op::Status));
    std::mutex m;
    std::condition_variable stopped;
    bool stop = false;
    std::thread sender([&] {
        std::unique_lock g(m);
        for (size_t i = 0; i < sizeof(request) && !stop; ++i) {
            ::send(trickler, request + i, 1, MSG_NOSIGNAL);
            stopped.wait_for(g, std::chrono::milliseconds(1500), [&] { return stop; });
        }
    });
    // Three trickled bytes' worth of time; one answer waiting behind the trickler would
    // take at least 1.5 seconds.
    const auto longest = longestStatusWait(client_, std::chrono::milliseconds(4500));
    {
        std::lock_guard g(m);
        stop = true;
    }
    stopped.notify_all();
    sender.join();
    EXPECT_LT(longest.count(), 1000) << "another client's answer waited behind the trickler";
    EXPECT_TRUE(closedByDaemon(trickler, 0)) << "the trickler was not cut off";
    ::close(trickler);
}

// A client that sends requests and never reads the answers holds up nobody either.
TEST_F(Daemon, ClientThatNeverReadsHoldsUpNoOtherClient) {
    int flooder = rawConnect(d_->runtime());
    ASSERT_GE(flooder, 0);
    uint8_t request[12] = {};
    core::putLE32(request, 8);
    core::putLE16(request + 4, static_cast<uint16_t>(Op::ListLetters));
    // Requests without pause, all the while the other client asks: the answers fill the
    // flooder's side until the daemon can put no more into it.
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop) {
            ssize_t w = ::send(flooder, request, sizeof(request), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w < 0 && errno != EAGAIN) return;  // cut off
            if (w < 0) {
                pollfd p{flooder, POLLOUT, 0};
                ::poll(&p, 1, 20);
            }
        }
    });
    const auto longest = longestStatusWait(client_, std::chrono::milliseconds(3000));
    stop = true;
    sender.join();
    EXPECT_LT(longest.count(), 1000) << "another client's answer waited behind the one that does not read";
    EXPECT_TRUE(closedByDaemon(flooder, 5000)) << "the client that does not read was kept";
    ::close(flooder);
}

TEST_F(Daemon, TermSignalClosesImagesAndUnmountsTheDeviceFiles) {
    fs::path image = path("term.img"), cdImage = path("term.iso");
    writeFile(image, std::vector<uint8_t>(8192, 0));
    writeFile(cdImage, std::vector<uint8_t>(8192, 0));
    ASSERT_EQ(mountImage(client_, {true, 19}, cdImage, fieldsFor(cdImage)), 0);
    ASSERT_EQ(mountImage(client_, {false, 19}, image, fieldsFor(image)), 0);
    int fd = ::open(d_->deviceFile(false, 19).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "written", 7, 100), 7);
    // Held open at shutdown: the daemon still ends cleanly.
    EXPECT_EQ(d_->stop(), 0);
    ::close(fd);
    auto stored = readFile(image);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stored.data()) + 100, 7), "written");
    EXPECT_FALSE(fs::exists(d_->runtime() / kSocketName));
    struct statfs sf{};
    ASSERT_EQ(::statfs((d_->runtime() / kDeviceFolderName).c_str(), &sf), 0);
    EXPECT_NE(sf.f_type, 0x65735546) << "device files still mounted";  // FUSE_SUPER_MAGIC
}

TEST_F(Daemon, StartsAgainAfterBeingKilled) {
    fs::path image = path("kill.img");
    writeFile(image, std::vector<uint8_t>(4096, 0));
    ASSERT_EQ(mountImage(client_, {false, 0}, image, fieldsFor(image)), 0);
    d_->kill();
    client_.disconnect();
    std::string why;
    ASSERT_TRUE(d_->start(&why)) << why;  // stale socket and stale mount are cleared
    ASSERT_EQ(client_.connect(d_->runtime()), 0);
    std::vector<uint8_t> answer;
    EXPECT_EQ(query(client_, "Tessarin0", &answer), ENXIO);
    ASSERT_EQ(mountImage(client_, {false, 0}, image, fieldsFor(image)), 0);
    EXPECT_EQ(fs::file_size(d_->deviceFile(false, 0)), 4096u);
}

// Killed while a writer fills a device file's cache, with write-back under way, alone and
// with a sequential reader beside it (the daemon then reads ahead through device files of
// its own): the daemon still ends (nothing of it waits at its end for a write-back that
// only it could serve), and a new one serves the image.
TEST_F(Daemon, KilledWhileAWriterFillsTheCacheItStillEnds) {
    for (const bool reader : {false, true}) {
        SCOPED_TRACE(reader ? "writer and sequential reader" : "writer");
        const size_t size = size_t(reader ? 64 : 8) << 20;
        const fs::path image = path(reader ? "killed-read.img" : "killed.img");
        const DeviceId device{false, reader ? 5 : 4};
        writeFile(image, std::vector<uint8_t>(size, 0));
        ASSERT_EQ(mountImage(client_, device, image, fieldsFor(image)), 0);
        const fs::path dev = d_->deviceFile(false, device.number);
        struct stat mounted{};
        ASSERT_EQ(::stat(dev.parent_path().c_str(), &mounted), 0);
        int fd = ::open(dev.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        int rfd = reader ? ::open(dev.c_str(), O_RDONLY) : -1;
        std::atomic<bool> running{true};
        std::thread writer([&] {
            const auto data = randomBytes(65536, 150);
            for (size_t at = 0; running; at = (at + data.size()) % (size_t(8) << 20)) {
                (void)::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at));
            }
        });
        std::thread sequential([&] {
            if (rfd < 0) return;
            std::vector<char> buf(128 * 1024);
            while (running) {
                // from past the written part to the end, again and again, uncached each time
                (void)::posix_fadvise(rfd, 0, 0, POSIX_FADV_DONTNEED);
                for (off_t at = off_t(8) << 20; running && at < static_cast<off_t>(size); at += buf.size()) {
                    if (::pread(rfd, buf.data(), buf.size(), at) <= 0) break;
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const pid_t pid = d_->pid();
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        bool ended = false;
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             !ended && std::chrono::steady_clock::now() < deadline;) {
            ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(ended) << "the killed daemon hangs at its end";
        if (!ended) {
            // Frees it (and this test) by cutting the device files' connection: a forced
            // unmount, or the connection's own switch.
            ::umount2(dev.parent_path().c_str(), MNT_FORCE | MNT_DETACH);
            std::ofstream("/sys/fs/fuse/connections/" + std::to_string(minor(mounted.st_dev)) + "/abort") << "1";
            ::waitpid(pid, nullptr, 0);
        }
        running = false;
        writer.join();
        sequential.join();
        ::close(fd);
        if (rfd >= 0) ::close(rfd);
        d_->kill();  // already gone: only forgets it
        client_.disconnect();
        std::string why;
        ASSERT_TRUE(d_->start(&why)) << why;
        ASSERT_EQ(client_.connect(d_->runtime()), 0);
        ASSERT_EQ(mountImage(client_, device, image, fieldsFor(image)), 0);
        EXPECT_EQ(fs::file_size(d_->deviceFile(false, device.number)), size);
    }
}

}  // namespace

namespace {

TEST(DaemonConfiguration, MissingFileGivesCForTheRootFolder) {
    DaemonProcess d;
    fs::remove(d.home() / "system" / "tessarind.conf");
    std::string why;
    ASSERT_TRUE(d.start(&why)) << why;
    Client c;
    ASSERT_EQ(c.connect(d.runtime()), 0);
    std::vector<LetterInfo> letters;
    ASSERT_EQ(c.listLetters(&letters), 0);
    ASSERT_EQ(letters.size(), 1u);
    EXPECT_EQ(letters[0].letter, 'C');
    EXPECT_EQ(letters[0].localPath, "/");
}

TEST(DaemonConfiguration, BadLineStopsTheStart) {
    for (const char* config : {"C=/\nnonsense\n", "CD=/x\n", "E=relative/folder\n"}) {
        SCOPED_TRACE(config);
        DaemonProcess d(config);
        std::string why;
        EXPECT_FALSE(d.start(&why));
        EXPECT_NE(why.find("ended at start"), std::string::npos) << why;
        std::string cmd = DaemonProcess::binary() + " --daemon --runtime '" + d.runtime().string() + "' 2>/dev/null";
        EXPECT_NE(std::system(cmd.c_str()), 0);
    }
}

}  // namespace

namespace {

// An event reader that stops waiting in the middle of an event takes up the same event
// again on its next call, and the stream stays in step.
TEST(ClientEvents, TimeoutInTheMiddleOfAnEventKeepsTheStreamInStep) {
    testing_support::TempDir dir;
    const fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath(runtime).c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    Client c;
    ASSERT_EQ(c.connect(runtime), 0);
    int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(peer, 0);
    // The answer to the subscription is there before the request is.
    const uint8_t answer[8] = {4, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(::send(peer, answer, sizeof(answer), MSG_NOSIGNAL), 8);
    ASSERT_EQ(c.subscribe(), 0);

    auto event = [](Event e, uint32_t mask) {
        std::vector<uint8_t> f(16, 0);
        core::putLE32(f.data(), 12);
        core::putLE16(f.data() + 8, static_cast<uint16_t>(e));
        core::putLE32(f.data() + 12, mask);
        return f;
    };
    const auto first = event(Event::Arrival, 1u << 4), second = event(Event::Removal, 1u << 7);
    EventInfo ev;
    for (size_t cut : {size_t{2}, size_t{6}, size_t{15}}) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(::send(peer, first.data(), cut, MSG_NOSIGNAL), static_cast<ssize_t>(cut));
        EXPECT_EQ(c.readEvent(&ev, 50), ETIMEDOUT);
        EXPECT_TRUE(c.connected());
        std::vector<uint8_t> rest(first.begin() + static_cast<long>(cut), first.end());
        rest.insert(rest.end(), second.begin(), second.end());
        ASSERT_EQ(::send(peer, rest.data(), rest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(rest.size()));
        ASSERT_EQ(c.readEvent(&ev, 2000), 0);
        EXPECT_EQ(ev.event, Event::Arrival);
        EXPECT_EQ(ev.letterMask, 1u << 4);
        ASSERT_EQ(c.readEvent(&ev, 2000), 0);
        EXPECT_EQ(ev.event, Event::Removal);
        EXPECT_EQ(ev.letterMask, 1u << 7);
    }
    EXPECT_EQ(c.readEvent(&ev, 20), ETIMEDOUT);
    ::close(peer);
    ::close(listener);
}

// The client hands keys to the daemon: it talks only to one of its own user.
TEST(ClientPeer, RefusesASocketServedByAnotherUser) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    testing_support::TempDir dir;
    const fs::path runtime = dir / "run";
    fs::create_directories(runtime);
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(runtime.c_str(), 0777);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath(runtime).c_str(), sizeof(addr.sun_path) - 1);
        if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(s, 4) != 0) ::_exit(4);
        char one = 1;
        if (::write(ready[1], &one, 1) != 1) ::_exit(5);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    Client c;
    EXPECT_EQ(c.connect(runtime), EPERM);
    EXPECT_FALSE(c.connected());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

}  // namespace
