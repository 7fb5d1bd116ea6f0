// The settings page's working state and everything it does without a window: loading and
// saving "Settings.prf" and "Flingseal.prf", the access-password check that other pages
// ask for, switching the two passwords on, the target folders of the drop-target program,
// the page-file switch and the drop-target program's launcher on the desktop.
//
// The page's widgets show `state()` and call the handlers below; `changed` tells the page
// to show the state again (after a load, a dialog or a handler that changed more than the
// widget that called it).
#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>

#include "app/prompter.h"
#include "app/secret.h"
#include "common/crypt_cipher.h"
#include "common/helpers.h"
#include "platform/registry_store.h"

namespace sablewarden::app {

// What the page's controls hold (their initial values are the page's design defaults).
struct SettingsState {
    bool usePassword = false;           // cbUsePassword
    Secret accessPassword;
    bool settingsOnly = false;          // cbSettingsOnly
    bool closePasswords = true;         // cbClosePasswords
    int closeMinutes = 5;               // eCloseTime / udCloseTime, 1..60
    bool autoSave = true;               // cbAutoSave
    bool savePasswordHistory = true;    // cbSavePasswordHistory
    bool saveImageHistory = true;       // cbSaveImageHistory
    bool clearSwapFile = false;         // cbClearSwapFile
    bool useFlingseal = false;          // cbUseFlingseal
    Secret flingsealPassword;
    bool deleteFiles = false;           // cbDeleteFiles
    bool useCryptFolder = false;        // cbUseCryptFolder
    QString cryptFolder;                // eCryptFolder
    bool useDecryptFolder = false;      // cbUseDecryptFolder
    QString decryptFolder;              // eDecryptFolder
    bool markFilesAsCrypted = false;    // cbMarkFilesAsCrypted
};

// The registry value of the page-file switch.
inline constexpr const char* kMemoryManagementKey =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
inline constexpr const char* kClearPageFileValue = "ClearPageFileAtShutDown";

// The drop-target program and its launcher.
inline constexpr const char* kFlingsealProgram = "Flingseal";
inline constexpr const char* kFlingsealLauncher = "Flingseal.desktop";

struct SettingsContext {
    std::filesystem::path programFolder;
    std::filesystem::path desktopFolder;
    common::CryptCipher* cipher = nullptr;            // the main window's, keyed with InternalKey
    std::function<common::TDriveBinding()> binding;   // the program volume's
    Prompter* prompter = nullptr;
    platform::RegistryStore* registry = nullptr;      // may be null: no page-file switch
    std::function<QString(int)> text;                 // language text by id
};

class SettingsModel : public QObject {
    Q_OBJECT
public:
    explicit SettingsModel(SettingsContext context);

    SettingsState& state() { return state_; }
    const SettingsState& state() const { return state_; }

    // Set after the main window's first showing: only then do the switches ask for new
    // passwords. Cleared while settings are loaded or saved.
    void setInteractive(bool on) { interactive_ = on; }
    bool interactive() const { return interactive_; }
    // Set once the main window has been shown: a missing drop-target program is reported.
    void setWindowShown(bool on) { windowShown_ = on; }

    // Whether the last load found a file it could not use (text 178 at the first showing).
    bool settingsError() const { return settingsError_; }
    // Save and undo are enabled exactly while this is set.
    bool modified() const { return modified_; }

    // The access-password check. mode true: the program's start (asks unless only the
    // settings are protected); false: the settings page, the auto-mount dialog and the key
    // tab (asks only when they are). Up to three tries; cancel or three wrong entries
    // refuse. True when access is granted.
    bool AskAccessPassword(bool mode);

    // Reads both files into the state (each on its own: one that cannot be used leaves
    // the other's settings as read), then refreshes. Also the undo.
    void LoadSettings();
    // Writes both files from the state. A target-folder box whose folder is empty is
    // cleared first (nothing would be a usable folder). False after text 177.
    bool SaveSettings();

    // The page's actions and handlers.
    void aSaveSettingsExecute();
    void aUndoSettingsExecute();
    void SettingsChanged();   // any other control changed
    bool UpdateAccessPasswordState(bool use);
    bool UpdateFlingsealState(bool use);
    void btnChangeEntryKeyClick();
    void btnChangeDropKeyClick();
    void cbUseCryptFolderClick(bool checked);
    void cbUseDecryptFolderClick(bool checked);
    void btnSelectCryptFolderClick();
    void btnSelectDecryptFolderClick();
    // Leaving a target-folder field (eFileExit of eCryptFolder and eDecryptFolder): what
    // was typed becomes an absolute path, a relative one taken from the current folder.
    void eCryptFolderExit();
    void eDecryptFolderExit();
    void cbClosePasswordsClick(bool checked);

    void ApplyPageFileClearing();
    void UpdateFlingsealShortcut();
    std::filesystem::path launcherPath() const;

signals:
    // The page shows the state again.
    void changed();
    // A save with a history's switch off: that history is emptied (the password lists'
    // and the drive list's own).
    void passwordHistoryDropped();
    void imageHistoryDropped();
    // The settings were saved (the open password list follows its closing options).
    void saved();

private:
    void markModified();
    void refresh();
    void notify();
    QString text(int id) const;
    // The change-password dialog without old password and image file; an empty or
    // cancelled answer gives an empty secret.
    Secret askNewPassword();

    SettingsContext ctx_;
    SettingsState state_;
    bool interactive_ = false;
    bool windowShown_ = false;
    bool settingsError_ = false;
    bool modified_ = false;
};

}  // namespace sablewarden::app
