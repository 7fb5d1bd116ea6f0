#include "program_start.h"

#include <QApplication>
#include <QLabel>

#include "services.h"
#include "app/disk_library.h"
#include "common/internal_key.h"
#include "core/places.h"
#include "platform/drive_services.h"
#include "platform/file_types.h"
#include "platform/help_viewer.h"
#include "platform/process_launcher.h"
#include "platform/registry_store.h"
#include "platform/shell_opener.h"
#include "ui/app_context.h"
#include "ui/splash_screen.h"
#include "ui/main_form.h"
#include "ui/qt_text_feed.h"
#include "ui/tray_icon.h"
#include "ui/uikit_text_feed.h"
#include "ui/widget_prompter.h"

namespace sablewarden {

void TakeFromSplash(ui::AppContext& ctx, ui::TAboutDlg& about) {
    ctx.programVersionId = about.programVersionId();
    ctx.versionCaption = about.Label1()->text();
    ctx.userLanguage = about.userLanguage();
    ctx.languageList = about.LanguageList();
    ctx.languageFlags = about.LanguageFlags();
    ctx.skippedLanguageFiles = about.SkippedLanguageFiles();
}

int StartProgram(const QString& programFolder, const std::function<void(const QString&)>& showError) {
    // The splash window is the application's main window: closing it ends the program.
    // Other windows hide and come back, so their closing never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    // What every window receives; it outlives them all.
    ui::AppContext ctx;
    ctx.programFolder = programFolder.endsWith('/') ? programFolder : programFolder + '/';
    // the suite's message box and hint windows take their texts from the program's
    ui::UikitTextFeed feed(ctx.texts);
    // and Qt's own texts (text fields' menus, standard dialogs) are in the same language
    ui::QtTextFeed qtTexts(ctx.texts);

    ui::TAboutDlg about(ctx.programFolder, ctx.texts);
    if (!about.FormCreate()) {
        showError(QString::fromLatin1(ui::kNoLanguageText));
        return 1;
    }
    TakeFromSplash(ctx, about);
    ctx.systemFolder = [] { return core::places::systemFolder(); };
    ctx.loadDiskLibrary = [](const QString& folder) { return app::LoadDiskLibrary(folder); };
    // InternalKey, built from the logo of "Sablewarden.rsrc" when a window asks for it
    const std::string keyFolder = ctx.programFolder.toStdString();
    common::InternalKeyCache keyCache([keyFolder] { return common::InternalKeyFromProgramFolder(keyFolder); });
    ctx.internalKey = [&keyCache] { return keyCache.GetInternalKey(); };
    ctx.wipeInternalKey = [&keyCache] { keyCache.WipeInternalKey(); };
    // the platform services of this desktop
    platform::FileRegistryStore registry(core::places::registryStore());
    platform::QtProcessLauncher launcher;
    platform::QtShellOpener shell;
    platform::ShellHelpViewer help(shell);
    platform::FreedesktopFileTypes fileTypes(launcher);
    ui::WidgetPrompter prompter(ctx.texts);
    ctx.registry = &registry;
    ctx.launcher = &launcher;
    ctx.shell = &shell;
    ctx.help = &help;
    ctx.fileTypes = &fileTypes;
    // the drive services over the disk daemon of this user
    platform::DaemonDriveMap driveMap;
    platform::DaemonDriveFolders driveFolders(launcher);
    platform::DaemonVolumeWatcher volumeWatcher;
    ctx.driveMap = &driveMap;
    ctx.driveFolders = &driveFolders;
    ctx.volumeWatcher = &volumeWatcher;
    ctx.prompter = &prompter;
    ctx.makeTray = [] { return ui::MakeSystemTrayIcon(); };
    ctx.terminate = [](int code) { QCoreApplication::exit(code); };
    ctx.closeSplash = [&about] { about.EndProgram(); };
    ctx.showAbout = [&about] { about.ShowAbout(); };
    ctx.homePage = QString::fromLatin1(ui::kHomePage);

    // every service the windows share, made here once and handed to the main window
    ProgramServices services(ctx);
    ui::TMainForm mainForm(ctx, services.services());
    mainForm.FormCreate();
    about.setHandover([&mainForm](const ui::StartOptions& o) { mainForm.Handover({o.hide, o.showMount}); });
    about.show();
    const int code = QApplication::exec();
    mainForm.FormDestroy();
    return code;
}

}  // namespace sablewarden
