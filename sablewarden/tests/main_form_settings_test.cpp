// The main window with its settings page: the files are read at the first showing with the
// program's own InternalKey, the access password is asked there, and the settings page
// asks for it when only the settings are protected.
#include <gtest/gtest.h>

#include <fstream>

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QWindow>
#include <QTest>

#include "app/settings.h"
#include "dialog_script.h"
#include "common/internal_key.h"
#include "common/settings_files.h"
#include "main_form_setup.h"
#include "program_folder.h"
#include "scripted_prompter.h"
#include "temp_dir.h"
#include "testing/fake_disk_library.h"
#include "ui/uikit_text_feed.h"
#include "ui/widget_prompter.h"
#include "test_window.h"
#include "ui/main_form.h"
#include "ui/splash_screen.h"
#include "uikit/page_box.h"
#include "event_wait.h"
#include "fake_tray.h"

namespace fs = std::filesystem;
using namespace sablewarden;

namespace {

class MainFormSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testprog::useProgramFolder(dir, ctx, 1031);
        ctx.loadDiskLibrary = [](const QString&) {
            return std::unique_ptr<app::DiskLibrary>(std::make_unique<sablewarden::testing::FakeDiskLibrary>());
        };
        ctx.prompter = &prompter;
    }
    // Settings as the page saves them, with the program's own key and binding.
    void saveSettings(bool settingsOnly) {
        auto cipher = common::makeCryptCipher();
        const core::SecureString key = common::InternalKeyFromProgramFolder(dir.path());
        ASSERT_EQ(key.size(), common::kInternalKeyLength);
        cipher->initKey(std::string_view(key.data(), key.size()));
        testprompt::ScriptedPrompter quiet;
        app::SettingsContext c;
        c.programFolder = dir.path();
        c.desktopFolder = dir / "Desktop";
        c.cipher = cipher.get();
        c.binding = [this] { return common::CurrentDriveBinding(dir.path()); };
        c.prompter = &quiet;
        app::SettingsModel m(c);
        m.state().usePassword = true;
        m.state().accessPassword = app::Secret("Zugang");
        m.state().settingsOnly = settingsOnly;
        ASSERT_TRUE(m.SaveSettings());
    }

    // The program's own windows ask (the real prompter, the key from the program folder).
    void useRealWindows() {
        ctx.prompter = &real;
        ctx.internalKey = [this] { return common::InternalKeyFromProgramFolder(dir.path()); };
    }
    // Makes and shows the window; what its first show asks, the script answers.
    void showAnswered(testprog::TestWindow& window, const sablewarden::testing::DialogScript& script) {
        window.form().FormCreate();
        window.form().show();
        ASSERT_TRUE(testing_support::waitUntil([&] { return script.done(); }));
    }

    testing_support::TempDir dir;
    ui::AppContext ctx;
    ui::UikitTextFeed feed{ctx.texts};  // the message box and hint windows read the same texts
    testprompt::ScriptedPrompter prompter;
    ui::WidgetPrompter real{ctx.texts};
};

TEST_F(MainFormSettingsTest, FirstShowReadsTheFilesAndAsksForTheAccessPassword) {
    saveSettings(false);
    prompter.passwords = {std::string("falsch"), std::string("Zugang")};
    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(testing_support::waitUntil([&] { return form.accessGranted(); }));
    ASSERT_EQ(prompter.passwordPrompts.size(), 2u);
    EXPECT_EQ(prompter.passwordPrompts[1].retry, 1);
    ASSERT_NE(form.settings(), nullptr);
    EXPECT_FALSE(form.settings()->settingsError());
    EXPECT_TRUE(form.settings()->state().usePassword);
    // The page shows it.
    auto* box = form.findChild<QCheckBox*>(QStringLiteral("cbUsePassword"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    form.hide();
}

// Three wrong access passwords typed into the program's own password window at the first
// show: the window says "Wrong password." (in the program's language) under the heading
// with which lists and pictures refuse a password, not "Error", before it hides, and
// access stays refused.
TEST_F(MainFormSettingsTest, ThreeWrongAccessPasswordsInTheRealWindowSayWhy) {
    saveSettings(false);
    useRealWindows();
    sablewarden::testing::DialogScript script;
    QString heading;
    script.password(QStringLiteral("falsch 1"))
        .password(QStringLiteral("falsch 2"))
        .password(QStringLiteral("zugang"))  // the case counts
        .then("message", [&](QDialog& d) {
            auto& box = static_cast<uikit::TAMessageDialog&>(d);
            heading = box.heading();
            QTest::mouseClick(box.button(uikit::btOK), Qt::LeftButton);
        });
    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    showAnswered(formWindow, script);
    if (HasFatalFailure()) return;
    ASSERT_EQ(script.messages.size(), 1u);
    const QString wrong = testprog::langText(dir / "Lang_DE.rsrc", 171);
    ASSERT_FALSE(wrong.isEmpty());
    EXPECT_EQ(script.messages[0], wrong);
    EXPECT_EQ(heading, testprog::langText(dir / "Lang_DE.rsrc", 2921));
    EXPECT_EQ(heading, QStringLiteral("Passwort nicht angenommen"));
    EXPECT_FALSE(form.accessGranted());
    ASSERT_TRUE(testing_support::waitUntil([&] { return !form.isVisible(); })) << "the window stays open without access";
}

// A language file that cannot be read is left out of the languages, as before, but no
// longer without a word: the main window's first show names the file, in the language
// the program took instead.
TEST_F(MainFormSettingsTest, ADamagedLanguageFileIsNamedAtTheFirstShow) {
    std::filesystem::copy_file(dir / "Lang_EN.rsrc", dir / "Lang_FR.rsrc");
    std::filesystem::resize_file(dir / "Lang_FR.rsrc", std::filesystem::file_size(dir / "Lang_FR.rsrc") - 1);
    ui::TAboutDlg about(ctx.programFolder, ctx.texts);
    ASSERT_TRUE(about.FormCreate());
    ctx.languageList = about.LanguageList();
    ctx.skippedLanguageFiles = about.SkippedLanguageFiles();
    EXPECT_EQ(ctx.languageList.filter(QStringLiteral("Lang_FR")).size(), 0);
    useRealWindows();
    sablewarden::testing::DialogScript script;
    script.message(uikit::btOK);
    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    showAnswered(formWindow, script);
    if (HasFatalFailure()) return;
    ASSERT_EQ(script.messages.size(), 1u);
    const QString said = script.messages[0];
    EXPECT_TRUE(said.contains(QString::fromStdString((dir / "Lang_FR.rsrc").string()))) << said.toStdString();
    const QString expected = testprog::langText(dir / "Lang_DE.rsrc", 2932);
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_TRUE(said.startsWith(expected.left(expected.indexOf(QStringLiteral("%s"))))) << said.toStdString();
    form.hide();
}

TEST_F(MainFormSettingsTest, ProtectedSettingsPageAsksWhenOpened) {
    saveSettings(true);
    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(testing_support::waitUntil([&] { return form.settings() != nullptr; }));
    EXPECT_TRUE(prompter.passwordPrompts.empty()) << "only the settings are protected";

    prompter.passwords = {std::nullopt};
    form.findChild<QAction*>(QStringLiteral("aSettings"))->trigger();
    EXPECT_EQ(prompter.passwordPrompts.size(), 1u);
    EXPECT_NE(form.PageBox1()->ActivePage(), form.page(QStringLiteral("pSettings")));

    prompter.passwords = {std::string("Zugang")};
    form.findChild<QAction*>(QStringLiteral("aSettings"))->trigger();
    EXPECT_EQ(form.PageBox1()->ActivePage(), form.page(QStringLiteral("pSettings")));
    form.hide();
}

// A settings file that cannot be used is reported once, at the first show; the access
// password then works from the other file's settings (none here: access is granted).
TEST_F(MainFormSettingsTest, AnUnusableSettingsFileIsReportedAtTheFirstShowOnly) {
    fs::create_directories(common::SettingsFilePath(dir.path()).parent_path());
    std::ofstream(common::SettingsFilePath(dir.path()), std::ios::binary) << "not a settings file";
    testprog::TestWindow formWindow(ctx);
    ui::TMainForm& form = formWindow.form();
    form.FormCreate();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].kind, app::MessageKind::Error);
    EXPECT_EQ(prompter.messages[0].text, testprog::langText(dir / "Lang_DE.rsrc", 178));
    ASSERT_NE(form.settings(), nullptr);
    EXPECT_TRUE(form.settings()->settingsError());
    ASSERT_TRUE(testing_support::waitUntil([&] { return form.accessGranted(); }));
    form.hide();
    form.show();
    EXPECT_EQ(prompter.messages.size(), 1u);
    form.hide();
}

}  // namespace

// Access refused at a show from the notification area, then access given at the next show:
// the window is on the screen, painted and taking keys, as the window knows it. Between the
// two, the icon's menu opened and closed (a repaint it left waited for the next show, whose
// paint check then found the refused answer and hid the window in the middle of its own
// show: on the screen it stood black and took nothing, while it counted itself hidden); or
// the icon clicked again while the question is open.
TEST_F(MainFormSettingsTest, AccessGivenAfterARefusalGivesAWorkingWindow) {
    using sablewarden::testing::DialogScript;
    struct Case {
        const char* what;
        bool menuBetween;         // the icon's menu opened and closed with Escape
        bool clickDuringQuestion;  // the icon clicked again while the question is open
    };
    const Case cases[] = {{"the menu between", true, false}, {"a click on the icon during the question", false, true}};
    saveSettings(false);
    useRealWindows();
    ctx.makeTray = [] { return std::make_unique<sablewarden::testing::FakeTray>(true); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testprog::TestWindow formWindow(ctx);
        ui::TMainForm& form = formWindow.form();
        {
            DialogScript script;
            script.password(QStringLiteral("Zugang"));
            showAnswered(formWindow, script);
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(testing_support::waitUntil([&] { return form.accessGranted(); }));
        auto* tray = static_cast<sablewarden::testing::FakeTray*>(form.tray());
        ASSERT_NE(tray, nullptr);
        ASSERT_TRUE(form.trayAvailable());
        form.findChild<QAction*>(QStringLiteral("aSettings"))->trigger();
        ASSERT_EQ(form.PageBox1()->ActivePage(), form.page(QStringLiteral("pSettings")));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

        // closed with its close box: hidden in the notification area
        form.close();
        ASSERT_TRUE(testing_support::waitUntil([&] { return !form.isVisible(); }));
        // the icon clicked: three wrong passwords, the message, OK
        {
            DialogScript script;
            script.password(QStringLiteral("falsch 1")).password(QStringLiteral("falsch 2")).password(QStringLiteral("falsch 3"));
            script.message(uikit::btOK);
            tray->click();
            ASSERT_TRUE(testing_support::waitUntil([&] { return script.done(); }));
        }
        ASSERT_TRUE(testing_support::waitUntil([&] { return !form.isVisible(); })) << "open without access";
        EXPECT_FALSE(form.accessGranted());
        if (c.menuBetween) {
            ASSERT_NE(tray->menu, nullptr);
            tray->menu->popup(QPoint(10, 10));
            ASSERT_TRUE(QTest::qWaitForWindowExposed(tray->menu));
            QTest::keyClick(tray->menu, Qt::Key_Escape);
            ASSERT_TRUE(testing_support::waitUntil([&] { return !tray->menu->isVisible(); }));
        }
        // the icon clicked: the right password, Return
        {
            DialogScript script;
            script.then("PasswordDlg", [&](QDialog& d) {
                QTest::qWait(200);  // a user takes a moment to type; the program runs meanwhile
                if (c.clickDuringQuestion) tray->click();
                DialogScript::type(d, "ePassword", QStringLiteral("Zugang"));
                QTest::keyClick(d.findChild<QLineEdit*>(QStringLiteral("ePassword")), Qt::Key_Return);
            });
            tray->click();
            ASSERT_TRUE(testing_support::waitUntil([&] { return script.done(); }));
        }
        EXPECT_TRUE(form.accessGranted());
        QTest::qWait(300);  // what the window does once the question is gone
        ASSERT_NE(form.windowHandle(), nullptr);
        EXPECT_EQ(form.windowHandle()->isVisible(), form.isVisible()) << "on the screen while hidden to itself";
        ASSERT_TRUE(form.isVisible()) << "access given, the window stays hidden";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // painted: the screen shows the settings page, not a black area
        const QWidget* page = form.page(QStringLiteral("pSettings"));
        ASSERT_NE(page, nullptr);
        const QImage seen = form.screen()->grabWindow(0).toImage();
        const QPoint at = page->mapToGlobal(QPoint(page->width() / 2, page->height() / 2));
        EXPECT_NE(seen.pixelColor(at), QColor(Qt::black)) << "nothing painted where the page stands";
        // and working: a key reaches it (F10 shows the picture page)
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(form.windowHandle(), Qt::Key_F10);
        EXPECT_EQ(form.PageBox1()->ActivePage(), form.page(QStringLiteral("pStegano")));
        form.hide();
    }
}
