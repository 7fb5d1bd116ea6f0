// The library's two TEA variants. Both keep their cycle count in the object (16 to 32).
#include "cipher/block_ciphers.h"
#include "core/wipe.h"
#include "detail.h"

namespace cipher {
namespace {

// Added to sum once per cycle in encryption. Decryption starts sum at Rounds times this value,
// with wraparound mod 2^32, and subtracts it back.
constexpr uint32_t kDelta = 0x9E3779B9;

// The four 32-bit key words, read little-endian from the zero-padded key.
struct TeaSchedule {
    uint32_t k[4];
};

}  // namespace

// Known-answer bytes: the encryption of the block 00 01 02 .. under the raw key 00 01 02 .. of the
// class's maximum length.
constexpr uint8_t kSelfTest_TCipher_TEA[] = {0x60, 0xF3, 0xBA, 0xEB, 0xD2, 0x31, 0x75, 0xF7};
constexpr uint8_t kSelfTest_TCipher_TEAN[] = {0x43, 0x24, 0xA3, 0xA4, 0xCC, 0xDB, 0x2C, 0xB2};

const TCipherClassInfo TCipher_TEA::ClassInfo =
    makeCipherClassInfo<TCipher_TEA>("TCipher_TEA", 8, 16, 32, kSelfTest_TCipher_TEA);
const TCipherClassInfo TCipher_TEAN::ClassInfo =
    makeCipherClassInfo<TCipher_TEAN>("TCipher_TEAN", 8, 16, 32, kSelfTest_TCipher_TEAN);

TCipher_TEA::TCipher_TEA(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher(&ClassInfo, std::move(protection)) {
    if (!key.empty()) InitKey(key);
}
// Lets TCipher_TEAN share this Init and context layout under its own ClassInfo.
TCipher_TEA::TCipher_TEA(TCipherClass cls, std::shared_ptr<TProtection> protection)
    : TCipher(cls, std::move(protection)) {}
TCipher_TEA::~TCipher_TEA() = default;

TCipher_TEAN::TCipher_TEAN(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher_TEA(&ClassInfo, std::move(protection)) {
    if (!key.empty()) InitKey(key);
}

void TCipher_TEA::Init(const void* key, int size, const void* ivector) {
    ClipKeySize(size);
    // The clamp runs on every Init, so Rounds 0 becomes 16 and 40 becomes 32.
    if (Rounds < 16) Rounds = 16;
    if (Rounds > 32) Rounds = 32;
    auto& s = algorithms::schedule<TeaSchedule>(Context());
    uint8_t k[16] = {};
    // A key shorter than 16 bytes is padded with zeros, so key bytes 01 02 give s.k[0] =
    // 0x00000201.
    if (size > 0) std::memcpy(k, key, size_t(size));
    for (int i = 0; i < 4; ++i) s.k[i] = core::getLE32(k + 4 * i);
    core::secureWipe(k, sizeof k);
    SetInitVector(ivector);
}

void TCipher_TEA::EncryptBlock(void* block) {
    const uint32_t* k = algorithms::schedule<TeaSchedule>(Context()).k;
    auto* b = static_cast<uint8_t*>(block);
    uint32_t y = core::getLE32(b), z = core::getLE32(b + 4), sum = 0;
    // Each cycle raises sum first, then updates y from z with key words 0 and 1, then z from the
    // new y with key words 2 and 3.
    for (int i = 0; i < Rounds; ++i) {
        sum += kDelta;
        y += ((((z << 4) + k[0]) ^ z) + sum) ^ ((z >> 5) + k[1]);
        z += ((((y << 4) + k[2]) ^ y) + sum) ^ ((y >> 5) + k[3]);
    }
    core::putLE32(b, y);
    core::putLE32(b + 4, z);
}

void TCipher_TEA::DecryptBlock(void* block) {
    const uint32_t* k = algorithms::schedule<TeaSchedule>(Context()).k;
    auto* b = static_cast<uint8_t*>(block);
    // The starting sum equals the value after the last encryption cycle; the loop undoes the steps
    // in reverse, z before y.
    uint32_t y = core::getLE32(b), z = core::getLE32(b + 4), sum = uint32_t(Rounds) * kDelta;
    for (int i = 0; i < Rounds; ++i) {
        z -= ((((y << 4) + k[2]) ^ y) + sum) ^ ((y >> 5) + k[3]);
        y -= ((((z << 4) + k[0]) ^ z) + sum) ^ ((z >> 5) + k[1]);
        sum -= kDelta;
    }
    core::putLE32(b, y);
    core::putLE32(b + 4, z);
}

void TCipher_TEAN::EncryptBlock(void* block) {
    const uint32_t* k = algorithms::schedule<TeaSchedule>(Context()).k;
    auto* b = static_cast<uint8_t*>(block);
    uint32_t y = core::getLE32(b), z = core::getLE32(b + 4), sum = 0;
    for (int i = 0; i < Rounds; ++i) {
        // The key word depends on sum: y uses bits 0..1 before sum is raised, and z uses bits
        // 11..12 after. In the first cycle sum = 0, so y uses k[0].
        y += (((z << 4) ^ (z >> 5)) + (sum ^ z) + k[sum & 3]);
        sum += kDelta;
        z += (((y << 4) ^ (y >> 5)) + (sum ^ y) + k[(sum >> 11) & 3]);
    }
    core::putLE32(b, y);
    core::putLE32(b + 4, z);
}

void TCipher_TEAN::DecryptBlock(void* block) {
    const uint32_t* k = algorithms::schedule<TeaSchedule>(Context()).k;
    auto* b = static_cast<uint8_t*>(block);
    uint32_t y = core::getLE32(b), z = core::getLE32(b + 4), sum = uint32_t(Rounds) * kDelta;
    for (int i = 0; i < Rounds; ++i) {
        // Mirrors encryption backwards: z uses the current sum, then sum is lowered, and y uses
        // the lowered sum.
        z -= (((y << 4) ^ (y >> 5)) + (sum ^ y) + k[(sum >> 11) & 3]);
        sum -= kDelta;
        y -= (((z << 4) ^ (z >> 5)) + (sum ^ z) + k[sum & 3]);
    }
    core::putLE32(b, y);
    core::putLE32(b + 4, z);
}

}  // namespace cipher
