// IDEA (Lai and Massey): 64-bit block, 128-bit key, 8 rounds and the output transformation.
// Block and key are big-endian 16-bit words.
#include "cipher/block_ciphers.h"
#include "core/wipe.h"
#include "detail.h"

namespace cipher {
namespace {

struct IdeaSchedule {
    uint16_t enc[52];
    uint16_t dec[52];
};
static_assert(sizeof(IdeaSchedule) == 208);

// Multiplication modulo 65537, 0 standing for 65536; one branch (a zero factor
// gives 1 - a - b modulo 2^16, which is 65537 - b, 65537 - a or 1), rare on real data.
inline uint16_t mul(uint32_t a, uint32_t b) {
    const uint32_t p = a * b;
    if (__builtin_expect(p == 0, 0)) return uint16_t(1 - a - b);
    const uint32_t lo = p & 0xFFFF, hi = p >> 16;
    return uint16_t(lo - hi + (lo < hi ? 1 : 0));
}

// Multiplicative inverse modulo 65537 (0 and 1 are their own inverses).
uint16_t mulInverse(uint16_t x) {
    if (x <= 1) return x;
    // x^(65537-2) mod 65537
    uint64_t result = 1, base = x;
    for (uint32_t e = 65535; e; e >>= 1) {
        if (e & 1) result = result * base % 65537;
        base = base * base % 65537;
    }
    return uint16_t(result);
}

void crypt(const uint16_t* k, uint8_t* b) {
    uint16_t x1 = uint16_t(b[0] << 8 | b[1]), x2 = uint16_t(b[2] << 8 | b[3]);
    uint16_t x3 = uint16_t(b[4] << 8 | b[5]), x4 = uint16_t(b[6] << 8 | b[7]);
    for (int r = 0; r < 8; ++r, k += 6) {
        x1 = mul(x1, k[0]);
        x2 = uint16_t(x2 + k[1]);
        x3 = uint16_t(x3 + k[2]);
        x4 = mul(x4, k[3]);
        const uint16_t t0 = mul(uint16_t(x1 ^ x3), k[4]);
        const uint16_t t1 = mul(uint16_t(t0 + (x2 ^ x4)), k[5]);
        const uint16_t t2 = uint16_t(t0 + t1);
        x1 ^= t1;
        x4 ^= t2;
        const uint16_t t = uint16_t(x2 ^ t2);
        x2 = uint16_t(x3 ^ t1);
        x3 = t;
    }
    const uint16_t y1 = mul(x1, k[0]), y2 = uint16_t(x3 + k[1]), y3 = uint16_t(x2 + k[2]), y4 = mul(x4, k[3]);
    const uint16_t out[4] = {y1, y2, y3, y4};
    for (int i = 0; i < 4; ++i) {
        b[2 * i] = uint8_t(out[i] >> 8);
        b[2 * i + 1] = uint8_t(out[i]);
    }
}

// kLanes blocks side by side: the same steps as crypt, each applied across the blocks so
// that their multiplications overlap.
constexpr int kLanes = 4;

void cryptLanes(const uint16_t* key, uint8_t* b) {
    uint16_t x1[kLanes], x2[kLanes], x3[kLanes], x4[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        const uint8_t* p = b + 8 * j;
        x1[j] = uint16_t(p[0] << 8 | p[1]);
        x2[j] = uint16_t(p[2] << 8 | p[3]);
        x3[j] = uint16_t(p[4] << 8 | p[5]);
        x4[j] = uint16_t(p[6] << 8 | p[7]);
    }
    const uint16_t* k = key;
    for (int r = 0; r < 8; ++r, k += 6) {
        for (int j = 0; j < kLanes; ++j) {
            const uint16_t a = mul(x1[j], k[0]), bb = uint16_t(x2[j] + k[1]), c = uint16_t(x3[j] + k[2]),
                           d = mul(x4[j], k[3]);
            const uint16_t t0 = mul(uint16_t(a ^ c), k[4]);
            const uint16_t t1 = mul(uint16_t(t0 + (bb ^ d)), k[5]);
            const uint16_t t2 = uint16_t(t0 + t1);
            x1[j] = uint16_t(a ^ t1);
            x4[j] = uint16_t(d ^ t2);
            x2[j] = uint16_t(c ^ t1);
            x3[j] = uint16_t(bb ^ t2);
        }
    }
    for (int j = 0; j < kLanes; ++j) {
        const uint16_t out[4] = {mul(x1[j], k[0]), uint16_t(x3[j] + k[1]), uint16_t(x2[j] + k[2]), mul(x4[j], k[3])};
        uint8_t* p = b + 8 * j;
        for (int i = 0; i < 4; ++i) {
            p[2 * i] = uint8_t(out[i] >> 8);
            p[2 * i + 1] = uint8_t(out[i]);
        }
    }
}

void cryptBlocks(const uint16_t* key, uint8_t* b, size_t count) {
    for (; count >= kLanes; count -= kLanes, b += 8 * kLanes) cryptLanes(key, b);
    for (; count; --count, b += 8) crypt(key, b);
}

}  // namespace

// Known-answer bytes: the encryption of the block 00 01 02 .. under the raw key 00 01 02 .. of the
// class's maximum length.
constexpr uint8_t kSelfTest_TCipher_IDEA[] = {0x86, 0x4C, 0x9D, 0x7D, 0x20, 0x8A, 0x0E, 0x65};

const TCipherClassInfo TCipher_IDEA::ClassInfo =
    makeCipherClassInfo<TCipher_IDEA>("TCipher_IDEA", 8, 16, 208, kSelfTest_TCipher_IDEA);

TCipher_IDEA::TCipher_IDEA(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher(&ClassInfo, std::move(protection)) {
    if (!key.empty()) InitKey(key);
}
TCipher_IDEA::~TCipher_IDEA() = default;

void TCipher_IDEA::Init(const void* key, int size, const void* ivector) {
    ClipKeySize(size);
    auto& s = algorithms::schedule<IdeaSchedule>(Context());
    uint8_t k[16] = {};
    if (size > 0) std::memcpy(k, key, size_t(size));
    uint16_t* e = s.enc;
    for (int i = 0; i < 8; ++i) e[i] = uint16_t(k[2 * i] << 8 | k[2 * i + 1]);
    core::secureWipe(k, sizeof k);
    // each further group of eight is the 128-bit key rotated left by 25 bits
    for (int i = 8; i < 52; ++i) {
        const int base = (i / 8 - 1) * 8, j = i % 8;
        e[i] = uint16_t((e[base + (j + 1) % 8] << 9) | (e[base + (j + 2) % 8] >> 7));
    }
    // decryption subkeys: inverses in reverse order
    uint16_t* d = s.dec;
    d[48] = mulInverse(e[0]);
    d[49] = uint16_t(-e[1]);
    d[50] = uint16_t(-e[2]);
    d[51] = mulInverse(e[3]);
    for (int r = 1; r < 8; ++r) {
        const int ei = 6 * r, di = 48 - 6 * r;
        d[di + 4] = e[ei - 2];
        d[di + 5] = e[ei - 1];
        d[di + 0] = mulInverse(e[ei]);
        d[di + 1] = uint16_t(-e[ei + 2]);
        d[di + 2] = uint16_t(-e[ei + 1]);
        d[di + 3] = mulInverse(e[ei + 3]);
    }
    d[4] = e[46];
    d[5] = e[47];
    d[0] = mulInverse(e[48]);
    d[1] = uint16_t(-e[49]);
    d[2] = uint16_t(-e[50]);
    d[3] = mulInverse(e[51]);
    SetInitVector(ivector);
}

void TCipher_IDEA::EncryptBlock(void* block) {
    crypt(algorithms::schedule<IdeaSchedule>(Context()).enc, static_cast<uint8_t*>(block));
}

void TCipher_IDEA::DecryptBlock(void* block) {
    crypt(algorithms::schedule<IdeaSchedule>(Context()).dec, static_cast<uint8_t*>(block));
}

}  // namespace cipher

namespace cipher {

void TCipher_IDEA::EncryptBlocks(uint8_t* blocks, size_t count) {
    cryptBlocks(algorithms::schedule<IdeaSchedule>(Context()).enc, blocks, count);
}

void TCipher_IDEA::DecryptBlocks(uint8_t* blocks, size_t count) {
    cryptBlocks(algorithms::schedule<IdeaSchedule>(Context()).dec, blocks, count);
}

}  // namespace cipher
