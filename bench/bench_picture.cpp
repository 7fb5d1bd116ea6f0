// Hiding a 10 MiB archive in a carrier and reading it back, against a plain copy of the
// same pixel buffer (the memory-bandwidth floor of one pass), in MB/s of data. At 3 bits a
// pixel 10 MiB need 27.96 million pixels (a 24-megapixel picture carries 9 MB), so the
// carrier is 6500 x 4320.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "app/picture_container.h"
#include "core/random.h"

namespace {

constexpr size_t kPixels = 6500 * 4320;
static_assert(kPixels * 3 >= (size_t(10) << 20) * 8);
constexpr size_t kData = size_t(10) << 20;

struct Carrier {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kPixels, 0x00808080u);
    std::vector<uint8_t> data = std::vector<uint8_t>(kData);
    Carrier() { core::randomBytes(data.data(), data.size()); }
};

Carrier& carrier() {
    static Carrier c;
    return c;
}

void BM_Embed_ours(benchmark::State& state) {
    auto& c = carrier();
    for (auto _ : state) {
        if (!sablewarden::app::EmbedStream(c.pixels.data(), c.pixels.size(), c.data.data(), c.data.size()))
            state.SkipWithError("the data does not fit");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kData));
}

void BM_Extract_ours(benchmark::State& state) {
    auto& c = carrier();
    sablewarden::app::EmbedStream(c.pixels.data(), c.pixels.size(), c.data.data(), c.data.size());
    for (auto _ : state) {
        auto out = sablewarden::app::ExtractStream(c.pixels.data(), c.pixels.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kData));
}

// The same pixels copied once with memcpy: what one pass over the carrier costs at best.
void BM_Embed_memcpy(benchmark::State& state) {
    auto& c = carrier();
    std::vector<uint32_t> copy(kPixels);
    const size_t used = (kData * 8 + 2) / 3;
    for (auto _ : state) {
        std::memcpy(copy.data(), c.pixels.data(), used * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kData));
}
void BM_Extract_memcpy(benchmark::State& state) { BM_Embed_memcpy(state); }

}  // namespace

BENCHMARK(BM_Embed_ours)->Name("Embed/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Embed_memcpy)->Name("Embed/memcpy")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract_ours)->Name("Extract/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract_memcpy)->Name("Extract/memcpy")->Unit(benchmark::kMillisecond);
