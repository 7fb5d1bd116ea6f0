// Kernels of the instruction paths (x86-64); callers check cpu_paths.h first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cipher::kernels {

// SHA-1 compression of `count` 64-byte blocks with the SHA extensions; state a..e.
void sha1BlocksShaNi(uint32_t state[5], const uint8_t* blocks, size_t count) noexcept;

// CRC-32 folding with PCLMULQDQ (reflected 0xEDB88320, register form without inversions):
// folds the first bytes of data (at least 64; none when size < 64) into 16 bytes whose CRC
// from a zero register is the register after those bytes starting from `crc`. Returns the
// bytes folded (a multiple of 16); the caller codes `folded` and then the rest.
size_t crc32FoldPclmul(uint32_t crc, const uint8_t* data, size_t size, uint8_t folded[16]) noexcept;

}  // namespace cipher::kernels
