// File primitives: the one place where files are opened, read and written in full,
// replaced by rename and renamed without replacing. Every module that writes a file
// uses these steps instead of its own copy.
//
// Contract:
// - Descriptors are opened with O_CLOEXEC and closed by UniqueFd.
// - Full reads and writes retry on EINTR and on short transfers; a read is short only at
//   the end of the file, a write only on failure (errno set; ENOSPC when the system
//   accepted nothing).
// - NewFile writes a new file under a unique temporary name beside its target, created
//   with the caller's mode and locked (flock) while it exists under that name. commit
//   flushes the file, renames it over the target (or to a free name only) and flushes
//   the folder; an object destroyed without commit removes its temporary. With the
//   default naming (one per target) it first removes, zero-filled, the stale temporaries
//   that killed writers of the same target left; a caller with its own naming cleans up
//   its temporaries itself.
// - Temporary names are prefix + pid + "-" + 16 hex digits + suffix. A temporary is stale
//   when no one holds its lock and its process has ended (or the process now carrying
//   that number started after the file was last written); removeStaleTemporaries hands
//   such files to a wipe callback and removes them. A file that got a temporary's name by
//   a rename is kept from the rule by its owner's lock while that owner runs. A stale
//   temporary that has another name as well (a writer killed between giving its file a
//   second name and removing the first) only loses its name: under the other one it is
//   someone's file.
// - Stop points: named moments of these steps at which a test can stop the process.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream.h"

namespace core {

// A file descriptor that closes itself.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the current descriptor (keeping errno) and takes fd.
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// open(2) with O_CLOEXEC added, retried on EINTR. An empty UniqueFd (errno set) on failure.
UniqueFd openFd(const std::filesystem::path& path, int flags, mode_t mode = 0);

// Reads until count bytes or the end of the file: the bytes read, or -1 (errno set).
// done (when given) receives the bytes transferred, also those before a failure.
ssize_t readFull(int fd, void* buffer, size_t count, size_t* done = nullptr);
ssize_t preadFull(int fd, void* buffer, size_t count, int64_t offset, size_t* done = nullptr);
// Writes all count bytes: true, or false (errno set) when the write failed.
bool writeFull(int fd, const void* buffer, size_t count, size_t* done = nullptr);
bool pwriteFull(int fd, const void* buffer, size_t count, int64_t offset, size_t* done = nullptr);

// fsync of a folder, and of the folder that holds path (".": the current folder).
bool syncFolder(const std::filesystem::path& folder);
bool syncFolderOf(const std::filesystem::path& path);

// Creates folder and the folders above it that are missing, each with mode (the umask can
// only narrow it); folders that exist keep their modes. True when folder is a folder
// afterwards; false (errno set) otherwise.
bool makeFolders(const std::filesystem::path& folder, mode_t mode);

// Renames without ever replacing: false with errno EEXIST when the name is taken. Where the
// file system refuses renameat2's flag (ntfs-3g, NFS, SMB, FAT and most FUSE file systems
// answer EINVAL), the file gets the new name as a second one (link, which fails with
// EEXIST on a taken name) and then loses the old one; a run killed between the two leaves
// one file with both names ("rename-linked" stop point). Where hard links are refused too,
// the new name is first reserved with an empty file (or folder) of our own, which the
// rename replaces only while it is still ours; a run killed between the two leaves that
// empty file under the new name ("rename-reserved" stop point).
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file under from the further name to (a hard link; a symbolic link is not
// followed), never replacing: false with errno EEXIST when to is taken, and EPERM,
// EOPNOTSUPP or ENOSYS where the file system keeps one name per file (FAT, some FUSE ones).
bool addName(const std::filesystem::path& from, const std::filesystem::path& to);

// Replace by rename for a file that another writer finished (a library, a program): flushes
// from, renames it over to and flushes the folders, so that after a crash to names either
// its old file or the whole new one. from must be a regular file (a link is not followed).
// False (errno set) when it cannot be opened, flushed or renamed; to is then unchanged.
bool replaceByRename(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the file at path may be changed in its place or replaced, as opening it for
// writing would allow: false (errno set) for a file that grants no one write permission
// (a read-only file, which here not even the administrator changes) or that the caller
// may not write; true for a file that may be written and for a missing file.
bool mayChangeFile(const std::filesystem::path& path);

// Whether two paths name the same file, whatever their spelling (relative, through links,
// "." and ".." steps): the same device and inode when both exist, else the same absolute
// path after the parts that exist are resolved.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// folder / (prefix + pid + "-" + 16 random hex digits + suffix); the name is not reserved.
std::filesystem::path uniqueTempName(const std::filesystem::path& folder, std::string_view prefix,
                                     std::string_view suffix);

// The naming of a caller's temporaries; empty prefix: "." + target name + "." and ".tmp".
struct TempNaming {
    std::string prefix;
    std::string suffix;
};

// A new file beside target. Raises StreamError when the temporary cannot be created.
class NewFile {
public:
    NewFile(const std::filesystem::path& target, mode_t mode, TempNaming naming = {});
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Read-write stream over the temporary, at position 0.
    FileStream& stream() { return *stream_; }
    int fd() const { return stream_ ? stream_->fd() : -1; }
    const std::filesystem::path& tempPath() const noexcept { return temp_; }
    const std::filesystem::path& target() const noexcept { return target_; }

    // Flushes the file, renames it over the target, flushes the folder.
    void commitReplace();
    // Like commitReplace, but the target name must be free (StreamError with EEXIST if not).
    void commitNoReplace();
    // Like commitReplace, but the names are exchanged in one step: the new file takes the
    // target's name and the old target file takes the temporary's, so that the old file
    // keeps a name (one that the stale rule finds) until its owner is done with it. From
    // then on the old file under tempPath() is the caller's; this object forgets it. False
    // (errno EINVAL, ENOSYS or EOPNOTSUPP, nothing changed, the object as before) where the
    // file system cannot exchange names.
    bool commitExchange();
    // Removes the temporary (also done by the destructor without a commit).
    void abort() noexcept;

private:
    enum class Commit { Replace, NoReplace, Exchange };
    bool commit(Commit how);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::unique_ptr<FileStream> stream_;
    bool open_ = false;  // the temporary exists under its name
};

// Writes bytes to a new file that then replaces path. Raises StreamError.
void replaceFileContents(const std::filesystem::path& path, const void* data, size_t size,
                         mode_t mode);

// Whether name has the form prefix + digits + "-" + 16 hex digits + suffix; pid receives
// the digits.
bool isTempName(std::string_view name, std::string_view prefix, std::string_view suffix,
                pid_t* pid = nullptr);
// Whether name has the form "." + any name + "." + digits + "-" + 16 hex digits + suffix
// (NewFile's default naming for some file).
bool isTempNameOfAnyFile(std::string_view name, std::string_view suffix, pid_t* pid = nullptr);

// For every stale temporary of this naming in folder (a regular file, its writer gone,
// no lock held on it): wipe(fd, size) with the file open read-write and locked, then the
// name is removed; a file with other names besides is not wiped, only that name removed
// (the ".fuse_hidden" names that FUSE file systems such as ntfs-3g give an open file that
// lost its name until it is closed do not count). A temporary whose process still runs, or that someone holds locked, is
// left alone. Returns the paths removed.
using TempWipe = std::function<void(int fd, int64_t size)>;
std::vector<std::filesystem::path> removeStaleTemporaries(const std::filesystem::path& folder,
                                                          std::string_view prefix,
                                                          std::string_view suffix,
                                                          const TempWipe& wipe);

// Like removeStaleTemporaries, for the temporaries of every file of folder in NewFile's
// default naming ("." + name + "." + pid + "-" + 16 hex digits + suffix, any name).
std::vector<std::filesystem::path> removeStaleTemporariesOfAnyFile(const std::filesystem::path& folder,
                                                                   std::string_view suffix, const TempWipe& wipe);

// Like removeStaleTemporaries, for temporaries that may still be needed: handle(fd, size,
// path) gets each stale one open read-write and locked (also one with other names: the
// handler decides), and its name is removed only when handle returns true. Returns the paths removed.
using StaleHandler = std::function<bool(int fd, int64_t size, const std::filesystem::path& path)>;
std::vector<std::filesystem::path> handleStaleTemporaries(const std::filesystem::path& folder,
                                                          std::string_view prefix,
                                                          std::string_view suffix,
                                                          const StaleHandler& handle);

// Whether the file system holding path writes changed blocks to new places (copy on write:
// btrfs, ZFS, bcachefs, NILFS), so that overwriting a file cannot erase what it held.
bool copiesOnWrite(const std::filesystem::path& path);

// Stop points. The file steps call stopPoint at named moments ("new-file-created",
// "new-file-complete" before the rename, "new-file-committed" after it; callers add their
// own). A test sets a hook that stops the process there (for example _exit in a child)
// to look at the files a kill at that moment leaves. Without a hook this costs a load.
using StopPointHook = std::function<void(std::string_view point, const std::filesystem::path& file)>;
void setStopPointHook(StopPointHook hook);
void stopPoint(std::string_view point, const std::filesystem::path& file);

// Test seam: makes these steps meet a file system that refuses renameat2's flags
// (RENAME_NOREPLACE and RENAME_EXCHANGE fail with EINVAL), and with RenameFlagsAndLinks
// one that refuses hard links as well (EPERM), so that the roads taken there are tested on
// any file system. The programs never set it.
enum class Refusal { None, RenameFlags, RenameFlagsAndLinks };
void setRefusalForTests(Refusal refusal);

}  // namespace core
