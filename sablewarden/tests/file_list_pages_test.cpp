// The two pages that keep a list of files (the file page and the secure-delete page) edit
// their lists the same way: files dropped on the list, sorting by a header click, the
// add, remove and remove-all buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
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
    std::function<std::unique_ptr<QWidget>(sablewarden::testing::FakePrompter&, const fs::path& data)> make;
    std::function<const std::vector<app::FileEntry>&(QWidget&)> entries;
};

// Texts that name their ids, for both pages.
const app::TextService& namingTexts() {
    static app::TextService texts;
    static const bool made = (texts.setTexts([](int id) { return QStringLiteral("T%1").arg(id); }, 1033), true);
    (void)made;
    return texts;
}

std::vector<ListPage> pages() {
    return {
        {"file page", "vtFiles", "btnAddFile", "btnRmvFiles", "btnRmvAllFiles",
         [](sablewarden::testing::FakePrompter& prompter, const fs::path& data) -> std::unique_ptr<QWidget> {
             ui::FilePageContext c;
             c.prompter = &prompter;
             c.texts = &namingTexts();
             c.dataFolder = data;
             c.internalKey = "key-of-the-test";
             return std::make_unique<ui::FilePage>(std::move(c));
         },
         [](QWidget& w) -> const std::vector<app::FileEntry>& { return static_cast<ui::FilePage&>(w).entries(); }},
        {"secure-delete page", "vtTrash", "btnAddToTrash", "btnRmvFromTrash", "btnClearTrash",
         [](sablewarden::testing::FakePrompter& prompter, const fs::path&) -> std::unique_ptr<QWidget> {
             return std::make_unique<ui::SecureDeletePage>(prompter, namingTexts());
         },
         [](QWidget& w) -> const std::vector<app::FileEntry>& {
             return static_cast<ui::SecureDeletePage&>(w).entries();
         }},
    };
}

std::vector<std::string> names(const std::vector<app::FileEntry>& entries) {
    std::vector<std::string> n;
    for (const auto& e : entries) n.push_back(e.name);
    return n;
}

// Drags local files onto the list's viewport and drops them there.
void drop(QWidget* viewport, const std::vector<fs::path>& files) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    mime.setUrls(urls);
    const QPointF at(5, 5);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
}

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
        auto* list = page->findChild<QTreeWidget*>(QLatin1String(p.list));
        ASSERT_NE(list, nullptr);
        auto button = [&](const char* name) {
            auto* b = page->findChild<QPushButton*>(QLatin1String(name));
            EXPECT_NE(b, nullptr) << name;
            return b;
        };

        drop(list->viewport(), {dir / "b.txt", dir / "a.txt"});
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"a.txt", "b.txt"}));
        EXPECT_EQ(list->topLevelItemCount(), 2);

        // The sorted column again turns the order round; another column sorts ascending.
        emit list->header()->sectionClicked(0);
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"b.txt", "a.txt"}));
        emit list->header()->sectionClicked(2);
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"b.txt", "a.txt"}));
        emit list->header()->sectionClicked(2);
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"a.txt", "b.txt"}));
        EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("a.txt"));

        app::FileAnswer chosen;
        chosen.ok = true;
        chosen.files = {QString::fromStdString((dir / "c.txt").string())};
        prompter.queueOpenFile(chosen);
        QTest::mouseClick(button(p.add), Qt::LeftButton);
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"a.txt", "c.txt", "b.txt"}));
        ASSERT_EQ(prompter.openAsks.size(), 1u);
        EXPECT_EQ(prompter.openAsks[0].title, QStringLiteral("T139"));
        EXPECT_EQ(prompter.openAsks[0].filter, QStringLiteral("T143"));

        EXPECT_FALSE(button(p.remove)->isEnabled()) << "nothing selected";
        list->topLevelItem(1)->setSelected(true);
        EXPECT_TRUE(button(p.remove)->isEnabled());
        QTest::mouseClick(button(p.remove), Qt::LeftButton);
        EXPECT_EQ(names(p.entries(*page)), std::vector<std::string>({"a.txt", "b.txt"}));
        EXPECT_EQ(list->topLevelItemCount(), 2);

        QTest::mouseClick(button(p.removeAll), Qt::LeftButton);
        EXPECT_TRUE(p.entries(*page).empty());
        EXPECT_EQ(list->topLevelItemCount(), 0);
        EXPECT_FALSE(button(p.removeAll)->isEnabled());
        EXPECT_TRUE(fs::exists(dir / "a.txt")) << "removing an entry leaves its file";
    }
}

}  // namespace
