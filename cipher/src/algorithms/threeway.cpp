// 3-Way (J. Daemen, 1994): 96-bit block and key as three little-endian words, 11 rounds.
#include "cipher/block_ciphers.h"
#include "core/wipe.h"
#include "detail.h"

namespace cipher {
namespace {

constexpr int kRounds = 11;

// Thirty words, 120 bytes, matching the context size in ClassInfo. Each constant table has kRounds
// + 1 entries, one per round plus one for the final key addition.
struct ThreeWaySchedule {
    uint32_t enc[3];
    uint32_t dec[3];
    uint32_t rconEnc[12];
    uint32_t rconDec[12];
};
static_assert(sizeof(ThreeWaySchedule) == 120);

// The linear step: every word gains the rotations by 8 and 16 of the three words' sum and
// byte-shifted neighbours (the reference's thirteen-term form, factored).
inline void theta(uint32_t* a) {
    // c holds the XOR of all three words, rotated by 16 and by 8.
    uint32_t c = a[0] ^ a[1] ^ a[2];
    c = RotateLeft32(c, 16) ^ RotateLeft32(c, 8);
    const uint32_t b0 = (a[0] << 24) ^ (a[2] >> 8) ^ (a[1] << 8) ^ (a[0] >> 24);
    const uint32_t b1 = (a[1] << 24) ^ (a[0] >> 8) ^ (a[2] << 8) ^ (a[1] >> 24);
    a[0] ^= c ^ b0;
    a[1] ^= c ^ b1;
    a[2] ^= c ^ (b0 >> 16) ^ (b1 << 16);
}

// Reverses the order of all 96 bits.
void mu(uint32_t* a) {
    // t saves the old a[0] before it is overwritten; words 0 and 2 swap, and every word reverses
    // its bits.
    const uint32_t t = ReverseBits32(a[0]);
    a[0] = ReverseBits32(a[2]);
    a[1] = ReverseBits32(a[1]);
    a[2] = t;
}

void gammaStep(uint32_t* a) {
    // All three outputs are computed from the old words before any is stored; writing a[0] first
    // would change b1 and b2.
    const uint32_t b0 = a[0] ^ (a[1] | ~a[2]);
    const uint32_t b1 = a[1] ^ (a[2] | ~a[0]);
    const uint32_t b2 = a[2] ^ (a[0] | ~a[1]);
    a[0] = b0;
    a[1] = b1;
    a[2] = b2;
}

// A round applies theta, the first bit permutation, the nonlinear step, then the second
// permutation, which undoes the first one's rotation amounts in the other direction.
void rho(uint32_t* a) {
    theta(a);
    a[0] = RotateRight32(a[0], 10);  // pi 1
    a[2] = RotateLeft32(a[2], 1);
    gammaStep(a);
    a[0] = RotateLeft32(a[0], 1);  // pi 2
    a[2] = RotateRight32(a[2], 10);
}

// Fills kRounds + 1 = 12 values by doubling, reducing whenever bit 16 is set. From 0x0B0B this
// gives 0x1616, 0x2C2C, 0x5858, 0xB0B0, then 0x16160 ^ 0x11011 = 0x7171, so every value stays
// below 0x10000.
void roundConstants(uint32_t start, uint32_t* table) {
    for (int i = 0; i <= kRounds; ++i) {
        table[i] = start;
        start <<= 1;
        if (start & 0x10000) start ^= 0x11011;
    }
}

// Each round adds the key and a constant, in the high half of word 0 and the low bits of word 2,
// then applies rho. After the last round one more key and constant addition is followed by theta
// alone, without gamma.
void run(uint32_t* a, const uint32_t* k, const uint32_t* rcon) {
    for (int i = 0; i < kRounds; ++i) {
        a[0] ^= k[0] ^ (rcon[i] << 16);
        a[1] ^= k[1];
        a[2] ^= k[2] ^ rcon[i];
        rho(a);
    }
    a[0] ^= k[0] ^ (rcon[kRounds] << 16);
    a[1] ^= k[1];
    a[2] ^= k[2] ^ rcon[kRounds];
    theta(a);
}

// `N` blocks side by side, word i of block j in a[i][j]: the same steps as above with every
// operation applied across the blocks, which the compiler turns into vector instructions.
template <int N>
inline void thetaN(uint32_t (&a)[3][N]) {
    // Each lane is copied into x so the single-block theta can be reused unchanged.
    for (int j = 0; j < N; ++j) {
        uint32_t x[3] = {a[0][j], a[1][j], a[2][j]};
        theta(x);
        a[0][j] = x[0];
        a[1][j] = x[1];
        a[2][j] = x[2];
    }
}

template <int N>
void runN(uint32_t (&a)[3][N], const uint32_t* k, const uint32_t* rcon) {
    for (int i = 0; i < kRounds; ++i) {
        for (int j = 0; j < N; ++j) {
            a[0][j] ^= k[0] ^ (rcon[i] << 16);
            a[1][j] ^= k[1];
            a[2][j] ^= k[2] ^ rcon[i];
        }
        thetaN(a);
        for (int j = 0; j < N; ++j) {
            // This inlines rho's two permutations and the nonlinear step for lane j, in the same
            // order as rho.
            uint32_t a0 = RotateRight32(a[0][j], 10), a1 = a[1][j], a2 = RotateLeft32(a[2][j], 1);
            const uint32_t b0 = a0 ^ (a1 | ~a2), b1 = a1 ^ (a2 | ~a0), b2 = a2 ^ (a0 | ~a1);
            a[0][j] = RotateLeft32(b0, 1);
            a[1][j] = b1;
            a[2][j] = RotateRight32(b2, 10);
        }
    }
    for (int j = 0; j < N; ++j) {
        a[0][j] ^= k[0] ^ (rcon[kRounds] << 16);
        a[1][j] ^= k[1];
        a[2][j] ^= k[2] ^ rcon[kRounds];
    }
    thetaN(a);
}

// Whole groups of kLanes blocks side by side, the rest one by one. `reverse` applies mu
// before and after (decryption).
constexpr int kLanes = 8;

void runBlocks(uint8_t* b, size_t count, const uint32_t* k, const uint32_t* rcon, bool reverse) {
    // Each group covers 12 * kLanes = 96 bytes; e.g. count = 19 runs two groups of 8, then 3
    // blocks singly.
    for (; count >= kLanes; count -= kLanes, b += 12 * kLanes) {
        uint32_t a[3][kLanes];
        for (int j = 0; j < kLanes; ++j) {
            uint32_t w[3] = {core::getLE32(b + 12 * j), core::getLE32(b + 12 * j + 4), core::getLE32(b + 12 * j + 8)};
            // For decryption mu is applied to each block before it is spread across the lanes and
            // again after, as DecryptBlock does.
            if (reverse) mu(w);
            for (int i = 0; i < 3; ++i) a[i][j] = w[i];
        }
        runN(a, k, rcon);
        for (int j = 0; j < kLanes; ++j) {
            uint32_t w[3] = {a[0][j], a[1][j], a[2][j]};
            if (reverse) mu(w);
            for (int i = 0; i < 3; ++i) core::putLE32(b + 12 * j + 4 * i, w[i]);
        }
    }
    for (; count; --count, b += 12) {
        uint32_t a[3] = {core::getLE32(b), core::getLE32(b + 4), core::getLE32(b + 8)};
        if (reverse) mu(a);
        run(a, k, rcon);
        if (reverse) mu(a);
        for (int i = 0; i < 3; ++i) core::putLE32(b + 4 * i, a[i]);
    }
}

}  // namespace

// Known-answer bytes: the encryption of the block 00 01 02 .. under the raw key 00 01 02 .. of the
// class's maximum length.
constexpr uint8_t kSelfTest_TCipher_3Way[] = {0x7A, 0x13, 0x8B, 0x17, 0x03, 0x2B, 0x2F, 0x00, 0xDB, 0x92, 0x68, 0x75};

const TCipherClassInfo TCipher_3Way::ClassInfo =
    makeCipherClassInfo<TCipher_3Way>("TCipher_3Way", 12, 12, 120, kSelfTest_TCipher_3Way);

TCipher_3Way::TCipher_3Way(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher(&ClassInfo, std::move(protection)) {
    if (!key.empty()) InitKey(key);
}
TCipher_3Way::~TCipher_3Way() = default;

void TCipher_3Way::Init(const void* key, int size, const void* ivector) {
    ClipKeySize(size);
    auto& s = algorithms::schedule<ThreeWaySchedule>(Context());
    uint8_t k[12] = {};
    // A shorter key is zero-padded to 12 bytes before being read as three little-endian words.
    if (size > 0) std::memcpy(k, key, size_t(size));
    for (int i = 0; i < 3; ++i) s.enc[i] = core::getLE32(k + 4 * i);
    core::secureWipe(k, sizeof k);
    std::memcpy(s.dec, s.enc, sizeof s.dec);
    // The decryption key is theta and then mu of the encryption key, in that order, computed once
    // here.
    theta(s.dec);
    mu(s.dec);
    // Encryption and decryption use constant tables from different starting values, each with 12
    // entries.
    roundConstants(0x0B0B, s.rconEnc);
    roundConstants(0xB1B1, s.rconDec);
    SetInitVector(ivector);
}

void TCipher_3Way::EncryptBlock(void* block) {
    const auto& s = algorithms::schedule<ThreeWaySchedule>(Context());
    auto* b = static_cast<uint8_t*>(block);
    uint32_t a[3] = {core::getLE32(b), core::getLE32(b + 4), core::getLE32(b + 8)};
    run(a, s.enc, s.rconEnc);
    for (int i = 0; i < 3; ++i) core::putLE32(b + 4 * i, a[i]);
}

void TCipher_3Way::DecryptBlock(void* block) {
    const auto& s = algorithms::schedule<ThreeWaySchedule>(Context());
    auto* b = static_cast<uint8_t*>(block);
    uint32_t a[3] = {core::getLE32(b), core::getLE32(b + 4), core::getLE32(b + 8)};
    // Decryption runs the same forward rounds with the derived key and constants, wrapped in mu on
    // both sides.
    mu(a);
    run(a, s.dec, s.rconDec);
    mu(a);
    for (int i = 0; i < 3; ++i) core::putLE32(b + 4 * i, a[i]);
}

}  // namespace cipher

namespace cipher {

void TCipher_3Way::EncryptBlocks(uint8_t* blocks, size_t count) {
    const auto& s = algorithms::schedule<ThreeWaySchedule>(Context());
    // Gives the same bytes as calling EncryptBlock on each 12-byte block, with groups of kLanes
    // blocks processed side by side.
    runBlocks(blocks, count, s.enc, s.rconEnc, false);
}

void TCipher_3Way::DecryptBlocks(uint8_t* blocks, size_t count) {
    const auto& s = algorithms::schedule<ThreeWaySchedule>(Context());
    // The reverse flag makes runBlocks apply mu around each block, matching DecryptBlock.
    runBlocks(blocks, count, s.dec, s.rconDec, true);
}

}  // namespace cipher
