// The main window driven headless: creation with a fake disk library, the library check
// at the first paint, saving at exit, the notification area, the captions of both
// languages and the switch while running, and pictures of the window.
#include <gtest/gtest.h>

#include <QScreen>
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QIcon>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <functional>
#include <map>

#include "fake_auto_mount_service.h"
#include "fake_certificate_service.h"
#include "fake_image_history.h"
#include "fake_mount_service.h"
#include "fake_password_list_history.h"
#include "fake_settings_service.h"
#include "main_form_setup.h"
#include "app/drives_model.h"
#include "app/texts/create.h"
#include "app/texts/passwords.h"
#include "app/texts/pictures.h"
#include "app/password_list.h"
#include "app/prompter.h"
#include "app/stegano_model.h"
#include "app/texts/shared.h"
#include "common/warden_ini.h"
#include "testing/fake_disk_library.h"
#include "platform/file_types.h"
#include "platform/help_viewer.h"
#include "platform/ini_file.h"
#include "core/places.h"
#include "platform/process_launcher.h"
#include "platform/registry_store.h"
#include "program_folder.h"
#include "ui/uikit_text_feed.h"
#include "test_window.h"
#include "ui/main_form.h"
#include "ui/splash_screen.h"
#include "program_start.h"
#include "ui/admin_keys_page.h"
#include "ui/create_page.h"
#include "ui/creation_wizard_page.h"
#include "ui/drives_page.h"
#include "ui/file_page.h"
#include "ui/key_page.h"
#include "ui/password_page.h"
#include "ui/secure_delete_page.h"
#include "ui/settings_page.h"
#include "ui/main_form_captions.h"
#include "ui/stegano_page.h"
#include "ui/tray_icon.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/gradient_panel.h"
#include "uikit/hint_dialogs.h"
#include "uikit/page_box.h"
#include "rsrc/resource.h"
#include "event_wait.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace fs = std::filesystem;
using namespace sablewarden;
using sablewarden::testing::FakeDiskLibrary;

namespace {

// ---- small fakes of the seams this window uses ----

class ScriptedPrompter : public app::Prompter {
public:
    std::vector<app::MessageRequest> messages;
    bool tickDontShow = false;
    std::optional<std::string> password;  // the answer of the password window (none: cancel)
    std::vector<app::FileRequest> opened;  // the open-file requests (each is cancelled)
    std::vector<std::string>* events = nullptr;  // when set, "open file" goes here too
    app::PasswordAnswer askPassword(int, const QString&) override {
        app::PasswordAnswer a;
        if (password) {
            a.ok = true;
            a.password = app::Secret(*password);
        }
        return a;
    }
    app::NewPasswordAnswer askNewPassword(std::string_view) override { return {}; }
    app::ChangePasswordAnswer changePassword(const app::ChangePasswordRequest&) override { return {}; }
    app::MessageAnswer message(const app::MessageRequest& r) override {
        messages.push_back(r);
        app::MessageAnswer a;
        a.result = app::MessageResult::Ok;
        a.dontShowAgain = r.withCheckBox && tickDontShow;
        return a;
    }
    app::FileAnswer openFile(const app::FileRequest& r) override {
        opened.push_back(r);
        if (events) events->push_back("open file");
        return {};
    }
    app::FileAnswer saveFile(const app::FileRequest&) override { return {}; }
    std::optional<QString> chooseFolder(const QString&, const QString&) override { return std::nullopt; }
};

class MapRegistry : public platform::RegistryStore {
public:
    std::map<std::string, std::string> texts;  // "key|name" -> value (local machine only)
    bool keyExists(platform::RegistryRoot, const std::string& key) const override {
        for (const auto& [k, v] : texts)
            if (k.rfind(key + "|", 0) == 0) return true;
        return false;
    }
    std::optional<std::string> readText(platform::RegistryRoot, const std::string& key,
                                        const std::string& name) const override {
        auto it = texts.find(key + "|" + name);
        if (it == texts.end()) return std::nullopt;
        return it->second;
    }
    std::optional<int32_t> readInt(platform::RegistryRoot, const std::string&, const std::string&) const override {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> readBinary(platform::RegistryRoot, const std::string&,
                                                   const std::string&) const override {
        return std::nullopt;
    }
    bool writeText(platform::RegistryRoot, const std::string& key, const std::string& name,
                   const std::string& value) override {
        texts[key + "|" + name] = value;
        return true;
    }
    bool writeInt(platform::RegistryRoot, const std::string&, const std::string&, int32_t) override { return false; }
    bool writeBinary(platform::RegistryRoot, const std::string&, const std::string&,
                     const std::vector<uint8_t>&) override {
        return false;
    }
    bool deleteValue(platform::RegistryRoot, const std::string&, const std::string&) override { return false; }
    bool deleteKey(platform::RegistryRoot, const std::string&) override { return false; }
};

class RecordingLauncher : public platform::ProcessLauncher {
public:
    std::vector<platform::ProcessRequest> started;
    std::optional<long long> startDetached(const platform::ProcessRequest& r) override {
        started.push_back(r);
        return 42;
    }
    platform::ProcessResult run(const platform::ProcessRequest&, std::chrono::milliseconds) override { return {}; }
};

class RecordingHelp : public platform::HelpViewer {
public:
    std::vector<std::pair<std::string, std::string>> shown;
    int closed = 0;
    bool noProgram = false;  // the viewer starts, but nothing shows the page
    bool showHelp(const fs::path& file, const std::string& topic, platform::ShellOpener::Outcome outcome) override {
        shown.emplace_back(file.string(), topic);
        if (outcome) outcome(!noProgram);
        return true;
    }
    void closeAll() override { ++closed; }
};

class RecordingFileTypes : public platform::FileTypes {
public:
    std::vector<platform::FileType> registered;
    int notified = 0;
    bool RegisterExtension(const platform::FileType& t) override {
        registered.push_back(t);
        return true;
    }
    std::string associatedType(const std::string&) const override { return {}; }
    bool installLauncher(const platform::LauncherEntry&) override { return true; }
    void notifyChanged() override { ++notified; }
};

class FakeTray : public ui::TrayIcon {
public:
    explicit FakeTray(bool available) : available_(available) {}
    bool available() const override { return available_; }
    void setAvailable(bool on) { available_ = on; }  // the desktop's area came or went
    void setIcon(const QIcon& icon) override { hasIcon = !icon.isNull(); }
    void setToolTip(const QString& t) override { toolTip = t; }
    void setMenu(QMenu* m) override { menu = m; }
    void setOnClick(std::function<void()> h) override { click = std::move(h); }
    void show() override { shown = available_; }
    void hide() override { shown = false; }
    QString toolTip;
    QMenu* menu = nullptr;
    std::function<void()> click;
    bool shown = false;
    bool hasIcon = false;

private:
    bool available_;
};

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        testprog::copyBuilt(dir, {"Sablewarden.rsrc", "Lang_DE.rsrc", "Lang_EN.rsrc"});
        ctx.programFolder = QString::fromStdString(dir.path().string()) + QLatin1Char('/');
        ctx.programVersionId = 0x01030000;
        ctx.userLanguage = 1031;
        ctx.languageList = {QStringLiteral("1031\\Lang_DE.rsrc\\Deutsch"), QStringLiteral("1033\\Lang_EN.rsrc\\English")};
        ctx.systemFolder = [] { return core::places::systemFolder(); };
        ctx.loadDiskLibrary = [this](const QString& folder) {
            libraryFolder = folder;
            auto lib = std::make_unique<FakeDiskLibrary>(libraryState);
            lib->setServiceRunning(serviceRunning);
            fake = lib.get();
            return std::unique_ptr<app::DiskLibrary>(std::move(lib));
        };
        ctx.prompter = &prompter;
        ctx.registry = &registry;
        ctx.launcher = &launcher;
        ctx.help = &help;
        ctx.fileTypes = &fileTypes;
        ctx.makeTray = [this] { return std::make_unique<FakeTray>(trayAvailable); };
        ctx.terminate = [this](int code) { exitCodes.push_back(code); };
        ctx.closeSplash = [this] { ++splashClosed; };
        given.mounts = &road;
        given.autoMounts = &autoMount;
        given.certificates = &certificates;
        given.imageHistory = &imageHistory;
        given.settings = &settingsService;
        given.passwordHistory = &passwordHistory;
        for (std::vector<std::string>** to : {&road.events, &autoMount.events, &certificates.events, &imageHistory.events,
                                              &settingsService.events, &passwordHistory.events})
            *to = &events;
    }
    // The window over the fake services, with the loads and saves of its list files
    // recorded in order from now on.
    std::unique_ptr<testprog::TestWindow> makeWindow() {
        events.clear();
        return std::make_unique<testprog::TestWindow>(ctx, given);
    }
    // Starts the window and brings it to the front, where keys reach it.
    static bool createAndActivate(ui::TMainForm& form) {
        form.FormCreate();
        form.show();
        form.activateWindow();
        return QTest::qWaitForWindowActive(&form);
    }
    fs::path prefsFile() const { return dir / "Data" / "Preferences.prf"; }

    testing_support::TempDir dir;
    ui::AppContext ctx;
    ui::UikitTextFeed feed{ctx.texts};  // the message box and hint windows read the same texts
    app::LibraryState libraryState = app::LibraryState::Loaded;
    bool serviceRunning = true;
    bool trayAvailable = true;
    FakeDiskLibrary* fake = nullptr;
    QString libraryFolder;
    ScriptedPrompter prompter;
    MapRegistry registry;
    RecordingLauncher launcher;
    RecordingHelp help;
    RecordingFileTypes fileTypes;
    sablewarden::testing::FakeMountService road;
    sablewarden::testing::FakeAutoMountService autoMount;
    sablewarden::testing::FakeCertificateService certificates;
    sablewarden::testing::FakeImageHistory imageHistory;
    std::vector<int> exitCodes;
    int splashClosed = 0;
    sablewarden::testing::FakeSettingsService settingsService;
    sablewarden::testing::FakePasswordListHistory passwordHistory;
    app::Services given;  // the fakes above, in place of the program's services
    std::vector<std::string> events;
};

// The header over the main window's pages: the product's picture, and 39 blanks followed by the
// version as the splash window shows it ("Version 1.3.2": major, minor and a release that
// is not 0), for this program of version 1.3.2.7.
TEST_F(MainFormTest, HeaderShowsTheProductAndTheSplashWindowsVersion) {
    ui::TAboutDlg about(ctx.programFolder, ctx.texts);
    ASSERT_TRUE(about.FormCreate());
    TakeFromSplash(ctx, about);
    auto window = makeWindow();
    ui::TMainForm& form = window->form();
    form.FormCreate();
    auto* pages = form.findChild<QWidget*>(QStringLiteral("Panel1"));
    ASSERT_NE(pages, nullptr);
    auto* header = pages->findChild<uikit::TGradientPanel*>(QStringLiteral("pHeader"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->Caption(), QString(39, QLatin1Char(' ')) + QStringLiteral("Version 1.3.2"));
    QImage logo;
    ASSERT_TRUE(logo.load(QStringLiteral(WARDEN_SOURCE_DIR "/resources/pictures/logo.bmp")));
    EXPECT_EQ(header->Picture().convertToFormat(QImage::Format_RGB32), logo.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(header->PictureOptions() & uikit::poCaptionVisible);
    // it stands over the pages, as wide as they are, and shows its caption whole
    form.resize(900, 600);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* box = form.findChild<QWidget*>(QStringLiteral("PageBox1"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(header->isVisible());
    EXPECT_LE(header->mapTo(&form, QPoint(0, header->height())).y(), box->mapTo(&form, QPoint(0, 0)).y());
    EXPECT_EQ(header->width(), box->width());
    EXPECT_GE(header->width(), QFontMetrics(header->font()).horizontalAdvance(header->Caption()) + 40);
    EXPECT_GE(header->height(), QFontMetrics(header->font()).height());
    form.hide();
}

TEST_F(MainFormTest, WithoutTheLibraryNoListIsTouchedAndTheProgramEndsWithTheMessage) {
    struct Case { app::LibraryState state; int firstText; };
    for (const Case c : {Case{app::LibraryState::NotLoaded, 277}, Case{app::LibraryState::CheckFailed, 278}}) {
        libraryState = c.state;
        prompter.messages.clear();
        exitCodes.clear();
        {
            auto formWindow = makeWindow();
            ui::TMainForm& form = formWindow->form();
            form.FormCreate();
            EXPECT_EQ(libraryFolder, ctx.programFolder);
            EXPECT_TRUE(events.empty()) << events.front();
            ASSERT_NE(fake, nullptr);
            EXPECT_TRUE(fake->calls().empty());  // no service query, no callbacks
            // the texts are loaded before creation stops
            EXPECT_FALSE(form.findChild<QAction*>("aQuit")->text().isEmpty());
            form.show();
            ASSERT_TRUE(testing_support::waitUntil([&] { return exitCodes.size() == size_t(1); }));
            EXPECT_NE(exitCodes[0], 0);
            ASSERT_EQ(prompter.messages.size(), 1u);
            EXPECT_EQ(prompter.messages[0].kind, app::MessageKind::Error);
            const fs::path de = dir / "Lang_DE.rsrc";
            EXPECT_EQ(prompter.messages[0].text,
                      testprog::langText(de, c.firstText) + QStringLiteral("\r\n\r\n") + testprog::langText(de, 279));
            EXPECT_FALSE(form.isVisible());
            EXPECT_FALSE(form.FormPaint());
            EXPECT_EQ(prompter.messages.size(), 1u);  // reported once
            // the first show did none of its work
            EXPECT_TRUE(events.empty());
            form.FormDestroy();
            EXPECT_TRUE(events.empty());
        }
        EXPECT_FALSE(fs::exists(prefsFile()));  // nothing saved
    }
}

TEST_F(MainFormTest, WithTheLibraryTheListsAreReadInOrderAndTheServiceAndCallbacksSetUp) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    ASSERT_TRUE(form.libraryLoaded());
    EXPECT_EQ(events, (std::vector<std::string>{"load Automount.lst", "load MountList.lst", "load ImageList.lst",
                                                     "load Index.lst", "load PasswordList.lst"}));
    EXPECT_EQ(fake->callNames(), (std::vector<std::string>{"TessarinService", "SetCryptCallback"}));
    EXPECT_TRUE(form.driverRunning());
    // the callbacks registered drive the status bar's progress bar
    auto* bar = form.findChild<QWidget*>("pbFormatProgress");
    ASSERT_NE(bar, nullptr);
    fake->runCallbacks(app::CryptMode::Encrypt, 1000, {50}, false);
    EXPECT_TRUE(bar->isHidden());  // finished: hidden again
    ASSERT_TRUE(fake->callbacks().onStart);
    fake->callbacks().onStart(app::CryptMode::Decrypt, 10);
    EXPECT_FALSE(bar->isHidden());
    fake->callbacks().onFinish(false);
    // folders and "Warden.ini"
    EXPECT_TRUE(fs::is_directory(dir / "Data"));
    EXPECT_TRUE(fs::is_directory(dir / "Apps"));
    platform::IniFile ini;
    ASSERT_TRUE(ini.load(core::places::systemFolder() / "Warden.ini"));
    for (const char* section : {"Common", "Sablewarden"}) {
        EXPECT_EQ(ini.readInteger(section, "Lang_ID", 0), 1031);
        EXPECT_EQ(ini.readString(section, "Res_Name", ""), "Lang_DE.rsrc");
    }
    // first show: settings, context help of the start page, mount at start, access
    const size_t created = events.size();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(events.back(), "mount at start");
    EXPECT_EQ(std::vector<std::string>(events.begin() + std::ptrdiff_t(created), events.end()),
              (std::vector<std::string>{"load settings", "mount at start"}));
    EXPECT_EQ(settingsService.accessAsks, std::vector<bool>{true});
    EXPECT_EQ(form.contextHelpPage(), 9);
    EXPECT_EQ(form.contextHelpText(), QString::fromUtf8(ctx.texts.richText(158, 1031)));
    EXPECT_FALSE(form.contextHelpText().isEmpty());
    EXPECT_TRUE(form.accessGranted());
    EXPECT_TRUE(prompter.messages.empty());
    form.hide();
}

TEST_F(MainFormTest, ServiceNotRunningReportedOnceAndTheBoxCanSilenceIt) {
    serviceRunning = false;
    prompter.tickDontShow = true;
    {
        auto formWindow = makeWindow();
        ui::TMainForm& form = formWindow->form();
        form.FormCreate();
        EXPECT_FALSE(form.driverRunning());
        EXPECT_FALSE(form.findChild<QAction*>("meMountDrive")->isEnabled());
        EXPECT_TRUE(form.findChild<QWidget*>("wbDrives")->isHidden());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_EQ(prompter.messages.size(), 1u);
        EXPECT_EQ(prompter.messages[0].text, testprog::langText(dir / "Lang_DE.rsrc", 247));
        EXPECT_TRUE(prompter.messages[0].withCheckBox);
        EXPECT_EQ(form.statusText(0), testprog::langText(dir / "Lang_DE.rsrc", 289));
        form.hide();
        form.show();
        EXPECT_EQ(prompter.messages.size(), 1u);  // first show only
        form.hide();
    }
    EXPECT_FALSE(app::LoadPreferences(prefsFile(), ctx.programVersionId).ShowDriverMsg);
}

TEST_F(MainFormTest, ExitSavesPreferencesAndNeverOverwritesAListThatFailedToLoad) {
    {
        auto formWindow = makeWindow();
        ui::TMainForm& form = formWindow->form();
        certificates.indexLoad = app::ListLoad::Failed;  // "Index.lst" damaged
        form.FormCreate();
        EXPECT_FALSE(form.listStates().mayWrite(app::ListFile::Index));
        events.clear();
        form.FormDestroy();
        EXPECT_EQ(events, (std::vector<std::string>{"save ImageList.lst", "save PasswordList.lst"}));
    }
    const auto p = app::LoadPreferences(prefsFile(), ctx.programVersionId);
    EXPECT_TRUE(p.fromFile);
    EXPECT_EQ(p.VID, 0x01030000u);
    EXPECT_TRUE(p.ExtRegistered);
    // the file types were registered once, with the texts of the language
    ASSERT_EQ(fileTypes.registered.size(), 5u);
    EXPECT_EQ(fileTypes.registered[0].extension, ".img");
    EXPECT_EQ(fileTypes.registered[4].extension, ".sxx");
    EXPECT_EQ(QString::fromStdString(fileTypes.registered[0].description), testprog::langText(dir / "Lang_DE.rsrc", 269));
    EXPECT_EQ(fileTypes.notified, 1);
    // the next start does not register again
    {
        auto formWindow = makeWindow();
        ui::TMainForm& form = formWindow->form();
        form.FormCreate();
    }
    EXPECT_EQ(fileTypes.registered.size(), 5u);
}

// Attachment archives left in the data folder by an earlier program go when the window is
// made with the disk library (without it the creation stops before); other files stay.
TEST_F(MainFormTest, LeftoverAttachmentArchivesGoAtStart) {
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded);
        libraryState = loaded ? app::LibraryState::Loaded : app::LibraryState::NotLoaded;
        fs::create_directories(dir / "Data");
        const fs::path leftover = dir / "Data" / "0123456789ABCDEF0123456789ABCDEF.swz";
        std::ofstream(leftover) << "attachments";
        std::ofstream(dir / "Data" / "Notes.swz") << "mine";
        auto formWindow = makeWindow();
        ui::TMainForm& form = formWindow->form();
        form.FormCreate();
        EXPECT_EQ(fs::exists(leftover), !loaded);
        EXPECT_TRUE(fs::exists(dir / "Data" / "Notes.swz"));
    }
}

TEST_F(MainFormTest, RefusedAccessRefusesTheProtectedTrayEntries) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    settingsService.grant = false;
    form.FormCreate();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(form.accessGranted());
    ASSERT_TRUE(testing_support::waitUntil([&] { return !form.isVisible(); }));  // the first paint hides the window
    events.clear();
    prompter.events = &events;  // the password page asks for its list file
    const size_t asked = settingsService.accessAsks.size();
    for (const char* entry : {"meMountDrive", "meUnmountAll", "meOpenPasswords"})
        form.findChild<QAction*>(entry)->trigger();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(settingsService.accessAsks.size(), asked + 3);  // each asks again and is refused
    // given now, the entries work
    settingsService.grant = true;
    form.findChild<QAction*>("meMountDrive")->trigger();
    form.findChild<QAction*>("meUnmountAll")->trigger();
    form.findChild<QAction*>("meOpenPasswords")->trigger();
    // the mount entry asks for the image (cancelled here) as the drives page's mount does
    EXPECT_EQ(events, (std::vector<std::string>{"open file", "unmount all", "open file"}));
    ASSERT_EQ(prompter.opened.size(), 2u);
    EXPECT_EQ(prompter.opened[0].filter, testprog::langText(dir / "Lang_DE.rsrc", txt::shared::ImagesFilter));
    EXPECT_EQ(prompter.opened[1].filter, testprog::langText(dir / "Lang_DE.rsrc", txt::passwords::ListFilter));
    // every question came from a show of the window or a protected tray entry
    EXPECT_EQ(settingsService.accessAsked(false), 0);
}

TEST_F(MainFormTest, ClosingHidesWithANotificationAreaAndMinimisesWithoutOne) {
    for (bool tray : {true, false}) {
        trayAvailable = tray;
        auto formWindow = makeWindow();
        ui::TMainForm& form = formWindow->form();
        form.FormCreate();
        EXPECT_EQ(form.trayAvailable(), tray);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.close();
        if (tray) {
            EXPECT_FALSE(form.isVisible());
        } else {
            EXPECT_TRUE(form.isVisible());  // still on the taskbar
            EXPECT_TRUE(form.isMinimized());
        }
        EXPECT_EQ(splashClosed, 0);  // closing never ends the program
        form.hide();
        // the hidden start: in the notification area, or minimised without one
        auto hiddenWindow = makeWindow();
        ui::TMainForm& hidden = hiddenWindow->form();
        hidden.FormCreate();
        hidden.preferences().ShowStartupHint = false;
        hidden.Handover({true, false});
        EXPECT_TRUE(events.back() == "mount at start") << events.back();
        if (tray) {
            EXPECT_FALSE(hidden.isVisible());
        } else {
            EXPECT_TRUE(hidden.isVisible());
            EXPECT_TRUE(hidden.isMinimized());
        }
        hidden.hide();
    }
}

TEST_F(MainFormTest, HiddenStartShowsTheStartupHintOnceAndStoresTheChoiceAtOnce) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    int hints = 0;
    {
        uikit::ScopedDialogHandler answer([&](QDialog& d) {
            auto* hint = qobject_cast<uikit::THintDlg*>(&d);
            ASSERT_NE(hint, nullptr) << d.objectName().toStdString();
            ++hints;
            hint->checkBox()->setChecked(true);
            hint->okButton()->click();
        });
        form.Handover({true, true});
    }
    EXPECT_EQ(hints, 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(events.back(), "mount at start");  // the first-show work ran hidden
    EXPECT_FALSE(form.preferences().ShowStartupHint);
    // written at once, not only at exit
    EXPECT_FALSE(app::LoadPreferences(prefsFile(), ctx.programVersionId).ShowStartupHint);
}

// A notification area that appears after the start gets the icon; when it goes away again
// while the window is hidden in it, the window comes back instead of staying out of reach.
TEST_F(MainFormTest, ANotificationAreaThatComesOrGoesAfterTheStart) {
    trayAvailable = false;
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    auto* tray = static_cast<FakeTray*>(form.tray());
    ASSERT_NE(tray, nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_FALSE(form.trayAvailable());
    EXPECT_FALSE(tray->shown);

    tray->setAvailable(true);
    ASSERT_TRUE(testing_support::waitUntil([&] { return tray->shown; }, 30000)) << "the icon never came";
    EXPECT_TRUE(tray->hasIcon);
    EXPECT_TRUE(form.trayAvailable());
    form.close();  // now hides into the area
    ASSERT_FALSE(form.isVisible());

    tray->setAvailable(false);
    ASSERT_TRUE(testing_support::waitUntil([&] { return form.isVisible(); }, 30000))
        << "the window stays hidden with no way back";
    EXPECT_FALSE(form.trayAvailable());
    form.hide();
}

TEST_F(MainFormTest, TrayMenuAndQuit) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    auto* tray = static_cast<FakeTray*>(form.tray());
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->menu, form.trayMenu());
    EXPECT_EQ(tray->toolTip, QStringLiteral("Sablewarden"));
    // the open entry's text follows the window
    form.pmTaskBarPopup();
    for (QAction* entry : form.trayMenu()->actions()) {
        if (!entry->isSeparator()) {
            EXPECT_FALSE(entry->text().isEmpty()) << entry->objectName().toStdString();
        }
    }
    auto* openMain = form.findChild<QAction*>("meOpenMain");
    EXPECT_EQ(openMain->text(), testprog::langText(dir / "Lang_DE.rsrc", 239));
    tray->click();
    EXPECT_TRUE(form.isVisible());
    form.pmTaskBarPopup();
    EXPECT_EQ(openMain->text(), testprog::langText(dir / "Lang_DE.rsrc", 240));
    tray->click();
    EXPECT_FALSE(form.isVisible());
    form.findChild<QAction*>("meQuit")->trigger();
    EXPECT_EQ(splashClosed, 1);
}

TEST_F(MainFormTest, UpdateProgramOnlyFromItsRegisteredFolderWithAnArgumentList) {
    {
        auto formWindow = makeWindow();
        ui::TMainForm& form = formWindow->form();
        form.FormCreate();
        EXPECT_FALSE(form.findChild<QAction*>("aUpdate")->isEnabled());
        form.aUpdateExecute();
        EXPECT_TRUE(launcher.started.empty());
    }
    const fs::path folder = dir / "upd; rm -rf x";
    fs::create_directories(folder);
    registry.writeText(platform::RegistryRoot::LocalMachine, "Software\\QVN\\Refreshon", "AppPath", folder.string());
    {
        auto formWindow = makeWindow();
        ui::TMainForm& form = formWindow->form();
        form.FormCreate();
        EXPECT_TRUE(form.findChild<QAction*>("aUpdate")->isEnabled());
        form.aUpdateExecute();  // the program is not there: nothing happens
        EXPECT_TRUE(launcher.started.empty());
        std::ofstream(folder / "Refreshon") << "#!/bin/sh\n";
        form.findChild<QAction*>("aUpdate")->trigger();
        ASSERT_EQ(launcher.started.size(), 1u);
        EXPECT_EQ(launcher.started[0].program, folder / "Refreshon");
        ASSERT_EQ(launcher.started[0].arguments.size(), 3u);
        EXPECT_EQ(launcher.started[0].arguments[0], "/pid=" + std::to_string(QCoreApplication::applicationPid()));
        EXPECT_EQ(launcher.started[0].arguments[1], "/name=Sablewarden");
        EXPECT_EQ(launcher.started[0].arguments[2], "/lang=intl");
    }
}

TEST_F(MainFormTest, HelpFileOfTheLanguage) {
    std::ofstream(dir / "Sablewarden_EN.html") << "<html></html>";
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    EXPECT_EQ(form.helpFile(), ctx.programFolder + "Sablewarden.html");
    EXPECT_FALSE(form.findChild<QAction*>("aHelp")->isEnabled());  // no German help file
    form.mLanguageClick(1);
    EXPECT_EQ(form.helpFile(), ctx.programFolder + "Sablewarden_EN.html");
    EXPECT_TRUE(form.findChild<QAction*>("aHelp")->isEnabled());
    form.findChild<QAction*>("aHelp")->trigger();
    ASSERT_EQ(help.shown.size(), 1u);
    EXPECT_EQ(help.shown[0].first, (dir / "Sablewarden_EN.html").string());
}

// Where no program shows web pages, F1 and a click on the hint heading say so in words and
// name the help file, in the window's language.
TEST_F(MainFormTest, HelpThatNothingShowsIsSaidWithItsFile) {
    std::ofstream(dir / "Sablewarden_EN.html") << "<html></html>";
    std::ofstream(dir / "Sablewarden.html") << "<html></html>";
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    ASSERT_TRUE(createAndActivate(form));
    help.noProgram = true;
    for (const auto& [index, code] : {std::pair{1, "_EN"}, std::pair{0, ""}}) {
        form.mLanguageClick(index);
        const QString file = ctx.programFolder + "Sablewarden" + code + ".html";
        const QString said = testprog::langText(dir / (index == 1 ? "Lang_EN.rsrc" : "Lang_DE.rsrc"), 2931)
                                 .replace(QStringLiteral("%s"), file);
        ASSERT_FALSE(said.startsWith(file));
        prompter.messages.clear();
        QTest::keyClick(&form, Qt::Key_F1);
        ASSERT_EQ(prompter.messages.size(), 1u) << code;
        EXPECT_EQ(prompter.messages[0].text, said);
        form.ShowContextHelp(3);
        auto* heading = form.findChild<QWidget*>(QStringLiteral("HelpPanel"));
        ASSERT_NE(heading, nullptr);
        QTest::mouseClick(heading, Qt::LeftButton);
        ASSERT_EQ(prompter.messages.size(), 2u) << code;
        EXPECT_EQ(prompter.messages[1].text, said);
        EXPECT_EQ(help.shown.back().second, "3");
    }
}

// Every caption of the table exists in both language files, and every component of the
// table gets its text in both languages. A component whose caption follows its page's
// state shows the state's text over the table's after a change of language (the hide
// action of the password page, with no list open: "show").
TEST_F(MainFormTest, EveryCaptionOfTheTableInBothLanguages) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    const std::vector<std::pair<int, fs::path>> languages = {{0, dir / "Lang_DE.rsrc"}, {1, dir / "Lang_EN.rsrc"}};
    const std::map<std::string, int> byState = {{"aHidePassword", 184}};
    // the frame's table and every page's own
    std::vector<ui::CaptionEntry> captions;
    for (const auto* table : {&ui::MainFormCaptions(), &ui::DrivesPageView::captions(), &ui::CreatePageView::captions(),
                              &ui::WizardPageView::captions(), &ui::AdminKeysPage::captions(),
                              &ui::PasswordPage::captions(), &ui::KeyPage::captions(), &ui::FilePage::captions(),
                              &ui::SecureDeletePage::captions(), &ui::SettingsPage::captions(),
                              &ui::SteganoPage::captions()})
        captions.insert(captions.end(), table->begin(), table->end());
    // the boxes that their pages fill themselves
    for (const auto& [id, box] : std::vector<std::pair<int, const char*>>{
             {txt::create::EncryptionChoices, "cbEncryption"},
             {txt::create::FormatChoices, "cbFormat"},
             {txt::create::FormatChoices, "cbFormat2"},
             {txt::pictures::CompressionChoices, "cbCompression"}})
        captions.push_back({id, box, ui::CaptionProperty::Lines, 0});
    for (const auto& [index, file] : languages) {
        form.mLanguageClick(index);
        for (const ui::CaptionEntry& e : captions) {
            EXPECT_FALSE(testprog::langText(file, e.id).isEmpty()) << "text " << e.id << " missing in " << file.filename();
            const auto state = byState.find(e.objectName);
            const QString expected = testprog::langText(file, state == byState.end() ? e.id : state->second);
            EXPECT_FALSE(expected.isEmpty()) << "text " << e.id << " missing in " << file.filename();
            const QString shown = ui::CaptionText(&form, e);
            if (e.property == ui::CaptionProperty::Lines || e.property == ui::CaptionProperty::Tabs) {
                EXPECT_EQ(shown, expected) << e.objectName << " " << e.id;
            } else {
                EXPECT_EQ(shown, expected) << e.objectName << " (" << e.id << ") in " << file.filename();
            }
            EXPECT_TRUE(ui::ApplyCaption(&form, e, expected)) << e.objectName;
        }
    }
}

TEST_F(MainFormTest, LanguageSwitchWhileRunningChangesTheOpenWindow) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const fs::path de = dir / "Lang_DE.rsrc", en = dir / "Lang_EN.rsrc";
    auto* quit = form.findChild<QAction*>("aQuit");
    auto* file = form.findChild<QMenu*>("mmFile");
    auto* tree = form.findChild<QTreeWidget*>("vtDrives");
    EXPECT_EQ(quit->text(), testprog::langText(de, 352));
    EXPECT_EQ(file->title(), testprog::langText(de, 336));
    form.ShowContextHelp(1);
    const QString germanHelp = form.contextHelpText();
    form.mLanguageClick(1);
    EXPECT_EQ(form.currentLanguage(), 1033);
    EXPECT_EQ(quit->text(), testprog::langText(en, 352));
    EXPECT_EQ(file->title(), testprog::langText(en, 336));
    EXPECT_EQ(tree->headerItem()->text(0), testprog::langText(en, 484));
    EXPECT_NE(testprog::langText(de, 352), testprog::langText(en, 352));
    EXPECT_EQ(form.contextHelpPage(), 1);
    EXPECT_NE(form.contextHelpText(), germanHelp);
    EXPECT_EQ(common::ReadWardenIni(core::places::systemFolder()).resName, "Lang_EN.rsrc");
    EXPECT_EQ(form.findChild<QAction*>("mLanguage1")->isChecked(), true);
    // the drive-letter boxes keep their selection through a language change
    auto* letters = form.findChild<QComboBox*>("cbDriveLetter");
    ASSERT_EQ(letters->count(), 24);
    EXPECT_EQ(letters->itemText(0), testprog::langText(en, 256));
    EXPECT_EQ(letters->itemText(1), QStringLiteral("D:"));
    EXPECT_EQ(letters->itemText(23), QStringLiteral("Z:"));
    letters->setCurrentIndex(5);
    form.mLanguageClick(0);
    EXPECT_EQ(quit->text(), testprog::langText(de, 352));
    EXPECT_EQ(letters->currentIndex(), 5);
    EXPECT_EQ(letters->itemText(0), testprog::langText(de, 256));
    EXPECT_EQ(form.findChild<QComboBox*>("cbDriveLetter2")->currentIndex(), 5);
    // the main window reloads even when the language stays the same
    quit->setText(QStringLiteral("changed"));
    form.mLanguageClick(0);
    EXPECT_EQ(quit->text(), testprog::langText(de, 352));
    form.hide();
}

TEST_F(MainFormTest, LanguageEntriesWithoutANumberAreLeftOutOfTheMenu) {
    ctx.languageList = {QStringLiteral("x1031\\Lang_DE.rsrc\\Deutsch"), QStringLiteral("1033\\Lang_EN.rsrc\\English")};
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();  // goes on to the end
    EXPECT_EQ(form.currentLanguage(), 1033);
    EXPECT_TRUE(form.findChild<QAction*>("mLanguage0") != nullptr);
    EXPECT_EQ(form.findChild<QAction*>("mLanguage1"), nullptr);
    EXPECT_FALSE(form.findChild<QMenu*>("mmLanguage")->menuAction()->isVisible());  // one language only
    EXPECT_EQ(form.findChild<QAction*>("aQuit")->text(), testprog::langText(dir / "Lang_EN.rsrc", 352));
}

TEST_F(MainFormTest, PreferencesPlaceTheWindow) {
    fs::create_directories(dir / "Data");
    {
        std::ofstream f(prefsFile(), std::ios::binary);
        // a stored size below the window's minimum (the test screen is small) gives the minimum
        f << "[Common]\r\nLeft=6\r\nTop=4\r\nWidth=300\r\nHeight=200\r\nUseWizard=0\r\n";
    }
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    ASSERT_NE(form.screen(), nullptr);
    EXPECT_EQ(form.size(), form.minimumSize());
    // kept, unless the small test screen leaves less room beside the window and its frame
    const QRect avail = form.screen()->availableGeometry();
    const QSize outer = form.size() + ui::TMainForm::kFrameAllowance;
    EXPECT_EQ(form.pos(), QPoint(std::max(avail.left(), std::min(6, avail.right() + 1 - outer.width())),
                                 std::max(avail.top(), std::min(4, avail.bottom() + 1 - outer.height()))));
    EXPECT_FALSE(form.preferences().UseWizard);
    EXPECT_FALSE(form.findChild<QAbstractButton*>("cbAlwaysUseWizard")->isChecked());
}

// A place stored on a larger screen (or at a smaller scale factor) would start the window
// partly out of reach: it is cut to the screen and moved onto it.
TEST_F(MainFormTest, AStoredPlaceBeyondTheScreenIsBroughtOntoIt) {
    const struct { const char* name; int left, top, width, height; } cases[] = {
        {"too large", 40, 30, 3000, 2000},
        {"past the bottom right", 5000, 4000, 700, 500},
        {"above the top left", -900, -700, 700, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(dir / "Data");
        {
            std::ofstream f(prefsFile(), std::ios::binary | std::ios::trunc);
            f << "[Common]\r\nLeft=" << c.left << "\r\nTop=" << c.top << "\r\nWidth=" << c.width
              << "\r\nHeight=" << c.height << "\r\n";
        }
        auto formWindow = makeWindow();
        ui::TMainForm& form = formWindow->form();
        form.FormCreate();
        ASSERT_NE(form.screen(), nullptr);
        const QRect avail = form.screen()->availableGeometry();
        EXPECT_TRUE(avail.contains(form.geometry())) << form.geometry().x() << "," << form.geometry().y() << " "
                                                     << form.width() << "x" << form.height();
        form.FormDestroy();
    }
}

// The stored state comes back with the bounds: minimised as well as maximised.
TEST_F(MainFormTest, PreferencesRestoreTheWindowState) {
    const struct { int stored; Qt::WindowState expected; } cases[] = {
        {0, Qt::WindowNoState}, {1, Qt::WindowMinimized}, {2, Qt::WindowMaximized}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        fs::create_directories(dir / "Data");
        {
            std::ofstream f(prefsFile(), std::ios::binary | std::ios::trunc);
            f << "[Common]\r\nLeft=40\r\nTop=30\r\nWidth=1000\r\nHeight=600\r\nWindowState=" << c.stored << "\r\n";
        }
        auto formWindow = makeWindow();
        ui::TMainForm& form = formWindow->form();
        form.FormCreate();
        EXPECT_EQ(form.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), c.expected);
        form.FormDestroy();
        platform::IniFile ini;
        ASSERT_TRUE(ini.load(prefsFile()));
        EXPECT_EQ(ini.readInteger("Common", "WindowState", -1), c.stored);
    }
}

// At the first start the window's first size (wider than a screen at a large scale factor;
// wider than the test platform's 800-pixel screen here) is cut to the screen, never below
// the window's minimum, and the window starts on the screen.
TEST_F(MainFormTest, TheFirstSizeIsCutToTheScreen) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    ASSERT_FALSE(form.preferences().fromFile);
    ASSERT_NE(form.screen(), nullptr);
    const QRect avail = form.screen()->availableGeometry();
    ASSERT_LT(avail.width(), 893) << "the test needs a screen narrower than the first size";
    EXPECT_LE(form.width(), avail.width());
    EXPECT_LE(form.height(), avail.height());
    EXPECT_GE(form.width(), form.minimumWidth());
    EXPECT_TRUE(avail.contains(form.geometry()));
    form.FormDestroy();
}

// F10 opens the picture page with its context help.
TEST_F(MainFormTest, F10OpensThePicturePage) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    ASSERT_TRUE(createAndActivate(form));
    auto* box = form.findChild<uikit::TPageBox*>(QStringLiteral("PageBox1"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->ActivePage()->objectName(), QStringLiteral("pStegano"));
    QTest::keyClick(&form, Qt::Key_F10);
    EXPECT_EQ(box->ActivePage()->objectName(), QStringLiteral("pStegano"));
    EXPECT_EQ(form.contextHelpPage(), 11);
}

// Edit > Select all is there on the pages that have it (greyed on the password tab)
// and on the picture page selects every attachment, so that they can be removed at once.
TEST_F(MainFormTest, SelectAllSelectsEveryAttachmentOnThePicturePage) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    QAction* selectAll = form.findChild<QAction*>("aSelectAll");
    form.findChild<QAction*>("aAdminKeys")->trigger();
    EXPECT_FALSE(selectAll->isEnabled());
    form.findChild<QAction*>("aHideFiles")->trigger();
    ASSERT_TRUE(selectAll->isEnabled());
    const QString carrier = QString::fromStdString((dir / "sel.png").string());
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(0xFF808080u);
    ASSERT_TRUE(img.save(carrier));
    std::ofstream(dir / "one.txt") << "1";
    std::ofstream(dir / "two.txt") << "2";
    ui::SteganoPage* page = form.steganoPage();
    ASSERT_TRUE(page->LoadCarrierPicture(carrier));
    page->AddAttachmentFiles({QString::fromStdString((dir / "one.txt").string()),
                              QString::fromStdString((dir / "two.txt").string())});
    auto* list = form.findChild<QListWidget*>("dlFileList");
    ASSERT_EQ(list->count(), 2);
    EXPECT_FALSE(form.findChild<QAction*>("aRmvAttachment")->isEnabled());
    selectAll->trigger();
    EXPECT_EQ(list->selectedItems().size(), 2);
    EXPECT_TRUE(form.findChild<QAction*>("aRmvAttachment")->isEnabled());
}

// The picture container's password is overwritten when the program ends, also a short one
// that lies inside the string object itself.
TEST_F(MainFormTest, ThePictureContainersPasswordIsWipedAtExit) {
    const QString carrier = QString::fromStdString((dir / "carrier.png").string());
    const QString hidden = QString::fromStdString((dir / "hidden.bmp").string());
    {
        QImage img(64, 64, QImage::Format_RGB32);
        img.fill(0xFF336699u);
        ASSERT_TRUE(img.save(carrier));
        std::ofstream(dir / "note.txt") << "note";
        app::SteganoModel maker{core::SecureString()};
        ASSERT_TRUE(maker.loadCarrier(carrier).ok());
        ASSERT_TRUE(maker.addFile(dir / "note.txt").ok());
        ASSERT_TRUE(maker.save(hidden, "pw-9").ok());
    }
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    ui::SteganoPage* page = form.steganoPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->LoadCarrierPicture(hidden));
    prompter.password = "pw-9";
    page->aViewAttachmentsExecute();
    ASSERT_EQ(page->model().password().view(), "pw-9");
    const char* held = page->model().password().view().data();
    form.FormDestroy();
    EXPECT_TRUE(page->model().password().empty());
    EXPECT_EQ(std::string(held, 4), std::string(4, '\0'));
}

// A change of language while a picture with attachments is loaded: the information line
// still describes the picture, the note and the compression levels come in the new
// language, and nothing in the container changed, so quitting asks nothing.
TEST_F(MainFormTest, LanguageChangeKeepsTheLoadedPictureUnchanged) {
    const QString carrier = QString::fromStdString((dir / "carrier.png").string());
    const QString hidden = QString::fromStdString((dir / "hidden.bmp").string());
    {
        QImage img(64, 64, QImage::Format_RGB32);
        img.fill(0xFF336699u);
        ASSERT_TRUE(img.save(carrier));
        std::ofstream(dir / "note.txt") << std::string(300, 'n');
        app::SteganoModel maker{core::SecureString()};
        ASSERT_TRUE(maker.loadCarrier(carrier).ok());
        ASSERT_TRUE(maker.addFile(dir / "note.txt").ok());
        ASSERT_TRUE(maker.save(hidden, "").ok());
    }
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    ui::SteganoPage* page = form.steganoPage();
    ASSERT_NE(page, nullptr);
    form.findChild<QAction*>("aHideFiles")->trigger();
    ASSERT_TRUE(page->LoadCarrierPicture(hidden));
    page->aViewAttachmentsExecute();
    ASSERT_EQ(form.findChild<QListWidget*>("dlFileList")->count(), 1);
    ASSERT_FALSE(page->model().changed());
    const int level = page->model().compressionIndex();
    auto* info = form.findChild<QLabel*>("lImageInfo");
    auto* note = form.findChild<QLabel*>("lSteganoNote");
    auto* levels = form.findChild<QComboBox*>("cbCompression");
    ASSERT_TRUE(info && note && levels);
    const struct { int language; fs::path file; } steps[] = {{1, dir / "Lang_EN.rsrc"}, {0, dir / "Lang_DE.rsrc"}};
    for (const auto& s : steps) {
        form.mLanguageClick(s.language);
        const QString infoText = testprog::langText(s.file, 328);
        EXPECT_TRUE(info->text().startsWith(infoText.left(infoText.indexOf(QLatin1String("%d"))) + QStringLiteral("64 x 64")))
            << info->text().toStdString() << " in " << s.file.filename();
        EXPECT_EQ(note->text(), testprog::langText(s.file, 674)) << s.file.filename();
        EXPECT_EQ(levels->itemText(0), testprog::langText(s.file, 483).split(QLatin1Char('\n')).front());
        EXPECT_EQ(levels->currentIndex(), level);
        EXPECT_EQ(page->model().compressionIndex(), level);
        EXPECT_FALSE(page->model().changed()) << "a change of language changes no picture";
    }
    EXPECT_TRUE(prompter.messages.empty());
    form.aQuitExecute();
    EXPECT_TRUE(prompter.messages.empty()) << "nothing to save";
    EXPECT_EQ(splashClosed, 1);
}

// The access key of a menu text: the letter after its single "&" (lower case), none when
// the text has no such mark or more than one.
static QChar accessKeyOf(const QString& text) {
    QChar key;
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        if (!key.isNull()) return {};
        key = text[i + 1].toLower();
    }
    return key;
}

// Every entry of the window's menus (and of their submenus) has an access key, none twice
// in one menu, in both languages; Alt with a menu's letter, sent to the window, opens that
// menu.
TEST_F(MainFormTest, MenusHaveDistinctAccessKeysInBothLanguagesAndAltOpensThem) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    ASSERT_TRUE(createAndActivate(form));
    std::function<void(QMenu*)> checkMenu = [&](QMenu* menu) {
        QString keys;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            const QChar key = accessKeyOf(a->text());
            EXPECT_FALSE(key.isNull()) << menu->objectName().toStdString() << ": " << a->text().toStdString();
            if (key.isNull()) continue;
            EXPECT_FALSE(keys.contains(key)) << menu->objectName().toStdString() << ": " << a->text().toStdString()
                                             << " shares its key with another entry";
            keys += key;
            if (a->menu()) checkMenu(a->menu());
        }
    };
    for (int language : {0, 1}) {  // Deutsch, English
        form.mLanguageClick(language);
        SCOPED_TRACE(language == 0 ? "Deutsch" : "English");
        QString topKeys;
        std::vector<std::pair<QChar, QMenu*>> tops;
        for (QAction* top : form.menuBar()->actions()) {
            ASSERT_NE(top->menu(), nullptr);
            const QChar key = accessKeyOf(top->text());
            EXPECT_FALSE(key.isNull()) << top->text().toStdString();
            EXPECT_FALSE(topKeys.contains(key)) << top->text().toStdString();
            topKeys += key;
            tops.emplace_back(key, top->menu());
            checkMenu(top->menu());
        }
        ASSERT_EQ(tops.size(), 5u);
        for (const auto& [key, menu] : tops) {
            if (key.isNull() || key.unicode() < 'a' || key.unicode() > 'z') continue;
            QTest::keyClick(&form, Qt::Key(Qt::Key_A + (key.unicode() - 'a')), Qt::AltModifier);
            EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 10000))
                << "Alt+" << char(key.unicode()) << " did not open " << menu->title().toStdString();
            menu->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 10000));
        }
    }
}

TEST_F(MainFormTest, EveryPageInThePageBox) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    auto* box = form.PageBox1();
    QStringList names;
    for (int i = 0; i < box->PageCount(); ++i) names << box->Pages(i)->objectName();
    EXPECT_EQ(names, (QStringList{"pStartup", "pAdminDrives", "pAddDrives", "pWizardHome", "pAdminKeys",
                                  "pEncrypt", "pSecureDelete", "pSettings", "pStegano"}));
    EXPECT_EQ(box->ActivePage()->objectName(), QStringLiteral("pStartup"));
    // each action of a page shows it with its context help
    const struct { const char* action; const char* page; int help; } cases[] = {
        {"aAdminDrives", "pAdminDrives", 1}, {"aCreateDrives", "pAddDrives", 2}, {"aEncryptFiles", "pEncrypt", 3},
        {"aAdminKeys", "pAdminKeys", 5},     {"aSettings", "pSettings", 7},      {"aSecureDelete", "pSecureDelete", 10},
        {"aHideFiles", "pStegano", 11},
    };
    // the create command opens the creation page itself unless the wizard is always wanted
    auto* always = form.findChild<QAbstractButton*>(QStringLiteral("cbAlwaysUseWizard"));
    ASSERT_NE(always, nullptr);
    always->setChecked(true);
    form.findChild<QAction*>("aCreateDrives")->trigger();
    EXPECT_EQ(box->ActivePage()->objectName(), QStringLiteral("pWizardHome"));
    always->setChecked(false);
    for (const auto& c : cases) {
        form.findChild<QAction*>(c.action)->trigger();
        EXPECT_EQ(box->ActivePage()->objectName(), QString::fromLatin1(c.page));
        EXPECT_EQ(form.contextHelpPage(), c.help);
        EXPECT_EQ(form.contextHelpText(), QString::fromUtf8(ctx.texts.richText(149 + c.help, 1031))) << c.page;
    }
    EXPECT_TRUE(form.findChild<QAction*>("aSelectAll")->isEnabled());  // on the picture page
}

// Leaving a path field turns what was typed into a clean absolute path taken from the
// current folder, on every page that keeps one (the settings page's folders have their own
// test); the certificate's copy also gets its extension. An empty field stays empty.
TEST_F(MainFormTest, TypedRelativePathsBecomeAbsoluteOnLeavingTheField) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path().string())));
    const QString here = QDir::currentPath();
    // the fields that only take a path in the right mode, put into it as a user does
    form.page(QStringLiteral("pAddDrives"))->findChild<QAbstractButton*>(QStringLiteral("rbKey"))->click();
    form.page(QStringLiteral("pEncrypt"))->findChild<QAbstractButton*>(QStringLiteral("cbSaveFilesTo"))->click();
    const struct {
        const char* page;
        const char* field;
        const char* typed;
        QString expected;
    } cases[] = {
        {"pAddDrives", "eImage", "images/disk.img", here + QStringLiteral("/images/disk.img")},
        {"pAddDrives", "eKeyFile", "keys/../disk.swk", here + QStringLiteral("/disk.swk")},
        {"pWizardHome", "eImageDest", "./wizard.img", here + QStringLiteral("/wizard.img")},
        {"pWizardHome", "eKeyFile1", "wizard.swk", here + QStringLiteral("/wizard.swk")},
        {"pWizardHome", "eCertificateCopy", "copies/main.txt", here + QStringLiteral("/copies/main.swc")},
        {"pWizardHome", "eCertificateCopy", "/abs/copy", QStringLiteral("/abs/copy.swc")},
        {"pAdminKeys", "eMainCertPath", "main.swc", here + QStringLiteral("/main.swc")},
        {"pEncrypt", "eDestPath", "out/", here + QStringLiteral("/out")},
        {"pEncrypt", "eDestPath", "/abs/folder", QStringLiteral("/abs/folder")},
        {"pEncrypt", "eDestPath", "", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " " + c.field + " " + c.typed);
        auto* e = form.page(QString::fromLatin1(c.page))->findChild<QLineEdit*>(QString::fromLatin1(c.field));
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->isEnabled());
        e->clear();
        QTest::keyClicks(e, QString::fromUtf8(c.typed));
        QTest::keyClick(e, Qt::Key_Return);  // leaves the field as the Enter key does
        EXPECT_EQ(e->text().toStdString(), c.expected.toStdString());
    }
    QDir::setCurrent(before);
    form.FormDestroy();
}

// Pictures of the window for people to look at: build-test/pictures/main_<lang>[@2x].png.
TEST_F(MainFormTest, PicturesOfTheWindowInBothLanguages) {
    auto formWindow = makeWindow();
    ui::TMainForm& form = formWindow->form();
    form.FormCreate();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QString folder = QStringLiteral(WARDEN_BIN_DIR "/../pictures");
    QDir().mkpath(folder);
    const QString scale = form.devicePixelRatioF() > 1.5 ? QStringLiteral("@2x") : QString();
    const struct { int language; const char* code; const char* action; } shots[] = {
        {0, "de", nullptr}, {1, "en", nullptr}, {0, "de_drives", "aAdminDrives"}, {1, "en_create", "aCreateDrives"},
        {0, "de_settings", "aSettings"},
    };
    for (const auto& s : shots) {
        form.mLanguageClick(s.language);
        if (s.action) form.findChild<QAction*>(s.action)->trigger();
        EXPECT_TRUE(form.contextHelpFading());
        form.FinishContextHelpFade();
        QTest::qWait(20);  // the page's layout and scroll bars settle before the picture
        const QImage picture = form.grab().toImage();
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/main_%1%2.png").arg(s.code, scale)));
    }
    form.hide();
}

}  // namespace
