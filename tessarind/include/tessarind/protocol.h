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

#include <bit>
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
    DefineLetter = 5,  // u8 letter, raw target ("\Device\Tessarin\Tessarin3"); EEXIST: the
                       // letter exists; EBUSY: another letter claims the device
    RemoveLetter = 6,  // u8 letter
    LetterMask = 7,    // -> u32 bit mask of existing letters (bit 0 = A:)
    ListLetters = 8,   // -> entries: u8 letter, u8 kind, u16 len, target, u16 len, local path
    Subscribe = 9,     // the connection then receives event frames only
    ServedFiles = 10,  // -> entries: u64 st_dev, u64 st_ino of every image being served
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

// The mount record (the original driver interface's TMountHeader): sent with
// kIoctlOpenImage, answered by kIoctlQuery (keys zeroed). Little-endian and packed; the
// daemon reads it by the offsets below, the disk library through the struct.
namespace record {
inline constexpr size_t kKeySlots = 64;
inline constexpr size_t kKeySlotSize = 32;
inline constexpr uint16_t kKindValue = 4;
}  // namespace record

static_assert(std::endian::native == std::endian::little, "the mount record is little-endian");

#pragma pack(push, 1)
struct TMountHeader {
    uint16_t Kind;             // always record::kKindValue
    uint8_t Reserved1[6];
    int64_t FileSize;          // size of a new image; -1 = open the existing file
    uint8_t ReadOnly;          // 1 = read-only
    uint8_t Reserved2;
    uint16_t Algorithm;        // sector cipher id
    uint16_t KeyCount;         // filled key slots
    uint16_t KeyLength;        // bytes per key
    uint16_t FileNameLength;   // bytes of the file name
    uint8_t Keys[record::kKeySlots][record::kKeySlotSize];  // slot 0 holds the key
    uint8_t DriveLetter;       // 'A'..'Z'; 0 in a query answer: nothing mounted
    // The file name (FileNameLength bytes, not terminated) and 4 zero bytes follow.
};
#pragma pack(pop)

namespace record {
inline constexpr size_t kKind = offsetof(TMountHeader, Kind);                      // u16
inline constexpr size_t kFileSize = offsetof(TMountHeader, FileSize);              // i64
inline constexpr size_t kReadOnly = offsetof(TMountHeader, ReadOnly);              // u8
inline constexpr size_t kAlgorithm = offsetof(TMountHeader, Algorithm);            // u16
inline constexpr size_t kKeyCount = offsetof(TMountHeader, KeyCount);              // u16
inline constexpr size_t kKeyLength = offsetof(TMountHeader, KeyLength);            // u16
inline constexpr size_t kFileNameLength = offsetof(TMountHeader, FileNameLength);  // u16
inline constexpr size_t kKeys = offsetof(TMountHeader, Keys);
inline constexpr size_t kDriveLetter = offsetof(TMountHeader, DriveLetter);        // u8
inline constexpr size_t kFileName = sizeof(TMountHeader);  // FileNameLength bytes, then the tail
inline constexpr size_t kTailSize = 4;                     // zero bytes after the name
inline constexpr size_t kMinimumSize = kFileName + kTailSize + 1;  // the smallest valid answer
inline constexpr size_t kQueryBufferSize = 2340;  // what a query is answered into
// Size of an open request for a name of n bytes (record and its 4 zero tail bytes).
inline constexpr size_t requestSize(size_t nameLength) { return nameLength + kFileName + kTailSize; }

// The layout is a wire format: these numbers never change.
static_assert(kFileSize == 8 && kReadOnly == 16 && kAlgorithm == 18 && kKeyCount == 20 &&
              kKeyLength == 22 && kFileNameLength == 24 && kKeys == 26 && kDriveLetter == 2074 &&
              kFileName == 2075 && kMinimumSize == 2080);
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

}  // namespace tessarind
