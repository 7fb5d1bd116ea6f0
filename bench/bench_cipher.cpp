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

// 64 << 20 is 67,108,864 bytes. Every benchmark here reports this count per iteration as bytes
// processed, except the ECB ones, which report their trimmed buffer size.
constexpr size_t kSize = 64u << 20;

// Builds the same bytes on every call: each step advances a 32-bit linear congruential state with
// wrapping arithmetic and keeps its top byte. Both sides of each comparison therefore work on
// identical input.
std::vector<uint8_t> testData() {
    std::vector<uint8_t> v(kSize);
    uint32_t x = 0x12345678;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return v;
}

// Our Blowfish over 64 MiB of memory streams, encrypting or decrypting (decryption has no
// chain from block to block, on either side).
void Blowfish_ours(benchmark::State& state, bool encrypt) {
    // The source stream is filled once, and the destination is sized to the full 64 MiB up front.
    // Each run then writes over the same bytes instead of growing the stream.
    core::MemoryStream src(testData());
    core::MemoryStream dst;
    dst.setSize(int64_t(kSize));
    cipher::TCipherManager m;
    m.InitKey("benchmark key text");
    auto run = [&] {
        // Both streams are rewound before every pass. Without this, the second pass would start at
        // the end of the data.
        src.seek(0);
        dst.seek(0);
        if (encrypt) m.EncipherStream(&src, &dst, int64_t(kSize));
        else m.DecipherStream(&src, &dst, int64_t(kSize));
    };
    run();  // warm-up, as for the other side
    for (auto _ : state) {
        run();
        // Guards the written buffer, so the compiler cannot drop the work whose output is never
        // read.
        benchmark::DoNotOptimize(dst.bytes());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// OpenSSL's Blowfish-CBC over the same 64 MiB; `direction` is BF_ENCRYPT or BF_DECRYPT.
void Blowfish_openssl(benchmark::State& state, int direction) {
    // The raw key is 32 bytes from a fixed formula, so it differs from the text key used by our
    // side. Only speed is compared here, never output.
    const std::vector<uint8_t> src = testData();
    std::vector<uint8_t> dst(kSize);
    BF_KEY key;
    uint8_t raw[32];
    for (int i = 0; i < 32; ++i) raw[i] = uint8_t(i * 7 + 1);
    BF_set_key(&key, 32, raw);
    auto run = [&] {
        // The IV is rebuilt on every run because BF_cbc_encrypt writes the last cipher block back
        // into it. Reusing it would start each pass from a different chain value.
        uint8_t iv[8];
        std::memset(iv, 0xFF, 8);
        BF_cbc_encrypt(src.data(), dst.data(), long(kSize), &key, iv, direction);
    };
    run();  // warm-up
    for (auto _ : state) {
        run();
        benchmark::DoNotOptimize(dst.data());
        // ClobberMemory forces the writes to dst to count as visible side effects.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// Init must come before each Update, because the warm-up pass leaves the hash state holding 64 MiB
// of data. Finish then produces the digest read through Digest.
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
    // CalculateDigest restarts the hash on every call, so the warm-up needs no reset before the
    // timed loop.
    h.CalculateDigest(digest, data.data(), data.size());  // warm-up
    for (auto _ : state) {
        h.CalculateDigest(digest, data.data(), data.size());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

}  // namespace

// Each pair runs under one group name with "/ours" and the peer's name, reported in milliseconds.
BENCHMARK_CAPTURE(Blowfish_ours, encrypt, true)->Name("Blowfish64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Blowfish_openssl, encrypt, BF_ENCRYPT)->Name("Blowfish64MiB/openssl-cbc")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Blowfish_ours, decrypt, false)->Name("BlowfishDecrypt64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Blowfish_openssl, decrypt, BF_DECRYPT)
    ->Name("BlowfishDecrypt64MiB/openssl-cbc")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RipeMD256_ours)->Name("RipeMD256_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(RipeMD256_cryptopp)->Name("RipeMD256_64MiB/cryptopp")->Unit(benchmark::kMillisecond);

// ---- SHA-1 and CRC-32 over 64 MiB against OpenSSL and zlib ----

#include <crypto++/3way.h>
#include <crypto++/idea.h>
#include <crypto++/modes.h>
#include <crypto++/square.h>
#include <crypto++/tea.h>
#include <gcrypt.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <functional>
#include <memory>

#include "cipher/cpu_paths.h"
#include "cipher/block_ciphers.h"

namespace {

// A function-local static, built on the first call and shared by reference afterwards. The later
// benchmarks therefore generate the 64 MiB only once.
const std::vector<uint8_t>& shared64MiB() {
    static const std::vector<uint8_t> d = testData();
    return d;
}

std::string sha1Ours(const uint8_t* p, size_t n) {
    cipher::THash_SHA1 h;
    h.Init();
    h.Update(p, n);
    h.Finish();
    // THash_SHA1 has no one-shot call, so each digest goes through Init, Update and Finish. The 20
    // digest bytes are copied into a string, so both sides return comparable values.
    return std::string(reinterpret_cast<const char*>(h.Digest()), 20);
}

std::string sha1OpenSsl(const uint8_t* p, size_t n) {
    uint8_t d[20];
    SHA1(p, n, d);
    return std::string(reinterpret_cast<const char*>(d), 20);
}

void Sha1(benchmark::State& state, bool ours) {
    const auto& data = shared64MiB();
    // Timing is skipped unless both sides give the same digest on the whole buffer.
    if (sha1Ours(data.data(), data.size()) != sha1OpenSsl(data.data(), data.size())) {
        state.SkipWithError("digests differ");
        return;
    }
    for (auto _ : state) {
        auto d = ours ? sha1Ours(data.data(), data.size()) : sha1OpenSsl(data.data(), data.size());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    // The label records which of our code paths ran, so results from different machines can be
    // told apart.
    if (ours) state.SetLabel(cipher::Sha1UsesShaExtensions() ? "sha-ni" : "portable");
}

void Crc32(benchmark::State& state, bool ours) {
    const auto& data = shared64MiB();
    const auto run = [&] {
        // Our routine neither inverts its input nor its result. The caller therefore starts from
        // all ones and complements the end value. zlib's crc32 with an initial value of 0 does
        // both inside, so the two results are directly comparable.
        return ours ? ~cipher::UpdateCRC32(0xFFFFFFFFu, data.data(), int64_t(data.size()))
                    : uint32_t(crc32(0, data.data(), uInt(data.size())));
    };
    // The checksums are compared once, untimed, with the same calls as run. A mismatch skips the
    // benchmark.
    if (~cipher::UpdateCRC32(0xFFFFFFFFu, data.data(), int64_t(data.size())) != uint32_t(crc32(0, data.data(), uInt(data.size())))) {
        state.SkipWithError("checksums differ");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(run());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    // Reports whether the carry-less multiply path or the table path was taken.
    if (ours) state.SetLabel(cipher::Crc32UsesCarrylessMultiply() ? "pclmul" : "slicing-by-8");
}

// ---- Block ciphers, ECB in place over 16 MiB: ours against each peer that has them ----

constexpr size_t kEcbBytes = 16u << 20;

// Plain data cut to whole blocks, and one raw key.
std::vector<uint8_t> ecbData(size_t block) {
    // The shared buffer is copied here, not referenced. Each ECB benchmark encrypts its own copy
    // in place without touching shared64MiB.
    auto v = shared64MiB();
    // Cuts the buffer to whole blocks. For 12-byte blocks, 16,777,216 / 12 = 1,398,101 blocks,
    // giving 16,777,212 bytes. For 8- and 16-byte blocks it stays 16 MiB.
    v.resize(kEcbBytes / block * block);
    return v;
}
const uint8_t kRawKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};

template <class C>
std::shared_ptr<C> oursKeyed(size_t keyLength) {
    auto c = std::make_shared<C>();
    c->Init(kRawKey, int(keyLength), nullptr);
    // ECB is chosen after Init, so every block is coded alone and the output can be compared block
    // for block with the peer's.
    c->Mode = cipher::cmECB;
    return c;
}

// In-place ECB encryption by each side; `sameBytes` turns the peer's output into ours
// where the two write their words in different orders.
using Coder = std::function<void(uint8_t*, size_t)>;

// Checks once, untimed, that both sides agree on a 64-block prefix, then times only the side
// picked by isOurs. The timed loop encrypts the buffer in place, so each iteration codes the
// previous iteration's output.
void ecbPair(benchmark::State& state, size_t block, const Coder& ours, const Coder& peer,
             const std::function<std::vector<uint8_t>(std::vector<uint8_t>)>& sameBytes, bool isOurs) {
    auto data = ecbData(block);
    // Once: the first 64 blocks coded by both sides agree.
    {
        std::vector<uint8_t> a(data.begin(), data.begin() + ptrdiff_t(64 * block)), b = a;
        ours(a.data(), a.size());
        // The peer's input is converted to its byte order and its output converted back. This
        // works only because swapWords is its own inverse.
        if (sameBytes) {
            b = sameBytes(b);
            peer(b.data(), b.size());
            b = sameBytes(b);
        } else {
            peer(b.data(), b.size());
        }
        if (a != b) {
            state.SkipWithError("the two sides code differently");
            return;
        }
    }
    // A reference to the chosen coder, so the closure is not copied for the timed loop.
    const Coder& run = isOurs ? ours : peer;
    for (auto _ : state) {
        run(data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

// Crypto++ ECB in place.
template <class E>
Coder cryptoppEcb(size_t keyLength) {
    // Held in a shared_ptr so the returned std::function can be copied while every copy uses one
    // keyed object.
    auto e = std::make_shared<typename CryptoPP::ECB_Mode<E>::Encryption>(kRawKey, keyLength);
    return [e](uint8_t* p, size_t n) { e->ProcessData(p, p, n); };
}

template <class C>
Coder oursEcb(size_t keyLength) {
    auto c = oursKeyed<C>(keyLength);
    return [c](uint8_t* p, size_t n) { c->EncipherBuffer(p, p, n); };
}

// 3-Way: Crypto++ takes the words big-endian, ours little-endian.
std::vector<uint8_t> swapWords(std::vector<uint8_t> b) {
    // Reverses each 4-byte group, so 01 02 03 04 becomes 04 03 02 01. Trailing bytes that do not
    // fill a word are left as they are.
    for (size_t i = 0; i + 4 <= b.size(); i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
    return b;
}

void ThreeWay(benchmark::State& state, bool isOurs) {
    // The key goes through the same word swap for Crypto++.
    uint8_t key[12];
    std::memcpy(key, kRawKey, 12);
    // Both sides take the first 12 bytes of kRawKey. Only Crypto++ gets them word-swapped.
    const auto swapped = swapWords(std::vector<uint8_t>(key, key + 12));
    auto e = std::make_shared<CryptoPP::ECB_Mode<CryptoPP::ThreeWay>::Encryption>(swapped.data(), 12);
    ecbPair(state, 12, oursEcb<cipher::TCipher_3Way>(12), [e](uint8_t* p, size_t n) { e->ProcessData(p, p, n); },
            swapWords, isOurs);
}

void Square(benchmark::State& state, bool isOurs) {
    ecbPair(state, 16, oursEcb<cipher::TCipher_Square>(16), cryptoppEcb<CryptoPP::Square>(16), {}, isOurs);
}

// TEA: the library's TEA mixes its rounds in its own way (not Crypto++'s TEA), so the
// sides cannot agree on bytes; each is checked to decrypt its own output instead. The
// same work on both sides: ours is set to 32 cycles (a new object runs 16), Crypto++'s
// TEA always runs 32.
void Tea(benchmark::State& state, bool isOurs) {
    auto data = ecbData(8);
    auto ours = std::make_shared<cipher::TCipher_TEA>();
    // Rounds is set before Init. The check below then confirms that Init did not reset it.
    ours->Rounds = 32;
    ours->Init(kRawKey, 16, nullptr);
    ours->Mode = cipher::cmECB;
    if (ours->Rounds != 32) {
        state.SkipWithError("our TEA does not keep 32 cycles");
        return;
    }
    CryptoPP::ECB_Mode<CryptoPP::TEA>::Encryption pe(kRawKey, 16);
    CryptoPP::ECB_Mode<CryptoPP::TEA>::Decryption pd(kRawKey, 16);
    {
        // 512 bytes is 64 TEA blocks, kept as orig to test each side's round trip.
        std::vector<uint8_t> a(data.begin(), data.begin() + 512), b = a, orig = a;
        ours->EncipherBuffer(a.data(), a.data(), a.size());
        ours->DecipherBuffer(a.data(), a.data(), a.size());
        pe.ProcessData(b.data(), b.data(), b.size());
        pd.ProcessData(b.data(), b.data(), b.size());
        if (a != orig || b != orig) {
            state.SkipWithError("a side does not decrypt its own output");
            return;
        }
    }
    for (auto _ : state) {
        if (isOurs) ours->EncipherBuffer(data.data(), data.data(), data.size());
        else pe.ProcessData(data.data(), data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

Coder gcryptIdea() {
    gcry_check_version(nullptr);
    gcry_cipher_hd_t h = nullptr;
    gcry_cipher_open(&h, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0);
    gcry_cipher_setkey(h, kRawKey, 16);
    // The handle is closed through gcry_cipher_close when the last copy of the returned closure
    // goes away.
    std::shared_ptr<gcry_cipher_handle> hd(h, gcry_cipher_close);
    // A null input with a length of 0 makes libgcrypt encrypt the buffer in place.
    return [hd](uint8_t* p, size_t n) { gcry_cipher_encrypt(hd.get(), p, n, nullptr, 0); };
}

void Idea(benchmark::State& state, int peer) {
    const Coder ours = oursEcb<cipher::TCipher_IDEA>(16);
    // (Debian's OpenSSL is built without IDEA.)
    const Coder other = peer == 1 ? cryptoppEcb<CryptoPP::IDEA>(16) : gcryptIdea();
    // Only peer 0 times our side. Any value other than 1 selects libgcrypt, so both 0 and 3 build
    // the libgcrypt coder.
    ecbPair(state, 8, ours, other, {}, peer == 0);
}

}  // namespace

BENCHMARK_CAPTURE(Sha1, ours, true)->Name("SHA1_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sha1, openssl, false)->Name("SHA1_64MiB/openssl")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Crc32, ours, true)->Name("CRC32_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Crc32, zlib, false)->Name("CRC32_64MiB/zlib")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThreeWay, ours, true)->Name("ThreeWayECB16MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ThreeWay, cryptopp, false)->Name("ThreeWayECB16MiB/cryptopp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Square, ours, true)->Name("SquareECB16MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Square, cryptopp, false)->Name("SquareECB16MiB/cryptopp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tea, ours, true)->Name("TeaECB16MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tea, cryptopp, false)->Name("TeaECB16MiB/cryptopp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Idea, ours, 0)->Name("IdeaECB16MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Idea, cryptopp, 1)->Name("IdeaECB16MiB/cryptopp")->Unit(benchmark::kMillisecond);
// Passes 3, which selects libgcrypt as the peer and times it, since 3 is neither 0 nor 1.
BENCHMARK_CAPTURE(Idea, gcrypt, 3)->Name("IdeaECB16MiB/gcrypt")->Unit(benchmark::kMillisecond);
