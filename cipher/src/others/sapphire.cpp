// A hash on the Sapphire II stream cipher (M. P. Johnson, 1995): every input byte passes
// through one encryption step; the digest bytes are taken from the cipher's last output
// while a fixed trailer (with the digest size and the bit count) is absorbed.
#include "cipher/others_hashes.h"
#include "detail.h"

namespace cipher {

const THashClassInfo THash_Sapphire320::ClassInfo =
    makeHashClassInfo<THash_Sapphire320>("THash_Sapphire320", 40, nullptr);
const THashClassInfo THash_Sapphire288::ClassInfo =
    makeHashClassInfo<THash_Sapphire288>("THash_Sapphire288", 36, nullptr);
const THashClassInfo THash_Sapphire256::ClassInfo =
    makeHashClassInfo<THash_Sapphire256>("THash_Sapphire256", 32, nullptr);
const THashClassInfo THash_Sapphire224::ClassInfo =
    makeHashClassInfo<THash_Sapphire224>("THash_Sapphire224", 28, nullptr);
const THashClassInfo THash_Sapphire192::ClassInfo =
    makeHashClassInfo<THash_Sapphire192>("THash_Sapphire192", 24, nullptr);
const THashClassInfo THash_Sapphire160::ClassInfo =
    makeHashClassInfo<THash_Sapphire160>("THash_Sapphire160", 20, nullptr);
const THashClassInfo THash_Sapphire128::ClassInfo =
    makeHashClassInfo<THash_Sapphire128>("THash_Sapphire128", 16, nullptr);

THash_Sapphire320::THash_Sapphire320(std::shared_ptr<TProtection> protection) : THash(std::move(protection)) {
    SetDigestBuffer(DigestBytes, sizeof DigestBytes);
}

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
    if (size == 0 || !data) return;
    Count += size;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) absorb(p[i]);
}

void THash_Sapphire320::Finish() {
    const size_t d = DigestSize();
    uint8_t x = uint8_t(d);
    for (int k = 255; k >= 0; --k) {
        x ^= uint8_t(k);
        absorb(x);
    }
    Count += 256;
    uint8_t z[40] = {};
    z[0] = 0x80;
    z[1] = 0x02;
    z[3] = uint8_t(d);
    z[4] = 1;
    z[5] = 3;
    z[6] = 5;
    z[7] = 7;
    z[8] = 11;
    core::putLE64(z + 9, Count << 3);
    for (size_t i = 0; i < d; ++i) {
        absorb(z[i]);
        DigestBytes[i] ^= LastCipher;
    }
    THash::Finish();
}

}  // namespace cipher
