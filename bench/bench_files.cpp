// Whole-process file runs of 1 GiB on tmpfs (/dev/shm): EncryptFile, DecryptFile and
// ChangePassword (a small tool around the library's runs) against `cp` of the same file,
// which is the machine's limit for reading and writing it, and against
// `openssl enc -aes-256-cbc` doing the same file; Twofish against the plain 64 KiB chunk
// loop on one thread (the form before the pipeline). Each output is checked once against
// OpenSSL or Crypto++ after the timed runs. Pairs are "<Group>/ours" and "<Group>/<peer>".
#include <benchmark/benchmark.h>
#include <cryptopp/modes.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/twofish.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kSize = uint64_t(1) << 30;
constexpr const char* kPassword = "bench password";
const char* const kIvHex = "000102030405060708090a0b0c0d0e0f";

std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

std::vector<uint8_t> aesKey(const char* password) {
    uint8_t d[64];
    SHA512(reinterpret_cast<const uint8_t*>(password), std::strlen(password), d);
    return {d, d + 32};
}

struct Fixture {
    fs::path folder, plain, image;
    Fixture() {
        folder = fs::path("/dev/shm") / ("bench_files_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        plain = folder / "plain.bin";
        image = folder / "image.bin";
        std::mt19937_64 gen(7);
        std::vector<uint64_t> block(1 << 17);
        FILE* f = std::fopen(plain.c_str(), "wb");
        for (uint64_t done = 0; done < kSize; done += block.size() * 8) {
            for (auto& w : block) w = gen();
            std::fwrite(block.data(), 8, block.size(), f);
        }
        std::fclose(f);
    }
    ~Fixture() { fs::remove_all(folder); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Runs a program with arguments (no shell); true when it exits with 0.
bool runProcess(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<uint8_t> readAt(const fs::path& p, uint64_t off, size_t n) {
    std::vector<uint8_t> b(n);
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd >= 0 ? ::pread(fd, b.data(), n, static_cast<off_t>(off)) : -1;
    if (fd >= 0) ::close(fd);
    b.resize(got > 0 ? size_t(got) : 0);
    return b;
}

bool sameFiles(const fs::path& a, const fs::path& b) {
    if (fs::file_size(a) != fs::file_size(b)) return false;
    for (uint64_t off = 0; off < fs::file_size(a); off += 64 << 20)
        if (readAt(a, off, 64 << 20) != readAt(b, off, 64 << 20)) return false;
    return true;
}

// Sectors 0, the middle one and the last of an AES-256 image decrypted by OpenSSL
// (CBC per sector, the sector number as initial vector) against the plain file.
bool aesImageMatches(const fs::path& image, const fs::path& plain, const char* password) {
    const auto key = aesKey(password);
    for (uint64_t sector : {uint64_t(0), kSize / 1024, kSize / 512 - 1}) {
        uint8_t iv[16] = {};
        for (int i = 0; i < 8; ++i) iv[i] = uint8_t(sector >> (8 * i));
        auto data = readAt(image, sector * 512, 512);
        if (data.size() != 512) return false;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, data.data(), &len, data.data(), 512);
        EVP_CIPHER_CTX_free(ctx);
        if (data != readAt(plain, sector * 512, 512)) return false;
    }
    return true;
}

// Sector 0 of a Twofish image against Crypto++ (key: RIPEMD-160 of the password, zero
// initial vector).
bool twofishImageMatches(const fs::path& image, const fs::path& plain) {
    uint8_t key[24] = {};
    CryptoPP::RIPEMD160().CalculateDigest(key, reinterpret_cast<const uint8_t*>(kPassword), std::strlen(kPassword));
    const uint8_t iv[16] = {};
    auto data = readAt(image, 0, 512);
    if (data.size() != 512) return false;
    CryptoPP::CBC_Mode<CryptoPP::Twofish>::Decryption d(key, 24, iv);
    d.ProcessData(data.data(), data.data(), 512);
    return data == readAt(plain, 0, 512);
}

void finish(benchmark::State& state, bool checked) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
    if (!checked) state.SkipWithError("output differs from the other side");
}

std::string tool() { return FILE_RUN_TOOL; }

// The image all decryptions and re-keys start from (made by the tool, checked by OpenSSL).
const fs::path& image() {
    auto& fx = fixture();
    static const bool made = [&] {
        return runProcess({tool(), "encrypt", fx.plain, fx.image, "2", kPassword}) && aesImageMatches(fx.image, fx.plain, kPassword);
    }();
    if (!made) std::fprintf(stderr, "bench_files: no image\n");
    return fx.image;
}

enum class Peer { Ours, OursTwofish, ChunkLoopTwofish, Cp, OpenSsl };

void encryptFile(benchmark::State& state, Peer peer) {
    auto& fx = fixture();
    const fs::path out = fx.folder / "out.bin";
    const auto key = aesKey(kPassword);
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
        switch (peer) {
            case Peer::Ours: ok &= runProcess({tool(), "encrypt", fx.plain, out, "2", kPassword}); break;
            case Peer::OursTwofish: ok &= runProcess({tool(), "encrypt", fx.plain, out, "1", kPassword}); break;
            case Peer::ChunkLoopTwofish:
                ok &= runProcess({tool(), "encrypt", fx.plain, out, "1", kPassword, "--chunk-loop"});
                break;
            case Peer::Cp: ok &= runProcess({"cp", fx.plain, out}); break;
            case Peer::OpenSsl:
                ok &= runProcess({"openssl", "enc", "-aes-256-cbc", "-nopad", "-K", hex(key.data(), 32), "-iv", kIvHex,
                                  "-in", fx.plain, "-out", out});
                break;
        }
    }
    if (peer == Peer::Ours) ok &= aesImageMatches(out, fx.plain, kPassword);
    if (peer == Peer::OursTwofish || peer == Peer::ChunkLoopTwofish) ok &= twofishImageMatches(out, fx.plain);
    if (peer == Peer::Cp) ok &= sameFiles(out, fx.plain);
    if (peer == Peer::OpenSsl) {
        // The first block of OpenSSL's output is AES-256 of the first plain block xor the vector.
        auto first = readAt(fx.plain, 0, 16);
        uint8_t iv[16];
        for (int i = 0; i < 16; ++i) iv[i] = uint8_t(i);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, first.data(), &len, first.data(), 16);
        EVP_CIPHER_CTX_free(ctx);
        ok &= fs::file_size(out) == kSize && readAt(out, 0, 16) == first;
    }
    fs::remove(out);
    finish(state, ok);
}

void decryptFile(benchmark::State& state, Peer peer) {
    auto& fx = fixture();
    const fs::path& img = image();
    const fs::path out = fx.folder / "out.bin";
    const auto key = aesKey(kPassword);
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
        switch (peer) {
            case Peer::Ours: ok &= runProcess({tool(), "decrypt", img, out, "2", kPassword}); break;
            case Peer::Cp: ok &= runProcess({"cp", img, out}); break;
            case Peer::OpenSsl:
                ok &= runProcess({"openssl", "enc", "-d", "-aes-256-cbc", "-nopad", "-K", hex(key.data(), 32), "-iv",
                                  kIvHex, "-in", img, "-out", out});
                break;
            default: break;
        }
    }
    if (peer == Peer::Ours) ok &= sameFiles(out, fx.plain);
    if (peer == Peer::Cp) ok &= sameFiles(out, img);
    // OpenSSL decrypts the image as one chain: from the second block of each sector on,
    // its output is the plain text.
    if (peer == Peer::OpenSsl) ok &= readAt(out, 16, 496) == readAt(fx.plain, 16, 496);
    fs::remove(out);
    finish(state, ok);
}

void changePassword(benchmark::State& state, Peer peer) {
    auto& fx = fixture();
    const fs::path& img = image();
    const fs::path work = fx.folder / "rekey.bin", out = fx.folder / "out.bin";
    bool ok = fs::copy_file(img, work, fs::copy_options::overwrite_existing);
    const char* passwords[2] = {kPassword, "second password"};
    int current = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
        if (peer == Peer::Ours) {
            ok &= runProcess({tool(), "rekey", work, "2", passwords[current], passwords[1 - current]});
            current = 1 - current;
        } else {
            ok &= runProcess({"cp", work, out});
        }
    }
    if (peer == Peer::Ours) ok &= aesImageMatches(work, fx.plain, passwords[current]);
    else ok &= sameFiles(out, work);
    fs::remove(work);
    fs::remove(out);
    finish(state, ok);
}

}  // namespace

#define FILE_BENCH(fn, peer, name) \
    BENCHMARK_CAPTURE(fn, peer, Peer::peer)->Name(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)

FILE_BENCH(encryptFile, Ours, "EncryptFile1GiB/ours");
FILE_BENCH(encryptFile, Cp, "EncryptFile1GiB/cp");
FILE_BENCH(encryptFile, OpenSsl, "EncryptFile1GiB/openssl-enc");
FILE_BENCH(decryptFile, Ours, "DecryptFile1GiB/ours");
FILE_BENCH(decryptFile, Cp, "DecryptFile1GiB/cp");
FILE_BENCH(decryptFile, OpenSsl, "DecryptFile1GiB/openssl-enc");
FILE_BENCH(changePassword, Ours, "ChangePassword1GiB/ours");
FILE_BENCH(changePassword, Cp, "ChangePassword1GiB/cp");
FILE_BENCH(encryptFile, OursTwofish, "TwofishEncryptFile1GiB/ours");
FILE_BENCH(encryptFile, ChunkLoopTwofish, "TwofishEncryptFile1GiB/chunk-loop");
FILE_BENCH(encryptFile, Cp, "TwofishEncryptFile1GiB/cp");
