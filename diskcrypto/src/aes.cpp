// Portable AES with four 256-entry tables per direction, the key schedule, and the choice
// of the code path at run time.
#include "aes.h"

#include <array>
#include <atomic>
#include <cstring>

#include "core/bytes.h"
#include "core/cpu.h"
#include "core/wipe.h"

namespace tessarin::crypto {
namespace {

// Implements AES block encryption and decryption, the key schedule and per-sector CBC in portable
// C++, and routes each call to either this code or the instruction kernels. Lookup tables are
// built at compile time from GF(2^8) arithmetic. aesSetKey fills both byte and word forms of the
// round keys so that either path can use the same AesKey. The active path is read through an
// atomic on each call. The sector functions first let a VAES kernel handle the sectors it can,
// then pass the rest, with the initial vector advanced, to the AES-NI or portable loop.
constexpr uint8_t rotl8(uint8_t x, int n) {
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}
// Multiplies by x in GF(2^8) and reduces when the top bit falls off. For example, 0x80 shifts to
// 0x00 and the reduction turns it into 0x1B.
constexpr uint8_t xtime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}
// Shift-and-add multiplication: each set bit of b adds the matching doubling of a, so gmul(s, 3)
// equals xtime(s) ^ s.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

// sbox and inv are mutual inverses. te[k] and td[k] fold a whole round's byte work into one 32-bit
// lookup per state byte.
struct Tables {
    uint8_t sbox[256];
    uint8_t inv[256];
    uint32_t te[4][256];
    uint32_t td[4][256];
};

// Runs entirely at compile time. The loop visits every nonzero field element once, and the tables
// are then derived from sbox.
constexpr Tables makeTables() {
    Tables t{};
    uint8_t p = 1, q = 1;
    do {
        // p is multiplied by 3, a generator, so it walks all 255 nonzero values before returning
        // to 1. q is updated in the inverse direction so it always equals p's multiplicative
        // inverse.
        p = static_cast<uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
        q = static_cast<uint8_t>(q ^ (q << 1));
        q = static_cast<uint8_t>(q ^ (q << 2));
        q = static_cast<uint8_t>(q ^ (q << 4));
        if (q & 0x80) q ^= 0x09;
        const uint8_t x = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4));
        // x is the affine transform of p's inverse, which gives the S-box entry for p.
        t.sbox[p] = static_cast<uint8_t>(x ^ 0x63);
    } while (p != 1);
    // Zero has no inverse, so the loop never reaches it and its entry is set here.
    t.sbox[0] = 0x63;
    // Inverting a permutation: after this loop, inv[sbox[i]] == i for all 256 values.
    for (int i = 0; i < 256; ++i) t.inv[t.sbox[i]] = static_cast<uint8_t>(i);
    for (int i = 0; i < 256; ++i) {
        const uint8_t s = t.sbox[i];
        // One MixColumns column for S-box output s, packed big-endian as (2s, s, s, 3s).
        const uint32_t e = (uint32_t(gmul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | gmul(s, 3);
        const uint8_t v = t.inv[i];
        const uint32_t d = (uint32_t(gmul(v, 14)) << 24) | (uint32_t(gmul(v, 9)) << 16) |
                           (uint32_t(gmul(v, 13)) << 8) | gmul(v, 11);
        for (int k = 0; k < 4; ++k) {
            // te[k] is te[0] rotated right by 8k bits. For example, te[1] holds (3s, 2s, s, s),
            // which is the column contribution of the byte in row k.
            t.te[k][i] = k == 0 ? e : (e >> (8 * k)) | (e << (32 - 8 * k));
            t.td[k][i] = k == 0 ? d : (d >> (8 * k)) | (d << (32 - 8 * k));
        }
    }
    return t;
}

// Being constexpr, the tables exist before any code runs, so static initialisers elsewhere may use
// AES safely.
constexpr Tables T = makeTables();

// Substitutes each of the four bytes independently. The key schedule uses this when the portable
// path is active.
uint32_t subWordTable(uint32_t w) {
    return (uint32_t(T.sbox[w >> 24]) << 24) | (uint32_t(T.sbox[(w >> 16) & 0xff]) << 16) |
           (uint32_t(T.sbox[(w >> 8) & 0xff]) << 8) | T.sbox[w & 0xff];
}

// Applies InvMixColumns to one column. The portable key schedule uses it to turn inner encryption
// round keys into equivalent-inverse-cipher keys.
uint32_t invMixColumn(uint32_t w) {
    const uint8_t a0 = w >> 24, a1 = (w >> 16) & 0xff, a2 = (w >> 8) & 0xff, a3 = w & 0xff;
    const uint8_t b0 = gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9);
    const uint8_t b1 = gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13);
    const uint8_t b2 = gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11);
    const uint8_t b3 = gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14);
    return (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | b3;
}

// Each level also requires everything the previous level needed, so the result only ever climbs as
// far as the first missing feature.
AesPath detectBest() {
    const core::CpuFeatures& cpu = core::cpuFeatures();
    if (!cpu.aesni || !cpu.sse41) return AesPath::Portable;
    if (!cpu.vaes || !cpu.avx2) return AesPath::AesNi;
    if (cpu.avx512f && cpu.avx512vl && cpu.avx512bw) return AesPath::Vaes512;
    return AesPath::Vaes256;
}

// Evaluated once during static initialisation. The active path starts at the best one and can only
// be lowered by aesSelectPath.
const AesPath kBest = detectBest();
std::atomic<AesPath> gActive{kBest};

// Nr-1 full rounds use the te tables with the round key XORed in. The final round has no
// MixColumns, so it uses plain S-box lookups. It consumes 4*(Nr+1) words of encWords, and in and
// out may be the same buffer.
void portableEncrypt(const AesKey& key, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = key.encWords;
    uint32_t s0 = core::getBE32(in) ^ rk[0], s1 = core::getBE32(in + 4) ^ rk[1];
    uint32_t s2 = core::getBE32(in + 8) ^ rk[2], s3 = core::getBE32(in + 12) ^ rk[3];
    for (int r = 1; r < key.rounds; ++r) {
        rk += 4;
        // Taking row r's byte from column (c+r) mod 4 performs ShiftRows as part of the lookup.
        const uint32_t t0 = T.te[0][s0 >> 24] ^ T.te[1][(s1 >> 16) & 0xff] ^ T.te[2][(s2 >> 8) & 0xff] ^ T.te[3][s3 & 0xff] ^ rk[0];
        const uint32_t t1 = T.te[0][s1 >> 24] ^ T.te[1][(s2 >> 16) & 0xff] ^ T.te[2][(s3 >> 8) & 0xff] ^ T.te[3][s0 & 0xff] ^ rk[1];
        const uint32_t t2 = T.te[0][s2 >> 24] ^ T.te[1][(s3 >> 16) & 0xff] ^ T.te[2][(s0 >> 8) & 0xff] ^ T.te[3][s1 & 0xff] ^ rk[2];
        const uint32_t t3 = T.te[0][s3 >> 24] ^ T.te[1][(s0 >> 16) & 0xff] ^ T.te[2][(s1 >> 8) & 0xff] ^ T.te[3][s2 & 0xff] ^ rk[3];
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    rk += 4;
    // Final round: SubBytes and ShiftRows through the byte S-box, then the last round key.
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(T.sbox[a >> 24]) << 24) | (uint32_t(T.sbox[(b >> 16) & 0xff]) << 16) |
                (uint32_t(T.sbox[(c >> 8) & 0xff]) << 8) | T.sbox[d & 0xff]) ^ k;
    };
    core::putBE32(out, last(s0, s1, s2, s3, rk[0]));
    core::putBE32(out + 4, last(s1, s2, s3, s0, rk[1]));
    core::putBE32(out + 8, last(s2, s3, s0, s1, rk[2]));
    core::putBE32(out + 12, last(s3, s0, s1, s2, rk[3]));
}

// Same structure as encryption, but with td, inv and decWords. This works only because decWords
// holds round keys in reverse order with InvMixColumns applied to the inner ones.
void portableDecrypt(const AesKey& key, const uint8_t in[16], uint8_t out[16]) {
    const uint32_t* rk = key.decWords;
    uint32_t s0 = core::getBE32(in) ^ rk[0], s1 = core::getBE32(in + 4) ^ rk[1];
    uint32_t s2 = core::getBE32(in + 8) ^ rk[2], s3 = core::getBE32(in + 12) ^ rk[3];
    for (int r = 1; r < key.rounds; ++r) {
        rk += 4;
        // InvShiftRows moves bytes the other way, so row r reads from column (c-r) mod 4, which is
        // why s3 comes before s2 and s1 here.
        const uint32_t t0 = T.td[0][s0 >> 24] ^ T.td[1][(s3 >> 16) & 0xff] ^ T.td[2][(s2 >> 8) & 0xff] ^ T.td[3][s1 & 0xff] ^ rk[0];
        const uint32_t t1 = T.td[0][s1 >> 24] ^ T.td[1][(s0 >> 16) & 0xff] ^ T.td[2][(s3 >> 8) & 0xff] ^ T.td[3][s2 & 0xff] ^ rk[1];
        const uint32_t t2 = T.td[0][s2 >> 24] ^ T.td[1][(s1 >> 16) & 0xff] ^ T.td[2][(s0 >> 8) & 0xff] ^ T.td[3][s3 & 0xff] ^ rk[2];
        const uint32_t t3 = T.td[0][s3 >> 24] ^ T.td[1][(s2 >> 16) & 0xff] ^ T.td[2][(s1 >> 8) & 0xff] ^ T.td[3][s0 & 0xff] ^ rk[3];
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    rk += 4;
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(T.inv[a >> 24]) << 24) | (uint32_t(T.inv[(b >> 16) & 0xff]) << 16) |
                (uint32_t(T.inv[(c >> 8) & 0xff]) << 8) | T.inv[d & 0xff]) ^ k;
    };
    core::putBE32(out, last(s0, s3, s2, s1, rk[0]));
    core::putBE32(out + 4, last(s1, s0, s3, s2, rk[1]));
    core::putBE32(out + 8, last(s2, s1, s0, s3, rk[2]));
    core::putBE32(out + 12, last(s3, s2, s1, s0, rk[3]));
}

// XORs a 16-byte block into dst in place.
inline void xor16(uint8_t* dst, const uint8_t* a) {
    for (int i = 0; i < 16; ++i) dst[i] ^= a[i];
}

// Lays the 128-bit number out little-endian: low word in bytes 0..7, high word in bytes 8..15.
void makeIv(uint8_t iv[16], uint64_t low, uint64_t high) {
    core::putLE64(iv, low);
    core::putLE64(iv + 8, high);
}

// Encrypts in place. chain may point into data because each block is final once encrypted and is
// only read afterwards.
void portableEncryptChain(const AesKey& key, uint8_t* data, size_t blocks, const uint8_t iv[16]) {
    const uint8_t* chain = iv;
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t* p = data + 16 * b;
        xor16(p, chain);
        portableEncrypt(key, p, p);
        chain = p;
    }
}

// In-place decryption overwrites each ciphertext block, so a copy is kept in saved to become the
// chain value for the next block.
void portableDecryptChain(const AesKey& key, uint8_t* data, size_t blocks, const uint8_t iv[16]) {
    uint8_t chain[16], saved[16];
    std::memcpy(chain, iv, 16);
    for (size_t b = 0; b < blocks; ++b) {
        uint8_t* p = data + 16 * b;
        std::memcpy(saved, p, 16);
        portableDecrypt(key, p, p);
        xor16(p, chain);
        std::memcpy(chain, saved, 16);
    }
}

}  // namespace

AesPath aesBestPath() noexcept { return kBest; }
AesPath aesActivePath() noexcept { return gActive.load(std::memory_order_relaxed); }
// Clamps by enum order. For example, with kBest AesNi and wanted Vaes512, the result is AesNi;
// Portable is always accepted. Relaxed ordering gives no sequencing with other memory.
AesPath aesSelectPath(AesPath wanted) noexcept {
    const AesPath p = static_cast<int>(wanted) > static_cast<int>(kBest) ? kBest : wanted;
    gActive.store(p, std::memory_order_relaxed);
    return p;
}

int aesSetKey(AesKey& key, const uint8_t* bytes, size_t length, int rounds) noexcept {
    // Return codes: 3 for a bad key length, 4 for a round count that does not match. Both returns
    // happen before the key is touched, so an existing schedule survives.
    if (length != 16 && length != 24 && length != 32) return 3;
    const int nk = static_cast<int>(length / 4);
    // Gives Nr of 10, 12 or 14 for 4, 6 or 8 key words.
    const int nr = nk + 6;
    if (rounds != 0 && rounds != nr) return 4;
    // Clears the whole struct first, so entries beyond 4*(Nr+1) words are left zero for shorter
    // keys.
    core::secureWipe(&key, sizeof key);
    key.rounds = nr;
    // Decides which S-box implementation expands the key, and later whether AESIMC builds the
    // decryption keys.
    const bool useNi = aesActivePath() != AesPath::Portable;
    uint32_t* w = key.encWords;
    for (int i = 0; i < nk; ++i) w[i] = core::getBE32(bytes + 4 * i);
    uint32_t rcon = 0x01;
    // For AES-128 this produces words 4..43, which is 44 words or 11 round keys.
    for (int i = nk; i < 4 * (nr + 1); ++i) {
        uint32_t temp = w[i - 1];
        const bool first = i % nk == 0;
        // RotWord, applied only at the start of each nk-word stretch.
        if (first) temp = (temp << 8) | (temp >> 24);
        // AES-256 (nk 8) also substitutes without rotating at i % 8 == 4, for example at i = 12.
        if (first || (nk > 6 && i % nk == 4)) {
#if defined(__x86_64__)
            if (useNi)
                ni::subWords(&temp, 1);
            else
#endif
                temp = subWordTable(temp);
        }
        // rcon doubles in GF(2^8) at every first word. After 0x80 comes 0x1B, then 0x36.
        if (first) {
            temp ^= rcon << 24;
            rcon = xtime(static_cast<uint8_t>(rcon));
        }
        w[i] = w[i - nk] ^ temp;
    }
    // Byte form of the encryption keys, big-endian per word, in the byte order the instruction
    // kernels load.
    for (int i = 0; i < 4 * (nr + 1); ++i) core::putBE32(key.enc + 4 * i, w[i]);
    // Equivalent inverse cipher: reversed order, InvMixColumns on the inner round keys.
    for (int r = 0; r <= nr; ++r) {
        for (int c = 0; c < 4; ++c) {
            const uint32_t v = w[4 * (nr - r) + c];
            // Outer keys are only swapped into place here. Inner slots are filled below, either by
            // AESIMC or by invMixColumn.
            key.decWords[4 * r + c] = (r == 0 || r == nr) ? v : 0;
        }
    }
#if defined(__x86_64__)
    if (useNi) {
        // Needs enc and rounds set already, which happened above.
        ni::expandHelpers(key);  // fills dec (bytes) with AESIMC
        // Rebuilds the word form from the AESIMC bytes so the portable path can still decrypt with
        // this key.
        for (int i = 0; i < 4 * (nr + 1); ++i) key.decWords[i] = core::getBE32(key.dec + 4 * i);
        return 0;
    }
#endif
    // Portable route: InvMixColumns of encryption round key Nr-r becomes decryption key r, for r
    // from 1 to Nr-1.
    for (int r = 1; r < nr; ++r)
        for (int c = 0; c < 4; ++c) key.decWords[4 * r + c] = invMixColumn(w[4 * (nr - r) + c]);
    for (int i = 0; i < 4 * (nr + 1); ++i) core::putBE32(key.dec + 4 * i, key.decWords[i]);
    return 0;
}

void aesEncryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]) noexcept {
#if defined(__x86_64__)
    // Every non-portable path uses the AES-NI single-block kernel. Without x86-64, only the
    // portable code is compiled in.
    if (aesActivePath() != AesPath::Portable) return ni::encryptBlock(key, in, out);
#endif
    portableEncrypt(key, in, out);
}

void aesDecryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]) noexcept {
#if defined(__x86_64__)
    if (aesActivePath() != AesPath::Portable) return ni::decryptBlock(key, in, out);
#endif
    portableDecrypt(key, in, out);
}

void aesEncryptChain(const AesKey& key, uint8_t* data, size_t blocks, const uint8_t iv[16]) noexcept {
#if defined(__x86_64__)
    if (aesActivePath() != AesPath::Portable) return ni::encryptChain(key, data, blocks, iv);
#endif
    portableEncryptChain(key, data, blocks, iv);
}

void aesDecryptChain(const AesKey& key, uint8_t* data, size_t blocks, const uint8_t iv[16]) noexcept {
#if defined(__x86_64__)
    if (aesActivePath() != AesPath::Portable) return ni::decryptChain(key, data, blocks, iv);
#endif
    portableDecryptChain(key, data, blocks, iv);
}

void aesEncryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow,
                       uint64_t ivHigh) noexcept {
    const AesPath path = aesActivePath();
#if defined(__x86_64__)
    // The VAES kernels may stop short and return how many leading sectors they finished. Those
    // sectors are skipped here.
    if (path == AesPath::Vaes512 || path == AesPath::Vaes256) {
        const size_t done = path == AesPath::Vaes512 ? vaes::encryptSectors(key, data, count, ivLow, ivHigh)
                                                     : vaes256::encryptSectors(key, data, count, ivLow, ivHigh);
        data += 512 * done;
        count -= done;
        // Carries into the high word when the low word wraps. For example, ivLow = 2^64-4 and done
        // = 16 gives ivLow 12 and ivHigh+1.
        if (ivLow + done < ivLow) ++ivHigh;
        ivLow += done;
    }
    // The AES-NI kernel handles whatever the VAES kernel left, including a count of zero.
    if (path != AesPath::Portable) return ni::encryptSectors(key, data, count, ivLow, ivHigh);
#endif
    uint8_t iv[16];
    for (size_t s = 0; s < count; ++s) {
        makeIv(iv, ivLow, ivHigh);
        // Each 512-byte sector is its own CBC chain of 32 blocks.
        portableEncryptChain(key, data + 512 * s, 32, iv);
        // Advances the 128-bit sector number, carrying into ivHigh when ivLow wraps to zero.
        if (++ivLow == 0) ++ivHigh;
    }
}

void aesDecryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow,
                       uint64_t ivHigh) noexcept {
    const AesPath path = aesActivePath();
#if defined(__x86_64__)
    if (path == AesPath::Vaes512 || path == AesPath::Vaes256) {
        // Mirrors aesEncryptSectors, using the decryption kernels.
        const size_t done = path == AesPath::Vaes512 ? vaes::decryptSectors(key, data, count, ivLow, ivHigh)
                                                     : vaes256::decryptSectors(key, data, count, ivLow, ivHigh);
        data += 512 * done;
        count -= done;
        if (ivLow + done < ivLow) ++ivHigh;
        ivLow += done;
    }
    if (path != AesPath::Portable) return ni::decryptSectors(key, data, count, ivLow, ivHigh);
#endif
    uint8_t iv[16];
    for (size_t s = 0; s < count; ++s) {
        makeIv(iv, ivLow, ivHigh);
        // Decrypts each sector as its own chain under its own vector, matching the encryption
        // side.
        portableDecryptChain(key, data + 512 * s, 32, iv);
        if (++ivLow == 0) ++ivHigh;
    }
}

}  // namespace tessarin::crypto
