// The two pages that keep a list of files (the file page and the secure-delete page) edit
// their lists the same way: files dropped on the list, sorting by a header click, the
// add, remove and remove-all buttons.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "temp_dir.h"
#include "testing/fake_prompter.h"
#include "ui/file_page.h"
#include "ui/secure_delete_page.h"

using namespace sablewarden;
namespace fs = std::filesystem;

namespace {

// One page under test: its widget, the names of its list and buttons, and its entries.
struct ListPage {
    const char* what;
    const char* list;
    const char* add;
    const char* remove;
    const char* removeAll;
    const char* menu;                       // the list's pop-up menu
    std::vector<QString> menuEntries;        // its commands in order ("" a separator)
    // Builds one page around the test's prompter and data folder; the secure-delete page's maker
    // ignores the data folder and needs only the prompter and the texts.
    std::function<std::unique_ptr<QWidget>(sablewarden::testing::FakePrompter&, const fs::path& data)> make;
    // Reads back the page's own list of entries, so the tests can check the model and not only the
    // rows on screen; the static_cast holds only because each row's maker builds that same page
    // type.
    std::function<const std::vector<app::FileEntry>&(QWidget&)> entries;
};

// Texts that name their ids, for both pages.
const app::TextService& namingTexts() {
    // A single text service is shared by every page the tests build, so captions and dialog titles
    // can be checked by their text id.
    static app::TextService texts;
    // The comma expression sets the texts once, during the first call, and keeps that in a static
    // bool; every id maps to "T" plus its number, so id 139 reads "T139".
    static const bool made = (texts.setTexts([](int id) { return QStringLiteral("T%1").arg(id); }, 1033), true);
    (void)made;
    return texts;
}

// Both rows differ only in object names, menu entries and how the page is built, so each test
// below loops over them and runs the same steps on both pages.
std::vector<ListPage> pages() {
    return {
        {"file page", "vtFiles", "btnAddFile", "btnRmvFiles", "btnRmvAllFiles", "pmEnDecrypt",
         {"aEnDecrypt", "", "aAddFile", "aRmvFiles", "aRmvAllFiles", "", "aSelectAll"},
         [](sablewarden::testing::FakePrompter& prompter, const fs::path& data) -> std::unique_ptr<QWidget> {
             ui::FilePageContext c;
             c.prompter = &prompter;
             c.texts = &namingTexts();
             c.dataFolder = data;
             c.internalKey = "key-of-the-test";
             return std::make_unique<ui::FilePage>(std::move(c));
         },
         [](QWidget& w) -> const std::vector<app::FileEntry>& { return static_cast<ui::FilePage&>(w).entries(); }},
        {"secure-delete page", "vtTrash", "btnAddToTrash", "btnRmvFromTrash", "btnClearTrash", "pmSecureDelete",
         {"aSecureDeleteFiles", "", "aAddToTrash", "aRmvFromTrash", "aClearTrash", "", "aSelectAll"},
         [](sablewarden::testing::FakePrompter& prompter, const fs::path&) -> std::unique_ptr<QWidget> {
             return std::make_unique<ui::SecureDeletePage>(prompter, namingTexts());
         },
         [](QWidget& w) -> const std::vector<app::FileEntry>& {
             return static_cast<ui::SecureDeletePage&>(w).entries();
         }},
    };
}

// Keeps the list order, so a comparison with an expected vector checks the order as well as the
// names.
std::vector<std::string> names(const std::vector<app::FileEntry>& entries) {
    std::vector<std::string> n;
    for (const auto& e : entries) n.push_back(e.name);
    return n;
}

// Drags local files onto the list's viewport and drops them there.
void drop(QWidget* viewport, const std::vector<fs::path>& files) {
    // The mime data stays on the stack for the whole function, because both events below hold a
    // pointer to it.
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    mime.setUrls(urls);
    // The enter event goes first, as in a real drag, and must be accepted before the drop itself
    // is sent; both are delivered straight to the viewport, so no window has to be shown.
    const QPointF at(5, 5);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
}

// The three files are 30, 10 and 20 bytes, so ordering by size (a last, b first) differs from
// ordering by name; that lets the header clicks below show which column was used.
TEST(FileListPages, DropSortAddRemoveAndRemoveAll) {
    testing_support::TempDir dir;
    const fs::path data = dir / "Data";
    fs::create_directories(data);
    std::ofstream(dir / "a.txt") << std::string(30, 'a');
    std::ofstream(dir / "b.txt") << std::string(10, 'b');
    std::ofstream(dir / "c.txt") << std::string(20, 'c');
    for (const ListPage& p : pages()) {
        SCOPED_TRACE(p.what);
        sablewarden::testing::FakePrompter prompter;
        std::unique_ptr<QWidget> page = p.make(prompter, data);
        // The list is found by its object name; if it is missing, the test stops at the ASSERT for
        // this page.
        auto* list = page->findChild<QTreeWidget*>(QLatin1String(p.list));
        ASSERT_NE(list, nullptr);
        // EXPECT is used rather than ASSERT because gtest's ASSERT macros only compile in
        // functions that return void, and this lambda returns the button.
        auto button = [&](const char* name) {
            auto* b = page->findChild<QPushButton*>(QLatin1String(name));
            EXPECT_NE(b, nullptr) << name;
            return b;
        };

        // Dropped as b then a, but stored as a then b: new entries are placed in the page's
        // current order, which starts as name ascending.
        drop(list->viewport(), {dir / "b.txt", dir / "a.txt"});
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"a.txt", "b.txt"}));
        EXPECT_EQ(list->topLevelItemCount(), 2);

        // The sorted column again turns the order round; another column sorts ascending.
        emit list->header()->sectionClicked(0);
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"b.txt", "a.txt"}));
        // Column 2 sorts b (10 bytes) before a (30 bytes) when ascending, which is the size order
        // and not the name order.
        emit list->header()->sectionClicked(2);
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"b.txt", "a.txt"}));
        // A second click on column 2 turns it into descending size: a (30) then b (10).
        emit list->header()->sectionClicked(2);
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"a.txt", "b.txt"}));
        // The widget's first row follows the model, so what is drawn and what is stored stay in
        // step after sorting.
        EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("a.txt"));

        // The open-file answer is queued before the click, because the page asks the prompter
        // during the click and the fake answers from its queue.
        app::FileAnswer chosen;
        chosen.ok = true;
        chosen.files = {QString::fromStdString((dir / "c.txt").string())};
        prompter.queueOpenFile(chosen);
        QTest::mouseClick(button(p.add), Qt::LeftButton);
        // c.txt (20 bytes) is inserted between a (30) and b (10), since the list is still sorted
        // by size, descending.
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"a.txt", "c.txt", "b.txt"}));
        ASSERT_EQ(prompter.openAsks.size(), 1u);
        // The dialog's title and filter are taken from the page's texts, so "T139" and "T143" show
        // which ids it asked for.
        EXPECT_EQ(prompter.openAsks[0].title, QStringLiteral("T139"));
        EXPECT_EQ(prompter.openAsks[0].filter, QStringLiteral("T143"));

        // With no row selected, the remove button is disabled.
        EXPECT_FALSE(button(p.remove)->isEnabled()) << "nothing selected";
        // Row 1 is c.txt after the add; selecting it enables the remove button.
        list->topLevelItem(1)->setSelected(true);
        EXPECT_TRUE(button(p.remove)->isEnabled());
        QTest::mouseClick(button(p.remove), Qt::LeftButton);
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"a.txt", "b.txt"}));
        EXPECT_EQ(list->topLevelItemCount(), 2);

        QTest::mouseClick(button(p.removeAll), Qt::LeftButton);
        EXPECT_TRUE(p.entries(*page).empty());
        EXPECT_EQ(list->topLevelItemCount(), 0);
        // On an empty list, the remove-all button turns itself off.
        EXPECT_FALSE(button(p.removeAll)->isEnabled());
        EXPECT_TRUE(fs::exists(dir / "a.txt")) << "removing an entry leaves its file";
    }
}

// A folder dragged out of a file manager: "text/uri-list" with the folder's URL (and the
// manager's own list beside it), with Shift held, which proposes a move. The list takes it as a copy (a move
// would let the manager delete the folder), walks the folder, and refuses a drag without
// local files.
TEST(FileListPages, FolderDroppedFromAFileManager) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "Data");
    fs::create_directories(dir / "Mein Ordner" / "sub");
    std::ofstream(dir / "Mein Ordner" / "a.txt") << "a";
    std::ofstream(dir / "Mein Ordner" / "sub" / "b.txt") << "b";
    // toEncoded gives percent-encoded bytes, so the space in "Mein Ordner" travels encoded and the
    // page has to turn the URL back into the local path.
    const QByteArray folderUrl = QUrl::fromLocalFile(QString::fromStdString((dir / "Mein Ordner").string())).toEncoded();
    for (const ListPage& p : pages()) {
        SCOPED_TRACE(p.what);
        sablewarden::testing::FakePrompter prompter;
        std::unique_ptr<QWidget> page = p.make(prompter, dir / "Data");
        QWidget* viewport = page->findChild<QTreeWidget*>(QLatin1String(p.list))->viewport();

        // Plain text holds no local file, so a drag that carries only text must be refused at the
        // enter event.
        QMimeData text;
        text.setText(QStringLiteral("just words"));
        QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &refused);
        EXPECT_FALSE(refused.isAccepted()) << "nothing to take";

        QMimeData mime;
        // The URL is set as raw "text/uri-list" bytes ending in CRLF, the line form such a list
        // has, rather than through setUrls.
        mime.setData(QStringLiteral("text/uri-list"), folderUrl + "\r\n");
        // A second format carries the same URL; only two entries come out below, so the folder is
        // walked once and not once for each format.
        mime.setData(QStringLiteral("x-special/gnome-icon-list"), folderUrl + "\r\n");
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // Holding Shift makes Qt propose a move; the ASSERT checks this before the page sees the
        // event, so the Copy checks that follow show the page's own choice.
        QDragEnterEvent enter(QPoint(5, 5), offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
        ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
        QApplication::sendEvent(viewport, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDropEvent dropped(QPointF(5, 5), offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(viewport, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        EXPECT_EQ(dropped.dropAction(), Qt::CopyAction) << "the file manager must not delete what it dragged";

        // The folder's two files are listed, the one in "sub" included, and each relative path
        // starts at the dropped folder's own name.
        const auto& entries = p.entries(*page);
        ASSERT_EQ(entries.size(), 2u);
        std::vector<std::string> relative;
        for (const auto& e : entries) relative.push_back(e.relativePath);
        // The relative paths are sorted because this test does not depend on the order of the
        // walk.
        std::sort(relative.begin(), relative.end());
        EXPECT_EQ(relative, std::vector<std::string>({"Mein Ordner/a.txt", "Mein Ordner/sub/b.txt"}));
        // Dropping copies nothing and moves nothing, so the source files stay where they were.
        EXPECT_TRUE(fs::exists(dir / "Mein Ordner" / "a.txt"));
    }
}

// The pop-up menu of each list holds the page's commands and "select all"; a right click
// opens it and its "select all" selects every row.
TEST(FileListPages, PopupMenuOfTheList) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "Data");
    std::ofstream(dir / "a.txt") << "a";
    std::ofstream(dir / "b.txt") << "b";
    for (const ListPage& p : pages()) {
        SCOPED_TRACE(p.what);
        sablewarden::testing::FakePrompter prompter;
        std::unique_ptr<QWidget> page = p.make(prompter, dir / "Data");
        auto* list = page->findChild<QTreeWidget*>(QLatin1String(p.list));
        auto* menu = page->findChild<QMenu*>(QLatin1String(p.menu));
        ASSERT_NE(menu, nullptr);
        std::vector<QString> entries;
        // Separators are stored as an empty QString so they compare equal to the "" entries of the
        // table.
        for (QAction* a : menu->actions()) entries.push_back(a->isSeparator() ? QString() : a->objectName());
        EXPECT_EQ(entries, p.menuEntries);
        // Select-all is the last entry of both pages' menus, as their tables list.
        QAction* selectAll = menu->actions().back();
        EXPECT_EQ(selectAll->text(), QStringLiteral("T362"));
        // On an empty list, select-all is disabled.
        EXPECT_FALSE(selectAll->isEnabled()) << "an empty list";

        drop(list->viewport(), {dir / "a.txt", dir / "b.txt"});
        // The page is shown before the right click, so the viewport has a place on screen for
        // mapToGlobal and the menu has somewhere to appear.
        page->show();
        // The event carries the local point (5, 5) and the same point mapped to the screen, as a
        // mouse right click would.
        QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), list->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(list->viewport(), &right);
        EXPECT_TRUE(menu->isVisible());
        // The menu is closed first, so that triggering the action below does not depend on the
        // open popup.
        menu->hide();
        // With two rows, select-all is enabled again.
        ASSERT_TRUE(selectAll->isEnabled());
        selectAll->trigger();
        EXPECT_EQ(list->selectedItems().size(), 2);
        page->hide();
    }
}

// Letters typed into a list select the first row (in list order) whose name begins with
// them, once about a second has passed without a key; a pause of half a second does not
// start a new search.
TEST(FileListPages, TypeAheadSelectsByTheTypedBeginning) {
    testing_support::TempDir dir;
    fs::create_directories(dir / "Data");
    // Each file's content is its own name, so the files are not empty.
    for (const char* n : {"apple.txt", "readme.txt", "Report.txt", "zeta.txt"}) std::ofstream(dir / n) << n;
    for (const ListPage& p : pages()) {
        SCOPED_TRACE(p.what);
        sablewarden::testing::FakePrompter prompter;
        std::unique_ptr<QWidget> page = p.make(prompter, dir / "Data");
        auto* list = page->findChild<QTreeWidget*>(QLatin1String(p.list));
        drop(list->viewport(), {dir / "zeta.txt", dir / "Report.txt", dir / "apple.txt", dir / "readme.txt"});
        // The names are ordered ignoring case, which puts "readme" (r-e-a) before "Report"
        // (r-e-p), while the drop order was scrambled.
        ASSERT_EQ(names(p.entries(*page)), std::vector<std::string>({"apple.txt", "readme.txt", "Report.txt", "zeta.txt"}));
        auto selected = [&] {
            QStringList n;
            for (auto* item : list->selectedItems()) n << item->text(0);
            return n;
        };
        // Polls for up to 100 × 50 ms = 5 s, because the search runs from a timer and not from the
        // key press itself.
        auto waitForSelection = [&](const QString& name) {
            for (int i = 0; i < 100 && selected() != QStringList{name}; ++i) QTest::qWait(50);
            return selected();
        };
        // zeta.txt is selected first, so any selection the search makes is a visible change.
        list->topLevelItem(3)->setSelected(true);
        QTest::keyClick(list, Qt::Key_R);
        QTest::qWait(500);
        // The 500 ms pause is shorter than the search delay, so "ep" extends the text to "REP",
        // which matches Report.txt and not readme.txt.
        QTest::keyClicks(list, QStringLiteral("ep"));
        EXPECT_EQ(waitForSelection(QStringLiteral("Report.txt")), QStringList{QStringLiteral("Report.txt")});
        // The search moves the current item as well as the selection, to row 2, Report.txt.
        EXPECT_EQ(list->currentItem(), list->topLevelItem(2));
        // Typed after the last search has run, "re" starts a new text; the first row in list order
        // that begins with it is readme.txt (row 1), not Report.txt.
        QTest::keyClicks(list, QStringLiteral("re"));
        EXPECT_EQ(waitForSelection(QStringLiteral("readme.txt")), QStringList{QStringLiteral("readme.txt")});
        QTest::keyClick(list, Qt::Key_Q);  // no name begins with Q: nothing stays selected
        // The same 5 s polling, this time until no row is selected.
        for (int i = 0; i < 100 && !selected().isEmpty(); ++i) QTest::qWait(50);
        EXPECT_TRUE(selected().isEmpty());
    }
}

}  // namespace
