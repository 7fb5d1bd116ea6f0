// The one mount road of the program and what the other pages need of the drive list:
// mounting an image (from the drives page, a drop, the auto-mount list, a key file on an
// arrived volume), whether an image is mounted, the rows' auto-mount ticks, unmounting the
// drive of an image, and "MountList.lst" with the watch of arriving and leaving volumes.
//
// MountService is the seam the pages use; DrivesMountService is the real one, working on
// the drive list's model (DrivesModel). The drives page tells the model its focused row and
// CD-ROM box and listens to the service's signals; tests hand the window a fake instead.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/auto_mount.h"
#include "app/list_files.h"

namespace platform {
class VolumeWatcher;
enum class VolumeChange;
}  // namespace platform

namespace sablewarden::app {

class DrivesModel;
class ImageHistory;
struct ProgramState;

class MountService : public QObject {
    Q_OBJECT
public:
    ~MountService() override = default;

    // "MountList.lst" at start; from then on arriving and leaving volumes rebuild the list,
    // and the files in the root folder of an arrived volume are reported (volumeArrived).
    virtual ListLoad LoadMountList() = 0;
    // The one mount road. password: used as given (up to its first zero byte); nullopt asks
    // the user. flags: see auto_mount.h (algorithm, letter index, mfCdRom, mfAutoMount).
    // portable gives the row the portable icon; noAutoMount is kept in the row;
    // startProgram (empty: none) is started for this mount only. Without a letter in the
    // flags the drive list's focused row is taken, and the drives page's CD-ROM box
    // decides a plain image's kind (as the page last told the drive list). The outcome
    // shows in the drive list (mounted).
    virtual void MountImageFile(const QString& path, std::optional<std::string_view> password, uint16_t flags,
                                bool portable, bool noAutoMount, const QString& startProgram) = 0;
    // Whether the image (by file identity, not spelling) is mounted now.
    virtual bool IsImageMounted(const QString& path) = 0;
    // The images of mounted drives, spelt as the drive list holds them.
    virtual std::vector<QString> mountedImagePaths() = 0;
    // The program ticks or clears the row of an image (no auto-mount entry changes).
    virtual void setDriveRowChecked(const QString& imagePath, bool checked) = 0;
    // The rows of mounted images with their letter, tick and algorithm.
    virtual std::vector<AutoMountDriveRow> driveRows() = 0;
    // Unmounts the drive that holds the image: nullopt when none holds it, else whether it
    // was unmounted.
    virtual std::optional<bool> unmountImageDrive(const QString& imagePath) = 0;
    // The auto-mount dialog's mount command: the image is offered to the drives page
    // (imageChosen) and goes into the history, then the mount road with the start program
    // of this one mount.
    virtual void mountFromAutoMountDialog(const QString& imagePath, const QString& startProgram,
                                          uint16_t flags) = 0;
    // An image the user chose on the drives page: into the history, mounted with its
    // auto-mount entry's letter and start program, then the history saved.
    virtual void mountChosenImage(const QString& path) = 0;
    // Every drive (from the menus and the tray).
    virtual void UnmountAll() = 0;

signals:
    // A request of the mount road ended: the letter of the new drive, 0 when nothing was
    // mounted. The drive list shows its row as the focused one.
    void mounted(char letter);
    // A command put an image before the user: the drives page's image field shows it.
    void imageChosen(const QString& imagePath);
    // A volume arrived: the files in its root folder, each of which may be a key file.
    void volumeArrived(const QStringList& files);
};

// What the real service works on.
struct MountServiceContext {
    // The drive list's model (its rows, the history, "MountList.lst").
    DrivesModel* drives = nullptr;
    // Arriving and leaving volumes; null: not watched.
    platform::VolumeWatcher* volumeWatcher = nullptr;
    // Written after a mount of a chosen image.
    ImageHistory* imageHistory = nullptr;
    // Whether a mount waits for the new drive's folder (a "/showmount" start while the
    // window is hidden); null: never.
    const ProgramState* program = nullptr;
};

class DrivesMountService final : public MountService {
    Q_OBJECT
public:
    explicit DrivesMountService(MountServiceContext context);
    ~DrivesMountService() override;
    DrivesMountService(const DrivesMountService&) = delete;
    DrivesMountService& operator=(const DrivesMountService&) = delete;

    ListLoad LoadMountList() override;
    void MountImageFile(const QString& path, std::optional<std::string_view> password, uint16_t flags,
                        bool portable, bool noAutoMount, const QString& startProgram) override;
    bool IsImageMounted(const QString& path) override;
    std::vector<QString> mountedImagePaths() override;
    void setDriveRowChecked(const QString& imagePath, bool checked) override;
    std::vector<AutoMountDriveRow> driveRows() override;
    std::optional<bool> unmountImageDrive(const QString& imagePath) override;
    void mountFromAutoMountDialog(const QString& imagePath, const QString& startProgram, uint16_t flags) override;
    void mountChosenImage(const QString& path) override;
    void UnmountAll() override;

private:
    void volumeChanged(platform::VolumeChange change, uint32_t letterMask, const std::filesystem::path& folder);

    MountServiceContext ctx_;
    // The watcher is stopped before the service goes (its handler points here).
    bool watching_ = false;
};

}  // namespace sablewarden::app
