// The processor features the fast code paths choose by, read once through CPUID.
// A vector feature counts only when the operating system also saves the registers it
// uses (XGETBV): AVX2 and VAES need the YMM state, the AVX-512 features the ZMM state.
// GFNI is the instruction set's own bit: its vector forms need the state of their registers.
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
    bool avx512vbmi = false;  // byte permutes across a whole register (VPERMB, VPERMI2B)
    bool gfni = false;        // affine maps of bytes over GF(2) (GF2P8AFFINEQB)
    // AVX2 gathers that beat the loads they stand for: Intel's processors. AMD's run a
    // gather as a long sequence of micro-operations, slower than plain table lookups.
    bool fastGather = false;
};

// The features of this processor (all false on other architectures).
const CpuFeatures& cpuFeatures() noexcept;

}  // namespace core
