// A certificate store over the real disk library in a temporary program folder, with a
// fake volume identity, a recording mount road, scripted dialogs and a scripted prompter;
// and an independent reading of the encrypted stream (OpenSSL) for the layout checks.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QString>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/certificate_store.h"
#include "app/disk_library.h"
#include "app/texts/keys.h"
#include "app/texts/shared.h"
#include "core/stream.h"
#include "disk_oracle.h"
#include "scripted_prompter.h"
#include "temp_dir.h"

namespace certtest {

namespace fs = std::filesystem;
using namespace sablewarden::app;
namespace txt = sablewarden::txt;
using Bytes = std::vector<uint8_t>;

inline const std::string kInternalKey = "0123456789abcdefghijABCDEFGHIJ!#$%&()*+,-";  // 41 characters

inline Bytes readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}
inline void writeFile(const fs::path& p, const Bytes& b) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
inline Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The encrypted stream of the disk library, opened with OpenSSL: AES-256 with the first 32
// bytes of SHA-512 of the password. Checks the trailer and returns the data and the tag.
struct Opened {
    bool ok = false;
    Bytes data;
    uint16_t tag = 0;
};
inline Opened oracleOpen(const Bytes& enc, const Bytes& password) {
    Opened o;
    if (enc.size() < 16 || enc.size() % 16) return o;
    oracle::Bytes k = oracle::digest(EVP_sha512(), password);
    k.resize(32);
    const Bytes dec = oracle::stream(2, k, enc, false);
    const size_t n = dec.size();
    const uint8_t* t = dec.data() + n - 16;
    if (std::memcmp(t + 3, oracle::kStreamMarker, 11) != 0 || t[14] != 0) return o;
    const size_t pad = t[15];
    if (pad < 16 || pad > 31 || pad > n) return o;
    for (size_t i = n - pad; i < n - 16; ++i)
        if (dec[i] != 0) return o;  // the padding is zero
    o.ok = true;
    o.tag = uint16_t(t[1] | (t[2] << 8));
    o.data.assign(dec.begin(), dec.end() - long(pad));
    return o;
}

inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
inline uint64_t le64(const uint8_t* p) { return le32(p) | uint64_t(le32(p + 4)) << 32; }
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The certificate copy's place and password, as the creation page hands them over.
inline CertificateCopyInput copyInput(const QString& path, const std::string& password) {
    CertificateCopyInput in;
    in.copyPath = path;
    in.copyPassword = Secret(password);
    return in;
}

// Dialogs answered from a script.
class ScriptedDialogs : public CertificateDialogs {
public:
    struct Copy {
        QString path;
        std::string password;
        std::string keyPassword;
    };
    std::deque<std::optional<Copy>> copies;  // certificateDialog
    struct Create {
        QString keyPath, imagePath;
        // the extra-password box: nullopt leaves the certificate as it is
        std::optional<bool> extraPassword;
        std::string newExtraPassword;  // set before the box is applied
    };
    std::deque<std::optional<Create>> creates;
    std::vector<KeyTask> createKinds;
    int hints = 0;
    bool showHintAgain = true;

    std::optional<CertificateCopyInput> certificateDialog(bool) override {
        if (copies.empty()) {
            ADD_FAILURE() << "unexpected certificate dialog";
            return std::nullopt;
        }
        auto c = copies.front();
        copies.pop_front();
        if (!c) return std::nullopt;
        CertificateCopyInput in;
        in.copyPath = c->path;
        in.copyPassword = Secret(c->password);
        in.keyPassword = Secret(c->keyPassword);
        return in;
    }
    std::optional<CreateDialogAnswer> createDialog(KeyTask task, TMainCertificate& c) override {
        createKinds.push_back(task);
        if (creates.empty()) {
            ADD_FAILURE() << "unexpected create dialog";
            return std::nullopt;
        }
        auto s = creates.front();
        creates.pop_front();
        if (!s) return std::nullopt;
        if (!s->newExtraPassword.empty()) c.password = Secret(s->newExtraPassword);
        if (s->extraPassword) ApplyExtraPasswordChoice(c, *s->extraPassword);
        return CreateDialogAnswer{s->keyPath, s->imagePath};
    }
    bool duplicateHint() override {
        ++hints;
        return showHintAgain;
    }
};

struct MountCall {
    QString path;
    std::string password;
    uint16_t flags;
    bool portable;
};

class CertificateFixture : public ::testing::Test {
protected:
    void SetUp() override {
        library = LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
        ASSERT_TRUE(library->loaded());
        fs::create_directories(data());
        fs::create_directories(stick());
        fs::create_directories(otherStick());
        makeStore();
        ASSERT_EQ(store->LoadIndex(), ListLoad::Missing);
    }
    void makeStore() { store = std::make_unique<CertificateStore>(context()); }
    // What the store is made with: this fixture's seams.
    CertificateContext context() {
        CertificateContext c;
        c.library = library.get();
        c.prompter = &prompter;
        c.dialogs = &dialogs;
        // "T<id>" and the argument: tests see which text was shown
        c.texts = [](int id) { return QStringLiteral("T%1 %s").arg(id); };
        c.dataFolder = data();
        c.internalKey = [] { return core::SecureString(kInternalKey.begin(), kInternalKey.end()); };
        c.volumeOf = [this](const fs::path& p) {
            const std::string s = p.string();
            for (const auto& [prefix, b] : volumes)
                if (s.rfind(prefix, 0) == 0) return b;
            return common::TDriveBinding{0x11111111, 5000000};
        };
        c.programBinding = [this] { return programVolume; };
        c.autoMountList = &autoMount;
        c.SaveAutoMountList = [this] { ++autoMountSaves; };
        c.isMounted = [this](const QString& p) { return mounted.count(p.toStdString()) > 0; };
        c.mount = [this](const QString& path, std::string_view pw, uint16_t flags, bool portable) {
            mounts.push_back({path, std::string(pw), flags, portable});
        };
        c.showDupMsg = &showDupMsg;
        c.savePreferences = [this] { ++preferenceSaves; };
        return c;
    }
    fs::path data() const { return dir / "Data"; }
    fs::path stick() const { return dir / "stick"; }
    fs::path otherStick() const { return dir / "other"; }
    QString q(const fs::path& p) const { return QString::fromStdString(p.string()); }

    // Text ids of the messages shown, in order.
    std::vector<int> messageIds() const {
        std::vector<int> ids;
        for (const auto& m : prompter.messages) ids.push_back(m.text.mid(1).section(u' ', 0, 0).toInt());
        return ids;
    }
    Bytes imageKey(uint8_t seed) const {
        Bytes k(60);
        for (size_t i = 0; i < k.size(); ++i) k[i] = uint8_t(seed + i * 7 + 1) ? uint8_t(seed + i * 7 + 1) : 1;
        return k;
    }
    // A key certificate for an image made through the creation road's call.
    bool create(const fs::path& keyFile, const fs::path& image, const std::string& name, const Bytes& key,
                std::optional<std::string> extra, uint16_t kind, const fs::path& copy, const std::string& copyPw) {
        std::optional<std::string_view> e;
        if (extra) e = *extra;
        return store->CreateKeyCertificate(q(keyFile), q(image), QString::fromStdString(name), key, e, kind,
                                           copyInput(q(copy), copyPw));
    }

    testing_support::TempDir dir;
    std::unique_ptr<DiskLibrary> library;
    testprompt::ScriptedPrompter prompter;
    ScriptedDialogs dialogs;
    std::map<std::string, common::TDriveBinding> volumes;
    common::TDriveBinding programVolume{0xC0FFEE01, 250000000000};
    AutoMountList autoMount;
    int autoMountSaves = 0;
    std::set<std::string> mounted;
    std::vector<MountCall> mounts;
    bool showDupMsg = true;
    int preferenceSaves = 0;
    std::unique_ptr<CertificateStore> store;
};

}  // namespace certtest
