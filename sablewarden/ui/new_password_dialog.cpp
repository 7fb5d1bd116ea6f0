/*
 * Builds a modal dialog with a password entry and a confirmation entry; each edit of either runs
 * PasswordChange, which reads both as Secret values, asks NewPasswordRule for a state, updates the
 * mismatch and quality marks and enables OK only when that state allows it. Execute fills both
 * entries with the current password and runs modally; the caller then reads password(), and the
 * destructor wipes both entries.
 */
#include "new_password_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/password_rules.h"
#include "app/text_service.h"
#include "app/texts/shared.h"
#include "app/texts/passwords.h"
#include "secret_edit.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "ui/dialog_parts.h"

namespace sablewarden::ui {

TNewPswdDlg::TNewPswdDlg(const app::TextService& texts, QWidget* parent) : QDialog(parent), texts_(texts) {
    setObjectName(QStringLiteral("NewPswdDlg"));
    setMinimumWidth(360);

    pMsgHeader = makeHeaderPanel(this, "pMsgHeader", 40, true);

    pNewPassword = makeNewPasswordFrame(this, texts_, Label2, eNewPassword, Label3, eNewPasswordConfirm, marks_);

    pInfo = new uikit::TGradientPanel(this);
    pInfo->setObjectName(QStringLiteral("pInfo"));
    pInfo->setMultiLine(true);
    pInfo->setWordWrap(true);
    pInfo->setAlignment(uikit::taLeftJustify);
    pInfo->setMinimumHeight(48);

    QHBoxLayout* buttons = makeButtonRow(this, btnOK, btnCancel);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pMsgHeader);
    layout->addWidget(pNewPassword);
    layout->addWidget(pInfo);
    layout->addLayout(buttons);

    connect(eNewPassword, &QLineEdit::textChanged, this, &TNewPswdDlg::PasswordChange);
    connect(eNewPasswordConfirm, &QLineEdit::textChanged, this, &TNewPswdDlg::PasswordChange);
    // Run once so the marks and OK match the empty entries before the dialog is shown.
    PasswordChange();
    LoadResources();
    // texts_ is a reference, so the text service has to outlive the dialog.
    connect(&texts_, &app::TextService::languageChanged, this, &TNewPswdDlg::LoadResources);
}

// The entries are wiped at destruction as well, even when the caller never called WipeFields.
TNewPswdDlg::~TNewPswdDlg() { WipeFields(); }

void TNewPswdDlg::LoadResources() {
    using namespace txt;
    setWindowTitle(texts_.text(passwords::NewPasswordCaption));
    pMsgHeader->setCaption(texts_.text(passwords::EnterNewPasswordHeader));
    // The header is fitted to one line at width 360 each time the captions change.
    fitHeaderOnOneLine(this, pMsgHeader, 360);
    pNewPassword->setCaption(texts_.text(passwords::NewPasswordFrame));
    Label2->setText(texts_.text(shared::PasswordLabel));
    Label3->setText(texts_.text(shared::ConfirmationLabel));
    btnOK->setText(texts_.text(shared::Ok));
    btnCancel->setText(texts_.text(shared::Cancel));
    pInfo->setCaption(texts_.text(passwords::NewPasswordExplanation));
}

void TNewPswdDlg::PasswordChange() {
    const app::Secret first = TakeText(eNewPassword);
    const app::Secret second = TakeText(eNewPasswordConfirm);
    // Both secrets are only viewed during the rule call and are released when the function
    // returns.
    const app::NewPasswordState s = app::NewPasswordRule(first.view(), second.view());
    marks_.show(s.mismatchWarning, s.qualityVisible, s.qualityColour);
    btnOK->setEnabled(s.okEnabled);
}

bool TNewPswdDlg::Execute(std::string_view current) {
    // Each entry gets its own buffer (shared with no one), which WipeFields overwrites.
    eNewPassword->setText(QString::fromUtf8(current.data(), qsizetype(current.size())));
    eNewPasswordConfirm->setText(QString::fromUtf8(current.data(), qsizetype(current.size())));
    // With two equal entries, OK can be enabled at once if the rule accepts the current password.
    PasswordChange();
    eNewPassword->setFocus();
    return runModal(*this);
}

app::Secret TNewPswdDlg::password() const { return TakeText(eNewPassword); }

void TNewPswdDlg::WipeFields() {
    WipeLineEdit(eNewPassword, WipeFill::Random);
    WipeLineEdit(eNewPasswordConfirm, WipeFill::Random);
    // The marks and OK are refreshed to match the emptied entries.
    PasswordChange();
}

}  // namespace sablewarden::ui
