/*
 * Runs the dialog that asks for a new password list's file, its name and its password. Run calls
 * Execute, which clears the file and name fields and the remembered replace confirmation, then
 * shows the window modally. On OK, Run gathers the answer; on both OK and Cancel it then wipes all
 * four entries. The password pair goes through app::ChangePasswordRule on every edit, and
 * EntryChange enables OK only when there is a file, a name and no mismatch. confirmedPath_ holds
 * the one path whose replacement the user accepted, so a path agreed to in btnSelectClick is not
 * asked about again in btnOKClick, and Run can report replaceConfirmed.
 */
#include "create_list_dialog.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/drives_model.h"
#include "app/password_rules.h"
#include "app/text_service.h"
#include "app/texts/shared.h"
#include "app/texts/passwords.h"
#include "secret_edit.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "ui/dialog_parts.h"

namespace sablewarden::ui {

// Index 0 is the list type; btnSelectClick forces the .swl suffix only when that filter was
// chosen.
const char* const kListFileFilter = "Passwortlisten (*.swl)|*.swl|Alle Dateien (*.*)|*.*";

TCreatePswdListDlg::TCreatePswdListDlg(app::Prompter& prompter, const app::TextService& texts, QWidget* parent)
    : QDialog(parent), prompter_(prompter), texts_(texts) {
    setObjectName(QStringLiteral("CreatePswdListDlg"));
    setMinimumWidth(440);

    pMsgHeader = makeHeaderPanel(this, "pMsgHeader", 40, true);

    ShapePanel5 = makeFramePanel(this, "ShapePanel5");
    lPassword = makeLabel(ShapePanel5, "lPassword");
    eFileName = makeEdit(ShapePanel5, "eFileName");
    btnSelect = new QPushButton(ShapePanel5);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    Label13 = makeLabel(ShapePanel5, "Label13");
    eDescription = makeEdit(ShapePanel5, "eDescription");
    Label9 = makeLabel(ShapePanel5, "Label9");
    ePassword = makePasswordEdit(ShapePanel5, "ePassword");
    Label7 = makeLabel(ShapePanel5, "Label7");
    ePasswordConfirm = makePasswordEdit(ShapePanel5, "ePasswordConfirm");
    // marks_ is created on the panel before the grid exists; addRows later puts its marks in the
    // grid beside the password rows, starting at row 2.
    marks_.create(ShapePanel5, ePassword, texts_);

    auto* grid = new QGridLayout(ShapePanel5);
    // The top margin grows with the font's line height, so the first row keeps clear of the
    // frame's caption at any font size.
    grid->setContentsMargins(12, QFontMetrics(ShapePanel5->font()).height() + 10, 12, 10);
    // lPassword labels the file field here, and LoadResources gives it the list-file caption.
    lPassword->setBuddy(eFileName);
    Label13->setBuddy(eDescription);
    grid->addWidget(lPassword, 0, 0);
    grid->addWidget(eFileName, 0, 1);
    grid->addWidget(btnSelect, 0, 2, 1, 2);
    grid->addWidget(Label13, 1, 0);
    grid->addWidget(eDescription, 1, 1, 1, 3);
    marks_.addRows(grid, 2, Label9, ePassword, Label7, ePasswordConfirm);
    grid->setColumnStretch(1, 1);

    QHBoxLayout* buttons = makeButtonRow(this, btnOK, btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pMsgHeader);
    layout->addWidget(ShapePanel5);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TCreatePswdListDlg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSelect, &QPushButton::clicked, this, &TCreatePswdListDlg::btnSelectClick);
    connect(ePassword, &QLineEdit::textChanged, this, &TCreatePswdListDlg::ePasswordChange);
    connect(ePasswordConfirm, &QLineEdit::textChanged, this, &TCreatePswdListDlg::ePasswordChange);
    connect(eFileName, &QLineEdit::textChanged, this, &TCreatePswdListDlg::EntryChange);
    connect(eDescription, &QLineEdit::textChanged, this, &TCreatePswdListDlg::EntryChange);
    // The event filter turns a focus loss of eFileName into eFileNameExit, so the path is
    // completed as soon as the user leaves the field.
    eFileName->installEventFilter(this);
    LoadResources();
    connect(&texts_, &app::TextService::languageChanged, this, &TCreatePswdListDlg::LoadResources);
}

TCreatePswdListDlg::~TCreatePswdListDlg() { WipeFields(); }

void TCreatePswdListDlg::LoadResources() {
    using namespace txt;
    setWindowTitle(texts_.text(passwords::NewListCaption));
    pMsgHeader->setCaption(texts_.text(passwords::NewListHeader));
    ShapePanel5->setCaption(texts_.text(passwords::NewListFrame));
    Label13->setText(texts_.text(passwords::ListNameLabel));
    lPassword->setText(texts_.text(passwords::ListFileLabel));
    Label9->setText(texts_.text(shared::PasswordLabel));
    Label7->setText(texts_.text(shared::ConfirmationLabel));
    btnOK->setText(texts_.text(shared::Ok));
    btnCancel->setText(texts_.text(shared::Cancel));
    btnSelect->setText(texts_.text(shared::Select));
}

bool TCreatePswdListDlg::Execute() {
    // Only the file and name fields are cleared here; the password entries are wiped by Run after
    // every showing.
    eFileName->clear();
    eDescription->clear();
    // Forgetting the confirmation means a path agreed to in an earlier run is asked about again.
    confirmedPath_.clear();
    eFileName->setFocus();
    // Sets mismatch_, the marks and the OK state from the current fields before the window
    // appears.
    ePasswordChange();
    return runModal(*this);
}

std::optional<app::NewListAnswer> TCreatePswdListDlg::Run() {
    std::optional<app::NewListAnswer> answer;
    if (Execute()) {
        app::NewListAnswer a;
        a.name = GetListName();
        a.path = GetFileName();
        a.password = TakeText(ePassword);
        // This is true only when the final path equals the confirmed one: after confirming a.swl
        // and then choosing b.swl, it is false.
        a.replaceConfirmed = !confirmedPath_.isEmpty() && a.path == confirmedPath_;
        answer = std::move(a);
    }
    // The wipe follows both OK and Cancel, after the answer has taken its values.
    WipeFields();
    return answer;
}

// Both names are returned through ownCopy, because Run overwrites the edits right after reading
// them.
QString TCreatePswdListDlg::GetListName() const { return ownCopy(eDescription->text()); }
QString TCreatePswdListDlg::GetFileName() const { return ownCopy(eFileName->text()); }

bool TCreatePswdListDlg::confirmReplace(const QString& path) {
    // A path already agreed to is accepted without a second question.
    if (path == confirmedPath_) return true;
    app::MessageRequest r;
    r.text = texts_.text(txt::shared::FileExists) + QStringLiteral("\r\n") + texts_.text(txt::shared::ReplaceIt);
    r.kind = app::MessageKind::Confirmation;
    r.buttons = app::mbYes | app::mbNo;
    // Only an explicit No refuses; any other result of the message counts as agreement and is
    // remembered.
    if (prompter_.message(r).result == app::MessageResult::No) return false;
    confirmedPath_ = path;
    return true;
}

void TCreatePswdListDlg::btnSelectClick() {
    app::FileRequest request;
    request.filter = QString::fromUtf8(kListFileFilter);
    request.filterIndex = 0;
    request.askToReplace = false;  // asked below, in the program's words
    const app::FileAnswer a = prompter_.saveFile(request);
    if (!a.ok) return;
    QString name = a.file();
    const QFileInfo info(name);
    // With the list filter, a missing or different suffix becomes .swl: "notes" gives "notes.swl"
    // and "notes.txt" gives "notes.swl". With the other filter the name stays as chosen.
    if (a.filterIndex == 0 && info.suffix().toLower() != QLatin1String("swl")) {
        const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
        name = info.dir().filePath(base + QStringLiteral(".swl"));
    }
    if (QFileInfo::exists(name) && !confirmReplace(name)) return;  // No keeps the previous path
    eFileName->setText(name);
}

void TCreatePswdListDlg::ePasswordChange() {
    const app::Secret pw = TakeText(ePassword);
    const app::Secret confirm = TakeText(ePasswordConfirm);
    app::ChangePasswordInputs in;
    in.newPassword = pw.view();
    in.confirmation = confirm.view();
    const app::ChangePasswordState s = app::ChangePasswordRule(in);
    // mismatch_ is kept for EntryChange, which the name fields also call without running the rule
    // again.
    mismatch_ = s.mismatchWarning;
    marks_.show(s.mismatchWarning, s.qualityVisible, s.qualityColour);
    EntryChange();
}

void TCreatePswdListDlg::EntryChange() {
    // Within the password pair, only the rule's mismatch flag counts; an empty file name or an
    // empty list name alone disables OK.
    btnOK->setEnabled(!eFileName->text().isEmpty() && !eDescription->text().isEmpty() && !mismatch_);
}

void TCreatePswdListDlg::eFileNameExit() {
    QString t = eFileName->text();
    if (t.isEmpty()) return;
    QFileInfo info(t);
    // A relative path is made absolute against the current directory, and a name without a suffix
    // gets .swl. "list" becomes an absolute ".../list.swl", while "list.txt" keeps its suffix.
    t = info.absoluteFilePath();
    if (info.suffix().isEmpty()) t += QStringLiteral(".swl");
    // The text is set only when it differs, so an unchanged path causes no textChanged signal.
    if (t != eFileName->text()) eFileName->setText(t);
}

void TCreatePswdListDlg::btnOKClick() {
    // The path is completed first, so the checks below see the same path the field shows
    // afterwards.
    eFileNameExit();
    // The completion may have changed the text and rerun EntryChange; a disabled OK now means the
    // inputs no longer qualify.
    if (!btnOK->isEnabled()) return;
    // A typed or completed path is asked about like a chosen one.
    const QString path = eFileName->text();
    // A list cannot be made in a folder that is not there: the user is told which one, and
    // what was typed stays for another place.
    const QFileInfo info(path);
    if (!info.dir().exists()) {
        app::MessageRequest r;
        r.text = app::FormatText(texts_.text(txt::passwords::ListFolderMissing), {info.absolutePath()});
        r.kind = app::MessageKind::Error;
        r.buttons = app::mbOK;
        prompter_.message(r);
        eFileName->setFocus();
        return;
    }
    // A refused replacement keeps the dialog open with focus on the path.
    if (QFileInfo::exists(path) && !confirmReplace(path)) {
        eFileName->setFocus();
        return;
    }
    accept();
}

bool TCreatePswdListDlg::eventFilter(QObject* watched, QEvent* event) {
    // Only a focus loss of eFileName is handled; every event still goes on to the base filter.
    if (watched == eFileName && event->type() == QEvent::FocusOut) eFileNameExit();
    return QDialog::eventFilter(watched, event);
}

void TCreatePswdListDlg::WipeFields() {
    // All four entries are overwritten with random characters, including the file and name, which
    // hold no password.
    for (QLineEdit* e : {eFileName, ePassword, ePasswordConfirm, eDescription}) WipeLineEdit(e, WipeFill::Random);
}

}  // namespace sablewarden::ui
