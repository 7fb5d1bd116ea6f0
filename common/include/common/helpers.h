// Small routines shared by the main program, its dialogs, its worker threads and the
// drop-target program: random overwriting, comparers, the password-strength colour,
// size texts, drive-letter and GUID texts, and the volume identity.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// Sets each of count bytes to a random value 0 to 254 from the kernel's generator.
// count <= 0 does nothing. Safe from any number of threads; never seeded from a clock.
void FillRandom(void* buffer, int64_t count);

// -1 when b < a, 1 when b > a, 0 when equal.
int CompareDouble(double a, double b) noexcept;
int CompareInt64(int64_t a, int64_t b) noexcept;

// Colour values as 0x00BBGGRR.
inline constexpr uint32_t kQualityRed = 0x4A52DD;
inline constexpr uint32_t kQualityYellow = 0x80FFFF;
inline constexpr uint32_t kQualityGreen = 0x82D786;

// Red, yellow or green by length (bytes before the first zero) and character classes.
uint32_t PasswordQualityColor(std::string_view password);

// "%.1f GB" / "%.1f MB" / "%.1f KB"; -1 gives an empty text. The separator is the
// decimal point to use (the user's).
std::string SizeText(int64_t count, char decimalSeparator = '.');

// Letter of the lowest set bit (bit 0 = 'A' .. bit 25 = 'Z'); 0 when none is set.
char FirstDriveLetter(uint32_t unitMask) noexcept;

using Guid = std::array<uint8_t, 16>;
bool SameGuid(const Guid& a, const Guid& b) noexcept;
// Bytes 0-3, 4-5 and 6-7 reversed, upper-case hex, "-" after bytes 1,3,5,7,9,11,13.
std::string GuidToText(const Guid& g);
// 32 upper-case hex digits in byte order.
std::string BytesToHex(const Guid& g);

// The identity of the volume that holds the program: heads the settings, profile and
// file-list files (12 bytes: u32 serial, i64 total size, little-endian).
struct TDriveBinding {
    uint32_t serial = 0;
    int64_t totalBytes = 0;
    bool operator==(const TDriveBinding&) const = default;

    static constexpr size_t kSize = 12;
    std::array<uint8_t, kSize> toBytes() const;
    static TDriveBinding fromBytes(const uint8_t* p);
};

// Serial number, label and file-system name of the volume that holds path; on failure
// 0 and empty texts.
uint32_t GetVolumeSerial(const std::filesystem::path& path, std::string& label,
                         std::string& fileSystem);
// Total size and serial of the volume that holds path (serial 0 when it cannot be read).
void GetDriveId(const std::filesystem::path& path, uint32_t& serial, int64_t& totalBytes);
TDriveBinding CurrentDriveBinding(const std::filesystem::path& path);
// Whether a stored serial and size are those of the current binding.
inline bool SameDriveId(const TDriveBinding& current, uint32_t serial, int64_t totalBytes) {
    return current.serial == serial && current.totalBytes == totalBytes;
}

}  // namespace common
