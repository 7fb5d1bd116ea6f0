// Helpers shared by the ciphers and hashes in this folder.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/bytes.h"

namespace cipher::algorithms {

// The key schedule of a cipher, laid over its context bytes (8-byte aligned, sized by the
// class reference, wiped by TCipher::WipeState).
template <class T>
inline T& schedule(uint8_t* context) noexcept {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);
    return *std::launder(reinterpret_cast<T*>(context));
}
template <class T>
inline const T& schedule(const uint8_t* context) noexcept {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);
    return *std::launder(reinterpret_cast<const T*>(context));
}

// Multiplication in GF(2^8) modulo poly (given with its x^8 term, e.g. 0x1F5).
constexpr uint8_t gfMul(uint8_t a, uint8_t b, unsigned poly) noexcept {
    unsigned r = 0, x = a;
    for (unsigned y = b; y; y >>= 1) {
        if (y & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= poly;
    }
    return uint8_t(r);
}

// Inverts an n x n matrix over GF(2^8) modulo poly (Gauss-Jordan); false when singular.
bool gfInvertMatrix(const uint8_t* m, uint8_t* inverse, int n, unsigned poly) noexcept;

}  // namespace cipher::algorithms
