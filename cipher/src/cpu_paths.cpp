// Processor features of the instruction paths, read once.
#include "cipher/cpu_paths.h"

#include <atomic>

#include "core/cpu.h"

namespace cipher {

namespace {

struct Features {
    bool sha = false;
    bool pclmul = false;
    bool bextr = false;
};

Features detect() {
    Features f;
    const core::CpuFeatures& cpu = core::cpuFeatures();
    f.pclmul = cpu.pclmul && cpu.sse41;
    // The SHA extensions need SSSE3 for their byte order and SSE4.1 for the word moves.
    f.sha = cpu.sha && cpu.ssse3 && cpu.sse41;
#if defined(__x86_64__)
    f.bextr = cpu.bmi1;
#endif
    return f;
}

const Features kFeatures = detect();
std::atomic<bool> gAllowed{true};

}  // namespace

bool Sha1UsesShaExtensions() noexcept { return kFeatures.sha && gAllowed.load(std::memory_order_relaxed); }
bool Crc32UsesCarrylessMultiply() noexcept { return kFeatures.pclmul && gAllowed.load(std::memory_order_relaxed); }
bool BlowfishUsesBitFieldExtract() noexcept { return kFeatures.bextr && gAllowed.load(std::memory_order_relaxed); }
void AllowCpuPaths(bool allow) noexcept { gAllowed.store(allow, std::memory_order_relaxed); }

}  // namespace cipher
