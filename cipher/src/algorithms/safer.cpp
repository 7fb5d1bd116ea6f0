// SAFER K-40/K-64/K-128 and the strengthened SK variants (Massey), 64-bit block.
#include "cipher/block_ciphers.h"
#include "core/wipe.h"
#include "detail.h"

namespace cipher {
namespace {

// The exp/log tables of 45^i mod 257 are rebuilt on every Init, next to the subkeys.
struct SaferSchedule {
    uint8_t exp[256];
    uint8_t log[256];
    // EncryptBlock reads this array in 16-byte steps. Round r uses bytes 16r..16r+15, and the
    // final transformation uses the 8 bytes at 16*Rounds, which are the last ones written. With 13
    // rounds that is 8 + 16*13 = 216 bytes.
    uint8_t key[8 + 16 * 13];  // first subkey, then 16 bytes per round
};
// 768 is the context size every SAFER ClassInfo below gives.
static_assert(sizeof(SaferSchedule) <= 768);

// Used here only with n = 5 and n = 6.
inline uint8_t rol8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }
// Gives y = x + y and x = 2x + y mod 256; ipht undoes it. For example, x = 1 and y = 2 give y = 3
// and x = 4, and ipht takes 4, 3 back to 1, 2.
inline void pht(uint8_t& x, uint8_t& y) {
    y = uint8_t(y + x);
    x = uint8_t(x + y);
}
inline void ipht(uint8_t& x, uint8_t& y) {
    x = uint8_t(x - y);
    y = uint8_t(y - x);
}

}  // namespace

// Known-answer bytes: the encryption of the block 00 01 02 .. under the raw key 00 01 02 .. of the
// class's maximum length.
constexpr uint8_t kSelfTest_TCipher_SAFER[] = {0x51, 0x1E, 0x4D, 0x5D, 0x8D, 0x70, 0xB3, 0x7E};
constexpr uint8_t kSelfTest_TCipher_SAFER_K40[] = {0xD4, 0x8D, 0x9D, 0x11, 0xB0, 0x89, 0x42, 0x41};
constexpr uint8_t kSelfTest_TCipher_SAFER_SK40[] = {0x72, 0x63, 0x85, 0x50, 0x03, 0xC1, 0x65, 0x65};
constexpr uint8_t kSelfTest_TCipher_SAFER_K64[] = {0x53, 0x3F, 0x0C, 0xD7, 0xCC, 0xC6, 0xDD, 0xF6};
constexpr uint8_t kSelfTest_TCipher_SAFER_SK64[] = {0xCA, 0xCE, 0x36, 0x65, 0xF2, 0x01, 0xE0, 0x48};
constexpr uint8_t kSelfTest_TCipher_SAFER_K128[] = {0x4D, 0x79, 0x1D, 0xB2, 0x8D, 0x72, 0x4E, 0x55};
// TCipher_SAFER with its 16-byte maximum key picks SK128 in Init, so its known answer equals
// SK128's.
constexpr uint8_t kSelfTest_TCipher_SAFER_SK128[] = {0x51, 0x1E, 0x4D, 0x5D, 0x8D, 0x70, 0xB3, 0x7E};

const TCipherClassInfo TCipher_SAFER::ClassInfo =
    makeCipherClassInfo<TCipher_SAFER>("TCipher_SAFER", 8, 16, 768, kSelfTest_TCipher_SAFER);
const TCipherClassInfo TCipher_SAFER_K40::ClassInfo =
    makeCipherClassInfo<TCipher_SAFER_K40>("TCipher_SAFER_K40", 8, 5, 768, kSelfTest_TCipher_SAFER_K40);
const TCipherClassInfo TCipher_SAFER_SK40::ClassInfo =
    makeCipherClassInfo<TCipher_SAFER_SK40>("TCipher_SAFER_SK40", 8, 5, 768, kSelfTest_TCipher_SAFER_SK40);
const TCipherClassInfo TCipher_SAFER_K64::ClassInfo =
    makeCipherClassInfo<TCipher_SAFER_K64>("TCipher_SAFER_K64", 8, 8, 768, kSelfTest_TCipher_SAFER_K64);
const TCipherClassInfo TCipher_SAFER_SK64::ClassInfo =
    makeCipherClassInfo<TCipher_SAFER_SK64>("TCipher_SAFER_SK64", 8, 8, 768, kSelfTest_TCipher_SAFER_SK64);
const TCipherClassInfo TCipher_SAFER_K128::ClassInfo =
    makeCipherClassInfo<TCipher_SAFER_K128>("TCipher_SAFER_K128", 8, 16, 768, kSelfTest_TCipher_SAFER_K128);
const TCipherClassInfo TCipher_SAFER_SK128::ClassInfo =
    makeCipherClassInfo<TCipher_SAFER_SK128>("TCipher_SAFER_SK128", 8, 16, 768, kSelfTest_TCipher_SAFER_SK128);

TCipher_SAFER::TCipher_SAFER(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher(&ClassInfo, std::move(protection)) {
    if (!key.empty()) InitKey(key);
}
// Takes the class info from the caller and sets no key, so derived classes can pass their own
// ClassInfo.
TCipher_SAFER::TCipher_SAFER(TCipherClass cls, std::shared_ptr<TProtection> protection)
    : TCipher(cls, std::move(protection)) {}
TCipher_SAFER::~TCipher_SAFER() = default;

// Each generated class gets a key constructor and an Init that fixes the variant to V.
#define WARDEN_SAFER_CLASS(Name, Base, V)                                                      \
    Name::Name(std::string_view key, std::shared_ptr<TProtection> protection)                  \
        : Base(&ClassInfo, std::move(protection)) {                                            \
        if (!key.empty()) InitKey(key);                                                        \
    }                                                                                          \
    void Name::Init(const void* key, int size, const void* ivector) { InitVariant(key, size, ivector, V); }

WARDEN_SAFER_CLASS(TCipher_SAFER_K40, TCipher_SAFER, K40)
WARDEN_SAFER_CLASS(TCipher_SAFER_SK40, TCipher_SAFER_K40, SK40)
WARDEN_SAFER_CLASS(TCipher_SAFER_K64, TCipher_SAFER, K64)
WARDEN_SAFER_CLASS(TCipher_SAFER_SK64, TCipher_SAFER_K64, SK64)
WARDEN_SAFER_CLASS(TCipher_SAFER_K128, TCipher_SAFER, K128)
WARDEN_SAFER_CLASS(TCipher_SAFER_SK128, TCipher_SAFER_K128, SK128)
#undef WARDEN_SAFER_CLASS

void TCipher_SAFER::Init(const void* key, int size, const void* ivector) {
    // the strengthened variant chosen by the key length
    const int n = size < 0 ? 0 : size;
    // Key length 0..5 gives SK40, 6..8 gives SK64, and 9 or more gives SK128. For example, a
    // 7-byte key gives SK64.
    InitVariant(key, size, ivector, n > 8 ? SK128 : n > 5 ? SK64 : SK40);
}

void TCipher_SAFER::InitVariant(const void* key, int size, const void* ivector, Variant variant) {
    ClipKeySize(size);
    CurrentVariant = variant;
    const bool bits40 = variant == K40 || variant == SK40;
    const bool bits64 = variant == K64 || variant == SK64;
    const bool strengthened = variant >= SK40;
    // A round count from 4 to 13 is kept. Any other count becomes 5, 6 or 10 according to key
    // width, and the 13 cap matches the room in SaferSchedule::key.
    if (Rounds < 4 || Rounds > 13) Rounds = bits40 ? 5 : bits64 ? 6 : 10;

    auto& s = algorithms::schedule<SaferSchedule>(Context());
    // e runs through 45^i mod 257. The one value 256 is stored as 0 by the mask, so exp[128] is 0
    // and log[0] is 128.
    unsigned e = 1;
    for (int i = 0; i < 256; ++i) {
        s.exp[i] = uint8_t(e & 0xFF);
        s.log[e & 0xFF] = uint8_t(i);
        e = e * 45 % 257;
    }

    const auto* k = static_cast<const uint8_t*>(key);
    uint8_t ka[9] = {}, kb[9] = {};
    // At most 8 bytes go to ka; the rest of ka stays zero.
    const int first = size < 8 ? size : 8;
    if (first > 0) std::memcpy(ka, k, size_t(first));
    // For 40-bit keys, bytes 5..8 are derived from the first five, and kb equals ka.
    if (bits40) {
        ka[5] = ka[0] ^ ka[2] ^ 0x81;
        ka[6] = ka[0] ^ ka[3] ^ ka[4] ^ 0x42;
        ka[7] = ka[1] ^ ka[2] ^ ka[4] ^ 0x24;
        ka[8] = ka[1] ^ ka[3] ^ 0x18;
        std::memcpy(kb, ka, 9);
    } else {
        // Key bytes 9..16 feed kb. A key of 8 bytes or fewer makes kb a copy of ka.
        if (size <= 8)
            std::memcpy(kb, ka, 8);
        else
            std::memcpy(kb, k + 8, size_t(size - 8 < 8 ? size - 8 : 8));
        // The ninth byte of each half is the XOR of its first eight.
        ka[8] = kb[8] = 0;
        for (int j = 0; j < 8; ++j) {
            ka[8] ^= ka[j];
            kb[8] ^= kb[j];
        }
    }

    uint8_t* out = s.key;
    std::memcpy(out, kb, 8);
    out += 8;
    // ka gets an extra rotate by 5 before the per-round rotations by 6 that both halves receive.
    for (int j = 0; j < 9; ++j) ka[j] = rol8(ka[j], 5);
    for (int r = 1; r <= Rounds; ++r) {
        for (int j = 0; j < 9; ++j) {
            ka[j] = rol8(ka[j], 6);
            kb[j] = rol8(kb[j], 6);
        }
        for (int j = 0; j < 8; ++j) {
            // Strengthened variants pick bytes cyclically from all nine, shifting by two per
            // round. For example, r = 4 and j = 7 take ka[(7 + 7) % 9] = ka[5]. Each byte gets a
            // bias exp[exp[18r + j + 1]]; for r = 1 and j = 0 that is exp[exp[19]].
            const uint8_t a = strengthened ? ka[(j + 2 * r - 1) % 9] : ka[j];
            *out++ = uint8_t(a + s.exp[s.exp[(18 * r + j + 1) & 0xFF]]);
        }
        for (int j = 0; j < 8; ++j) {
            const uint8_t b = strengthened ? kb[(j + 2 * r) % 9] : kb[j];
            *out++ = uint8_t(b + s.exp[s.exp[(18 * r + j + 10) & 0xFF]]);
        }
    }
    core::secureWipe(ka, sizeof ka);
    core::secureWipe(kb, sizeof kb);
    SetInitVector(ivector);
}

// Each round mixes with XOR/add in the pattern a, d, e, h by XOR and the rest by add. It then
// applies exp or log, mixes the second 8 subkey bytes in the opposite way, and runs three PHT
// layers followed by a byte exchange.
void TCipher_SAFER::EncryptBlock(void* block) {
    const auto& s = algorithms::schedule<SaferSchedule>(Context());
    auto* x = static_cast<uint8_t*>(block);
    uint8_t a = x[0], b = x[1], c = x[2], d = x[3], e = x[4], f = x[5], g = x[6], h = x[7];
    const uint8_t* k = s.key;
    for (int r = 0; r < Rounds; ++r, k += 16) {
        a ^= k[0]; b = uint8_t(b + k[1]); c = uint8_t(c + k[2]); d ^= k[3];
        e ^= k[4]; f = uint8_t(f + k[5]); g = uint8_t(g + k[6]); h ^= k[7];
        a = uint8_t(s.exp[a] + k[8]); b = s.log[b] ^ k[9]; c = s.log[c] ^ k[10]; d = uint8_t(s.exp[d] + k[11]);
        e = uint8_t(s.exp[e] + k[12]); f = s.log[f] ^ k[13]; g = s.log[g] ^ k[14]; h = uint8_t(s.exp[h] + k[15]);
        pht(a, b); pht(c, d); pht(e, f); pht(g, h);
        pht(a, c); pht(e, g); pht(b, d); pht(f, h);
        pht(a, e); pht(b, f); pht(c, g); pht(d, h);
        // After this, b, e and c hold the old e, c and b, and d, f and g hold the old f, g and d.
        uint8_t t = b; b = e; e = c; c = t;
        t = d; d = f; f = g; g = t;
    }
    a ^= k[0]; b = uint8_t(b + k[1]); c = uint8_t(c + k[2]); d ^= k[3];
    e ^= k[4]; f = uint8_t(f + k[5]); g = uint8_t(g + k[6]); h ^= k[7];
    x[0] = a; x[1] = b; x[2] = c; x[3] = d; x[4] = e; x[5] = f; x[6] = g; x[7] = h;
}

void TCipher_SAFER::DecryptBlock(void* block) {
    const auto& s = algorithms::schedule<SaferSchedule>(Context());
    auto* x = static_cast<uint8_t*>(block);
    uint8_t a = x[0], b = x[1], c = x[2], d = x[3], e = x[4], f = x[5], g = x[6], h = x[7];
    // Decryption peels the final transformation first and then walks the rounds backwards, with
    // every XOR, add and table step inverted.
    const uint8_t* k = s.key + 16 * Rounds;  // the output transformation's subkey
    a ^= k[0]; b = uint8_t(b - k[1]); c = uint8_t(c - k[2]); d ^= k[3];
    e ^= k[4]; f = uint8_t(f - k[5]); g = uint8_t(g - k[6]); h ^= k[7];
    for (int r = Rounds - 1; r >= 0; --r) {
        k = s.key + 16 * r;
        uint8_t t = e; e = b; b = c; c = t;
        t = f; f = d; d = g; g = t;
        ipht(a, e); ipht(b, f); ipht(c, g); ipht(d, h);
        ipht(a, c); ipht(e, g); ipht(b, d); ipht(f, h);
        ipht(a, b); ipht(c, d); ipht(e, f); ipht(g, h);
        // log undoes exp and exp undoes log, so each byte reverses the table choice encryption
        // made for its position.
        a = s.log[uint8_t(a - k[8])]; b = s.exp[b ^ k[9]]; c = s.exp[c ^ k[10]]; d = s.log[uint8_t(d - k[11])];
        e = s.log[uint8_t(e - k[12])]; f = s.exp[f ^ k[13]]; g = s.exp[g ^ k[14]]; h = s.log[uint8_t(h - k[15])];
        a ^= k[0]; b = uint8_t(b - k[1]); c = uint8_t(c - k[2]); d ^= k[3];
        e ^= k[4]; f = uint8_t(f - k[5]); g = uint8_t(g - k[6]); h ^= k[7];
    }
    x[0] = a; x[1] = b; x[2] = c; x[3] = d; x[4] = e; x[5] = f; x[6] = g; x[7] = h;
}

}  // namespace cipher
