/*
 * Provides two dialogs and a factory that builds each on first use. TCertificateDlg asks for the
 * path of a certificate copy, always with the .swc suffix, plus a password and its confirmation,
 * and optionally a key password pair. CheckInput enables OK only when the shown pairs match and
 * are non-empty and a path is given. TCreateDlg shows a certificate's name, id, kind and image
 * path. Depending on the KeyTask, it lets the user toggle the extra password, set a new one, and
 * pick a key file and an image file. WidgetCertificateDialogs runs a dialog, reads its results,
 * then calls WipeFields so passwords are overwritten and paths emptied before the next use.
 */
#include "ui/certificate_dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/drives_model.h"
#include "app/prompter.h"
#include "app/text_service.h"
#include "app/texts/shared.h"
#include "app/texts/keys.h"
#include "common/helpers.h"
#include "ui/dialog_parts.h"
#include "ui/secret_edit.h"
#include "ui/page_parts.h"
#include "uikit/hint_dialogs.h"

namespace sablewarden::ui {

namespace {

template <class W>
W* named(W* w, const char* name) {
    // Returns the same widget, so creating and naming fit in one expression.
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The mark that a password and its confirmation differ.
QLabel* mismatchMark(QWidget* parent, const char* name) {
    // Shows the warning sign U+26A0; CheckInput shows or hides it.
    return named(new QLabel(QStringLiteral("\u26A0"), parent), name);
}

// The square that shows a password's quality colour.
QLabel* qualityMark(QWidget* parent, const char* name) {
    QLabel* mark = named(new QLabel(parent), name);
    // A fixed 14 by 14 square; CheckInput sets its colour through a style sheet.
    mark->setFixedSize(14, 14);
    return mark;
}

// Resolves a relative path against the current directory and replaces only the last suffix with
// .swc. For example, "cert.txt" in /home/u becomes "/home/u/cert.swc", "a.tar.gz" becomes
// ".../a.tar.swc", and empty text stays empty.
QString withSwc(const QString& path) {
    if (path.isEmpty()) return path;
    const QFileInfo fi(QDir::current().absoluteFilePath(path));
    return fi.absolutePath() + u'/' + fi.completeBaseName() + QStringLiteral(".swc");
}

// Overwrites a text that lives in writable memory (a text made from a literal does not).
void wipeText(QString& text) {
    // Overwrites only when the string holds mutable data; it is cleared in every case.
    if (!text.isEmpty() && text.data_ptr().isMutable()) WipeString(text, WipeFill::Blanks);
    text.clear();
}

// Does nothing without a prompter; otherwise it sends an error message with an OK button only.
void showError(app::Prompter* p, const QString& text, const QString& header = {}) {
    if (!p) return;
    app::MessageRequest r;
    r.text = text;
    r.header = header;
    r.kind = app::MessageKind::Error;
    r.buttons = app::mbOK;
    p->message(r);
}

}  // namespace

// ---- TCertificateDlg ----

TCertificateDlg::TCertificateDlg(app::Prompter* prompter, const app::TextService& texts, QWidget* parent)
    : QDialog(parent), prompter_(prompter), texts_(texts) {
    setObjectName(QStringLiteral("CertificateDlg"));
    auto* v = new QVBoxLayout(this);
    pMsgHeader = named(new QLabel(this), "pMsgHeader");
    pMsgHeader->setWordWrap(true);
    v->addWidget(pMsgHeader);

    pCertificate = named(new QGroupBox(this), "pCertificate");
    auto* g = new QGridLayout(pCertificate);
    eCertificateCopy = named(new QLineEdit(pCertificate), "eCertificateCopy");
    btnSaveCertificate = named(new QPushButton(pCertificate), "btnSaveCertificate");
    Label9 = named(new QLabel(pCertificate), "Label9");
    Label7 = named(new QLabel(pCertificate), "Label7");
    ePassword = makePasswordEdit(pCertificate, "ePassword");
    ePasswordConfirm = makePasswordEdit(pCertificate, "ePasswordConfirm");
    iWarning1 = mismatchMark(pCertificate, "iWarning1");
    pShortWarning1 = qualityMark(pCertificate, "pShortWarning1");
    // the copy's location beside its field
    Label1 = named(new QLabel(pCertificate), "Label1");
    Label1->setBuddy(eCertificateCopy);
    g->addWidget(Label1, 0, 0);
    g->addWidget(eCertificateCopy, 0, 1);
    g->addWidget(btnSaveCertificate, 0, 2);
    // The rows given to addPasswordRows start at row 1. The quality mark goes to column 2 of row 1
    // and the mismatch mark to column 2 of row 2.
    addPasswordRows(g, 1, Label9, ePassword, Label7, ePasswordConfirm);
    g->addWidget(pShortWarning1, 1, 2);
    g->addWidget(iWarning1, 2, 2);
    v->addWidget(pCertificate);

    pKeyPassword = named(new QGroupBox(this), "pKeyPassword");
    auto* k = new QGridLayout(pKeyPassword);
    Label2 = named(new QLabel(pKeyPassword), "Label2");
    Label3 = named(new QLabel(pKeyPassword), "Label3");
    eKeyPassword = makePasswordEdit(pKeyPassword, "eKeyPassword");
    eKeyPasswordConfirm = makePasswordEdit(pKeyPassword, "eKeyPasswordConfirm");
    iWarning2 = mismatchMark(pKeyPassword, "iWarning2");
    pShortWarning2 = qualityMark(pKeyPassword, "pShortWarning2");
    // The key pair starts at row 0 of its own group, with the same layout of marks beside it.
    addPasswordRows(k, 0, Label2, eKeyPassword, Label3, eKeyPasswordConfirm);
    k->addWidget(pShortWarning2, 0, 2);
    k->addWidget(iWarning2, 1, 2);
    v->addWidget(pKeyPassword);

    v->addLayout(makeButtonRow(this, btnOK, btnCancel));

    for (QLineEdit* e : {eCertificateCopy, ePassword, ePasswordConfirm, eKeyPassword, eKeyPasswordConfirm})
        connect(e, &QLineEdit::textChanged, this, [this] { CheckInput(); });
    // When the user leaves the path field, the typed name is normalised to an absolute .swc path.
    connect(eCertificateCopy, &QLineEdit::editingFinished, this, [this] { eCertificateCopyExit(); });
    connect(btnSaveCertificate, &QPushButton::clicked, this, [this] { btnSaveCertificateClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    LoadResources();
    connect(&texts_, &app::TextService::languageChanged, this, &TCertificateDlg::LoadResources);
}

void TCertificateDlg::LoadResources() {
    setWindowTitle(texts_.text(txt::keys::CertificateDlgCaption));
    pMsgHeader->setText(texts_.text(txt::keys::CertificateDlgHeader));
    pCertificate->setTitle(texts_.text(txt::keys::CertificateFrame));
    pKeyPassword->setTitle(texts_.text(txt::keys::KeyPasswordFrame));
    Label1->setText(texts_.text(txt::keys::LocationLabel));
    Label9->setText(texts_.text(txt::shared::PasswordLabel));
    Label7->setText(texts_.text(txt::shared::ConfirmationLabel));
    Label2->setText(texts_.text(txt::shared::PasswordLabel));
    Label3->setText(texts_.text(txt::shared::ConfirmationLabel));
    btnOK->setText(texts_.text(txt::shared::Ok));
    btnCancel->setText(texts_.text(txt::shared::Cancel));
    btnSaveCertificate->setText(texts_.text(txt::shared::Select));
}

bool TCertificateDlg::Execute(bool withKeyPassword) {
    pKeyPassword->setVisible(withKeyPassword);
    adjustSize();
    // The width is at least 420. The height is at least 443 with the key password group or 307
    // without it, or the size hint when that is larger.
    resize(std::max(width(), 420), std::max(sizeHint().height(), withKeyPassword ? 443 : 307));
    CheckInput();
    return runModal(*this);
}

// Uses isHidden rather than isVisible, so it still reflects Execute's choice after exec has
// returned and the dialog is closed.
bool TCertificateDlg::keyPasswordShown() const { return !pKeyPassword->isHidden(); }

void TCertificateDlg::CheckInput() {
    // Empty counts as a mismatch, so an empty password can never enable OK.
    const bool copyMismatch = ePassword->text().isEmpty() || ePassword->text() != ePasswordConfirm->text();
    const bool keyMismatch = eKeyPassword->text().isEmpty() || eKeyPassword->text() != eKeyPasswordConfirm->text();
    iWarning1->setVisible(copyMismatch);
    iWarning2->setVisible(keyMismatch);
    // the quality of each first entry as a coloured mark
    for (auto [edit, mark] : {std::pair{ePassword, pShortWarning1}, {eKeyPassword, pShortWarning2}}) {
        const app::Secret text = TakeText(edit);
        // The quality mark is hidden while its first entry is empty. Its colour comes from
        // PasswordQualityColor applied to the entry's text.
        mark->setVisible(!text.empty());
        mark->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;")
                                .arg(ColourOf(common::PasswordQualityColor(text.view())).name()));
    }
    // The key pair counts only while its group is shown. For example, with withKeyPassword false
    // and empty key fields, OK needs only matching non-empty copy passwords and a path.
    btnOK->setEnabled(!copyMismatch && (!keyMismatch || !keyPasswordShown()) && !eCertificateCopy->text().isEmpty());
}

void TCertificateDlg::btnSaveCertificateClick() {
    if (!prompter_) return;
    app::FileRequest r;
    r.filter = texts_.text(txt::keys::CertificateFilter);
    r.askToReplace = false;  // an existing copy is refused below, in the program's words
    app::FileAnswer a = prompter_->saveFile(r);
    if (!a.ok) return;
    // The chosen name goes into the field as it is: a path is no secret, and the field
    // shares the name's buffer, so overwriting the name would overwrite the field's text.
    const QString name = withSwc(a.file());
    // An existing file is refused with an error rather than replaced, and the field keeps its
    // previous text.
    if (QFileInfo::exists(name))
        showError(prompter_, app::FormatText(texts_.text(txt::keys::CertificateFileExists), {name}),
                  texts_.text(txt::shared::FileExistsHeader));
    else eCertificateCopy->setText(name);
}

void TCertificateDlg::eCertificateCopyExit() {
    const QString t = eCertificateCopy->text();
    // Rewrites the field only when normalising changes the text. For example, "backup" becomes
    // "<cwd>/backup.swc", and empty text is left alone.
    if (!t.isEmpty() && t != withSwc(t)) eCertificateCopy->setText(withSwc(t));
}

void TCertificateDlg::btnOKClick() {
    // Normalises first, so the existence check tests the exact name that copyPath will return.
    eCertificateCopyExit();
    if (QFileInfo::exists(eCertificateCopy->text())) {
        showError(prompter_, app::FormatText(texts_.text(txt::keys::CertificateFileExists), {eCertificateCopy->text()}),
                  texts_.text(txt::shared::FileExistsHeader));
        // On an existing file the dialog stays open with the name selected and focused for
        // editing.
        eCertificateCopy->selectAll();
        eCertificateCopy->setFocus();
        return;
    }
    accept();
}

void TCertificateDlg::setCopyFields(const QString& copyPath, std::string_view copyPassword) {
    // Anything left from an earlier use is wiped before the new values are set.
    WipeFields();
    eCertificateCopy->setText(QString(copyPath.constData(), copyPath.size()));  // its own buffer: wiped later
    const QString pw = QString::fromUtf8(copyPassword.data(), qsizetype(copyPassword.size()));
    // The same text is written to both entries, so the pair starts matched.
    ePassword->setText(pw);
    ePasswordConfirm->setText(pw);  // the entries share this one buffer; WipeFields overwrites it
}

QString TCertificateDlg::copyPath() const { return eCertificateCopy->text(); }
// Returns the first entries only; CheckInput has already required each to equal its confirmation
// before OK could be clicked.
app::Secret TCertificateDlg::copyPassword() const { return TakeText(ePassword); }
app::Secret TCertificateDlg::keyPassword() const { return TakeText(eKeyPassword); }

void TCertificateDlg::WipeKeyPassword() {
    // Both key entries are overwritten with random fill.
    WipeLineEdit(eKeyPassword, WipeFill::Random);
    WipeLineEdit(eKeyPasswordConfirm, WipeFill::Random);
}

void TCertificateDlg::WipeFields() {
    // The copy's path is emptied, never overwritten in place: the caller's copy of it shares
    // the field's buffer and is still to be used.
    ClearField(eCertificateCopy);
    WipeLineEdit(ePassword, WipeFill::Random);
    WipeLineEdit(ePasswordConfirm, WipeFill::Random);
    WipeKeyPassword();
}

// ---- TCreateDlg ----

TCreateDlg::TCreateDlg(app::Prompter* prompter, const app::TextService& texts, QWidget* parent)
    : QDialog(parent), prompter_(prompter), texts_(texts) {
    setObjectName(QStringLiteral("CreateDlg"));
    auto* v = new QVBoxLayout(this);
    lCreate = named(new QLabel(this), "lCreate");
    lCreate->setWordWrap(true);
    v->addWidget(lCreate);
    auto* info = named(new QWidget(this), "pInfoPanel");
    auto* g = new QGridLayout(info);
    Label2 = named(new QLabel(info), "Label2");
    Label3 = named(new QLabel(info), "Label3");
    Label4 = named(new QLabel(info), "Label4");
    Label1 = named(new QLabel(info), "Label1");
    pName = named(new QLabel(info), "pName");
    pID = named(new QLabel(info), "pID");
    pType = named(new QLabel(info), "pType");
    pImage = named(new QLabel(info), "pImage");
    int row = 0;
    // Each caption is the buddy of its value label and takes one grid row, in the order name, id,
    // type, image.
    for (auto [l, value] : {std::pair{Label2, pName}, {Label3, pID}, {Label4, pType}, {Label1, pImage}}) {
        l->setBuddy(value);
        g->addWidget(l, row, 0);
        g->addWidget(value, row++, 1);
    }
    v->addWidget(info);

    pCertExtra = named(new QWidget(this), "pCertExtra");
    auto* ce = new QHBoxLayout(pCertExtra);
    cbExtraPassword = named(new QCheckBox(pCertExtra), "cbExtraPassword");
    btnChangeKey = named(new QPushButton(pCertExtra), "btnChangeKey");
    ce->addWidget(cbExtraPassword, 1);
    ce->addWidget(btnChangeKey);
    v->addWidget(pCertExtra);

    pKeyExtra = named(new QWidget(this), "pKeyExtra");
    auto* ke = new QHBoxLayout(pKeyExtra);
    Label16 = named(new QLabel(pKeyExtra), "Label16");
    eKeyPath = named(new QLineEdit(pKeyExtra), "eKeyPath");
    btnSelect = named(new QPushButton(pKeyExtra), "btnSelect");
    Label16->setBuddy(eKeyPath);
    ke->addWidget(Label16);
    ke->addWidget(eKeyPath, 1);
    ke->addWidget(btnSelect);
    v->addWidget(pKeyExtra);

    pImagePath = named(new QWidget(this), "pImagePath");
    auto* ie = new QHBoxLayout(pImagePath);
    lImagePath = named(new QLabel(pImagePath), "lImagePath");
    eImagePath = named(new QLineEdit(pImagePath), "eImagePath");
    btnSelectImage = named(new QPushButton(pImagePath), "btnSelectImage");
    lImagePath->setBuddy(eImagePath);
    ie->addWidget(lImagePath);
    ie->addWidget(eImagePath, 1);
    ie->addWidget(btnSelectImage);
    v->addWidget(pImagePath);

    v->addLayout(makeButtonRow(this, btnOK, btnCancel));

    connect(cbExtraPassword, &QCheckBox::toggled, this, [this] { cbExtraPasswordClick(); });
    // Both path edits route through cbExtraPasswordClick, which ends in CheckInput, so any change
    // rechecks OK.
    connect(eKeyPath, &QLineEdit::textChanged, this, [this] { cbExtraPasswordClick(); });
    connect(eImagePath, &QLineEdit::textChanged, this, [this] { cbExtraPasswordClick(); });
    for (QLineEdit* e : {eKeyPath, eImagePath}) page_parts::absolutePathOnExit(e);
    connect(btnChangeKey, &QPushButton::clicked, this, [this] { btnChangeKeyClick(); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
    connect(btnSelectImage, &QPushButton::clicked, this, [this] { btnSelectImageClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    LoadResources();
    connect(&texts_, &app::TextService::languageChanged, this, &TCreateDlg::LoadResources);
}

void TCreateDlg::LoadResources() {
    setWindowTitle(texts_.text(txt::keys::CreateDlgCaption));
    Label2->setText(texts_.text(txt::shared::NameLabel));
    Label3->setText(texts_.text(txt::keys::IdLabel));
    Label4->setText(texts_.text(txt::shared::TypeLabel));
    Label1->setText(texts_.text(txt::keys::ImageLabel));
    Label16->setText(texts_.text(txt::shared::KeyFileLabel));
    lImagePath->setText(texts_.text(txt::shared::ImageFileLabel));
    cbExtraPassword->setText(texts_.text(txt::shared::ExtraPassword));
    btnOK->setText(texts_.text(txt::shared::Ok));
    btnCancel->setText(texts_.text(txt::shared::Cancel));
    btnSelectImage->setText(texts_.text(txt::shared::Select));
    btnSelect->setText(texts_.text(txt::shared::Select));
    btnChangeKey->setText(texts_.text(txt::keys::ChangeKeyButton));
}

bool TCreateDlg::Execute(app::KeyTask task, app::TMainCertificate& certificate, const QString& headline) {
    task_ = task;
    certificate_ = &certificate;
    // The headline is appended after " - " only when it is non-empty.
    setWindowTitle(texts_.text(txt::keys::CreateDlgCaption) + (headline.isEmpty() ? QString() : QStringLiteral(" - ") + headline));
    // The "%s" in CreateWhat is replaced by the task's object word: certificate for
    // CertificateAgain, key file for KeyFileAgain, and second key file otherwise.
    lCreate->setText(texts_.text(txt::keys::CreateWhat).replace(QStringLiteral("%s"), texts_.text(task == app::KeyTask::CertificateAgain ? txt::keys::WhatCertificate : task == app::KeyTask::KeyFileAgain ? txt::keys::WhatKeyFile : txt::keys::WhatSecondKeyFile)));
    // The panels depend on the task. CertificateAgain shows only the extra password row,
    // KeyFileAgain only the key path, and SecondKeyFile all three panels.
    pCertExtra->setVisible(task != app::KeyTask::KeyFileAgain);
    pKeyExtra->setVisible(task != app::KeyTask::CertificateAgain);
    pImagePath->setVisible(task == app::KeyTask::SecondKeyFile);
    pName->setText(QString::fromStdString(certificate.name));
    pID->setText(QString::fromStdString(common::GuidToText(certificate.guid)));
    pImage->setText(QString::fromStdString(certificate.imagePath));
    // Only a second key file starts with the certificate's image path in the editable field.
    if (task == app::KeyTask::SecondKeyFile) eImagePath->setText(QString::fromStdString(certificate.imagePath));
    {
        // Signals are blocked so that setting the box from the flags does not run
        // cbExtraPasswordClick, which for SecondKeyFile would rewrite the flags.
        const QSignalBlocker block(cbExtraPassword);
        cbExtraPassword->setChecked(certificate.flags & app::cfKeyPassword);
    }
    // ShowKind and CheckInput depend on certificate_ and task_, so they can run only after both
    // are set above.
    ShowKind();
    CheckInput();
    btnCancel->setFocus();
    const bool ok = runModal(*this);
    // The edited image path is written back only on OK and only for SecondKeyFile.
    if (ok && task_ == app::KeyTask::SecondKeyFile) certificate.imagePath = eImagePath->text().toStdString();
    // exactly one of cfKey and cfKeyPassword, whatever the box says
    if (ok && (task_ != app::KeyTask::KeyFileAgain)) app::ApplyExtraPasswordChoice(certificate, cbExtraPassword->isChecked());
    return ok;
}

void TCreateDlg::ShowKind() {
    if (!certificate_) return;
    // The kind text comes from the flags: cfPortable picks the portable label and otherwise the
    // key label, with a prefix added when cfKeyPassword is set.
    QString t = (certificate_->flags & app::cfPortable) ? QStringLiteral("PAI-Zertifikat")
                                                         : QStringLiteral("Schlüsselzertifikat");
    if (certificate_->flags & app::cfKeyPassword) t = QStringLiteral("Passwortgeschütztes ") + t;
    pType->setText(t);
}

void TCreateDlg::CheckInput() {
    if (!certificate_) return;
    bool complete = true;
    if (task_ != app::KeyTask::KeyFileAgain) {
        btnChangeKey->setEnabled(cbExtraPassword->isChecked());
        // With the box checked, OK also needs a new password, which is set only through
        // btnChangeKeyClick into certificate_->password.
        complete = !cbExtraPassword->isChecked() || !certificate_->password.empty();
    }
    // Key file tasks need a key path, and SecondKeyFile also needs an image path.
    if (task_ != app::KeyTask::CertificateAgain) complete = complete && !eKeyPath->text().isEmpty();
    if (task_ == app::KeyTask::SecondKeyFile) complete = complete && !eImagePath->text().isEmpty();
    btnOK->setEnabled(complete);
}

void TCreateDlg::cbExtraPasswordClick() {
    // Only SecondKeyFile changes the flags while the dialog is open. The other tasks apply the
    // choice through ApplyExtraPasswordChoice after OK.
    if (certificate_ && task_ == app::KeyTask::SecondKeyFile) {
        // the kind word follows the box at once, always with exactly one of the two bits
        if (cbExtraPassword->isChecked())
            certificate_->flags = uint16_t((certificate_->flags & ~app::cfKey) | app::cfKeyPassword);
        else
            certificate_->flags = uint16_t((certificate_->flags & ~app::cfKeyPassword) | app::cfKey);
        ShowKind();
    }
    CheckInput();
}

void TCreateDlg::btnChangeKeyClick() {
    if (!prompter_ || !certificate_) return;
    // On success the new password is moved into the certificate. Both answers are wiped afterwards
    // either way, and the recheck may now enable OK.
    app::ChangePasswordAnswer a = prompter_->changePassword({false, false, QString()});
    if (a.ok) certificate_->password = std::move(a.newPassword);
    a.oldPassword.wipe();
    a.newPassword.wipe();
    CheckInput();
}

void TCreateDlg::btnSelectClick() {
    if (!prompter_) return;
    app::FileRequest r;
    r.title = texts_.text(txt::keys::SaveKeyFileTitle);
    r.filter = texts_.text(txt::keys::KeyFileFilter);
    r.filterIndex = 0;
    r.askToReplace = false;  // a key is added to an existing file, after the program's own question
    app::FileAnswer a = prompter_->saveFile(r);
    if (!a.ok) return;
    QString name = a.file();  // a path, no secret: it goes into the field as it is
    // With filter index 1 the name is forced to the .swk suffix unless it already has it, compared
    // case-insensitively. For example, "/k/key.bin" becomes "/k/key.swk" and "/k/KEY.SWK" stays as
    // it is. Index 0 keeps the name unchanged.
    if (a.filterIndex == 1 && QFileInfo(name).suffix().toLower() != QLatin1String("swk")) {
        const QFileInfo fi(name);
        name = fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".swk");
    }
    eKeyPath->setText(name);
}

void TCreateDlg::btnSelectImageClick() {
    if (!prompter_) return;
    app::FileRequest r;
    r.title = texts_.text(txt::shared::SelectImageTitle);
    r.filter = texts_.text(txt::shared::ImageFilter);
    app::FileAnswer a = prompter_->openFile(r);
    // Cancelling the file prompt leaves the field unchanged.
    if (a.ok) eImagePath->setText(a.file());
}

void TCreateDlg::btnOKClick() {
    // For SecondKeyFile the image must exist. Otherwise an error naming the path, put in place of
    // "%s", is shown and the dialog stays open.
    if (task_ == app::KeyTask::SecondKeyFile && !QFileInfo::exists(eImagePath->text())) {
        showError(prompter_, texts_.text(txt::shared::FileNotFound).replace(QStringLiteral("%s"), eImagePath->text()));
        return;
    }
    accept();
}

QString TCreateDlg::keyPath() const { return eKeyPath->text(); }
QString TCreateDlg::imagePath() const { return eImagePath->text(); }

void TCreateDlg::WipeFields() {
    // Each label is cleared before its copied text is wiped, so the label no longer shares that
    // text when the copy is overwritten.
    for (QLabel* l : {pName, pID, pType, pImage}) {
        QString t = l->text();
        l->clear();
        wipeText(t);
    }
    // paths are emptied, never overwritten in place: the caller's copies share their buffers
    ClearField(eKeyPath);
    ClearField(eImagePath);
    // Dropping the pointer keeps the dialog from holding on to the caller's certificate. It also
    // makes ShowKind and CheckInput return early until the next Execute.
    certificate_ = nullptr;
}

// ---- the seam ----

WidgetCertificateDialogs::WidgetCertificateDialogs(app::Prompter* prompter, const app::TextService& texts)
    : prompter_(prompter), texts_(texts) {}

WidgetCertificateDialogs::~WidgetCertificateDialogs() = default;

TCertificateDlg& WidgetCertificateDialogs::certificate() {
    // Built with no parent on the first request and reused for every later call.
    if (!certificate_) certificate_ = std::make_unique<TCertificateDlg>(prompter_, texts_);
    return *certificate_;
}

TCreateDlg& WidgetCertificateDialogs::create() {
    if (!create_) create_ = std::make_unique<TCreateDlg>(prompter_, texts_);
    return *create_;
}

std::optional<app::CertificateCopyInput> WidgetCertificateDialogs::certificateDialog(bool withKeyPassword) {
    TCertificateDlg& d = certificate();
    // On Cancel the fields are still wiped, and no input is returned.
    if (!d.Execute(withKeyPassword)) {
        d.WipeFields();
        return std::nullopt;
    }
    app::CertificateCopyInput in;
    in.copyPath = d.copyPath();
    in.copyPassword = d.copyPassword();
    // The key password is read only when its group was shown; otherwise the field in the result is
    // left as default-constructed.
    if (d.keyPasswordShown()) in.keyPassword = d.keyPassword();
    // Wiped only after every value has been read out into the result.
    d.WipeFields();
    return in;
}

std::optional<app::CreateDialogAnswer> WidgetCertificateDialogs::createDialog(app::KeyTask task,
                                                                              app::TMainCertificate& certificate) {
    // the headline of the key tab's task that asks
    const int headlineId = task == app::KeyTask::CertificateAgain ? txt::keys::CertificateAgainHeadline
                           : task == app::KeyTask::KeyFileAgain   ? txt::keys::KeyFileAgainHeadline
                                                                  : txt::keys::SecondKeyFileHeadline;
    const QString headline = texts_.text(headlineId);
    TCreateDlg& d = create();
    std::optional<app::CreateDialogAnswer> answer;
    // An answer is built only on OK, but the fields are wiped after reading on both outcomes.
    if (d.Execute(task, certificate, headline)) answer = app::CreateDialogAnswer{d.keyPath(), d.imagePath()};
    d.WipeFields();
    return answer;
}

bool WidgetCertificateDialogs::duplicateHint() {
    uikit::TKeyMsg hint;
    return hint.Execute(3);  // the hint on duplicate keys
}

}  // namespace sablewarden::ui
