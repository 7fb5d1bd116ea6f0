#include "change_password_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/file_filter.h"
#include "app/password_rules.h"
#include "app/prompter.h"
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

const char* const kChangeImageFilter =
    "Laufwerk-Images (*.img)|*.img|ISO CD-Images (*.iso)|*.iso|Alle Dateien (*.*)|*.*";

namespace {

uikit::TShapePanel* framePanel(QWidget* parent, const char* name) {
    auto* p = new uikit::TShapePanel(parent);
    p->setObjectName(QLatin1String(name));
    p->setShowCaption(true);
    return p;
}

QLineEdit* passwordEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setEchoMode(QLineEdit::Password);
    return e;
}

void keepPlace(QWidget* w) {
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
}

}  // namespace

TChangePasswordDlg::TChangePasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ChangePasswordDlg"));
    setMinimumWidth(380);

    pMsgHeader = makeHeaderPanel(this, "pMsgHeader", 40, true);

    pImage = framePanel(this, "pImage");
    eImage = new QLineEdit(pImage);
    eImage->setObjectName(QStringLiteral("eImage"));
    btnSelectImage = new QPushButton(pImage);
    btnSelectImage->setObjectName(QStringLiteral("btnSelectImage"));
    auto* imageRow = new QHBoxLayout(pImage);
    imageRow->setContentsMargins(12, 24, 12, 10);
    imageRow->addWidget(eImage, 1);
    imageRow->addWidget(btnSelectImage);

    pOldPassword = framePanel(this, "pOldPassword");
    Label9 = new QLabel(pOldPassword);
    Label9->setObjectName(QStringLiteral("Label9"));
    ePassword = passwordEdit(pOldPassword, "ePassword");
    Label9->setBuddy(ePassword);
    auto* oldRow = new QGridLayout(pOldPassword);
    oldRow->setContentsMargins(12, 24, 12, 10);
    oldRow->addWidget(Label9, 0, 0);
    oldRow->addWidget(ePassword, 0, 1);
    oldRow->setColumnStretch(1, 1);

    pNewPassword = framePanel(this, "pNewPassword");
    Label2 = new QLabel(pNewPassword);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(pNewPassword);
    Label3->setObjectName(QStringLiteral("Label3"));
    eNewPassword = passwordEdit(pNewPassword, "eNewPassword");
    eNewPasswordConfirm = passwordEdit(pNewPassword, "eNewPasswordConfirm");
    Label2->setBuddy(eNewPassword);
    Label3->setBuddy(eNewPasswordConfirm);
    iShortWarning1 = new ClickLabel(pNewPassword);
    iShortWarning1->setObjectName(QStringLiteral("iShortWarning1"));
    iShortWarning1->setPixmap(QualityPicture(16));
    iShortWarning1->setCursor(Qt::PointingHandCursor);
    pShortWarning1 = new uikit::TShapePanel(pNewPassword);
    pShortWarning1->setObjectName(QStringLiteral("pShortWarning1"));
    pShortWarning1->setFixedSize(16, 16);
    pShortWarning1->setEdgeRadius(4);
    iWarning1 = new ClickLabel(pNewPassword);
    iWarning1->setObjectName(QStringLiteral("iWarning1"));
    iWarning1->setPixmap(WarningPicture(16));
    iWarning1->setCursor(Qt::PointingHandCursor);
    keepPlace(iShortWarning1);
    keepPlace(pShortWarning1);
    keepPlace(iWarning1);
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
    layout->addWidget(pImage);
    layout->addWidget(pOldPassword);
    layout->addWidget(pNewPassword);
    layout->addStretch();
    layout->addLayout(buttons);

    for (QLineEdit* e : {ePassword, eImage, eNewPassword, eNewPasswordConfirm})
        connect(e, &QLineEdit::textChanged, this, &TChangePasswordDlg::PasswordChange);
    connect(btnSelectImage, &QPushButton::clicked, this, &TChangePasswordDlg::btnSelectImageClick);
    connect(iShortWarning1, &ClickLabel::clicked, this, [this] { ShowQualityHint(qualityColour_); });
    connect(iWarning1, &ClickLabel::clicked, this, [this] {
        ShowConfirmWarning(static_cast<int>(eNewPassword->text().size()));
    });
    FormCreate();
}

TChangePasswordDlg::~TChangePasswordDlg() { WipeFields(); }

void TChangePasswordDlg::FormCreate() { languageLastLoaded_ = 0; }

void TChangePasswordDlg::LoadResources() {
    if (program().CurrentLanguage == languageLastLoaded_) return;
    languageLastLoaded_ = program().CurrentLanguage;
    setWindowTitle(ResStr(pwtext::ChangePasswordCaption));
    pMsgHeader->setCaption(ResStr(pwtext::ChangePasswordHeader));
    // The heading is one line: the window is at least as wide as it needs.
    setMinimumWidth(std::max(360, QFontMetrics(pMsgHeader->font()).horizontalAdvance(pMsgHeader->Caption()) + 40));
    pImage->setCaption(ResStr(pwtext::ImageFrame));
    pOldPassword->setCaption(ResStr(pwtext::OldPasswordFrame));
    pNewPassword->setCaption(ResStr(pwtext::NewPasswordFrame));
    Label9->setText(ResStr(pwtext::PasswordField));
    Label2->setText(ResStr(pwtext::PasswordField));
    Label3->setText(ResStr(pwtext::ConfirmationField));
    btnOK->setText(ResStr(pwtext::OkButton));
    btnCancel->setText(ResStr(pwtext::CancelButton));
    btnSelectImage->setText(ResStr(pwtext::SelectButton));
}

void TChangePasswordDlg::PasswordChange() {
    const app::Secret oldPw = TakeText(ePassword);
    const app::Secret newPw = TakeText(eNewPassword);
    const app::Secret confirm = TakeText(eNewPasswordConfirm);
    app::ChangePasswordInputs in;
    in.askOldPassword = askOld_;
    in.askImageFile = askImage_;
    in.oldPassword = oldPw.view();
    in.newPassword = newPw.view();
    in.confirmation = confirm.view();
    in.imageNamed = !eImage->text().isEmpty();
    in.imageExists = in.imageNamed && QFileInfo(eImage->text()).isFile();
    const app::ChangePasswordState s = app::ChangePasswordRule(in);
    iWarning1->setVisible(s.mismatchWarning);
    iShortWarning1->setVisible(s.qualityVisible);
    pShortWarning1->setVisible(s.qualityVisible);
    qualityColour_ = s.qualityColour;
    const QColor c = ColourOf(s.qualityColour);
    pShortWarning1->setBrush(c);
    pShortWarning1->setPen(QPen(c));
    btnOK->setEnabled(s.okEnabled);
}

bool TChangePasswordDlg::Execute(bool askOldPassword, bool askImageFile) {
    LoadResources();
    askOld_ = askOldPassword;
    askImage_ = askImageFile;
    const app::ChangePasswordLayout l = app::ChangePasswordLayoutFor(askOldPassword, askImageFile);
    pOldPassword->setVisible(l.oldPasswordVisible);
    pImage->setVisible(l.imageVisible);
    PasswordChange();
    adjustSize();
    resize(width(), std::max(l.height, sizeHint().height()));
    switch (l.focus) {
    case app::ChangeFocus::OldPassword: ePassword->setFocus(); break;
    case app::ChangeFocus::NewPassword: eNewPassword->setFocus(); break;
    case app::ChangeFocus::ImageFile: eImage->setFocus(); break;
    }
    if (uikit::DialogTestHook::active()) QTimer::singleShot(0, this, [this] { uikit::DialogTestHook::runFor(*this); });
    return exec() == QDialog::Accepted;
}

app::Secret TChangePasswordDlg::oldPassword() const { return TakeText(ePassword); }
app::Secret TChangePasswordDlg::newPassword() const { return TakeText(eNewPassword); }
QString TChangePasswordDlg::imageFile() const { return eImage->text(); }

void TChangePasswordDlg::btnSelectImageClick() {
    app::FileRequest request;
    request.filter = QString::fromUtf8(kChangeImageFilter);
    request.filterIndex = 0;
    QString chosen;
    if (prompter_ != nullptr) {
        const app::FileAnswer a = prompter_->openFile(request);
        if (!a.ok) return;
        chosen = a.file();
    } else {
        const QStringList filters = app::ToQtFilters(request.filter);
        chosen = QFileDialog::getOpenFileName(this, QString(), QString(), filters.join(QStringLiteral(";;")));
        if (chosen.isEmpty()) return;
    }
    eImage->setText(chosen);
}

void TChangePasswordDlg::WipeFields() {
    for (QLineEdit* e : {ePassword, eImage, eNewPassword, eNewPasswordConfirm}) WipeLineEdit(e, WipeFill::Random);
    PasswordChange();
}

}  // namespace sablewarden::ui
