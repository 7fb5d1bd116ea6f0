// The three commands on whole image files: encrypt a plain image, decrypt an encrypted one,
// change an image's password. They run through the disk library's file runs and keep the
// image info trailer in order:
// - A new or replaced file is written beside its final name under a unique temporary name
//   ("." + name + "." + pid-hex + ".tmp"), flushed, and renamed over the final name only when
//   it is complete (trailer included), with the folder flushed after; a failed run leaves an
//   existing target as it was, and its temporary (which may hold plain data) is overwritten
//   before it is removed.
// - A decryption through a new file only reads its source, so the source keeps its trailer
//   until the plain image has taken its place; the decrypted trailer is cut from the new
//   file.
// - An in-place encryption or re-key must leave nothing of the old contents: the complete
//   new image is written beside the old one and flushed, renamed to a second name ("." +
//   name + "." + pid-hex + ".new") that marks it complete, then copied over the old file's
//   own blocks, flushed, and only then removed. A run killed before the mark leaves the old
//   image whole; after it, the next command on that image or its next mount
//   (finishInterrupted) copies the marked image over it again and so finishes the run. The
//   marked name records the file the copy was made from and its state then: a marked copy
//   is finished only over that same file, while it is as it was marked or once the copy
//   over it had begun. Another file under the image's name (a backup put back, a new image
//   of that name) is left whole, the marked copy is kept too, and the caller tells the user.
// - Without room for a copy the library converts the file where it is (it puts the file
//   back when it fails, but a kill leaves it part converted: the caller warns first).
// - Temporaries of killed runs are found by the stale rule of core's file primitives
//   (writer gone, no lock) at the next command or mount in the same folder (those of every
//   image there), overwritten and removed.
// - On a file system that copies on write, overwriting cannot erase the old contents: the
//   outcome says so.
#pragma once

#include <QString>
#include <QStringList>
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
    bool oldContentsMayRemain = false;  // overwritten in place on a copy-on-write file system
    QString details;             // the library's error or what remains, for the report
    // Marked copies of killed conversions that were kept, not finished: the file under
    // their image's name is another one now (txt::create::CopyOfAnotherFile tells the user).
    QStringList keptCopies;
};

// What finishInterrupted found of killed runs.
struct Interrupted {
    QStringList finished;  // images whose conversion was finished
    QStringList kept;      // marked copies kept because another file has their image's name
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

    // Cleans up after killed runs on image: the stale temporaries in its folder are
    // overwritten and removed, and a complete new image that a killed in-place run left
    // marked is copied over image (unless it is mounted, or the file under image's name is
    // not the one it was made from: then both stay and the copy is in kept). Every command
    // does this for its files before it starts, and so does every mount.
    Interrupted finishInterrupted(const QString& image) const;

private:
    bool roomFor(const QString& folder, int64_t bytes) const;
    // The algorithm of an encrypted image that is not mounted; 0 with out's result set
    // (Mounted, NotEncrypted) otherwise.
    AlgorithmId encryptedAndFree(const QString& image, std::string_view password, ImageOutcome& out) const;
    bool finishedFirst(const QString& a, const QString& b, ImageOutcome& out) const;
    bool replaceInPlace(const QString& image, const std::function<bool(const QString&, int)>& build,
                        ImageOutcome& out) const;

    DiskLibrary& library_;
    std::function<bool(const QString&)> isMounted_;
    std::function<int64_t(const QString&)> freeBytes_;
};

// The name under which a run of process pid marks a new image of image now: beside it,
// recording the image file and its present state (see the header's first lines).
QString markedCopyName(const QString& image, int64_t pid);

// Cuts the last 16 bytes (the info trailer) from a file; false when it cannot.
bool cutInfoTrailer(const QString& fileName);

// Stop points of the image commands (core::stopPoint), for tests that kill a run there:
// the new image is complete and marked; the first block of the old file is overwritten;
// the old file is overwritten and flushed but the marked copy not yet removed.
inline constexpr const char* kStopImageMarked = "image-marked";
inline constexpr const char* kStopImageOverwriting = "image-overwriting";
inline constexpr const char* kStopImageOverwritten = "image-overwritten";

}  // namespace sablewarden::app
