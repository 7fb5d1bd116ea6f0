// The main window with its drives page: the list and its menus after a mount, the mount
// actions, a drop on a row, the device-change handling through the volume watcher, the
// unmount entries, and the properties and delete dialogs as the user sees them.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <cstring>
#include <fstream>

#include "common/helpers.h"
#include "fake_auto_mount_service.h"
#include "fake_certificate_service.h"
#include "main_form_setup.h"
#include "program_folder.h"
#include "source_pictures.h"
#include "rsrc/resource.h"
#include "platform/fakes.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "testing/fake_prompter.h"
#include "testing/library_drive_map.h"
#include "ui/uikit_text_feed.h"
#include "ui/drive_dialogs.h"
#include "ui/drives_page.h"
#include "app/auto_mount_service.h"
#include "app/mount_service.h"
#include "app/texts/drives.h"
#include "test_window.h"
#include "ui/main_form.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using app::MessageResult;

namespace {

// Writes an 8-sector image of 8 * 512 = 4096 zero bytes, with the FAT12 type text at byte 54 and
// the 0x55 0xAA boot-sector end marker in bytes 510 and 511. That is enough for the libraries to
// take it as a plain image. The decrypt test compares its output size with these 4096 bytes.
void makeFat(const fs::path& p) {
    std::vector<char> b(8 * 512, 0);
    std::memcpy(&b[54], "FAT12   ", 8);
    b[510] = char(0x55), b[511] = char(0xAA);
    std::ofstream(p, std::ios::binary).write(b.data(), std::streamsize(b.size()));
}

// Builds the main form over fakes for dialogs, drive folders, volume events, shell and process
// start, auto-mount list and certificate checks. The fake disk library is made here and handed
// over once through loadDiskLibrary. The tests then reach it only through the raw pointer lib.
class MainFormDrivesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sets up a program folder in the temporary directory with language 1033 in use. The line
        // below adds the German file as the second language entry.
        testprog::useProgramFolder(dir, ctx, 1033);
        ctx.languageList << QStringLiteral("1031\\Lang_DE.rsrc\\Deutsch");  // English first, German second
        fs::create_directories(dir / "img");
        // With C and D taken, a mount without a fixed letter lands on E and the next on F. The
        // mount tests look for exactly those rows.
        pending->setTakenLetters("CD");
        pending->setLetterFallback(true);
        // The fake is moved out of pending on the first call. From then on the form owns it, and
        // lib stays valid only as long as the form does.
        ctx.loadDiskLibrary = [this](const QString&) {
            if (real) return app::LoadDiskLibrary(QStringLiteral(WARDEN_BIN_DIR));
            return std::unique_ptr<app::DiskLibrary>(std::move(pending));
        };
        ctx.prompter = &prompter;
        ctx.driveMap = &map;
        folders.root = dir / "drives";
        ctx.driveFolders = &folders;
        ctx.volumeWatcher = &watcher;
        ctx.shell = &shell;
        ctx.launcher = &launcher;
        // the auto-mount list records the ticks' entries, the certificates the key-trailer
        // checks
        given.autoMounts = &autoMount;
        given.certificates = &certificates;
        // FormCreate must run before drivesPage is read, because the tests use the page as that
        // call leaves it. It also starts the volume watcher and writes the mount list checked in
        // the first test.
        window = std::make_unique<testprog::TestWindow>(ctx, given);
        form = &window->form();
        form->FormCreate();
        page = form->drivesPage();
    }
    // Creates the image under img and returns its full path as the QString the mount calls and
    // history compare against.
    QString image(const std::string& name) {
        makeFat(dir / "img" / name);
        return QString::fromStdString((dir / "img" / name).string());
    }
    // Matches the first column's "X:" text of the top-level rows. It returns nullptr when the
    // letter has no row, which the arrival test relies on for a letter held by a drive the list
    // does not know.
    QTreeWidgetItem* item(char letter) const {
        QTreeWidget* t = page->tree();
        for (int i = 0; i < t->topLevelItemCount(); ++i)
            if (t->topLevelItem(i)->text(0) == QString(QChar(letter)) + u':') return t->topLevelItem(i);
        return nullptr;
    }
    // Both lookups go by object name anywhere below the form and yield nullptr when no child has
    // that name.
    QAction* act(const char* name) const { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    QMenu* menu(const char* name) const { return form->findChild<QMenu*>(QString::fromLatin1(name)); }

    // Read only inside the loadDiskLibrary callback, so a subclass must set it before the base
    // SetUp runs.
    bool real = false;  // the real disk library instead of the fake one
    testing_support::TempDir dir;
    ui::AppContext ctx;
    ui::UikitTextFeed feed{ctx.texts};  // the message box and hint windows read the same texts
    sablewarden::testing::FakePrompter prompter;
    // Owned here only until the form loads its library; lib and map keep pointing at the same
    // object afterwards.
    std::unique_ptr<sablewarden::testing::FakeDiskLibrary> pending = std::make_unique<sablewarden::testing::FakeDiskLibrary>();
    sablewarden::testing::FakeDiskLibrary* lib = pending.get();
    // The drive map uses the fake library with the same two taken letters as the library itself.
    sablewarden::testing::LibraryDriveMap map{*lib, "CD"};
    platform::RecordingDriveFolders folders;
    platform::FakeVolumeWatcher watcher;
    platform::RecordingShellOpener shell;
    platform::RecordingProcessLauncher launcher;
    sablewarden::testing::FakeAutoMountService autoMount;
    sablewarden::testing::FakeCertificateService certificates;
    app::Services given;  // the fakes above, in place of the program's services
    std::unique_ptr<testprog::TestWindow> window;
    ui::TMainForm* form = nullptr;
    ui::DrivesPage* page = nullptr;
};

// The image commands work on real files: the real disk library.
class MainFormImageCommandsTest : public MainFormDrivesTest {
protected:
    // The flag is set before the base SetUp, so the library callback already returns the real
    // library when FormCreate calls it.
    void SetUp() override {
        real = true;
        MainFormDrivesTest::SetUp();
    }
};

}  // namespace

TEST_F(MainFormDrivesTest, MountThroughTheOpenDialogFillsRowMenusAndFile) {
    ASSERT_NE(page, nullptr);
    // The list shows one row per letter the form offers, here 22 with C and D taken.
    ASSERT_EQ(page->tree()->topLevelItemCount(), 22);
    EXPECT_TRUE(watcher.started);
    EXPECT_TRUE(fs::exists(dir / "Data" / "MountList.lst"));
    const QString img = image("a.img");
    // Answers the open dialog that aDriveMount shows with the one test image. The empty password
    // that follows mounts it as a plain image.
    prompter.queueOpenFile({true, {img}, 0});
    prompter.queuePassword("");
    act("aDriveMount")->trigger();
    QTreeWidgetItem* e = item('E');
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(2), img);
    // Column 5 holds the encryption text, and even an unencrypted drive gets a non-empty one.
    EXPECT_FALSE(e->text(5).isEmpty()) << "the unencrypted text";
    ASSERT_EQ(menu("mUnmountDrive")->actions().size(), 1);
    QAction* entry = menu("mUnmountDrive")->actions()[0];
    // The entry carries the letter as access key and only the file name. Its shortcut is derived
    // from the same letter, here Ctrl+Shift+E.
    EXPECT_EQ(entry->text(), QStringLiteral("&E: a.img"));
    EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    ASSERT_EQ(menu("meUnmountDrive")->actions().size(), 1);
    EXPECT_EQ(menu("meUnmountDrive")->actions()[0]->text(), QStringLiteral("&E: a.img"));
    EXPECT_TRUE(window->services().mounts->IsImageMounted(img));
    EXPECT_EQ(form->drivesModel()->history().front(), img);
    EXPECT_TRUE(page->imageText().isEmpty()) << "the history field is emptied";
    EXPECT_TRUE(fs::exists(dir / "Data" / "ImageList.lst")) << "saved after the mount";

    // the focused mounted row turns the mount button into the unmount button
    page->focusLetter('E');
    // The data value 1 marks the unmount mode of the drive button and 0 the mount mode. A mounted
    // row also enables Properties and disables the history button.
    EXPECT_EQ(act("aDrive")->data().toInt(), 1);
    EXPECT_TRUE(act("aProperties")->isEnabled());
    EXPECT_FALSE(page->btnMountList()->isEnabled());
    page->focusLetter('F');
    EXPECT_EQ(act("aDrive")->data().toInt(), 0);
    EXPECT_FALSE(act("aProperties")->isEnabled());

    // the menu entry unmounts; a busy folder is retried
    folders.releaseResults.push_back(platform::FolderRelease{false, true, {"editor"}, "busy", platform::FolderProblem::InUse, {}});
    prompter.queueMessage(MessageResult::Retry);
    entry->trigger();
    EXPECT_FALSE(window->services().mounts->IsImageMounted(img));
    EXPECT_TRUE(menu("mUnmountDrive")->actions().isEmpty());
    EXPECT_TRUE(menu("meUnmountDrive")->actions().isEmpty());
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_TRUE(prompter.messages.back().text.contains(QStringLiteral("editor")));
}

// A change of language keeps what the rows ask for: the focused mounted row's button
// unmounts, a free row's button mounts, each in the new language, and the free rows show
// "automatic" in it.
TEST_F(MainFormDrivesTest, LanguageChangeKeepsTheButtonOfTheFocusedRow) {
    const fs::path en = dir / "Lang_EN.rsrc", de = dir / "Lang_DE.rsrc";
    // Both texts must differ between the two files; otherwise the checks in the loop could pass
    // without any change of language.
    ASSERT_NE(testprog::langText(en, 150), testprog::langText(de, 150));
    ASSERT_NE(testprog::langText(en, 256), testprog::langText(de, 256));
    const QString img = image("a.img");
    prompter.queuePassword("");
    // The second flag argument is the letter index, 'E' - 'A' = 4. The two false flags ask for
    // neither a CD mount nor an auto-mount.
    window->services().mounts->MountImageFile(img, std::nullopt, app::mountFlags(0, 'E' - 'A', false, false), false, false, {});
    ASSERT_EQ(lib->mounts().count('E'), 1u);
    QToolButton* button = form->findChild<QToolButton*>(QStringLiteral("btnMount"));
    ASSERT_NE(button, nullptr);
    form->show();
    form->PageBox1()->setActivePage(form->page(QStringLiteral("pAdminDrives")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // German, then English twice; the last step checks that choosing the language already in use
    // keeps the row and the button as they are.
    const struct { int language; fs::path file; } steps[] = {{1, de}, {0, en}, {0, en}};
    for (const auto& s : steps) {
        // the user clicks the row, then the language in the menu
        page->tree()->scrollToItem(item('E'));
        // A real click on the row's centre, so focus and selection come the way the user makes
        // them and not through focusLetter.
        QTest::mouseClick(page->tree()->viewport(), Qt::LeftButton, {},
                          page->tree()->visualItemRect(item('E')).center());
        ASSERT_EQ(page->focusedLetter(), 'E');
        ASSERT_EQ(act("aDrive")->data().toInt(), 1);
        // Menu entry 1 is the German file and entry 0 the English one, in the order set up in
        // SetUp.
        form->findChild<QAction*>(QStringLiteral("mLanguage%1").arg(s.language))->trigger();
        EXPECT_EQ(page->focusedLetter(), 'E');
        EXPECT_EQ(act("aDrive")->data().toInt(), 1);
        EXPECT_EQ(act("aDrive")->text(), testprog::langText(s.file, 150)) << s.file.filename();
        EXPECT_EQ(button->text(), testprog::langText(s.file, 150)) << s.file.filename();
        // A free row's image column shows text 256 of the active language. The mounted row keeps
        // its file path.
        EXPECT_EQ(item('F')->text(2), testprog::langText(s.file, 256)) << s.file.filename();
        EXPECT_EQ(item('E')->text(2), img);
        page->focusLetter('F');
        // Called directly with the free row focused: the button must switch back to mount, with
        // text 149 in the same language.
        form->mLanguageClick(s.language);
        EXPECT_EQ(act("aDrive")->data().toInt(), 0);
        EXPECT_EQ(act("aDrive")->text(), testprog::langText(s.file, 149)) << s.file.filename();
    }
}

TEST_F(MainFormDrivesTest, DropOnARowMountsOnItsLetter) {
    form->show();
    form->PageBox1()->setActivePage(form->page(QStringLiteral("pAdminDrives")));
    QCoreApplication::processEvents();
    const QString img = image("d.img");
    QTreeWidgetItem* k = item('K');
    ASSERT_NE(k, nullptr);
    page->tree()->scrollToItem(k);
    const QPoint at = page->tree()->visualItemRect(k).center();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(img)});
    // a drop reaches the widget that accepted the drag's entry
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(page->tree()->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Queued before the drop, since the mount the drop starts asks for the password while
    // sendEvent is still running.
    prompter.queuePassword("");
    QCoreApplication::sendEvent(page->tree()->viewport(), &drop);
    // The drive lands on K, the letter of the row under the drop point, not on the first free
    // letter E.
    ASSERT_EQ(lib->mounts().count('K'), 1u);
    EXPECT_EQ(lib->mounts().at('K').fileName, img);
    EXPECT_EQ(form->drivesModel()->history().front(), img);
    EXPECT_EQ(page->focusedLetter(), 'K');
    EXPECT_TRUE(launcher.started.empty()) << "a drop starts no program";
}

TEST_F(MainFormDrivesTest, ArrivalRebuildsAndScansTheRootFolder) {
    // a drive mounted by another program, with files in its folder
    const QString img = image("p.img");
    char l = 'P';
    // Mounted straight in the library, bypassing the mount service, so the drive list has no
    // record of this drive.
    ASSERT_TRUE(lib->MountDrive(img, l, false, false));
    folders.folders['P'] = dir / "drives" / "P";
    fs::create_directories(dir / "drives" / "P" / "sub");
    std::ofstream(dir / "drives" / "P" / "key.swk") << "k";
    std::ofstream(dir / "drives" / "P" / "b.txt") << "b";
    // The event's mask has bit letter minus 'A' set, for P bit 15, which is 0x8000.
    watcher.send(platform::VolumeChange::Arrival, 1u << ('P' - 'A'));
    EXPECT_EQ(item('P'), nullptr) << "a letter in use by a drive the list does not know has no row";
    // Only the two files are passed, b.txt before key.swk; the empty sub folder gives no entry.
    EXPECT_EQ(certificates.checkedFiles, (std::vector<QString>{QString::fromStdString((dir / "drives" / "P" / "b.txt").string()),
                                                   QString::fromStdString((dir / "drives" / "P" / "key.swk").string())}));
    lib->UnmountDrive('P');
    // Once the library frees P, the removal event brings back P's free row.
    watcher.send(platform::VolumeChange::Removal, 1u << ('P' - 'A'));
    EXPECT_NE(item('P'), nullptr) << "the free letter is back";
    EXPECT_EQ(certificates.checkedFiles.size(), 2u) << "a removal scans nothing";
}

TEST_F(MainFormDrivesTest, UnmountAllAndTheServiceFlag) {
    const QString img = image("a.img");
    prompter.queuePassword("");
    // Mounted on H through the mount service, so both the library and the service's list know it
    // when Unmount all runs.
    window->services().mounts->MountImageFile(img, std::nullopt, app::mountFlags(0, 'H' - 'A', false, false), false, false, {});
    ASSERT_EQ(lib->mounts().count('H'), 1u);
    act("aUnmountAll")->trigger();
    EXPECT_TRUE(lib->mounts().empty());
    EXPECT_FALSE(window->services().mounts->IsImageMounted(img));
}

// Started with "/showmount" and hidden: a mount without a start program waits for the
// drive's folder (five tests 250 ms apart; it never appears here) and starts nothing.
TEST_F(MainFormDrivesTest, ShowMountSwitchWaitsForTheDriveWhileHidden) {
    // Hands the form the switches of a start with "/showmount", then hides it. The mount below
    // takes the hidden form's waiting path.
    form->Handover({true, true});
    form->hide();
    const QString img = image("a.img");
    prompter.queuePassword("");
    QElapsedTimer clock;
    clock.start();
    window->services().mounts->MountImageFile(img, std::nullopt, app::mountFlags(0, 'H' - 'A', false, false), false, false, {});
    // The five waits of 250 ms must all pass before the call returns: 1250 ms, with 10 ms of slack
    // for the timer, so at least 1240.
    EXPECT_GE(clock.elapsed(), 5 * 250 - 10);
    ASSERT_EQ(lib->mounts().count('H'), 1u);
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_TRUE(shell.opened.empty());
}

TEST(DriveDialogs, PropertiesShowTheNumbersAndThePie) {
    app::DriveFacts facts;
    // Used space is total minus free: 10,000,000 - 2,500,000 = 7,500,000. The total is 10,000,000
    // / 1,048,576 ≈ 9.54, shown as "9.5 MB". The pie is 75 and 25 percent.
    facts.space = platform::volume::Space{10000000, 2500000, 2500000};
    facts.label = QStringLiteral("DATEN");
    facts.fileSystem = QStringLiteral("vfat");
    app::TextService texts;
    // Every text except 3003 comes back as "#id", so each label shows which text id the dialog
    // picked.
    texts.setTexts([](int id) { return id == 3003 ? QStringLiteral("unknown") : QStringLiteral("#%1").arg(id); }, 1033);
    ui::TPropertiesDlg dlg(texts, [&](char) { return facts; });
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The second argument picks the encryption text, 2 giving "AES 256Bit" and 0 text 572. The
    // third is the drive kind, where 1 disables the volume name field as for a CD-ROM.
    dlg.prepare('K', 2, 0);
    auto label = [&](const char* n) { return dlg.findChild<QLabel*>(QString::fromLatin1(n))->text(); };
    EXPECT_EQ(label("lUsedSpace"), QStringLiteral("7,500,000 Bytes"));
    EXPECT_EQ(label("lFreeSpace"), QStringLiteral("2,500,000 Bytes"));
    EXPECT_EQ(label("lTotalSpace"), QStringLiteral("10,000,000 Bytes"));
    EXPECT_EQ(label("lTotalSpace2"), QStringLiteral("9.5 MB"));
    EXPECT_EQ(label("lEncryption"), QStringLiteral("AES 256Bit"));
    EXPECT_EQ(label("lVolumeType"), QStringLiteral("#127"));
    EXPECT_EQ(label("lFileSystem"), QStringLiteral("vfat"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("#374"));
    EXPECT_EQ(dlg.pieSlices(), (std::vector<double>{75, 25}));
    EXPECT_TRUE(dlg.findChild<QLineEdit*>(QStringLiteral("eVolumeName"))->isEnabled());

    // a failed query: unknown, and no pie at all (not a full one)
    facts.space.reset();
    dlg.prepare('K', 0, 1);
    EXPECT_EQ(label("lUsedSpace"), QStringLiteral("unknown"));
    EXPECT_TRUE(dlg.pieSlices().empty());
    EXPECT_EQ(label("lEncryption"), QStringLiteral("#572"));
    EXPECT_FALSE(dlg.findChild<QLineEdit*>(QStringLiteral("eVolumeName"))->isEnabled()) << "CD-ROM";
    // a zero total shows zeros and no pie
    facts.space = platform::volume::Space{0, 0, 0};
    dlg.prepare('K', 0, 0);
    EXPECT_EQ(label("lTotalSpace"), QStringLiteral("0 Bytes"));
    EXPECT_TRUE(dlg.pieSlices().empty());
    QLocale::setDefault(QLocale::system());
}

TEST(DriveDialogs, PropertiesResultIsTrueOnlyForAChangedLabel) {
    app::DriveFacts facts;
    facts.space = platform::volume::Space{1000, 500, 500};
    facts.label = QStringLiteral("OLD");
    app::TextService texts;
    texts.setTexts([](int) { return QString(); }, 1033);
    ui::TPropertiesDlg dlg(texts, [&](char) { return facts; });
    struct Case {
        const char* name;
        uint8_t kind;
        QString typed;  // empty: untouched
        bool ok;
        bool expect;
    } cases[] = {
        {"OK untouched", 0, {}, true, false},
        {"OK with a new label", 0, QStringLiteral("NEW"), true, true},
        {"Cancel with a new label", 0, QStringLiteral("NEW"), false, false},
        {"CD-ROM", 1, {}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler answers the modal dialog that Execute opens: it types the new label if there
        // is one, then presses OK or Cancel.
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            auto* e = d.findChild<QLineEdit*>(QStringLiteral("eVolumeName"));
            if (!c.typed.isEmpty()) {
                e->selectAll();
                QTest::keyClicks(e, c.typed);
            }
            d.findChild<QPushButton*>(QString::fromLatin1(c.ok ? "btnOK" : "btnCancel"))->click();
        });
        // True only when OK was pressed and the label differs from "OLD". For a CD-ROM the name
        // field is disabled, so nothing changes there.
        EXPECT_EQ(dlg.Execute('K', 0, c.kind), c.expect);
        QString name;
        dlg.GetVolumeName(name);
        if (c.expect) {
            // The typed name is checked only where Execute reported a change.
            EXPECT_EQ(name, c.typed);
        }
        EXPECT_TRUE(dlg.findChild<QLabel*>(QStringLiteral("lEncryption"))->text().isEmpty());
    }
}

TEST(DriveDialogs, DeleteDialogStartsWithTheEntryOnly) {
    app::TextService texts;
    texts.setTexts([](int id) { return QStringLiteral("#%1").arg(id); }, 1031);
    ui::TDeleteDlg dlg(texts);
    // The third run, after the user had chosen deletion twice, checks that each opening starts
    // again with the entry-only choice.
    for (bool key : {false, true, false}) {
        SCOPED_TRACE(key);
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            EXPECT_TRUE(d.findChild<QRadioButton*>(QStringLiteral("cbRmvEntry"))->isChecked());
            EXPECT_EQ(d.findChild<QRadioButton*>(QStringLiteral("cbDeleteImage"))->text(),
                      key ? QStringLiteral("#586") : QStringLiteral("#575"));
            d.findChild<QRadioButton*>(QStringLiteral("cbDeleteImage"))->setChecked(true);
            d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        EXPECT_TRUE(dlg.Execute(key));
        EXPECT_TRUE(dlg.deleteImage());
    }
    // A cancel returns false, and deleteImage reports the entry-only choice the dialog was opened
    // with.
    uikit::ScopedDialogHandler h([&](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click(); });
    EXPECT_FALSE(dlg.Execute(false));
    EXPECT_FALSE(dlg.deleteImage()) << "the dialog began with the entry-only choice";
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("#412"));
}

TEST_F(MainFormDrivesTest, HistoryPopupInsertAndDeleteKeys) {
    form->PageBox1()->setActivePage(form->page(QStringLiteral("pAdminDrives")));
    const QString a = image("a.iso"), b = image("b.img");
    // Each AddToHistory puts its path in front, so after these two calls a comes first and b
    // second.
    form->drivesModel()->AddToHistory(b);
    form->drivesModel()->AddToHistory(a);
    // the CD-ROM box follows the extension of the field's text
    page->setImageText(QStringLiteral("/x/Y.ISO"));
    EXPECT_TRUE(form->findChild<QCheckBox*>(QStringLiteral("cbCDROM"))->isChecked());
    page->setImageText(QStringLiteral("/x/y.img"));
    EXPECT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("cbCDROM"))->isChecked());

    // the history button builds one entry per line; an entry mounts its image
    page->btnMountListClick();
    QMenu* popup = page->historyMenu();
    // One menu entry per history line, in history order. Triggering b's entry mounts it and moves
    // it to the front.
    ASSERT_EQ(popup->actions().size(), 2);
    EXPECT_EQ(popup->actions()[0]->text(), a);
    EXPECT_EQ(popup->actions()[1]->data().toInt(), 39);
    prompter.queuePassword("");
    popup->actions()[1]->trigger();
    EXPECT_TRUE(window->services().mounts->IsImageMounted(b));
    EXPECT_EQ(form->drivesModel()->history().front(), b);

    // Insert mounts the field's text; Delete unmounts the focused row
    page->setImageText(a);
    prompter.queuePassword("");
    act("aInsert")->trigger();
    EXPECT_TRUE(window->services().mounts->IsImageMounted(a));
    // b was mounted first, on E, and a second, on F. The mounts map's last entry is therefore a's
    // letter.
    ASSERT_EQ(lib->mounts().size(), 2u);
    const char la = lib->mounts().rbegin()->first;
    page->focusLetter(la);
    act("aRemove")->trigger();
    EXPECT_FALSE(window->services().mounts->IsImageMounted(a));
    // on another page the keys do nothing here
    form->PageBox1()->setActivePage(form->page(QStringLiteral("pEncrypt")));
    page->focusLetter(lib->mounts().begin()->first);
    act("aRemove")->trigger();
    EXPECT_TRUE(window->services().mounts->IsImageMounted(b));
}

TEST_F(MainFormDrivesTest, CheckBoxesOfTheTree) {
    const QString img = image("k.img");
    // an auto-mount request ticks its row without asking for a password of a plain image
    window->services().mounts->MountImageFile(img, std::nullopt, app::mountFlags(0, 'K' - 'A', false, true), false, false, {});
    ASSERT_NE(item('K'), nullptr);
    EXPECT_EQ(item('K')->checkState(0), Qt::Checked);
    EXPECT_TRUE(prompter.passwordAsks.empty());
    EXPECT_EQ(window->services().mounts->mountedImagePaths(), std::vector<QString>{img});
    // the user clears it: the entry is disabled
    item('K')->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(autoMount.disabled, std::vector<QString>{img});
    // while the program sets boxes nothing reaches the list
    window->services().autoMounts->setTicksSuppressed(true);
    item('K')->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(autoMount.added.empty());
    window->services().autoMounts->setTicksSuppressed(false);
    // Cleared by the program, so the next user tick is a real change and adds the image to the
    // list.
    window->services().mounts->setDriveRowChecked(img, false);
    EXPECT_EQ(item('K')->checkState(0), Qt::Unchecked);
    item('K')->setCheckState(0, Qt::Checked);
    EXPECT_EQ(autoMount.added, std::vector<QString>{img});
    // a free row's box goes back
    item('M')->setCheckState(0, Qt::Checked);
    EXPECT_EQ(item('M')->checkState(0), Qt::Unchecked);
}

TEST_F(MainFormDrivesTest, AMountFocusesAndSelectsTheNewDrivesRow) {
    const QString img = image("focus.img");
    // Clearing the current row first shows that focus and selection come from the mount itself.
    page->tree()->setCurrentItem(nullptr);
    prompter.queueOpenFile({true, {img}, 0});
    prompter.queuePassword("");
    act("aDriveMount")->trigger();
    QTreeWidgetItem* e = item('E');
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(window->services().mounts->IsImageMounted(img));
    EXPECT_EQ(page->tree()->currentItem(), e);
    EXPECT_TRUE(e->isSelected());
    EXPECT_EQ(page->tree()->selectedItems().size(), 1);
    EXPECT_EQ(act("aDrive")->data().toInt(), 1) << "the button unmounts the new drive";
    EXPECT_EQ(act("aDrive")->text(), ctx.texts.text(txt::drives::Unmount));
    EXPECT_TRUE(act("aProperties")->isEnabled());

    // a second mount moves the focus to its own row
    const QString second = image("second.img");
    page->tree()->setCurrentItem(nullptr);
    prompter.queueOpenFile({true, {second}, 0});
    prompter.queuePassword("");
    act("aDriveMount")->trigger();
    ASSERT_TRUE(window->services().mounts->IsImageMounted(second));
    ASSERT_NE(item('F'), nullptr);
    EXPECT_EQ(page->tree()->currentItem(), item('F'));
    // The second mount leaves exactly one selected row, the new drive on F.
    EXPECT_EQ(page->tree()->selectedItems(), QList<QTreeWidgetItem*>{item('F')});
}

TEST_F(MainFormDrivesTest, OpenDriveIsInTheDrivesMenuAndSaysWhenTheFolderCannotBeOpened) {
    const QString img = image("open.img");
    prompter.queueOpenFile({true, {img}, 0});
    prompter.queuePassword("");
    act("aDriveMount")->trigger();
    ASSERT_TRUE(window->services().mounts->IsImageMounted(img));
    QAction* open = act("aOpenDrive");
    ASSERT_TRUE(menu("mmDrives")->actions().contains(open)) << "a visible control of the drives menu";
    EXPECT_FALSE(open->text().isEmpty());
    auto* button = form->findChild<QToolButton*>(QStringLiteral("tb_aOpenDrive"));
    ASSERT_NE(button, nullptr) << "and a button of the drives page";
    page->focusLetter('F');
    // For a free row both the menu action and its page button are hidden.
    EXPECT_FALSE(open->isVisible()) << "hidden for a free row";
    EXPECT_TRUE(button->isHidden());
    page->focusLetter('E');
    EXPECT_TRUE(open->isVisible());
    EXPECT_FALSE(button->isHidden());
    // The button shows the action's icon text, which is the menu text without the & mark.
    EXPECT_EQ(button->text(), open->iconText()) << "the menu's words, without the mark of its access key";

    const size_t before = prompter.messages.size();
    open->trigger();
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_EQ(prompter.messages.size(), before) << "opened: nothing to say";

    // no program takes the folder: the user is told which folder could not be opened
    shell.noProgram = true;
    prompter.queueMessage(MessageResult::Ok);
    open->trigger();
    EXPECT_EQ(prompter.messages.size(), before) << "said once the desktop's opener has ended";
    shell.endOpeners();
    ASSERT_EQ(prompter.messages.size(), before + 1);
    const auto& m = prompter.messages.back();
    EXPECT_EQ(m.kind, app::MessageKind::Error);
    const app::DriveRow* row = form->drivesModel()->row('E');
    ASSERT_NE(row, nullptr);
    // The error text must name both the drive's folder and the letter "E:".
    EXPECT_TRUE(m.text.contains(QString::fromStdString(row->folder.string()))) << m.text.toStdString();
    EXPECT_TRUE(m.text.contains(QStringLiteral("E:"))) << m.text.toStdString();
}

TEST_F(MainFormImageCommandsTest, ImageCommandsAreInTheDrivesMenuAndFeedTheHistory) {
    QMenu* drives = menu("mmDrives");
    // Each of the three commands must be an action in the drives menu with a non-empty text.
    for (const char* name : {"aEncryptImage", "aDecryptImage", "aChangeImageKey"}) {
        ASSERT_NE(act(name), nullptr) << name;
        EXPECT_TRUE(drives->actions().contains(act(name))) << name;
        EXPECT_FALSE(act(name)->text().isEmpty()) << name;
    }
    const QString plain = image("plain.img");
    const QString enc = QString::fromStdString((dir / "img" / "enc.img").string());
    const QString back = QString::fromStdString((dir / "img" / "back.img").string());

    // what the dialog shows in each mode, then its input and OK
    struct Seen {
        QString header;
        bool lock = false, openLock = false, confirm = false, algorithm = false, quality = false;
    };
    // The returned handler keeps seen by reference, so each Seen must outlive the dialog it
    // records. It fills in file and passwords, records which controls are visible, then presses
    // OK.
    auto answer = [](Seen& seen, const QString& image, const char* pw) {
        return [&seen, image, pw](QDialog& d) {
            auto shown = [&d](const char* name) {
                auto* w = d.findChild<QWidget*>(QString::fromLatin1(name));
                // isVisibleTo the dialog reports whether the control would show, whatever the
                // state of its parents outside the dialog.
                return w && w->isVisibleTo(&d);
            };
            d.findChild<QLineEdit*>(QStringLiteral("eImageFile"))->setText(image);
            d.findChild<QLineEdit*>(QStringLiteral("ePassword"))->setText(QString::fromLatin1(pw));
            d.findChild<QLineEdit*>(QStringLiteral("ePasswordConfirm"))->setText(QString::fromLatin1(pw));
            if (auto* h = d.findChild<uikit::TGradientPanel*>(QStringLiteral("pHeader"))) seen.header = h->Caption();
            seen.lock = shown("iEnCrypt");
            seen.openLock = shown("iDecrypt");
            seen.confirm = shown("ePasswordConfirm");
            seen.algorithm = shown("cbEncryption");
            seen.quality = shown("iShortWarning1") && shown("pShortWarning1");
            d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
            // If OK left the dialog open, for example after a failed check, it is rejected so the
            // test does not block.
            if (d.isVisible()) d.reject();
        };
    };
    Seen enSeen, deSeen;
    {
        uikit::ScopedDialogHandler h(answer(enSeen, plain, "menu pw"));
        // The save dialog answers with the target file of the encryption; the Ok is for the
        // message that follows.
        prompter.queueSaveFile(app::FileAnswer{true, {enc}, 0});
        prompter.queueMessage(MessageResult::Ok);
        act("aEncryptImage")->trigger();
    }
    EXPECT_EQ(enSeen.header, ctx.texts.text(264));
    EXPECT_EQ(enSeen.header, QStringLiteral("Encrypt image"));
    EXPECT_TRUE(enSeen.lock);
    EXPECT_FALSE(enSeen.openLock);
    EXPECT_TRUE(enSeen.confirm);
    EXPECT_TRUE(enSeen.algorithm);
    EXPECT_TRUE(enSeen.quality) << "the password's quality mark";
    ASSERT_FALSE(prompter.messages.empty());
    EXPECT_EQ(prompter.messages.back().kind, app::MessageKind::Information) << prompter.messages.back().text.toStdString();
    // A non-zero result means enc opens with this password, so the real library encrypted it.
    EXPECT_NE(form->library()->GetFileEncryption(enc, std::string_view("menu pw")), 0);
    ASSERT_FALSE(form->drivesModel()->history().isEmpty());
    EXPECT_EQ(form->drivesModel()->history().front(), enc) << "the new image goes into the history";
    EXPECT_EQ(page->imageText(), enc);

    {
        uikit::ScopedDialogHandler h(answer(deSeen, enc, "menu pw"));
        prompter.queueSaveFile(app::FileAnswer{true, {back}, 0});
        prompter.queueMessage(MessageResult::Ok);
        act("aDecryptImage")->trigger();
    }
    EXPECT_EQ(deSeen.header, QStringLiteral("Decrypt image"));
    EXPECT_FALSE(deSeen.lock);
    EXPECT_TRUE(deSeen.openLock);
    EXPECT_FALSE(deSeen.confirm);
    EXPECT_FALSE(deSeen.algorithm);
    EXPECT_FALSE(deSeen.quality);
    EXPECT_EQ(prompter.messages.back().kind, app::MessageKind::Information) << prompter.messages.back().text.toStdString();
    EXPECT_EQ(form->drivesModel()->history().front(), back);
    ASSERT_TRUE(fs::exists(back.toStdString()));
    // The decrypted copy is as large as the 4096-byte image that makeFat wrote.
    EXPECT_EQ(fs::file_size(back.toStdString()), 8u * 512) << "the plain image again";

    // the change of password through its menu entry
    prompter.queueChangePassword({true, "menu pw", "new pw", enc});
    prompter.queueMessage(MessageResult::Ok);
    act("aChangeImageKey")->trigger();
    EXPECT_EQ(prompter.messages.back().kind, app::MessageKind::Information) << prompter.messages.back().text.toStdString();
    EXPECT_NE(form->library()->GetFileEncryption(enc, std::string_view("new pw")), 0);
    EXPECT_EQ(form->library()->GetFileEncryption(enc, std::string_view("menu pw")), 0);
}

// The properties dialog's header shows the picture of the drive's kind from the product
// file: opened from the drives page for a mounted image and a mounted CD image, and for each
// of the four kinds.
TEST_F(MainFormDrivesTest, PropertiesHeaderShowsTheDriveKindsPicture) {
    // The index of each picture file is the drive kind it belongs to: 0 disk, 1 CD-ROM, and two
    // more.
    const char* sources[] = {"drive_disk_image.bmp", "drive_cd_rom.bmp", "drive_network_image.bmp",
                             "drive_portable_image.bmp"};
    struct Mounted {
        char letter;
        bool cd;
        int kind;
    };
    for (const Mounted m : {Mounted{'E', false, 0}, Mounted{'F', true, 1}}) {
        SCOPED_TRACE(m.letter);
        const QString img = image(std::string(1, m.letter) + ".img");
        // as the automatic mounting mounts it, a CD image as a CD
        window->services().mounts->MountImageFile(img, std::nullopt, app::mountFlags(0, m.letter - 'A', m.cd, true),
                                                  false, false, {});
        ASSERT_TRUE(window->services().mounts->IsImageMounted(img));
        ASSERT_NE(form->drivesModel()->row(m.letter), nullptr);
        ASSERT_EQ(form->drivesModel()->row(m.letter)->record.kind(), m.kind);
        page->focusLetter(m.letter);
        QImage shown;
        bool asked = false;
        uikit::ScopedDialogHandler h([&](QDialog& d) {
            asked = true;
            shown = d.findChild<uikit::TGradientPanel*>(QStringLiteral("pHeader"))->Picture();
            d.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        });
        act("aProperties")->trigger();
        ASSERT_TRUE(asked);
        EXPECT_TRUE(testprog::samePicture(shown, testprog::sourcePicture(sources[m.kind])));
    }
    // A dialog made on its own, with empty facts and the program folder, from which it loads the
    // four kind pictures.
    ui::TPropertiesDlg dlg(ctx.texts, [](char) { return app::DriveFacts{}; }, ctx.programFolder);
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        dlg.prepare('K', 0, uint8_t(kind));
        const auto* header = dlg.findChild<uikit::TGradientPanel*>(QStringLiteral("pHeader"));
        EXPECT_TRUE(testprog::samePicture(header->Picture(), testprog::sourcePicture(sources[kind])));
        EXPECT_TRUE(header->PictureOptions() & uikit::poCaptionVisible) << "the caption stays beside it";
    }
}

// Sizes and byte counts follow the language in use, not the system's default format: the
// properties dialog and the drive list in German and in English.
TEST_F(MainFormDrivesTest, NumbersFollowTheLanguageInUse) {
    // The default is English, so the German case proves the numbers follow the chosen language and
    // not the default.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // a drive whose folder is a real folder: its sizes are those of the file system here
    const QString img = image("zahlen.img");
    // With a real folder under the drives root, the row's sizes come from that folder's file
    // system, which here is over 1 MiB.
    fs::create_directories(folders.root / "E");
    prompter.queuePassword("");
    window->services().mounts->MountImageFile(img, std::nullopt, app::mountFlags(0, 'E' - 'A', false, false), false, false, {});
    const app::DriveRow* row = form->drivesModel()->row('E');
    ASSERT_NE(row, nullptr);
    ASSERT_GT(row->record.TotalBytes, int64_t(1) << 20);
    const int64_t total = row->record.TotalBytes;

    app::DriveFacts facts;
    facts.space = platform::volume::Space{10000000, 2500000, 2500000};
    ui::TPropertiesDlg dlg(ctx.texts, [&](char) { return facts; });
    auto label = [&](const char* n) { return dlg.findChild<QLabel*>(QString::fromLatin1(n))->text(); };
    struct Case {
        int menuItem;  // English first, German second
        QString used, capacity;
        char decimalPoint;
    };
    // German groups thousands with '.' and uses ',' as decimal point; English the other way round.
    // The drive list's size column must use the same decimal point.
    for (const Case& c : {Case{1, QStringLiteral("7.500.000 Bytes"), QStringLiteral("9,5 MB"), ','},
                          Case{0, QStringLiteral("7,500,000 Bytes"), QStringLiteral("9.5 MB"), '.'}}) {
        SCOPED_TRACE(c.menuItem);
        form->mLanguageClick(c.menuItem);
        dlg.prepare('E', 2, 0);
        EXPECT_EQ(label("lUsedSpace"), c.used);
        EXPECT_EQ(label("lTotalSpace2"), c.capacity);
        EXPECT_EQ(item('E')->text(3).toStdString(), common::SizeText(total, c.decimalPoint));
    }
    QLocale::setDefault(QLocale::system());
}

// Every fixed column of the drive list shows its whole caption, in both languages.
TEST_F(MainFormDrivesTest, ColumnCaptionsFitTheirColumns) {
    form->show();
    form->PageBox1()->setActivePage(form->page(QStringLiteral("pAdminDrives")));
    QTreeWidget* t = page->tree();
    for (int language : {1, 0}) {
        form->mLanguageClick(language);
        QApplication::processEvents();
        const QFontMetrics fm(t->header()->font());
        for (int column : {0, 3, 4, 5}) {
            const QString caption = t->headerItem()->text(column);
            ASSERT_FALSE(caption.isEmpty()) << column;
            // the caption and the header's margins on both sides
            const int margin = t->header()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, t->header());
            EXPECT_GE(t->header()->sectionSize(column), fm.horizontalAdvance(caption) + 2 * margin)
                << caption.toStdString() << " in language " << language;
        }
    }
}
