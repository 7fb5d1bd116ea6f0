// SHA-1 with the SHA extensions and CRC-32 folding with carry-less multiplication.
#include "cpu_kernels.h"

#include <immintrin.h>

#include <cstring>

namespace cipher::kernels {

// a..d are loaded with their word order reversed (shuffle 0x1B) because the round instruction
// keeps a in the top lane, and e sits in the top lane of its own vector. Each 64-byte block runs
// twenty groups of four rounds and then adds the saved state.
__attribute__((target("sha,ssse3,sse4.1"))) void sha1BlocksShaNi(uint32_t state[5], const uint8_t* blocks,
                                                                  size_t count) noexcept {
    // Reverses all 16 bytes, turning four big-endian message words into native words in the lane
    // order the SHA instructions use.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; count; --count, blocks += 64) {
        const __m128i abcdSaved = abcd, eSaved = e0;
        __m128i w[4];
        // Group j of four rounds uses message words 4j..4j+3; from group 4 on they are
        // expanded from the four groups before.
#define WARDEN_SHA1_LOAD(j) \
    w[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * (j))), byteSwap)
// w is a ring of four vectors: expanding group j overwrites the slot of group j - 4, using groups
// j - 4 to j - 1.
#define WARDEN_SHA1_EXPAND(j)                                                                                   \
    w[(j) & 3] = _mm_sha1msg2_epu32(                                                                            \
        _mm_xor_si128(_mm_sha1msg1_epu32(w[(j) & 3], w[((j) + 1) & 3]), w[((j) + 2) & 3]), w[((j) + 3) & 3])
// sha1nexte derives this group's e from the rotated a of the state before the previous group and
// adds the message words; prev keeps the current state for the next group.
#define WARDEN_SHA1_GROUP(j, f)                            \
    {                                                      \
        const __m128i e = _mm_sha1nexte_epu32(prev, w[(j) & 3]); \
        prev = abcd;                                       \
        abcd = _mm_sha1rnds4_epu32(abcd, e, f);            \
    }
        WARDEN_SHA1_LOAD(0);
        __m128i prev = abcd;
        // The first group has no earlier state to derive e from, so the block's e is added to the
        // words directly.
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, w[0]), 0);
        WARDEN_SHA1_LOAD(1);
        WARDEN_SHA1_GROUP(1, 0)
        WARDEN_SHA1_LOAD(2);
        WARDEN_SHA1_GROUP(2, 0)
        WARDEN_SHA1_LOAD(3);
        WARDEN_SHA1_GROUP(3, 0)
        WARDEN_SHA1_EXPAND(4);
        WARDEN_SHA1_GROUP(4, 0)
        WARDEN_SHA1_EXPAND(5);
        // The last argument selects the round function and changes every five groups (20 rounds):
        // 0 for groups 0-4, 1 for 5-9, 2 for 10-14, 3 for 15-19.
        WARDEN_SHA1_GROUP(5, 1)
        WARDEN_SHA1_EXPAND(6);
        WARDEN_SHA1_GROUP(6, 1)
        WARDEN_SHA1_EXPAND(7);
        WARDEN_SHA1_GROUP(7, 1)
        WARDEN_SHA1_EXPAND(8);
        WARDEN_SHA1_GROUP(8, 1)
        WARDEN_SHA1_EXPAND(9);
        WARDEN_SHA1_GROUP(9, 1)
        WARDEN_SHA1_EXPAND(10);
        WARDEN_SHA1_GROUP(10, 2)
        WARDEN_SHA1_EXPAND(11);
        WARDEN_SHA1_GROUP(11, 2)
        WARDEN_SHA1_EXPAND(12);
        WARDEN_SHA1_GROUP(12, 2)
        WARDEN_SHA1_EXPAND(13);
        WARDEN_SHA1_GROUP(13, 2)
        WARDEN_SHA1_EXPAND(14);
        WARDEN_SHA1_GROUP(14, 2)
        WARDEN_SHA1_EXPAND(15);
        WARDEN_SHA1_GROUP(15, 3)
        WARDEN_SHA1_EXPAND(16);
        WARDEN_SHA1_GROUP(16, 3)
        WARDEN_SHA1_EXPAND(17);
        WARDEN_SHA1_GROUP(17, 3)
        WARDEN_SHA1_EXPAND(18);
        WARDEN_SHA1_GROUP(18, 3)
        WARDEN_SHA1_EXPAND(19);
        WARDEN_SHA1_GROUP(19, 3)
#undef WARDEN_SHA1_LOAD
#undef WARDEN_SHA1_EXPAND
#undef WARDEN_SHA1_GROUP
        e0 = _mm_sha1nexte_epu32(prev, eSaved);
        // The line above yields the final e plus the saved e of this block; here a..d get their
        // saved values added in the same way.
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    // The word reversal is undone when storing a..d, and e is read from the top lane.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

namespace {

// x^(D+32) and x^(D-32) mod P (bit-reflected, shifted left by one) for folding across
// D = 512 bits (four lanes) and D = 128 bits (one lane).
constexpr uint64_t kFold4Low = 0x154442bd4, kFold4High = 0x1c6e41596;
constexpr uint64_t kFold1Low = 0x1751997d0, kFold1High = 0x0ccaa009e;

// One folding step: the low and high 64-bit halves of x are carry-less multiplied by the matching
// constant halves and XORed onto the next 16 bytes, moving x forward by the distance the constants
// encode.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

}  // namespace

__attribute__((target("pclmul,sse4.1"))) size_t crc32FoldPclmul(uint32_t crc, const uint8_t* data, size_t size,
                                                                 uint8_t folded[16]) noexcept {
    if (size < 64) return 0;
    const auto load = [&](size_t off) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + off)); };
    // The register is XORed into the first four data bytes, which is how a reflected CRC continues
    // from a nonzero register.
    __m128i x0 = _mm_xor_si128(load(0), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = load(16), x2 = load(32), x3 = load(48);
    size_t off = 64;
    const __m128i k4 = _mm_set_epi64x(int64_t(kFold4High), int64_t(kFold4Low));
    // Four lanes each advance 64 bytes per round; off never passes size, so the unsigned
    // difference cannot wrap.
    for (; size - off >= 64; off += 64) {
        x0 = fold(x0, k4, load(off));
        x1 = fold(x1, k4, load(off + 16));
        x2 = fold(x2, k4, load(off + 32));
        x3 = fold(x3, k4, load(off + 48));
    }
    const __m128i k1 = _mm_set_epi64x(int64_t(kFold1High), int64_t(kFold1Low));
    // The four lanes are merged into one by folding each onto the next lane's 16 bytes.
    x0 = fold(x0, k1, x1);
    x0 = fold(x0, k1, x2);
    x0 = fold(x0, k1, x3);
    // Example with size 100: the four-lane loop stops at 64, two single folds reach 96, and 96 is
    // returned with 4 bytes left to the caller.
    for (; size - off >= 16; off += 16) x0 = fold(x0, k1, load(off));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), x0);
    return off;
}

}  // namespace cipher::kernels
