// AES (FIPS-197) for the sector cipher: key schedule with encryption and equivalent
// inverse round keys, and per-sector CBC kernels in a portable table form, an AES-NI
// form and a VAES/AVX-512 form, chosen once at run time. All forms give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessarin::crypto {

struct AesKey {
    alignas(64) uint8_t enc[15 * 16];  // round keys 0..Nr as bytes
    alignas(64) uint8_t dec[15 * 16];  // equivalent inverse cipher keys in order of use
    uint32_t encWords[60];             // the same as big-endian words for the tables
    uint32_t decWords[60];
    int rounds;
};

// In order of preference; a path is usable when the CPU has it and every one before it.
enum class AesPath { Portable = 0, AesNi = 1, Vaes256 = 2, Vaes512 = 3 };

// The best path this CPU supports, and the one currently in use (tests may lower it).
AesPath aesBestPath() noexcept;
AesPath aesActivePath() noexcept;
// Selects a path no better than the CPU supports; returns the path now in use.
AesPath aesSelectPath(AesPath wanted) noexcept;

// Returns 0, 3 when length is not 16, 24 or 32, 4 when rounds is neither 0 nor the
// length's round count. Never leaves a partial schedule behind on failure.
int aesSetKey(AesKey& key, const uint8_t* bytes, size_t length, int rounds = 0) noexcept;

// Single block (used by tests and for the odd pieces of buffers).
void aesEncryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]) noexcept;
void aesDecryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]) noexcept;

// `count` 512-byte sectors in place, CBC each; the initial vector of sector i is the
// 128-bit little-endian number (ivLow, ivHigh) + i.
void aesEncryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow,
                       uint64_t ivHigh) noexcept;
void aesDecryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow,
                       uint64_t ivHigh) noexcept;

// One CBC chain of `blocks` 16-byte blocks in place with the given initial vector.
void aesEncryptChain(const AesKey& key, uint8_t* data, size_t blocks, const uint8_t iv[16]) noexcept;
void aesDecryptChain(const AesKey& key, uint8_t* data, size_t blocks, const uint8_t iv[16]) noexcept;

// Kernels of the instruction paths (defined only for x86-64 builds).
namespace ni {
void expandHelpers(AesKey& key) noexcept;  // decryption keys with AESIMC
void subWords(uint32_t* words, size_t n) noexcept;
void encryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]) noexcept;
void decryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]) noexcept;
void encryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow, uint64_t ivHigh) noexcept;
void decryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow, uint64_t ivHigh) noexcept;
void encryptChain(const AesKey& key, uint8_t* data, size_t blocks, const uint8_t iv[16]) noexcept;
void decryptChain(const AesKey& key, uint8_t* data, size_t blocks, const uint8_t iv[16]) noexcept;
}  // namespace ni
namespace vaes {
// 512-bit registers. Encrypt handles a multiple of 16 sectors, decrypt any count; both
// return the sectors done.
size_t encryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow, uint64_t ivHigh) noexcept;
size_t decryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow, uint64_t ivHigh) noexcept;
}  // namespace vaes
namespace vaes256 {
// 256-bit registers (AVX2). Encrypt handles a multiple of 8 sectors, decrypt any count.
size_t encryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow, uint64_t ivHigh) noexcept;
size_t decryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow, uint64_t ivHigh) noexcept;
}  // namespace vaes256

}  // namespace tessarin::crypto
