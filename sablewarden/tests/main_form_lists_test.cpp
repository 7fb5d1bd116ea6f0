// The lists of the main window's pages as a user meets them: the window with the program's
// real dialogs (its file chooser, its message boxes), keys sent to the window itself while
// a list has the focus, and the lists and the files on disk checked afterwards.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

#include "app/texts/files.h"
#include "common/helpers.h"
#include "common/internal_key.h"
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
        script.then("ChangePasswordDlg", [](QDialog& d) {
            DialogScript::type(d, "eNewPassword", QStringLiteral("Lange Reihe 7 ist sicher!"));
            DialogScript::type(d, "eNewPasswordConfirm", QStringLiteral("Lange Reihe 7 ist sicher!"));
            DialogScript::press(d, "btnOK");
        });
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
    const QLocale l;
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

}  // namespace
