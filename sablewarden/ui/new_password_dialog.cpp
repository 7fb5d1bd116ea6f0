#include "new_password_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/password_rules.h"
#include "password_texts.h"
#include "program.h"
#include "secret_edit.h"
#include "ui_helpers.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "ui/dialog_parts.h"

namespace sablewarden::ui {

TNewPswdDlg::TNewPswdDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("NewPswdDlg"));
    setMinimumWidth(360);

    pMsgHeader = makeHeaderPanel(this, "pMsgHeader", 40, true);

    pNewPassword = makeNewPasswordFrame(this, Label2, eNewPassword, Label3, eNewPasswordConfirm, marks_);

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
    PasswordChange();
}

TNewPswdDlg::~TNewPswdDlg() { WipeFields(); }

void TNewPswdDlg::LoadResources() {
    if (!languageChanged(languageLastLoaded_)) return;
    setWindowTitle(ResStr(pwtext::NewPasswordCaption));
    pMsgHeader->setCaption(ResStr(pwtext::EnterNewPasswordHeader));
    fitHeaderOnOneLine(this, pMsgHeader, 360);
    pNewPassword->setCaption(ResStr(pwtext::NewPasswordFrame));
    Label2->setText(ResStr(pwtext::PasswordField));
    Label3->setText(ResStr(pwtext::ConfirmationField));
    btnOK->setText(ResStr(pwtext::OkButton));
    btnCancel->setText(ResStr(pwtext::CancelButton));
    pInfo->setCaption(LangString(pwtext::NewPasswordExplanation));
}

void TNewPswdDlg::PasswordChange() {
    const app::Secret first = TakeText(eNewPassword);
    const app::Secret second = TakeText(eNewPasswordConfirm);
    const app::NewPasswordState s = app::NewPasswordRule(first.view(), second.view());
    marks_.show(s.mismatchWarning, s.qualityVisible, s.qualityColour);
    btnOK->setEnabled(s.okEnabled);
}

bool TNewPswdDlg::Execute() {
    LoadResources();
    PasswordChange();
    eNewPassword->setFocus();
    return runModal(*this);
}

app::Secret TNewPswdDlg::password() const { return TakeText(eNewPassword); }

void TNewPswdDlg::WipeFields() {
    WipeLineEdit(eNewPassword, WipeFill::Random);
    WipeLineEdit(eNewPasswordConfirm, WipeFill::Random);
    PasswordChange();
}

}  // namespace sablewarden::ui
