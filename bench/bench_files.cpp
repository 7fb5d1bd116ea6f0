// Whole-process file runs on tmpfs (/dev/shm) of 64 MiB, 256 MiB and 1 GiB: EncryptFile,
// DecryptFile and ChangePassword of libTessarin.so as its callers make them (a small
// program that loads the library at run time and calls the export, so every run pays for
// loading the library) against `cp` of the same file, which is the machine's limit for
// reading and writing it, and at 1 GiB against `openssl enc -aes-256-cbc` doing the same
// file. ChangePassword rewrites its file in place, so its peer is `dd` rewriting a file of
// the same size in place (conv=notrunc), not a copy into a new file. Twofish against `cp`
// and the library's plain 64 KiB chunk loop on one thread (the form before the pipeline).
// The sides of each comparison run in turn, A B A B ..., and each figure is a median with
// its spread and the machine's load beside it. Each output is checked once against
// OpenSSL or Crypto++ after the timed runs. With BENCH_FILES_BEFORE naming another build
// of libTessarin.so (the code before a change), that library runs as one more side of
// every group, in turn with ours.
//   bench_files [rounds (default 7)] [part of a group name: run only those groups]
#include <cryptopp/modes.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/twofish.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "paired_runs.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr const char* kPassword = "bench password";
// The two passwords a re-keyed image changes between.
const char* const kRekeyPasswords[2] = {kPassword, "second password"};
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

std::string sizeName(uint64_t size) {
    return size >= 1024 * kMiB ? std::to_string(size / (1024 * kMiB)) + "GiB" : std::to_string(size / kMiB) + "MiB";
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
    std::error_code ea, eb;
    const uint64_t size = fs::file_size(a, ea);
    if (ea || size != fs::file_size(b, eb) || eb) return false;
    for (uint64_t off = 0; off < size; off += 64 * kMiB)
        if (readAt(a, off, 64 * kMiB) != readAt(b, off, 64 * kMiB)) return false;
    return true;
}

// Sectors 0, the middle one and the last of an AES-256 image decrypted by OpenSSL
// (CBC per sector, the sector number as initial vector) against the plain file.
bool aesImageMatches(const fs::path& image, const fs::path& plain, uint64_t size, const char* password) {
    const auto key = aesKey(password);
    for (uint64_t sector : {uint64_t(0), size / 1024, size / 512 - 1}) {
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

// The first and the last sector of a Twofish image against Crypto++ (key: RIPEMD-160 of
// the password, zero initial vector, every sector its own chain).
bool twofishImageMatches(const fs::path& image, const fs::path& plain, uint64_t size) {
    uint8_t key[24] = {};
    CryptoPP::RIPEMD160().CalculateDigest(key, reinterpret_cast<const uint8_t*>(kPassword), std::strlen(kPassword));
    const uint8_t iv[16] = {};
    for (uint64_t off : {uint64_t(0), size - 512}) {
        auto data = readAt(image, off, 512);
        if (data.size() != 512) return false;
        CryptoPP::CBC_Mode<CryptoPP::Twofish>::Decryption d(key, 24, iv);
        d.ProcessData(data.data(), data.data(), 512);
        if (data != readAt(plain, off, 512)) return false;
    }
    return true;
}

// The first block of OpenSSL's CBC output: AES-256 of the first plain block xor the vector.
bool opensslOutputMatches(const fs::path& out, const fs::path& plain, uint64_t size) {
    const auto key = aesKey(kPassword);
    auto first = readAt(plain, 0, 16);
    uint8_t iv[16];
    for (int i = 0; i < 16; ++i) iv[i] = uint8_t(i);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, first.data(), &len, first.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    std::error_code ec;
    return fs::file_size(out, ec) == size && readAt(out, 0, 16) == first;
}

const std::string kChunkLoopTool = FILE_RUN_TOOL;

// The other build of the library to run beside ours, or "".
std::string beforeLibrary() {
    const char* p = std::getenv("BENCH_FILES_BEFORE");
    return p ? p : "";
}

// A run of the library's export as its own process: "encrypt"/"decrypt" with source,
// dest, algorithm and password, or "rekey" with file, algorithm and both passwords.
std::vector<std::string> libraryRun(const std::string& library, std::vector<std::string> args) {
    args.insert(args.begin(), {LIBRARY_RUN_TOOL, library});
    return args;
}
std::vector<std::string> ours(std::vector<std::string> args) { return libraryRun(TESSARIN_LIBRARY, std::move(args)); }
std::vector<std::string> before(std::vector<std::string> args) { return libraryRun(beforeLibrary(), std::move(args)); }

struct Files {
    fs::path plain, image;
};

class Fixture {
public:
    Fixture() {
        folder_ = fs::path("/dev/shm") / ("bench_files_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    ~Fixture() { fs::remove_all(folder_); }
    const fs::path& folder() const { return folder_; }

    // A plain file of `size` random bytes and its AES-256 image (made by the tool,
    // checked with OpenSSL); empty paths when the image could not be made.
    const Files& files(uint64_t size) {
        auto it = files_.find(size);
        if (it != files_.end()) return it->second;
        Files f{folder_ / ("plain" + sizeName(size)), folder_ / ("image" + sizeName(size))};
        std::mt19937_64 gen(size);
        std::vector<uint64_t> block(1 << 17);
        FILE* out = std::fopen(f.plain.c_str(), "wb");
        for (uint64_t done = 0; out && done < size; done += block.size() * 8) {
            for (auto& w : block) w = gen();
            std::fwrite(block.data(), 8, block.size(), out);
        }
        if (out) std::fclose(out);
        if (!paired_runs::runProcess(ours({"encrypt", f.plain, f.image, "2", kPassword})) ||
            !aesImageMatches(f.image, f.plain, size, kPassword)) {
            std::fprintf(stderr, "bench_files: no image of %s\n", sizeName(size).c_str());
            f = {};
        }
        return files_.emplace(size, f).first->second;
    }

private:
    fs::path folder_;
    std::map<uint64_t, Files> files_;
};

using paired_runs::Side;

// A side that writes its own output afresh each run (its last output is removed untimed
// before the run) and checks the output of its last run after all rounds.
Side freshOutput(const std::string& name, const fs::path& out, std::vector<std::string> command,
                 std::function<bool(const fs::path&)> check) {
    return {name, [out] { fs::remove(out); }, [command] { return paired_runs::runProcess(command); },
            [out, check] {
                const bool ok = check(out);
                fs::remove(out);
                return ok;
            }};
}

fs::path outputOf(const Fixture& fx, const std::string& side) { return fx.folder() / ("out-" + side + ".bin"); }

bool encryptFile(Fixture& fx, uint64_t size, int rounds) {
    const Files& f = fx.files(size);
    if (f.plain.empty()) return false;
    const auto key = hex(aesKey(kPassword).data(), 32);
    const fs::path mine = outputOf(fx, "ours"), cp = outputOf(fx, "cp"), ossl = outputOf(fx, "openssl");
    const auto matches = [=](const fs::path& out) { return aesImageMatches(out, f.plain, size, kPassword); };
    std::vector<Side> sides{
        freshOutput("ours", mine, ours({"encrypt", f.plain, mine, "2", kPassword}), matches),
        freshOutput("cp", cp, {"cp", f.plain, cp}, [=](const fs::path& out) { return sameFiles(out, f.plain); }),
    };
    if (!beforeLibrary().empty())
        sides.push_back(freshOutput("before", outputOf(fx, "before"),
                                    before({"encrypt", f.plain, outputOf(fx, "before"), "2", kPassword}), matches));
    if (size >= 1024 * kMiB)
        sides.push_back(freshOutput(
            "openssl-enc", ossl,
            {"openssl", "enc", "-aes-256-cbc", "-nopad", "-K", key, "-iv", kIvHex, "-in", f.plain, "-out", ossl},
            [=](const fs::path& out) { return opensslOutputMatches(out, f.plain, size); }));
    return paired_runs::compare("EncryptFile" + sizeName(size), size, sides, rounds);
}

bool decryptFile(Fixture& fx, uint64_t size, int rounds) {
    const Files& f = fx.files(size);
    if (f.image.empty()) return false;
    const auto key = hex(aesKey(kPassword).data(), 32);
    const fs::path mine = outputOf(fx, "ours"), cp = outputOf(fx, "cp"), ossl = outputOf(fx, "openssl");
    const auto matches = [=](const fs::path& out) { return sameFiles(out, f.plain); };
    std::vector<Side> sides{
        freshOutput("ours", mine, ours({"decrypt", f.image, mine, "2", kPassword}), matches),
        freshOutput("cp", cp, {"cp", f.image, cp}, [=](const fs::path& out) { return sameFiles(out, f.image); }),
    };
    if (!beforeLibrary().empty())
        sides.push_back(freshOutput("before", outputOf(fx, "before"),
                                    before({"decrypt", f.image, outputOf(fx, "before"), "2", kPassword}), matches));
    // OpenSSL decrypts the image as one chain: from the second block of each sector on,
    // its output is the plain text.
    if (size >= 1024 * kMiB)
        sides.push_back(freshOutput(
            "openssl-enc", ossl,
            {"openssl", "enc", "-d", "-aes-256-cbc", "-nopad", "-K", key, "-iv", kIvHex, "-in", f.image, "-out", ossl},
            [=](const fs::path& out) { return readAt(out, 16, 496) == readAt(f.plain, 16, 496); }));
    return paired_runs::compare("DecryptFile" + sizeName(size), size, sides, rounds);
}

// Ours re-keys one copy of the image in place, back and forth between two passwords; `dd`
// rewrites another copy in place (read and written back block by block, not truncated):
// the same reading and writing of one file, without the cipher.
bool changePassword(Fixture& fx, uint64_t size, int rounds) {
    const Files& f = fx.files(size);
    if (f.image.empty()) return false;
    const auto copyOf = [&](const std::string& name) { return fx.folder() / ("rekey-" + name + ".bin"); };
    const auto copied = [&](const std::string& name) {
        std::error_code ec;
        return fs::copy_file(f.image, copyOf(name), fs::copy_options::overwrite_existing, ec);
    };
    // A side that re-keys its own copy of the image with a run made by `command`.
    const auto rekeySide = [&](const std::string& name, auto command) -> std::optional<Side> {
        if (!copied(name)) return std::nullopt;
        const fs::path work = copyOf(name);
        auto current = std::make_shared<int>(0);
        return Side{name, {},
                    [=] {
                        const bool ok = paired_runs::runProcess(
                            command({"rekey", work, "2", kRekeyPasswords[*current], kRekeyPasswords[1 - *current]}));
                        *current = 1 - *current;
                        return ok;
                    },
                    [=] { return aesImageMatches(work, f.plain, size, kRekeyPasswords[*current]); }};
    };
    std::vector<Side> sides;
    auto mine = rekeySide("ours", ours);
    if (!mine || !copied("dd")) return false;
    sides.push_back(*mine);
    const fs::path rewritten = copyOf("dd");
    sides.push_back(Side{"dd-in-place", {},
                         [=] {
                             return paired_runs::runProcess({"dd", "if=" + rewritten.string(), "of=" + rewritten.string(),
                                                             "bs=1M", "conv=notrunc", "status=none"});
                         },
                         [=] { return sameFiles(rewritten, f.image); }});
    if (!beforeLibrary().empty()) {
        auto old = rekeySide("before", before);
        if (!old) return false;
        sides.push_back(*old);
    }
    const bool ok = paired_runs::compare("ChangePassword" + sizeName(size), size, sides, rounds);
    std::error_code ec;
    for (const char* name : {"ours", "dd", "before"}) fs::remove(copyOf(name), ec);
    return ok;
}

bool twofishEncryptFile(Fixture& fx, uint64_t size, int rounds) {
    const Files& f = fx.files(size);
    if (f.plain.empty()) return false;
    const fs::path mine = outputOf(fx, "ours"), cp = outputOf(fx, "cp"), loop = outputOf(fx, "chunk-loop");
    const auto matches = [=](const fs::path& out) { return twofishImageMatches(out, f.plain, size); };
    std::vector<Side> sides{
        freshOutput("ours", mine, ours({"encrypt", f.plain, mine, "1", kPassword}), matches),
        freshOutput("cp", cp, {"cp", f.plain, cp}, [=](const fs::path& out) { return sameFiles(out, f.plain); }),
        freshOutput("chunk-loop", loop, {kChunkLoopTool, "encrypt", f.plain, loop, "1", kPassword, "--chunk-loop"},
                    matches),
    };
    if (!beforeLibrary().empty())
        sides.push_back(freshOutput("before", outputOf(fx, "before"),
                                    before({"encrypt", f.plain, outputOf(fx, "before"), "1", kPassword}), matches));
    return paired_runs::compare("TwofishEncryptFile" + sizeName(size), size, sides, rounds);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string only = argc > 2 ? argv[2] : "";
    std::printf("bench_files: %d rounds per comparison, sides in turn; files on /dev/shm\n\n", rounds);
    Fixture fx;
    const struct {
        const char* name;
        bool (*run)(Fixture&, uint64_t, int);
        uint64_t size;
    } groups[] = {
        {"EncryptFile64MiB", encryptFile, 64 * kMiB},
        {"EncryptFile256MiB", encryptFile, 256 * kMiB},
        {"EncryptFile1GiB", encryptFile, 1024 * kMiB},
        {"DecryptFile64MiB", decryptFile, 64 * kMiB},
        {"DecryptFile256MiB", decryptFile, 256 * kMiB},
        {"DecryptFile1GiB", decryptFile, 1024 * kMiB},
        {"ChangePassword1GiB", changePassword, 1024 * kMiB},
        {"TwofishEncryptFile1GiB", twofishEncryptFile, 1024 * kMiB},
    };
    bool ok = true;
    for (const auto& g : groups)
        if (only.empty() || std::string(g.name).find(only) != std::string::npos) ok &= g.run(fx, g.size, rounds);
    return ok ? 0 : 1;
}
