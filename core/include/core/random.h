// The process's random source: the kernel's generator (getrandom). Safe to call from
// any number of threads at once; never seeded from the clock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

// Fills count bytes; raises std::system_error when the kernel refuses.
void randomBytes(void* buffer, size_t count);
uint32_t randomU32();
// Uniform in [0, bound); bound > 0.
uint32_t randomBelow(uint32_t bound);

}  // namespace core
