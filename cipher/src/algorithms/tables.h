// Constant tables shared by the ciphers and hashes in this folder (tables.cpp holds the
// published ones, computed_tables.cpp the computed ones).
#pragma once

#include <cstdint>

namespace cipher::algorithms::tables {

extern const std::uint64_t kTiger[1024];     // Tiger S-boxes t1..t4, 256 entries each
extern const std::uint32_t kSnefru[4096];    // Snefru S-boxes, 16 x 256
extern const std::uint8_t kSharkS[256];      // SHARK S-box
extern const std::uint8_t kSharkSi[256];     // its inverse
extern const std::uint8_t kSquareS[256];     // Square S-box
extern const std::uint8_t kSquareSi[256];    // its inverse
extern const std::uint32_t kPiWords[136];    // fractional hex digits of pi, 32 bits per word
extern const std::uint32_t kQ128[1024];      // the Q128 table

}  // namespace cipher::algorithms::tables
