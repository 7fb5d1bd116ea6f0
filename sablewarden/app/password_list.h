// The password lists of the main window without a window: the history of lists used
// ("PasswordList.lst"), the one open list with its categories and entries, opening,
// saving, creating and closing a list, the entries' editing, the value on the clipboard
// and the automatic closing after idle minutes.
//
// The password page shows `state()` and the tree, and calls the handlers below; the model
// asks through the prompter and the two dialogs of the page (PasswordListDialogs), puts
// values on the clipboard through SecretClipboard and reads the time from an injected
// clock, so every rule here is tested without a window.
//
// Files: a list is written as a complete new file that is renamed over the old one only
// when it is whole (a new list never replaces an existing file unless the user agreed);
// a failed write leaves the old file as it was and the list open with its changes.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/disk_library.h"
#include "app/list_files.h"
#include "app/password_entry_types.h"
#include "app/prompter.h"
#include "app/secret.h"
#include "app/texts/passwords.h"
#include "core/wipe.h"

namespace sablewarden::app {

// Shown in the masked field instead of any value.
inline constexpr const char* kDecoyText = "Oops! This is not a Passwort!";

// The clipboard as the lists use it. A value is put there marked as a secret (clipboard
// managers then keep no history of it); holds() tells whether the clipboard still holds
// exactly that value from this program.
class SecretClipboard {
public:
    virtual ~SecretClipboard() = default;
    virtual void putSecret(const QString& text) = 0;
    virtual bool holds(const QString& text) const = 0;
    virtual void clear() = 0;
};

// What the entry dialog edits. Types live in the shared EntryTypeList (the dialog may
// append one); categories are the texts of the category box: 0 the pseudo-category, 1 the
// default one, then the open list's categories (the dialog may append a new one).
struct EntryForm {
    QString name;
    int typeIndex = EntryTypeList::kPassword;
    Secret value;  // UTF-8; several lines for a protected note
    QString comment;
    int categoryIndex = 1;
};

struct NewListAnswer {
    QString name;
    QString path;     // absolute, with its extension
    Secret password;
    bool replaceConfirmed = false;  // the user agreed to replace an existing file at path
};

class PasswordListDialogs {
public:
    virtual ~PasswordListDialogs() = default;
    // TPasswordEntryDlg; true on OK.
    virtual bool editEntry(bool edit, EntryForm& form, QStringList& categories) = 0;
    // TCreatePswdListDlg; nullopt when cancelled.
    virtual std::optional<NewListAnswer> createList() = 0;
};

// The settings the lists follow (the settings page's).
struct PasswordListOptions {
    bool closeAutomatically = true;  // cbClosePasswords
    int closeMinutes = 5;            // eCloseTime
    bool autoSave = true;            // cbAutoSave
    bool saveHistory = true;         // cbSavePasswordHistory
};

struct PasswordListContext {
    DiskLibrary* library = nullptr;
    Prompter* prompter = nullptr;
    PasswordListDialogs* dialogs = nullptr;
    SecretClipboard* clipboard = nullptr;
    std::filesystem::path dataFolder;
    std::function<core::SecureString()> internalKey;
    std::function<QString(int)> text;            // a language text by id
    std::function<QDateTime()> now;              // the clock (tests set their own)
    std::function<PasswordListOptions()> options;
    // The "copied to the clipboard" message flag; set is called when the user ticks its
    // don't-show-again box.
    std::function<bool()> showClipboardHint;
    std::function<void(bool)> setShowClipboardHint;
};

struct PasswordEntry {
    uint64_t id = 0;
    QString name;
    QString type;     // as stored: the fixed German text of a built-in type, else its text
    Secret value;
    double created = 0;
    double changed = 0;
    QString comment;
};

struct PasswordCategory {
    uint64_t id = 0;
    // Empty: the default category (shown as UI string 301 in the current language).
    QString name;
    // A default category made in this session: its entries are stored without the
    // category marker; one read from a file is stored with the marker and no name.
    bool freshDefault = false;
    std::vector<PasswordEntry> entries;
};

struct ListHistoryItem {
    QString name;
    QString path;  // empty: a damaged history's item that names no file
};

// What the page shows for the list as a whole; every flag is an action's enabled state.
struct PasswordPageState {
    bool open = false;
    int openCaption = txt::passwords::OpenList;  // aOpenPswdList: 186 / 187
    int saveCaption = txt::passwords::NewList;   // aSavePswdList: 189 / 188
    bool aOpenPswdList = false;
    bool aSavePswdList = true;
    bool aSavePasswords = false;
    bool aClosePasswords = false;
    bool aHidePassword = false;
    bool aAddPassword = false;
    bool aEditPassword = false;
    bool aDelPassword = false;
    bool aChangeListPswd = false;
    bool aCopyPswd = false;
    bool btnSelectPasswords = true;
    bool aOpenPasswords = true;
    bool aOpenLast = true;
    bool aNewPasswords = true;
};

// The focused entry's fields as the page shows them.
struct ValueView {
    bool entry = false;      // an entry is focused
    bool note = false;       // a protected note: several lines
    bool shown = false;      // the value is revealed
    QString label;           // caption of the value field: the type text and " :"
    QString masked;          // the decoy text, or empty for an empty value
    QString value;           // only while shown
    QString firstLine;       // a note's first line, only while shown
    QString comment;
};

class PasswordListModel : public QObject {
    Q_OBJECT
public:
    explicit PasswordListModel(PasswordListContext context);
    ~PasswordListModel() override;
    PasswordListModel(const PasswordListModel&) = delete;
    PasswordListModel& operator=(const PasswordListModel&) = delete;

    // The entry and creation dialogs (the password page's own); null: none, the commands
    // that need them do nothing.
    void setDialogs(PasswordListDialogs* dialogs) { ctx_.dialogs = dialogs; }

    // ---- the history ----
    ListLoad LoadListHistory();
    // Writes the history, or deletes its file when the history is not to be kept. Nothing
    // happens while a history file that could not be read is kept.
    void SaveListHistory();
    // The settings page saved with the history switched off: the history is emptied (the
    // open list's item stays while it is open) and its file deleted.
    void ClearListHistory();
    const std::vector<ListHistoryItem>& history() const { return history_; }
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    const QString& comboText() const { return comboText_; }
    QString comboHint() const;
    void selectFirst();

    // ---- the open list ----
    bool isOpen() const { return open_; }
    bool hasChanges() const { return open_ && dirty_; }
    const QString& openListName() const { return openListName_; }
    const QString& openListPath() const { return openListPath_; }
    const std::vector<PasswordCategory>& categories() const { return categories_; }
    const PasswordEntry* entry(uint64_t id) const;
    const PasswordCategory* categoryOf(uint64_t entryId) const;
    uint64_t focusedEntry() const { return focused_; }
    // The category box of the entry dialog: texts (0 and 1 always there) and their nodes.
    QStringList categoryChoices() const;
    EntryTypeList& types() { return types_; }
    // The type list from "Types.lst" with the standard lines of the current language;
    // SaveTypes writes it back (the entry dialog does when it closes).
    void ReloadTypes();
    bool SaveTypes() const;
    // Another language: the standard types and the two fixed items of the category box
    // (the pseudo-category and the default one) in it.
    void LanguageChanged();
    const EntryTypeList& types() const { return types_; }

    PasswordPageState state() const;
    ValueView valueView() const;
    // Tree texts: column 0 name, 1 type, 2 created, 3 changed.
    QString categoryText(const PasswordCategory& c) const;
    QString entryText(const PasswordEntry& e, int column) const;
    QString dateText(double dateTime) const;
    int sortColumn() const { return sortColumn_; }
    int sortDirection() const { return sortDirection_; }
    void setSort(int column, int direction);

    // ---- the operations (named after the window's) ----
    // Opens the list the combo's text names; a password given is tried first.
    bool OpenPasswordList(const Secret* password);
    // Writes the open list to its history item's file. False (after text 190) when the
    // file could not be written; the list then stays changed.
    bool SavePasswordList();
    // False when the user cancelled or the save the user asked for failed.
    bool ClosePasswordList();
    bool CreatePasswordList();
    // The window closes (hides) with the list open: false keeps the window.
    bool ConfirmWindowClose();
    // The program ends: the timer stops, changes are saved when automatic saving is on,
    // the clipboard is emptied if it still holds the copied value, the list is released
    // and its password wiped.
    void Release();

    void aOpenPswdListExecute();
    void aOpenLastExecute();
    void aSavePswdListExecute();
    void aSavePasswordsExecute();
    void aClosePasswordsExecute();
    void aNewPasswordsExecute();
    void aChangeListPswdExecute();
    void aAddPasswordExecute();
    void aEditPasswordExecute();
    void aDelPasswordExecute();
    void aCopyPswdExecute();
    void aHidePasswordExecute();
    // An entry (or nothing, 0) got the focus; a category's id counts as nothing.
    void FocusChanged(uint64_t entryId);
    void HeaderClick(int column);
    // The combo's text changed (typed or chosen).
    void cbPasswordListChange(const QString& text);
    // Escape in the combo: the open list's name comes back.
    void cbPasswordListEscape();
    // A path chosen in the open dialog becomes the combo's text.
    void setComboText(const QString& text);

    // ---- automatic closing ----
    bool timerRunning() const { return timerRunning_; }
    // The 250 ms tick.
    void CloseTimerTimer();
    // The settings were saved: the open list's automatic closing follows them at once
    // (switched on, the count-down starts now; switched off, it stops).
    void OptionsChanged();
    const QString& statusText() const { return status_; }

signals:
    // The page shows the model again (tree, combo, actions); statusChanged: panel 2.
    void changed();
    void statusChanged();
    // The automatic closing's count-down started or stopped (the 250 ms tick runs).
    void timerChanged(bool running);

private:
    QString text(int id) const;
    QDateTime now() const;
    double nowDateTime() const;
    PasswordListOptions options() const;
    void notify();
    void setStatus(const QString& s);
    void startTimer();
    void stopTimer();
    void touch();  // LastActivity := now
    void SetListClosedState(bool closed);
    void clearTree();
    void wipeListPassword();
    void emptyClipboardIfOurs();
    void sortTree();
    int findHistoryByText(const QString& text) const;
    int choiceIndexOf(uint64_t categoryId) const;
    PasswordCategory* category(uint64_t id);
    PasswordEntry* mutableEntry(uint64_t id, PasswordCategory** parent = nullptr);
    void removeCategoryIfEmpty(uint64_t categoryId);
    uint64_t makeCategory(const QString& name, bool freshDefault = false);
    bool writeListFile(const QString& path, const QString& listName,
                       const std::vector<PasswordCategory>& categories, bool replace, int* error = nullptr);
    // "could not be saved", with the system's reason when there is one
    QString cannotSaveText(int error) const;
    // Takes over the category box after the entry dialog (new texts it appended);
    // false (after a message) when the chosen name cannot be stored.
    bool takeCategories(const QStringList& texts, int& index);
    // The entry dialog's fields into an entry (an unknown type becomes the first one).
    void takeForm(PasswordEntry& e, EntryForm& form) const;
    // After the entry dialog: a taken entry is focused and the list changed; the dialog's
    // secrets are wiped either way.
    void endEntryEdit(EntryForm& form, bool taken, uint64_t id);
    QString showOpenState();
    MessageResult ask(const QString& text, MessageKind kind, MessageButtons buttons, const QString& header = {});

    PasswordListContext ctx_;
    EntryTypeList types_;
    std::vector<ListHistoryItem> history_;
    int current_ = -1;
    QString comboText_;
    ListLoad historyLoad_ = ListLoad::NotTried;

    bool open_ = false;
    bool dirty_ = false;
    Secret listPassword_;
    QString openListName_;
    QString openListPath_;
    std::vector<PasswordCategory> categories_;
    // Category box entries 2.. (index 0 and 1 are fixed); 0 = no node.
    struct Choice {
        QString text;
        uint64_t category = 0;
    };
    std::vector<Choice> choices_;  // all of them, 0 and 1 included
    uint64_t nextId_ = 1;
    uint64_t focused_ = 0;
    bool valueShown_ = false;  // aHidePassword's tag
    int sortColumn_ = 0;
    int sortDirection_ = 0;

    bool clipboardHoldsValue_ = false;
    QString copiedValue_;

    QDateTime lastActivity_;
    bool timerRunning_ = false;
    int busy_ = 0;  // a modal step runs: ticks wait
    QString status_;
};

}  // namespace sablewarden::app
