// Folder views of the daemon's drives through file-system drivers a user may run.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/places.h"
#include "platform/drive_services.h"
#include "platform/process_launcher.h"
#include "platform/volume.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace platform {

namespace {

// Every tool started through run is stopped after kDriverTimeout; kEndTimeout bounds the wait for
// drivers to end and for loop devices to be freed after an unmount.
constexpr auto kDriverTimeout = 60s;
constexpr auto kEndTimeout = 15s;

// A folder is a mount point when it lies on another device than its parent (a driver
// may end with 0 although its mount failed).
bool isMountPoint(const fs::path& folder) {
    struct stat self{}, parent{};
    // If either stat fails, the folder counts as not mounted.
    if (::stat(folder.c_str(), &self) != 0 || ::stat(folder.parent_path().c_str(), &parent) != 0) return false;
    return self.st_dev != parent.st_dev;
}

bool waitMounted(const fs::path& folder) {
    // Polls every 20 ms for about 3 s; false when the mount never appears.
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!isMountPoint(folder)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A process has ended when its /proc entry is gone or only its exit status is left.
bool processGone(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The process name in /proc/<pid>/stat is in parentheses and may itself hold ')', so the state
    // letter is read two characters after the last ')': "12 (a) b) S 1" gives 'S'. Z and X count
    // as gone, as does a line too short to hold the state.
    size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

// The drivers serving a folder: processes that were started with it as an argument.
std::vector<long> driverProcesses(const fs::path& folder) {
    std::vector<long> pids;
    const std::string f = folder.string();
    // Entries whose names are not wholly a positive number, and this process itself, are skipped;
    // each NUL-separated cmdline argument is compared with the folder's exact text, and a cmdline
    // that cannot be read matches nothing.
    for (const auto& entry : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        long pid = std::strtol(name.c_str(), &end, 10);
        if (pid <= 0 || *end != '\0' || pid == ::getpid()) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string arg;
        while (std::getline(in, arg, '\0')) {
            if (arg == f) {
                pids.push_back(pid);
                break;
            }
        }
    }
    return pids;
}

void removeView(const fs::path& view) {
    std::error_code ec;
    // A view that is a symlink to a udisks mount is removed as a link and never followed into the
    // volume.
    if (fs::is_symlink(view, ec)) {
        fs::remove(view, ec);
    } else {
        ::rmdir(view.c_str());  // only when empty: never removes what a failed mount left
    }
}

// Loop mounts give the loop device free when the last user closes it.
bool waitLoopFree(const std::string& device) {
    // Devices other than /dev/loop* need no wait; for a loop device, its sysfs backing_file is
    // polled every 20 ms until it disappears or kEndTimeout passes.
    if (device.rfind("/dev/loop", 0) != 0) return true;
    const fs::path backing = fs::path("/sys/block") / fs::path(device).filename() / "loop" / "backing_file";
    auto deadline = std::chrono::steady_clock::now() + kEndTimeout;
    std::error_code ec;
    while (fs::exists(backing, ec)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The first "/dev/loopN" in a text, empty when there is none.
std::string loopDevice(const std::string& text) {
    size_t at = text.find("/dev/loop");
    if (at == std::string::npos) return {};
    // 9 is the length of "/dev/loop"; at least one digit must follow, so "...as /dev/loop3." gives
    // "/dev/loop3" and "/dev/loop-control" gives nothing.
    size_t end = at + 9;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return end == at + 9 ? std::string() : text.substr(at, end - at);
}

std::string trimmed(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    return s;
}

}  // namespace

DaemonDriveFolders::DaemonDriveFolders(ProcessLauncher& launcher, fs::path runtime, FatRoads fatRoads)
    : runtime_(std::move(runtime)), launcher_(launcher), fatRoads_(fatRoads) {}

fs::path DaemonDriveFolders::runtime() const {
    // An empty runtime folder given to the constructor means core::places::runtimeFolder(), looked
    // up on each call.
    return runtime_.empty() ? core::places::runtimeFolder() : runtime_;
}

bool DaemonDriveFolders::run(const std::string& program, const std::vector<std::string>& args,
                             std::string* output) {
    // A tool missing from $PATH gives false with a message in output; otherwise output gets
    // standard output followed by standard error, trimmed, and success needs a start, no timeout
    // and exit code 0.
    fs::path exe = findExecutable(program);
    if (exe.empty()) {
        if (output != nullptr) *output = program + " is not installed";
        return false;
    }
    ProcessResult r = launcher_.run(ProcessRequest{exe, args, {}}, kDriverTimeout);
    if (output != nullptr) *output = trimmed(r.output + r.errors);
    return r.started && !r.timedOut && r.exitCode == 0;
}

fs::path DaemonDriveFolders::folder(char letter) {
    fs::path view = driveFolderPath(runtime(), letter);
    std::error_code ec;
    // A view that is a symlink is followed once; the folder is returned only when mountAt finds a
    // mount at the result.
    if (fs::is_symlink(view, ec)) view = fs::read_symlink(view, ec);
    if (ec || !mountAt(view)) return {};
    return view;
}

FolderAttach DaemonDriveFolders::attach(char letter, const fs::path& device, bool cdRom) {
    FolderAttach r;
    // Lower-case letters are taken and made upper case first.
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (letter < 'A' || letter > 'Z') {
        r.error = "not a drive letter";
        r.problem = FolderProblem::NotALetter;
        return r;
    }
    // Only the daemon's own device file of that letter is ever handed to a driver.
    const fs::path rt = runtime();
    auto drive = DaemonDriveMap(rt).letter(letter);
    std::error_code ec;
    // Fixed drives, unmounted drives and drives without a device file are refused.
    if (!drive || drive->fixed || !drive->mounted || drive->device.empty()) {
        r.error = "the drive is not mounted";
        r.problem = FolderProblem::NotMounted;
        return r;
    }
    // equivalent compares the files themselves, so another path to the same device passes; an
    // error such as a missing file leaves false and refuses.
    if (!fs::equivalent(drive->device, device, ec)) {
        r.error = "the device is not the drive's device";
        r.problem = FolderProblem::WrongDevice;
        return r;
    }
    const fs::path dev = drive->device;
    // A CD-ROM is always attached read only.
    const bool readOnly = drive->readOnly || cdRom;

    auto probe = volume::probeDevice(dev);
    if (!probe || probe->fileSystem.empty()) {
        r.error = "no known file system on the drive";
        r.problem = FolderProblem::NoFileSystem;
        return r;
    }
    r.fileSystem = probe->fileSystem;

    // A view already mounted is reused, not mounted again; it also reads as read only when its
    // mount is read only or served by fuseiso.
    if (fs::path existing = folder(letter); !existing.empty()) {
        auto entry = mountAt(existing);
        r.ok = true;
        r.folder = existing;
        r.readOnly = readOnly || (entry && (entry->readOnly || entry->fileSystem == "fuse.fuseiso"));
        return r;
    }

    const fs::path view = driveFolderPath(rt, letter);
    fs::create_directories(view.parent_path(), ec);
    ::chmod(view.parent_path().c_str(), 0700);
    removeView(view);  // a stale link or an empty folder of an earlier view
    // create_directory gives false for a folder that already exists, such as a non-empty one
    // removeView kept; an existing directory is accepted.
    if (!fs::create_directory(view, ec) && !fs::is_directory(view)) {
        r.error = "cannot create the folder " + view.string();
        r.problem = FolderProblem::CannotMakeFolder;
        r.detail = view.string();
        return r;
    }
    ::chmod(view.c_str(), 0700);

    std::string output;
    std::string driver;
    if (r.fileSystem == "ntfs") {
        // Without no_def_opts and umask ntfs-3g would let every user into the volume.
        driver = "ntfs-3g";
        std::string options = "no_def_opts,silent,umask=077,windows_names,big_writes";
        if (readOnly) options += ",ro";
        // The driver's result is not used here: waitMounted below decides, since a driver may end
        // with 0 without mounting.
        run(driver, {"-o", options, dev.string(), view.string()}, &output);
        r.readOnly = readOnly;
    } else if (r.fileSystem == "iso9660") {
        driver = "fuseiso";
        run(driver, {"-n", dev.string(), view.string()}, &output);
        r.readOnly = true;
    } else if (r.fileSystem == "vfat" || r.fileSystem == "msdos") {
        // FAT has its own chain of ways to mount, and its result is returned as it stands, the
        // view removed when it failed.
        FolderAttach fat = mountFat(dev, view, readOnly);
        fat.fileSystem = r.fileSystem;
        if (!fat.ok) removeView(view);
        return fat;
    } else {
        removeView(view);
        r.error = "no driver for the file system " + r.fileSystem;
        r.problem = FolderProblem::NoDriver;
        r.detail = r.fileSystem;
        return r;
    }
    // On failure the error carries the driver's output when there is any; detail holds the same
    // without the leading words.
    if (!waitMounted(view)) {
        removeView(view);
        r.error = driver + " did not mount the drive" + (output.empty() ? "" : ": " + output);
        r.problem = FolderProblem::DriverFailed;
        r.detail = driver + (output.empty() ? "" : ": " + output);
        return r;
    }
    r.ok = true;
    r.folder = view;
    return r;
}

FolderAttach DaemonDriveFolders::mountFat(const fs::path& dev, const fs::path& view, bool readOnly) {
    FolderAttach r;
    std::string output;
    std::error_code ec;
    // The kernel's driver through udisks2: allowed to an active desktop session.
    if (fatRoads_.udisks && fs::exists("/run/dbus/system_bus_socket", ec) && !findExecutable("udisksctl").empty()) {
        std::vector<std::string> args = {"loop-setup", "--no-user-interaction", "-f", dev.string()};
        if (readOnly) args.push_back("-r");
        std::string loop;
        if (run("udisksctl", args, &output)) loop = loopDevice(output);
        if (!loop.empty()) {
            std::vector<std::string> mountArgs = {"mount", "--no-user-interaction", "-b", loop};
            std::string mounted;
            fs::path at;
            // "Mounted /dev/loop0 at /media/user/LABEL" (older versions end with ".")
            if (run("udisksctl", mountArgs, &mounted)) {
                // Takes the path after " at ": "Mounted /dev/loop0 at /media/user/LABEL." gives
                // "/media/user/LABEL"; the final '.' is dropped only when the path with it does
                // not exist, so a label ending in '.' survives.
                size_t p = mounted.find(" at /");
                if (p != std::string::npos) {
                    std::string where = mounted.substr(p + 4);
                    if (!fs::exists(where, ec) && !where.empty() && where.back() == '.') where.pop_back();
                    at = where;
                }
            }
            // On success the view becomes a symlink to the udisks mount point, which release later
            // recognises so it unmounts through udisksctl.
            if (!at.empty() && isMountPoint(at)) {
                removeView(view);
                fs::create_symlink(at, view, ec);
                if (!ec) {
                    r.ok = true;
                    r.folder = at;
                    r.readOnly = readOnly;
                    return r;
                }
                // When the link cannot be made, the mount and then the loop device are undone, and
                // the view folder is made again for the next way to mount on.
                run("udisksctl", {"unmount", "--no-user-interaction", "-b", loop}, nullptr);
            }
            run("udisksctl", {"loop-delete", "--no-user-interaction", "-b", loop}, nullptr);
            if (!fs::exists(view, ec)) fs::create_directory(view, ec);
        }
    }
    // A loop mount where this process may mount.
    if (fatRoads_.kernelMount && ::geteuid() == 0 && !findExecutable("mount").empty()) {
        // The kernel mount needs root as the effective user; the options give files to the real
        // user with mode 0700 (umask=077) and forbid setuid programs, device files and running
        // programs from the volume.
        std::string options = "loop,nosuid,nodev,noexec,umask=077,uid=" + std::to_string(::getuid()) +
                              ",gid=" + std::to_string(::getgid());
        if (readOnly) options += ",ro";
        run("mount", {"-t", "vfat", "-o", options, dev.string(), view.string()}, &output);
        if (waitMounted(view)) {
            r.ok = true;
            r.folder = view;
            r.readOnly = readOnly;
            return r;
        }
    }
    // fusefat only reads: its write mode loses data.
    run("fusefat", {"-o", "ro", dev.string(), view.string()}, &output);
    if (!waitMounted(view)) {
        r.error = "fusefat did not mount the drive";
        r.problem = FolderProblem::DriverFailed;
        r.detail = "fusefat";
        return r;
    }
    r.ok = true;
    r.folder = view;
    r.readOnly = true;
    return r;
}

FolderRelease DaemonDriveFolders::release(char letter) {
    FolderRelease r;
    const fs::path view = driveFolderPath(runtime(), letter);
    std::error_code ec;
    const bool link = fs::is_symlink(view, ec);
    const fs::path target = link ? fs::read_symlink(view, ec) : view;
    // No mount found (or the link could not be read) counts as already released: the view is
    // cleaned up and true returned, so a second release succeeds.
    auto entry = ec ? std::nullopt : mountAt(target);
    if (!entry) {
        removeView(view);
        r.ok = true;
        return r;
    }
    // Collected before unmounting, while the drivers still run with the folder as an argument.
    const std::vector<long> drivers = driverProcesses(target);
    std::string output;
    bool unmounted = false;
    // FUSE mounts end with fusermount3; a linked view was made by udisks, so its source loop
    // device is unmounted and deleted through udisksctl; anything else goes to umount.
    if (entry->fileSystem == "fuse" || entry->fileSystem.rfind("fuse.", 0) == 0) {
        unmounted = run("fusermount3", {"-u", target.string()}, &output);
    } else if (link) {
        unmounted = run("udisksctl", {"unmount", "--no-user-interaction", "-b", entry->source}, &output);
        if (unmounted) run("udisksctl", {"loop-delete", "--no-user-interaction", "-b", entry->source}, nullptr);
    } else {
        unmounted = run("umount", {target.string()}, &output);
    }
    // A mount still present after a successful unmount also fails; it counts as busy when holders
    // are found or the tool's output mentions "busy", and detail is only set when not busy.
    if (!unmounted || mountAt(target)) {
        r.holders = folderHolders(target);
        r.busy = !r.holders.empty() || output.find("busy") != std::string::npos;
        r.error = r.busy ? "the drive's folder is in use" : "cannot unmount the drive's folder: " + output;
        r.problem = r.busy ? FolderProblem::InUse : FolderProblem::CannotRelease;
        if (!r.busy) r.detail = output;
        return r;
    }
    // The device stays open until the driver has written everything and ended.
    auto deadline = std::chrono::steady_clock::now() + kEndTimeout;
    // One deadline is shared by all drivers, not one per driver.
    for (long pid : drivers) {
        while (!processGone(pid)) {
            if (std::chrono::steady_clock::now() > deadline) {
                r.error = "the drive's file-system driver did not end";
                r.problem = FolderProblem::DriverDidNotEnd;
                return r;
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    // The view is removed only after the drivers have ended and the loop device is free.
    if (!waitLoopFree(entry->source)) {
        r.error = "the drive's loop device was not given free";
        r.problem = FolderProblem::LoopNotFreed;
        return r;
    }
    removeView(view);
    r.ok = true;
    return r;
}

}  // namespace platform
