#include "common/crypt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/file_ops.h"
#include "core/bytes.h"
#include "core/random.h"

namespace common {

namespace {

std::string tempNameBeside(const std::string& finalName) {
    static const char hex[] = "0123456789abcdef";
    std::string name = FolderPart(finalName) + ".swtmp-";
    uint8_t r[8];
    core::randomBytes(r, sizeof r);
    for (uint8_t b : r) {
        name += hex[b >> 4];
        name += hex[b & 15];
    }
    return name + ".part";
}

void syncFolderOf(const std::string& path) {
    const std::string part = FolderPart(path);
    const char* folder = part.empty() ? "." : part.c_str();
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Moves a complete temporary file to its final name: over the source itself when that is
// the final name, else only to a free name.
bool commit(const std::string& temp, const std::string& finalName, const std::string& source,
            std::string& error) {
    const bool ok = finalName == source ? ::rename(temp.c_str(), finalName.c_str()) == 0
                                        : RenameNoReplace(temp, finalName);
    if (!ok) {
        error = std::string("cannot rename to ").append(finalName).append(": ").append(std::strerror(errno));
        ::unlink(temp.c_str());
        return false;
    }
    syncFolderOf(finalName);
    return true;
}

struct SourceInfo {
    bool ok = false;
    mode_t mode = 0;
};

SourceInfo inspectSource(const std::string& source, bool inPlace, std::string& error) {
    SourceInfo info;
    struct stat st {};
    // In place the name itself is replaced: it must be the file, not a link to one.
    const int rc = inPlace ? ::lstat(source.c_str(), &st) : ::stat(source.c_str(), &st);
    if (rc != 0) {
        error = std::string("cannot find ").append(source).append(": ").append(std::strerror(errno));
        return info;
    }
    if (!S_ISREG(st.st_mode)) {
        error = source + " is not a regular file";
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

}  // namespace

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
    CodingResult r;
    if (mark && target != source) target = EncryptedName(target);
    const bool inPlace = target == source;
    const std::string finalName = inPlace ? (mark ? EncryptedName(source) : source) : target;

    const SourceInfo si = inspectSource(source, inPlace, r.error);
    if (!si.ok) {
        r.failed = true;
        return r;
    }
    if (finalName != source && NameExists(finalName)) {
        r.failed = true;
        r.error = finalName + " exists already";
        return r;
    }

    std::string temp;
    try {
        auto src = openSource(source, inPlace, si.mode);
        const int64_t n = src->size();
        temp = tempNameBeside(finalName);
        std::array<uint8_t, 32> trailer{};
        {
            core::FileStream out(temp, core::FileStream::Mode::CreateNew, 0600);
            src->setPosition(0);
            setup.cipher.encipherStream(*src, out, n, setup.progress);
            trailer = setup.trailer.make(setup.passwordCrc);
            out.setPosition(n);
            out.writeBuffer(trailer.data(), trailer.size());
            out.flush();
            // The new file must be complete before anything else happens.
            uint8_t back[32];
            out.setPosition(n);
            if (out.size() != n + 32 || src->size() != n || out.read(back, 32) != 32 ||
                std::memcmp(back, trailer.data(), 32) != 0)
                throw core::StreamError("the encrypted file is incomplete");
            ::fchmod(out.fd(), si.mode);
        }
        if (!commit(temp, finalName, source, r.error)) {
            r.failed = true;
            return r;
        }
        temp.clear();
        r.target = finalName;
        if (inPlace) {
            r.inPlace = true;
            // The plain contents under the old name (or the old inode that the new file
            // replaced) are overwritten once before they are released, as coding them in
            // place would have done.
            OverwriteOpenFile(src->fd(), n, {}, 1);
            if (finalName != source) ::unlink(source.c_str());
        }
    } catch (const std::exception& e) {
        if (!temp.empty()) ::unlink(temp.c_str());
        r.failed = true;
        r.target.clear();
        r.error = e.what();
    }
    return r;
}

CodingResult DecryptOneFile(const CodingSetup& setup, const std::string& source,
                            std::string target, const FileCheck& check) {
    CodingResult r;
    if (target != source) target = DecryptedName(target);
    const bool inPlace = target == source;
    const std::string finalName = inPlace ? DecryptedName(source) : target;

    const SourceInfo si = inspectSource(source, inPlace, r.error);
    if (!si.ok || !check.encrypted()) {
        r.failed = true;
        if (r.error.empty()) r.error = source + " is not an encrypted file";
        return r;
    }
    if (finalName != source && NameExists(finalName)) {
        r.failed = true;
        r.error = finalName + " exists already";
        return r;
    }

    std::string temp;
    try {
        core::FileStream src(source, core::FileStream::Mode::Read);
        const int64_t n = src.size();
        if (n != check.size || n < static_cast<int64_t>(TCryptTrailer::kSize))
            throw core::StreamError("the file changed while it was processed");
        const int64_t body = n - static_cast<int64_t>(TCryptTrailer::kSize);
        temp = tempNameBeside(finalName);
        {
            core::FileStream out(temp, core::FileStream::Mode::CreateNew, 0600);
            src.setPosition(0);
            setup.cipher.decipherStream(src, out, body, setup.progress);
            out.flush();
            if (out.size() != body || src.size() != n)
                throw core::StreamError("the decrypted file is incomplete");
            ::fchmod(out.fd(), si.mode);
        }
        if (!commit(temp, finalName, source, r.error)) {
            r.failed = true;
            return r;
        }
        temp.clear();
        r.target = finalName;
        if (inPlace) {
            r.inPlace = true;
            if (finalName != source) ::unlink(source.c_str());
        }
    } catch (const std::exception& e) {
        if (!temp.empty()) ::unlink(temp.c_str());
        r.failed = true;
        r.target.clear();
        r.error = e.what();
    }
    return r;
}

}  // namespace common
