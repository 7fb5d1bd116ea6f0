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
#include "app/image_operations.h"
#include "ui/create_page.h"
#include "ui/main_form.h"
#include "ui/widget_prompter.h"
#include "uikit/gradient_panel.h"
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
        script.then("PasswordDlg", [](QDialog& d) {
                  DialogScript::type(d, "ePassword", QStringLiteral("copy pw"));
                  DialogScript::press(d, "btnOK");
              })
            .then("KeyMsg", [](QDialog& d) { d.accept(); })
            .then("CertificateDlg", [&](QDialog& d) {
                DialogScript::type(d, "eCertificateCopy", q(fs::path(secondCopy).replace_extension()));
                DialogScript::type(d, "ePassword", QStringLiteral("second copy"));
                DialogScript::type(d, "ePasswordConfirm", QStringLiteral("second copy"));
                DialogScript::press(d, "btnOK");
            })
            .then("CreateDlg", [&](QDialog& d) {
                EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("eImagePath"))->text(), q(image));
                DialogScript::type(d, "eKeyPath", q(secondKey));
                DialogScript::press(d, "btnOK");
            });
        DialogScript::press(*form_, "btnCreate");
        EXPECT_TRUE(script.done());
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
        script.then("PasswordDlg", [](QDialog& d) {
                  DialogScript::type(d, "ePassword", QStringLiteral("copy pw"));
                  DialogScript::press(d, "btnOK");
              })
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

}  // namespace
