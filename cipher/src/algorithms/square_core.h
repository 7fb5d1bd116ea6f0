// The Square block cipher (Daemen, Knudsen, Rijmen, 1997), shared by TCipher_Square and
// THash_Square. A block and a key are four words; byte j of word i is block byte 4i + j.
#pragma once

#include <cstdint>

namespace cipher::algorithms::square {

constexpr int kRounds = 8;

struct RoundKeys {
    uint32_t k[kRounds + 1][4];  // as the encryption uses them (0..7 passed through theta)
};

// The key evolution and the linear transformation of round keys 0..7.
void expandKey(const uint32_t key[4], RoundKeys& out) noexcept;
void encrypt(const RoundKeys& k, uint32_t block[4]) noexcept;
void decrypt(const RoundKeys& k, uint32_t block[4]) noexcept;
// Two blocks at once (encryption only), as two calls of encrypt would give.
void encrypt2(const RoundKeys& k, uint32_t blocks[2][4]) noexcept;

}  // namespace cipher::algorithms::square
