#include "core/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "core/random.h"

namespace core {

namespace {

std::string errnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Longest piece of a target's name taken into a temporary name, so that the temporary
// stays within the 255 bytes a name may have.
constexpr size_t kLeafInTempName = 200;

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}
StopPointHook& hookSlot() {
    static StopPointHook hook;
    return hook;
}
std::atomic<bool> hookSet{false};

std::atomic<Refusal> refusal{Refusal::None};

// renameat2 with flags; the test seam can make it answer as a file system that refuses them.
int renameWithFlags(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags) {
    if (refusal.load(std::memory_order_relaxed) != Refusal::None) {
        errno = EINVAL;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags));
}

// How file systems say that they do not know renameat2's flags.
bool flagRefused(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }

// How file systems say that they keep one name per file (or a folder was given).
bool linkRefused(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK; }

// Renames from to a name that is free, on a file system that knows no flag and no hard
// link: the name is reserved with an empty file (or folder) of our own first, and the
// rename replaces that only while it is still ours.
bool renameOverReservation(const std::filesystem::path& from, const std::filesystem::path& to) {
    struct stat source {};
    if (::lstat(from.c_str(), &source) != 0) return false;
    const bool folder = S_ISDIR(source.st_mode);
    struct stat reserved {};
    if (folder) {
        if (::mkdir(to.c_str(), 0700) != 0 || ::lstat(to.c_str(), &reserved) != 0) return false;
    } else {
        const UniqueFd fd = openFd(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (!fd || ::fstat(fd.get(), &reserved) != 0) return false;
    }
    stopPoint("rename-reserved", to);
    auto stillOurs = [&] {
        struct stat now {};
        return ::lstat(to.c_str(), &now) == 0 && now.st_dev == reserved.st_dev && now.st_ino == reserved.st_ino;
    };
    if (!stillOurs()) {
        errno = EEXIST;  // someone put a file of his own there
        return false;
    }
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    const int err = errno;
    if (stillOurs()) folder ? ::rmdir(to.c_str()) : ::unlink(to.c_str());
    errno = err;
    return false;
}

// Seconds since the epoch at which process pid started; -1 when unknown.
int64_t processStartTime(pid_t pid) {
    static const int64_t bootTime = [] {
        std::ifstream stat("/proc/stat");
        std::string key;
        int64_t value = 0;
        while (stat >> key) {
            if (key == "btime" && (stat >> value)) return value;
            stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        }
        return int64_t(-1);
    }();
    if (bootTime < 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    // The command name may hold blanks and parentheses: fields count from the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // State is field 3 and the start time field 22 of the whole line.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return -1;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return -1;
    return bootTime + static_cast<int64_t>(std::strtoull(field.c_str(), nullptr, 10) / static_cast<unsigned long long>(ticks));
}

// Overwrites a stale temporary with zeros before its name goes (it may hold what its
// writer meant to protect by the rename: a secret's old or new contents).
void zeroFill(int fd, int64_t size) {
    static const uint8_t zeros[64 * 1024] = {};
    for (int64_t at = 0; at < size;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(size - at, sizeof zeros));
        if (!pwriteFull(fd, zeros, n, at)) return;
        at += static_cast<int64_t>(n);
    }
    ::fdatasync(fd);
}

// Whether the process named in a temporary's name may still be writing it: it runs, and
// it started before the file was last written (a process started later merely reuses
// the number, after a restart of the machine for one).
bool writerMayLive(pid_t pid, const struct stat& st) {
    if (pid <= 0) return true;  // not a name we made: never treat as ended
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    const int64_t started = processStartTime(pid);
    if (started < 0) return true;
    return started <= static_cast<int64_t>(st.st_mtim.tv_sec) + 2;
}

}  // namespace

// ------------------------------------------------------------------ descriptors

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) {
        const int saved = errno;
        ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

UniqueFd openFd(const std::filesystem::path& path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

namespace {

// One loop for the four transfers: call(p, n, offset) until count bytes are moved.
template <typename Call>
bool transferAll(size_t count, int64_t offset, size_t* doneOut, bool stopAtZero, Call call) {
    size_t done = 0;
    bool ok = true;
    while (done < count) {
        const ssize_t n = call(done, count - done, offset + static_cast<int64_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) {
            if (!stopAtZero) {
                errno = ENOSPC;
                ok = false;
            }
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (doneOut) *doneOut = done;
    return ok;
}

}  // namespace

ssize_t readFull(int fd, void* buffer, size_t count, size_t* done) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    const bool ok = transferAll(count, 0, &got, true,
                                [&](size_t at, size_t n, int64_t) { return ::read(fd, p + at, n); });
    if (done) *done = got;
    return ok ? static_cast<ssize_t>(got) : -1;
}

ssize_t preadFull(int fd, void* buffer, size_t count, int64_t offset, size_t* done) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    const bool ok = transferAll(count, offset, &got, true,
                                [&](size_t at, size_t n, int64_t off) { return ::pread(fd, p + at, n, off); });
    if (done) *done = got;
    return ok ? static_cast<ssize_t>(got) : -1;
}

bool writeFull(int fd, const void* buffer, size_t count, size_t* done) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    return transferAll(count, 0, done, false, [&](size_t at, size_t n, int64_t) { return ::write(fd, p + at, n); });
}

bool pwriteFull(int fd, const void* buffer, size_t count, int64_t offset, size_t* done) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    return transferAll(count, offset, done, false,
                       [&](size_t at, size_t n, int64_t off) { return ::pwrite(fd, p + at, n, off); });
}

bool syncFolder(const std::filesystem::path& folder) {
    const UniqueFd fd = openFd(folder.empty() ? std::filesystem::path(".") : folder,
                               O_RDONLY | O_DIRECTORY);
    if (!fd) return false;
    return ::fsync(fd.get()) == 0;
}

bool syncFolderOf(const std::filesystem::path& path) { return syncFolder(path.parent_path()); }

bool makeFolders(const std::filesystem::path& folder, mode_t mode) {
    if (folder.empty()) {
        errno = ENOENT;
        return false;
    }
    std::filesystem::path made;
    for (const auto& part : folder.lexically_normal()) {
        if (part.empty()) continue;  // the trailing separator of "a/b/"
        made /= part;
        if (::mkdir(made.c_str(), mode & 07777) == 0 || errno == EEXIST) continue;
        return false;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (renameWithFlags(from, to, RENAME_NOREPLACE) == 0) return true;
    if (!flagRefused(errno)) return false;
    // The new name as a second one first: link never replaces.
    if (addName(from, to)) {
        stopPoint("rename-linked", to);
        if (::unlink(from.c_str()) == 0) return true;
        const int err = errno;
        ::unlink(to.c_str());
        errno = err;
        return false;
    }
    if (!linkRefused(errno)) return false;
    return renameOverReservation(from, to);
}

bool addName(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (refusal.load(std::memory_order_relaxed) == Refusal::RenameFlagsAndLinks) {
        errno = EPERM;
        return false;
    }
    return ::link(from.c_str(), to.c_str()) == 0;
}

bool replaceByRename(const std::filesystem::path& from, const std::filesystem::path& to) {
    // O_NONBLOCK: a FIFO under that name is refused, not waited on.
    UniqueFd fd = openFd(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    if (::fsync(fd.get()) != 0) return false;
    stopPoint("replace-flushed", from);
    if (::rename(from.c_str(), to.c_str()) != 0) return false;
    syncFolderOf(to);
    if (from.parent_path() != to.parent_path()) syncFolderOf(from);
    return true;
}

std::filesystem::path uniqueTempName(const std::filesystem::path& folder, std::string_view prefix,
                                     std::string_view suffix) {
    static const char hex[] = "0123456789abcdef";
    std::string name(prefix);
    name += std::to_string(::getpid());
    name += '-';
    uint8_t r[8];
    randomBytes(r, sizeof r);
    for (uint8_t b : r) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    name += suffix;
    return folder.empty() ? std::filesystem::path(name) : folder / name;
}

bool isTempName(std::string_view name, std::string_view prefix, std::string_view suffix, pid_t* pid) {
    if (name.size() < prefix.size() + suffix.size() + 18) return false;
    if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - suffix.size()) != suffix)
        return false;
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dash = middle.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 10 || middle.size() - dash - 1 != 16) return false;
    long long value = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (middle[i] < '0' || middle[i] > '9') return false;
        value = value * 10 + (middle[i] - '0');
    }
    if (value <= 0 || value > 0x7fffffff) return false;
    for (char c : middle.substr(dash + 1))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    if (pid) *pid = static_cast<pid_t>(value);
    return true;
}

bool isTempNameOfAnyFile(std::string_view name, std::string_view suffix, pid_t* pid) {
    if (name.size() < suffix.size() + 20 || name[0] != '.') return false;
    const std::string_view rest = name.substr(0, name.size() - suffix.size());
    const size_t dot = rest.rfind('.');
    // "." + at least one character of the name + "." before the number
    if (dot == std::string_view::npos || dot < 2) return false;
    return isTempName(name, name.substr(0, dot + 1), suffix, pid);
}

// -------------------------------------------------------------------- NewFile

NewFile::NewFile(const std::filesystem::path& target, mode_t mode, TempNaming naming) : target_(target) {
    const std::filesystem::path folder = target.parent_path();
    if (naming.prefix.empty()) {
        std::string leaf = target.filename().string();
        if (leaf.size() > kLeafInTempName) leaf.resize(kLeafInTempName);
        naming.prefix = "." + leaf + ".";
        if (naming.suffix.empty()) naming.suffix = ".tmp";
        // The temporaries of earlier writers of this file that were killed before their
        // commit would otherwise stay for ever: they go now, by the stale rule.
        removeStaleTemporaries(folder, naming.prefix, naming.suffix, zeroFill);
    }
    int err = EEXIST;
    for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
        std::filesystem::path candidate = uniqueTempName(folder, naming.prefix, naming.suffix);
        UniqueFd fd = openFd(candidate, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, mode & 07777);
        if (!fd) {
            err = errno;
            continue;
        }
        // The lock tells a cleaner of stale temporaries that this one is being written.
        ::flock(fd.get(), LOCK_EX | LOCK_NB);
        // The mode is the caller's, whatever the umask.
        ::fchmod(fd.get(), mode & 07777);
        temp_ = std::move(candidate);
        stream_ = std::make_unique<FileStream>(fd.release(), true);
        open_ = true;
        err = 0;
    }
    if (err != 0) throw StreamError(errnoText("cannot create a new file beside " + target.string(), err), err);
    stopPoint("new-file-created", temp_);
}

NewFile::~NewFile() { abort(); }

void NewFile::abort() noexcept {
    if (open_) {
        const int saved = errno;
        ::unlink(temp_.c_str());
        errno = saved;
        open_ = false;
    }
    stream_.reset();
}

bool NewFile::commit(Commit how) {
    if (!open_) throw StreamError("the new file of " + target_.string() + " is gone", EINVAL);
    if (::fsync(stream_->fd()) != 0) {
        const int err = errno;
        abort();
        throw StreamError(errnoText("cannot flush " + target_.string(), err), err);
    }
    stopPoint("new-file-complete", temp_);
    bool ok = false;
    switch (how) {
    case Commit::Replace: ok = ::rename(temp_.c_str(), target_.c_str()) == 0; break;
    case Commit::NoReplace: ok = renameNoReplace(temp_, target_); break;
    case Commit::Exchange:
        ok = renameWithFlags(temp_, target_, RENAME_EXCHANGE) == 0;
        if (!ok && flagRefused(errno)) return false;
        break;
    }
    if (!ok) {
        const int err = errno;
        abort();
        throw StreamError(
            errnoText((how == Commit::NoReplace ? "cannot rename to " : "cannot replace ") + target_.string(), err),
            err);
    }
    // After an exchange the temporary's name is the old file's, which is not ours to remove.
    open_ = false;
    // The lock goes with the descriptor, after the name has changed.
    stream_.reset();
    syncFolderOf(target_);
    stopPoint("new-file-committed", target_);
    return true;
}

void NewFile::commitReplace() { commit(Commit::Replace); }
void NewFile::commitNoReplace() { commit(Commit::NoReplace); }
bool NewFile::commitExchange() { return commit(Commit::Exchange); }

void replaceFileContents(const std::filesystem::path& path, const void* data, size_t size, mode_t mode) {
    NewFile out(path, mode);
    if (!pwriteFull(out.fd(), data, size, 0)) {
        const int err = errno;
        throw StreamError(errnoText("cannot write " + path.string(), err), err);
    }
    out.commitReplace();
}

// ---------------------------------------------------------- stale temporaries

namespace {

// Whether the file open as fd (st) has no name besides path but those that FUSE file
// systems of the high-level library (ntfs-3g among them) give a file that was unlinked or
// replaced while open: ".fuse_hidden" names in the same folder, which go when the last
// descriptor is closed (for a killed process, a moment after its end).
bool soleName(const std::filesystem::path& path, const struct stat& st) {
    if (st.st_nlink <= 1) return true;
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    nlink_t names = 1;
    while (const dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, ".fuse_hidden", 12) != 0) continue;
        struct stat other {};
        if (::fstatat(::dirfd(d), e->d_name, &other, AT_SYMLINK_NOFOLLOW) == 0 && other.st_dev == st.st_dev &&
            other.st_ino == st.st_ino)
            ++names;
    }
    ::closedir(d);
    return names >= st.st_nlink;
}

// The wipe of a stale temporary, only where that name is the file's only one: a writer
// killed between giving its file a second name and removing the temporary's (a rename
// done by link and unlink) left the user's file under the other name.
StaleHandler wipeSoleName(const TempWipe& wipe) {
    return [&wipe](int fd, int64_t size, const std::filesystem::path& path) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        if (wipe && soleName(path, st)) wipe(fd, size);
        return true;
    };
}

}  // namespace

std::vector<std::filesystem::path> removeStaleTemporaries(const std::filesystem::path& folder,
                                                          std::string_view prefix, std::string_view suffix,
                                                          const TempWipe& wipe) {
    return handleStaleTemporaries(folder, prefix, suffix, wipeSoleName(wipe));
}

namespace {

using TempMatcher = std::function<bool(std::string_view name, pid_t* pid)>;

std::vector<std::filesystem::path> handleStale(const std::filesystem::path& folder, const TempMatcher& isTemp,
                                               const StaleHandler& handle);

}  // namespace

std::vector<std::filesystem::path> removeStaleTemporariesOfAnyFile(const std::filesystem::path& folder,
                                                                   std::string_view suffix, const TempWipe& wipe) {
    return handleStale(
        folder, [suffix](std::string_view name, pid_t* pid) { return isTempNameOfAnyFile(name, suffix, pid); },
        wipeSoleName(wipe));
}

std::vector<std::filesystem::path> handleStaleTemporaries(const std::filesystem::path& folder,
                                                          std::string_view prefix, std::string_view suffix,
                                                          const StaleHandler& handle) {
    return handleStale(
        folder,
        [prefix, suffix](std::string_view name, pid_t* pid) { return isTempName(name, prefix, suffix, pid); },
        handle);
}

namespace {

std::vector<std::filesystem::path> handleStale(const std::filesystem::path& folder, const TempMatcher& isTemp,
                                               const StaleHandler& handle) {
    std::vector<std::filesystem::path> removed;
    const std::filesystem::path dirPath = folder.empty() ? std::filesystem::path(".") : folder;
    UniqueFd dirFd = openFd(dirPath, O_RDONLY | O_DIRECTORY);
    if (!dirFd) return removed;
    const int dupFd = ::fcntl(dirFd.get(), F_DUPFD_CLOEXEC, 0);
    if (dupFd < 0) return removed;
    DIR* d = ::fdopendir(dupFd);
    if (!d) {
        ::close(dupFd);
        return removed;
    }
    std::vector<std::string> candidates;
    while (dirent* e = ::readdir(d)) {
        if (isTemp(e->d_name, nullptr)) candidates.emplace_back(e->d_name);
    }
    ::closedir(d);

    for (const std::string& name : candidates) {
        pid_t pid = 0;
        isTemp(name, &pid);
        struct stat st {};
        if (::fstatat(dirFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (writerMayLive(pid, st)) continue;
        int raw;
        do {
            raw = ::openat(dirFd.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        } while (raw < 0 && errno == EINTR);
        UniqueFd fd(raw);
        if (!fd) continue;
        struct stat fst {};
        if (::fstat(fd.get(), &fst) != 0 || fst.st_dev != st.st_dev || fst.st_ino != st.st_ino) continue;
        // Someone is still writing it (a process of another pid namespace, for one).
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (handle && !handle(fd.get(), fst.st_size, folder / name)) continue;
        // Remove the name only while it is still the file that was wiped.
        struct stat now {};
        if (::fstatat(dirFd.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != fst.st_dev ||
            now.st_ino != fst.st_ino)
            continue;
        if (::unlinkat(dirFd.get(), name.c_str(), 0) == 0) removed.push_back(folder / name);
    }
    if (!removed.empty()) ::fsync(dirFd.get());
    return removed;
}

}  // namespace

// ---------------------------------------------------------------- stop points

void setStopPointHook(StopPointHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    hookSet.store(static_cast<bool>(hook));
    hookSlot() = std::move(hook);
}

void stopPoint(std::string_view point, const std::filesystem::path& file) {
    if (!hookSet.load(std::memory_order_relaxed)) return;
    StopPointHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = hookSlot();
    }
    if (hook) hook(point, file);
}

void setRefusalForTests(Refusal r) { refusal.store(r); }

bool copiesOnWrite(const std::filesystem::path& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return false;
    constexpr unsigned long kBtrfs = 0x9123683E, kZfs = 0x2FC12FC1, kBcachefs = 0xCA451A4E, kNilfs = 0x3434;
    const auto type = static_cast<unsigned long>(info.f_type);
    return type == kBtrfs || type == kZfs || type == kBcachefs || type == kNilfs;
}

bool mayChangeFile(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
    if ((st.st_mode & 0222) == 0) {
        errno = EACCES;
        return false;
    }
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.empty() || b.empty()) return false;
    struct stat sa {}, sb {};
    const bool hasA = ::stat(a.c_str(), &sa) == 0;
    const bool hasB = ::stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA != hasB) return false;
    std::error_code ec1, ec2;
    const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec1), ec1);
    const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec2), ec2);
    if (ec1 || ec2) return a.lexically_normal() == b.lexically_normal();
    return ca == cb;
}

}  // namespace core
