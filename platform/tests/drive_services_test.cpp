// The drive services with a real disk daemon: drives mounted through the disk library,
// their folder views made by the file-system drivers, files written through a view found
// in the image (decrypted with OpenSSL, read with ntfscat or mtools), a busy view that
// names its holders, and the watcher's arrival and removal reports. The drivers are also
// run as an unprivileged user, with the daemon running as that user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>
#include <tuple>

#include "daemon_fixture.h"
#include "disk_oracle.h"
#include "core/file_io.h"
#include "platform/drive_services.h"
#include "core/places.h"
#include "platform/process_launcher.h"
#include "temp_dir.h"
#include "tessarin/tessarin.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using platform::VolumeChange;

namespace {

// The same value goes to CreateCryptDrive and to the oracle, so the test decrypts with the cipher
// the drive was made with.
constexpr uint16_t kAes256 = 2;
constexpr uid_t kOtherUser = 65534;  // nobody
// spawnAs sets this variable in the copy that runs as the other user. DrivesAsUserChild::SetUp
// skips when it is absent, so those tests only do work in that copy.
constexpr const char* kChildVariable = "WARDEN_DRIVES_CHILD_HOME";

// Everything a child writes into the pipe `fd` (closed here), then the child's end.
std::string readToEndAndWait(int fd, pid_t child, int* status) {
    // Reading until end of file comes before waitpid, so a child that writes more than the pipe
    // holds is not left blocked. End of file only comes once every write end is closed, which is
    // why callers close their own write end before calling this.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    ::waitpid(child, status, 0);
    return out;
}

// Runs a program with an argument list; exit code, standard output and error together.
// background: started without waiting, its output dropped. dataOnly: output is standard
// output alone (the file a tool prints).
int run(const std::vector<std::string>& args, std::string* output = nullptr, const fs::path& cwd = {},
        pid_t* background = nullptr, bool dataOnly = false) {
    // Both ends are close-on-exec, so the child keeps the pipe only where a dup2 action puts it on
    // 1 or 2; a duplicated descriptor does not carry the flag.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A background child writes to /dev/null because nobody reads the pipe, which is closed at
    // once below.
    if (background != nullptr) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        // With dataOnly, standard error is dropped so the output holds exactly the bytes a tool
        // such as ntfscat or mtype printed; those bytes are compared with the written content.
        if (dataOnly) {
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        } else {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
        }
    }
    // The child starts in cwd; the busy-folder check uses this to make a process whose working
    // folder lies inside a view.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // posix_spawnp needs non-const char pointers, so the strings are copied and kept alive until
    // the spawn returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int r = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // After the actions are freed, the parent closes its write end, so the read in
    // readToEndAndWait sees end of file once the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // A failed spawn returns -1, the same value as a child that did not exit normally.
    if (r != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    // The background pid goes to the caller, which must kill and reap it, as the busy-folder check
    // does with sleep.
    if (background != nullptr) {
        ::close(pipeFds[0]);
        *background = pid;
        return 0;
    }
    int status = 0;
    const std::string out = readToEndAndWait(pipeFds[0], pid, &status);
    if (output != nullptr) *output = out;
    // A child killed by a signal gives -1; otherwise its exit code is returned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool installed(const std::string& program) { return !platform::findExecutable(program).empty(); }

// The first missing program of a list, empty when all are there.
std::string missingProgram(std::initializer_list<const char*> programs) {
    for (const char* p : programs) {
        if (!installed(p)) return p;
    }
    return {};
}

// Reads the whole file as binary; a file that cannot be opened gives an empty vector.
Bytes readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file is truncated first, so a shorter write leaves no old bytes behind.
void writeAll(const fs::path& p, const Bytes& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A fixed seed makes the content the same on every run. Each test picks its own size and seed
// (300000 bytes with seed 5 for the NTFS drive), so the files differ between tests.
Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// ShowLastError prints to standard error. Capturing it lets the library's message appear in the
// failed assertion's output.
std::string lastError() {
    testing::internal::CaptureStderr();
    ShowLastError();
    return testing::internal::GetCapturedStderr();
}

// The decrypted image in a plain file next to it, for the file-system tools.
fs::path decryptToPlain(const fs::path& image, const std::string& password) {
    // The key derived from the password and the oracle's image transform turn the raw encrypted
    // file into the plain file system the tools can read.
    Bytes plain = oracle::image(kAes256, oracle::key(kAes256, password), readAll(image), false);
    fs::path out = image;
    // The result sits beside the image: "ntfs.img" gives "ntfs.img.plain".
    out += ".plain";
    writeAll(out, plain);
    return out;
}

// An empty path comes back when the daemon's map has no such letter.
fs::path deviceOf(const fs::path& runtime, char letter) {
    auto d = platform::DaemonDriveMap(runtime).letter(letter);
    return d ? d->device : fs::path{};
}

// Polls every 20 ms for up to 20 s with a fresh client each try, because a connect fails until the
// daemon listens. Success needs both the connection and a status answer.
bool waitDaemon(const fs::path& runtime) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        tessarind::Client c;
        tessarind::StatusInfo info;
        if (c.connect(runtime) == 0 && c.status(&info) == 0) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// A Qt event loop for the watcher and QProcess, and the changes it reported.
struct Events {
    std::vector<std::pair<VolumeChange, uint32_t>> seen;
    // processEvents lets the watcher's notifiers and timer run on this thread. A report matches
    // when its mask has the letter's bit, so 'E' checks 1 << 4. from skips the reports that were
    // seen before an action.
    bool waitFor(VolumeChange change, char letter, size_t from = 0) {
        const uint32_t bit = 1u << (letter - 'A');
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents();
            for (size_t i = from; i < seen.size(); ++i) {
                if (seen[i].first == change && (seen[i].second & bit) != 0) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

// QCoreApplication keeps argc by reference and keeps argv. These members are declared before app,
// so they are built first and outlive it.
struct QtApp {
    int argc = 1;
    char name[8] = "drives";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
};

// The QtApp member comes first, so the event loop exists before the daemon and launcher members
// and is destroyed after them.
class DrivesWithDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse on this machine";
        std::string why;
        ASSERT_TRUE(daemon_.start(&why)) << why;
        // This check means the library, the watcher and the drive services all talk to the test's
        // daemon and not to another one.
        ASSERT_EQ(core::places::runtimeFolder(), daemon_.runtime());
    }
    fs::path path(const std::string& name) const { return daemon_.scratch() / name; }

    // A new AES-256 image of size bytes mounted on the first free letter, formatted by
    // the given command (the device path is appended).
    char mountFormatted(const fs::path& image, const std::string& password, size_t size,
                        std::vector<std::string> format) {
        // Returns 0 when the drive could not be created. Otherwise the format command runs on the
        // device the daemon serves for the new letter.
        char drive = 0;
        EXPECT_TRUE(CreateCryptDrive(image.c_str(), &drive, static_cast<int64_t>(size), false, false, kAes256,
                                     password.c_str()))
            << lastError();
        if (drive == 0) return 0;
        format.push_back(deviceOf(daemon_.runtime(), drive).string());
        std::string out;
        EXPECT_EQ(run(format, &out), 0) << out;
        return drive;
    }

    QtApp qt_;
    tessarind_testing::DaemonProcess daemon_;
    platform::QtProcessLauncher launcher_;
};

TEST_F(DrivesWithDaemon, NtfsFolderOfAnEncryptedDrive) {
    if (auto m = missingProgram({"ntfs-3g", "mkntfs", "ntfscat", "fusermount3"}); !m.empty())
        GTEST_SKIP() << m << " is not installed";
    Events events;
    platform::DaemonVolumeWatcher watcher;
    // The watcher starts before the drive is made, so the daemon's arrival for it can be seen.
    ASSERT_TRUE(watcher.start([&](VolumeChange c, uint32_t mask, const fs::path&) { events.seen.emplace_back(c, mask); }));

    const std::string password = "folder view";
    const fs::path image = path("ntfs.img");
    // 16 << 20 is 16 MiB.
    const char drive = mountFormatted(image, password, 16 << 20, {"mkntfs", "-F", "-f", "-q", "-L", "WARDEN"});
    ASSERT_NE(drive, 0);
    EXPECT_TRUE(events.waitFor(VolumeChange::Arrival, drive)) << "the daemon's arrival was not reported";

    platform::DaemonDriveMap map;
    EXPECT_NE(map.letterMask() & (1u << (drive - 'A')), 0u);
    auto letter = map.letter(drive);
    ASSERT_TRUE(letter);
    EXPECT_TRUE(letter->mounted);
    EXPECT_FALSE(letter->fixed);
    EXPECT_TRUE(letter->folder.empty());
    // The drive names the image it serves, so the program can match a row to its image.
    EXPECT_TRUE(core::sameFile(letter->image, image)) << letter->image;
    // A lowercase letter finds drive C, the fixed letter at "/", which serves no image.
    auto c = map.letter('c');
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->image.empty());
    c = map.letter('c');
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->fixed);
    EXPECT_EQ(c->folder, "/");

    // attach takes only the device the daemon serves for that letter. An image path is refused by
    // name, and a letter with no drive is refused as well.
    platform::DaemonDriveFolders folders(launcher_);
    // Only the daemon's own device of the letter is handed to a driver.
    EXPECT_EQ(folders.attach(drive, image, false).error, "the device is not the drive's device");
    EXPECT_FALSE(folders.attach('Q', letter->device, false).ok);

    // The count before the attach separates the view's arrival, which comes from the mount table,
    // from the daemon's arrival reported earlier.
    size_t before = events.seen.size();
    platform::FolderAttach a = folders.attach(drive, letter->device, false);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.fileSystem, "ntfs");
    EXPECT_FALSE(a.readOnly);
    EXPECT_EQ(a.folder, platform::driveFolderPath(daemon_.runtime(), drive));
    EXPECT_EQ(folders.folder(drive), a.folder);
    EXPECT_EQ(map.letter(drive)->folder, a.folder);
    struct stat st{};
    // The views' parent folder must be 0700. The view itself must give group and others no rights,
    // which the check st_mode & 077 == 0 shows.
    ASSERT_EQ(::stat(a.folder.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(a.folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "others may enter the drive's folder";
    auto entry = platform::mountAt(a.folder);
    ASSERT_TRUE(entry);
    // rfind at 0 is a prefix test, so both "fuseblk" and "fuse.<name>" pass.
    EXPECT_EQ(entry->fileSystem.rfind("fuse", 0), 0u) << entry->fileSystem;
    EXPECT_TRUE(events.waitFor(VolumeChange::Arrival, drive, before)) << "the folder's arrival was not reported";
    // A second attach finds the view that is there.
    EXPECT_EQ(folders.attach(drive, letter->device, false).folder, a.folder);

    const Bytes content = randomBytes(300000, 5);
    writeAll(a.folder / "note.bin", content);
    fs::create_directory(a.folder / "sub");
    EXPECT_EQ(readAll(a.folder / "note.bin"), content);

    // Held by an open file of this process, then by the working folder of another.
    {
        // The file stays open until release has returned, so the view is held during the call. The
        // holder text has this process's pid in parentheses.
        int fd = ::open((a.folder / "note.bin").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        platform::FolderRelease r = folders.release(drive);
        ::close(fd);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.busy);
        ASSERT_EQ(r.holders.size(), 1u);
        EXPECT_NE(r.holders[0].find("(" + std::to_string(::getpid()) + ")"), std::string::npos) << r.holders[0];
        EXPECT_EQ(folders.folder(drive), a.folder) << "a busy folder was unmounted";
    }
    {
        // sleep runs with its working folder inside the view. The 200 ms pause lets it start
        // before release lists the holders as "name (pid)".
        pid_t sleeper = 0;
        ASSERT_EQ(run({"sleep", "60"}, nullptr, a.folder / "sub", &sleeper), 0);
        std::this_thread::sleep_for(200ms);
        platform::FolderRelease r = folders.release(drive);
        ::kill(sleeper, SIGTERM);
        ::waitpid(sleeper, nullptr, 0);
        EXPECT_TRUE(r.busy);
        ASSERT_EQ(r.holders.size(), 1u);
        EXPECT_EQ(r.holders[0], "sleep (" + std::to_string(sleeper) + ")");
    }
    // Once nothing holds the view, release unmounts it and removes the folder. The watcher sees
    // the mount point go and reports the letter's removal.
    before = events.seen.size();
    platform::FolderRelease r = folders.release(drive);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.busy);
    EXPECT_TRUE(folders.folder(drive).empty());
    EXPECT_FALSE(fs::exists(a.folder));
    EXPECT_TRUE(events.waitFor(VolumeChange::Removal, drive, before)) << "the folder's removal was not reported";
    EXPECT_TRUE(folders.release(drive).ok) << "a letter without a view is released at once";

    // The driver has ended and closed the device: the drive unmounts.
    before = events.seen.size();
    // The view was released first, so the driver has closed the device and the daemon can unmount
    // the letter.
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    EXPECT_TRUE(events.waitFor(VolumeChange::Removal, drive, before)) << "the daemon's removal was not reported";
    EXPECT_EQ(map.letterMask() & (1u << (drive - 'A')), 0u);
    watcher.stop();

    // The image is read back outside the daemon, which shows that writes through the view reached
    // the encrypted file.
    const fs::path plain = decryptToPlain(image, password);
    std::string out;
    ASSERT_EQ(run({"ntfscat", plain.string(), "note.bin"}, &out, {}, nullptr, true), 0);
    EXPECT_EQ(Bytes(out.begin(), out.end()), content) << "the file in the image differs";
}

// The watcher outlives a daemon: when it ends, the next one is watched.
TEST_F(DrivesWithDaemon, WatcherFollowsTheNextDaemon) {
    Events events;
    platform::DaemonVolumeWatcher watcher;
    ASSERT_TRUE(watcher.start([&](VolumeChange c, uint32_t mask, const fs::path&) { events.seen.emplace_back(c, mask); }));
    const fs::path image = path("plain.img");
    // 1 MiB of zeros is mounted without encryption or a file system; the test only needs the
    // daemon's arrival and removal events.
    writeAll(image, Bytes(1 << 20, 0));
    char drive = 0;
    ASSERT_TRUE(MountDrive(image.c_str(), &drive, false, false)) << lastError();
    ASSERT_TRUE(events.waitFor(VolumeChange::Arrival, drive));
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    ASSERT_TRUE(events.waitFor(VolumeChange::Removal, drive));

    // When the stream ends, readEvents disables its notifier and starts the 2000 ms reconnect
    // timer. These rounds give it time to see that end.
    EXPECT_EQ(daemon_.stop(), 0);
    for (int i = 0; i < 20; ++i) {  // the watcher sees the end of its stream
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
    std::string why;
    ASSERT_TRUE(daemon_.start(&why)) << why;
    // The watcher asks again every 2 s; a mount after that is reported.
    for (int i = 0; i < 300; ++i) {
        // 300 rounds of at least 10 ms last over 3 s, so at least one 2000 ms reconnect tick falls
        // after the new daemon is up.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
    // Only reports after this count can come from the new daemon.
    const size_t before = events.seen.size();
    drive = 0;
    ASSERT_TRUE(MountDrive(image.c_str(), &drive, false, false)) << lastError();
    EXPECT_TRUE(events.waitFor(VolumeChange::Arrival, drive, before)) << "the next daemon's arrival was not reported";
    EXPECT_TRUE(UnmountDrive(drive)) << lastError();
    watcher.stop();
}

// Mount points and holders are matched by whole path: a space in a path (written \040 in
// the mount table) is found, and a sibling whose name only begins like the folder's is
// not inside it.
TEST(MountTable, FindsMountPointsWithSpacesAndHoldersByWholePath) {
    if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse on this machine";
    if (auto m = missingProgram({"ntfs-3g", "mkntfs", "fusermount3"}); !m.empty())
        GTEST_SKIP() << m << " is not installed";
    testing_support::TempDir dir;
    const fs::path image = dir / "plain.img";
    // The sibling's name "a b2" begins like "a b". A holder matched by plain string prefix would
    // wrongly count it.
    const fs::path folder = dir / "a b";
    const fs::path sibling = dir / "a b2";
    fs::create_directories(folder);
    fs::create_directories(sibling);
    std::string out;
    // truncate makes an 8 MiB sparse file for mkntfs to format.
    ASSERT_EQ(run({"truncate", "-s", "8M", image.string()}, &out), 0) << out;
    ASSERT_EQ(run({"mkntfs", "-F", "-f", "-q", image.string()}, &out), 0) << out;
    EXPECT_FALSE(platform::mountAt(folder));
    // umask=077 mirrors the permissions a view gets. The mount point holds a space, which the
    // mount table writes as \040.
    ASSERT_EQ(run({"ntfs-3g", "-o", "no_def_opts,silent,umask=077", image.string(), folder.string()}, &out), 0)
        << out;
    auto entry = platform::mountAt(folder);
    ASSERT_TRUE(entry) << "a mount point with a space is not found";
    // The entry's source is the image path, since ntfs-3g was given the file directly.
    EXPECT_EQ(entry->source, image);
    EXPECT_FALSE(entry->readOnly);

    // A file held open in the sibling must not make the mount folder busy.
    int inSibling = ::open((sibling / "x").c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_TRUE(platform::folderHolders(folder).empty()) << "a sibling folder counted as inside";
    int inside = ::open((folder / "x").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(inside, 0);
    // The holders are read while the file inside is still open; both descriptors are closed only
    // afterwards.
    auto holders = platform::folderHolders(folder);
    ::close(inside);
    ::close(inSibling);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_NE(holders[0].find("(" + std::to_string(::getpid()) + ")"), std::string::npos) << holders[0];
    // After the unmount, mountAt no longer finds the folder.
    EXPECT_EQ(run({"fusermount3", "-u", folder.string()}, &out), 0) << out;
    EXPECT_FALSE(platform::mountAt(folder));
}

// Which new mounts are volumes without a letter: what the desktop mounts in its media
// folders, and a whole block device mounted by hand; never the daemon's own devices and
// views, the media folder itself, "/", a bind mount of a device's folder, or other file
// systems mounted elsewhere.
TEST(MountTable, LetterlessVolumesAreTheDesktopsAndHandMountedOnes) {
    const std::vector<fs::path> media{"/media", "/run/media"};
    const fs::path runtime = "/run/user/1000/tessarin";
    struct Case {
        const char* point;
        const char* fileSystem;
        const char* source;
        const char* root;
        bool volume;
    };
    // Each case pairs a mount's point, file system, source and root with the expected answer. The
    // runtime's own mounts and views, the media folders themselves, "/", a root other than "/",
    // and sources that are not block devices outside the media folders all give false.
    const Case cases[] = {
        {"/media/alice/STICK", "vfat", "/dev/sdb1", "/", true},
        {"/run/media/alice/My Stick", "exfat", "/dev/sdc1", "/", true},
        {"/media/alice/NTFS", "fuseblk", "/dev/sdb2", "/", true},
        {"/media/alice/IMAGE", "fuse.fusefat", "fusefat", "/", true},   // any driver the desktop used
        {"/mnt/usb", "vfat", "/dev/sdb1", "/", true},                    // mounted by hand
        {"/home/alice/stick", "vfat", "/dev/loop3", "/", true},          // a loop-mounted image
        {"/media", "tmpfs", "tmpfs", "/", false},                        // the folder itself
        {"/run/media", "tmpfs", "tmpfs", "/", false},
        {"/mediax/alice/STICK", "vfat", "/dev/sdb1x", "/x", false},      // only begins like it
        {"/", "ext4", "/dev/sda1", "/", false},
        {"/srv/data", "ext4", "/dev/sda1", "/data", false},              // a bind mount of a folder
        {"/run/user/1000/tessarin/dev", "fuse.tessarind", "tessarind", "/", false},
        {"/run/user/1000/tessarin/drives/E", "fuseblk", "/dev/loop7", "/", false},  // a letter's view
        {"/tmp/x", "tmpfs", "tmpfs", "/", false},
        {"/home/alice/remote", "fuse.sshfs", "alice@host:", "/", false},
    };
    // SCOPED_TRACE names the mount point in any failure, because every case checks the same
    // expression.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        platform::MountEntry e;
        e.mountPoint = c.point;
        e.fileSystem = c.fileSystem;
        e.source = c.source;
        e.root = c.root;
        EXPECT_EQ(platform::isLetterlessVolume(e, media, runtime), c.volume);
    }
}

// A USB stick as the desktop shows it: a FAT volume mounted (here with fusefat, as a user
// may) in a folder of the removable-media folder is reported with its folder when it is
// mounted and when it leaves; a folder merely made there is not.
TEST_F(DrivesWithDaemon, WatcherReportsAVolumeMountedInTheMediaFolder) {
    if (auto m = missingProgram({"fusefat", "mkfs.fat", "fusermount3"}); !m.empty())
        GTEST_SKIP() << m << " is not installed";
    const auto media = core::places::removableMediaFolders();
    // The path of the stick below is built from the single removable-media folder of this
    // environment.
    ASSERT_EQ(media.size(), 1u);
    const fs::path stick = media[0] / "alice" / "STICK";
    fs::create_directories(stick);
    std::vector<std::tuple<VolumeChange, uint32_t, fs::path>> seen;
    platform::DaemonVolumeWatcher watcher;
    // Letterless volumes are reported with a zero mask and their folder, so the handler keeps the
    // folder as well.
    ASSERT_TRUE(watcher.start([&](VolumeChange c, uint32_t mask, const fs::path& folder) {
        seen.emplace_back(c, mask, folder);
    }));
    // Waits up to 500 rounds of 10 ms for a report whose mask is 0 and whose folder is the stick,
    // running the event loop each round.
    auto waitFor = [&](VolumeChange change) {
        for (int i = 0; i < 500; ++i) {
            QCoreApplication::processEvents();
            for (const auto& [c, mask, folder] : seen)
                if (c == change && mask == 0 && folder == stick) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    // A folder made while watching is not a mount, so no report may name it.
    fs::create_directories(media[0] / "alice" / "EMPTY");
    const fs::path image = path("stick.img");
    std::string out;
    ASSERT_EQ(run({"truncate", "-s", "4M", image.string()}, &out), 0) << out;
    ASSERT_EQ(run({"mkfs.fat", "-n", "STICK", image.string()}, &out), 0) << out;
    // fsname sets the mount's source to the image path. ro gives a read-only mount.
    ASSERT_EQ(run({"fusefat", "-o", "ro,fsname=" + image.string(), image.string(), stick.string()}, &out), 0) << out;
    EXPECT_TRUE(waitFor(VolumeChange::Arrival)) << "the stick's arrival was not reported";
    ASSERT_EQ(run({"fusermount3", "-u", stick.string()}, &out), 0) << out;
    EXPECT_TRUE(waitFor(VolumeChange::Removal)) << "the stick's removal was not reported";
    watcher.stop();
    // After stop, every report must be a letter report with an empty folder or one about the
    // stick.
    for (const auto& [c, mask, folder] : seen) {
        EXPECT_NE(folder, media[0] / "alice" / "EMPTY");
        EXPECT_TRUE(folder.empty() || folder == stick) << folder;
    }
}

// FAT through the kernel's driver: a loop mount, which root may make.
TEST_F(DrivesWithDaemon, FatThroughTheKernel) {
    if (::geteuid() != 0) GTEST_SKIP() << "the kernel road needs mount rights (root), this test runs as a user";
    if (::access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "no loop devices on this machine";
    if (auto m = missingProgram({"mkfs.fat", "mtype", "mount", "umount"}); !m.empty())
        GTEST_SKIP() << m << " is not installed";
    {
        // Can this kernel loop-mount at all (containers may not let it)?
        std::string out;
        fs::path probe = path("probe.img");
        fs::create_directory(path("probe"));
        run({"truncate", "-s", "2M", probe.string()});
        run({"mkfs.fat", probe.string()}, &out);
        if (run({"mount", "-o", "loop,ro", probe.string(), path("probe").string()}, &out) != 0)
            GTEST_SKIP() << "the kernel refuses loop mounts here: " << out;
        run({"umount", path("probe").string()});
    }
    const std::string password = "kernel fat";
    const fs::path image = path("fat.img");
    const char drive = mountFormatted(image, password, 8 << 20, {"mkfs.fat", "-n", "WARDEN"});
    ASSERT_NE(drive, 0);
    // With these FatRoads the attach is expected to go through the kernel, which the mount table
    // then shows as vfat and not as fuse.fusefat.
    platform::DaemonDriveFolders folders(launcher_, {}, platform::FatRoads{false, true});
    platform::FolderAttach a = folders.attach(drive, deviceOf(daemon_.runtime(), drive), false);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.fileSystem, "vfat");
    EXPECT_FALSE(a.readOnly);
    auto entry = platform::mountAt(a.folder);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->fileSystem, "vfat");
    const Bytes content = randomBytes(70000, 9);
    writeAll(a.folder / "KERNEL.BIN", content);
    // The view is released before UnmountDrive, so the kernel has written its data and let go of
    // the device.
    platform::FolderRelease r = folders.release(drive);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    std::string out;
    // mtype reads the file straight from the decrypted FAT image, and only its standard output is
    // compared.
    ASSERT_EQ(run({"mtype", "-i", decryptToPlain(image, password).string(), "::/KERNEL.BIN"}, &out, {}, nullptr, true), 0);
    EXPECT_EQ(Bytes(out.begin(), out.end()), content);
}

// ---------------------------------------------------------------------------------------
// The drivers as an unprivileged user: the test (root) starts the daemon and a copy of
// this test program as another user; the copy runs the DrivesAsUserChild tests.

void dropTo(uid_t uid) {
    // The groups and gid are dropped while still root, because after setresuid no longer runs as
    // root those calls would fail. Any failure ends the child with 125.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
        ::_exit(125);
}

pid_t spawnAs(uid_t uid, std::vector<std::string> args, const fs::path& home, int outFd,
              const fs::path& libraries) {
    // argv is built before the fork, so the child only sets up its state and calls exec.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The parent's pid is read before the fork so the child can compare it with getppid.
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before PR_SET_PDEATHSIG was set, the child would never get the
        // signal. A changed parent pid shows this, and the child ends with 126.
        if (::getppid() != parent) ::_exit(126);
        dropTo(uid);
        ::setenv("SABLEWARDEN_HOME", home.c_str(), 1);
        ::setenv(kChildVariable, home.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
        // The daemon is given -1 and keeps the inherited output; the test copy writes both streams
        // into the parent's pipe.
        if (outFd >= 0) {
            ::dup2(outFd, 1);
            ::dup2(outFd, 2);
        }
        // The child ends with 124 when it cannot enter the home folder, and with 127 when execv
        // fails; execv does no PATH search.
        if (::chdir(home.c_str()) != 0) ::_exit(124);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// The other user must reach what it runs, but the build may lie where only its owner
// can enter (a checkout in root's home, mode 0700). The daemon, this test program and the
// libraries of the build that this program loaded are copied into `to` (a folder the
// user can reach), and run from there. The copied programs' paths, or empty with why.
std::vector<std::string> copyForOtherUser(const fs::path& to, std::string* why) {
    // Only mapped files under the build folder's parent count as the build's libraries.
    const fs::path build = fs::path(WARDEN_BIN_DIR).parent_path();
    // files[0] is the daemon and files[1] this program's own binary, found through /proc/self/exe;
    // the return value relies on this order.
    std::vector<fs::path> files = {tessarind_testing::DaemonProcess::binary(), fs::read_symlink("/proc/self/exe")};
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // In a maps line the path starts at the first '/'. Anonymous mappings have none and are
        // skipped.
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const fs::path mapped = line.substr(slash);
        // A file outside the build gives an empty relative path or one whose first part is "..",
        // and is not copied.
        const auto rel = mapped.lexically_relative(build);
        if (rel.empty() || *rel.begin() == "..") continue;
        // A library mapped in several segments appears on several lines but is copied once.
        if (std::find(files.begin(), files.end(), mapped) == files.end()) files.push_back(mapped);
    }
    std::error_code ec;
    fs::create_directories(to, ec);
    for (const auto& f : files) {
        // Copies are put flat in `to` by file name, which is where LD_LIBRARY_PATH points the
        // other user's programs.
        const fs::path copy = to / f.filename();
        if (!fs::copy_file(f, copy, fs::copy_options::overwrite_existing, ec)) {
            *why = "cannot copy " + f.string() + " to " + copy.string() + ": " + ec.message();
            return {};
        }
        ::chmod(copy.c_str(), 0755);
    }
    ::chmod(to.c_str(), 0755);
    // Only the daemon's copy and this program's copy are returned, in that order.
    return {(to / files[0].filename()).string(), (to / files[1].filename()).string()};
}

TEST(DrivesAsUser, NtfsIsoAndFatWithTheDaemonAsAnotherUser) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to run the daemon and the drivers as another user";
    if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse on this machine";
    if (auto m = missingProgram({"ntfs-3g", "mkntfs", "ntfscat", "fuseiso", "fusefat", "xorriso", "mkfs.fat",
                                 "mcopy", "fusermount3"});
        !m.empty())
        GTEST_SKIP() << m << " is not installed";
    {
        // The check passes only for a line that is exactly user_allow_other.
        std::ifstream conf("/etc/fuse.conf");
        std::string line;
        bool allowed = false;
        while (std::getline(conf, line)) allowed = allowed || line == "user_allow_other";
        if (!allowed)
            GTEST_SKIP() << "/etc/fuse.conf lacks user_allow_other (scripts/install-deps.sh sets it): "
                            "setuid drivers cannot read a user's device files";
    }
    // mkdtemp fills in the Xs and makes the folder; the other user can reach it after the chmod to
    // 0755.
    char pattern[] = "/tmp/warden-drives-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path top = pattern;
    const fs::path home = top / "home";
    fs::create_directories(home / "system");
    // The config file and its folders are given to the other user below, so that user's daemon can
    // read them.
    std::ofstream(home / "system" / "tessarind.conf") << "C=/\n";
    for (const auto& p : {top, home, home / "system", home / "system" / "tessarind.conf"})
        ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
    ::chmod(top.c_str(), 0755);
    const fs::path bin = top / "bin";
    std::string why;
    const std::vector<std::string> programs = copyForOtherUser(bin, &why);
    // The temporary tree is removed before skipping, since no child was started.
    if (programs.empty()) {
        std::error_code ec;
        fs::remove_all(top, ec);
        GTEST_SKIP() << "the other user cannot be given the programs to run: " << why;
    }

    // The daemon runs with its runtime under the user's home and keeps this process's output
    // (outFd -1).
    pid_t daemon = spawnAs(kOtherUser, {programs[0], "--runtime", (home / "run").string()}, home, -1, bin);
    ASSERT_GT(daemon, 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    // The copy runs only the child tests, with its output going into the pipe for the checks
    // below.
    pid_t child = spawnAs(kOtherUser, {programs[1], "--gtest_filter=DrivesAsUserChild.*"}, home, pipeFds[1], bin);
    ::close(pipeFds[1]);
    int status = 0;
    // The daemon is stopped only after the child has ended, because every child test needs it.
    const std::string out = readToEndAndWait(pipeFds[0], child, &status);
    ::kill(daemon, SIGTERM);
    int daemonStatus = 0;
    ::waitpid(daemon, &daemonStatus, 0);
    std::error_code ec;
    fs::remove_all(top, ec);

    // A skipped child test still exits with 0, so each test is also checked for an OK line and the
    // output for any SKIPPED line.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    for (const char* t : {"NtfsReadAndWrite", "IsoReadOnly", "FatReadOnlyThroughFusefat"})
        EXPECT_NE(out.find(std::string("[       OK ] DrivesAsUserChild.") + t), std::string::npos)
            << t << " did not pass as the other user:\n" << out;
    EXPECT_EQ(out.find("[  SKIPPED ]"), std::string::npos) << out;
    // The daemon must end with exit code 0 after SIGTERM.
    EXPECT_TRUE(WIFEXITED(daemonStatus) && WEXITSTATUS(daemonStatus) == 0) << "the daemon ended with " << daemonStatus;
}

class DrivesAsUserChild : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv(kChildVariable);
        if (home == nullptr) GTEST_SKIP() << "runs only as the other user, started by DrivesAsUser";
        ::setenv("SABLEWARDEN_HOME", home, 1);
        home_ = home;
        runtime_ = core::places::runtimeFolder();
        ASSERT_NE(::getuid(), 0u);
        // The daemon started only moments before this process, so its answer is waited for.
        ASSERT_TRUE(waitDaemon(runtime_)) << "the daemon of this user does not answer";
    }
    // Returns 0 on failure. cd is passed for both of MountDrive's flags; IsoReadOnly mounts with
    // true.
    char mount(const fs::path& image, bool cd) {
        char drive = 0;
        EXPECT_TRUE(MountDrive(image.c_str(), &drive, cd, cd)) << lastError();
        return drive;
    }
    // qt_ comes first, so the event loop outlives the launcher.
    QtApp qt_;
    fs::path home_, runtime_;
    platform::QtProcessLauncher launcher_;
};

TEST_F(DrivesAsUserChild, NtfsReadAndWrite) {
    const std::string password = "as a user";
    const fs::path image = home_ / "user-ntfs.img";
    char drive = 0;
    ASSERT_TRUE(CreateCryptDrive(image.c_str(), &drive, 16 << 20, false, false, kAes256, password.c_str()))
        << lastError();
    const fs::path dev = deviceOf(runtime_, drive);
    std::string out;
    // The device is formatted as this user, which needs the user's own access to the daemon's
    // device.
    ASSERT_EQ(run({"mkntfs", "-F", "-f", "-q", dev.string()}, &out), 0) << out;
    platform::DaemonDriveFolders folders(launcher_);
    platform::FolderAttach a = folders.attach(drive, dev, false);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_FALSE(a.readOnly);
    struct stat st{};
    ASSERT_EQ(::stat(a.folder.c_str(), &st), 0);
    // The view belongs to the user who attached it, not to root.
    EXPECT_EQ(st.st_uid, ::getuid());
    const Bytes content = randomBytes(123457, 3);
    writeAll(a.folder / "user.bin", content);
    EXPECT_EQ(readAll(a.folder / "user.bin"), content);
    platform::FolderRelease r = folders.release(drive);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    // The file is read back from the decrypted image, which shows the user's writes reached the
    // encrypted file.
    ASSERT_EQ(run({"ntfscat", decryptToPlain(image, password).string(), "user.bin"}, &out, {}, nullptr, true), 0);
    EXPECT_EQ(Bytes(out.begin(), out.end()), content);
}

TEST_F(DrivesAsUserChild, IsoReadOnly) {
    const fs::path source = home_ / "iso-source";
    fs::create_directories(source / "DOCS");
    const Bytes content = randomBytes(50000, 4);
    writeAll(source / "DOCS" / "README.TXT", content);
    const fs::path iso = home_ / "disc.iso";
    std::string out;
    // xorriso builds an ISO 9660 image from the source folder; the mount below treats it as a
    // disc.
    ASSERT_EQ(run({"xorriso", "-as", "mkisofs", "-quiet", "-o", iso.string(), source.string()}, &out), 0) << out;
    const char drive = mount(iso, true);
    ASSERT_NE(drive, 0);
    platform::DaemonDriveFolders folders(launcher_);
    // The attach is asked for read only, and the result must say so.
    platform::FolderAttach a = folders.attach(drive, deviceOf(runtime_, drive), true);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.fileSystem, "iso9660");
    EXPECT_TRUE(a.readOnly);
    EXPECT_EQ(readAll(a.folder / "DOCS" / "README.TXT"), content);
    // Creating a file in a read-only view must fail.
    EXPECT_LT(::open((a.folder / "NEW.TXT").c_str(), O_WRONLY | O_CREAT, 0600), 0);
    platform::FolderRelease r = folders.release(drive);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(UnmountDrive(drive)) << lastError();
}

TEST_F(DrivesAsUserChild, FatReadOnlyThroughFusefat) {
    const fs::path image = home_ / "user-fat.img";
    {
        // An empty file resized to 8 MiB gives mkfs.fat a sparse image.
        std::ofstream(image).close();
        fs::resize_file(image, 8 << 20);
    }
    std::string out;
    ASSERT_EQ(run({"mkfs.fat", "-n", "USERFAT", image.string()}, &out), 0) << out;
    const Bytes content = randomBytes(40000, 6);
    writeAll(home_ / "fat-note.bin", content);
    // mcopy puts the file in the image before it is mounted, so the view has known content to
    // read.
    ASSERT_EQ(run({"mcopy", "-i", image.string(), (home_ / "fat-note.bin").string(), "::/NOTE.BIN"}, &out), 0) << out;
    // The image bytes are kept so the end of the test can show the read-only driver wrote nothing.
    const Bytes before = readAll(image);
    const char drive = mount(image, false);
    ASSERT_NE(drive, 0);
    platform::DaemonDriveFolders folders(launcher_);
    platform::FolderAttach a = folders.attach(drive, deviceOf(runtime_, drive), false);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.fileSystem, "vfat");
    EXPECT_TRUE(a.readOnly) << "this user can neither mount nor reach udisks: only fusefat, read only, fits";
    auto entry = platform::mountAt(a.folder);
    ASSERT_TRUE(entry);
    // The mount table must show fusefat, the driver this user can run.
    EXPECT_EQ(entry->fileSystem, "fuse.fusefat");
    EXPECT_EQ(readAll(a.folder / "NOTE.BIN"), content);
    // Creating a file must fail on the read-only view.
    EXPECT_LT(::open((a.folder / "NEW.BIN").c_str(), O_WRONLY | O_CREAT, 0600), 0);
    platform::FolderRelease r = folders.release(drive);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(UnmountDrive(drive)) << lastError();
    // The image is compared once the drive is unmounted, when no driver holds it any more.
    EXPECT_EQ(readAll(image), before) << "the read-only driver changed the image";
}

}  // namespace
