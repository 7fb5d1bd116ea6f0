/*
 * Backs the settings page: the access password and its reach, the flingseal profile with its
 * password and folders, the closing of passwords after some minutes, and the history and page-file
 * switches. LoadSettings and SaveSettings move these values between state_ and two files of
 * common, read and written through ctx_.cipher with the current drive binding. The page's handlers
 * change state_, set modified_ and emit changed(). interactive_ decides whether switching a
 * password on may open a password window, and it is held off while the model itself loads, saves
 * or undoes. All questions and errors go through ctx_.prompter, the page-file switch through
 * ctx_.registry.
 */
#include "app/settings.h"
#include "app/texts/settings.h"
#include "app/texts/shared.h"

#include <QDir>
#include <algorithm>
#include <system_error>

#include "common/settings_files.h"
#include "core/file_io.h"
#include "core/places.h"
#include "platform/desktop_entry.h"

namespace sablewarden::app {

namespace fs = std::filesystem;

namespace {

// A view of the secure string's bytes, made without a copy.
std::string_view view(const core::SecureString& s) { return {s.data(), s.size()}; }

core::SecureString secure(const Secret& s) { return core::SecureString(s.view().data(), s.view().size()); }

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string toUtf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// A folder box whose text holds nothing usable is not kept checked.
void dropEmptyFolder(bool& use, QString& folder) {
    // Text of only whitespace counts as empty. The text is cleared too, so a checked box with a
    // blank folder is saved unchecked and with no text.
    if (use && folder.trimmed().isEmpty()) {
        use = false;
        folder.clear();
    }
}

}  // namespace

SettingsModel::SettingsModel(SettingsContext context) : ctx_(std::move(context)) {}

// Empty when the context has no text lookup.
QString SettingsModel::text(int id) const { return ctx_.text ? ctx_.text(id) : QString(); }

void SettingsModel::notify() { emit changed(); }

void SettingsModel::markModified() { modified_ = true; }

void SettingsModel::SettingsChanged() {
    markModified();
    notify();
}

// mode true asks for a password that guards the whole program, false for one that guards only the
// settings. With no password set, or one whose reach differs from mode, the answer is true and no
// window opens.
bool SettingsModel::AskAccessPassword(bool mode) {
    const bool applies = mode ? !state_.settingsOnly : state_.settingsOnly;
    if (!applies || !state_.usePassword || state_.accessPassword.empty()) return true;
    // Up to three tries, with retry 0, 1 and 2, so the second and third windows shake. A cancel
    // ends at once with false and no message.
    for (int attempt = 0; attempt < 3; ++attempt) {
        PasswordAnswer answer = ctx_.prompter->askPassword(attempt, QStringLiteral("Sablewarden"));
        if (!answer.ok) return false;
        if (common::SamePassword(answer.password.view(), state_.accessPassword.view())) return true;
    }
    // three wrong answers: say so, rather than just leave the window hidden or the page shut,
    // headed as the lists and pictures head a refused password
    MessageRequest refused;
    refused.text = text(txt::shared::WrongPassword);
    refused.kind = MessageKind::Error;
    refused.buttons = mbOK;
    refused.header = text(txt::shared::WrongPasswordHeader);
    ctx_.prompter->message(refused);
    return false;
}

// Passes the current values through their own handlers, so that their side effects (the registry
// value, and a password prompt when interactive) follow state_. Those handlers mark the page
// modified, so the flag is cleared after them.
void SettingsModel::refresh() {
    ApplyPageFileClearing();
    cbClosePasswordsClick(state_.closePasswords);
    UpdateFlingsealState(state_.useFlingseal);
    UpdateAccessPasswordState(state_.usePassword);
    modified_ = false;
}

void SettingsModel::LoadSettings() {
    // interactive_ is off while loading, so the handlers that refresh calls never open a password
    // window for a switch the file turned on.
    const bool wasInteractive = interactive_;
    interactive_ = false;

    // What a file does not set starts cleared (the histories, the page-file switch and
    // the decryption folder's text keep what they show).
    state_.accessPassword.wipe();
    state_.flingsealPassword.wipe();
    state_.settingsOnly = state_.deleteFiles = state_.useCryptFolder = state_.markFilesAsCrypted = false;
    state_.useDecryptFolder = state_.autoSave = state_.useFlingseal = state_.usePassword = false;
    state_.closePasswords = false;
    state_.cryptFolder.clear();
    state_.closeMinutes = 5;
    settingsError_ = false;
    // Runs the handlers on the cleared values before reading, so a file that is missing or fails
    // leaves its part of the page in this cleared state.
    refresh();

    const common::TDriveBinding current = ctx_.binding ? ctx_.binding() : common::TDriveBinding{};

    // Each file on its own: a file that cannot be used sets the error flag and leaves the
    // other file's settings as they are read.
    common::TAccessSettings s;
    // Values that depend on a switch are taken only with it: the password and its reach only with
    // usePassword, and the minutes and autosave only with closePasswords. Otherwise they keep the
    // cleared values above.
    switch (common::ReadSettingsFile(*ctx_.cipher, common::SettingsFilePath(ctx_.programFolder), current, s)) {
        case common::SettingsFileStatus::Ok:
            state_.usePassword = s.usePassword;
            if (s.usePassword) {
                state_.accessPassword = Secret(view(s.password));
                state_.settingsOnly = s.settingsOnly;
            }
            state_.closePasswords = s.closePasswords;
            if (s.closePasswords) {
                state_.closeMinutes = s.minutes;
                state_.autoSave = s.autoSave;
            }
            state_.savePasswordHistory = s.savePasswordHistory;
            state_.saveImageHistory = s.saveImageHistory;
            state_.clearSwapFile = s.clearPageFile;
            break;
        case common::SettingsFileStatus::Missing:
            break;
        // Any other status sets settingsError_ and keeps the cleared values for this file.
        default:
            settingsError_ = true;
    }

    common::TFlingsealProfile p;
    switch (common::ReadProfileFile(*ctx_.cipher, common::FlingsealProfilePath(ctx_.programFolder), current, p)) {
        case common::SettingsFileStatus::Ok:
            state_.useFlingseal = p.use;
            // The flingseal password and options are read only when the profile is in use. A
            // folder text is taken only when its box is checked, so an unused decryption folder
            // keeps what the page shows.
            if (p.use) {
                state_.flingsealPassword = Secret(view(p.password));
                state_.deleteFiles = p.deleteOriginals;
                state_.useCryptFolder = p.useCryptFolder;
                if (p.useCryptFolder) state_.cryptFolder = fromUtf8(p.cryptFolder);
                state_.useDecryptFolder = p.useDecryptFolder;
                if (p.useDecryptFolder) state_.decryptFolder = fromUtf8(p.decryptFolder);
                state_.markFilesAsCrypted = p.mark;
            }
            break;
        case common::SettingsFileStatus::Missing:
            break;
        default:
            settingsError_ = true;
    }

    // Comes after reading, so the desktop launcher follows the useFlingseal just loaded.
    UpdateFlingsealShortcut();
    // The second refresh applies the loaded values and leaves modified_ false.
    refresh();
    interactive_ = wasInteractive;
    notify();
}

bool SettingsModel::SaveSettings() {
    // Blank folders are unchecked before anything is written, and that change stays in state_ even
    // if a write fails.
    dropEmptyFolder(state_.useCryptFolder, state_.cryptFolder);
    dropEmptyFolder(state_.useDecryptFolder, state_.decryptFolder);
    const common::TDriveBinding current = ctx_.binding ? ctx_.binding() : common::TDriveBinding{};
    core::makeFolders(ctx_.programFolder / "Data", 0700);  // the settings are the owner's alone

    common::TAccessSettings s;
    s.binding = current;
    s.usePassword = state_.usePassword;
    s.password = secure(state_.accessPassword);
    s.settingsOnly = state_.settingsOnly;
    s.closePasswords = state_.closePasswords;
    // Stored in one byte and clamped to 1 through 60: 0 is saved as 1, and 90 as 60.
    s.minutes = static_cast<uint8_t>(std::clamp(state_.closeMinutes, 1, 60));
    s.autoSave = state_.autoSave;
    s.savePasswordHistory = state_.savePasswordHistory;
    s.saveImageHistory = state_.saveImageHistory;
    s.clearPageFile = state_.clearSwapFile;
    // The settings file is written first. When that write fails, the profile is not written and
    // modified_ stays set.
    if (!common::WriteSettingsFile(*ctx_.cipher, common::SettingsFilePath(ctx_.programFolder), s)) {
        ctx_.prompter->messageBox(text(txt::settings::SettingsNotSaved), MessageKind::Error, mbOK);
        notify();
        return false;
    }

    common::TFlingsealProfile p;
    p.binding = current;
    p.use = state_.useFlingseal;
    p.password = secure(state_.flingsealPassword);
    p.deleteOriginals = state_.deleteFiles;
    p.useCryptFolder = state_.useCryptFolder;
    p.cryptFolder = toUtf8(state_.cryptFolder);
    p.useDecryptFolder = state_.useDecryptFolder;
    p.decryptFolder = toUtf8(state_.decryptFolder);
    p.mark = state_.markFilesAsCrypted;
    // When only this write fails, the settings file written above stays as written.
    if (!common::WriteProfileFile(*ctx_.cipher, common::FlingsealProfilePath(ctx_.programFolder), p)) {
        ctx_.prompter->messageBox(text(txt::settings::SettingsNotSaved), MessageKind::Error, mbOK);
        notify();
        return false;
    }

    modified_ = false;
    // The page-file switch reaches the registry only after both files were written.
    ApplyPageFileClearing();
    notify();
    return true;
}

void SettingsModel::aSaveSettingsExecute() {
    const bool wasInteractive = interactive_;
    interactive_ = false;
    // A failed save keeps the page as the user left it (a reload would drop the changes).
    if (SaveSettings()) {
        LoadSettings();
        // These signals fire on every successful save while the switch is off, even when it was
        // already off before.
        if (!state_.savePasswordHistory) emit passwordHistoryDropped();
        if (!state_.saveImageHistory) emit imageHistoryDropped();
        emit saved();
    }
    interactive_ = wasInteractive;
}

// Undo is a reload from the files, with interactive_ held off so no password window opens.
void SettingsModel::aUndoSettingsExecute() {
    const bool wasInteractive = interactive_;
    interactive_ = false;
    LoadSettings();
    interactive_ = wasInteractive;
}

// Opens the change-password window without the old password or an image file, and wipes the unused
// old-password slot. A cancel returns an empty secret, which callers cannot tell from an empty
// entry and treat the same way.
Secret SettingsModel::askNewPassword() {
    ChangePasswordRequest request;
    request.askOldPassword = false;
    request.askImageFile = false;
    ChangePasswordAnswer answer = ctx_.prompter->changePassword(request);
    answer.oldPassword.wipe();
    if (!answer.ok) {
        answer.newPassword.wipe();
        return {};
    }
    return std::move(answer.newPassword);
}

bool SettingsModel::UpdateAccessPasswordState(bool use) {
    // Asks only when the user turns the switch on and no password is stored. An empty or cancelled
    // answer leaves the switch off, and the return value lets the caller uncheck the box. The page
    // counts as modified even when nothing changed.
    if (use && interactive_ && state_.accessPassword.empty()) {
        Secret pw = askNewPassword();
        if (!pw.empty()) {
            state_.accessPassword = std::move(pw);
        } else {
            use = false;
        }
    }
    state_.usePassword = use;
    markModified();
    notify();
    return state_.usePassword;
}

bool SettingsModel::UpdateFlingsealState(bool use) {
    if (use && interactive_ && state_.flingsealPassword.empty()) {
        Secret pw = askNewPassword();
        if (!pw.empty()) {
            state_.flingsealPassword = std::move(pw);
        } else {
            use = false;
        }
    }
    state_.useFlingseal = use;
    markModified();
    notify();
    return state_.useFlingseal;
}

void SettingsModel::btnChangeEntryKeyClick() {
    Secret pw = askNewPassword();
    // An empty answer keeps the old password and leaves the page unmodified.
    if (pw.empty()) return;
    state_.accessPassword = std::move(pw);
    SettingsChanged();
}

void SettingsModel::btnChangeDropKeyClick() {
    Secret pw = askNewPassword();
    if (pw.empty()) return;
    state_.flingsealPassword = std::move(pw);
    SettingsChanged();
}

void SettingsModel::cbUseCryptFolderClick(bool checked) {
    state_.useCryptFolder = checked;
    SettingsChanged();
}

void SettingsModel::cbUseDecryptFolderClick(bool checked) {
    state_.useDecryptFolder = checked;
    SettingsChanged();
}

void SettingsModel::btnSelectCryptFolderClick() {
    // A cancelled chooser changes nothing.
    if (auto folder = ctx_.prompter->chooseFolder(text(txt::shared::ChooseFolder), state_.cryptFolder)) {
        state_.cryptFolder = *folder;
        SettingsChanged();
    }
}

namespace {

// The absolute path of a typed path, a relative one taken from the current folder; an
// empty text stays empty.
QString absoluteTyped(const QString& typed) {
    // Text of only whitespace is returned untouched, not trimmed. A relative path is taken from
    // the process's current folder and cleaned, so "out/../keys" in /home/u gives "/home/u/keys".
    if (typed.trimmed().isEmpty()) return typed;
    return QDir::cleanPath(QDir::current().absoluteFilePath(typed));
}

}  // namespace

void SettingsModel::eCryptFolderExit() {
    const QString absolute = absoluteTyped(state_.cryptFolder);
    // A text that is already absolute and clean leaves the page unmodified.
    if (absolute == state_.cryptFolder) return;
    state_.cryptFolder = absolute;
    SettingsChanged();
}

void SettingsModel::eDecryptFolderExit() {
    const QString absolute = absoluteTyped(state_.decryptFolder);
    if (absolute == state_.decryptFolder) return;
    state_.decryptFolder = absolute;
    SettingsChanged();
}

void SettingsModel::btnSelectDecryptFolderClick() {
    if (auto folder = ctx_.prompter->chooseFolder(text(txt::shared::ChooseFolder), state_.decryptFolder)) {
        state_.decryptFolder = *folder;
        SettingsChanged();
    }
}

void SettingsModel::cbClosePasswordsClick(bool checked) {
    state_.closePasswords = checked;
    SettingsChanged();
}

void SettingsModel::ApplyPageFileClearing() {
    using platform::RegistryRoot;
    // Does nothing without a registry or when the memory-management key does not exist.
    if (!ctx_.registry || !ctx_.registry->keyExists(RegistryRoot::LocalMachine, kMemoryManagementKey)) return;
    const auto stored = ctx_.registry->readInt(RegistryRoot::LocalMachine, kMemoryManagementKey, kClearPageFileValue);
    // A missing value counts as off. The value is written only when it differs from state_, so an
    // unchanged switch causes no write.
    const bool current = stored && *stored != 0;
    if (current != state_.clearSwapFile)
        ctx_.registry->writeInt(RegistryRoot::LocalMachine, kMemoryManagementKey, kClearPageFileValue,
                                state_.clearSwapFile ? 1 : 0);
}

fs::path SettingsModel::launcherPath() const {
    fs::path desktop = ctx_.desktopFolder;
    // A desktop folder set in the context takes the place of the system lookup. A failed lookup
    // gives an empty path, and then no launcher is touched.
    if (desktop.empty()) {
        try {
            desktop = core::places::desktopFolder();
        } catch (const std::exception&) {
            return {};
        }
    }
    return desktop / kFlingsealLauncher;
}

void SettingsModel::UpdateFlingsealShortcut() {
    const fs::path program = ctx_.programFolder / kFlingsealProgram;
    std::error_code ec;
    // Without the flingseal program, no launcher is written or removed. The error is shown only
    // once the window is on screen.
    if (!fs::is_regular_file(program, ec)) {
        if (windowShown_) ctx_.prompter->messageBox(text(txt::settings::FlingsealMissing), MessageKind::Error, mbOK);
        return;
    }
    const fs::path link = launcherPath();
    if (link.empty()) return;
    // symlink_status looks at a link itself, so a dangling link still counts as present.
    const bool present = fs::symlink_status(link, ec).type() != fs::file_type::not_found;
    if (state_.useFlingseal) {
        // An existing entry is left as it is, not rewritten.
        if (present) return;
        platform::desktop_entry::Launcher launcher;
        launcher.name = kFlingsealProgram;
        launcher.program = fs::absolute(program, ec);
        launcher.workingFolder = fs::absolute(ctx_.programFolder, ec);
        // the program's own icon, where the suite's icons lie beside it
        const fs::path icon = ctx_.programFolder / "Icons" / (std::string(kFlingsealProgram) + ".svg");
        if (fs::is_regular_file(icon, ec)) launcher.icon = fs::absolute(icon, ec);
        launcher.acceptsFiles = true;
        platform::desktop_entry::writeLauncher(link, launcher);
    } else if (present) {
        // Switching off removes whatever stands at the launcher's path; ec absorbs a failure.
        fs::remove(link, ec);
    }
}

}  // namespace sablewarden::app
