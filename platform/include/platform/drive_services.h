// The real drive services over the disk daemon: the letter table it keeps, the folder
// views of its drives made with file-system drivers a user may run, and the arrival and
// removal of volumes from its event stream and the system's mount table.
//
// A drive's folder view is "<runtime folder>/drives/<letter>" (the drives folder has
// mode 0700). Which view a letter has is read from the mount table each time, so views
// made by an earlier run of a program are found and released like new ones.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace platform {

class ProcessLauncher;

// One line of /proc/self/mountinfo.
struct MountEntry {
    std::filesystem::path mountPoint;
    std::string fileSystem;   // "fuse", "fuse.fuseiso", "vfat", ...
    std::string source;       // device or the driver's name
    bool readOnly = false;    // per-mount "ro"
    std::string root = "/";   // the folder of the file system seen here ("/": all of it)
};

// The mount table of this process (mountinfo, with its octal escapes undone).
std::vector<MountEntry> readMountTable();
// The entry mounted at path (the last one, which is the visible one), if any.
std::optional<MountEntry> mountAt(const std::filesystem::path& path);

// Processes with an open file, a working folder or a root folder at or inside folder,
// as "name (pid)". Only processes whose /proc entries this process may read are seen.
std::vector<std::string> folderHolders(const std::filesystem::path& folder);

// Whether a mount-table entry is a volume that arrives without a letter of its own: one
// the desktop mounted under a removable-media folder (mediaFolders), or a block device
// ("/dev/...") mounted by hand anywhere. Nothing inside the disk daemon's runtime folder
// (its devices and the drives' folder views, which have letters) and not "/".
bool isLetterlessVolume(const MountEntry& entry, const std::vector<std::filesystem::path>& mediaFolders,
                        const std::filesystem::path& runtime);

// The folder view of a letter: "<runtime>/drives/<letter>".
std::filesystem::path driveFolderPath(const std::filesystem::path& runtime, char letter);

// The letter table of the daemon serving runtime (empty: this user's runtime folder).
// A device letter's folder is its folder view while it has one.
class DaemonDriveMap final : public DriveMap {
public:
    explicit DaemonDriveMap(std::filesystem::path runtime = {});
    uint32_t letterMask() override;
    std::vector<DriveLetter> letters() override;
    std::optional<DriveLetter> letter(char letter) override;

private:
    std::filesystem::path runtime_;
};

// Which drivers attach() may use for FAT, beyond fusefat read only.
struct FatRoads {
    bool udisks = true;       // udisksctl loop-setup and mount (a desktop session)
    bool kernelMount = true;  // mount -o loop, where this process may mount
};

// Folder views through ntfs-3g (NTFS), fuseiso (ISO 9660) and, for FAT, the kernel's
// driver through udisks2 or a loop mount, else fusefat read only. Every driver is run
// with an argument list through launcher.
class DaemonDriveFolders final : public DriveFolders {
public:
    explicit DaemonDriveFolders(ProcessLauncher& launcher, std::filesystem::path runtime = {},
                                FatRoads fatRoads = {});
    FolderAttach attach(char letter, const std::filesystem::path& device, bool cdRom) override;
    FolderRelease release(char letter) override;
    std::filesystem::path folder(char letter) override;

private:
    std::filesystem::path runtime() const;
    bool run(const std::string& program, const std::vector<std::string>& args, std::string* errors);
    FolderAttach mountFat(const std::filesystem::path& device, const std::filesystem::path& folder,
                          bool readOnly);
    std::filesystem::path runtime_;
    ProcessLauncher& launcher_;
    FatRoads fatRoads_;
};

// Arrival and removal of letters: the daemon's events, and folder views and fixed
// letters' folders that become or stop being mount points; and of volumes without a
// letter (isLetterlessVolume, with the removable-media folders of core::places) that are
// mounted or unmounted after start(), reported with their folder. Reported on the thread that
// called start() (its event loop must run); a daemon that ends is waited for and its
// successor watched. stop() is not called from inside the handler.
class DaemonVolumeWatcher final : public VolumeWatcher {
public:
    explicit DaemonVolumeWatcher(std::filesystem::path runtime = {});
    ~DaemonVolumeWatcher() override;
    bool start(Handler handler) override;
    void stop() override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace platform
