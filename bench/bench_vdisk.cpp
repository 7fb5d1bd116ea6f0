// Sector encryption of 64 MiB: ours (every sector its own CBC chain, many sectors per
// call) against OpenSSL's AES-256-CBC and Crypto++'s Twofish-CBC over the data as one
// stream. Pairs are named "<Group>/ours" and "<Group>/<library>".
#include <benchmark/benchmark.h>
#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "diskcrypto/sector_cipher.h"

namespace {

constexpr size_t kBytes = 64u << 20;

std::vector<uint8_t>& data() {
    static std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(kBytes);
        std::mt19937_64 gen(42);
        for (size_t i = 0; i < v.size(); i += 8) {
            const uint64_t x = gen();
            for (int b = 0; b < 8; ++b) v[i + b] = static_cast<uint8_t>(x >> (8 * b));
        }
        return v;
    }();
    return d;
}

const uint8_t kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                          17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

void oursSectors(benchmark::State& state, uint16_t alg, bool encrypt) {
    tessarin::SectorCipher cipher;
    cipher.setKey(alg, kKey, tessarin::keyLength(alg));
    auto& buf = data();
    const size_t sectors = buf.size() / tessarin::kSectorSize;
    for (auto _ : state) {
        if (encrypt) cipher.encryptSectors(buf.data(), sectors, 0);
        else cipher.decryptSectors(buf.data(), sectors, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
    state.SetLabel(alg == tessarin::dcTwofish ? "twofish" : tessarin::aesImplementation());
}

void opensslCbc(benchmark::State& state, bool encrypt) {
    auto& buf = data();
    std::vector<uint8_t> out(buf.size() + 16);
    const uint8_t iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey, iv, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int len = 0;
        EVP_CipherUpdate(ctx, out.data(), &len, buf.data(), static_cast<int>(buf.size()));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}

void cryptoppTwofish(benchmark::State& state, bool encrypt) {
    auto& buf = data();
    std::vector<uint8_t> out(buf.size());
    const uint8_t iv[16] = {};
    for (auto _ : state) {
        if (encrypt) {
            CryptoPP::CBC_Mode<CryptoPP::Twofish>::Encryption e(kKey, 24, iv);
            e.ProcessData(out.data(), buf.data(), buf.size());
        } else {
            CryptoPP::CBC_Mode<CryptoPP::Twofish>::Decryption d(kKey, 24, iv);
            d.ProcessData(out.data(), buf.data(), buf.size());
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}

}  // namespace

BENCHMARK_CAPTURE(oursSectors, enc, tessarin::dcAES256, true)->Name("AES256SectorEncrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opensslCbc, enc, true)->Name("AES256SectorEncrypt/openssl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursSectors, dec, tessarin::dcAES256, false)->Name("AES256SectorDecrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opensslCbc, dec, false)->Name("AES256SectorDecrypt/openssl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursSectors, tfenc, tessarin::dcTwofish, true)->Name("TwofishSectorEncrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cryptoppTwofish, enc, true)->Name("TwofishSectorEncrypt/cryptopp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursSectors, tfdec, tessarin::dcTwofish, false)->Name("TwofishSectorDecrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cryptoppTwofish, dec, false)->Name("TwofishSectorDecrypt/cryptopp")->Unit(benchmark::kMillisecond);
