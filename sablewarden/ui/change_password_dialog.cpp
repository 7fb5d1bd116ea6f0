/*
 * Builds and runs the password-change window: an optional image-file row, an optional
 * current-password row, and the new password with its confirmation. Every edit in any of the four
 * line edits runs PasswordChange. PasswordChange hands the typed values to app::ChangePasswordRule
 * and applies the returned warning marks and OK state. Execute records which optional rows apply,
 * takes visibility, height and focus from app::ChangePasswordLayoutFor, and then runs the window
 * modally. The caller then reads the getters and calls WipeFields, which the destructor also
 * calls. A header set through setHeader replaces both the window title and the heading until it is
 * emptied again.
 */
#include "change_password_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/file_filter.h"
#include "app/password_rules.h"
#include "app/prompter.h"
#include "app/text_service.h"
#include "app/texts/shared.h"
#include "app/texts/passwords.h"
#include "secret_edit.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "ui/dialog_parts.h"

namespace sablewarden::ui {

// The filter is written as "label|pattern" pairs; btnSelectImageClick hands it to the prompter as
// it is, or turns it into Qt filters through app::ToQtFilters when no prompter is set.
const char* const kChangeImageFilter =
    "Laufwerk-Images (*.img)|*.img|ISO CD-Images (*.iso)|*.iso|Alle Dateien (*.*)|*.*";

TChangePasswordDlg::TChangePasswordDlg(const app::TextService& texts, QWidget* parent)
    : QDialog(parent), texts_(texts) {
    setObjectName(QStringLiteral("ChangePasswordDlg"));
    setMinimumWidth(380);

    pMsgHeader = makeHeaderPanel(this, "pMsgHeader", 40, true);

    pImage = makeFramePanel(this, "pImage");
    eImage = new QLineEdit(pImage);
    eImage->setObjectName(QStringLiteral("eImage"));
    btnSelectImage = new QPushButton(pImage);
    btnSelectImage->setObjectName(QStringLiteral("btnSelectImage"));
    auto* imageRow = new QHBoxLayout(pImage);
    imageRow->setContentsMargins(12, 24, 12, 10);
    imageRow->addWidget(eImage, 1);
    imageRow->addWidget(btnSelectImage);

    pOldPassword = makeFramePanel(this, "pOldPassword");
    Label9 = new QLabel(pOldPassword);
    Label9->setObjectName(QStringLiteral("Label9"));
    ePassword = makePasswordEdit(pOldPassword, "ePassword");
    Label9->setBuddy(ePassword);
    auto* oldRow = new QGridLayout(pOldPassword);
    oldRow->setContentsMargins(12, 24, 12, 10);
    oldRow->addWidget(Label9, 0, 0);
    oldRow->addWidget(ePassword, 0, 1);
    oldRow->setColumnStretch(1, 1);

    // makeNewPasswordFrame is handed Label2, the two new-password edits and marks_, and
    // LoadResources uses Label2 and Label3 afterwards, so this call must come before
    // LoadResources.
    pNewPassword = makeNewPasswordFrame(this, texts_, Label2, eNewPassword, Label3, eNewPasswordConfirm, marks_);

    QHBoxLayout* buttons = makeButtonRow(this, btnOK, btnCancel);
    // OK only closes the window; the input checks happen earlier, when PasswordChange enables or
    // disables btnOK.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pMsgHeader);
    layout->addWidget(pImage);
    layout->addWidget(pOldPassword);
    layout->addWidget(pNewPassword);
    layout->addStretch();
    layout->addLayout(buttons);

    // eImage is in this list because whether the named image file exists is one of the rule's
    // inputs.
    for (QLineEdit* e : {ePassword, eImage, eNewPassword, eNewPasswordConfirm})
        connect(e, &QLineEdit::textChanged, this, &TChangePasswordDlg::PasswordChange);
    connect(btnSelectImage, &QPushButton::clicked, this, &TChangePasswordDlg::btnSelectImageClick);
    // The captions are set once here so they exist before the first Execute, and set again on each
    // languageChanged.
    LoadResources();
    connect(&texts_, &app::TextService::languageChanged, this, &TChangePasswordDlg::LoadResources);
}

// Destroying the window first overwrites the password entries through WipeFields.
TChangePasswordDlg::~TChangePasswordDlg() { WipeFields(); }

void TChangePasswordDlg::LoadResources() {
    using namespace txt;
    // An empty header_ picks the password-change title and heading; any other header is used for
    // both.
    setWindowTitle(header_.isEmpty() ? texts_.text(passwords::ChangePasswordCaption) : header_);
    pMsgHeader->setCaption(header_.isEmpty() ? texts_.text(passwords::ChangePasswordHeader) : header_);
    fitHeaderOnOneLine(this, pMsgHeader, 360);
    pImage->setCaption(texts_.text(shared::ImageFrame));
    pOldPassword->setCaption(texts_.text(passwords::OldPasswordFrame));
    pNewPassword->setCaption(texts_.text(passwords::NewPasswordFrame));
    Label9->setText(texts_.text(shared::PasswordLabel));
    Label2->setText(texts_.text(shared::PasswordLabel));
    Label3->setText(texts_.text(shared::ConfirmationLabel));
    btnOK->setText(texts_.text(shared::Ok));
    btnCancel->setText(texts_.text(shared::Cancel));
    btnSelectImage->setText(texts_.text(shared::Select));
}

void TChangePasswordDlg::setHeader(const QString& header) {
    // An unchanged header skips the reload of every caption.
    if (header == header_) return;
    header_ = header;
    LoadResources();
}

void TChangePasswordDlg::PasswordChange() {
    // Each entry is read through TakeText into an app::Secret; the rule sees only views of these,
    // which stay valid until this method returns.
    const app::Secret oldPw = TakeText(ePassword);
    const app::Secret newPw = TakeText(eNewPassword);
    const app::Secret confirm = TakeText(eNewPasswordConfirm);
    app::ChangePasswordInputs in;
    in.askOldPassword = askOld_;
    in.askImageFile = askImage_;
    in.oldPassword = oldPw.view();
    in.newPassword = newPw.view();
    in.confirmation = confirm.view();
    // A regular file is required: a folder path or a missing file counts as named but not
    // existing.
    in.imageNamed = !eImage->text().isEmpty();
    in.imageExists = in.imageNamed && QFileInfo(eImage->text()).isFile();
    const app::ChangePasswordState s = app::ChangePasswordRule(in);
    marks_.show(s.mismatchWarning, s.qualityVisible, s.qualityColour);
    btnOK->setEnabled(s.okEnabled);
}

bool TChangePasswordDlg::Execute(bool askOldPassword, bool askImageFile) {
    askOld_ = askOldPassword;
    askImage_ = askImageFile;
    const app::ChangePasswordLayout l = app::ChangePasswordLayoutFor(askOldPassword, askImageFile);
    pOldPassword->setVisible(l.oldPasswordVisible);
    pImage->setVisible(l.imageVisible);
    // The rule runs before the window is shown, so OK starts in the state the current fields
    // allow.
    PasswordChange();
    adjustSize();
    // The height is the larger of the layout's preset and what the visible rows need, so hiding
    // rows can shrink the window to the preset but never below its content.
    resize(width(), std::max(l.height, sizeHint().height()));
    switch (l.focus) {
    case app::ChangeFocus::OldPassword: ePassword->setFocus(); break;
    case app::ChangeFocus::NewPassword: eNewPassword->setFocus(); break;
    case app::ChangeFocus::ImageFile: eImage->setFocus(); break;
    }
    return runModal(*this);
}

app::Secret TChangePasswordDlg::oldPassword() const { return TakeText(ePassword); }
app::Secret TChangePasswordDlg::newPassword() const { return TakeText(eNewPassword); }
QString TChangePasswordDlg::imageFile() const { return eImage->text(); }

void TChangePasswordDlg::btnSelectImageClick() {
    app::FileRequest request;
    request.filter = QString::fromUtf8(kChangeImageFilter);
    request.filterIndex = 0;
    QString chosen;
    // With a prompter, a cancelled answer returns and leaves eImage as it was; without one, a Qt
    // file dialog is used, and an empty result counts as cancel.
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
    for (QLineEdit* e : {ePassword, eNewPassword, eNewPasswordConfirm}) WipeLineEdit(e, WipeFill::Random);
    // the image's path is emptied, never overwritten in place: the caller's copy shares it
    ClearField(eImage);
    // The rule runs again after the wipe, so the marks and the OK button return to their
    // empty-field state.
    PasswordChange();
}

}  // namespace sablewarden::ui
