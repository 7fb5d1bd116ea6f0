// The file-encryption run of the main program without any window: it takes the entries
// of the file list one by one, codes each with the per-file steps, wipes sources when
// asked, keeps failed entries and their log lines, and reports every step to an
// observer. A Qt adapter runs it on a worker thread and forwards the reports to the
// window as queued signals.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/crypt_cipher.h"
#include "common/crypt_format.h"

namespace common {

// One entry of the file list.
struct CryptEntry {
    std::string name;           // file name
    std::string relativePath;   // below a dropped folder, starting with its name; "" for a file
    std::string fullPath;
    int64_t size = -1;
};

struct CryptRunOptions {
    bool encrypt = true;
    bool deleteOriginal = false;
    bool mark = false;           // encryption only; decryption always takes the ".sxx" name off
    bool checkPassword = false;  // decryption only
    std::string targetFolder;    // empty: beside the sources
};

// Language strings of the main table (ids fixed, texts from the language file).
using TextLookup = std::function<std::string(int id)>;

// Ids of the language strings the run uses.
namespace run_text {
inline constexpr int kWrongPassword = 171;
inline constexpr int kCaptionEncrypt = 223, kCaptionDecrypt = 224;
inline constexpr int kCloseEncrypt = 229, kCloseDecrypt = 230;
inline constexpr int kStatusEncrypt = 233, kStatusDecrypt = 234;
inline constexpr int kResultEncrypt = 235, kResultDecrypt = 236;
inline constexpr int kCancelled = 237;
inline constexpr int kCopyWord = 238;
inline constexpr int kOpenLog = 283;
inline constexpr int kLogEncrypt = 284, kLogDecrypt = 285;
inline constexpr int kSourceGone = 286, kSourceStill = 287;
inline constexpr int kCancelButton = 501;
// Log lines of the file layer: the plain contents of an in-place encryption could not be
// overwritten; a temporary file that a killed run left was wiped and removed.
inline constexpr int kNotOverwritten = 2900, kStaleRemoved = 2901;
// First log line of an entry that was coded but whose source could not be wiped (text
// placeholder: source path); the second line says why (common/file_wipe.h).
inline constexpr int kNotWipedEncrypt = 2902, kNotWipedDecrypt = 2903;
// Second log line of a file that decryption refused, naming it (text placeholder: path):
// no marker of ours, shorter than any encrypted file, an end that still shows the trailer
// an encrypted file carried (damaged or cut off).
inline constexpr int kNotEncrypted = 2904, kTooShort = 2905, kCutOff = 2906;
// Second log line of a file that another program changed while it was coded.
inline constexpr int kSourceChanged = 3902;
}  // namespace run_text

// Reports of a run; called on the thread that runs it, in this order per entry:
// PrepareEntry, ShowProgress*, EntryDone, (WipeStart, WipeProgress*, WipeEnd), NextEntry.
class CryptRunObserver {
public:
    virtual ~CryptRunObserver() = default;
    virtual void PrepareEntry(size_t /*index*/, const CryptEntry& /*entry*/) {}
    // percent of the current entry and the window bar's position (100 units per entry)
    virtual void ShowProgress(int /*percent*/, int64_t /*units*/) {}
    virtual void EntryDone(int64_t /*units*/, bool /*failed*/) {}
    virtual void WipeStart() {}
    virtual void WipeProgress(int /*percent*/, int64_t /*units*/) {}
    virtual void WipeEnd(int64_t /*units*/) {}
    // removed: the finished entry was taken out of the list at index; otherwise it stays
    // (failed) and the run goes on after it. status: the status line.
    virtual void NextEntry(size_t /*index*/, bool /*removed*/, int /*entriesDone*/,
                           const std::string& /*status*/) {}
    virtual void logLines(const std::string& /*first*/, const std::string& /*second*/) {}
};

// The direction of a run.
enum class RunKind : uint8_t { Encrypt = 1, Decrypt = 2 };

// What a run left behind, as the window that ran it reports it when it closes.
struct RunOutcome {
    RunKind kind = RunKind::Encrypt;
    uint32_t filesLeft = 0;  // entries not done: failed, or not reached after a cancel
    bool cancelled = false;
    friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

struct CryptRunReport {
    int total = 0;
    int done = 0;
    bool cancelled = false;
    bool targetFolderFailed = false;   // the run's target folder could not be created
    RunKind kind = RunKind::Encrypt;
    std::vector<CryptEntry> remaining; // entries not done (failed or not reached)
    std::vector<std::string> log;      // two lines per failed entry

    RunOutcome outcome() const { return {kind, static_cast<uint32_t>(total - done), cancelled}; }
};

class CryptRun {
public:
    // markerCipher and trailer belong to the window (prepared once with InternalKey);
    // passwordCipher is this run's own, keyed here with the password.
    CryptRun(CryptCipher& markerCipher, const TrailerTemplate& trailer,
             std::unique_ptr<CryptCipher> passwordCipher, std::string_view password,
             CryptRunOptions options, TextLookup texts);
    ~CryptRun();
    CryptRun(const CryptRun&) = delete;
    CryptRun& operator=(const CryptRun&) = delete;

    // Runs over the entries on the calling thread. observer may be null.
    CryptRunReport run(std::vector<CryptEntry> entries, CryptRunObserver* observer);

    // From any thread: the current entry is finished (with its wipe), no further one starts.
    void cancel() noexcept { cancel_.store(true); }
    bool cancelRequested() const noexcept { return cancel_.load(); }

private:
    std::string text(int id) const;

    CryptCipher& marker_;
    const TrailerTemplate& trailer_;
    std::unique_ptr<CryptCipher> cipher_;
    uint32_t passwordCrc_ = 0;
    CryptRunOptions options_;
    TextLookup texts_;
    std::atomic<bool> cancel_{false};
};

// The second log line of an entry that failed while it was coded: the source is still
// there (unchanged) or gone, then the system's reason in brackets when there is one
// (errno; 0: none).
std::string FailureLine(const TextLookup& texts, bool sourceExists, int reason);

// The end-of-run text of the main window ("" when nothing is to be reported: no entry
// left, or the run was cancelled); one entry left is said in the singular.
std::string EndOfRunText(const TextLookup& texts, const RunOutcome& outcome);

// Writes the log to programFolder + "LogFile.txt", replacing the previous one (also when
// the log is empty). The new file is complete before it replaces the old one. On failure
// the old file stays and error (when given) says why; errorNumber (when given) gets the
// system's reason (errno), 0 when there is none.
bool SaveRunLog(const std::string& programFolder, const std::vector<std::string>& lines, std::string* error = nullptr,
                int* errorNumber = nullptr);

}  // namespace common
