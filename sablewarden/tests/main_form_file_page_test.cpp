// The main window with its file page: pEncrypt holds the page, the encryption list is read
// when the window is made and written when it ends, and a list file that cannot be read
// is left as it is.
#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <map>
#include <optional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "app/file_list.h"
#include "common/crypt_cipher.h"
#include "common/helpers.h"
#include "common/internal_key.h"
#include "core/file_io.h"
#include "core/places.h"
#include "core/stream.h"
#include "file_modes.h"
#include "main_form_setup.h"
#include "platform/fakes.h"
#include "platform/file_types.h"
#include "platform/registry_store.h"
#include "program_folder.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "testing/fake_prompter.h"
#include "ui/uikit_text_feed.h"
#include "rsrc/resource.h"
#include "ui/file_page.h"
#include "test_window.h"
#include "ui/main_form.h"
#include "ui/secure_delete_page.h"
#include "uikit/gradient_panel.h"
#include "uikit/page_box.h"

namespace fs = std::filesystem;
using namespace sablewarden;

namespace {

// Reads the whole file as raw bytes into one string. A missing file gives an empty string, because
// the unopened stream yields no characters.
std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Each test gets a new temporary program folder holding work/brief.txt. The context is filled here
// before any TestWindow is built from it, so a test that changes ctx must do so before making its
// window.
class MainFormFilePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Prepares the temporary folder and context with the language file of id 1031. The
        // file-type and directory steps below then add to that folder.
        testprog::useProgramFolder(dir, ctx, 1031);
        fs::create_directories(dir / "work");
        std::ofstream(dir / "work" / "brief.txt") << "inhalt";
        // Each call hands out a new fake library in its default state.
        // WithoutTheDiskLibraryNoListIsWritten replaces this factory with one whose library
        // reports NotLoaded.
        ctx.loadDiskLibrary = [](const QString&) {
            return std::unique_ptr<app::DiskLibrary>(std::make_unique<sablewarden::testing::FakeDiskLibrary>());
        };
        // The key comes from the temporary folder itself. UnreadableListKeepsItsFileAtExit
        // enciphers its damaged list with the same function, so the window deciphers it as one of
        // its own.
        ctx.internalKey = [this] { return common::InternalKeyFromProgramFolder(dir.path()); };
        // The fake prompter answers file choosers, messages and password dialogs from queued
        // answers. Each test must queue the answer before triggering the action that asks.
        ctx.prompter = &prompter;
    }
    // The full paths the file page lists.
    static std::vector<std::string> listed(ui::TMainForm& form) {
        // Collects the entries' full paths in list order, so comparisons against a vector also
        // check the order.
        std::vector<std::string> paths;
        for (const auto& e : form.filePage()->entries()) paths.push_back(e.fullPath);
        return paths;
    }

    testing_support::TempDir dir;
    ui::AppContext ctx;
    // Declared after ctx because members are built in declaration order, and the feed is
    // constructed from ctx.texts.
    ui::UikitTextFeed feed{ctx.texts};  // the message box and hint windows read the same texts
    sablewarden::testing::FakePrompter prompter;
};

// Drops what a file manager sends for the paths ("text/uri-list") on a list's viewport.
void dropFromFileManager(QWidget* viewport, const std::vector<fs::path>& paths) {
    // The mime data stays alive on the stack through both events, because each event only refers
    // to it.
    QMimeData mime;
    QByteArray uris;
    for (const auto& p : paths) uris += QUrl::fromLocalFile(QString::fromStdString(p.string())).toEncoded() + "\r\n";
    mime.setData(QStringLiteral("text/uri-list"), uris);
    // The point (4, 4) lies inside the viewport, and both copy and move are offered, so the list
    // is free to pick either action.
    QDragEnterEvent enter(QPoint(4, 4), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    // The drag must be accepted on entering. A failure here returns from the helper before any
    // drop is sent.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(4, 4), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    // The drop is checked separately, because a view can accept the enter event and still refuse
    // the drop.
    ASSERT_TRUE(drop.isAccepted());
}

// Points an environment variable elsewhere for a scope.
class ScopedEnv {
public:
    // Remembers the previous value, if there was one, before overwriting it. name_ keeps the
    // caller's pointer, so the name must outlive this object; the string literal used below does.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // Restores the old value, or unsets the variable when it was not set before the scope.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable did not exist, so the destructor removes it instead of setting it to
    // an empty string.
    std::optional<std::string> old_;
};

using testing_support::modesUnder;
using testing_support::octal;
using testing_support::ScopedUmask;

}  // namespace

TEST_F(MainFormFilePageTest, EncryptPageHoldsTheFilePage) {
    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    ASSERT_NE(form.filePage(), nullptr);
    // The page is looked up by object name in the form's page box. The file page must sit
    // somewhere under it, not necessarily as a direct child.
    auto* page = form.page(QStringLiteral("pEncrypt"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isAncestorOf(form.filePage()));
    EXPECT_EQ(form.filePage()->mode(), app::FileMode::Encrypt) << "the encryption list is read at creation";
    // The encryption and decryption actions open the page in their mode.
    form.findChild<QAction*>(QStringLiteral("aDecryptFiles"))->trigger();
    EXPECT_EQ(form.PageBox1()->ActivePage(), page);
    EXPECT_EQ(form.filePage()->mode(), app::FileMode::Decrypt);
    form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
    EXPECT_EQ(form.filePage()->mode(), app::FileMode::Encrypt);
}

TEST_F(MainFormFilePageTest, ListSurvivesARestartOfTheWindow) {
    const std::string file = (dir / "work" / "brief.txt").string();
    {
        testprog::TestWindow formWindow(ctx);
        ui::TMainForm& form = formWindow.form();
        form.FormCreate();
        form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
        // The chooser's answer is queued first, because aAddFile asks for it synchronously when
        // triggered.
        prompter.queueOpenFile({true, {QString::fromStdString(file)}, 0});
        form.findChild<QAction*>(QStringLiteral("aAddFile"))->trigger();
        ASSERT_EQ(listed(form), std::vector<std::string>{file});
        // While the window is open the list lives only in memory. The block's end destroys the
        // window, and that is when Data11.bin is written.
        EXPECT_FALSE(fs::exists(dir / "Data" / "Data11.bin")) << "written at the end, not at once";
    }
    ASSERT_TRUE(fs::exists(dir / "Data" / "Data11.bin"));
    // The plain file name does not appear in the written bytes, so the list is not stored as
    // readable text.
    EXPECT_EQ(readAll(dir / "Data" / "Data11.bin").find("brief.txt"), std::string::npos)
        << "the list file is enciphered";
    // A second window built from the same context reads the list in FormCreate, before any mode is
    // chosen. Triggering encryption must then show the row in the tree as well.
    testprog::TestWindow againWindow(ctx);
    ui::TMainForm& again = againWindow.form();
    again.FormCreate();
    EXPECT_EQ(listed(again), std::vector<std::string>{file});
    again.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
    auto* tree = again.filePage()->findChild<QTreeWidget*>(QStringLiteral("vtFiles"));
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
}

TEST_F(MainFormFilePageTest, UnreadableListKeepsItsFileAtExit) {
    // A list of this volume, enciphered with the program's key, with a byte too many after
    // its entries: it deciphers but cannot be used.
    {
        // An empty list bound to the folder's drive, plus one extra byte. It deciphers correctly
        // but fails when its entries are parsed, which is what listLoad reports as Damaged below.
        std::vector<uint8_t> plain = app::SerializeFileList(common::CurrentDriveBinding(dir.path()), {});
        plain.push_back(0x5A);
        core::MemoryStream in(plain);
        const core::SecureString key = common::InternalKeyFromProgramFolder(dir.path());
        auto cipher = common::makeCryptCipher();
        cipher->initKey(std::string(key.data(), key.size()));
        // The list file is created with mode 0600. commitReplace puts it in place only once the
        // enciphered stream has been written.
        core::NewFile out(dir / "Data" / "Data11.bin", 0600);
        cipher->encipherStream(in, out.stream(), -1);
        out.commitReplace();
    }
    // A byte-for-byte snapshot is taken, so the check at the end catches any rewrite, even one of
    // the same length.
    const std::string damaged = readAll(dir / "Data" / "Data11.bin");
    const std::string file = (dir / "work" / "brief.txt").string();
    {
        testprog::TestWindow formWindow(ctx);
        ui::TMainForm& form = formWindow.form();
        form.FormCreate();
        EXPECT_TRUE(listed(form).empty());
        EXPECT_EQ(form.filePage()->listLoad(app::FileMode::Encrypt), app::FileListLoad::Damaged);
        // Adding an entry changes the list in memory. The test thereby checks that a changed list
        // still does not overwrite a file that could not be read.
        prompter.queueOpenFile({true, {QString::fromStdString(file)}, 0});
        form.findChild<QAction*>(QStringLiteral("aAddFile"))->trigger();
        ASSERT_EQ(listed(form).size(), 1u);
    }
    EXPECT_EQ(readAll(dir / "Data" / "Data11.bin"), damaged);
}

TEST_F(MainFormFilePageTest, WithoutTheDiskLibraryNoListIsWritten) {
    ctx.loadDiskLibrary = [](const QString&) {
        auto lib = std::make_unique<sablewarden::testing::FakeDiskLibrary>();
        // With the library in the NotLoaded state the window still opens. libraryLoaded() reports
        // false, and the list must not be saved at exit.
        lib->setState(app::LibraryState::NotLoaded);
        return std::unique_ptr<app::DiskLibrary>(std::move(lib));
    };
    {
        testprog::TestWindow formWindow(ctx);
        ui::TMainForm& form = formWindow.form();
        form.FormCreate();
        ASSERT_FALSE(form.libraryLoaded());
        form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
        prompter.queueOpenFile({true, {QString::fromStdString((dir / "work" / "brief.txt").string())}, 0});
        form.findChild<QAction*>(QStringLiteral("aAddFile"))->trigger();
        // Switching to the secure-delete page before closing covers leaving the file page as well
        // as closing the window.
        form.findChild<QAction*>(QStringLiteral("aSecureDelete"))->trigger();
    }
    EXPECT_FALSE(fs::exists(dir / "Data" / "Data11.bin"));
}

// Edit -> Select all and Ctrl+A select every entry of the list of the page in front.
TEST_F(MainFormFilePageTest, SelectAllOnTheFileAndSecureDeletePages) {
    // A second file, so that "select all" is distinguishable from selecting only the current row.
    std::ofstream(dir / "work" / "second.txt") << "zwei";
    const QStringList both = {QString::fromStdString((dir / "work" / "brief.txt").string()),
                              QString::fromStdString((dir / "work" / "second.txt").string())};
    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    form.show();
    form.activateWindow();
    // The window must be active for the Ctrl+A key clicks below to reach its shortcut.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    auto* selectAll = form.findChild<QAction*>(QStringLiteral("aSelectAll"));
    ASSERT_NE(selectAll, nullptr);
    auto* trash = form.findChild<ui::SecureDeletePage*>(QStringLiteral("SecureDeletePage"));
    ASSERT_NE(trash, nullptr);
    auto* trashList = trash->findChild<QTreeWidget*>(QStringLiteral("vtTrash"));
    // The trash list is filled while the file page is in front. This shows that filling a list
    // does not depend on its page being shown.
    trash->dropPaths(both);

    form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
    form.filePage()->dropPaths(both);
    auto* files = form.filePage()->findChild<QTreeWidget*>(QStringLiteral("vtFiles"));
    ASSERT_TRUE(selectAll->isEnabled());
    selectAll->trigger();
    EXPECT_EQ(files->selectedItems().size(), 2);
    EXPECT_TRUE(trashList->selectedItems().isEmpty()) << "only the page in front";
    files->clearSelection();
    // Focus sits on a check box, not the list. Ctrl+A must still select the list's rows, so the
    // shortcut works across the whole page and not only inside the tree.
    auto* box = form.filePage()->findChild<QCheckBox*>(QStringLiteral("cbUseFlingsealSettings"));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(files->selectedItems().size(), 2);

    form.findChild<QAction*>(QStringLiteral("aSecureDelete"))->trigger();
    ASSERT_TRUE(selectAll->isEnabled());
    // The file list is cleared first, so that the check at 251 shows this select-all left it
    // alone.
    files->clearSelection();
    selectAll->trigger();
    EXPECT_EQ(trashList->selectedItems().size(), 2);
    EXPECT_TRUE(files->selectedItems().isEmpty());
    trashList->clearSelection();
    trashList->setFocus();
    QTest::keyClick(trashList, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(trashList->selectedItems().size(), 2);
    form.hide();
}

// A folder dragged from a file manager onto the file page is removed by a later secure
// delete once it is empty: both pages keep one list of dropped folders.
TEST_F(MainFormFilePageTest, FolderDroppedOnTheFilePageGoesWithASecureDelete) {
    const fs::path folder = dir / "work" / "Ordner";
    fs::create_directories(folder);
    // The folder holds one file, so a dropped folder must expand into that file for the list check
    // below to pass.
    std::ofstream(folder / "x.txt") << "weg";
    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
    auto* files = form.filePage()->findChild<QTreeWidget*>(QStringLiteral("vtFiles"));
    // The drop goes to the tree's viewport, where item views receive drag events, not to the tree
    // widget itself.
    dropFromFileManager(files->viewport(), {folder});
    ASSERT_EQ(listed(form), std::vector<std::string>{(folder / "x.txt").string()});

    form.findChild<QAction*>(QStringLiteral("aSecureDelete"))->trigger();
    auto* trash = form.findChild<ui::SecureDeletePage*>(QStringLiteral("SecureDeletePage"));
    prompter.queueOpenFile({true, {QString::fromStdString((folder / "x.txt").string())}, 0});
    form.findChild<QAction*>(QStringLiteral("aAddToTrash"))->trigger();
    ASSERT_EQ(trash->entries().size(), 1u);
    // Yes answers the question that the secure-delete run asks before it starts.
    prompter.queueMessage(app::MessageResult::Yes);
    // The spy is attached before the run is triggered, so a fast finish is not missed. wait() then
    // allows up to 20 seconds.
    QSignalSpy done(trash, &ui::SecureDeletePage::runFinished);
    form.findChild<QAction*>(QStringLiteral("aSecureDeleteFiles"))->trigger();
    ASSERT_TRUE(done.wait(20000));
    EXPECT_FALSE(fs::exists(folder / "x.txt"));
    // Only the file was put on the trash list, yet the folder goes too. This works because the
    // folder was recorded when it was dropped on the file page.
    EXPECT_FALSE(fs::exists(folder)) << "the emptied folder dropped on the file page";
    EXPECT_TRUE(fs::exists(dir / "work" / "brief.txt"));
    EXPECT_TRUE(trash->droppedFolders().empty()) << "the run took the list over";
}

// The page's heading, tabs, start button and option boxes name the mode the page is in, in
// the language in use, also after a change of language.
TEST_F(MainFormFilePageTest, TextsFollowTheModeAndTheLanguage) {
    // Entries have the form "id\file\name". Index 0 is German and 1 is English, matching
    // mLanguageClick(0) and (1) below.
    ctx.languageList = {QStringLiteral("1031\\Lang_DE.rsrc\\Deutsch"), QStringLiteral("1033\\Lang_EN.rsrc\\English")};
    const fs::path de = dir / "Lang_DE.rsrc", en = dir / "Lang_EN.rsrc";
    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    auto* heading = form.findChild<uikit::TGradientPanel*>(QStringLiteral("GradientPanel3"));
    auto* tabs = form.filePage()->findChild<QTabBar*>(QStringLiteral("WinTab2"));
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(tabs, nullptr);
    auto caption = [&](const char* name) {
        return form.filePage()->findChild<QAbstractButton*>(QLatin1String(name))->text();
    };
    auto expectTexts = [&](const fs::path& lang, bool decrypt) {
        SCOPED_TRACE(lang.filename().string() + (decrypt ? " decryption" : " encryption"));
        // The heading and the start button show the same text for each mode; only the option boxes
        // use separate texts per mode.
        EXPECT_EQ(heading->Caption(), testprog::langText(lang, decrypt ? 224 : 223));
        EXPECT_EQ(caption("btnEnDecrypt"), testprog::langText(lang, decrypt ? 224 : 223));
        EXPECT_EQ(caption("cbSaveFilesTo"), testprog::langText(lang, decrypt ? 226 : 225));
        EXPECT_EQ(caption("cbDeleteAfter"), testprog::langText(lang, decrypt ? 228 : 227));
        EXPECT_EQ(caption("cbUseFlingsealSettings"), testprog::langText(lang, 444));
        EXPECT_EQ(caption("cbMarkAsCrypted"), testprog::langText(lang, 446));
        // The two tab names come as one text split at a newline. Any other count fails before the
        // tab texts are compared.
        const QStringList names = testprog::langText(lang, 497).split(QLatin1Char('\n'));
        ASSERT_EQ(names.size(), 2);
        EXPECT_EQ(tabs->tabText(0), names[0]);
        EXPECT_EQ(tabs->tabText(1), names[1]);
        // Decryption selects tab 1 and encryption tab 0, whether the mode came from a command or a
        // tab.
        EXPECT_EQ(tabs->currentIndex(), decrypt ? 1 : 0);
    };
    form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
    expectTexts(de, false);
    form.findChild<QAction*>(QStringLiteral("aDecryptFiles"))->trigger();
    expectTexts(de, true);
    form.mLanguageClick(1);
    expectTexts(en, true);
    form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
    expectTexts(en, false);
    form.mLanguageClick(0);
    expectTexts(de, false);
}

// A mode chosen with a click on its tab shows the mode's help, as the commands do.
TEST_F(MainFormFilePageTest, TabClickShowsTheModesHelp) {
    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    form.show();
    // The window must be exposed so that tabRect gives real geometry for the mouse clicks.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
    EXPECT_EQ(form.contextHelpPage(), 3);
    auto* tabs = form.filePage()->findChild<QTabBar*>(QStringLiteral("WinTab2"));
    // A click on tab 1 must switch the mode and the help page together, to the same values the
    // decryption command would give.
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
    EXPECT_EQ(form.filePage()->mode(), app::FileMode::Decrypt);
    EXPECT_EQ(form.contextHelpPage(), 4);
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(0).center());
    EXPECT_EQ(form.filePage()->mode(), app::FileMode::Encrypt);
    EXPECT_EQ(form.contextHelpPage(), 3);
    form.hide();
}

// The secure-delete page's four commands stand in one row in their order, each close to
// the one before: no second row, and no gap left by a column that a button of another row
// made wide (the page is German here, with its longer captions).
TEST_F(MainFormFilePageTest, SecureDeleteCommandsStandInOneRow) {
    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.findChild<QAction*>(QStringLiteral("aSecureDelete"))->trigger();
    // Pending layout events are processed so that the buttons' positions are final before they are
    // measured.
    QApplication::processEvents();
    QWidget* page = form.page(QStringLiteral("pSecureDelete"));
    std::vector<QToolButton*> buttons;
    for (const char* name : {"aAddToTrash", "aRmvFromTrash", "aClearTrash", "aSecureDeleteFiles"}) {
        QToolButton* found = nullptr;
        // Buttons are matched by the object name of their default action. If several matched, the
        // last one found would be kept.
        for (auto* b : page->findChildren<QToolButton*>())
            if (b->defaultAction() && b->defaultAction()->objectName() == QLatin1String(name)) found = b;
        ASSERT_NE(found, nullptr) << name;
        ASSERT_TRUE(found->isVisible()) << name;
        buttons.push_back(found);
    }
    for (size_t i = 1; i < buttons.size(); ++i) {
        // Both rectangles are mapped into page coordinates, because the buttons may sit in
        // different parent widgets.
        const QRect before(buttons[i - 1]->mapTo(page, QPoint(0, 0)), buttons[i - 1]->size());
        const QRect here(buttons[i]->mapTo(page, QPoint(0, 0)), buttons[i]->size());
        SCOPED_TRACE(buttons[i]->defaultAction()->objectName().toStdString());
        EXPECT_EQ(here.top(), before.top()) << "one row";
        EXPECT_GT(here.left(), before.right()) << "in their order";
        // A gap of more than 16 pixels counts as a gap left by a wide column. For example, left
        // 120 after right 100 passes, and left 130 fails.
        EXPECT_LE(here.left() - before.right(), 16) << "close to the one before";
    }
    // FormDestroy is called while the window is still shown, before the TestWindow goes out of
    // scope.
    form.FormDestroy();
}

// What a start, a file encryption and a quit leave in the program folder and in the per-user
// places (system folder, registry store, desktop data): nothing that other users may write,
// and the settings, the lists and the files that name the user's files for the owner alone.
// It runs with the most open umask, so that every mode seen is the one the program chose.
TEST_F(MainFormFilePageTest, EverythingWrittenIsTheOwnersAlone) {
    testing_support::TempDir home;
    // Per-user places such as the system folder and registry store are redirected under a
    // temporary home, so the test writes nothing into the real user's files.
    const ScopedEnv places("SABLEWARDEN_HOME", home.path().string());
    // With umask 0, nothing is masked away, so any missing group or other bit was cleared by the
    // program itself.
    const ScopedUmask openUmask(0);
    // The Data folder is removed so that the program creates it, and its mode counts among the new
    // paths checked below.
    fs::remove_all(dir / "Data");  // the program makes it
    // the icons of the file types, which the program copies into the desktop's data folder
    fs::copy(testprog::builtFile("Icons"), dir / "Icons", fs::copy_options::recursive);
    // Real registry and file-type objects are used, with a launcher that records commands instead
    // of running them, so the registration writes real files under the temporary home.
    platform::FileRegistryStore registry(core::places::registryStore());
    platform::RecordingProcessLauncher launcher;
    platform::FreedesktopFileTypes fileTypes(launcher);
    ctx.registry = &registry;
    ctx.launcher = &launcher;
    ctx.fileTypes = &fileTypes;
    ctx.systemFolder = [] { return core::places::systemFolder(); };
    // A snapshot of existing paths. Only paths that appear after the run are checked, so
    // work/brief.txt and the prepared folder are left out.
    const std::map<fs::path, unsigned> before = modesUnder(dir.path());
    const fs::path brief = dir / "work" / "brief.txt";
    {
        testprog::TestWindow formWindow(ctx);
        ui::TMainForm& form = formWindow.form();
        form.FormCreate();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
        prompter.queueOpenFile({true, {QString::fromStdString(brief.string())}, 0});
        form.findChild<QAction*>(QStringLiteral("aAddFile"))->trigger();
        ASSERT_EQ(listed(form), std::vector<std::string>{brief.string()});
        form.filePage()->findChild<QCheckBox*>(QStringLiteral("cbMarkAsCrypted"))->setChecked(true);
        QSignalSpy ended(form.filePage(), &ui::FilePage::runEnded);
        // Answers the password dialog that the start button opens, with "geheim" as the new
        // password.
        prompter.queueChangePassword({true, "", "geheim", QString()});
        form.filePage()->findChild<QAbstractButton*>(QStringLiteral("btnEnDecrypt"))->click();
        ASSERT_TRUE(ended.wait(20000));
        fs::path encrypted;
        // The encrypted copy is found by its .sxx extension. If there are several, the last one
        // listed is kept.
        for (const auto& e : fs::directory_iterator(dir / "work"))
            if (e.path().extension() == ".sxx") encrypted = e.path();
        ASSERT_FALSE(encrypted.empty());
        // a second entry for the list that is written at the end
        prompter.queueOpenFile({true, {QString::fromStdString(encrypted.string())}, 0});
        form.findChild<QAction*>(QStringLiteral("aAddFile"))->trigger();
        // Quitting and destroying the form happen inside the block, so all files are written
        // before the checks run.
        form.aQuitExecute();
        form.FormDestroy();
        form.hide();
    }
    ASSERT_TRUE(fs::exists(dir / "Data" / "Preferences.prf"));
    ASSERT_TRUE(fs::exists(dir / "Data" / "Data11.bin"));
    ASSERT_TRUE(fs::exists(dir / "LogFile.txt"));
    ASSERT_TRUE(fs::exists(home / "system" / "Warden.ini"));
    ASSERT_FALSE(fileTypes.associatedType(".sxx").empty()) << "the file types were registered";

    // The folders whose files hold settings, lists or the user's file names.
    const std::vector<fs::path> private_ = {dir / "Data", dir / "LogFile.txt", home / "system", home / "registry"};
    // A path is private when it lies under one of the roots or is a root itself. For example,
    // Data/Data11.bin relative to Data is "Data11.bin", which is private. LogFile.txt relative to
    // Data is "../LogFile.txt", which is not; relative to itself it is ".", which is.
    const auto isPrivate = [&](const fs::path& p) {
        for (const auto& root : private_) {
            const auto rel = p.lexically_relative(root);
            if (!rel.empty() && *rel.begin() != "..") return true;
        }
        return false;
    };
    size_t seen = 0;
    for (const fs::path& root : {dir.path(), home.path()}) {
        for (const auto& [path, mode] : modesUnder(root)) {
            if (before.count(path)) continue;
            ++seen;
            // 022 are the group and other write bits, so this check covers every new path, private
            // or not.
            EXPECT_EQ(mode & 022u, 0u) << path << " is writable by others: " << octal(mode);
            if (!isPrivate(path)) continue;
            if (fs::is_directory(path)) {
                // Private folders may have no group or other bits at all. Private files must be
                // exactly 0600.
                EXPECT_EQ(mode & 077u, 0u) << path << " " << octal(mode);
            } else {
                EXPECT_EQ(mode, 0600u) << path << " " << octal(mode);
            }
        }
    }
    // At least six new paths must have been checked, so the loops above did not pass because
    // nothing was found.
    EXPECT_GE(seen, 6u);
}
