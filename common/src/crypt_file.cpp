#include "common/crypt_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/background_flush.h"
#include "common/file_wipe.h"
#include "core/bytes.h"
#include "core/file_io.h"

namespace common {

namespace {

// The new file of a run, beside its final name; the naming is the one that
// RemoveStaleTemporaries looks for.
core::NewFile newFileBeside(const std::string& finalName) {
    return core::NewFile(finalName, 0600, core::TempNaming{kTempPrefix, kTempSuffix});
}

// The coded body goes into the new file through this stream. Each time another
// kWritebackStep bytes are in, the kernel is asked to start writing them to the disk
// (without waiting), and a flush of the file is asked of a thread of its own, so that the
// disk (and the cache of the disk) works while the next blocks are coded and the flush
// before the rename finds little left to do. Only that flush makes the file durable; this
// merely does the same work earlier. A failure of either fails the file: the start of the
// writeback fails the write, a flush fails finish().
class EarlyWriteback final : public core::Stream {
public:
    EarlyWriteback(core::FileStream& file, const std::filesystem::path& path)
        : file_(file), path_(path), started_(file.position()), flush_([fd = file.fd()] {
              return ::fdatasync(fd) == 0 ? 0 : errno;
          }) {}

    // Before the new file is committed: waits for the flush under way and raises what a
    // flush met (the file's error state may already be consumed by it, so the final flush
    // could not be relied on to report it).
    void finish() {
        if (const int err = flush_.finish())
            throw core::StreamError("cannot flush " + path_.string() + ": " + std::strerror(err), err);
    }

    int64_t size() const override { return file_.size(); }
    int64_t position() const override { return file_.position(); }
    int64_t seek(int64_t offset, core::SeekOrigin origin) override { return file_.seek(offset, origin); }
    size_t read(void* buffer, size_t count) override { return file_.read(buffer, count); }
    void setSize(int64_t newSize) override { file_.setSize(newSize); }
    int lastError() const noexcept override { return error_ ? error_ : file_.lastError(); }
    size_t write(const void* buffer, size_t count) override {
        error_ = 0;
        const size_t done = file_.write(buffer, count);
        if (done != count || !supported_) return done;
        // Whole steps up to the end of what was written; what is written again before
        // them after a seek back is left to the flush.
        const int64_t end = file_.position() / kWritebackStep * kWritebackStep;
        if (end - started_ < kWritebackStep) return done;
        if (::sync_file_range(file_.fd(), started_, end - started_, SYNC_FILE_RANGE_WRITE) != 0) {
            if (errno == EINVAL || errno == ENOSYS || errno == ESPIPE || errno == EOPNOTSUPP) {
                supported_ = false;  // not for this file: the flush does all of it
                return done;
            }
            error_ = errno;
            return 0;
        }
        started_ = end;
        core::stopPoint("new-file-writeback", path_);
        flush_.request();
        return done;
    }

private:
    core::FileStream& file_;
    const std::filesystem::path& path_;
    int64_t started_;  // writeback was started for everything before this offset
    bool supported_ = true;
    int error_ = 0;    // why the start of the writeback failed the last write
    BackgroundFlush flush_;  // last member: its thread stops before the others go
};

// Whether path (not followed) still names the file open as fd.
bool stillNames(const std::string& path, int fd) {
    struct stat byName {}, open {};
    return ::lstat(path.c_str(), &byName) == 0 && ::fstat(fd, &open) == 0 && byName.st_dev == open.st_dev &&
           byName.st_ino == open.st_ino;
}

// The run's lock on the plain contents (open as fd), taken through their hidden name as
// well: on FUSE file systems of the high-level library (ntfs-3g) each name is a file of its
// own to the kernel, so that the lock taken through the source's name would not keep
// another run's clean-up from the hidden one. (Where both names are one file to the
// kernel, the lock is held already and this one is refused: no matter.) Held while the
// returned descriptor is open.
core::UniqueFd lockThrough(const std::string& name, int fd) {
    core::UniqueFd named = core::openFd(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (named && stillNames(name, fd)) ::flock(named.get(), LOCK_EX | LOCK_NB);
    return named;
}

// Gives the source (open as fd) a hidden temporary's name beside it as a second name,
// locked through it (lock); the name, empty when the file system keeps one name per file
// (or the source changed).
std::string secondNameFor(const std::string& source, int fd, core::UniqueFd& lock) {
    const std::filesystem::path folder = std::filesystem::path(source).parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string hidden = core::uniqueTempName(folder, kTempPrefix, kTempSuffix).string();
        if (core::addName(source, hidden)) {
            if (stillNames(hidden, fd)) {
                lock = lockThrough(hidden, fd);
                core::syncFolderOf(hidden);
                return hidden;
            }
            ::unlink(hidden.c_str());  // another file took the source's name meanwhile
            break;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

// Moves a complete new file to its final name: over the source itself when that is the
// final name, else only to a free name. When the source (open as srcFd) is replaced and
// kept is given, its old contents keep a hidden temporary's name (kept, locked through
// keptLock) until the caller has overwritten them: the two files exchange their names
// where the file system can; elsewhere the source gets the hidden name as a second one
// before the new file takes its name (kStopPlainNamedTwice). Where neither can be done the
// source is replaced and its old contents have no name from then on.
bool commit(core::NewFile& out, const std::string& finalName, const std::string& source, int srcFd,
            std::string* kept, core::UniqueFd& keptLock, CodingResult& r) {
    std::string secondName;
    try {
        if (finalName != source) {
            out.commitNoReplace();
        } else if (kept && out.commitExchange()) {
            *kept = out.tempPath().string();
            keptLock = lockThrough(*kept, srcFd);
        } else {
            if (kept && !(secondName = secondNameFor(source, srcFd, keptLock)).empty())
                core::stopPoint(kStopPlainNamedTwice, secondName);
            out.commitReplace();
            if (kept) *kept = secondName;
        }
    } catch (const core::StreamError& e) {
        // The source keeps its own name: the second one goes again.
        if (!secondName.empty() && stillNames(secondName, srcFd) && ::unlink(secondName.c_str()) == 0)
            core::syncFolderOf(secondName);
        r.error = e.what();
        r.errorCode = e.errorCode();
        return false;
    }
    return true;
}

// Gives the source (open as fd) a hidden temporary's name beside it instead of its own
// (never replacing another file), locked through it (lock); the name it has then, empty
// when it could not be moved.
std::string moveAside(const std::string& source, int fd, core::UniqueFd& lock) {
    if (!stillNames(source, fd)) return {};
    const std::filesystem::path folder = std::filesystem::path(source).parent_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string hidden = core::uniqueTempName(folder, kTempPrefix, kTempSuffix).string();
        if (core::renameNoReplace(source, hidden)) {
            lock = lockThrough(hidden, fd);
            core::syncFolderOf(hidden);
            return hidden;
        }
        if (errno != EEXIST) break;
    }
    return {};
}

// The old plain contents of an in-place encryption (open as fd, size bytes), kept under a
// hidden temporary's name: overwritten, and only then is the name removed. When the
// overwrite fails the name stays, so that the stale rule tries again after this run.
bool overwriteKept(int fd, int64_t size, const std::string& kept) {
    core::stopPoint(kStopPlainKept, kept);
    if (!OverwriteOpenFile(fd, size, kReleasePasses)) return false;
    if (stillNames(kept, fd) && ::unlink(kept.c_str()) == 0) core::syncFolderOf(kept);
    return true;
}

// Raised when the source is not as it was found: another program wrote to it meanwhile.
class SourceChanged final : public core::StreamError {
public:
    SourceChanged() : core::StreamError("the file changed while it was processed") {}
};

// A failure caught while coding: what it says, and the system's reason when it has one.
void noteFailure(CodingResult& r, const std::exception& e) {
    r.failed = true;
    r.target.clear();
    r.error = e.what();
    if (const auto* se = dynamic_cast<const core::StreamError*>(&e)) r.errorCode = se->errorCode();
    r.sourceChanged = dynamic_cast<const SourceChanged*>(&e) != nullptr;
}

struct SourceInfo {
    bool ok = false;
    mode_t mode = 0;
};

SourceInfo inspectSource(const std::string& source, bool inPlace, CodingResult& r) {
    SourceInfo info;
    struct stat st {};
    // In place the name itself is replaced: it must be the file, not a link to one.
    const int rc = inPlace ? ::lstat(source.c_str(), &st) : ::stat(source.c_str(), &st);
    if (rc != 0) {
        r.errorCode = errno;
        r.error = std::string("cannot find ").append(source).append(": ").append(std::strerror(r.errorCode));
        return info;
    }
    if (!S_ISREG(st.st_mode)) {
        r.error = source + " is not a regular file";
        return info;
    }
    info.ok = true;
    info.mode = st.st_mode & 07777;
    return info;
}

// Opens the source: read only, or read-write when its old contents are to be overwritten
// in place (the read-only attribute is cleared for that, as the original routine did).
std::unique_ptr<core::FileStream> openSource(const std::string& source, bool forOverwrite,
                                             mode_t mode) {
    if (!forOverwrite) return std::make_unique<core::FileStream>(source, core::FileStream::Mode::Read);
    if (!(mode & S_IWUSR)) ::chmod(source.c_str(), mode | S_IWUSR);
    return std::make_unique<core::FileStream>(source, core::FileStream::Mode::ReadWrite);
}

// The steps in which encrypting and decrypting one file differ; codeOneFile does the rest.
class Coding {
public:
    virtual ~Coding() = default;
    // Why the source (found a regular file) cannot be coded; empty when it can.
    virtual std::string refusal(const std::string& source) const = 0;
    // Whether, in place, the source's old contents are kept under a hidden name until they
    // are overwritten: the source is then opened for writing and locked while they are.
    virtual bool keepsOldContents() const = 0;
    // The number of bytes to code from a source of n bytes; raises when the source is
    // not as it was found.
    virtual int64_t bodyLength(int64_t n) const = 0;
    // Codes length bytes from src into out.
    virtual void code(core::Stream& src, core::Stream& out, int64_t length) = 0;
    // Writes what follows the coded body and checks that the new file is complete;
    // raises when it is not.
    virtual void complete(core::FileStream& out, core::FileStream& src, int64_t n, int64_t length) = 0;
    // In place, once the new file has its final name: releases the source (open as src, n
    // bytes; kept is the hidden name of its old contents, empty when they have none).
    virtual void release(core::FileStream& src, int64_t n, const std::string& source,
                         const std::string& finalName, std::string kept, CodingResult& r) = 0;
};

// One file's run: the source is checked and opened, the new file is written beside
// finalName (through the early writeback), checked complete, flushed, given the source's
// permissions and put in place; in place the source is released after that. A failure at
// any step leaves the source as it was and no new file under finalName.
CodingResult codeOneFile(Coding& steps, const std::string& source, const std::string& finalName, bool inPlace) {
    CodingResult r;
    const SourceInfo si = inspectSource(source, inPlace, r);
    if (!si.ok) {
        r.failed = true;
        return r;
    }
    if (std::string why = steps.refusal(source); !why.empty()) {
        r.failed = true;
        r.error = std::move(why);
        return r;
    }
    if (finalName != source && NameExists(finalName)) {
        r.failed = true;
        r.error = finalName + " exists already";
        r.errorCode = EEXIST;
        return r;
    }

    const bool keepOld = inPlace && steps.keepsOldContents();
    try {
        auto src = openSource(source, keepOld, si.mode);
        const int64_t n = src->size();
        const int64_t length = steps.bodyLength(n);
        core::NewFile out = newFileBeside(finalName);
        src->setPosition(0);
        EarlyWriteback coded(out.stream(), out.tempPath());
        steps.code(*src, coded, length);
        // The new file must be complete before anything else happens.
        steps.complete(out.stream(), *src, n, length);
        coded.finish();
        ::fchmod(out.fd(), si.mode);
        // In place, the plain file is locked while its contents are kept under a hidden
        // name: another run's clean-up of stale temporaries leaves it to this one.
        if (keepOld) ::flock(src->fd(), LOCK_EX | LOCK_NB);
        std::string kept;  // the hidden name of the old contents until they are overwritten
        core::UniqueFd keptLock;
        if (!commit(out, finalName, source, src->fd(), keepOld ? &kept : nullptr, keptLock, r)) {
            r.failed = true;
            return r;
        }
        r.target = finalName;
        if (inPlace) {
            r.inPlace = true;
            steps.release(*src, n, source, finalName, std::move(kept), r);
        }
    } catch (const std::exception& e) {
        noteFailure(r, e);
    }
    return r;
}

class Encrypting final : public Coding {
public:
    explicit Encrypting(const CodingSetup& setup) : setup_(setup) {}

    std::string refusal(const std::string&) const override { return {}; }
    bool keepsOldContents() const override { return true; }
    int64_t bodyLength(int64_t n) const override { return n; }
    void code(core::Stream& src, core::Stream& out, int64_t length) override {
        setup_.cipher.encipherStream(src, out, length, setup_.progress);
    }
    void complete(core::FileStream& os, core::FileStream& src, int64_t n, int64_t) override {
        const std::array<uint8_t, 32> trailer = setup_.trailer.make(setup_.passwordCrc);
        os.setPosition(n);
        os.writeBuffer(trailer.data(), trailer.size());
        uint8_t back[32];
        os.setPosition(n);
        if (src.size() != n) throw SourceChanged();
        if (os.size() != n + 32 || os.read(back, 32) != 32 || std::memcmp(back, trailer.data(), 32) != 0)
            throw core::StreamError("the encrypted file is incomplete", os.lastError());
    }
    // The plain contents under the old name (or the old inode that the new file replaced)
    // are overwritten once before they are released, as coding them in place would have
    // done. Their plain name goes first, so that a run killed while overwriting leaves no
    // damaged file under it; until they are overwritten and flushed they keep a hidden
    // temporary's name, so that a run killed before that leaves them to the stale rule
    // instead of in free blocks.
    void release(core::FileStream& src, int64_t n, const std::string& source, const std::string& finalName,
                 std::string kept, CodingResult& r) override {
        core::UniqueFd lock;
        if (kept.empty() && finalName != source) kept = moveAside(source, src.fd(), lock);
        if (!kept.empty()) {
            if (!overwriteKept(src.fd(), n, kept)) r.overwriteFailed = true;
            return;
        }
        // A file system that can give them no other name: released first, as before.
        bool released = true;
        if (finalName != source) {
            released = stillNames(source, src.fd()) && ::unlink(source.c_str()) == 0;
            if (released) core::syncFolderOf(source);
        }
        if (!released || !OverwriteOpenFile(src.fd(), n, kReleasePasses)) r.overwriteFailed = true;
    }

private:
    const CodingSetup& setup_;
};

class Decrypting final : public Coding {
public:
    Decrypting(const CodingSetup& setup, const FileCheck& check) : setup_(setup), check_(check) {}

    std::string refusal(const std::string& source) const override {
        return check_.encrypted() ? std::string() : source + " is not an encrypted file";
    }
    bool keepsOldContents() const override { return false; }
    int64_t bodyLength(int64_t n) const override {
        if (n != check_.size || n < static_cast<int64_t>(TCryptTrailer::kSize)) throw SourceChanged();
        return n - static_cast<int64_t>(TCryptTrailer::kSize);
    }
    void code(core::Stream& src, core::Stream& out, int64_t length) override {
        setup_.cipher.decipherStream(src, out, length, setup_.progress);
    }
    void complete(core::FileStream& out, core::FileStream& src, int64_t n, int64_t length) override {
        if (src.size() != n) throw SourceChanged();
        if (out.size() != length) throw core::StreamError("the decrypted file is incomplete");
    }
    void release(core::FileStream&, int64_t, const std::string& source, const std::string& finalName,
                 std::string, CodingResult&) override {
        if (finalName != source) ::unlink(source.c_str());
    }

private:
    const CodingSetup& setup_;
    const FileCheck& check_;
};

}  // namespace

std::vector<std::string> RemoveStaleTemporaries(const std::string& folder) {
    std::vector<std::string> out;
    const auto removed = core::removeStaleTemporaries(folder, kTempPrefix, kTempSuffix, [](int fd, int64_t size) {
        OverwriteOpenFile(fd, size, kReleasePasses);
    });
    for (const auto& p : removed) out.push_back(p.string());
    return out;
}

std::vector<std::string> StaleTemporaryCleaner::clean(const std::string& folder) {
    if (!cleaned_.insert(folder).second) return {};
    return RemoveStaleTemporaries(folder);
}

FileCheck ClassifyFile(CryptCipher& markerCipher, const std::string& path) {
    FileCheck c;
    // Only a regular file can be one of ours; opening a pipe would wait for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return c;
    try {
        core::FileStream f(path, core::FileStream::Mode::Read);
        c.size = f.size();
        c.readable = true;
        if (c.size < static_cast<int64_t>(TCryptTrailer::kSize)) return c;
        uint8_t t[TCryptTrailer::kSize];
        f.setPosition(c.size - static_cast<int64_t>(TCryptTrailer::kSize));
        f.readBuffer(t, sizeof t);
        c.marker = DecodeMarker(markerCipher, t);
        c.check = core::getLE32(t + TCryptTrailer::kPasswordCheck);
        c.random = core::getLE32(t + TCryptTrailer::kRandomFill);
    } catch (const std::exception&) {
        c.marker = MarkerKind::None;
    }
    return c;
}

CodingResult EncryptOneFile(const CodingSetup& setup, const std::string& source,
                            std::string target, bool mark) {
    if (mark && target != source) target = EncryptedName(target);
    const bool inPlace = target == source;
    const std::string finalName = inPlace ? (mark ? EncryptedName(source) : source) : target;
    Encrypting steps(setup);
    return codeOneFile(steps, source, finalName, inPlace);
}

CodingResult DecryptOneFile(const CodingSetup& setup, const std::string& source,
                            std::string target, const FileCheck& check) {
    if (target != source) target = DecryptedName(target);
    const bool inPlace = target == source;
    const std::string finalName = inPlace ? DecryptedName(source) : target;
    Decrypting steps(setup, check);
    return codeOneFile(steps, source, finalName, inPlace);
}

}  // namespace common
