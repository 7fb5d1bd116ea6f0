// The main window: menus, task panes, the page box with every page, the context-help
// panel, the status bar and the notification-area icon. It is not the application's main
// window (the splash window is): closing it hides it and the program stays reachable
// through the notification area until the user quits.
//
// It is the frame: menus, tray, page box, languages and context help. The services the
// pages share are made at start and handed to it; each page gets the services it uses and
// its own actions, and tells the frame by its signals what the frame shows. Its creation
// follows a fixed order (FormCreate); the steps that belong to a page call the private
// members below, each named after what it does.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "app/create_model.h"
#include "app/disk_library.h"
#include "app/list_files.h"
#include "app/preferences.h"
#include "app/services.h"
#include "ui/app_context.h"
#include "ui/main_actions.h"

namespace sablewarden::app {
class DrivesModel;
class SettingsModel;
}

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;
class QTimer;
class QGraphicsOpacityEffect;

namespace uikit {
class TPageBox;
class TPagePanel;
class TGradientPanel;
class TShapePanel;
class TWinTab;
}  // namespace uikit

namespace sablewarden::ui {

class AdminKeysPage;
class CreatePage;
class CreatePageView;
class CreationWizardPage;
class DrivesPage;
class DrivesPageView;
class FilePage;
struct FilePageContext;
class KeyPage;
class PasswordPage;
class SettingsPage;
class SteganoPage;
class TCryptDlg;
class TrayIcon;
class WizardPageView;

// What the splash window's hand-over found on the command line.
struct HandoverOptions {
    bool hide = false;
    bool showMount = false;
};

// The message the first show of the window gives, found at its creation.
enum class StartupMessage { None, SettingsUnreadable, DriverNotRunning };

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // services: made at start by the composition root (src/services.h); the window and its
    // pages use them and make none of their own.
    TMainForm(AppContext& context, app::Services& services, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Room left around the window for the window manager's frame when the window is placed
    // on the screen (the frame is unknown before the window is shown).
    static constexpr QSize kFrameAllowance{16, 40};
    static constexpr QSize kLeastSize{798, 570};      // the window's minimum where the screen allows
    static constexpr QSize kLeastPageSize{560, 440};  // the page box's, in the same proportion

    // The creation steps; run once, right after construction.
    void FormCreate();
    // The first-show and every-show work (also run directly for a hidden start).
    void FormShow();
    // The check at the first paint: without the disk library, the error box and the end
    // of the program (non-zero exit code). Returns false then.
    bool FormPaint();
    // Saving at the end of the application (the destructor runs it when not done yet).
    void FormDestroy();

    // The splash window's hand-over, two seconds after start.
    void Handover(const HandoverOptions& options);

    // Sets every caption of the window's table in the language in use (always again, also
    // in the same language) and registers the file types once after an installation or
    // update.
    void LoadLanguage();
    // Switches the language at run time (a language menu entry, by its list index): the
    // program's texts change, and with them every page and dialog; the language in use
    // chosen again is loaded anew.
    void mLanguageClick(int index);
    // Fills and fades in the context-help panel for page 1 to 11.
    void ShowContextHelp(int page);
    // Writes "Warden.ini" for the language and returns its code ("EN"); empty when the
    // language is not in the list or the system folder is unknown.
    QString WriteLanguageIni(uint16_t languageId);

    // Actions of the frame.
    void aQuitExecute();
    void aCloseExecute();
    void meOpenMainClick();
    void pmTaskBarPopup();
    void aUpdateExecute();
    void aHelpExecute();
    void HelpPanelClick();
    // The protected tray entries: refused while the access password was not given.
    void meMountDriveClick();
    void meUnmountAllClick();
    void meOpenPasswordsClick();

    // State, for the pages and for tests.
    app::Services& services() { return services_; }
    app::DiskLibrary* library() const { return program_.library.get(); }
    bool libraryLoaded() const { return program_.loadedLibrary() != nullptr; }
    const app::Preferences& preferences() const { return program_.preferences; }
    app::Preferences& preferences() { return program_.preferences; }
    const app::ListFileStates& listStates() const { return program_.listStates; }
    bool driverRunning() const { return program_.driverRunning; }
    // Set while a mount runs or an image is made: further mount and create requests do
    // nothing.
    bool createBusy() const { return program_.busy; }
    bool accessGranted() const { return accessGranted_; }
    bool trayAvailable() const { return trayAvailable_; }
    uint16_t currentLanguage() const;
    QString languageFile() const;
    const QString& helpFile() const { return helpFile_; }
    QString dataFolder() const { return ctx_.dataFolder(); }
    QString appsFolder() const { return ctx_.appsFolder(); }
    const QString& updateProgram() const { return updateProgram_; }
    int contextHelpPage() const { return helpPage_; }
    QString contextHelpText() const;
    // Whether the context help is still fading in; FinishContextHelpFade ends it at once.
    bool contextHelpFading() const;
    void FinishContextHelpFade();
    uikit::TPageBox* PageBox1() const { return pageBox1_; }
    // Page by object name ("pStartup", "pAdminDrives", ...).
    uikit::TPagePanel* page(const QString& name) const;
    QMenu* trayMenu() const { return pmTaskBar_; }
    TrayIcon* tray() const { return tray_.get(); }
    QString statusText(int panel) const;
    AppContext& context() { return ctx_; }

    // The pages (null where they are not made: without a prompter, or before the disk
    // library's pages are set up at creation).
    DrivesPage* drivesPage() const { return drivesPage_.get(); }
    app::DrivesModel* drivesModel() const { return services_.drives; }
    CreatePage* createPage() const { return createPage_; }
    CreationWizardPage* wizardPage() const { return wizardPage_; }
    AdminKeysPage* adminKeysPage() const { return adminKeysPage_; }
    KeyPage* keyPage() const { return keyPage_; }
    PasswordPage* passwordPage() const { return passwordPage_; }
    FilePage* filePage() const { return filePage_; }
    TCryptDlg* cryptDialog() const { return cryptDlg_; }
    SteganoPage* steganoPage() const { return stegano_; }
    // The settings page's model (null without a prompter or InternalKey).
    app::SettingsModel* settings() const { return services_.settingsModel; }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildActions();
    void buildMenus();
    void buildTray();
    // The desktop's notification area may come or go while the program runs: one that
    // came gets the icon; when it goes, a hidden window is shown, as the icon was the way
    // back to it.
    void checkTray();
    void buildFrame();
    void buildPages();
    void buildStatusBar();
    void buildLanguageMenu();
    void applyPreferencesToWindow();
    void keepWindowInPreferences();
    void SetupHelp(const QString& code);
    void ShutdownHelp();
    void showError(const QString& text);
    bool requireAccess();
    void hideOrMinimize();
    // The frame's part of a change of language (runs first of all): "Warden.ini", the
    // help, every caption, the tabs and the context help in the new language.
    void languageChanged();
    // Shows the help file at the topic (empty: its start), or says that nothing shows it.
    void showHelp(const std::string& topic);

    // ---- the pages' parts of the window's life cycle ----
    // Pages that need the disk library, set up at creation: the password page, the
    // creation page with the wizard, and the image commands.
    void initPasswordPage();
    void setupCreationPage();
    // The password lists' history "PasswordList.lst".
    app::ListLoad loadPasswordListHistory();
    void savePasswordListHistory();
    // Whether the window may close with the open list (asks to save; false on Cancel).
    bool confirmCloseWithOpenList();
    // Closes the open list for quitting (may ask to save; false on Cancel).
    bool closePasswordListForQuit();
    // At exit: stop the list's timer, empty the clipboard it filled, clear the tree, wipe
    // the remembered list passwords.
    void releasePasswordLists();
    // The access password (mode true: at a show of the window). True = access granted.
    bool AskAccessPassword(bool mode);
    // Picture page: leaving the container (may ask to save; false on Cancel), leftovers.
    bool leavePictureContainer();
    void deleteLeftoverAttachments();
    // What killed runs left in the folders a user comes back to.
    void removeLeftoverTemporaries();
    void wipePicturePassword();
    // File page: the kept options and the file list of the current mode.
    void saveFilePageState();
    // The format library (the system's formatters for FAT and NTFS, found on the search
    // path); false when it is not there (file system and label choice hidden).
    bool loadFormatLibrary();
    // The three progress callbacks of the disk library's long runs.
    app::CryptCallbacks cryptCallbacks();
    // A creation started or ended: nothing may mount, unmount or create meanwhile.
    void creationBusy(bool busy);
    // The wizard from its first page, shown instead of the creation page.
    void openWizard();
    // A creation ended: back where the next one starts (the wizard when it is always
    // wanted).
    void creationEnded();
    // What the file page needs of the window (its crypt window made here).
    FilePageContext filePageContext();

    AppContext& ctx_;
    app::Services& services_;
    app::ProgramState& program_;
    // every action of the window, made with it; each page gets its own as a typed set
    MainActions a_;

    // pages
    DrivesPageView* drivesView_ = nullptr;
    // Not a child of the window: it goes before the widgets it shows (their last events
    // must not reach it).
    std::unique_ptr<DrivesPage> drivesPage_;
    CreatePageView* createView_ = nullptr;
    CreatePage* createPage_ = nullptr;
    WizardPageView* wizardView_ = nullptr;
    CreationWizardPage* wizardPage_ = nullptr;
    AdminKeysPage* adminKeysPage_ = nullptr;
    KeyPage* keyPage_ = nullptr;
    PasswordPage* passwordPage_ = nullptr;
    SettingsPage* settingsPage_ = nullptr;
    SteganoPage* stegano_ = nullptr;
    // The file page (a child of pEncrypt) and the crypt window it starts runs in.
    TCryptDlg* cryptDlg_ = nullptr;
    FilePage* filePage_ = nullptr;
    app::RemainingTime eta_;
    bool cdProgressVisible_ = false;

    std::unique_ptr<TrayIcon> tray_;
    bool trayAvailable_ = false;
    QTimer* trayWatch_ = nullptr;

    // language
    struct Language {
        uint16_t id;
        QString fileName;
        QString name;
    };
    std::vector<Language> languages_;
    QString languageCode_;
    QActionGroup* languageGroup_ = nullptr;

    // flags of the frame
    bool created_ = false;
    bool captionsLoaded_ = false;  // the creation loaded the texts; a change of language follows
    bool firstShowDone_ = false;
    bool startupComplete_ = false;
    bool destroyed_ = false;
    bool paintChecked_ = false;
    bool accessGranted_ = false;
    StartupMessage startupMessage_ = StartupMessage::None;
    bool showMounted_ = false;
    bool formatLibrary_ = false;
    QString updateProgram_;
    QString helpFile_;

    // context help
    int helpPage_ = 0;
    QChar helpTopic_;
    bool helpSuppressed_ = false;
    int helpTransparency_ = 0;

    // widgets
    QMenu* mmLanguage_ = nullptr;
    QMenu* pmTaskBar_ = nullptr;
    // The menus that follow the disk service, and the notification area's entries that the
    // window changes (the menus' other entries are the actions in a_).
    QMenu* mmDrives_ = nullptr;
    QMenu* mUnmountDrive_ = nullptr;   // in the drives menu
    QMenu* meUnmountDrive_ = nullptr;  // in the notification area's menu
    QAction* meMountDrive_ = nullptr;
    QAction* meUnmountAll_ = nullptr;
    QAction* meClosePasswords_ = nullptr;
    QAction* meOpenMain_ = nullptr;
    QLabel* statusPanels_[3] = {nullptr, nullptr, nullptr};
    QProgressBar* pbFormatProgress_ = nullptr;
    uikit::TGradientPanel* pHeader_ = nullptr;  // across the window: the product and its version
    QWidget* pLeftFrame_ = nullptr;
    uikit::TShapePanel* pHelpFrame_ = nullptr;
    uikit::TGradientPanel* helpPanel_ = nullptr;
    QLabel* pHelp_ = nullptr;
    QGraphicsOpacityEffect* helpOpacity_ = nullptr;
    QWidget* panel1_ = nullptr;
    uikit::TPageBox* pageBox1_ = nullptr;
    QTimer* timer1_ = nullptr;
};

}  // namespace sablewarden::ui
