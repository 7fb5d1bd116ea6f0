// The three commands on whole image files: encrypt a plain image, decrypt an encrypted one,
// change an image's password. They run through the disk library's file runs and keep the
// image info trailer in order:
// - A new or replaced file is written beside its final name and renamed over it only when
//   it is complete (trailer included), so a failed run leaves an existing target as it was
//   and no partial file of its own.
// - An in-place run (source and target are one file) goes the same way through a
//   temporary file beside the source when the folder has room for it; only without room
//   does the library convert the file in place (it puts the file back when it fails).
// - The trailer that a decryption or re-key cuts from a source is put back whatever the
//   result, when the source still is the encrypted image it was.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string_view>

#include "app/disk_library.h"

namespace sablewarden::app {

enum class ImageResult : int {
    Done = 1,
    Mounted = 253,       // the image is mounted: nothing was done
    NotEncrypted = 254,  // no info trailer, or the password is wrong: nothing was done
    FileError = 255,     // a file step or the library run failed
    BadPassword = 252,   // the new password cannot be handed over (too long, zero byte)
};

struct ImageOutcome {
    ImageResult result = ImageResult::FileError;
    bool inPlace = false;
    bool viaTemporary = false;   // converted through a file beside the target
    bool trailerRestored = true; // false: the source lost its trailer (see details)
    QString details;             // the library's error or what remains, for the report
};

class ImageOperations {
public:
    // isMounted: whether an image (by file identity) is mounted now. freeBytes: free space
    // of a folder (tests give small values to force the in-place road).
    ImageOperations(DiskLibrary& library, std::function<bool(const QString&)> isMounted,
                    std::function<int64_t(const QString& folder)> freeBytes = {});

    ImageOutcome encrypt(const QString& source, const QString& target, AlgorithmId algorithm,
                         std::optional<std::string_view> password);
    ImageOutcome decrypt(const QString& source, const QString& target, std::string_view password);
    ImageOutcome changePassword(const QString& image, std::string_view oldPassword, std::string_view newPassword);

    // Whether a re-key of the image would convert the file where it is (no room for a
    // copy beside it), which a failure could leave unusable: the caller warns first.
    bool convertsInPlace(const QString& image) const;

    // Whether two names are one file (the in-place case).
    static bool sameImage(const QString& a, const QString& b);

private:
    bool roomFor(const QString& folder, int64_t bytes) const;
    // The algorithm of an encrypted image that is not mounted; 0 with out's result set
    // (Mounted, NotEncrypted) otherwise.
    AlgorithmId encryptedAndFree(const QString& image, std::string_view password, ImageOutcome& out) const;

    DiskLibrary& library_;
    std::function<bool(const QString&)> isMounted_;
    std::function<int64_t(const QString&)> freeBytes_;
};

// Cuts the last 16 bytes (the info trailer) from a file; false when it cannot.
bool cutInfoTrailer(const QString& fileName);

}  // namespace sablewarden::app
