// The certificate index and every operation on certificates, key files and key trailers,
// without windows: load and save "Index.lst", create a key certificate (trailer, file,
// copy), write a certificate file or a key trailer again from a copy, read a copy, check a
// file for a key trailer and mount its image, and the key tab's tasks (make the
// certificate again, make the key file again, a second key file, delete).
//
// Contract:
// - All encryption goes through the disk library's encrypted streams with algorithm 2.
//   "Index.lst" and key trailers use InternalKey; certificate files their certificate key
//   (and the extra password outside it); copies the copy password.
// - Every file this class writes is written completely under a temporary name and then
//   renamed: "Index.lst" over the old one; certificate files and copies only to a free
//   name (a name that exists fails, nothing is replaced). Copies are read through a
//   read-only open.
// - An "Index.lst" that cannot be read is set aside under another name and reported once;
//   it is never replaced by an empty index. The index is saved after every change.
// - A key trailer is appended only to a file that is not one of the suite's own (".sxx",
//   ".swl", ".swc", anything in "Data/", a mounted image, the certificate's own image);
//   appending to another non-empty file is confirmed first. The only file a trailer may be
//   appended to without asking is the portable image being protected.
// - A task that fails at any step stops, says so, and takes back what it wrote (the
//   trailer is cut off again, a new certificate file is wiped, the new entry removed).
//   One that is killed is taken back at the next load of the index: each task records what
//   it is about to change in "Data/" first, and writes the copy last, after the index (see
//   the .cpp). A certificate the index names with its copy standing is never taken back.
// - A deleted certificate file is overwritten before it is removed.
// - Keys, passwords and decrypted plaintext are wiped when an operation ends.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/auto_mount.h"
#include "app/certificates.h"
#include "app/disk_library.h"
#include "app/list_files.h"
#include "app/prompter.h"
#include "app/secret.h"
#include "core/wipe.h"

namespace core {
class NewFile;
}

namespace sablewarden::app {

struct CreationRecord;
class CreationJournal;

// Stop point (core::stopPoint) of a certificate's creation: the key trailer is appended.
inline constexpr const char* kStopKeyTrailerAppended = "key-trailer-appended";

// The three tasks of the key tab, which the confirmation dialog asks about: the certificate
// again, the key file again, a second key file.
enum class KeyTask { CertificateAgain, KeyFileAgain, SecondKeyFile };

// What the certificate dialog (copy path, copy password, optional extra password) holds.
struct CertificateCopyInput {
    QString copyPath;
    Secret copyPassword;
    Secret keyPassword;  // empty when the dialog showed no key password
};

// What the confirmation dialog of a task gives back.
struct CreateDialogAnswer {
    QString keyPath;    // KeyFileAgain and SecondKeyFile
    QString imagePath;  // SecondKeyFile
};

// The dialogs of the certificate tasks (TCertificateDlg, TCreateDlg, the duplicate hint).
class CertificateDialogs {
public:
    virtual ~CertificateDialogs() = default;
    // TCertificateDlg.Execute; nullopt when cancelled.
    virtual std::optional<CertificateCopyInput> certificateDialog(bool withKeyPassword) = 0;
    // TCreateDlg.Execute for one of the key tasks; it may change
    // the certificate's extra password and kind bits (ApplyExtraPasswordChoice). nullopt
    // when cancelled.
    virtual std::optional<CreateDialogAnswer> createDialog(KeyTask task, TMainCertificate& certificate) = 0;
    // The hint of the second-key task; returns whether to show it again next time.
    virtual bool duplicateHint() = 0;
};

// The extra-password box of the confirmation dialog: checked with a password gives
// cfKeyPassword, otherwise cfKey and no password. The kind word always ends up with
// exactly one of the two.
void ApplyExtraPasswordChoice(TMainCertificate& certificate, bool checked);

// 60 random key bytes with no zero byte (the disk library takes image keys as
// zero-terminated text, so a zero byte would shorten the key).
bool MakeKey(DiskLibrary& library, KeyBytes& key);

struct CertificateContext {
    DiskLibrary* library = nullptr;
    Prompter* prompter = nullptr;
    CertificateDialogs* dialogs = nullptr;
    std::function<QString(int)> texts;
    std::filesystem::path dataFolder;
    std::function<core::SecureString()> internalKey;
    // The identity of the volume that holds a path (GetDriveId).
    std::function<common::TDriveBinding(const std::filesystem::path&)> volumeOf;
    // The identity of the program's own volume.
    std::function<common::TDriveBinding()> programBinding;
    AutoMountList* autoMountList = nullptr;
    std::function<void()> SaveAutoMountList;
    // Whether an image is mounted now (by file identity).
    std::function<bool(const QString&)> isMounted;
    // The mount road: image path, password (up to its first zero byte), mount flags,
    // portable.
    std::function<void(const QString&, std::string_view, uint16_t, bool)> mount;
    // The duplicate hint's setting and its saving.
    bool* showDupMsg = nullptr;
    std::function<void()> savePreferences;
};

class CertificateStore {
public:
    explicit CertificateStore(CertificateContext context);
    ~CertificateStore();

    // ---- the index ----
    ListLoad LoadIndex();
    // Writes "Index.lst" (complete, then renamed over the old one). False when it could not
    // be written, or when it must not be (an index that failed to load and could not be
    // set aside).
    bool SaveIndex();
    void ClearIndex();
    const std::vector<TCertificateEntry>& entries() const { return entries_; }
    // The entry made by the last CreateKeyCertificate (index into entries()), or nullopt.
    const TCertificateEntry* lastCertificate() const;
    void clearLastCertificate() { last_.reset(); }
    // Null when the index already holds more than 5000 entries.
    TCertificateEntry* AddCertificateEntry(const std::string& name);
    const TCertificateEntry* findEntry(const Guid& guid) const;

    // ---- the operations ----
    // copy: the certificate copy's place and password, as the creation page asked them.
    bool CreateKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                              std::span<const unsigned char> key, std::optional<std::string_view> extraPassword,
                              uint16_t kind, const CertificateCopyInput& copy);
    bool WriteCertificateFile(TMainCertificate& certificate);
    bool WriteKeyTrailer(const TMainCertificate& certificate, const QString& fileName);
    bool WriteCertificateCopy(const QString& copyPath, std::string_view copyPassword,
                              std::span<const unsigned char> certificateKey, uint16_t kind,
                              std::optional<std::string_view> extraPassword,
                              std::span<const unsigned char> imageKey, const QString& imagePath,
                              const QString& name, const Guid& guid);
    bool ReadCertificateCopy(const QString& path, TMainCertificate& certificate);
    // True when a mount was started.
    bool CheckKeyTrailer(const QString& fileName);
    // Whether a key trailer may be appended to path (messages and the question shown here).
    // protectedImage: the portable image being protected (no question for it).
    bool MayAppendKeyTrailer(const QString& path, const QString& protectedImage = {});

    // ---- the key tab's tasks (each saves the index at its end) ----
    void RepairCertificate(const QString& copyPath);
    void RepairKey(const QString& copyPath);
    void DuplicateKey(const QString& copyPath);
    // Deletes the certificate at index (its file wiped, its auto-mount entry removed).
    void DeleteCertificate(size_t index);

    // The plain of a certificate file: decrypted with the certificate key, the extra
    // password asked when needed (prompt = the certificate's name). nullopt when cancelled
    // or failed (messages shown).
    std::optional<CertificateFilePlain> OpenCertificateFile(const TCertificateEntry& entry,
                                                           std::span<const unsigned char> certificateKey);

private:
    QString text(int id) const;
    void error(int id, const QString& arg = {});
    // A file that could not be written, named with the system's reason (errno err); without
    // a reason (0) the text names the file alone.
    void fileError(int id, const QString& path, int err);
    bool encrypt(std::vector<uint8_t>& plain, uint16_t tag, std::span<const unsigned char> password,
                 std::vector<uint8_t>& out);
    bool decrypt(const std::vector<uint8_t>& data, std::span<const unsigned char> password, std::vector<uint8_t>& out,
                 uint16_t& tag);
    core::SecureBytes internalKey();
    bool isSuiteFile(const std::filesystem::path& path) const;
    // Appends a trailer; the file's size before, for taking it back (-1: the file was made).
    // On failure lastErrno_ holds the system's reason (0: none, the encryption failed).
    bool appendTrailer(const TMainCertificate& certificate, const std::filesystem::path& file, int64_t& sizeBefore);
    void takeBackTrailer(const std::filesystem::path& file, int64_t sizeBefore);
    // Writes the certificate file of an entry; false when it could not be written.
    bool writeCertificateFileOf(const TCertificateEntry& entry, std::span<const unsigned char> imageKey,
                                std::string_view imagePath, std::span<const unsigned char> certificateKey,
                                std::string_view extraPassword);
    void removeEntry(const Guid& guid, bool wipeFile);
    std::filesystem::path certificatePath(const TCertificateEntry& entry) const;
    // A copy written completely to a temporary beside copyPath (which must be free), for
    // commitCopy; null when it cannot be (the message shown).
    std::unique_ptr<core::NewFile> prepareCertificateCopy(const QString& copyPath, std::string_view copyPassword,
                                                          std::span<const unsigned char> certificateKey, uint16_t kind,
                                                          std::optional<std::string_view> extraPassword,
                                                          std::span<const unsigned char> imageKey,
                                                          const QString& imagePath, const QString& name,
                                                          const Guid& guid);
    bool commitCopy(core::NewFile& copy, const QString& copyPath);
    // The places of the certificate of entry (added to the index by the caller), written
    // under a record of the task: the trailer on keyFile (none when empty), the certificate
    // file, the index, then the copy (none when null). False (told, all of it taken back)
    // when a step fails.
    bool writeRecorded(const TCertificateEntry& entry, const TMainCertificate& certificate,
                       std::string_view fileImagePath, const std::filesystem::path& keyFile,
                       const CertificateCopyInput* copy);
    bool recordCreation(CreationJournal& journal, const CreationRecord& record);
    // Takes back what killed tasks left (their records in "Data/"), after a load of the index.
    void takeBackUnfinishedCreations();
    // Cuts the trailer of guid off file again when it is the last thing in it and the file had
    // sizeBefore bytes before (-1: the file was made for it, and goes).
    void takeBackOwnTrailer(const std::filesystem::path& file, int64_t sizeBefore, const Guid& guid);

    CertificateContext ctx_;
    int lastErrno_ = 0;  // the reason of the last failed append
    std::vector<TCertificateEntry> entries_;
    std::optional<Guid> last_;
    bool mayWrite_ = false;
};

}  // namespace sablewarden::app
