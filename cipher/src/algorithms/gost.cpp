// GOST 28147-89: 64-bit block, 256-bit key, 32 rounds; words little-endian.
#include <array>

#include "cipher/block_ciphers.h"
#include "core/wipe.h"
#include "detail.h"

namespace cipher {
namespace {

// S-box 1 acts on bits 0..3, S-box 8 on bits 28..31.
constexpr uint8_t kSBox[8][16] = {
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
};

// Four byte-indexed tables that already contain the 11-bit rotation.
struct GostTables {
    uint32_t t[4][256];
    GostTables() {
        for (int b = 0; b < 4; ++b)
            for (unsigned x = 0; x < 256; ++x) {
                const uint32_t v = uint32_t(kSBox[2 * b][x & 15]) | (uint32_t(kSBox[2 * b + 1][x >> 4]) << 4);
                t[b][x] = RotateLeft32(v << (8 * b), 11);
            }
    }
};
const GostTables& tables() {
    static const GostTables t;
    return t;
}

inline uint32_t f(const GostTables& t, uint32_t x) {
    return t.t[0][x & 0xFF] ^ t.t[1][(x >> 8) & 0xFF] ^ t.t[2][(x >> 16) & 0xFF] ^ t.t[3][x >> 24];
}

struct GostSchedule {
    uint32_t k[8];
};

}  // namespace

// Known-answer bytes: the encryption of the block 00 01 02 .. under the raw key 00 01 02 .. of the
// class's maximum length.
constexpr uint8_t kSelfTest_TCipher_Gost[] = {0xD4, 0x8F, 0x98, 0x74, 0x5D, 0x38, 0xB9, 0xD2};

const TCipherClassInfo TCipher_Gost::ClassInfo =
    makeCipherClassInfo<TCipher_Gost>("TCipher_Gost", 8, 32, 32, kSelfTest_TCipher_Gost);

TCipher_Gost::TCipher_Gost(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher(&ClassInfo, std::move(protection)) {
    if (!key.empty()) InitKey(key);
}
TCipher_Gost::~TCipher_Gost() = default;

void TCipher_Gost::Init(const void* key, int size, const void* ivector) {
    ClipKeySize(size);
    auto& s = algorithms::schedule<GostSchedule>(Context());
    uint8_t k[32] = {};
    if (size > 0) std::memcpy(k, key, size_t(size));
    for (int i = 0; i < 8; ++i) s.k[i] = core::getLE32(k + 4 * i);
    core::secureWipe(k, sizeof k);
    SetInitVector(ivector);
}

void TCipher_Gost::EncryptBlock(void* block) {
    const auto& s = algorithms::schedule<GostSchedule>(Context());
    const auto& t = tables();
    auto* b = static_cast<uint8_t*>(block);
    uint32_t n1 = core::getLE32(b), n2 = core::getLE32(b + 4);
    for (int r = 0; r < 32; ++r) {
        const uint32_t k = r < 24 ? s.k[r & 7] : s.k[7 - (r & 7)];
        n2 ^= f(t, n1 + k);
        std::swap(n1, n2);
    }
    // written back without the last swap
    core::putLE32(b, n2);
    core::putLE32(b + 4, n1);
}

void TCipher_Gost::DecryptBlock(void* block) {
    const auto& s = algorithms::schedule<GostSchedule>(Context());
    const auto& t = tables();
    auto* b = static_cast<uint8_t*>(block);
    uint32_t n1 = core::getLE32(b), n2 = core::getLE32(b + 4);
    for (int r = 0; r < 32; ++r) {
        const uint32_t k = r < 8 ? s.k[r] : s.k[7 - (r & 7)];
        n2 ^= f(t, n1 + k);
        std::swap(n1, n2);
    }
    core::putLE32(b, n2);
    core::putLE32(b + 4, n1);
}

}  // namespace cipher
