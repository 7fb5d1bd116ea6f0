#include "app/settings_service.h"

#include "app/settings.h"

namespace sablewarden::app {

bool ModelSettingsService::load() {
    SettingsModel* m = model();
    if (!m) return true;
    m->LoadSettings();
    // From here on the window has been shown: switches ask for passwords, a missing
    // drop-target program is reported.
    m->setInteractive(true);
    m->setWindowShown(true);
    return !m->settingsError();
}

bool ModelSettingsService::AskAccessPassword(bool atShow) {
    SettingsModel* m = model();
    return m ? m->AskAccessPassword(atShow) : true;
}

}  // namespace sablewarden::app
