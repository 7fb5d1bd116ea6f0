// The vector paths of Twofish's sector forms (twofish_lanes.inc), on AVX2 and on AVX-512.
// Only called when the CPU has the instructions (twofishBestPath).
#if defined(__x86_64__)
// GCC 12 warns about the deliberately undefined upper lanes inside the AVX-512 headers.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "twofish.h"

namespace tessarin::crypto {

// AVX2: eight blocks, two to a register; g reads the key's word tables (the S-boxes with
// the MDS matrix applied) with gathers.
namespace tf_avx2 {

#define TF_TARGET __attribute__((target("avx2")))

using Reg = __m256i;
constexpr size_t kBlocksPerReg = 2;

struct Tables {
    const uint32_t* s[4];
    explicit Tables(const TwofishKey& key) : s{key.s[0], key.s[1], key.s[2], key.s[3]} {}
};

TF_TARGET inline Reg vxor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
TF_TARGET inline Reg vadd(Reg a, Reg b) { return _mm256_add_epi32(a, b); }
TF_TARGET inline Reg rotl1(Reg x) { return _mm256_or_si256(_mm256_slli_epi32(x, 1), _mm256_srli_epi32(x, 31)); }
TF_TARGET inline Reg rotr1(Reg x) { return _mm256_or_si256(_mm256_srli_epi32(x, 1), _mm256_slli_epi32(x, 31)); }
TF_TARGET inline Reg bcast(uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
TF_TARGET inline Reg zero() { return _mm256_setzero_si256(); }
TF_TARGET inline Reg unpackLo32(Reg a, Reg b) { return _mm256_unpacklo_epi32(a, b); }
TF_TARGET inline Reg unpackHi32(Reg a, Reg b) { return _mm256_unpackhi_epi32(a, b); }
TF_TARGET inline Reg unpackLo64(Reg a, Reg b) { return _mm256_unpacklo_epi64(a, b); }
TF_TARGET inline Reg unpackHi64(Reg a, Reg b) { return _mm256_unpackhi_epi64(a, b); }
TF_TARGET inline Reg loadu(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
TF_TARGET inline void storeu(uint8_t* p, Reg v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
TF_TARGET inline Reg loadLanes(const uint8_t* p, size_t stride) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
TF_TARGET inline void storeLanes(uint8_t* p, size_t stride, Reg v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + stride), _mm256_extracti128_si256(v, 1));
}
TF_TARGET inline Reg previousBlocks(Reg before, Reg cur) { return _mm256_permute2x128_si256(before, cur, 0x21); }

TF_TARGET inline Reg lookup(const uint32_t* table, Reg index) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), index, 4);
}
// g of the bytes b0..b3 of x: s0[b0] ^ s1[b1] ^ s2[b2] ^ s3[b3]; g1 takes them rotated.
TF_TARGET inline Reg gOfBytes(const Tables& t, Reg b0, Reg b1, Reg b2, Reg b3) {
    return vxor(vxor(lookup(t.s[0], b0), lookup(t.s[1], b1)), vxor(lookup(t.s[2], b2), lookup(t.s[3], b3)));
}
TF_TARGET inline Reg byteOf(Reg x, int shift) {
    return _mm256_and_si256(_mm256_srli_epi32(x, shift), _mm256_set1_epi32(0xff));
}
TF_TARGET inline Reg g0(const Tables& t, Reg x) {
    return gOfBytes(t, byteOf(x, 0), byteOf(x, 8), byteOf(x, 16), _mm256_srli_epi32(x, 24));
}
TF_TARGET inline Reg g1(const Tables& t, Reg x) {
    return gOfBytes(t, _mm256_srli_epi32(x, 24), byteOf(x, 0), byteOf(x, 8), byteOf(x, 16));
}

#include "twofish_lanes.inc"

#undef TF_TARGET

}  // namespace tf_avx2

// AVX-512 with VBMI and GFNI: sixteen blocks, four to a register. g looks the bytes up in
// the key's byte S-boxes with byte permutes (a 256-byte table is four registers: two
// permutes of 128 bytes each and a choice by the index's top bit) and multiplies by the
// MDS matrix with affine maps (a product by a constant of GF(2^8) is linear over GF(2))
// and byte shuffles within each word.
namespace tf_avx512 {

#define TF_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi,gfni")))

using Reg = __m512i;
constexpr size_t kBlocksPerReg = 4;

// The 8x8 bit matrix of y -> c * y in the MDS field, as GF2P8AFFINEQB takes it: byte 7 - i
// of the word selects the bits of y whose products set bit i.
constexpr uint64_t productMatrix(uint8_t c) {
    uint64_t m = 0;
    for (int i = 0; i < 8; ++i) {
        uint64_t row = 0;
        for (int bit = 0; bit < 8; ++bit)
            if ((twofishGfMul(c, static_cast<uint8_t>(1u << bit), kTwofishMdsPoly) >> i) & 1) row |= uint64_t(1) << bit;
        m |= row << (8 * (7 - i));
    }
    return m;
}

// The MDS matrix as byte shuffles: for the multiplier c, shuffle n moves into byte i of
// every word its byte j, for the n-th j of row i whose entry is c (zero when there is none).
struct Shuffle {
    uint8_t bytes[64];
};
constexpr Shuffle mdsShuffle(uint8_t c, int n) {
    Shuffle s{};
    for (int i = 0; i < 4; ++i) {
        int seen = 0, from = -1;
        for (int j = 0; j < 4; ++j)
            if (kTwofishMds[i][j] == c && seen++ == n) from = j;
        for (int w = 0; w < 16; ++w) s.bytes[4 * w + i] = from < 0 ? 0x80 : static_cast<uint8_t>(4 * (w % 4) + from);
    }
    return s;
}
// The entries of the matrix are 01, 5B and EF; no row holds one of them more than twice.
constexpr bool coveredByShuffles() {
    int count = 0;
    for (uint8_t c : {uint8_t{0x01}, uint8_t{0x5B}, uint8_t{0xEF}}) {
        for (int i = 0; i < 4; ++i) {
            int inRow = 0;
            for (int j = 0; j < 4; ++j) inRow += kTwofishMds[i][j] == c;
            if (inRow > (c == 0x01 ? 1 : 2)) return false;
            count += inRow;
        }
    }
    return count == 16;
}
static_assert(coveredByShuffles());
constexpr Shuffle kOne = mdsShuffle(0x01, 0), k5bFirst = mdsShuffle(0x5B, 0), k5bSecond = mdsShuffle(0x5B, 1),
                  kEfFirst = mdsShuffle(0xEF, 0), kEfSecond = mdsShuffle(0xEF, 1);

TF_TARGET inline Reg loadu(const uint8_t* p) { return _mm512_loadu_si512(p); }
TF_TARGET inline void storeu(uint8_t* p, Reg v) { _mm512_storeu_si512(p, v); }

struct Tables {
    Reg quarter[4][4];  // S-box j, bytes 64q .. 64q + 63
    Reg one, b5First, b5Second, efFirst, efSecond;
    Reg times5b, timesEf;
    TF_TARGET explicit Tables(const TwofishKey& key) {
        for (int j = 0; j < 4; ++j)
            for (int q = 0; q < 4; ++q) quarter[j][q] = loadu(key.sbox[j] + 64 * q);
        one = loadu(kOne.bytes);
        b5First = loadu(k5bFirst.bytes);
        b5Second = loadu(k5bSecond.bytes);
        efFirst = loadu(kEfFirst.bytes);
        efSecond = loadu(kEfSecond.bytes);
        times5b = _mm512_set1_epi64(static_cast<long long>(productMatrix(0x5B)));
        timesEf = _mm512_set1_epi64(static_cast<long long>(productMatrix(0xEF)));
    }
};

TF_TARGET inline Reg vxor(Reg a, Reg b) { return _mm512_xor_si512(a, b); }
TF_TARGET inline Reg vadd(Reg a, Reg b) { return _mm512_add_epi32(a, b); }
TF_TARGET inline Reg rotl1(Reg x) { return _mm512_rol_epi32(x, 1); }
TF_TARGET inline Reg rotr1(Reg x) { return _mm512_ror_epi32(x, 1); }
TF_TARGET inline Reg bcast(uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }
TF_TARGET inline Reg zero() { return _mm512_setzero_si512(); }
TF_TARGET inline Reg unpackLo32(Reg a, Reg b) { return _mm512_unpacklo_epi32(a, b); }
TF_TARGET inline Reg unpackHi32(Reg a, Reg b) { return _mm512_unpackhi_epi32(a, b); }
TF_TARGET inline Reg unpackLo64(Reg a, Reg b) { return _mm512_unpacklo_epi64(a, b); }
TF_TARGET inline Reg unpackHi64(Reg a, Reg b) { return _mm512_unpackhi_epi64(a, b); }
TF_TARGET inline Reg loadLanes(const uint8_t* p, size_t stride) {
    auto lane = [&](int l) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + l * stride)); };
    Reg r = _mm512_castsi128_si512(lane(0));
    r = _mm512_inserti32x4(r, lane(1), 1);
    r = _mm512_inserti32x4(r, lane(2), 2);
    return _mm512_inserti32x4(r, lane(3), 3);
}
TF_TARGET inline void storeLanes(uint8_t* p, size_t stride, Reg v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm512_castsi512_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + stride), _mm512_extracti32x4_epi32(v, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 2 * stride), _mm512_extracti32x4_epi32(v, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 3 * stride), _mm512_extracti32x4_epi32(v, 3));
}
TF_TARGET inline Reg previousBlocks(Reg before, Reg cur) { return _mm512_alignr_epi32(cur, before, 12); }

// Byte j of every word through S-box j: eight permutes that do not wait for each other,
// each keeping only the bytes of its position (the others zeroed), the low and the high
// halves of the tables chosen by the index's top bit.
TF_TARGET inline Reg sboxes(const Tables& t, Reg x) {
    constexpr __mmask64 kPosition = 0x1111111111111111ull;
    Reg low[4], high[4];
    for (int j = 0; j < 4; ++j) {
        low[j] = _mm512_maskz_permutex2var_epi8(kPosition << j, t.quarter[j][0], x, t.quarter[j][1]);
        high[j] = _mm512_maskz_permutex2var_epi8(kPosition << j, t.quarter[j][2], x, t.quarter[j][3]);
    }
    constexpr int kOr = 0xFE;  // a | b | c
    const Reg lowAll = _mm512_or_si512(_mm512_ternarylogic_epi32(low[0], low[1], low[2], kOr), low[3]);
    const Reg highAll = _mm512_or_si512(_mm512_ternarylogic_epi32(high[0], high[1], high[2], kOr), high[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lowAll, highAll);
}

TF_TARGET inline Reg mds(const Tables& t, Reg y) {
    const Reg y5b = _mm512_gf2p8affine_epi64_epi8(y, t.times5b, 0);
    const Reg yEf = _mm512_gf2p8affine_epi64_epi8(y, t.timesEf, 0);
    const Reg r = _mm512_ternarylogic_epi32(_mm512_shuffle_epi8(y, t.one), _mm512_shuffle_epi8(y5b, t.b5First),
                                            _mm512_shuffle_epi8(y5b, t.b5Second), 0x96);
    return _mm512_ternarylogic_epi32(r, _mm512_shuffle_epi8(yEf, t.efFirst), _mm512_shuffle_epi8(yEf, t.efSecond),
                                     0x96);
}

TF_TARGET inline Reg g0(const Tables& t, Reg x) { return mds(t, sboxes(t, x)); }
TF_TARGET inline Reg g1(const Tables& t, Reg x) { return g0(t, _mm512_rol_epi32(x, 8)); }

#include "twofish_lanes.inc"

#undef TF_TARGET

}  // namespace tf_avx512

}  // namespace tessarin::crypto
#endif
