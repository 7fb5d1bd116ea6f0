// The main window's certificates: the creation road's key certificate and the volume
// scan's CheckKeyTrailer reach the one mount road with the key; the key tab asks for the
// access password each time it is shown; deleting a certificate from the tab.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <unistd.h>

#include "certificate_fixture.h"
#include "fake_settings_service.h"
#include "fake_mount_service.h"
#include "main_form_setup.h"
#include "program_folder.h"
#include "app/auto_mount_service.h"
#include "app/certificate_service.h"
#include "source_pictures.h"
#include "test_window.h"
#include "ui/admin_keys_page.h"
#include "ui/key_page.h"
#include "ui/uikit_text_feed.h"
#include "ui/main_form.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"
#include "uikit/win_tab.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using certtest::MountCall;

namespace {

// Fixture for the main window's certificate tests. Each test gets its own temporary program folder
// with a "stick" subfolder for key files. It also gets a window context that answers through a
// scripted prompter and scripted certificate dialogs, plus fake settings and mount services handed
// over in `given`. SetUp must finish filling `ctx` and `given` before a test builds a TestWindow,
// because every window takes both.
class MainFormCertificates : public ::testing::Test {
protected:
    void SetUp() override {
        // The program folder goes in first so that the "stick" folder and the certificate's Data
        // folder live under the same temporary directory.
        testprog::useProgramFolder(dir, ctx, 1033);
        fs::create_directories(dir / "stick");
        // The path argument is ignored: every window loads the disk library from the build's
        // binary folder, so tests do not depend on where the program folder points.
        ctx.loadDiskLibrary = [](const QString&) { return app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR)); };
        ctx.prompter = &prompter;
        // only the scripted answers: any other question fails the test
        access.grant = std::nullopt;
        // Both fakes are only pointed to, so they must outlive every TestWindow built from
        // `given`; being fixture members, they do.
        given.settings = &access;
        given.mounts = &road;
        // A fresh SecureString is built from the fixture's fixed key on every call, so a consumer
        // that wipes its copy does not disturb later calls.
        ctx.internalKey = [] { return core::SecureString(certtest::kInternalKey.begin(), certtest::kInternalKey.end()); };
        // the window's certificates answer through the fixture's volumes and scripted dialogs
        ctx.certificateDialogs = &dialogs;
        // With `volumes` empty, the platform's own volume identity is used. Otherwise the first
        // map key that is a prefix of the path wins (rfind at 0 is a starts-with test, and
        // std::map visits keys in sorted order). A path under no key gets one fixed fallback
        // binding. Example: with "<dir>/stick" mapped, "<dir>/stick/key.swk" gets that binding,
        // while "<dir>/disk.img" gets the fallback.
        ctx.volumeIdentity = [this](const fs::path& path) {
            if (volumes.empty()) return app::VolumeIdentity(path);  // the platform's answer
            for (const auto& [prefix, b] : volumes)
                if (path.string().rfind(prefix, 0) == 0) return b;
            return common::TDriveBinding{0x0BADF00D, 123456789};
        };
    }
    // Paths reach the services as QStrings made from the narrow std::string form of the path.
    QString q(const fs::path& p) const { return QString::fromStdString(p.string()); }
    // Certificate `name` of the image <file>.img with its key file stick/<file>.swk and its
    // copy <file>.swc (password "copy"), made by the creation road's call.
    bool createCertificate(testprog::TestWindow& window, const std::string& file, const char* name) {
        // Sixty 'k' bytes serve as the key that the mount road is later expected to pass as the
        // password. Example: file "a" gives key file stick/a.swk, image a.img and copy a.swc;
        // flags are 0 and there is no extra key password.
        const certtest::Bytes key(60, 'k');
        return window.services().certificates->CreateKeyCertificate(
            q(dir / "stick" / (file + ".swk")), q(dir / (file + ".img")), QString::fromLatin1(name), key, std::nullopt,
            0, certtest::copyInput(q(dir / (file + ".swc")), "copy"));
    }

    testing_support::TempDir dir;
    ui::AppContext ctx;
    ui::UikitTextFeed feed{ctx.texts};  // the message box and hint windows read the same texts
    testprompt::ScriptedPrompter prompter;
    sablewarden::testing::FakeSettingsService access;  // the access password
    sablewarden::testing::FakeMountService road;
    app::Services given;  // the fakes above, in place of the program's services
    // Map from path prefix to volume binding, used by the volumeIdentity hook set in SetUp.
    // Leaving it empty keeps the platform's answer.
    std::map<std::string, common::TDriveBinding> volumes;
    certtest::ScriptedDialogs dialogs;
    // The mount road's requests as the certificates made them; every one keeps the row out
    // of the auto-mount list.
    std::vector<MountCall> mounts() const {
        std::vector<MountCall> calls;
        for (const auto& m : road.mounts) {
            EXPECT_TRUE(m.noAutoMount);
            // A request without a password is recorded as "<ask>", so tests compare passwords as
            // plain strings. Each call to mounts() rebuilds the list and checks noAutoMount again.
            calls.push_back({m.path, m.password.value_or("<ask>"), m.flags, m.portable});
        }
        return calls;
    }
};

TEST_F(MainFormCertificates, ACreatedKeyFileMountsItsImageThroughTheMountRoad) {
    testprog::TestWindow formWindow(ctx, given);
    ui::TMainForm& form = formWindow.form();
    // The stick's binding is set before the certificate is made, so the certificate records that
    // volume. Later scans of files under the stick then report the same binding and match.
    volumes[(dir / "stick").string()] = {0x77777777, 8000000000};
    form.FormCreate();
    ASSERT_TRUE(form.libraryLoaded());
    ASSERT_NE(formWindow.services().certificates->store(), nullptr);

    const fs::path image = dir / "disk.img";
    certtest::writeFile(image, certtest::Bytes(1024, 1));
    const certtest::Bytes key(60, 'k');
    // The certificate is created with the CD-ROM flag; the later mount request is expected to
    // carry the matching mount flag.
    ASSERT_TRUE(formWindow.services().certificates->CreateKeyCertificate(
        q(dir / "stick" / "key.swk"), q(image), QStringLiteral("Stick"), key, std::nullopt, app::cfCdRom,
        certtest::copyInput(q(dir / "copy.swc"), "copy")));
    // Creating a certificate writes the index list into the program folder's Data directory; the
    // second window below relies on this file.
    EXPECT_TRUE(fs::exists(dir / "Data" / "Index.lst"));
    auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("vtCertificates"));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Stick"));

    // an auto-mount entry under the certificate's name gives the letter
    const std::string certName = formWindow.services().certificates->store()->entries()[0].fileName;
    // The auto-mount list is keyed by "[]" followed by the certificate's file name. The value
    // holds the letter 'G' in its top byte, together with a low flag.
    formWindow.services().autoMounts->list().push_back({QStringLiteral("[]") + QString::fromStdString(certName), uint32_t('G') << 24 | 0x08});
    // The image is not a key file, so the scan finds no trailer and no mount is requested.
    EXPECT_FALSE(formWindow.services().certificates->CheckKeyTrailer(q(dir / "disk.img")));
    ASSERT_TRUE(formWindow.services().certificates->CheckKeyTrailer(q(dir / "stick" / "key.swk")));
    ASSERT_EQ(mounts().size(), 1u);
    EXPECT_EQ(mounts()[0].path, q(image));
    EXPECT_EQ(mounts()[0].password, std::string(60, 'k'));
    // The expected flags combine the CD-ROM mount flag with a value shifted into the second byte,
    // which comes from the auto-mount entry added above.
    EXPECT_EQ(mounts()[0].flags, app::mfCdRom | (6 << 8));
    EXPECT_FALSE(mounts()[0].portable);

    // a new window reads the index again
    form.FormDestroy();
    // The fake's record is cleared so that the count below shows only what the second window
    // requests.
    road.mounts.clear();
    testprog::TestWindow againWindow(ctx, given);
    ui::TMainForm& again = againWindow.form();
        again.FormCreate();
    // The new window gets nothing from the first one but the Index.lst on disk, so a Loaded state
    // shows that the index was read back.
    EXPECT_EQ(again.listStates().get(app::ListFile::Index), app::ListLoad::Loaded);
    EXPECT_TRUE(againWindow.services().certificates->CheckKeyTrailer(q(dir / "stick" / "key.swk")));
    EXPECT_EQ(mounts().size(), 1u);
}

// No volumes are scripted here, so the real platform identity decides whether a key file sits on
// the volume its certificate recorded.
TEST_F(MainFormCertificates, WithThePlatformsVolumeIdentityAKeyFileMountsOnItsOwnVolumeOnly) {
    testprog::TestWindow formWindow(ctx, given);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    ASSERT_TRUE(createCertificate(formWindow, "a", "A"));
    EXPECT_TRUE(formWindow.services().certificates->CheckKeyTrailer(q(dir / "stick" / "a.swk")));
    EXPECT_EQ(mounts().size(), 1u);
    // the same file on another volume (when the machine has a second one at hand)
    const fs::path shm = "/dev/shm";
    // This half runs only where /dev/shm exists and lies on a different volume than the temporary
    // folder; elsewhere only the first mount is checked.
    if (fs::is_directory(shm) && common::CurrentDriveBinding(shm) != common::CurrentDriveBinding(dir.path())) {
        // The process id keeps the file name unique between test runs that happen at the same
        // time.
        const fs::path copy = shm / ("warden-cert-test-" + std::to_string(::getpid()) + ".swk");
        fs::copy_file(dir / "stick" / "a.swk", copy);
        EXPECT_FALSE(formWindow.services().certificates->CheckKeyTrailer(q(copy)));
        fs::remove(copy);
        // The copied key file on the other volume adds no mount, so the count is still the single
        // one from the original key file.
        EXPECT_EQ(mounts().size(), 1u);
    }
}

TEST_F(MainFormCertificates, TheKeyTabAsksForTheAccessPasswordEachTimeItIsShown) {
    testprog::TestWindow formWindow(ctx, given);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    uikit::TWinTab* tabs = form.adminKeysPage()->tabs();
    uikit::TPageBox* box2 = form.adminKeysPage()->tabPages();
    // The password tab is chosen before the page opens, so opening the page should not ask for the
    // access password at all.
    tabs->setTabIndex(0);
    form.findChild<QAction*>(QStringLiteral("aAdminKeys"))->trigger();
    EXPECT_EQ(access.accessAsked(false), 0);  // the password tab is not protected

    // accessAnswers is a queue of scripted replies, one per question. A refusal must put the tabs
    // back on the password tab.
    access.accessAnswers = {false};
    tabs->setTabIndex(1);
    EXPECT_EQ(access.accessAsked(false), 1);
    EXPECT_EQ(tabs->TabIndex(), 0);

    // With consent, the key tab stays selected and the inner page box shows pKeys.
    access.accessAnswers = {true};
    tabs->setTabIndex(1);
    EXPECT_EQ(access.accessAsked(false), 2);
    EXPECT_EQ(tabs->TabIndex(), 1);
    EXPECT_EQ(box2->ActivePage()->objectName(), QStringLiteral("pKeys"));

    // another page, then back: the key tab is shown again and asks again
    access.accessAnswers = {true};  // the settings page asks for itself
    form.findChild<QAction*>(QStringLiteral("aSettings"))->trigger();
    EXPECT_EQ(access.accessAsked(false), 3);
    // Leaving for the settings page and coming back shows the key tab again, so it asks a fourth
    // time. The refusal moves both the tab and the page back to the password side.
    access.accessAnswers = {false};
    form.findChild<QAction*>(QStringLiteral("aAdminKeys"))->trigger();
    EXPECT_EQ(access.accessAsked(false), 4);
    EXPECT_EQ(tabs->TabIndex(), 0);
    EXPECT_EQ(box2->ActivePage()->objectName(), QStringLiteral("pPasswords"));
}

// Each tab shows its own context help: the password tab page 5, the key tab page 6, also
// when the page is opened again on the key tab.
TEST_F(MainFormCertificates, TheKeyTabShowsItsOwnContextHelp) {
    testprog::TestWindow formWindow(ctx, given);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    uikit::TWinTab* tabs = form.adminKeysPage()->tabs();
    tabs->setTabIndex(0);
    form.findChild<QAction*>(QStringLiteral("aAdminKeys"))->trigger();
    EXPECT_EQ(form.contextHelpPage(), 5);
    // Each switch to the key tab costs one scripted answer, which is why an answer is queued
    // before every step that shows or asks.
    access.accessAnswers = {true};
    tabs->setTabIndex(1);
    EXPECT_EQ(form.contextHelpPage(), 6);
    access.accessAnswers = {true};
    form.findChild<QAction*>(QStringLiteral("aSettings"))->trigger();
    EXPECT_EQ(form.contextHelpPage(), 7);
    access.accessAnswers = {true};
    form.findChild<QAction*>(QStringLiteral("aAdminKeys"))->trigger();
    // The key tab is still remembered after visiting the settings page, so reopening lands on it
    // and shows its help, not the password tab's.
    ASSERT_EQ(tabs->TabIndex(), 1);
    EXPECT_EQ(form.contextHelpPage(), 6);
    // The help text itself is checked against the entry of the window's text table that the test
    // computes for page 6.
    EXPECT_EQ(form.contextHelpText(), QString::fromUtf8(ctx.texts.richText(149 + 6, 1031)));
    // refused: back on the password tab with its help
    access.accessAnswers = {false};
    form.findChild<QAction*>(QStringLiteral("aAdminKeys"))->trigger();
    EXPECT_EQ(tabs->TabIndex(), 0);
    EXPECT_EQ(form.contextHelpPage(), 5);
}

TEST_F(MainFormCertificates, DeletingFromTheKeyTabNeedsTheConfirmWordTypedForThatCertificate) {
    testprog::TestWindow formWindow(ctx, given);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    ASSERT_TRUE(createCertificate(formWindow, "a", "A"));
    ASSERT_TRUE(createCertificate(formWindow, "b", "B"));
    auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("vtCertificates"));
    auto* edit = form.findChild<QLineEdit*>(QStringLiteral("eCertDelete"));
    auto* button = form.findChild<QPushButton*>(QStringLiteral("btnCertDelete"));
    ASSERT_TRUE(tree && edit && button);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    // The delete task is opened first; the confirm word is read from text entry 207, and an empty
    // word would make the typing checks meaningless.
    form.keyPage()->aCertDeleteExecute();
    const QString word = form.context().texts.text(207);
    ASSERT_FALSE(word.isEmpty());

    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_FALSE(button->isEnabled());
    // Lower-case typing comes out upper case in the edit, which shows that the field converts what
    // is typed.
    QTest::keyClicks(edit, word.toLower());
    EXPECT_EQ(edit->text(), word);  // upper case only
    EXPECT_TRUE(button->isEnabled());
    // Choosing another certificate clears the typed word and disables the button, so a
    // confirmation never carries over to a different row.
    tree->setCurrentItem(tree->topLevelItem(1));  // another certificate: type it again
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_FALSE(button->isEnabled());
    // The name of the row about to be deleted is kept, to check that it is the one that
    // disappears.
    const QString name = tree->currentItem()->text(0);
    QTest::keyClicks(edit, word);
    button->click();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_NE(tree->topLevelItem(0)->text(0), name);
    ASSERT_EQ(formWindow.services().certificates->store()->entries().size(), 1u);
    size_t files = 0;
    // Only one .swc file is left in Data after the deletion, so deleting also removes the
    // certificate's stored copy there.
    for (const auto& f : fs::directory_iterator(dir / "Data")) files += f.path().extension() == ".swc";
    EXPECT_EQ(files, 1u);
}

}  // namespace

// Runs the key tab's tasks on one certificate in turn: delete it, make it again from its copy,
// then make a second key file. The mount count is checked at the end.
TEST_F(MainFormCertificates, TheTasksRunFromTheKeyTab) {
    testprog::TestWindow formWindow(ctx, given);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    ASSERT_TRUE(createCertificate(formWindow, "a", "A"));
    auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("vtCertificates"));
    auto* path = form.findChild<QLineEdit*>(QStringLiteral("eMainCertPath"));
    auto* run = form.findChild<QPushButton*>(QStringLiteral("btnCreate"));
    ASSERT_TRUE(tree && path && run);

    // delete, then make the certificate again from the copy
    form.keyPage()->aCertDeleteExecute();
    tree->setCurrentItem(tree->topLevelItem(0));
    QTest::keyClicks(form.findChild<QLineEdit*>(QStringLiteral("eCertDelete")), form.context().texts.text(207));
    form.keyPage()->btnCertDeleteClick();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    // After the deletion the key file finds no certificate, so no mount is requested.
    EXPECT_FALSE(formWindow.services().certificates->CheckKeyTrailer(q(dir / "stick" / "a.swk")));

    // The "certificate again" task starts with an empty path and a disabled run button labelled
    // with text 220; filling in a path enables the button.
    form.keyPage()->aCertRepairExecute();
    EXPECT_TRUE(path->text().isEmpty());
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(run->text(), form.context().texts.text(220));
    path->setText(q(dir / "a.swc"));
    EXPECT_TRUE(run->isEnabled());
    // The prompter answers the copy's password "copy". A default Create entry accepts the create
    // dialog as it opens.
    prompter.passwords = {std::string("copy")};
    dialogs.creates = {certtest::ScriptedDialogs::Create{}};
    run->click();
    EXPECT_TRUE(path->text().isEmpty());
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    // The rebuilt certificate makes a.swk mount again: one mount so far.
    EXPECT_TRUE(formWindow.services().certificates->CheckKeyTrailer(q(dir / "stick" / "a.swk")));

    // a second key file
    form.keyPage()->aKeyDuplicateExecute();
    EXPECT_EQ(run->text(), form.context().texts.text(219));
    path->setText(q(dir / "a.swc"));
    prompter.passwords = {std::string("copy")};
    // The duplicate writes a new copy b.swc under its own password, then creates stick/b.swk for
    // the same image a.img.
    dialogs.copies = {certtest::ScriptedDialogs::Copy{q(dir / "b.swc"), "copy b", ""}};
    dialogs.creates = {certtest::ScriptedDialogs::Create{q(dir / "stick" / "b.swk"), q(dir / "a.img"), false, {}}};
    form.preferences().ShowDupMsg = false;
    run->click();
    EXPECT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_TRUE(formWindow.services().certificates->CheckKeyTrailer(q(dir / "stick" / "b.swk")));
    EXPECT_TRUE(formWindow.services().certificates->CheckKeyTrailer(q(dir / "stick" / "a.swk")));
    // Three mounts in all: a.swk after the repair, then b.swk, then a.swk again. The deletion
    // added none.
    EXPECT_EQ(mounts().size(), 3u);
    // the duplicate said it is done, naming the new key file
    ASSERT_EQ(prompter.messages.size(), 1u);
    // The single message must name the new key file's full path; its text is printed if the check
    // fails.
    EXPECT_TRUE(prompter.messages[0].text.contains(q(dir / "stick" / "b.swk"))) << prompter.messages[0].text.toStdString();
}

// Each task of the key tab shows its picture from the product file on its panel, and the
// page of one task the picture of the task chosen.
TEST_F(MainFormCertificates, TheTasksShowTheirPictures) {
    testprog::TestWindow formWindow(ctx, given);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    // Each case names the task panel, the label on it, the source picture it must show, and the
    // page that clicking the panel opens.
    struct Case {
        const char* panel;
        const char* picture;
        const char* source;
        const char* page;  // the page the click shows
    };
    const Case cases[] = {
        {"pCertRepair", "iCertRepair", "task_certificate_again.bmp", "ppCreate"},
        {"pKeyRepair", "iKeyRepair", "task_key_file_again.bmp", "ppCreate"},
        {"pKeyDuplicate", "iKeyDuplicate", "task_second_key_file.bmp", "ppCreate"},
        {"pCertDelete", "iCertDelete", "task_delete_certificate.bmp", "ppCertDelete"},
    };
    auto* box = form.findChild<uikit::TPageBox*>(QStringLiteral("PageBox4"));
    auto* iCreate = form.findChild<QLabel*>(QStringLiteral("iCreate"));
    ASSERT_TRUE(box && iCreate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel);
        const QImage source = testprog::sourcePicture(c.source);
        ASSERT_FALSE(source.isNull());
        auto* panel = form.findChild<uikit::TGradientPanel*>(QString::fromLatin1(c.panel));
        ASSERT_NE(panel, nullptr);
        auto* picture = panel->findChild<QLabel*>(QString::fromLatin1(c.picture));
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(testprog::samePicture(picture->pixmap(), source));
        // The task choice is shown again before each click, so the panel is visible and the
        // previous case's page is gone.
        form.keyPage()->showTaskChoice();
        // The click goes to the panel's centre, inside the panel whatever its size.
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(panel->width() / 2, panel->height() / 2));
        ASSERT_NE(box->ActivePage(), nullptr);
        EXPECT_EQ(box->ActivePage()->objectName(), QString::fromLatin1(c.page));
        // Tasks that open ppCreate share the iCreate label, which must then show the chosen task's
        // own picture.
        if (QLatin1String(c.page) == QLatin1String("ppCreate")) {
            EXPECT_TRUE(testprog::samePicture(iCreate->pixmap(), source));
        }
    }
}

// ---- the two dialogs ----

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>

#include "testing/focus_order.h"
#include "ui/certificate_dialogs.h"

namespace {

using sablewarden::app::cfKey;
using sablewarden::app::cfKeyPassword;

// Reuses the main-form fixture only for its prompter, texts and temporary folder; these tests
// build the dialogs directly.
class CertificateDialogsTest : public MainFormCertificates {};

TEST_F(CertificateDialogsTest, TabOrderAndThePasswordRowsOfBothDialogs) {
    ui::TCertificateDlg copy(&prompter, ctx.texts);
    // Focus order of the copy dialog: copy path and save button, both password pairs, then OK and
    // Cancel.
    EXPECT_EQ(sablewarden::testing::focusOrder(copy),
              std::vector<std::string>({"eCertificateCopy", "btnSaveCertificate", "ePassword", "ePasswordConfirm",
                                        "eKeyPassword", "eKeyPasswordConfirm", "btnOK", "btnCancel"}));
    ui::TCreateDlg create(&prompter, ctx.texts);
    EXPECT_EQ(sablewarden::testing::focusOrder(create),
              std::vector<std::string>({"cbExtraPassword", "btnChangeKey", "eKeyPath", "btnSelect", "eImagePath",
                                        "btnSelectImage", "btnOK", "btnCancel"}));
    // Each password with its quality mark, each confirmation with its mismatch mark.
    struct Cell {
        const char* name;
        int row, column;
    };
    // Each password sits in column 1 of its frame's grid: the label in column 0 and its mark in
    // column 2. Confirmation rows carry the mismatch mark.
    for (const auto& [frame, cells] :
         {std::pair{"pCertificate", std::vector<Cell>{{"Label1", 0, 0}, {"eCertificateCopy", 0, 1},
                                                      {"btnSaveCertificate", 0, 2}, {"Label9", 1, 0},
                                                      {"ePassword", 1, 1}, {"pShortWarning1", 1, 2}, {"Label7", 2, 0},
                                                      {"ePasswordConfirm", 2, 1}, {"iWarning1", 2, 2}}},
          std::pair{"pKeyPassword", std::vector<Cell>{{"Label2", 0, 0}, {"eKeyPassword", 0, 1},
                                                      {"pShortWarning2", 0, 2}, {"Label3", 1, 0},
                                                      {"eKeyPasswordConfirm", 1, 1}, {"iWarning2", 1, 2}}}}) {
        auto* box = copy.findChild<QWidget*>(QLatin1String(frame));
        ASSERT_NE(box, nullptr) << frame;
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        ASSERT_NE(grid, nullptr) << frame;
        for (const Cell& c : cells) {
            auto* w = copy.findChild<QWidget*>(QLatin1String(c.name));
            ASSERT_NE(w, nullptr) << c.name;
            // The -1 starting values cannot match any expected cell, so a widget missing from the
            // grid fails the row and column checks.
            int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
            EXPECT_EQ(row, c.row) << c.name;
            EXPECT_EQ(column, c.column) << c.name;
        }
    }
    EXPECT_EQ(copy.findChild<QLabel*>(QStringLiteral("iWarning2"))->text(), QStringLiteral("\u26A0"));
    // The short-password mark is limited to 14 by 14 pixels.
    EXPECT_EQ(copy.findChild<QWidget*>(QStringLiteral("pShortWarning1"))->maximumSize(), QSize(14, 14));
}

TEST_F(CertificateDialogsTest, TheExtraPasswordBoxKeepsExactlyOneKindBit) {
    ui::TCreateDlg dlg(&prompter, ctx.texts);
    app::TMainCertificate c;
    c.name = "N";
    c.flags = cfKeyPassword;
    c.password = app::Secret("pw");
    const fs::path image = dir / "i.img";
    certtest::writeFile(image, certtest::Bytes(10, 1));
    std::vector<uint16_t> seen;
    // Execute runs the dialog modally. The zero-delay timer runs this lambda once the dialog's
    // event loop is running, and the OK click at the end closes it.
    QTimer::singleShot(0, &dlg, [&] {
        auto* box = dlg.findChild<QCheckBox*>(QStringLiteral("cbExtraPassword"));
        auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("btnOK"));
        ASSERT_TRUE(box && ok);
        // The box starts checked because the certificate arrives with cfKeyPassword set.
        EXPECT_TRUE(box->isChecked());
        box->setChecked(false);
        // Each toggle rewrites the certificate's flags right away: off gives cfKey, on gives
        // cfKeyPassword. Exactly one of the two is set at any time.
        seen.push_back(c.flags);
        box->setChecked(true);
        seen.push_back(c.flags);
        box->setChecked(false);
        seen.push_back(c.flags);
        dlg.findChild<QLineEdit*>(QStringLiteral("eKeyPath"))->setText(q(dir / "stick" / "k.swk"));
        dlg.findChild<QLineEdit*>(QStringLiteral("eImagePath"))->setText(q(image));
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    ASSERT_TRUE(dlg.Execute(app::KeyTask::SecondKeyFile, c));
    EXPECT_EQ(seen, (std::vector<uint16_t>{cfKey, cfKeyPassword, cfKey}));
    EXPECT_EQ(c.flags, cfKey);
    // The box ended unchecked, so the stored password is dropped along with its bit.
    EXPECT_TRUE(c.password.empty());  // no password is kept without its bit
    EXPECT_EQ(c.imagePath, image.string());
    EXPECT_EQ(dlg.keyPath(), q(dir / "stick" / "k.swk"));
    // WipeFields clears what the dialog holds, here the key path.
    dlg.WipeFields();
    EXPECT_TRUE(dlg.keyPath().isEmpty());

    // checking the box asks for a password before OK can be pressed
    app::TMainCertificate d;
    d.flags = cfKey;
    // Checking the box without a password leaves OK disabled. The change-key button asks the
    // prompter, which supplies "neu", and that enables OK.
    prompter.newPasswords = {std::string("neu")};
    QTimer::singleShot(0, &dlg, [&] {
        auto* box = dlg.findChild<QCheckBox*>(QStringLiteral("cbExtraPassword"));
        auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("btnOK"));
        box->setChecked(true);
        EXPECT_FALSE(ok->isEnabled());
        dlg.findChild<QPushButton*>(QStringLiteral("btnChangeKey"))->click();
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    ASSERT_TRUE(dlg.Execute(app::KeyTask::CertificateAgain, d));
    EXPECT_EQ(d.flags, cfKeyPassword);
    EXPECT_EQ(d.password.view(), "neu");
}

TEST_F(CertificateDialogsTest, TheCopyDialogNeedsAFreePathAndMatchingPasswords) {
    ui::TCertificateDlg dlg(&prompter, ctx.texts);
    certtest::writeFile(dir / "taken.swc", certtest::Bytes(1, 1));
    QTimer::singleShot(0, &dlg, [&] {
        auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("btnOK"));
        auto set = [&](const char* name, const QString& t) { dlg.findChild<QLineEdit*>(QString::fromLatin1(name))->setText(t); };
        set("eCertificateCopy", q(dir / "taken"));
        set("ePassword", QStringLiteral("a"));
        set("ePasswordConfirm", QStringLiteral("b"));
        // OK stays disabled while the two copy passwords differ.
        EXPECT_FALSE(ok->isEnabled());
        set("ePasswordConfirm", QStringLiteral("a"));
        EXPECT_FALSE(ok->isEnabled());  // the key password is shown and still empty
        set("eKeyPassword", QStringLiteral("k"));
        set("eKeyPasswordConfirm", QStringLiteral("k"));
        EXPECT_TRUE(ok->isEnabled());
        ok->click();  // "taken.swc" exists: the dialog stays
        EXPECT_TRUE(dlg.isVisible());
        // Pressing OK with the taken path shows exactly one message and keeps the dialog open.
        EXPECT_EQ(prompter.messages.size(), 1u);
        set("eCertificateCopy", q(dir / "free"));
        ok->click();
    });
    // Execute(true) is the variant with the key password rows shown, which is why OK also needed
    // those filled.
    ASSERT_TRUE(dlg.Execute(true));
    // The free path is returned with ".swc" added, and both passwords are returned as entered.
    EXPECT_EQ(dlg.copyPath(), q(dir / "free.swc"));
    EXPECT_EQ(dlg.copyPassword().view(), "a");
    EXPECT_EQ(dlg.keyPassword().view(), "k");
    // WipeFields empties both the path and the copy password after use.
    dlg.WipeFields();
    EXPECT_TRUE(dlg.copyPath().isEmpty());
    EXPECT_TRUE(dlg.copyPassword().empty());
}

}  // namespace
