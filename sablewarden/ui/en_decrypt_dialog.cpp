#include "ui/en_decrypt_dialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/create_model.h"
#include "app/creation_road.h"
#include "app/image_operations.h"
#include "app/text_service.h"
#include "app/texts/shared.h"
#include "app/texts/create.h"
#include "uikit/dialog_test_hook.h"

namespace sablewarden::ui {
namespace {

QString fill(QString format, const QString& a) {
    const int at = format.indexOf(QStringLiteral("%s"));
    if (at >= 0) format.replace(at, 2, a);
    return format;
}

void wipe(QLineEdit* e) {
    e->setText(QString(e->text().size(), QChar(u' ')));
    e->clear();
}

}  // namespace

TEnDecryptDlg::TEnDecryptDlg(app::Prompter& prompter, const app::TextService& texts, QWidget* parent)
    : QDialog(parent), prompter_(prompter), texts_(texts) {
    setObjectName(QStringLiteral("TEnDecryptDlg"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    eImageFile_ = new QLineEdit(this);
    eImageFile_->setObjectName(QStringLiteral("eImageFile"));
    btnSelectImage_ = new QPushButton(this);
    btnSelectImage_->setObjectName(QStringLiteral("btnSelectImage"));
    auto* row = new QHBoxLayout;
    row->addWidget(eImageFile_, 1);
    row->addWidget(btnSelectImage_);
    form->addRow(QString(), row);
    ePassword_ = new QLineEdit(this);
    ePassword_->setObjectName(QStringLiteral("ePassword"));
    ePasswordConfirm_ = new QLineEdit(this);
    ePasswordConfirm_->setObjectName(QStringLiteral("ePasswordConfirm"));
    for (QLineEdit* e : {ePassword_, ePasswordConfirm_}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(60);
    }
    form->addRow(QString(), ePassword_);
    form->addRow(QString(), ePasswordConfirm_);
    iWarning1_ = new QLabel(QStringLiteral("!"), this);
    iWarning1_->setObjectName(QStringLiteral("iWarning1"));
    form->addRow(QString(), iWarning1_);
    cbEncryption_ = new QComboBox(this);
    cbEncryption_->setObjectName(QStringLiteral("cbEncryption"));
    form->addRow(QString(), cbEncryption_);
    v->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK_ = new QPushButton(this);
    btnOK_->setObjectName(QStringLiteral("btnOK"));
    btnCancel_ = new QPushButton(this);
    btnCancel_->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnOK_);
    buttons->addWidget(btnCancel_);
    v->addLayout(buttons);
    for (QLineEdit* e : {eImageFile_, ePassword_, ePasswordConfirm_}) connect(e, &QLineEdit::textChanged, this, &TEnDecryptDlg::Change);
    connect(cbEncryption_, &QComboBox::currentIndexChanged, this, &TEnDecryptDlg::Change);
    connect(btnOK_, &QPushButton::clicked, this, &TEnDecryptDlg::btnOKClick);
    connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSelectImage_, &QPushButton::clicked, this, [this] {
        app::FileRequest r;
        r.filter = text_(txt::shared::ImageFilter);
        const app::FileAnswer a = prompter_.openFile(r);
        if (a.ok) eImageFile_->setText(a.file());
    });
    LoadResources();
    connect(&texts_, &app::TextService::languageChanged, this, &TEnDecryptDlg::LoadResources);
}

void TEnDecryptDlg::LoadResources() {
    using namespace txt;
    setWindowTitle(text_(create::EncryptOrDecryptImage));
    const int keep = cbEncryption_->currentIndex();
    cbEncryption_->clear();
    cbEncryption_->addItems(text_(create::EncryptionChoices).split(u'\n'));
    cbEncryption_->setCurrentIndex(keep);
    btnOK_->setText(text_(encrypt_ ? create::EncryptButton : create::DecryptButton));
    btnCancel_->setText(text_(shared::Cancel));
    btnSelectImage_->setText(text_(shared::Select));
}

bool TEnDecryptDlg::Execute(bool encrypt) {
    encrypt_ = encrypt;
    btnOK_->setText(text_(encrypt ? txt::create::EncryptButton : txt::create::DecryptButton));
    cbEncryption_->setCurrentIndex(std::min(4, cbEncryption_->count() - 1));
    cbEncryption_->setVisible(encrypt);
    ePasswordConfirm_->setVisible(encrypt);
    for (QLineEdit* e : {eImageFile_, ePassword_, ePasswordConfirm_}) e->clear();
    targetFile_.clear();
    eImageFile_->setFocus();
    Change();
    if (uikit::DialogTestHook::active()) QTimer::singleShot(0, this, [this] { uikit::DialogTestHook::runFor(*this); });
    return exec() == QDialog::Accepted;
}

QString TEnDecryptDlg::imageFile() const { return eImageFile_->text(); }
std::string TEnDecryptDlg::password() const { return ePassword_->text().toStdString(); }
int TEnDecryptDlg::algorithmItem() const { return encrypt_ ? std::max(0, cbEncryption_->currentIndex()) : 0; }

bool TEnDecryptDlg::CheckInput() const {
    if (!QFileInfo(eImageFile_->text()).isFile()) return false;
    if (!encrypt_) return !ePassword_->text().isEmpty();
    if (cbEncryption_->currentIndex() <= 0) return true;  // no algorithm: no password
    return ePassword_->text() == ePasswordConfirm_->text() &&
           app::checkImagePassword(ePassword_->text().toStdString()) == app::PasswordProblem::None;
}

void TEnDecryptDlg::Change() {
    iWarning1_->setVisible(encrypt_ && cbEncryption_->currentIndex() > 0 &&
                           (ePassword_->text() != ePasswordConfirm_->text() ||
                            app::checkImagePassword(ePassword_->text().toStdString()) != app::PasswordProblem::None));
    btnOK_->setEnabled(CheckInput());
}

void TEnDecryptDlg::btnOKClick() {
    if (!CheckInput()) return;
    app::FileRequest r;
    r.title = text_(encrypt_ ? txt::create::SaveEncryptedImageTitle : txt::create::SaveDecryptedImageTitle);
    r.filter = text_(txt::shared::ImageFilter);
    r.fileName = eImageFile_->text();
    const app::FileAnswer a = prompter_.saveFile(r);
    if (!a.ok) return;
    QString target = a.file();
    // filter entry 1 images, 2 ISO images: the extension follows the entry
    const QString want = a.filterIndex == 1 ? QStringLiteral("iso") : QStringLiteral("img");
    if (QFileInfo(target).suffix().compare(want, Qt::CaseInsensitive) != 0 &&
        !app::ImageOperations::sameImage(target, eImageFile_->text()))
        target = QFileInfo(target).path() + u'/' + QFileInfo(target).completeBaseName() + u'.' + want;
    if (app::ImageOperations::sameImage(target, eImageFile_->text())) {
        if (prompter_.messageBox(fill(text_(app::kTextInPlace), target), app::MessageKind::Confirmation,
                                 app::mbYes | app::mbNo) != app::MessageResult::Yes)
            return;
    } else if (QFileInfo::exists(target)) {
        if (prompter_.messageBox(fill(text_(txt::shared::ReplaceNamedFile), target), app::MessageKind::Confirmation, app::mbYes | app::mbNo) !=
            app::MessageResult::Yes)
            return;
    }
    targetFile_ = target;
    accept();
}

void TEnDecryptDlg::WipeFields() {
    for (QLineEdit* e : {eImageFile_, ePassword_, ePasswordConfirm_}) wipe(e);
}

}  // namespace sablewarden::ui
