// What the main window's life cycle and the protected pages ask of the settings: reading
// "Settings.prf" and "Flingseal.prf" at the window's first show, and the access password
// that guards the program's start, the settings page, the auto-mount dialog and the key
// tab. The real one is made at start over the settings model; tests give their own.
#pragma once

namespace sablewarden::app {

class SettingsModel;

class SettingsService {
public:
    virtual ~SettingsService() = default;

    // Reads both settings files; from then on the window counts as shown (switches ask
    // for passwords, a missing drop-target program is reported). False when a file could
    // not be used (the window tells the user at its first show).
    virtual bool load() = 0;
    // The access-password check (SettingsModel::AskAccessPassword). atShow true: a show of
    // the window or a protected tray entry; false: a protected page or dialog. True when
    // access is granted.
    virtual bool AskAccessPassword(bool atShow) = 0;
};

// The settings service over the settings model; null when the model cannot be made (no
// prompter or no InternalKey): nothing is read then and access is granted.
class ModelSettingsService final : public SettingsService {
public:
    explicit ModelSettingsService(SettingsModel* model) : model_(model) {}

    bool load() override;
    bool AskAccessPassword(bool atShow) override;

private:
    SettingsModel* model() const { return model_; }
    SettingsModel* model_;
};

}  // namespace sablewarden::app
