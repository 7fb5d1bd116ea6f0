// SHA-256 and SHA-384/512 as defined in FIPS 180-2.
#include <cstring>

#include "core/bytes.h"
#include "core/wipe.h"
#include "hashes.h"

namespace tessarin::crypto {
namespace {

// SHA-256 round constants, one per round, added in order by compress256.
constexpr uint32_t K256[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// The 80 round constants of SHA-512, shared by SHA-384; the upper 32 bits of each of the first 64
// equal K256.
constexpr uint64_t K512[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Processes one 64-byte block: 16 big-endian words are expanded to a 64-word schedule, 64 rounds
// update a..hh, and the result is added back into h. w is caller scratch so run256 can wipe it
// once after the last block.
void compress256(uint32_t h[8], const uint8_t* block, uint32_t w[64]) noexcept {
    for (int i = 0; i < 16; ++i) w[i] = core::getBE32(block + 4 * i);
    // Each later word mixes w[i-16], rotated and shifted forms of w[i-15] and w[i-2], and w[i-7];
    // all additions wrap mod 2^32.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = core::rotr32(w[i - 15], 7) ^ core::rotr32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = core::rotr32(w[i - 2], 17) ^ core::rotr32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t S1 = core::rotr32(e, 6) ^ core::rotr32(e, 11) ^ core::rotr32(e, 25);
        const uint32_t ch = (e & f) ^ (~e & g);
        const uint32_t t1 = hh + S1 + ch + K256[i] + w[i];
        const uint32_t S0 = core::rotr32(a, 2) ^ core::rotr32(a, 13) ^ core::rotr32(a, 22);
        const uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint32_t t2 = S0 + maj;
        // The registers shift down by one each round; only a and e take new values, from t1 + t2
        // and d + t1.
        hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

// Same structure as compress256 on 128-byte blocks, with 64-bit words, 80 rounds and the 64-bit
// rotation amounts.
void compress512(uint64_t h[8], const uint8_t* block, uint64_t w[80]) noexcept {
    for (int i = 0; i < 16; ++i) w[i] = core::getBE64(block + 8 * i);
    for (int i = 16; i < 80; ++i) {
        const uint64_t s0 = core::rotr64(w[i - 15], 1) ^ core::rotr64(w[i - 15], 8) ^ (w[i - 15] >> 7);
        const uint64_t s1 = core::rotr64(w[i - 2], 19) ^ core::rotr64(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint64_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 80; ++i) {
        const uint64_t S1 = core::rotr64(e, 14) ^ core::rotr64(e, 18) ^ core::rotr64(e, 41);
        const uint64_t ch = (e & f) ^ (~e & g);
        const uint64_t t1 = hh + S1 + ch + K512[i] + w[i];
        const uint64_t S0 = core::rotr64(a, 28) ^ core::rotr64(a, 34) ^ core::rotr64(a, 39);
        const uint64_t maj = (a & b) ^ (a & c) ^ (b & c);
        const uint64_t t2 = S0 + maj;
        hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

// Pads to whole 64-byte blocks with the leftover bytes, a 0x80 byte, zeros and the big-endian bit
// length in the last 8 bytes; full blocks are compressed straight from data without copying.
void run256(const uint8_t* data, size_t length, uint8_t digest[32]) noexcept {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint32_t w[64];
    uint8_t tail[128] = {};
    size_t full = length / 64;
    for (size_t i = 0; i < full; ++i) compress256(h, data + 64 * i, w);
    const size_t rest = length % 64;
    if (rest) std::memcpy(tail, data + 64 * full, rest);
    tail[rest] = 0x80;
    // With rest 55 or less the 0x80 byte and 8-byte length fit in one block; length 60 needs two,
    // with the 480-bit length at tail[120..127]. Empty input gives rest 0 and one block starting
    // with 0x80.
    const size_t tailLen = rest < 56 ? 64 : 128;
    core::putBE64(tail + tailLen - 8, static_cast<uint64_t>(length) * 8);
    for (size_t off = 0; off < tailLen; off += 64) compress256(h, tail + off, w);
    for (int i = 0; i < 8; ++i) core::putBE32(digest + 4 * i, h[i]);
    core::secureWipe(h, sizeof h);
    core::secureWipe(w, sizeof w);
    core::secureWipe(tail, sizeof tail);
}

// Shared by SHA-384 and SHA-512, which differ only in start values and in how many digest bytes
// are kept; padding uses 128-byte blocks and a 16-byte length field, so one block suffices only
// when rest is under 112.
void run512(const uint64_t init[8], const uint8_t* data, size_t length, uint8_t* digest,
            size_t digestLength) noexcept {
    uint64_t h[8];
    std::memcpy(h, init, sizeof h);
    uint64_t w[80];
    uint8_t tail[256] = {};
    size_t full = length / 128;
    for (size_t i = 0; i < full; ++i) compress512(h, data + 128 * i, w);
    const size_t rest = length % 128;
    if (rest) std::memcpy(tail, data + 128 * full, rest);
    tail[rest] = 0x80;
    const size_t tailLen = rest < 112 ? 128 : 256;
    // 128-bit length field; the high half stays zero for any length a size_t can hold.
    core::putBE64(tail + tailLen - 8, static_cast<uint64_t>(length) << 3);
    // The top 3 bits of the byte count, the part of length * 8 above 64 bits, go in the high half.
    core::putBE64(tail + tailLen - 16, static_cast<uint64_t>(length) >> 61);
    for (size_t off = 0; off < tailLen; off += 128) compress512(h, tail + off, w);
    // The full 64-byte state is serialised and then cut to digestLength, so SHA-384 keeps the
    // first six of the eight words.
    uint8_t out[64];
    for (int i = 0; i < 8; ++i) core::putBE64(out + 8 * i, h[i]);
    std::memcpy(digest, out, digestLength);
    core::secureWipe(out, sizeof out);
    core::secureWipe(h, sizeof h);
    core::secureWipe(w, sizeof w);
    core::secureWipe(tail, sizeof tail);
}

// SHA-384 start values; with a 48-byte output they are all that separate it from SHA-512.
constexpr uint64_t kInit384[8] = {0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17,
                                  0x152fecd8f70e5939, 0x67332667ffc00b31, 0x8eb44a8768581511,
                                  0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4};
constexpr uint64_t kInit512[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                  0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                  0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

}  // namespace

// Each entry point fixes its variant's start values and digest size and forwards to the shared
// runner.
void sha256(const uint8_t* data, size_t length, uint8_t digest[32]) noexcept {
    run256(data, length, digest);
}
void sha384(const uint8_t* data, size_t length, uint8_t digest[48]) noexcept {
    run512(kInit384, data, length, digest, 48);
}
void sha512(const uint8_t* data, size_t length, uint8_t digest[64]) noexcept {
    run512(kInit512, data, length, digest, 64);
}

}  // namespace tessarin::crypto
