// The main window's part of the drives page: the drives model with its seams, the page's
// widgets, the mount and unmount actions, the volume watcher, and the two drive dialogs.
#include <QAction>
#include <QPointer>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include "app/settings.h"
#include "common/crypt_cipher.h"
#include "common/helpers.h"
#include "common/internal_key.h"
#include "platform/shell_opener.h"
#include "ui/drive_dialogs.h"
#include "ui/drives_page.h"
#include "ui/main_form.h"
#include "uikit/page_box.h"

namespace sablewarden::ui {

namespace fs = std::filesystem;

namespace {
// This is the object name of the drives page, compared with the active page before the Insert and
// Delete keys act.
const QString kDrivesPage = QStringLiteral("pAdminDrives");
}  // namespace

void TMainForm::ensureDrives() {
    // The model is built once. Later calls return here even when an earlier call made no page, so
    // the page is not retried.
    if (drives_) return;
    const fs::path programFolder = ctx_.programFolder.toStdString();
    // The key comes from the context's source when there is one, and otherwise from the program
    // folder. The lambda is also handed to the model, so it can fetch the key again later.
    auto internalKey = [this, programFolder] {
        return ctx_.internalKey ? ctx_.internalKey() : common::InternalKeyFromProgramFolder(programFolder);
    };
    drivesCipher_ = common::makeCryptCipher();
    {
        core::SecureString key = internalKey();
        if (key.size() != common::kInternalKeyLength) {
            drivesCipher_.reset();  // no key: the list file is neither read nor written
        } else {
            drivesCipher_->initKey(std::string_view(key.data(), key.size()));
        }
        core::secureWipe(key.data(), key.size());
    }

    app::DrivesContext c;
    c.library = library_.get();
    c.prompter = ctx_.prompter;
    c.driveMap = ctx_.driveMap;
    c.driveFolders = ctx_.driveFolders;
    c.launcher = ctx_.launcher;
    c.shell = ctx_.shell;
    // The cipher may be null here, when the key had the wrong length.
    c.listCipher = drivesCipher_.get();
    c.internalKey = internalKey;
    c.dataFolder = dataFolder().toStdString();
    c.appsFolder = appsFolder().toStdString();
    c.text = ctx_.texts.lookup();
    c.autoMount = &autoMountList();
    c.driverRunning = [this] { return driverRunning_; };
    c.busy = [this] { return createBusy_; };
    c.setBusy = [this](bool b) { createBusy_ = b; };
    // Without settings, the image history is kept.
    c.saveHistory = [this] { return settings_ ? settings_->state().saveImageHistory : true; };
    c.processEvents = [] { QCoreApplication::processEvents(); };
    // The model can pause without its own timer; the sleep blocks the calling thread for the given
    // milliseconds.
    c.sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    drives_ = std::make_unique<app::DrivesModel>(std::move(c));
    // These hooks are set after construction because they call back into the auto-mount list.
    drives_->ticksSuppressed = [this] { return autoMounts().ticksSuppressed(); };
    drives_->addAutoMountEntry = [this](const app::TDriveRecord& r) {
        autoMounts().AddAutoMountEntry(r.imagePath(), r.Letter, r.Algorithm, r.CdRom != 0);
    };
    drives_->disableAutoMountEntry = [this](const QString& path) { autoMounts().DisableAutoMountEntry(path); };

    DrivesPage::Parts parts;
    // Without a drives view the widget fields stay empty, and the check for the tree below stops
    // before any page is made.
    if (drivesView_) {
        parts.vtDrives = drivesView_->vtDrives;
        parts.cbImage = drivesView_->cbImage;
        parts.cbCDROM = drivesView_->cbCDROM;
        parts.btnMount = drivesView_->btnMount;
        parts.btnMountList = drivesView_->btnMountList;
    }
    parts.aDrive = action("aDrive");
    parts.aOpenDrive = action("aOpenDrive");
    parts.aProperties = action("aProperties");
    parts.mUnmountDrive = findChild<QMenu*>(QStringLiteral("mUnmountDrive"));
    parts.meUnmountDrive = findChild<QMenu*>(QStringLiteral("meUnmountDrive"));
    if (!parts.vtDrives) return;
    drivesPage_ = new DrivesPage(*drives_, parts, ctx_.texts);
    drivesPageOwner_.page = drivesPage_;
    // Every change in the model redraws the page, as long as the page exists.
    drives_->changed = [this] {
        if (drivesPage_) drivesPage_->refresh();
    };
    drivesPage_->unmountRequested = [this](char l) { UnmountDriveNode(l); };
    drivesPage_->openRequested = [this](char l) { openDriveFolder(l); };
    // A letter is turned into a zero-based index, for example 'E' into 4. Letter 0 becomes
    // kNoLetterIndex, which lets the mount pick the letter.
    drivesPage_->dropped = [this](const QString& path, char l) {
        // a drop below the last row mounts on any letter
        mounts().MountImageFile(path, std::nullopt,
                                app::mountFlags(0, l ? l - 'A' : app::kNoLetterIndex, false, false), false, false,
                                QString());
    };
    drivesPage_->historyItemChosen = [this] { aDriveExecute(); };

    // actions and their keys
    action("aDriveMount")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    action("aSelectImage")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    action("aUnmountAll")->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    action("aInsert")->setShortcut(QKeySequence(Qt::Key_Insert));
    action("aRemove")->setShortcut(QKeySequence(Qt::Key_Delete));
    // Adding these actions to the window makes their keys work wherever the focus is inside it.
    for (const char* n : {"aInsert", "aRemove", "aDrive", "aOpenDrive"}) addAction(action(n));
    connect(action("aDrive"), &QAction::triggered, this, [this] { aDriveExecute(); });
    connect(action("aSelectImage"), &QAction::triggered, this, [this] { aSelectImageExecute(); });
    connect(action("aInsert"), &QAction::triggered, this, [this] { aInsertExecute(); });
    connect(action("aRemove"), &QAction::triggered, this, [this] { aRemoveExecute(); });
    connect(action("aProperties"), &QAction::triggered, this, [this] { aPropertiesExecute(); });
    connect(action("aOpenDrive"), &QAction::triggered, this, [this] { aOpenDriveExecute(); });
    if (drivesView_) connect(drivesView_->btnSelect, &QPushButton::clicked, this, [this] { aSelectImageExecute(); });
}

// ---------------------------------------------------------------- lists

app::ImageHistory& TMainForm::imageHistory() {
    // Three sources are tried in turn: an already chosen history, one supplied by the context, or
    // one built here on first use and owned by this window.
    if (imageHistory_) return *imageHistory_;
    if (ctx_.imageHistory) return *(imageHistory_ = ctx_.imageHistory);
    app::ImageHistoryParts h;
    h.model = [this] {
        ensureDrives();
        return drives_.get();
    };
    h.keep = [this] { return settings_ ? settings_->state().saveImageHistory : true; };
    ownImageHistory_ = std::make_unique<app::DrivesImageHistory>(std::move(h));
    return *(imageHistory_ = ownImageHistory_.get());
}

// ---------------------------------------------------------------- the mount road

app::MountService& TMainForm::mounts() {
    // The mount service is chosen the same way: cached, supplied by the context, or built here
    // once and owned.
    if (mounts_) return *mounts_;
    if (ctx_.mounts) return *(mounts_ = ctx_.mounts);
    app::MountServiceContext c;
    c.drives = [this] {
        ensureDrives();
        return drives_.get();
    };
    c.volumeWatcher = ctx_.volumeWatcher;
    c.checkKeyTrailer = [this](const QString& file) { return autoMounts().CheckKeyTrailer(file); };
    // 0 means no row, both when there is no page and when nothing is focused.
    c.focusedLetter = [this] { return drivesPage_ ? drivesPage_->focusedLetter() : char(0); };
    c.cdRomChecked = [this] { return drivesPage_ && drivesPage_->cdRomChecked(); };
    c.showMounted = [this](char letter) {
        if (!drivesPage_) return;
        drivesPage_->refresh();
        // the new drive's row becomes the focused and selected one (unmount button, properties)
        if (letter) {
            drivesPage_->focusLetter(letter);
            drivesPage_->vtDrivesFocusChanged();
        }
    };
    c.setImageText = [this](const QString& text) {
        if (drivesPage_) drivesPage_->setImageText(text);
    };
    c.clearImageText = [this] {
        if (drivesPage_) drivesPage_->clearImageText();
    };
    // Choosing an image is offered only when the page and the prompter exist; otherwise the result
    // is an empty string.
    c.chooseImage = [this] { return drivesPage_ && ctx_.prompter ? chooseImage() : QString(); };
    c.saveImageHistory = [this] { imageHistory().save(); };
    // The mount waits for the new drive only when mounted drives are to be shown and the window is
    // hidden.
    c.waitForDrive = [this] { return showMounted_ && !isVisible(); };
    ownMounts_ = std::make_unique<app::DrivesMountService>(std::move(c));
    return *(mounts_ = ownMounts_.get());
}

bool TMainForm::IsImageMounted(const QString& path) { return mounts().IsImageMounted(path); }

// Letter 0 means the focused row's drive. The result is false when there is no model or no row to
// unmount.
bool TMainForm::UnmountDriveNode(char letter) {
    if (!drives_) return false;
    if (!letter && drivesPage_) letter = drivesPage_->focusedLetter();
    if (!letter) return false;  // no row: nothing to unmount
    return drives_->UnmountDriveNode(letter);
}

// ---------------------------------------------------------------- actions

void TMainForm::aDriveExecute() {
    if (!drives_ || !drivesPage_) return;
    // When the action carries data 1, it unmounts the focused drive instead of mounting.
    if (action("aDrive")->data().toInt() == 1) {
        UnmountDriveNode(drivesPage_->focusedLetter());
        return;
    }
    QString path = drivesPage_->imageText().trimmed();
    // An empty field opens the file chooser first. If the field is still empty afterwards, nothing
    // is mounted.
    if (path.isEmpty()) {
        aSelectImageExecute();
        path = drivesPage_->imageText().trimmed();
        if (path.isEmpty()) return;
    }
    mounts().mountChosenImage(path);
}

// The chooser starts from the field's current text. A cancelled or empty answer gives an empty
// string and leaves the field as it was; a chosen file is written into the field.
QString TMainForm::chooseImage() {
    app::FileRequest req;
    req.title = ctx_.texts.text(app::drive_text::kSelectImage);
    req.filter = ctx_.texts.text(app::drive_text::kImageFilter);
    req.fileName = drivesPage_->imageText();
    const app::FileAnswer a = ctx_.prompter->openFile(req);
    if (!a.ok || a.file().isEmpty()) return QString();
    drivesPage_->setImageText(a.file());
    return a.file();
}

void TMainForm::aSelectImageExecute() {
    if (!drives_ || !drivesPage_ || !ctx_.prompter) return;
    const QString file = chooseImage();
    // Only a chosen file is added to the history.
    if (!file.isEmpty()) drives_->AddToHistory(file);
}

void TMainForm::aInsertExecute() {
    // The Insert and Delete keys are window-wide, so this check keeps them from acting while
    // another page is shown.
    if (!drivesPage_ || pageBox1_->ActivePage() != page(kDrivesPage)) return;
    const QString path = drivesPage_->imageText().trimmed();
    if (path.isEmpty()) return;
    // The image is mounted on no fixed letter, as a drop below the last row is.
    mounts().MountImageFile(path, std::nullopt, app::mountFlags(0, app::kNoLetterIndex, false, false), false, false,
                            QString());
}

void TMainForm::aRemoveExecute() {
    if (!drivesPage_ || pageBox1_->ActivePage() != page(kDrivesPage)) return;
    UnmountDriveNode(0);
}

void TMainForm::aOpenDriveExecute() {
    if (drivesPage_) openDriveFolder(drivesPage_->focusedLetter());
}

void TMainForm::openDriveFolder(char letter) {
    const app::DriveRow* row = drives_ ? drives_->row(letter) : nullptr;
    // Only a row that is mounted has a folder to open.
    if (!row || !row->record.mounted()) return;
    fs::path folder = row->folder;
    // When the row has no folder of its own, the folder is looked up by drive letter.
    if (folder.empty() && ctx_.driveFolders) folder = ctx_.driveFolders->folder(letter);
    if (folder.empty()) {
        if (ctx_.prompter)
            ctx_.prompter->messageBox(app::FormatText(ctx_.texts.text(app::drive_text::kNoFolder),
                                                      {QString(QChar(letter)), ctx_.texts.text(app::drive_text::kUnknown)}),
                                      app::MessageKind::Information, app::mbOK);
        return;
    }
    // without a program that shows folders nothing would happen at all: say so (at once,
    // or once the desktop's opener has ended)
    QPointer<TMainForm> self(this);
    auto notOpened = [self, folder, letter] {
        if (!self || !self->ctx_.prompter) return;
        self->ctx_.prompter->messageBox(
            app::FormatText(self->ctx_.texts.text(app::drive_text::kFolderNotOpened),
                            {QString::fromStdString(folder.string()), QString(QChar(letter))}),
            app::MessageKind::Error, app::mbOK);
    };
    // A false return from openPath reports the failure at once; a later callback with false
    // reports it when the opener ends.
    if (!ctx_.shell || !ctx_.shell->openPath(folder, [notOpened](bool shown) {
            if (!shown) notOpened();
        }))
        notOpened();
}

TPropertiesDlg* TMainForm::propertiesDialog() {
    if (!propertiesDlg_) {
        // The dialog is made on first use. Its query returns empty facts when no drives model
        // exists.
        propertiesDlg_ = new TPropertiesDlg(
            ctx_.texts, [this](char l) { return drives_ ? drives_->QueryDrive(l) : app::DriveFacts{}; }, this);
    }
    return propertiesDlg_;
}

TDeleteDlg* TMainForm::deleteDialog() {
    if (!deleteDlg_) {
        deleteDlg_ = new TDeleteDlg(ctx_.texts, this);
    }
    return deleteDlg_;
}

void TMainForm::aPropertiesExecute() {
    if (!drives_ || !drivesPage_) return;
    const app::DriveRow* row = drives_->row(drivesPage_->focusedLetter());
    if (!row || !row->record.mounted()) return;
    const app::TDriveRecord rec = row->record;
    // The rename is asked for only after the dialog is confirmed.
    if (!propertiesDialog()->Execute(rec.Letter, rec.Algorithm, rec.kind())) return;
    if (rec.ReadOnly) return;  // a CD-ROM drive is never renamed
    QString label;
    // GetVolumeName fills label with the name entered in the dialog, and the model then applies it
    // to the drive.
    propertiesDialog()->GetVolumeName(label);
    drives_->SetVolumeLabel(rec.Letter, label);
}

}  // namespace sablewarden::ui
