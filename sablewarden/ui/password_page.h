// The password page (pPasswords): the list history box, the tree of the open list, the
// focused entry's value (masked unless revealed) and comment, and the page's actions,
// connected to the password-list model. The page owns the model, the entry dialog and the
// creation dialog, and the clipboard it puts values on (marked as secret).
#pragma once

#include <QComboBox>
#include <QIcon>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "app/password_list.h"
#include "app/text_service.h"
#include "ui/main_form_captions.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sablewarden::ui {

class TPasswordEntryDlg;
class TCreatePswdListDlg;

// The system clipboard through Qt. A value goes there with the MIME hint
// "x-kde-passwordManagerHint" = "secret", which clipboard managers honour by keeping no
// copy of it; holds() is true only while the clipboard still has this program's value.
class QtSecretClipboard final : public app::SecretClipboard {
public:
    static constexpr const char* kHintFormat = "x-kde-passwordManagerHint";
    void putSecret(const QString& text) override;
    bool holds(const QString& text) const override;
    void clear() override;
};

// The history box: an editable combo box whose list cannot drop down while a list is open
// (its text is then the open list's name).
class PasswordListCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void setSimple(bool on) { simple_ = on; }
    bool simple() const { return simple_; }
    void showPopup() override {
        if (!simple_) QComboBox::showPopup();
    }

private:
    bool simple_ = false;
};

// The main window's actions that the page runs.
struct PasswordPageActions {
    QAction* aNewPasswords = nullptr;
    QAction* aOpenPasswords = nullptr;
    QAction* aOpenLast = nullptr;
    QAction* aSavePasswords = nullptr;
    QAction* aClosePasswords = nullptr;
    QAction* aAddPassword = nullptr;
    QAction* aEditPassword = nullptr;
    QAction* aDelPassword = nullptr;
    QAction* aHidePassword = nullptr;
    QAction* aChangeListPswd = nullptr;
    QAction* aCopyPswd = nullptr;
    // the Insert and Delete keys: a new entry and deleting the focused one, while the page
    // is shown
    QAction* aInsert = nullptr;
    QAction* aRemove = nullptr;
};

class PasswordPage : public QWidget, private app::PasswordListDialogs {
    Q_OBJECT
public:
    // The captions of the page's components (text id -> object name), set by the page
    // itself at its creation and at every change of language.
    static const std::vector<CaptionEntry>& captions();
    // model: the password lists (the page brings their entry and creation dialogs).
    PasswordPage(app::PasswordListModel& model, app::Prompter* prompter, const app::TextService& texts,
                 PasswordPageActions actions, QWidget* parent = nullptr);
    ~PasswordPage() override;

    app::PasswordListModel& model() { return *model_; }
    TPasswordEntryDlg& entryDialog() { return *entryDlg_; }
    TCreatePswdListDlg& createDialog() { return *createDlg_; }
    QTimer* closeTimer() const { return closeTimer_; }
    QAction* aOpenPswdList() const { return aOpenPswdList_; }
    QAction* aSavePswdList() const { return aSavePswdList_; }

    // Shows the model again.
    void showModel();

    // ---- what the main window asks of the page ----
    // The sort of the tree as the preferences keep it (at the window's creation).
    void restoreSort(int column, int direction);
    // The first list of the history chosen (the end of the window's creation).
    void selectFirstList();
    // The window closes (hides) with a list open: may ask to save; false keeps the window.
    bool mayCloseWindow();
    // The program ends: the open list is closed (may ask to save); false on Cancel.
    bool closeListForQuit();
    // What the preferences keep of the page at the program's end.
    struct Kept {
        int sortColumn = 0;
        int sortDirection = 0;
        int lastIndex = -1;
    };
    // The program's end: the list is released (see PasswordListModel::Release) and the
    // page shows that; returns what the preferences keep.
    Kept release();
    // The open dialog, then the chosen list opened (its command, the notification area).
    void chooseAndOpen();
    void aOpenLastExecute();
    void aNewPasswordsExecute();
    void btnSelectPasswordsClick();
    // Another language: the captions of the page again (the model follows the language
    // itself).
    void languageChanged();

signals:
    // Status-bar panel 2.
    void statusChanged(const QString& text);
    // The context-help panel's page.
    void contextHelpWanted(int page);
    // The window and this page come up.
    void pageWanted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool editEntry(bool edit, app::EntryForm& form, QStringList& categories) override;
    std::optional<app::NewListAnswer> createList() override;
    void showCombo();
    void showTree();
    void showValue();
    void showActions();
    void wipeEntryFields();
    std::optional<QString> chooseListFile();
    uint64_t itemId(const QTreeWidgetItem* item) const;
    // The picture of a tree row by its image number (made once).
    QIcon rowIcon(int imageIndex);

    QString text(int id) const;

    const app::TextService& texts_;
    PasswordPageActions a_;
    std::unique_ptr<TPasswordEntryDlg> entryDlg_;
    std::unique_ptr<TCreatePswdListDlg> createDlg_;
    app::PasswordListModel* model_;
    app::Prompter* prompter_ = nullptr;
    bool showing_ = false;

    QAction* aOpenPswdList_ = nullptr;
    QAction* aSavePswdList_ = nullptr;
    QLabel* Label1 = nullptr;
    PasswordListCombo* cbPasswordList = nullptr;
    QToolButton* btnSelectPasswords = nullptr;
    QToolButton* btnOpenPswdList = nullptr;
    QToolButton* btnSavePswdList = nullptr;
    QToolButton* btnChangeListPswd = nullptr;
    QToolButton* btnCopyPswd = nullptr;
    QTreeWidget* vtPasswords = nullptr;
    QMenu* pmPasswordlist = nullptr;
    QLabel* Label11 = nullptr;   // "Name:" and the focused entry's name
    QLabel* lEntryName = nullptr;
    QLabel* Label12 = nullptr;   // "Type:"
    QLabel* lEntryType = nullptr;
    QLabel* Label13 = nullptr;   // "Category:"
    QLabel* lEntryCategory = nullptr;
    QLabel* lPassword = nullptr;
    QLineEdit* ePasswordEntry = nullptr;
    QPlainTextEdit* eMemo = nullptr;
    QLineEdit* eHiddenPswd = nullptr;
    QLabel* lComment = nullptr;
    QPlainTextEdit* eComment = nullptr;
    QToolButton* btnAddPassword = nullptr;
    QToolButton* btnEditPassword = nullptr;
    QToolButton* btnDeletePassword = nullptr;
    QToolButton* btnHidePassword = nullptr;
    QTimer* closeTimer_ = nullptr;
    std::map<int, QIcon> rowIcons_;
};

}  // namespace sablewarden::ui
