// The processor features the fast code paths choose by, read once through CPUID.
// A vector feature counts only when the operating system also saves the registers it
// uses (XGETBV): AVX2 and VAES need the YMM state, the AVX-512 features the ZMM state.
#pragma once

namespace core {

struct CpuFeatures {
    int family = 4;  // the displayed family (base family, plus the extended one for 15)
    bool ssse3 = false;
    bool sse41 = false;
    bool aesni = false;
    bool pclmul = false;
    bool sha = false;  // the SHA extensions
    bool bmi1 = false;  // BEXTR and the other first bit-manipulation instructions
    bool avx2 = false;
    bool vaes = false;
    bool avx512f = false;
    bool avx512vl = false;
    bool avx512bw = false;
};

// The features of this processor (all false on other architectures).
const CpuFeatures& cpuFeatures() noexcept;

}  // namespace core
