// The drive list's record of one drive letter, the plaintext of "MountList.lst", and the
// checks the mount road makes on an image file before it trusts a password's outcome.
//
// TDriveRecord is 296 bytes on file, little-endian:
//   0 i32 Icon | 4 char Letter | 5 char[261] ImagePath (zero-terminated, at most 260 bytes)
//   266 u8 Algorithm | 267 five zero bytes | 272 i64 TotalBytes | 280 i64 FreeBytes
//   288 u8 CdRom | 289 u8 ReadOnly | 290 u8 NoAutoMount | 291 zero | 292 u32 menu entry
// The menu-entry field only meant something inside the running program: it is written
// as zero and ignored when read. Padding is written as zero bytes.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace sablewarden::app {

// Image indexes of the drive list's rows.
inline constexpr int32_t kIconFree = 6;      // free letter or disk image
inline constexpr int32_t kIconCdRom = 7;
inline constexpr int32_t kIconNetwork = 8;   // image on a network path
inline constexpr int32_t kIconPortable = 9;
inline constexpr int32_t kIconReadOnly = 10;

// The longest image path a record holds, in bytes of its UTF-8 form.
inline constexpr size_t kMaxImagePath = 260;

struct TDriveRecord {
    static constexpr size_t kSize = 296;

    int32_t Icon = kIconFree;
    char Letter = 0;
    std::array<char, kMaxImagePath + 1> ImagePath{};
    uint8_t Algorithm = 0;
    int64_t TotalBytes = -1;
    int64_t FreeBytes = -1;
    uint8_t CdRom = 0;
    uint8_t ReadOnly = 0;
    uint8_t NoAutoMount = 0;

    // The free row of a letter.
    static TDriveRecord freeLetter(char letter);

    QString imagePath() const;
    // False (and nothing changed) when the path's UTF-8 form is longer than 260 bytes.
    bool setImagePath(const QString& path);
    void clearImagePath() { ImagePath.fill(0); }
    bool mounted() const { return ImagePath[0] != 0; }
    // Drive kind of the properties dialog: Icon - 6 (0 image, 1 CD-ROM, 2 network, 3 portable).
    uint8_t kind() const { return uint8_t(Icon - kIconFree); }

    std::array<uint8_t, kSize> toBytes() const;
    static TDriveRecord fromBytes(const uint8_t* p);

    bool operator==(const TDriveRecord&) const = default;
};

// "MountList.lst" before it is enciphered: i32 count, then the records.
std::vector<uint8_t> SerializeMountList(std::span<const TDriveRecord> records);
// The records present: a count larger than the data reads only the whole records there
// are, a negative count reads none. `valid` is false when the data is not a count
// followed by whole records (the file did not decipher with this program's key).
struct MountListData {
    bool valid = false;
    std::vector<TDriveRecord> records;
};
MountListData ParseMountList(std::span<const uint8_t> plain);

// Whether an image's first bytes look like a plain file system: an ISO 9660 volume
// descriptor ("CD001" at 32769), or a boot sector (0x55 0xAA at 510) that names FAT
// ("FAT" at 54 or 82) or NTFS ("NTFS    " at 3). Ciphertext does not.
bool LooksLikePlainFileSystem(const std::filesystem::path& image);
// Whether an image carries the 16-byte information trailer after its whole sectors.
bool HasInfoTrailer(const std::filesystem::path& image);

}  // namespace sablewarden::app
