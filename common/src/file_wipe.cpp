#include "common/file_wipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "common/system_error_text.h"
#include "core/file_io.h"
#include "core/random.h"
#include "core/wipe.h"

namespace common {

namespace {

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

WipeResult outcome(WipeOutcome o, std::string leftAs = {}) { return WipeResult{o, std::move(leftAs), 0}; }
// A failure of the system call just made, with its reason.
WipeResult failure(WipeOutcome o, std::string leftAs = {}) {
    const int error = errno;
    return WipeResult{o, std::move(leftAs), error};
}

// Gives the emptied file a random name of the same shape, so its old name is gone from the
// folder too; the name it has afterwards.
std::string renameAtRandom(const std::string& path) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string renamed = RandomWipeName(path);
        if (renamed == path) break;  // a name of dots only
        if (core::renameNoReplace(path, renamed)) return renamed;
        if (errno != EEXIST) break;
    }
    return path;
}

}  // namespace

std::string RandomWipeName(const std::string& path) {
    const auto slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string renamed = path;
    for (size_t i = nameStart; i < renamed.size(); ++i)
        if (renamed[i] != '.') renamed[i] = static_cast<char>('a' + core::randomBelow(26));
    return renamed;
}

bool HasOtherHardLinks(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

bool OverwriteOpenFile(int fd, int64_t size, WipePasses passes, const WipeCallbacks& cb) {
    std::vector<uint8_t> buf(kWipeBlockSize);
    const uint8_t value = static_cast<uint8_t>(core::randomBelow(256));
    int number = 0;
    for (const WipePass pass : passes) {
        ++number;
        for (int64_t offset = 0; offset < size; offset += static_cast<int64_t>(kWipeBlockSize)) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kWipeBlockSize), size - offset));
            switch (pass) {
            case WipePass::Invert:
                if (core::preadFull(fd, buf.data(), n, offset) != static_cast<ssize_t>(n)) return false;
                for (size_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(~buf[i]);
                break;
            case WipePass::Value:
                std::fill_n(buf.begin(), n, value);
                break;
            case WipePass::Random:
                core::randomBytes(buf.data(), n);
                break;
            }
            if (!core::pwriteFull(fd, buf.data(), n, offset)) return false;
            core::stopPoint("overwrite-block", {});
            if (cb.blockWritten) cb.blockWritten(number, offset, buf.data(), n);
        }
        // Each pattern reaches the disk before the next one is written over it.
        if (::fdatasync(fd) != 0) return false;
        if (cb.passDone) cb.passDone(number);
    }
    core::secureWipe(buf);
    return true;
}

WipeResult WipeFile(const std::string& path, const WipeOptions& options, const WipeCallbacks& cb) {
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) return outcome(WipeOutcome::Missing);
    if (S_ISLNK(before.st_mode)) {
        if (!options.removeLinks) return outcome(WipeOutcome::SymbolicLink);
        // The link goes; what it points to is not ours to touch.
        if (::unlink(path.c_str()) != 0) return failure(WipeOutcome::RemoveFailed, path);
        core::syncFolderOf(path);
        return outcome(WipeOutcome::LinkRemoved);
    }
    if (!S_ISREG(before.st_mode)) return outcome(WipeOutcome::NotRegular);
    if (before.st_nlink > 1 && !options.allowHardLinked) return outcome(WipeOutcome::HardLinked);

    // The read-only state: the owner may always write his own file.
    if ((before.st_mode & S_IWUSR) == 0)
        ::fchmodat(AT_FDCWD, path.c_str(), (before.st_mode & 07777) | S_IWUSR, 0);
    // O_NONBLOCK: a FIFO put in the file's place since the look is not waited on.
    core::UniqueFd fd = core::openFd(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | (options.writeThrough ? O_DSYNC : 0));
    if (!fd) return failure(WipeOutcome::OpenFailed);  // e.g. an immutable file: EPERM
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) return failure(WipeOutcome::OpenFailed);
    if (!S_ISREG(opened.st_mode) || !sameInode(before, opened)) return outcome(WipeOutcome::OpenFailed);
    // A name added since the look counts as well.
    if (opened.st_nlink > 1 && !options.allowHardLinked) return outcome(WipeOutcome::HardLinked);

    if (cb.opened) cb.opened(opened.st_size);
    if (!OverwriteOpenFile(fd.get(), opened.st_size, options.passes, cb)) return failure(WipeOutcome::OverwriteFailed);
    if (::ftruncate(fd.get(), 0) != 0 || ::fsync(fd.get()) != 0) return failure(WipeOutcome::OverwriteFailed);
    fd.reset();
    if (cb.truncated) cb.truncated();

    const std::string current = renameAtRandom(path);
    if (::unlink(current.c_str()) != 0) return failure(WipeOutcome::RemoveFailed, current);
    core::syncFolderOf(current);
    return outcome(WipeOutcome::Deleted);
}

std::string NotWipedLine(const std::string& path, const WipeResult& result,
                         const std::function<std::string(int)>& text) {
    // what the system gave as the reason, where it gave one
    const std::string why = result.error != 0 ? ": " + SystemErrorText(text, result.error) : std::string();
    if (!result.leftAs.empty()) return result.leftAs + " (" + text(wipe_text::kLeftAs) + why + ")";
    int reason = wipe_text::kNotWiped;
    if (result.outcome == WipeOutcome::NotRegular || result.outcome == WipeOutcome::SymbolicLink)
        reason = wipe_text::kNotRegular;
    else if (result.outcome == WipeOutcome::HardLinked)
        reason = wipe_text::kHardLinked;
    return path + " (" + text(reason) + why + ")";
}

}  // namespace common
