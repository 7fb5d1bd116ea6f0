// The file page driven headless: the mode switch with the stored lists, the refusal
// during a run, and an encryption and decryption run started from the page with the
// scripted prompter, files checked on disk.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ui/crypt_dialog.h"
#include "common/internal_key.h"
#include "program_folder.h"
#include "source_pictures.h"
#include "ui/app_context.h"
#include "testing/fake_prompter.h"
#include "ui/file_page.h"

using namespace sablewarden;
using namespace sablewarden::ui;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class FilePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The built resource files are copied into the temp folder, so the crypt window loads them
        // from its program folder there.
        testprog::copyBuilt(dir, {"Sablewarden.rsrc", "Lang_EN.rsrc"});
        // The trailing slash is needed because file names are added straight onto this folder
        // name.
        ctx.programFolder = QString::fromStdString(dir.path().string()) + QLatin1Char('/');
        ctx.texts.setLanguage(ctx.programFolder + "Lang_EN.rsrc", 1033);
        ctx.internalKey = [this] { return common::InternalKeyFromProgramFolder(dir.path()); };
        // Every page text is "T" plus its id; ids 235 and 236 also get " %d" and id 2930 " %s", so
        // the page's count and log path have a placeholder to fill, as in "T2930
        // /the/program/LogFile.txt" further down.
        pageTexts.setTexts(
            [](int id) {
                return QStringLiteral("T%1").arg(id) + ((id == 235 || id == 236) ? QStringLiteral(" %d")
                                                        : id == 2930             ? QStringLiteral(" %s")
                                                                                 : QString());
            },
            1033);
        data = dir / "Data";
        fs::create_directories(data);
        work = dir / "work";
        fs::create_directories(work);
    }
    // Each page gets the fixture's prompter, texts and option structs, so tests can read what a
    // run stored in enc or dec after the page is gone.
    ui::FilePageContext context(TCryptDlg* dlg) {
        ui::FilePageContext c;
        c.prompter = &prompter;
        c.texts = &pageTexts;
        c.dataFolder = data;
        c.internalKey = "key-of-the-test";
        c.binding = {1234, 99999};
        c.cryptDlg = dlg;
        c.encryptOptions = &enc;
        c.decryptOptions = &dec;
        c.logFile = QStringLiteral("/the/program/LogFile.txt");
        // Counts each request to show the log and returns logShown as the answer to whether it
        // could be shown; the callback passed in is not used.
        c.openLog = [this](std::function<void()>) {
            ++logOpened;
            return logShown;
        };
        return c;
    }
    void write(const fs::path& p, size_t n) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(n, 'z');
    }
    testing_support::TempDir dir;
    ui::AppContext ctx;           // the crypt window's: the language file, InternalKey
    app::TextService pageTexts;  // the page's: every text names its id
    fs::path data, work;
    sablewarden::testing::FakePrompter prompter;
    app::FileRunOptions enc, dec;
    int logOpened = 0;
    bool logShown = true;
};

}  // namespace

TEST_F(FilePageTest, ModeSwitchKeepsEachModesOwnList) {
    write(work / "a.txt", 10);
    {
        ui::FilePage page(context(nullptr));
        // No list file exists yet, so the encryption list starts empty.
        ASSERT_TRUE(page.setMode(app::FileMode::Encrypt));
        EXPECT_TRUE(page.entries().empty()) << "no list file yet";
        page.dropPaths({QString::fromStdString((work / "a.txt").string())});
        ASSERT_EQ(page.entries().size(), 1u);
        // Switching modes writes the changed encryption list to Data11.bin and loads the
        // decryption list, which is empty.
        ASSERT_TRUE(page.setMode(app::FileMode::Decrypt));
        EXPECT_TRUE(fs::exists(data / "Data11.bin"));
        EXPECT_TRUE(page.entries().empty()) << "the encryption entries must not show as decryption entries";
        EXPECT_FALSE(fs::exists(data / "Data12.bin"));
        ASSERT_TRUE(page.setMode(app::FileMode::Encrypt));
        // Switching back does not write Data12.bin, because the decryption list was never changed.
        EXPECT_FALSE(fs::exists(data / "Data12.bin")) << "an unchanged list writes no file";
        ASSERT_EQ(page.entries().size(), 1u);
        EXPECT_EQ(page.entries()[0].fullPath, (work / "a.txt").string());
        // Saved before the page is destroyed, so the file holds the entry for the second page.
        page.SaveFileList();
    }
    // A list of another volume's copy of the data folder is not shown.
    auto c = context(nullptr);
    // A binding that differs in its second value makes the stored list count as another volume's;
    // it is not shown, and the file is not deleted.
    c.binding = {1234, 100000};
    ui::FilePage other(c);
    ASSERT_TRUE(other.setMode(app::FileMode::Encrypt));
    EXPECT_TRUE(other.entries().empty());
    EXPECT_TRUE(fs::exists(data / "Data11.bin")) << "the file is kept";
}

// The page's own captions name their commands and follow the mode and the language at once.
TEST_F(FilePageTest, CaptionsFollowTheModeAndTheLanguage) {
    ui::FilePage page(context(nullptr));
    // findChild's result is used without a null check, so every name in this test must exist on
    // the page.
    auto caption = [&](const char* name) { return page.findChild<QAbstractButton*>(QLatin1String(name))->text(); };
    const std::vector<std::pair<const char*, int>> buttons = {
        {"btnAddFile", 407}, {"btnRmvFiles", 408}, {"btnRmvAllFiles", 409}};
    for (const auto& [name, id] : buttons) EXPECT_EQ(caption(name), QStringLiteral("T%1").arg(id)) << name;
    ASSERT_TRUE(page.setMode(app::FileMode::Decrypt));
    EXPECT_EQ(caption("btnEnDecrypt"), QStringLiteral("T224"));
    EXPECT_EQ(caption("cbSaveFilesTo"), QStringLiteral("T226"));
    EXPECT_EQ(caption("cbDeleteAfter"), QStringLiteral("T228"));
    // another language: every caption at once, in the mode the page is in
    pageTexts.setTexts([](int id) { return QStringLiteral("U%1").arg(id); }, 1031);
    for (const auto& [name, id] : buttons) EXPECT_EQ(caption(name), QStringLiteral("U%1").arg(id)) << name;
    EXPECT_EQ(caption("btnEnDecrypt"), QStringLiteral("U224"));
    EXPECT_EQ(caption("cbSaveFilesTo"), QStringLiteral("U226"));
    EXPECT_EQ(caption("cbDeleteAfter"), QStringLiteral("U228"));
    ASSERT_TRUE(page.setMode(app::FileMode::Encrypt));
    EXPECT_EQ(caption("btnEnDecrypt"), QStringLiteral("U223"));
}

TEST_F(FilePageTest, EncryptionAndDecryptionRunFromThePage) {
    write(work / "drop/one.txt", 3000);
    write(work / "drop/sub/two.bin", 70000);
    const auto one = readFile(work / "drop/one.txt");
    TCryptDlg dlg(ctx);
    // The crypt window must have loaded its resources before the page can start a run with it.
    ASSERT_TRUE(dlg.prepared());
    ui::FilePage page(context(&dlg));
    ASSERT_TRUE(page.setMode(app::FileMode::Encrypt));
    page.findChild<QCheckBox*>(QStringLiteral("cbMarkAsCrypted"))->setChecked(true);
    page.findChild<QCheckBox*>(QStringLiteral("cbDeleteAfter"))->setChecked(true);
    // Dropping the folder gives its two files, the one in "sub" included.
    page.dropPaths({QString::fromStdString((work / "drop").string())});
    ASSERT_EQ(page.entries().size(), 2u);

    // Cancelling the password window starts nothing.
    prompter.queueChangePassword({false, "", "", QString()});
    page.aEnDecryptExecute();
    EXPECT_FALSE(dlg.RunningKind());

    prompter.queueChangePassword({true, "", "secret", QString()});
    // The spy is attached before the run starts, so the end signal cannot be missed.
    QSignalSpy ended(&page, &ui::FilePage::runEnded);
    page.aEnDecryptExecute();
    EXPECT_EQ(dlg.RunningKind(), common::RunKind::Encrypt);
    // No mode change during the run.
    prompter.queueMessage(app::MessageResult::Ok);
    EXPECT_FALSE(page.setMode(app::FileMode::Decrypt));
    EXPECT_EQ(prompter.messages.back().text, QStringLiteral("T231"));
    ASSERT_TRUE(ended.wait(20000));
    EXPECT_TRUE(page.entries().empty());
    // Each encrypted file is named after the original with its dot turned into "_" and ".sxx"
    // added: one.txt becomes one_txt.sxx.
    EXPECT_TRUE(fs::exists(work / "drop/one_txt.sxx"));
    EXPECT_TRUE(fs::exists(work / "drop/sub/two_bin.sxx"));
    // With "delete after" checked, the original is gone once it has been encrypted.
    EXPECT_FALSE(fs::exists(work / "drop/one.txt"));
    EXPECT_EQ(enc.DeleteOriginal, true) << "the options are kept for the mode";

    ASSERT_TRUE(page.setMode(app::FileMode::Decrypt));
    // The decryption mode has options of its own, so "delete after" is checked again here.
    page.findChild<QCheckBox*>(QStringLiteral("cbDeleteAfter"))->setChecked(true);
    page.dropPaths({QString::fromStdString((work / "drop/one_txt.sxx").string())});
    // Decryption asks for a plain password, answered with the password used for encryption.
    prompter.queuePassword("secret");
    page.aEnDecryptExecute();
    ASSERT_TRUE(ended.wait(20000));
    // The decrypted file has the same bytes as the original, and the log was never offered because
    // nothing failed.
    EXPECT_EQ(readFile(work / "drop/one.txt"), one);
    EXPECT_EQ(prompter.passwordAsks.back().prompt, QStringLiteral("T224"));
    EXPECT_EQ(logOpened, 0);
}

// The heading shows the picture of the mode from the product file (a closed lock encrypting,
// an open one decrypting), and so does the button that starts the run. The options that
// the settings of Flingseal can stand for are grey (205) while they do, light grey (230)
// while the page's own count, and the colour of a button's face while a run works.
TEST_F(FilePageTest, ModePicturesAndOptionColours) {
    // 8 MiB gives the run enough time for its colours to be checked while it works.
    write(work / "big.bin", 8 << 20);
    TCryptDlg dlg(ctx);
    ASSERT_TRUE(dlg.prepared());
    auto c = context(&dlg);
    // With the program folder set, the page can load the mode pictures from the product file.
    c.programFolder = ctx.programFolder;
    // The settings carry a password, so a run can start without asking the prompter for one.
    c.flingseal = [] {
        ui::FlingsealSettings f;
        f.password = core::SecureString(std::string_view("fling"));
        return f;
    };
    ui::FilePage page(c);
    auto* iEnCrypt = page.findChild<QLabel*>(QStringLiteral("iEnCrypt"));
    auto* iDecrypt = page.findChild<QLabel*>(QStringLiteral("iDecrypt"));
    auto* run = page.findChild<QPushButton*>(QStringLiteral("btnEnDecrypt"));
    ASSERT_TRUE(iEnCrypt && iDecrypt && run);
    struct Mode {
        app::FileMode mode;
        const char* source;
    };
    // Decryption comes first, so each step switches the mode and replaces the picture.
    for (const Mode m : {Mode{app::FileMode::Decrypt, "mode_decrypt.bmp"}, Mode{app::FileMode::Encrypt, "mode_encrypt.bmp"}}) {
        SCOPED_TRACE(m.source);
        ASSERT_TRUE(page.setMode(m.mode));
        const bool encrypting = m.mode == app::FileMode::Encrypt;
        // isVisibleTo(&page) is used because the page is never shown.
        EXPECT_EQ(iEnCrypt->isVisibleTo(&page), encrypting);
        EXPECT_EQ(iDecrypt->isVisibleTo(&page), !encrypting);
        const QImage source = testprog::sourcePicture(m.source);
        EXPECT_TRUE(testprog::samePicture((encrypting ? iEnCrypt : iDecrypt)->pixmap(), source));
        EXPECT_TRUE(testprog::samePicture(run->icon().pixmap(32, 32), source));
    }

    auto* use = page.findChild<QCheckBox*>(QStringLiteral("cbUseFlingsealSettings"));
    std::vector<QWidget*> coloured{page.findChild<QWidget*>(QStringLiteral("ppCryptSettings"))};
    for (const char* name : {"cbDeleteAfter", "cbSaveFilesTo", "cbMarkAsCrypted"})
        coloured.push_back(page.findChild<QCheckBox*>(QLatin1String(name)));
    auto expectColour = [&](const QColor& colour) {
        for (QWidget* w : coloured) {
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->autoFillBackground()) << w->objectName().toStdString();
            EXPECT_EQ(w->palette().color(w->backgroundRole()), colour) << w->objectName().toStdString();
        }
    };
    ASSERT_FALSE(use->isChecked());
    expectColour(QColor(230, 230, 230));
    // The click is placed 8 pixels in, on the check box's indicator, halfway down.
    QTest::mouseClick(use, Qt::LeftButton, {}, QPoint(8, use->height() / 2));
    ASSERT_TRUE(use->isChecked());
    expectColour(QColor(205, 205, 205));
    QTest::mouseClick(use, Qt::LeftButton, {}, QPoint(8, use->height() / 2));
    expectColour(QColor(230, 230, 230));
    // A third click leaves the option checked for the run that follows.
    QTest::mouseClick(use, Qt::LeftButton, {}, QPoint(8, use->height() / 2));

    // a run with the settings' password: a button's face while it works, grey again after
    page.dropPaths({QString::fromStdString((work / "big.bin").string())});
    QSignalSpy ended(&page, &ui::FilePage::runEnded);
    // No password answer is queued, so the run takes the password from the settings.
    run->click();
    ASSERT_EQ(dlg.RunningKind(), common::RunKind::Encrypt);
    expectColour(page.palette().color(QPalette::Button));
    ASSERT_TRUE(ended.wait(60000));
    // The option is still checked, so the grey 205 comes back after the run.
    expectColour(QColor(205, 205, 205));
}

TEST_F(FilePageTest, FailedEntriesOfferTheLog) {
    write(work / "bad.txt", 100);  // not an encrypted file: decryption fails
    TCryptDlg dlg(ctx);
    ui::FilePage page(context(&dlg));
    ASSERT_TRUE(page.setMode(app::FileMode::Decrypt));
    page.dropPaths({QString::fromStdString((work / "bad.txt").string())});
    prompter.queuePassword("pw");
    // The Yes to the log question leads to the single call to openLog checked below.
    prompter.queueMessage(app::MessageResult::Yes);
    QSignalSpy ended(&page, &ui::FilePage::runEnded);
    page.aEnDecryptExecute();
    ASSERT_TRUE(ended.wait(20000));
    ASSERT_FALSE(prompter.messages.empty());
    // the result, the failed entry with its reason, the question
    const QString failed = QString::fromStdString((work / "bad.txt").string());
    // one entry left: the sentence for one file
    EXPECT_TRUE(prompter.messages.back().text.startsWith(QStringLiteral("T246\n\r"))) << prompter.messages.back().text.toStdString();
    EXPECT_TRUE(prompter.messages.back().text.contains(failed));
    EXPECT_TRUE(prompter.messages.back().text.endsWith(QStringLiteral("\n\rT283")));
    EXPECT_EQ(prompter.messages.back().kind, app::MessageKind::Error);
    EXPECT_EQ(logOpened, 1);
    // A failed entry stays on the list, while successful ones are removed.
    EXPECT_EQ(page.entries().size(), 1u) << "the failed entry stays";
}

// A wrong password ends the decryption with a message that names the file and says why;
// "view the log" with nothing that can show it says where the log is.
TEST_F(FilePageTest, WrongPasswordIsNamedAndTheLogIsFound) {
    write(work / "letter.txt", 5000);
    TCryptDlg dlg(ctx);
    ui::FilePage page(context(&dlg));
    QSignalSpy ended(&page, &ui::FilePage::runEnded);
    ASSERT_TRUE(page.setMode(app::FileMode::Encrypt));
    page.dropPaths({QString::fromStdString((work / "letter.txt").string())});
    prompter.queueChangePassword({true, "", "right", QString()});
    page.aEnDecryptExecute();
    ASSERT_TRUE(ended.wait(20000));
    // the window that asked for the encryption's password was headed as such
    ASSERT_EQ(prompter.changeAsks.size(), 1u);
    // The password window for encryption had the header T154 and did not ask for an old password.
    EXPECT_EQ(prompter.changeAsks[0].header, QStringLiteral("T154"));
    EXPECT_FALSE(prompter.changeAsks[0].askOldPassword);
    fs::path sealed;
    // work holds only letter.txt and what the run wrote, so any other file is the encrypted copy.
    for (const auto& e : fs::directory_iterator(work))
        if (e.path().filename() != "letter.txt") sealed = e.path();  // the encrypted copy
    ASSERT_FALSE(sealed.empty());

    ASSERT_TRUE(page.setMode(app::FileMode::Decrypt));
    ASSERT_TRUE(page.findChild<QCheckBox*>(QStringLiteral("cbCheck"))->isChecked());
    page.dropPaths({QString::fromStdString(sealed.string())});
    prompter.queuePassword("wrong");
    // Yes asks to view the log; logShown is false, so the page then shows where the log is, and
    // that message is answered with Ok.
    prompter.queueMessage(app::MessageResult::Yes);  // view the log
    prompter.queueMessage(app::MessageResult::Ok);   // it cannot be shown
    logShown = false;
    const size_t before = prompter.messages.size();
    page.aEnDecryptExecute();
    ASSERT_TRUE(ended.wait(20000));
    ASSERT_EQ(prompter.messages.size(), before + 2);
    const app::MessageRequest& end = prompter.messages[before];
    EXPECT_EQ(end.kind, app::MessageKind::Error);
    EXPECT_TRUE(end.text.contains(QString::fromStdString(sealed.string()))) << end.text.toStdString();
    // The reason is the crypt window's own wrong-password text; the next line checks that this
    // text is not empty, because contains() with an empty string is always true.
    EXPECT_TRUE(end.text.contains(ctx.texts.text(common::run_text::kWrongPassword))) << end.text.toStdString();
    EXPECT_FALSE(ctx.texts.text(common::run_text::kWrongPassword).isEmpty());
    EXPECT_EQ(logOpened, 1);
    const app::MessageRequest& where = prompter.messages[before + 1];
    // The " %s" of text 2930 is filled with the log file's path.
    EXPECT_EQ(where.text, QStringLiteral("T2930 /the/program/LogFile.txt"));
    EXPECT_EQ(where.kind, app::MessageKind::Information);
    EXPECT_TRUE(fs::exists(sealed)) << "a wrong password keeps the encrypted file";
    // Every queued answer was used, so no prompt was left out.
    EXPECT_TRUE(prompter.allAnswered());
}

// Insert adds a file and Delete removes the selected entries while the list has the focus.
TEST_F(FilePageTest, InsertAndDeleteKeysOfTheList) {
    write(work / "a.txt", 10);
    write(work / "b.txt", 10);
    ui::FilePage page(context(nullptr));
    ASSERT_TRUE(page.setMode(app::FileMode::Encrypt));
    page.dropPaths({QString::fromStdString((work / "a.txt").string())});
    // The page is shown and made active, because the key presses go to the list only once it has
    // the focus.
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    auto* list = page.findChild<QTreeWidget*>(QStringLiteral("vtFiles"));
    list->setFocus();
    app::FileAnswer chosen;
    chosen.ok = true;
    chosen.files = {QString::fromStdString((work / "b.txt").string())};
    prompter.queueOpenFile(chosen);
    // Insert opens the file dialog, which the queued answer fills with b.txt.
    QTest::keyClick(list, Qt::Key_Insert);
    ASSERT_EQ(page.entries().size(), 2u);
    EXPECT_EQ(prompter.openAsks.size(), 1u);
    // Row 0 is a.txt, which Delete removes from the list but not from the disk.
    list->topLevelItem(0)->setSelected(true);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(page.entries().size(), 1u);
    EXPECT_EQ(page.entries()[0].name, "b.txt");
    EXPECT_TRUE(fs::exists(work / "a.txt"));
    // After a row is deleted no row is selected, so a second Delete removes nothing.
    QTest::keyClick(list, Qt::Key_Delete);  // nothing selected: nothing goes
    EXPECT_EQ(page.entries().size(), 1u);
    page.hide();
}
