// The CPUID reading against the kernel's own view of the processor (/proc/cpuinfo).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/cpu.h"

namespace {

// The words after "<field>:" in the first processor's entry of /proc/cpuinfo.
std::set<std::string> kernelField(const std::string& field) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        std::set<std::string> values;
        for (std::string w; words >> w;) values.insert(w);
        return values;
    }
    return {};
}

TEST(CpuFeatures, MatchTheKernelsFlags) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "x86 only";
#endif
    const auto flags = kernelField("flags");
    ASSERT_FALSE(flags.empty());
    const core::CpuFeatures& f = core::cpuFeatures();
    const struct {
        const char* name;
        bool ours;
    } rows[] = {
        {"ssse3", f.ssse3},      {"sha_ni", f.sha},        {"sse4_1", f.sse41},     {"aes", f.aesni},         {"pclmulqdq", f.pclmul},
        {"avx2", f.avx2},        {"vaes", f.vaes},         {"avx512f", f.avx512f},
        {"avx512vl", f.avx512vl}, {"avx512bw", f.avx512bw}, {"bmi1", f.bmi1},
        {"avx512vbmi", f.avx512vbmi}, {"gfni", f.gfni},
    };
    for (const auto& r : rows) EXPECT_EQ(r.ours, flags.count(r.name) == 1) << r.name;
    EXPECT_EQ(f.fastGather, kernelField("vendor_id").count("GenuineIntel") == 1 && flags.count("avx2") == 1);
    EXPECT_GE(f.family, 4);
    EXPECT_EQ(&f, &core::cpuFeatures());  // read once
}

}  // namespace
