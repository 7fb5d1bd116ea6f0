#include "services.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include "app/auto_mount_service.h"
#include "app/certificate_service.h"
#include "app/drives_model.h"
#include "app/image_history.h"
#include "app/mount_service.h"
#include "app/password_list.h"
#include "app/password_list_history.h"
#include "app/settings.h"
#include "app/settings_service.h"
#include "common/crypt_cipher.h"
#include "common/helpers.h"
#include "common/internal_key.h"
#include "core/places.h"
#include "ui/app_context.h"
#include "ui/certificate_dialogs.h"
#include "ui/password_page.h"
#include "uikit/message_dialog.h"

namespace sablewarden {

namespace fs = std::filesystem;

namespace {

fs::path pathOf(const QString& folder) { return fs::path(QFile::encodeName(folder).toStdString()); }

// InternalKey as the context builds it, else from the program folder's logo.
std::function<core::SecureString()> internalKeyOf(const ui::AppContext& ctx) {
    if (ctx.internalKey) return ctx.internalKey;
    const fs::path folder = ctx.programFolder.toStdString();
    return [folder] { return common::InternalKeyFromProgramFolder(folder); };
}

// A cipher keyed with InternalKey; null when the key cannot be built (the files it
// enciphers are then neither read nor written).
std::unique_ptr<common::CryptCipher> keyedCipher(core::SecureString key) {
    std::unique_ptr<common::CryptCipher> cipher;
    if (key.size() == common::kInternalKeyLength) {
        cipher = common::makeCryptCipher();
        cipher->initKey(std::string_view(key.data(), key.size()));
    }
    core::secureWipe(key.data(), key.size());
    return cipher;
}

// A one-flag save of "Preferences.prf" (a don't-show-again box was ticked).
void saveFlag(const ui::AppContext& ctx, const char* key, bool value) {
    app::SaveMessageFlag(pathOf(ctx.dataFolder() + QString::fromLatin1(app::kPreferencesName)), key, value);
}

}  // namespace

ProgramServices::ProgramServices(ui::AppContext& ctx, app::Services given) : services_(given) {
    services_.program = &program_;
    // the disk library, checked before it is loaded
    if (ctx.loadDiskLibrary) program_.library = ctx.loadDiskLibrary(ctx.programFolder);
    // in the order they need each other: the auto-mount list, the drive list with its
    // history, the mount road, the certificates; the settings and the password lists
    makeAutoMounts(ctx);
    makeDrives(ctx);
    makeMounts(ctx);
    makeCertificates(ctx);
    makeSettings(ctx);
    makePasswordLists(ctx);

    // what each reports to the others
    app::AutoMountService* autoMounts = services_.autoMounts;
    QObject::connect(services_.drives, &app::DrivesModel::rowTicked,
                     [autoMounts](const app::TDriveRecord& row, bool checked) { autoMounts->followDriveTick(row, checked); });
    QObject::connect(services_.mounts, &app::MountService::volumeArrived, services_.certificates,
                     &app::CertificateService::CheckKeyTrailers);
    if (app::SettingsModel* settings = services_.settingsModel) {
        QObject::connect(settings, &app::SettingsModel::imageHistoryDropped, services_.drives,
                         &app::DrivesModel::dropHistory);
        if (app::PasswordListModel* lists = services_.passwordLists) {
            QObject::connect(settings, &app::SettingsModel::passwordHistoryDropped, lists,
                             &app::PasswordListModel::ClearListHistory);
            QObject::connect(settings, &app::SettingsModel::saved, lists, &app::PasswordListModel::OptionsChanged);
        }
    }
}

ProgramServices::~ProgramServices() = default;

void ProgramServices::makeAutoMounts(ui::AppContext& ctx) {
    if (services_.autoMounts) return;
    app::AutoMountServiceContext c;
    c.library = [this] { return program_.loadedLibrary(); };
    c.dataFolder = pathOf(ctx.dataFolder());
    c.internalKey = ctx.internalKey;
    c.wipeInternalKey = ctx.wipeInternalKey;
    c.text = ctx.texts.lookup();
    app::Prompter* prompter = ctx.prompter;
    c.message = [prompter](const QString& text, app::MessageKind kind) {
        if (prompter) prompter->messageBox(text, kind, app::mbOK);
        else uikit::AMessageDlg(text, kind == app::MessageKind::Error ? uikit::mkError : uikit::mkWarning, uikit::btOK);
    };
    // the list was changed by the user and is in its file now
    c.saved = [this] { program_.listStates.set(app::ListFile::AutoMount, app::ListLoad::Loaded); };
    autoMounts_ = std::make_unique<app::StoredAutoMountService>(std::move(c));
    services_.autoMounts = autoMounts_.get();
}

void ProgramServices::makeDrives(ui::AppContext& ctx) {
    const auto internalKey = internalKeyOf(ctx);
    drivesCipher_ = keyedCipher(internalKey());
    app::DrivesContext c;
    c.library = program_.loadedLibrary();
    c.prompter = ctx.prompter;
    c.driveMap = ctx.driveMap;
    c.driveFolders = ctx.driveFolders;
    c.launcher = ctx.launcher;
    c.shell = ctx.shell;
    c.listCipher = drivesCipher_.get();
    c.internalKey = internalKey;
    c.dataFolder = ctx.dataFolder().toStdString();
    c.appsFolder = ctx.appsFolder().toStdString();
    c.text = ctx.texts.lookup();
    c.autoMount = &services_.autoMounts->list();
    c.driverRunning = [this] { return program_.driverRunning; };
    c.busy = [this] { return program_.busy; };
    c.setBusy = [this](bool busy) { program_.busy = busy; };
    // the settings switch "save the image history" (kept while there are no settings)
    const auto keepHistory = [this] {
        return services_.settingsModel ? services_.settingsModel->state().saveImageHistory : true;
    };
    c.saveHistory = keepHistory;
    c.processEvents = [] { QCoreApplication::processEvents(); };
    c.sleep = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    drives_ = std::make_unique<app::DrivesModel>(std::move(c));
    services_.drives = drives_.get();

    if (services_.imageHistory) return;
    app::ImageHistoryParts h;
    h.model = drives_.get();
    h.keep = keepHistory;
    imageHistory_ = std::make_unique<app::DrivesImageHistory>(std::move(h));
    services_.imageHistory = imageHistory_.get();
}

void ProgramServices::makeMounts(ui::AppContext& ctx) {
    if (services_.mounts) return;
    app::MountServiceContext c;
    c.drives = services_.drives;
    c.volumeWatcher = ctx.volumeWatcher;
    c.imageHistory = services_.imageHistory;
    c.program = &program_;
    mounts_ = std::make_unique<app::DrivesMountService>(std::move(c));
    services_.mounts = mounts_.get();
}

void ProgramServices::makeCertificates(ui::AppContext& ctx) {
    if (services_.certificates) return;
    app::CertificateServiceParts p;
    p.library = program_.loadedLibrary();
    // the dialogs of the key tab's tasks: the test's, else windows of their own like the
    // prompter's
    p.dialogs = ctx.certificateDialogs;
    if (!p.dialogs) {
        certificateDialogs_ = std::make_unique<ui::WidgetCertificateDialogs>(ctx.prompter, ctx.texts);
        p.dialogs = certificateDialogs_.get();
    }
    app::CertificateContext& c = p.store;
    c.prompter = ctx.prompter;
    c.texts = ctx.texts.lookup();
    c.dataFolder = pathOf(ctx.dataFolder());
    c.internalKey = ctx.internalKey;
    std::function<common::TDriveBinding(const fs::path&)> volumeOf = ctx.volumeIdentity;
    if (!volumeOf) volumeOf = [](const fs::path& path) { return app::VolumeIdentity(path); };
    c.volumeOf = volumeOf;
    c.programBinding = [volumeOf, folder = pathOf(ctx.programFolder)] { return volumeOf(folder); };
    app::AutoMountService* autoMounts = services_.autoMounts;
    c.autoMountList = &autoMounts->list();
    c.SaveAutoMountList = [autoMounts] { autoMounts->SaveAutoMountList(); };
    app::MountService* mounts = services_.mounts;
    c.isMounted = [mounts](const QString& path) { return mounts->IsImageMounted(path); };
    c.mount = [mounts](const QString& path, std::string_view password, uint16_t flags, bool portable) {
        mounts->MountImageFile(path, password, flags, portable, true, QString());
    };
    c.showDupMsg = &program_.preferences.ShowDupMsg;
    c.savePreferences = [this, &ctx] { saveFlag(ctx, "ShowDupMsg", program_.preferences.ShowDupMsg); };
    certificates_ = std::make_unique<app::StoreCertificateService>(std::move(p));
    services_.certificates = certificates_.get();
}

void ProgramServices::makeSettings(ui::AppContext& ctx) {
    // the settings files are enciphered with InternalKey like every list of the program
    if (ctx.prompter) {
        const fs::path programFolder = ctx.programFolder.toStdString();
        settingsCipher_ = keyedCipher(common::InternalKeyFromProgramFolder(programFolder));
        if (settingsCipher_) {
            app::SettingsContext c;
            c.programFolder = programFolder;
            try {
                c.desktopFolder = core::places::desktopFolder();
            } catch (const std::exception&) {
            }
            c.cipher = settingsCipher_.get();
            c.binding = [programFolder] { return common::CurrentDriveBinding(programFolder); };
            c.prompter = ctx.prompter;
            c.registry = ctx.registry;
            c.text = ctx.texts.lookup();
            settingsModel_ = std::make_unique<app::SettingsModel>(c);
            services_.settingsModel = settingsModel_.get();
        }
    }
    if (services_.settings) return;
    settings_ = std::make_unique<app::ModelSettingsService>(services_.settingsModel);
    services_.settings = settings_.get();
}

void ProgramServices::makePasswordLists(ui::AppContext& ctx) {
    if (ctx.prompter) {
        clipboard_ = std::make_unique<ui::QtSecretClipboard>();
        app::PasswordListContext c;
        c.library = program_.loadedLibrary();
        c.prompter = ctx.prompter;
        c.clipboard = clipboard_.get();
        c.dataFolder = ctx.dataFolder().toStdString();
        c.internalKey = ctx.internalKey;
        c.text = ctx.texts.lookup();
        c.options = [this] {
            app::PasswordListOptions o;
            if (const app::SettingsModel* m = services_.settingsModel) {
                const app::SettingsState& s = m->state();
                o.closeAutomatically = s.closePasswords;
                o.closeMinutes = s.closeMinutes;
                o.autoSave = s.autoSave;
                o.saveHistory = s.savePasswordHistory;
            }
            return o;
        };
        c.showClipboardHint = [this] { return program_.preferences.ShowClipboardHint; };
        c.setShowClipboardHint = [this, &ctx](bool on) {
            program_.preferences.ShowClipboardHint = on;
            saveFlag(ctx, "ShowClipboardHint", on);
        };
        passwordLists_ = std::make_unique<app::PasswordListModel>(std::move(c));
        services_.passwordLists = passwordLists_.get();
        // the types and the category names follow the language
        QObject::connect(&ctx.texts, &app::TextService::languageChanged, passwordLists_.get(),
                         &app::PasswordListModel::LanguageChanged);
    }
    if (services_.passwordHistory) return;
    passwordHistory_ = std::make_unique<app::ModelPasswordListHistory>(services_.passwordLists);
    services_.passwordHistory = passwordHistory_.get();
}

}  // namespace sablewarden
