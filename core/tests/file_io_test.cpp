#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <functional>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "core/file_io.h"
#include "fsize_limit.h"
#include "ntfs_volume.h"
#include "other_user.h"
#include "stop_points.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using core::NewFile;
using core::UniqueFd;

namespace {

std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + seed + (i >> 9));
    return v;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void spit(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool fdOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A handler installed without SA_RESTART: every blocking call it interrupts returns EINTR
// or a short count, which is what the full transfers must cope with.
std::atomic<int> gSignals{0};
void countSignal(int) { gSignals.fetch_add(1); }

class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction sa {};
        sa.sa_handler = countSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;  // no SA_RESTART
        sigaction(SIGUSR1, &sa, &old_);
    }
    ~InterruptingSignal() { sigaction(SIGUSR1, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

// Pelts a thread with signals until stopped.
class SignalStorm {
public:
    explicit SignalStorm(pthread_t target) : target_(target), thread_([this] {
        while (!stop_.load()) {
            pthread_kill(target_, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }) {}
    ~SignalStorm() {
        stop_.store(true);
        thread_.join();
    }

private:
    pthread_t target_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST(UniqueFd, ClosesOnDestructionMoveAndReset) {
    int raw = -1;
    {
        UniqueFd a(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = a.get();
        ASSERT_TRUE(fdOpen(raw));
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.get(), raw);
        UniqueFd c;
        c = std::move(b);
        EXPECT_TRUE(fdOpen(raw));
    }
    EXPECT_FALSE(fdOpen(raw));

    UniqueFd d(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int first = d.get();
    d.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(fdOpen(first) && first != d.get());
    const int kept = d.release();
    EXPECT_FALSE(d);
    EXPECT_TRUE(fdOpen(kept));
    ::close(kept);
}

TEST(UniqueFd, OpenFdSetsCloseOnExecAndReportsErrno) {
    testing_support::TempDir dir;
    UniqueFd fd = core::openFd(dir / "f", O_RDWR | O_CREAT, 0600);
    ASSERT_TRUE(fd);
    EXPECT_TRUE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC);
    UniqueFd missing = core::openFd(dir / "nothing" / "here", O_RDONLY);
    EXPECT_FALSE(missing);
    EXPECT_EQ(errno, ENOENT);
}

// A writer blocked on a full pipe is interrupted again and again; every byte must still
// arrive, in order, exactly once.
TEST(FullTransfers, WriteFullSurvivesSignalsAndShortWrites) {
    InterruptingSignal handler;
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    UniqueFd readEnd(p[0]), writeEnd(p[1]);
    const auto data = pattern(4 << 20);
    gSignals = 0;
    std::atomic<bool> ok{false};
    std::atomic<int> err{0};
    std::thread writer([&] {
        ok = core::writeFull(writeEnd.get(), data.data(), data.size());
        err = errno;
        writeEnd.reset();
    });
    std::vector<uint8_t> got;
    {
        SignalStorm storm(writer.native_handle());
        uint8_t buf[3000];
        for (;;) {
            const ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
            if (got.size() % 60000 < 3000) std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    }  // the storm ends before the thread it aims at is joined
    writer.join();
    EXPECT_TRUE(ok) << std::strerror(err);
    EXPECT_GT(gSignals.load(), 10);
    EXPECT_EQ(got, data);
}

TEST(FullTransfers, ReadFullSurvivesSignalsAndShortReads) {
    InterruptingSignal handler;
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    UniqueFd readEnd(p[0]), writeEnd(p[1]);
    const auto data = pattern(1 << 20, 7);
    std::vector<uint8_t> got(data.size() + 100);
    std::atomic<ssize_t> n{0};
    gSignals = 0;
    std::thread reader([&] { n = core::readFull(readEnd.get(), got.data(), got.size()); });
    {
        SignalStorm storm(reader.native_handle());
        // Small pieces with pauses: the reader sees many short reads and interruptions.
        for (size_t off = 0; off < data.size(); off += 777) {
            const size_t len = std::min<size_t>(777, data.size() - off);
            ASSERT_TRUE(core::writeFull(writeEnd.get(), data.data() + off, len));
            if (off % (777 * 64) == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        writeEnd.reset();  // end of file: the read stops short of the buffer's size
        while (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();
    EXPECT_GT(gSignals.load(), 0);
    ASSERT_EQ(n.load(), static_cast<ssize_t>(data.size()));
    got.resize(data.size());
    EXPECT_EQ(got, data);
}

TEST(FullTransfers, AtAnOffsetReadsBackAndStopsAtTheEnd) {
    testing_support::TempDir dir;
    UniqueFd fd = core::openFd(dir / "f", O_RDWR | O_CREAT, 0600);
    ASSERT_TRUE(fd);
    const auto a = pattern(100000, 3), b = pattern(5000, 9);
    ASSERT_TRUE(core::pwriteFull(fd.get(), a.data(), a.size(), 0));
    ASSERT_TRUE(core::pwriteFull(fd.get(), b.data(), b.size(), 200000));  // leaves a gap
    // The descriptor's own position is not used.
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
    std::vector<uint8_t> back(a.size());
    EXPECT_EQ(core::preadFull(fd.get(), back.data(), back.size(), 0), static_cast<ssize_t>(a.size()));
    EXPECT_EQ(back, a);
    std::vector<uint8_t> gap(1000, 0xEE);
    EXPECT_EQ(core::preadFull(fd.get(), gap.data(), gap.size(), 150000), 1000);
    EXPECT_EQ(gap, std::vector<uint8_t>(1000, 0));
    std::vector<uint8_t> tail(9000);
    size_t done = 0;
    EXPECT_EQ(core::preadFull(fd.get(), tail.data(), tail.size(), 200000, &done), 5000);
    EXPECT_EQ(done, 5000u);
    tail.resize(5000);
    EXPECT_EQ(tail, b);
    EXPECT_EQ(core::preadFull(fd.get(), tail.data(), 10, 300000), 0);

    // writeFull/readFull go through the descriptor's position.
    ASSERT_EQ(::lseek(fd.get(), 10, SEEK_SET), 10);
    ASSERT_TRUE(core::writeFull(fd.get(), b.data(), 100));
    ASSERT_EQ(::lseek(fd.get(), 10, SEEK_SET), 10);
    std::vector<uint8_t> again(100);
    EXPECT_EQ(core::readFull(fd.get(), again.data(), 100), 100);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), b.begin()));

    // A read error is -1 with errno, not a short count.
    UniqueFd writeOnly = core::openFd(dir / "f", O_WRONLY);
    EXPECT_EQ(core::preadFull(writeOnly.get(), back.data(), 10, 0), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(FullTransfers, FullDiskIsAnErrorWithTheCountWritten) {
    UniqueFd full = core::openFd("/dev/full", O_WRONLY);
    ASSERT_TRUE(full);
    const auto data = pattern(10000);
    EXPECT_FALSE(core::writeFull(full.get(), data.data(), data.size()));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(core::pwriteFull(full.get(), data.data(), data.size(), 0));
    EXPECT_EQ(errno, ENOSPC);

    testing_support::TempDir dir;
    UniqueFd fd = core::openFd(dir / "f", O_RDWR | O_CREAT, 0600);
    size_t done = 0;
    {
        FileSizeLimit limit(4096);
        EXPECT_FALSE(core::pwriteFull(fd.get(), data.data(), data.size(), 0, &done));
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(done, 4096u);
}

// Under the most open umask the folders made have exactly the mode asked for; folders that
// were there keep theirs, and a file in the way is an error.
TEST(MakeFolders, MissingFoldersTakeTheModeAndExistingOnesKeepTheirs) {
    testing_support::TempDir dir;
    const mode_t oldMask = ::umask(0);
    const auto modeOf = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
    };
    ASSERT_EQ(::mkdir((dir / "kept").c_str(), 0751), 0);
    spit(dir / "file", "x");
    const struct {
        fs::path folder;
        mode_t mode;
        bool ok;
        std::vector<std::pair<fs::path, unsigned>> modes;
    } cases[] = {
        {dir / "a" / "b" / "c", 0700, true, {{dir / "a", 0700}, {dir / "a" / "b", 0700}, {dir / "a" / "b" / "c", 0700}}},
        {dir / "kept" / "new/", 0755, true, {{dir / "kept", 0751}, {dir / "kept" / "new", 0755}}},
        {dir / "a" / "b" / "c", 0755, true, {{dir / "a" / "b" / "c", 0700}}},  // there already
        {dir / "file", 0700, false, {{dir / "file", 0644}}},
        {dir / "file" / "below", 0700, false, {}},
    };
    for (const auto& c : cases) {
        if (c.folder == dir / "file") {
            ASSERT_EQ(::chmod(c.folder.c_str(), 0644), 0);
        }
        errno = 0;
        EXPECT_EQ(core::makeFolders(c.folder, c.mode), c.ok) << c.folder;
        if (!c.ok) {
            EXPECT_EQ(errno, ENOTDIR) << c.folder;
        }
        for (const auto& [path, mode] : c.modes) EXPECT_EQ(modeOf(path), mode) << path;
    }
    ::umask(oldMask);
}

TEST(RenameNoReplace, TakenNameIsAnErrorAndNothingChanges) {
    testing_support::TempDir dir;
    spit(dir / "a", "first");
    spit(dir / "b", "second");
    EXPECT_FALSE(core::renameNoReplace(dir / "a", dir / "b"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(slurp(dir / "a"), "first");
    EXPECT_EQ(slurp(dir / "b"), "second");
    EXPECT_TRUE(core::renameNoReplace(dir / "a", dir / "c"));
    EXPECT_FALSE(fs::exists(dir / "a"));
    EXPECT_EQ(slurp(dir / "c"), "first");
    // A dangling symbolic link is a taken name too.
    fs::create_symlink(dir / "nowhere", dir / "link");
    EXPECT_FALSE(core::renameNoReplace(dir / "c", dir / "link"));
    EXPECT_EQ(errno, EEXIST);
}

// Where the file system refuses renameat2's flag (and perhaps hard links as well), the
// rename takes another road with the same promise: a free name is taken, a taken one (a
// file, a dangling link, a folder) is refused with EEXIST and both stay as they were, and
// a missing file fails with its own reason and makes no name.
TEST(RenameNoReplace, WithoutTheFlagItStillNeverReplaces) {
    for (const core::Refusal refusal : {core::Refusal::RenameFlags, core::Refusal::RenameFlagsAndLinks}) {
        SCOPED_TRACE(refusal == core::Refusal::RenameFlags ? "flags refused" : "flags and links refused");
        testing_support::TempDir dir;
        RefusedRenames refused(refusal);
        spit(dir / "a", "first");
        spit(dir / "b", "second");
        fs::create_symlink(dir / "nowhere", dir / "link");
        fs::create_directories(dir / "f/g");
        spit(dir / "f/g/x", "in a folder");
        for (const char* taken : {"b", "link", "f"}) {
            SCOPED_TRACE(taken);
            errno = 0;
            EXPECT_FALSE(core::renameNoReplace(dir / "a", dir / taken));
            EXPECT_EQ(errno, EEXIST);
        }
        EXPECT_EQ(slurp(dir / "a"), "first");
        EXPECT_EQ(slurp(dir / "b"), "second");
        EXPECT_TRUE(fs::is_symlink(dir / "link"));
        EXPECT_EQ(slurp(dir / "f/g/x"), "in a folder");

        ASSERT_TRUE(core::renameNoReplace(dir / "a", dir / "c"));
        EXPECT_EQ(slurp(dir / "c"), "first");
        EXPECT_EQ(fs::hard_link_count(dir / "c"), 1u);
        errno = 0;
        EXPECT_FALSE(core::renameNoReplace(dir / "f", dir / "b"));
        EXPECT_EQ(errno, EEXIST);
        ASSERT_TRUE(core::renameNoReplace(dir / "f", dir / "h"));
        EXPECT_EQ(slurp(dir / "h/g/x"), "in a folder");
        errno = 0;
        EXPECT_FALSE(core::renameNoReplace(dir / "missing", dir / "m"));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"b", "c", "h", "link"}));
    }
}

// A commit killed between the two steps of such a rename loses nothing: after "link" the
// new file is whole under its name and under the temporary's, which the stale rule then
// only removes (a wipe would destroy the file under its other name); after reserving the
// name (no hard links) the empty file that reserved it stays, beside the whole temporary
// that the stale rule wipes and removes.
TEST(NewFile, CommitWithoutTheFlagKilledBetweenItsStepsLosesNothing) {
    const struct {
        core::Refusal refusal;
        const char* point;
        const char* targetAfter;
    } cases[] = {
        {core::Refusal::RenameFlags, "rename-linked", "new contents"},
        {core::Refusal::RenameFlagsAndLinks, "rename-reserved", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        testing_support::TempDir dir;
        RefusedRenames refused(c.refusal);
        const fs::path target = dir / "f.bin";
        ASSERT_EQ(runStoppedAt(c.point,
                               [&] {
                                   NewFile f(target, 0600);
                                   f.stream().writeBuffer("new contents", 12);
                                   f.commitNoReplace();
                               }),
                  0);
        EXPECT_EQ(slurp(target), c.targetAfter);
        const std::vector<std::string> names = namesIn(dir.path());
        ASSERT_EQ(names.size(), 2u);
        const fs::path temp = dir / names[0];  // sorted: "." first
        ASSERT_TRUE(core::isTempName(names[0], ".f.bin.", ".tmp")) << names[0];
        EXPECT_EQ(slurp(temp), "new contents");

        int wiped = 0;
        const auto removed = core::removeStaleTemporaries(dir.path(), ".f.bin.", ".tmp", [&](int fd, int64_t size) {
            ++wiped;
            const std::string zeros(static_cast<size_t>(size), '\0');
            EXPECT_TRUE(core::pwriteFull(fd, zeros.data(), zeros.size(), 0));
        });
        EXPECT_EQ(removed, std::vector<fs::path>{temp});
        EXPECT_EQ(wiped, c.refusal == core::Refusal::RenameFlags ? 0 : 1);
        EXPECT_EQ(slurp(target), c.targetAfter);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"f.bin"});
    }
}

TEST(ReplaceByRename, ReplacesWithTheFinishedFileOrLeavesTheTargetAlone) {
    testing_support::TempDir dir;
    spit(dir / "image", "old image");
    spit(dir / ".image.new", "new image");
    ::chmod((dir / ".image.new").c_str(), 0600);
    ASSERT_TRUE(core::replaceByRename(dir / ".image.new", dir / "image"));
    EXPECT_EQ(slurp(dir / "image"), "new image");
    EXPECT_EQ(fs::status(dir / "image").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"image"});

    // Into another folder of the same file system.
    fs::create_directory(dir / "sub");
    spit(dir / "sub/.x", "moved");
    ASSERT_TRUE(core::replaceByRename(dir / "sub/.x", dir / "image"));
    EXPECT_EQ(slurp(dir / "image"), "moved");
    EXPECT_TRUE(fs::is_empty(dir / "sub"));

    // What is not a finished regular file never replaces the target.
    fs::create_symlink(dir / "sub", dir / "link");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* from : {"missing", "link", "fifo", "sub"}) {
        SCOPED_TRACE(from);
        errno = 0;
        EXPECT_FALSE(core::replaceByRename(dir / from, dir / "image"));
        EXPECT_NE(errno, 0);
        EXPECT_EQ(slurp(dir / "image"), "moved");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
}

TEST(ReplaceByRename, KilledBeforeTheRenameLeavesTheOldFile) {
    testing_support::TempDir dir;
    spit(dir / "image", "old image");
    spit(dir / ".image.new", "new image");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        core::setStopPointHook([](std::string_view point, const fs::path&) {
            if (point == "replace-flushed") ::_exit(0);
        });
        core::replaceByRename(dir / ".image.new", dir / "image");
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the stop point was not reached";
    EXPECT_EQ(slurp(dir / "image"), "old image");
    EXPECT_EQ(slurp(dir / ".image.new"), "new image");
}

TEST(TempNames, UniqueAndRecognised) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const fs::path p = core::uniqueTempName("/x/y", ".swtmp-", ".part");
        EXPECT_EQ(p.parent_path(), fs::path("/x/y"));
        const std::string name = p.filename().string();
        pid_t pid = 0;
        EXPECT_TRUE(core::isTempName(name, ".swtmp-", ".part", &pid)) << name;
        EXPECT_EQ(pid, ::getpid());
        seen.insert(name);
    }
    EXPECT_EQ(seen.size(), 1000u);
    struct Case {
        const char* name;
        bool ok;
    };
    const Case cases[] = {
        {".swtmp-12-0123456789abcdef.part", true},
        {".swtmp-12-0123456789abcdef.partx", false},
        {".swtmp--0123456789abcdef.part", false},
        {".swtmp-12-0123456789ABCDEF.part", false},
        {".swtmp-12-0123456789abcde.part", false},
        {".swtmp-1x-0123456789abcdef.part", false},
        {".swtmp-0123456789abcdef.part", false},
        {".swtmp-99999999999-0123456789abcdef.part", false},
        {"swtmp-12-0123456789abcdef.part", false},
    };
    for (const auto& c : cases) EXPECT_EQ(core::isTempName(c.name, ".swtmp-", ".part"), c.ok) << c.name;
}

TEST(NewFile, ReplacesOnlyOnCommitWithTheCallersMode) {
    testing_support::TempDir dir;
    const fs::path target = dir / "secret.ini";
    spit(target, "old");
    const mode_t oldMask = ::umask(0077);
    {
        NewFile a(target, 0644);
        NewFile b(target, 0600);
        EXPECT_NE(a.tempPath(), b.tempPath());
        EXPECT_EQ(a.tempPath().parent_path(), dir.path());
        struct stat st {};
        ASSERT_EQ(::stat(a.tempPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);  // the caller's mode, not the umask's
        ASSERT_EQ(::stat(b.tempPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        a.stream().writeBuffer("new a", 5);
        b.stream().writeBuffer("new b", 5);
        EXPECT_EQ(slurp(target), "old");
        b.commitReplace();
        EXPECT_EQ(slurp(target), "new b");
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // a is dropped without commit: its temporary goes.
    }
    ::umask(oldMask);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"secret.ini"});
    EXPECT_EQ(slurp(target), "new b");
}

TEST(NewFile, CommitNoReplaceRefusesATakenNameAndRemovesTheTemporary) {
    testing_support::TempDir dir;
    spit(dir / "taken", "keep me");
    {
        NewFile f(dir / "taken", 0600);
        f.stream().writeBuffer("other", 5);
        try {
            f.commitNoReplace();
            FAIL() << "a taken name was replaced";
        } catch (const core::StreamError& e) {
            EXPECT_EQ(e.errorCode(), EEXIST);
        }
    }
    EXPECT_EQ(slurp(dir / "taken"), "keep me");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"taken"});
    NewFile g(dir / "free", 0600);
    g.stream().writeBuffer("fresh", 5);
    g.commitNoReplace();
    EXPECT_EQ(slurp(dir / "free"), "fresh");
}

// An exchange gives the new file the target's name and the old file the temporary's, in
// one step; the old file is then the caller's and stays when the object goes.
TEST(NewFile, CommitExchangeKeepsTheOldFileUnderTheTemporarysName) {
    testing_support::TempDir dir;
    spit(dir / "target", "old contents");
    const UniqueFd old = core::openFd(dir / "target", O_RDONLY);
    fs::path oldName;
    {
        NewFile f(dir / "target", 0600);
        f.stream().writeBuffer("new", 3);
        ASSERT_TRUE(f.commitExchange());  // tmpfs and ext4 exchange names
        oldName = f.tempPath();
    }
    EXPECT_EQ(slurp(dir / "target"), "new");
    EXPECT_EQ(slurp(oldName), "old contents");
    struct stat byName {}, open {};
    ASSERT_EQ(::stat(oldName.c_str(), &byName), 0);
    ASSERT_EQ(::fstat(old.get(), &open), 0);
    EXPECT_EQ(byName.st_ino, open.st_ino);
    EXPECT_TRUE(core::isTempName(oldName.filename().string(), ".target.", ".tmp"));
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);
}

TEST(NewFile, FullDiskLeavesTheOldFileAndNoTemporary) {
    testing_support::TempDir dir;
    const fs::path target = dir / "data.bin";
    spit(target, "the old contents");
    const auto big = pattern(100000);
    {
        FileSizeLimit limit(8192);
        EXPECT_THROW(core::replaceFileContents(target, big.data(), big.size(), 0644), core::StreamError);
    }
    EXPECT_EQ(slurp(target), "the old contents");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"data.bin"});
    core::replaceFileContents(target, big.data(), big.size(), 0644);
    EXPECT_EQ(slurp(target), std::string(big.begin(), big.end()));
}

TEST(NewFile, ManyWritersOfOneFileAtOnceEachLeaveAWholeFile) {
    testing_support::TempDir dir;
    const fs::path target = dir / "LogFile.txt";
    std::vector<std::string> versions;
    for (int w = 0; w < 4; ++w) versions.push_back(std::string(20000 + w * 1000, char('a' + w)));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            if (!fs::exists(target)) continue;
            const std::string s = slurp(target);
            if (std::find(versions.begin(), versions.end(), s) == versions.end()) ++bad;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 100; ++i)
                core::replaceFileContents(target, versions[w].data(), versions[w].size(), 0644);
        });
    for (auto& t : writers) t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_NE(std::find(versions.begin(), versions.end(), slurp(target)), versions.end());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"LogFile.txt"});
}

// A process killed at a stop point leaves its temporary; a later cleaner removes it only
// once nothing can still be writing it.
TEST(StaleTemporaries, KilledWriterIsCleanedLiveOrLockedOnesAreKept) {
    testing_support::TempDir dir;
    const fs::path target = dir / "t.bin";
    spit(target, "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        core::setStopPointHook([](std::string_view point, const fs::path&) {
            if (point == "new-file-complete") ::_exit(0);
        });
        core::replaceFileContents(target, "half-done secret", 16, 0600);
        ::_exit(3);  // the stop point was not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(target), "old");
    std::vector<std::string> names = namesIn(dir.path());
    ASSERT_EQ(names.size(), 2u);
    const std::string killedTemp = names[0] == "t.bin" ? names[1] : names[0];
    EXPECT_EQ(slurp(dir / killedTemp), "half-done secret");

    const std::string prefix = ".t.bin.", suffix = ".tmp";
    // One of this process (alive), one of the dead child's pid that another holds locked.
    const fs::path ours = core::uniqueTempName(dir.path(), prefix, suffix);
    spit(ours, "ours");
    const fs::path locked = dir / (prefix + std::to_string(child) + "-00112233445566ff" + suffix);
    spit(locked, "locked");
    UniqueFd lockFd = core::openFd(locked, O_RDONLY);
    ASSERT_EQ(::flock(lockFd.get(), LOCK_EX), 0);
    // A link with a temporary's name is not followed.
    const fs::path link = dir / (prefix + std::to_string(child) + "-aaaaaaaaaaaaaaaa" + suffix);
    fs::create_symlink(target, link);

    std::vector<int64_t> wipedSizes;
    const auto removed = core::removeStaleTemporaries(dir.path(), prefix, suffix, [&](int fd, int64_t size) {
        wipedSizes.push_back(size);
        const std::string zeros(static_cast<size_t>(size), '\0');
        EXPECT_TRUE(core::pwriteFull(fd, zeros.data(), zeros.size(), 0));
    });
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], dir / killedTemp);
    EXPECT_EQ(wipedSizes, std::vector<int64_t>{16});
    EXPECT_FALSE(fs::exists(dir / killedTemp));
    EXPECT_EQ(slurp(ours), "ours");
    EXPECT_EQ(slurp(locked), "locked");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(target), "old");

    lockFd.reset();
    const auto second = core::removeStaleTemporaries(dir.path(), prefix, suffix, {});
    EXPECT_EQ(second, std::vector<fs::path>{locked});
    EXPECT_TRUE(fs::exists(ours));
}

// A stale temporary that is also the user's file under another name (a writer killed
// between the two steps of a rename by link) only loses its name: neither cleaner wipes
// what the other name holds.
TEST(StaleTemporaries, OneWithAnotherNameOnlyLosesItsName) {
    testing_support::TempDir dir;
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const std::string number = std::to_string(ended);
    const struct {
        const char* name;
        std::function<std::vector<fs::path>(const core::TempWipe&)> clean;
    } cleaners[] = {
        {"removeStaleTemporaries",
         [&](const core::TempWipe& w) { return core::removeStaleTemporaries(dir.path(), ".notes.txt.", ".tmp", w); }},
        {"removeStaleTemporariesOfAnyFile",
         [&](const core::TempWipe& w) { return core::removeStaleTemporariesOfAnyFile(dir.path(), ".tmp", w); }},
    };
    for (const auto& c : cleaners) {
        SCOPED_TRACE(c.name);
        spit(dir / "notes.txt", "the user's notes");
        const fs::path temp = dir / (".notes.txt." + number + "-0123456789abcdef.tmp");
        ASSERT_EQ(::link((dir / "notes.txt").c_str(), temp.c_str()), 0);
        int wiped = 0;
        const auto removed = c.clean([&](int fd, int64_t size) {
            ++wiped;
            const std::string zeros(static_cast<size_t>(size), '\0');
            EXPECT_TRUE(core::pwriteFull(fd, zeros.data(), zeros.size(), 0));
        });
        EXPECT_EQ(removed, std::vector<fs::path>{temp});
        EXPECT_EQ(wiped, 0);
        EXPECT_EQ(slurp(dir / "notes.txt"), "the user's notes");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"notes.txt"});
    }
}

// A stale temporary that is still needed (its handler declines) keeps its name and contents.
TEST(StaleTemporaries, AHandlerThatDeclinesKeepsTheFile) {
    testing_support::TempDir dir;
    const std::string prefix = ".t.bin.", suffix = ".new";
    // pid 0x7ffffffe is beyond any pid the system hands out: its writer has ended
    const fs::path kept = dir / (prefix + "2147483646-0123456789abcdef" + suffix);
    const fs::path taken = dir / (prefix + "2147483646-fedcba9876543210" + suffix);
    spit(kept, "keep me");
    spit(taken, "take me");
    std::vector<fs::path> seen;
    const auto removed = core::handleStaleTemporaries(dir.path(), prefix, suffix,
                                                      [&](int fd, int64_t size, const fs::path& path) {
                                                          seen.push_back(path);
                                                          EXPECT_EQ(size, 7);
                                                          EXPECT_GE(fd, 0);
                                                          return path == taken;
                                                      });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<fs::path>{kept, taken}));
    EXPECT_EQ(removed, std::vector<fs::path>{taken});
    EXPECT_EQ(slurp(kept), "keep me");
    EXPECT_FALSE(fs::exists(taken));
}

// A writer whose process is still running is never touched, even with no lock held
// (the moment between creating the file and locking it).
TEST(StaleTemporaries, WriterStoppedInAnotherProcessIsKept) {
    testing_support::TempDir dir;
    const fs::path target = dir / "t.bin";
    int go[2];
    int ready[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        core::setStopPointHook([&](std::string_view point, const fs::path&) {
            if (point != "new-file-created") return;
            char c = 1;
            if (!core::writeFull(ready[1], &c, 1)) ::_exit(4);
            if (core::readFull(go[0], &c, 1) != 1) ::_exit(5);
        });
        try {
            core::replaceFileContents(target, "done", 4, 0600);
        } catch (...) {
            ::_exit(6);
        }
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(core::readFull(ready[0], &c, 1), 1);
    const auto removed = core::removeStaleTemporaries(dir.path(), ".t.bin.", ".tmp", {});
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(namesIn(dir.path()).size(), 1u);
    ASSERT_TRUE(core::writeFull(go[1], &c, 1));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(slurp(target), "done");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"t.bin"});
    for (int fd : {go[0], go[1], ready[0], ready[1]}) ::close(fd);
}

// After a restart the number in a temporary's name may belong to a new, unrelated
// process: one that started after the file was last written cannot be its writer.
TEST(StaleTemporaries, ANumberReusedByALaterProcessDoesNotKeepAnOldTemporary) {
    testing_support::TempDir dir;
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(hold[1]);
        char c;
        core::readFull(hold[0], &c, 1);  // lives until the test closes the pipe
        ::_exit(0);
    }
    ::close(hold[0]);
    const std::string prefix = ".x.", suffix = ".tmp";
    const fs::path old = dir / (prefix + std::to_string(child) + "-0000000000000001" + suffix);
    const fs::path fresh = dir / (prefix + std::to_string(child) + "-0000000000000002" + suffix);
    spit(old, "from before the restart");
    spit(fresh, "being written");
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), anHourAgo, 0), 0);
    const auto removed = core::removeStaleTemporaries(dir.path(), prefix, suffix, {});
    EXPECT_EQ(removed, std::vector<fs::path>{old});
    EXPECT_TRUE(fs::exists(fresh));
    ::close(hold[1]);
    ::waitpid(child, nullptr, 0);
}

// Writers of a file killed before their commit leave temporaries beside it; the next
// save of that same file removes them (zero-filled) by the stale rule, and leaves alone a
// live writer's temporary and the stale ones of other files.
TEST(StaleTemporaries, TheNextSaveOfTheSameFileRemovesThoseOfKilledWriters) {
    testing_support::TempDir dir;
    const fs::path target = dir / "list.lst";
    const fs::path other = dir / "list.lst.bak";  // a name that begins like the target's
    auto killedSave = [](const fs::path& file, const char* point, const std::string& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            core::setStopPointHook([point](std::string_view at, const fs::path&) {
                if (at == point) ::_exit(0);
            });
            try {
                NewFile out(file, 0600);
                out.stream().writeBuffer(body.data(), body.size());
                out.commitReplace();
            } catch (...) {
            }
            ::_exit(3);  // the stop point was not reached
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    spit(target, "saved before");
    // Each killed save is itself a next save: it removed what the one before it left.
    for (const char* point : {"new-file-created", "new-file-complete", "new-file-complete"})
        ASSERT_TRUE(killedSave(target, point, "killed save"));
    ASSERT_EQ(namesIn(dir.path()).size(), 2u) << "one killed save's temporary beside the file";
    // One more of a writer that has ended, as a killed save of an earlier run leaves it.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    spit(dir / (".list.lst." + std::to_string(ended) + "-0123456789abcdef.tmp"), "older killed");
    ASSERT_TRUE(killedSave(other, "new-file-complete", "the other file's"));
    const std::vector<std::string> before = namesIn(dir.path());
    ASSERT_EQ(before.size(), 4u) << "two temporaries of the file, one of another, the file itself";
    std::vector<std::string> killedOfOther;
    for (const auto& n : before)
        if (n.rfind(".list.lst.bak.", 0) == 0) killedOfOther.push_back(n);
    ASSERT_EQ(killedOfOther.size(), 1u);
    // A writer of this process is alive: its temporary is no one's to remove.
    const fs::path live = core::uniqueTempName(dir.path(), ".list.lst.", ".tmp");
    spit(live, "being written");

    // What the killed writers left is zero-filled before its name goes: a descriptor kept
    // open on one of them sees the wipe.
    const std::string someKilled = [&] {
        for (const auto& n : before)
            if (n.rfind(".list.lst.", 0) == 0 && n.rfind(".list.lst.bak.", 0) != 0 && slurp(dir / n) == "killed save")
                return n;
        return std::string();
    }();
    ASSERT_FALSE(someKilled.empty());
    const UniqueFd watch = core::openFd(dir / someKilled, O_RDONLY);
    ASSERT_TRUE(watch);

    core::replaceFileContents(target, "saved again", 11, 0600);
    EXPECT_EQ(slurp(target), "saved again");
    std::string seen(11, 'x');
    ASSERT_EQ(core::preadFull(watch.get(), seen.data(), seen.size(), 0), 11);
    EXPECT_EQ(seen, std::string(11, '\0'));
    std::vector<std::string> expected = {"list.lst", killedOfOther[0], live.filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.path()), expected);
    EXPECT_EQ(slurp(dir / killedOfOther[0]), "the other file's");
}

// A file may be changed where opening it for writing would be allowed: a file without any
// write permission is refused even to the administrator, a file of another user to those
// whom its mode does not let write; a missing file may be made.
TEST(MayChangeFile, FollowsTheModeForEveryUser) {
    testing_support::TempDir dir;
    const struct Case {
        const char* name;
        mode_t mode;  // 0: no file
        bool mayChange;
    } cases[] = {
        {"plain.txt", 0644, true}, {"own.txt", 0600, true},     {"readonly.txt", 0444, false},
        {"mine.txt", 0400, false}, {"missing.txt", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path f = dir.path() / c.name;
        if (c.mode) {
            std::ofstream(f) << "x";
            ASSERT_EQ(::chmod(f.c_str(), c.mode), 0);
        }
        errno = 0;
        const bool may = core::mayChangeFile(f);
        const int err = errno;
        EXPECT_EQ(may, c.mayChange);
        if (!c.mayChange) {
            EXPECT_EQ(err, EACCES);
        }
    }
    // Another user's file that only its owner may write, checked as a user its mode stops.
    const auto other = testing_support::OtherUser::find();
    if (!other || !other->drop) GTEST_SKIP() << "needs root to check as another user";
    const fs::path f = dir.path() / "plain.txt";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool refused = other->become() && !core::mayChangeFile(f) && errno == EACCES;
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user's file counted as changeable";
}

TEST(SameFile, DecidesByIdentityNotBySpelling) {
    testing_support::TempDir dir;
    const fs::path image = dir.path() / "image.img";
    const fs::path other = dir.path() / "other.img";
    { std::ofstream(image) << "x"; std::ofstream(other) << "y"; }
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink(image, dir.path() / "link.img");
    fs::create_hard_link(image, dir.path() / "hard.img");
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path() / "sub");
    struct Case {
        fs::path a, b;
        bool same;
    } cases[] = {
        {image, image, true},
        {image, dir.path() / "sub" / ".." / "image.img", true},
        {image, "../image.img", true},
        {image, dir.path() / "link.img", true},
        {image, dir.path() / "hard.img", true},
        {image, other, false},
        {image, dir.path() / "missing.img", false},
        {dir.path() / "missing.img", "../missing.img", true},
        {dir.path() / "missing.img", dir.path() / "Missing.img", false},
        {image, "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(core::sameFile(c.a, c.b), c.same) << c.a << " / " << c.b;
    fs::current_path(cwd);
}

// On ntfs-3g, the driver of the program's own NTFS drives, which refuses renameat2's flags
// (EINVAL) but keeps hard links: a rename never replaces, a new file takes a free name or
// fails on a taken one, and one killed between its rename's two steps loses nothing.
TEST(OnNtfsVolume, RenamesNeverReplaceAndNewFilesTakeTheirNames) {
    testing_support::NtfsVolume volume;
    if (!volume.ok()) GTEST_SKIP() << volume.skipReason();
    const fs::path dir = volume.path();
    spit(dir / "a", "first");
    spit(dir / "b", "second");
    errno = 0;
    EXPECT_FALSE(core::renameNoReplace(dir / "a", dir / "b"));
    EXPECT_EQ(errno, EEXIST);
    ASSERT_TRUE(core::renameNoReplace(dir / "a", dir / "c"));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(slurp(dir / "c"), "first");
    EXPECT_EQ(slurp(dir / "b"), "second");

    {
        NewFile f(dir / "b", 0600);
        f.stream().writeBuffer("other", 5);
        EXPECT_THROW(f.commitNoReplace(), core::StreamError);
    }
    {
        NewFile f(dir / "d", 0600);
        f.stream().writeBuffer("fresh", 5);
        f.commitNoReplace();
    }
    {
        // No exchange of names here: the caller is told, nothing changed, and can replace.
        NewFile f(dir / "c", 0600);
        f.stream().writeBuffer("replaced", 8);
        EXPECT_FALSE(f.commitExchange());
        EXPECT_EQ(slurp(dir / "c"), "first");
        f.commitReplace();
    }
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(slurp(dir / "b"), "second");
    EXPECT_EQ(slurp(dir / "c"), "replaced");
    EXPECT_EQ(slurp(dir / "d"), "fresh");

    ASSERT_EQ(runStoppedAt("rename-linked",
                           [&] {
                               NewFile f(dir / "e", 0600);
                               f.stream().writeBuffer("killed commit", 13);
                               f.commitNoReplace();
                           }),
              0);
    EXPECT_EQ(slurp(dir / "e"), "killed commit");
    const auto removed = core::removeStaleTemporariesOfAnyFile(dir, ".tmp", [](int fd, int64_t size) {
        const std::string zeros(static_cast<size_t>(size), '\0');
        EXPECT_TRUE(core::pwriteFull(fd, zeros.data(), zeros.size(), 0));
    });
    EXPECT_EQ(removed.size(), 1u);
    EXPECT_EQ(slurp(dir / "e"), "killed commit");
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"b", "c", "d", "e"}));
    EXPECT_TRUE(volume.unmount());
}
