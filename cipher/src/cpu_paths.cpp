// Processor features of the hash and checksum paths, read once with CPUID.
#include "cipher/cpu_paths.h"

#include <cpuid.h>

#include <atomic>

#include "cpu_kernels.h"

namespace cipher {

namespace {

struct Features {
    bool sha = false;
    bool pclmul = false;
};

Features detect() {
    Features f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19), pclmul = c & (1u << 1);
    f.pclmul = pclmul && sse41;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.sha = (b & (1u << 29)) && ssse3 && sse41;
    return f;
}

const Features kFeatures = detect();
std::atomic<bool> gAllowed{true};

}  // namespace

bool Sha1UsesShaExtensions() noexcept { return kFeatures.sha && gAllowed.load(std::memory_order_relaxed); }
bool Crc32UsesCarrylessMultiply() noexcept { return kFeatures.pclmul && gAllowed.load(std::memory_order_relaxed); }
void AllowCpuPaths(bool allow) noexcept { gAllowed.store(allow, std::memory_order_relaxed); }

}  // namespace cipher
