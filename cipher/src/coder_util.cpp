// Small byte utilities shared by the hashes and ciphers.
#include <time.h>

#include <array>
#include <cstring>

#include "cipher/cpu_paths.h"
#include "cipher/protection.h"
#include "core/bytes.h"
#include "core/cpu.h"
#include "cpu_kernels.h"

namespace cipher {

namespace {

// Reflected table-driven CRC-32: entry i is the register after shifting byte i through eight bit
// steps with the constant 0xEDB88320.
constexpr std::array<uint32_t, 256> makeCrc32Table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
        t[i] = c;
    }
    return t;
}

// Same construction for a 16-bit reflected CRC with its own constant.
constexpr std::array<uint16_t, 256> makeCrc16Table() {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001u : (c >> 1);
        t[i] = uint16_t(c);
    }
    return t;
}

// Slicing-by-8: table k holds the register after a byte followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> makeCrc32Slices() {
    std::array<std::array<uint32_t, 256>, 8> t{};
    t[0] = makeCrc32Table();
    for (int k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr auto kCrc32Slices = makeCrc32Slices();

// Consumes eight bytes per step: the register is XORed into the first four, and byte j is looked
// up in table 7 - j because 7 - j bytes still follow it; leftover bytes go one at a time. No
// initial or final inversion is applied here.
uint32_t crc32Slices(uint32_t crc, const uint8_t* p, size_t n) noexcept {
    const auto& t = kCrc32Slices;
    for (; n >= 8; n -= 8, p += 8) {
        const uint32_t lo = crc ^ core::getLE32(p), hi = core::getLE32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n; --n, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFF];
    return crc;
}
constexpr auto kCrc16 = makeCrc16Table();

}  // namespace

// Works eight bytes at a time through memcpy, so no alignment is needed; dest may be a or b
// because each chunk is read before it is written.
void XORBuffers(const void* a, const void* b, size_t size, void* dest) noexcept {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    auto* d = static_cast<uint8_t*>(dest);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t u, v;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        u ^= v;
        std::memcpy(d + i, &u, 8);
    }
    for (; i < size; ++i) d[i] = uint8_t(x[i] ^ y[i]);
}

// Returns the difference of the first unequal bytes taken as unsigned, so the sign follows memcmp;
// zero means equal.
int CompareBuffers(const void* a, const void* b, size_t size) noexcept {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < size; ++i)
        if (x[i] != y[i]) return int(x[i]) - int(y[i]);
    return 0;
}

// Per byte: mixes the byte into the low 8 bits of the seed, takes one linear congruential step and
// stores the top 8 bits; the final seed is returned so calls can be chained. Example: seed 0 and
// byte 0 give seed 1 and output byte 0.
uint32_t ScrambleBuffer(uint32_t seed, void* buffer, size_t size) noexcept {
    auto* p = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < size; ++i) {
        seed = (seed & 0xFFFFFF00u) | uint8_t(uint8_t(seed) ^ p[i]);
        seed = seed * 134775813u + 1u;
        p[i] = uint8_t(seed >> 24);
    }
    return seed;
}

// Mixes wall-clock milliseconds of the day with the monotonic nanosecond count folded to 32 bits.
uint32_t ClockSeed() noexcept {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t msOfDay = uint64_t(now.tv_sec % 86400) * 1000u + uint64_t(now.tv_nsec / 1000000);
    timespec counter{};
    clock_gettime(CLOCK_MONOTONIC, &counter);
    const uint64_t ticks = uint64_t(counter.tv_sec) * 1000000000u + uint64_t(counter.tv_nsec);
    return uint32_t(msOfDay) ^ uint32_t(ticks) ^ uint32_t(ticks >> 32);
}

// count is in 32-bit words; zero or negative does nothing, and source may equal dest since each
// word is read before it is written.
void SwapBytes32Buffer(const void* source, void* dest, int64_t count) noexcept {
    if (count <= 0) return;
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(dest);
    for (int64_t i = count - 1; i >= 0; --i) {
        uint32_t w;
        std::memcpy(&w, s + 4 * i, 4);
        w = SwapBytes32(w);
        std::memcpy(d + 4 * i, &w, 4);
    }
}

// Swaps neighbouring bits, then bit pairs, then nibbles, and the byte swap finishes the reversal;
// e.g. 0x00000001 becomes 0x80000000.
uint32_t ReverseBits32(uint32_t v) noexcept {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return SwapBytes32(v);
}

// Null data or a nonpositive size return crc unchanged. Example with 300 bytes on the carry-less
// path: the kernel folds 288 bytes into 16, whose CRC from a zero register restores the register,
// and the last 12 bytes go through the slice tables.
uint32_t UpdateCRC32(uint32_t crc, const void* data, int64_t size) noexcept {
    if (!data || size <= 0) return crc;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t n = size_t(size);
    if (n >= 256 && Crc32UsesCarrylessMultiply()) {
        uint8_t folded[16];
        const size_t done = kernels::crc32FoldPclmul(crc, p, n, folded);
        crc = crc32Slices(0, folded, sizeof folded);
        p += done;
        n -= done;
    }
    return crc32Slices(crc, p, n);
}

uint16_t UpdateCRC16(uint16_t crc, const void* data, int64_t size) noexcept {
    if (!data || size <= 0) return crc;
    const auto* p = static_cast<const uint8_t*>(data);
    for (int64_t i = 0; i < size; ++i) crc = uint16_t((crc >> 8) ^ kCrc16[(crc ^ p[i]) & 0xFF]);
    return crc;
}

int CPUFamily() noexcept { return core::cpuFeatures().family; }

// Keeps the text after the first underscore, e.g. "THash_SHA1" gives "SHA1"; a name without one is
// kept whole.
std::string ShortClassName(std::string_view className) {
    const auto u = className.find('_');
    if (u == std::string_view::npos) return std::string(className);
    return std::string(className.substr(u + 1));
}

}  // namespace cipher
