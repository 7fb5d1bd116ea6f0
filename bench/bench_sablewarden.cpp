// One 256 MiB file encrypted into a ".sxx" file by the per-file step of the encrypting
// programs (body, trailer, flush, check, rename) against OpenSSL's Blowfish-CBC doing
// the same file to file (64 KiB blocks, what `openssl enc -bf-cbc` does).
// Like with like: both sides start from a source that is already on the disk, write a new
// file under a name that is free (the last output is removed outside the timing on both
// sides), and leave it durable under its name: file and folder flushed once each.
// The file lies in $TMPDIR (default /tmp). On a shared machine run it with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/crc.h"
#include "common/crypt_cipher.h"
#include "common/crypt_file.h"
#include "common/crypt_format.h"
#include "core/random.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSize = int64_t(256) << 20;

struct Fixture {
    fs::path folder;
    fs::path plain;
    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        folder = fs::path(tmp && *tmp ? tmp : "/tmp") / ("bench_sablewarden_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        plain = folder / "plain.bin";
        {
            std::ofstream f(plain, std::ios::binary);
            std::vector<char> block(1 << 20);
            for (int64_t done = 0; done < kSize; done += static_cast<int64_t>(block.size())) {
                core::randomBytes(block.data(), block.size());
                f.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
        }
        // On the disk before the first run, so that no side pays for writing the source.
        const int fd = ::open(plain.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    ~Fixture() { fs::remove_all(folder); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void SxxFile_ours(benchmark::State& state) {
    auto& fx = fixture();
    auto marker = common::makeCryptCipher();
    auto body = common::makeCryptCipher();
    marker->initKey("bench internal key bench internal key 123");
    const auto trailer = common::TrailerTemplate::build(*marker);
    const std::string password = "benchmark password";
    body->initKey(password);
    const common::CodingSetup setup{*body, trailer, common::PasswordCrc(password), {}};
    // Beside the source under another name, marked: "copy.bin" becomes "copy_bin.sxx".
    const fs::path target = fx.folder / "copy.bin";
    for (auto _ : state) {
        const auto r = common::EncryptOneFile(setup, fx.plain.string(), target.string(), true);
        if (r.failed) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        state.PauseTiming();
        fs::remove(r.target);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void SxxFile_openssl(benchmark::State& state) {
    auto& fx = fixture();
    const fs::path target = fx.folder / "plain.bin.bf";
    unsigned char key[16], iv[8];
    core::randomBytes(key, sizeof key);
    core::randomBytes(iv, sizeof iv);
    std::vector<unsigned char> in(64 * 1024), out(64 * 1024 + 8);
    // Blowfish lives in OpenSSL 3's legacy provider (as for `openssl enc -provider legacy`).
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
    if (!legacy || !deflt) {
        state.SkipWithError("OpenSSL legacy provider missing");
        return;
    }
    for (auto _ : state) {
        // A new file, as on our side (truncating the last output would add its freeing).
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
        const int src = ::open(fx.plain.c_str(), O_RDONLY | O_CLOEXEC);
        const int dst = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        bool ok = src >= 0 && dst >= 0 && ctx &&
                  EVP_EncryptInit_ex(ctx, EVP_bf_cbc(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_key_length(ctx, sizeof key) == 1 &&
                  EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, iv) == 1;
        for (ssize_t n; ok && (n = ::read(src, in.data(), in.size())) > 0;) {
            int len = 0;
            ok = EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(n)) == 1 &&
                 ::write(dst, out.data(), static_cast<size_t>(len)) == len;
        }
        int len = 0;
        ok = ok && EVP_EncryptFinal_ex(ctx, out.data(), &len) == 1 && ::write(dst, out.data(), static_cast<size_t>(len)) == len && ::fsync(dst) == 0;
        EVP_CIPHER_CTX_free(ctx);
        if (src >= 0) ::close(src);
        if (dst >= 0) ::close(dst);
        // The new name is durable only with its folder flushed, as ours is.
        const int folder = ::open(fx.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ok = ok && folder >= 0 && ::fsync(folder) == 0;
        if (folder >= 0) ::close(folder);
        if (!ok) {
            state.SkipWithError("openssl side failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

}  // namespace

BENCHMARK(SxxFile_ours)->Name("SxxFile256MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(SxxFile_openssl)->Name("SxxFile256MiB/openssl")->Unit(benchmark::kMillisecond);
