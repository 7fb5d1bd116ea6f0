// Wire format between the disk library (or any client) and the disk daemon.
//
// One Unix stream socket, "tessarind.sock" in the daemon's runtime folder (folder and
// socket mode 0700; the daemon serves only peers of its own uid). Every message is a
// frame: a 32-bit little-endian payload length (at most kMaxPayload) and the payload.
//
// Request payload:  u16 op | u16 zero | u32 handle | op-specific bytes
// Reply payload:    i32 status (0 = done, else an errno value) | op-specific bytes
//
// A request that carries a file (ioctl kIoctlOpenImage) sends it with SCM_RIGHTS on the
// frame's first byte. The daemon never opens a path on behalf of a client.
//
// Handles stand in for the open device and volume handles of the original driver
// interface: they belong to the connection that opened them and die with it (a volume
// lock held through a handle ends when the handle or the connection closes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessarind {

inline constexpr uint32_t kProtocolVersion = 1;
inline constexpr size_t kMaxPayload = 64 * 1024;
inline constexpr int kDeviceCount = 20;  // per family: 20 disks and 20 CD-ROMs
inline constexpr const char* kSocketName = "tessarind.sock";
inline constexpr const char* kLockName = "tessarind.lock";
inline constexpr const char* kPidName = "tessarind.pid";
inline constexpr const char* kDeviceFolderName = "dev";
inline constexpr const char* kConfigName = "tessarind.conf";  // in the system folder

enum class Op : uint16_t {
    Status = 1,        // -> u32 version, u32 pid, u32 disks, u32 cds
    Open = 2,          // u32 access (kAccess*), name ("Tessarin3", "TessarinCD0", "E:") -> u32 handle
    CloseHandle = 3,   // handle
    Ioctl = 4,         // handle, u32 code, u32 output limit, input bytes -> output bytes
    DefineLetter = 5,  // u8 letter, raw target ("\Device\Tessarin\Tessarin3")
    RemoveLetter = 6,  // u8 letter
    LetterMask = 7,    // -> u32 bit mask of existing letters (bit 0 = A:)
    ListLetters = 8,   // -> entries: u8 letter, u8 kind, u16 len, target, u16 len, local path
    Subscribe = 9,     // the connection then receives event frames only
};

inline constexpr uint32_t kAccessRead = 1;
inline constexpr uint32_t kAccessWrite = 2;

// Control codes, the values the library's device-control calls use.
inline constexpr uint32_t kIoctlOpenImage = 0x8000E000;   // input: mount record; file attached
inline constexpr uint32_t kIoctlCloseImage = 0x8000E004;
inline constexpr uint32_t kIoctlQuery = 0x80006008;       // output: mount record without keys
inline constexpr uint32_t kIoctlLockVolume = 0x00090018;
inline constexpr uint32_t kIoctlDismountVolume = 0x00090020;
inline constexpr uint32_t kIoctlUnlockVolume = 0x0009001C;

// Letter kinds of ListLetters.
inline constexpr uint8_t kLetterFixed = 1;   // from the configuration file; local path = folder
inline constexpr uint8_t kLetterDevice = 2;  // linked to a device; local path = its device file

// Event frames (after Subscribe): i32 0 | u16 event | u16 zero | u32 letter mask.
enum class Event : uint16_t { Arrival = 1, Removal = 2 };

// Byte layout of the mount record (little-endian).
namespace record {
inline constexpr size_t kKind = 0;             // u16, always 4
inline constexpr size_t kFileSize = 8;         // i64, -1 = open the existing file
inline constexpr size_t kReadOnly = 16;        // u8
inline constexpr size_t kAlgorithm = 18;       // u16
inline constexpr size_t kKeyCount = 20;        // u16
inline constexpr size_t kKeyLength = 22;       // u16
inline constexpr size_t kFileNameLength = 24;  // u16
inline constexpr size_t kKeys = 26;            // 64 slots of 32 bytes
inline constexpr size_t kKeySlots = 64;
inline constexpr size_t kKeySlotSize = 32;
inline constexpr size_t kDriveLetter = 2074;   // u8
inline constexpr size_t kFileName = 2075;      // FileNameLength bytes, then 4 zero bytes
inline constexpr size_t kTailSize = 4;
inline constexpr size_t kMinimumSize = kFileName + kTailSize + 1;  // 2080: the smallest valid answer
inline constexpr size_t kQueryBufferSize = 2340;
inline constexpr uint16_t kKindValue = 4;
// Size of an open request for a name of n bytes (record and its 4 zero tail bytes).
inline constexpr size_t requestSize(size_t nameLength) { return nameLength + kFileName + kTailSize; }
}  // namespace record

// Device names: family and number.
struct DeviceId {
    bool cd = false;
    int number = 0;
    bool operator==(const DeviceId&) const = default;
};

// "Tessarin3" / "TessarinCD3".
std::string deviceName(DeviceId id);
// Kernel-style raw target of a device, "\Device\Tessarin\Tessarin3".
std::string deviceTarget(DeviceId id);
// Parses "Tessarin<n>" / "TessarinCD<n>" (n = 0..19, plain decimal) or, with the prefix
// "\Device\Tessarin\", a raw target. Empty on anything else.
std::optional<DeviceId> parseDeviceName(std::string_view name);
std::optional<DeviceId> parseDeviceTarget(std::string_view target);

// Places in the daemon's runtime folder: its socket, and the file through which a mounted
// device is read and written.
std::filesystem::path socketPath(const std::filesystem::path& runtimeFolder);
std::filesystem::path deviceFilePath(const std::filesystem::path& runtimeFolder, DeviceId id);

// Little-endian helpers on raw bytes.
inline void putU16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void putU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void putU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t getU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t getU64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace tessarind
