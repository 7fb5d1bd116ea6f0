// Shared pieces of the creation and image tests: a recording host of the create road,
// programs run with argument lists, and file helpers and the independent decryption of
// images over the suite's shared test support.
#pragma once

#include <gtest/gtest.h>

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
#include "disk_oracle.h"
#include "fake_prompter.h"
#include "platform/process_launcher.h"
#include "tessarind/client.h"
#include "test_files.h"

namespace create_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const fs::path& p) { return testfiles::read(p); }
inline void writeFile(const fs::path& p, const Bytes& b) { testfiles::write(p, b); }
inline Bytes pattern(size_t n, unsigned seed) { return testfiles::pattern(n, seed); }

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

// The key of an algorithm id as the published hashes give it (the shared disk oracle).
inline Bytes keyOf(uint16_t algorithm, const Bytes& password) {
    return oracle::key(algorithm, std::string(password.begin(), password.end()));
}

// The whole sectors of an image decrypted by the shared disk oracle (OpenSSL, nettle).
inline Bytes decryptImage(uint16_t algorithm, const Bytes& password, const Bytes& image) {
    const Bytes sectors(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() / 512 * 512));
    return oracle::image(algorithm, keyOf(algorithm, password), sectors, false);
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
    bool CreateKeyCertificate(const QString& fileName, const QString& imagePath, const QString& name,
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
    void AddAutoMountEntry(const sablewarden::app::AutoMountEntry& e) override { entries.push_back(e); }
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
