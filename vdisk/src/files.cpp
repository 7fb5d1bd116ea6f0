// Sector-wise conversion of image files and raw volumes: encrypt, decrypt, re-key, with
// progress callbacks per 64 KiB chunk (the chunk loop itself is in run_pipeline.cpp).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "core/file_io.h"
#include "core/wipe.h"
#include "diskcrypto/sector_cipher.h"
#include "frame.h"
#include "run_pipeline.h"
#include "runs.h"

namespace tessarin {
namespace {

std::mutex gCallbackLock;
Callbacks gCallbacks;

}  // namespace

void setCallbacks(const Callbacks& c) {
    std::lock_guard lock(gCallbackLock);
    gCallbacks = c;
}

Callbacks callbacks() {
    std::lock_guard lock(gCallbackLock);
    return gCallbacks;
}

int32_t roundPercent(uint64_t processed, uint64_t total) {
    if (total == 0) total = 1;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(processed) * 100;
    uint64_t q = static_cast<uint64_t>(scaled / total);
    const unsigned __int128 r2 = (scaled % total) * 2;
    if (r2 > total || (r2 == total && (q & 1))) ++q;
    return static_cast<int32_t>(q);
}

namespace {

// A bare drive letter with its colon names the volume at that letter.
bool isVolumeName(const std::string& path) {
    return path.size() == 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The path to open for a name the caller gives (the name itself, or a letter's volume).
std::string openPath(const std::string& name) {
    if (isVolumeName(name)) return volumePathOfLetter(name[0]);
    return name;
}

// Opens a source or destination; on failure the error text is the name as given.
bool openNamed(const std::string& name, int flags, core::UniqueFd& out) {
    const std::string path = openPath(name);
    if (path.empty()) {
        setErrorText(name, ENODEV);
        return false;
    }
    // A new output holds an image or decrypted data: for its owner only.
    core::UniqueFd fd = core::openFd(path, flags, 0600);
    if (!fd) {
        setErrorText(name);
        return false;
    }
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    out = std::move(fd);
    return true;
}

// Bytes of the file or volume behind fd; 1 when unknown or empty. For a regular file
// also its exact size.
uint64_t totalOf(int fd, bool* isRegular = nullptr, uint64_t* regularSize = nullptr) {
    struct stat st {};
    if (isRegular) *isRegular = false;
    if (regularSize) *regularSize = 0;
    if (::fstat(fd, &st) != 0) return 1;
    uint64_t total = 0;
    if (S_ISBLK(st.st_mode)) {
        if (::ioctl(fd, BLKGETSIZE64, &total) != 0) total = 0;
    } else {
        total = static_cast<uint64_t>(st.st_size);
        if (isRegular) *isRegular = S_ISREG(st.st_mode);
        if (regularSize && S_ISREG(st.st_mode)) *regularSize = total;
    }
    return total ? total : 1;
}

bool sameFile(int a, int b) {
    struct stat sa {}, sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Full write at offset; returns the bytes written (fewer on failure, errno set).
size_t writeAt(int fd, const uint8_t* buf, size_t n, uint64_t off) {
    size_t done = 0;
    core::pwriteFull(fd, buf, n, static_cast<int64_t>(off), &done);
    return done;
}

struct RunFiles {
    core::UniqueFd source;
    core::UniqueFd dest;  // empty when the run works in place on source
    bool inPlace = false;
    int out() const { return inPlace ? source.get() : dest.get(); }
};

// Puts an in-place file back into its old form after a failure at `failedAt`: the chunk
// that failed is rewritten from its saved original, the chunks before it are converted
// back, and a file that grew is cut to its old size. Returns the offset up to which the
// file is still in the new form (0 when fully restored).
uint64_t restoreInPlace(int fd, const Conversion& conv, uint64_t failedAt, const uint8_t* original,
                        size_t originalLength, uint64_t oldSize, bool regular, uint64_t& partlyEnd) {
    partlyEnd = failedAt;
    if (originalLength && writeAt(fd, original, originalLength, failedAt) != originalLength) {
        partlyEnd = failedAt + originalLength;
        return failedAt;
    }
    core::SecureBytes buf(kChunkSize);
    uint64_t pos = failedAt;
    while (pos > 0) {
        const uint64_t start = pos >= kChunkSize ? pos - kChunkSize : 0;
        const size_t len = static_cast<size_t>(pos - start);
        if (core::preadFull(fd, buf.data(), len, static_cast<int64_t>(start)) != static_cast<ssize_t>(len)) return pos;
        conv.undo(buf.data(), len / kSectorSize, start / kSectorSize);
        if (writeAt(fd, buf.data(), len, start) != len) return pos;
        pos = start;
    }
    if (regular && ::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {}
    return 0;
}

// The common run: open, start callback, chunks, finish callback. The ciphers are keyed by
// the caller's `keyUp` after the start callback, as the runs report key failures there.
template <class KeyUp>
bool runConversion(int mode, const std::string& sourceName, const std::string& destName,
                   bool forceInPlace, KeyUp keyUp) {
    RunFiles files;
    // A source that is only read is opened read-only; in place it is written too.
    const std::string sourcePath = openPath(sourceName), destPath = openPath(destName);
    bool inPlace = forceInPlace;
    if (!inPlace && !sourcePath.empty() && !destPath.empty()) {
        struct stat ss {}, ds {};
        inPlace = ::stat(sourcePath.c_str(), &ss) == 0 && ::stat(destPath.c_str(), &ds) == 0 &&
                  ss.st_dev == ds.st_dev && ss.st_ino == ds.st_ino;
    }
    if (!openNamed(sourceName, inPlace ? O_RDWR : O_RDONLY, files.source)) return false;
    if (!inPlace) {
        if (!openNamed(destName, O_RDWR | O_CREAT, files.dest)) return false;
        inPlace = sameFile(files.source.get(), files.dest.get());
        if (inPlace) {
            // The name turned out to be the source after all (made since the check):
            // work on one read-write handle.
            files.dest.reset();
            files.source.reset();
            if (!openNamed(sourceName, O_RDWR, files.source)) return false;
        }
    }
    files.inPlace = inPlace;

    bool sourceRegular = false;
    uint64_t oldSize = 0;
    const uint64_t total = totalOf(files.source.get(), &sourceRegular, &oldSize);
    const Callbacks cb = callbacks();
    if (cb.start) cb.start(mode, static_cast<int64_t>(total));

    SectorCipher first, second;
    Conversion conv{mode};
    bool ok = keyUp(first, second, conv);

    uint64_t offset = 0;
    std::string failure;
    int failureCode = 0;
    size_t originalLength = 0;  // bytes of the failed chunk saved in `original`
    core::SecureBytes original;
    auto fail = [&](const char* prefix, size_t savedLength) {
        failure = prefix;
        failureCode = errno;
        originalLength = savedLength;
        ok = false;
    };
    if (ok) {
        ChunkRunResult run = runChunks({files.source.get(), files.out(), inPlace, total}, conv, cb.progress);
        offset = run.offset;
        if (!run.ok) {
            errno = run.failureCode;
            original = std::move(run.original);
            fail(run.failure, run.originalLength);
        }
    }
    if (ok && inPlace && ::fsync(files.source.get()) != 0 && errno != EINVAL && errno != EROFS) {
        // The data may not have reached the file: treat it as a failed write of all of it.
        fail("Write Error :", 0);
    }
    if (ok && !inPlace) {
        // A destination that held more than the new data is cut, so that no old bytes
        // stay behind it.
        struct stat ds {};
        if (::fstat(files.dest.get(), &ds) == 0 && S_ISREG(ds.st_mode) &&
            static_cast<uint64_t>(ds.st_size) > offset &&
            ::ftruncate(files.dest.get(), static_cast<off_t>(offset)) != 0)
            fail("Write Error :", 0);
        // A failed close can be the first report of a failed write.
        if (ok && ::close(files.dest.release()) != 0) fail("Write Error :", 0);
    }
    if (!ok && !failure.empty()) {
        errno = failureCode;
        setErrorText(failure);
        if (inPlace && (offset > 0 || originalLength > 0)) {
            // Never leave a file half in one form and half in the other without saying so.
            std::string text = lastErrorText();
            uint64_t partlyEnd = 0;
            const uint64_t left = restoreInPlace(files.source.get(), conv, offset, original.data(),
                                                 originalLength, oldSize, sourceRegular, partlyEnd);
            if (left == 0) {
                text += " The file was put back as it was.";
            } else {
                text += " The file could not be put back: bytes 0 to " + std::to_string(left) +
                        " are converted";
                if (partlyEnd > left)
                    text += ", bytes " + std::to_string(left) + " to " + std::to_string(partlyEnd) +
                            " may be partly converted";
                text += ", the rest is unchanged.";
            }
            setLastErrorText(std::move(text));
        }
    }
    if (cb.finish) cb.finish(!ok);
    return ok;
}

}  // namespace

bool cryptFile(bool encrypt, const char* source, const char* dest, uint16_t algorithm, const char* password) {
    if (!source || !dest) {
        setErrorText("Encryption Error :", EINVAL);
        return false;
    }
    // An unknown id or a missing password would leave the data in the clear while the
    // run reports success.
    if (algorithm != dcNone && (!isCipher(algorithm) || !password)) {
        setErrorText(encrypt ? "Encryption Error :" : "Decryption Error :", EINVAL);
        return false;
    }
    if (refuseServedImage(source) || refuseServedImage(dest)) return false;
    return runConversion(encrypt ? 0 : 1, source, dest, false,
                         [&](SectorCipher& key, SectorCipher&, Conversion& conv) {
                             if (!keyCipher(key, algorithm, password,
                                            isCipher(algorithm) ? std::strlen(password) : 0))
                                 return false;
                             (encrypt ? conv.to : conv.from) = &key;
                             return true;
                         });
}

bool changePassword(const char* fileName, uint16_t algorithm, const char* oldPassword, const char* newPassword) {
    if (algorithm == dcNone || !oldPassword || !newPassword || !fileName) return false;
    if (!isCipher(algorithm)) {
        setErrorText("Encryption Error :", EINVAL);
        return false;
    }
    if (refuseServedImage(fileName)) return false;
    return runConversion(2, fileName, fileName, true,
                         [&](SectorCipher& oldKey, SectorCipher& newKey, Conversion& conv) {
                             for (auto [cipher, pw] : {std::pair{&oldKey, oldPassword}, std::pair{&newKey, newPassword}}) {
                                 if (!keyCipher(*cipher, algorithm, pw, std::strlen(pw))) return false;
                             }
                             conv.from = &oldKey;
                             conv.to = &newKey;
                             return true;
                         });
}

}  // namespace tessarin
