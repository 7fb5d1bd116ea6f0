// Commands as a user meets them: the main window with the program's real dialogs (the
// prompter of the program, not a scripted one), a private disk daemon and the real disk
// library. Paths are typed into the dialogs' own fields or picked in the file chooser,
// buttons are pressed, and then the files on disk and the words shown are checked. The
// tests run in a working folder of their own, which must stay empty: a path that became
// blanks or random characters on its way would land there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QScreen>
#include <QTest>
#include <fstream>

#include "certificate_fixture.h"
#include "create_test_support.h"
#include "daemon_window_fixture.h"
#include "dialog_script.h"
#include "event_wait.h"
#include "test_window.h"
#include "app/auto_mount.h"
#include "app/create_model.h"
#include "app/file_filter.h"
#include "app/texts/automount.h"
#include "app/texts/create.h"
#include "app/texts/drives.h"
#include "app/texts/keys.h"
#include "app/texts/shared.h"
#include "common/system_error_text.h"
#include "app/drives_model.h"
#include "app/image_operations.h"
#include "platform/process_launcher.h"
#include "ui/create_page.h"
#include "ui/main_form.h"
#include "ui/widget_prompter.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"
#include "uikit/win_tab.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using create_test::Bytes;
using create_test::q;
using sablewarden::testing::DialogScript;

namespace {

class DialogRoads : public sablewarden::testing::DaemonWindowFixture {
protected:
    void SetUp() override {
        DaemonWindowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ctx_.prompter = &prompter_;  // the program's own windows answer
        ctx_.internalKey = [] { return core::SecureString(certtest::kInternalKey.begin(), certtest::kInternalKey.end()); };
        fs::create_directories(dir_ / "stick");
        fs::create_directories(work_);
        char here[4096];
        ASSERT_NE(::getcwd(here, sizeof here), nullptr);
        oldWorkingFolder_ = here;
        ASSERT_EQ(::chdir(work_.c_str()), 0);
        window_ = std::make_unique<testprog::TestWindow>(ctx_);
        form_ = &window_->form();
        form_->FormCreate();
        ASSERT_TRUE(form_->libraryLoaded());
    }
    void TearDown() override {
        if (form_) form_->FormDestroy();
        form_ = nullptr;
        window_.reset();
        if (!oldWorkingFolder_.empty()) {
            EXPECT_EQ(::chdir(oldWorkingFolder_.c_str()), 0);
        }
    }

    template <class T>
    T* w(const char* name) {
        auto* x = form_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(x, nullptr) << name;
        return x;
    }
    void typeInto(const char* field, const QString& text) { DialogScript::type(*form_, field, text); }
    // The creation page filled for a 2 MB FAT image protected by a password.
    void fillSmallImage(const fs::path& image, const QString& password) {
        typeInto("eImage", q(image));
        w<QComboBox>("cbSize")->setCurrentIndex(1);
        w<QSpinBox>("eSize")->setValue(2);
        w<QComboBox>("cbFormat")->setCurrentIndex(1);
        typeInto("ePassword", password);
        typeInto("ePasswordConfirm", password);
    }
    QString text(int id) const { return ctx_.texts.text(id); }
    // What landed in the working folder (nothing should).
    std::vector<std::string> strays() const { return create_test::filesIn(work_); }

    // Picks `existing` in the chooser that the button opens: the program refuses it once,
    // in its words that name it (the chooser does not first offer to replace it).
    void pickRefusedOnce(QWidget& where, const char* button, const fs::path& existing) {
        DialogScript script;
        script.file(q(existing));
        script.message(uikit::btOK);
        DialogScript::press(where, button);
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], app::FormatText(text(txt::keys::CertificateFileExists), {q(existing)}));
    }

    // Shows the key tab and starts one of its tasks by its panel.
    void startKeyTask(const char* panel) {
        form_->findChild<QAction*>(QStringLiteral("aAdminKeys"))->trigger();
        auto* tabs = w<uikit::TWinTab>("WinTab1");
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        ASSERT_EQ(tabs->TabIndex(), 1);
        QTest::mouseClick(w<uikit::TGradientPanel>(panel), Qt::LeftButton);
    }

    // The key trailer at the end of a key file, opened with InternalKey: the certificate key
    // and the certificate's guid (empty when there is no readable trailer).
    std::string trailerGuid(const fs::path& keyFile) {
        const Bytes file = certtest::readFile(keyFile);
        if (file.size() < 112) return {};
        const certtest::Opened t =
            certtest::oracleOpen(Bytes(file.end() - 112, file.end()), certtest::bytesOf(certtest::kInternalKey));
        if (!t.ok || t.data.size() < 76) return {};
        return std::string(t.data.begin() + 60, t.data.begin() + 76);
    }

    ui::WidgetPrompter prompter_{ctx_.texts};
    fs::path work_ = dir_ / "working folder";
    std::string oldWorkingFolder_;
    std::unique_ptr<testprog::TestWindow> window_;
    ui::TMainForm* form_ = nullptr;
};

// A key-protected image made on the creation page with its certificate copy picked in the
// file chooser; then every task of the key tab with its paths typed or picked: a second key
// file with its own copy, and a lost key file made again. Each file is where the user
// said, holds what it should, and nothing lands anywhere else.
TEST_F(DialogRoads, KeyFilesAndCertificateCopiesGoWhereTheirDialogsWereTold) {
    const fs::path image = dir_ / "images" / "keyed.img";
    const fs::path keyFile = dir_ / "stick" / "first.swk";
    const fs::path firstCopy = dir_ / "copies" / "first.swc";
    fs::create_directories(dir_ / "copies");

    // the creation page: a 2 MB FAT image protected by a key file
    typeInto("eImage", q(image));
    w<QComboBox>("cbSize")->setCurrentIndex(1);
    w<QSpinBox>("eSize")->setValue(2);
    w<QComboBox>("cbFormat")->setCurrentIndex(1);
    QTest::mouseClick(w<QRadioButton>("rbKey"), Qt::LeftButton);
    typeInto("eKeyFile", q(keyFile));
    typeInto("eCertificateName", QStringLiteral("Erster Schlüssel"));
    {
        DialogScript script;
        script.then("KeyMsg", [](QDialog& d) { d.accept(); })
            .then("CertificateDlg", [&](QDialog& d) {
                // the copy's place picked in the file chooser, without its extension
                DialogScript::press(d, "btnSaveCertificate");
                EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("eCertificateCopy"))->text(), q(firstCopy));
                DialogScript::type(d, "ePassword", QStringLiteral("copy pw"));
                DialogScript::type(d, "ePasswordConfirm", QStringLiteral("copy pw"));
                DialogScript::press(d, "btnOK");
            });
        script.file(q(dir_ / "copies" / "first"));
        DialogScript::press(*form_, "btnCreateCertificate");
        EXPECT_TRUE(script.done());
    }
    form_->createPage()->formatTimer()->setInterval(20);
    {
        DialogScript script;
        script.message(uikit::btOK).message(uikit::btOK);  // formatted next, then created
        form_->findChild<QAction*>(QStringLiteral("aCreateDrive"))->trigger();
        ASSERT_TRUE(testing_support::waitUntil([&] { return !form_->createBusy(); }, 60000));
        ASSERT_EQ(form_->createPage()->road().result(), app::CreationRoad::Result::Created)
            << (script.messages.empty() ? std::string("no message") : script.messages.back().toStdString());
    }
    ASSERT_TRUE(fs::exists(firstCopy)) << "the copy is where it was picked";
    EXPECT_EQ(fs::file_size(keyFile), 112u);
    const std::string firstGuid = trailerGuid(keyFile);
    ASSERT_EQ(firstGuid.size(), 16u);
    EXPECT_EQ(strays(), std::vector<std::string>());

    // a second key file, its path typed, with a copy of its own whose path is typed too
    const fs::path secondKey = dir_ / "stick" / "second.swk";
    const fs::path secondCopy = dir_ / "copies" / "second.swc";
    startKeyTask("pKeyDuplicate");
    typeInto("eMainCertPath", q(firstCopy));
    {
        DialogScript script;
        script.password(QStringLiteral("copy pw"))
            .then("KeyMsg", [](QDialog& d) { d.accept(); })
            .then("CertificateDlg", [&](QDialog& d) {
                DialogScript::type(d, "eCertificateCopy", q(fs::path(secondCopy).replace_extension()));
                DialogScript::type(d, "ePassword", QStringLiteral("second copy"));
                DialogScript::type(d, "ePasswordConfirm", QStringLiteral("second copy"));
                DialogScript::press(d, "btnOK");
            })
            .then("CreateDlg", [&](QDialog& d) {
                const auto* imageField = d.findChild<QLineEdit*>(QStringLiteral("eImagePath"));
                EXPECT_EQ(imageField->text(), q(image));
                const auto* imageLabel = d.findChild<QLabel*>(QStringLiteral("lImagePath"));
                ASSERT_NE(imageLabel, nullptr) << "the image field has a label";
                EXPECT_EQ(imageLabel->buddy(), imageField);
                EXPECT_TRUE(imageLabel->isVisible());
                EXPECT_FALSE(imageLabel->text().isEmpty());
                DialogScript::type(d, "eKeyPath", q(secondKey));
                DialogScript::press(d, "btnOK");
            });
        script.message(uikit::btOK);  // the words that say it is done, naming both files
        DialogScript::press(*form_, "btnCreate");
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0],
                  text(3304).replace(text(3304).indexOf(QStringLiteral("%s")), 2, q(secondKey)).replace(QStringLiteral("%s"), q(secondCopy)));
    }
    ASSERT_TRUE(fs::exists(secondKey)) << "the second key file is where it was typed";
    EXPECT_EQ(fs::file_size(secondKey), 112u);
    const std::string secondGuid = trailerGuid(secondKey);
    EXPECT_EQ(secondGuid.size(), 16u);
    EXPECT_NE(secondGuid, firstGuid) << "a second key file has a certificate of its own";
    ASSERT_TRUE(fs::exists(secondCopy)) << "its copy is where it was typed";
    // the second copy opens with its own password and names the new certificate
    const certtest::Opened copy = certtest::oracleOpen(certtest::readFile(secondCopy), certtest::bytesOf("second copy"));
    EXPECT_TRUE(copy.ok);
    EXPECT_EQ(trailerGuid(keyFile), firstGuid) << "the first key file is untouched";
    EXPECT_EQ(strays(), std::vector<std::string>());

    // the first key file is lost: made again from its copy, the new place picked
    fs::remove(keyFile);
    const fs::path restored = dir_ / "stick" / "restored.swk";
    startKeyTask("pKeyRepair");
    typeInto("eMainCertPath", q(firstCopy));
    {
        DialogScript script;
        script.password(QStringLiteral("copy pw"))
            .then("CreateDlg", [&](QDialog& d) {
                // an existing file picked is taken without the chooser's own question (the
                // program asks before it adds a key to a file); then the new place
                DialogScript::press(d, "btnSelect");
                EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("eKeyPath"))->text(), q(secondKey));
                DialogScript::press(d, "btnSelect");
                EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("eKeyPath"))->text(), q(restored));
                DialogScript::press(d, "btnOK");
            });
        script.file(q(secondKey));
        script.file(q(restored));
        DialogScript::press(*form_, "btnCreate");
        EXPECT_TRUE(script.done());
    }
    ASSERT_TRUE(fs::exists(restored)) << "the key file is made again where it was picked";
    EXPECT_EQ(fs::file_size(restored), 112u);
    EXPECT_EQ(trailerGuid(restored), firstGuid) << "it belongs to the first certificate again";
    EXPECT_EQ(strays(), std::vector<std::string>());

    // what goes wrong is said naming the file: a copy that exists already (the dialog stays
    // open for another name), a key file in a folder that does not exist, with the
    // system's reason; nothing is left of the attempt
    const fs::path thirdCopy = dir_ / "copies" / "third.swc";
    const fs::path nowhere = dir_ / "no such folder" / "third.swk";
    startKeyTask("pKeyDuplicate");
    typeInto("eMainCertPath", q(firstCopy));
    {
        DialogScript script;
        script.password(QStringLiteral("copy pw"))
            .then("KeyMsg", [](QDialog& d) { d.accept(); })
            .then("CertificateDlg", [&](QDialog& d) {
                DialogScript::type(d, "eCertificateCopy", q(firstCopy));
                DialogScript::type(d, "ePassword", QStringLiteral("third copy"));
                DialogScript::type(d, "ePasswordConfirm", QStringLiteral("third copy"));
                DialogScript::press(d, "btnOK");
                EXPECT_TRUE(d.isVisible()) << "the dialog stays for another name";
                DialogScript::type(d, "eCertificateCopy", q(thirdCopy));
                DialogScript::press(d, "btnOK");
            });
        script.message(uikit::btOK);
        script.then("CreateDlg", [&](QDialog& d) {
            DialogScript::type(d, "eKeyPath", q(nowhere));
            DialogScript::press(d, "btnOK");
        });
        script.message(uikit::btOK);
        DialogScript::press(*form_, "btnCreate");
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 2u);
        EXPECT_EQ(script.messages[0], app::FormatText(text(txt::keys::CertificateFileExists), {q(firstCopy)}));
        EXPECT_EQ(script.messages[1], app::FormatText(text(txt::keys::KeyFileNotWritten),
                                                      {q(nowhere), QString::fromStdString(common::SystemErrorText(
                                                                       [&](int id) { return text(id).toStdString(); }, ENOENT))}))
            << script.messages[1].toStdString();
    }
    EXPECT_FALSE(fs::exists(thirdCopy)) << "no copy of a certificate that was taken back";
    EXPECT_EQ(strays(), std::vector<std::string>());
}

// The two repair tasks start from the certificate's copy typed or picked into their field,
// and their explanation says so (it used to say that the certificate is made from a key
// file, which the task never reads).
TEST_F(DialogRoads, TheRepairTasksSayTheyStartFromTheCertificatesCopy) {
    for (const char* panel : {"pCertRepair", "pKeyRepair"}) {
        startKeyTask(panel);
        const QString said = w<QLabel>("pCreatePanel")->text();
        EXPECT_TRUE(said.contains(QStringLiteral("copy"), Qt::CaseInsensitive) ||
                    said.contains(QStringLiteral("Kopie"), Qt::CaseInsensitive))
            << panel << ": " << said.toStdString();
    }
}

// Drives -> change image password: the image typed into the dialog with its old password
// and the new one twice; the image then opens with the new password only, and the words
// say so, naming the image.
TEST_F(DialogRoads, AnImagesPasswordIsChangedThroughItsDialog) {
    const fs::path plain = dir_ / "images" / "plain.img";
    const fs::path image = dir_ / "images" / "locked.img";
    create_test::writeFile(plain, create_test::pattern(1 << 20, 5));
    ASSERT_TRUE(form_->library()->EncryptFile(q(plain), q(image), 2, std::string_view("altes Wort")));
    ASSERT_TRUE(form_->library()->AddEncryptionInfo(q(image), 2, std::string_view("altes Wort")));
    const Bytes sectors = create_test::readFile(plain);

    DialogScript script;
    script.then("ChangePasswordDlg", [&](QDialog& d) {
        DialogScript::type(d, "eImage", q(image));
        DialogScript::type(d, "ePassword", QStringLiteral("altes Wort"));
        DialogScript::type(d, "eNewPassword", QStringLiteral("neues Wort"));
        DialogScript::type(d, "eNewPasswordConfirm", QStringLiteral("neues Wort"));
        DialogScript::press(d, "btnOK");
    });
    // changed in place, which the user is asked about first where the file system keeps
    // old blocks; then the result
    const bool asked = app::ImageOperations(*form_->library(), [](const QString&) { return false; }).convertsInPlace(q(image));
    if (asked) script.message(uikit::btYes);
    script.message(uikit::btOK);
    form_->findChild<QAction*>(QStringLiteral("aChangeImageKey"))->trigger();
    EXPECT_TRUE(script.done());
    ASSERT_FALSE(script.messages.empty());
    EXPECT_EQ(script.messages.back(), text(274).replace(QStringLiteral("%s"), q(image)));
    EXPECT_EQ(form_->library()->GetFileEncryption(q(image), std::string_view("neues Wort")), 2);
    EXPECT_EQ(form_->library()->GetFileEncryption(q(image), std::string_view("altes Wort")), 0);
    Bytes stored = create_test::readFile(image);
    stored.resize(sectors.size());
    EXPECT_EQ(create_test::decryptImage(2, create_test::bytesOf("neues Wort"), stored), sectors);
    EXPECT_EQ(strays(), std::vector<std::string>());
}

// Drives -> encrypt image and decrypt image, each through its dialog and the save chooser:
// the source typed or picked, the target typed into the chooser (without its extension,
// which the chosen kind of image gives it, or the source itself for in place). The files
// are checked against the independent decryption, and the words against the language
// table; a wrong password changes nothing and says so.
TEST_F(DialogRoads, AnImageIsEncryptedAndDecryptedThroughItsDialogAndTheSaveChooser) {
    using namespace txt::create;
    const fs::path plain = dir_ / "images" / "klar.img";
    const fs::path secret = dir_ / "images" / "geheim.img";
    const fs::path back = dir_ / "images" / "zurück.img";
    const Bytes sectors = create_test::pattern(1 << 20, 7);
    create_test::writeFile(plain, sectors);
    const QString pw = QStringLiteral("Schluessel 7");
    const int aes128 = app::algorithmOfItem(2);
    auto trigger = [&](const char* action) { form_->findChild<QAction*>(QString::fromLatin1(action))->trigger(); };
    auto saveChooser = [&](int title) {
        return [this, title](QFileDialog& f) {
            EXPECT_EQ(f.acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(f.windowTitle(), text(title));
        };
    };

    // encrypted: the source typed, AES-128 picked instead of the preselected AES-256
    {
        DialogScript script;
        script.then("TEnDecryptDlg", [&](QDialog& d) {
            auto* algorithm = d.findChild<QComboBox*>(QStringLiteral("cbEncryption"));
            ASSERT_NE(algorithm, nullptr);
            EXPECT_EQ(algorithm->currentIndex(), 4);
            DialogScript::type(d, "eImageFile", q(plain));
            DialogScript::type(d, "ePassword", pw);
            DialogScript::type(d, "ePasswordConfirm", pw);
            algorithm->setCurrentIndex(2);
            DialogScript::press(d, "btnOK");
        });
        script.file(q(dir_ / "images" / "geheim"), saveChooser(SaveEncryptedImageTitle));
        script.message(uikit::btOK);
        trigger("aEncryptImage");
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], app::FormatText(text(ImageEncrypted), {q(plain)}));
    }
    ASSERT_TRUE(fs::exists(secret));
    EXPECT_EQ(fs::file_size(secret), sectors.size() + 16) << "the sectors and the information trailer";
    EXPECT_EQ(create_test::decryptImage(aes128, create_test::bytesOf(pw.toStdString()), create_test::readFile(secret)),
              sectors);
    EXPECT_EQ(create_test::readFile(plain), sectors) << "the source is kept";
    const Bytes encrypted = create_test::readFile(secret);

    // a wrong password: said, and nothing written
    {
        DialogScript script;
        script.then("TEnDecryptDlg", [&](QDialog& d) {
            DialogScript::type(d, "eImageFile", q(secret));
            DialogScript::type(d, "ePassword", QStringLiteral("falsch"));
            DialogScript::press(d, "btnOK");
        });
        script.file(q(back), saveChooser(SaveDecryptedImageTitle));
        script.message(uikit::btOK);
        trigger("aDecryptImage");
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], text(NotEncryptedOrWrongPassword));
    }
    EXPECT_FALSE(fs::exists(back));
    EXPECT_EQ(create_test::readFile(secret), encrypted);

    // decrypted into another file: the source picked in the open chooser
    {
        DialogScript script;
        script.then("TEnDecryptDlg", [&](QDialog& d) {
            DialogScript::press(d, "btnSelectImage");
            EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("eImageFile"))->text(), q(secret));
            DialogScript::type(d, "ePassword", pw);
            DialogScript::press(d, "btnOK");
        });
        script.file(q(secret), [](QFileDialog& f) { EXPECT_EQ(f.acceptMode(), QFileDialog::AcceptOpen); });
        script.file(q(back), saveChooser(SaveDecryptedImageTitle));
        script.message(uikit::btOK);
        trigger("aDecryptImage");
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], app::FormatText(text(ImageDecrypted), {q(secret)}));
    }
    EXPECT_EQ(create_test::readFile(back), sectors);
    EXPECT_EQ(create_test::readFile(secret), encrypted) << "the source keeps its trailer";

    // decrypted in place: the source itself typed as the target, asked once, in the
    // program's words, then the plain sectors without a trailer
    {
        DialogScript script;
        script.then("TEnDecryptDlg", [&](QDialog& d) {
            DialogScript::type(d, "eImageFile", q(secret));
            DialogScript::type(d, "ePassword", pw);
            DialogScript::press(d, "btnOK");
        });
        script.file(q(secret), saveChooser(SaveDecryptedImageTitle));
        script.message(uikit::btYes);
        script.message(uikit::btOK);
        trigger("aDecryptImage");
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 2u);
        EXPECT_EQ(script.messages[0], app::FormatText(text(InPlace), {q(secret)}));
        EXPECT_TRUE(script.messages[1].startsWith(app::FormatText(text(ImageDecrypted), {q(secret)})))
            << script.messages[1].toStdString();
    }
    EXPECT_EQ(create_test::readFile(secret), sectors);
    EXPECT_EQ(strays(), std::vector<std::string>());
}

// Drives -> mount, the image typed into the page's image field: a file that is no image
// (empty, a few words, 1,000 random bytes) is said to be none at once, with its name, and
// nothing is mounted; an encrypted image asked again after a wrong password says so in
// its prompt, and the right password then mounts it.
TEST_F(DialogRoads, MountSaysWhatIsWrongWithTheFileOrThePassword) {
    form_->findChild<QAction*>(QStringLiteral("aAdminDrives"))->trigger();
    auto* image = w<QComboBox>("cbImage");
    ASSERT_NE(image, nullptr);
    auto mountTyped = [&](const fs::path& path) {
        image->lineEdit()->selectAll();
        QTest::keyClick(image->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(image->lineEdit(), q(path));
        auto* mount = form_->findChild<QAbstractButton*>(QStringLiteral("btnMount"));
        ASSERT_NE(mount, nullptr);
        QTest::mouseClick(mount, Qt::LeftButton);
    };
    auto mountedImages = [&] {
        std::vector<QString> paths;
        for (const auto& r : form_->drivesModel()->rows())
            if (r.record.mounted()) paths.push_back(r.record.imagePath());
        return paths;
    };

    const struct {
        const char* name;
        Bytes bytes;
    } notImages[] = {
        {"empty.img", {}},
        {"words.img", create_test::bytesOf("not an image, just words\r\n")},
        {"random.img", create_test::pattern(1000, 9)},
    };
    for (const auto& c : notImages) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / "images" / c.name;
        create_test::writeFile(file, c.bytes);
        DialogScript script;
        script.message(uikit::btOK);
        mountTyped(file);
        EXPECT_TRUE(script.done()) << "no password is asked for a file that no password opens";
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], text(3005).replace(QStringLiteral("%s"), q(file)));
        EXPECT_EQ(create_test::readFile(file), c.bytes);
        EXPECT_EQ(mountedImages(), std::vector<QString>());
    }

    const fs::path plain = dir_ / "images" / "plain.img";
    const fs::path locked = dir_ / "images" / "locked.img";
    create_test::writeFile(plain, create_test::pattern(1 << 20, 3));
    ASSERT_TRUE(form_->library()->EncryptFile(q(plain), q(locked), 4, std::string_view("richtig")));
    ASSERT_TRUE(form_->library()->AddEncryptionInfo(q(locked), 4, std::string_view("richtig")));
    std::vector<QString> prompts;
    DialogScript script;
    auto answer = [&](const char* password) {
        return [&prompts, password](QDialog& d) {
            prompts.push_back(d.findChild<uikit::TGradientPanel*>(QStringLiteral("pPanel"))->Caption());
            DialogScript::type(d, "ePassword", QString::fromUtf8(password));
            DialogScript::press(d, "btnOK");
        };
    };
    script.then("PasswordDlg", answer("falsch")).then("PasswordDlg", answer("auch falsch")).then("PasswordDlg", answer("richtig"));
    mountTyped(locked);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(prompts, (std::vector<QString>{QString(), text(171), text(171)}));
    EXPECT_EQ(script.messages, std::vector<QString>());
    EXPECT_EQ(mountedImages(), std::vector<QString>{q(locked)});
    form_->drivesModel()->UnmountAll();
    EXPECT_EQ(strays(), std::vector<std::string>());
}

// Drives -> properties and unmount, with the page's own buttons: an encrypted FAT image
// typed and mounted with its password; the properties window shows its label, file
// system and encryption, and a new label typed there is written on the drive (read back
// by blkid). Unmounting while another program holds the drive says so with a Retry;
// once the drive is free, Retry unmounts it.
TEST_F(DialogRoads, PropertiesAndUnmountThroughTheirWindows) {
    for (const char* tool : {"mkfs.fat", "fatlabel", "blkid"})
        if (platform::findExecutable(tool).empty() && !fs::exists(fs::path("/usr/sbin") / tool) &&
            !fs::exists(fs::path("/sbin") / tool))
            FAIL() << tool << " is not installed (scripts/install-deps.sh installs it)";
    const fs::path plain = dir_ / "images" / "fat.raw";
    { std::ofstream(plain, std::ios::binary).flush(); }
    fs::resize_file(plain, 4 << 20);
    std::string out;
    ASSERT_EQ(create_test::run("mkfs.fat", {"-n", "ALTNAME", plain.string()}, &out), 0) << out;
    const fs::path image = dir_ / "images" / "fat locked.img";
    ASSERT_TRUE(form_->library()->EncryptFile(q(plain), q(image), 2, std::string_view("Laufwerk")));
    ASSERT_TRUE(form_->library()->AddEncryptionInfo(q(image), 2, std::string_view("Laufwerk")));

    form_->findChild<QAction*>(QStringLiteral("aAdminDrives"))->trigger();
    auto* imageBox = w<QComboBox>("cbImage");
    ASSERT_NE(imageBox, nullptr);
    auto* mountButton = form_->findChild<QAbstractButton*>(QStringLiteral("btnMount"));
    ASSERT_NE(mountButton, nullptr);
    QTest::keyClicks(imageBox->lineEdit(), q(image));
    {
        DialogScript script;
        script.password(QStringLiteral("Laufwerk"));
        QTest::mouseClick(mountButton, Qt::LeftButton);
        EXPECT_TRUE(script.done());
        EXPECT_EQ(script.messages, std::vector<QString>());
    }
    char letter = 0;
    for (const auto& r : form_->drivesModel()->rows())
        if (r.record.mounted() && r.record.imagePath() == q(image)) letter = r.record.Letter;
    ASSERT_NE(letter, 0);
    const auto drive = driveMap_->letter(letter);
    ASSERT_TRUE(drive.has_value());
    const fs::path device = drive->device;
    auto label = [&] {
        std::string value;
        create_test::run("blkid", {"-p", "-s", "LABEL", "-o", "value", device.string()}, &value);
        while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
        return value;
    };
    ASSERT_EQ(label(), "ALTNAME");

    // the properties, from the page's own button
    auto* properties = form_->findChild<QAbstractButton*>(QStringLiteral("tb_aProperties"));
    ASSERT_NE(properties, nullptr);
    ASSERT_TRUE(properties->isEnabled());
    {
        DialogScript script;
        script.then("PropertiesDlg", [&](QDialog& d) {
            EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("eVolumeName"))->text(), QStringLiteral("ALTNAME"));
            const QString fileSystem = d.findChild<QLabel*>(QStringLiteral("lFileSystem"))->text();
            EXPECT_TRUE(fileSystem.contains(QStringLiteral("fat"), Qt::CaseInsensitive)) << fileSystem.toStdString();
            EXPECT_FALSE(d.findChild<QLabel*>(QStringLiteral("lEncryption"))->text().isEmpty());
            EXPECT_EQ(d.findChild<QLabel*>(QStringLiteral("lVolumeType"))->text(), text(txt::drives::DiskImage));
            // the whole window lies on its screen
            const QRect screen = d.screen()->availableGeometry();
            EXPECT_TRUE(screen.contains(d.frameGeometry())) << "the window reaches beyond its screen";
            DialogScript::type(d, "eVolumeName", QStringLiteral("NEUNAME"));
            DialogScript::press(d, "btnOK");
        });
        QTest::mouseClick(properties, Qt::LeftButton);
        EXPECT_TRUE(script.done());
        EXPECT_EQ(script.messages, std::vector<QString>());
    }
    EXPECT_EQ(label(), "NEUNAME");

    // unmount while the drive is held, then Retry once it is free
    auto holder = std::make_unique<std::ifstream>(device, std::ios::binary);
    ASSERT_TRUE(holder->is_open());
    ASSERT_EQ(form_->findChild<QAction*>(QStringLiteral("aDrive"))->data().toInt(), 1) << "the button unmounts";
    {
        DialogScript script;
        script.then("message", [&](QDialog& d) {
            auto& box = static_cast<uikit::TAMessageDialog&>(d);
            holder.reset();
            QPushButton* retry = box.button(uikit::btRetry);
            ASSERT_NE(retry, nullptr);
            QTest::mouseClick(retry, Qt::LeftButton);
        });
        QTest::mouseClick(mountButton, Qt::LeftButton);
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_TRUE(script.messages[0].startsWith(text(txt::drives::CannotUnmount))) << script.messages[0].toStdString();
    }
    EXPECT_TRUE(!driveMap_->letter(letter) || !driveMap_->letter(letter)->mounted);
    for (const auto& r : form_->drivesModel()->rows()) EXPECT_FALSE(r.record.mounted() && r.record.Letter == letter);
    EXPECT_EQ(strays(), std::vector<std::string>());
}

// Drives -> automatically mounted drives, every window the program's own: an entry added
// with its image typed (its password asked to learn the algorithm), one typed for an image
// that is not there (kept after the question), one picked in the file chooser and then
// removed together with its image; the first entry mounted from the list. After OK the
// list on disk holds what the windows were told, and the removed image is gone.
TEST_F(DialogRoads, AutoMountedDrivesAreKeptAsTheirWindowsWereTold) {
    const fs::path plain = dir_ / "images" / "plain.raw";
    create_test::writeFile(plain, create_test::pattern(1 << 20, 11));
    const fs::path first = dir_ / "images" / "erstes.img";
    const fs::path picked = dir_ / "images" / "weg damit.img";
    for (const fs::path& image : {first, picked}) {
        ASSERT_TRUE(form_->library()->EncryptFile(q(plain), q(image), 2, std::string_view("Liste")));
        ASSERT_TRUE(form_->library()->AddEncryptionInfo(q(image), 2, std::string_view("Liste")));
    }
    const fs::path missing = dir_ / "stick" / "nicht da.img";

    auto typeImage = [](QDialog& d, const QString& path) {
        auto* box = d.findChild<QComboBox*>(QStringLiteral("cbImage"));
        ASSERT_NE(box, nullptr);
        box->lineEdit()->selectAll();
        QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
        QTest::keyClicks(box->lineEdit(), path);
    };
    auto rowsOf = [](QDialog& d) { return d.findChild<QTreeWidget*>(QStringLiteral("vtDrives")); };
    DialogScript script;
    script.then("MountListDlg", [&](QDialog& d) {
        QTreeWidget* rows = rowsOf(d);
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(rows->topLevelItemCount(), 0);
        DialogScript::press(d, "btnAddDrive");  // typed, letter M, at start
        DialogScript::press(d, "btnAddDrive");  // typed, not there: kept
        DialogScript::press(d, "btnAddDrive");  // picked
        ASSERT_EQ(rows->topLevelItemCount(), 3);
        EXPECT_EQ(rows->topLevelItem(0)->text(1), q(first));
        EXPECT_EQ(rows->topLevelItem(1)->text(1), q(missing));
        EXPECT_EQ(rows->topLevelItem(2)->text(1), q(picked));
        rows->setCurrentItem(rows->topLevelItem(2));
        DialogScript::press(d, "btnRmvDrive");  // with its image
        ASSERT_EQ(rows->topLevelItemCount(), 2);
        rows->setCurrentItem(rows->topLevelItem(0));
        DialogScript::press(d, "btnMount");
        DialogScript::press(d, "btnOK");
    });
    script.then("AdminDriveDlg", [&](QDialog& d) {
        typeImage(d, q(first));
        d.findChild<QComboBox*>(QStringLiteral("cbDriveLetter"))->setCurrentIndex('M' - 'D' + 1);
        d.findChild<QCheckBox*>(QStringLiteral("cbAutoMount"))->setChecked(true);
        DialogScript::press(d, "btnOK");
    });
    script.password(QStringLiteral("Liste"));
    script.then("AdminDriveDlg", [&](QDialog& d) {
        typeImage(d, q(missing));
        DialogScript::press(d, "btnOK");
    });
    script.message(uikit::btYes);  // not there now: keep it
    script.then("AdminDriveDlg", [&](QDialog& d) {
        DialogScript::press(d, "btnSelect");
        DialogScript::press(d, "btnOK");
    });
    script.file(q(picked));
    script.password(QStringLiteral("Liste"));
    script.then("DeleteDlg", [&](QDialog& d) {
        QTest::mouseClick(d.findChild<QRadioButton*>(QStringLiteral("cbDeleteImage")), Qt::LeftButton);
        DialogScript::press(d, "btnOK");
    });
    script.message(uikit::btYes);  // delete the image too? Yes
    script.password(QStringLiteral("Liste"));  // the first entry mounted from the list
    form_->findChild<QAction*>(QStringLiteral("aAdminAutoDrives"))->trigger();
    EXPECT_TRUE(script.done());
    ASSERT_EQ(script.messages.size(), 2u);
    EXPECT_EQ(script.messages[0], app::FormatText(text(txt::automount::ImageNotThere), {q(missing)}));
    EXPECT_TRUE(script.messages[1].contains(q(picked))) << script.messages[1].toStdString();

    EXPECT_FALSE(fs::exists(picked)) << "removed with its entry";
    EXPECT_TRUE(fs::exists(first));
    char mountedAt = 0;
    for (const auto& r : form_->drivesModel()->rows())
        if (r.record.mounted() && r.record.imagePath() == q(first)) mountedAt = r.record.Letter;
    EXPECT_EQ(mountedAt, 'M') << "mounted from the list at its letter";
    form_->drivesModel()->UnmountAll();

    const app::AutoMountFileResult onDisk = app::ReadAutoMountFile(
        *form_->library(), dir_ / "Data" / app::kAutoMountFileName,
        std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(certtest::kInternalKey.data()),
                                       certtest::kInternalKey.size()));
    ASSERT_EQ(onDisk.state, app::AutoMountFileState::Loaded);
    ASSERT_EQ(onDisk.list.size(), 2u);
    EXPECT_EQ(onDisk.list[0].imagePath(), q(first));
    EXPECT_EQ(onDisk.list[0].flags >> 24, uint32_t('M'));
    EXPECT_EQ(onDisk.list[0].flags & app::amNotAtStart, 0u) << "mounted at start";
    EXPECT_EQ((onDisk.list[0].flags >> 16) & 0xFF, 2u) << "the algorithm its password found";
    EXPECT_EQ(onDisk.list[1].imagePath(), q(missing));
    EXPECT_NE(onDisk.list[1].flags & app::amNotAtStart, 0u);
    EXPECT_EQ(strays(), std::vector<std::string>());
}

// The save chooser of the image commands starts with the source's kind of image (disk
// image, ISO image, anything else), and a name typed without the entry's extension gets
// it; under "all files" the name stays as typed.
TEST_F(DialogRoads, TheSaveChooserStartsWithTheKindOfTheSourceImage) {
    struct Case {
        const char* source;
        int entry;
        const char* typed;
        const char* made;
    };
    const Case cases[] = {
        {"quelle.img", 0, "ziel-a", "ziel-a.img"},
        {"quelle.ISO", 1, "ziel-b.dat", "ziel-b.iso"},
        {"quelle.bin", 2, "ziel-c.dat", "ziel-c.dat"},
        {"quelle", 2, "ziel-d", "ziel-d"},
    };
    const Bytes sectors = create_test::pattern(64 * 1024, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const fs::path source = dir_ / "images" / c.source;
        create_test::writeFile(source, sectors);
        DialogScript script;
        script.then("TEnDecryptDlg", [&](QDialog& d) {
            DialogScript::type(d, "eImageFile", q(source));
            d.findChild<QComboBox*>(QStringLiteral("cbEncryption"))->setCurrentIndex(0);  // no password
            DialogScript::press(d, "btnOK");
        });
        script.file(q(dir_ / "images" / c.typed), [&](QFileDialog& f) {
            ASSERT_EQ(f.nameFilters().size(), 3);
            EXPECT_EQ(f.selectedNameFilter().toStdString(), f.nameFilters()[c.entry].toStdString());
        });
        script.message(uikit::btOK);
        form_->findChild<QAction*>(QStringLiteral("aEncryptImage"))->trigger();
        EXPECT_TRUE(script.done());
        const fs::path made = dir_ / "images" / c.made;
        ASSERT_TRUE(fs::exists(made));
        EXPECT_EQ(fs::file_size(made), sectors.size() + 16);
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], app::FormatText(text(txt::create::ImageEncrypted), {q(source)}));
    }
}

// Creating a drive image on the page: once the formatting is confirmed the main window
// steps aside, and it is back before the last words, after a success as after a failure
// (the image's folder removed while the confirmation was shown).
TEST_F(DialogRoads, TheMainWindowStepsAsideWhileADriveImageIsCreated) {
    struct VisibilityLog : QObject {
        std::vector<std::string> events;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide) events.push_back("hidden");
            if (e->type() == QEvent::Show) events.push_back("shown");
            return false;
        }
    } log;
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_));
    form_->installEventFilter(&log);
    form_->createPage()->formatTimer()->setInterval(20);
    struct Case {
        const char* folder;
        bool folderGoes;
    };
    for (const Case& c : {Case{"gelingt", false}, Case{"misslingt", true}}) {
        SCOPED_TRACE(c.folder);
        const fs::path folder = dir_ / c.folder;
        fs::create_directories(folder);
        const fs::path image = folder / "neu.img";
        fillSmallImage(image, QStringLiteral("sichtbar"));
        log.events.clear();
        DialogScript script;
        script.message(uikit::btOK, [&] {
            log.events.push_back("asked");  // the formatting confirmed, the window still seen
            if (c.folderGoes) fs::remove_all(folder);
        });
        if (c.folderGoes) {
            script.libraryError([&] { log.events.push_back("told"); });  // the library's words
        } else {
            script.message(uikit::btOK, [&] { log.events.push_back("told"); });
        }
        form_->findChild<QAction*>(QStringLiteral("aCreateDrive"))->trigger();
        ASSERT_TRUE(testing_support::waitUntil([&] { return !form_->createBusy(); }, 60000));
        EXPECT_TRUE(script.done());
        EXPECT_EQ(log.events, (std::vector<std::string>{"asked", "hidden", "shown", "told"}));
        EXPECT_TRUE(form_->isVisible());
        ASSERT_EQ(script.messages.size(), 2u);
        if (c.folderGoes) {
            EXPECT_FALSE(fs::exists(folder));
        } else {
            EXPECT_EQ(script.messages[1], app::FormatText(text(txt::create::ImageCreated), {q(image)}));
            EXPECT_TRUE(fs::exists(image));
        }
    }
    form_->removeEventFilter(&log);
}

// The creation page's chooser for a new image: an existing file picked there is refused
// once, in the program's words that name it (not first offered for replacing by the
// chooser), and the field stays as it was.
TEST_F(DialogRoads, AnExistingFilePickedForANewImageIsRefusedOnceInTheProgramsWords) {
    const fs::path existing = dir_ / "images" / "alt.img";
    const Bytes before = create_test::bytesOf("kept as it is");
    create_test::writeFile(existing, before);
    pickRefusedOnce(*form_, "btnNewImage", existing);
    EXPECT_TRUE(w<QLineEdit>("eImage")->text().isEmpty());
    EXPECT_EQ(create_test::readFile(existing), before);
}

// The choosers for a key file and for a certificate's copy leave an existing file to the
// program: a key is added to the end of an existing file after the program's own question,
// and an existing copy is refused in its words; the chooser does not first offer to
// replace the file (a Qt box the script does not expect fails the test at once).
TEST_F(DialogRoads, ChoosersForKeyFilesAndCopiesLeaveAnExistingFileToTheProgram) {
    const fs::path photo = dir_ / "stick" / "photo.jpg";
    const fs::path oldCopy = dir_ / "copies" / "old.swc";
    const Bytes before = create_test::bytesOf("kept as it is");
    create_test::writeFile(photo, before);
    create_test::writeFile(oldCopy, before);
    QTest::mouseClick(w<QRadioButton>("rbKey"), Qt::LeftButton);
    {
        SCOPED_TRACE("the creation page's key file");
        DialogScript script;
        script.then("KeyMsg", [](QDialog& d) { d.accept(); });
        script.file(q(photo));
        DialogScript::press(*form_, "btnSelectKey");
        EXPECT_TRUE(script.done());
        EXPECT_EQ(w<QLineEdit>("eKeyFile")->text(), q(photo));
    }
    typeInto("eCertificateName", QStringLiteral("Schlüssel"));
    {
        SCOPED_TRACE("the certificate window's copy");
        DialogScript script;
        script.then("KeyMsg", [](QDialog& d) { d.accept(); }).then("CertificateDlg", [&](QDialog& d) {
            DialogScript::press(d, "btnSaveCertificate");
            d.reject();
        });
        script.file(q(oldCopy));
        script.message(uikit::btOK);
        DialogScript::press(*form_, "btnCreateCertificate");
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], app::FormatText(text(txt::keys::CertificateFileExists), {q(oldCopy)}));
    }
    {
        SCOPED_TRACE("the wizard's copy");
        form_->PageBox1()->setActivePage(form_->page(QStringLiteral("pWizardHome")));
        auto* page = w<uikit::TPagePanel>("pMainCert");
        w<uikit::TPageBox>("PageBox5")->setActivePage(page);
        pickRefusedOnce(*page, "btnSaveCertificate", oldCopy);
        EXPECT_EQ(page->findChild<QLineEdit*>(QStringLiteral("eCertificateCopy"))->text(), QString());
    }
    EXPECT_EQ(create_test::readFile(photo), before);
    EXPECT_EQ(create_test::readFile(oldCopy), before);
}

// The auto-mount windows in English and in German: each title has room beside the title
// bar's picture and buttons (four of 24 pixels, the title in bold), and the list's letter
// column shows its caption and "Automatic" beside the box whole.
TEST_F(DialogRoads, TheAutoMountWindowsShowTheirTitlesAndLetterColumnWhole) {
    const fs::path plain = dir_ / "images" / "plain.raw";
    create_test::writeFile(plain, create_test::pattern(1 << 20, 12));
    const fs::path image = dir_ / "images" / "beliebig.img";
    ASSERT_TRUE(form_->library()->EncryptFile(q(plain), q(image), 2, std::string_view("Titel")));
    ASSERT_TRUE(form_->library()->AddEncryptionInfo(q(image), 2, std::string_view("Titel")));
    auto titleFits = [](QDialog& d) {
        QFont bold = d.font();
        bold.setBold(true);
        EXPECT_GE(d.width(), QFontMetrics(bold).horizontalAdvance(d.windowTitle()) + 4 * 24)
            << d.objectName().toStdString() << ": " << d.windowTitle().toStdString();
    };
    for (const auto& [language, file] : {std::pair{1033, "Lang_EN.rsrc"}, std::pair{1031, "Lang_DE.rsrc"}}) {
        SCOPED_TRACE(file);
        ctx_.texts.setLanguage(ctx_.programFolder + QLatin1String(file), language);
        DialogScript script;
        script.then("MountListDlg", [&](QDialog& d) {
            titleFits(d);
            auto* rows = d.findChild<QTreeWidget*>(QStringLiteral("vtDrives"));
            ASSERT_NE(rows, nullptr);
            DialogScript::press(d, "btnAddDrive");
            ASSERT_EQ(rows->topLevelItemCount(), 1);
            EXPECT_EQ(rows->topLevelItem(0)->text(0), text(txt::shared::AutomaticLetter));
            const QFontMetrics fm(rows->font());
            const QRect cell = rows->visualItemRect(rows->topLevelItem(0));
            EXPECT_GE(rows->columnWidth(0), static_cast<QAbstractItemView*>(rows)->sizeHintForColumn(0));
            EXPECT_GE(rows->columnWidth(0), fm.horizontalAdvance(text(txt::shared::AutomaticLetter)) + cell.height())
                << "the text and its box";
            EXPECT_GE(rows->columnWidth(0), rows->header()->sectionSizeHint(0)) << "the caption";
            rows->setCurrentItem(rows->topLevelItem(0));
            DialogScript::press(d, "btnRmvDrive");
            DialogScript::press(d, "btnCancel");
        });
        script.then("AdminDriveDlg", [&](QDialog& d) {
            titleFits(d);
            auto* box = d.findChild<QComboBox*>(QStringLiteral("cbImage"));
            ASSERT_NE(box, nullptr);
            box->lineEdit()->selectAll();
            QTest::keyClick(box->lineEdit(), Qt::Key_Delete);
            QTest::keyClicks(box->lineEdit(), q(image));
            EXPECT_EQ(d.findChild<QComboBox*>(QStringLiteral("cbDriveLetter"))->currentIndex(), 0);
            DialogScript::press(d, "btnOK");
        });
        script.password(QStringLiteral("Titel"));
        script.then("DeleteDlg", [&](QDialog& d) {
            titleFits(d);
            DialogScript::press(d, "btnCancel");
        });
        form_->findChild<QAction*>(QStringLiteral("aAdminAutoDrives"))->trigger();
        EXPECT_TRUE(script.done());
    }
}

// A refused input or a No does not throw away what was typed: on the creation page a label
// the file system refuses, then "replace the existing file?" answered No, each leave every
// field as it was and the page where it is (not the wizard, even when the wizard is always
// wanted), and the existing file untouched. The wizard refuses such a label on its own
// page, and a Cancel at the end keeps the whole walk on its summary.
TEST_F(DialogRoads, ARefusedInputOrANoKeepsWhatWasTyped) {
    w<QCheckBox>("cbAlwaysUseWizard")->setChecked(true);
    auto* pages = form_->PageBox1();
    pages->setActivePage(form_->page(QStringLiteral("pAddDrives")));
    const fs::path image = dir_ / "images" / "kept.img";
    const Bytes before = create_test::bytesOf("a file the user keeps");
    create_test::writeFile(image, before);
    fillSmallImage(image, QStringLiteral("geheim"));
    typeInto("eLabel", QStringLiteral("bad*label"));
    auto* create = form_->findChild<QAction*>(QStringLiteral("aCreateDrive"));
    auto fieldsKept = [&](const QString& label) {
        EXPECT_EQ(w<QLineEdit>("eImage")->text(), q(image));
        EXPECT_EQ(w<QLineEdit>("eLabel")->text(), label);
        EXPECT_EQ(w<QLineEdit>("ePassword")->text(), QStringLiteral("geheim"));
        EXPECT_EQ(w<QLineEdit>("ePasswordConfirm")->text(), QStringLiteral("geheim"));
        EXPECT_EQ(w<QComboBox>("cbFormat")->currentIndex(), 1);
        EXPECT_EQ(w<QSpinBox>("eSize")->value(), 2);
        EXPECT_EQ(pages->ActivePage(), form_->page(QStringLiteral("pAddDrives")));
        EXPECT_TRUE(create->isEnabled());
        EXPECT_FALSE(form_->createBusy());
        EXPECT_EQ(create_test::readFile(image), before);
    };
    {
        DialogScript script;
        script.message(uikit::btOK);
        create->trigger();
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_TRUE(script.messages[0].contains(QStringLiteral("bad*label"))) << script.messages[0].toStdString();
    }
    fieldsKept(QStringLiteral("bad*label"));
    typeInto("eLabel", QStringLiteral("GUT"));
    {
        DialogScript script;
        script.message(uikit::btNo);  // replace the existing file? No
        create->trigger();
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_TRUE(script.messages[0].contains(q(image))) << script.messages[0].toStdString();
    }
    fieldsKept(QStringLiteral("GUT"));

    // the wizard: a label FAT refuses is refused on the format page, with its reason
    pages->setActivePage(form_->page(QStringLiteral("pWizardHome")));
    auto* box = w<uikit::TPageBox>("PageBox5");
    auto shown = [&] { return box->ActivePage()->objectName(); };
    QTest::mouseClick(w<uikit::TGradientPanel>("pCreateDriveImage"), Qt::LeftButton);
    ASSERT_EQ(shown(), "pDestination");
    const fs::path wizardImage = dir_ / "images" / "wizard.img";
    typeInto("eImageDest", q(wizardImage));
    DialogScript::press(*form_, "btnWizForward");
    ASSERT_EQ(shown(), "pVolumeSize");
    DialogScript::press(*form_, "btnWizForward");
    ASSERT_EQ(shown(), "pVolumeFormat");
    w<QComboBox>("cbFormat2")->setCurrentIndex(1);
    typeInto("eLabel2", QStringLiteral("zu*lang"));
    {
        DialogScript script;
        script.message(uikit::btOK);
        DialogScript::press(*form_, "btnWizForward");
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_TRUE(script.messages[0].contains(QStringLiteral("zu*lang"))) << script.messages[0].toStdString();
    }
    EXPECT_EQ(shown(), "pVolumeFormat");
    typeInto("eLabel2", QStringLiteral("WIZ"));
    std::vector<QString> walked{shown()};
    for (int i = 0; i < 8 && shown() != "pCondense"; ++i) {
        if (shown() == "pEncryptType") QTest::mouseClick(w<QRadioButton>("prbEncTypeNorm"), Qt::LeftButton);
        if (shown() == "pPasswordEntry") {
            typeInto("ePassword2", QStringLiteral("wizard pw"));
            typeInto("ePasswordConfirm2", QStringLiteral("wizard pw"));
        }
        DialogScript::press(*form_, "btnWizForward");
        walked.push_back(shown());
    }
    ASSERT_EQ(shown(), "pCondense");
    {
        DialogScript script;
        script.message(uikit::btCancel);  // "will be formatted": Cancel
        DialogScript::press(*form_, "btnWizReady");
        EXPECT_TRUE(script.done());
    }
    EXPECT_FALSE(fs::exists(wizardImage));
    EXPECT_EQ(shown(), "pCondense") << "the walk stays for another try";
    EXPECT_EQ(w<QLineEdit>("eImageDest")->text(), q(wizardImage));
    EXPECT_EQ(w<QLineEdit>("eLabel2")->text(), QStringLiteral("WIZ"));
    EXPECT_EQ(w<QLineEdit>("ePassword2")->text(), QStringLiteral("wizard pw"));
    EXPECT_EQ(strays(), std::vector<std::string>());
}

// The wizard as a user walks it twice: each walk starts from the defaults (10 MB, FAT, any
// letter, no extra password), whatever the last walk chose; the file system follows the
// size in whichever unit it changes; no file system means no label; the certificate is
// named after the image; and a key-file image is not offered for mounting at start.
TEST_F(DialogRoads, TheWizardStartsFromItsDefaultsAndFollowsWhatIsTyped) {
    form_->PageBox1()->setActivePage(form_->page(QStringLiteral("pWizardHome")));
    auto* box = w<uikit::TPageBox>("PageBox5");
    auto shown = [&] { return box->ActivePage()->objectName(); };
    auto* size = w<QSpinBox>("eSize2");
    auto* unit = w<QComboBox>("cbSize2");
    auto* format = w<QComboBox>("cbFormat2");
    auto* label = w<QLineEdit>("eLabel2");
    auto* letter = w<QComboBox>("cbDriveLetter2");
    auto* extra = w<QCheckBox>("cbExtraPassword1");
    auto* atStart = w<QCheckBox>("cbAutomount1");
    // the creation page's portable box is not captioned as the box for mounting at start
    EXPECT_NE(w<QCheckBox>("cbAutoMount")->text(), atStart->text());
    auto start = [&] {
        QTest::mouseClick(w<uikit::TGradientPanel>("pCreateDriveImage"), Qt::LeftButton);
        ASSERT_EQ(shown(), "pDestination");
        EXPECT_EQ(size->value(), 10);
        EXPECT_EQ(unit->currentIndex(), 1);    // MB
        EXPECT_EQ(format->currentIndex(), 1);  // FAT takes 10 MB
        EXPECT_TRUE(label->isEnabled());
        EXPECT_EQ(letter->currentIndex(), 0);
        EXPECT_FALSE(extra->isChecked());
        EXPECT_EQ(w<QLineEdit>("eCertName")->text(), QString());
    };
    start();
    typeInto("eImageDest", q(dir_ / "images" / "Urlaub.img"));
    EXPECT_EQ(w<QLineEdit>("eCertName")->text(), QStringLiteral("Urlaub Certificate"));
    DialogScript::press(*form_, "btnWizForward");
    ASSERT_EQ(shown(), "pVolumeSize");
    // the free space of the image's folder is shown and bounds the size
    EXPECT_NE(w<QLabel>("pFreeSpace2")->text(), text(3003));
    EXPECT_TRUE(w<QLabel>("pFreeSpace2")->text().contains(q(dir_ / "images")));
    unit->setCurrentIndex(0);  // KB: at most as many as the folder has free (others write meanwhile)
    const int64_t freeKb = app::freeSpaceFor(q(dir_ / "images" / "Urlaub.img")).bytes / 1024;
    EXPECT_NEAR(double(size->maximum()), double(freeKb), double(freeKb) / 100 + 1);
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("3"));
    unit->setCurrentIndex(1);
    EXPECT_EQ(format->currentIndex(), 1);  // 3 MB: FAT
    unit->setCurrentIndex(2);              // 3 GB: too big for FAT
    ASSERT_EQ(size->value(), 3);
    EXPECT_EQ(format->currentIndex(), 2);
    unit->setCurrentIndex(1);
    EXPECT_EQ(format->currentIndex(), 1);
    DialogScript::press(*form_, "btnWizForward");
    ASSERT_EQ(shown(), "pVolumeFormat");
    format->setCurrentIndex(0);
    EXPECT_FALSE(label->isEnabled()) << "no file system, no label";
    format->setCurrentIndex(3);
    EXPECT_TRUE(label->isEnabled());
    DialogScript::press(*form_, "btnWizForward");
    ASSERT_EQ(shown(), "pEncryption");
    QTest::mouseClick(w<QRadioButton>("prbKeyFile"), Qt::LeftButton);
    EXPECT_TRUE(atStart->isHidden()) << "a key-file image is never mounted at start";
    QTest::mouseClick(w<QRadioButton>("prbPassword"), Qt::LeftButton);
    EXPECT_FALSE(atStart->isHidden());
    letter->setCurrentIndex(3);
    extra->setChecked(true);
    DialogScript::press(*form_, "btnWizCancel");
    start();
}

// An image name too long for the file system (the image is made under a somewhat longer
// work name first) is said in the program's words, naming the image, before anything is
// made; what was typed stays.
TEST_F(DialogRoads, ATooLongImageNameIsSaidInTheProgramsWords) {
    form_->PageBox1()->setActivePage(form_->page(QStringLiteral("pAddDrives")));
    const fs::path image = dir_ / "images" / (std::string(245, 'n') + ".img");
    typeInto("eImage", q(image));
    w<QComboBox>("cbSize")->setCurrentIndex(1);
    w<QSpinBox>("eSize")->setValue(2);
    w<QComboBox>("cbFormat")->setCurrentIndex(1);
    typeInto("ePassword", QStringLiteral("geheim"));
    typeInto("ePasswordConfirm", QStringLiteral("geheim"));
    {
        DialogScript script;
        script.message(uikit::btOK);
        form_->findChild<QAction*>(QStringLiteral("aCreateDrive"))->trigger();
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], app::FormatText(text(txt::create::NameTooLong), {q(image)}));
    }
    EXPECT_FALSE(form_->createBusy());
    EXPECT_EQ(create_test::filesIn(dir_ / "images"), std::vector<std::string>()) << "nothing is made";
    EXPECT_EQ(w<QLineEdit>("eImage")->text(), q(image));
    EXPECT_EQ(strays(), std::vector<std::string>());
}

// The creation page says why its create button is off when the reason is not in sight: a
// folder that does not exist, a size of 0; the reason goes once it is mended.
TEST_F(DialogRoads, TheCreationPageSaysWhyItCannotCreate) {
    form_->PageBox1()->setActivePage(form_->page(QStringLiteral("pAddDrives")));
    auto* create = form_->findChild<QAction*>(QStringLiteral("aCreateDrive"));
    auto* hint = w<QLabel>("lCreateHint");
    typeInto("ePassword", QStringLiteral("geheim"));
    typeInto("ePasswordConfirm", QStringLiteral("geheim"));
    const fs::path missing = dir_ / "no such folder" / "new.img";
    typeInto("eImage", q(missing));
    EXPECT_FALSE(create->isEnabled());
    EXPECT_FALSE(hint->isHidden());
    EXPECT_EQ(hint->text(), text(3401).replace(QStringLiteral("%s"), q(missing)));
    const fs::path image = dir_ / "images" / "new.img";
    typeInto("eImage", q(image));
    auto* size = w<QSpinBox>("eSize");
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("0"));
    ASSERT_EQ(size->value(), 0);
    EXPECT_FALSE(create->isEnabled());
    EXPECT_EQ(hint->text(), text(3414));
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("2"));
    EXPECT_TRUE(create->isEnabled());
    EXPECT_TRUE(hint->isHidden());
}

// Without a CD or DVD drive the CD route says so in words: the wizard's source page tells
// why it cannot go on (the creation page's ISO box is off then, saying the same when the
// pointer rests on it).
TEST_F(DialogRoads, TheCdRouteWithoutADriveSaysWhy) {
    for (const auto& l : driveMap_->letters()) ASSERT_FALSE(l.cdRom && !l.device.empty()) << "this test wants no CD drive";
    const QString why = text(txt::create::NoCdDrive);
    form_->PageBox1()->setActivePage(form_->page(QStringLiteral("pAddDrives")));
    auto* iso = w<QCheckBox>("cbCreateISOImage");
    EXPECT_FALSE(iso->isEnabled());
    EXPECT_EQ(iso->toolTip(), why);

    form_->PageBox1()->setActivePage(form_->page(QStringLiteral("pWizardHome")));
    auto* box = w<uikit::TPageBox>("PageBox5");
    QTest::mouseClick(w<uikit::TGradientPanel>("pCreateISOImage"), Qt::LeftButton);
    ASSERT_EQ(box->ActivePage()->objectName(), "pCDImage");
    EXPECT_FALSE(w<QPushButton>("btnWizForward")->isEnabled());
    auto* reason = w<QLabel>("lNoCdDrive");
    ASSERT_NE(reason, nullptr);
    EXPECT_FALSE(reason->isHidden());
    EXPECT_EQ(reason->text(), why);
    DialogScript::press(*form_, "btnWizCancel");
}

}  // namespace
