// What the windows of the main program receive instead of reaching for program-wide
// objects: the seams (disk library loader, prompter, platform services), the texts and
// the language in use, the language files the splash window found, and the program's
// own values. Made once at start by the program block; tests make their own with fakes.
// The services the pages share are made from it at start (src/services.h, app/services.h).
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "app/disk_library.h"
#include "app/prompter.h"
#include "app/text_service.h"
#include "common/helpers.h"
#include "core/wipe.h"

namespace sablewarden::app {
class CertificateDialogs;
}  // namespace sablewarden::app

namespace platform {
class RegistryStore;
class ProcessLauncher;
class ShellOpener;
class HelpViewer;
class FileTypes;
class DriveMap;
class DriveFolders;
class VolumeWatcher;
}  // namespace platform

namespace sablewarden::ui {

class TrayIcon;

struct AppContext {
    // What the certificates ask of the system, where a test answers instead: the dialogs of
    // the key tab's tasks (null: the windows) and the identity of the volume that holds a path
    // (empty: the platform's).
    app::CertificateDialogs* certificateDialogs = nullptr;
    std::function<common::TDriveBinding(const std::filesystem::path&)> volumeIdentity;

    QString programFolder;            // with a trailing '/'
    // The program's "Data" folder (settings and lists) and its "Apps" folder (the programs
    // started with the drives), with a trailing '/'.
    QString dataFolder() const { return programFolder + QStringLiteral("Data/"); }
    QString appsFolder() const { return programFolder + QStringLiteral("Apps/"); }
    uint32_t programVersionId = 0;    // ProgramVersionId
    QString versionCaption;           // the splash window's version label ("Version 1.3")
    uint16_t userLanguage = 0;        // the system's user language at start
    // The splash window's language entries ("<id>\<file name>\<language name>") and flags.
    QStringList languageList;
    std::vector<QImage> languageFlags;
    // The language files the splash window left out as damaged or unreadable (bare names):
    // the main window names them once, at its first show.
    QStringList skippedLanguageFiles;
    // The system folder that holds "Warden.ini"; empty when it is not known.
    std::function<std::filesystem::path()> systemFolder;

    // The checked load of the disk library from the program folder.
    std::function<std::unique_ptr<app::DiskLibrary>(const QString& programFolder)> loadDiskLibrary;
    app::Prompter* prompter = nullptr;
    platform::RegistryStore* registry = nullptr;
    platform::ProcessLauncher* launcher = nullptr;
    platform::ShellOpener* shell = nullptr;
    platform::HelpViewer* help = nullptr;
    platform::FileTypes* fileTypes = nullptr;
    // The drive services (letter table, folder views, volume arrival and removal); null
    // where a test does not need them.
    platform::DriveMap* driveMap = nullptr;
    platform::DriveFolders* driveFolders = nullptr;
    platform::VolumeWatcher* volumeWatcher = nullptr;
    std::function<std::unique_ptr<TrayIcon>()> makeTray;

    // Ends the application with an exit code (the real one quits the event loop).
    std::function<void(int)> terminate;
    // Closes the splash window, which ends the application (the quit action).
    std::function<void()> closeSplash;
    // The about box (the splash window in its about layout).
    std::function<void()> showAbout;
    // InternalKey (empty when it cannot be built); asked for when a page needs it, and
    // wiped from the program's cache when a window has keyed what it needs with it.
    std::function<core::SecureString()> internalKey;
    std::function<void()> wipeInternalKey;
    // The maker's home page.
    QString homePage;

    // Every text of the windows, in the language in use; languageChanged tells them when
    // to set their captions again.
    app::TextService texts;
};

}  // namespace sablewarden::ui
