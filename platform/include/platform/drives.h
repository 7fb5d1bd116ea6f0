// The drive services of the stand-in: the letter table (which letters exist and what is
// behind them), the folder view of a mounted drive, and the arrival and removal of
// volumes. Each is a small interface; the real ones talk to the disk daemon and run the
// file-system drivers, the recording doubles in fakes.h answer from what a test set up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One letter of the letter table.
struct DriveLetter {
    char letter = 0;                 // 'A'..'Z'
    bool fixed = false;              // a configured system folder, not an image drive
    bool mounted = false;            // an image drive whose device holds an image now
    bool readOnly = false;
    bool cdRom = false;
    std::filesystem::path device;    // image drives: the device file
    std::filesystem::path image;     // image drives: the image file the device serves (from
                                     // the device's query); empty when it cannot be told
    std::filesystem::path folder;    // the root folder (fixed: the folder; image drive: its
                                     // folder view, empty while it has none)
};

class DriveMap {
public:
    virtual ~DriveMap() = default;
    // Bit 0 = A: ... bit 25 = Z: for every letter that exists now.
    virtual uint32_t letterMask() = 0;
    virtual std::vector<DriveLetter> letters() = 0;
    virtual std::optional<DriveLetter> letter(char letter) = 0;
};

// Why a drive's folder view could not be made or released; the program says it in its
// own language (with the detail), `error` says it in English for logs and tests.
enum class FolderProblem {
    None,
    NotALetter,
    NotMounted,
    WrongDevice,
    NoFileSystem,
    CannotMakeFolder,  // detail: the folder
    NoDriver,          // detail: the file system
    DriverFailed,      // detail: the driver and what it said
    InUse,
    CannotRelease,     // detail: what the unmount said
    DriverDidNotEnd,
    LoopNotFreed,
};

// The outcome of making a drive's folder view.
struct FolderAttach {
    bool ok = false;
    std::filesystem::path folder;    // where the drive's file system can be opened
    bool readOnly = false;           // true also when only a read-only driver fitted
    std::string fileSystem;          // "ntfs", "vfat", "iso9660", ... as probed
    std::string error;               // why there is no folder (empty when ok)
    FolderProblem problem = FolderProblem::None;
    std::string detail;
};

// The outcome of releasing a folder view before the drive is unmounted.
struct FolderRelease {
    bool ok = false;
    bool busy = false;                   // files are open or a working folder is inside
    std::vector<std::string> holders;    // programs that hold it, when they can be named
    std::string error;
    FolderProblem problem = FolderProblem::None;
    std::string detail;
};

class DriveFolders {
public:
    virtual ~DriveFolders() = default;
    // Mounts the file system on a mounted drive's device at the folder for its letter.
    virtual FolderAttach attach(char letter, const std::filesystem::path& device, bool cdRom) = 0;
    // Unmounts the folder view and waits for its driver to end; a letter without one is
    // released at once.
    virtual FolderRelease release(char letter) = 0;
    // The folder view of a letter; empty when it has none.
    virtual std::filesystem::path folder(char letter) = 0;
};

enum class VolumeChange { Arrival, Removal };

class VolumeWatcher {
public:
    // letterMask: the letters that arrived or left. A volume without a letter of its own
    // (a USB stick the desktop mounted, a volume mounted by hand) comes with letterMask 0
    // and its root folder in folder; a letter's change comes with an empty folder.
    using Handler = std::function<void(VolumeChange change, uint32_t letterMask, const std::filesystem::path& folder)>;
    virtual ~VolumeWatcher() = default;
    // Reports changes to handler on the thread that runs the event loop, until stop().
    virtual bool start(Handler handler) = 0;
    virtual void stop() = 0;
};

}  // namespace platform
