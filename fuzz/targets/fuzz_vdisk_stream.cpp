// The disk library's encrypted streams (the 16-byte stream trailer after decryption) and
// the image's info trailer (the last 16 bytes of an image file).
//
// Input: one control byte, then the data. Control bit 0 set: the data is a decrypted
// stream, encrypted here with the fixed password so that the fuzzer steers the trailer
// the library finds; clear: the data is taken as cipher text as it stands. Bits 1-2 pick
// the algorithm.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/stream.h"
#include "fuzz_util.h"
#include "runs.h"
#include "diskcrypto/sector_cipher.h"

namespace {

constexpr char kPassword[] = "fuzz password";
constexpr uint16_t kAlgorithms[] = {tessarin::dcNone, tessarin::dcTwofish, tessarin::dcAES256, tessarin::dcAES256};

const tessarin::SectorCipher& cipherFor(uint16_t algorithm) {
    static tessarin::SectorCipher twofish, aes;
    static const bool keyed = twofish.setPassword(tessarin::dcTwofish, kPassword, sizeof kPassword - 1) &&
                              aes.setPassword(tessarin::dcAES256, kPassword, sizeof kPassword - 1);
    if (!keyed) fuzzutil::fail("key setup");
    return algorithm == tessarin::dcTwofish ? twofish : aes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4 * tessarin::kChunkSize) return 0;
    const uint8_t control = data[0];
    const uint16_t algorithm = kAlgorithms[(control >> 1) & 3];
    std::vector<uint8_t> bytes(data + 1, data + size);
    if ((control & 1) && algorithm != tessarin::dcNone && bytes.size() <= tessarin::kChunkSize) {
        uint8_t counter[16] = {};
        // Twofish takes whole blocks only: a ragged tail stays as it is, like the library does.
        if (!cipherFor(algorithm).encryptBuffer(bytes.data(), bytes.size(), counter) &&
            algorithm != tessarin::dcTwofish)
            fuzzutil::fail("encryption refused");
    }
    core::MemoryStream source(bytes), dest;
    uint16_t tag = 0xFFFF;
    if (tessarin::decryptStream(&source, &dest, &tag, algorithm, kPassword, sizeof kPassword - 1) &&
        algorithm != tessarin::dcNone) {
        if (dest.size() > int64_t(bytes.size()) - 16) fuzzutil::fail("decrypted stream longer than its data");
    }

    // The same bytes as the end of an image: its info trailer, with the library's marker
    // and with a password.
    const auto path = fuzzutil::scratchFolder() / "image.img";
    fuzzutil::writeFile(path, data + 1, size - 1);
    const int32_t withMarker = tessarin::getFileEncryption(path.c_str(), nullptr);
    const int32_t withPassword = tessarin::getFileEncryption(path.c_str(), kPassword);
    if (withMarker < 0 || withMarker > 4 || withPassword < 0 || withPassword > 4) fuzzutil::fail("algorithm id out of range");
    return 0;
}
