// Q128: 128-bit block and key, 16 rounds over the 1024-word table of tables.cpp.
#include "cipher/block_ciphers.h"
#include "core/wipe.h"
#include "detail.h"
#include "tables.h"

namespace cipher {
namespace {

using algorithms::tables::kQ128;

// Sixteen rounds of four 32-bit subkeys each. Init fills the array in full, and both block methods
// index it by round number.
struct Q128Schedule {
    uint32_t k[16][4];
};
// The 256 bytes are the context size that ClassInfo below passes to makeCipherClassInfo.
static_assert(sizeof(Q128Schedule) == 256);

}  // namespace

// Known-answer bytes: the encryption of the block 00 01 02 .. under the raw key 00 01 02 .. of the
// class's maximum length.
constexpr uint8_t kSelfTest_TCipher_Q128[] = {
    0x9D, 0x74, 0xEE, 0xA9, 0x79, 0xFF, 0xB8, 0x75, 0x1E, 0x84, 0xD4, 0x4A,
    0xA8, 0x4F, 0x70, 0x56,
};

const TCipherClassInfo TCipher_Q128::ClassInfo =
    makeCipherClassInfo<TCipher_Q128>("TCipher_Q128", 16, 16, 256, kSelfTest_TCipher_Q128);

// An empty key skips InitKey, so the schedule is filled only by a later Init.
TCipher_Q128::TCipher_Q128(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher(&ClassInfo, std::move(protection)) {
    if (!key.empty()) InitKey(key);
}
TCipher_Q128::~TCipher_Q128() = default;

// The key is zero-padded to 16 bytes and read as four little-endian words. These are mixed 19
// times, and the state after iterations 4 to 19 becomes subkeys 0 to 15. For example, it = 4 fills
// k[0] and it = 19 fills k[15]; the first three iterations only stir the key.
void TCipher_Q128::Init(const void* key, int size, const void* ivector) {
    ClipKeySize(size);
    auto& s = algorithms::schedule<Q128Schedule>(Context());
    uint8_t kb[16] = {};
    if (size > 0) std::memcpy(kb, key, size_t(size));
    uint32_t x0 = core::getLE32(kb), x1 = core::getLE32(kb + 4), x2 = core::getLE32(kb + 8),
             x3 = core::getLE32(kb + 12);
    core::secureWipe(kb, sizeof kb);
    for (int it = 1; it <= 19; ++it) {
        // Each step XORs the next word with the table entry chosen by the low 10 bits (0..1023) of
        // the previous word. It then rotates that word right by 10 so that later iterations index
        // with other bits.
        x1 ^= kQ128[x0 & 1023];
        x0 = RotateRight32(x0, 10);
        x2 ^= kQ128[x1 & 1023];
        x1 = RotateRight32(x1, 10);
        x3 ^= kQ128[x2 & 1023];
        x2 = RotateRight32(x2, 10);
        x0 ^= kQ128[x3 & 1023];
        x3 = RotateRight32(x3, 10);
        if (it >= 4) {
            s.k[it - 4][0] = x0;
            s.k[it - 4][1] = x1;
            s.k[it - 4][2] = x2;
            s.k[it - 4][3] = x3;
        }
    }
    x0 = x1 = x2 = x3 = 0;
    SetInitVector(ivector);
}

// A round chains the words: a depends on w0, bb on a, c on bb, and the new w0 on c. Each table
// index is taken before the rotate-left by 10.
void TCipher_Q128::EncryptBlock(void* block) {
    const auto& s = algorithms::schedule<Q128Schedule>(Context());
    auto* b = static_cast<uint8_t*>(block);
    uint32_t w0 = core::getLE32(b), w1 = core::getLE32(b + 4), w2 = core::getLE32(b + 8),
             w3 = core::getLE32(b + 12);
    for (int r = 0; r < 16; ++r) {
        const uint32_t* k = s.k[r];
        const uint32_t a = w1 ^ (kQ128[w0 & 1023] + k[0]);
        const uint32_t bb = w2 ^ (kQ128[a & 1023] + k[1]);
        const uint32_t c = w3 ^ (kQ128[bb & 1023] + k[2]);
        w0 = RotateLeft32(w0, 10) ^ (kQ128[c & 1023] + k[3]);
        w1 = RotateLeft32(a, 10);
        w2 = RotateLeft32(bb, 10);
        w3 = RotateLeft32(c, 10);
    }
    core::putLE32(b, w0);
    core::putLE32(b + 4, w1);
    core::putLE32(b + 8, w2);
    core::putLE32(b + 12, w3);
}

// Rounds run from 15 down to 0. Rotating right by 10 recovers a, bb and c, which gives back the
// old w0 first. w3, w2 and w1 are then rebuilt from the entries that encryption XORed into them.
// w1 needs x0, so x0 must be computed before w1.
void TCipher_Q128::DecryptBlock(void* block) {
    const auto& s = algorithms::schedule<Q128Schedule>(Context());
    auto* b = static_cast<uint8_t*>(block);
    uint32_t w0 = core::getLE32(b), w1 = core::getLE32(b + 4), w2 = core::getLE32(b + 8),
             w3 = core::getLE32(b + 12);
    for (int r = 15; r >= 0; --r) {
        const uint32_t* k = s.k[r];
        const uint32_t c = RotateRight32(w3, 10);
        const uint32_t bb = RotateRight32(w2, 10);
        const uint32_t a = RotateRight32(w1, 10);
        const uint32_t x0 = RotateRight32(w0 ^ (kQ128[c & 1023] + k[3]), 10);
        w3 = c ^ (kQ128[bb & 1023] + k[2]);
        w2 = bb ^ (kQ128[a & 1023] + k[1]);
        w1 = a ^ (kQ128[x0 & 1023] + k[0]);
        w0 = x0;
    }
    core::putLE32(b, w0);
    core::putLE32(b + 4, w1);
    core::putLE32(b + 8, w2);
    core::putLE32(b + 12, w3);
}

}  // namespace cipher
