// The main window with its file page: pEncrypt holds the page, the encryption list is read
// when the window is made and written when it ends, and a list file that cannot be read
// is left as it is.
#include <gtest/gtest.h>

#include <QAction>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/file_list.h"
#include "common/crypt_cipher.h"
#include "common/helpers.h"
#include "common/internal_key.h"
#include "core/file_io.h"
#include "core/stream.h"
#include "main_form_setup.h"
#include "program_folder.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "testing/fake_prompter.h"
#include "ui/uikit_text_feed.h"
#include "ui/file_page.h"
#include "ui/main_form.h"
#include "uikit/page_box.h"

namespace fs = std::filesystem;
using namespace sablewarden;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class MainFormFilePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        testprog::useProgramFolder(dir, ctx, 1031);
        fs::create_directories(dir / "work");
        std::ofstream(dir / "work" / "brief.txt") << "inhalt";
        ctx.loadDiskLibrary = [](const QString&) {
            return std::unique_ptr<app::DiskLibrary>(std::make_unique<sablewarden::testing::FakeDiskLibrary>());
        };
        ctx.internalKey = [this] { return common::InternalKeyFromProgramFolder(dir.path()); };
        ctx.prompter = &prompter;
    }
    // The full paths the file page lists.
    static std::vector<std::string> listed(ui::TMainForm& form) {
        std::vector<std::string> paths;
        for (const auto& e : form.filePage()->entries()) paths.push_back(e.fullPath);
        return paths;
    }

    testing_support::TempDir dir;
    ui::AppContext ctx;
    ui::UikitTextFeed feed{ctx.texts};  // the message box and hint windows read the same texts
    sablewarden::testing::FakePrompter prompter;
};

}  // namespace

TEST_F(MainFormFilePageTest, EncryptPageHoldsTheFilePage) {
    ui::TMainForm form(ctx);
    form.FormCreate();
    ASSERT_NE(form.filePage(), nullptr);
    auto* page = form.page(QStringLiteral("pEncrypt"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isAncestorOf(form.filePage()));
    EXPECT_EQ(form.filePage()->mode(), 0) << "the encryption list is read at creation";
    // The encryption and decryption actions open the page in their mode.
    form.findChild<QAction*>(QStringLiteral("aDecryptFiles"))->trigger();
    EXPECT_EQ(form.PageBox1()->ActivePage(), page);
    EXPECT_EQ(form.filePage()->mode(), 1);
    form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
    EXPECT_EQ(form.filePage()->mode(), 0);
}

TEST_F(MainFormFilePageTest, ListSurvivesARestartOfTheWindow) {
    const std::string file = (dir / "work" / "brief.txt").string();
    {
        ui::TMainForm form(ctx);
        form.FormCreate();
        form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
        prompter.queueOpenFile({true, {QString::fromStdString(file)}, 0});
        form.findChild<QAction*>(QStringLiteral("aAddFile"))->trigger();
        ASSERT_EQ(listed(form), std::vector<std::string>{file});
        EXPECT_FALSE(fs::exists(dir / "Data" / "Data11.bin")) << "written at the end, not at once";
    }
    ASSERT_TRUE(fs::exists(dir / "Data" / "Data11.bin"));
    EXPECT_EQ(readAll(dir / "Data" / "Data11.bin").find("brief.txt"), std::string::npos)
        << "the list file is enciphered";
    ui::TMainForm again(ctx);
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
        std::vector<uint8_t> plain = app::SerializeFileList(common::CurrentDriveBinding(dir.path()), {});
        plain.push_back(0x5A);
        core::MemoryStream in(plain);
        const core::SecureString key = common::InternalKeyFromProgramFolder(dir.path());
        auto cipher = common::makeCryptCipher();
        cipher->initKey(std::string(key.data(), key.size()));
        core::NewFile out(dir / "Data" / "Data11.bin", 0600);
        cipher->encipherStream(in, out.stream(), -1);
        out.commitReplace();
    }
    const std::string damaged = readAll(dir / "Data" / "Data11.bin");
    const std::string file = (dir / "work" / "brief.txt").string();
    {
        ui::TMainForm form(ctx);
        form.FormCreate();
        EXPECT_TRUE(listed(form).empty());
        EXPECT_EQ(form.filePage()->listLoad(0), app::FileListLoad::Damaged);
        prompter.queueOpenFile({true, {QString::fromStdString(file)}, 0});
        form.findChild<QAction*>(QStringLiteral("aAddFile"))->trigger();
        ASSERT_EQ(listed(form).size(), 1u);
    }
    EXPECT_EQ(readAll(dir / "Data" / "Data11.bin"), damaged);
}

TEST_F(MainFormFilePageTest, WithoutTheDiskLibraryNoListIsWritten) {
    ctx.loadDiskLibrary = [](const QString&) {
        auto lib = std::make_unique<sablewarden::testing::FakeDiskLibrary>();
        lib->setState(app::LibraryState::NotLoaded);
        return std::unique_ptr<app::DiskLibrary>(std::move(lib));
    };
    {
        ui::TMainForm form(ctx);
        form.FormCreate();
        ASSERT_FALSE(form.libraryLoaded());
        form.findChild<QAction*>(QStringLiteral("aEncryptFiles"))->trigger();
        prompter.queueOpenFile({true, {QString::fromStdString((dir / "work" / "brief.txt").string())}, 0});
        form.findChild<QAction*>(QStringLiteral("aAddFile"))->trigger();
        form.findChild<QAction*>(QStringLiteral("aSecureDelete"))->trigger();
    }
    EXPECT_FALSE(fs::exists(dir / "Data" / "Data11.bin"));
}
