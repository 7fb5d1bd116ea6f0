// The lists of the main window's pages as a user meets them: the window with the program's
// real dialogs (its file chooser, its message boxes), keys sent to the window itself while
// a list has the focus, and the lists and the files on disk checked afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QListWidget>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "app/attachment_archive.h"
#include "app/carrier_picture.h"
#include "app/picture_container.h"
#include "app/drives_model.h"
#include "app/texts/files.h"
#include "app/texts/shared.h"
#include "common/helpers.h"
#include "common/internal_key.h"
#include "dialog_keys.h"
#include "dialog_script.h"
#include "event_wait.h"
#include "main_form_setup.h"
#include "temp_dir.h"
#include "test_window.h"
#include "testing/fake_disk_library.h"
#include "ui/file_page.h"
#include "ui/crypt_dialog.h"
#include "ui/main_form.h"
#include "ui/secure_delete_page.h"
#include "ui/stegano_page.h"
#include "ui/uikit_text_feed.h"
#include "ui/widget_prompter.h"

namespace fs = std::filesystem;
using namespace sablewarden;
using sablewarden::testing::DialogScript;

namespace {

class MainFormListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testprog::useProgramFolder(dir, ctx, 1033);
        fs::create_directories(work);
        ctx.loadDiskLibrary = [](const QString&) {
            return std::unique_ptr<app::DiskLibrary>(std::make_unique<sablewarden::testing::FakeDiskLibrary>());
        };
        ctx.internalKey = [this] { return common::InternalKeyFromProgramFolder(dir.path()); };
        ctx.prompter = &prompter;  // the program's own windows answer
        window = std::make_unique<testprog::TestWindow>(ctx);
        form = &window->form();
        form->FormCreate();
        form->show();
        activate();
    }
    void TearDown() override {
        if (form) form->FormDestroy();
        form = nullptr;
        window.reset();
    }
    void activate() {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }
    QString path(const char* name) const { return QString::fromStdString((work / name).string()); }
    void write(const char* name, const std::string& content) { std::ofstream(work / name, std::ios::binary) << content; }
    QString picture(const char* name) {
        QImage img(100, 100, QImage::Format_RGB32);
        std::mt19937 rng(5);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) img.setPixel(x, y, 0xFF000000u | (rng() & 0xFFFFFFu));
        EXPECT_TRUE(img.save(path(name)));
        return path(name);
    }

    // The secure-delete page in front, with the files of the working folder in its list.
    ui::SecureDeletePage* trashWith(std::initializer_list<const char*> names) {
        form->findChild<QAction*>(QStringLiteral("aSecureDelete"))->trigger();
        auto* page = form->findChild<ui::SecureDeletePage*>();
        QStringList paths;
        for (const char* n : names) paths << path(n);
        if (page) page->dropPaths(paths);
        return page;
    }

    // The window closed and made again with the program folder's language file of this id.
    void startAgainIn(int language) {
        form->FormDestroy();
        window.reset();
        testprog::useProgramFolder(dir, ctx, language);
        window = std::make_unique<testprog::TestWindow>(ctx);
        form = &window->form();
        form->FormCreate();
        form->show();
        activate();
    }

    // A new list made with Ctrl+N through its dialog in the working folder; it is open
    // afterwards.
    void newList(const char* name) {
        activate();
        DialogScript script;
        script.then("CreatePswdListDlg", [&](QDialog& d) {
            DialogScript::type(d, "eFileName", path(name));
            DialogScript::type(d, "eDescription", QStringLiteral("Privat"));
            DialogScript::type(d, "ePassword", QStringLiteral("Lange Reihe 7 ist sicher!"));
            DialogScript::type(d, "ePasswordConfirm", QStringLiteral("Lange Reihe 7 ist sicher!"));
            DialogScript::press(d, "btnOK");
        });
        QTest::keyClick(form, Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(script.done());
        ASSERT_TRUE(fs::exists(work / name));
    }

    testing_support::TempDir dir;
    fs::path work = dir / "work";
    ui::AppContext ctx;
    ui::UikitTextFeed feed{ctx.texts};
    ui::WidgetPrompter prompter{ctx.texts};
    std::unique_ptr<testprog::TestWindow> window;
    ui::TMainForm* form = nullptr;
};

// Insert opens the file chooser and adds the file chosen there; Delete takes the selected
// rows off the list (the files stay on disk). The file, trash and attachment
// lists, each on its page in the window, with the keys sent to the window.
TEST_F(MainFormListsTest, InsertAndDeleteKeysOnEachListOfTheWindow) {
    write("eins.txt", "1");
    write("zwei.txt", "22");
    struct Case {
        const char* page;  // the action that shows the page
        const char* list;
        std::function<int()> rows;
    };
    const auto treeRows = [this](const char* name) {
        return [this, name] { return form->findChild<QTreeWidget*>(QString::fromLatin1(name))->topLevelItemCount(); };
    };
    const std::vector<Case> cases = {
        {"aEncryptFiles", "vtFiles", treeRows("vtFiles")},
        {"aSecureDelete", "vtTrash", treeRows("vtTrash")},
        {"aHideFiles", "dlFileList",
         [this] { return form->findChild<QListWidget*>(QStringLiteral("dlFileList"))->count(); }},
    };
    auto* stegano = form->findChild<ui::SteganoPage*>();
    ASSERT_NE(stegano, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        form->findChild<QAction*>(QString::fromLatin1(c.page))->trigger();
        if (std::string(c.list) == "dlFileList") {
            ASSERT_TRUE(stegano->LoadCarrierPicture(picture("bild.png")));
        }
        auto* list = form->findChild<QAbstractItemView*>(QString::fromLatin1(c.list));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(list->isVisible());
        ASSERT_EQ(c.rows(), 0);
        activate();
        list->setFocus();
        for (const char* name : {"eins.txt", "zwei.txt"}) {
            DialogScript script;
            script.file(path(name));
            QTest::keyClick(form, Qt::Key_Insert);
            EXPECT_TRUE(script.done()) << "Insert opened no file chooser";
            activate();
            list->setFocus();
        }
        ASSERT_EQ(c.rows(), 2) << "both chosen files are listed";
        activate();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QTest::keyClick(form, Qt::Key_Delete);
        EXPECT_EQ(c.rows(), 1) << "Delete took the selected row off";
        EXPECT_TRUE(fs::exists(work / "eins.txt") && fs::exists(work / "zwei.txt"));
    }
}

// Cancel while the run counts its files: nothing is overwritten, the list stays as it was
// and the page can be used again at once.
TEST_F(MainFormListsTest, SecureDeleteCancelledWhileCountingWipesNothing) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) write(n, std::string(70000, 'x'));
    ui::SecureDeletePage* page = trashWith({"a.txt", "b.txt", "c.txt"});
    ASSERT_NE(page, nullptr);
    auto* caption = page->findChild<QLabel*>(QStringLiteral("pDeleteProgressCaption"));
    auto* cancel = page->findChild<QPushButton*>(QStringLiteral("btnCancelDelete"));
    // Cancel is pressed as soon as the window shows that it counts.
    bool pressed = false;
    QTimer presser;
    presser.setInterval(0);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (pressed || !cancel->isVisible() || caption->text() != ctx.texts.text(txt::files::Counting)) return;
        pressed = true;
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    presser.start();
    {
        DialogScript script;
        script.message(uikit::btYes);
        form->findChild<QAction*>(QStringLiteral("aSecureDeleteFiles"))->trigger();
        EXPECT_TRUE(script.done());
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return !page->running(); }));
    presser.stop();
    EXPECT_TRUE(pressed) << "the count never let Cancel through";
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(fs::file_size(work / n), 70000u) << n;
    EXPECT_EQ(page->entries().size(), 3u);
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("pDeleteProgress"))->isVisible());
    EXPECT_TRUE(form->findChild<QAction*>(QStringLiteral("aSecureDeleteFiles"))->isEnabled());
}

// Cancel while a file is overwritten: the window says at once that the cancel was taken and
// that the file in hand is finished first, the button can no longer be pressed, and at the
// end every file that is still there is still listed.
TEST_F(MainFormListsTest, SecureDeleteCancelSaysTheCurrentFileIsFinishedFirst) {
    write("a_gross.bin", std::string(16 << 20, 'g'));
    write("b.txt", "bleibt");
    write("c.txt", "bleibt auch");
    ui::SecureDeletePage* page = trashWith({"a_gross.bin", "b.txt", "c.txt"});
    ASSERT_NE(page, nullptr);
    auto* caption = page->findChild<QLabel*>(QStringLiteral("pDeleteProgressCaption"));
    auto* timeLeft = page->findChild<QLabel*>(QStringLiteral("lProgress"));
    auto* cancel = page->findChild<QPushButton*>(QStringLiteral("btnCancelDelete"));
    auto* overall = page->findChild<QProgressBar*>(QStringLiteral("ProgressBar3"));
    {
        DialogScript script;
        script.message(uikit::btYes);
        form->findChild<QAction*>(QStringLiteral("aSecureDeleteFiles"))->trigger();
        EXPECT_TRUE(script.done());
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return overall->value() > 0 || !page->running(); }));
    ASSERT_TRUE(page->running()) << "the run ended before it could be cancelled";
    ASSERT_TRUE(cancel->isEnabled());
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(cancel->isEnabled()) << "a cancel is taken once";
    const QString said = testprog::langText(dir / "Lang_EN.rsrc", txt::files::CancelTaken);
    ASSERT_FALSE(said.isEmpty());
    EXPECT_EQ(caption->text(), said);
    // the count of the file in hand goes on; no time is promised for a run that stops
    QTest::qWait(50);
    EXPECT_EQ(caption->text(), said);
    EXPECT_TRUE(timeLeft->text().isEmpty()) << timeLeft->text().toStdString();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !page->running(); }, 60000));
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("pDeleteProgress"))->isVisible());
    EXPECT_EQ(page->findChild<QTreeWidget*>(QStringLiteral("vtTrash"))->headerItem()->text(2), QStringLiteral("Size"));
    std::set<std::string> listed;
    for (const auto& e : page->entries()) listed.insert(e.name);
    for (const char* n : {"a_gross.bin", "b.txt", "c.txt"})
        EXPECT_EQ(listed.count(n) == 1, fs::exists(work / n)) << n << ": listed exactly while it is on disk";
    EXPECT_FALSE(listed.empty()) << "the cancel stopped nothing";
}

// A file run takes each finished entry off the list by its own row: the rows after it are
// the same rows as before (not a list made anew each time), and while an entry is coded its
// own bar stands over its row's third column and follows the entry's percent.
TEST_F(MainFormListsTest, FileRunTakesOffOnlyTheFinishedRowAndShowsTheRowsBar) {
    const std::vector<std::string> names = {"a.bin", "b.bin", "c.bin"};
    for (const auto& n : names) write(n.c_str(), std::string(3 << 20, 'd'));
    form->findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
    ui::FilePage* page = form->filePage();
    page->dropPaths({path("a.bin"), path("b.bin"), path("c.bin")});
    auto* tree = page->findChild<QTreeWidget*>(QStringLiteral("vtFiles"));
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) tree->topLevelItem(i)->setData(0, Qt::UserRole, QString::fromStdString(names[size_t(i)]));
    auto* bar = page->findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    ASSERT_NE(bar, nullptr) << "the list has no bar for its rows";
    ASSERT_FALSE(bar->isVisible());

    // Checked as each report arrives, after the page has taken it.
    ui::TCryptDlg* run = form->cryptDialog();
    std::vector<std::string> marksLeft(names);
    std::vector<std::string> faults;
    int prepared = 0, removed = 0, progressShown = 0;
    QObject::connect(run, &ui::TCryptDlg::entryPrepared, tree, [&](int index) {
        ++prepared;
        QTreeWidgetItem* row = tree->topLevelItem(index);
        if (!row || !bar->isVisible()) return faults.push_back("no bar shown for entry " + std::to_string(index));
        const QRect r = tree->visualItemRect(row);
        if (bar->geometry().top() != r.top() || bar->geometry().left() != tree->header()->sectionViewportPosition(2) ||
            bar->width() != tree->header()->sectionSize(2))
            faults.push_back("the bar is not over the third column of row " + std::to_string(index));
    });
    QObject::connect(run, &ui::TCryptDlg::entryProgress, tree, [&](int percent) {
        if (percent > 0 && bar->isVisible()) ++progressShown;
        if (bar->isVisible() && bar->value() != percent) faults.push_back("bar " + std::to_string(bar->value()) + " for " + std::to_string(percent) + "%");
    });
    QObject::connect(run, &ui::TCryptDlg::entryRemoved, tree, [&](int index) {
        ++removed;
        marksLeft.erase(marksLeft.begin() + index);
        if (tree->topLevelItemCount() != int(marksLeft.size())) return faults.push_back("row count");
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->data(0, Qt::UserRole).toString().toStdString() != marksLeft[size_t(i)])
                faults.push_back("row " + std::to_string(i) + " was made anew after entry " + std::to_string(index));
    });

    {
        DialogScript script;
        script.newPassword(QStringLiteral("Lange Reihe 7 ist sicher!"));
        DialogScript::press(*form, "btnEnDecrypt");
        EXPECT_TRUE(script.done());
        ASSERT_TRUE(testing_support::waitUntil([&] { return !run->RunningKind() && tree->isEnabled(); }, 60000));
    }
    EXPECT_EQ(faults, std::vector<std::string>());
    EXPECT_EQ(prepared, 3);
    EXPECT_EQ(removed, 3);
    EXPECT_GT(progressShown, 0) << "the bar never showed a percent";
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_FALSE(bar->isVisible());
    // the third column is headed as the window heads it before the run: the sizes
    EXPECT_EQ(tree->headerItem()->text(2), ctx.texts.text(txt::files::SizeColumn));
    EXPECT_EQ(tree->headerItem()->text(2), QStringLiteral("Size"));
    for (const auto& n : names) EXPECT_TRUE(fs::exists(work / (n + ".sxx")) || fs::exists(work / n)) << n;
}

// A file that does not fit into the picture says so, with what it would need and what the
// picture holds, even when it is smaller than the bytes shown free (its name and the
// archive's records need room too).
TEST_F(MainFormListsTest, AttachmentTooLargeForThePictureSaysWhy) {
    form->findChild<QAction*>(QStringLiteral("aHideFiles"))->trigger();
    auto* stegano = form->findChild<ui::SteganoPage*>();
    ASSERT_TRUE(stegano->LoadCarrierPicture(picture("bild.png")));
    const int64_t free = stegano->model().freeBytes();
    ASSERT_GT(free, 10);
    // fewer bytes than shown free, and none that packing could make smaller
    std::string bytes(size_t(free - 3), '\0');
    std::mt19937 rng(7);
    for (char& c : bytes) c = char(rng() & 0xFF);
    write("knapp.bin", bytes);
    DialogScript script;
    script.file(path("knapp.bin")).message(uikit::btOK);
    form->findChild<QAction*>(QStringLiteral("aAddAttachment"))->trigger();
    ASSERT_TRUE(script.done());
    ASSERT_EQ(script.messages.size(), 1u);
    const QString said = script.messages[0];
    const QLocale l = ctx.texts.locale();
    EXPECT_TRUE(said.startsWith(QStringLiteral("knapp.bin"))) << said.toStdString();
    EXPECT_TRUE(said.contains(l.toString(qlonglong(stegano->model().capacity() - 1)))) << said.toStdString();
    EXPECT_TRUE(said.contains(l.toString(qlonglong(free)))) << said.toStdString();
    EXPECT_EQ(form->findChild<QListWidget*>(QStringLiteral("dlFileList"))->count(), 0);
}

// The hint shown for a weak password says what the rating takes for strong: "Walk4pw!"
// (8 mixed characters) is rated red, so the hint must not call 8 mixed characters strong;
// 13 characters of two kinds are green, 12 are not.
TEST_F(MainFormListsTest, WeakPasswordHintAgreesWithTheRating) {
    EXPECT_EQ(common::PasswordQualityColor("Walk4pw!"), common::kQualityRed);
    EXPECT_NE(common::PasswordQualityColor("Walk4pw!Walk"), common::kQualityGreen);
    EXPECT_EQ(common::PasswordQualityColor("Walk4pw!Walk4"), common::kQualityGreen);
    for (const char* file : {"Lang_EN.rsrc", "Lang_DE.rsrc"}) {
        const QString hint = testprog::langText(dir / file, 159);
        EXPECT_TRUE(hint.contains(QStringLiteral(" 13 "))) << file << ": " << hint.toStdString();
        EXPECT_FALSE(hint.contains(QStringLiteral("at least 8")) || hint.contains(QStringLiteral("mindestens 8")))
            << file << ": " << hint.toStdString();
    }
}

// A file too short to hold a list (empty, or shorter than one cipher block) is refused as
// no list at once: no password is asked for it, and the file stays as it is.
TEST_F(MainFormListsTest, FileThatCannotBeAListIsRefusedWithoutAskingPasswords) {
    const QString notAList = testprog::langText(dir / "Lang_EN.rsrc", 192);
    ASSERT_FALSE(notAList.isEmpty());
    for (const size_t size : {size_t(0), size_t(1), size_t(15)}) {
        SCOPED_TRACE(size);
        write("kaputt.swl", std::string(size, 'z'));
        activate();
        DialogScript script;
        script.file(path("kaputt.swl")).message(uikit::btOK);
        form->findChild<QAction*>(QStringLiteral("aOpenPasswords"))->trigger();
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], notAList);
        EXPECT_EQ(fs::file_size(work / "kaputt.swl"), size);
    }
}

// A new list whose file is typed into a folder that is not there: the window says which
// folder, nothing is written, and the dialog stays with what was typed, so that another
// place can be given at once and the list is made there.
TEST_F(MainFormListsTest, NewListInAMissingFolderNamesItAndKeepsWhatWasTyped) {
    const fs::path missing = work / "fehlt";
    const QString missingFile = QString::fromStdString((missing / "privat.swl").string());
    activate();
    DialogScript script;
    script.then("CreatePswdListDlg", [&](QDialog& d) {
        DialogScript::type(d, "eFileName", missingFile);
        DialogScript::type(d, "eDescription", QStringLiteral("Privat"));
        DialogScript::type(d, "ePassword", QStringLiteral("Lange Reihe 7 ist sicher!"));
        DialogScript::type(d, "ePasswordConfirm", QStringLiteral("Lange Reihe 7 ist sicher!"));
        DialogScript::press(d, "btnOK");  // the message comes and is answered here
        ASSERT_TRUE(d.isVisible()) << "the dialog closed on a folder that is not there";
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("eDescription"))->text(), QStringLiteral("Privat"));
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("ePassword"))->text(), QStringLiteral("Lange Reihe 7 ist sicher!"));
        EXPECT_EQ(d.findChild<QLineEdit*>(QStringLiteral("eFileName"))->text(), missingFile);
        DialogScript::type(d, "eFileName", path("privat.swl"));
        DialogScript::press(d, "btnOK");
    });
    script.message(uikit::btOK);
    QTest::keyClick(form, Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(script.done());
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_TRUE(script.messages[0].contains(QString::fromStdString(missing.string()))) << script.messages[0].toStdString();
    EXPECT_NE(script.messages[0], testprog::langText(dir / "Lang_EN.rsrc", 190)) << "no reason given";
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_GT(fs::file_size(work / "privat.swl"), 0u) << "the list was made at the second place";
}

// In the German window the picture page gives its byte counts in German form (a point
// between thousands), not in the system's.
TEST_F(MainFormListsTest, PictureFiguresAreInTheFormOfTheProgramsLanguage) {
    startAgainIn(1031);
    form->findChild<QAction*>(QStringLiteral("aHideFiles"))->trigger();
    DialogScript script;
    script.file(picture("traeger.png"));
    form->findChild<QAction*>(QStringLiteral("aOpenFile"))->trigger();
    ASSERT_TRUE(script.done());
    static const QRegularExpression german(QStringLiteral("\\b\\d{1,3}(\\.\\d{3})+\\b"));
    for (const char* label : {"lFreeBytes", "lImageInfo"}) {
        const QString shown = form->findChild<QLabel*>(QLatin1String(label))->text();
        EXPECT_TRUE(german.match(shown).hasMatch()) << label << ": " << shown.toStdString();
        EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("\\d,\\d{3}")))) << label << ": " << shown.toStdString();
    }
}

// The choosers for a new list's file and for an attachment's target leave an existing
// file to the program's own question (a Qt box the script does not expect fails the test
// at once): No keeps the list dialog's field as it was, Yes writes the attachment over
// the file.
TEST_F(MainFormListsTest, ChoosersLeaveAnExistingFileToTheProgramsOwnQuestion) {
    const std::string old = "alter Inhalt";
    for (const char* name : {"alt.swl", "gruss.txt"}) {
        std::ofstream(work / name, std::ios::binary) << old;
    }
    {
        SCOPED_TRACE("a new list's file");
        activate();
        DialogScript script;
        script.then("CreatePswdListDlg", [&](QDialog& d) {
            DialogScript::press(d, "btnSelect");
            EXPECT_TRUE(d.findChild<QLineEdit*>(QStringLiteral("eFileName"))->text().isEmpty());
            d.reject();
        });
        script.file(path("alt.swl"));
        script.message(uikit::btNo);
        QTest::keyClick(form, Qt::Key_N, Qt::ControlModifier);
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_TRUE(script.messages[0].startsWith(ctx.texts.text(txt::shared::FileExists))) << script.messages[0].toStdString();
    }
    {
        SCOPED_TRACE("an attachment's target");
        const std::string content = "Hallo Welt, das ist der Inhalt des Anhangs.";
        const core::SecureString key = common::InternalKeyFromProgramFolder(dir.path());
        app::AttachmentArchive archive(0);
        archive.addData("gruss.txt", core::SecureBytes(content.begin(), content.end()));
        app::CarrierPicture carrier;
        ASSERT_TRUE(carrier.load(picture("traeger.png")));
        const core::SecureBytes hidden =
            app::SealContainer(archive.bytes(), 0, {}, std::string_view(key.data(), key.size()));
        ASSERT_TRUE(app::EmbedStream(carrier.pixels(), carrier.pixelCount(), hidden.data(), hidden.size()));
        carrier.saveBmp(path("mit-anhang.bmp"));
        form->findChild<QAction*>(QStringLiteral("aHideFiles"))->trigger();
        DialogScript script;
        script.file(path("mit-anhang.bmp"));
        form->findChild<QAction*>(QStringLiteral("aOpenFile"))->trigger();
        ASSERT_TRUE(script.done());
        form->findChild<QAction*>(QStringLiteral("aViewAttachments"))->trigger();
        auto* list = form->findChild<QListWidget*>(QStringLiteral("dlFileList"));
        ASSERT_EQ(list->count(), 1);
        list->item(0)->setSelected(true);
        script.file(path("gruss.txt"));
        script.message(uikit::btYes);
        form->findChild<QAction*>(QStringLiteral("aSaveAttachment"))->trigger();
        EXPECT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], app::FormatText(ctx.texts.text(txt::shared::ReplaceNamedFile), {path("gruss.txt")}));
        std::ifstream in(work / "gruss.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    }
    std::ifstream list(work / "alt.swl", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(list), {}), old);
}

// Three wrong passwords for a list: the message says "Wrong password." under a heading
// that speaks of the refused password, not the heading of the window that asks for one.
TEST_F(MainFormListsTest, ThreeWrongListPasswordsAreHeadedAsRefused) {
    ASSERT_NO_FATAL_FAILURE(newList("privat.swl"));
    form->findChild<QAction*>(QStringLiteral("aClosePasswords"))->trigger();
    QString heading;
    DialogScript script;
    script.file(path("privat.swl"))
        .password(QStringLiteral("falsch 1"))
        .password(QStringLiteral("falsch 2"))
        .password(QStringLiteral("falsch 3"))
        .then("message", [&](QDialog& d) {
            auto& box = static_cast<uikit::TAMessageDialog&>(d);
            heading = box.heading();
            QTest::mouseClick(box.button(uikit::btOK), Qt::LeftButton);
        });
    activate();
    form->findChild<QAction*>(QStringLiteral("aOpenPasswords"))->trigger();
    ASSERT_TRUE(script.done());
    ASSERT_EQ(script.messages.size(), 1u);
    EXPECT_EQ(script.messages[0], testprog::langText(dir / "Lang_EN.rsrc", 171));
    EXPECT_EQ(heading, testprog::langText(dir / "Lang_EN.rsrc", 2921));
    EXPECT_NE(heading, testprog::langText(dir / "Lang_EN.rsrc", 154));
}

// Deleting a password entry asks first, in the program's own box, and the box answers
// the key typed on its focused button: Tab to "No" and Return, Enter or Space keep the
// entry; Return alone answers the default "Yes" and the entry goes.
TEST_F(MainFormListsTest, TheDeleteQuestionIsAnsweredByTheFocusedButton) {
    ASSERT_NO_FATAL_FAILURE(newList("tasten.swl"));
    {
        DialogScript script;
        script.then("PasswordEntryDlg", [&](QDialog& d) {
            DialogScript::type(d, "eName", QStringLiteral("Bank"));
            DialogScript::type(d, "ePassword", QStringLiteral("1234"));
            DialogScript::press(d, "btnOK");
        });
        activate();
        QTest::keyClick(form, Qt::Key_Insert);
        ASSERT_TRUE(script.done());
    }
    auto* tree = form->findChild<QTreeWidget*>(QStringLiteral("vtPasswords"));
    ASSERT_NE(tree, nullptr);
    const auto entries = [tree] {
        int n = 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) n += tree->topLevelItem(i)->childCount();
        return n;
    };
    ASSERT_EQ(entries(), 1);
    const struct Row {
        std::vector<Qt::Key> keys;
        bool deleted;
    } rows[] = {{{Qt::Key_Tab, Qt::Key_Return}, false},
                {{Qt::Key_Tab, Qt::Key_Enter}, false},
                {{Qt::Key_Tab, Qt::Key_Space}, false},
                {{Qt::Key_Return}, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.keys.size() << " keys");
        ASSERT_EQ(entries(), 1) << "an earlier answer deleted the entry";
        DialogScript script;
        script.then("message", [&](QDialog& d) {
            for (Qt::Key k : r.keys) testing_support::typeKeys(d, {k});
        });
        activate();
        tree->setCurrentItem(tree->topLevelItem(0)->child(0));
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Delete);
        ASSERT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        EXPECT_EQ(script.messages[0], ctx.texts.text(195).replace(QStringLiteral("%s"), QStringLiteral("Bank")));
        EXPECT_EQ(entries(), r.deleted ? 0 : 1);
    }
}

// A backslash typed into a new category's name cannot be stored in the list file: the
// entry window refuses it in words under the field instead of dropping it silently, and
// the name is taken without it.
TEST_F(MainFormListsTest, BackslashInANewCategoryIsRefusedInWords) {
    ASSERT_NO_FATAL_FAILURE(newList("privat.swl"));
    QString hint;
    bool hintShown = false;
    DialogScript script;
    script.then("PasswordEntryDlg", [&](QDialog& d) {
        DialogScript::type(d, "eName", QStringLiteral("Bank"));
        auto* box = d.findChild<QComboBox*>(QStringLiteral("cbCategory"));
        ASSERT_NE(box, nullptr);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);  // the first item: a new category
        emit box->activated(0);
        auto* edit = d.findChild<QLineEdit*>(QStringLiteral("eCategory"));
        auto* label = d.findChild<QLabel*>(QStringLiteral("lCategoryHint"));
        ASSERT_TRUE(edit && label);
        ASSERT_TRUE(edit->isVisible());
        EXPECT_FALSE(label->isVisible());
        QTest::keyClicks(edit, QStringLiteral("Privat\\Bank"));
        hintShown = label->isVisible();
        hint = label->text();
        EXPECT_EQ(edit->text(), QStringLiteral("PrivatBank"));
        DialogScript::press(d, "btnOK");
    });
    activate();
    QTest::keyClick(form, Qt::Key_Insert);
    ASSERT_TRUE(script.done());
    EXPECT_TRUE(hintShown) << "the backslash was dropped without a word";
    EXPECT_EQ(hint, testprog::langText(dir / "Lang_EN.rsrc", 2920));
    EXPECT_FALSE(hint.isEmpty());
}

// A file the system will not let go of (immutable: not even its owner may write it) is
// not wiped, and the summary says why in the system's words, not only "not overwritten".
// Where the immutable mark cannot be set (it needs the right to), a read-only folder
// stands in: the file is emptied but cannot be removed from it.
TEST_F(MainFormListsTest, SecureDeleteSaysWhyTheSystemRefusedAFile) {
    write("fest.txt", "unantastbar");
    const fs::path file = work / "fest.txt";
    int expected = 0;
    struct Undo {
        fs::path file, folder;
        ~Undo() {
            if (!file.empty()) setImmutable(file, false);
            if (!folder.empty()) fs::permissions(folder, fs::perms::owner_all);
        }
        static bool setImmutable(const fs::path& f, bool on) {
            const int fd = ::open(f.c_str(), O_RDONLY);
            if (fd < 0) return false;
            int flags = 0;
            bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            ::close(fd);
            return ok;
        }
    } undo;
    if (Undo::setImmutable(file, true)) {
        undo.file = file;
        expected = EPERM;
    } else if (::geteuid() != 0) {
        fs::permissions(work, fs::perms::owner_read | fs::perms::owner_exec);
        undo.folder = work;
        expected = EACCES;
    } else {
        GTEST_SKIP() << "neither an immutable file nor a read-only folder refuses here";
    }
    ui::SecureDeletePage* page = trashWith({"fest.txt"});
    ASSERT_NE(page, nullptr);
    DialogScript script;
    script.message(uikit::btYes).message(uikit::btOK);
    form->findChild<QAction*>(QStringLiteral("aSecureDeleteFiles"))->trigger();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !page->running() && script.done(); }, 60000));
    ASSERT_EQ(script.messages.size(), 2u);
    const QString summary = script.messages[1];
    const QString reason = testprog::langText(dir / "Lang_EN.rsrc", expected == EPERM ? 3520 : 3525);
    ASSERT_FALSE(reason.isEmpty());
    EXPECT_TRUE(summary.contains(QStringLiteral("fest.txt"))) << summary.toStdString();
    EXPECT_TRUE(summary.contains(reason)) << summary.toStdString();
    EXPECT_TRUE(fs::exists(file)) << "the file stays where the system keeps it";
}

// Another language chosen in the main window's menu while a file run goes on: the run's
// window says at once what it does in the new language (its caption and the words beside
// the direction's picture), not in the one it started with.
TEST_F(MainFormListsTest, LanguageChosenDuringARunRenamesTheRunsWords) {
    form->FormDestroy();
    window.reset();
    ctx.languageList = {QStringLiteral("1031\\Lang_DE.rsrc\\Deutsch"), QStringLiteral("1033\\Lang_EN.rsrc\\English")};
    window = std::make_unique<testprog::TestWindow>(ctx);
    form = &window->form();
    form->FormCreate();
    form->show();
    activate();
    for (const char* n : {"a.bin", "b.bin", "c.bin", "d.bin"}) write(n, std::string(16 << 20, 'd'));
    form->findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
    form->filePage()->dropPaths({path("a.bin"), path("b.bin"), path("c.bin"), path("d.bin")});
    ui::TCryptDlg* run = form->cryptDialog();
    {
        DialogScript script;
        script.newPassword(QStringLiteral("Lange Reihe 7 ist sicher!"));
        DialogScript::press(*form, "btnEnDecrypt");
        ASSERT_TRUE(script.done());
    }
    ASSERT_TRUE(run->RunningKind().has_value()) << "the run ended before the language could change";
    auto* words = run->findChild<QLabel*>(QStringLiteral("ShadowLabel4"));
    ASSERT_NE(words, nullptr);
    const QString english = testprog::langText(dir / "Lang_EN.rsrc", 223);
    const QString german = testprog::langText(dir / "Lang_DE.rsrc", 223);
    ASSERT_NE(english, german);
    EXPECT_EQ(words->text(), english);
    // the other language, as the user picks it in the window's Language menu
    auto* german_item = form->findChild<QAction*>(QStringLiteral("mLanguage0"));
    ASSERT_NE(german_item, nullptr);
    german_item->trigger();
    EXPECT_EQ(run->windowTitle(), german);
    EXPECT_EQ(words->text(), german) << "the run still says what it does in English";
    ASSERT_TRUE(testing_support::waitUntil([&] { return !run->RunningKind().has_value(); }, 120000));
}

// Hidden data that opens but holds no readable archive, viewed in the German window: the
// message gives the ZIP library's reason in German (a text of the language file), not the
// library's English words. Junk instead of an archive; an archive whose stored entry has a
// changed byte (its checksum no longer matches).
TEST_F(MainFormListsTest, ArchiveFaultsOfAPictureAreSaidInTheProgramsLanguage) {
    startAgainIn(1031);

    const std::string content = "Hallo Welt, das ist der Inhalt des Anhangs.";
    core::SecureBytes changedEntry;
    {
        app::AttachmentArchive a(0);
        a.addData("gruss.txt", core::SecureBytes(content.begin(), content.end()));
        changedEntry = a.bytes();
        const auto at = std::search(changedEntry.begin(), changedEntry.end(), content.begin(), content.end());
        ASSERT_NE(at, changedEntry.end());
        *(at + 5) ^= 0x20;
    }
    const std::string junk = "Das ist kein ZIP-Archiv, nur Text.";
    struct Case {
        const char* file;
        core::SecureBytes archive;
        int reason;  // the text id of the reason
    };
    const std::vector<Case> cases = {
        {"kein-zip.bmp", core::SecureBytes(junk.begin(), junk.end()), 3719},  // ZIP_ER_NOZIP
        {"pruefsumme.bmp", changedEntry, 3707},                             // ZIP_ER_CRC
    };
    const fs::path de = dir / "Lang_DE.rsrc";
    const fs::path en = dir / "Lang_EN.rsrc";
    const core::SecureString key = common::InternalKeyFromProgramFolder(dir.path());
    form->findChild<QAction*>(QStringLiteral("aHideFiles"))->trigger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        {
            app::CarrierPicture carrier;
            ASSERT_TRUE(carrier.load(picture("traeger.png")));
            const core::SecureBytes hidden =
                app::SealContainer(c.archive, 0, {}, std::string_view(key.data(), key.size()));
            ASSERT_TRUE(app::EmbedStream(carrier.pixels(), carrier.pixelCount(), hidden.data(), hidden.size()));
            carrier.saveBmp(path(c.file));
        }
        DialogScript script;
        script.file(path(c.file));
        form->findChild<QAction*>(QStringLiteral("aOpenFile"))->trigger();
        ASSERT_TRUE(script.done());
        script.message(uikit::btOK);
        form->findChild<QAction*>(QStringLiteral("aViewAttachments"))->trigger();
        ASSERT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        const QString said = script.messages[0];
        const QString german = testprog::langText(de, c.reason);
        const QString english = testprog::langText(en, c.reason);
        ASSERT_FALSE(german.isEmpty());
        ASSERT_NE(german, english);
        EXPECT_TRUE(said.contains(testprog::langText(de, 677))) << said.toStdString();
        EXPECT_TRUE(said.contains(german)) << said.toStdString();
        EXPECT_FALSE(said.contains(english)) << said.toStdString();
        for (const char* libraryWords : {"Not a zip archive", "CRC error", "Zip archive"})
            EXPECT_FALSE(said.contains(QLatin1String(libraryWords), Qt::CaseInsensitive)) << said.toStdString();
        EXPECT_EQ(form->findChild<QListWidget*>(QStringLiteral("dlFileList"))->count(), 0);
    }
}

// A file that holds no readable picture is refused in the user's language, with the file
// named, not in the picture reader's English words.
TEST_F(MainFormListsTest, APictureThatCannotBeReadIsSaidInTheProgramsLanguage) {
    startAgainIn(1031);
    const QString whole = picture("ganz.png");
    QFile source(whole);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray png = source.readAll();
    struct Case {
        const char* file;
        QByteArray content;
        int reason;  // the text id of the reason
    };
    const std::vector<Case> cases = {
        {"kein-bild.png", QByteArrayLiteral("Das ist kein Bild, nur Text."), 3748},
        {"abgeschnitten.png", png.left(png.size() / 2), 3749},
    };
    const fs::path de = dir / "Lang_DE.rsrc";
    const fs::path en = dir / "Lang_EN.rsrc";
    form->findChild<QAction*>(QStringLiteral("aHideFiles"))->trigger();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        {
            QFile f(path(c.file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(c.content), c.content.size());
        }
        DialogScript script;
        script.file(path(c.file));
        script.message(uikit::btOK);
        form->findChild<QAction*>(QStringLiteral("aOpenFile"))->trigger();
        ASSERT_TRUE(script.done());
        ASSERT_EQ(script.messages.size(), 1u);
        const QString said = script.messages[0];
        const QString german = testprog::langText(de, c.reason).replace(QLatin1String("%s"), path(c.file));
        ASSERT_NE(german, testprog::langText(en, c.reason).replace(QLatin1String("%s"), path(c.file)));
        EXPECT_TRUE(said.contains(testprog::langText(de, 676))) << said.toStdString();
        EXPECT_TRUE(said.contains(german)) << said.toStdString();
        for (const char* readerWords : {"Unsupported image format", "Unable to read image data", "Unknown error"})
            EXPECT_FALSE(said.contains(QLatin1String(readerWords), Qt::CaseInsensitive)) << said.toStdString();
        EXPECT_EQ(form->findChild<QListWidget*>(QStringLiteral("dlFileList"))->count(), 0);
    }
}

}  // namespace
