// The per-file steps of both encrypting programs. Every step writes its result to a new
// file beside the final name, completes and checks it (size, trailer, flushed to disk)
// and only then puts it in place; a source is never changed before that. Renames never
// replace another file, except the source itself when it is replaced in place.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/crypt_cipher.h"
#include "common/crypt_format.h"

namespace common {

// What a file's last 32 bytes say about it.
struct FileCheck {
    bool readable = false;   // the file could be opened and read
    int64_t size = -1;
    MarkerKind marker = MarkerKind::None;
    uint32_t check = 0;      // PasswordCheck
    uint32_t random = 0;     // first four bytes of RandomFill
    bool encrypted() const { return marker != MarkerKind::None; }
    // Only meaningful for the current marker.
    bool passwordMatches(uint32_t passwordCrc) const { return (check ^ random) == passwordCrc; }
};

// Reads and classifies a file (read only). Never raises: a file that cannot be read,
// is shorter than 32 bytes or carries no known marker counts as not encrypted.
FileCheck ClassifyFile(CryptCipher& markerCipher, const std::string& path);

struct CodingSetup {
    CryptCipher& cipher;              // keyed with the password
    const TrailerTemplate& trailer;
    uint32_t passwordCrc;             // PasswordCrc(password)
    CryptCipher::Progress progress;   // may be empty
};

// Naming of the new files of a run while they are written, beside their final names:
// kTempPrefix + pid + "-" + 16 hex digits + kTempSuffix.
inline constexpr const char* kTempPrefix = ".swtmp-";
inline constexpr const char* kTempSuffix = ".part";

// While a new file is written, the kernel is asked to start writing each further step of
// this many bytes to the disk ("new-file-writeback" stop point after each), and the file is
// flushed on a thread of its own after each step, so that the flush before the rename has
// little left to do.
inline constexpr int64_t kWritebackStep = int64_t(8) << 20;

// Wipes (one pass of random bytes) and removes the temporaries of this naming in folder
// that a run left when it was killed; a temporary that a running process may still be
// writing is left alone. Returns the paths removed.
std::vector<std::string> RemoveStaleTemporaries(const std::string& folder);

// RemoveStaleTemporaries for each folder a run works in, once per run.
class StaleTemporaryCleaner {
public:
    // The paths removed in folder (none when it was cleaned before).
    std::vector<std::string> clean(const std::string& folder);

private:
    std::set<std::string> cleaned_;
};

// Stop point (core::stopPoint) of an in-place encryption: the encrypted file has the
// source's name, and the plain contents only the hidden name given with it.
inline constexpr const char* kStopPlainKept = "plain-kept";
// Stop point of an in-place encryption under the source's own name where the file system
// cannot exchange two names: the plain file has its own name and, as a second one, the
// hidden name given with it; the complete encrypted file is about to take its name.
inline constexpr const char* kStopPlainNamedTwice = "plain-named-twice";

struct CodingResult {
    bool failed = false;
    std::string target;     // the name of the complete new file (empty when none)
    bool inPlace = false;   // the source was replaced or renamed: it no longer exists as it was
    std::string error;      // what went wrong, for diagnostics
    int errorCode = 0;      // the system's reason (errno), 0 when the failure has none
    bool sourceChanged = false;  // the source changed while it was coded (it is kept as it is)
    // In place: the old plain contents could not be overwritten (the new file is fine).
    bool overwriteFailed = false;
};

// Encrypts source into target (target as MakeTargetName gave it). With mark and a
// target other than the source, the target gets EncryptedName. target == source means
// in place: the encrypted file takes the source's name (or, with mark, EncryptedName of
// it, which must be free) and the old plain contents are overwritten before release.
// Until they are overwritten and flushed they keep a name of this naming beside the file
// (kStopPlainKept is reached once they have it), so that a run killed before leaves them
// to RemoveStaleTemporaries. Where the encrypted file takes the source's own name and the
// file system cannot exchange two names (ntfs-3g, NFS, SMB, FAT), the source gets the
// hidden name as a second one before the encrypted file takes its own (so a run killed
// between leaves the plain file whole under its name, and the hidden name, having another,
// is only removed by the stale rule); where even that is refused (FAT) it replaces the
// source by a plain rename and the old contents are overwritten without a name.
CodingResult EncryptOneFile(const CodingSetup& setup, const std::string& source,
                            std::string target, bool mark);

// Decrypts a file that ClassifyFile found encrypted. A target other than the source gets
// DecryptedName; target == source means in place (the decrypted file takes
// DecryptedName of the source, which must be free, or the source's own name).
// The caller decides on the password check before calling.
CodingResult DecryptOneFile(const CodingSetup& setup, const std::string& source,
                            std::string target, const FileCheck& check);

}  // namespace common
