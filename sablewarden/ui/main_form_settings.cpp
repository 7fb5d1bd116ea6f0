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
    // Runs only once: returns when the model already exists or no prompter is set.
    if (settings_ || !ctx_.prompter) return;
    const fs::path programFolder = ctx_.programFolder.toStdString();
    core::SecureString key = common::InternalKeyFromProgramFolder(programFolder);
    // A key of any length other than kInternalKeyLength leaves settings_ null, so the model
    // callback in settingsService then returns null.
    if (key.size() != common::kInternalKeyLength) return;
    settingsCipher_ = common::makeCryptCipher();
    settingsCipher_->initKey(std::string_view(key.data(), key.size()));
    // The local key copy is wiped as soon as the cipher has been keyed.
    core::secureWipe(key.data(), key.size());

    app::SettingsContext c;
    c.programFolder = programFolder;
    try {
        // An exception from the desktop lookup is swallowed, leaving desktopFolder at its default
        // value.
        c.desktopFolder = core::places::desktopFolder();
    } catch (const std::exception&) {
    }
    c.cipher = settingsCipher_.get();
    // The drive binding is computed at each call, not once here.
    c.binding = [programFolder] { return common::CurrentDriveBinding(programFolder); };
    c.prompter = ctx_.prompter;
    c.registry = ctx_.registry;
    c.text = ctx_.texts.lookup();
    settings_ = std::make_unique<app::SettingsModel>(c);
    // Clearing the password history and saving the settings are routed to the password page's
    // model.
    settings_->clearPasswordHistory = [this] { clearPasswordListHistory(); };
    settings_->saved = [this] { passwordListOptionsChanged(); };
    // the image history goes with its switch (the drives page owns it)
    settings_->clearImageHistory = [this] {
        if (auto* d = drivesModel()) {
            d->clearHistory();
            d->SaveImageHistory();
        }
    };
    // A settings page that already exists is connected to the new model here.
    if (settingsPage_) settingsPage_->connectModel(*settings_);
}

app::SettingsService& TMainForm::settingsService() {
    // A service given in the context is used as is; otherwise one wrapping this window's model is
    // made once, and it calls ensureSettings at each use.
    if (ctx_.settings) return *ctx_.settings;
    if (!ownSettingsService_) {
        app::ModelSettingsService::Needs n;
        n.model = [this] {
            ensureSettings();
            return settings_.get();
        };
        ownSettingsService_ = std::make_unique<app::ModelSettingsService>(std::move(n));
    }
    return *ownSettingsService_;
}

bool TMainForm::loadSettings() { return settingsService().load(); }

bool TMainForm::AskAccessPassword(bool mode) { return settingsService().askAccessPassword(mode); }

}  // namespace sablewarden::ui
