/*
 * Builds and runs the modal editor for one auto-mount entry: an editable image list whose
 * certificate items carry their file name under kCertificateRole, a drive-letter list, CD-ROM and
 * at-start boxes, and a start-program list built from the Apps folder. Execute fills the lists and
 * loads either the entry or the defaults for a new one. It then runs the dialog and, on
 * acceptance, writes the controls back through takeResult. btnOKClick decides whether the dialog
 * may close. algorithm_ and resolvedImage_ are shared by resolveAlgorithm, btnOKClick and
 * takeResult, so a path already resolved is not asked about again.
 */
#include "ui/admin_drive_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/disk_library.h"
#include "app/drives_model.h"
#include "app/prompter.h"
#include "app/texts/automount.h"
#include "app/texts/drives.h"
#include "app/texts/frame.h"
#include "app/texts/shared.h"
#include "core/file_io.h"
#include "platform/desktop_entry.h"
#include "uikit/gradient_panel.h"
#include "uikit/shape_panel.h"
#include "ui/dialog_parts.h"

namespace sablewarden::ui {

namespace {

// A plain path item added while editing has no data under this role, so isValid() on it is what
// separates certificates from paths.
constexpr int kCertificateRole = Qt::UserRole + 1;  // the certificate's file name

}  // namespace

TAdminDriveDlg::TAdminDriveDlg(const AutoMountDialogHost& host, QWidget* parent) : QDialog(parent), host_(host) {
    setObjectName(QStringLiteral("AdminDriveDlg"));
    setMinimumWidth(420);

    pHeader = makeHeaderPanel(this, "pHeader", 40, false);

    spImage2 = makeFramePanel(this, "spImage2");
    cbImage = new QComboBox(spImage2);
    cbImage->setObjectName(QStringLiteral("cbImage"));
    // Editable so a path can be typed, but NoInsert means typed text never becomes an item; it
    // only counts as a certificate while it still equals the selected item's text.
    cbImage->setEditable(true);
    cbImage->setInsertPolicy(QComboBox::NoInsert);
    btnSelect = new QPushButton(spImage2);
    btnSelect->setObjectName(QStringLiteral("btnSelect"));
    cbCDROM = new QCheckBox(spImage2);
    cbCDROM->setObjectName(QStringLiteral("cbCDROM"));
    cbAutoMount = new QCheckBox(spImage2);
    cbAutoMount->setObjectName(QStringLiteral("cbAutoMount"));
    lDriveLetter = new QLabel(spImage2);
    lDriveLetter->setObjectName(QStringLiteral("lDriveLetter"));
    cbDriveLetter = new QComboBox(spImage2);
    cbDriveLetter->setObjectName(QStringLiteral("cbDriveLetter"));
    lDriveLetter->setBuddy(cbDriveLetter);
    auto* g = new QGridLayout(spImage2);
    g->setContentsMargins(12, 24, 12, 10);
    g->addWidget(cbImage, 0, 0, 1, 2);
    g->addWidget(btnSelect, 0, 2);
    g->addWidget(cbCDROM, 1, 0, 1, 3);
    g->addWidget(cbAutoMount, 2, 0, 1, 3);
    g->addWidget(lDriveLetter, 3, 0);
    g->addWidget(cbDriveLetter, 3, 1);
    g->setColumnStretch(1, 1);

    spStartApp = makeFramePanel(this, "spStartApp");
    cbStartFile = new QComboBox(spStartApp);
    cbStartFile->setObjectName(QStringLiteral("cbStartFile"));
    btnSelectFile = new QPushButton(spStartApp);
    btnSelectFile->setObjectName(QStringLiteral("btnSelectFile"));
    auto* s = new QHBoxLayout(spStartApp);
    s->setContentsMargins(12, 24, 12, 10);
    s->addWidget(cbStartFile, 1);
    s->addWidget(btnSelectFile);

    QHBoxLayout* buttons = makeButtonRow(this, btnOK, btnCancel);

    auto* v = new QVBoxLayout(this);
    v->addWidget(pHeader);
    v->addWidget(spImage2);
    v->addWidget(spStartApp);
    v->addStretch();
    v->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &TAdminDriveDlg::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSelect, &QPushButton::clicked, this, &TAdminDriveDlg::btnSelectClick);
    connect(btnSelectFile, &QPushButton::clicked, this, &TAdminDriveDlg::btnSelectFileClick);
    // Every change of the text re-evaluates the boxes; Execute blocks this while it refills the
    // list.
    connect(cbImage, &QComboBox::editTextChanged, this, [this] { cbImageChange(); });
    LoadResources();
    // LoadResources also clears and rebuilds the start-program list, so it runs again at each
    // change of language.
    if (host_.texts) connect(host_.texts, &app::TextService::languageChanged, this, &TAdminDriveDlg::LoadResources);
}

void TAdminDriveDlg::LoadResources() {
    setWindowTitle(host_.Text(txt::frame::AutoMountedDrives));
    fitTitle(this);
    spImage2->setCaption(host_.Text(txt::drives::ImageColumn));
    cbCDROM->setText(host_.Text(txt::drives::MountAsCdRom));
    cbAutoMount->setText(host_.Text(txt::automount::AtStartBox));
    btnOK->setText(host_.Text(txt::shared::Ok));
    btnCancel->setText(host_.Text(txt::shared::Cancel));
    lDriveLetter->setText(host_.Text(txt::automount::LetterLabel));
    spStartApp->setCaption(host_.Text(txt::automount::StartProgramFrame));
    btnSelect->setText(host_.Text(txt::shared::Select));
    btnSelectFile->setText(host_.Text(txt::shared::Select));
    FillStartPrograms();
}

void TAdminDriveDlg::FillStartPrograms() {
    cbStartFile->clear();
    // takeResult treats index 0 of this list as "no start program".
    cbStartFile->addItems(app::StartProgramChoices(host_.Text(txt::automount::StartPrograms), host_.appsFolder));
}

bool TAdminDriveDlg::imageIsCertificate() const {
    const int i = cbImage->currentIndex();
    // False for index -1, for a plain path item, and as soon as the user types over a
    // certificate's name, even by one character.
    return i >= 0 && cbImage->itemText(i) == cbImage->currentText() && cbImage->itemData(i, kCertificateRole).isValid();
}

void TAdminDriveDlg::cbImageChange() {
    // A certificate stands for a key-protected image, so both boxes are cleared and locked;
    // takeResult then writes NotAtStart true and no amCdRom bit.
    if (imageIsCertificate()) {
        cbAutoMount->setChecked(false);
        cbCDROM->setChecked(false);
        cbAutoMount->setEnabled(false);
        cbCDROM->setEnabled(false);
    } else {
        cbAutoMount->setEnabled(true);
        cbCDROM->setEnabled(true);
        // For a path, the CD-ROM box follows the suffix: "disk.ISO" checks it and "disk.img"
        // clears it, replacing the user's choice at every change of the text.
        cbCDROM->setChecked(QFileInfo(cbImage->currentText()).suffix().toLower() == QLatin1String("iso"));
    }
}

bool TAdminDriveDlg::Execute(app::TAutoDrive& drive, bool adding, const QStringList& takenCertificates) {
    // 1. the letters; the start programs afresh (an earlier edit may have added a start
    // program of its own)
    FillStartPrograms();
    cbDriveLetter->clear();
    cbDriveLetter->addItem(host_.Text(txt::shared::AutomaticLetter));
    // Index 0 is the automatic letter and D..Z follow, so index n stands for 'D'+n-1; the edit
    // branch and takeResult both rely on this offset.
    for (char c = 'D'; c <= 'Z'; ++c) cbDriveLetter->addItem(QStringLiteral("%1:").arg(QLatin1Char(c)));

    // 2. the certificates not named by another key-protected row
    QSignalBlocker block(cbImage);
    // Refilled with signals blocked so cbImageChange does not run for the intermediate texts.
    cbImage->clear();
    // The entry's own certificate stays on offer even though takenCertificates lists it, so an
    // edited key-protected row can keep it.
    const QString own = (!adding && drive.keyProtected()) ? drive.ImagePath : QString();
    for (const app::AutoMountCertificate& c : host_.Certificates()) {
        if (c.fileName != own && takenCertificates.contains(c.fileName)) continue;
        cbImage->addItem(c.name);
        cbImage->setItemData(cbImage->count() - 1, c.fileName, kCertificateRole);
    }
    // Nothing is selected and the text is empty, so a new entry must be chosen or typed.
    cbImage->setCurrentIndex(-1);
    cbImage->setEditText(QString());

    // Unblocked before the edit branch, so selecting the entry's item below also updates the edit
    // text through the combo's own signals.
    block.unblock();
    if (!adding) {
        // 3. editing
        pHeader->setCaption(host_.Text(txt::automount::EditHeader));
        // The stored algorithm is kept; resolvedImage_ set to the stored path below means OK asks
        // nothing for an unchanged path.
        algorithm_ = drive.Algorithm;
        if (drive.keyProtected()) {
            for (int i = 0; i < cbImage->count(); ++i)
                if (cbImage->itemData(i, kCertificateRole).toString() == drive.ImagePath) cbImage->setCurrentIndex(i);
        }
        // A plain path, or a certificate that is no longer listed, becomes an item without
        // certificate data, so it is handled as a path.
        if (cbImage->currentIndex() < 0) {
            cbImage->addItem(drive.ImagePath);
            cbImage->setCurrentIndex(cbImage->count() - 1);
        }
        cbImage->setEditText(cbImage->currentText());
        resolvedImage_ = drive.ImagePath;
        cbImageChange();
        // Set after cbImageChange so the stored flag overrides the suffix guess; Flags must equal
        // amCdRom exactly for the box to be checked.
        cbCDROM->setChecked(drive.Flags == app::amCdRom);
        cbAutoMount->setChecked(!drive.NotAtStart && !imageIsCertificate());
        // a start program that is not in the list is kept as an item of its own
        int s = drive.StartProgram.isEmpty() ? 0 : cbStartFile->findText(drive.StartProgram);
        if (s < 0) {
            cbStartFile->addItem(drive.StartProgram);
            s = cbStartFile->count() - 1;
        }
        // An empty list gets index -1.
        cbStartFile->setCurrentIndex(cbStartFile->count() ? s : -1);
        // Letter 'F' gives 'F'-'D'+1 = 3; any value outside D..Z selects the automatic item.
        const int l = (drive.Letter >= 'D' && drive.Letter <= 'Z') ? drive.Letter - 'D' + 1 : 0;
        cbDriveLetter->setCurrentIndex(l);
    } else {
        // 4. adding
        pHeader->setCaption(host_.Text(txt::automount::AddHeader));
        // No item is selected when adding, so cbImageChange has not run; the boxes are enabled
        // here instead.
        cbCDROM->setEnabled(true);
        cbAutoMount->setEnabled(true);
        cbCDROM->setChecked(false);
        cbAutoMount->setChecked(false);
        cbStartFile->setCurrentIndex(cbStartFile->count() ? 0 : -1);
        cbDriveLetter->setCurrentIndex(0);
        // A new entry starts with nothing resolved, so an existing file typed in is resolved on
        // OK.
        algorithm_ = 0;
        resolvedImage_.clear();
    }

    // 5. show
    if (!runModal(*this)) return false;
    // A new entry starts from a default record, so fields takeResult does not set hold defaults
    // rather than the caller's values.
    if (adding) drive = app::TAutoDrive{};
    takeResult(drive);
    return true;
}

void TAdminDriveDlg::takeResult(app::TAutoDrive& drive) {
    drive.Flags = cbCDROM->isChecked() ? app::amCdRom : 0;
    drive.NotAtStart = !cbAutoMount->isChecked();
    // the first choice is "none": no start program
    drive.StartProgram = cbStartFile->currentIndex() > 0 ? cbStartFile->currentText() : QString();
    const int l = cbDriveLetter->currentIndex();
    // Index 0 maps to amAnyLetter; index 3 gives 'D'+3-1 = 'F'.
    drive.Letter = l <= 0 ? app::amAnyLetter : uint8_t('D' + l - 1);
    drive.Algorithm = algorithm_;
    // A certificate entry stores its file name, not the shown name, adds amKeyProtected to the
    // flags and stores no algorithm.
    if (imageIsCertificate()) {
        drive.ImagePath = cbImage->itemData(cbImage->currentIndex(), kCertificateRole).toString();
        drive.Flags |= app::amKeyProtected;
        drive.Algorithm = 0;
    } else {
        // Stored trimmed, the same text that btnOKClick checked.
        drive.ImagePath = cbImage->currentText().trimmed();
    }
}

void TAdminDriveDlg::btnOKClick() {
    if (!imageIsCertificate()) {
        const QString path = cbImage->currentText().trimmed();
        // an entry needs its image: the dialog stays open
        if (path.isEmpty()) {
            if (host_.prompter)
                host_.prompter->messageBox(host_.Text(txt::automount::NoImage), app::MessageKind::Error, app::mbOK);
            cbImage->setFocus();
            return;
        }
        // an image that is not there now (on a stick, say) is kept only when the user says
        // so; it keeps "ask the image"
        if (path != resolvedImage_ && !QFileInfo::exists(path) && host_.prompter) {
            const QString ask = app::FormatText(host_.Text(txt::automount::ImageNotThere), {path});
            if (host_.prompter->messageBox(ask, app::MessageKind::Confirmation, app::mbYes | app::mbNo) !=
                app::MessageResult::Yes) {
                cbImage->setFocus();
                return;
            }
        }
        // a typed path: its algorithm is found as the select button finds it
        if (path != resolvedImage_ && QFileInfo(path).isFile() && !resolveAlgorithm(path)) {
            cbImage->setFocus();
            return;
        }
    }
    accept();
}

bool TAdminDriveDlg::resolveAlgorithm(const QString& file) {
    // Cleared first so a cancelled password leaves no image marked as resolved.
    resolvedImage_.clear();
    for (const app::AutoMountDriveRow& row : host_.DriveRows()) {
        // A mounted image takes its algorithm from its drive row, with no password asked.
        if (app::SameImage(row.imagePath, file)) {
            algorithm_ = row.algorithm;
            resolvedImage_ = file;
            return true;
        }
    }
    if (!host_.prompter) return false;
    app::PasswordAnswer pw = host_.prompter->askPassword(0, QFileInfo(file).fileName());
    if (pw.ok) {
        // Without a library the algorithm becomes 0.
        algorithm_ = host_.library ? uint8_t(host_.library->GetFileEncryption(file, pw.password.view())) : 0;
        resolvedImage_ = file;
    }
    // Wiped whether or not the password was given.
    pw.password.wipe();
    return pw.ok;
}

void TAdminDriveDlg::btnSelectClick() {
    if (!host_.prompter) return;
    app::FileRequest r;
    r.title = host_.Text(txt::shared::SelectImageTitle);
    r.filter = host_.Text(txt::shared::ImagesFilter);
    const app::FileAnswer a = host_.prompter->openFile(r);
    if (!a.ok || a.file().isEmpty()) return;
    const QString file = a.file();
    // Index -1 first drops any certificate item, so the chosen file counts as a path; setting the
    // text also runs cbImageChange.
    cbImage->setCurrentIndex(-1);
    cbImage->setEditText(file);
    // A file whose password is refused is not kept: the text is emptied again.
    if (!resolveAlgorithm(file)) cbImage->setEditText(QString());
}

void TAdminDriveDlg::btnSelectFileClick() {
    if (!host_.prompter) return;
    app::FileRequest r;
    r.filter = host_.Text(txt::automount::StartFileFilter);
    const app::FileAnswer a = host_.prompter->openFile(r);
    if (!a.ok || a.file().isEmpty()) return;
    const QFileInfo chosen(a.file());
    // the launcher in "Apps" stands for a shell shortcut to the program
    const QString apps = host_.appsFolder;
    // The Apps folder is made, with mode 0700, before the launcher file is written into it.
    core::makeFolders(QFile::encodeName(apps).toStdString(), 0700);
    platform::desktop_entry::Launcher launcher;
    launcher.name = chosen.completeBaseName().toStdString();
    launcher.program = QFile::encodeName(chosen.absoluteFilePath()).toStdString();
    launcher.workingFolder = QFile::encodeName(chosen.absolutePath()).toStdString();
    launcher.acceptsFiles = false;
    // The file is named by the program's base name, so "tool.exe" gives "tool.desktop", and
    // another program with the same base name overwrites it.
    platform::desktop_entry::writeLauncher(
        QFile::encodeName(apps + chosen.completeBaseName() + QStringLiteral(".desktop")).toStdString(), launcher);
    FillStartPrograms();
    // Rebuilt so the new launcher shows; findText gives -1, and so no selection, when no item
    // reads exactly as the base name.
    cbStartFile->setCurrentIndex(cbStartFile->findText(chosen.completeBaseName()));
}

}  // namespace sablewarden::ui
