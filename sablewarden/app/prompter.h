// The prompter seam: everything that asks the user and waits for an answer — the three
// password windows, the message box and the file choosers. Windows and app objects get a
// Prompter& and never open these dialogs themselves, so tests answer them with a script
// (FakePrompter) and the real program shows the real dialogs (WidgetPrompter).
//
// Contract:
// - Every call is modal and returns a typed answer; `ok` is false when the user cancelled.
// - Passwords come back as Secret (wiped when released). The prompter wipes its widgets
//   before it returns; the caller owns the only remaining copy.
// - Message kinds, buttons and results mirror the suite's message box (uikit AMessageDlg):
//   the same values, so the real prompter passes them through unchanged.
// - File filters are written the way the language files hold them:
//   "Description|*.a;*.b|Description|*"; filterIndex counts from 0.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string_view>

#include "secret.h"

namespace sablewarden::app {

// ---- password windows ----

struct PasswordAnswer {
    bool ok = false;
    Secret password;
};

struct NewPasswordAnswer {
    bool ok = false;
    Secret password;  // both entries were equal (may be empty: callers decide)
};

struct ChangePasswordRequest {
    bool askOldPassword = false;
    bool askImageFile = false;
    QString header;  // the window's heading; empty: the heading of a password change
};

struct ChangePasswordAnswer {
    bool ok = false;
    Secret oldPassword;     // empty unless askOldPassword
    Secret newPassword;
    QString imageFile;      // empty unless askImageFile (then names an existing file)
};

// ---- message box ----

enum class MessageKind : uint8_t { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

// Bit values as the message box's buttons.
enum MessageButton : uint16_t {
    mbYes = 0x001,
    mbNo = 0x002,
    mbOK = 0x004,
    mbCancel = 0x008,
    mbAbort = 0x010,
    mbRetry = 0x020,
    mbIgnore = 0x040,
    mbAll = 0x080,
    mbNoToAll = 0x100,
    mbYesToAll = 0x200,
    mbHelp = 0x400,
};
using MessageButtons = uint16_t;

enum class MessageResult : int {
    None = 0,
    Ok = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
    All = 8,
    NoToAll = 9,
    YesToAll = 10,
};

struct MessageRequest {
    QString text;
    MessageKind kind = MessageKind::Information;
    MessageButtons buttons = mbOK;
    QString header;         // empty: the kind's heading
    QString caption;        // empty: the box's own caption
    int helpContext = 0;
    bool withCheckBox = false;  // the don't-show-again box
};

struct MessageAnswer {
    MessageResult result = MessageResult::Cancel;
    bool dontShowAgain = false;  // the check box's state (false without one)
};

// ---- file choosers ----

struct FileRequest {
    QString title;
    QString filter;          // "Description|pattern|..."; empty: all files
    int filterIndex = 0;
    QString folder;          // initial folder; empty: the current one
    QString fileName;        // proposed name
    QString defaultSuffix;   // added to a typed name without extension ("swk", no dot)
    bool multiple = false;   // open only
    bool askToReplace = true;  // save only: false when the caller asks about an existing file itself
};

struct FileAnswer {
    bool ok = false;
    QStringList files;       // absolute paths; one unless multiple
    int filterIndex = 0;     // the filter chosen
    QString file() const { return files.isEmpty() ? QString() : files.front(); }
};

class Prompter {
public:
    virtual ~Prompter() = default;

    // TPasswordDlg: retry > 0 shakes the window; prompt is the window's text.
    virtual PasswordAnswer askPassword(int retry, const QString& prompt) = 0;
    // TNewPswdDlg: a new password typed twice. Both entries start with current (the
    // password that protects the data now; empty: none), so OK keeps it unchanged.
    virtual NewPasswordAnswer askNewPassword(std::string_view current) = 0;
    // TChangePasswordDlg with the parts the caller needs.
    virtual ChangePasswordAnswer changePassword(const ChangePasswordRequest& request) = 0;

    virtual MessageAnswer message(const MessageRequest& request) = 0;

    virtual FileAnswer openFile(const FileRequest& request) = 0;
    virtual FileAnswer saveFile(const FileRequest& request) = 0;
    // nullopt when cancelled.
    virtual std::optional<QString> chooseFolder(const QString& title, const QString& folder) = 0;

    // Shorthands of message() (named apart so that overriding message() hides nothing).
    MessageResult messageBox(const QString& text, MessageKind kind, MessageButtons buttons, int helpContext = 0) {
        MessageRequest r;
        r.text = text;
        r.kind = kind;
        r.buttons = buttons;
        r.helpContext = helpContext;
        return message(r).result;
    }
    // With the don't-show-again box; dontShowAgain receives its state.
    MessageResult messageBoxCheck(const QString& text, MessageKind kind, MessageButtons buttons, bool& dontShowAgain) {
        MessageRequest r;
        r.text = text;
        r.kind = kind;
        r.buttons = buttons;
        r.withCheckBox = true;
        MessageAnswer a = message(r);
        dontShowAgain = a.dontShowAgain;
        return a.result;
    }
};

}  // namespace sablewarden::app
