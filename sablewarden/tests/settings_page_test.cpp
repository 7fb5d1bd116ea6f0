// The settings page's widgets drive the settings model and show its state.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include "common/settings_files.h"
#include "scripted_prompter.h"
#include "settings_page.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace sablewarden;

namespace {

// The fixture builds a settings model on a temp program folder, with a keyed cipher, a fixed drive
// binding, the scripted prompter and numeric texts. It attaches the page and its save and undo
// actions before LoadSettings and setInteractive(true), so the page sees the loaded state and can
// prompt.
class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        cipher = common::makeCryptCipher();
        cipher->initKey(std::string(41, 'K'));
        fs::create_directories(dir / "prog" / "Data");
        app::SettingsContext c;
        c.programFolder = dir / "prog";
        c.desktopFolder = dir / "desk";
        c.cipher = cipher.get();
        // This binding must match the {7, 7000} passed to ReadProfileFile below, or the saved
        // profile would not read back as Ok.
        c.binding = [] { return common::TDriveBinding{7, 7000}; };
        c.prompter = &prompter;
        c.text = [](int id) { return QString::number(id); };
        model = std::make_unique<app::SettingsModel>(c);
        page = std::make_unique<QWidget>();
        page->setObjectName(QStringLiteral("pSettings"));
        new QVBoxLayout(page.get());
        // The actions are children of page, so Qt deletes them with it. Their enabled state is how
        // the tests see whether the settings are modified and whether undo is possible.
        save = new QAction(page.get());
        undo = new QAction(page.get());
        ui = new ui::SettingsPage(page.get(), *model, save, undo);
        model->LoadSettings();
        model->setInteractive(true);
    }
    template <class W>
    W* w(const char* name) {
        // Searches every level below page by object name. A missing control records a failure, and
        // null is returned.
        W* x = page->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(x, nullptr) << name;
        return x;
    }

    testing_support::TempDir dir;
    std::unique_ptr<common::CryptCipher> cipher;
    testprompt::ScriptedPrompter prompter;
    std::unique_ptr<app::SettingsModel> model;
    std::unique_ptr<QWidget> page;
    QAction* save = nullptr;
    QAction* undo = nullptr;
    ui::SettingsPage* ui = nullptr;
};

TEST_F(SettingsPageTest, EveryControlIsThereByItsName) {
    for (const char* n : {"cbUsePassword", "cbSettingsOnly", "cbClosePasswords", "cbAutoSave", "cbSavePasswordHistory",
                          "cbSaveImageHistory", "cbClearSwapFile", "cbUseFlingseal", "cbDeleteFiles",
                          "cbMarkFilesAsCrypted", "cbUseCryptFolder", "cbUseDecryptFolder"})
        w<QCheckBox>(n);
    for (const char* n : {"btnChangeEntryKey", "btnChangeDropKey", "btnSelectCryptFolder", "btnSelectDecryptFolder"})
        w<QPushButton>(n);
    w<QSpinBox>("eCloseTime");
    w<QLineEdit>("eCryptFolder");
    w<QLineEdit>("eDecryptFolder");
    // The page-file switch keeps its value but cannot be changed here.
    EXPECT_FALSE(w<QCheckBox>("cbClearSwapFile")->isEnabled());
    EXPECT_FALSE(w<QCheckBox>("cbClearSwapFile")->toolTip().isEmpty());
    // Right after loading, nothing is modified, so save and undo both start disabled.
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
}

TEST_F(SettingsPageTest, AccessPasswordBoxFollowsTheDialog) {
    auto* box = w<QCheckBox>("cbUsePassword");
    // The scripted answers are consumed in order: the first click gets a cancel, the second gets
    // "neu".
    prompter.newPasswords = {std::nullopt, std::string("neu")};
    box->click();  // cancelled
    EXPECT_FALSE(box->isChecked());
    // The settings-only box depends on the access password, so it stays disabled while the
    // password box is unchecked.
    EXPECT_FALSE(w<QCheckBox>("cbSettingsOnly")->isEnabled());
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(w<QCheckBox>("cbSettingsOnly")->isEnabled());
    EXPECT_TRUE(w<QPushButton>("btnChangeEntryKey")->isEnabled());
    EXPECT_EQ(model->state().accessPassword.view(), "neu");
    EXPECT_TRUE(save->isEnabled());
}

TEST_F(SettingsPageTest, EnablingRulesAndSaveUndo) {
    // Without files the closing starts off (the load clears it).
    auto* close = w<QCheckBox>("cbClosePasswords");
    EXPECT_FALSE(close->isChecked());
    EXPECT_FALSE(w<QSpinBox>("eCloseTime")->isEnabled());
    // Checking the closing box enables both the minutes spin box and the auto-save box; unchecking
    // it disables them again.
    close->click();
    EXPECT_TRUE(close->isChecked());
    EXPECT_TRUE(w<QSpinBox>("eCloseTime")->isEnabled());
    EXPECT_TRUE(w<QCheckBox>("cbAutoSave")->isEnabled());
    close->click();
    EXPECT_FALSE(close->isChecked());
    EXPECT_FALSE(w<QSpinBox>("eCloseTime")->isEnabled());
    EXPECT_FALSE(w<QCheckBox>("cbAutoSave")->isEnabled());

    // The crypt-folder box stays disabled until Flingseal is switched on, which needs the drop
    // password scripted just below.
    EXPECT_FALSE(w<QCheckBox>("cbUseCryptFolder")->isEnabled());
    prompter.newPasswords = {std::string("drop")};
    w<QCheckBox>("cbUseFlingseal")->click();
    EXPECT_TRUE(w<QCheckBox>("cbUseCryptFolder")->isEnabled());
    // The folder field and its button follow the crypt-folder box, not the Flingseal box.
    EXPECT_FALSE(w<QLineEdit>("eCryptFolder")->isEnabled());
    w<QCheckBox>("cbUseCryptFolder")->click();
    EXPECT_TRUE(w<QLineEdit>("eCryptFolder")->isEnabled());
    EXPECT_TRUE(w<QPushButton>("btnSelectCryptFolder")->isEnabled());
    // The folder chooser takes its answer from this script.
    prompter.folders = {QStringLiteral("/picked/folder")};
    w<QPushButton>("btnSelectCryptFolder")->click();
    EXPECT_EQ(w<QLineEdit>("eCryptFolder")->text(), QStringLiteral("/picked/folder"));

    // Saving writes the profile file. It is read back with the same cipher and binding to check
    // what was stored.
    save->trigger();
    EXPECT_FALSE(save->isEnabled());
    common::TFlingsealProfile p;
    ASSERT_EQ(common::ReadProfileFile(*cipher, common::FlingsealProfilePath(dir / "prog"), {7, 7000}, p),
              common::SettingsFileStatus::Ok);
    EXPECT_EQ(p.cryptFolder, "/picked/folder");
    EXPECT_EQ(p.password, "drop");

    // A change, then undo: the stored state comes back.
    w<QCheckBox>("cbMarkFilesAsCrypted")->click();
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_FALSE(w<QCheckBox>("cbMarkFilesAsCrypted")->isChecked());
    EXPECT_FALSE(undo->isEnabled());
    // None of these steps may raise a message box.
    EXPECT_TRUE(prompter.messages.empty());
}

// A folder typed relative to the current folder is made absolute when the field is left,
// so that the drop-target program finds the same folder wherever it is started from.
TEST_F(SettingsPageTest, TypedRelativeFoldersBecomeAbsoluteOnLeavingTheField) {
    const QString before = QDir::currentPath();
    // The current folder is changed for this test and set back at the end, so that relative input
    // resolves against the temp folder.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path().string())));
    const QString here = QDir::currentPath();
    prompter.newPasswords = {std::string("drop")};
    w<QCheckBox>("cbUseFlingseal")->click();
    w<QCheckBox>("cbUseCryptFolder")->click();
    w<QCheckBox>("cbUseDecryptFolder")->click();
    // The cases are: a relative name, a path whose ".." and "." collapse, an absolute path left as
    // it is, and empty input that stays empty.
    const struct { const char* typed; QString expected; } cases[] = {
        {"out", here + QStringLiteral("/out")},
        {"a/../b/./c", here + QStringLiteral("/b/c")},
        {"/abs/folder", QStringLiteral("/abs/folder")},
        {"", QString()},
    };
    for (const char* field : {"eCryptFolder", "eDecryptFolder"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(field) + " " + c.typed);
            auto* e = w<QLineEdit>(field);
            e->clear();
            QTest::keyClicks(e, QString::fromUtf8(c.typed));
            QTest::keyClick(e, Qt::Key_Return);  // leaves the field as the Enter key does
            EXPECT_EQ(e->text(), c.expected);
        }
        // The last case left the field empty, so typing "kept" here makes both fields end as
        // here/kept.
        QTest::keyClicks(w<QLineEdit>(field), QStringLiteral("kept"));
        QTest::keyClick(w<QLineEdit>(field), Qt::Key_Return);
    }
    // The model holds the absolute form, and the save writes the same form into the profile.
    EXPECT_EQ(model->state().cryptFolder, here + QStringLiteral("/kept"));
    EXPECT_EQ(model->state().decryptFolder, here + QStringLiteral("/kept"));
    save->trigger();
    common::TFlingsealProfile p;
    ASSERT_EQ(common::ReadProfileFile(*cipher, common::FlingsealProfilePath(dir / "prog"), {7, 7000}, p),
              common::SettingsFileStatus::Ok);
    EXPECT_EQ(QString::fromStdString(p.cryptFolder), here + QStringLiteral("/kept"));
    EXPECT_EQ(QString::fromStdString(p.decryptFolder), here + QStringLiteral("/kept"));
    QDir::setCurrent(before);
}

}  // namespace
