// The main window's part of the settings page: the settings model, keyed with InternalKey
// like every enciphered file of the program, and the page connected to it.
#include "app/settings.h"
#include "common/crypt_cipher.h"
#include "common/helpers.h"
#include "common/internal_key.h"
#include "core/places.h"
#include "ui/main_form.h"
#include "ui/settings_page.h"

namespace sablewarden::ui {

namespace fs = std::filesystem;

void TMainForm::ensureSettings() {
    if (settings_ || !ctx_.prompter) return;
    const fs::path programFolder = ctx_.programFolder.toStdString();
    core::SecureString key = common::InternalKeyFromProgramFolder(programFolder);
    if (key.size() != common::kInternalKeyLength) return;
    settingsCipher_ = common::makeCryptCipher();
    settingsCipher_->initKey(std::string_view(key.data(), key.size()));
    core::secureWipe(key.data(), key.size());

    app::SettingsContext c;
    c.programFolder = programFolder;
    try {
        c.desktopFolder = core::places::desktopFolder();
    } catch (const std::exception&) {
    }
    c.cipher = settingsCipher_.get();
    c.binding = [programFolder] { return common::CurrentDriveBinding(programFolder); };
    c.prompter = ctx_.prompter;
    c.registry = ctx_.registry;
    c.text = ctx_.texts.lookup();
    settings_ = std::make_unique<app::SettingsModel>(c);
    settings_->clearPasswordHistory = [this] { clearPasswordListHistory(); };
    settings_->saved = [this] { passwordListOptionsChanged(); };
    // the image history goes with its switch (the drives page owns it)
    settings_->clearImageHistory = [this] {
        if (auto* d = drivesModel()) {
            d->clearHistory();
            d->SaveImageHistory();
        }
    };
    if (settingsPage_) settingsPage_->connectModel(*settings_);
}

bool TMainForm::loadSettings() {
    ensureSettings();
    if (!settings_) return true;
    settings_->LoadSettings();
    // From here on the window has been shown: switches ask for passwords, a missing
    // drop-target program is reported.
    settings_->setInteractive(true);
    settings_->setWindowShown(true);
    return !settings_->settingsError();
}

bool TMainForm::AskAccessPassword(bool mode) {
    ensureSettings();
    return settings_ ? settings_->AskAccessPassword(mode) : true;
}

}  // namespace sablewarden::ui
