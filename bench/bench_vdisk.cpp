// Sector encryption of 64 MiB in place on one thread: ours (every sector its own CBC chain,
// many sectors per call) against OpenSSL's AES-256-XTS over the same sectors, OpenSSL's
// AES-256-CBC and Crypto++'s Twofish-CBC over the data as one stream (which cannot overlap
// sectors). Each pair checks ours against OpenSSL or Crypto++ once. Pairs are named
// "<Group>/ours" and "<Group>/<library>"; Twofish's groups also time our slower code paths
// ("ours-portable", "ours-avx2") beside the one this CPU runs.
#include <benchmark/benchmark.h>
#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
    state.SetLabel(alg == tessarin::dcTwofish ? tessarin::twofishImplementation() : tessarin::aesImplementation());
}

// Ours on another Twofish code path than the preferred one (skipped where the CPU lacks it).
void oursTwofishOnPath(benchmark::State& state, bool encrypt, const char* path) {
    if (!tessarin::selectTwofishImplementation(path)) {
        state.SkipWithError("this CPU has not got the path");
        return;
    }
    oursSectors(state, tessarin::dcTwofish, encrypt);
    tessarin::selectTwofishImplementation(nullptr);
}

// Once per benchmark: ours against OpenSSL's CBC run sector by sector (the sector number as
// little-endian initial vector) over the first 64 sectors.
bool oursMatchesOpenSsl(uint16_t alg, bool encrypt) {
    std::vector<uint8_t> a(data().begin(), data().begin() + 64 * 512), b = a;
    tessarin::SectorCipher cipher;
    cipher.setKey(alg, kKey, tessarin::keyLength(alg));
    if (encrypt) cipher.encryptSectors(a.data(), 64, 0);
    else cipher.decryptSectors(a.data(), 64, 0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (uint64_t s = 0; s < 64; ++s) {
        uint8_t iv[16] = {};
        for (int i = 0; i < 8; ++i) iv[i] = uint8_t(s >> (8 * i));
        int len = 0;
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey, iv, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_CipherUpdate(ctx, b.data() + 512 * s, &len, b.data() + 512 * s, 512);
    }
    EVP_CIPHER_CTX_free(ctx);
    return a == b;
}

void oursAes(benchmark::State& state, bool encrypt) {
    if (!oursMatchesOpenSsl(tessarin::dcAES256, encrypt)) {
        state.SkipWithError("ours differs from OpenSSL's CBC per sector");
        return;
    }
    oursSectors(state, tessarin::dcAES256, encrypt);
}

// OpenSSL's AES-256-CBC over the data as one stream, in place like ours.
void opensslCbc(benchmark::State& state, bool encrypt) {
    auto& buf = data();
    const uint8_t iv[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, kKey, iv, encrypt ? 1 : 0);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int len = 0;
        EVP_CipherUpdate(ctx, buf.data(), &len, buf.data(), static_cast<int>(buf.size()));
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}

// OpenSSL's AES-256-XTS over the same 512-byte sectors (the sector number as tweak), in
// place: the mode a disk encryptor would pick today, and one whose sectors are independent.
// Set up as a user of OpenSSL 3 would: the cipher fetched and keyed once per key, then per
// sector only the tweak is given. `unit` is the data unit: 512 is the same work as ours;
// a large unit (one tweak per MiB) shows OpenSSL's own speed without the cost of one call
// per sector, which any per-sector use of its XTS pays.
void opensslXts(benchmark::State& state, bool encrypt, size_t unit) {
    auto& buf = data();
    uint8_t key[64];
    for (int i = 0; i < 64; ++i) key[i] = uint8_t(i * 13 + 7);
    EVP_CIPHER* xts = EVP_CIPHER_fetch(nullptr, "AES-256-XTS", nullptr);
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    const bool keyed = xts && enc && dec && EVP_CipherInit_ex2(enc, xts, key, nullptr, 1, nullptr) == 1 &&
                       EVP_CipherInit_ex2(dec, xts, key, nullptr, 0, nullptr) == 1;
    const auto run = [&](EVP_CIPHER_CTX* ctx, uint8_t* p, size_t bytes) {
        for (uint64_t u = 0; u < bytes / unit; ++u) {
            uint8_t tweak[16] = {};
            for (int i = 0; i < 8; ++i) tweak[i] = uint8_t(u >> (8 * i));
            int len = 0;
            EVP_CipherInit_ex2(ctx, nullptr, nullptr, tweak, -1, nullptr);
            EVP_CipherUpdate(ctx, p + unit * u, &len, p + unit * u, static_cast<int>(unit));
        }
    };
    const auto release = [&] {
        EVP_CIPHER_CTX_free(enc);
        EVP_CIPHER_CTX_free(dec);
        EVP_CIPHER_free(xts);
    };
    {
        // Once: the mode is sound here (decryption restores what encryption changed).
        std::vector<uint8_t> a(buf.begin(), buf.begin() + ptrdiff_t(std::max<size_t>(64 * 512, unit))), orig = a;
        if (keyed) run(enc, a.data(), a.size());
        const bool changed = a != orig;
        if (keyed) run(dec, a.data(), a.size());
        if (!keyed || !changed || a != orig) {
            release();
            state.SkipWithError("OpenSSL XTS does not restore its sectors");
            return;
        }
    }
    for (auto _ : state) {
        run(encrypt ? enc : dec, buf.data(), buf.size());
        benchmark::ClobberMemory();
    }
    release();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}

// Twofish key of the sector cipher: 20 bytes, completed with zeros to 24.
void cryptoppTwofish(benchmark::State& state, bool encrypt) {
    auto& buf = data();
    uint8_t key[24] = {};
    std::memcpy(key, kKey, 20);
    const uint8_t iv[16] = {};
    {
        // Once: the first sector of ours equals Crypto++'s CBC with a zero vector.
        std::vector<uint8_t> a(buf.begin(), buf.begin() + 512), b = a;
        tessarin::SectorCipher cipher;
        cipher.setKey(tessarin::dcTwofish, kKey, 20);
        if (encrypt) {
            cipher.encryptSectors(a.data(), 1, 0);
            CryptoPP::CBC_Mode<CryptoPP::Twofish>::Encryption(key, 24, iv).ProcessData(b.data(), b.data(), 512);
        } else {
            cipher.decryptSectors(a.data(), 1, 0);
            CryptoPP::CBC_Mode<CryptoPP::Twofish>::Decryption(key, 24, iv).ProcessData(b.data(), b.data(), 512);
        }
        if (a != b) {
            state.SkipWithError("ours differs from Crypto++");
            return;
        }
    }
    for (auto _ : state) {
        if (encrypt) {
            CryptoPP::CBC_Mode<CryptoPP::Twofish>::Encryption e(key, 24, iv);
            e.ProcessData(buf.data(), buf.data(), buf.size());
        } else {
            CryptoPP::CBC_Mode<CryptoPP::Twofish>::Decryption d(key, 24, iv);
            d.ProcessData(buf.data(), buf.data(), buf.size());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buf.size()));
}

}  // namespace

BENCHMARK_CAPTURE(oursAes, enc, true)->Name("AES256SectorEncrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opensslCbc, enc, true)->Name("AES256SectorEncrypt/openssl-cbc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opensslXts, enc, true, 512)->Name("AES256SectorEncrypt/openssl-xts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opensslXts, enc1m, true, size_t(1) << 20)
    ->Name("AES256SectorEncrypt/openssl-xts-1MiB-units")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursAes, dec, false)->Name("AES256SectorDecrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opensslCbc, dec, false)->Name("AES256SectorDecrypt/openssl-cbc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opensslXts, dec, false, 512)->Name("AES256SectorDecrypt/openssl-xts")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(opensslXts, dec1m, false, size_t(1) << 20)
    ->Name("AES256SectorDecrypt/openssl-xts-1MiB-units")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursSectors, tfenc, tessarin::dcTwofish, true)->Name("TwofishSectorEncrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cryptoppTwofish, enc, true)->Name("TwofishSectorEncrypt/cryptopp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursTwofishOnPath, enc_portable, true, "portable")
    ->Name("TwofishSectorEncrypt/ours-portable")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursTwofishOnPath, enc_avx2, true, "avx2")
    ->Name("TwofishSectorEncrypt/ours-avx2")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursSectors, tfdec, tessarin::dcTwofish, false)->Name("TwofishSectorDecrypt/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(cryptoppTwofish, dec, false)->Name("TwofishSectorDecrypt/cryptopp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursTwofishOnPath, dec_portable, false, "portable")
    ->Name("TwofishSectorDecrypt/ours-portable")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursTwofishOnPath, dec_avx2, false, "avx2")
    ->Name("TwofishSectorDecrypt/ours-avx2")
    ->Unit(benchmark::kMillisecond);
