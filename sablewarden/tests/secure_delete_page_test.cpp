// The secure-delete page driven headless: a drop, the confirmation through the scripted
// prompter, the run on its worker thread, and the files and folders checked on disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "testing/fake_prompter.h"
#include "ui/secure_delete_page.h"

using namespace sablewarden;
namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path root;
    Folder() {
        root = fs::temp_directory_path() / ("sdpage-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~Folder() { fs::remove_all(root); }
    void file(const std::string& rel, size_t size) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << std::string(size, 'q');
    }
    static inline int n = 0;
};

// Texts that name their ids; the formats carry their placeholders.
const app::TextService& texts() {
    static app::TextService t;
    static const bool made = (t.setTexts([](int id) {
        return QStringLiteral("T%1").arg(id) + (id == 306 ? QStringLiteral(" %s") : id == 307 ? QStringLiteral(" %d") : QString());
    }, 1033), true);
    (void)made;
    return t;
}

}  // namespace

TEST(SecureDeletePage, DropConfirmRunAndFoldersRemoved) {
    Folder f;
    f.file("drop/a.bin", 200000);
    f.file("drop/sub/b.bin", 70000);
    f.file("single.txt", 10);
    f.file("keep/other.txt", 5);  // dropped nowhere: stays
    sablewarden::testing::FakePrompter prompter;
    ui::SecureDeletePage page(prompter, texts());
    page.dropPaths({QString::fromStdString((f.root / "drop").string()), QString::fromStdString((f.root / "single.txt").string())});
    ASSERT_EQ(page.entries().size(), 3u);
    auto* list = page.findChild<QTreeWidget*>(QStringLiteral("vtTrash"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->topLevelItemCount(), 3);

    // "No" starts nothing.
    prompter.queueMessage(app::MessageResult::No);
    page.aSecureDeleteFilesExecute();
    EXPECT_FALSE(page.running());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.messages[0].text.startsWith(QStringLiteral("T307 3\r\nT308")));
    EXPECT_TRUE(prompter.messages[0].text.contains(QStringLiteral("T2910"))) << "the media warning is part of the question";
    EXPECT_EQ(prompter.messages[0].caption, QStringLiteral("T309"));

    prompter.queueMessage(app::MessageResult::Yes);
    QSignalSpy done(&page, &ui::SecureDeletePage::runFinished);
    page.aSecureDeleteFilesExecute();
    EXPECT_TRUE(page.running());
    auto* overall = page.findChild<QProgressBar*>(QStringLiteral("ProgressBar3"));
    ASSERT_NE(overall, nullptr);
    EXPECT_EQ(overall->maximum(), 4 * (4 + 2 + 1));
    ASSERT_TRUE(done.wait(20000));
    EXPECT_FALSE(page.running());
    EXPECT_TRUE(page.entries().empty());
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_FALSE(fs::exists(f.root / "drop")) << "the emptied dropped folders are removed";
    EXPECT_FALSE(fs::exists(f.root / "single.txt"));
    EXPECT_TRUE(fs::exists(f.root / "keep/other.txt"));
    EXPECT_EQ(prompter.messages.size(), 2u) << "no summary when everything was deleted";
    EXPECT_TRUE(prompter.allAnswered());
}

// The bar over the row being wiped is red, 0x4A52DD (blue, green, red): the colour it is
// drawn in, from the start of a run over a file to its end.
TEST(SecureDeletePage, TheRowsBarIsRed) {
    Folder f;
    f.file("big.bin", 24 << 20);
    sablewarden::testing::FakePrompter prompter;
    ui::SecureDeletePage page(prompter, texts());
    page.resize(800, 500);
    page.show();
    page.dropPaths({QString::fromStdString((f.root / "big.bin").string())});
    auto* bar = page.findChild<QProgressBar*>(QStringLiteral("ProgressBar2"));
    ASSERT_NE(bar, nullptr);
    prompter.queueMessage(app::MessageResult::Yes);
    QSignalSpy done(&page, &ui::SecureDeletePage::runFinished);
    page.aSecureDeleteFilesExecute();
    ASSERT_TRUE(page.running());
    // once the bar stands over the row (or the run is over already)
    while (!bar->isVisible() && done.isEmpty()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QColor red(0xDD, 0x52, 0x4A);
    EXPECT_EQ(bar->palette().color(QPalette::Active, QPalette::Highlight), red);
    EXPECT_EQ(bar->palette().color(QPalette::Inactive, QPalette::Highlight), red);
    if (done.isEmpty()) {
        ASSERT_TRUE(done.wait(60000));
    }
    EXPECT_FALSE(fs::exists(f.root / "big.bin"));
}

TEST(SecureDeletePage, HardLinkRefusedIsSummarised) {
    Folder f;
    f.file("one.bin", 1000);
    fs::create_hard_link(f.root / "one.bin", f.root / "two.bin");
    sablewarden::testing::FakePrompter prompter;
    ui::SecureDeletePage page(prompter, texts());
    page.dropPaths({QString::fromStdString((f.root / "one.bin").string())});
    prompter.queueMessage(app::MessageResult::Yes);  // confirmation
    prompter.queueMessage(app::MessageResult::No);   // do not overwrite hard-linked files
    prompter.queueMessage(app::MessageResult::Ok);   // the summary
    QSignalSpy done(&page, &ui::SecureDeletePage::runFinished);
    page.aSecureDeleteFilesExecute();
    ASSERT_TRUE(done.wait(20000));
    ASSERT_EQ(prompter.messages.size(), 3u);
    EXPECT_TRUE(prompter.messages[0].text.startsWith(QStringLiteral("T306 one.bin")));
    EXPECT_TRUE(prompter.messages[1].text.startsWith(QStringLiteral("T2911")));
    EXPECT_TRUE(prompter.messages[2].text.startsWith(QStringLiteral("T2912")));
    EXPECT_TRUE(prompter.messages[2].text.contains(QString::fromStdString((f.root / "one.bin").string())));
    EXPECT_EQ(page.entries().size(), 1u) << "the entry stays";
    EXPECT_EQ(fs::file_size(f.root / "two.bin"), 1000u);
}
