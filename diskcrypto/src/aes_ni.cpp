// AES with the AES-NI instructions (one 128-bit block per instruction), and with VAES on
// 512-bit registers (four blocks per instruction). Only called when the CPU has them.
#if defined(__x86_64__)
// GCC 12 warns about the deliberately undefined upper lanes inside the AVX-512 headers.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#include "aes.h"

// The target attributes let single functions use these instructions without building the whole
// program for them. Reaching them on a CPU without the features depends on the path checks in
// aes.cpp.
#define NI_TARGET __attribute__((target("aes,sse4.1")))
#define VAES_TARGET __attribute__((target("aes,sse4.1,avx2,avx512f,avx512vl,avx512bw,vaes")))
#define VAES256_TARGET __attribute__((target("aes,sse4.1,avx2,vaes")))

namespace tessarin::crypto {
namespace {

// An unaligned load, so data buffers need no particular alignment.
NI_TARGET inline __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
NI_TARGET inline void store(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Initial vector of sector (low, high) + index as a 128-bit little-endian number.
inline void ivOf(uint64_t low, uint64_t high, uint64_t index, uint64_t& outLow, uint64_t& outHigh) {
    // A 128-bit add of a 64-bit index. For example, low = 2^64-1 and index 1 gives outLow 0, which
    // is less than low, so outHigh gains 1.
    outLow = low + index;
    outHigh = high + (outLow < low ? 1 : 0);
}

// Needs room for nr+1 keys in k. Callers pass 15 entries, which covers Nr up to 14.
NI_TARGET void loadKeys(const uint8_t* bytes, int nr, __m128i* k) {
    for (int r = 0; r <= nr; ++r) k[r] = load(bytes + 16 * r);
}

// Encrypts N whole sectors side by side. Each lane is an independent CBC chain, so interleaving
// the lanes hides the latency of the serial chains. The sectors must be consecutive, and lane l
// uses vector (ivLow, ivHigh) + l.
template <int N>
NI_TARGET void encLanes(const __m128i* k, int nr, uint8_t* data, uint64_t ivLow, uint64_t ivHigh) {
    __m128i c[N], x[N];
    for (int l = 0; l < N; ++l) {
        uint64_t lo, hi;
        ivOf(ivLow, ivHigh, l, lo, hi);
        // c[l] starts as the sector's initial vector and afterwards holds that lane's latest
        // ciphertext block.
        c[l] = _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
    }
    // Fetch the next group of sectors while this one is worked on (N / 4 lines per step).
    const char* next = reinterpret_cast<const char*>(data) + 512 * N;
    for (int j = 0; j < 32; ++j) {
        // 32 steps times N/4 lines of 64 bytes cover 512*N bytes, which is the whole next group.
        // When N is 1, N/4 is 0 and nothing is prefetched.
        for (int m = 0; m < N / 4; ++m) _mm_prefetch(next + 64 * ((N / 4) * j + m), _MM_HINT_T0);
        for (int l = 0; l < N; ++l)
            x[l] = _mm_xor_si128(_mm_xor_si128(load(data + 512 * l + 16 * j), c[l]), k[0]);
        for (int r = 1; r < nr; ++r)
            for (int l = 0; l < N; ++l) x[l] = _mm_aesenc_si128(x[l], k[r]);
        for (int l = 0; l < N; ++l) {
            c[l] = _mm_aesenclast_si128(x[l], k[nr]);
            store(data + 512 * l + 16 * j, c[l]);
        }
    }
}

// CBC decryption of one sector. Every plaintext needs only ciphertext, so eight blocks (128 bytes)
// are decrypted at once, in four groups.
NI_TARGET void decSector(const __m128i* k, int nr, uint8_t* p, __m128i iv) {
    __m128i prev = iv;
    for (int g = 0; g < 4; ++g) {
        uint8_t* q = p + 128 * g;
        __m128i c[8], x[8];
        for (int i = 0; i < 8; ++i) {
            // Ciphertext is kept in c because the stores below overwrite it in place before it has
            // served as a chain value.
            c[i] = load(q + 16 * i);
            x[i] = _mm_xor_si128(c[i], k[0]);
        }
        for (int r = 1; r < nr; ++r)
            for (int i = 0; i < 8; ++i) x[i] = _mm_aesdec_si128(x[i], k[r]);
        for (int i = 0; i < 8; ++i) x[i] = _mm_aesdeclast_si128(x[i], k[nr]);
        store(q, _mm_xor_si128(x[0], prev));
        for (int i = 1; i < 8; ++i) store(q + 16 * i, _mm_xor_si128(x[i], c[i - 1]));
        // The last ciphertext of this group chains into the first block of the next group.
        prev = c[7];
    }
}

}  // namespace

namespace ni {

NI_TARGET void subWords(uint32_t* words, size_t n) noexcept {
    // With all four columns equal ShiftRows changes nothing, so AESENCLAST with a zero
    // round key is SubBytes of each byte.
    for (size_t i = 0; i < n; ++i) {
        // Each byte is substituted in place, so the result is right whatever the host byte order
        // of the word.
        const __m128i v = _mm_set1_epi32(static_cast<int>(words[i]));
        words[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_aesenclast_si128(v, _mm_setzero_si128())));
    }
}

// Builds the equivalent inverse cipher keys: the encryption keys in reverse order, with AESIMC
// (InvMixColumns) on the inner ones. It reads enc and rounds, so those must be set first.
NI_TARGET void expandHelpers(AesKey& key) noexcept {
    const int nr = key.rounds;
    std::memcpy(key.dec, key.enc + 16 * nr, 16);
    std::memcpy(key.dec + 16 * nr, key.enc, 16);
    for (int r = 1; r < nr; ++r) store(key.dec + 16 * r, _mm_aesimc_si128(load(key.enc + 16 * (nr - r))));
}

// Single block from the byte-form encryption keys, loaded per round.
NI_TARGET void encryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]) noexcept {
    const int nr = key.rounds;
    __m128i x = _mm_xor_si128(load(in), load(key.enc));
    for (int r = 1; r < nr; ++r) x = _mm_aesenc_si128(x, load(key.enc + 16 * r));
    store(out, _mm_aesenclast_si128(x, load(key.enc + 16 * nr)));
}

// Uses dec, which must hold the equivalent-inverse keys, because AESDEC expects them.
NI_TARGET void decryptBlock(const AesKey& key, const uint8_t in[16], uint8_t out[16]) noexcept {
    const int nr = key.rounds;
    __m128i x = _mm_xor_si128(load(in), load(key.dec));
    for (int r = 1; r < nr; ++r) x = _mm_aesdec_si128(x, load(key.dec + 16 * r));
    store(out, _mm_aesdeclast_si128(x, load(key.dec + 16 * nr)));
}

// Round keys are loaded into registers once for the whole chain. Each block waits for the previous
// one, so the loop is serial.
NI_TARGET void encryptChain(const AesKey& key, uint8_t* data, size_t blocks, const uint8_t iv[16]) noexcept {
    __m128i k[15];
    const int nr = key.rounds;
    loadKeys(key.enc, nr, k);
    __m128i c = load(iv);
    for (size_t b = 0; b < blocks; ++b) {
        __m128i x = _mm_xor_si128(_mm_xor_si128(load(data + 16 * b), c), k[0]);
        for (int r = 1; r < nr; ++r) x = _mm_aesenc_si128(x, k[r]);
        c = _mm_aesenclast_si128(x, k[nr]);
        store(data + 16 * b, c);
    }
}

NI_TARGET void decryptChain(const AesKey& key, uint8_t* data, size_t blocks, const uint8_t iv[16]) noexcept {
    __m128i k[15];
    const int nr = key.rounds;
    loadKeys(key.dec, nr, k);
    __m128i prev = load(iv);
    for (size_t b = 0; b < blocks; ++b) {
        // Ciphertext is read before the store overwrites it, so it can become the next chain
        // value.
        const __m128i c = load(data + 16 * b);
        __m128i x = _mm_xor_si128(c, k[0]);
        for (int r = 1; r < nr; ++r) x = _mm_aesdec_si128(x, k[r]);
        store(data + 16 * b, _mm_xor_si128(_mm_aesdeclast_si128(x, k[nr]), prev));
        prev = c;
    }
}

// Takes groups of 8 sectors, then 4, then 1. For example, count 13 gives sectors 0..7 as one
// group, 8..11 as another, and 12 on its own.
NI_TARGET void encryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow,
                              uint64_t ivHigh) noexcept {
    __m128i k[15];
    const int nr = key.rounds;
    loadKeys(key.enc, nr, k);
    size_t s = 0;
    for (; s + 8 <= count; s += 8) {
        uint64_t lo, hi;
        ivOf(ivLow, ivHigh, s, lo, hi);
        encLanes<8>(k, nr, data + 512 * s, lo, hi);
    }
    for (; s + 4 <= count; s += 4) {
        uint64_t lo, hi;
        ivOf(ivLow, ivHigh, s, lo, hi);
        encLanes<4>(k, nr, data + 512 * s, lo, hi);
    }
    for (; s < count; ++s) {
        uint64_t lo, hi;
        ivOf(ivLow, ivHigh, s, lo, hi);
        encLanes<1>(k, nr, data + 512 * s, lo, hi);
    }
}

// Decrypts one sector at a time. Parallelism comes from the blocks inside each sector.
NI_TARGET void decryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow,
                              uint64_t ivHigh) noexcept {
    __m128i k[15];
    const int nr = key.rounds;
    loadKeys(key.dec, nr, k);
    for (size_t s = 0; s < count; ++s) {
        // Eight 64-byte lines starting 2048 bytes ahead fetch the sector four positions later.
        // Prefetching past the buffer's end never faults.
        for (int m = 0; m < 8; ++m) _mm_prefetch(reinterpret_cast<const char*>(data) + 512 * s + 2048 + 64 * m, _MM_HINT_T0);
        uint64_t lo, hi;
        ivOf(ivLow, ivHigh, s, lo, hi);
        // The initial vector is the little-endian 128-bit sector number: low word in the lower
        // half.
        decSector(k, nr, data + 512 * s, _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
    }
}

}  // namespace ni

namespace vaes {
namespace {

// Collects block j of four consecutive sectors, 512 bytes apart, into the four 128-bit lanes. Lane
// l belongs to sector l.
VAES_TARGET inline __m512i gather4(const uint8_t* p) {
    __m512i v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 512)), 1);
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1024)), 2);
    v = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1536)), 3);
    return v;
}

// Inverse of gather4: lane l goes back to the sector at offset 512*l.
VAES_TARGET inline void scatter4(uint8_t* p, __m512i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_castsi512_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 512), _mm512_extracti32x4_epi32(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1024), _mm512_extracti32x4_epi32(v, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1536), _mm512_extracti32x4_epi32(v, 3));
}

// A registers, each holding one block of four sectors: 4 * A sectors side by side.
template <int A>
VAES_TARGET void encGroup(const __m512i* k, int nr, uint8_t* data, uint64_t ivLow, uint64_t ivHigh) {
    // Lane l of register a is sector 4a+l, and its sectors start at data + 2048*a. c holds one CBC
    // chain value per lane.
    __m512i c[A], x[A];
    for (int a = 0; a < A; ++a) {
        uint64_t lo[4], hi[4];
        for (int l = 0; l < 4; ++l) ivOf(ivLow, ivHigh, 4 * a + l, lo[l], hi[l]);
        c[a] = _mm512_set_epi64(static_cast<long long>(hi[3]), static_cast<long long>(lo[3]),
                                static_cast<long long>(hi[2]), static_cast<long long>(lo[2]),
                                static_cast<long long>(hi[1]), static_cast<long long>(lo[1]),
                                static_cast<long long>(hi[0]), static_cast<long long>(lo[0]));
    }
    // The group after this one is fetched while this one is worked on: A cache lines per
    // step of j, all of it by the end of the group (prefetches never fault).
    const char* next = reinterpret_cast<const char*>(data) + 2048 * A;
    for (int j = 0; j < 32; ++j) {
        // 32 steps times A lines of 64 bytes cover 2048*A bytes, which is the whole following
        // group.
        for (int m = 0; m < A; ++m) _mm_prefetch(next + 64 * (A * j + m), _MM_HINT_T0);
        for (int a = 0; a < A; ++a)
            x[a] = _mm512_ternarylogic_epi64(gather4(data + 2048 * a + 16 * j), c[a], k[0], 0x96);
        for (int r = 1; r < nr; ++r)
            for (int a = 0; a < A; ++a) x[a] = _mm512_aesenc_epi128(x[a], k[r]);
        for (int a = 0; a < A; ++a) {
            c[a] = _mm512_aesenclast_epi128(x[a], k[nr]);
            scatter4(data + 2048 * a + 16 * j, c[a]);
        }
    }
}

}  // namespace

VAES_TARGET size_t encryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow,
                                  uint64_t ivHigh) noexcept {
    __m512i k[15];
    const int nr = key.rounds;
    // Broadcasts each round key to all four lanes, so every sector uses the same key.
    for (int r = 0; r <= nr; ++r)
        k[r] = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key.enc + 16 * r)));
    size_t s = 0;
    // Groups of 32, then 16. Leftovers are not handled here. For example, count 50 returns 48, and
    // the caller finishes the last two sectors.
    for (; s + 32 <= count; s += 32) {
        uint64_t lo, hi;
        ivOf(ivLow, ivHigh, s, lo, hi);
        encGroup<8>(k, nr, data + 512 * s, lo, hi);
    }
    for (; s + 16 <= count; s += 16) {
        uint64_t lo, hi;
        ivOf(ivLow, ivHigh, s, lo, hi);
        encGroup<4>(k, nr, data + 512 * s, lo, hi);
    }
    return s;
}

// Each register holds four consecutive blocks (64 bytes) of one sector, so eight registers cover a
// sector.
VAES_TARGET size_t decryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow,
                                  uint64_t ivHigh) noexcept {
    __m512i k[15];
    const int nr = key.rounds;
    for (int r = 0; r <= nr; ++r)
        k[r] = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key.dec + 16 * r)));
    for (size_t s = 0; s < count; ++s) {
        uint8_t* p = data + 512 * s;
        // Sequential, but the hardware prefetcher alone falls behind: fetch 4 sectors ahead.
        for (int m = 0; m < 8; ++m) _mm_prefetch(reinterpret_cast<const char*>(p) + 2048 + 64 * m, _MM_HINT_T0);
        uint64_t lo, hi;
        ivOf(ivLow, ivHigh, s, lo, hi);
        // Broadcast, so the lane that alignr picks up from iv holds the vector.
        const __m512i iv = _mm512_broadcast_i32x4(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
        __m512i c[8], x[8];
        for (int i = 0; i < 8; ++i) {
            c[i] = _mm512_loadu_si512(p + 64 * i);
            x[i] = _mm512_xor_si512(c[i], k[0]);
        }
        for (int r = 1; r < nr; ++r)
            for (int i = 0; i < 8; ++i) x[i] = _mm512_aesdec_epi128(x[i], k[r]);
        for (int i = 0; i < 8; ++i) x[i] = _mm512_aesdeclast_epi128(x[i], k[nr]);
        // Previous cipher blocks: lane 3 of the register before, then lanes 0..2 of this one.
        _mm512_storeu_si512(p, _mm512_xor_si512(x[0], _mm512_alignr_epi64(c[0], iv, 6)));
        for (int i = 1; i < 8; ++i)
            _mm512_storeu_si512(p + 64 * i, _mm512_xor_si512(x[i], _mm512_alignr_epi64(c[i], c[i - 1], 6)));
    }
    // Every sector is decrypted, so the full count is returned.
    return count;
}

}  // namespace vaes

namespace vaes256 {
namespace {

// Pairs block j of two sectors 512 bytes apart into the lower and upper lanes.
VAES256_TARGET inline __m256i gather2(const uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 512)), 1);
}

VAES256_TARGET inline void scatter2(uint8_t* p, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 512), _mm256_extracti128_si256(v, 1));
}

// A registers, each holding one block of two sectors: 2 * A sectors side by side.
template <int A>
VAES256_TARGET void encGroup(const __m256i* k, int nr, uint8_t* data, uint64_t ivLow, uint64_t ivHigh) {
    // Lane l of register a is sector 2a+l, and its sectors start at data + 1024*a.
    __m256i c[A], x[A];
    for (int a = 0; a < A; ++a) {
        uint64_t lo[2], hi[2];
        for (int l = 0; l < 2; ++l) ivOf(ivLow, ivHigh, 2 * a + l, lo[l], hi[l]);
        c[a] = _mm256_set_epi64x(static_cast<long long>(hi[1]), static_cast<long long>(lo[1]),
                                 static_cast<long long>(hi[0]), static_cast<long long>(lo[0]));
    }
    // Fetch the next group while this one is worked on (A / 2 lines per step).
    const char* next = reinterpret_cast<const char*>(data) + 1024 * A;
    for (int j = 0; j < 32; ++j) {
        // 32 steps times A/2 lines of 64 bytes cover 1024*A bytes, which is the next group.
        for (int m = 0; m < A / 2; ++m) _mm_prefetch(next + 64 * ((A / 2) * j + m), _MM_HINT_T0);
        for (int a = 0; a < A; ++a)
            x[a] = _mm256_xor_si256(_mm256_xor_si256(gather2(data + 1024 * a + 16 * j), c[a]), k[0]);
        for (int r = 1; r < nr; ++r)
            for (int a = 0; a < A; ++a) x[a] = _mm256_aesenc_epi128(x[a], k[r]);
        for (int a = 0; a < A; ++a) {
            c[a] = _mm256_aesenclast_epi128(x[a], k[nr]);
            scatter2(data + 1024 * a + 16 * j, c[a]);
        }
    }
}

}  // namespace

VAES256_TARGET size_t encryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow,
                                     uint64_t ivHigh) noexcept {
    __m256i k[15];
    const int nr = key.rounds;
    // Broadcasts each round key to both lanes.
    for (int r = 0; r <= nr; ++r)
        k[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key.enc + 16 * r)));
    size_t s = 0;
    // Groups of 16, then 8. For example, count 20 returns 16, and the other four go to the AES-NI
    // kernel.
    for (; s + 16 <= count; s += 16) {
        uint64_t lo, hi;
        ivOf(ivLow, ivHigh, s, lo, hi);
        encGroup<8>(k, nr, data + 512 * s, lo, hi);
    }
    for (; s + 8 <= count; s += 8) {
        uint64_t lo, hi;
        ivOf(ivLow, ivHigh, s, lo, hi);
        encGroup<4>(k, nr, data + 512 * s, lo, hi);
    }
    return s;
}

// Each sector is decrypted in two halves of 256 bytes. Each half uses eight registers of two
// consecutive blocks.
VAES256_TARGET size_t decryptSectors(const AesKey& key, uint8_t* data, size_t count, uint64_t ivLow,
                                     uint64_t ivHigh) noexcept {
    __m256i k[15];
    const int nr = key.rounds;
    for (int r = 0; r <= nr; ++r)
        k[r] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key.dec + 16 * r)));
    for (size_t s = 0; s < count; ++s) {
        uint8_t* p = data + 512 * s;
        for (int m = 0; m < 8; ++m) _mm_prefetch(reinterpret_cast<const char*>(p) + 2048 + 64 * m, _MM_HINT_T0);
        uint64_t lo, hi;
        ivOf(ivLow, ivHigh, s, lo, hi);
        // The vector in the upper lane, where the "register before" the first one would be.
        __m256i prev = _mm256_broadcastsi128_si256(_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo)));
        for (int g = 0; g < 2; ++g) {
            uint8_t* q = p + 256 * g;
            __m256i c[8], x[8];
            for (int i = 0; i < 8; ++i) {
                c[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * i));
                x[i] = _mm256_xor_si256(c[i], k[0]);
            }
            for (int r = 1; r < nr; ++r)
                for (int i = 0; i < 8; ++i) x[i] = _mm256_aesdec_epi128(x[i], k[r]);
            for (int i = 0; i < 8; ++i) x[i] = _mm256_aesdeclast_epi128(x[i], k[nr]);
            // Previous cipher blocks: the upper lane of the register before, then the lower
            // lane of this one.
            for (int i = 0; i < 8; ++i) {
                const __m256i before = i == 0 ? prev : c[i - 1];
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 32 * i),
                                    _mm256_xor_si256(x[i], _mm256_permute2x128_si256(before, c[i], 0x21)));
            }
            // The upper lane of c[7] is the last ciphertext of this half, so it chains into the
            // next half's first block.
            prev = c[7];
        }
    }
    return count;
}

}  // namespace vaes256
}  // namespace tessarin::crypto
#endif
