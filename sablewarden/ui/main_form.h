// The main window: menus, task panes, the page box with every page, the context-help
// panel, the status bar and the notification-area icon. It is not the application's main
// window (the splash window is): closing it hides it and the program stays reachable
// through the notification area until the user quits.
//
// Its creation follows a fixed order (FormCreate); the steps that belong to a page call
// the protected members below, each named after what it does.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "app/auto_mount.h"
#include "app/auto_mount_service.h"
#include "app/mount_service.h"
#include "app/create_model.h"
#include "app/image_operations.h"
#include "app/certificate_service.h"
#include "app/certificate_store.h"
#include "app/disk_library.h"
#include "app/drives_model.h"
#include "app/image_history.h"
#include "platform/drives.h"
#include "app/list_files.h"
#include "app/password_list_history.h"
#include "app/preferences.h"
#include "app/settings_service.h"
#include "ui/app_context.h"

namespace common {
class CryptCipher;
}
namespace sablewarden::app {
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

class TaskPane;
class AdminKeysPage;
class TCryptDlg;
class CreatePage;
class CreatePageView;
class CreationWizardPage;
class WizardPageView;
class DrivesPage;
class DrivesPageView;
class TPropertiesDlg;
class TDeleteDlg;
class FilePage;
struct FilePageContext;
class TMountListDlg;
class TCertificateDlg;
class TCreateDlg;
class SteganoPage;
class SettingsPage;
class KeyPage;
class TrayIcon;

// What the splash window's hand-over found on the command line.
struct HandoverOptions {
    bool hide = false;
    bool showMount = false;
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(AppContext& context, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Room left around the window for the window manager's frame when the window is placed
    // on the screen (the frame is unknown before the window is shown).
    static constexpr QSize kFrameAllowance{16, 40};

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
    // in the same language), fills the lists made of texts and registers the file types
    // once after an installation or update.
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

    // State, for the pages and for tests.
    app::DiskLibrary* library() const { return library_.get(); }
    bool libraryLoaded() const { return library_ && library_->loaded(); }
    const app::Preferences& preferences() const { return prefs_; }
    app::Preferences& preferences() { return prefs_; }
    const app::ListFileStates& listStates() const { return listStates_; }
    bool driverRunning() const { return driverRunning_; }
    bool accessGranted() const { return accessGranted_; }
    bool trayAvailable() const { return trayAvailable_; }
    uint16_t currentLanguage() const;
    QString languageFile() const;
    const QString& helpFile() const { return helpFile_; }
    QString dataFolder() const { return ctx_.programFolder + QStringLiteral("Data/"); }
    QString appsFolder() const { return ctx_.programFolder + QStringLiteral("Apps/"); }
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
    // The hidden-attachments page (null without a prompter).
    SteganoPage* steganoPage() const { return stegano_; }
    // The key administration page with the password and the key tab.
    AdminKeysPage* adminKeysPage() const { return adminKeysPage_; }
    // The file page on pEncrypt and its crypt window (null without a prompter).
    FilePage* filePage() const { return filePage_; }
    TCryptDlg* cryptDialog() const { return cryptDlg_; }
    TrayIcon* tray() const { return tray_.get(); }
    QString statusText(int panel) const;
    AppContext& context() { return ctx_; }
    // The settings page's model (null until the settings were first loaded, or when
    // InternalKey cannot be built).
    app::SettingsModel* settings() const { return settings_.get(); }

    // ---- shared between the drives, auto-mount, certificate and creation pages ----
    // The mount road and the auto-mount list (the context's, or the window's own).
    app::MountService& mounts();
    app::AutoMountService& autoMounts();
    // Whether the image (by file identity, not spelling) is mounted now.
    bool IsImageMounted(const QString& path);
    // The key-trailer check of a file on a newly arrived volume; true when it started a mount.
    bool CheckKeyTrailer(const QString& fileName);
    // The auto-mount list ("Automount.lst"), written after every change.
    app::AutoMountList& autoMountList();
    // The start-program combos (the lines of txt::automount::StartPrograms and the programs in
    // "Apps/").
    void FillStartPrograms();
    // Set while a mount runs or an image is created: further mount and create requests
    // do nothing.
    bool createBusy() const { return createBusy_; }
    void setCreateBusy(bool busy) { createBusy_ = busy; }

    // ---- auto-mount: the list's dialogs and what they need of the other pages ----
    // The menu entry "aAutoMount" and the drives page's button "aAdminAutoDrives": the
    // access password, then the auto-mount dialog; its OK writes the list.
    void aAutoMountExecute();
    void aAdminAutoDrivesExecute() { aAutoMountExecute(); }
    // The auto-mount dialog (made at its first use; not a child widget of the window, so
    // that its components never stand in for the window's own of the same name).
    TMountListDlg* mountListDialog();

    // ---- creation: drive creation page, image commands, progress (CREATE) ----
    // The creation page (null until set up: no disk library).
    CreatePage* createPage() const { return createPage_; }
    // The creation wizard on pWizardHome (null until set up).
    CreationWizardPage* wizardPage() const { return wizardPage_; }
    // The three image commands of the drives menu.
    void aEncryptImageExecute();
    void aDecryptImageExecute();
    void aChangeImageKeyExecute();
    // Puts an image made by the image commands into the drives page's history.
    void recordNewImage(const QString& image);
    // The speed-test dialog.
    void aBenchmarkExecute();
    // ---- drives page (main_form_drives.cpp) ----
    // Unmounts a row's drive (0: the focused row); true when it was unmounted.
    bool UnmountDriveNode(char letter = 0);
    app::DrivesModel* drivesModel() const { return drives_.get(); }
    DrivesPage* drivesPage() const { return drivesPage_; }
    TPropertiesDlg* propertiesDialog();
    TDeleteDlg* deleteDialog();
    void aDriveExecute();
    void aSelectImageExecute();
    void aInsertExecute();
    void aRemoveExecute();
    void aPropertiesExecute();
    void aOpenDriveExecute();
    // ---- end of drives page ----

    // ---- certificates and keys (main_form_certificates.cpp) ----
    // The certificates and the image history (the context's, or the window's own).
    app::CertificateService& certificateService();
    app::ImageHistory& imageHistory();
    // The certificate index and its operations (null before the lists were loaded).
    app::CertificateStore* certificates() { return certificateService().store(); }
    // The certificate dialog, shared with the creation road (null without a prompter).
    TCertificateDlg* certificateDialog();
    // The key tab's actions and handlers.
    void aKeyDuplicateExecute();
    void aKeyRepairExecute();
    void aCertRepairExecute();
    void aCertDeleteExecute();
    void btnCreateClick();
    void btnCertDeleteClick();
    void btnSelectCertClick();
    // Refills the certificate tree from the index.
    void fillCertificateTree();
    // Shows the key tab (tab 1) when the access password allows it; true when shown.
    bool showKeyTab();

    // The protected tray entries: refused while the access password was not given.
    void meMountDriveClick();
    void meUnmountAllClick();
    void meOpenPasswordsClick();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- the pages' parts of the window's life cycle ----
    // Password lists: the page, the history "PasswordList.lst", the open list
    // (main_form_passwords.cpp).
    void initPasswordPage();
    app::ListLoad loadPasswordListHistory();
    void savePasswordListHistory();
    void selectFirstPasswordList();
    // Whether the window may close with the open list (asks to save; false on Cancel).
    bool confirmCloseWithOpenList();
    // Closes the open list for quitting (may ask to save; false on Cancel).
    bool closePasswordListForQuit();
    // At exit: stop the list's timer, empty the clipboard it filled, clear the tree, wipe
    // the remembered list passwords.
    void releasePasswordLists();
    // The settings were saved with the history switched off.
    void clearPasswordListHistory();
    // The settings were saved: the open list's automatic closing follows them.
    void passwordListOptionsChanged();
    // Settings page: "Settings.prf" and "Flingseal.prf"; false when the settings file was
    // invalid (a message at the first show).
    bool loadSettings();
    // The access password (mode true: at a show of the window). True = access granted.
    bool AskAccessPassword(bool mode);
    // Picture page: leaving the container (may ask to save; false on Cancel), leftovers.
    bool leavePictureContainer();
    void deleteLeftoverAttachments();
    void removeLeftoverTemporaries();
    void wipePicturePassword();
    // File page: the kept options and the file list of the current mode.
    void saveFilePageState();
    // Creation page and wizard: first set-up of the image-creation page.
    void setupCreationPage();
    // The format library (the system's formatters for FAT and NTFS, found on the search
    // path); false when it is not there (file system and label choice hidden).
    bool loadFormatLibrary();
    void releaseFormatLibrary();
    // The three progress callbacks of the disk library's long runs.
    app::CryptCallbacks cryptCallbacks();
    // Password page: open a list (from the tray menu).
    void aOpenPasswordsExecute();

private:
    void buildActions();
    void buildMenus();
    void buildTray();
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
    QAction* action(const char* name) const;

    // What the file page needs of the window (its crypt window made here).
    FilePageContext filePageContext();
    // The settings model (made at the first load of the settings) and its page.
    void ensureSettings();
    // The services of the settings and of the password-list history: the context's, else
    // the window's own (made at the first use).
    app::SettingsService& settingsService();
    app::PasswordListHistory& passwordHistory();
    std::unique_ptr<app::SettingsService> ownSettingsService_;
    std::unique_ptr<app::PasswordListHistory> ownPasswordHistory_;
    std::unique_ptr<common::CryptCipher> settingsCipher_;
    std::unique_ptr<app::SettingsModel> settings_;
    SettingsPage* settingsPage_ = nullptr;

    // ---- creation (CREATE) ----
    CreatePage* createPage_ = nullptr;
    CreationWizardPage* wizardPage_ = nullptr;
    // the drives, creation and wizard pages' widgets (made with the page box)
    DrivesPageView* drivesView_ = nullptr;
    CreatePageView* createView_ = nullptr;
    WizardPageView* wizardView_ = nullptr;
    app::RemainingTime eta_;
    bool cdProgressVisible_ = false;
    void showImageResult(int header, const app::ImageOutcome& outcome, int mounted, int done, int failed,
                         const QString& path);
    // ---- drives page (main_form_drives.cpp) ----
    void ensureDrives();
    void openDriveFolder(char letter);
    // Shows the help file at the topic (empty: its start), or says that nothing shows it.
    void showHelp(const std::string& topic);
    // The open dialog for an image; the chosen file (empty on cancel) also stands in the
    // page's image field.
    QString chooseImage();
    std::unique_ptr<common::CryptCipher> drivesCipher_;
    std::unique_ptr<app::DrivesModel> drives_;
    DrivesPage* drivesPage_ = nullptr;
    TPropertiesDlg* propertiesDlg_ = nullptr;
    TDeleteDlg* deleteDlg_ = nullptr;
    // The page object goes before the model it shows (it has no parent).
    struct PageDelete {
        QObject* page = nullptr;
        ~PageDelete() { delete page; }
    } drivesPageOwner_;
    // ---- end of drives page ----

    // ---- certificates and keys ----
    // The identity of the volume that holds path (the context's seam, else the platform's).
    common::TDriveBinding volumeIdentity(const std::filesystem::path& path) const;
    // The dialogs of the key tab's tasks (the context's seam, else the windows).
    app::CertificateDialogs& certificateDialogs();
    // At exit: the index leaves memory and the key tab's tree.
    void clearCertificateTree();
    // The key tab in `host`, connected to the certificate service.
    KeyPage* makeKeyPage(QWidget* host);
    // The tabs of the key administration page: the key tab asks for the access password.
    void connectKeyTabs();
    std::unique_ptr<app::CertificateDialogs> certificateDialogs_;
    TCertificateDlg* certificateDlg_ = nullptr;
    TCreateDlg* createDlg_ = nullptr;
    KeyPage* keyPage_ = nullptr;
    AdminKeysPage* adminKeysPage_ = nullptr;

    bool createBusy_ = false;
    // ---- auto-mount ----
    std::unique_ptr<TMountListDlg> mountListDlg_;
    void showAutoMountMessage(const QString& text, app::MessageKind kind);
    // The real services, made when the context holds none; they go before the drives
    // model and the pages they reach.
    app::MountService* mounts_ = nullptr;
    app::AutoMountService* autoMounts_ = nullptr;
    std::unique_ptr<app::MountService> ownMounts_;
    std::unique_ptr<app::AutoMountService> ownAutoMounts_;
    app::CertificateService* certificates_ = nullptr;
    app::ImageHistory* imageHistory_ = nullptr;
    std::unique_ptr<app::CertificateService> ownCertificates_;
    std::unique_ptr<app::ImageHistory> ownImageHistory_;

    AppContext& ctx_;
    SteganoPage* stegano_ = nullptr;
    // The file page (a child of pEncrypt) and the crypt window it starts runs in.
    TCryptDlg* cryptDlg_ = nullptr;
    FilePage* filePage_ = nullptr;
    std::unique_ptr<app::DiskLibrary> library_;
    app::Preferences prefs_;
    app::ListFileStates listStates_;
    std::unique_ptr<TrayIcon> tray_;
    bool trayAvailable_ = false;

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
    bool driverRunning_ = false;
    int startupMessage_ = 0;  // 0 none, 1 settings file invalid, 2 driver service not running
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
    QLabel* statusPanels_[3] = {nullptr, nullptr, nullptr};
    QProgressBar* pbFormatProgress_ = nullptr;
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
