// HAVAL (Y. Zheng, J. Pieprzyk, J. Seberry, 1992), version 1: 1024-bit blocks, 3 to 5
// passes of 32 steps, digests of 128 to 256 bits by folding the eight state words.
#include "cipher/hash_functions.h"
#include "core/wipe.h"
#include "detail.h"
#include "tables.h"

namespace cipher {
namespace {

using algorithms::tables::kPiWords;

// The five Boolean functions, arguments x6 .. x0 as in the published description.
inline uint32_t f1(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
    return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0;
}
inline uint32_t f2(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
    return (x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0;
}
inline uint32_t f3(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
    return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0;
}
inline uint32_t f4(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
    return (x4 & ((x5 & ~x2) ^ (x3 & ~x6) ^ x1 ^ x6 ^ x0)) ^ (x3 & ((x1 & x2) ^ x5 ^ x6)) ^ (x2 & x6) ^ x0;
}
inline uint32_t f5(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
    return (x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6);
}

// Message word order of passes 2 to 5 (pass 1 takes the words in order).
constexpr uint8_t kOrder[4][32] = {
    {5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8, 30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27},
    {19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26, 31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2},
    {24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3, 22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17, 10, 16, 13},
    {27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10, 5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4, 1, 25, 15},
};

// phi[passes - 3][pass]: for the argument positions x6 .. x0 of the function (left to
// right), the index k of the register x_k that feeds it.
constexpr uint8_t kPhi[3][5][7] = {
    {{1, 0, 3, 5, 6, 2, 4}, {4, 2, 1, 0, 5, 3, 6}, {6, 1, 2, 3, 4, 5, 0}},
    {{2, 6, 1, 4, 5, 3, 0}, {3, 5, 2, 0, 1, 6, 4}, {1, 4, 3, 6, 0, 2, 5}, {6, 4, 0, 5, 2, 1, 3}},
    {{3, 4, 1, 0, 5, 2, 6}, {6, 2, 1, 0, 3, 4, 5}, {2, 6, 0, 4, 3, 1, 5}, {1, 5, 3, 2, 0, 4, 6}, {2, 5, 0, 6, 4, 3, 1}},
};

template <int Fn>
inline uint32_t boolean(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0) {
    if constexpr (Fn == 0) return f1(x6, x5, x4, x3, x2, x1, x0);
    else if constexpr (Fn == 1) return f2(x6, x5, x4, x3, x2, x1, x0);
    else if constexpr (Fn == 2) return f3(x6, x5, x4, x3, x2, x1, x0);
    else if constexpr (Fn == 3) return f4(x6, x5, x4, x3, x2, x1, x0);
    else return f5(x6, x5, x4, x3, x2, x1, x0);
}

// One pass of 32 steps; fully unrolled, so every register and word index is a constant.
template <int Passes, int Pass>
inline void runPass(uint32_t* t, const uint32_t* w) {
    constexpr const uint8_t* phi = kPhi[Passes - 3][Pass];
#pragma GCC unroll 32
    for (int s = 0; s < 32; ++s) {
        // x_k is register (k - s) mod 8; x7 receives the result
        const auto x = [&](int k) { return t[(k - s + 64) & 7]; };
        const uint32_t v = boolean<Pass>(x(phi[0]), x(phi[1]), x(phi[2]), x(phi[3]), x(phi[4]), x(phi[5]), x(phi[6]));
        const int word = Pass == 0 ? s : kOrder[Pass == 0 ? 0 : Pass - 1][s];
        const uint32_t c = Pass == 0 ? 0 : kPiWords[8 + 32 * (Pass == 0 ? 0 : Pass - 1) + s];
        uint32_t& x7 = t[(7 - s + 64) & 7];
        x7 = RotateRight32(v, 7) + RotateRight32(x7, 11) + w[word] + c;
    }
}

template <int Passes>
void compress(uint32_t* state, const uint8_t* block) {
    uint32_t w[32];
    for (int i = 0; i < 32; ++i) w[i] = core::getLE32(block + 4 * i);
    uint32_t t[8];
    for (int i = 0; i < 8; ++i) t[i] = state[i];
    runPass<Passes, 0>(t, w);
    runPass<Passes, 1>(t, w);
    runPass<Passes, 2>(t, w);
    if constexpr (Passes >= 4) runPass<Passes, 3>(t, w);
    if constexpr (Passes >= 5) runPass<Passes, 4>(t, w);
    for (int i = 0; i < 8; ++i) state[i] += t[i];
}

}  // namespace

// Known-answer bytes: the digest of "abc".
constexpr uint8_t kSelfTest_THash_Haval128[] = {
    0x9E, 0x40, 0xED, 0x88, 0x3F, 0xB6, 0x3E, 0x98, 0x5D, 0x29, 0x9B, 0x40,
    0xCD, 0xA2, 0xB8, 0xF2,
};
constexpr uint8_t kSelfTest_THash_Haval160[] = {
    0xB2, 0x1E, 0x87, 0x6C, 0x4D, 0x39, 0x1E, 0x2A, 0x89, 0x76, 0x61, 0x14,
    0x9D, 0x83, 0x57, 0x6B, 0x55, 0x30, 0xA0, 0x89,
};
constexpr uint8_t kSelfTest_THash_Haval192[] = {
    0x7E, 0x29, 0x88, 0x1E, 0xD0, 0x5C, 0x91, 0x59, 0x03, 0xDD, 0x5E, 0x24,
    0xA8, 0xE8, 0x1C, 0xDE, 0x5D, 0x91, 0x01, 0x42, 0xAE, 0x66, 0x20, 0x7C,
};
constexpr uint8_t kSelfTest_THash_Haval224[] = {
    0x12, 0x4C, 0x43, 0xD2, 0xBA, 0x48, 0x84, 0x59, 0x9D, 0x01, 0x3E, 0x8C,
    0x87, 0x2B, 0xFE, 0xA4, 0xC8, 0x8B, 0x0B, 0x6B, 0xF6, 0x30, 0x39, 0x74,
    0xCB, 0xE0, 0x4E, 0x68,
};
constexpr uint8_t kSelfTest_THash_Haval256[] = {
    0x97, 0x6C, 0xD6, 0x25, 0x4C, 0x33, 0x79, 0x69, 0xE5, 0x91, 0x3B, 0x15,
    0x83, 0x92, 0xA2, 0x92, 0x1A, 0xF1, 0x6F, 0xCA, 0x51, 0xF5, 0x60, 0x1D,
    0x48, 0x6E, 0x0A, 0x9D, 0xE0, 0x11, 0x56, 0xE7,
};

const THashClassInfo THash_Haval256::ClassInfo = makeHashClassInfo<THash_Haval256>("THash_Haval256", 32, kSelfTest_THash_Haval256);
const THashClassInfo THash_Haval224::ClassInfo = makeHashClassInfo<THash_Haval224>("THash_Haval224", 28, kSelfTest_THash_Haval224);
const THashClassInfo THash_Haval192::ClassInfo = makeHashClassInfo<THash_Haval192>("THash_Haval192", 24, kSelfTest_THash_Haval192);
const THashClassInfo THash_Haval160::ClassInfo = makeHashClassInfo<THash_Haval160>("THash_Haval160", 20, kSelfTest_THash_Haval160);
const THashClassInfo THash_Haval128::ClassInfo = makeHashClassInfo<THash_Haval128>("THash_Haval128", 16, kSelfTest_THash_Haval128);

THash_Haval256::THash_Haval256(std::shared_ptr<TProtection> protection) : THash(std::move(protection)) {
    SetDigestBuffer(reinterpret_cast<uint8_t*>(State), sizeof State);
}

// The buffer and the state may hold message bytes or their digest.
THash_Haval256::~THash_Haval256() {
    core::secureWipe(Buffer, sizeof Buffer);
    core::secureWipe(State, sizeof State);
}

void THash_Haval256::SetPasses(int n) {
    if (n < 3 || n > 5) {
        const size_t d = DigestSize();
        n = d > 28 ? 5 : d > 20 ? 4 : 3;
    }
    Passes = n;
    compress_ = n == 3 ? compress<3> : n == 4 ? compress<4> : compress<5>;
}

void THash_Haval256::Init() {
    std::memset(Buffer, 0, sizeof Buffer);
    SetPasses(Passes);
    Count = 0;
    std::memcpy(State, kPiWords, sizeof State);
    THash::Init();
}

void THash_Haval256::Update(const void* data, size_t size) {
    if (size == 0 || !data) return;
    const auto* p = static_cast<const uint8_t*>(data);
    const size_t i = size_t(Count % 128);
    Count += size;
    if (i > 0) {
        if (size < 128 - i) {
            std::memcpy(Buffer + i, p, size);
            return;
        }
        std::memcpy(Buffer + i, p, 128 - i);
        compress_(State, Buffer);
        p += 128 - i;
        size -= 128 - i;
    }
    for (; size >= 128; size -= 128, p += 128) compress_(State, p);
    if (size) std::memcpy(Buffer, p, size);
}

void THash_Haval256::Finish() {
    const size_t i = size_t(Count % 128);
    Buffer[i] = 0x01;
    std::memset(Buffer + i + 1, 0, 127 - i);
    if (i + 1 > 118) {
        compress_(State, Buffer);
        std::memset(Buffer, 0, sizeof Buffer);
    }
    const unsigned bits = unsigned(8 * DigestSize());
    Buffer[118] = uint8_t(((bits & 3) << 6) | (unsigned(Passes) << 3) | 1);
    Buffer[119] = uint8_t(bits >> 2);
    core::putLE64(Buffer + 120, Count << 3);
    compress_(State, Buffer);
    std::memset(Buffer, 0, sizeof Buffer);

    uint32_t* s = State;
    uint32_t t;
    switch (bits) {
    case 128:
        t = (s[7] & 0x000000FF) | (s[6] & 0xFF000000) | (s[5] & 0x00FF0000) | (s[4] & 0x0000FF00);
        s[0] += RotateRight32(t, 8);
        t = (s[7] & 0x0000FF00) | (s[6] & 0x000000FF) | (s[5] & 0xFF000000) | (s[4] & 0x00FF0000);
        s[1] += RotateRight32(t, 16);
        t = (s[7] & 0x00FF0000) | (s[6] & 0x0000FF00) | (s[5] & 0x000000FF) | (s[4] & 0xFF000000);
        s[2] += RotateRight32(t, 24);
        t = (s[7] & 0xFF000000) | (s[6] & 0x00FF0000) | (s[5] & 0x0000FF00) | (s[4] & 0x000000FF);
        s[3] += t;
        break;
    case 160:
        t = (s[7] & 0x3F) | (s[6] & (0x7Fu << 25)) | (s[5] & (0x3Fu << 19));
        s[0] += RotateRight32(t, 19);
        t = (s[7] & (0x3Fu << 6)) | (s[6] & 0x3F) | (s[5] & (0x7Fu << 25));
        s[1] += RotateRight32(t, 25);
        t = (s[7] & (0x7Fu << 12)) | (s[6] & (0x3Fu << 6)) | (s[5] & 0x3F);
        s[2] += t;
        t = (s[7] & (0x3Fu << 19)) | (s[6] & (0x7Fu << 12)) | (s[5] & (0x3Fu << 6));
        s[3] += t >> 6;
        t = (s[7] & (0x7Fu << 25)) | (s[6] & (0x3Fu << 19)) | (s[5] & (0x7Fu << 12));
        s[4] += t >> 12;
        break;
    case 192:
        t = (s[7] & 0x1F) | (s[6] & (0x3Fu << 26));
        s[0] += RotateRight32(t, 26);
        t = (s[7] & (0x1Fu << 5)) | (s[6] & 0x1F);
        s[1] += t;
        t = (s[7] & (0x3Fu << 10)) | (s[6] & (0x1Fu << 5));
        s[2] += t >> 5;
        t = (s[7] & (0x1Fu << 16)) | (s[6] & (0x3Fu << 10));
        s[3] += t >> 10;
        t = (s[7] & (0x1Fu << 21)) | (s[6] & (0x1Fu << 16));
        s[4] += t >> 16;
        t = (s[7] & (0x3Fu << 26)) | (s[6] & (0x1Fu << 21));
        s[5] += t >> 21;
        break;
    case 224:
        s[0] += (s[7] >> 27) & 0x1F;
        s[1] += (s[7] >> 22) & 0x1F;
        s[2] += (s[7] >> 18) & 0x0F;
        s[3] += (s[7] >> 13) & 0x1F;
        s[4] += (s[7] >> 9) & 0x0F;
        s[5] += (s[7] >> 4) & 0x1F;
        s[6] += s[7] & 0x0F;
        break;
    default:
        break;
    }
    THash::Finish();
}

}  // namespace cipher
