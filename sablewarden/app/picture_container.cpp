/*
 * Hides an enciphered archive in picture pixels and gets it back. SealContainer builds the 12-byte
 * header and the ciphertext, and EmbedStream spreads those bytes three bits per pixel. On the way
 * back, ExtractStream repacks every carrier bit, and OpenContainer checks the signature, bounds
 * ArchiveSize by the bytes extracted and matches a password against the check value before
 * deciphering. runCipher refuses output of a different length, so the ciphertext takes exactly
 * ArchiveSize bytes.
 */
#include "app/picture_container.h"

#include <cstring>

#include "common/crc.h"
#include "common/crypt_cipher.h"
#include "core/bytes.h"
#include "core/random.h"
#include "core/stream.h"

namespace sablewarden::app {

uint32_t TPictureContainerHeader::MakeSignature(int compressionIndex, bool withPassword) {
    // The index is masked to two bits at 17 and 18, where compressionIndex() reads it; index 2
    // with a password adds 0x00040000 and 0x00010000 to the mask and marker bit.
    uint32_t s = kSignatureMask | kSignatureBit | (static_cast<uint32_t>(compressionIndex & 3) << 17);
    if (withPassword) s |= kSignaturePasswordBit;
    return s;
}

// Header fields are little-endian whatever the host's byte order.
static void putLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
static uint32_t getLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void TPictureContainerHeader::write(uint8_t out[kContainerHeaderSize]) const {
    putLe32(out, Signature);
    putLe32(out + 4, ArchiveSize);
    putLe32(out + 8, PasswordCheck);
}

TPictureContainerHeader TPictureContainerHeader::read(const uint8_t in[kContainerHeaderSize]) {
    return {getLe32(in), getLe32(in + 4), getLe32(in + 8)};
}

int CompressionLevelOf(int compressionIndex) {
    static constexpr int kLevels[4] = {0, 2, 5, 9};
    // The & 3 folds any index into the four slots, so 0, 1, 2 and 3 give levels 0, 2, 5 and 9.
    return kLevels[compressionIndex & 3];
}

int64_t CarrierBytes(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) return 0;
    // Bits are rounded down to whole bytes: 100 x 100 pixels carry 30000 bits, which is 3750 bytes
    // and leaves a capacity of 3738.
    return width * height * 3 / 8;
}

int64_t PictureCapacity(int64_t width, int64_t height) {
    return CarrierBytes(width, height) - static_cast<int64_t>(kContainerHeaderSize);
}

bool ArchiveFits(int64_t archiveSize, int64_t capacity) {
    // The size must be strictly below the capacity: with a capacity of 3738, an archive of 3737
    // bytes fits and one of 3738 does not.
    return capacity > 0 && archiveSize >= 0 && archiveSize < capacity;
}

namespace {

// (bits3 & 4) << 14 lands on bit 16, red's low bit, and (bits3 & 2) << 7 on bit 8, green's low
// bit; bitsOf shifts them back.
inline uint32_t withBits(uint32_t pixel, unsigned bits3) {
    // bits3: bit 2 -> red, bit 1 -> green, bit 0 -> blue.
    return (pixel & 0x00FEFEFEu) | ((bits3 & 4u) << 14) | ((bits3 & 2u) << 7) | (bits3 & 1u);
}

inline unsigned bitsOf(uint32_t pixel) {
    return ((pixel >> 14) & 4u) | ((pixel >> 7) & 2u) | (pixel & 1u);
}

}  // namespace

bool EmbedStream(uint32_t* pixels, uint64_t pixelCount, const uint8_t* data, size_t size) {
    // Empty data succeeds before the null checks and touches no pixel.
    if (size == 0) return true;
    if (pixels == nullptr || data == nullptr) return false;
    // Five bytes are 40 bits and need (40 + 2) / 3 = 14 pixels, since the division rounds up.
    const uint64_t bits = static_cast<uint64_t>(size) * 8;
    // pixelCount * 3 could overflow only beyond 2^62 pixels; compare by division instead.
    if (pixelCount < (bits + 2) / 3) return false;

    size_t in = 0;
    uint64_t px = 0;
    // Whole groups: 3 bytes = 24 bits = 8 pixels.
    while (size - in >= 3) {
        uint32_t group = (static_cast<uint32_t>(data[in]) << 16) | (static_cast<uint32_t>(data[in + 1]) << 8) |
                         data[in + 2];
        for (int k = 0; k < 8; ++k) {
            // k = 0 takes the group's top three bits (shift 21), keeping the stream most
            // significant bit first.
            pixels[px] = withBits(pixels[px], (group >> (21 - 3 * k)) & 7u);
            ++px;
        }
        in += 3;
    }
    if (in < size) {
        // The last one or two bytes: zero-padded, only the pixels that take a data bit.
        uint32_t group = static_cast<uint32_t>(data[in]) << 16;
        if (size - in == 2) group |= static_cast<uint32_t>(data[in + 1]) << 8;
        // One leftover byte is 8 bits over 3 pixels and two are 16 bits over 6; the last pixel's
        // spare carrier bits take the padding zeros.
        const unsigned restBits = static_cast<unsigned>(size - in) * 8;
        const unsigned restPixels = (restBits + 2) / 3;
        for (unsigned k = 0; k < restPixels; ++k) {
            pixels[px] = withBits(pixels[px], (group >> (21 - 3 * k)) & 7u);
            ++px;
        }
    }
    return true;
}

core::SecureBytes ExtractStream(const uint32_t* pixels, uint64_t pixelCount) {
    const uint64_t totalBits = pixelCount * 3;
    // The size rounds up: 10 pixels carry 30 bits, giving 4 bytes whose last two bits are zero.
    core::SecureBytes out(static_cast<size_t>((totalBits + 7) / 8), 0);
    uint64_t px = 0;
    size_t o = 0;
    while (pixelCount - px >= 8) {
        uint32_t group = 0;
        for (int k = 0; k < 8; ++k) group = (group << 3) | bitsOf(pixels[px + static_cast<uint64_t>(k)]);
        out[o] = static_cast<uint8_t>(group >> 16);
        out[o + 1] = static_cast<uint8_t>(group >> 8);
        out[o + 2] = static_cast<uint8_t>(group);
        o += 3;
        px += 8;
    }
    if (px < pixelCount) {
        uint32_t group = 0;
        const unsigned rest = static_cast<unsigned>(pixelCount - px);
        // Missing pixels count as zero bits, and the copy stops when out is full: 2 leftover
        // pixels are 6 bits, so only the group's top byte is taken.
        for (unsigned k = 0; k < 8; ++k) group = (group << 3) | (k < rest ? bitsOf(pixels[px + k]) : 0u);
        for (size_t b = 0; o < out.size(); ++b) out[o++] = static_cast<uint8_t>(group >> (16 - 8 * b));
    }
    return out;
}

namespace {

core::SecureBytes runCipher(bool encipher, const uint8_t* data, size_t size, std::string_view key) {
    auto cipher = common::makeCryptCipher();
    cipher->initKey(key);
    core::MemoryStream source(std::vector<uint8_t>(data, data + size));
    core::MemoryStream dest;
    if (encipher)
        cipher->encipherStream(source, dest, -1);
    else
        cipher->decipherStream(source, dest, -1);
    // A different length would misplace the archive against ArchiveSize, so it is raised as
    // ContainerError instead of being returned.
    if (dest.size() != static_cast<int64_t>(size)) throw ContainerError("cipher output has the wrong length");
    return core::SecureBytes(dest.data().begin(), dest.data().end());
}

}  // namespace

core::SecureBytes SealContainer(const core::SecureBytes& archive, int compressionIndex,
                                std::string_view password, std::string_view internalKey) {
    if (archive.size() > 0xFFFFFFFFu) throw ContainerError("archive too large");
    TPictureContainerHeader h;
    const bool withPassword = !password.empty();
    h.Signature = TPictureContainerHeader::MakeSignature(compressionIndex, withPassword);
    h.ArchiveSize = static_cast<uint32_t>(archive.size());
    // Without a password, the check field holds a random value and internalKey keys the cipher.
    h.PasswordCheck = withPassword ? common::PasswordCrc(password) : core::randomU32();
    core::SecureBytes out(kContainerHeaderSize);
    h.write(out.data());
    // An empty archive yields only the header.
    if (!archive.empty()) {
        core::SecureBytes body = runCipher(true, archive.data(), archive.size(), withPassword ? password : internalKey);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

OpenedContainer OpenContainer(const core::SecureBytes& hidden, std::string_view internalKey,
                              const ContainerPasswordAsk& ask, int attempts) {
    OpenedContainer r;
    // Too few bytes or a bad signature leave the status at NoContainer, with no archive.
    if (hidden.size() < kContainerHeaderSize) return r;
    r.header = TPictureContainerHeader::read(hidden.data());
    if (!r.header.valid()) return r;
    // The size field is outside input: it must lie within what the picture carried.
    if (static_cast<uint64_t>(r.header.ArchiveSize) > hidden.size() - kContainerHeaderSize) {
        r.status = OpenStatus::Damaged;
        return r;
    }
    const uint8_t* body = hidden.data() + kContainerHeaderSize;
    if (!r.header.hasPassword()) {
        // Without the password flag, internalKey deciphers at once and there is nothing to check.
        r.archive = runCipher(false, body, r.header.ArchiveSize, internalKey);
        r.status = OpenStatus::Opened;
        return r;
    }
    // A missing asker or a nullopt answer ends as Cancelled; running out of attempts, or attempts
    // of 0 or less, ends as WrongPassword.
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        std::optional<core::SecureString> pw = ask ? ask(attempt) : std::nullopt;
        if (!pw) {
            r.status = OpenStatus::Cancelled;
            return r;
        }
        // A short password lies in the string's own buffer, which the wiping allocator
        // never sees: every entry is overwritten here before it goes.
        struct WipeEntry {
            core::SecureString& s;
            ~WipeEntry() { core::secureWipe(s.data(), s.capacity()); }
        } wipeEntry{*pw};
        // Only a password whose check value matches keys the cipher; the guard wipes the entry as
        // this iteration ends, matched or not.
        if (common::PasswordCrc(std::string_view(pw->data(), pw->size())) == r.header.PasswordCheck) {
            r.archive = runCipher(false, body, r.header.ArchiveSize, std::string_view(pw->data(), pw->size()));
            r.password = Secret(std::string_view(pw->data(), pw->size()));
            r.status = OpenStatus::Opened;
            return r;
        }
    }
    r.status = OpenStatus::WrongPassword;
    return r;
}

}  // namespace sablewarden::app
