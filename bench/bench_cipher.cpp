// TCipherManager (Blowfish, cmCTS) encrypting 64 MiB against OpenSSL's Blowfish-CBC on the
// same data, and RIPEMD-256 against Crypto++'s.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <benchmark/benchmark.h>
#include <crypto++/ripemd.h>
#include <openssl/blowfish.h>

#include <cstring>
#include <vector>

#include "cipher/hash_md4.h"
#include "cipher/managers.h"
#include "core/stream.h"

namespace {

constexpr size_t kSize = 64u << 20;

std::vector<uint8_t> testData() {
    std::vector<uint8_t> v(kSize);
    uint32_t x = 0x12345678;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

void BlowfishFile_ours(benchmark::State& state) {
    core::MemoryStream src(testData());
    core::MemoryStream dst;
    dst.setSize(int64_t(kSize));
    cipher::TCipherManager m;
    m.InitKey("benchmark key text");
    m.EncipherStream(&src, &dst, int64_t(kSize));  // warm-up, as for the other side
    for (auto _ : state) {
        src.seek(0);
        dst.seek(0);
        m.EncipherStream(&src, &dst, int64_t(kSize));
        benchmark::DoNotOptimize(dst.bytes());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BlowfishFile_openssl(benchmark::State& state) {
    const std::vector<uint8_t> src = testData();
    std::vector<uint8_t> dst(kSize);
    BF_KEY key;
    uint8_t raw[32];
    for (int i = 0; i < 32; ++i) raw[i] = uint8_t(i * 7 + 1);
    BF_set_key(&key, 32, raw);
    {
        uint8_t iv[8];
        std::memset(iv, 0xFF, 8);
        BF_cbc_encrypt(src.data(), dst.data(), long(kSize), &key, iv, BF_ENCRYPT);  // warm-up
    }
    for (auto _ : state) {
        uint8_t iv[8];
        std::memset(iv, 0xFF, 8);
        BF_cbc_encrypt(src.data(), dst.data(), long(kSize), &key, iv, BF_ENCRYPT);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void RipeMD256_ours(benchmark::State& state) {
    const std::vector<uint8_t> data = testData();
    cipher::THash_RipeMD256 h;
    h.Init();
    h.Update(data.data(), data.size());  // warm-up
    for (auto _ : state) {
        h.Init();
        h.Update(data.data(), data.size());
        h.Finish();
        benchmark::DoNotOptimize(h.Digest());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void RipeMD256_cryptopp(benchmark::State& state) {
    const std::vector<uint8_t> data = testData();
    CryptoPP::RIPEMD256 h;
    uint8_t digest[32];
    h.CalculateDigest(digest, data.data(), data.size());  // warm-up
    for (auto _ : state) {
        h.CalculateDigest(digest, data.data(), data.size());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

}  // namespace

BENCHMARK(BlowfishFile_ours)->Name("Blowfish64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BlowfishFile_openssl)->Name("Blowfish64MiB/openssl-cbc")->Unit(benchmark::kMillisecond);
BENCHMARK(RipeMD256_ours)->Name("RipeMD256_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(RipeMD256_cryptopp)->Name("RipeMD256_64MiB/cryptopp")->Unit(benchmark::kMillisecond);
