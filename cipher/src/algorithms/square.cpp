// Square: eight rounds of substitution (gamma), transposition (pi), diffusion (theta, the
// polynomial 2 + x + x^2 + 3x^3 over GF(2^8) modulo 0x1F5) and key addition (sigma).
// Words are little-endian here, so the key evolution rotates right where the big-endian
// description rotates left; the byte-level cipher is the published one.
#include "cipher/block_ciphers.h"
#include "core/wipe.h"
#include "detail.h"
#include "square_core.h"
#include "tables.h"

namespace cipher {
namespace algorithms::square {
namespace {

// The same reduction polynomial as theta's GF(2^8) arithmetic; gfMul and gfInvertMatrix both
// reduce by it.
constexpr unsigned kPoly = 0x1F5;
// Row-major 4x4 circulant: row i is the previous row rotated right by one, so each row holds 2, 1,
// 1, 3 in some rotation.
constexpr uint8_t kG[16] = {2, 1, 1, 3, 3, 2, 1, 1, 1, 3, 2, 1, 1, 1, 3, 2};

struct Tables {
    uint32_t enc[4][256];   // substitution and diffusion, per input word
    uint32_t theta[4][256]; // diffusion alone, per input byte
    uint32_t inv[4][256];   // inverse diffusion alone, per input byte
    // Each entry is the column of the matrix for input position i, scaled by the input byte,
    // packed with row j in byte j. XORing the four lookups of a word's bytes therefore multiplies
    // the whole word by the matrix.
    Tables() {
        uint8_t gi[16];
        gfInvertMatrix(kG, gi, 4, kPoly);
        for (int i = 0; i < 4; ++i)
            for (unsigned x = 0; x < 256; ++x) {
                uint32_t e = 0, t = 0, d = 0;
                for (int j = 0; j < 4; ++j) {
                    // For enc the S-box is applied first, so one lookup does substitution and
                    // diffusion for that byte.
                    e |= uint32_t(gfMul(tables::kSquareS[x], kG[i * 4 + j], kPoly)) << (8 * j);
                    t |= uint32_t(gfMul(uint8_t(x), kG[i * 4 + j], kPoly)) << (8 * j);
                    d |= uint32_t(gfMul(uint8_t(x), gi[i * 4 + j], kPoly)) << (8 * j);
                }
                enc[i][x] = e;
                theta[i][x] = t;
                inv[i][x] = d;
            }
    }
};
const Tables& tables() {
    static const Tables t;
    return t;
}

// Byte j is the byte at shift 8j, so byte 0 is the least significant, matching the little-endian
// word loads.
inline uint8_t byteOf(uint32_t w, int j) { return uint8_t(w >> (8 * j)); }

// Multiplies one word by whichever matrix the table encodes: theta for round keys, inv for
// decryption.
uint32_t applyTheta(const uint32_t (&t)[4][256], uint32_t w) {
    return t[0][byteOf(w, 0)] ^ t[1][byteOf(w, 1)] ^ t[2][byteOf(w, 2)] ^ t[3][byteOf(w, 3)];
}

}  // namespace

// key[] holds the four little-endian words; out.k[0] starts as a copy before being transformed at
// the end.
void expandKey(const uint32_t key[4], RoundKeys& out) noexcept {
    for (int i = 0; i < 4; ++i) out.k[0][i] = key[i];
    for (int t = 1; t <= kRounds; ++t) {
        const uint32_t* p = out.k[t - 1];
        uint32_t* n = out.k[t];
        // Round t adds the constant 1 << (t - 1), giving 1, 2, 4, ... 128 over the eight rounds.
        // Each later word is the XOR chain of the previous round's word and the new word before
        // it.
        n[0] = p[0] ^ RotateRight32(p[3], 8) ^ (1u << (t - 1));
        n[1] = p[1] ^ n[0];
        n[2] = p[2] ^ n[1];
        n[3] = p[3] ^ n[2];
    }
    // Keys 0..7 pass through theta, while key 8 follows the last round, which applies no theta,
    // and stays as evolved. Evolution must finish first, because round t evolves from the
    // untransformed key t - 1.
    const auto& tb = tables();
    for (int t = 0; t < kRounds; ++t)
        for (int i = 0; i < 4; ++i) out.k[t][i] = applyTheta(tb.theta, out.k[t][i]);
}

void encrypt(const RoundKeys& k, uint32_t b[4]) noexcept {
    const auto& tb = tables();
    for (int i = 0; i < 4; ++i) b[i] ^= k.k[0][i];
    uint32_t t[4];
    // Rounds 1..7 do transposition, substitution and theta via enc, then add the round key.
    for (int r = 1; r < kRounds; ++r) {
        // word j of the result gathers byte j of every word
        for (int j = 0; j < 4; ++j)
            t[j] = tb.enc[0][byteOf(b[0], j)] ^ tb.enc[1][byteOf(b[1], j)] ^ tb.enc[2][byteOf(b[2], j)] ^
                   tb.enc[3][byteOf(b[3], j)] ^ k.k[r][j];
        // The copy goes through t because every word of the result reads all four old words.
        for (int j = 0; j < 4; ++j) b[j] = t[j];
    }
    // The final round does substitution and transposition only, with no theta, then adds the raw
    // key 8.
    for (int j = 0; j < 4; ++j)
        t[j] = (uint32_t(tables::kSquareS[byteOf(b[0], j)]) | uint32_t(tables::kSquareS[byteOf(b[1], j)]) << 8 |
                uint32_t(tables::kSquareS[byteOf(b[2], j)]) << 16 | uint32_t(tables::kSquareS[byteOf(b[3], j)]) << 24) ^
               k.k[kRounds][j];
    for (int j = 0; j < 4; ++j) b[j] = t[j];
}

// Two blocks at once: their table lookups overlap.
void encrypt2(const RoundKeys& k, uint32_t b[2][4]) noexcept {
    // Performs the same steps as encrypt on two independent blocks; b[h] is block h.
    const auto& tb = tables();
    for (int h = 0; h < 2; ++h)
        for (int i = 0; i < 4; ++i) b[h][i] ^= k.k[0][i];
    uint32_t t[2][4];
    for (int r = 1; r < kRounds; ++r) {
        for (int h = 0; h < 2; ++h)
            for (int j = 0; j < 4; ++j)
                t[h][j] = tb.enc[0][byteOf(b[h][0], j)] ^ tb.enc[1][byteOf(b[h][1], j)] ^
                          tb.enc[2][byteOf(b[h][2], j)] ^ tb.enc[3][byteOf(b[h][3], j)] ^ k.k[r][j];
        for (int h = 0; h < 2; ++h)
            for (int j = 0; j < 4; ++j) b[h][j] = t[h][j];
    }
    for (int h = 0; h < 2; ++h)
        for (int j = 0; j < 4; ++j)
            t[h][j] = (uint32_t(tables::kSquareS[byteOf(b[h][0], j)]) | uint32_t(tables::kSquareS[byteOf(b[h][1], j)]) << 8 |
                       uint32_t(tables::kSquareS[byteOf(b[h][2], j)]) << 16 |
                       uint32_t(tables::kSquareS[byteOf(b[h][3], j)]) << 24) ^
                      k.k[kRounds][j];
    for (int h = 0; h < 2; ++h)
        for (int j = 0; j < 4; ++j) b[h][j] = t[h][j];
}

void decrypt(const RoundKeys& k, uint32_t b[4]) noexcept {
    const auto& tb = tables();
    uint32_t t[4];
    // undo the last round: key, then the transposition with the inverse substitution
    for (int j = 0; j < 4; ++j) b[j] ^= k.k[kRounds][j];
    // Undoes the last round's transposition and substitution together: word i gathers byte i of
    // every word through the inverse S-box.
    for (int i = 0; i < 4; ++i)
        t[i] = uint32_t(tables::kSquareSi[byteOf(b[0], i)]) | uint32_t(tables::kSquareSi[byteOf(b[1], i)]) << 8 |
               uint32_t(tables::kSquareSi[byteOf(b[2], i)]) << 16 | uint32_t(tables::kSquareSi[byteOf(b[3], i)]) << 24;
    for (int j = 0; j < 4; ++j) b[j] = t[j];
    // Runs rounds 7 down to 1: remove the key, apply inverse theta to each word, then undo
    // transposition and substitution. The keys were stored after theta, so removing them before
    // inverse theta matches encrypt's order.
    for (int r = kRounds - 1; r >= 1; --r) {
        for (int j = 0; j < 4; ++j) t[j] = applyTheta(tb.inv, b[j] ^ k.k[r][j]);
        for (int i = 0; i < 4; ++i)
            b[i] = uint32_t(tables::kSquareSi[byteOf(t[0], i)]) | uint32_t(tables::kSquareSi[byteOf(t[1], i)]) << 8 |
                   uint32_t(tables::kSquareSi[byteOf(t[2], i)]) << 16 | uint32_t(tables::kSquareSi[byteOf(t[3], i)]) << 24;
    }
    // Key 0 is removed last, mirroring the first step of encrypt.
    for (int i = 0; i < 4; ++i) b[i] ^= k.k[0][i];
}

}  // namespace algorithms::square

namespace {
struct SquareSchedule {
    algorithms::square::RoundKeys enc;
    algorithms::square::RoundKeys spare;  // the context also reserves room for decryption keys
};
// 288 bytes is two 144-byte RoundKeys, 9 rounds x 4 words x 4 bytes, and matches the context size
// given to ClassInfo. Decryption reads enc too, since decrypt inverts the steps itself.
static_assert(sizeof(SquareSchedule) == 288);
}  // namespace

// Known-answer bytes: the encryption of the block 00 01 02 .. under the raw key 00 01 02 .. of the
// class's maximum length.
constexpr uint8_t kSelfTest_TCipher_Square[] = {0x7C, 0x34, 0x91, 0xD9, 0x49, 0x94, 0xE7, 0x0F,
                                               0x0E, 0xC2, 0xE7, 0xA5, 0xCC, 0xB5, 0xA1, 0x4F};

// The arguments are the name, the 16-byte block, a 16-byte key buffer in Init, and the 288-byte
// context checked by the static_assert above.
const TCipherClassInfo TCipher_Square::ClassInfo =
    makeCipherClassInfo<TCipher_Square>("TCipher_Square", 16, 16, 288, kSelfTest_TCipher_Square);

TCipher_Square::TCipher_Square(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher(&ClassInfo, std::move(protection)) {
    // InitKey runs only for a non-empty key.
    if (!key.empty()) InitKey(key);
}
TCipher_Square::~TCipher_Square() = default;

void TCipher_Square::Init(const void* key, int size, const void* ivector) {
    ClipKeySize(size);
    auto& s = algorithms::schedule<SquareSchedule>(Context());
    uint8_t kb[16] = {};
    // A shorter key is zero-padded to 16 bytes; e.g. the bytes 01 02 03 give k[0] = 0x00030201 and
    // k[1..3] = 0.
    if (size > 0) std::memcpy(kb, key, size_t(size));
    uint32_t k[4];
    for (int i = 0; i < 4; ++i) k[i] = core::getLE32(kb + 4 * i);
    algorithms::square::expandKey(k, s.enc);
    core::secureWipe(kb, sizeof kb);
    core::secureWipe(k, sizeof k);
    SetInitVector(ivector);
}

void TCipher_Square::EncryptBlock(void* block) {
    auto* p = static_cast<uint8_t*>(block);
    uint32_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = core::getLE32(p + 4 * i);
    algorithms::square::encrypt(algorithms::schedule<SquareSchedule>(Context()).enc, b);
    for (int i = 0; i < 4; ++i) core::putLE32(p + 4 * i, b[i]);
}

void TCipher_Square::DecryptBlock(void* block) {
    auto* p = static_cast<uint8_t*>(block);
    uint32_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = core::getLE32(p + 4 * i);
    algorithms::square::decrypt(algorithms::schedule<SquareSchedule>(Context()).enc, b);
    for (int i = 0; i < 4; ++i) core::putLE32(p + 4 * i, b[i]);
}

}  // namespace cipher

namespace cipher {

void TCipher_Square::EncryptBlocks(uint8_t* p, size_t count) {
    const auto& k = algorithms::schedule<SquareSchedule>(Context()).enc;
    // Pairs go through encrypt2 and an odd last block through EncryptBlock; e.g. count = 5 makes
    // two paired calls and one single one.
    for (; count >= 2; count -= 2, p += 32) {
        uint32_t b[2][4];
        for (int i = 0; i < 8; ++i) b[i / 4][i % 4] = core::getLE32(p + 4 * i);
        algorithms::square::encrypt2(k, b);
        for (int i = 0; i < 8; ++i) core::putLE32(p + 4 * i, b[i / 4][i % 4]);
    }
    if (count) EncryptBlock(p);
}

void TCipher_Square::DecryptBlocks(uint8_t* p, size_t count) {
    // Decryption has no paired form, so blocks go one at a time, 16 bytes apart.
    for (; count; --count, p += 16) TCipher_Square::DecryptBlock(p);
}

}  // namespace cipher
