// The drives page without its widgets: the drive list (one row per letter that can take
// an image or holds one), "MountList.lst", the image history "ImageList.lst", the one
// mount road of the program and the unmount road, and the start program after a mount.
//
// - A row is kept at a rebuild only when the letter still holds that same image (by file
//   identity); free rows are the letters D to Z that nothing uses.
// - The same image is never mounted twice, whatever the spelling of its path.
// - A password that does not open an image never mounts its ciphertext as a plain
//   drive: an image is mounted as plain only when it looks like a plain file system;
//   otherwise the password is asked again (the window shakes).
// - A list file that cannot be read gives an empty list and keeps its file until the user
//   changes the list.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/auto_mount.h"
#include "app/disk_library.h"
#include "app/drive_record.h"
#include "app/list_files.h"
#include "app/prompter.h"
#include "core/wipe.h"
#include "platform/volume.h"

namespace common {
class CryptCipher;
}
namespace platform {
class DriveMap;
class DriveFolders;
enum class FolderProblem;
class ProcessLauncher;
class ShellOpener;
}  // namespace platform

namespace sablewarden::app {

inline constexpr const char* kMountListName = "MountList.lst";
inline constexpr const char* kImageListName = "ImageList.lst";
inline constexpr int kHistoryLength = 10;

// The algorithm column's text (and the properties dialog's).
QString AlgorithmText(uint8_t algorithm, bool mounted, const std::function<QString(int)>& text);
// "%s" placeholders filled in order.
QString FormatText(QString pattern, const QStringList& values);

// The numbers of the properties dialog. A volume that could not be queried is unknown
// (no pie), not "all used".
struct PropertiesNumbers {
    bool known = false;
    int64_t used = 0, free = 0, total = 0;
    int freePercent = 0;  // 100 * free / total, 0 for a total of 0
};
PropertiesNumbers ComputeProperties(const std::optional<platform::volume::Space>& space);

// What the properties dialog shows of a drive.
struct DriveFacts {
    std::optional<platform::volume::Space> space;
    QString label;
    QString fileSystem;
    bool folderReadOnly = false;  // DriveRow::folderReadOnly
};

struct DriveRow {
    TDriveRecord record;
    bool checked = false;          // the row's auto-mount check box
    std::filesystem::path folder;  // the drive's folder view; empty when it has none
    // The folder view could only be mounted read only (a writable image whose file system
    // no writing driver here serves).
    bool folderReadOnly = false;
};

struct DrivesContext {
    DiskLibrary* library = nullptr;
    Prompter* prompter = nullptr;
    platform::DriveMap* driveMap = nullptr;
    platform::DriveFolders* driveFolders = nullptr;
    platform::ProcessLauncher* launcher = nullptr;
    platform::ShellOpener* shell = nullptr;
    // Keyed with InternalKey: "MountList.lst" is enciphered whole with it.
    common::CryptCipher* listCipher = nullptr;
    // InternalKey, the password of the history's encrypted stream (wiped after each use).
    std::function<core::SecureString()> internalKey;
    std::filesystem::path dataFolder;
    std::filesystem::path appsFolder;
    std::function<QString(int)> text;
    const AutoMountList* autoMount = nullptr;
    std::function<bool()> driverRunning;
    // The shared busy flag of mounting and creating.
    std::function<bool()> busy;
    std::function<void(bool)> setBusy;
    // The settings switch "save the image history".
    std::function<bool()> saveHistory;
    // Lets pending events run once (between the password and the library call).
    std::function<void()> processEvents;
    std::function<void(int milliseconds)> sleep;
    // Space of a drive's folder; the default asks the file system.
    std::function<std::optional<platform::volume::Space>(const std::filesystem::path&)> space;
    // Label and file system of a drive's device; the default probes it.
    std::function<std::optional<platform::volume::VolumeInfo>(const std::filesystem::path&)> probe;
    // Where a tool such as "fatlabel" is; the default searches $PATH and the system folders.
    std::function<std::filesystem::path(const std::string&)> findTool;
};

// What a mount request carries besides the image.
struct MountRequest {
    QString path;
    std::optional<std::string_view> password;  // given: used as it is; nullopt: ask
    uint16_t flags = 0;
    bool portable = false;
    bool noAutoMount = false;
    char focusedLetter = 0;     // the drive list's focused row (0: none)
    bool cdRomChoice = false;   // the page's CD-ROM box
    QString startProgram;       // set by the caller for this mount only
    // The program was started with "/showmount" and its window is hidden: the mount waits
    // for the new drive's folder as it would for a start program, and starts nothing.
    bool waitForDrive = false;
};

struct AutoMountMatch {
    int letterIndex = kNoLetterIndex;
    QString startProgram;
};

class DrivesModel : public QObject {
    Q_OBJECT
public:
    explicit DrivesModel(DrivesContext context);

    const std::vector<DriveRow>& rows() const { return rows_; }
    const DriveRow* row(char letter) const;

    // What the drives page shows the user besides the rows: its focused row (0: none) and
    // its CD-ROM box. The page tells them here as they change; every mount without a
    // letter of its own takes the focused row, and a plain image the box's kind.
    void setPageChoice(char focusedLetter, bool cdRom);
    char focusedLetter() const { return focusedLetter_; }
    bool cdRomChoice() const { return cdRomChoice_; }

    // ---- the list and its file ----
    ListLoad LoadMountList();
    bool SaveMountList();
    ListLoad mountListState() const { return mountListState_; }
    // Whether the image (by file identity) is mounted: in this list or on any letter.
    bool IsImageMounted(const QString& path) const;
    std::vector<QString> mountedImagePaths() const;
    // Whether the row's box may change: a mounted row not mounted through a certificate.
    bool mayCheck(char letter) const;
    // The user ticked or cleared a row's box; false when it may not change.
    bool setChecked(char letter, bool checked);
    // The program sets a box (no auto-mount entry changes).
    void setRowChecked(const QString& imagePath, bool checked);

    // ---- the history ----
    const QStringList& history() const { return history_; }
    void AddToHistory(const QString& text);
    ListLoad LoadImageHistory();
    bool SaveImageHistory();
    void clearHistory();
    // The settings keep no history any more: emptied, and its file goes.
    void dropHistory();

    // ---- mounting ----
    AutoMountMatch FindAutoMountEntry(const QString& imagePath) const;
    // The one mount road; the outcome shows in the rows. Returns the letter mounted (0: none).
    char MountImageFile(const MountRequest& request);
    // Unmounts the drive of a row (releases its folder first; asks OK/Retry on failure).
    bool UnmountDriveNode(char letter);
    // Every drive (the driver not running: text 247).
    void UnmountAll();
    // ---- properties ----
    DriveFacts QueryDrive(char letter) const;
    // Renames the volume of a mounted, writable drive with its file system's tool. The
    // drive's folder view is released first (no tool changes a device under a mounted
    // driver; ntfslabel refuses to) and attached again afterwards. Every failure is
    // reported to the user. False when nothing was renamed.
    bool SetVolumeLabel(char letter, const QString& label);
    // Asks the mounted drives' folders for their sizes again; true (and changed()) when a
    // row's total or free space moved.
    bool RefreshSpace();

    // Files in the root folder of a volume that arrived, for the key-trailer check.
    std::vector<std::filesystem::path> VolumeRootFiles(char letter) const;
    // The files (not folders) in a folder, sorted.
    static std::vector<std::filesystem::path> FolderFiles(const std::filesystem::path& folder);

signals:
    // After every change of the rows (and of the history).
    void changed();
    // The user ticked or cleared a row's check box (the auto-mount list follows it).
    void rowTicked(const sablewarden::app::TDriveRecord& record, bool checked);

private:
    QString text(int id) const { return ctx_.text ? ctx_.text(id) : QString(); }
    // Why a folder view failed, in the language in use (the English reason when the kind
    // is not known).
    QString folderProblemText(platform::FolderProblem problem, const std::string& detail,
                              const std::string& error) const;
    bool running() const { return ctx_.driverRunning && ctx_.driverRunning(); }
    void error(const QString& message, int captionId = 0);
    void information(const QString& message);
    DriveRow* find(char letter);
    bool autoMountTicked(const QString& imagePath) const;
    std::optional<Secret> askPassword(const MountRequest& r, uint16_t& algorithm, bool& cd);
    void fillRow(DriveRow& row, const MountRequest& r, uint16_t algorithm, bool cd);
    void runStartProgram(const QString& startProgram, const std::filesystem::path& folder);
    // Tests up to five times, 250 ms apart, whether the drive's folder is there.
    bool waitForFolder(const std::filesystem::path& folder);
    std::filesystem::path mountListPath() const { return ctx_.dataFolder / kMountListName; }
    std::filesystem::path imageListPath() const { return ctx_.dataFolder / kImageListName; }
    void notify() { emit changed(); }

    DrivesContext ctx_;
    std::vector<DriveRow> rows_;
    QStringList history_;
    ListLoad mountListState_ = ListLoad::NotTried;
    ListLoad historyState_ = ListLoad::NotTried;
    bool historyChanged_ = false;
    char focusedLetter_ = 0;
    bool cdRomChoice_ = false;
};

}  // namespace sablewarden::app
