// Blowfish with unrolled rounds and a whole-block path for the chaining modes: on processors
// with BMI1 the table indexes come out with BEXTR; decryption takes blocks side by side.
#include "cipher/blowfish.h"

#include <cstring>
#include <utility>

#include "cipher/cpu_paths.h"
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

#define BF_INLINE inline __attribute__((always_inline))

// The round function F: the four bytes of x, high to low, index the four 256-word tables
// that lie one after the other in S.
struct PortableRound {
    using Word = uint32_t;
    static BF_INLINE uint32_t F(const uint32_t* __restrict S, uint32_t x) {
        return ((S[x >> 24] + S[256 + ((x >> 16) & 0xFF)]) ^ S[512 + ((x >> 8) & 0xFF)]) + S[768 + (x & 0xFF)];
    }
};

#if defined(__x86_64__)
// BEXTR takes a middle byte out in one step where a shift and a zero-extension take two,
// which shortens the chain from one round to the next by a cycle (of about ten). The
// halves live in 64-bit registers with their upper half zero, so that every field indexes
// the tables as it stands. The instruction is written out so that no part of this file
// needs a compiler target of its own; callers check BlowfishUsesBitFieldExtract().
BF_INLINE uint64_t bextr(uint64_t x, uint64_t control) {
    uint64_t field;
    __asm__("bextr %2, %1, %0" : "=r"(field) : "r"(x), "r"(control) : "cc");
    return field;
}

struct BextrRound {
    using Word = uint64_t;
    static BF_INLINE uint64_t F(const uint32_t* __restrict S, uint64_t x) {
        return uint32_t(((S[x >> 24] + S[256 + bextr(x, 0x0810)]) ^ S[512 + bextr(x, 0x0808)]) + S[768 + (x & 0xFF)]);
    }
};
#endif

// One round: the half that is not the F input takes its P word first (off the dependency
// chain; the empty asm keeps the compiler from re-associating it behind F), then F.
#define BF_ROUND(a, b, k)  \
    a ^= P[k];             \
    __asm__("" : "+r"(a)); \
    a ^= R::F(S, b);

// The sixteen rounds between the whitening steps: l enters already XORed with P[0]; on
// return the block is (r ^ P[17], l).
template <class R, class W = typename R::Word>
BF_INLINE void encRounds(const uint32_t* __restrict S, const uint32_t* __restrict P, W& l, W& r) {
    BF_ROUND(r, l, 1)
    BF_ROUND(l, r, 2)
    BF_ROUND(r, l, 3)
    BF_ROUND(l, r, 4)
    BF_ROUND(r, l, 5)
    BF_ROUND(l, r, 6)
    BF_ROUND(r, l, 7)
    BF_ROUND(l, r, 8)
    BF_ROUND(r, l, 9)
    BF_ROUND(l, r, 10)
    BF_ROUND(r, l, 11)
    BF_ROUND(l, r, 12)
    BF_ROUND(r, l, 13)
    BF_ROUND(l, r, 14)
    BF_ROUND(r, l, 15)
    BF_ROUND(l, r, 16)
}

// Mirror of encRounds: l enters XORed with P[17]; on return the block is (r ^ P[0], l).
template <class R, class W = typename R::Word>
BF_INLINE void decRounds(const uint32_t* __restrict S, const uint32_t* __restrict P, W& l, W& r) {
    BF_ROUND(r, l, 16)
    BF_ROUND(l, r, 15)
    BF_ROUND(r, l, 14)
    BF_ROUND(l, r, 13)
    BF_ROUND(r, l, 12)
    BF_ROUND(l, r, 11)
    BF_ROUND(r, l, 10)
    BF_ROUND(l, r, 9)
    BF_ROUND(r, l, 8)
    BF_ROUND(l, r, 7)
    BF_ROUND(r, l, 6)
    BF_ROUND(l, r, 5)
    BF_ROUND(r, l, 4)
    BF_ROUND(l, r, 3)
    BF_ROUND(r, l, 2)
    BF_ROUND(l, r, 1)
}

#undef BF_ROUND

template <class R = PortableRound, class W = typename R::Word>
BF_INLINE void encryptLR(const uint32_t* S, const uint32_t* P, W& lOut, W& rOut) {
    W l = lOut ^ P[0], r = rOut;
    encRounds<R>(S, P, l, r);
    lOut = r ^ P[17];
    rOut = l;
}

template <class R = PortableRound, class W = typename R::Word>
BF_INLINE void decryptLR(const uint32_t* S, const uint32_t* P, W& lOut, W& rOut) {
    W l = lOut ^ P[17], r = rOut;
    decRounds<R>(S, P, l, r);
    lOut = r ^ P[0];
    rOut = l;
}

BF_INLINE uint32_t load(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
BF_INLINE void store(uint8_t* p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Decryption has no chain from one block to the next: kSideBySide blocks go through the
// rounds together, the rounds of the others filling the time one block waits for its table
// loads. Block k is (l[k], r[k]) before and after.
constexpr size_t kSideBySide = 4;

template <class W>
BF_INLINE void keepInRegister(W& v) {
    __asm__("" : "+r"(v));
}

#define BF_ROUND_N(a, b, k)                    \
    ((a[K] ^= P[k]), ...);                     \
    (keepInRegister(a[K]), ...);               \
    ((a[K] ^= R::F(S, b[K])), ...);

template <class R, class W, size_t... K>
BF_INLINE void decryptSideBySide(const uint32_t* __restrict S, const uint32_t* __restrict P, W* l, W* r,
                                 std::index_sequence<K...>) {
    ((l[K] ^= P[17]), ...);
    BF_ROUND_N(r, l, 16)
    BF_ROUND_N(l, r, 15)
    BF_ROUND_N(r, l, 14)
    BF_ROUND_N(l, r, 13)
    BF_ROUND_N(r, l, 12)
    BF_ROUND_N(l, r, 11)
    BF_ROUND_N(r, l, 10)
    BF_ROUND_N(l, r, 9)
    BF_ROUND_N(r, l, 8)
    BF_ROUND_N(l, r, 7)
    BF_ROUND_N(r, l, 6)
    BF_ROUND_N(l, r, 5)
    BF_ROUND_N(r, l, 4)
    BF_ROUND_N(l, r, 3)
    BF_ROUND_N(r, l, 2)
    BF_ROUND_N(l, r, 1)
    (std::swap(l[K], r[K]), ...);
    ((l[K] ^= P[0]), ...);
}

#undef BF_ROUND_N

// CTS and CBC decryption, kSideBySide blocks at a time and then one by one: the plaintext
// is the decrypted block XOR the feedback; the feedback then takes in the ciphertext (CTS)
// or becomes it (CBC).
template <class R, class W>
BF_INLINE void decryptChained(const uint32_t* __restrict S, const uint32_t* __restrict P, bool cts,
                              const uint8_t* src, uint8_t* dst, size_t count, W& fl, W& fr) {
    // The feedback after ciphertext block (cl, cr): CTS adds it in, CBC takes it.
    auto chain = [&](W cl, W cr) {
        if (cts) {
            fl ^= cl;
            fr ^= cr;
        } else {
            fl = cl;
            fr = cr;
        }
    };
    constexpr size_t N = kSideBySide;
    for (; count >= N; count -= N, src += 8 * N, dst += 8 * N) {
        W l[N], r[N], cl[N], cr[N];
        for (size_t k = 0; k < N; ++k) {
            cl[k] = l[k] = load(src + 8 * k);
            cr[k] = r[k] = load(src + 8 * k + 4);
        }
        decryptSideBySide<R>(S, P, l, r, std::make_index_sequence<N>());
        for (size_t k = 0; k < N; ++k) {
            store(dst + 8 * k, uint32_t(l[k] ^ fl));
            store(dst + 8 * k + 4, uint32_t(r[k] ^ fr));
            chain(cl[k], cr[k]);
        }
    }
    for (; count; --count, src += 8, dst += 8) {
        const W cl = load(src), cr = load(src + 4);
        W l = cl, r = cr;
        decryptLR<R>(S, P, l, r);
        store(dst, uint32_t(l ^ fl));
        store(dst + 4, uint32_t(r ^ fr));
        chain(cl, cr);
    }
}

// The chaining modes over whole blocks with the round form R. The feedback F is kept as two
// big-endian words, the block's own order, so the XOR with the feedback happens on words.
template <class R, class W = typename R::Word>
BF_INLINE void codeBlocksWith(const uint32_t* __restrict S, uint8_t* F, TCipherMode mode, bool decrypt,
                              const uint8_t* src, uint8_t* dst, size_t count) {
    const uint32_t* P = S + kSWords;
    W fl = load(F), fr = load(F + 4);
    switch (mode) {
    case cmCTS:
        if (!decrypt) {
            // C = E(P ^ F), F ^= C. The next block's input is formed from its plaintext, the
            // old feedback and the whitening words before the current block is done, so only
            // one XOR separates two blocks on the dependency chain.
            const uint32_t p0 = P[0], p017 = P[0] ^ P[17];
            W l = load(src) ^ fl ^ p0, r = load(src + 4) ^ fr;
            for (;;) {
                encRounds<R>(S, P, l, r);
                const W cl = r ^ P[17], cr = l;
                store(dst, uint32_t(cl));
                store(dst + 4, uint32_t(cr));
                if (--count == 0) {
                    fl ^= cl;
                    fr ^= cr;
                    break;
                }
                src += 8;
                dst += 8;
                const W nl = load(src) ^ fl ^ p017, nr = load(src + 4) ^ fr;
                fl ^= cl;
                fr ^= cr;
                l = nl ^ r;  // = next plaintext ^ new feedback ^ P[0]
                r = nr ^ cr;
            }
        } else {
            decryptChained<R>(S, P, true, src, dst, count, fl, fr);
        }
        break;
    case cmCBC:
        if (!decrypt) {
            const uint32_t p017 = P[0] ^ P[17];
            W l = load(src) ^ fl ^ P[0], r = load(src + 4) ^ fr;
            for (;;) {
                encRounds<R>(S, P, l, r);
                fl = r ^ P[17];
                fr = l;
                store(dst, uint32_t(fl));
                store(dst + 4, uint32_t(fr));
                if (--count == 0) break;
                src += 8;
                dst += 8;
                const W nl = load(src) ^ p017, nr = load(src + 4);
                l = nl ^ r;  // = next plaintext ^ C ^ P[0]
                r = nr ^ fr;
            }
        } else {
            decryptChained<R>(S, P, false, src, dst, count, fl, fr);
        }
        break;
    default:  // cmECB
        for (; count; --count, src += 8, dst += 8) {
            W l = load(src), r = load(src + 4);
            if (decrypt) decryptLR<R>(S, P, l, r);
            else encryptLR<R>(S, P, l, r);
            store(dst, uint32_t(l));
            store(dst + 4, uint32_t(r));
        }
        break;
    }
    store(F, uint32_t(fl));
    store(F + 4, uint32_t(fr));
}

// Each form in a function of its own, so that each loop gets the registers to itself.
__attribute__((noinline)) void codeBlocksPortable(const uint32_t* S, uint8_t* F, TCipherMode mode, bool decrypt,
                                                  const uint8_t* src, uint8_t* dst, size_t count) {
    codeBlocksWith<PortableRound>(S, F, mode, decrypt, src, dst, count);
}

#if defined(__x86_64__)
__attribute__((noinline)) void codeBlocksBextr(const uint32_t* S, uint8_t* F, TCipherMode mode, bool decrypt,
                                               const uint8_t* src, uint8_t* dst, size_t count) {
    codeBlocksWith<BextrRound>(S, F, mode, decrypt, src, dst, count);
}
#endif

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
    if (count == 0) return;
    const auto* S = reinterpret_cast<const uint32_t*>(Context());
#if defined(__x86_64__)
    if (BlowfishUsesBitFieldExtract()) {
        codeBlocksBextr(S, FeedbackBuffer(), mode, decrypt, src, dst, count);
        return;
    }
#endif
    codeBlocksPortable(S, FeedbackBuffer(), mode, decrypt, src, dst, count);
}

}  // namespace cipher
