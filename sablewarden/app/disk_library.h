// The disk library seam: the 17 exports of libTessarin that the main program binds, as one
// small interface. Pages receive a DiskLibrary& and never see the shared library itself,
// so every page can be driven by a recording fake in tests.
//
// Contract:
// - state() tells how the binding went. Only a Loaded library may be called; calling an
//   export of a library that is not Loaded returns the export's failure value (false, 0)
//   and does nothing (it never calls through a missing address).
// - File names are texts of the user (QString); they reach the library in the file-system
//   encoding of the platform (QFile::encodeName).
// - Passwords handed over as zero-terminated text take effect only up to their first zero
//   byte (the library's own rule); the binding copies them into wiped memory only.
// - Stream passwords are bytes with their length (at most 65535 bytes).
// - The drive letter of mount and create calls is in/out: 0 or a letter asks, the letter
//   actually used comes back.
// - The callbacks run on the thread that made the long call, inside that call.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace core {
class Stream;
}

namespace sablewarden::app {

enum class LibraryState {
    NotLoaded,    // missing, cannot be read, cannot be loaded, or lacks an export (text 277)
    CheckFailed,  // the file's checksum is not the one of the build (text 278)
    Loaded,       // checked, loaded and all 17 exports bound
};

// Mode of a long run as the library reports it to the start callback.
enum class CryptMode : int32_t { Encrypt = 0, Decrypt = 1, ChangePassword = 2 };

// The three progress callbacks of the long runs (encrypt, decrypt, re-key). An empty
// function switches that callback off.
struct CryptCallbacks {
    std::function<void(CryptMode mode, int64_t total)> onStart;
    std::function<void(bool failed)> onFinish;
    std::function<void(int32_t percent)> onProgress;  // may exceed 100 at the last chunk
};

// Image algorithm ids (1..4) as GetFileEncryption reports them; 0 = none/unknown.
using AlgorithmId = uint16_t;

class DiskLibrary {
public:
    virtual ~DiskLibrary() = default;

    virtual LibraryState state() const = 0;
    bool loaded() const { return state() == LibraryState::Loaded; }

    // The 17 bound exports, in binding order.
    virtual bool TessarinService() = 0;
    virtual bool CreateDrive(const QString& fileName, char& drive, int64_t size, bool cd, bool readOnly) = 0;
    virtual bool CreateCryptDrive(const QString& fileName, char& drive, int64_t size, bool cd, bool readOnly,
                                  AlgorithmId algorithm, std::string_view password) = 0;
    virtual bool MountDrive(const QString& fileName, char& drive, bool cd, bool readOnly) = 0;
    virtual bool MountCryptDrive(const QString& fileName, char& drive, bool cd, bool readOnly,
                                 AlgorithmId algorithm, std::string_view password) = 0;
    virtual bool UnmountDrive(char letter) = 0;
    virtual bool UnmountAllDrives() = 0;
    virtual bool ChangePassword(const QString& fileName, AlgorithmId algorithm, std::string_view oldPassword,
                                std::string_view newPassword) = 0;
    virtual bool EncryptFile(const QString& source, const QString& dest, AlgorithmId algorithm,
                             std::string_view password) = 0;
    virtual bool DecryptFile(const QString& source, const QString& dest, AlgorithmId algorithm,
                             std::string_view password) = 0;
    virtual bool EncryptStream(core::Stream& source, core::Stream& dest, uint16_t tag, AlgorithmId algorithm,
                               std::span<const unsigned char> password) = 0;
    // tag receives the stream's tag when the call succeeds. When an AES stream's trailer
    // fails its check (a wrong password, or an end cut off or damaged), dest holds its whole
    // 16-byte blocks as deciphered with this password (a shorter rest as it was): with the
    // right password their start is the plain start.
    virtual bool DecryptStream(core::Stream& source, core::Stream& dest, uint16_t& tag, AlgorithmId algorithm,
                               std::span<const unsigned char> password) = 0;
    // Fills the whole buffer with random password bytes.
    virtual bool GetRandomPswd(std::span<unsigned char> buffer) = 0;
    // Shows the library's last error in its error box; returns the box's result.
    virtual int32_t ShowLastError() = 0;
    // No password (nullopt): the library's own marker is the password.
    virtual bool AddEncryptionInfo(const QString& fileName, uint16_t tag,
                                   std::optional<std::string_view> password) = 0;
    // The image's algorithm (1..4) or 0 (no trailer, wrong password, other tag).
    virtual AlgorithmId GetFileEncryption(const QString& fileName, std::optional<std::string_view> password) = 0;
    virtual void SetCryptCallback(CryptCallbacks callbacks) = 0;
};

// The checked load of "libTessarin.so" from programFolder (absolute; no search path):
// checksum of the file against the one of the build, then load, then bind all 17 exports.
// The returned object is never null; its state() tells the outcome. Destroying it releases
// the library.
std::unique_ptr<DiskLibrary> LoadDiskLibrary(const QString& programFolder);

}  // namespace sablewarden::app
