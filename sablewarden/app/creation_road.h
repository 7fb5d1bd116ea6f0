// The create road: a new empty drive image (plain or encrypted, with a password or a
// random key kept by a key certificate), a portable image that carries its own key, or
// an ISO image read from a CD. It checks the input, creates and mounts the image through
// the disk library, formats the new drive with the system's formatter, releases it
// (polled while it is busy), appends the info or key trailer, enters the image into the
// auto-mount list and the history, and reports.
//
// The new image is made under a temporary name beside its final name and renamed over it
// only when it is complete: a confirmed overwrite replaces the old file, and a failed or
// cancelled run leaves neither a partial file nor a trailer nor a list entry of its own.
// A key certificate made for an image that then is not created is removed again.
#pragma once

#include <QString>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "app/auto_mount.h"
#include "app/disk_library.h"
#include "app/prompter.h"
#include "app/secret.h"

namespace platform {
class ProcessLauncher;
}

namespace sablewarden::app {

// What the creation page (or the wizard through it) asks for.
struct CreateRequest {
    QString imagePath;
    bool iso = false;            // read a CD into an ISO image
    QString cdDevice;            // ISO: the CD drive's device (or an ISO file standing in)
    char cdLetter = 0;           // ISO: the drive letter shown to the user
    bool portable = false;       // the key is kept in the image itself
    int encryptionIndex = 4;     // item of the algorithm list: none, Twofish, AES-128/192/256
    int letterIndex = 0;         // item of the drive-letter list: 0 any, k = letter 'C' + k
    int64_t size = 0;            // bytes (drive images)
    int formatIndex = 3;         // item of the format list: none, FAT, FAT32, NTFS
    QString label;
    bool keyProtection = false;  // false: password protection
    Secret password;             // UTF-8, password protection
    QString keyFile;             // key protection: the key file to write
    QString certificateName;
    std::optional<Secret> extraPassword;  // the key file's extra password
    QString startProgram;        // empty: none
    bool autoMountAtStart = false;
};

// Algorithm id of an item of the algorithm list (items 0..4 -> 0, 1, 3, 4, 2).
AlgorithmId algorithmOfItem(int index);
// The auto-mount entry's flags word for a new image.
uint32_t newImageFlags(int letterIndex, AlgorithmId algorithm, bool atStart, bool keyProtected, bool cdRom);

// The refusal of a volume label that does not suit the file system (text 3400 filled
// with the label and the file system's name), or nullopt when it suits.
std::optional<QString> labelRefusal(const std::function<QString(int)>& text, int formatIndex, const QString& label);

// What the road needs of the main window.
class CreationHost {
public:
    virtual ~CreationHost() = default;
    virtual Prompter& prompter() = 0;
    virtual QString text(int id) = 0;
    virtual bool serviceRunning() = 0;
    // The certificate code: a certificate (key file, index entry, copy) for a new image;
    // false when it failed (it told the user).
    virtual bool CreateKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                                      std::span<const unsigned char> key,
                                      std::optional<std::string_view> extraPassword, uint16_t kind) = 0;
    // Takes back the certificate made for fileName during this creation (key file and
    // index entry); false when something of it remains.
    virtual bool removeKeyCertificate(const QString& fileName) = 0;
    // The file name under which the certificate code keeps the certificate it made last
    // (the auto-mount entry's name for a key-protected image); empty: the key file's.
    virtual QString lastCertificateFileName() { return {}; }
    // Adds the entry to the auto-mount list and saves the list.
    virtual void AddAutoMountEntry(const AutoMountEntry& entry) = 0;
    virtual void recordImageHistory(const QString& imagePath) = 0;
    // The device file of a mounted drive letter (empty when unknown).
    virtual std::filesystem::path deviceOf(char letter) = 0;
    virtual void setStatus(const QString& text) = 0;
    // ISO images: the disc prompt for the CD drive (eject, ask for the disc, close);
    // false when the user cancelled.
    virtual bool askForDisc(char letter, const QString& device) = 0;
    // The new drive is formatted and about to be released.
    virtual void driveFormatted(char letter) { (void)letter; }
    // A drive image is made out of sight: false once the user has confirmed the
    // formatting, true again before the creation's last words (its result, or what went
    // wrong).
    virtual void showWindow(bool shown) { (void)shown; }
};

class CreationRoad {
public:
    enum class Stage {
        Idle,       // nothing running
        Releasing,  // the new drive is formatted and waits to be released (call tryRelease)
    };
    enum class Result { None, Refused, Cancelled, Failed, Created };

    CreationRoad(DiskLibrary& library, CreationHost& host, platform::ProcessLauncher* launcher);
    ~CreationRoad();

    // The whole road from the checks on. A drive image stops in Releasing after
    // formatting; the caller then calls tryRelease every two seconds.
    Stage start(CreateRequest request);
    // One attempt to release the new drive; finishes the creation when it succeeds.
    Stage tryRelease();
    // The user stopped waiting for a busy drive: the image is finished while the drive
    // stays mounted, and the user is told so.
    Stage stopWaiting();

    Stage stage() const { return stage_; }
    Result result() const { return result_; }
    bool busy() const { return busy_; }
    // An ISO image is being read from a disc.
    bool readingDisc() const { return busy_ && req_.iso; }
    char driveLetter() const { return letter_; }
    int releaseAttempts() const { return attempts_; }
    bool formatSucceeded() const { return formatOk_; }
    const QString& formatDetails() const { return formatDetails_; }
    // The file the image is made in until it is complete.
    const QString& workFile() const { return work_; }

    // The checks before anything is created (size, label, folder, password); shows the
    // refusal and returns false.
    bool checkRequest(const CreateRequest& request);

private:
    bool createImage();
    void finish(bool success, bool stillMounted);
    void failBeforeImage(bool showLibraryError);
    void reset();
    void dropCertificate();
    std::optional<std::string_view> keyText() const;
    void headerMessage(MessageKind kind, int header, const QString& text);

    DiskLibrary& library_;
    CreationHost& host_;
    platform::ProcessLauncher* launcher_;
    CreateRequest req_;
    Stage stage_ = Stage::Idle;
    Result result_ = Result::None;
    bool busy_ = false;
    // The key as the library gets it: the password bytes or 60 random bytes, then zeros.
    std::array<unsigned char, 61> key_{};
    size_t keyLength_ = 0;
    bool hasKey_ = false;
    AlgorithmId algorithm_ = 0;
    char letter_ = 0;
    QString work_;
    QString lastCertificate_;
    bool formatOk_ = false;
    QString formatDetails_;
    int attempts_ = 0;
};

}  // namespace sablewarden::app
