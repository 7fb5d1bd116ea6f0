// State of libTessarin shared by its exports: the last-error text and the drive
// information text (both kept per calling thread, so a worker and the window thread
// each read their own), and the rule that resolves drive letters to volumes.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessarin {

// System error codes set before particular prefixes (this system's errno values).
inline constexpr int kErrorBusy = EBUSY;                  // a drive letter in use
inline constexpr int kErrorBadPathname = ENOENT;          // an image that does not exist
inline constexpr int kErrorAlreadyExists = EEXIST;        // an image that exists already
inline constexpr int kErrorInsufficientBuffer = ENOBUFS;  // a short driver answer
inline constexpr int kErrorBadFormat = EBADMSG;           // not our stream / wrong password

// Sets the calling thread's last-error text to prefix, one blank and the system's
// message text for the thread's errno (prefix and one blank when the system has no text for it).
// errno is left as it was.
void setErrorText(std::string_view prefix);
// Sets errno to code first, then as above.
void setErrorText(std::string_view prefix, int code);
// Sets the last-error text exactly as given.
void setLastErrorText(std::string text);
// The calling thread's last-error text (a copy).
std::string lastErrorText();
// Empties the calling thread's texts.
void clearErrorText();

// Stores the calling thread's drive information text and returns a pointer to it, valid
// until the thread's next call of setDriveInfoText, the thread's end or the library's
// unloading.
const char* setDriveInfoText(std::string text);

// The system text of the error of a disk service that does not answer.
inline constexpr const char* kServiceNotRunningText = "The disk service is not running";

// Tells whether the file of this identity (st_dev, st_ino) is an image that the disk
// service serves now.
using ServedFileCheck = bool (*)(uint64_t device, uint64_t inode);
// Installs the check (the library's driver control does so when the library is loaded);
// nullptr removes it.
void setServedFileCheck(ServedFileCheck check);
// True, with the error text of the name and EBUSY, when `name` is an image file that the
// disk service serves (under whatever name it was mounted): the file runs refuse it, as
// converting it would corrupt the mounted drive. False without a check.
bool refuseServedImage(const char* name);

// Finds the device path of the volume at a drive letter; empty when the letter names none.
using VolumeResolver = std::string (*)(char letter);
// Installs the letter table's resolver (the library's driver control does so when the
// library is loaded); nullptr removes it.
void setVolumeResolver(VolumeResolver resolver);
// The device path of the volume at a drive letter ('A'..'Z', either case), or an empty
// path when the letter names no volume or no resolver is installed.
std::string volumePathOfLetter(char letter);

}  // namespace tessarin
