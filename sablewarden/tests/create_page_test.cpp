// The creation page in the main window: the fields make the road's request, the create
// action runs it and polls a busy drive with an offer to stop waiting, the image commands
// of the drives menu, the progress callbacks and the speed-test dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTextEdit>
#include <QTreeWidget>

#include "create_test_support.h"
#include "fake_auto_mount_service.h"
#include "fake_certificate_service.h"
#include "main_form_setup.h"
#include "program_folder.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "platform/fakes.h"
#include <QCheckBox>
#include "testing/fake_prompter.h"
#include "ui/uikit_text_feed.h"
#include "ui/benchmark_dialog.h"
#include "ui/cd_insert_dialog.h"
#include "ui/secret_edit.h"
#include "app/start_program.h"
#include "uikit/message_dialog.h"
#include "common/helpers.h"
#include "ui/certificate_dialogs.h"
#include "uikit/dialog_test_hook.h"
#include <QDialog>
#include "ui/create_page.h"
#include "ui/creation_wizard_page.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "uikit/page_box.h"
#include <QPushButton>
#include <QRadioButton>
#include "test_window.h"
#include "ui/main_form.h"
#include "app/texts/create.h"
#include "uikit/hint_dialogs.h"
#include "app/preferences.h"
#include "event_wait.h"
#include <QMenu>

namespace fs = std::filesystem;
using namespace sablewarden;
using app::MessageResult;
using sablewarden::testing::FakeCertificateService;

namespace {

using create_test::q;

// Makes the files the create calls name; the release fails while `busy` is set.
class PageLibrary : public sablewarden::testing::FakeDiskLibrary {
public:
    // While true, each UnmountDrive arms a failure on the fake before delegating, so every release
    // the page tries reports the drive as still in use; tests clear it to let the next poll go
    // through.
    bool busy = false;
    // while a disc is read: the page shown and the texts at 50 %
    std::function<void()> atHalf;
    // Calls the base fake first, so the call is recorded and a failNext can stop it before any
    // file is written. Only then is the source copied byte for byte to the target, and the
    // callbacks the window registered are driven through one whole run: start in Encrypt mode for
    // 4096 bytes, 50 %, the atHalf hook, 100 %, finish.
    bool EncryptFile(const QString& source, const QString& dest, app::AlgorithmId a, std::string_view pw) override {
        if (!FakeDiskLibrary::EncryptFile(source, dest, a, pw)) return false;
        // A plain copy with no trailer, which is why the disc test can compare the created image
        // with the ISO file byte for byte.
        create_test::writeFile(dest.toStdString(), create_test::readFile(source.toStdString()));
        // These are the callbacks the window registered with its library; calling them inside the
        // synchronous run is how the page sees progress while the create action is still running.
        const auto& cb = callbacks();
        cb.onStart(app::CryptMode::Encrypt, 4096);
        cb.onProgress(50);
        // The hook runs between the 50 % and 100 % calls, so a test samples the page, status text,
        // time label and bar while the run is half done.
        if (atHalf) atHalf();
        cb.onProgress(100);
        // The same finish call as in the progress-callback test, after which the status bar's
        // progress is hidden and its text cleared.
        cb.onFinish(false);
        return true;
    }
    // The base fake records the call and may refuse it. Otherwise a 4096-byte file is written at
    // the image path, so tests can check that the image exists. The drive letter reference is left
    // to the base fake.
    bool CreateCryptDrive(const QString& f, char& d, int64_t size, bool cd, bool ro, app::AlgorithmId a,
                          std::string_view pw) override {
        // A refused call writes no file, so a failed creation leaves no image behind in these
        // tests.
        if (!FakeDiskLibrary::CreateCryptDrive(f, d, size, cd, ro, a, pw)) return false;
        create_test::writeFile(f.toStdString(), create_test::Bytes(4096));
        return true;
    }
    // failNext arms a failure before the base call, so this very call is the one that fails. With
    // busy cleared the base fake answers as it normally would.
    bool UnmountDrive(char l) override {
        if (busy) {
            FakeDiskLibrary::failNext("UnmountDrive");
        }
        return FakeDiskLibrary::UnmountDrive(l);
    }
};

// Each test gets a temporary program folder and a context whose library loader hands out a
// PageLibrary, or the real library when real is set. The fake prompter answers message boxes and
// file dialogs from queued answers, in order, and records what was asked. The auto-mount fake
// counts saves instead of writing a file.
class CreatePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // 1033 loads the English texts; tests that check German call useProgramFolder again with
        // 1031 before they make their window.
        testprog::useProgramFolder(dir, ctx, 1033);
        // lib is set only in the fake branch, so a test that sets real must not use lib. Ownership
        // of the library goes to the caller through the returned unique_ptr; lib is a non-owning
        // pointer into it.
        ctx.loadDiskLibrary = [this](const QString&) -> std::unique_ptr<app::DiskLibrary> {
            if (real) return app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
            auto l = std::make_unique<PageLibrary>();
            // Each new window replaces lib with its own instance, so after several windows lib
            // points at the newest one.
            lib = l.get();
            return l;
        };
        ctx.prompter = &prompter;
        given.autoMounts = &autoMount;  // the list's saves are counted, no file written
        // Image paths, save answers and create calls in these tests all point into this folder.
        fs::create_directories(dir / "images");
    }
    // FormCreate runs before the window is returned, so pages, actions and the library already
    // exist. With real false, lib points at this window's fake once makeForm is done.
    std::unique_ptr<testprog::TestWindow> makeForm() {
        auto f = std::make_unique<testprog::TestWindow>(ctx, given);
        f->form().FormCreate();
        return f;
    }
    // Finds a child by type and object name. A missing widget is recorded as a failure but nullptr
    // is still returned, so the caller's next dereference ends the test.
    template <class T>
    T* w(ui::TMainForm& f, const char* name) {
        auto* x = f.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(x, nullptr) << name;
        return x;
    }
    // An ISO file of 8 KiB standing in for the disc of CD drive R; returns its path.
    fs::path discInDriveR(unsigned seed) {
        // The 8 KiB pattern from the seed is what the disc test later compares the created image
        // against.
        const fs::path disc = dir / "disc.iso";
        create_test::writeFile(disc, create_test::pattern(8192, seed));
        // Drive R is marked fixed, read-only and a CD drive, with the ISO file as its device. The
        // page's CD drive list then holds this single entry, and the media check is asked about
        // this path.
        platform::DriveLetter r;
        r.letter = 'R';
        r.fixed = true;
        r.readOnly = true;
        r.cdRom = true;
        r.device = disc;
        drives.table['R'] = r;
        // The drive map reaches the context only here, so a window made before this call sees no
        // CD drive.
        ctx.driveMap = &drives;
        return disc;
    }
    void fillPasswordImage(ui::TMainForm& f, const QString& path) {
        // Fills the page with a complete password image.
        w<QLineEdit>(f, "eImage")->setText(path);
        // Encryption item 4 maps through algorithmOfItem to algorithm 2, the value the create test
        // later finds in the library call. Format item 0 means no file system, so no formatter is
        // run.
        w<QComboBox>(f, "cbEncryption")->setCurrentIndex(4);
        w<QComboBox>(f, "cbFormat")->setCurrentIndex(0);
        // The password holds ß, so the text reaches the library as UTF-8 bytes rather than single
        // ASCII characters.
        w<QLineEdit>(f, "ePassword")->setText(QString::fromUtf8("Paßwort"));
        w<QLineEdit>(f, "ePasswordConfirm")->setText(QString::fromUtf8("Paßwort"));
    }

    // Everything a test writes lives under this folder.
    testing_support::TempDir dir;
    ui::AppContext ctx;
    FakeCertificateService certificates;  // given to the windows that record certificates
    ui::UikitTextFeed feed{ctx.texts};  // the message box and hint windows read the same texts
    // Empty until discInDriveR adds drive R.
    platform::FakeDriveMap drives;
    // Reset with prompter = {} between windows, so that asks and queued answers of an earlier
    // window do not carry over.
    sablewarden::testing::FakePrompter prompter;
    sablewarden::testing::FakeAutoMountService autoMount;
    app::Services given;  // the fakes above, in place of the program's services
    // Null until a window is made with real false.
    PageLibrary* lib = nullptr;
    // When true, the next window loads the real disk library from the build's binary folder
    // instead of PageLibrary.
    bool real = false;
};

// Drives the page's create action from empty fields to a created, auto-mounted image. The action
// is enabled only while the input is complete and the two passwords match, and the page is reset
// afterwards.
TEST_F(CreatePageTest, CreateActionRunsTheRoadWithTheFieldsOfThePage) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    ASSERT_NE(form->createPage(), nullptr);
    QAction* create = form->findChild<QAction*>(QStringLiteral("aCreateDrive"));
    ASSERT_NE(create, nullptr);
    // Disabled while the page is still empty: there is no image path and no password.
    EXPECT_FALSE(create->isEnabled());
    const QString path = q(dir / "images" / "page.img");
    fillPasswordImage(*form, path);
    EXPECT_TRUE(create->isEnabled());
    // the proposed size for a folder with more than 10 MB free
    EXPECT_EQ(w<QSpinBox>(*form, "eSize")->value(), 10);
    EXPECT_EQ(w<QComboBox>(*form, "cbSize")->currentIndex(), 1);
    // a mismatch disables the action
    w<QLineEdit>(*form, "ePasswordConfirm")->setText("other");
    // Any mismatch between password and confirmation turns the action off at once.
    EXPECT_FALSE(create->isEnabled());
    w<QLineEdit>(*form, "ePasswordConfirm")->setText(QString::fromUtf8("Paßwort"));

    prompter.queueMessage(MessageResult::Ok);  // will be formatted
    prompter.queueMessage(MessageResult::Ok);  // created
    const QString held = w<QLineEdit>(*form, "ePassword")->text();  // shares the entry's buffer
    // With the drive free, trigger() returns with the road finished, which the checks below rely
    // on. A busy drive instead leaves the format timer polling, as the next test shows.
    create->trigger();
    EXPECT_NE(held, QString::fromUtf8("Paßwort"));  // overwritten in place by the page reset
    EXPECT_EQ(lib->count("CreateCryptDrive"), 1);
    // Indices 2, 5 and 6 line up with size, algorithm and password in CreateCryptDrive's parameter
    // list. 10 << 20 is 10485760 bytes, the 10 MB proposed above.
    const auto& call = *std::find_if(lib->calls().begin(), lib->calls().end(),
                                     [](const auto& c) { return c.name == "CreateCryptDrive"; });
    EXPECT_EQ(call.args[2], QString::number(10 << 20));
    EXPECT_EQ(call.args[5], "2");
    EXPECT_EQ(call.args[6], QString::fromUtf8("Paßwort"));
    EXPECT_TRUE(fs::exists(dir / "images" / "page.img"));
    // One auto-mount entry for the new image and exactly one save of the list.
    ASSERT_EQ(autoMount.entries.size(), 1u);
    EXPECT_EQ(autoMount.entries[0].imagePath(), path);
    EXPECT_EQ(autoMount.saves, 1);
    // Nothing is left waiting once the road is done.
    EXPECT_FALSE(form->createBusy());
    EXPECT_TRUE(w<QLineEdit>(*form, "eImage")->text().isEmpty());  // the page was reset
    EXPECT_TRUE(w<QLineEdit>(*form, "ePassword")->text().isEmpty());
}

// While lib->busy is set the release keeps failing, so after the formatting notice the page polls
// with its format timer. After kAttemptsBeforeOffer failures it asks whether to keep waiting.
TEST_F(CreatePageTest, BusyDriveOffersToStopWaiting) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    lib->busy = true;
    fillPasswordImage(*form, q(dir / "images" / "busy.img"));
    prompter.queueMessage(MessageResult::Ok);  // will be formatted
    form->findChild<QAction*>(QStringLiteral("aCreateDrive"))->trigger();
    // The timer is active only while the road waits on the busy drive.
    QTimer* timer = form->createPage()->formatTimer();
    ASSERT_TRUE(timer->isActive());
    EXPECT_TRUE(form->createBusy());
    // Shortened from its normal interval so the polls and offers arrive within waitUntil's time.
    timer->setInterval(5);
    prompter.queueMessage(MessageResult::Yes);  // keep waiting once
    // The second message is the first offer to stop waiting; the first was the formatting notice.
    ASSERT_TRUE(testing_support::waitUntil([&] { return prompter.messages.size() == size_t(2); }));
    EXPECT_TRUE(prompter.messages[1].text.contains(QStringLiteral("still in use")));
    prompter.queueMessage(MessageResult::No);   // stop
    prompter.queueMessage(MessageResult::Ok);   // stays mounted
    prompter.queueMessage(MessageResult::Ok);   // created
    // After No the road still ends as Created, even though the drive was never released, and the
    // image file stays.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !form->createBusy(); }));
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(form->createPage()->road().result(), app::CreationRoad::Result::Created);
    // Two rounds of kAttemptsBeforeOffer polls: one before the Yes answer and one before the No.
    EXPECT_EQ(lib->count("UnmountDrive"), ui::CreatePage::kAttemptsBeforeOffer * 2);
    EXPECT_TRUE(fs::exists(dir / "images" / "busy.img"));
}

// Calls the window's registered callbacks by hand and samples the status bar in between, so no
// library run is needed.
TEST_F(CreatePageTest, ProgressCallbacksShowTheRunInTheStatusBar) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    form->show();
    auto* bar = w<QProgressBar>(*form, "pbFormatProgress");
    bool seenVisible = false;
    int seenValue = -1;
    QString seenStatus;
    // The window registered these when its library was made; all three must be set.
    const auto& cb = lib->callbacks();
    ASSERT_TRUE(cb.onStart && cb.onProgress && cb.onFinish);
    cb.onStart(app::CryptMode::Decrypt, 1000);
    seenVisible = bar->isVisible();
    seenStatus = form->statusText(0);
    // 0x100 + 42 is 298, and 298 & 0xFF is 42, the value the bar then shows.
    cb.onProgress(0x100 + 42);  // only the low byte counts
    seenValue = bar->value();
    cb.onProgress(102);         // past 100 at the last chunk
    // 102 is shown as 100, so the bar never goes past its maximum.
    EXPECT_EQ(bar->value(), 100);
    cb.onFinish(false);
    EXPECT_TRUE(seenVisible);
    EXPECT_EQ(seenValue, 42);
    EXPECT_EQ(seenStatus, "Decrypting ...");
    // Finishing hides the bar and clears status field 0.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(form->statusText(0).isEmpty());
    form->hide();
}

// Fills the image dialog and presses OK (the target comes from the prompter's save answer).
uikit::DialogTestHook::Handler fillImageDialog(const QString& image, const QString& pw, int algorithmItem) {
    // The handler captures by value, so it still holds the texts after this function has returned.
    return [=](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("eImageFile"))->setText(image);
        d.findChild<QLineEdit*>(QStringLiteral("ePassword"))->setText(pw);
        d.findChild<QLineEdit*>(QStringLiteral("ePasswordConfirm"))->setText(pw);
        // A negative item leaves the encryption combo as the dialog set it.
        if (algorithmItem >= 0) d.findChild<QComboBox*>(QStringLiteral("cbEncryption"))->setCurrentIndex(algorithmItem);
        d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        // When OK did not close the dialog, for example after the in-place warning was answered
        // No, it is rejected so that exec returns and the test goes on.
        if (d.isVisible()) d.reject();
    };
}

TEST_F(CreatePageTest, ImageCommandsEncryptAndDecryptThroughTheMenu) {
    // The real library is needed: GetFileEncryption below reads the trailer that EncryptFile
    // really wrote.
    real = true;
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    const fs::path plain = dir / "images" / "plain.img", enc = dir / "images" / "enc.img", back = dir / "images" / "back.img";
    const create_test::Bytes data = create_test::pattern(200 * 1024, 8);
    create_test::writeFile(plain, data);
    {
        // AES-128 (item 2) chosen in the dialog
        uikit::ScopedDialogHandler h(fillImageDialog(q(plain), "menu pw", 2));
        // The save dialog's answer gives the target file; 0 is the filter index.
        prompter.queueSaveFile(app::FileAnswer{true, {q(enc)}, 0});
        prompter.queueMessage(MessageResult::Ok);
        form->findChild<QAction*>(QStringLiteral("aEncryptImage"))->trigger();
    }
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, app::MessageKind::Information) << prompter.messages[0].text.toStdString();
    // 3 matches algorithmOfItem(2), the AES-128 item chosen in the dialog.
    EXPECT_EQ(form->library()->GetFileEncryption(q(enc), std::string_view("menu pw")), 3);
    {
        uikit::ScopedDialogHandler h(fillImageDialog(q(enc), "menu pw", -1));
        prompter.queueSaveFile(app::FileAnswer{true, {q(back)}, 0});
        prompter.queueMessage(MessageResult::Ok);
        form->findChild<QAction*>(QStringLiteral("aDecryptImage"))->trigger();
    }
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(prompter.messages[1].kind, app::MessageKind::Information) << prompter.messages[1].text.toStdString();
    // Decrypting gives back the original 200 KiB, byte for byte.
    EXPECT_EQ(create_test::readFile(back), data);
    // the source keeps its trailer
    EXPECT_EQ(form->library()->GetFileEncryption(q(enc), std::string_view("menu pw")), 3);

    // in place: warned first; No keeps the dialog open and changes nothing
    const create_test::Bytes before = create_test::readFile(enc);
    {
        uikit::ScopedDialogHandler h(fillImageDialog(q(enc), "menu pw", -1));
        prompter.queueSaveFile(app::FileAnswer{true, {q(enc)}, 0});
        // No answers the in-place warning; the handler then rejects the still-open dialog.
        prompter.queueMessage(MessageResult::No);
        form->findChild<QAction*>(QStringLiteral("aDecryptImage"))->trigger();
    }
    EXPECT_TRUE(prompter.messages.back().text.contains(QStringLiteral("in place")));
    // The file is unchanged after the No.
    EXPECT_EQ(create_test::readFile(enc), before);

    // no algorithm: no password needed, the target still gets a trailer (algorithm 0)
    {
        uikit::ScopedDialogHandler h(fillImageDialog(q(plain), "", 0));
        prompter.queueSaveFile(app::FileAnswer{true, {q(dir / "images" / "none.img")}, 0});
        prompter.queueMessage(MessageResult::Ok);
        form->findChild<QAction*>(QStringLiteral("aEncryptImage"))->trigger();
    }
    // With no algorithm the target is the source plus a 16-byte trailer: 204800 + 16 = 204816
    // bytes.
    EXPECT_EQ(fs::file_size(dir / "images" / "none.img"), data.size() + 16);
}

TEST_F(CreatePageTest, WizardWalkedThroughItsPagesCreatesTheImage) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    ASSERT_NE(form->wizardPage(), nullptr);
    auto* box = w<uikit::TPageBox>(*form, "PageBox5");
    auto* forward = w<QPushButton>(*form, "btnWizForward");
    // The name of the wizard page shown now; the walk below records it after each Forward.
    auto shown = [&] { return box->ActivePage()->objectName(); };
    w<QPushButton>(*form, "btnWizard")->click();
    EXPECT_EQ(form->PageBox1()->ActivePage(), form->page(QStringLiteral("pWizardHome")));
    // The drive-image panel is the wizard's choice for a new image; emitting clicked stands for
    // the user's click.
    emit w<uikit::TGradientPanel>(*form, "pCreateDriveImage")->clicked();
    EXPECT_EQ(shown(), "pDestination");
    // Forward stays off until a destination is given.
    EXPECT_FALSE(forward->isEnabled());
    w<QLineEdit>(*form, "eImageDest")->setText(q(dir / "images" / "wizard.img"));
    ASSERT_TRUE(forward->isEnabled());
    std::vector<QString> walked{shown()};
    // At most 12 steps. The loop ends when Forward is hidden, which happens on the summary page
    // after seven clicks.
    for (int i = 0; i < 12 && !forward->isHidden(); ++i) {
        if (shown() == "pVolumeFormat") w<QComboBox>(*form, "cbFormat2")->setCurrentIndex(0);
        if (shown() == "pEncryptType") w<QRadioButton>(*form, "prbEncTypeNorm")->setChecked(true);
        if (shown() == "pPasswordEntry") {
            w<QLineEdit>(*form, "ePassword2")->setText("wizard pw");
            w<QLineEdit>(*form, "ePasswordConfirm2")->setText("wizard pw");
        }
        // Each page must let the user go on once its fields are filled; the trace names the page
        // that would not.
        ASSERT_TRUE(forward->isEnabled()) << shown().toStdString();
        forward->click();
        walked.push_back(shown());
    }
    // Password protection walks past the key file and certificate pages that the key-file walk
    // below includes.
    EXPECT_EQ(walked, (std::vector<QString>{"pDestination", "pVolumeSize", "pVolumeFormat", "pEncryption",
                                            "pEncryptType", "pPasswordEntry", "pDriveChar", "pCondense"}));
    // the summary lists the answers
    auto* summary = w<QTreeWidget>(*form, "lvCondense");
    ASSERT_NE(summary, nullptr);
    // Ten rows, one per answer, as the summary test below lists them.
    EXPECT_EQ(summary->topLevelItemCount(), 10);
    // Row 1, column 1, is the image file.
    EXPECT_EQ(summary->topLevelItem(1)->text(1), q(dir / "images" / "wizard.img"));
    auto* ready = w<QPushButton>(*form, "btnWizReady");
    ASSERT_FALSE(ready->isHidden());
    prompter.queueMessage(MessageResult::Ok);
    prompter.queueMessage(MessageResult::Ok);
    ready->click();
    ASSERT_EQ(lib->count("CreateCryptDrive"), 1);
    const auto& call = *std::find_if(lib->calls().begin(), lib->calls().end(),
                                     [](const auto& c) { return c.name == "CreateCryptDrive"; });
    EXPECT_EQ(call.args[2], QString::number(10 << 20));
    EXPECT_EQ(call.args[5], "4");  // "normal" strength: AES-192
    EXPECT_EQ(call.args[6], "wizard pw");
    EXPECT_TRUE(fs::exists(dir / "images" / "wizard.img"));
    // After creating, the wizard is back on its first page.
    EXPECT_EQ(shown(), "pWizard");
}

// The wizard's summary: each row's caption is the text of its role, and the drive letter
// and start program are named as their lists name them ("automatic" for any letter is not
// a "no"), in both languages.
// The summary page's heading as the language files should give it.
QString language_heading(int language) {
    // 1033 gives the English heading and any other value the German one; only 1033 and 1031 are
    // passed in these tests.
    return language == 1033 ? QStringLiteral("Summary of your answers") : QString::fromUtf8("Ihre Angaben im Überblick");
}

// The wizard's choice and option panels stand out in bold, in the window's text colour,
// while the mouse is over them, and are plain again when it has left.
TEST_F(CreatePageTest, WizardPanelsTurnBoldUnderTheMouse) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    // A fixed size, so the panels have room and the mouse positions fall inside them.
    form->resize(1000, 760);
    form->show();
    // Hover needs a mapped window; mouse moves sent before it is exposed would not reach the
    // panels.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    w<QPushButton>(*form, "btnWizard")->click();
    auto* box = w<uikit::TPageBox>(*form, "PageBox5");
    auto* iso = w<uikit::TGradientPanel>(*form, "pCreateISOImage");
    auto* drive = w<uikit::TGradientPanel>(*form, "pCreateDriveImage");
    auto* hint = w<uikit::TGradientPanel>(*form, "pCreateDriveImageHint");
    // Moves to the centre of a widget. Moving on to another widget is how "left" is produced here;
    // no leave event is sent by hand.
    auto over = [](QWidget* x) { QTest::mouseMove(x, QPoint(x->width() / 2, x->height() / 2)); };
    auto bold = [](QWidget* x) { return x->font().bold(); };
    EXPECT_FALSE(bold(iso));
    over(iso);
    EXPECT_TRUE(bold(iso));
    // While bold, the panel's font colour is the palette's window text colour.
    EXPECT_EQ(iso->FontColor(), iso->palette().color(QPalette::WindowText));
    over(drive);
    EXPECT_FALSE(bold(iso)) << "plain again once the mouse left";
    EXPECT_TRUE(bold(drive));
    over(hint);
    EXPECT_FALSE(bold(drive));
    // The hint panel is not a choice, so it never turns bold.
    EXPECT_FALSE(bold(hint)) << "a hint is no choice";
    // an option of a later page: the strength of the encryption
    box->setActivePage(form->findChild<uikit::TPagePanel*>(QStringLiteral("pEncryptType")));
    auto* high = w<QRadioButton>(*form, "prbEncTypeHi");
    auto* norm = w<QRadioButton>(*form, "prbEncTypeNorm");
    ASSERT_TRUE(high->isVisible());
    over(high);
    EXPECT_TRUE(bold(high));
    over(norm);
    EXPECT_FALSE(bold(high));
    EXPECT_TRUE(bold(norm));
    form->hide();
}

TEST_F(CreatePageTest, WizardSummaryShowsItsCaptionsAndTheChosenLetter) {
    struct Case {
        int language;
        int letterItem;  // 0: any letter
    };
    // Letter item 0 is the any-letter choice and item 3 shows F:, as asserted below; 1031 is the
    // German case.
    for (const Case& c : {Case{1033, 0}, Case{1033, 3}, Case{1031, 0}}) {
        SCOPED_TRACE(std::to_string(c.language) + " letter item " + std::to_string(c.letterItem));
        // Loads that language's texts into ctx before the window is made, so the window reads
        // them.
        testprog::useProgramFolder(dir, ctx, c.language);
        // A fresh prompter, so asks and queued answers from the previous case do not carry over.
        prompter = {};
        auto window = makeForm();
        ui::TMainForm* form = &window->form();
        // A text by id from the language loaded for this case.
        const auto t = [&](int id) { return ctx.texts.text(id); };
        auto* forward = w<QPushButton>(*form, "btnWizForward");
        w<QPushButton>(*form, "btnWizard")->click();
        emit w<uikit::TGradientPanel>(*form, "pCreateDriveImage")->clicked();
        w<QLineEdit>(*form, "eImageDest")->setText(q(dir / "images" / "summary.img"));
        // The same bounded walk to the summary page as above; only the drive letter item differs
        // between cases.
        for (int i = 0; i < 12 && !forward->isHidden(); ++i) {
            const QString page = form->findChild<uikit::TPageBox*>(QStringLiteral("PageBox5"))->ActivePage()->objectName();
            if (page == "pVolumeFormat") w<QComboBox>(*form, "cbFormat2")->setCurrentIndex(0);
            if (page == "pPasswordEntry") {
                w<QLineEdit>(*form, "ePassword2")->setText("wizard pw");
                w<QLineEdit>(*form, "ePasswordConfirm2")->setText("wizard pw");
            }
            if (page == "pDriveChar") w<QComboBox>(*form, "cbDriveLetter2")->setCurrentIndex(c.letterItem);
            forward->click();
        }
        auto* summary = w<QTreeWidget>(*form, "lvCondense");
        ASSERT_EQ(summary->topLevelItemCount(), 10);
        std::vector<std::pair<QString, QString>> rows;
        for (int i = 0; i < summary->topLevelItemCount(); ++i)
            rows.emplace_back(summary->topLevelItem(i)->text(0), summary->topLevelItem(i)->text(1));
        auto* letters = w<QComboBox>(*form, "cbDriveLetter2");
        // t(256) is the letter list's text for any letter; item 3 must read F:.
        const QString letter = c.letterItem == 0 ? t(256) : QStringLiteral("F:");
        ASSERT_EQ(letters->itemText(c.letterItem), letter);
        const std::vector<std::pair<QString, QString>> expected{
            {t(645), t(644)},                                   // kind: a disk image
            {t(647), q(dir / "images" / "summary.img")},        // image file
            {t(648), QStringLiteral("10MB")},                   // size
            {t(650), t(649)},                                   // file system: not formatted
            {t(654), t(653)},                                   // encryption: yes
            {t(655), w<QComboBox>(*form, "cbEncryption")->itemText(4)},
            {t(658), t(656)},                                   // protection: password
            {t(663), letter},                                   // drive letter
            {t(664), form->page(QStringLiteral("pWizardHome"))->findChild<QComboBox*>(QStringLiteral("cbStartFile"))->itemText(0)},
            {t(665), t(652)},                                   // not mounted at start
        };
        EXPECT_EQ(rows, expected);
        // the page's heading and closing line speak of the summary, not of another page
        auto* top = w<uikit::TGradientPanel>(*form, "pCondenseTop");
        auto* bottom = w<uikit::TGradientPanel>(*form, "pCondenseBottom");
        EXPECT_EQ(top->Caption(), t(384));
        EXPECT_EQ(bottom->Caption(), t(641));
        EXPECT_EQ(top->Caption(), language_heading(c.language));
        // The letter row never shows text 652, the not-mounted answer of the last row, even for
        // any letter.
        EXPECT_NE(rows[7].second, t(652));
        // No caption and no value may be empty, in either language.
        for (const auto& [caption, value] : rows) EXPECT_FALSE(caption.isEmpty() || value.isEmpty()) << caption.toStdString();
    }
}

TEST_F(CreatePageTest, DiscReadingShowsItsProgressOnTheWizardsDiscPage) {
    // Seed 5 gives this test's disc pattern, which the image is compared with below.
    const fs::path disc = discInDriveR(5);
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    auto* iso = w<QCheckBox>(*form, "cbCreateISOImage");
    // The ISO box is enabled because drive R is known as a CD drive.
    ASSERT_TRUE(iso->isEnabled());
    iso->setChecked(true);
    // The CD list holds exactly drive R.
    EXPECT_EQ(w<QComboBox>(*form, "cbCDDrive")->count(), 1);
    w<QLineEdit>(*form, "eImage")->setText(q(dir / "images" / "disc.img"));
    // Item 0: no algorithm, so the image gets the disc's bytes with no trailer.
    w<QComboBox>(*form, "cbEncryption")->setCurrentIndex(0);
    QString page, status, progress;
    int bar = -1;
    // Runs in the middle of EncryptFile and records what the user sees while the disc is read.
    lib->atHalf = [&] {
        page = w<uikit::TPageBox>(*form, "PageBox5")->ActivePage()->objectName();
        status = form->statusText(0);
        progress = w<QLabel>(*form, "lProgress2")->text();
        bar = w<QProgressBar>(*form, "QProgressBar1")->value();
    };
    prompter.queueMessage(MessageResult::Ok);  // created
    // the disc prompt closes by itself: the ISO file standing in is a disc in the drive
    form->findChild<QAction*>(QStringLiteral("aCreateDrive"))->trigger();
    // During reading the wizard box shows its CD page and the main box the wizard home.
    EXPECT_EQ(page, "pCreateCD");
    EXPECT_EQ(form->PageBox1()->ActivePage(), form->page(QStringLiteral("pWizardHome")));
    EXPECT_EQ(status, "Reading and encrypting the CD ...");  // not the plain "Encrypting ..."

    // The time label is filled from the progress, and the bar holds the 50 of the half-way
    // callback.
    EXPECT_TRUE(progress.startsWith(QStringLiteral("Time left"))) << progress.toStdString();
    EXPECT_EQ(bar, 50);
    // a plain ISO: the disc's bytes, no trailer; the wizard is back on its choice page
    EXPECT_EQ(create_test::readFile(dir / "images" / "disc.img"), create_test::readFile(disc));
    EXPECT_EQ(w<uikit::TPageBox>(*form, "PageBox5")->ActivePage()->objectName(), "pWizard");
    ASSERT_EQ(autoMount.entries.size(), 1u);
    // The entry of a disc image carries the CD-ROM flag.
    EXPECT_EQ(autoMount.entries[0].flags & app::amCdRom, app::amCdRom);
}

TEST_F(CreatePageTest, NewImagePathFromTheSaveDialog) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    // the extension follows the filter; the wizard's button fills its own field
    prompter.queueSaveFile(app::FileAnswer{true, {q(dir / "images" / "a.bin")}, 0});
    // Filter 0 is the image filter: a.bin becomes a.img, its extension replaced.
    w<QPushButton>(*form, "btnNewImage")->click();
    EXPECT_EQ(w<QLineEdit>(*form, "eImage")->text(), q(dir / "images" / "a.img"));
    // Filter 1 gives .iso, appended to a name without an extension.
    prompter.queueSaveFile(app::FileAnswer{true, {q(dir / "images" / "b")}, 1});
    w<QPushButton>(*form, "btnSelectImage")->click();
    // The wizard's button writes its own field, eImageDest, not the page's eImage.
    EXPECT_EQ(w<QLineEdit>(*form, "eImageDest")->text(), q(dir / "images" / "b.iso"));
    // an existing file is refused and not taken
    create_test::writeFile(dir / "images" / "old.img", {1});
    prompter.queueSaveFile(app::FileAnswer{true, {q(dir / "images" / "old.img")}, 0});
    // Ok closes the message about the existing file.
    prompter.queueMessage(MessageResult::Ok);
    w<QPushButton>(*form, "btnNewImage")->click();
    // eImage still holds a.img from the first pick.
    EXPECT_EQ(w<QLineEdit>(*form, "eImage")->text(), q(dir / "images" / "a.img"));
    EXPECT_EQ(prompter.messages.back().text,
              "The file " + q(dir / "images" / "old.img") + " already exists. Nothing has been written.");
}

TEST_F(CreatePageTest, CreateCommandOpensTheWizardWhenItIsAlwaysWanted) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    auto* always = w<QCheckBox>(*form, "cbAlwaysUseWizard");
    // aCreateDrives is the drives menu command, not the page's aCreateDrive action.
    QAction* create = form->findChild<QAction*>(QStringLiteral("aCreateDrives"));
    always->setChecked(true);
    create->trigger();
    // With the box checked, the command opens the wizard home on its choice page.
    EXPECT_EQ(form->PageBox1()->ActivePage(), form->page(QStringLiteral("pWizardHome")));
    EXPECT_EQ(w<uikit::TPageBox>(*form, "PageBox5")->ActivePage()->objectName(), "pWizard");
    always->setChecked(false);
    create->trigger();
    // Unchecked, it opens the page with the fields.
    EXPECT_EQ(form->PageBox1()->ActivePage(), form->page(QStringLiteral("pAddDrives")));
}

// The context with the fake certificate service in it (for the forms below, which are
// made with it).
app::Services withCertificates(app::Services given, FakeCertificateService& certificates) {
    // Services are taken by value, so the fixture's given stays without certificates; only the
    // returned copy points at the fake.
    given.certificates = &certificates;
    return given;
}

// A key-protected image is created only after the certificate button's dialog was
// completed: the dialog is asked before anything is made, its kind follows the
// extra-password box, and what it holds is what the certificate step receives.
TEST_F(CreatePageTest, KeyProtectedImageAsksTheCertificateDialogFirst) {
    // the certificate hint before the dialog: answered, left on
    int hints = 0;
    // the certificate dialog, answered by each case
    std::function<void(ui::TCertificateDlg&)> answerCertificate;
    // One handler for every modal dialog of the test. Hint windows (TKeyMsg) are counted and
    // confirmed; a certificate dialog goes to the current case's answer while one is set.
    uikit::ScopedDialogHandler hint([&](QDialog& d) {
        if (auto* h = qobject_cast<uikit::TKeyMsg*>(&d)) {
            ++hints;
            h->okButton()->click();
        } else if (auto* c = qobject_cast<ui::TCertificateDlg*>(&d); c && answerCertificate) {
            answerCertificate(*c);
        }
    });
    struct Case {
        const char* name;
        bool extraBox;  // the page's "extra password" box
        bool ok;        // OK or Cancel in the dialog
    };
    // Cancel with the extra box on, then OK with and without it, so the dialog's kind and the
    // handed-over key password are checked both ways.
    const Case cases[] = {{"cancel", true, false}, {"with-extra", true, true}, {"without-extra", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter = {};
        certificates.created.clear();  // what this case's window hands over
        // A window for each case, with the certificate fake in its services.
        testprog::TestWindow formWindow(ctx, withCertificates(given, certificates));
        ui::TMainForm& form = formWindow.form();
        form.FormCreate();
        const fs::path image = dir / "images" / (std::string(c.name) + ".img");
        const fs::path keyFile = dir / "images" / (std::string(c.name) + ".swk");
        const fs::path copy = dir / "images" / (std::string(c.name) + ".swc");
        w<QLineEdit>(form, "eImage")->setText(q(image));
        w<QComboBox>(form, "cbEncryption")->setCurrentIndex(4);
        w<QComboBox>(form, "cbFormat")->setCurrentIndex(0);
        // Key protection: the image is opened with a key file and needs the certificate dialog
        // before it can be created.
        w<QRadioButton>(form, "rbKey")->setChecked(true);
        w<QLineEdit>(form, "eKeyFile")->setText(q(keyFile));
        w<QLineEdit>(form, "eCertificateName")->setText(QStringLiteral("Cert"));
        w<QCheckBox>(form, "cbExtraPassword")->setChecked(c.extraBox);
        QAction* create = form.findChild<QAction*>(QStringLiteral("aCreateDrive"));
        auto* certificate = w<QPushButton>(form, "btnCreateCertificate");
        EXPECT_FALSE(create->isEnabled());  // not before the certificate's dialog
        ASSERT_TRUE(certificate->isEnabled());
        hints = 0;

        int shown = 0;
        bool keyFields = false;
        int callsWhenShown = -1;
        // Records how often the dialog was shown, whether it showed the key password fields, and
        // how many random draws and drive creations had happened by then. It then fills copy place
        // and passwords and presses OK or Cancel.
        answerCertificate = [&](ui::TCertificateDlg& dlg) {
            auto* d = &dlg;
            ++shown;
            keyFields = d->keyPasswordShown();
            // Both counts are added; zero proves that nothing was drawn or made before the dialog.
            callsWhenShown = lib->count("GetRandomPswd") + lib->count("CreateCryptDrive");
            auto set = [&](const char* n, const char* t) { d->findChild<QLineEdit*>(QString::fromLatin1(n))->setText(t); };
            set("eCertificateCopy", copy.c_str());
            set("ePassword", "copy pw");
            set("ePasswordConfirm", "copy pw");
            set("eKeyPassword", "key pw");
            set("eKeyPasswordConfirm", "key pw");
            d->findChild<QPushButton*>(QString::fromLatin1(c.ok ? "btnOK" : "btnCancel"))->click();
        };
        QTest::mouseClick(certificate, Qt::LeftButton);
        // The certificate hint comes first and is confirmed, then the dialog opens once.
        EXPECT_EQ(hints, 1);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(create->isEnabled(), c.ok);
        EXPECT_EQ(certificate->isEnabled(), !c.ok);  // made: nothing more to make
        if (c.ok) {
            // a changed key file needs the dialog again; the same file once more makes it ready
            auto* keyField = w<QLineEdit>(form, "eKeyFile");
            // Any change of the key file makes the completed dialog count for nothing.
            keyField->setText(q(keyFile) + QStringLiteral(".other"));
            EXPECT_FALSE(create->isEnabled());
            EXPECT_TRUE(certificate->isEnabled());
            keyField->setText(q(keyFile));
            // After the path is set back, a second click opens the dialog again, answered by the
            // same case; shown becomes 2.
            QTest::mouseClick(certificate, Qt::LeftButton);
            EXPECT_EQ(shown, 2);
            EXPECT_TRUE(create->isEnabled());
            prompter.queueMessage(MessageResult::Ok);  // will be formatted
            prompter.queueMessage(MessageResult::Ok);  // created
        }
        const int shownBefore = shown;
        create->trigger();
        // Cleared so that no later dialog is answered with this case's locals.
        answerCertificate = nullptr;
        EXPECT_EQ(shown, shownBefore);  // the create action asks nothing more
        EXPECT_EQ(keyFields, c.extraBox);  // the dialog's kind follows the box
        EXPECT_EQ(callsWhenShown, 0);      // asked before anything was made
        EXPECT_FALSE(form.createBusy());
        // The dialog object stays a child of the form after it closes, so its fields can be
        // checked for being wiped.
        auto* d = form.findChild<ui::TCertificateDlg*>();
        ASSERT_NE(d, nullptr);
        // the dialog's texts do not outlive the run
        EXPECT_TRUE(d->copyPath().isEmpty());
        EXPECT_TRUE(d->copyPassword().empty());
        EXPECT_TRUE(d->keyPassword().empty());
        // Cancelled: create stays disabled, so triggering it makes nothing. There are no library
        // calls, no messages, no files and no auto-mount entries.
        if (!c.ok) {
            EXPECT_TRUE(certificates.created.empty());
            for (const char* call : {"GetRandomPswd", "CreateCryptDrive", "CreateDrive", "UnmountDrive"})
                EXPECT_EQ(lib->count(call), 0) << call;
            EXPECT_TRUE(prompter.messages.empty());
            EXPECT_FALSE(fs::exists(image));
            EXPECT_FALSE(fs::exists(keyFile));
            EXPECT_TRUE(autoMount.entries.empty());
            EXPECT_EQ(w<QLineEdit>(form, "eImage")->text(), q(image));  // the page keeps its input
            continue;
        }
        // what the certificate step receives: the key file, the extra password, and the
        // certificate dialog's copy place and password
        ASSERT_EQ(certificates.created.size(), 1u);
        EXPECT_EQ(certificates.created[0].fileName, q(keyFile));
        EXPECT_EQ(certificates.created[0].copyPath, q(copy));
        EXPECT_EQ(certificates.created[0].copyPassword, "copy pw");
        // The key password is handed over only when the extra box was on; without it the
        // certificate gets none.
        EXPECT_EQ(certificates.created[0].extraPassword, c.extraBox ? std::optional<std::string>("key pw") : std::nullopt);
        EXPECT_EQ(lib->count("CreateCryptDrive"), 1);
        EXPECT_TRUE(fs::exists(image));
        EXPECT_EQ(prompter.messages.size(), 2u);
    }
}

// The CD prompt's texts.
const app::TextService& cdTexts() {
    // Static, so one text service serves both dialog tests and outlives each dialog made from it.
    static app::TextService texts;
    // The comma expression runs setTexts once, on the first call, as the initializer of a static
    // bool.
    static const bool made = (texts.setTexts([](int id) {
        switch (id) {
            case 584: return QStringLiteral("Insert a CD");
            // %s takes the drive letter: R gives "Please insert a CD into drive R."
            case 585: return QStringLiteral("Please insert a CD into drive %s.");
            case 501: return QStringLiteral("Cancel");
            default: return QString();
        }
    }, 1033), true);
    (void)made;
    return texts;
}

TEST(CdInsertDialog, WaitsForTheDiscAndClosesWhenItArrives) {
    ui::TCDInsertDlg dlg(cdTexts());
    int asked = 0;
    int askedWhileAbsent = -1;
    bool visibleWhileAbsent = false;
    QString title, message, cancel;
    bool anyOk = false;
    // Runs once the dialog's own event loop has started, so its texts and buttons are read while
    // it is shown.
    QTimer::singleShot(0, &dlg, [&] {
        title = dlg.windowTitle();
        message = dlg.findChild<QLabel*>(QStringLiteral("pMessage"))->text();
        cancel = dlg.findChild<QPushButton*>(QStringLiteral("btnCancel"))->text();
        // Any button other than Cancel sets anyOk.
        for (auto* b : dlg.findChildren<QPushButton*>()) anyOk = anyOk || b->objectName() != "btnCancel";
    });
    // no disc for three polls: the prompt stays and keeps asking; the fourth finds one
    EXPECT_TRUE(dlg.Execute('R', [&] {
        // Polls 1 to 3 find no disc; the fourth returns true and records that the dialog was
        // visible at that point.
        if (++asked <= 3) return false;
        visibleWhileAbsent = dlg.isVisible();
        askedWhileAbsent = asked - 1;
        return true;
    }));
    EXPECT_EQ(title, "Insert a CD");
    EXPECT_EQ(message, "Please insert a CD into drive R.");
    EXPECT_EQ(cancel, "Cancel");
    EXPECT_FALSE(anyOk);  // Cancel is its only button
    EXPECT_TRUE(visibleWhileAbsent);
    EXPECT_GE(askedWhileAbsent, 3);
    // With this poll function asked ends at 4 and askedWhileAbsent at 3.
    EXPECT_EQ(asked, askedWhileAbsent + 1);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(CdInsertDialog, CancelEndsThePromptWithoutADisc) {
    ui::TCDInsertDlg dlg(cdTexts());
    int asked = 0;
    // Fires after two poll intervals plus 50 ms, so at least one poll has run before Cancel is
    // pressed.
    QTimer::singleShot(2 * ui::TCDInsertDlg::kPollMilliseconds + 50, &dlg,
                       [&] { dlg.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click(); });
    // Execute returns false on Cancel; this poll never finds a disc.
    EXPECT_FALSE(dlg.Execute('E', [&] {
        ++asked;
        return false;
    }));
    EXPECT_GE(asked, 1);
}

TEST_F(CreatePageTest, CancelledCdPromptMakesNothingAndADiscArrivingGoesOn) {
    const fs::path disc = discInDriveR(6);
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    // The same window runs twice: first the prompt is cancelled, then a disc arrives while it is
    // shown.
    for (bool arrives : {false, true}) {
        SCOPED_TRACE(arrives);
        const fs::path image = dir / "images" / (arrives ? "arrived.img" : "cancelled.img");
        w<QCheckBox>(*form, "cbCreateISOImage")->setChecked(true);
        w<QLineEdit>(*form, "eImage")->setText(q(image));
        w<QComboBox>(*form, "cbEncryption")->setCurrentIndex(0);
        bool present = false;
        std::vector<fs::path> asked;
        // Replaces the page's disc check, records each device it is asked about and answers with
        // present.
        form->createPage()->mediaPresent = [&](const fs::path& device) {
            asked.push_back(device);
            return present;
        };
        QString prompt;
        // After three poll intervals the prompt is open. It either marks the disc present, which
        // the next poll finds, or presses Cancel.
        QTimer::singleShot(3 * ui::TCDInsertDlg::kPollMilliseconds, form->window(), [&] {
            auto* d = form->findChild<ui::TCDInsertDlg*>();
            ASSERT_NE(d, nullptr);
            prompt = d->findChild<QLabel*>(QStringLiteral("pMessage"))->text();
            if (arrives) present = true;
            else d->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        });
        if (arrives) prompter.queueMessage(MessageResult::Ok);  // created
        form->findChild<QAction*>(QStringLiteral("aCreateDrive"))->trigger();
        EXPECT_EQ(prompt, "Please insert a CD into drive R.");
        ASSERT_FALSE(asked.empty());
        // The device asked about is the ISO file standing in for drive R.
        EXPECT_EQ(asked.front(), disc);
        // The window and its library are shared by both passes, so the count is 0 after the cancel
        // and 1 in total after the arrival.
        EXPECT_EQ(lib->count("EncryptFile"), arrives ? 1 : 0);
        EXPECT_EQ(fs::exists(image), arrives);
        EXPECT_EQ(autoMount.entries.size(), arrives ? 1u : 0u);
        EXPECT_FALSE(form->createBusy());
    }
    // The cancelled pass showed no message at all.
    EXPECT_EQ(prompter.messages.size(), 1u);  // only "created"
}

// The search path while a window is made: one folder, with the two formatters (files that
// are never run here) or without them. The path before comes back at the end.
class ScopedFormatterPath {
public:
    // Creates the folder and removes any formatter files from an earlier use, then writes them
    // again only when wanted. Each one is a shell script that exits with 1 and that the owner may
    // run.
    ScopedFormatterPath(const fs::path& folder, bool withFormatters) {
        fs::create_directories(folder);
        for (const char* name : {"mkfs.fat", "mkntfs"}) {
            const fs::path tool = folder / name;
            fs::remove(tool);
            if (!withFormatters) continue;
            std::ofstream(tool) << "#!/bin/sh\nexit 1\n";
            fs::permissions(tool, fs::perms::owner_all);
        }
        // Keeps the old PATH to restore it; when there was none, it is unset again on destruction.
        if (const char* old = std::getenv("PATH")) old_ = old;
        ::setenv("PATH", folder.c_str(), 1);
    }
    ~ScopedFormatterPath() {
        // Puts back the PATH that was there before the constructor ran.
        if (old_) ::setenv("PATH", old_->c_str(), 1);
        else ::unsetenv("PATH");
    }
    // A copy would restore PATH a second time.
    ScopedFormatterPath(const ScopedFormatterPath&) = delete;
    ScopedFormatterPath& operator=(const ScopedFormatterPath&) = delete;

private:
    // Empty when PATH was not set at all.
    std::optional<std::string> old_;
};

TEST_F(CreatePageTest, WithoutFormattersTheFormatChoiceIsHiddenAndNothingIsFormatted) {
    for (bool formatters : {true, false}) {
        SCOPED_TRACE(formatters);
        prompter = {};
        // The window is made without FormCreate, so the path can be set only around FormCreate,
        // where the formatters are looked for.
        auto window = std::make_unique<testprog::TestWindow>(ctx, given);
        ui::TMainForm* form = &window->form();
        {
            ScopedFormatterPath path(dir / "search-path", formatters);
            form->FormCreate();
        }
        // The format and label widgets are hidden exactly when no formatter was found.
        for (const char* n : {"lFormat", "cbFormat", "lLabel", "eLabel"})
            EXPECT_EQ(w<QWidget>(*form, n)->isHidden(), !formatters) << n;
        if (formatters) continue;
        // the page's request and one made elsewhere (the wizard's) both go unformatted
        fillPasswordImage(*form, q(dir / "images" / "unformatted.img"));
        // Choosing a file system anyway still gives a request with format 0.
        w<QComboBox>(*form, "cbFormat")->setCurrentIndex(1);
        EXPECT_EQ(form->createPage()->request().formatIndex, 0);
        prompter.queueMessage(MessageResult::Ok);  // will be formatted
        prompter.queueMessage(MessageResult::Ok);  // created
        form->findChild<QAction*>(QStringLiteral("aCreateDrive"))->trigger();
        EXPECT_EQ(form->createPage()->road().result(), app::CreationRoad::Result::Created);
        // A request made by hand, like the wizard's, with format 1 and 1 MiB; runRequest also ends
        // it as Created.
        app::CreateRequest r;
        r.imagePath = q(dir / "images" / "wizard-unformatted.img");
        r.encryptionIndex = 4;
        r.formatIndex = 1;
        r.size = 1 << 20;
        r.password = app::Secret("pw");
        prompter.queueMessage(MessageResult::Ok);
        prompter.queueMessage(MessageResult::Ok);
        form->createPage()->runRequest(std::move(r));
        EXPECT_EQ(form->createPage()->road().result(), app::CreationRoad::Result::Created);
        // Four messages, two for each creation; 1 and 3 are the "created" messages, both
        // informational.
        ASSERT_EQ(prompter.messages.size(), 4u);
        EXPECT_EQ(prompter.messages[1].kind, app::MessageKind::Information);
        EXPECT_EQ(prompter.messages[3].kind, app::MessageKind::Information);
    }
}

// The texts of the message boxes shown while f runs (each answered by closing it).
std::vector<QString> hintsShownBy(const std::function<void()>& f) {
    std::vector<QString> texts;
    // Every modal dialog is recorded and rejected. A dialog that is not a TAMessageDialog adds an
    // empty text, so the count still matches the clicks.
    uikit::ScopedDialogHandler h([&](QDialog& d) {
        auto* box = qobject_cast<uikit::TAMessageDialog*>(&d);
        texts.push_back(box ? box->text() : QString());
        d.reject();
    });
    f();
    return texts;
}

TEST_F(CreatePageTest, PasswordMarksShowQualityAndMismatchForTheirOwnPassword) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    const QString weak = QStringLiteral("abc"), strong = QStringLiteral("Kx9#mQ2!vL7$wR4&");
    // The quality ratings are checked first, so the colours asserted below are known.
    ASSERT_EQ(common::PasswordQualityColor("abc"), common::kQualityRed);
    ASSERT_EQ(common::PasswordQualityColor(strong.toStdString()), common::kQualityGreen);
    fillPasswordImage(*form, q(dir / "images" / "marks.img"));
    auto* pw = w<QLineEdit>(*form, "ePassword");
    auto* confirm = w<QLineEdit>(*form, "ePasswordConfirm");
    auto* quality = w<ui::ClickLabel>(*form, "iShortWarning1");
    auto* shape = w<QLabel>(*form, "pShortWarning1");
    auto* mismatch = w<ui::ClickLabel>(*form, "iWarning");
    pw->setText(weak);
    confirm->setText(weak);
    EXPECT_FALSE(quality->isHidden());
    EXPECT_FALSE(shape->isHidden());
    // The shape's style sheet carries the red of a weak password.
    EXPECT_TRUE(shape->styleSheet().contains(ui::ColourOf(common::kQualityRed).name())) << shape->styleSheet().toStdString();
    EXPECT_TRUE(mismatch->isHidden());
    confirm->setText(QStringLiteral("abd"));
    EXPECT_FALSE(mismatch->isHidden());
    // A mismatch also disables the create action.
    EXPECT_FALSE(form->findChild<QAction*>(QStringLiteral("aCreateDrive"))->isEnabled());
    pw->clear();
    // With the password emptied the quality marks go, but the mismatch mark stays: the
    // confirmation still holds "abd".
    EXPECT_TRUE(quality->isHidden());
    EXPECT_TRUE(shape->isHidden());
    EXPECT_FALSE(mismatch->isHidden());
    // no algorithm: no password wanted, no mismatch
    w<QComboBox>(*form, "cbEncryption")->setCurrentIndex(0);
    EXPECT_TRUE(mismatch->isHidden());
    // Back to item 4 for the rest of the test.
    w<QComboBox>(*form, "cbEncryption")->setCurrentIndex(4);

    // the hints: the page's weak password, the wizard's strong one, each from its own mark
    pw->setText(weak);
    confirm->setText(QStringLiteral("x"));
    w<QLineEdit>(*form, "ePassword2")->setText(strong);
    w<QLineEdit>(*form, "ePasswordConfirm2")->setText(strong);
    auto* quality2 = w<ui::ClickLabel>(*form, "iShortWarning2");
    EXPECT_FALSE(quality2->isHidden());
    EXPECT_TRUE(w<ui::ClickLabel>(*form, "iWarning2")->isHidden());
    EXPECT_TRUE(w<ui::ClickLabel>(*form, "iShortWarning3")->isHidden());  // nothing entered there
    // The third mismatch mark shows although nothing was typed on its page.
    EXPECT_FALSE(w<ui::ClickLabel>(*form, "iWarning3")->isHidden());
    // Each click opens one message box, so four clicks give four texts, in order.
    auto shown = hintsShownBy([&] {
        emit quality->clicked();
        emit quality2->clicked();
        emit mismatch->clicked();
        emit w<ui::ClickLabel>(*form, "iWarning3")->clicked();
    });
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("too weak"))) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].contains(QStringLiteral("is strong"))) << shown[1].toStdString();
    EXPECT_TRUE(shown[2].contains(QStringLiteral("does not match"))) << shown[2].toStdString();
    EXPECT_TRUE(shown[3].contains(QStringLiteral("not entered"))) << shown[3].toStdString();
}

// Every quality mark (the page's and the wizard's two) opens an information box that says
// something for each colour, a fair (yellow) password too, in both languages.
TEST_F(CreatePageTest, QualityMarksExplainEveryColour) {
    const char* fair = "abcdefgh1";
    // "abcdefgh1" rates yellow and "abc" red; the third password is the one rated green in the
    // test above.
    ASSERT_EQ(common::PasswordQualityColor(fair), common::kQualityYellow);
    ASSERT_EQ(common::PasswordQualityColor("abc"), common::kQualityRed);
    struct Mark {
        const char* password;
        const char* confirm;
        const char* mark;
    };
    // The page's fields and the wizard's two password pages, each with its own quality mark.
    const Mark marks[] = {{"ePassword", "ePasswordConfirm", "iShortWarning1"},
                          {"ePassword2", "ePasswordConfirm2", "iShortWarning2"},
                          {"ePassword3", "ePasswordConfirm3", "iShortWarning3"}};
    for (int language : {1033, 1031}) {
        // The language is loaded before the window, which then reads its texts.
        testprog::useProgramFolder(dir, ctx, language);
        auto window = makeForm();
        ui::TMainForm* form = &window->form();
        w<QComboBox>(*form, "cbEncryption")->setCurrentIndex(4);
        for (const Mark& m : marks) {
            for (const char* password : {fair, "abc", "Kx9#mQ2!vL7$wR4&"}) {
                SCOPED_TRACE(std::string(m.mark) + " " + password + " " + std::to_string(language));
                w<QLineEdit>(*form, m.password)->setText(QString::fromLatin1(password));
                w<QLineEdit>(*form, m.confirm)->setText(QString::fromLatin1(password));
                auto* mark = w<ui::ClickLabel>(*form, m.mark);
                // Any entered password shows its quality mark.
                ASSERT_FALSE(mark->isHidden());
                QString header;
                std::vector<QString> shown;
                {
                    uikit::ScopedDialogHandler h([&](QDialog& d) {
                        auto* box = qobject_cast<uikit::TAMessageDialog*>(&d);
                        ASSERT_NE(box, nullptr);
                        shown.push_back(box->text());
                        header = box->heading();
                        d.reject();
                    });
                    QTest::mouseClick(mark, Qt::LeftButton);
                }
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_FALSE(shown[0].trimmed().isEmpty());
                // Every box has text 555 of the loaded language as its heading.
                EXPECT_EQ(header, ctx.texts.text(555));
            }
        }
    }
}

TEST_F(CreatePageTest, WizardStartProgramButtonMakesALauncherAndTheImageRunsIt) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    // A name with a space, to show that it survives into the launcher and the start list.
    const fs::path tool = dir / "tools" / "backup tool.sh";
    fs::create_directories(tool.parent_path());
    create_test::writeFile(tool, create_test::bytesOf("#!/bin/sh\n"));
    // The owner may read, write and run it.
    fs::permissions(tool, fs::perms::owner_all);
    auto* box = form->findChild<uikit::TPageBox*>(QStringLiteral("PageBox5"));
    auto* forward = w<QPushButton>(*form, "btnWizForward");
    auto shown = [&] { return box->ActivePage()->objectName(); };
    auto* wizardStart = form->page(QStringLiteral("pWizardHome"))->findChild<QComboBox*>(QStringLiteral("cbStartFile"));
    ASSERT_NE(wizardStart, nullptr);
    EXPECT_GT(wizardStart->count(), 0);  // filled with the fixed choices at start
    w<QPushButton>(*form, "btnWizard")->click();
    emit w<uikit::TGradientPanel>(*form, "pCreateDriveImage")->clicked();
    w<QLineEdit>(*form, "eImageDest")->setText(q(dir / "images" / "started.img"));
    for (int i = 0; i < 12 && !forward->isHidden(); ++i) {
        if (shown() == "pVolumeFormat") w<QComboBox>(*form, "cbFormat2")->setCurrentIndex(0);
        if (shown() == "pPasswordEntry") {
            w<QLineEdit>(*form, "ePassword2")->setText("pw");
            w<QLineEdit>(*form, "ePasswordConfirm2")->setText("pw");
        }
        if (shown() == "pDriveChar") {
            // The open answer picks the tool when the select button is pressed on the drive letter
            // page.
            prompter.queueOpenFile(app::FileAnswer{true, {q(tool)}, 0});
            form->findChild<QPushButton*>(QStringLiteral("btnSelectFile"))->click();
        }
        forward->click();
    }
    ASSERT_EQ(shown(), "pCondense");
    ASSERT_EQ(prompter.openAsks.size(), 1u);
    // The open dialog's filter is text 630.
    EXPECT_EQ(prompter.openAsks[0].filter, ctx.texts.text(630));
    // the launcher in "Apps/" leads to the chosen program and is the wizard's choice
    const fs::path launcher = dir / "Apps" / "backup tool.desktop";
    ASSERT_TRUE(fs::exists(launcher));
    // ResolveShortcut follows the .desktop file back to the tool's path.
    EXPECT_EQ(app::ResolveShortcut(launcher), tool);
    EXPECT_EQ(wizardStart->currentText(), "backup tool");
    auto* pageStart = form->page(QStringLiteral("pAddDrives"))->findChild<QComboBox*>(QStringLiteral("cbStartFile"));
    ASSERT_NE(pageStart, nullptr);
    // The page's start list gets the new choice too.
    EXPECT_GE(pageStart->findText("backup tool"), 0);
    prompter.queueMessage(MessageResult::Ok);
    prompter.queueMessage(MessageResult::Ok);
    w<QPushButton>(*form, "btnWizReady")->click();
    ASSERT_EQ(autoMount.entries.size(), 1u);
    // The entry's text is the start program in brackets followed by the image path, the same form
    // as the "[]" entries of the certificate test.
    EXPECT_EQ(autoMount.entries[0].text, "[backup tool]" + q(dir / "images" / "started.img"));

    // a launcher that cannot be written is reported and not offered
    fs::remove(launcher);
    // A non-empty folder under the launcher's name makes writing the file fail.
    fs::create_directories(launcher / "taken");
    prompter.queueOpenFile(app::FileAnswer{true, {q(tool)}, 0});
    prompter.queueMessage(MessageResult::Ok);
    // Called directly; the queued open answer picks the tool again.
    form->wizardPage()->btnSelectFileClick();
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_EQ(prompter.messages.back().kind, app::MessageKind::Error);
    // The error names the launcher path that could not be written.
    EXPECT_TRUE(prompter.messages.back().text.contains(q(launcher))) << prompter.messages.back().text.toStdString();
}

TEST_F(CreatePageTest, WizardKeyFileImageTakesItsCertificateCopyFromTheWizard) {
    testprog::TestWindow formWindow(ctx, withCertificates(given, certificates));
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    auto* box = form.findChild<uikit::TPageBox*>(QStringLiteral("PageBox5"));
    auto* forward = w<QPushButton>(form, "btnWizForward");
    auto shown = [&] { return box->ActivePage()->objectName(); };
    w<QPushButton>(form, "btnWizard")->click();
    emit w<uikit::TGradientPanel>(form, "pCreateDriveImage")->clicked();
    w<QLineEdit>(form, "eImageDest")->setText(q(dir / "images" / "wizkey.img"));
    std::vector<QString> walked{shown()};
    // 14 steps leave room for the key-file pages that this walk adds.
    for (int i = 0; i < 14 && !forward->isHidden(); ++i) {
        if (shown() == "pVolumeFormat") w<QComboBox>(form, "cbFormat2")->setCurrentIndex(0);
        // Key-file protection adds pKeyFile, pCertName and pMainCert to the walk.
        if (shown() == "pEncryption") w<QRadioButton>(form, "prbKeyFile")->setChecked(true);
        if (shown() == "pKeyFile") {
            // With the extra box on, pPasswordEntry stays in the walk and asks for the key
            // password; the labelled test below leaves it off and skips that page.
            w<QCheckBox>(form, "cbExtraPassword1")->setChecked(true);
            w<QLineEdit>(form, "eKeyFile1")->setText(q(dir / "images" / "wizkey.swk"));
        }
        if (shown() == "pCertName") w<QLineEdit>(form, "eCertName")->setText("Wizard Cert");
        if (shown() == "pPasswordEntry") {
            w<QLineEdit>(form, "ePassword2")->setText("extra pw");
            w<QLineEdit>(form, "ePasswordConfirm2")->setText("extra pw");
        }
        if (shown() == "pMainCert") {
            w<QLineEdit>(form, "eCertificateCopy")->setText(q(dir / "images" / "wizkey.swc"));
            w<QLineEdit>(form, "ePassword3")->setText("copy pw");
            w<QLineEdit>(form, "ePasswordConfirm3")->setText("copy pw");
        }
        ASSERT_TRUE(forward->isEnabled()) << shown().toStdString();
        forward->click();
        walked.push_back(shown());
    }
    ASSERT_EQ(walked, (std::vector<QString>{"pDestination", "pVolumeSize", "pVolumeFormat", "pEncryption",
                                            "pEncryptType", "pKeyFile", "pCertName", "pPasswordEntry", "pMainCert",
                                            "pDriveChar", "pCondense"}));
    // Counts any certificate dialog that becomes visible during the ready click; pMainCert has
    // already answered it.
    int dialogs = 0;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // A visible dialog is counted and rejected, so the run can go on either way.
        if (auto* d = form.findChild<ui::TCertificateDlg*>(); d && d->isVisible()) {
            ++dialogs;
            d->reject();
        }
    });
    watch.start();
    prompter.queueMessage(MessageResult::Ok);
    prompter.queueMessage(MessageResult::Ok);
    w<QPushButton>(form, "btnWizReady")->click();
    watch.stop();
    EXPECT_EQ(dialogs, 0);  // asked once, on the wizard's page
    ASSERT_EQ(certificates.created.size(), 1u);
    EXPECT_EQ(certificates.created[0].fileName, q(dir / "images" / "wizkey.swk"));
    EXPECT_EQ(certificates.created[0].copyPath, q(dir / "images" / "wizkey.swc"));
    EXPECT_EQ(certificates.created[0].copyPassword, "copy pw");
    // The extra password is the one typed on pPasswordEntry.
    EXPECT_EQ(certificates.created[0].extraPassword, std::optional<std::string>("extra pw"));
    EXPECT_EQ(form.createPage()->road().result(), app::CreationRoad::Result::Created);
    auto* d = form.findChild<ui::TCertificateDlg*>();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->copyPassword().empty());
    EXPECT_TRUE(d->copyPath().isEmpty());
    // the wizard's own fields do not keep the passwords either
    for (const char* n : {"ePassword2", "ePasswordConfirm2", "ePassword3", "ePasswordConfirm3", "eCertificateCopy"})
        EXPECT_TRUE(w<QLineEdit>(form, n)->text().isEmpty()) << n;
    EXPECT_EQ(shown(), "pWizard");
}

// The field a user reaches through a visible label of the page shown: the label's buddy.
QWidget* fieldOfLabel(QWidget* page, const QString& labelText) {
    for (QLabel* l : page->findChildren<QLabel*>()) {
        // Only visible labels with exactly this text count, so a hidden page's label with the same
        // text is passed over.
        if (!l->isVisible() || l->text() != labelText) continue;
        EXPECT_NE(l->buddy(), nullptr) << "no field for " << labelText.toStdString() << " on "
                                       << page->objectName().toStdString();
        if (l->buddy()) {
            EXPECT_TRUE(l->buddy()->isVisible()) << labelText.toStdString();
        }
        // The first match's buddy, which may be null after a recorded failure.
        return l->buddy();
    }
    ADD_FAILURE() << "no label " << labelText.toStdString() << " on " << page->objectName().toStdString();
    return nullptr;
}

// Types into the field of a label as a user does: focus on the field, then the keys.
void typeByLabel(QWidget* page, const QString& labelText, const QString& text) {
    auto* e = qobject_cast<QLineEdit*>(fieldOfLabel(page, labelText));
    ASSERT_NE(e, nullptr) << labelText.toStdString();
    // Focus first, as a user clicking into the field would.
    e->setFocus();
    // what the field proposes (the certificate's name after the image) is typed over
    e->selectAll();
    // Key events rather than setText, so the field's edit handlers see typing.
    QTest::keyClicks(e, text);
}

TEST_F(CreatePageTest, WizardFieldsFilledThroughTheirLabelsLandWhereTheLabelsSay) {
    testprog::TestWindow formWindow(ctx, withCertificates(given, certificates));
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    // Shown and exposed, so labels and buddies can report themselves visible.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* box = w<uikit::TPageBox>(form, "PageBox5");
    auto* forward = w<QPushButton>(form, "btnWizForward");
    const auto t = [&](int id) { return ctx.texts.text(id); };
    const QString image = q(dir / "images" / "labelled.img");
    const QString keyFile = q(dir / "images" / "labelled.swk");
    // A copy path with a space in it.
    const QString copy = q(dir / "images" / "labelled copy.swc");
    w<QPushButton>(form, "btnWizard")->click();
    emit w<uikit::TGradientPanel>(form, "pCreateDriveImage")->clicked();
    std::vector<QString> walked;
    for (int i = 0; i < 14 && !forward->isHidden(); ++i) {
        QWidget* page = box->ActivePage();
        const QString shown = page->objectName();
        walked.push_back(shown);
        if (shown == "pDestination") typeByLabel(page, t(594), image);  // "Target image:"
        if (shown == "pVolumeFormat") {
            auto* fileSystem = qobject_cast<QComboBox*>(fieldOfLabel(page, t(597)));  // "File system:"
            ASSERT_NE(fileSystem, nullptr);
            fileSystem->setCurrentIndex(0);
        }
        // click rather than setChecked, as a user would choose.
        if (shown == "pEncryption") w<QRadioButton>(form, "prbKeyFile")->click();
        if (shown == "pKeyFile") typeByLabel(page, t(636), keyFile);      // "Location:"
        if (shown == "pCertName") typeByLabel(page, t(634), "Master");    // "Name:"
        if (shown == "pMainCert") {
            typeByLabel(page, t(638), copy);                               // "Copy:"
            typeByLabel(page, t(640), "copy pw");                          // "Password:"
            typeByLabel(page, t(464), "copy pw");                          // "Confirmation:"
        }
        ASSERT_TRUE(forward->isEnabled()) << shown.toStdString();
        forward->click();
    }
    ASSERT_EQ(box->ActivePage()->objectName(), "pCondense");
    // Without the extra box there is no pPasswordEntry in the walk.
    EXPECT_EQ(walked, (std::vector<QString>{"pDestination", "pVolumeSize", "pVolumeFormat", "pEncryption",
                                            "pEncryptType", "pKeyFile", "pCertName", "pMainCert", "pDriveChar"}));
    prompter.queueMessage(MessageResult::Ok);
    prompter.queueMessage(MessageResult::Ok);
    w<QPushButton>(form, "btnWizReady")->click();
    ASSERT_EQ(form.createPage()->road().result(), app::CreationRoad::Result::Created);
    // the certificate carries the name typed beside "Name:", its copy goes where "Copy:" said
    // (what the certificate step received: its name and where its copy goes)
    ASSERT_EQ(certificates.created.size(), 1u);
    EXPECT_EQ(QStringList{certificates.created[0].name}, QStringList{"Master"});
    EXPECT_EQ(QStringList{certificates.created[0].copyPath}, QStringList{copy});
    EXPECT_TRUE(fs::exists(dir / "images" / "labelled.img"));
    // the auto-mount list names the key file typed beside "Location:", never the copy's path
    ASSERT_EQ(autoMount.entries.size(), 1u);
    EXPECT_EQ(autoMount.entries[0].imagePath().toStdString(), keyFile.toStdString());
    EXPECT_FALSE(autoMount.entries[0].text.contains(copy));
}

TEST_F(CreatePageTest, SpeedTestShowsRatesScaledToTheFastest) {
    // The real library, so the rates come from actual cipher runs.
    auto lib = app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
    ASSERT_TRUE(lib->loaded());
    app::TextService texts;
    // Each text is its own id as a number, so no language file is needed.
    texts.setTexts([](int id) { return QString::number(id); }, 1033);
    ui::TBenchmarkDlg dlg(*lib, texts);
    dlg.show();
    // Before a run, each of the five rates shows zero.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dlg.rateTextOf(i), "0 Byte/s");
    // Runs the test for all five algorithms.
    dlg.btnTestClick();
    const auto& r = dlg.rates();
    int best = 0;
    for (int i = 0; i < 5; ++i) {
        EXPECT_GT(r[i], 0) << i;
        if (r[i] > r[best]) best = i;
        // a real processed-bytes rate: at most a few GB/s for 2 MiB through a cipher
        EXPECT_LT(r[i], int64_t(200) << 30) << i;
    }
    // The fastest bar takes the full kBarWidth and the others scale by barWidth; half the best
    // rate gives half, as barWidth(50, 100, 168) = 84.
    EXPECT_EQ(dlg.barWidthOf(best), ui::TBenchmarkDlg::kBarWidth);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dlg.barWidthOf(i), app::barWidth(r[i], r[best], ui::TBenchmarkDlg::kBarWidth));
    EXPECT_EQ(dlg.rateTextOf(best), app::rateText(r[best]));
    dlg.hide();
}

// The speed test as a user sees it: its group and columns are captioned, a run does not
// make the window grow, and in German the rates have the decimal comma.
TEST_F(CreatePageTest, SpeedTestIsCaptionedKeepsItsSizeAndSpeaksTheLanguage) {
    auto lib = app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
    ASSERT_TRUE(lib->loaded());
    app::TextService texts;
    // Language 1031 with texts "Text <id>"; the rate texts then take the German number form.
    texts.setTexts([](int id) { return QStringLiteral("Text %1").arg(id); }, 1031);
    ui::TBenchmarkDlg dlg(*lib, texts);
    dlg.show();
    EXPECT_EQ(dlg.findChild<uikit::TShapePanel*>(QStringLiteral("ShapePanel1"))->Caption(), texts.text(502));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("hcAlgorithm"))->text(), texts.text(503));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("hcThroughput"))->text(), texts.text(504));
    const QSize before = dlg.size();
    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("btnTest")), Qt::LeftButton);
    // Lets pending layout run before the size is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg.size(), before) << "the window keeps its size after a run";
    for (int i = 0; i < 5; ++i) {
        // At least 1 KB/s, so every text carries a KB, MB or GB unit that the pattern needs.
        ASSERT_GE(dlg.rates()[size_t(i)], 1024) << i;
        // German form: a decimal comma, a point between thousands ("1.020,52 MB/s")
        static const QRegularExpression german(QStringLiteral("^\\d{1,3}(\\.\\d{3})*,\\d\\d [KMG]B/s$"));
        EXPECT_TRUE(german.match(dlg.rateTextOf(i)).hasMatch()) << dlg.rateTextOf(i).toStdString();
    }
    dlg.hide();
}

}  // namespace

// Each choice of the page shows the fields it needs and no others: the protection group
// only with an algorithm, one protection's fields at a time, the label only with a file
// system, the source drive instead of size and file system for a disc, and a portable
// image's key taken from inside the image.
TEST_F(CreatePageTest, PageShowsTheFieldsItsChoicesNeed) {
    // Drive R gives the page a CD drive, which the disc case needs.
    discInDriveR(1);
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    struct Case {
        const char* what;
        std::function<void(ui::TMainForm&)> choose;
        std::function<void(ui::TMainForm&)> expect;
    };
    // Visibility relative to the page, so it holds whether or not the window itself is shown.
    auto shown = [&](ui::TMainForm& f, const char* name) {
        return w<QWidget>(f, name)->isVisibleTo(w<QWidget>(f, "pAddDrives"));
    };
    // Text 180 is what the key field shows for a portable image.
    const QString keyInside = ctx.texts.text(180);
    ASSERT_FALSE(keyInside.isEmpty());
    // The cases run in order on one window, and each starts from the state the previous one left.
    const std::vector<Case> cases = {
        {"no encryption hides the protection group",
         [&](ui::TMainForm& f) { w<QComboBox>(f, "cbEncryption")->setCurrentIndex(0); },
         [&](ui::TMainForm& f) { EXPECT_FALSE(shown(f, "spPassword")); }},
        {"an algorithm shows it",
         [&](ui::TMainForm& f) { w<QComboBox>(f, "cbEncryption")->setCurrentIndex(1); },
         [&](ui::TMainForm& f) { EXPECT_TRUE(shown(f, "spPassword")); }},
        {"key protection shows the key fields only",
         [&](ui::TMainForm& f) { w<QRadioButton>(f, "rbKey")->setChecked(true); },
         [&](ui::TMainForm& f) {
             EXPECT_TRUE(shown(f, "eKeyFile"));
             EXPECT_TRUE(shown(f, "eCertificateName"));
             EXPECT_FALSE(shown(f, "ePassword"));
             EXPECT_FALSE(shown(f, "ePasswordConfirm"));
         }},
        {"password protection shows the password fields only",
         [&](ui::TMainForm& f) { w<QRadioButton>(f, "rbPassword")->setChecked(true); },
         [&](ui::TMainForm& f) {
             EXPECT_TRUE(shown(f, "ePassword"));
             EXPECT_FALSE(shown(f, "eKeyFile"));
         }},
        {"no formatting leaves nothing to label",
         [&](ui::TMainForm& f) { w<QComboBox>(f, "cbFormat")->setCurrentIndex(0); },
         [&](ui::TMainForm& f) { EXPECT_FALSE(w<QLineEdit>(f, "eLabel")->isEnabled()); }},
        {"a file system takes a label",
         [&](ui::TMainForm& f) { w<QComboBox>(f, "cbFormat")->setCurrentIndex(1); },
         [&](ui::TMainForm& f) { EXPECT_TRUE(w<QLineEdit>(f, "eLabel")->isEnabled()); }},
        {"a portable image: key inside the image, strongest algorithm, no key file to choose",
         [&](ui::TMainForm& f) {
             w<QComboBox>(f, "cbEncryption")->setCurrentIndex(1);
             w<QCheckBox>(f, "cbAutoMount")->setChecked(true);
         },
         [&](ui::TMainForm& f) {
             EXPECT_TRUE(w<QRadioButton>(f, "rbKey")->isChecked());
             EXPECT_FALSE(w<QRadioButton>(f, "rbPassword")->isEnabled());
             EXPECT_EQ(w<QComboBox>(f, "cbEncryption")->currentIndex(), 4);
             EXPECT_EQ(w<QLineEdit>(f, "eKeyFile")->text(), keyInside);
             EXPECT_FALSE(w<QLineEdit>(f, "eKeyFile")->isEnabled());
             EXPECT_FALSE(shown(f, "btnSelectKey"));
             EXPECT_TRUE(shown(f, "eKeyFile"));
             // The request's key file is empty: the shown text is not a path.
             EXPECT_TRUE(form->createPage()->request().keyFile.isEmpty());
         }},
        {"no encryption ends the portable image and key protection",
         [&](ui::TMainForm& f) { w<QComboBox>(f, "cbEncryption")->setCurrentIndex(0); },
         [&](ui::TMainForm& f) {
             EXPECT_FALSE(w<QCheckBox>(f, "cbAutoMount")->isChecked());
             EXPECT_TRUE(w<QRadioButton>(f, "rbPassword")->isChecked());
             EXPECT_TRUE(w<QRadioButton>(f, "rbPassword")->isEnabled());
             EXPECT_FALSE(w<QWidget>(f, "btnSelectKey")->isHidden());  // on the key page, not shown now
             EXPECT_TRUE(w<QLineEdit>(f, "eKeyFile")->text().isEmpty());
             EXPECT_TRUE(w<QLineEdit>(f, "eKeyFile")->isEnabled());
         }},
        {"a disc hides size and file system and takes the first CD drive",
         [&](ui::TMainForm& f) {
             // -1 clears the selection, so index 0 afterwards proves that the page picks the first
             // drive.
             w<QComboBox>(f, "cbCDDrive")->setCurrentIndex(-1);
             w<QCheckBox>(f, "cbCreateISOImage")->setChecked(true);
         },
         [&](ui::TMainForm& f) {
             EXPECT_FALSE(shown(f, "pVolume"));
             EXPECT_FALSE(shown(f, "eSize"));
             EXPECT_FALSE(shown(f, "cbFormat"));
             EXPECT_TRUE(w<QComboBox>(f, "cbCDDrive")->isEnabled());
             EXPECT_EQ(w<QComboBox>(f, "cbCDDrive")->currentIndex(), 0);
             // The portable-image box is not offered for a disc.
             EXPECT_FALSE(shown(f, "cbAutoMount"));
         }},
        {"no disc brings them back",
         [&](ui::TMainForm& f) { w<QCheckBox>(f, "cbCreateISOImage")->setChecked(false); },
         [&](ui::TMainForm& f) {
             EXPECT_TRUE(shown(f, "pVolume"));
             EXPECT_TRUE(shown(f, "eSize"));
             EXPECT_FALSE(w<QComboBox>(f, "cbCDDrive")->isEnabled());
             EXPECT_TRUE(shown(f, "cbAutoMount"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.choose(*form);
        c.expect(*form);
    }
}

// The hint on portable images comes with the user's click until it is turned off; the
// answer is stored at once.
TEST_F(CreatePageTest, PortableImageClickShowsItsHintUntilTurnedOff) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    // On by default in a new program folder.
    ASSERT_TRUE(form->preferences().ShowAutoMountMsg);
    int hints = 0;
    uikit::ScopedDialogHandler answer([&](QDialog& d) {
        auto* hint = qobject_cast<uikit::TKeyMsg*>(&d);
        ASSERT_NE(hint, nullptr);
        ++hints;
        hint->checkBox()->setChecked(true);  // don't show again
        hint->okButton()->click();
    });
    auto* portable = w<QCheckBox>(*form, "cbAutoMount");
    portable->click();
    EXPECT_TRUE(portable->isChecked());
    EXPECT_EQ(hints, 1);
    EXPECT_FALSE(form->preferences().ShowAutoMountMsg);
    // Reads the preferences file back from disk: the answer was written at once.
    const auto stored = app::LoadPreferences((form->dataFolder() + QStringLiteral("Preferences.prf")).toStdString(), 0);
    EXPECT_FALSE(stored.ShowAutoMountMsg);
    // Two more clicks, off and on again, show no hint.
    portable->click();
    portable->click();
    EXPECT_EQ(hints, 1);
}

// The key file's save dialog and the certificate dialog come after their hint windows
// (keys, certificates) until the user turns each off; the answer is stored at once under
// the hint's own flag, and the other hint stays on.
TEST_F(CreatePageTest, KeyAndCertificateButtonsShowTheirHintsUntilTurnedOff) {
    struct Case {
        const char* button;
        int heading;                       // the hint's heading text
        bool app::Preferences::*flag;     // the flag it is kept in
        bool app::Preferences::*other;    // the other button's flag, untouched
    };
    const Case cases[] = {
        {"btnSelectKey", 138, &app::Preferences::ShowKeyMsg, &app::Preferences::ShowCertMsg},
        {"btnCreateCertificate", 140, &app::Preferences::ShowCertMsg, &app::Preferences::ShowKeyMsg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Each case starts from default preferences.
        fs::remove(dir / "Data" / "Preferences.prf");
        prompter = {};
        auto window = makeForm();
        ui::TMainForm* form = &window->form();
        ASSERT_TRUE(form->preferences().*c.flag);
        w<QComboBox>(*form, "cbEncryption")->setCurrentIndex(4);
        w<QRadioButton>(*form, "rbKey")->setChecked(true);
        w<QLineEdit>(*form, "eKeyFile")->setText(q(dir / "images" / "k.swk"));
        w<QLineEdit>(*form, "eCertificateName")->setText(QStringLiteral("Cert"));
        QStringList headings;
        int dialogsAfterHint = 0;  // the button's own dialog came after its hint
        // the certificate dialog is cancelled; the save dialog through the prompter
        uikit::ScopedDialogHandler answer([&](QDialog& d) {
            if (auto* certificate = qobject_cast<ui::TCertificateDlg*>(&d)) {
                dialogsAfterHint += headings.isEmpty() ? 0 : 1;
                certificate->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
                return;
            }
            auto* hint = qobject_cast<uikit::TKeyMsg*>(&d);
            ASSERT_NE(hint, nullptr);
            headings << hint->header()->Caption();
            EXPECT_FALSE(hint->body()->toPlainText().trimmed().isEmpty());
            // Left on the first time and turned off the second, so the third click shows no hint.
            hint->checkBox()->setChecked(headings.size() == 2);  // off the second time
            hint->okButton()->click();
        });
        auto* button = w<QPushButton>(*form, c.button);
        for (int click = 0; click < 3; ++click) {
            const size_t savesBefore = prompter.saveAsks.size();
            // An empty answer cancels the save dialog; each click must still ask it once.
            if (std::string_view(c.button) == "btnSelectKey") prompter.queueSaveFile({});  // cancelled
            button->click();
            if (std::string_view(c.button) == "btnSelectKey") {
                EXPECT_EQ(prompter.saveAsks.size(), savesBefore + 1);
                // Counted only once a hint has been seen.
                dialogsAfterHint += headings.isEmpty() ? 0 : 1;
            }
        }
        // Two hints over three clicks, each with this button's heading.
        EXPECT_EQ(headings, QStringList({ctx.texts.text(c.heading), ctx.texts.text(c.heading)}));
        // Three clicks, and each one's own dialog came after the first hint.
        EXPECT_EQ(dialogsAfterHint, 3);
        EXPECT_FALSE(form->preferences().*c.flag);
        EXPECT_TRUE(form->preferences().*c.other);
        const auto stored =
            app::LoadPreferences((form->dataFolder() + QStringLiteral("Preferences.prf")).toStdString(), 0);
        EXPECT_FALSE(stored.*c.flag);
        EXPECT_TRUE(stored.*c.other);
    }
}

// The key fields say how a key file is used (it opens its image from the root of a volume
// that arrives), and so does the help, in both languages.
TEST_F(CreatePageTest, KeyFieldsAndHelpSayHowAKeyFileIsUsed) {
    for (int language : {1033, 1031}) {
        SCOPED_TRACE(language);
        testprog::useProgramFolder(dir, ctx, language);
        auto window = makeForm();
        ui::TMainForm* form = &window->form();
        w<QComboBox>(*form, "cbEncryption")->setCurrentIndex(4);
        w<QRadioButton>(*form, "rbKey")->setChecked(true);
        auto* use = w<QLabel>(*form, "lKeyFileUse");
        ASSERT_NE(use, nullptr);
        EXPECT_TRUE(use->isVisibleTo(w<QWidget>(*form, "pAddDrives")));
        EXPECT_EQ(use->text(), ctx.texts.text(txt::create::KeyFileUse));
        EXPECT_TRUE(use->text().contains(QStringLiteral("USB")));
        // The English help file for 1033, the German one otherwise.
        const fs::path help = fs::path(WARDEN_BIN_DIR) / (language == 1033 ? "Sablewarden_EN.html" : "Sablewarden.html");
        const create_test::Bytes bytes = create_test::readFile(help);
        const std::string html(bytes.begin(), bytes.end());
        // The help has a keyfiles anchor and names the /run/media/ mount place.
        EXPECT_NE(html.find("id=\"keyfiles\""), std::string::npos) << help;
        EXPECT_NE(html.find("/run/media/"), std::string::npos) << help;
    }
}

// After a creation the page starts afresh (no extra password asked for the next key file)
// and the create command's place comes back: the wizard when it is always wanted. While
// the new drive is made, nothing in the drives menu or the notification area's unmount
// menu can be used.
TEST_F(CreatePageTest, CreationDisablesTheDriveMenusAndResetsToTheWizardWhenAlwaysWanted) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    auto* drivesMenu = form->findChild<QMenu*>(QStringLiteral("mmDrives"));
    auto* trayUnmount = form->findChild<QMenu*>(QStringLiteral("meUnmountDrive"));
    ASSERT_NE(drivesMenu, nullptr);
    ASSERT_NE(trayUnmount, nullptr);
    ASSERT_TRUE(drivesMenu->isEnabled());
    // Always-wizard is on, but the page is opened directly.
    w<QCheckBox>(*form, "cbAlwaysUseWizard")->setChecked(true);
    form->PageBox1()->setActivePage(form->page(QStringLiteral("pAddDrives")));
    // The extra password is on here; after creating it is off again.
    w<QCheckBox>(*form, "cbExtraPassword")->setChecked(true);
    // Busy, so the road stays in its waiting state while the menus are checked.
    lib->busy = true;
    fillPasswordImage(*form, q(dir / "images" / "reset.img"));
    prompter.queueMessage(MessageResult::Ok);  // will be formatted
    form->findChild<QAction*>(QStringLiteral("aCreateDrive"))->trigger();
    QTimer* timer = form->createPage()->formatTimer();
    ASSERT_TRUE(timer->isActive());
    EXPECT_FALSE(drivesMenu->isEnabled());
    EXPECT_FALSE(trayUnmount->isEnabled());
    // The release is allowed again, so the next poll succeeds.
    lib->busy = false;
    prompter.queueMessage(MessageResult::Ok);  // created
    timer->setInterval(5);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !form->createBusy(); }));
    EXPECT_EQ(form->createPage()->road().result(), app::CreationRoad::Result::Created);
    EXPECT_TRUE(drivesMenu->isEnabled());
    EXPECT_TRUE(trayUnmount->isEnabled());
    EXPECT_FALSE(w<QCheckBox>(*form, "cbExtraPassword")->isChecked());
    // The reset puts the wizard home in front because always-wizard is on.
    EXPECT_EQ(form->PageBox1()->ActivePage(), form->page(QStringLiteral("pWizardHome")));
}

// The certificate's name follows the image path as it is typed, until the user writes a
// name of their own; an emptied name follows the path again.
TEST_F(CreatePageTest, CertificateNameFollowsTheImageUntilTheUserNamesIt) {
    auto window = makeForm();
    ui::TMainForm* form = &window->form();
    auto* image = w<QLineEdit>(*form, "eImage");
    auto* name = w<QLineEdit>(*form, "eCertificateName");
    image->setFocus();
    // Each step of typing. The final "/tmp/new.img" gives "new Certificate": the base name without
    // its extension plus the word.
    for (const char* typed : {"/", "/t", "/tmp/", "/tmp/new", "/tmp/new.img"}) image->setText(QString::fromLatin1(typed));
    EXPECT_EQ(name->text(), QStringLiteral("new Certificate"));
    image->setText(QStringLiteral("/tmp/"));
    // A path ending in a folder has no base name, and the name is emptied.
    EXPECT_TRUE(name->text().isEmpty());
    image->setText(QStringLiteral("/tmp/other.img"));
    EXPECT_EQ(name->text(), QStringLiteral("other Certificate"));
    name->selectAll();
    // Typed keys mark the name as the user's own, so later path changes leave it alone.
    QTest::keyClicks(name, QStringLiteral("Stick"));
    image->setText(QStringLiteral("/tmp/third.img"));
    EXPECT_EQ(name->text(), QStringLiteral("Stick"));
    // Once emptied, the name follows the path again.
    name->clear();
    image->setText(QStringLiteral("/tmp/fourth.img"));
    EXPECT_EQ(name->text(), QStringLiteral("fourth Certificate"));
}
