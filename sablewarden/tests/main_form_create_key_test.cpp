// A key-protected image from end to end, through the main window with the real disk
// library, a private disk daemon and the real certificate code: the creation page's
// certificate button asks the certificate dialog, the road makes the key file, the
// certificate and its copy, creates and formats the image; the key file then mounts the
// image the way an arriving volume does (the key-trailer check and the mount road), a
// file is written through the drive and read back; finally the stored image is opened
// here without the program: the key trailer, the index and the certificate file are
// decrypted with OpenSSL to reach the 60-byte image key, which decrypts the sectors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <tuple>

#include "certificate_fixture.h"
#include "create_test_support.h"
#include "daemon_window_fixture.h"
#include "platform/drive_services.h"
#include "platform/process_launcher.h"
#include "core/places.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"
#include "ui/uikit_text_feed.h"
#include "program_folder.h"
#include "testing/fake_prompter.h"
#include "ui/certificate_dialogs.h"
#include "ui/create_page.h"
#include "app/auto_mount_service.h"
#include "app/certificate_service.h"
#include "app/mount_service.h"
#include "test_window.h"
#include "ui/main_form.h"
#include "uikit/dialog_test_hook.h"
#include "event_wait.h"
#include <QCoreApplication>
#include <QDialog>

namespace fs = std::filesystem;
using namespace sablewarden;
using app::MessageResult;
using create_test::Bytes;

namespace {

using create_test::q;

// The index "Index.lst" as its plaintext gives it: guid -> certificate file name.
std::map<std::string, std::string> indexEntries(const Bytes& plain) {
    std::map<std::string, std::string> out;
    size_t at = 0;
    auto need = [&](size_t n) { return at + n <= plain.size(); };
    if (!need(4)) return out;
    const uint32_t count = certtest::le32(plain.data());
    at = 4;
    for (uint32_t i = 0; i < count && need(16 + 4); ++i) {
        const std::string guid(plain.begin() + long(at), plain.begin() + long(at + 16));
        at += 16;
        const uint32_t nameLength = certtest::le32(plain.data() + at);
        at += 4 + nameLength + 2;  // name, flags
        if (!need(4)) break;
        const uint32_t fileLength = certtest::le32(plain.data() + at);
        at += 4;
        if (!need(fileLength + 8)) break;
        out[guid] = std::string(plain.begin() + long(at), plain.begin() + long(at + fileLength));
        at += fileLength + 8;  // created
    }
    return out;
}

class KeyImageThroughTheWindow : public sablewarden::testing::DaemonWindowFixture {
protected:
    void SetUp() override {
        DaemonWindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        fs::create_directories(dir_ / "stick");
        ctx_.internalKey = [] { return core::SecureString(certtest::kInternalKey.begin(), certtest::kInternalKey.end()); };
    }

    template <class T>
    T* w(ui::TMainForm& f, const char* name) {
        auto* x = f.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(x, nullptr) << name;
        return x;
    }

    // The device of the one mounted drive of the daemon (0 and empty when none).
    std::pair<char, fs::path> mountedDrive() {
        tessarind::Client c;
        std::vector<tessarind::LetterInfo> letters;
        if (c.connect(daemon_.runtime()) != 0 || c.listLetters(&letters) != 0) return {};
        for (auto& l : letters)
            if (l.kind == tessarind::kLetterDevice && l.mounted) return {l.letter, fs::path(l.localPath)};
        return {};
    }

    // The image key as a reader without the program finds it: the key trailer at the end of
    // the key file (InternalKey), the index entry of its guid, the certificate file (the
    // certificate key, inside the extra password's layer when there is one).
    Bytes imageKeyFromKeyFile(const fs::path& keyFile, const std::string& extra, std::string* imagePath) {
        const Bytes file = certtest::readFile(keyFile);
        EXPECT_GE(file.size(), 112u);
        if (file.size() < 112) return {};
        const Bytes block(file.end() - 112, file.end());
        const certtest::Opened trailer = certtest::oracleOpen(block, certtest::bytesOf(certtest::kInternalKey));
        EXPECT_TRUE(trailer.ok);
        EXPECT_EQ(trailer.tag, extra.empty() ? app::cfKey : app::cfKeyPassword);
        if (!trailer.ok || trailer.data.size() < 76) return {};
        const Bytes certificateKey(trailer.data.begin(), trailer.data.begin() + 60);
        const std::string guid(trailer.data.begin() + 60, trailer.data.begin() + 76);

        const certtest::Opened index =
            certtest::oracleOpen(certtest::readFile(dir_ / "Data" / "Index.lst"), certtest::bytesOf(certtest::kInternalKey));
        EXPECT_TRUE(index.ok);
        const auto entries = indexEntries(index.data);
        const auto found = entries.find(guid);
        EXPECT_NE(found, entries.end());
        if (found == entries.end()) return {};
        Bytes certificate = certtest::readFile(dir_ / "Data" / found->second);
        if (!extra.empty()) {
            const certtest::Opened outer = certtest::oracleOpen(certificate, certtest::bytesOf(extra));
            EXPECT_TRUE(outer.ok);
            certificate = outer.data;
        }
        const certtest::Opened inner = certtest::oracleOpen(certificate, certificateKey);
        EXPECT_TRUE(inner.ok);
        if (!inner.ok || inner.data.size() < 82) return {};
        EXPECT_EQ(std::string(inner.data.begin(), inner.data.begin() + 16), guid);
        EXPECT_EQ(certtest::le16(inner.data.data() + 16), 60);
        const uint32_t n = certtest::le32(inner.data.data() + 78);
        if (inner.data.size() >= 82 + n) *imagePath = std::string(inner.data.begin() + 82, inner.data.begin() + 82 + n);
        return Bytes(inner.data.begin() + 18, inner.data.begin() + 78);
    }
};

TEST_F(KeyImageThroughTheWindow, KeyFileMountsTheImageAndItsKeyDecryptsIt) {
    struct Case {
        const char* name;
        std::string extra;  // the key file's extra password ("" none)
    };
    for (const Case& c : {Case{"plain-key", ""}, Case{"extra-key", "Extra Paßwort"}}) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const fs::path image = dir_ / "images" / (name + ".img");
        const fs::path keyFile = dir_ / "stick" / (name + ".swk");
        const fs::path copy = dir_ / "stick" / (name + ".swc");
        const size_t size = 2 << 20;
        prompter_ = {};

        testprog::TestWindow window(ctx_);

        ui::TMainForm& form = window.form();
        form.FormCreate();
        ASSERT_TRUE(form.libraryLoaded());
        ASSERT_NE(form.createPage(), nullptr);
        ASSERT_NE(window.services().certificates->store(), nullptr);

        // the page: a 2 MB FAT image with AES-256, protected by a key file
        w<QLineEdit>(form, "eImage")->setText(q(image));
        w<QComboBox>(form, "cbEncryption")->setCurrentIndex(4);
        w<QComboBox>(form, "cbSize")->setCurrentIndex(1);
        w<QSpinBox>(form, "eSize")->setValue(2);
        w<QComboBox>(form, "cbFormat")->setCurrentIndex(1);
        w<QLineEdit>(form, "eLabel")->setText(QStringLiteral("KEYVOL"));
        w<QRadioButton>(form, "rbKey")->setChecked(true);
        w<QLineEdit>(form, "eKeyFile")->setText(q(keyFile));
        w<QLineEdit>(form, "eCertificateName")->setText(QString::fromStdString(name + " Certificate"));
        w<QCheckBox>(form, "cbExtraPassword")->setChecked(!c.extra.empty());
        QAction* create = form.findChild<QAction*>(QStringLiteral("aCreateDrive"));
        ASSERT_TRUE(create);
        EXPECT_FALSE(create->isEnabled());  // not before the certificate dialog

        // the certificate dialog: the copy's place and password, the extra password
        bool keyFieldsShown = false;
        int dialogs = 0;
        auto answer = [&](ui::TCertificateDlg* d) {
            ++dialogs;
            keyFieldsShown = d->keyPasswordShown();
            auto set = [&](const char* n, const QString& t) { d->findChild<QLineEdit*>(QString::fromLatin1(n))->setText(t); };
            set("eCertificateCopy", q(copy));
            set("ePassword", QStringLiteral("copy pw"));
            set("ePasswordConfirm", QStringLiteral("copy pw"));
            set("eKeyPassword", QString::fromStdString(c.extra));
            set("eKeyPasswordConfirm", QString::fromStdString(c.extra));
            d->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        };
        {
            // the certificate hint first, then the dialog; the key is ready
            uikit::ScopedDialogHandler hint([&](QDialog& d) {
                if (auto* c = qobject_cast<ui::TCertificateDlg*>(&d)) answer(c);
                else d.accept();
            });
            w<QPushButton>(form, "btnCreateCertificate")->click();
        }
        ASSERT_TRUE(create->isEnabled());
        prompter_.queueMessage(MessageResult::Ok);  // the new drive will be formatted
        prompter_.queueMessage(MessageResult::Ok);  // created
        form.createPage()->formatTimer()->setInterval(20);
        create->trigger();
        ASSERT_TRUE(testing_support::waitUntil([&] { return !form.createBusy(); }, 30000)) << "the creation did not end";
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(keyFieldsShown, !c.extra.empty());
        ASSERT_EQ(form.createPage()->road().result(), app::CreationRoad::Result::Created)
            << (prompter_.messages.empty() ? std::string() : prompter_.messages.back().text.toStdString());
        EXPECT_TRUE(fs::exists(copy));
        EXPECT_EQ(fs::file_size(keyFile), 112u);
        EXPECT_EQ(fs::file_size(image), size + 16);
        ASSERT_EQ(window.services().certificates->store()->entries().size(), 1u);
        const std::string certificateFile = window.services().certificates->store()->entries()[0].fileName;
        // entered in the auto-mount list under the certificate, key-protected
        ASSERT_EQ(window.services().autoMounts->list().size(), 1u);
        EXPECT_EQ(window.services().autoMounts->list()[0].imagePath(), QString::fromStdString(certificateFile));
        EXPECT_EQ(window.services().autoMounts->list()[0].flags & app::amKeyProtected, app::amKeyProtected);

        // the key file arrives: the trailer check mounts the image with the key
        if (!c.extra.empty()) prompter_.queuePassword(c.extra);
        const size_t messagesBefore = prompter_.messages.size();
        ASSERT_TRUE(window.services().certificates->CheckKeyTrailer(q(keyFile)));
        const auto [letter, device] = mountedDrive();
        ASSERT_NE(letter, 0) << (prompter_.messages.size() > messagesBefore
                                     ? prompter_.messages.back().text.toStdString()
                                     : std::string("no message"));
        EXPECT_TRUE(window.services().mounts->IsImageMounted(q(image)));
        if (!c.extra.empty()) {
            EXPECT_EQ(prompter_.passwordAsks.size(), 1u);
        }

        // a file written through the drive and read back through it
        const Bytes data = create_test::pattern(40000, 11);
        const fs::path source = dir_ / (name + ".bin");
        create_test::writeFile(source, data);
        std::string out;
        ASSERT_EQ(create_test::run("mcopy", {"-i", device.string(), source.string(), "::/DATA.BIN"}, &out), 0) << out;
        ASSERT_EQ(create_test::run("mtype", {"-i", device.string(), "::/DATA.BIN"}, &out), 0) << out;
        EXPECT_EQ(Bytes(out.begin(), out.end()), data);
        ASSERT_TRUE(form.library()->UnmountDrive(letter));

        // the stored image, opened with the key that the key file leads to
        std::string storedPath;
        const Bytes key = imageKeyFromKeyFile(keyFile, c.extra, &storedPath);
        ASSERT_EQ(key.size(), 60u);
        EXPECT_EQ(storedPath, image.string());
        for (uint8_t b : key) EXPECT_NE(b, 0);  // the whole key counts
        Bytes stored = create_test::readFile(image);
        stored.resize(size);
        const fs::path plain = dir_ / (name + ".plain");
        create_test::writeFile(plain, create_test::decryptImage(2, key, stored));
        ASSERT_EQ(create_test::run("mdir", {"-i", plain.string(), "::/"}, &out), 0) << out;
        EXPECT_NE(out.find("KEYVOL"), std::string::npos) << out;
        ASSERT_EQ(create_test::run("mtype", {"-i", plain.string(), "::/DATA.BIN"}, &out), 0) << out;
        EXPECT_EQ(Bytes(out.begin(), out.end()), data);

        form.FormDestroy();
        fs::remove(dir_ / "Data" / "Index.lst");
        fs::remove(dir_ / "Data" / certificateFile);
        fs::remove(dir_ / "Data" / "Automount.lst");
    }
}

// The key-file road as a user meets it: the wizard writes the key file to the root of a
// USB stick (a FAT image mounted by fusefat in the desktop's media folder, as a user
// may); the stick is taken out, and when it comes back the program finds the key file
// among its root files and mounts the image. The same key file copied to another stick
// mounts nothing: a key file works only on the volume it was written to.
TEST_F(KeyImageThroughTheWindow, KeyFileOnAStickMountsItsImageWhenTheStickArrives) {
    for (const char* tool : {"fusefat", "fusermount3", "mkfs.fat", "mcopy"})
        if (platform::findExecutable(tool).empty()) GTEST_FAIL() << tool << " is not installed";
    const auto media = core::places::removableMediaFolders();
    ASSERT_EQ(media.size(), 1u);
    const fs::path stick = media[0] / "alice" / "STICK", other = media[0] / "alice" / "OTHER";
    const fs::path stickImage = dir_ / "stick.img", otherImage = dir_ / "other.img";
    std::string out;
    for (const auto& [folder, file, label] : {std::tuple{stick, stickImage, "STICK"}, std::tuple{other, otherImage, "OTHER"}}) {
        fs::create_directories(folder);
        create_test::writeFile(file, Bytes(8 << 20, 0));
        ASSERT_EQ(create_test::run("mkfs.fat", {"-n", label, file.string()}, &out), 0) << out;
    }
    // plugged in: mounted where the desktop mounts it, named by its image like a device
    auto plugIn = [&](const fs::path& file, const fs::path& folder, const char* mode) {
        std::string o;
        return create_test::run("fusefat", {"-o", std::string(mode) + ",fsname=" + file.string(), file.string(),
                                            folder.string()}, &o) == 0;
    };
    auto pullOut = [&](const fs::path& folder) {
        std::string o;
        return create_test::run("fusermount3", {"-u", folder.string()}, &o) == 0;
    };
    struct Unplug {  // no stick stays mounted, whatever happens
        std::vector<fs::path> folders;
        ~Unplug() {
            std::string o;
            for (const auto& f : folders) create_test::run("fusermount3", {"-u", "-q", f.string()}, &o);
        }
    } unplug{{stick, other}};
    ASSERT_TRUE(plugIn(stickImage, stick, "rw+"));
    platform::DaemonVolumeWatcher watcher(daemon_.runtime());
    ctx_.volumeWatcher = &watcher;

    const fs::path image = dir_ / "images" / "stick-key.img";
    const fs::path keyFile = stick / "stick.swk";
    const fs::path copy = dir_ / "images" / "stick-key.swc";
    testprog::TestWindow window(ctx_);
    ui::TMainForm& form = window.form();
    form.FormCreate();
    ASSERT_TRUE(form.libraryLoaded());
    auto* box = form.findChild<uikit::TPageBox*>(QStringLiteral("PageBox5"));
    auto* forward = w<QPushButton>(form, "btnWizForward");
    auto shown = [&] { return box->ActivePage()->objectName(); };
    w<QPushButton>(form, "btnWizard")->click();
    emit w<uikit::TGradientPanel>(form, "pCreateDriveImage")->clicked();
    w<QLineEdit>(form, "eImageDest")->setText(q(image));
    for (int i = 0; i < 14 && !forward->isHidden(); ++i) {
        if (shown() == "pVolumeSize") {
            w<QComboBox>(form, "cbSize2")->setCurrentIndex(1);
            w<QSpinBox>(form, "eSize2")->setValue(2);
        }
        if (shown() == "pEncryption") w<QRadioButton>(form, "prbKeyFile")->setChecked(true);
        if (shown() == "pKeyFile") w<QLineEdit>(form, "eKeyFile1")->setText(q(keyFile));
        if (shown() == "pCertName") w<QLineEdit>(form, "eCertName")->setText("Stick Cert");
        if (shown() == "pMainCert") {
            w<QLineEdit>(form, "eCertificateCopy")->setText(q(copy));
            w<QLineEdit>(form, "ePassword3")->setText("copy pw");
            w<QLineEdit>(form, "ePasswordConfirm3")->setText("copy pw");
        }
        ASSERT_TRUE(forward->isEnabled()) << shown().toStdString();
        forward->click();
    }
    ASSERT_EQ(shown(), "pCondense");
    prompter_.queueMessage(MessageResult::Ok);  // the new drive will be formatted
    prompter_.queueMessage(MessageResult::Ok);  // created
    form.createPage()->formatTimer()->setInterval(20);
    w<QPushButton>(form, "btnWizReady")->click();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !form.createBusy(); }, 30000)) << "the creation did not end";
    ASSERT_EQ(form.createPage()->road().result(), app::CreationRoad::Result::Created)
        << (prompter_.messages.empty() ? std::string() : prompter_.messages.back().text.toStdString());
    ASSERT_EQ(fs::file_size(keyFile), 112u);
    ASSERT_EQ(mountedDrive().first, 0);

    // the key file copied to another stick (as its files are read, not through the program)
    ASSERT_TRUE(pullOut(stick));
    ASSERT_EQ(create_test::run("mcopy", {"-i", stickImage.string(), "::/stick.swk", (dir_ / "copied.swk").string()}, &out), 0)
        << out;
    ASSERT_EQ(create_test::run("mcopy", {"-i", otherImage.string(), (dir_ / "copied.swk").string(), "::/stick.swk"}, &out), 0)
        << out;
    ASSERT_TRUE(plugIn(otherImage, other, "ro"));
    for (int i = 0; i < 100; ++i) {  // its arrival is handled, and nothing is mounted
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    EXPECT_EQ(mountedDrive().first, 0) << "a copied key file mounted the image";
    EXPECT_TRUE(pullOut(other));

    // the stick comes back: its key file mounts the image
    ASSERT_TRUE(plugIn(stickImage, stick, "ro"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return mountedDrive().first != 0; }, 10000)) << "the stick's key file mounted nothing";
    EXPECT_TRUE(window.services().mounts->IsImageMounted(q(image)));
    EXPECT_TRUE(prompter_.passwordAsks.empty());
    ASSERT_TRUE(form.library()->UnmountDrive(mountedDrive().first));
    EXPECT_TRUE(pullOut(stick));
    form.FormDestroy();
}

}  // namespace
