// Blowfish with unrolled rounds and a whole-block path for the chaining modes.
#include "cipher/blowfish.h"

#include <cstring>

#include "core/bytes.h"
#include "core/wipe.h"

namespace cipher {

namespace {

#include "blowfish_tables.inc"

constexpr int kSWords = 4 * 256;
constexpr int kPWords = 18;

// Known-answer bytes: the ciphertexts of four published test vectors (key / plaintext):
// 0000000000000000 / 0000000000000000, FFFFFFFFFFFFFFFF / FFFFFFFFFFFFFFFF,
// 3000000000000000 / 1000000000000001, 1111111111111111 / 1111111111111111.
constexpr uint8_t kSelfTest[32] = {0x4E, 0xF9, 0x97, 0x45, 0x61, 0x98, 0xDD, 0x78, 0x51, 0x86, 0x6F,
                                   0xD5, 0xB8, 0x5E, 0xCB, 0x8A, 0x7D, 0x85, 0x6F, 0x9A, 0x61, 0x30,
                                   0x63, 0xF2, 0x24, 0x66, 0xDD, 0x87, 0x8B, 0x96, 0x3C, 0x9D};

#define BF_F(x) \
    (((S[(x) >> 24] + S[256 + (((x) >> 16) & 0xFF)]) ^ S[512 + (((x) >> 8) & 0xFF)]) + S[768 + ((x) & 0xFF)])

inline void encryptLR(const uint32_t* __restrict S, const uint32_t* __restrict P, uint32_t& lOut, uint32_t& rOut) {
    uint32_t l = lOut, r = rOut;
    l ^= P[0];
    r ^= BF_F(l) ^ P[1];
    l ^= BF_F(r) ^ P[2];
    r ^= BF_F(l) ^ P[3];
    l ^= BF_F(r) ^ P[4];
    r ^= BF_F(l) ^ P[5];
    l ^= BF_F(r) ^ P[6];
    r ^= BF_F(l) ^ P[7];
    l ^= BF_F(r) ^ P[8];
    r ^= BF_F(l) ^ P[9];
    l ^= BF_F(r) ^ P[10];
    r ^= BF_F(l) ^ P[11];
    l ^= BF_F(r) ^ P[12];
    r ^= BF_F(l) ^ P[13];
    l ^= BF_F(r) ^ P[14];
    r ^= BF_F(l) ^ P[15];
    l ^= BF_F(r) ^ P[16];
    r ^= P[17];
    lOut = r;
    rOut = l;
}

inline void decryptLR(const uint32_t* __restrict S, const uint32_t* __restrict P, uint32_t& lOut, uint32_t& rOut) {
    uint32_t l = lOut, r = rOut;
    l ^= P[17];
    r ^= BF_F(l) ^ P[16];
    l ^= BF_F(r) ^ P[15];
    r ^= BF_F(l) ^ P[14];
    l ^= BF_F(r) ^ P[13];
    r ^= BF_F(l) ^ P[12];
    l ^= BF_F(r) ^ P[11];
    r ^= BF_F(l) ^ P[10];
    l ^= BF_F(r) ^ P[9];
    r ^= BF_F(l) ^ P[8];
    l ^= BF_F(r) ^ P[7];
    r ^= BF_F(l) ^ P[6];
    l ^= BF_F(r) ^ P[5];
    r ^= BF_F(l) ^ P[4];
    l ^= BF_F(r) ^ P[3];
    r ^= BF_F(l) ^ P[2];
    l ^= BF_F(r) ^ P[1];
    r ^= P[0];
    lOut = r;
    rOut = l;
}

#undef BF_F

inline uint32_t load(const uint8_t* p) { return core::getBE32(p); }
inline void store(uint8_t* p, uint32_t v) { core::putBE32(p, v); }

}  // namespace

const TCipherClassInfo TCipher_Blowfish::ClassInfo =
    makeCipherClassInfo<TCipher_Blowfish>("TCipher_Blowfish", 8, 56, 4168, kSelfTest);

TCipher_Blowfish::TCipher_Blowfish(std::string_view key, std::shared_ptr<TProtection> protection)
    : TCipher(&ClassInfo, std::move(protection)) {
    if (!key.empty()) InitKey(key);
}

TCipher_Blowfish::~TCipher_Blowfish() = default;

void TCipher_Blowfish::Init(const void* key, int size, const void* ivector) {
    ClipKeySize(size);
    if (size == 0 || !key) RaiseKeyLength(1);
    auto* S = reinterpret_cast<uint32_t*>(Context());
    uint32_t* P = S + kSWords;
    std::memcpy(S, kInitS, sizeof kInitS);
    std::memcpy(P, kInitP, sizeof kInitP);
    const auto* k = static_cast<const uint8_t*>(key);
    int j = 0;
    for (int i = 0; i < kPWords; ++i) {
        uint32_t w = 0;
        for (int b = 0; b < 4; ++b) {
            w = (w << 8) | k[j];
            if (++j == size) j = 0;
        }
        P[i] ^= w;
    }
    uint32_t l = 0, r = 0;
    for (int i = 0; i < kPWords; i += 2) {
        encryptLR(S, P, l, r);
        P[i] = l;
        P[i + 1] = r;
    }
    for (int i = 0; i < kSWords; i += 2) {
        encryptLR(S, P, l, r);
        S[i] = l;
        S[i + 1] = r;
    }
    l = r = 0;
    SetInitVector(ivector);
}

void TCipher_Blowfish::EncryptBlock(void* block) {
    const auto* S = reinterpret_cast<const uint32_t*>(Context());
    auto* b = static_cast<uint8_t*>(block);
    uint32_t l = load(b), r = load(b + 4);
    encryptLR(S, S + kSWords, l, r);
    store(b, l);
    store(b + 4, r);
}

void TCipher_Blowfish::DecryptBlock(void* block) {
    const auto* S = reinterpret_cast<const uint32_t*>(Context());
    auto* b = static_cast<uint8_t*>(block);
    uint32_t l = load(b), r = load(b + 4);
    decryptLR(S, S + kSWords, l, r);
    store(b, l);
    store(b + 4, r);
}

void TCipher_Blowfish::CodeBlocks(TCipherMode mode, bool decrypt, const uint8_t* src, uint8_t* dst,
                                  size_t count) {
    const auto* S = reinterpret_cast<const uint32_t*>(Context());
    const uint32_t* P = S + kSWords;
    // The feedback is kept as two big-endian words, the block's own order, so the XOR with
    // the feedback happens on words.
    uint8_t* F = FeedbackBuffer();
    uint32_t fl = load(F), fr = load(F + 4);
    switch (mode) {
    case cmCTS:
        if (!decrypt) {
            for (; count; --count, src += 8, dst += 8) {
                uint32_t l = load(src) ^ fl, r = load(src + 4) ^ fr;
                encryptLR(S, P, l, r);
                fl ^= l;
                fr ^= r;
                store(dst, l);
                store(dst + 4, r);
            }
        } else {
            for (; count; --count, src += 8, dst += 8) {
                const uint32_t cl = load(src), cr = load(src + 4);
                uint32_t l = cl, r = cr;
                decryptLR(S, P, l, r);
                store(dst, l ^ fl);
                store(dst + 4, r ^ fr);
                fl ^= cl;
                fr ^= cr;
            }
        }
        break;
    case cmCBC:
        if (!decrypt) {
            for (; count; --count, src += 8, dst += 8) {
                uint32_t l = load(src) ^ fl, r = load(src + 4) ^ fr;
                encryptLR(S, P, l, r);
                fl = l;
                fr = r;
                store(dst, l);
                store(dst + 4, r);
            }
        } else {
            for (; count; --count, src += 8, dst += 8) {
                const uint32_t cl = load(src), cr = load(src + 4);
                uint32_t l = cl, r = cr;
                decryptLR(S, P, l, r);
                store(dst, l ^ fl);
                store(dst + 4, r ^ fr);
                fl = cl;
                fr = cr;
            }
        }
        break;
    default:  // cmECB
        for (; count; --count, src += 8, dst += 8) {
            uint32_t l = load(src), r = load(src + 4);
            if (decrypt) decryptLR(S, P, l, r);
            else encryptLR(S, P, l, r);
            store(dst, l);
            store(dst + 4, r);
        }
        break;
    }
    store(F, fl);
    store(F + 4, fr);
}

}  // namespace cipher
