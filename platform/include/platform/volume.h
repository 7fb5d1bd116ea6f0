// Volume identity of a path: the stand-in for the system's volume-information and
// free-space queries of a drive's root folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::volume {

struct VolumeInfo {
    uint32_t serial = 0;      // 32-bit volume serial; 0 when the volume has none we can read
    std::string label;        // volume label, may be empty
    std::string fileSystem;   // e.g. "vfat", "ntfs", "ext4"
    std::string device;       // block device or mount source
};

// Information on the volume that holds path (from the mount table and libblkid);
// nullopt when the path does not exist or its mount cannot be found.
std::optional<VolumeInfo> volumeInfo(const std::filesystem::path& path);

// Probes a device or image file directly with libblkid (label, type, serial);
// nullopt when it cannot be read or holds no known file system.
std::optional<VolumeInfo> probeDevice(const std::filesystem::path& device);

// Total size in bytes of the file system that holds path; 0 when it cannot be queried.
int64_t totalBytes(const std::filesystem::path& path);

// The 32-bit serial that a file system's UUID text stands for: FAT "ABCD-1234" gives
// 0xABCD1234, a 16-digit NTFS serial its low 32 bits, any other UUID its first 8 hex
// digits; 0 when the text holds no hex digits.
uint32_t serialFromUuid(const std::string& uuid);

// Free and total space of the file system that holds path (a drive's folder view).
struct Space {
    int64_t totalBytes = 0;
    int64_t freeBytes = 0;       // free blocks of the file system
    int64_t availableBytes = 0;  // free blocks the caller may use
    bool readOnly = false;       // mounted read only
};
// nullopt when the file system cannot be queried.
std::optional<Space> space(const std::filesystem::path& path);

// Renaming a volume on its device with the file system's own tool: "fatlabel" for FAT,
// "ntfslabel" for NTFS, started with an argument list (never a shell).
struct RelabelCommand {
    std::filesystem::path program;          // the tool's name; the launcher's caller finds it
    std::vector<std::string> arguments;
};
// The command for a file system ("vfat", "fat", "msdos", "ntfs", "ntfs3"); nullopt for a
// file system whose label we cannot change, and for an NTFS device or label that begins
// with "-" (its tool would read it as an option).
std::optional<RelabelCommand> relabelCommand(const std::string& fileSystem, const std::filesystem::path& device,
                                             const std::string& label);

}  // namespace platform::volume
