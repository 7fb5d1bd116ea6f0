// One 256 MiB file encrypted into a ".sxx" file by the per-file step of the encrypting
// programs (body, trailer, flush, check, rename) against OpenSSL's Blowfish-CBC doing the
// same file to file: `openssl enc -bf-cbc` itself, and the same in-process through EVP in
// 64 KiB blocks (what the command does, without its start-up).
// Like with like: every side starts from a source that is already on the disk, writes a new
// file under a name that is free (its last output is removed outside the timing), and
// leaves it durable under its name: file and folder flushed once each (for the command,
// right after it ends, inside the timing). The sides run in turn, A B C A B C ..., and each
// figure is a median with its spread and the machine's load beside it.
// The file lies in $TMPDIR (default /tmp).
//   bench_sablewarden [rounds (default 7)]
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/crc.h"
#include "common/crypt_cipher.h"
#include "common/crypt_file.h"
#include "common/crypt_format.h"
#include "core/random.h"
#include "paired_runs.h"

extern char** environ;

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

std::string hex(const unsigned char* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// Flushes a file and its folder, as our side does before and after its rename.
bool flushFileAndFolder(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0) ::close(folder);
    return ok;
}

struct Key {
    unsigned char key[16], iv[8];
    Key() {
        core::randomBytes(key, sizeof key);
        core::randomBytes(iv, sizeof iv);
    }
};

// OpenSSL's Blowfish-CBC of `plain` into the new file `target` in 64 KiB blocks.
bool opensslInProcess(const fs::path& plain, const fs::path& target, const Key& k) {
    std::vector<unsigned char> in(64 * 1024), out(64 * 1024 + 8);
    const int src = ::open(plain.c_str(), O_RDONLY | O_CLOEXEC);
    const int dst = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = src >= 0 && dst >= 0 && ctx && EVP_EncryptInit_ex(ctx, EVP_bf_cbc(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, sizeof k.key) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, k.key, k.iv) == 1;
    for (ssize_t n; ok && (n = ::read(src, in.data(), in.size())) > 0;) {
        int len = 0;
        ok = EVP_EncryptUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(n)) == 1 &&
             ::write(dst, out.data(), static_cast<size_t>(len)) == len;
    }
    int len = 0;
    ok = ok && EVP_EncryptFinal_ex(ctx, out.data(), &len) == 1 &&
         ::write(dst, out.data(), static_cast<size_t>(len)) == len;
    EVP_CIPHER_CTX_free(ctx);
    if (src >= 0) ::close(src);
    if (dst >= 0 && ::close(dst) != 0) ok = false;
    return ok && flushFileAndFolder(target);
}

// The first 8-byte block of a Blowfish-CBC output: Blowfish of the first plain block xor
// the vector, by OpenSSL (the check of both OpenSSL sides).
bool blowfishOutputMatches(const fs::path& out, const fs::path& plain, const Key& k) {
    unsigned char first[8], got[8], coded[16];
    std::ifstream p(plain, std::ios::binary), o(out, std::ios::binary);
    if (!p.read(reinterpret_cast<char*>(first), 8) || !o.read(reinterpret_cast<char*>(got), 8)) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    const bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_bf_cbc(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_key_length(ctx, sizeof k.key) == 1 &&
                    EVP_EncryptInit_ex(ctx, nullptr, nullptr, k.key, k.iv) == 1 &&
                    EVP_EncryptUpdate(ctx, coded, &len, first, 8) == 1;
    EVP_CIPHER_CTX_free(ctx);
    std::error_code ec;
    return ok && len == 8 && std::memcmp(coded, got, 8) == 0 && fs::file_size(out, ec) == fs::file_size(plain, ec) + 8;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // Blowfish lives in OpenSSL 3's legacy provider (as for `openssl enc -provider legacy`).
    if (!OSSL_PROVIDER_load(nullptr, "legacy") || !OSSL_PROVIDER_load(nullptr, "default")) {
        std::fprintf(stderr, "OpenSSL legacy provider missing\n");
        return 1;
    }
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
    auto made = std::make_shared<std::string>();
    const Key key;
    const fs::path command = fx.folder / "plain.bin.enc", inProcess = fx.folder / "plain.bin.bf";
    const std::vector<paired_runs::Side> sides{
        {"ours", [made] { if (!made->empty()) fs::remove(*made); },
         [&, made] {
             const auto r = common::EncryptOneFile(setup, fx.plain.string(), target.string(), true);
             *made = r.target;
             if (r.failed) std::fprintf(stderr, "ours: %s\n", r.error.c_str());
             return !r.failed;
         },
         [&, made] {
             // The body and trailer as the decrypting side reads them.
             const auto check = common::ClassifyFile(*marker, *made);
             std::error_code ec;
             return check.encrypted() && check.passwordMatches(common::PasswordCrc(password)) &&
                    fs::file_size(*made, ec) == uint64_t(kSize) + 32;
         }},
        {"openssl-enc", [&] { fs::remove(command); },
         [&] {
             return paired_runs::runProcess({"openssl", "enc", "-bf-cbc", "-provider", "legacy", "-provider", "default", "-K",
                                hex(key.key, sizeof key.key), "-iv", hex(key.iv, sizeof key.iv), "-in",
                                fx.plain.string(), "-out", command.string()}) &&
                    flushFileAndFolder(command);
         },
         [&] { return blowfishOutputMatches(command, fx.plain, key); }},
        {"openssl-evp", [&] { fs::remove(inProcess); }, [&] { return opensslInProcess(fx.plain, inProcess, key); },
         [&] { return blowfishOutputMatches(inProcess, fx.plain, key); }},
    };
    std::printf("bench_sablewarden: %d rounds, sides in turn; files in %s\n\n", rounds, fx.folder.c_str());
    return paired_runs::compare("SxxFile256MiB", uint64_t(kSize), sides, rounds) ? 0 : 1;
}
