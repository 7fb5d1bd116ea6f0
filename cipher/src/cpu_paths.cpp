// Processor features of the hash and checksum paths, read once.
#include "cipher/cpu_paths.h"

#include <cpuid.h>

#include <atomic>

#include "core/cpu.h"

namespace cipher {

namespace {

struct Features {
    bool sha = false;
    bool pclmul = false;
};

Features detect() {
    Features f;
    const core::CpuFeatures& cpu = core::cpuFeatures();
    f.pclmul = cpu.pclmul && cpu.sse41;
    // The SHA extensions (and SSSE3, which their byte order needs) are not among the common
    // features; CPUID leaf 7 tells them.
    unsigned a = 0, b = 0, c = 0, d = 0;
    const bool ssse3 = __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 9));
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) f.sha = (b & (1u << 29)) && ssse3 && cpu.sse41;
    return f;
}

const Features kFeatures = detect();
std::atomic<bool> gAllowed{true};

}  // namespace

bool Sha1UsesShaExtensions() noexcept { return kFeatures.sha && gAllowed.load(std::memory_order_relaxed); }
bool Crc32UsesCarrylessMultiply() noexcept { return kFeatures.pclmul && gAllowed.load(std::memory_order_relaxed); }
void AllowCpuPaths(bool allow) noexcept { gAllowed.store(allow, std::memory_order_relaxed); }

}  // namespace cipher
