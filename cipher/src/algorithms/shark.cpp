// SHARK (Rijmen, Daemen, Preneel, Bosselaers, De Win, 1996) with a 64-bit block and six
// rounds over GF(2^8) modulo 0x1F5. A block is one big-endian 64-bit word; round keys are
// derived by the published schedule: the key, repeated cyclically, is encrypted in 64-bit
// CFB mode under the cipher keyed with the first seven entries of its own first table.
#include "cipher/block_ciphers.h"
#include "core/wipe.h"
#include "detail.h"
#include "tables.h"

namespace cipher {
namespace {

using algorithms::tables::kSharkS;
using algorithms::tables::kSharkSi;

constexpr int kRounds = 6;
constexpr unsigned kPoly = 0x1F5;

// The inverse of the diffusion matrix (as published); the matrix itself is its inverse.
constexpr uint8_t kInverseG[64] = {
    0xe7, 0x30, 0x90, 0x85, 0xd0, 0x4b, 0x91, 0x41, 0x53, 0x95, 0x9b, 0xa5, 0x96, 0xbc, 0xa1, 0x68,
    0x02, 0x45, 0xf7, 0x65, 0x5c, 0x1f, 0xb6, 0x52, 0xa2, 0xca, 0x22, 0x94, 0x44, 0x63, 0x2a, 0xa2,
    0xfc, 0x67, 0x8e, 0x10, 0x29, 0x75, 0x85, 0x71, 0x24, 0x45, 0xa2, 0xcf, 0x2f, 0x22, 0xc1, 0x0e,
    0xa1, 0xf1, 0x71, 0x40, 0x91, 0x27, 0x18, 0xa5, 0x56, 0xf4, 0xaf, 0x32, 0xd2, 0xa4, 0xdc, 0x71,
};

// Byte i of a word is the byte at shift 56 - 8i (most significant first).
inline uint8_t byteAt(uint64_t x, int i) { return uint8_t(x >> (56 - 8 * i)); }

struct SharkTables {
    uint64_t enc[8][256];  // S-box followed by the diffusion matrix, per input byte position
    uint64_t inv[8][256];  // the inverse matrix alone, per input byte position
    SharkTables() {
        uint8_t g[64];
        algorithms::gfInvertMatrix(kInverseG, g, 8, kPoly);
        for (int j = 0; j < 8; ++j)
            for (unsigned x = 0; x < 256; ++x) {
                uint64_t e = 0, d = 0;
                for (int i = 0; i < 8; ++i) {
                    e |= uint64_t(algorithms::gfMul(g[i * 8 + j], kSharkS[x], kPoly)) << (56 - 8 * i);
                    d |= uint64_t(algorithms::gfMul(kInverseG[i * 8 + j], uint8_t(x), kPoly)) << (56 - 8 * i);
                }
                enc[j][x] = e;
                inv[j][x] = d;
            }
    }
    uint64_t round(uint64_t x) const {
        uint64_t r = 0;
        for (int j = 0; j < 8; ++j) r ^= enc[j][byteAt(x, j)];
        return r;
    }
    uint64_t inverseTransform(uint64_t x) const {
        uint64_t r = 0;
        for (int j = 0; j < 8; ++j) r ^= inv[j][byteAt(x, j)];
        return r;
    }
};
const SharkTables& tables() {
    static const SharkTables t;
    return t;
}

uint64_t substitute(uint64_t x, const uint8_t* box) {
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r |= uint64_t(box[byteAt(x, i)]) << (56 - 8 * i);
    return r;
}

uint64_t encrypt(const uint64_t* k, uint64_t x) {
    const auto& t = tables();
    x ^= k[0];
    for (int r = 1; r < kRounds; ++r) x = t.round(x) ^ k[r];
    return substitute(x, kSharkS) ^ k[kRounds];
}

uint64_t decrypt(const uint64_t* k, uint64_t x) {
    const auto& t = tables();
    x = substitute(x ^ k[kRounds], kSharkSi);
    for (int r = kRounds - 1; r >= 1; --r) x = substitute(t.inverseTransform(x ^ k[r]), kSharkSi);
    return x ^ k[0];
}

struct SharkSchedule {
    uint64_t enc[kRounds + 1];
    uint64_t dec[kRounds + 1];  // the encryption keys as the inverse needs them
};
static_assert(sizeof(SharkSchedule) == 112);

}  // namespace

// Known-answer bytes: the encryption of the block 00 01 02 .. under the raw key 00 01 02 .. of the
// class's maximum length.
constexpr uint8_t kSelfTest_TCipher_Shark[] = {0x83, 0x4E, 0xF9, 0xCA, 0x79, 0x03, 0xA0, 0x64};

const TCipherClassInfo TCipher_Shark::ClassInfo =
    makeCipherClassInfo<TCipher_Shark>("TCipher_Shark", 8, 16, 112, kSelfTest_TCipher_Shark);

TCipher_Shark::TCipher_Shark(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher(&ClassInfo, std::move(protection)) {
    if (!key.empty()) InitKey(key);
}
TCipher_Shark::~TCipher_Shark() = default;

void TCipher_Shark::Init(const void* key, int size, const void* ivector) {
    ClipKeySize(size);
    auto& s = algorithms::schedule<SharkSchedule>(Context());
    const auto& t = tables();
    uint8_t k[16] = {};
    if (size > 0) std::memcpy(k, key, size_t(size));

    // the fixed keys of the key schedule
    uint64_t fixed[kRounds + 1];
    for (int r = 0; r < kRounds; ++r) fixed[r] = t.enc[0][r];
    fixed[kRounds] = t.inverseTransform(t.enc[0][kRounds]);

    uint8_t material[8 * (kRounds + 1)];
    for (size_t i = 0; i < sizeof material; ++i) material[i] = k[i % 16];
    uint64_t feedback = 0;
    for (int r = 0; r <= kRounds; ++r) {
        feedback = core::getBE64(material + 8 * r) ^ encrypt(fixed, feedback);
        s.enc[r] = feedback;
    }
    s.enc[kRounds] = t.inverseTransform(s.enc[kRounds]);
    std::memcpy(s.dec, s.enc, sizeof s.dec);
    core::secureWipe(k, sizeof k);
    core::secureWipe(material, sizeof material);
    feedback = 0;
    SetInitVector(ivector);
}

void TCipher_Shark::EncryptBlock(void* block) {
    const auto& s = algorithms::schedule<SharkSchedule>(Context());
    core::putBE64(block, encrypt(s.enc, core::getBE64(block)));
}

void TCipher_Shark::DecryptBlock(void* block) {
    const auto& s = algorithms::schedule<SharkSchedule>(Context());
    core::putBE64(block, decrypt(s.dec, core::getBE64(block)));
}

}  // namespace cipher
