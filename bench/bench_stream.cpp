// Copying 64 MiB between memory streams against a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/stream.h"

namespace {

constexpr size_t kSize = 64u << 20;

void StreamCopy_ours(benchmark::State& state) {
    core::MemoryStream src(std::vector<uint8_t>(kSize, 0x5A));
    core::MemoryStream dst;
    dst.setSize(kSize);
    for (auto _ : state) {
        src.seek(0);
        dst.seek(0);
        dst.copyFrom(src, static_cast<int64_t>(kSize));
        benchmark::DoNotOptimize(dst.bytes());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void StreamCopy_memcpy(benchmark::State& state) {
    std::vector<uint8_t> src(kSize, 0x5A), dst(kSize);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kSize);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

}  // namespace

BENCHMARK(StreamCopy_ours)->Name("StreamCopy/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(StreamCopy_memcpy)->Name("StreamCopy/memcpy")->Unit(benchmark::kMillisecond);
