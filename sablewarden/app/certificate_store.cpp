/*
 * Keeps the certificate index (`entries_`) and writes everything a certificate needs: the index
 * "Index.lst" enciphered with the program's internal key, key trailers appended to key files,
 * certificate files in "Data/", and password-protected copies. A creation runs through
 * `writeRecorded` in a fixed order: creation record, key trailer, certificate file, copy
 * temporary, index save, copy commit. Every step that fails takes back the earlier ones.
 * `LoadIndex` runs `takeBackUnfinishedCreations`, which undoes creations a kill left behind.
 * `mayWrite_` gates every `SaveIndex` and is set by `LoadIndex`. `CheckKeyTrailer` walks from the
 * last block of a file to the certificate file and then to a mount through `ctx_.mount`.
 */
#include "app/certificate_store.h"

#include <QFileInfo>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/drives_model.h"
#include "common/system_error_text.h"
#include "app/secure_delete.h"
#include "app/texts/drives.h"
#include "app/texts/keys.h"
#include "app/texts/shared.h"
#include "core/bytes.h"
#include "core/file_io.h"
#include "core/stream.h"
#include "platform/qt_path.h"

namespace sablewarden::app {

namespace fs = std::filesystem;

// ---- the record of a creation under way ----
//
// A creation (or a certificate made again from a copy) changes up to four places: the key
// trailer appended to the user's key file, the certificate file in "Data/", the index, the
// copy. Before it changes the first, it records them in a file of its own in "Data/"
// (".creation." + pid-hex + ".pending", enciphered with InternalKey, locked while it runs),
// and it removes that file once it has ended, done or taken back. A file that a killed
// creation left is found when the index is next loaded: unless the index names the new
// certificate and its copy stands (the creation had finished), what it wrote is taken back.
// The copy is written last, after the index has been saved, so that a copy never stands
// for a certificate that was taken back.
struct CreationRecord {
    // The new certificate's GUID. Clean-up looks for it in the index and compares it with the GUID
    // inside the trailer before cutting anything off a key file.
    Guid guid{};
    std::string certificateFile;  // its name in "Data/"; empty when the task writes none
    std::string keyFile;          // empty when the task appends no trailer
    // The key file's length measured before the trailer was appended. Clean-up truncates the file
    // back to this length, or removes the file when the value is -1.
    int64_t keySizeBefore = -1;   // -1: the key file did not exist
    // Clean-up never removes the copy itself. It only overwrites and removes ".tmp" temporaries in
    // this path's folder.
    std::string copyPath;         // empty when the task writes no copy
};

namespace {

// `handleStaleTemporaries` finds record files in "Data/" by this prefix and the suffix below.
constexpr const char* kJournalPrefix = ".creation.";
constexpr const char* kJournalSuffix = ".pending";
// Tag given to `encrypt` for a record. Clean-up accepts a decrypted record only when the tag that
// comes back equals it.
constexpr uint16_t kJournalTag = 0x6A;
// `parseRecord` checks this value together with the version number 1 that follows it.
constexpr uint32_t kJournalMagic = 0x4A435753;  // "SWCJ"

// Writes a text with its length in front: 4 bytes little-endian, then the bytes. For example, "ab"
// becomes 02 00 00 00 61 62.
void putText(std::vector<uint8_t>& out, const std::string& text) {
    uint8_t n[4];
    core::putLE32(n, uint32_t(text.size()));
    out.insert(out.end(), n, n + 4);
    out.insert(out.end(), text.begin(), text.end());
}

// Lays the record out as: magic, version 1, the GUID bytes, the certificate file name, the key
// file name, the 8-byte size before, then the copy path. A size of -1 is stored as eight 0xFF
// bytes.
std::vector<uint8_t> recordPlain(const CreationRecord& r) {
    std::vector<uint8_t> out(8);
    core::putLE32(out.data(), kJournalMagic);
    core::putLE32(out.data() + 4, 1);
    out.insert(out.end(), r.guid.begin(), r.guid.end());
    putText(out, r.certificateFile);
    putText(out, r.keyFile);
    uint8_t size[8];
    core::putLE64(size, uint64_t(r.keySizeBefore));
    out.insert(out.end(), size, size + 8);
    putText(out, r.copyPath);
    return out;
}

// Reads the layout of `recordPlain` back. It returns nullopt on a wrong magic or version, on any
// field cut short, or on bytes left over.
std::optional<CreationRecord> parseRecord(const std::vector<uint8_t>& in) {
    size_t at = 0;
    // Returns the next n bytes and moves past them, or null when fewer remain. `at` never passes
    // `in.size()`, so the subtraction cannot wrap.
    auto take = [&](size_t n) -> const uint8_t* {
        if (in.size() - at < n) return nullptr;
        const uint8_t* p = in.data() + at;
        at += n;
        return p;
    };
    // Reads a 4-byte length and then that many bytes. It fails when either part is cut short.
    auto text = [&](std::string& out) {
        const uint8_t* n = take(4);
        const uint8_t* t = n ? take(core::getLE32(n)) : nullptr;
        if (t) out.assign(reinterpret_cast<const char*>(t), core::getLE32(n));
        return t != nullptr;
    };
    CreationRecord r;
    const uint8_t* head = take(8);
    if (!head || core::getLE32(head) != kJournalMagic || core::getLE32(head + 4) != 1) return std::nullopt;
    const uint8_t* guid = take(r.guid.size());
    if (!guid || !text(r.certificateFile) || !text(r.keyFile)) return std::nullopt;
    // The GUID is copied only after both texts that follow it have parsed.
    std::copy(guid, guid + r.guid.size(), r.guid.begin());
    const uint8_t* size = take(8);
    // Leftover bytes make the record invalid, so a record padded or joined with other data is
    // refused.
    if (!size || !text(r.copyPath) || at != in.size()) return std::nullopt;
    // The cast turns the stored eight 0xFF bytes back into -1.
    r.keySizeBefore = int64_t(core::getLE64(size));
    return r;
}

// Overwrites a temporary that a killed write left (it may hold keys) before it goes.
void overwriteOpen(int fd, int64_t size) {
    // Overwrites with zeros in 64 KiB pieces. For a 100000-byte file it writes 65536 bytes at 0,
    // then 34464 at 65536. It gives up at the first failed write.
    std::vector<uint8_t> zeros(64 * 1024, 0);
    for (int64_t at = 0; at < size; at += int64_t(zeros.size()))
        if (!core::pwriteFull(fd, zeros.data(), size_t(std::min<int64_t>(int64_t(zeros.size()), size - at)), at)) return;
    ::fdatasync(fd);
}

// Any `stat` failure gives -1, not only a missing file. `stat` follows symbolic links, so this is
// the size of the link's target.
int64_t sizeOrMissing(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

constexpr AlgorithmId kStreamAlgorithm = 2;
constexpr const char* kIndexName = "Index.lst";
// A certificate copy is a few hundred bytes; anything far larger is not one.
constexpr int64_t kMaxCopySize = 1 << 20;


// A view of the same characters as bytes; nothing is copied.
std::span<const unsigned char> bytesOf(std::string_view s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// A zero-terminated text's characters up to its first zero.
std::string_view upToZero(std::string_view s) {
    const size_t z = s.find('\0');
    return z == std::string_view::npos ? s : s.substr(0, z);
}

// Overwrites the bytes before clearing, so the vector ends empty either way.
void wipe(std::vector<uint8_t>& v) {
    core::secureWipe(v);
    v.clear();
}

// Uses `symlink_status`, so a dangling symbolic link counts as existing. An error while checking
// counts as absent.
bool pathExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// Refuses files larger than `limit` or with an unknown size. On a stream error, whatever was
// partly read is wiped.
bool readSmallFile(const fs::path& p, std::vector<uint8_t>& out, int64_t limit) {
    try {
        core::FileStream f(p, core::FileStream::Mode::Read);
        const int64_t size = f.size();
        if (size < 0 || size > limit) return false;
        out.resize(size_t(size));
        f.readBuffer(out.data(), out.size());
        return true;
    } catch (const core::StreamError&) {
        wipe(out);
        return false;
    }
}

// Writes data to a new file that takes the name target only when it is free (or replaces
// it when replace is set). errno-like code in error: EEXIST when the name was taken.
bool writeNewFile(const fs::path& target, const std::vector<uint8_t>& data, bool replace, int& error) {
    // A `NewFile` is written under a temporary name and only then takes `target`. A failed write
    // never leaves a half-written file under that name.
    error = 0;
    try {
        core::NewFile nf(target, 0600);
        nf.stream().writeBuffer(data.data(), data.size());
        if (replace) nf.commitReplace();
        else nf.commitNoReplace();
        return true;
    } catch (const core::StreamError& e) {
        // A stream error without a code is reported as EIO, so callers always get a nonzero code
        // on failure.
        error = e.errorCode() ? e.errorCode() : EIO;
        return false;
    }
}

}  // namespace

// The record file of one creation, from begin() until the object goes (a kill leaves it).
class CreationJournal {
public:
    CreationJournal() = default;
    // `end` runs on every return of the creation, done or taken back. Only a killed process leaves
    // the record behind.
    ~CreationJournal() { end(); }
    CreationJournal(const CreationJournal&) = delete;
    CreationJournal& operator=(const CreationJournal&) = delete;

    // Writes the enciphered record to a new locked file in folder, flushed with the folder.
    bool begin(const fs::path& folder, const std::vector<uint8_t>& enciphered) {
        // Up to 16 fresh names are tried. `O_EXCL` makes a taken name fail with EEXIST, which
        // moves on to the next name; any other error stops at once.
        for (int attempt = 0; attempt < 16 && !fd_; ++attempt) {
            path_ = core::uniqueTempName(folder, kJournalPrefix, kJournalSuffix);
            fd_ = core::openFd(path_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
            if (!fd_ && errno != EEXIST) return false;
        }
        if (!fd_) return false;
        // The lock tells a clean-up in another process that this creation still runs.
        ::flock(fd_.get(), LOCK_EX | LOCK_NB);
        // The record and its folder entry reach the disk before the caller changes anything else.
        // A kill after this point always leaves a record that can be found.
        if (!core::pwriteFull(fd_.get(), enciphered.data(), enciphered.size(), 0) || ::fsync(fd_.get()) != 0 ||
            !core::syncFolder(folder)) {
            // A record that could not be written whole is removed again.
            end();
            return false;
        }
        return true;
    }
    // Can be called twice: the reset `fd_` makes the second call return at once. The folder is
    // synced so the removal lasts.
    void end() noexcept {
        if (!fd_) return;
        ::unlink(path_.c_str());
        core::syncFolderOf(path_);
        fd_.reset();
    }

private:
    fs::path path_;
    core::UniqueFd fd_;
};

// `cfKeyPassword` is set only when the choice is checked and a password was given. Otherwise the
// flags fall back to `cfKey` and the password is wiped, so the flags never claim a password that
// is not there.
void ApplyExtraPasswordChoice(TMainCertificate& c, bool checked) {
    if (checked && !c.password.empty()) {
        c.flags = uint16_t((c.flags & ~cfKey) | cfKeyPassword);
    } else {
        c.flags = uint16_t((c.flags & ~cfKeyPassword) | cfKey);
        c.password.wipe();
    }
}

// Fills `key` with `kKeyLength` random bytes and no zero byte, because the key is later handed on
// as zero-terminated text. Each zero byte is replaced from further random draws, for up to 64
// rounds.
bool MakeKey(DiskLibrary& library, KeyBytes& key) {
    key.assign(kKeyLength, 0);
    if (!library.GetRandomPswd(key)) return false;
    KeyBytes more(kKeyLength, 0);
    for (int round = 0; round < 64; ++round) {
        if (std::find(key.begin(), key.end(), 0) == key.end()) return true;
        if (!library.GetRandomPswd(more)) return false;
        // `j` walks `more`, and the while loop skips zeros there too. With `key` = [3,0,0] and
        // `more` = [0,7,9], the result is [3,7,9].
        size_t j = 0;
        for (auto& b : key) {
            while (b == 0 && j < more.size()) b = more[j++];
        }
    }
    // After 64 rounds it succeeds only if no zero is left.
    return std::find(key.begin(), key.end(), 0) == key.end();
}

CertificateStore::CertificateStore(CertificateContext context) : ctx_(std::move(context)) {}

// The index entries hold secrets, so they are wiped when the store goes.
CertificateStore::~CertificateStore() { ClearIndex(); }

// Without a text function every message is empty.
QString CertificateStore::text(int id) const { return ctx_.texts ? ctx_.texts(id) : QString(); }

// "%s" is replaced only when an argument was given. Without a prompter, errors are dropped
// silently.
void CertificateStore::error(int id, const QString& arg) {
    if (!ctx_.prompter) return;
    QString t = text(id);
    if (!arg.isNull()) t.replace(QStringLiteral("%s"), arg);
    ctx_.prompter->messageBox(t, MessageKind::Error, mbOK);
}

// An error code of 0 shows the unknown-reason text. Any other code shows the system's text for it.
void CertificateStore::fileError(int id, const QString& path, int err) {
    if (!ctx_.prompter) return;
    const QString reason = err == 0 ? text(txt::drives::UnknownReason)
                                    : QString::fromStdString(common::SystemErrorText(
                                          [this](int i) { return text(i).toStdString(); }, err));
    ctx_.prompter->messageBox(FormatText(text(id), {path, reason}), MessageKind::Error, mbOK);
}

// Empty when there is no provider. `encrypt` and `decrypt` refuse an empty password, so an empty
// key fails every step that needs it.
core::SecureBytes CertificateStore::internalKey() {
    core::SecureBytes k;
    if (!ctx_.internalKey) return k;
    const core::SecureString s = ctx_.internalKey();
    k.assign(s.begin(), s.end());
    return k;
}

// `plain` is used up in every case: it is moved into the stream or wiped. `out` is empty unless
// the call succeeds. The password must be 1 to 65535 bytes.
bool CertificateStore::encrypt(std::vector<uint8_t>& plain, uint16_t tag, std::span<const unsigned char> password,
                               std::vector<uint8_t>& out) {
    wipe(out);
    if (!ctx_.library || password.empty() || password.size() > 65535) {
        wipe(plain);
        return false;
    }
    // Moving avoids another copy of the plain text in memory.
    core::MemoryStream src(std::move(plain));
    plain = {};
    core::MemoryStream dst;
    const bool ok = ctx_.library->EncryptStream(src, dst, tag, kStreamAlgorithm, password);
    if (ok) out = dst.data();
    return ok;
}

// `out` is empty and `tag` unchanged unless the call succeeds.
bool CertificateStore::decrypt(const std::vector<uint8_t>& data, std::span<const unsigned char> password,
                               std::vector<uint8_t>& out, uint16_t& tag) {
    wipe(out);
    if (!ctx_.library || password.empty() || password.size() > 65535) return false;
    core::MemoryStream src(data);
    core::MemoryStream dst;
    uint16_t t = 0;
    if (!ctx_.library->DecryptStream(src, dst, t, kStreamAlgorithm, password)) return false;
    out = dst.data();
    tag = t;
    return true;
}

// ---- the index ----

fs::path CertificateStore::certificatePath(const TCertificateEntry& e) const { return ctx_.dataFolder / e.fileName; }

// Starts from an empty index. The result is Missing when there is no file (writing allowed),
// Failed when the file cannot be read (writing blocked until it has been moved aside), or Loaded.
ListLoad CertificateStore::LoadIndex() {
    ClearIndex();
    const fs::path file = ctx_.dataFolder / kIndexName;
    if (!pathExists(file)) {
        mayWrite_ = true;
        // Clean-up runs only after writing has been allowed, because it may save the index.
        takeBackUnfinishedCreations();
        return ListLoad::Missing;
    }
    std::vector<uint8_t> data, plain;
    uint16_t tag = 0;
    std::optional<std::vector<TCertificateEntry>> parsed;
    {
        const core::SecureBytes key = internalKey();
        if (key.empty() || !ctx_.library) {
            // without the program's key nothing can be told about the file: leave it be
            mayWrite_ = false;
            return ListLoad::Failed;
        }
        // An index larger than 1 GiB is treated as unreadable.
        if (readSmallFile(file, data, int64_t(1) << 30) && decrypt(data, key, plain, tag))
            parsed = ParseIndexPlain(plain);
    }
    wipe(data);
    wipe(plain);
    if (!parsed) {
        // Kept under another name, so that nothing ever writes over it.
        mayWrite_ = false;
        // Tries ".damaged", then ".damaged-1" up to ".damaged-999". `renameNoReplace` never
        // overwrites an earlier set-aside file; a name taken (EEXIST) moves on to the next, and
        // any other error stops.
        for (int n = 0; n < 1000 && !mayWrite_; ++n) {
            fs::path aside = file;
            aside += n == 0 ? std::string(".damaged") : ".damaged-" + std::to_string(n);
            if (core::renameNoReplace(file, aside)) {
                mayWrite_ = true;
                core::syncFolderOf(aside);
                error(txt::keys::IndexSetAside, platform::toQString(aside));
            } else if (errno != EEXIST) {
                break;
            }
        }
        // When no rename worked, writing stays blocked and the message names the index file
        // itself.
        if (!mayWrite_) error(txt::keys::IndexSetAside, platform::toQString(file));
        return ListLoad::Failed;
    }
    // Entries whose certificate file is gone are wiped and dropped.
    for (auto& e : *parsed) {
        if (pathExists(certificatePath(e))) entries_.push_back(std::move(e));
        else e.Wipe();
    }
    mayWrite_ = true;
    takeBackUnfinishedCreations();
    return ListLoad::Loaded;
}

// With `mayWrite_` off, nothing is written. Otherwise the whole index is rebuilt from `entries_`
// and replaces "Index.lst" in one rename.
bool CertificateStore::SaveIndex() {
    if (!mayWrite_) return false;
    std::vector<uint8_t> plain = BuildIndexPlain(entries_), out;
    const core::SecureBytes key = internalKey();
    if (!encrypt(plain, kIndexTag, key, out)) {
        error(txt::keys::IndexNotSaved);
        return false;
    }
    int err = 0;
    const bool ok = writeNewFile(ctx_.dataFolder / kIndexName, out, true, err);
    wipe(out);
    if (!ok) error(txt::keys::IndexNotSaved);
    return ok;
}

// Also forgets the last creation, so `lastCertificate` returns null afterwards.
void CertificateStore::ClearIndex() {
    for (auto& e : entries_) e.Wipe();
    entries_.clear();
    last_.reset();
}

// Null once that entry has been removed, even though `last_` may still be set.
const TCertificateEntry* CertificateStore::lastCertificate() const {
    return last_ ? findEntry(*last_) : nullptr;
}

const TCertificateEntry* CertificateStore::findEntry(const Guid& guid) const {
    for (const auto& e : entries_)
        if (common::SameGuid(e.guid, guid)) return &e;
    return nullptr;
}

// Returns null once the index holds more than `kMaxIndexEntries` entries. The file name comes from
// a second fresh GUID, not from the entry's GUID, which callers may overwrite. The returned
// pointer lasts only until `entries_` next changes, which is why callers copy the entry.
TCertificateEntry* CertificateStore::AddCertificateEntry(const std::string& name) {
    if (entries_.size() > kMaxIndexEntries) return nullptr;
    TCertificateEntry e;
    e.guid = NewGuid();
    e.name = name;
    e.flags = 0;
    e.fileName = common::BytesToHex(NewGuid()) + ".swc";
    e.created = NowAsDateTime();
    entries_.push_back(std::move(e));
    return &entries_.back();
}

// With `wipeFile` set, the certificate file is wiped before the entry goes. `last_` is cleared on
// a matching GUID even when the entry was not found.
void CertificateStore::removeEntry(const Guid& guid, bool wipeFile) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!common::SameGuid(it->guid, guid)) continue;
        const fs::path file = certificatePath(*it);
        if (wipeFile && pathExists(file)) SecureWipeFile(file.string());
        it->Wipe();
        entries_.erase(it);
        break;
    }
    if (last_ && common::SameGuid(*last_, guid)) last_.reset();
}

// ---- key trailers ----

bool CertificateStore::isSuiteFile(const fs::path& p) const {
    // A file belongs to the suite by its extension (any letter case), by lying inside "Data/", or
    // by being a mounted image. Writing a trailer onto any of these is refused.
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".sxx" || ext == ".swl" || ext == ".swc") return true;
    std::error_code ec;
    // `weakly_canonical` resolves links in the existing part of the path, so a link pointing into
    // "Data/" is caught as well.
    const fs::path file = fs::weakly_canonical(fs::absolute(p, ec), ec);
    const fs::path data = fs::weakly_canonical(ctx_.dataFolder, ec);
    if (!data.empty()) {
        auto d = data.begin(), f = file.begin();
        // Compares the two paths part by part. The file is inside "Data/" when every part of
        // "Data/" matched and the file path goes on past it.
        for (; d != data.end() && f != file.end() && *d == *f; ++d, ++f) {}
        // anything inside "Data/" (an empty last part is a trailing slash)
        if ((d == data.end() || (std::next(d) == data.end() && d->empty())) && f != file.end()) return true;
    }
    return ctx_.isMounted && ctx_.isMounted(platform::toQString(p));
}

// A key file equal to `protectedImage` (a portable image) is allowed before any other check. A
// non-empty existing file needs the user's Yes; without a prompter it is refused.
bool CertificateStore::MayAppendKeyTrailer(const QString& path, const QString& protectedImage) {
    const fs::path p = platform::toPath(path);
    if (!protectedImage.isEmpty() && core::sameFile(p, platform::toPath(protectedImage))) return true;
    if (isSuiteFile(p)) {
        error(txt::keys::OwnFile, path);
        return false;
    }
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && st.st_size > 0) {
        if (!ctx_.prompter) return false;
        const QString t = text(txt::keys::AppendToFile).replace(QStringLiteral("%s"), path);
        if (ctx_.prompter->messageBox(t, MessageKind::Confirmation, mbYes | mbNo) != MessageResult::Yes) return false;
    }
    return true;
}

// The trailer is enciphered with the internal key and tagged with the certificate's flags, and
// must come out exactly `kKeyTrailerSize` bytes long. It is written at the file's current end.
// `sizeBefore` is -1 when this call created the file.
bool CertificateStore::appendTrailer(const TMainCertificate& c, const fs::path& file, int64_t& sizeBefore) {
    sizeBefore = -1;
    lastErrno_ = 0;
    if (c.certificateKey.size() != kKeyLength || !ctx_.volumeOf) return false;
    const bool existed = pathExists(file);
    std::vector<uint8_t> plain = BuildKeyTrailerPlain(c.certificateKey, c.guid, ctx_.volumeOf(file)), block;
    {
        const core::SecureBytes key = internalKey();
        if (!encrypt(plain, c.flags, key, block) || block.size() != kKeyTrailerSize) return false;
    }
    core::UniqueFd fd = core::openFd(file, O_RDWR | O_CREAT, 0600);
    if (!fd) {
        lastErrno_ = errno;
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // A failed `fstat` leaves `st` zeroed, which reads as not a directory and gives EINVAL.
        lastErrno_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    const int64_t size = st.st_size;
    sizeBefore = existed ? size : -1;
    if (!core::pwriteFull(fd.get(), block.data(), block.size(), size) || ::fsync(fd.get()) != 0) {
        lastErrno_ = errno;
        fd.reset();
        // A trailer written only in part is taken back: the file is cut to its old length, or
        // removed when this call created it.
        takeBackTrailer(file, sizeBefore);
        sizeBefore = -1;
        return false;
    }
    return true;
}

// A `sizeBefore` of -1 removes the file. Any other value truncates the file to that length and
// flushes it.
void CertificateStore::takeBackTrailer(const fs::path& file, int64_t sizeBefore) {
    if (sizeBefore < 0) {
        std::error_code ec;
        fs::remove(file, ec);
        return;
    }
    core::UniqueFd fd = core::openFd(file, O_WRONLY);
    if (fd && ::ftruncate(fd.get(), sizeBefore) == 0) ::fsync(fd.get());
}

// Appends a trailer without a creation record; the error is shown with the file name.
bool CertificateStore::WriteKeyTrailer(const TMainCertificate& certificate, const QString& fileName) {
    int64_t before = -1;
    if (!appendTrailer(certificate, platform::toPath(fileName), before)) {
        fileError(txt::keys::KeyFileNotWritten, fileName, lastErrno_);
        return false;
    }
    return true;
}

// ---- certificate files ----

bool CertificateStore::writeCertificateFileOf(const TCertificateEntry& entry, std::span<const unsigned char> imageKey,
                                              std::string_view imagePath,
                                              std::span<const unsigned char> certificateKey,
                                              std::string_view extraPassword) {
    // With an extra password the file gets two layers: the inner one under the certificate key and
    // the outer one under the extra password. `OpenCertificateFile` takes them off in the opposite
    // order. An existing file of that name is never replaced.
    if (!ctx_.programBinding || certificateKey.size() != kKeyLength) return false;
    std::vector<uint8_t> plain = BuildCertificateFilePlain(entry.guid, imageKey, imagePath, ctx_.programBinding());
    std::vector<uint8_t> inner, outer;
    if (!encrypt(plain, kCertificateTag, certificateKey, inner)) return false;
    if (!extraPassword.empty()) {
        if (!encrypt(inner, kCertificateTag, bytesOf(extraPassword), outer)) return false;
    } else {
        outer = std::move(inner);
        inner = {};
    }
    int err = 0;
    const bool ok = writeNewFile(certificatePath(entry), outer, false, err);
    wipe(outer);
    return ok;
}

// Makes a certificate file again from a copy. The entry takes the copy's GUID in place of its
// fresh one, so key trailers that carry the GUID match it again. No key file and no copy are
// written.
bool CertificateStore::WriteCertificateFile(TMainCertificate& certificate) {
    TCertificateEntry* entry = AddCertificateEntry(certificate.name);
    if (!entry) {
        error(txt::keys::IndexFull);
        return false;
    }
    entry->guid = certificate.guid;
    entry->flags = certificate.flags & cfIndexMask;
    const TCertificateEntry added = *entry;
    return writeRecorded(added, certificate, certificate.imagePath, {}, nullptr);
}

// The record is enciphered with the internal key before it is written.
bool CertificateStore::recordCreation(CreationJournal& journal, const CreationRecord& record) {
    std::vector<uint8_t> plain = recordPlain(record), out;
    const core::SecureBytes key = internalKey();
    const bool ok = encrypt(plain, kJournalTag, key, out) && journal.begin(ctx_.dataFolder, out);
    wipe(out);
    return ok;
}

// Order: record, trailer, certificate file, copy temporary, index save, copy commit. Each failure
// takes back what came before it. The record is removed when `journal` goes at return.
bool CertificateStore::writeRecorded(const TCertificateEntry& entry, const TMainCertificate& c,
                                     std::string_view fileImagePath, const fs::path& keyFile,
                                     const CertificateCopyInput* copy) {
    // The key file's size is measured before the trailer is appended, so a record left by a kill
    // knows where to cut the file.
    CreationRecord record{entry.guid, entry.fileName, keyFile.string(), keyFile.empty() ? -1 : sizeOrMissing(keyFile),
                          copy ? platform::toPath(copy->copyPath).string() : std::string()};
    CreationJournal journal;
    int64_t before = -1;
    bool appended = false;
    // `indexed` is set only once the index has been saved naming the entry; then it must be saved
    // again after the entry is removed. A message of 0 means the user was already told elsewhere.
    auto takeBack = [&](bool indexed, int message) {
        if (appended) takeBackTrailer(keyFile, before);
        removeEntry(entry.guid, true);
        if (indexed) SaveIndex();
        if (message) error(message);
        return false;
    };
    if (!recordCreation(journal, record)) return takeBack(false, txt::keys::CannotWriteCertificate);
    if (!keyFile.empty()) {
        if (!appendTrailer(c, keyFile, before)) {
            // The file error is shown after the take-back, with the errno that `appendTrailer`
            // kept.
            takeBack(false, 0);
            fileError(txt::keys::KeyFileNotWritten, platform::toQString(keyFile), lastErrno_);
            return false;
        }
        appended = true;
        core::stopPoint(kStopKeyTrailerAppended, keyFile);
    }
    if (!writeCertificateFileOf(entry, c.imageKey, fileImagePath, c.certificateKey, c.password.view()))
        return takeBack(false, txt::keys::CannotWriteCertificate);
    std::unique_ptr<core::NewFile> copyFile;
    if (copy) {
        const std::string_view extra = c.password.view();
        copyFile = prepareCertificateCopy(copy->copyPath, copy->copyPassword.view(), c.certificateKey, c.flags,
                                          (c.flags & cfKeyPassword) ? std::optional<std::string_view>(extra)
                                                                    : std::nullopt,
                                          c.imageKey, QString::fromStdString(c.imagePath),
                                          QString::fromStdString(c.name), c.guid);
        // `prepareCertificateCopy` has already told the user why it failed.
        if (!copyFile) return takeBack(false, 0);
    }
    // The index names the certificate before its copy stands: a copy is never left for a
    // certificate that is taken back.
    if (!SaveIndex()) return takeBack(false, 0);
    // The index already names the entry here, so the take-back saves it again without the entry.
    if (copyFile && !commitCopy(*copyFile, copy->copyPath)) return takeBack(true, 0);
    return true;
}

// For each stale record in "Data/", decides whether its creation finished. If it did not, undoes
// it: the index entry, the certificate file, its own trailer and the copy's temporaries. The index
// is saved only when an entry was removed.
void CertificateStore::takeBackUnfinishedCreations() {
    bool changed = false;
    core::handleStaleTemporaries(ctx_.dataFolder, kJournalPrefix, kJournalSuffix, [&](int fd, int64_t size,
                                                                                     const fs::path&) {
        // A record is whole before anything else is changed: one that cannot be read was
        // cut short by the kill, and nothing followed it.
        std::vector<uint8_t> data(size_t(std::clamp<int64_t>(size, 0, kMaxCopySize))), plain;
        std::optional<CreationRecord> r;
        uint16_t tag = 0;
        {
            const core::SecureBytes key = internalKey();
            if (key.empty()) return false;  // nothing can be told without it: left for later
            // A record counts only when it was read whole, is non-empty, decrypts, and carries the
            // record tag.
            if (core::preadFull(fd, data.data(), data.size(), 0) == ssize_t(data.size()) && !data.empty() &&
                decrypt(data, key, plain, tag) && tag == kJournalTag)
                r = parseRecord(plain);
        }
        wipe(plain);
        if (!r) return true;
        // Finished: the index names the certificate and its copy stands.
        const bool indexed = findEntry(r->guid) != nullptr;
        if (indexed && (r->copyPath.empty() || pathExists(r->copyPath))) return true;
        // The entry is named but its copy never took its name, so the entry and its file are
        // removed and the index is saved at the end.
        if (indexed) {
            removeEntry(r->guid, true);
            changed = true;
        }
        // A certificate file name still used by another index entry is not wiped.
        const bool named = std::any_of(entries_.begin(), entries_.end(),
                                       [&](const TCertificateEntry& e) { return e.fileName == r->certificateFile; });
        const fs::path certificate = ctx_.dataFolder / r->certificateFile;
        if (!r->certificateFile.empty() && !named && pathExists(certificate)) SecureWipeFile(certificate.string());
        // Cut off only if the trailer is still this creation's and still last in the file.
        if (!r->keyFile.empty()) takeBackOwnTrailer(r->keyFile, r->keySizeBefore, r->guid);
        // the copy's temporary (the copy itself was never renamed to its name)
        if (!r->copyPath.empty())
            core::removeStaleTemporariesOfAnyFile(fs::path(r->copyPath).parent_path(), ".tmp", overwriteOpen);
        return true;
    });
    // What killed writes left in "Data/": certificate files and indexes not yet renamed.
    core::removeStaleTemporariesOfAnyFile(ctx_.dataFolder, ".tmp", overwriteOpen);
    if (changed) SaveIndex();
}

// Takes back a trailer only when the file is a regular file, its size is exactly the old size plus
// one trailer, and that last block decrypts to this GUID. For example, with an old size of 1000
// the file must be 1000 + `kKeyTrailerSize` bytes; if anything was added after, it is left alone.
void CertificateStore::takeBackOwnTrailer(const fs::path& file, int64_t sizeBefore, const Guid& guid) {
    // `O_NOFOLLOW` refuses a link. `O_NONBLOCK` keeps the open from waiting on a FIFO, which the
    // regular-file check then rejects.
    core::UniqueFd fd = core::openFd(file, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Only while the trailer is the last thing in the file, and the file held nothing
    // after it was appended.
    if (st.st_size != std::max<int64_t>(sizeBefore, 0) + int64_t(kKeyTrailerSize)) return;
    std::vector<uint8_t> block(kKeyTrailerSize), plain;
    if (core::preadFull(fd.get(), block.data(), block.size(), st.st_size - int64_t(kKeyTrailerSize)) !=
        ssize_t(kKeyTrailerSize))
        return;
    uint16_t kind = 0;
    std::optional<KeyTrailerPlain> trailer;
    {
        const core::SecureBytes key = internalKey();
        if (decrypt(block, key, plain, kind)) trailer = ParseKeyTrailerPlain(plain);
    }
    wipe(plain);
    if (!trailer || !common::SameGuid(trailer->guid, guid)) return;
    // The key file existed before, so it is cut back to its old length.
    if (sizeBefore >= 0) {
        if (::ftruncate(fd.get(), sizeBefore) == 0) ::fsync(fd.get());
        return;
    }
    struct stat byName {};
    // The file was created by the creation, so it is removed, but only while its name still points
    // to the file that was checked.
    if (::lstat(file.c_str(), &byName) == 0 && byName.st_ino == st.st_ino && byName.st_dev == st.st_dev &&
        ::unlink(file.c_str()) == 0)
        core::syncFolderOf(file);
}

// First tries the certificate key alone. If that fails, the file has an outer layer under the
// extra password: the user gets up to three tries, and Cancel ends without a message. The inner
// layer is then opened with the certificate key.
std::optional<CertificateFilePlain> CertificateStore::OpenCertificateFile(const TCertificateEntry& entry,
                                                                         std::span<const unsigned char> certificateKey) {
    std::vector<uint8_t> data, plain;
    if (!readSmallFile(certificatePath(entry), data, kMaxCopySize) || data.empty()) return std::nullopt;
    uint16_t tag = 0;
    if (!decrypt(data, certificateKey, plain, tag)) {
        // the certificate has an extra password: take the outer layer off first
        bool opened = false;
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            if (!ctx_.prompter) break;
            PasswordAnswer a = ctx_.prompter->askPassword(attempt, QString::fromStdString(entry.name));
            if (!a.ok) {
                wipe(data);
                return std::nullopt;
            }
            std::vector<uint8_t> inner;
            // The typed password counts up to its first zero, as when the layer was made.
            if (decrypt(data, bytesOf(upToZero(a.password.view())), inner, tag)) {
                wipe(data);
                data = std::move(inner);
                opened = true;
            }
            a.password.wipe();
        }
        if (!opened) {
            wipe(data);
            MessageRequest r;
            r.text = text(txt::shared::WrongPassword);
            r.header = text(txt::shared::WrongPasswordHeader);
            r.kind = MessageKind::Error;
            r.buttons = mbOK;
            if (ctx_.prompter) ctx_.prompter->message(r);
            return std::nullopt;
        }
        // The outer layer opened but the inner one did not, so the file does not belong to this
        // key.
        if (!decrypt(data, certificateKey, plain, tag)) {
            wipe(data);
            error(txt::keys::CertificateUnreadable);
            return std::nullopt;
        }
    }
    wipe(data);
    auto parsed = ParseCertificateFilePlain(plain);
    wipe(plain);
    // A file that decrypts but does not parse is reported as holding no valid key.
    if (!parsed) error(txt::keys::NoValidKey);
    return parsed;
}

// ---- certificate copies ----

bool CertificateStore::WriteCertificateCopy(const QString& copyPath, std::string_view copyPassword,
                                            std::span<const unsigned char> certificateKey, uint16_t kind,
                                            std::optional<std::string_view> extraPassword,
                                            std::span<const unsigned char> imageKey, const QString& imagePath,
                                            const QString& name, const Guid& guid) {
    // Writes a copy and gives it its name at once, with no creation record.
    const auto copy = prepareCertificateCopy(copyPath, copyPassword, certificateKey, kind, extraPassword, imageKey,
                                             imagePath, name, guid);
    return copy && commitCopy(*copy, copyPath);
}

// Refuses an empty path or an existing target. For a portable image only the image's file name is
// stored: "/media/a/disk.img" gives "disk.img". The copy is enciphered with the copy password and
// left under a temporary name; the caller names it with `commitCopy`.
std::unique_ptr<core::NewFile> CertificateStore::prepareCertificateCopy(
    const QString& copyPath, std::string_view copyPassword, std::span<const unsigned char> certificateKey,
    uint16_t kind, std::optional<std::string_view> extraPassword, std::span<const unsigned char> imageKey,
    const QString& imagePath, const QString& name, const Guid& guid) {
    const fs::path target = platform::toPath(copyPath);
    if (copyPath.isEmpty()) {
        error(txt::keys::CannotWriteCopy);
        return nullptr;
    }
    if (pathExists(target)) {
        error(txt::keys::CertificateFileExists, copyPath);
        return nullptr;
    }
    std::string path = (kind & cfPortable) ? QFileInfo(imagePath).fileName().toStdString() : imagePath.toStdString();
    std::vector<uint8_t> plain = BuildCopyPlain(guid, kind, name.toStdString(),
                                                extraPassword ? upToZero(*extraPassword) : std::string_view(),
                                                imageKey, path, certificateKey);
    // The image path is wiped from memory once it is in the plain text.
    core::secureWipe(path);
    std::vector<uint8_t> out;
    if (!encrypt(plain, kCertificateTag, bytesOf(upToZero(copyPassword)), out)) {
        error(txt::keys::CannotWriteCopy);
        return nullptr;
    }
    try {
        auto file = std::make_unique<core::NewFile>(target, 0600);
        file->stream().writeBuffer(out.data(), out.size());
        wipe(out);
        return file;
    } catch (const core::StreamError& e) {
        wipe(out);
        fileError(txt::keys::CopyNotCreated, copyPath, e.errorCode());
        return nullptr;
    }
}

// Never replaces a file. EEXIST means the name was taken after `prepareCertificateCopy` checked
// it.
bool CertificateStore::commitCopy(core::NewFile& copy, const QString& copyPath) {
    try {
        copy.commitNoReplace();
        return true;
    } catch (const core::StreamError& e) {
        if (e.errorCode() == EEXIST) error(txt::keys::CertificateFileExists, copyPath);
        else fileError(txt::keys::CopyNotCreated, copyPath, e.errorCode());
        return false;
    }
}

// `certificate` is wiped first, so it holds nothing on failure. Copies over `kMaxCopySize` are
// refused. The password is asked up to three times. The decrypted tag must carry the
// `kCertificateTag` bit.
bool CertificateStore::ReadCertificateCopy(const QString& path, TMainCertificate& certificate) {
    certificate.Wipe();
    const fs::path file = platform::toPath(path);
    if (!pathExists(file)) {
        error(txt::shared::FileNotFound, path);
        return false;
    }
    std::vector<uint8_t> data, plain;
    try {
        core::FileStream f(file, core::FileStream::Mode::Read);
        if (f.size() > kMaxCopySize) {
            error(txt::keys::NoValidKey);
            return false;
        }
        data.resize(size_t(f.size()));
        f.readBuffer(data.data(), data.size());
    } catch (const core::StreamError&) {
        wipe(data);
        error(txt::keys::CertificateUnreadable);
        return false;
    }
    uint16_t tag = 0;
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        if (!ctx_.prompter) break;
        PasswordAnswer a = ctx_.prompter->askPassword(attempt, text(txt::keys::CopyPasswordPrompt));
        if (!a.ok) {
            wipe(data);
            return false;
        }
        opened = decrypt(data, bytesOf(upToZero(a.password.view())), plain, tag);
        a.password.wipe();
    }
    wipe(data);
    if (!opened) {
        MessageRequest r;
        r.text = text(txt::shared::WrongPassword);
        r.header = text(txt::shared::WrongPasswordHeader);
        r.kind = MessageKind::Error;
        r.buttons = mbOK;
        if (ctx_.prompter) ctx_.prompter->message(r);
        return false;
    }
    // A copy that decrypts with the wrong tag or does not parse is reported as holding no valid
    // key.
    const bool ok = (tag & kCertificateTag) != 0 && ParseCopyPlain(plain, certificate);
    wipe(plain);
    if (!ok) error(txt::keys::NoValidKey);
    return ok;
}

// ---- creation ----

bool CertificateStore::CreateKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                                            std::span<const unsigned char> key,
                                            std::optional<std::string_view> extraPassword, uint16_t kind,
                                            const CertificateCopyInput& copy) {
    // The entry is added first and remembered as the last creation. `fail` removes it again, which
    // also clears `last_`.
    TCertificateEntry* added = AddCertificateEntry(name.toStdString());
    if (!added) {
        error(txt::keys::IndexFull);
        return false;
    }
    const TCertificateEntry entry = *added;
    last_ = entry.guid;

    TMainCertificate c;
    c.guid = entry.guid;
    // The entry's flags are set by searching for its GUID, because `entry` is a copy taken before
    // they were known.
    c.flags = CertificateKind(kind, extraPassword.has_value());
    for (auto& e : entries_)
        if (common::SameGuid(e.guid, entry.guid)) e.flags = c.flags & cfIndexMask;
    const bool portable = c.flags & cfPortable;

    auto fail = [&](int message) {
        removeEntry(entry.guid, true);
        if (message) error(message);
        return false;
    };
    if (!ctx_.library || !MakeKey(*ctx_.library, c.certificateKey)) return fail(txt::keys::CannotWriteKey);
    // the key file: never the image itself (unless portable) nor a file of the suite
    if (!portable && core::sameFile(platform::toPath(fileName), platform::toPath(imagePath))) {
        error(txt::keys::OwnFile, fileName);
        return fail(0);
    }
    if (!MayAppendKeyTrailer(fileName, portable ? imagePath : QString())) return fail(0);
    c.imageKey.assign(key.begin(), key.end());
    c.imagePath = imagePath.toStdString();
    c.name = name.toStdString();
    if (extraPassword) c.password = Secret(upToZero(*extraPassword));
    // For a portable image the certificate file stores no image path; `CheckKeyTrailer` uses the
    // key file's own name instead.
    return writeRecorded(entry, c, portable ? std::string_view() : std::string_view(c.imagePath),
                         platform::toPath(fileName), &copy);
}

// ---- the key-trailer check ----

bool CertificateStore::CheckKeyTrailer(const QString& fileName) {
    // Reads the last `kKeyTrailerSize` bytes and decrypts them with the internal key; the tag
    // gives the certificate's flags. The file must be on the same volume the trailer records, the
    // GUID must be in the index, and the certificate file must carry this program's binding. Only
    // then is `ctx_.mount` called.
    const fs::path file = platform::toPath(fileName);
    std::vector<uint8_t> block(kKeyTrailerSize), plain;
    {
        core::UniqueFd fd = core::openFd(file, O_RDONLY);
        if (!fd) return false;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < int64_t(kKeyTrailerSize)) return false;
        if (core::preadFull(fd.get(), block.data(), block.size(), st.st_size - int64_t(kKeyTrailerSize)) !=
            ssize_t(kKeyTrailerSize))
            return false;
    }
    uint16_t kind = 0;
    {
        const core::SecureBytes key = internalKey();
        if (!decrypt(block, key, plain, kind)) return false;
    }
    // Keeps only the CD and algorithm bits of the flags for the mount.
    const uint16_t mountBits = kind & (cfCdRom | cfAlgorithmMask);
    const bool portable = kind & cfPortable;
    auto trailer = ParseKeyTrailerPlain(plain);
    wipe(plain);
    if (!(kind & (cfKey | cfKeyPassword)) || !trailer || !ctx_.volumeOf) return false;
    // A key file copied to another volume fails here: the serial and size recorded at append time
    // no longer match.
    if (!common::SameDriveId(ctx_.volumeOf(file), trailer->serial, trailer->totalBytes)) return false;
    const TCertificateEntry* found = findEntry(trailer->guid);
    if (!found) return false;
    const TCertificateEntry entry = *found;

    auto cert = OpenCertificateFile(entry, trailer->certificateKey);
    if (!cert) return false;
    if (!ctx_.programBinding || !(cert->binding == ctx_.programBinding())) {
        error(txt::keys::NoValidKey);
        return false;
    }
    // the key as the disk library takes it: up to its first zero byte
    KeyBytes password(kKeyLength + 1, 0);
    // The buffer is one byte longer than the key and starts zeroed, so the copied key is always
    // followed by a zero.
    std::copy(cert->imageKey.begin(), cert->imageKey.end(), password.begin());
    QString imagePath = portable ? fileName : QString::fromStdString(cert->imagePath);

    // The auto-mount entry whose image path equals this certificate's file name, compared without
    // letter case, gives the drive letter. A letter index of 0 counts as none.
    int letter = kNoLetterIndex;
    if (ctx_.autoMountList) {
        const QString certName = QString::fromStdString(entry.fileName).toLower();
        for (const auto& a : *ctx_.autoMountList) {
            if (a.imagePath().toLower() != certName) continue;
            letter = a.letterIndex();
            break;
        }
    }
    if (letter == 0) letter = kNoLetterIndex;
    // The mount bits stay in the low byte and the letter index goes above them: letter 5 adds
    // 0x0500.
    const uint16_t flags = uint16_t(mountBits | (letter << 8));
    if (ctx_.mount) ctx_.mount(imagePath, KeyAsTextPassword(password), flags, portable);
    // The path is overwritten before it is cleared, so the image path does not linger in memory.
    imagePath.fill(QChar(0));
    imagePath.clear();
    core::secureWipe(cert->imagePath);
    return true;
}

// ---- the key tab's tasks ----

void CertificateStore::RepairCertificate(const QString& copyPath) {
    // Rebuilds a lost certificate file from a copy. It is refused when the copy's GUID is already
    // in the index. The index is saved at the end in every case.
    TMainCertificate c;
    if (!pathExists(platform::toPath(copyPath))) {
        error(txt::shared::FileNotFound, copyPath);
    } else if (ReadCertificateCopy(copyPath, c)) {
        if (findEntry(c.guid)) {
            error(txt::keys::CertificateFileExists, u'"' + QString::fromStdString(c.name) + u'"');
        } else if (ctx_.dialogs && ctx_.dialogs->createDialog(KeyTask::CertificateAgain, c)) {
            WriteCertificateFile(c);
        }
    }
    c.Wipe();
    SaveIndex();
}

// Appends a new key trailer for a copy's certificate onto a key file the user picks, with no
// creation record. A portable image is refused, as is the image itself as the key file.
void CertificateStore::RepairKey(const QString& copyPath) {
    TMainCertificate c;
    if (!pathExists(platform::toPath(copyPath))) {
        error(txt::shared::FileNotFound, copyPath);
    } else if (ReadCertificateCopy(copyPath, c)) {
        if (c.flags & cfPortable) {
            if (ctx_.prompter)
                ctx_.prompter->messageBox(text(txt::keys::PortableNotPossible), MessageKind::Information, mbOK);
        } else if (ctx_.dialogs) {
            if (auto answer = ctx_.dialogs->createDialog(KeyTask::KeyFileAgain, c)) {
                if (core::sameFile(platform::toPath(answer->keyPath), platform::toPath(QString::fromStdString(c.imagePath))))
                    error(txt::keys::OwnFile, answer->keyPath);
                else if (MayAppendKeyTrailer(answer->keyPath))
                    WriteKeyTrailer(c, answer->keyPath);
            }
        }
    }
    c.Wipe();
    SaveIndex();
}

// Makes a second key file for the same image under a new certificate: a new GUID, a new
// certificate key and a new copy. The steps run inside `run`, so every early return still reaches
// the wipe and the save.
void CertificateStore::DuplicateKey(const QString& copyPath) {
    TMainCertificate c;
    auto run = [&] {
        if (!pathExists(platform::toPath(copyPath))) {
            error(txt::shared::FileNotFound, copyPath);
            return;
        }
        if (!ReadCertificateCopy(copyPath, c)) return;
        if (c.flags & cfPortable) {
            if (ctx_.prompter)
                ctx_.prompter->messageBox(text(txt::keys::PortableNotPossible), MessageKind::Information, mbOK);
            return;
        }
        if (!ctx_.dialogs || !ctx_.library) return;
        // The hint shows only while its preference is set. The dialog's answer becomes the new
        // preference and is saved.
        if (ctx_.showDupMsg && *ctx_.showDupMsg) {
            *ctx_.showDupMsg = ctx_.dialogs->duplicateHint();
            if (ctx_.savePreferences) ctx_.savePreferences();
        }
        std::optional<CertificateCopyInput> copy = ctx_.dialogs->certificateDialog(false);
        if (!copy) return;
        c.guid = NewGuid();
        std::optional<CreateDialogAnswer> answer = ctx_.dialogs->createDialog(KeyTask::SecondKeyFile, c);
        if (!answer) return;
        // An empty image path from the dialog keeps the one read from the copy.
        if (!answer->imagePath.isEmpty()) c.imagePath = answer->imagePath.toStdString();
        if (!MakeKey(*ctx_.library, c.certificateKey)) {
            error(txt::keys::CannotWriteKey);
            return;
        }
        const fs::path keyFile = platform::toPath(answer->keyPath);
        if (core::sameFile(keyFile, platform::toPath(QString::fromStdString(c.imagePath)))) {
            error(txt::keys::OwnFile, answer->keyPath);
            return;
        }
        if (!MayAppendKeyTrailer(answer->keyPath)) return;
        TCertificateEntry* entry = AddCertificateEntry(c.name);
        if (!entry) {
            error(txt::keys::IndexFull);
            return;
        }
        entry->guid = c.guid;
        entry->flags = c.flags & cfIndexMask;
        const TCertificateEntry added = *entry;
        // The message is shown only after every step, including the copy's commit, succeeded.
        if (writeRecorded(added, c, c.imagePath, keyFile, &*copy) && ctx_.prompter) {
            const QString done = FormatText(text(txt::keys::KeyDuplicated), {answer->keyPath, copy->copyPath});
            ctx_.prompter->messageBox(done, MessageKind::Information, mbOK);
        }
    };
    run();
    c.Wipe();
    SaveIndex();
}

// An index out of range does nothing. The file is wiped here and removed from the first auto-mount
// entry whose image path equals its file name exactly. The entry goes without a second wipe, and
// the index is saved.
void CertificateStore::DeleteCertificate(size_t index) {
    if (index >= entries_.size()) return;
    const TCertificateEntry& e = entries_[index];
    const fs::path file = certificatePath(e);
    if (pathExists(file)) SecureWipeFile(file.string());
    if (ctx_.autoMountList) {
        const QString name = QString::fromStdString(e.fileName);
        auto& list = *ctx_.autoMountList;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->imagePath() != name) continue;
            list.erase(it);
            if (ctx_.SaveAutoMountList) ctx_.SaveAutoMountList();
            break;
        }
    }
    // The GUID is copied because `e` refers into `entries_`, which `removeEntry` changes.
    const Guid guid = e.guid;
    removeEntry(guid, false);
    SaveIndex();
}

}  // namespace sablewarden::app
