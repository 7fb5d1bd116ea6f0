#include "app/image_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "app/create_model.h"
#include "core/file_io.h"

namespace sablewarden::app {
namespace {

namespace fs = std::filesystem;

fs::path pathOf(const QString& name) { return fs::path(QFile::encodeName(name).toStdString()); }

QString folderOf(const QString& name) { return QFileInfo(name).absolutePath(); }

int64_t sizeOf(const QString& name) {
    struct stat st {};
    if (::stat(QFile::encodeName(name).constData(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// A fresh name beside target for the new file.
QString temporaryBeside(const QString& target) {
    const fs::path t = pathOf(QFileInfo(target).absoluteFilePath());
    const fs::path p = core::uniqueTempName(t.parent_path(), "." + t.filename().string() + ".", ".tmp");
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
}

void removeFile(const QString& name) {
    std::error_code ec;
    fs::remove(pathOf(name), ec);
}

// Renames the finished file over target and makes the rename durable.
bool replaceWith(const QString& temporary, const QString& target) {
    std::error_code ec;
    fs::rename(pathOf(temporary), pathOf(target), ec);
    if (ec) return false;
    core::syncFolderOf(pathOf(target));
    return true;
}

// A copy of source at dest (a new file of mode 0600).
bool copyFile(const QString& source, const QString& dest) {
    core::UniqueFd in = core::openFd(pathOf(source), O_RDONLY);
    if (!in) return false;
    core::UniqueFd out = core::openFd(pathOf(dest), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (!out) return false;
    std::vector<unsigned char> buf(1 << 20);
    for (;;) {
        const ssize_t n = core::readFull(in.get(), buf.data(), buf.size());
        if (n < 0) return false;
        if (n == 0) break;
        if (!core::writeFull(out.get(), buf.data(), static_cast<size_t>(n))) return false;
        if (static_cast<size_t>(n) < buf.size()) break;
    }
    return ::fsync(out.get()) == 0 && ::close(out.release()) == 0;
}

}  // namespace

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
    // the converted file, rounded up to whole sectors, plus its trailer
    return freeBytes_(folder) >= bytes + 512 + 16;
}

bool ImageOperations::convertsInPlace(const QString& image) const {
    const int64_t size = sizeOf(image);
    return size >= 0 && !roomFor(folderOf(image), size);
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
    const int64_t size = sizeOf(source);
    if (size < 0 || !targetFolderExists(target)) return out;
    out.inPlace = sameImage(source, target);
    const std::optional<std::string_view> trailerPw = algorithm != 0 ? password : std::nullopt;
    if (!out.inPlace || roomFor(folderOf(target), size)) {
        out.viaTemporary = true;
        const QString temp = temporaryBeside(target);
        const bool ok = library_.EncryptFile(source, temp, algorithm, pw) &&
                        library_.AddEncryptionInfo(temp, algorithm & 7, trailerPw) && replaceWith(temp, target);
        if (!ok) {
            removeFile(temp);
            return out;
        }
    } else {
        // No room for a second copy: the library converts the file where it is and puts
        // it back when it fails.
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
    const AlgorithmId algorithm = encryptedAndFree(source, password, out);
    if (algorithm == 0) return out;
    const int64_t size = sizeOf(source);
    if (size < 16 || !targetFolderExists(target)) return out;
    out.inPlace = sameImage(source, target);
    const bool viaTemp = !out.inPlace || roomFor(folderOf(target), size);
    out.viaTemporary = viaTemp;
    if (!cutInfoTrailer(source)) return out;
    bool ok = false;
    if (viaTemp) {
        const QString temp = temporaryBeside(target);
        ok = library_.DecryptFile(source, temp, algorithm, password) && replaceWith(temp, target);
        if (!ok) removeFile(temp);
    } else {
        ok = library_.DecryptFile(source, source, algorithm, password);
    }
    // The source stays encrypted unless it was itself turned into the plain image: give
    // it its trailer back, whatever the run did.
    const bool sourceStillEncrypted = !ok || !out.inPlace;
    if (sourceStillEncrypted && !library_.AddEncryptionInfo(source, algorithm & 7, password)) {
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
    const AlgorithmId algorithm = encryptedAndFree(image, oldPassword, out);
    if (algorithm == 0) return out;
    if (checkImagePassword(newPassword) != PasswordProblem::None) {
        out.result = ImageResult::BadPassword;
        return out;
    }
    const int64_t size = sizeOf(image);
    if (size < 16) return out;
    if (roomFor(folderOf(image), size)) {
        // Re-key a copy; the image is replaced only by the finished copy.
        out.viaTemporary = true;
        const QString temp = temporaryBeside(image);
        const bool ok = copyFile(image, temp) && cutInfoTrailer(temp) &&
                        library_.ChangePassword(temp, algorithm, oldPassword, newPassword) &&
                        library_.AddEncryptionInfo(temp, algorithm & 7, newPassword) && replaceWith(temp, image);
        if (!ok) {
            removeFile(temp);
            return out;
        }
        out.result = ImageResult::Done;
        return out;
    }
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
