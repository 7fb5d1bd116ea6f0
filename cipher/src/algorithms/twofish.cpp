// Twofish (Schneier et al., 1998): 128-bit block, 16 rounds, keys zero-padded to 16, 24 or
// 32 bytes. The key-dependent S-boxes are kept fully expanded (four 256-word tables that
// include the MDS multiplication).
#include "cipher/block_ciphers.h"
#include "core/wipe.h"
#include "detail.h"

namespace cipher {
namespace {

constexpr unsigned kMdsPoly = 0x169;
constexpr unsigned kRsPoly = 0x14D;

// The nibble tables that define the permutations q0 and q1.
constexpr uint8_t kQt[2][4][16] = {
    {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
     {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
     {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
     {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
    {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
     {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
     {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
     {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}},
};

constexpr uint8_t kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};

constexpr uint8_t kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

struct Permutations {
    uint8_t q[2][256];
    uint32_t mds[4][256];  // column i of the MDS matrix times x
    Permutations() {
        for (int n = 0; n < 2; ++n)
            for (unsigned x = 0; x < 256; ++x) {
                const auto& t = kQt[n];
                unsigned a0 = x >> 4, b0 = x & 15;
                unsigned a1 = a0 ^ b0, b1 = (a0 ^ ((b0 >> 1) | (b0 << 3)) ^ (8 * a0)) & 15;
                unsigned a2 = t[0][a1], b2 = t[1][b1];
                unsigned a3 = a2 ^ b2, b3 = (a2 ^ ((b2 >> 1) | (b2 << 3)) ^ (8 * a2)) & 15;
                unsigned a4 = t[2][a3], b4 = t[3][b3];
                q[n][x] = uint8_t(16 * b4 + a4);
            }
        for (int i = 0; i < 4; ++i)
            for (unsigned x = 0; x < 256; ++x) {
                uint32_t w = 0;
                for (int r = 0; r < 4; ++r) w |= uint32_t(algorithms::gfMul(kMds[r][i], uint8_t(x), kMdsPoly)) << (8 * r);
                mds[i][x] = w;
            }
    }
};
const Permutations& perms() {
    static const Permutations p;
    return p;
}

inline uint8_t byteOf(uint32_t w, int j) { return uint8_t(w >> (8 * j)); }

// The q-chain of byte position j for input x under the key words l[0..k-1].
uint8_t chain(const Permutations& p, int j, uint8_t x, const uint32_t* l, int k) {
    const auto& q0 = p.q[0];
    const auto& q1 = p.q[1];
    static constexpr int first[4] = {1, 0, 0, 1};   // k = 4
    static constexpr int second[4] = {1, 1, 0, 0};  // k >= 3
    static constexpr int third[4] = {0, 1, 0, 1};
    static constexpr int fourth[4] = {0, 0, 1, 1};
    static constexpr int fifth[4] = {1, 0, 1, 0};
    uint8_t y = x;
    if (k == 4) y = p.q[first[j]][y] ^ byteOf(l[3], j);
    if (k >= 3) y = p.q[second[j]][y] ^ byteOf(l[2], j);
    y = p.q[third[j]][y] ^ byteOf(l[1], j);
    y = p.q[fourth[j]][y] ^ byteOf(l[0], j);
    (void)q0;
    (void)q1;
    return p.q[fifth[j]][y];
}

uint32_t h(const Permutations& p, uint32_t x, const uint32_t* l, int k) {
    uint32_t r = 0;
    for (int j = 0; j < 4; ++j) r ^= p.mds[j][chain(p, j, byteOf(x, j), l, k)];
    return r;
}

struct TwofishSchedule {
    uint32_t k[40];
    uint32_t s[4][256];
};
static_assert(sizeof(TwofishSchedule) == 4256);

inline uint32_t g(const TwofishSchedule& s, uint32_t x) {
    return s.s[0][byteOf(x, 0)] ^ s.s[1][byteOf(x, 1)] ^ s.s[2][byteOf(x, 2)] ^ s.s[3][byteOf(x, 3)];
}

}  // namespace

// Known-answer bytes: the encryption of the block 00 01 02 .. under the raw key 00 01 02 .. of the
// class's maximum length.
constexpr uint8_t kSelfTest_TCipher_Twofish[] = {
    0x8E, 0xF0, 0x27, 0x2C, 0x42, 0xDB, 0x83, 0x8B, 0xCF, 0x7B, 0x07, 0xAF,
    0x0E, 0xC3, 0x0F, 0x38,
};

const TCipherClassInfo TCipher_Twofish::ClassInfo =
    makeCipherClassInfo<TCipher_Twofish>("TCipher_Twofish", 16, 32, 4256, kSelfTest_TCipher_Twofish);

TCipher_Twofish::TCipher_Twofish(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher(&ClassInfo, std::move(protection)) {
    if (!key.empty()) InitKey(key);
}
TCipher_Twofish::~TCipher_Twofish() = default;

void TCipher_Twofish::Init(const void* key, int size, const void* ivector) {
    ClipKeySize(size);
    auto& s = algorithms::schedule<TwofishSchedule>(Context());
    const auto& p = perms();
    uint8_t m[32] = {};
    if (size > 0) std::memcpy(m, key, size_t(size));
    const int length = size <= 16 ? 16 : size <= 24 ? 24 : 32;
    const int k = length / 8;
    uint32_t me[4] = {}, mo[4] = {}, sv[4] = {};
    for (int i = 0; i < k; ++i) {
        me[i] = core::getLE32(m + 8 * i);
        mo[i] = core::getLE32(m + 8 * i + 4);
        uint32_t w = 0;
        for (int r = 0; r < 4; ++r) {
            uint8_t acc = 0;
            for (int c = 0; c < 8; ++c) acc ^= algorithms::gfMul(kRs[r][c], m[8 * i + c], kRsPoly);
            w |= uint32_t(acc) << (8 * r);
        }
        sv[k - 1 - i] = w;  // the S words in reverse order
    }
    for (int i = 0; i < 20; ++i) {
        const uint32_t a = h(p, 0x02020202u * uint32_t(i), me, k);
        const uint32_t b = RotateLeft32(h(p, 0x02020202u * uint32_t(i) + 0x01010101u, mo, k), 8);
        s.k[2 * i] = a + b;
        s.k[2 * i + 1] = RotateLeft32(a + 2 * b, 9);
    }
    for (int j = 0; j < 4; ++j)
        for (unsigned x = 0; x < 256; ++x) s.s[j][x] = p.mds[j][chain(p, j, uint8_t(x), sv, k)];
    core::secureWipe(m, sizeof m);
    core::secureWipe(me, sizeof me);
    core::secureWipe(mo, sizeof mo);
    core::secureWipe(sv, sizeof sv);
    SetInitVector(ivector);
}

void TCipher_Twofish::EncryptBlock(void* block) {
    const auto& s = algorithms::schedule<TwofishSchedule>(Context());
    auto* b = static_cast<uint8_t*>(block);
    uint32_t r0 = core::getLE32(b) ^ s.k[0], r1 = core::getLE32(b + 4) ^ s.k[1];
    uint32_t r2 = core::getLE32(b + 8) ^ s.k[2], r3 = core::getLE32(b + 12) ^ s.k[3];
    for (int r = 0; r < 16; r += 2) {
        uint32_t t0 = g(s, r0), t1 = g(s, RotateLeft32(r1, 8));
        r2 = RotateRight32(r2 ^ (t0 + t1 + s.k[2 * r + 8]), 1);
        r3 = RotateLeft32(r3, 1) ^ (t0 + 2 * t1 + s.k[2 * r + 9]);
        t0 = g(s, r2);
        t1 = g(s, RotateLeft32(r3, 8));
        r0 = RotateRight32(r0 ^ (t0 + t1 + s.k[2 * r + 10]), 1);
        r1 = RotateLeft32(r1, 1) ^ (t0 + 2 * t1 + s.k[2 * r + 11]);
    }
    core::putLE32(b, r2 ^ s.k[4]);
    core::putLE32(b + 4, r3 ^ s.k[5]);
    core::putLE32(b + 8, r0 ^ s.k[6]);
    core::putLE32(b + 12, r1 ^ s.k[7]);
}

void TCipher_Twofish::DecryptBlock(void* block) {
    const auto& s = algorithms::schedule<TwofishSchedule>(Context());
    auto* b = static_cast<uint8_t*>(block);
    uint32_t r2 = core::getLE32(b) ^ s.k[4], r3 = core::getLE32(b + 4) ^ s.k[5];
    uint32_t r0 = core::getLE32(b + 8) ^ s.k[6], r1 = core::getLE32(b + 12) ^ s.k[7];
    for (int r = 14; r >= 0; r -= 2) {
        uint32_t t0 = g(s, r2), t1 = g(s, RotateLeft32(r3, 8));
        r0 = RotateLeft32(r0, 1) ^ (t0 + t1 + s.k[2 * r + 10]);
        r1 = RotateRight32(r1 ^ (t0 + 2 * t1 + s.k[2 * r + 11]), 1);
        t0 = g(s, r0);
        t1 = g(s, RotateLeft32(r1, 8));
        r2 = RotateLeft32(r2, 1) ^ (t0 + t1 + s.k[2 * r + 8]);
        r3 = RotateRight32(r3 ^ (t0 + 2 * t1 + s.k[2 * r + 9]), 1);
    }
    core::putLE32(b, r0 ^ s.k[0]);
    core::putLE32(b + 4, r1 ^ s.k[1]);
    core::putLE32(b + 8, r2 ^ s.k[2]);
    core::putLE32(b + 12, r3 ^ s.k[3]);
}

}  // namespace cipher
