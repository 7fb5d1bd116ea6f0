// Process-wide state of libTessarin shared by its exports: the last-error text, the
// drive information text, and the rule that resolves drive letters to volumes.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace tessarin {

// System error codes set before particular prefixes (this system's errno values).
inline constexpr int kErrorBusy = EBUSY;                  // a drive letter in use
inline constexpr int kErrorBadPathname = ENOENT;          // an image that does not exist
inline constexpr int kErrorAlreadyExists = EEXIST;        // an image that exists already
inline constexpr int kErrorInsufficientBuffer = ENOBUFS;  // a short driver answer
inline constexpr int kErrorBadFormat = EBADMSG;           // not our stream / wrong password

// Sets the last-error text to prefix, one blank and the system's message text for the
// calling thread's errno (prefix and one blank when the system has no text for it).
// errno is left as it was.
void setErrorText(std::string_view prefix);
// Sets errno to code first, then as above.
void setErrorText(std::string_view prefix, int code);
// Sets the last-error text exactly as given.
void setLastErrorText(std::string text);
// The current last-error text (a copy).
std::string lastErrorText();
// Empties the last-error text (done when the library is unloaded).
void clearErrorText();

// Stores the drive information text and returns a pointer to it, valid until the next
// call of setDriveInfoText or the library's unloading.
const char* setDriveInfoText(std::string text);

// The device path of the volume at a drive letter ('A'..'Z', either case), or an empty
// path when the letter names no volume. The driver control code provides the letter
// table; without it no letter names a volume.
std::string volumePathOfLetter(char letter);

}  // namespace tessarin
