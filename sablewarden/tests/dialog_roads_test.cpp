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
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "certificate_fixture.h"
#include "create_test_support.h"
#include "daemon_window_fixture.h"
#include "dialog_script.h"
#include "event_wait.h"
#include "test_window.h"
#include "app/create_model.h"
#include "app/drives_model.h"
#include "app/image_operations.h"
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
    QString text(int id) const { return ctx_.texts.text(id); }
    // What landed in the working folder (nothing should).
    std::vector<std::string> strays() const { return create_test::filesIn(work_); }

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
                DialogScript::press(d, "btnSelect");
                EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("eKeyPath"))->text(), q(restored));
                DialogScript::press(d, "btnOK");
            });
        script.file(q(restored));
        DialogScript::press(*form_, "btnCreate");
        EXPECT_TRUE(script.done());
    }
    ASSERT_TRUE(fs::exists(restored)) << "the key file is made again where it was picked";
    EXPECT_EQ(fs::file_size(restored), 112u);
    EXPECT_EQ(trailerGuid(restored), firstGuid) << "it belongs to the first certificate again";
    EXPECT_EQ(strays(), std::vector<std::string>());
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
    typeInto("eImage", q(image));
    w<QComboBox>("cbSize")->setCurrentIndex(1);
    w<QSpinBox>("eSize")->setValue(2);
    w<QComboBox>("cbFormat")->setCurrentIndex(1);
    typeInto("eLabel", QStringLiteral("bad*label"));
    typeInto("ePassword", QStringLiteral("geheim"));
    typeInto("ePasswordConfirm", QStringLiteral("geheim"));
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

}  // namespace
