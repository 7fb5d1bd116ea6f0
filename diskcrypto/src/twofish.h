// Twofish (Schneier et al.) with key-dependent S-boxes computed in full at key setup,
// and its sector forms: CBC per 512-byte sector with an all-zero initial vector. The
// sector forms run on one of three code paths, chosen once at run time: the portable one
// (table lookups on general registers, four sectors side by side), AVX2 (eight blocks
// side by side, the tables read by gathers) and AVX-512 with VBMI and GFNI (sixteen
// blocks side by side, the key's byte S-boxes looked up by byte permutes and the MDS
// matrix applied as affine maps). All paths give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessarin::crypto {

// Product in GF(2^8) modulo poly (x^8+x^6+x^5+x^3+1 for the MDS matrix, x^8+x^6+x^3+x^2+1
// for the RS code).
constexpr uint8_t twofishGfMul(uint8_t a, uint8_t b, unsigned poly) {
    unsigned r = 0, aa = a;
    while (b) {
        if (b & 1) r ^= aa;
        aa <<= 1;
        if (aa & 0x100) aa ^= poly;
        b >>= 1;
    }
    return static_cast<uint8_t>(r);
}

inline constexpr unsigned kTwofishMdsPoly = 0x169;
// Row i gives byte i of g's result from the four S-box bytes.
inline constexpr uint8_t kTwofishMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};

struct TwofishKey {
    alignas(64) uint8_t sbox[4][256];  // the key-dependent byte S-boxes s0..s3
    uint32_t s[4][256];                // the same combined with the MDS matrix
    uint32_t k[40];                    // whitening and round subkeys
};

// From the plainest to the widest. The AVX-512 path needs VBMI and GFNI besides.
enum class TwofishPath { Portable = 0, Avx2 = 1, Avx512 = 2 };

// The path preferred on this CPU, and the one currently in use (tests may change it).
TwofishPath twofishBestPath() noexcept;
TwofishPath twofishActivePath() noexcept;
// Selects `wanted`, or the widest path below it that the CPU supports; returns the path
// now in use.
TwofishPath twofishSelectPath(TwofishPath wanted) noexcept;

// Key of `length` bytes (1..32); shorter keys than 16, 24 or 32 bytes are completed with
// zero bytes to the next of these sizes, as the cipher's definition prescribes.
void twofishSetKey(TwofishKey& key, const uint8_t* bytes, size_t length) noexcept;
void twofishEncryptBlock(const TwofishKey& key, const uint8_t in[16], uint8_t out[16]) noexcept;
void twofishDecryptBlock(const TwofishKey& key, const uint8_t in[16], uint8_t out[16]) noexcept;

// CBC with a zero initial vector over `blocks` blocks in place.
void twofishEncryptChain(const TwofishKey& key, uint8_t* data, size_t blocks) noexcept;
void twofishDecryptChain(const TwofishKey& key, uint8_t* data, size_t blocks) noexcept;
// `count` 512-byte sectors, each its own zero-vector chain (interleaved).
void twofishEncryptSectors(const TwofishKey& key, uint8_t* data, size_t count) noexcept;
void twofishDecryptSectors(const TwofishKey& key, uint8_t* data, size_t count) noexcept;

// Kernels of the vector paths (defined only for x86-64 builds). Encrypt handles a
// multiple of the lane count in sectors (8 or 16: each sector is one lane's chain),
// decrypt any count (the lanes take consecutive blocks); both return the sectors done.
namespace tf_avx2 {
size_t encryptSectors(const TwofishKey& key, uint8_t* data, size_t count) noexcept;
size_t decryptSectors(const TwofishKey& key, uint8_t* data, size_t count) noexcept;
}  // namespace tf_avx2
namespace tf_avx512 {
size_t encryptSectors(const TwofishKey& key, uint8_t* data, size_t count) noexcept;
size_t decryptSectors(const TwofishKey& key, uint8_t* data, size_t count) noexcept;
}  // namespace tf_avx512

}  // namespace tessarin::crypto
