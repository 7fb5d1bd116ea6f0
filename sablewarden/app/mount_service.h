// The one mount road of the program and what the other pages need of the drive list:
// mounting an image (from the drives page, a drop, the auto-mount list, a key file on an
// arrived volume), whether an image is mounted, the rows' auto-mount ticks, unmounting the
// drive of an image, and "MountList.lst" with the watch of arriving and leaving volumes.
//
// MountService is the seam the pages use; DrivesMountService is the real one, working on
// the drives page's model (DrivesModel) and reaching the page itself only through the
// hooks it is given. Tests hand the window a fake instead.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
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

class MountService {
public:
    virtual ~MountService() = default;

    // "MountList.lst" at start; from then on arriving and leaving volumes rebuild the list,
    // and every file in the root folder of an arrived volume goes to the key-trailer check.
    virtual ListLoad loadMountList() = 0;
    // The one mount road. password: used as given (up to its first zero byte); nullopt asks
    // the user. flags: see auto_mount.h (algorithm, letter index, mfCdRom, mfAutoMount).
    // portable gives the row the portable icon; noAutoMount is kept in the row;
    // startProgram (empty: none) is started for this mount only. The outcome shows in the
    // drive list, whose new row becomes the focused one.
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
    // The auto-mount dialog's mount command: the image goes into the page's image field and
    // the history, then the mount road with the start program of this one mount.
    virtual void mountFromAutoMountDialog(const QString& imagePath, const QString& startProgram,
                                          uint16_t flags) = 0;
    // An image the user chose on the drives page: into the history, mounted with its
    // auto-mount entry's letter and start program, the history saved, the field emptied.
    virtual void mountChosenImage(const QString& path) = 0;
    // The open dialog for an image, then mountChosenImage (the menus' and tray's Mount).
    virtual void chooseAndMount() = 0;
    // Every drive (from the menus and the tray).
    virtual void unmountAll() = 0;
};

// What the real service uses: the drive list's model and, through hooks, the drives page
// and the rest of the program. A hook left empty means "not there".
struct MountServiceContext {
    // The drives page's model, made at its first use; null without the disk library.
    std::function<DrivesModel*()> drives;
    // Arriving and leaving volumes; null: not watched.
    platform::VolumeWatcher* volumeWatcher = nullptr;
    // The key-trailer check of a file on an arrived volume (true: it started a mount).
    std::function<bool(const QString& fileName)> checkKeyTrailer;

    // The drives page: its focused row's letter (0: none) and its CD-ROM box.
    std::function<char()> focusedLetter;
    std::function<bool()> cdRomChecked;
    // After a mount: the page is refreshed and the new drive's row (0: none was mounted)
    // becomes the focused and selected one.
    std::function<void(char letter)> showMounted;
    // The page's image field: set (as if chosen) or emptied (the focused row stays).
    std::function<void(const QString& text)> setImageText;
    std::function<void()> clearImageText;
    // The open dialog for an image (its answer also stands in the page's field); empty on
    // cancel or where there is no page.
    std::function<QString()> chooseImage;
    // Writes the image history (after a mount of a chosen image).
    std::function<void()> saveImageHistory;
    // The program was started with "/showmount" and its window is hidden: a mount waits
    // for the new drive's folder and starts nothing.
    std::function<bool()> waitForDrive;
};

class DrivesMountService final : public MountService {
public:
    explicit DrivesMountService(MountServiceContext context);
    ~DrivesMountService() override;
    DrivesMountService(const DrivesMountService&) = delete;
    DrivesMountService& operator=(const DrivesMountService&) = delete;

    ListLoad loadMountList() override;
    void MountImageFile(const QString& path, std::optional<std::string_view> password, uint16_t flags,
                        bool portable, bool noAutoMount, const QString& startProgram) override;
    bool IsImageMounted(const QString& path) override;
    std::vector<QString> mountedImagePaths() override;
    void setDriveRowChecked(const QString& imagePath, bool checked) override;
    std::vector<AutoMountDriveRow> driveRows() override;
    std::optional<bool> unmountImageDrive(const QString& imagePath) override;
    void mountFromAutoMountDialog(const QString& imagePath, const QString& startProgram, uint16_t flags) override;
    void mountChosenImage(const QString& path) override;
    void chooseAndMount() override;
    void unmountAll() override;

private:
    DrivesModel* drives() const { return ctx_.drives ? ctx_.drives() : nullptr; }
    void volumeChanged(platform::VolumeChange change, uint32_t letterMask, const std::filesystem::path& folder);

    MountServiceContext ctx_;
    // The watcher is stopped before the service goes (its handler points here).
    bool watching_ = false;
};

}  // namespace sablewarden::app
