// Sector encryption of images: key derivation from a password and the per-sector CBC
// format (AES-128/192/256 with the sector number as initial vector, Twofish-160 with a
// zero initial vector), for whole sectors and for the buffers of stream and file runs.
// Qt-free; used by libTessarin and by the driver daemon.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessarin {

// Algorithm id (16 bits) kept in images, key records and drive records.
enum DiskCipher : uint16_t {
    dcNone = 0,
    dcTwofish = 1,  // Twofish, 160-bit key = RIPEMD-160 of the password
    dcAES256 = 2,   // AES-256, key = first 32 bytes of SHA-512
    dcAES128 = 3,   // AES-128, key = first 16 bytes of SHA-256
    dcAES192 = 4,   // AES-192, key = first 24 bytes of SHA-384
};

inline constexpr size_t kSectorSize = 512;
inline constexpr size_t kMaxKeySize = 32;  // one key slot

// True for the ids 1 to 4; every other id stores data unchanged.
bool isCipher(uint16_t algorithm) noexcept;
// Key length in bytes: 20, 32, 16, 24 for ids 1..4; 0 for any other id.
size_t keyLength(uint16_t algorithm) noexcept;

// Derives the key of an algorithm from `length` password bytes (zero bytes count; callers
// with zero-terminated text pass the length up to the first zero). Writes keyLength()
// bytes to key and returns that count; 0 (nothing written) for ids other than 1..4.
size_t deriveKey(uint16_t algorithm, const void* password, size_t length,
                 uint8_t key[kMaxKeySize]) noexcept;

// Key record as the mount record carries it: the algorithm, the number of filled slots,
// the key length and 64 slots of 32 bytes (the ciphers use slot 0).
struct KeyRecord {
    uint16_t algorithm = dcNone;
    uint16_t keyCount = 0;
    uint16_t keyLength = 0;
    uint8_t keys[64][kMaxKeySize] = {};
};

// Derives one key from `length` password bytes into slot keyCount and counts it; does
// nothing when 64 slots are full or the algorithm is not 1..4.
void addKey(KeyRecord& record, const void* password, size_t length) noexcept;
// Fills the record with zeros (algorithm included).
void wipeKeyRecord(KeyRecord& record) noexcept;

// One keyed sector cipher. Not copyable; the key schedule is wiped on wipe(), on a new
// key and on destruction. The const operations may run from several threads at once.
class SectorCipher {
public:
    SectorCipher();
    ~SectorCipher();
    SectorCipher(const SectorCipher&) = delete;
    SectorCipher& operator=(const SectorCipher&) = delete;

    // Keys the cipher from a key slot: `key` holds `length` bytes (at most 32 are used;
    // missing bytes count as zero). AES uses keyLength(algorithm) bytes, Twofish 20.
    // Ids other than 1..4 leave data unchanged. Returns false only when the AES key
    // schedule refuses the key (never for keys made by deriveKey).
    bool setKey(uint16_t algorithm, const uint8_t* key, size_t length) noexcept;
    // deriveKey + setKey; the derived key is wiped afterwards. Fails (and leaves the
    // cipher unkeyed) when no key could be derived for an id 1..4.
    bool setPassword(uint16_t algorithm, const void* password, size_t length) noexcept;
    // Wipes the key schedule; the cipher then leaves data unchanged until keyed again.
    void wipe() noexcept;

    uint16_t algorithm() const noexcept { return algorithm_; }
    // True when keyed with one of the ids 1..4.
    bool transforms() const noexcept;

    // `count` whole 512-byte sectors in place; the first is sector number firstSector
    // (its byte offset in the image is 512 * firstSector). Independent sectors are
    // processed side by side, with the CPU's AES instructions or vector registers where
    // available.
    void encryptSectors(uint8_t* data, size_t count, uint64_t firstSector) const noexcept;
    void decryptSectors(uint8_t* data, size_t count, uint64_t firstSector) const noexcept;

    // Buffer forms used by stream and file runs, for lengths that need not be whole
    // sectors. `counter` is the run's 128-bit little-endian AES piece counter (start a
    // run with zeros; it advances by one per 512-byte piece started).
    // AES: pieces of 512 bytes counted from the start of data, the last one may be
    //   shorter; bytes after the last whole 16-byte block stay unchanged.
    // Twofish: count must be a multiple of 16 (else false, nothing changed); the first
    //   count % 512 bytes form one piece, the rest are 512-byte pieces; counter unused.
    bool encryptBuffer(uint8_t* data, size_t count, uint8_t counter[16]) const noexcept;
    bool decryptBuffer(uint8_t* data, size_t count, uint8_t counter[16]) const noexcept;

    struct Context;

private:
    Context* ctx_;
    uint16_t algorithm_ = dcNone;
};

// Which AES code path runs on this CPU: "vaes-avx512", "vaes-avx2", "aesni" or "portable".
const char* aesImplementation() noexcept;
// Which Twofish code path runs on this CPU: "avx512-gfni", "avx2" or "portable".
const char* twofishImplementation() noexcept;
// Runs Twofish on the path of that name from now on (true), when the CPU has it; nullptr
// goes back to the path preferred on this CPU. For tests and benchmarks that compare
// the paths, or that need a costly cipher.
bool selectTwofishImplementation(const char* name) noexcept;

}  // namespace tessarin
