// The drop-target program's run without any window: one run over the dropped files that
// decides for each whether it is one of the suite's encrypted files, decrypts those and
// encrypts all others with the same per-file steps as the main program's run, creates
// each target's folder, wipes sources when the profile says so, and keeps failed items and
// their log lines. The decryption password is asked once, at the first encrypted file,
// through the observer. A Qt adapter runs it on a worker thread.
//
// Safety rules that hold for every item: a wrong password on a current-format file leaves
// it untouched; a file of the older format (which carries no password check) is never
// decrypted in place and its source is never wiped; renames never replace another file.
// An item whose result is complete but whose source could not be wiped counts as done and
// is logged with the reason, so the user learns that the source is still there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/crypt_cipher.h"
#include "common/crypt_format.h"
#include "common/crypt_run.h"
#include "core/wipe.h"

namespace common {

namespace drop_text {
inline constexpr int kCannotEncryptMany = 243, kCannotEncryptOne = 244;
inline constexpr int kCannotDecryptMany = 245, kCannotDecryptOne = 246;
inline constexpr int kCloseQuestion = 242;
inline constexpr int kOkButton = 500;
inline constexpr int kPasswordLabel = 539;
// A target folder of the profile cannot be made (the folder, the reason); the reason for a
// folder that is no full path.
inline constexpr int kTargetFolderFailed = 3500, kNotAFullPath = 3501;
// The summary's line for items whose source was not wiped (N, or one). Their log lines
// are the runs' own (run_text::kNotWipedEncrypt, kNotWipedDecrypt, then the reason).
inline constexpr int kNotWipedMany = 3502, kNotWipedOne = 3503;
// The log cannot be saved (its path, the reason), the heading of the failures then shown,
// the line for those left out (their number), the log cannot be opened (its path).
inline constexpr int kLogNotSaved = 3504, kFailuresHeading = 3505, kMoreFailures = 3506, kLogNotOpened = 3507;
// A folder below the dropped ones that could not be read: the first log line (its path;
// the second line is the reason), the summary's line (N, or one).
inline constexpr int kFolderNotRead = 3508, kFoldersNotReadMany = 3509, kFoldersNotReadOne = 3510;
// Why nothing is done with the dropped files when the profile cannot be used: it is not
// there, it belongs to another volume, it is switched off, or it cannot be read (or is
// incomplete). Each says what to do in the main program.
inline constexpr int kNotSetUp = 3511, kProfileOtherVolume = 3512, kSwitchedOff = 3513, kProfileUnreadable = 3514;
}  // namespace drop_text

struct DropOptions {
    bool wipe = false;           // wipe sources after processing
    bool mark = false;           // encrypted files get the ".sxx" name
    std::string cryptFolder;     // target folder of encrypted files (empty: beside the source)
    std::string decryptFolder;   // target folder of decrypted files (empty: beside the source)
};

// What a dropped folder held that could not be listed: a folder that could not be read,
// or an entry whose kind could not be told, with the system's reason (errno).
struct UnlistedItem {
    std::string path;
    int error = 0;
};

// The work list of the arguments, in order: an argument that names a folder (not a
// symbolic link to one) gives every file below it, with the relative path starting with
// the folder's own name; anything else is one item with an empty relative path (an
// argument that does not exist fails when it is coded). Relative arguments are taken
// against the current folder. What the folders held that could not be listed goes to
// unlisted (when given): the run counts and logs it (DropRun::setUnlisted).
std::vector<CryptEntry> BuildDropList(const std::vector<std::string>& arguments,
                                      std::vector<UnlistedItem>* unlisted = nullptr);

// Reports of a run, called on the thread that runs it.
class DropRunObserver {
public:
    virtual ~DropRunObserver() = default;
    virtual void ShowEncrypting(const CryptEntry& /*item*/) {}
    virtual void ShowDecrypting(const CryptEntry& /*item*/) {}
    // The bar's position (100 units per item).
    virtual void ShowProgress(int64_t /*units*/) {}
    // The decryption password, asked at most once per run; nullopt when cancelled.
    virtual std::optional<core::SecureString> AskPassword() { return std::nullopt; }
    // An item is finished. status: the new text of its direction's status line (empty
    // when the item failed or was skipped).
    virtual void ItemDone(bool /*encrypting*/, bool /*failed*/, int64_t /*units*/, const std::string& /*status*/) {}
};

struct DropRunReport {
    int total = 0;
    int encrypted = 0, encryptFailures = 0;
    int decrypted = 0, decryptFailures = 0;
    int skipped = 0;             // encrypted files left alone after the password was cancelled
    int notWiped = 0;            // items done whose source could not be wiped (logged)
    int unlisted = 0;            // folders (or entries) that could not be read (logged)
    bool passwordAsked = false;
    bool passwordCancelled = false;
    bool cancelled = false;
    std::vector<CryptEntry> remaining;  // the failed items and those not reached
    std::vector<std::string> log;       // two lines per failed or unlisted item and per source not wiped
};

class DropRun {
public:
    // markerCipher and trailer: the program's, prepared with InternalKey. The two ciphers
    // are this run's own; the first is keyed here with the profile's password, the second
    // when the decryption password has been entered.
    DropRun(CryptCipher& markerCipher, const TrailerTemplate& trailer, std::unique_ptr<CryptCipher> encryptCipher,
            std::unique_ptr<CryptCipher> decryptCipher, std::string_view password, DropOptions options,
            TextLookup texts);
    ~DropRun();
    DropRun(const DropRun&) = delete;
    DropRun& operator=(const DropRun&) = delete;

    // What the dropped folders held that could not be listed: each is counted and logged
    // by the run, before its items.
    void setUnlisted(std::vector<UnlistedItem> unlisted) { unlisted_ = std::move(unlisted); }

    DropRunReport run(std::vector<CryptEntry> items, DropRunObserver* observer);

    // From any thread: no further item starts.
    void cancel() noexcept { cancel_.store(true); }
    bool cancelRequested() const noexcept { return cancel_.load(); }

private:
    std::string text(int id) const;

    CryptCipher& marker_;
    const TrailerTemplate& trailer_;
    std::unique_ptr<CryptCipher> encCipher_, decCipher_;
    uint32_t encCrc_ = 0;
    DropOptions options_;
    TextLookup texts_;
    std::vector<UnlistedItem> unlisted_;
    std::atomic<bool> cancel_{false};
};

// The summary after a run ("" when nothing failed): 243 with E or 244, a line break, then
// 245 with D or 246, then the line of the sources not wiped, then that of the folders not
// read (each only when its count is not 0; lines joined by a line break).
std::string DropSummary(const TextLookup& texts, int encryptFailures, int decryptFailures, int notWiped = 0,
                        int unlisted = 0);

// The failures of a log as a message shows them when the log itself cannot be saved: a
// heading, then the first maxItems pairs of lines, then how many pairs were left out.
std::string DropLogExcerpt(const TextLookup& texts, const std::vector<std::string>& log, size_t maxItems = 8);

}  // namespace common
