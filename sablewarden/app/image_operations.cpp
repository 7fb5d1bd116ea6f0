#include "app/image_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <vector>

#include "app/create_model.h"
#include "common/file_wipe.h"
#include "core/file_io.h"

namespace sablewarden::app {
namespace {

namespace fs = std::filesystem;

fs::path pathOf(const QString& name) { return fs::path(QFile::encodeName(name).toStdString()); }
QString nameOf(const fs::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

QString folderOf(const QString& name) { return QFileInfo(name).absolutePath(); }

int64_t sizeOf(const QString& name) {
    struct stat st {};
    if (::stat(QFile::encodeName(name).constData(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

constexpr int64_t kTrailer = 16;
constexpr int64_t kSector = 512;

// Temporaries of an image lie beside it: "." + name + "." + pid-hex + suffix. While written
// they end in ".tmp" (core's default naming, so that those of older runs are found too); a
// complete new image that is to be copied over its image ends in ".new".
constexpr const char* kWorkSuffix = ".tmp";
constexpr const char* kMarkedSuffix = ".new";
// Longest image name that goes whole into a temporary's name (core's NewFile cuts longer
// ones so that names stay within 255 bytes). A marked image must name its image exactly.
constexpr size_t kWholeName = 200;

fs::path absoluteOf(const QString& image) { return pathOf(QFileInfo(image).absoluteFilePath()); }

std::string prefixOf(const fs::path& image) {
    std::string leaf = image.filename().string();
    if (leaf.size() > kWholeName) leaf.resize(kWholeName);
    return "." + leaf + ".";
}

// Whether a marked copy of image could be found again from its name.
bool markable(const fs::path& image) { return image.filename().string().size() <= kWholeName; }

// ---- the mark of a marked copy ----
//
// The 16 hex digits of a marked copy's name record the image it was made from, so that it
// is copied over no other file that later takes the image's name: the upper 32 bits the
// file itself (device, inode number, birth time where the file system keeps one), the
// lower 32 its state when the copy was marked (size, last change of its data). A marked
// copy is finished only over the same file, and only while it is as it was marked or once
// its first page holds what the copy begins with (the copy over it had begun).

uint32_t mix32(std::initializer_list<uint64_t> values) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const uint64_t v : values) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 27;
    }
    return static_cast<uint32_t>(h ^ (h >> 32));
}

struct ImageMark {
    uint32_t file = 0, state = 0;
    uint64_t value() const { return (uint64_t(file) << 32) | state; }
};

std::optional<ImageMark> markOf(const fs::path& image) {
    struct statx st {};
    if (::statx(AT_FDCWD, image.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 || !S_ISREG(st.stx_mode))
        return std::nullopt;
    const bool born = (st.stx_mask & STATX_BTIME) != 0;
    ImageMark m;
    m.file = mix32({uint64_t(st.stx_dev_major) << 32 | st.stx_dev_minor, st.stx_ino,
                    born ? uint64_t(st.stx_btime.tv_sec) : 0, born ? st.stx_btime.tv_nsec : 0u});
    m.state = mix32({st.stx_size, uint64_t(st.stx_mtime.tv_sec), st.stx_mtime.tv_nsec});
    return m;
}

fs::path markedName(const fs::path& image, const ImageMark& mark, int64_t pid = ::getpid()) {
    static const char hex[] = "0123456789abcdef";
    std::string digits;
    for (int shift = 60; shift >= 0; shift -= 4) digits += hex[(mark.value() >> shift) & 15];
    return image.parent_path() / (prefixOf(image) + std::to_string(pid) + "-" + digits + kMarkedSuffix);
}

std::optional<ImageMark> markIn(const fs::path& marked) {
    const std::string name = marked.filename().string();
    const size_t end = name.size() - std::strlen(kMarkedSuffix);
    if (name.size() < std::strlen(kMarkedSuffix) + 17) return std::nullopt;
    const uint64_t v = std::strtoull(name.substr(end - 16, 16).c_str(), nullptr, 16);
    return ImageMark{uint32_t(v >> 32), uint32_t(v)};
}

// Whether the first page of image holds what the marked copy (open as fd) begins with.
bool copyBegun(int fd, const fs::path& image) {
    std::vector<unsigned char> a(4096), b(4096);
    core::UniqueFd in = core::openFd(image, O_RDONLY);
    if (!in) return false;
    const ssize_t n = core::preadFull(fd, a.data(), a.size(), 0);
    return n > 0 && core::preadFull(in.get(), b.data(), b.size(), 0) == n &&
           std::equal(a.begin(), a.begin() + n, b.begin());
}

// Whether the marked copy (open as fd) belongs to the file under image's name now.
bool belongsTo(int fd, const fs::path& marked, const fs::path& image) {
    const auto recorded = markIn(marked);
    const auto now = markOf(image);
    if (!recorded || !now || recorded->file != now->file) return false;
    return recorded->state == now->state || copyBegun(fd, image);
}

// Overwrites what a temporary holds (it may be plain data) before it goes.
void wipeOpen(int fd, int64_t size) { common::OverwriteOpenFile(fd, size, common::kReleasePasses); }

void discard(core::NewFile& file) {
    struct stat st {};
    if (file.fd() >= 0 && ::fstat(file.fd(), &st) == 0) wipeOpen(file.fd(), st.st_size);
    file.abort();
}

// Copies the first count bytes of from to the same place in to. afterFirstBlock is called
// once the first block is written.
bool copyBytes(int from, int to, int64_t count, const std::function<void()>& afterFirstBlock = {}) {
    std::vector<unsigned char> buf(1 << 20);
    for (int64_t offset = 0; offset < count;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), count - offset));
        if (core::preadFull(from, buf.data(), n, offset) != static_cast<ssize_t>(n)) return false;
        if (!core::pwriteFull(to, buf.data(), n, offset)) return false;
        if (offset == 0 && afterFirstBlock) afterFirstBlock();
        offset += static_cast<int64_t>(n);
    }
    return true;
}

// Writes a new file beside target with build(temporary's name, its descriptor); when that
// succeeds the file is flushed and renamed over target, and the folder flushed. Otherwise
// the temporary is overwritten and removed, and target is left as it was.
bool writeAndReplace(const fs::path& target, const std::function<bool(const QString&, int)>& build) {
    try {
        core::NewFile out(target, 0600);
        if (!build(nameOf(out.tempPath()), out.fd())) {
            discard(out);
            return false;
        }
        out.commitReplace();
        return true;
    } catch (const core::StreamError&) {
        return false;
    }
}

// Copies the marked new image (open as fd, size bytes) over image's own blocks, cuts the
// image to that size and flushes it. The marked copy is left for the caller to remove.
bool overwriteWith(int fd, int64_t size, const fs::path& image) {
    core::UniqueFd out = core::openFd(image, O_WRONLY);
    struct stat st {};
    if (!out || ::fstat(out.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Every command's new image is at least as long as the old one, so cutting frees no
    // old blocks.
    const bool ok = copyBytes(fd, out.get(), size, [&] { core::stopPoint(kStopImageOverwriting, image); }) &&
                    ::ftruncate(out.get(), size) == 0 && ::fsync(out.get()) == 0;
    if (ok) core::stopPoint(kStopImageOverwritten, image);
    return ok;
}

}  // namespace

QString markedCopyName(const QString& image, int64_t pid) {
    const fs::path abs = absoluteOf(image);
    const std::optional<ImageMark> mark = markOf(abs);
    return mark ? nameOf(markedName(abs, *mark, pid)) : QString();
}

bool cutInfoTrailer(const QString& fileName) {
    core::UniqueFd fd = core::openFd(pathOf(fileName), O_RDWR);
    if (!fd) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 16) return false;
    return ::ftruncate(fd.get(), st.st_size - 16) == 0 && ::fsync(fd.get()) == 0;
}

ImageOperations::ImageOperations(DiskLibrary& library, std::function<bool(const QString&)> isMounted,
                                 std::function<int64_t(const QString&)> freeBytes)
    : library_(library), isMounted_(std::move(isMounted)), freeBytes_(std::move(freeBytes)) {
    if (!freeBytes_) freeBytes_ = [](const QString& folder) {
        const FreeSpace f = freeSpaceFor(folder + QStringLiteral("/x"));
        return f.known ? f.bytes : int64_t(0);
    };
}

bool ImageOperations::sameImage(const QString& a, const QString& b) {
    return core::sameFile(pathOf(a), pathOf(b));
}

bool ImageOperations::roomFor(const QString& folder, int64_t bytes) const {
    // the converted file, rounded up to whole sectors, plus its trailer; and for the old
    // file, which may grow by as much while the copy still exists, two blocks more
    return freeBytes_(folder) >= bytes + kSector + kTrailer + 8192;
}

bool ImageOperations::convertsInPlace(const QString& image) const {
    const int64_t size = sizeOf(image);
    return size >= 0 && (!roomFor(folderOf(image), size) || !markable(absoluteOf(image)));
}

Interrupted ImageOperations::finishInterrupted(const QString& image) const {
    Interrupted out;
    if (image.isEmpty()) return out;
    const fs::path abs = absoluteOf(image);
    const fs::path folder = abs.parent_path();
    const std::string prefix = prefixOf(abs);
    // The work files of killed runs in the folder, of this image or another (a decryption
    // into another file leaves its plain image there).
    core::removeStaleTemporariesOfAnyFile(folder, kWorkSuffix, wipeOpen);
    if (!markable(abs)) return out;
    core::handleStaleTemporaries(folder, prefix, kMarkedSuffix, [&](int fd, int64_t size, const fs::path& marked) {
        // Made from another file than the one under the image's name now (an image put
        // back from a backup, a new one of that name): both stay, and the user is told.
        if (!belongsTo(fd, marked, abs)) {
            out.kept << nameOf(marked);
            return false;
        }
        // A mounted image is not written under the daemon; the copy waits for the next time.
        if (isMounted_ && isMounted_(image)) return false;
        if (!overwriteWith(fd, size, abs)) return false;
        out.finished << image;
        return true;
    });
    return out;
}

// Makes the new image with build (the temporary's name and descriptor) beside image, marks
// it complete and copies it over image; see the header.
bool ImageOperations::replaceInPlace(const QString& image, const std::function<bool(const QString&, int)>& build,
                                     ImageOutcome& out) const {
    const fs::path abs = absoluteOf(image);
    const std::string prefix = prefixOf(abs);
    const std::optional<ImageMark> mark = markOf(abs);
    if (!mark) return false;
    const fs::path marked = markedName(abs, *mark);
    try {
        core::NewFile work(marked, 0600, core::TempNaming{prefix, kWorkSuffix});
        if (!build(nameOf(work.tempPath()), work.fd())) {
            discard(work);
            return false;
        }
        // The image must still be the one the new image was made from and the mark records.
        const std::optional<ImageMark> now = markOf(abs);
        if (!now || now->value() != mark->value()) {
            discard(work);
            out.details = QStringLiteral("%1 changed while it was converted; it was left as it was.").arg(image);
            return false;
        }
        work.commitNoReplace();
    } catch (const core::StreamError&) {
        return false;
    }
    core::stopPoint(kStopImageMarked, marked);
    out.oldContentsMayRemain = core::copiesOnWrite(abs);
    core::UniqueFd in = core::openFd(marked, O_RDONLY);
    struct stat st {};
    if (in && ::fstat(in.get(), &st) == 0 && overwriteWith(in.get(), st.st_size, abs)) {
        in.reset();
        ::unlink(marked.c_str());
        core::syncFolderOf(marked);
        return true;
    }
    // The old file could not be overwritten (in part or at all): the complete new image
    // takes its name instead, so that nothing is lost.
    in.reset();
    if (core::replaceByRename(marked, abs)) {
        out.details = QStringLiteral("%1 was converted, but its old contents could not be overwritten.").arg(image);
        out.oldContentsMayRemain = true;
        return true;
    }
    out.details = QStringLiteral("%1 could not be converted; the new image is kept as %2.")
                      .arg(image, nameOf(marked));
    return false;
}

// Finishes what killed runs left of the command's files first. When that changed one of
// them, the command stops: what the user asked for may no longer fit the file.
bool ImageOperations::finishedFirst(const QString& a, const QString& b, ImageOutcome& out) const {
    Interrupted first = finishInterrupted(a);
    if (!b.isEmpty() && !sameImage(a, b)) {
        const Interrupted second = finishInterrupted(b);
        first.finished << second.finished;
        first.kept << second.kept;
    }
    out.keptCopies = first.kept;
    const QStringList& done = first.finished;
    if (done.isEmpty()) return false;
    out.result = ImageResult::FileError;
    out.details = QStringLiteral("An interrupted conversion of %1 was finished first; nothing else was done.")
                      .arg(done.join(QStringLiteral(", ")));
    return true;
}

ImageOutcome ImageOperations::encrypt(const QString& source, const QString& target, AlgorithmId algorithm,
                                      std::optional<std::string_view> password) {
    ImageOutcome out;
    if (isMounted_ && isMounted_(source)) {
        out.result = ImageResult::Mounted;
        return out;
    }
    const std::string_view pw = password.value_or(std::string_view());
    if (algorithm != 0 && checkImagePassword(pw) != PasswordProblem::None) {
        out.result = ImageResult::BadPassword;
        return out;
    }
    if (finishedFirst(source, target, out)) return out;
    const int64_t size = sizeOf(source);
    if (size < 0 || !targetFolderExists(target)) return out;
    out.inPlace = sameImage(source, target);
    const std::optional<std::string_view> trailerPw = algorithm != 0 ? password : std::nullopt;
    const auto build = [&](const QString& temp, int) {
        return library_.EncryptFile(source, temp, algorithm, pw) &&
               library_.AddEncryptionInfo(temp, algorithm & 7, trailerPw);
    };
    if (!out.inPlace) {
        out.viaTemporary = true;
        if (!writeAndReplace(pathOf(target), build)) return out;
    } else if (!convertsInPlace(target)) {
        out.viaTemporary = true;
        if (!replaceInPlace(target, build, out)) return out;
    } else {
        // No room for a second copy: the library converts the file where it is and puts
        // it back when it fails.
        out.oldContentsMayRemain = core::copiesOnWrite(absoluteOf(target));
        if (!library_.EncryptFile(source, target, algorithm, pw)) return out;
        if (!library_.AddEncryptionInfo(target, algorithm & 7, trailerPw)) {
            out.details = QStringLiteral("The image was encrypted but its info trailer could not be written.");
            return out;
        }
    }
    out.result = ImageResult::Done;
    return out;
}

AlgorithmId ImageOperations::encryptedAndFree(const QString& image, std::string_view password,
                                              ImageOutcome& out) const {
    if (isMounted_ && isMounted_(image)) {
        out.result = ImageResult::Mounted;
        return 0;
    }
    const AlgorithmId algorithm = library_.GetFileEncryption(image, password);
    if (algorithm == 0) out.result = ImageResult::NotEncrypted;
    return algorithm;
}

ImageOutcome ImageOperations::decrypt(const QString& source, const QString& target, std::string_view password) {
    ImageOutcome out;
    if (finishedFirst(source, target, out)) return out;
    const AlgorithmId algorithm = encryptedAndFree(source, password, out);
    if (algorithm == 0) return out;
    const int64_t size = sizeOf(source);
    if (size < kTrailer || !targetFolderExists(target)) return out;
    out.inPlace = sameImage(source, target);
    out.viaTemporary = !out.inPlace || roomFor(folderOf(target), size);
    const int64_t plainSize = size - kTrailer;
    // The source keeps its trailer until the plain image has taken its place.
    const bool wholeSectors = plainSize % kSector == 0;
    if (out.viaTemporary) {
        const bool ok = writeAndReplace(pathOf(target), [&](const QString& temp, int fd) {
            if (wholeSectors) {
                // The trailer comes out as one more (meaningless) sector: cut it.
                return library_.DecryptFile(source, temp, algorithm, password) && ::ftruncate(fd, plainSize) == 0;
            }
            // The trailer shares a sector with the data: decrypt a copy of the sectors alone.
            core::UniqueFd in = core::openFd(pathOf(source), O_RDONLY);
            return in && copyBytes(in.get(), fd, plainSize) && library_.DecryptFile(temp, temp, algorithm, password);
        });
        if (ok) out.result = ImageResult::Done;
        return out;
    }
    // No room for a copy: the library converts the file where it is (and puts it back
    // when it fails).
    if (wholeSectors) {
        if (library_.DecryptFile(source, source, algorithm, password)) {
            core::UniqueFd fd = core::openFd(pathOf(source), O_WRONLY);
            if (fd && ::ftruncate(fd.get(), plainSize) == 0 && ::fsync(fd.get()) == 0) out.result = ImageResult::Done;
            else out.details = QStringLiteral("%1 was decrypted, but its last sector could not be cut.").arg(source);
        }
        return out;
    }
    if (!cutInfoTrailer(source)) return out;
    const bool ok = library_.DecryptFile(source, source, algorithm, password);
    if (!ok && !library_.AddEncryptionInfo(source, algorithm & 7, password)) {
        out.trailerRestored = false;
        out.details = QStringLiteral("The info trailer of %1 could not be written back; the image mounts with "
                                     "its password and algorithm %2 only when they are given by hand.")
                          .arg(source)
                          .arg(algorithm);
    }
    if (ok) out.result = ImageResult::Done;
    return out;
}

ImageOutcome ImageOperations::changePassword(const QString& image, std::string_view oldPassword,
                                             std::string_view newPassword) {
    ImageOutcome out;
    out.inPlace = true;
    if (finishedFirst(image, QString(), out)) return out;
    const AlgorithmId algorithm = encryptedAndFree(image, oldPassword, out);
    if (algorithm == 0) return out;
    if (checkImagePassword(newPassword) != PasswordProblem::None) {
        out.result = ImageResult::BadPassword;
        return out;
    }
    const int64_t size = sizeOf(image);
    if (size < kTrailer) return out;
    if (!convertsInPlace(image)) {
        // Re-key a copy of the sectors; the finished copy is then written over the image.
        out.viaTemporary = true;
        const bool ok = replaceInPlace(
            image,
            [&](const QString& temp, int fd) {
                core::UniqueFd in = core::openFd(pathOf(image), O_RDONLY);
                return in && copyBytes(in.get(), fd, size - kTrailer) &&
                       library_.ChangePassword(temp, algorithm, oldPassword, newPassword) &&
                       library_.AddEncryptionInfo(temp, algorithm & 7, newPassword);
            },
            out);
        if (ok) out.result = ImageResult::Done;
        return out;
    }
    out.oldContentsMayRemain = core::copiesOnWrite(absoluteOf(image));
    if (!cutInfoTrailer(image)) return out;
    const bool ok = library_.ChangePassword(image, algorithm, oldPassword, newPassword);
    // Failed: the library put the sectors back under the old key, so the old trailer goes
    // back; done: the new one.
    if (!library_.AddEncryptionInfo(image, algorithm & 7, ok ? newPassword : oldPassword)) {
        out.trailerRestored = false;
        out.details = QStringLiteral("The info trailer of %1 could not be written.").arg(image);
    }
    if (ok) out.result = ImageResult::Done;
    return out;
}

}  // namespace sablewarden::app
