// The key/mount record sent to the virtual-disk driver with the open request and
// returned by its query request (a wire format of the driver interface).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tessarin {

static_assert(std::endian::native == std::endian::little, "the record is little-endian");

#pragma pack(push, 1)
struct TMountHeader {
    uint16_t Kind;             // always 4
    uint8_t Reserved1[6];
    int64_t FileSize;          // size of a new image; -1 = open the existing file
    uint8_t ReadOnly;          // 1 = read-only
    uint8_t Reserved2;
    uint16_t Algorithm;        // TDiskCipher id
    uint16_t KeyCount;         // filled key slots
    uint16_t KeyLength;        // bytes per key
    uint16_t FileNameLength;   // bytes of FileName
    uint8_t Keys[64][32];      // slot 0 holds the key
    uint8_t DriveLetter;       // 'A'..'Z'; 0 in a query answer: nothing mounted
    // FileName (FileNameLength bytes, not terminated) and 4 zero bytes follow.
};
#pragma pack(pop)

static_assert(offsetof(TMountHeader, FileSize) == 8);
static_assert(offsetof(TMountHeader, ReadOnly) == 16);
static_assert(offsetof(TMountHeader, Algorithm) == 18);
static_assert(offsetof(TMountHeader, KeyCount) == 20);
static_assert(offsetof(TMountHeader, KeyLength) == 22);
static_assert(offsetof(TMountHeader, FileNameLength) == 24);
static_assert(offsetof(TMountHeader, Keys) == 26);
static_assert(offsetof(TMountHeader, DriveLetter) == 2074);

inline constexpr size_t kMountHeaderNameOffset = 2075;
inline constexpr size_t kMountHeaderTail = 4;
// The block a record of a name of n bytes is built in, and the bytes an open request sends.
inline constexpr size_t mountBlockSize(size_t nameLength) { return nameLength + 2080; }
inline constexpr size_t mountRequestSize(size_t nameLength) { return nameLength + 2079; }
// A query answer is read into a buffer of this size and is valid from kMinQueryAnswer bytes.
inline constexpr size_t kQueryBufferSize = 2340;
inline constexpr size_t kMinQueryAnswer = 2080;

}  // namespace tessarin
