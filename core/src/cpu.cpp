/*
 * Reads the processor's feature flags with the cpuid instruction once and keeps them for the life
 * of the process. Each wide-register feature counts only when the operating system also saves
 * those registers, which XCR0 reports; on other architectures every field keeps its default.
 */
#include "core/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cstdint>
#include <cstring>

namespace core {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// XCR0: which register states the operating system saves on a context switch.
uint64_t readXcr0() {
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t(hi) << 32) | lo;
}
#endif

CpuFeatures detect() {
    CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // If leaf 0 cannot be read, f is returned as constructed.
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return f;
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    const bool intel = std::strcmp(vendor, "GenuineIntel") == 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return f;
    const unsigned base = (eax >> 8) & 0xF;
    // Extended family adds on only when the base is 0xF: base 0xF with extended 0x0A gives 15 + 10
    // = 25.
    f.family = int(base == 0xF ? base + ((eax >> 20) & 0xFF) : base);
    f.ssse3 = (ecx & bit_SSSE3) != 0;
    f.sse41 = (ecx & bit_SSE4_1) != 0;
    f.aesni = (ecx & bit_AES) != 0;
    f.pclmul = (ecx & bit_PCLMUL) != 0;
    const bool osxsave = (ecx & bit_OSXSAVE) != 0;
    const bool avx = (ecx & bit_AVX) != 0;
    // xgetbv faults unless the OS has enabled it, so it runs only when OSXSAVE is set.
    const uint64_t xcr0 = osxsave ? readXcr0() : 0;
    const bool ymm = avx && (xcr0 & 0x6) == 0x6;    // SSE and AVX state
    const bool zmm = ymm && (xcr0 & 0xE0) == 0xE0;  // opmask, ZMM 0-15 high, ZMM 16-31
    // Leaf 7 is read only when the highest leaf reaches 7.
    if (__get_cpuid_max(0, nullptr) >= 7 && __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
        f.sha = (ebx & bit_SHA) != 0;
        f.bmi1 = (ebx & bit_BMI) != 0;
        f.avx2 = ymm && (ebx & bit_AVX2) != 0;
        f.vaes = ymm && (ecx & bit_VAES) != 0;
        f.avx512f = zmm && (ebx & bit_AVX512F) != 0;
        f.avx512bw = zmm && (ebx & bit_AVX512BW) != 0;
        f.avx512vl = zmm && (ebx & bit_AVX512VL) != 0;
        f.avx512vbmi = zmm && (ecx & bit_AVX512VBMI) != 0;
        f.gfni = (ecx & bit_GFNI) != 0;
        f.fastGather = intel && f.avx2;
    }
#endif
    return f;
}

}  // namespace

const CpuFeatures& cpuFeatures() noexcept {
    // A function-local static is initialized once, thread-safely, so detect runs on first call
    // only.
    static const CpuFeatures features = detect();
    return features;
}

}  // namespace core
