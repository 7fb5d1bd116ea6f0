// The suite's CRC-32 variant: reflected table of 0xEDB88320, register started at
// 0xFFFFFFFF, no final inversion, data taken as if zero-padded to a multiple of 4 bytes.
// The result is the bitwise complement of the standard CRC-32 of the padded data. The
// register runs on the cipher library's CRC-32 table (constant, safe from any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/stream.h"

namespace common {

// CRC register over the whole stream from position 0, zero-padded to a multiple of 4;
// the stream's position ends at its end. An empty stream gives 0xFFFFFFFF.
uint32_t StreamCrc(core::Stream& stream);

// StreamCrc of the password's bytes (no terminator), computed in place without a copy.
uint32_t PasswordCrc(std::string_view password);

}  // namespace common
