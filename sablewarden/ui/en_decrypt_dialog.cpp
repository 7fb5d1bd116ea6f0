/*
 * Runs the modal dialog that encrypts or decrypts an image file. Execute sets the mode, relabels
 * the dialog through LoadResources, hides the confirmation and algorithm rows when decrypting,
 * clears every field and runs the modal loop. Each edit of the path, the passwords or the
 * algorithm reruns Change, which updates the mismatch and quality marks and enables OK only while
 * CheckInput holds. OK asks for a target through the prompter's save chooser, adjusts its
 * extension, confirms an in-place conversion or a replacement, and only then stores targetFile_
 * and accepts. After a true Execute the caller reads imageFile, password, algorithmItem and
 * targetFile; WipeFields then overwrites the password fields.
 */
#include "ui/en_decrypt_dialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/create_model.h"
#include "app/creation_road.h"
#include "app/drives_model.h"
#include "app/image_operations.h"
#include "app/text_service.h"
#include "app/texts/shared.h"
#include "app/texts/create.h"
#include "app/texts/keys.h"
#include "app/password_rules.h"
#include "app/secret.h"
#include "ui/pictures.h"
#include "ui/secret_edit.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "uikit/dialog_test_hook.h"

namespace sablewarden::ui {

// The grid has the image path on row 0, the two password rows from row 1 and the algorithm on row
// 3; captions are set later by LoadResources, not here.
TEnDecryptDlg::TEnDecryptDlg(app::Prompter& prompter, const app::TextService& texts, QWidget* parent)
    : QDialog(parent), prompter_(prompter), texts_(texts) {
    setObjectName(QStringLiteral("TEnDecryptDlg"));
    setMinimumWidth(460);
    auto* v = new QVBoxLayout(this);

    // the heading of the mode with its picture at the right
    pHeader_ = makeHeaderPanel(this, "pHeader", 48, true);
    iEnCrypt_ = new QLabel(pHeader_);
    iEnCrypt_->setObjectName(QStringLiteral("iEnCrypt"));
    iEnCrypt_->setPixmap(LockPicture(32));
    iDecrypt_ = new QLabel(pHeader_);
    iDecrypt_->setObjectName(QStringLiteral("iDecrypt"));
    iDecrypt_->setPixmap(OpenLockPicture(32));
    auto* headerRow = new QHBoxLayout(pHeader_);
    headerRow->setContentsMargins(8, 6, 12, 6);
    headerRow->addStretch(1);
    headerRow->addWidget(iEnCrypt_);
    headerRow->addWidget(iDecrypt_);
    v->addWidget(pHeader_);

    pImage_ = makeFramePanel(this, "pImage");
    auto* grid = new QGridLayout(pImage_);
    grid->setContentsMargins(12, 24, 12, 10);
    Label1_ = makeLabel(pImage_, "Label1");
    eImageFile_ = makeEdit(pImage_, "eImageFile");
    Label1_->setBuddy(eImageFile_);
    btnSelectImage_ = new QPushButton(pImage_);
    btnSelectImage_->setObjectName(QStringLiteral("btnSelectImage"));
    auto* imageRow = new QHBoxLayout;
    imageRow->addWidget(eImageFile_, 1);
    imageRow->addWidget(btnSelectImage_);
    grid->addWidget(Label1_, 0, 0);
    grid->addLayout(imageRow, 0, 1, 1, 3);
    Label9_ = makeLabel(pImage_, "Label9");
    ePassword_ = makePasswordEdit(pImage_, "ePassword");
    Label7_ = makeLabel(pImage_, "Label7");
    ePasswordConfirm_ = makePasswordEdit(pImage_, "ePasswordConfirm");
    // Both password fields stop at 60 characters, so a pasted longer text is cut off.
    for (QLineEdit* e : {ePassword_, ePasswordConfirm_}) e->setMaxLength(60);
    // The marks are tied to ePassword_, and addRows puts the password and confirmation rows into
    // the grid from row 1.
    marks_.create(pImage_, ePassword_, texts_);
    marks_.addRows(grid, 1, Label9_, ePassword_, Label7_, ePasswordConfirm_);
    Label5_ = makeLabel(pImage_, "Label5");
    cbEncryption_ = new QComboBox(pImage_);
    cbEncryption_->setObjectName(QStringLiteral("cbEncryption"));
    Label5_->setBuddy(cbEncryption_);
    grid->addWidget(Label5_, 3, 0);
    grid->addWidget(cbEncryption_, 3, 1);
    grid->setColumnStretch(1, 1);
    v->addWidget(pImage_);
    v->addStretch(1);
    v->addLayout(makeButtonRow(this, btnOK_, btnCancel_));

    // Every edit and algorithm change reruns Change, so OK's state always follows the current
    // input.
    for (QLineEdit* e : {eImageFile_, ePassword_, ePasswordConfirm_}) connect(e, &QLineEdit::textChanged, this, &TEnDecryptDlg::Change);
    connect(cbEncryption_, &QComboBox::currentIndexChanged, this, &TEnDecryptDlg::Change);
    connect(btnOK_, &QPushButton::clicked, this, &TEnDecryptDlg::btnOKClick);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    // A cancelled open dialog leaves the path as it was; an accepted one sets the text, which
    // fires Change through the connection above.
    connect(btnSelectImage_, &QPushButton::clicked, this, [this] {
        app::FileRequest r;
        r.filter = text_(txt::shared::ImagesFilter);
        const app::FileAnswer a = prompter_.openFile(r);
        if (a.ok) eImageFile_->setText(a.file());
    });
    LoadResources();
    // The captions follow each change of language while the dialog exists, whether or not it is
    // shown.
    connect(&texts_, &app::TextService::languageChanged, this, &TEnDecryptDlg::LoadResources);
}

void TEnDecryptDlg::LoadResources() {
    using namespace txt;
    setWindowTitle(text_(create::EncryptOrDecryptImage));
    Label1_->setText(text_(keys::ImageLabel));
    Label9_->setText(text_(shared::PasswordLabel));
    Label7_->setText(text_(shared::ConfirmationLabel));
    Label5_->setText(text_(create::EncryptionLabel));
    // clear() drops the selection, so the index is kept and restored: the chosen algorithm
    // survives a change of language, and -1 (nothing chosen) stays -1.
    const int keep = cbEncryption_->currentIndex();
    cbEncryption_->clear();
    cbEncryption_->addItems(text_(create::EncryptionChoices).split(u'\n'));
    cbEncryption_->setCurrentIndex(keep);
    // The OK caption and the headings depend on encrypt_, which is why Execute sets encrypt_
    // before it calls this.
    btnOK_->setText(text_(encrypt_ ? create::EncryptButton : create::DecryptButton));
    pImage_->setCaption(btnOK_->text());
    pHeader_->setCaption(text_(encrypt_ ? create::EncryptImageHeader : create::DecryptImageHeader));
    fitHeaderOnOneLine(this, pHeader_, 460);
    btnCancel_->setText(text_(shared::Cancel));
    btnSelectImage_->setText(text_(shared::Select));
}

// Order matters: encrypt_ first so LoadResources picks the mode's captions, then the default
// algorithm, the visibility, the emptied fields and finally Change to set OK for the empty input.
bool TEnDecryptDlg::Execute(bool encrypt) {
    encrypt_ = encrypt;
    LoadResources();
    // Picks index 4 when there are at least five choices, else the last one; an empty list gives
    // -1, which algorithmItem reads as 0.
    cbEncryption_->setCurrentIndex(std::min(4, cbEncryption_->count() - 1));
    iEnCrypt_->setVisible(encrypt);
    iDecrypt_->setVisible(!encrypt);
    for (QWidget* w : std::initializer_list<QWidget*>{Label5_, Label7_, cbEncryption_, ePasswordConfirm_}) w->setVisible(encrypt);
    for (QLineEdit* e : {eImageFile_, ePassword_, ePasswordConfirm_}) e->clear();
    // A target from an earlier run never leaks into a later one; it is set again only by an
    // accepted OK.
    targetFile_.clear();
    eImageFile_->setFocus();
    Change();
    // The hidden rows while decrypting would otherwise leave the dialog at its encrypting height.
    adjustSize();
    // The zero-delay timer fires once exec's event loop is running, so the hook sees the dialog on
    // screen.
    if (uikit::DialogTestHook::active()) QTimer::singleShot(0, this, [this] { uikit::DialogTestHook::runFor(*this); });
    return exec() == QDialog::Accepted;
}

QString TEnDecryptDlg::imageFile() const { return eImageFile_->text(); }
app::Secret TEnDecryptDlg::password() const { return TakeText(ePassword_); }
// Decrypting always reports item 0; encrypting clamps a missing selection (-1) to 0.
int TEnDecryptDlg::algorithmItem() const { return encrypt_ ? std::max(0, cbEncryption_->currentIndex()) : 0; }

bool TEnDecryptDlg::CheckInput() const {
    // isFile fails for an empty path, a folder or a missing file, so OK stays disabled for each of
    // them.
    if (!QFileInfo(eImageFile_->text()).isFile()) return false;
    if (!encrypt_) return !ePassword_->text().isEmpty();
    // Item 0 means no algorithm, so no password is needed and the password fields are not checked.
    if (cbEncryption_->currentIndex() <= 0) return true;  // no algorithm: no password
    return ePassword_->text() == ePasswordConfirm_->text() &&
           app::checkImagePassword(TakeText(ePassword_).view()) == app::PasswordProblem::None;
}

void TEnDecryptDlg::Change() {
    // encrypting: the mismatch warning, and the quality mark while a password is typed
    const bool mismatch = encrypt_ && cbEncryption_->currentIndex() > 0 &&
                          (ePassword_->text() != ePasswordConfirm_->text() ||
                           app::checkImagePassword(TakeText(ePassword_).view()) != app::PasswordProblem::None);
    const app::Secret pw = TakeText(ePassword_);
    // The same text is passed as both password and confirmation, so only the quality part of the
    // result is used here; the mismatch comes from the check above.
    const app::NewPasswordState quality = app::NewPasswordRule(pw.view(), pw.view());
    marks_.show(mismatch, encrypt_ && quality.qualityVisible, quality.qualityColour);
    btnOK_->setEnabled(CheckInput());
}

// For example "disk.IMG" gives 0, "cd.iso" gives 1, and "data.bin" or a name without a suffix
// gives 2.
int TEnDecryptDlg::filterEntryOf(const QString& source) {
    const QString suffix = QFileInfo(source).suffix();
    if (suffix.compare(QLatin1String("img"), Qt::CaseInsensitive) == 0) return 0;
    if (suffix.compare(QLatin1String("iso"), Qt::CaseInsensitive) == 0) return 1;
    return 2;
}

void TEnDecryptDlg::btnOKClick() {
    // Checked again because OK can be triggered while the input has turned invalid between Change
    // and the click.
    if (!CheckInput()) return;
    app::FileRequest r;
    r.title = text_(encrypt_ ? txt::create::SaveEncryptedImageTitle : txt::create::SaveDecryptedImageTitle);
    r.filter = text_(txt::shared::ImageFilter);
    r.fileName = eImageFile_->text();
    // the chooser starts with the source's kind: disk images, ISO images, all files
    r.filterIndex = filterEntryOf(eImageFile_->text());
    r.askToReplace = false;  // asked below, in the program's words
    const app::FileAnswer a = prompter_.saveFile(r);
    if (!a.ok) return;
    QString target = a.file();
    // with the disk-image or the ISO entry the extension follows the entry; with all
    // files the name stays as typed
    const QString want = a.filterIndex == 0 ? QStringLiteral("img") : a.filterIndex == 1 ? QStringLiteral("iso") : QString();
    // Trace: entry 0 and "out.bin" become "out.img"; "a.b.bin" becomes "a.b.img", since
    // completeBaseName keeps everything before the last dot. The source itself is never renamed,
    // so picking it still means in place.
    if (!want.isEmpty() && QFileInfo(target).suffix().compare(want, Qt::CaseInsensitive) != 0 &&
        !app::ImageOperations::sameImage(target, eImageFile_->text()))
        target = QFileInfo(target).path() + u'/' + QFileInfo(target).completeBaseName() + u'.' + want;
    // Converting in place and replacing another existing file each need a Yes; any other answer
    // leaves the dialog open with nothing stored.
    if (app::ImageOperations::sameImage(target, eImageFile_->text())) {
        if (prompter_.messageBox(app::FormatText(text_(txt::create::InPlace), {target}), app::MessageKind::Confirmation,
                                 app::mbYes | app::mbNo) != app::MessageResult::Yes)
            return;
    } else if (QFileInfo::exists(target)) {
        if (prompter_.messageBox(app::FormatText(text_(txt::shared::ReplaceNamedFile), {target}), app::MessageKind::Confirmation, app::mbYes | app::mbNo) !=
            app::MessageResult::Yes)
            return;
    }
    // targetFile_ is set only here, right before accept, so a rejected dialog leaves it empty.
    targetFile_ = target;
    accept();
}

void TEnDecryptDlg::WipeFields() {
    // the passwords are overwritten where they are held; the path is only emptied
    for (QLineEdit* e : {ePassword_, ePasswordConfirm_}) WipeLineEdit(e, WipeFill::Blanks);
    ClearField(eImageFile_);
}

}  // namespace sablewarden::ui
