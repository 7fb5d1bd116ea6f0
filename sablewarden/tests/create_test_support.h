// Shared pieces of the creation and image tests: a recording host of the create road,
// programs run with argument lists, file helpers and the independent decryption of
// images with OpenSSL.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/creation_road.h"
#include "fake_prompter.h"
#include "platform/process_launcher.h"
#include "tessarind/client.h"

namespace create_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline void writeFile(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
inline Bytes pattern(size_t n, unsigned seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<uint8_t>(x);
    }
    return b;
}

// Runs a program with an argument list; exit code, output in *out.
inline int run(const std::string& program, const std::vector<std::string>& args, std::string* out = nullptr) {
    platform::QtProcessLauncher l;
    platform::ProcessRequest r;
    r.program = platform::findExecutable(program);
    if (r.program.empty()) return -1;
    r.arguments = args;
    auto res = l.run(r, std::chrono::minutes(5));
    if (out) *out = res.output + res.errors;
    return res.started && !res.timedOut ? res.exitCode : -1;
}

// The key of an AES or Twofish id as the published hashes give it.
inline Bytes keyOf(uint16_t algorithm, const Bytes& password) {
    const EVP_MD* md = algorithm == 2 ? EVP_sha512() : algorithm == 3 ? EVP_sha256() : EVP_sha384();
    Bytes d(EVP_MAX_MD_SIZE);
    unsigned len = 0;
    EVP_Digest(password.data(), password.size(), d.data(), &len, md, nullptr);
    d.resize(algorithm == 2 ? 32 : algorithm == 3 ? 16 : 24);
    return d;
}

// Whole sectors of an AES image decrypted with OpenSSL (the sector number as vector).
inline Bytes decryptImage(uint16_t algorithm, const Bytes& password, const Bytes& image) {
    const Bytes key = keyOf(algorithm, password);
    const EVP_CIPHER* c = algorithm == 2 ? EVP_aes_256_cbc() : algorithm == 3 ? EVP_aes_128_cbc() : EVP_aes_192_cbc();
    const size_t sectors = image.size() / 512;
    Bytes out(sectors * 512);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (size_t s = 0; s < sectors; ++s) {
        uint8_t iv[16] = {};
        for (int i = 0; i < 8; ++i) iv[i] = static_cast<uint8_t>(s >> (8 * i));
        int len = 0;
        EVP_DecryptInit_ex(ctx, c, nullptr, key.data(), iv);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_DecryptUpdate(ctx, out.data() + s * 512, &len, image.data() + s * 512, 512);
    }
    EVP_CIPHER_CTX_free(ctx);
    return out;
}
inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// A core application for the whole test program (the process launcher wants one; the
// library's error box then writes to stderr). Register it once per program:
//   const auto* const kCoreApp = ::testing::AddGlobalTestEnvironment(new create_test::CoreApp);
class CoreApp : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "create_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QCoreApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QCoreApplication> app_;
};

// The files of a folder (names), to see that nothing was left behind.
inline std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A host of the create road that records what the road asks of the main window.
class RecordingHost : public sablewarden::app::CreationHost {
public:
    sablewarden::testing::FakePrompter prompterImpl;
    bool service = true;
    bool discAnswer = true;
    bool certificateAnswer = true;
    bool removeAnswer = true;
    fs::path runtime;  // the daemon's runtime folder (deviceOf)
    std::vector<sablewarden::app::AutoMountEntry> entries;
    std::vector<QString> history, statuses, removed;
    struct Certificate {
        QString fileName, imagePath, name;
        Bytes key;
        uint16_t kind = 0;
        bool extra = false;
    };
    std::vector<Certificate> certificates;
    int discAsks = 0;
    std::function<void(char)> onFormatted;

    sablewarden::app::Prompter& prompter() override { return prompterImpl; }
    QString text(int id) override { return QStringLiteral("<%1:%s:%s:%s:%s>").arg(id); }
    bool serviceRunning() override { return service; }
    bool createKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
                              std::span<const unsigned char> key, std::optional<std::string_view> extra,
                              uint16_t kind) override {
        certificates.push_back({fileName, imagePath, name, Bytes(key.begin(), key.end()), kind, extra.has_value()});
        return certificateAnswer;
    }
    QString certificateName;  // what the certificate code calls the certificate it made
    QString lastCertificateFileName() override { return certificates.empty() ? QString() : certificateName; }
    bool removeKeyCertificate(const QString& fileName) override {
        removed.push_back(fileName);
        return removeAnswer;
    }
    void addAutoMountEntry(const sablewarden::app::AutoMountEntry& e) override { entries.push_back(e); }
    void recordImageHistory(const QString& p) override { history.push_back(p); }
    fs::path deviceOf(char letter) override {
        tessarind::Client c;
        std::vector<tessarind::LetterInfo> letters;
        if (c.connect(runtime) != 0 || c.listLetters(&letters) != 0) return {};
        for (auto& l : letters)
            if (l.letter == letter && l.kind == tessarind::kLetterDevice) return l.localPath;
        return {};
    }
    void setStatus(const QString& t) override { statuses.push_back(t); }
    bool askForDisc(char, const QString&) override {
        ++discAsks;
        return discAnswer;
    }
    void driveFormatted(char letter) override {
        if (onFormatted) onFormatted(letter);
    }
    // Ids of the messages shown, in order (the text begins with "<id:").
    std::vector<int> messageIds() const {
        std::vector<int> ids;
        for (const auto& m : prompterImpl.messages) ids.push_back(m.text.mid(1, m.text.indexOf(u':') - 1).toInt());
        return ids;
    }
};

}  // namespace create_test
