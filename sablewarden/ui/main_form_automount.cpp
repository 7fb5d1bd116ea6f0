// The main window's part of the auto-mount list: "Automount.lst" (read at creation,
// written after every change), the mount at start, the drive list's check boxes, the
// start-program lists and the auto-mount dialogs.
#include <QComboBox>
#include <QFileInfo>

#include "app/auto_mount.h"
#include "app/certificate_store.h"
#include "app/certificates.h"
#include "app/drives_model.h"
#include "app/settings.h"
#include "ui/drive_dialogs.h"
#include "ui/drives_page.h"
#include <algorithm>
#include "common/internal_key.h"
#include "core/wipe.h"
#include "ui/main_form.h"
#include "ui/create_page.h"
#include "ui/creation_wizard_page.h"
#include "ui/mount_list_dialog.h"
#include "uikit/message_dialog.h"

namespace sablewarden::ui {

namespace {

std::filesystem::path autoMountFile(const QString& dataFolder) {
    return std::filesystem::path(QFile::encodeName(dataFolder).toStdString()) / app::kAutoMountFileName;
}

std::span<const unsigned char> bytesOf(const core::SecureString& key) {
    return {reinterpret_cast<const unsigned char*>(key.data()), key.size()};
}

// Our copy of InternalKey and the program's cached one are wiped after each use.
void wipeKey(core::SecureString& key, const AppContext& ctx) {
    core::secureWipe(key.data(), key.size());
    key.clear();
    if (ctx.wipeInternalKey) ctx.wipeInternalKey();
}

}  // namespace

void TMainForm::clearAutoMountBusy() { autoMountTicksSuppressed_ = false; }

void TMainForm::showAutoMountMessage(int id, app::MessageKind kind) {
    const QString text = ctx_.texts.text(id);
    if (ctx_.prompter) {
        ctx_.prompter->messageBox(text, kind, app::mbOK);
    } else {
        uikit::AMessageDlg(text, kind == app::MessageKind::Error ? uikit::mkError : uikit::mkWarning, uikit::btOK);
    }
}

app::ListLoad TMainForm::loadAutoMountList() {
    autoMountList_.clear();
    if (!library_ || !library_->loaded()) return app::ListLoad::NotTried;
    core::SecureString key = ctx_.internalKey ? ctx_.internalKey() : core::SecureString();
    // without the program's key the list can neither be read nor written
    if (key.size() != common::kInternalKeyLength) {
        wipeKey(key, ctx_);
        return app::ListLoad::NotTried;
    }
    const app::AutoMountFileResult r = app::ReadAutoMountFile(*library_, autoMountFile(dataFolder()), bytesOf(key));
    wipeKey(key, ctx_);
    autoMountList_ = r.list;
    switch (r.state) {
        case app::AutoMountFileState::Missing: return app::ListLoad::Missing;
        case app::AutoMountFileState::Loaded: return app::ListLoad::Loaded;
        case app::AutoMountFileState::Damaged:
            // the good entries are used; the file stays until the list is changed
            autoMountMessage_ = txt::automount::ListDamaged;
            return app::ListLoad::Failed;
        case app::AutoMountFileState::Unreadable:
            autoMountMessage_ = txt::automount::ListUnreadable;
            return app::ListLoad::Failed;
    }
    return app::ListLoad::Failed;
}

void TMainForm::SaveAutoMountList() {
    if (!library_ || !library_->loaded()) return;
    core::SecureString key = ctx_.internalKey ? ctx_.internalKey() : core::SecureString();
    const bool written = key.size() == common::kInternalKeyLength &&
                         app::WriteAutoMountFile(*library_, autoMountFile(dataFolder()), bytesOf(key), autoMountList_);
    wipeKey(key, ctx_);
    if (!written) {
        showAutoMountMessage(txt::automount::ListNotSaved, app::MessageKind::Error);
        return;
    }
    // the list was changed by the user and is in its file now
    listStates_.set(app::ListFile::AutoMount, app::ListLoad::Loaded);
}

void TMainForm::mountAtStart() {
    if (autoMountMessage_) {
        const int id = autoMountMessage_;
        autoMountMessage_ = 0;
        showAutoMountMessage(id, app::MessageKind::Warning);
    }
    // the program's own ticks change nothing in the list; cleared again in every case
    struct Suppress {
        TMainForm& f;
        explicit Suppress(TMainForm& form) : f(form) { f.setAutoMountTicksSuppressed(true); }
        ~Suppress() { f.setAutoMountTicksSuppressed(false); }
    } suppress(*this);
    const app::AutoMountStartPlan plan = app::PlanMountAtStart(autoMountList_, mountedImagePaths(),
                                                      [](const QString& p) { return QFileInfo(p).isFile(); });
    for (const QString& path : plan.alreadyMounted) setDriveRowChecked(path, true);
    // an image that is not there now (a volume not attached) is skipped and keeps its entry
    for (const app::AutoMountStartMount& m : plan.mounts) MountImageFile(m.path, std::nullopt, m.flags, false, false);
}

void TMainForm::AddAutoMountEntry(const QString& imagePath, char letter, uint8_t algorithm, bool cdRom) {
    app::AddImageEntry(autoMountList_, imagePath, letter, algorithm, cdRom);
    SaveAutoMountList();
}

void TMainForm::DisableAutoMountEntry(const QString& imagePath) {
    if (app::DisableImageEntry(autoMountList_, imagePath)) SaveAutoMountList();
}

void TMainForm::FillStartPrograms() {
    const QStringList choices = app::StartProgramChoices(ctx_.texts.text(txt::automount::StartPrograms), appsFolder());
    for (QComboBox* box : {createView_ ? createView_->cbStartFile : nullptr,
                           wizardView_ ? wizardView_->cbStartFile : nullptr}) {
        if (!box) continue;
        const int remembered = box->currentIndex();
        box->clear();
        box->addItems(choices);
        box->setCurrentIndex(app::StartProgramSelection(remembered, box->count()));
    }
}

std::vector<app::AutoMountDriveRow> TMainForm::autoMountDriveRows() {
    // The images of the drive list, with their row's letter, tick and algorithm.
    std::vector<app::AutoMountDriveRow> rows;
    for (const QString& p : mountedImagePaths()) {
        app::AutoMountDriveRow r{p, 0, false, 0};
        if (drivesModel()) {
            for (const app::DriveRow& d : drivesModel()->rows()) {
                if (d.record.mounted() && d.record.imagePath() == p) {
                    r.letter = d.record.Letter;
                    r.checked = d.checked;
                    r.algorithm = d.record.Algorithm;
                    break;
                }
            }
        }
        rows.push_back(r);
    }
    return rows;
}

std::optional<bool> TMainForm::unmountImageDrive(const QString& imagePath) {
    for (const app::AutoMountDriveRow& r : autoMountDriveRows()) {
        if (!app::SameImage(r.imagePath, imagePath)) continue;
        // a drive whose row is not known cannot be unmounted here: its image is not deleted
        return r.letter != 0 && UnmountDriveNode(r.letter);
    }
    return std::nullopt;
}

void TMainForm::mountFromAutoMountDialog(const QString& imagePath, const QString& startProgram, uint16_t flags) {
    // the image goes into the history field and the history; the start program applies to
    // this mount only
    if (drivesPage()) drivesPage()->setImageText(imagePath);
    if (drivesModel()) drivesModel()->AddToHistory(imagePath);
    SetMountStartProgram(startProgram);
    MountImageFile(imagePath, std::nullopt, flags, false, false);
}

std::optional<bool> TMainForm::askAutoMountDelete(bool keyProtected) {
    TDeleteDlg* d = deleteDialog();
    if (!d || !d->Execute(keyProtected)) return std::nullopt;
    return d->deleteImage();
}

TMountListDlg* TMainForm::mountListDialog() {
    if (mountListDlg_) return mountListDlg_.get();
    AutoMountDialogHost h;
    h.prompter = ctx_.prompter;
    h.library = library_.get();
    h.appsFolder = appsFolder();
    h.texts = &ctx_.texts;
    h.driveRows = [this] { return autoMountDriveRows(); };
    h.setDriveRowChecked = [this](const QString& p, bool on) { setDriveRowChecked(p, on); };
    h.setTicksSuppressed = [this](bool on) { setAutoMountTicksSuppressed(on); };
    h.unmountImage = [this](const QString& p) { return unmountImageDrive(p); };
    h.mount = [this](const QString& p, const QString& s, uint16_t f) { mountFromAutoMountDialog(p, s, f); };
    h.addToHistory = [this](const QStringList& paths) { imageHistory_->addImages(paths); };
    h.certificates = [this] { return certificates_->autoMountCertificates(); };
    h.keyFileKnown = [this](const QString& f) { return certificates_->keyFileKnown(f); };
    h.deleteCertificate = [this](const QString& f) { return certificates_->deleteCertificateWithFile(f); };
    h.askDelete = [this](bool keyProtected) { return askAutoMountDelete(keyProtected); };
    // no parent: its components must not stand in for the window's own of the same names
    mountListDlg_ = std::make_unique<TMountListDlg>(std::move(h));
    mountListDlg_->setWindowModality(Qt::ApplicationModal);
    return mountListDlg_.get();
}

void TMainForm::aAutoMountExecute() {
    if (!libraryLoaded()) return;
    if (!AskAccessPassword(false)) return;
    TMountListDlg* dlg = mountListDialog();
    const QRect frame = frameGeometry();
    dlg->adjustSize();
    dlg->move(frame.center() - dlg->rect().center());
    if (dlg->Execute(autoMountList_)) SaveAutoMountList();
}

}  // namespace sablewarden::ui
