// Encrypted streams: data, zero padding to 16 bytes, a 16-byte trailer (random byte, tag,
// marker, zero, pad total), all encrypted in the sector format; and the 16-byte image
// info trailer made from an empty stream.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/file_io.h"
#include "core/random.h"
#include "core/stream.h"
#include "core/wipe.h"
#include "diskcrypto/sector_cipher.h"
#include "frame.h"
#include "runs.h"

namespace tessarin {
namespace {

const char* keySetupText(uint16_t algorithm) {
    switch (algorithm) {
        case dcAES128: return "AES128 Keysetup failed";
        case dcAES192: return "AES192 Keysetup failed";
        default: return "AES256 Keysetup failed";
    }
}

size_t writeCounted(core::Stream& s, const void* data, size_t n) {
    errno = 0;
    const size_t w = s.write(data, n);
    if (w < n && errno == 0) errno = EIO;
    return w;
}

// Runs the sector cipher over the whole of source into dest in 64 KiB chunks.
bool transformStream(const SectorCipher& cipher, bool encrypt, core::Stream& source, core::Stream& dest) {
    core::SecureBytes buffer(kChunkSize);
    uint8_t counter[16] = {};
    while (true) {
        errno = 0;
        const size_t n = source.read(buffer.data(), kChunkSize);
        // A stream reads short only at its end; short before it, the read failed (a file
        // stream reports a device error so), and the rest of the data would be lost.
        if (n < kChunkSize && source.position() < source.size()) {
            if (errno == 0) errno = EIO;
            setErrorText("Read error :");
            return false;
        }
        if (n == 0) return true;
        // A Twofish chunk that is not a multiple of 16 cannot be ours; it is passed on
        // unchanged and the trailer check refuses it.
        if (encrypt) cipher.encryptBuffer(buffer.data(), n, counter);
        else cipher.decryptBuffer(buffer.data(), n, counter);
        if (writeCounted(dest, buffer.data(), n) < n) {
            setErrorText("Write Error :");
            return false;
        }
        if (n < kChunkSize) return true;
    }
}

// Id 0 passes the data on as it is; both positions end at 0.
bool copyPlain(core::Stream& source, core::Stream& dest) {
    source.setPosition(0);
    dest.copyFrom(source, 0);
    source.setPosition(0);
    dest.setPosition(0);
    return true;
}

}  // namespace

bool keyCipher(SectorCipher& cipher, uint16_t algorithm, const void* password, size_t length) {
    const bool ok = cipher.setPassword(algorithm, password, length);
    if (!ok) setErrorText(keySetupText(algorithm));
    return ok;
}

bool encryptStream(core::Stream* source, core::Stream* dest, uint16_t tag, uint16_t algorithm,
                   const void* password, size_t passwordLength) {
    if (!source || !dest || source == dest) {
        setErrorText("Encryption Error :", EINVAL);
        return false;
    }
    if (algorithm == dcNone) return copyPlain(*source, *dest);
    // Without a password or with an id we do not know, the data would pass in the clear.
    if (!password || !isCipher(algorithm)) {
        setErrorText("Encryption Error :", EINVAL);
        return false;
    }
    SectorCipher cipher;
    if (!keyCipher(cipher, algorithm, password, passwordLength)) return false;

    const int64_t n = source->size();
    const size_t zeros = n % 16 ? 16 - static_cast<size_t>(n % 16) : 0;
    uint8_t tail[32] = {};
    uint8_t* trailer = tail + zeros;
    trailer[0] = static_cast<uint8_t>(core::randomBelow(255));
    core::putLE16(trailer + 1, tag);
    std::memcpy(trailer + 3, kStreamMarker, kStreamMarkerLength);
    trailer[14] = 0;
    trailer[15] = static_cast<uint8_t>(zeros + 16);
    source->seek(0, core::SeekOrigin::End);
    if (writeCounted(*source, tail, zeros + 16) < zeros + 16) {
        setErrorText("Write Error :");
        return false;
    }
    source->setPosition(0);
    dest->setSize(0);
    dest->setPosition(0);
    const bool ok = transformStream(cipher, true, *source, *dest);
    source->setPosition(0);
    dest->setPosition(0);
    return ok;
}

bool decryptStream(core::Stream* source, core::Stream* dest, uint16_t* tag, uint16_t algorithm,
                   const void* password, size_t passwordLength) {
    if (!source || !dest || !tag || source == dest) {
        setErrorText("Decryption Error :", EINVAL);
        return false;
    }
    if (algorithm == dcNone) return copyPlain(*source, *dest);
    if (!password || !isCipher(algorithm)) {
        setErrorText("Decryption Error :", EINVAL);
        return false;
    }
    SectorCipher cipher;
    if (!keyCipher(cipher, algorithm, password, passwordLength)) return false;
    source->setPosition(0);
    dest->setSize(0);
    dest->setPosition(0);
    if (!transformStream(cipher, false, *source, *dest)) {
        source->setPosition(0);
        dest->setPosition(0);
        return false;
    }
    source->setPosition(0);

    // The trailer must carry the marker, and its pad total must fit the stream: 16 to 31
    // bytes, no more than the stream holds, on a stream of whole 16-byte blocks.
    const int64_t size = dest->size();
    bool valid = size >= 16 && size % 16 == 0;
    uint8_t trailer[16] = {};
    if (valid) {
        dest->setPosition(size - 16);
        valid = dest->read(trailer, 16) == 16;
    }
    if (valid) {
        valid = std::memcmp(trailer + 3, kStreamMarker, kStreamMarkerLength) == 0 && trailer[14] == 0;
        const int pad = trailer[15];
        valid = valid && pad >= 16 && pad <= 31 && pad <= size;
    }
    if (!valid) {
        dest->setPosition(0);
        *tag = 0;
        core::secureWipe(trailer, sizeof trailer);
        setErrorText("Decryption Error :", kErrorBadFormat);
        return false;
    }
    *tag = core::getLE16(trailer + 1);
    dest->setSize(size - trailer[15]);
    dest->setPosition(0);
    core::secureWipe(trailer, sizeof trailer);
    return true;
}

namespace {

// The info trailer's password: the text up to its zero, or the marker.
std::pair<const char*, size_t> infoPassword(const char* password) {
    if (!password) return {kStreamMarker, kStreamMarkerLength};
    return {password, std::strlen(password)};
}

}  // namespace

bool addEncryptionInfo(const char* fileName, uint16_t tag, const char* password) {
    if (!fileName) return false;
    struct stat st {};
    if (::stat(fileName, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    core::MemoryStream empty, info;
    const auto [pw, len] = infoPassword(password);
    if (!encryptStream(&empty, &info, tag, dcAES256, pw, len)) return false;
    core::UniqueFd fd = core::openFd(fileName, O_WRONLY);
    if (!fd) {
        setErrorText("Write Error :");
        return false;
    }
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    size_t written = 0;
    if (end < 0 || !core::pwriteFull(fd.get(), info.bytes(), 16, end, &written)) {
        setErrorText("Write Error :");
        // Take a partly written trailer away again, so the file ends as it did.
        if (end >= 0 && written > 0) {
            const int saved = errno;
            if (::ftruncate(fd.get(), end) != 0) {}
            errno = saved;
        }
        return false;
    }
    if (::close(fd.release()) != 0) {
        setErrorText("Write Error :");
        return false;
    }
    return true;
}

int32_t getFileEncryption(const char* fileName, const char* password) {
    if (!fileName) return 0;
    const core::UniqueFd fd = core::openFd(fileName, O_RDONLY);
    if (!fd) return 0;
    struct stat st {};
    uint8_t block[16];
    const bool ok = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 16 &&
                    core::preadFull(fd.get(), block, 16, st.st_size - 16) == 16;
    if (!ok) return 0;
    core::MemoryStream in(std::vector<uint8_t>(block, block + 16)), out;
    const auto [pw, len] = infoPassword(password);
    uint16_t tag = 0;
    if (!decryptStream(&in, &out, &tag, dcAES256, pw, len)) return 0;
    return tag <= 4 ? tag : 0;
}

}  // namespace tessarin
