// The main window's part of drive creation: the formatters, the creation page, the three
// image commands of the drives menu, the progress callbacks of the disk library's long
// runs, and the speed test.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "app/create_model.h"
#include "app/creation_road.h"
#include "app/certificate_store.h"
#include "app/image_operations.h"
#include "app/preferences.h"
#include "app/secure_delete.h"
#include "app/texts/create.h"
#include "platform/process_launcher.h"
#include "uikit/hint_dialogs.h"
#include "uikit/page_box.h"
#include "ui/benchmark_dialog.h"
#include "ui/create_page.h"
#include "ui/creation_wizard_page.h"
#include "ui/en_decrypt_dialog.h"
#include "ui/certificate_dialogs.h"
#include "ui/drives_page.h"
#include "ui/main_form.h"

namespace sablewarden::ui {
namespace {

// Replaces only the first "%s". For example, fill("%s is busy on %s", "a.img") gives "a.img is
// busy on %s", and a format without "%s" comes back unchanged.
QString fill(QString format, const QString& a) {
    const int at = format.indexOf(QStringLiteral("%s"));
    if (at >= 0) format.replace(at, 2, a);
    return format;
}

// Converts wall-clock milliseconds to seconds with a fraction, for example 1500 ms to 1.5. The
// remaining-time estimate works in these units.
double nowSeconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

}  // namespace

// The result is true only when findExecutable finds both mkfs.fat and mkntfs. If either is
// missing, the creation page later hides its format and label fields.
bool TMainForm::loadFormatLibrary() {
    // The system's formatters for FAT and NTFS.
    return !platform::findExecutable("mkfs.fat").empty() && !platform::findExecutable("mkntfs").empty();
}

// loadFormatLibrary loads nothing, so there is nothing to free.
void TMainForm::releaseFormatLibrary() {}

void TMainForm::setupCreationPage() {
    // The page is built once, and only when the disk library, the prompter and the creation view
    // all exist. Otherwise this returns and can be called again later.
    if (createPage_ || !library_ || !ctx_.prompter || !createView_) return;
    CreatePage::Window w;
    w.status = [this](const QString& t) {
        // The status panel may be absent, in which case the text is dropped.
        if (statusPanels_[0]) statusPanels_[0]->setText(t);
    };
    w.serviceRunning = [this] { return driverRunning_; };
    w.createKeyCertificate = [this](const QString& f, const QString& i, const QString& n,
                                    std::span<const unsigned char> k, std::optional<std::string_view> e, uint16_t kind) {
        // the copy's place and password were taken by the certificate dialog before
        return certificateService().createKeyCertificate(f, i, n, k, e, kind);
    };
    // A cancelled dialog gives nullopt. When no key password is wanted, an empty Secret comes back
    // instead, so the page can tell a cancel apart from an answer without a password.
    w.askCertificate = [this](bool withKeyPassword) -> std::optional<app::Secret> {
        TCertificateDlg* dlg = certificateDialog();
        if (!dlg || !dlg->Execute(withKeyPassword)) return std::nullopt;
        return withKeyPassword ? dlg->keyPassword() : app::Secret();
    };
    w.fillCertificate = [this](const QString& path, std::string_view password) {
        if (TCertificateDlg* dlg = certificateDialog()) dlg->setCopyFields(path, password);
    };
    // The certificate dialog is only wiped if it already exists; it is not created just to be
    // wiped.
    w.wipeCertificate = [this] {
        if (certificateDlg_) certificateDlg_->WipeFields();
    };
    w.wipeKeyPassword = [this] {
        if (certificateDlg_) certificateDlg_->WipeKeyPassword();
    };
    w.removeKeyCertificate = [this](const QString& f) { return certificateService().removeKeyCertificate(f); };
    w.lastCertificateFileName = [this] { return certificateService().lastCertificateFileName(); };
    // The entry is appended to the live list and the whole list is saved at once.
    w.addAutoMountEntry = [this](const app::AutoMountEntry& e) {
        autoMounts().list().push_back(e);
        autoMounts().SaveAutoMountList();
    };
    w.showWindow = [this] {
        if (isHidden()) show();
    };
    // While busy, the create and mount commands are disabled, and setCreateBusy records the state
    // as well.
    w.setBusy = [this](bool busy) {
        setCreateBusy(busy);
        for (const char* n : {"aCreateDrives", "meMountDrive", "meUnmountAll"})
            if (auto* a = action(n)) a->setEnabled(!busy);
        // the drives menu and the notification area's unmount menu as well: nothing may
        // mount or unmount while a new drive is made (without the service they stay off)
        for (const char* n : {"mmDrives", "meUnmountDrive"})
            if (auto* m = findChild<QMenu*>(QString::fromLatin1(n))) m->setEnabled(!busy && driverRunning_);
    };
    w.ended = [this] {
        // Without a wizard page nothing is reset and no page is switched.
        if (!wizardPage_) return;
        wizardPage_->btnWizCancelClick();
        // back where the next creation starts: the wizard when it is always wanted
        if (wizardView_ && wizardView_->cbAlwaysUseWizard->isChecked()) pageBox1_->setActivePage(wizardView_);
        else if (createView_) pageBox1_->setActivePage(createView_);
    };
    // The kinds are matched to their preference flags. An unknown kind returns without showing
    // anything.
    w.keyHint = [this](int kind) {
        // each hint has its own flag, stored under the flag's name
        bool* flag = nullptr;
        const char* key = nullptr;
        switch (kind) {
            case CreatePage::kKeyHint: flag = &prefs_.ShowKeyMsg, key = "ShowKeyMsg"; break;
            case CreatePage::kCertificateHint: flag = &prefs_.ShowCertMsg, key = "ShowCertMsg"; break;
            case CreatePage::kAutoMountHint: flag = &prefs_.ShowAutoMountMsg, key = "ShowAutoMountMsg"; break;
            default: return;
        }
        // A flag that is already false means the user has turned this hint off, so it is not
        // shown.
        if (!*flag) return;
        uikit::TKeyMsg hint(this);
        *flag = hint.Execute(kind);
        app::SaveMessageFlag((dataFolder() + QString::fromLatin1(app::kPreferencesName)).toStdString(), key, *flag);
    };
    w.showNewImage = [this](const QString& path) {
        if (drivesPage_) drivesPage_->showNewImage(path);
    };
    // The page gets the create action and all the window callbacks above. The lambdas capture this
    // window, so they must not outlive it.
    createPage_ = new CreatePage(ctx_, *library_, *createView_, action("aCreateDrive"), std::move(w));
    // Without the formatters there is no file-system and label choice.
    if (!formatLibrary_) {
        createView_->lFormat->hide();
        createView_->lLabel->hide();
        createView_->cbFormat->hide();
        createView_->eLabel->hide();
    }
    if (wizardView_) {
        // The wizard view is captured by pointer in the lambdas below, so they do not go through
        // wizardView_ again.
        WizardPageView* home = wizardView_;
        wizardPage_ = new CreationWizardPage(*wizardView_, *createPage_, *ctx_.prompter, ctx_.texts,
                                             [this] { pageBox1_->setActivePage(createView_); });
        wizardPage_->appsFolder = [this] { return appsFolder(); };
        wizardPage_->fillStartPrograms = [this] { FillStartPrograms(); };
        FillStartPrograms();  // the wizard's list is made after the language's refill
        // "always use the wizard": the create command opens the wizard instead of the page
        if (auto* a = action("aCreateDrives"))
            connect(a, &QAction::triggered, this, [this, home] {
                if (!home->cbAlwaysUseWizard->isChecked()) return;
                wizardPage_->btnWizCancelClick();
                pageBox1_->setActivePage(home);
            });
        // The wizard button first resets the wizard with its cancel handler, then shows it, so
        // each visit starts fresh.
        connect(createView_->btnWizard, &QPushButton::clicked, this, [this, home] {
            wizardPage_->btnWizCancelClick();
            pageBox1_->setActivePage(home);
        });
    }
    // The image commands of the drives menu are connected here, and only for the actions that
    // exist.
    if (auto* a = action("aEncryptImage")) connect(a, &QAction::triggered, this, &TMainForm::aEncryptImageExecute);
    if (auto* a = action("aDecryptImage")) connect(a, &QAction::triggered, this, &TMainForm::aDecryptImageExecute);
    if (auto* a = action("aChangeImageKey")) connect(a, &QAction::triggered, this, &TMainForm::aChangeImageKeyExecute);
    if (auto* a = action("aBenchmark")) connect(a, &QAction::triggered, this, &TMainForm::aBenchmarkExecute);
}

// The three callbacks share cdProgressVisible_ and eta_. onStart sets them up, onProgress reads
// them, and onFinish resets them. The callbacks assume pbFormatProgress_ exists.
app::CryptCallbacks TMainForm::cryptCallbacks() {
    app::CryptCallbacks c;
    c.onStart = [this](app::CryptMode mode, int64_t) {
        // Only a run that reads a disc gets the wizard's disc page and a time-left estimate.
        const bool disc = createPage_ && createPage_->road().readingDisc();
        // Encrypting is the default status text. An encrypt run on a disc shows ReadingCd, and
        // decrypt and change-password runs show their own texts.
        int id = txt::create::Encrypting;
        if (mode == app::CryptMode::Encrypt && disc) id = txt::create::ReadingCd;
        else if (mode == app::CryptMode::Decrypt) id = txt::create::Decrypting;
        else if (mode == app::CryptMode::ChangePassword) id = txt::create::ChangingPassword;
        if (statusPanels_[0]) statusPanels_[0]->setText(ctx_.texts.text(id));
        cdProgressVisible_ = disc;
        if (disc) {
            // The clock starts here; onProgress estimates the time left from this start.
            eta_.start(nowSeconds());
            // the wizard's disc page shows the progress and the time left
            if (wizardView_) {
                wizardView_->lProgress2->clear();
                wizardView_->QProgressBar1->setValue(0);
                // The wizard is switched to its disc page with a reset bar and label, its
                // navigation hidden, and then made the active page.
                wizardView_->PageBox5->setActivePage(wizardView_->pCreateCD);
                wizardView_->pNavigation->hide();
                pageBox1_->setActivePage(wizardView_);
            }
        }
        pbFormatProgress_->setRange(0, 100);
        pbFormatProgress_->setValue(0);
        pbFormatProgress_->show();
        // Pending events such as repaints are processed, but user input is left queued, so the
        // window stays drawn while clicks and keys cannot act in the middle of a run.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    c.onProgress = [this](int32_t percent) {
        // Only the low byte is kept and later capped at 100. For example, 0x132 gives 0x32, which
        // is 50, and 200 is shown as 100.
        const int p = percent & 0xFF;
        if (cdProgressVisible_) {
            if (wizardView_) wizardView_->QProgressBar1->setValue(std::min(p, 100));
            eta_.estimate(p, nowSeconds());
            using namespace txt::create;
            const auto t = [this](int id) { return ctx_.texts.text(id); };
            // The words are passed in this order: plural then singular for days, hours, minutes
            // and seconds, then the almost-done text.
            const app::RemainingTime::Words words{t(Days),    t(Day),    t(Hours),   t(Hour),
                                                  t(Minutes), t(Minute), t(Seconds), t(AlmostDone)};
            const QString text = t(TimeLeft) + app::RemainingTime::text(eta_.last(), p, words);
            if (wizardView_) wizardView_->lProgress2->setText(text);
        }
        pbFormatProgress_->setValue(std::min(p, 100));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    // The success flag is ignored here; the result is reported by the caller, for example through
    // showImageResult.
    c.onFinish = [this](bool) {
        if (statusPanels_[0]) statusPanels_[0]->clear();
        pbFormatProgress_->setValue(0);
        pbFormatProgress_->hide();
        cdProgressVisible_ = false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    return c;
}

// header is the message title. mounted, done and failed are text ids, each filled with path, for
// the Mounted, Done and FileError results.
void TMainForm::showImageResult(int header, const app::ImageOutcome& o, int mounted, int done, int failed,
                                const QString& path) {
    const auto text = [this](int id) { return ctx_.texts.text(id); };
    app::MessageRequest r;
    r.header = text(header);
    r.buttons = app::mbOK;
    switch (o.result) {
        // The Mounted result is reported as information using the mounted text, which the commands
        // below pass as their unmount-first message.
        case app::ImageResult::Mounted:
            r.kind = app::MessageKind::Information;
            r.text = fill(text(mounted), path);
            break;
        case app::ImageResult::NotEncrypted:
            r.kind = app::MessageKind::Error;
            r.text = text(txt::create::NotEncryptedOrWrongPassword);
            break;
        case app::ImageResult::BadPassword:
            r.kind = app::MessageKind::Error;
            r.text = text(app::kTextPasswordTooLong);
            break;
        case app::ImageResult::FileError:
            r.kind = app::MessageKind::Error;
            r.text = fill(text(failed), path);
            break;
        case app::ImageResult::Done:
            r.kind = app::MessageKind::Information;
            r.text = fill(text(done), path);
            break;
    }
    // Any note about a lost trailer or kept copies is added as a further line.
    if (!o.trailerRestored) r.text += u'\n' + fill(text(app::kTextTrailerLost), path);
    if (!o.keptCopies.isEmpty())
        r.text += u'\n' + app::FormatText(text(app::kTextCopyOfAnotherFile), {path, o.keptCopies.join(QStringLiteral(", "))});
    // As on the secure-delete page: overwriting in place cannot erase everything everywhere.
    if (o.oldContentsMayRemain && o.result == app::ImageResult::Done)
        r.text += u'\n' + text(app::delete_text::kMediaWarning);
    ctx_.prompter->message(r);
}

void TMainForm::aEncryptImageExecute() {
    // Nothing happens while a drive is being created, because createBusy_ is set during creation.
    if (!library_ || !ctx_.prompter || createBusy_) return;
    TEnDecryptDlg dlg(*ctx_.prompter, ctx_.texts, this);
    if (!dlg.Execute(true)) return;
    const QString source = dlg.imageFile(), target = dlg.targetFile();
    // The password is copied into a Secret before WipeFields clears the dialog, so the dialog does
    // not hold it during the long run.
    app::Secret pw(dlg.password());
    const app::AlgorithmId algorithm = app::algorithmOfItem(dlg.algorithmItem());
    dlg.WipeFields();
    // The mounted check lets the operation refuse an image that is mounted now, which is reported
    // as the Mounted result.
    app::ImageOperations ops(*library_, [this](const QString& p) { return IsImageMounted(p); });
    const app::ImageOutcome o =
        ops.encrypt(source, target, algorithm, algorithm != 0 ? std::optional<std::string_view>(pw.view()) : std::nullopt);
    using namespace txt::create;
    showImageResult(EncryptButton, o, UnmountBeforeEncrypting, ImageEncrypted, ImageNotEncrypted, source);
    // The target is offered on the drives page only after a finished run.
    if (o.result == app::ImageResult::Done) recordNewImage(target);
}

void TMainForm::aDecryptImageExecute() {
    if (!library_ || !ctx_.prompter || createBusy_) return;
    TEnDecryptDlg dlg(*ctx_.prompter, ctx_.texts, this);
    if (!dlg.Execute(false)) return;
    const QString source = dlg.imageFile(), target = dlg.targetFile();
    app::Secret pw(dlg.password());
    dlg.WipeFields();
    app::ImageOperations ops(*library_, [this](const QString& p) { return IsImageMounted(p); });
    const app::ImageOutcome o = ops.decrypt(source, target, pw.view());
    using namespace txt::create;
    showImageResult(DecryptButton, o, UnmountBeforeDecrypting, ImageDecrypted, ImageNotDecrypted, source);
    if (o.result == app::ImageResult::Done) recordNewImage(target);
}

// ensureDrives may leave drivesPage_ null when the drives view has no tree, and then nothing is
// recorded.
void TMainForm::recordNewImage(const QString& image) {
    // the new image is offered in the drives page's history field, ready to be mounted
    ensureDrives();
    if (!drivesPage_) return;
    drivesPage_->setImageText(image);
    imageHistory().add(image);
}

void TMainForm::aChangeImageKeyExecute() {
    if (!library_ || !ctx_.prompter || createBusy_) return;
    app::ChangePasswordRequest req;
    req.askOldPassword = true;
    req.askImageFile = true;
    app::ChangePasswordAnswer a = ctx_.prompter->changePassword(req);
    if (!a.ok) return;
    app::ImageOperations ops(*library_, [this](const QString& p) { return IsImageMounted(p); });
    // An image that would be changed in place needs a Yes to go on. Any other answer, including a
    // closed box, cancels the change.
    if (ops.convertsInPlace(a.imageFile) &&
        ctx_.prompter->messageBox(fill(ctx_.texts.text(app::kTextInPlace), a.imageFile), app::MessageKind::Confirmation,
                                  app::mbYes | app::mbNo) != app::MessageResult::Yes)
        return;
    // The old and new passwords are taken as views into the answer's Secrets, which live until
    // this method ends.
    const app::ImageOutcome o = ops.changePassword(a.imageFile, a.oldPassword.view(), a.newPassword.view());
    using namespace txt::create;
    showImageResult(ChangePasswordHeader, o, UnmountBeforeChanging, PasswordChanged, PasswordNotChanged, a.imageFile);
}

// The benchmark dialog runs modally; without the library there is nothing to measure.
void TMainForm::aBenchmarkExecute() {
    if (!library_) return;
    TBenchmarkDlg dlg(*library_, ctx_.texts, this);
    dlg.exec();
}

}  // namespace sablewarden::ui
