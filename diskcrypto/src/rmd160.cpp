// RIPEMD-160 as published by Dobbertin, Bosselaers and Preneel.
#include <cstring>

#include "core/bytes.h"
#include "core/wipe.h"
#include "hashes.h"

namespace tessarin::crypto {
namespace {

// RL gives, for each of the 80 steps of the left line, which of the 16 message words is added:
// step j reads x[RL[j]], so the first 16 steps take the words in order 0..15.
constexpr uint8_t RL[80] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                            7, 4, 13, 1,  10, 6,  15, 3,  12, 0,  9,  5,  2,  14, 11, 8,
                            3, 10, 14, 4, 9,  15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12,
                            1, 9, 11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5,  6,  2,
                            4, 0, 5,  9,  7,  12, 2,  10, 14, 1,  3,  8,  11, 6,  15, 13};
// RR gives the same word order for the parallel right line, indexed by the same step j.
constexpr uint8_t RR[80] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,
                            6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,
                            15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,
                            8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14,
                            12, 15, 10, 4, 1, 5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// SL and SR hold the left and right rotation amounts for each step, all between 5 and 15 in these
// tables.
constexpr uint8_t SL[80] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                            7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                            11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                            11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12,
                            9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
constexpr uint8_t SR[80] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                            9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                            9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                            15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8,
                            8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};
// One additive constant per group of 16 steps, chosen by j / 16; the left line's first group and
// the right line's last group add zero.
constexpr uint32_t KL[5] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e};
constexpr uint32_t KR[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0x00000000};

// Picks the boolean function for step j by its group j / 16; the right line calls it with 79 - j,
// so it walks the five functions in reverse order, e.g. right step 0 uses the x ^ (y | ~z) case.
inline uint32_t f(int j, uint32_t x, uint32_t y, uint32_t z) {
    switch (j / 16) {
        case 0: return x ^ y ^ z;
        case 1: return (x & y) | (~x & z);
        case 2: return (x | ~y) ^ z;
        case 3: return (x & z) | (y & ~z);
        default: return x ^ (y | ~z);
    }
}

// Runs both lines over one 64-byte block from the same chaining value and folds them back into h;
// x is scratch supplied by the caller so the message words can be wiped there after the last
// block.
void compress(uint32_t h[5], const uint8_t* block, uint32_t x[16]) noexcept {
    for (int i = 0; i < 16; ++i) x[i] = core::getLE32(block + 4 * i);
    uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int j = 0; j < 80; ++j) {
        uint32_t t = core::rotl32(al + f(j, bl, cl, dl) + x[RL[j]] + KL[j / 16], SL[j]) + el;
        al = el; el = dl; dl = core::rotl32(cl, 10); cl = bl; bl = t;
        t = core::rotl32(ar + f(79 - j, br, cr, dr) + x[RR[j]] + KR[j / 16], SR[j]) + er;
        ar = er; er = dr; dr = core::rotl32(cr, 10); cr = br; br = t;
    }
    // The lines are combined crosswise: each new word takes one h word, one left-line word and one
    // right-line word; t holds the new h[1] until h[0], which h[4] still reads, has been used.
    const uint32_t t = h[1] + cl + dr;
    h[1] = h[2] + dl + er;
    h[2] = h[3] + el + ar;
    h[3] = h[4] + al + br;
    h[4] = h[0] + bl + cr;
    h[0] = t;
}

}  // namespace

// Pads like SHA-256 but writes the bit length little-endian: the tail gets the leftover bytes, a
// 0x80 byte, zeros and the 64-bit length in its last 8 bytes.
void ripemd160(const uint8_t* data, size_t length, uint8_t digest[20]) noexcept {
    uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    uint32_t x[16];
    uint8_t tail[128] = {};
    const size_t full = length / 64;
    for (size_t i = 0; i < full; ++i) compress(h, data + 64 * i, x);
    const size_t rest = length % 64;
    if (rest) std::memcpy(tail, data + 64 * full, rest);
    tail[rest] = 0x80;
    // A second block is needed when fewer than 9 bytes remain after the data: length 60 leaves
    // rest 60, 0x80 goes to tail[60] and the bit length 480 to tail[120..127], so two blocks are
    // compressed; length 3 needs one block with the length in tail[56..63].
    const size_t tailLen = rest < 56 ? 64 : 128;
    core::putLE64(tail + tailLen - 8, static_cast<uint64_t>(length) * 8);
    for (size_t off = 0; off < tailLen; off += 64) compress(h, tail + off, x);
    for (int i = 0; i < 5; ++i) core::putLE32(digest + 4 * i, h[i]);
    core::secureWipe(h, sizeof h);
    core::secureWipe(x, sizeof x);
    core::secureWipe(tail, sizeof tail);
}

}  // namespace tessarin::crypto
