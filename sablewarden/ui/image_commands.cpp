/*
 * Wires up to three window actions to the image commands: encrypting an image, decrypting one, and
 * changing an image's password. Each handler first checks mayRun and then collects its input, from
 * TEnDecryptDlg for encrypting and decrypting or from the prompter's password request for changing
 * the password. It then builds an app::ImageOperations on the loaded library, with a callback that
 * asks the mount service whether a path is mounted, and runs one operation. showResult turns the
 * outcome into a single message box. Only a Done result of encrypting or decrypting emits
 * imageMade with the target path.
 */
#include "ui/image_commands.h"

#include <QAction>

#include "app/creation_road.h"
#include "app/drives_model.h"
#include "app/image_operations.h"
#include "app/mount_service.h"
#include "app/secure_delete.h"
#include "app/texts/create.h"
#include "app/texts/files.h"
#include "ui/en_decrypt_dialog.h"

namespace sablewarden::ui {

// A null action is left unconnected. The window is the QObject parent, so these commands are
// destroyed with it.
ImageCommands::ImageCommands(AppContext& ctx, const app::Services& services, Actions actions, QWidget* window)
    : QObject(window), ctx_(ctx), services_(services), window_(window) {
    if (actions.encryptImage)
        connect(actions.encryptImage, &QAction::triggered, this, &ImageCommands::aEncryptImageExecute);
    if (actions.decryptImage)
        connect(actions.decryptImage, &QAction::triggered, this, &ImageCommands::aDecryptImageExecute);
    if (actions.changeImageKey)
        connect(actions.changeImageKey, &QAction::triggered, this, &ImageCommands::aChangeImageKeyExecute);
}

// All three conditions must hold. The handlers dereference ctx_.prompter and
// services_.program->library right after this check.
bool ImageCommands::mayRun() const {
    return services_.program->loadedLibrary() && ctx_.prompter && !services_.program->busy;
}

// header, mounted, done and failed are text ids. mounted is used for a Mounted result, done for
// Done and failed for FileError, each formatted with path. NotEncrypted and BadPassword always
// show fixed texts. For example, encrypting an image that is mounted shows UnmountBeforeEncrypting
// with the source path.
void ImageCommands::showResult(int header, const app::ImageOutcome& o, int mounted, int done, int failed,
                               const QString& path) {
    const auto text = [this](int id) { return ctx_.texts.text(id); };
    app::MessageRequest r;
    r.header = text(header);
    r.buttons = app::mbOK;
    switch (o.result) {
        case app::ImageResult::Mounted:
            r.kind = app::MessageKind::Information;
            r.text = app::FormatText(text(mounted), {path});
            break;
        case app::ImageResult::NotEncrypted:
            r.kind = app::MessageKind::Error;
            r.text = text(txt::create::NotEncryptedOrWrongPassword);
            break;
        case app::ImageResult::BadPassword:
            r.kind = app::MessageKind::Error;
            r.text = text(txt::create::PasswordTooLong);
            break;
        case app::ImageResult::FileError:
            r.kind = app::MessageKind::Error;
            r.text = app::FormatText(text(failed), {path});
            break;
        case app::ImageResult::Done:
            r.kind = app::MessageKind::Information;
            r.text = app::FormatText(text(done), {path});
            break;
    }
    // The notes are appended after the main text, one per line, in this order: lost trailer, kept
    // copies, media warning.
    if (!o.trailerRestored) r.text += u'\n' + app::FormatText(text(txt::create::TrailerLost), {path});
    if (!o.keptCopies.isEmpty())
        r.text += u'\n' + app::FormatText(text(txt::create::CopyOfAnotherFile), {path, o.keptCopies.join(QStringLiteral(", "))});
    // As on the secure-delete page: overwriting in place cannot erase everything everywhere.
    if (o.oldContentsMayRemain && o.result == app::ImageResult::Done)
        r.text += u'\n' + text(txt::files::MediaWarning);
    ctx_.prompter->message(r);
}

void ImageCommands::aEncryptImageExecute() {
    if (!mayRun()) return;
    TEnDecryptDlg dlg(*ctx_.prompter, ctx_.texts, window_);
    if (!dlg.Execute(true)) return;
    const QString source = dlg.imageFile(), target = dlg.targetFile();
    // The dialog's values are copied out first, so WipeFields can clear the dialog before the
    // operation runs.
    app::Secret pw(dlg.password());
    const app::AlgorithmId algorithm = app::algorithmOfItem(dlg.algorithmItem());
    dlg.WipeFields();
    app::MountService* mounts = services_.mounts;
    // The lambda captures the mount service pointer by value, so the callback does not depend on
    // this.
    app::ImageOperations ops(*services_.program->library, [mounts](const QString& p) { return mounts->IsImageMounted(p); });
    const app::ImageOutcome o =
        ops.encrypt(source, target, algorithm, algorithm != 0 ? std::optional<std::string_view>(pw.view()) : std::nullopt);
    using namespace txt::create;
    showResult(EncryptButton, o, UnmountBeforeEncrypting, ImageEncrypted, ImageNotEncrypted, source);
    if (o.result == app::ImageResult::Done) emit imageMade(target);
}

void ImageCommands::aDecryptImageExecute() {
    if (!mayRun()) return;
    TEnDecryptDlg dlg(*ctx_.prompter, ctx_.texts, window_);
    if (!dlg.Execute(false)) return;
    const QString source = dlg.imageFile(), target = dlg.targetFile();
    app::Secret pw(dlg.password());
    dlg.WipeFields();
    app::MountService* mounts = services_.mounts;
    app::ImageOperations ops(*services_.program->library, [mounts](const QString& p) { return mounts->IsImageMounted(p); });
    // Decrypting always passes the typed password.
    const app::ImageOutcome o = ops.decrypt(source, target, pw.view());
    using namespace txt::create;
    showResult(DecryptButton, o, UnmountBeforeDecrypting, ImageDecrypted, ImageNotDecrypted, source);
    if (o.result == app::ImageResult::Done) emit imageMade(target);
}

void ImageCommands::aChangeImageKeyExecute() {
    if (!mayRun()) return;
    app::ChangePasswordRequest req;
    req.askOldPassword = true;
    req.askImageFile = true;
    app::ChangePasswordAnswer a = ctx_.prompter->changePassword(req);
    // A request that is not ok ends the command without touching the image.
    if (!a.ok) return;
    app::MountService* mounts = services_.mounts;
    app::ImageOperations ops(*services_.program->library, [mounts](const QString& p) { return mounts->IsImageMounted(p); });
    // The confirmation is asked only when convertsInPlace reports true for the file. Any answer
    // other than Yes stops the command.
    if (ops.convertsInPlace(a.imageFile) &&
        ctx_.prompter->messageBox(app::FormatText(ctx_.texts.text(txt::create::InPlace), {a.imageFile}), app::MessageKind::Confirmation,
                                  app::mbYes | app::mbNo) != app::MessageResult::Yes)
        return;
    const app::ImageOutcome o = ops.changePassword(a.imageFile, a.oldPassword.view(), a.newPassword.view());
    using namespace txt::create;
    // Changing the password writes no new image, so imageMade is not emitted here.
    showResult(ChangePasswordHeader, o, UnmountBeforeChanging, PasswordChanged, PasswordNotChanged, a.imageFile);
}

}  // namespace sablewarden::ui
