// The main window's part of the auto-mount list: the list's service (the context's or the
// window's own), the start-program lists and the auto-mount dialogs.
#include <QComboBox>
#include <QFile>

#include "app/auto_mount.h"
#include "app/certificate_store.h"
#include "app/certificates.h"
#include "app/drives_model.h"
#include "app/settings.h"
#include "ui/drive_dialogs.h"
#include "ui/drives_page.h"
#include <algorithm>
#include "ui/main_form.h"
#include "ui/create_page.h"
#include "ui/creation_wizard_page.h"
#include "ui/mount_list_dialog.h"
#include "uikit/message_dialog.h"

namespace sablewarden::ui {

// Goes through the context's prompter when there is one, else through a plain message dialog, in
// which every kind other than Error shows as a warning.
void TMainForm::showAutoMountMessage(const QString& text, app::MessageKind kind) {
    if (ctx_.prompter) {
        ctx_.prompter->messageBox(text, kind, app::mbOK);
    } else {
        uikit::AMessageDlg(text, kind == app::MessageKind::Error ? uikit::mkError : uikit::mkWarning, uikit::btOK);
    }
}

// Returns the auto-mount service, settled at the first call: a service already remembered wins,
// then the context's. Only when neither exists is a stored service of the window's own built and
// kept in ownAutoMounts_, so later calls reuse the same one.
app::AutoMountService& TMainForm::autoMounts() {
    if (autoMounts_) return *autoMounts_;
    if (ctx_.autoMounts) return *(autoMounts_ = ctx_.autoMounts);
    app::AutoMountServiceContext c;
    // Read through a lambda, so the service gets the library as it is at each call, not as it was
    // when the service was built.
    c.library = [this] { return library_.get(); };
    // The folder is passed through QFile::encodeName, so the path keeps the file-system encoding
    // of its characters.
    c.dataFolder = std::filesystem::path(QFile::encodeName(dataFolder()).toStdString());
    c.internalKey = ctx_.internalKey;
    c.wipeInternalKey = ctx_.wipeInternalKey;
    c.text = ctx_.texts.lookup();
    c.message = [this](const QString& text, app::MessageKind kind) { showAutoMountMessage(text, kind); };
    c.mounts = &mounts();
    // The certificate store is made on demand before the check; without a store the key trailer
    // check gives false.
    c.checkKeyTrailer = [this](const QString& file) {
        makeCertificateStore();
        return certificates_ && certificates_->CheckKeyTrailer(file);
    };
    // After each save by the service, the auto-mount list's state is set to Loaded.
    c.saved = [this] { listStates_.set(app::ListFile::AutoMount, app::ListLoad::Loaded); };
    ownAutoMounts_ = std::make_unique<app::StoredAutoMountService>(std::move(c));
    return *(autoMounts_ = ownAutoMounts_.get());
}

// Both go through autoMounts(), so either may be the call that builds the service.
app::AutoMountList& TMainForm::autoMountList() { return autoMounts().list(); }

bool TMainForm::CheckKeyTrailer(const QString& fileName) { return autoMounts().CheckKeyTrailer(fileName); }

// Refills the start-program box of the creation view and of the wizard view, each only where that
// view exists, with the same choices. The previous index is handed to StartProgramSelection with
// the new count, which decides the entry selected after the refill.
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

// Adds nothing without a drives model or when the settings turn the image history off.
void TMainForm::addImagesToHistory(const QStringList& imagePaths) {
    app::DrivesModel* model = drivesModel();
    if (!model) return;
    if (settings_ && !settings_->state().saveImageHistory) return;
    // images not in the history yet go to its end (the history keeps its ten entries)
    QStringList history = model->history();
    bool added = false;
    // Paths are trimmed, and one already in the history is skipped by a case-insensitive match, as
    // is an empty one; for example, "  D:\a.img" is skipped when "d:\A.IMG" is in the history.
    for (const QString& p : imagePaths) {
        const QString t = p.trimmed();
        const bool known = std::any_of(history.begin(), history.end(),
                                       [&](const QString& h) { return h.compare(t, Qt::CaseInsensitive) == 0; });
        if (known || t.isEmpty()) continue;
        history << t;
        added = true;
    }
    // Trims to ten from the end: with nine entries and two new paths the list has eleven, and the
    // last of them is removed.
    if (!added) return;
    while (history.size() > 10) history.removeLast();
    // The model's history is cleared and rebuilt entry by entry, walking the kept list from its
    // last entry to its first.
    model->clearHistory();
    for (auto it = history.rbegin(); it != history.rend(); ++it) model->AddToHistory(*it);
}

// Name and file of each entry of the certificate store; empty when there is no store.
std::vector<app::AutoMountCertificate> TMainForm::autoMountCertificates() {
    std::vector<app::AutoMountCertificate> list;
    if (!certificates()) return list;
    for (const app::TCertificateEntry& e : certificates()->entries())
        list.push_back({QString::fromStdString(e.name), QString::fromStdString(e.fileName)});
    return list;
}

// Finds the entry by an exact, case-sensitive match of its file name and deletes it by its index.
// The result is true only when no entry with that file name is left afterwards, so with two
// entries naming the same file it is false.
bool TMainForm::deleteCertificateWithFile(const QString& certificateFile) {
    app::CertificateStore* store = certificates();
    if (!store) return false;
    const std::string name = certificateFile.toStdString();
    // Searched anew at each call, because the deletion changes the entries and an iterator from
    // before it is not reused.
    auto named = [&] {
        const auto& entries = store->entries();
        return std::find_if(entries.begin(), entries.end(),
                            [&](const app::TCertificateEntry& e) { return e.fileName == name; });
    };
    const auto it = named();
    if (it == store->entries().end()) return false;
    // its file is wiped, its index entry removed and the index saved
    store->DeleteCertificate(size_t(it - store->entries().begin()));
    return named() == store->entries().end();
}

// Made once and kept; its host carries callbacks into the window, so the dialog works on the
// window's mounts, auto-mount service, history and certificates.
TMountListDlg* TMainForm::mountListDialog() {
    if (mountListDlg_) return mountListDlg_.get();
    AutoMountDialogHost h;
    h.prompter = ctx_.prompter;
    h.library = library_.get();
    h.appsFolder = appsFolder();
    h.texts = &ctx_.texts;
    h.driveRows = [this] { return mounts().driveRows(); };
    h.setDriveRowChecked = [this](const QString& p, bool on) { mounts().setDriveRowChecked(p, on); };
    h.setTicksSuppressed = [this](bool on) { autoMounts().setTicksSuppressed(on); };
    h.unmountImage = [this](const QString& p) { return mounts().unmountImageDrive(p); };
    h.mount = [this](const QString& p, const QString& s, uint16_t f) { mounts().mountFromAutoMountDialog(p, s, f); };
    h.addToHistory = [this](const QStringList& paths) { addImagesToHistory(paths); };
    h.certificates = [this] { return autoMountCertificates(); };
    h.keyFileKnown = [this](const QString& f) { return certificateKeyFileKnown(f); };
    h.deleteCertificate = [this](const QString& f) { return deleteCertificateWithFile(f); };
    // the drive list's delete dialog: nullopt when cancelled, else whether the file goes too
    h.askDelete = [this](bool keyProtected) -> std::optional<bool> {
        // A missing delete dialog counts as cancelled, like a refused one.
        TDeleteDlg* d = deleteDialog();
        if (!d || !d->Execute(keyProtected)) return std::nullopt;
        return d->deleteImage();
    };
    // no parent: its components must not stand in for the window's own of the same names
    mountListDlg_ = std::make_unique<TMountListDlg>(std::move(h));
    // Application-modal, so no other window of the program takes input while it is open.
    mountListDlg_->setWindowModality(Qt::ApplicationModal);
    return mountListDlg_.get();
}

// Needs the disk library and the access password (asked with mode false); the list is saved only
// when the dialog's Execute returns true.
void TMainForm::aAutoMountExecute() {
    if (!libraryLoaded()) return;
    if (!AskAccessPassword(false)) return;
    TMountListDlg* dlg = mountListDialog();
    const QRect frame = frameGeometry();
    // The dialog is sized first, so that rect() gives its laid-out size when it is centred on the
    // window's frame.
    dlg->adjustSize();
    dlg->move(frame.center() - dlg->rect().center());
    if (dlg->Execute(autoMounts().list())) autoMounts().SaveAutoMountList();
}

}  // namespace sablewarden::ui
