// The composition root of the main program: every service the windows share is made here,
// once, from the context's seams, and wired to the others here and nowhere else (a
// service reaches another by a reference it was made with, or by a signal connected
// here). The program's start makes one before the main window and hands its services()
// to the window; tests make one the same way, with their fakes in `given` for the
// services they replace.
#pragma once

#include <memory>

#include "app/services.h"

namespace common {
class CryptCipher;
}
namespace sablewarden::app {
class CertificateDialogs;
class SecretClipboard;
}
namespace sablewarden::ui {
struct AppContext;
}

namespace sablewarden {

class ProgramServices {
public:
    // Loads the disk library (ctx.loadDiskLibrary) and makes every service that `given`
    // does not hold. The context must outlive this object.
    explicit ProgramServices(ui::AppContext& ctx, app::Services given = {});
    ~ProgramServices();
    ProgramServices(const ProgramServices&) = delete;
    ProgramServices& operator=(const ProgramServices&) = delete;

    // What the main window receives; no pointer is null but the two models that need a
    // prompter (and InternalKey).
    app::Services& services() { return services_; }
    app::ProgramState& program() { return program_; }

private:
    void makeAutoMounts(ui::AppContext& ctx);
    void makeDrives(ui::AppContext& ctx);
    void makeMounts(ui::AppContext& ctx);
    void makeCertificates(ui::AppContext& ctx);
    void makeSettings(ui::AppContext& ctx);
    void makePasswordLists(ui::AppContext& ctx);

    // Declared first: the library outlives every service that uses it.
    app::ProgramState program_;
    app::Services services_;
    // What this root made (a test's fakes are its own).
    std::unique_ptr<common::CryptCipher> drivesCipher_;
    std::unique_ptr<common::CryptCipher> settingsCipher_;
    std::unique_ptr<app::SecretClipboard> clipboard_;
    std::unique_ptr<app::AutoMountService> autoMounts_;
    std::unique_ptr<app::DrivesModel> drives_;
    std::unique_ptr<app::ImageHistory> imageHistory_;
    std::unique_ptr<app::MountService> mounts_;
    std::unique_ptr<app::CertificateDialogs> certificateDialogs_;
    std::unique_ptr<app::CertificateService> certificates_;
    std::unique_ptr<app::SettingsModel> settingsModel_;
    std::unique_ptr<app::SettingsService> settings_;
    std::unique_ptr<app::PasswordListModel> passwordLists_;
    std::unique_ptr<app::PasswordListHistory> passwordHistory_;
};

}  // namespace sablewarden
