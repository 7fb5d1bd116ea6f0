// The exports of libTessarin, as C functions looked up by name. Booleans are one byte
// (false 0, true 1), letters one 8-bit character, Word 16 bits unsigned; text arguments
// are zero-terminated UTF-8; streams belong to the caller.
#pragma once

#include <cstdint>

namespace core {
class Stream;
}

#if defined(__GNUC__)
#define TESSARIN_EXPORT __attribute__((visibility("default")))
#else
#define TESSARIN_EXPORT
#endif

extern "C" {

// Mode: 0 encrypt, 1 decrypt, 2 change password; Total: bytes the run processes (>= 1).
typedef void (*TCryptStartProc)(int32_t mode, int64_t total);
// Percent: processed bytes * 100 / Total, rounded half to even (may exceed 100 at the end).
typedef void (*TCryptProgressProc)(int32_t percent);
// Failed: false when the run completed.
typedef void (*TCryptFinishProc)(bool failed);

// Note the order: start, finish, progress. Null switches a callback off.
TESSARIN_EXPORT void SetCryptCallback(TCryptStartProc onStart, TCryptFinishProc onFinish,
                                      TCryptProgressProc onProgress);
TESSARIN_EXPORT int32_t GetFreeDev(bool cd);
TESSARIN_EXPORT char GetFreeDrive(char preferred);
// The algorithm id kept in the image's info trailer (1..4), else 0. Null password: the
// library's marker is the password.
TESSARIN_EXPORT int32_t GetFileEncryption(const char* fileName, const char* password);
// Appends the 16-byte info trailer holding tag to an existing file. Returns true when the
// trailer was written (callers may ignore the result); a failure sets the last error.
TESSARIN_EXPORT bool AddEncryptionInfo(const char* fileName, uint16_t tag, const char* password);
// Shows the last-error text in an error box (stderr without a running QApplication);
// returns the box's result (1 for OK).
TESSARIN_EXPORT int32_t ShowLastError();
TESSARIN_EXPORT bool GetRandomPswd(void* buffer, int32_t length);
TESSARIN_EXPORT bool GetDriveInfo(char letter, const char** info);
TESSARIN_EXPORT bool DecryptStream(core::Stream* source, core::Stream* dest, uint16_t* tag,
                                   uint16_t algorithm, const void* password, uint16_t passwordLength);
TESSARIN_EXPORT bool EncryptStream(core::Stream* source, core::Stream* dest, uint16_t tag,
                                   uint16_t algorithm, const void* password, uint16_t passwordLength);
TESSARIN_EXPORT bool DecryptFile(const char* source, const char* dest, uint16_t algorithm,
                                 const char* password);
TESSARIN_EXPORT bool EncryptFile(const char* source, const char* dest, uint16_t algorithm,
                                 const char* password);
TESSARIN_EXPORT bool ChangePassword(const char* fileName, uint16_t algorithm, const char* oldPassword,
                                    const char* newPassword);
TESSARIN_EXPORT bool UnmountAllDrives();
TESSARIN_EXPORT bool UnmountDrive(char letter);
TESSARIN_EXPORT bool MountCryptDrive(const char* fileName, char* drive, bool cd, bool readOnly,
                                     uint16_t algorithm, const char* password);
TESSARIN_EXPORT bool MountDrive(const char* fileName, char* drive, bool cd, bool readOnly);
TESSARIN_EXPORT bool CreateCryptDrive(const char* fileName, char* drive, int64_t size, bool cd,
                                      bool readOnly, uint16_t algorithm, const char* password);
TESSARIN_EXPORT bool CreateDrive(const char* fileName, char* drive, int64_t size, bool cd, bool readOnly);
TESSARIN_EXPORT bool TessarinService();

}  // extern "C"
