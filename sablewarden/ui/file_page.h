// The file page: the list of files to encrypt or decrypt, the mode tabs, the options of
// each mode and the start of a run in the crypt window. The rules live in
// app/file_list.h; the run in the crypt window (TCryptDlg).
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/file_list.h"
#include "app/preferences.h"
#include "app/prompter.h"
#include "app/secret.h"
#include "app/text_service.h"
#include "common/crypt_run.h"
#include "common/helpers.h"
#include "ui/file_tree.h"
#include "ui/main_form_captions.h"

class QAction;
class QCheckBox;
class QColor;
class QProgressBar;
class QTreeWidgetItem;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabBar;
class QTreeWidget;

namespace sablewarden::ui {

class TCryptDlg;

// What the settings page holds for the drop-target program.
struct FlingsealSettings {
    core::SecureString password;
    bool deleteFiles = false;
    bool markFiles = false;
    bool useCryptFolder = false;
    QString cryptFolder;
    bool useDecryptFolder = false;
    QString decryptFolder;
};

// The main window's actions that the page runs (select all while the page is shown).
struct FilePageActions {
    QAction* addFile = nullptr;
    QAction* rmvFiles = nullptr;
    QAction* rmvAllFiles = nullptr;
    QAction* selectAll = nullptr;
};

struct FilePageContext {
    app::Prompter* prompter = nullptr;
    const app::TextService* texts = nullptr;  // none: empty texts
    std::filesystem::path dataFolder;        // where "Data11.bin" and "Data12.bin" live
    core::SecureString internalKey;
    common::TDriveBinding binding;           // of the program's volume
    TCryptDlg* cryptDlg = nullptr;
    app::FileRunOptions* encryptOptions = nullptr;  // kept in "Preferences.prf"
    app::FileRunOptions* decryptOptions = nullptr;
    std::function<FlingsealSettings()> flingseal;
    QString logFile;                        // the program folder's "LogFile.txt"
    QString programFolder;                  // where "Sablewarden.rsrc" holds the modes' pictures
    // Shows logFile; false when it could not be shown at once, else notShown is called
    // should the program that was to show it turn out not to.
    std::function<bool(std::function<void()> notShown)> openLog;
    // The folders walked by drops, shared with the secure-delete page (none: the page's own).
    std::shared_ptr<app::DroppedFolders> droppedFolders;
    FilePageActions actions;
};

class FilePage : public QWidget {
    Q_OBJECT
public:
    // The captions of the page's components (text id -> object name), set by the page
    // itself at its creation and at every change of language.
    static const std::vector<CaptionEntry>& captions();
    explicit FilePage(FilePageContext context, QWidget* parent = nullptr);
    ~FilePage() override;

    // The mode in use; none before one was chosen.
    std::optional<app::FileMode> mode() const { return mode_; }
    const std::vector<app::FileEntry>& entries() const { return entries_; }
    bool changed() const { return changed_; }

    // The tab change (WinTab2Changing + WinTab2Change): false when refused during a run.
    bool setMode(app::FileMode mode);
    void dropPaths(const QStringList& paths);
    void aAddFileExecute();
    void aRmvFilesExecute();
    void aRmvAllFilesExecute();
    void aEnDecryptExecute();
    // Selects every entry of the list.
    void aSelectAllExecute();
    // Keeps the current mode's options (before leaving the page or at program end).
    void SaveEncryptPageState();
    // Writes the current mode's list when it changed. A list whose file was there but could
    // not be read (unreadable or damaged) keeps its file: nothing is written for that mode.
    void SaveFileList();
    // How the list of a mode was last loaded; Missing until it was.
    app::FileListLoad listLoad(app::FileMode mode) const { return listLoad_[static_cast<size_t>(mode)]; }

signals:
    void runEnded();
    // The page's heading changed with the mode or the language (the encryption or the
    // decryption command's text).
    void headingChanged(const QString& heading);
    // The user chose a mode on the tabs.
    void modeChosen(app::FileMode mode);

private:
    QString text(int id) const { return ctx_.texts ? ctx_.texts->text(id) : QString(); }
    // The texts that follow the mode and the run, in the language in use.
    void showTexts();
    std::filesystem::path listPath(app::FileMode mode) const;
    void LoadFileList();
    void restoreOptions();
    void keepOptions();
    void applyUseSettings();
    void refresh();
    void updateActions();
    void setPageEnabled(bool on);
    void onRunFinished(const common::RunOutcome& outcome);
    void showLog();
    // The bar of the entry being coded, over the row's third column.
    void placeRowBar(const QTreeWidgetItem* item);
    void setRowBarColour(const QColor& colour);
    // The colour of the options' inner group and of its three boxes.
    void setOptionsColour(const QColor& colour);

    FilePageContext ctx_;
    std::optional<app::FileMode> mode_;
    bool changed_ = false;
    std::array<app::FileListLoad, 2> listLoad_{app::FileListLoad::Missing, app::FileListLoad::Missing};
    std::vector<app::FileEntry> entries_;
    std::shared_ptr<app::DroppedFolders> dropped_;
    FileListSort sort_;

    QTabBar* winTab2_ = nullptr;
    QTreeWidget* vtFiles_ = nullptr;
    QProgressBar* progressBar1_ = nullptr;
    QCheckBox* cbUseFlingsealSettings_ = nullptr;
    QCheckBox* cbCheck_ = nullptr;
    QCheckBox* cbDeleteAfter_ = nullptr;
    QCheckBox* cbMarkAsCrypted_ = nullptr;
    QCheckBox* cbSaveFilesTo_ = nullptr;
    QWidget* ppCryptSettings_ = nullptr;  // the inner group: the three boxes and the folder
    QLabel* iEnCrypt_ = nullptr;          // the heading's pictures of the two modes
    QLabel* iDecrypt_ = nullptr;
    QLineEdit* eDestPath_ = nullptr;
    QPushButton* btnSelectDestPath_ = nullptr;
    QPushButton* btnEnDecrypt_ = nullptr;
    QPushButton* btnAddFile_ = nullptr;
    QPushButton* btnRmvFiles_ = nullptr;
    QPushButton* btnRmvAllFiles_ = nullptr;
    // The list's pop-up menu and its commands (Insert adds, Delete removes).
    QMenu* pmEnDecrypt_ = nullptr;
    QAction* aEnDecrypt_ = nullptr;
    QAction* aAddFile_ = nullptr;
    QAction* aRmvFiles_ = nullptr;
    QAction* aRmvAllFiles_ = nullptr;
    QAction* aSelectAll_ = nullptr;
};

}  // namespace sablewarden::ui
