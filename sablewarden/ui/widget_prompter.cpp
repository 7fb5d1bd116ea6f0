/*
 * Implements Prompter with modal windows: three password dialogs made lazily and reused, the uikit
 * message box and QFileDialog. Each password method runs its dialog, copies the answers only when
 * it was accepted, and then wipes the dialog's fields, so secrets do not stay in the reused
 * window. parent_ is a QPointer, so windows made after the parent is destroyed get a null parent.
 */
#include "widget_prompter.h"

#include <QFileDialog>

#include "app/file_filter.h"
#include "change_password_dialog.h"
#include "new_password_dialog.h"
#include "password_dialog.h"
#include "ui/dialog_parts.h"
#include "uikit/message_dialog.h"

namespace sablewarden::ui {

WidgetPrompter::WidgetPrompter(const app::TextService& texts, QWidget* parent) : texts_(texts), parent_(parent) {}
WidgetPrompter::~WidgetPrompter() = default;

TPasswordDlg& WidgetPrompter::passwordDlg() {
    // Made on the first call with the parent of that moment, then kept for the prompter's life.
    if (!password_) password_ = std::make_unique<TPasswordDlg>(texts_, parent_);
    return *password_;
}
TNewPswdDlg& WidgetPrompter::newPasswordDlg() {
    if (!newPassword_) newPassword_ = std::make_unique<TNewPswdDlg>(texts_, parent_);
    return *newPassword_;
}
TChangePasswordDlg& WidgetPrompter::changePasswordDlg() {
    if (!changePassword_) {
        changePassword_ = std::make_unique<TChangePasswordDlg>(texts_, parent_);
        // The change-password window gets this prompter, so it can open further prompts through
        // it.
        changePassword_->setPrompter(this);
    }
    return *changePassword_;
}

app::PasswordAnswer WidgetPrompter::askPassword(int retry, const QString& prompt) {
    TPasswordDlg& d = passwordDlg();
    app::PasswordAnswer a;
    a.ok = d.Execute(retry, prompt);
    if (a.ok) a.password = d.GetPassword();
    // The wipe runs after a cancel too, not only after an accepted entry.
    d.WipePassword();
    return a;
}

app::NewPasswordAnswer WidgetPrompter::askNewPassword(std::string_view current) {
    TNewPswdDlg& d = newPasswordDlg();
    app::NewPasswordAnswer a;
    a.ok = d.Execute(current);
    if (a.ok) a.password = d.password();
    d.WipeFields();
    return a;
}

app::ChangePasswordAnswer WidgetPrompter::changePassword(const app::ChangePasswordRequest& request) {
    TChangePasswordDlg& d = changePasswordDlg();
    app::ChangePasswordAnswer a;
    // The header is set only for this run and cleared afterwards, so a later request without a
    // header does not show the old one.
    d.setHeader(request.header);
    a.ok = d.Execute(request.askOldPassword, request.askImageFile);
    d.setHeader(QString());
    if (a.ok) {
        // Parts that were not asked for keep their default values in the answer.
        if (request.askOldPassword) a.oldPassword = d.oldPassword();
        a.newPassword = d.newPassword();
        if (request.askImageFile) a.imageFile = d.imageFile();
    }
    d.WipeFields();
    return a;
}

app::MessageAnswer WidgetPrompter::message(const app::MessageRequest& r) {
    // Both casts keep the numeric value, so the app's kind and button enums must keep the same
    // numbering as uikit's.
    const auto kind = static_cast<uikit::TMessageKind>(r.kind);
    const auto buttons = static_cast<uikit::TMessageButtons>(r.buttons);
    app::MessageAnswer a;
    int result;
    // The captioned box is used only for a caption with no check box and no header. Every other
    // request goes to the shared dialog, which can show both.
    if (!r.caption.isEmpty() && !r.withCheckBox && r.header.isEmpty()) {
        result = uikit::AMessageDlgCaption(r.text, kind, buttons, r.caption, r.helpContext);
    } else {
        bool check = r.withCheckBox;
        result = uikit::TAMessageDialog::instance().Execute(r.text, kind, r.header, check, r.helpContext, buttons);
        // dontShowAgain is true only when a check box was requested and the user left it ticked.
        a.dontShowAgain = r.withCheckBox && check;
    }
    a.result = static_cast<app::MessageResult>(result);
    return a;
}

app::FileAnswer WidgetPrompter::fileDialog(const app::FileRequest& r, bool save) {
    QFileDialog d(parent_, r.title, r.folder);
    d.setObjectName(save ? QStringLiteral("SaveDialog1") : QStringLiteral("OpenDialog1"));
    const QStringList filters = app::ToQtFilters(r.filter);
    d.setNameFilters(filters);
    // An index outside the filter list leaves the dialog's own default filter selected.
    if (r.filterIndex >= 0 && r.filterIndex < filters.size()) d.selectNameFilter(filters[r.filterIndex]);
    if (!r.fileName.isEmpty()) d.selectFile(r.fileName);
    if (!r.defaultSuffix.isEmpty()) d.setDefaultSuffix(r.defaultSuffix);
    if (save) {
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setFileMode(QFileDialog::AnyFile);
        // Without askToReplace, the dialog saves over an existing file without asking.
        if (!r.askToReplace) d.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        d.setAcceptMode(QFileDialog::AcceptOpen);
        d.setFileMode(r.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    app::FileAnswer a;
    // A dialog that was not accepted returns the answer as default-built, with no files.
    if (!runModal(d)) return a;
    a.files = d.selectedFiles();
    a.ok = !a.files.isEmpty();
    // The chosen filter is located by its text. When it is not found, for example with no filters
    // at all, indexOf gives -1, which is clamped to 0.
    a.filterIndex = static_cast<int>(filters.indexOf(d.selectedNameFilter()));
    if (a.filterIndex < 0) a.filterIndex = 0;
    return a;
}

app::FileAnswer WidgetPrompter::openFile(const app::FileRequest& request) { return fileDialog(request, false); }
app::FileAnswer WidgetPrompter::saveFile(const app::FileRequest& request) { return fileDialog(request, true); }

std::optional<QString> WidgetPrompter::chooseFolder(const QString& title, const QString& folder) {
    const QString chosen = QFileDialog::getExistingDirectory(parent_, title, folder);
    // Cancelling the folder dialog gives an empty string, which becomes nullopt.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

}  // namespace sablewarden::ui
