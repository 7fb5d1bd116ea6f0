// A disk library for tests: records every call with its arguments, answers from a small
// simulation (drive letters in use, images with their algorithm and password, streams
// that decrypt only with the password they were made with) and lets a test fail any
// export or drive the progress callbacks.
#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/disk_library.h"

namespace sablewarden::testing {

using app::AlgorithmId;
using app::CryptCallbacks;
using app::CryptMode;
using app::LibraryState;

class FakeDiskLibrary : public app::DiskLibrary {
public:
    struct Call {
        std::string name;   // export name
        QStringList args;   // arguments as text; passwords as given (test data only)
    };
    struct Mount {
        QString fileName;
        bool cd = false;
        bool readOnly = false;
        AlgorithmId algorithm = 0;
        std::string password;
    };
    struct Image {
        AlgorithmId algorithm = 0;  // 0 = plain image
        std::string password;
    };

    explicit FakeDiskLibrary(LibraryState state = LibraryState::Loaded) : state_(state) {}

    // ---- set-up ----
    void setState(LibraryState s) { state_ = s; }
    void setServiceRunning(bool running) { serviceRunning_ = running; }
    // The next call of this export returns its failure value (once per call to failNext).
    void failNext(const std::string& exportName) { failing_.insert(exportName); }
    // An image file the simulation knows (GetFileEncryption, MountCryptDrive).
    void addImage(const QString& fileName, AlgorithmId algorithm, std::string password);
    // Like the real library: a preferred letter that is taken gives the first free one
    // (off: the mount fails).
    void setLetterFallback(bool on) { letterFallback_ = on; }
    // Letters that count as taken by other drives.
    void setTakenLetters(const std::string& letters) { taken_ = letters; }

    // ---- inspection ----
    const std::vector<Call>& calls() const { return calls_; }
    std::vector<std::string> callNames() const;
    int count(const std::string& exportName) const;
    void clearCalls() { calls_.clear(); }
    const std::map<char, Mount>& mounts() const { return mounts_; }
    const std::map<QString, Image>& images() const { return images_; }
    const CryptCallbacks& callbacks() const { return callbacks_; }
    // Runs the registered callbacks like a long library call would.
    void runCallbacks(CryptMode mode, int64_t total, const std::vector<int32_t>& percents, bool failed);

    // ---- the exports ----
    LibraryState state() const override { return state_; }
    bool TessarinService() override;
    bool CreateDrive(const QString& fileName, char& drive, int64_t size, bool cd, bool readOnly) override;
    bool CreateCryptDrive(const QString& fileName, char& drive, int64_t size, bool cd, bool readOnly,
                          AlgorithmId algorithm, std::string_view password) override;
    bool MountDrive(const QString& fileName, char& drive, bool cd, bool readOnly) override;
    bool MountCryptDrive(const QString& fileName, char& drive, bool cd, bool readOnly, AlgorithmId algorithm,
                         std::string_view password) override;
    bool UnmountDrive(char letter) override;
    bool UnmountAllDrives() override;
    bool ChangePassword(const QString& fileName, AlgorithmId algorithm, std::string_view oldPassword,
                        std::string_view newPassword) override;
    bool EncryptFile(const QString& source, const QString& dest, AlgorithmId algorithm,
                     std::string_view password) override;
    bool DecryptFile(const QString& source, const QString& dest, AlgorithmId algorithm,
                     std::string_view password) override;
    bool EncryptStream(core::Stream& source, core::Stream& dest, uint16_t tag, AlgorithmId algorithm,
                       std::span<const unsigned char> password) override;
    bool DecryptStream(core::Stream& source, core::Stream& dest, uint16_t& tag, AlgorithmId algorithm,
                       std::span<const unsigned char> password) override;
    bool GetRandomPswd(std::span<unsigned char> buffer) override;
    int32_t ShowLastError() override;
    bool AddEncryptionInfo(const QString& fileName, uint16_t tag, std::optional<std::string_view> password) override;
    AlgorithmId GetFileEncryption(const QString& fileName, std::optional<std::string_view> password) override;
    void SetCryptCallback(CryptCallbacks callbacks) override;

private:
    // Records the call; false when the export must fail now (not loaded or failNext).
    bool enter(const std::string& name, QStringList args);
    bool mountAt(const QString& fileName, char& drive, bool cd, bool readOnly, AlgorithmId algorithm,
                 std::string_view password);
    char freeLetter(char wanted) const;

    LibraryState state_;
    bool serviceRunning_ = true;
    std::set<std::string> failing_;
    std::string taken_ = "C";
    bool letterFallback_ = false;
    std::vector<Call> calls_;
    std::map<char, Mount> mounts_;
    std::map<QString, Image> images_;
    CryptCallbacks callbacks_;
};

}  // namespace sablewarden::testing
