// The picture container: attachments hidden in the lowest bit of the red, green and blue
// channel of a picture's pixels.
//
// Hidden data = a 12-byte header (below), then the ZIP archive of the attachments
// enciphered with the suite's cipher (a container password, or InternalKey without one).
//
// Pixel layout (both directions): the pixels are taken bottom-up — pixel 0 is the
// bottom-left one, a row runs left to right, rows run from the bottom row to the top —
// each as 0x00RRGGBB. The data is a bit stream, byte after byte, most significant bit
// first; each pixel carries three consecutive bits: in bit 0 of red, of green, of blue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/secret.h"
#include "core/wipe.h"

namespace sablewarden::app {

// Raised for a container that cannot be made or read (capacity, damaged data).
class ContainerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr size_t kContainerHeaderSize = 12;
inline constexpr uint32_t kSignatureMask = 0x5C00AC00u;
inline constexpr uint32_t kSignatureBit = 0x00000002u;
inline constexpr uint32_t kSignaturePasswordBit = 0x00010000u;

struct TPictureContainerHeader {
    uint32_t Signature = 0;
    uint32_t ArchiveSize = 0;
    uint32_t PasswordCheck = 0;

    static uint32_t MakeSignature(int compressionIndex, bool withPassword);
    bool valid() const { return (Signature & kSignatureMask) == kSignatureMask && (Signature & kSignatureBit) != 0; }
    bool hasPassword() const { return (Signature & kSignaturePasswordBit) != 0; }
    int compressionIndex() const { return static_cast<int>((Signature >> 17) & 3u); }

    void write(uint8_t out[kContainerHeaderSize]) const;
    static TPictureContainerHeader read(const uint8_t in[kContainerHeaderSize]);
};

// The ZIP level of each index of the compression choice.
int CompressionLevelOf(int compressionIndex);

// Bytes of hidden data a carrier of width x height pixels holds in all (3 bits a pixel).
int64_t CarrierBytes(int64_t width, int64_t height);
// Bytes available for the archive: CarrierBytes - 12 (negative for tiny carriers).
int64_t PictureCapacity(int64_t width, int64_t height);
// Whether an archive of this size may be added: strictly below the capacity.
bool ArchiveFits(int64_t archiveSize, int64_t capacity);

// Writes size bytes into the carrier bits of pixelCount pixels (layout above). Returns
// false, changing nothing, when the data needs more bits than the pixels carry. Pixels
// after the one that took the last bit keep their values; a touched pixel's fourth byte
// becomes 0.
bool EmbedStream(uint32_t* pixels, uint64_t pixelCount, const uint8_t* data, size_t size);
// All carrier bits of the pixels packed into ceil(pixelCount * 3 / 8) bytes (the last
// byte padded with zero bits at its low end).
core::SecureBytes ExtractStream(const uint32_t* pixels, uint64_t pixelCount);

// Hidden data for an archive: header then the enciphered archive. An empty password
// keys the cipher with internalKey and puts a random check value in the header.
core::SecureBytes SealContainer(const core::SecureBytes& archive, int compressionIndex,
                                std::string_view password, std::string_view internalKey);

enum class OpenStatus { Opened, NoContainer, Damaged, WrongPassword, Cancelled };

struct OpenedContainer {
    OpenStatus status = OpenStatus::NoContainer;
    TPictureContainerHeader header;
    core::SecureBytes archive;      // deciphered, only when Opened
    Secret password;                // the password that opened it (empty without one)
};

// Asks for the container password; attempt counts from 1. nullopt = cancelled.
using ContainerPasswordAsk = std::function<std::optional<core::SecureString>(int attempt)>;

// Reads the container from the extracted bits: the header must be valid and the archive
// size must lie within the bytes extracted before anything is deciphered; a password is
// checked against the header's check value (three attempts) before it keys the cipher.
OpenedContainer OpenContainer(const core::SecureBytes& hidden, std::string_view internalKey,
                              const ContainerPasswordAsk& ask, int attempts = 3);

}  // namespace sablewarden::app
