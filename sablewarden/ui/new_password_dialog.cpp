#include "new_password_dialog.h"

#include <algorithm>

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/password_rules.h"
#include "password_texts.h"
#include "pictures.h"
#include "program.h"
#include "secret_edit.h"
#include "ui_helpers.h"
#include "uikit/dialog_test_hook.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "ui/dialog_parts.h"

namespace sablewarden::ui {

TNewPswdDlg::TNewPswdDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("NewPswdDlg"));
    setMinimumWidth(360);

    pMsgHeader = makeHeaderPanel(this, "pMsgHeader", 40, true);

    pNewPassword = new uikit::TShapePanel(this);
    pNewPassword->setObjectName(QStringLiteral("pNewPassword"));
    pNewPassword->setShowCaption(true);
    Label2 = new QLabel(pNewPassword);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(pNewPassword);
    Label3->setObjectName(QStringLiteral("Label3"));
    eNewPassword = new QLineEdit(pNewPassword);
    eNewPassword->setObjectName(QStringLiteral("eNewPassword"));
    eNewPassword->setEchoMode(QLineEdit::Password);
    eNewPasswordConfirm = new QLineEdit(pNewPassword);
    eNewPasswordConfirm->setObjectName(QStringLiteral("eNewPasswordConfirm"));
    eNewPasswordConfirm->setEchoMode(QLineEdit::Password);
    Label2->setBuddy(eNewPassword);
    Label3->setBuddy(eNewPasswordConfirm);

    pShortWarning1 = new uikit::TShapePanel(pNewPassword);
    pShortWarning1->setObjectName(QStringLiteral("pShortWarning1"));
    pShortWarning1->setFixedSize(16, 16);
    pShortWarning1->setEdgeRadius(4);
    iShortWarning1 = new ClickLabel(pNewPassword);
    iShortWarning1->setObjectName(QStringLiteral("iShortWarning1"));
    iShortWarning1->setPixmap(QualityPicture(16));
    iShortWarning1->setCursor(Qt::PointingHandCursor);
    iWarning1 = new ClickLabel(pNewPassword);
    iWarning1->setObjectName(QStringLiteral("iWarning1"));
    iWarning1->setPixmap(WarningPicture(16));
    iWarning1->setCursor(Qt::PointingHandCursor);
    // Hidden marks keep their place, so the entries do not jump while typing.
    for (QWidget* w : {static_cast<QWidget*>(pShortWarning1), static_cast<QWidget*>(iShortWarning1),
                       static_cast<QWidget*>(iWarning1)}) {
        QSizePolicy sp = w->sizePolicy();
        sp.setRetainSizeWhenHidden(true);
        w->setSizePolicy(sp);
    }

    auto* grid = new QGridLayout(pNewPassword);
    grid->setContentsMargins(12, 24, 12, 10);
    grid->addWidget(Label2, 0, 0);
    grid->addWidget(eNewPassword, 0, 1);
    grid->addWidget(iShortWarning1, 0, 2);
    grid->addWidget(pShortWarning1, 0, 3);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(eNewPasswordConfirm, 1, 1);
    grid->addWidget(iWarning1, 1, 2);
    grid->setColumnStretch(1, 1);

    pInfo = new uikit::TGradientPanel(this);
    pInfo->setObjectName(QStringLiteral("pInfo"));
    pInfo->setMultiLine(true);
    pInfo->setWordWrap(true);
    pInfo->setAlignment(uikit::taLeftJustify);
    pInfo->setMinimumHeight(48);

    btnOK = new QPushButton(this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pMsgHeader);
    layout->addWidget(pNewPassword);
    layout->addWidget(pInfo);
    layout->addLayout(buttons);

    connect(eNewPassword, &QLineEdit::textChanged, this, &TNewPswdDlg::PasswordChange);
    connect(eNewPasswordConfirm, &QLineEdit::textChanged, this, &TNewPswdDlg::PasswordChange);
    connect(iShortWarning1, &ClickLabel::clicked, this, [this] { ShowQualityHint(qualityColour_); });
    connect(iWarning1, &ClickLabel::clicked, this, [this] {
        ShowConfirmWarning(static_cast<int>(eNewPassword->text().size()));
    });
    PasswordChange();
}

TNewPswdDlg::~TNewPswdDlg() { WipeFields(); }

void TNewPswdDlg::LoadResources() {
    if (program().CurrentLanguage == languageLastLoaded_) return;
    languageLastLoaded_ = program().CurrentLanguage;
    setWindowTitle(ResStr(pwtext::NewPasswordCaption));
    pMsgHeader->setCaption(ResStr(pwtext::EnterNewPasswordHeader));
    // The heading is one line: the window is at least as wide as it needs.
    setMinimumWidth(std::max(360, QFontMetrics(pMsgHeader->font()).horizontalAdvance(pMsgHeader->Caption()) + 40));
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
    iWarning1->setVisible(s.mismatchWarning);
    iShortWarning1->setVisible(s.qualityVisible);
    pShortWarning1->setVisible(s.qualityVisible);
    qualityColour_ = s.qualityColour;
    const QColor c = ColourOf(s.qualityColour);
    pShortWarning1->setBrush(c);
    pShortWarning1->setPen(QPen(c));
    btnOK->setEnabled(s.okEnabled);
}

bool TNewPswdDlg::Execute() {
    LoadResources();
    PasswordChange();
    eNewPassword->setFocus();
    if (uikit::DialogTestHook::active()) QTimer::singleShot(0, this, [this] { uikit::DialogTestHook::runFor(*this); });
    return exec() == QDialog::Accepted;
}

app::Secret TNewPswdDlg::password() const { return TakeText(eNewPassword); }

void TNewPswdDlg::WipeFields() {
    WipeLineEdit(eNewPassword, WipeFill::Random);
    WipeLineEdit(eNewPasswordConfirm, WipeFill::Random);
    PasswordChange();
}

}  // namespace sablewarden::ui
