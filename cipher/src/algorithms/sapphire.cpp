// A hash on the Sapphire II stream cipher (M. P. Johnson, 1995): every input byte passes
// through one encryption step; the digest bytes are taken from the cipher's last output
// while a fixed trailer (with the digest size and the bit count) is absorbed.
#include "cipher/hash_functions.h"
#include "core/wipe.h"
#include "detail.h"

namespace cipher {

// Known-answer bytes: the digest of "abc".
constexpr uint8_t kSelfTest_THash_Sapphire128[] = {
    0x95, 0xF1, 0xEF, 0xE4, 0x9F, 0x22, 0x3B, 0x5B, 0xC9, 0xDB, 0x58, 0xDB,
    0xB3, 0xFB, 0xC0, 0xCE,
};
constexpr uint8_t kSelfTest_THash_Sapphire160[] = {
    0x5E, 0xA3, 0x3E, 0xBB, 0xF5, 0xD6, 0xFD, 0x2C, 0xC3, 0x6D, 0x24, 0xA7,
    0x87, 0x91, 0xF1, 0x3C, 0x93, 0x0C, 0x6C, 0x95,
};
constexpr uint8_t kSelfTest_THash_Sapphire192[] = {
    0x32, 0x1D, 0x49, 0x96, 0xE4, 0xA2, 0xFE, 0x51, 0x3D, 0xA4, 0xD1, 0x2C,
    0x82, 0x2C, 0xCB, 0x8E, 0x55, 0x46, 0xE7, 0x48, 0x3D, 0xB3, 0xFC, 0x29,
};
constexpr uint8_t kSelfTest_THash_Sapphire224[] = {
    0xBA, 0x5E, 0xD4, 0xD9, 0xE3, 0xA3, 0xAD, 0xCC, 0x82, 0xE5, 0x54, 0x39,
    0x9A, 0xA1, 0xD6, 0x3D, 0xEF, 0x09, 0xA7, 0x67, 0x79, 0x7E, 0xC5, 0xDC,
    0x22, 0x06, 0x86, 0xA6,
};
constexpr uint8_t kSelfTest_THash_Sapphire256[] = {
    0xCF, 0x95, 0xEB, 0x50, 0xC4, 0xD7, 0x68, 0xEA, 0x3C, 0x9E, 0x8E, 0x85,
    0x6D, 0x4B, 0xC5, 0x85, 0xBB, 0x6C, 0xA2, 0x90, 0x88, 0x30, 0x44, 0x79,
    0xCE, 0xCA, 0xFF, 0x43, 0xE8, 0x50, 0xFD, 0xD0,
};
constexpr uint8_t kSelfTest_THash_Sapphire288[] = {
    0x22, 0x21, 0x09, 0xE0, 0xF8, 0x4C, 0x7C, 0x34, 0xF8, 0x6C, 0x9E, 0xE7,
    0x35, 0x34, 0xFC, 0xA6, 0x25, 0x02, 0x67, 0x4D, 0xBF, 0x89, 0xD2, 0xDE,
    0x5E, 0xEB, 0xCE, 0xAA, 0x68, 0xAE, 0x96, 0xC7, 0x11, 0x35, 0xDE, 0x0D,
};
constexpr uint8_t kSelfTest_THash_Sapphire320[] = {
    0xDA, 0x8B, 0x07, 0xA2, 0xCF, 0x5A, 0xB6, 0xA0, 0x02, 0xD6, 0x09, 0xFA,
    0x65, 0x86, 0x51, 0xA2, 0x33, 0x8E, 0x60, 0x38, 0x88, 0x79, 0x7E, 0xB4,
    0xF2, 0x98, 0xA7, 0x72, 0x14, 0xD8, 0x7E, 0x3C, 0x70, 0x7A, 0x05, 0xB3,
    0x8B, 0xFD, 0x9B, 0x2C,
};

// Each digest size in bytes is the bit number in the name divided by 8, from 40 down to 16.
const THashClassInfo THash_Sapphire320::ClassInfo =
    makeHashClassInfo<THash_Sapphire320>("THash_Sapphire320", 40, kSelfTest_THash_Sapphire320);
const THashClassInfo THash_Sapphire288::ClassInfo =
    makeHashClassInfo<THash_Sapphire288>("THash_Sapphire288", 36, kSelfTest_THash_Sapphire288);
const THashClassInfo THash_Sapphire256::ClassInfo =
    makeHashClassInfo<THash_Sapphire256>("THash_Sapphire256", 32, kSelfTest_THash_Sapphire256);
const THashClassInfo THash_Sapphire224::ClassInfo =
    makeHashClassInfo<THash_Sapphire224>("THash_Sapphire224", 28, kSelfTest_THash_Sapphire224);
const THashClassInfo THash_Sapphire192::ClassInfo =
    makeHashClassInfo<THash_Sapphire192>("THash_Sapphire192", 24, kSelfTest_THash_Sapphire192);
const THashClassInfo THash_Sapphire160::ClassInfo =
    makeHashClassInfo<THash_Sapphire160>("THash_Sapphire160", 20, kSelfTest_THash_Sapphire160);
const THashClassInfo THash_Sapphire128::ClassInfo =
    makeHashClassInfo<THash_Sapphire128>("THash_Sapphire128", 16, kSelfTest_THash_Sapphire128);

// The base class is pointed at DigestBytes as the digest output.
THash_Sapphire320::THash_Sapphire320(std::shared_ptr<TProtection> protection) : THash(std::move(protection)) {
    SetDigestBuffer(DigestBytes, sizeof DigestBytes);
}

THash_Sapphire320::~THash_Sapphire320() {
    core::secureWipe(Cards, sizeof Cards);
    core::secureWipe(DigestBytes, sizeof DigestBytes);
    Rotor = Ratchet = Avalanche = LastPlain = LastCipher = 0;
}

// The five counters start at fixed values, and the same values reappear in the trailer at Finish.
// The card deck starts reversed, with Cards[0] = 255.
void THash_Sapphire320::Init() {
    std::memset(DigestBytes, 0, sizeof DigestBytes);
    Count = 0;
    Rotor = 1;
    Ratchet = 3;
    Avalanche = 5;
    LastPlain = 7;
    LastCipher = 11;
    for (int i = 0; i < 256; ++i) Cards[i] = uint8_t(255 - i);
    THash::Init();
}

// One Sapphire step. Four cards are rotated among the positions LastCipher, Ratchet, LastPlain and
// Rotor. The cipher byte c is kept only as LastCipher, which feeds the next step.
void THash_Sapphire320::absorb(uint8_t b) noexcept {
    Ratchet = uint8_t(Ratchet + Cards[Rotor]);
    Rotor = uint8_t(Rotor + 1);
    const uint8_t t = Cards[LastCipher];
    Cards[LastCipher] = Cards[Ratchet];
    Cards[Ratchet] = Cards[LastPlain];
    Cards[LastPlain] = Cards[Rotor];
    Cards[Rotor] = t;
    Avalanche = uint8_t(Avalanche + Cards[t]);
    const uint8_t x = uint8_t(Cards[LastPlain] + Cards[LastCipher] + Cards[Avalanche]);
    const uint8_t c = b ^ Cards[uint8_t(Cards[Ratchet] + Cards[Rotor])] ^ Cards[Cards[x]];
    LastPlain = b;
    LastCipher = c;
}

void THash_Sapphire320::Update(const void* data, size_t size) {
    // Null or empty input changes nothing, Count included.
    if (size == 0 || !data) return;
    Count += size;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) absorb(p[i]);
}

// Absorbs 256 bytes, where x starts at the digest size and is XORed with 255 down to 0. For d =
// 16, the first two bytes are 16 ^ 255 = 239 and 239 ^ 254 = 17.
void THash_Sapphire320::Finish() {
    const size_t d = DigestSize();
    uint8_t x = uint8_t(d);
    // the finishing bytes are absorbed like data, so they count too
    for (int k = 255; k >= 0; --k) {
        x ^= uint8_t(k);
        Update(&x, 1);
    }
    uint8_t z[40] = {};
    z[0] = 0x80;
    z[1] = 0x02;
    z[3] = uint8_t(d);
    z[4] = 1;
    z[5] = 3;
    z[6] = 5;
    z[7] = 7;
    z[8] = 11;
    // The bit count covers the 256 finishing bytes as well. It takes z[9..16], so a 16-byte digest
    // absorbs only its first seven bytes.
    core::putLE64(z + 9, Count << 3);
    // Only the first d trailer bytes are absorbed. After each one, the cipher output is folded
    // into a digest byte; DigestBytes was zeroed in Init, so each byte ends as that output.
    for (size_t i = 0; i < d; ++i) {
        Update(&z[i], 1);
        DigestBytes[i] ^= LastCipher;
    }
    THash::Finish();
}

}  // namespace cipher
